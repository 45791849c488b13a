// Files as other programs write them, broken files, and the validity of what
// the export makes of them.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "kel/io/gedmap.h"
#include "kel/io/gedwrite.h"
#include "kel/model/dbinst.h"
#include "kel/model/kapp.h"
#include "kel/time/eventtime.h"
#include "kel/time/kcal.h"
#include "qycore/qyxml.h"
#include "support/recmessenger.h"
#include "support/tempdir.h"
#include "gedfaults.h"

namespace {

// Binary mode keeps the bytes as they are, which the checks for \r\n in exported files rely on. A
// file that cannot be opened gives an empty string, not an error.
std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Puts one entry on each line, so that comparing with "" prints the whole list of faults when a
// check fails. An empty list gives an empty string.
std::string joined(const std::vector<std::string>& v) {
    std::string s;
    for (const auto& x : v)
        s += x + "\n";
    return s;
}

class GedcomBadInput : public ::testing::Test {
protected:
    TempDir dir;
    RecordingMessenger messenger;

    // Imports the content, exports what was read, checks the export and
    // reads it back; returns the number of persons read.
    std::size_t roundTrip(const std::string& content, const std::string& what) {
        KelDatabaseInstance db;
        const std::string in = dir.write("in.ged", content);
        // The result is not checked, because a broken file may be refused. Whatever did get into
        // the database, even nothing, still has to pass the steps below.
        importGedcom(db, in);
        const std::string out = dir.file("out.ged");
        EXPECT_TRUE(exportGedcom(db, out)) << what;
        EXPECT_EQ(joined(gedcomFaults(readFile(out))), "") << what;
        KelDatabaseInstance back;
        // Here the import must succeed, since its input is the program's own export. It goes into
        // a second database so that the person counts before and after can be compared.
        EXPECT_TRUE(importGedcom(back, out)) << what;
        const std::size_t persons = db.getObjectClass(KelClassId::PERSON).getObjectMap().size();
        EXPECT_EQ(back.getObjectClass(KelClassId::PERSON).getObjectMap().size(), persons) << what;
        return persons;
    }
};

// The header has no closing TRLR record, and cases built on it mostly end without one, so the
// import has to cope with a file that simply stops.
const char* const kHead = "0 HEAD\n1 GEDC\n2 VERS 5.5\n2 FORM LINEAGE-LINKED\n1 CHAR UTF-8\n";

// Nothing is said about how many persons each broken file yields. A case passes when the import
// returns, the export of what was read has no faults, and reading that export back gives the same
// number of persons.
TEST_F(GedcomBadInput, BrokenFilesNeitherCrashNorHang) {
    // A complete file, of which the truncation case takes the first half of the bytes.
    const std::string good = std::string(kHead) +
                             "0 @I1@ INDI\n1 NAME Anna /Berg/\n1 BIRT\n2 DATE 1 JAN 1800\n"
                             "2 PLAC Bergen, Norge\n1 FAMS @F1@\n"
                             "0 @I2@ INDI\n1 NAME Ola\n1 SEX M\n1 FAMS @F1@\n"
                             "0 @F1@ FAM\n1 HUSB @I2@\n1 WIFE @I1@\n1 MARR\n2 DATE 1820\n0 TRLR\n";
    std::string binary;
    // 7919 is odd, so each run of 256 steps gives every byte value once: 0, 239, 222 and so on.
    // The 4096 bytes hold each value 16 times and are the same in every run.
    for (int i = 0; i < 4096; ++i)
        binary += static_cast<char>((i * 7919) % 256);
    const std::string huge(100000, 'x');
    std::string mixed;
    // Every seventh piece, beginning with the first, is a blank; the others are 7 bytes: a
    // two-byte letter, a three-byte letter and a doubled @. The 2000 pieces make 12,284 bytes, so
    // wherever a long value is split, the cut may fall next to or inside one of these.
    for (int i = 0; i < 2000; ++i)
        mixed += i % 7 ? "\xC3\xA9\xE5\xB1\xB1@@" : " ";
    // The content is a std::string because one case holds nul bytes. That case also passes its
    // length, as a plain literal would end at the first nul.
    struct Case {
        std::string what;
        std::string content;
    } cases[] = {
        {"truncated in a line", good.substr(0, good.size() / 2)},
        {"truncated in a UTF-8 sequence", std::string(kHead) + "0 @I1@ INDI\n1 NAME Ann\xC3"},
        {"binary", binary},
        {"nul bytes", std::string("0 HEAD\n\0\0\0\n0 @I1@ INDI\n1 NAME A\n", 30)},
        {"own parent", std::string(kHead) + "0 @I1@ INDI\n1 NAME Loop\n1 FAMC @F1@\n1 FAMS @F1@\n"
                                            "0 @F1@ FAM\n1 HUSB @I1@\n1 CHIL @I1@\n"},
        {"own child in two generations", std::string(kHead) +
                                             "0 @I1@ INDI\n1 NAME A\n0 @I2@ INDI\n1 NAME B\n"
                                             "0 @F1@ FAM\n1 HUSB @I1@\n1 CHIL @I2@\n"
                                             "0 @F2@ FAM\n1 HUSB @I2@\n1 CHIL @I1@\n"},
        {"same person husband and wife",
         std::string(kHead) + "0 @I1@ INDI\n1 NAME Self\n1 SEX M\n"
                              "0 @F1@ FAM\n1 HUSB @I1@\n1 WIFE @I1@\n1 MARR\n2 DATE 1800\n"
                              "1 CHIL @I1@\n"},
        {"pointers to missing records",
         std::string(kHead) + "0 @I1@ INDI\n1 NAME A\n1 FAMC @F9@\n1 ADOP\n2 FAMC @F8@\n"
                              "3 ADOP BOTH\n0 @F1@ FAM\n1 HUSB @I7@\n1 WIFE @I1@\n1 CHIL @I6@\n"
                              "1 MARR\n"},
        {"duplicate xrefs", std::string(kHead) +
                                "0 @I1@ INDI\n1 NAME First\n0 @I1@ INDI\n1 NAME Second\n"
                                "0 @I2@ INDI\n1 NAME Child\n"
                                "0 @F1@ FAM\n1 HUSB @I1@\n1 CHIL @I2@\n0 @F1@ FAM\n1 WIFE @I1@\n"},
        {"level jumps and huge levels",
         std::string(kHead) + "0 @I1@ INDI\n3 NAME Deep\n1 NAME A\n99 BIRT\n100 DATE 1800\n"
                              "123456789012345678901234567890 X\n1 BIRT\n5 DATE 1700\n"
                              "2 DATE 1800\n-1 X\n"},
        {"empty values", std::string(kHead) +
                             "0 @I1@ INDI\n1 NAME\n1 SEX\n1 BIRT\n2 DATE\n2 PLAC\n"
                             "1 DEAT \n2 DATE  \n2 PLAC ,, ,\n1 TITL\n1 OCCU\n1 ADOP\n2 FAMC\n"
                             "3 ADOP\n0 @F1@ FAM\n1 HUSB\n1 WIFE\n1 CHIL\n1 MARR\n2 DATE\n"
                             "0 @\n0 @@ INDI\n0\n1\n"},
        {"100,000-character lines", std::string(kHead) + "0 @I1@ INDI\n1 NAME " + huge +
                                        "\n1 NOTE " + huge + "\n1 BIRT\n2 PLAC " + huge +
                                        "\n2 DATE " + huge + "\n1 OCCU " + huge + "\n0 @" + huge +
                                        "@ INDI\n1 NAME Long xref\n"},
        {"long values of several-byte letters, blanks and @",
         std::string(kHead) + "0 @I1@ INDI\n1 NAME " + mixed + "\n1 OCCU " + mixed +
             "\n1 BIRT\n2 PLAC " + mixed + "\n1 TITL " + mixed + "\n"},
        {"only line ends", "\n\r\n\r\r\n\n"},
        {"empty", ""},
    };
    // The checks in roundTrip do not stop the test, so one failing case still lets the rest run,
    // and the case name passed along tells which it was.
    for (const Case& c : cases)
        roundTrip(c.content, c.what);
}

// The family files, each with one way of linking persons: the export of
// each is valid and its records name each other.
TEST_F(GedcomBadInput, ExportedFamiliesAreValid) {
    std::vector<std::filesystem::path> files;
    // KEL_SOURCE_DIR has to be a string literal, because it is joined to the path by the compiler.
    for (const auto& entry :
         std::filesystem::directory_iterator(KEL_SOURCE_DIR "/tests/gedcom/families"))
        if (entry.path().extension() == ".ged") files.push_back(entry.path());
    // The order of a directory iteration is unspecified; sorting makes each run go through the
    // files in the same order.
    std::sort(files.begin(), files.end());
    // Without this, an empty folder would let the test pass with nothing checked.
    ASSERT_FALSE(files.empty());
    for (const auto& file : files)
        roundTrip(readFile(file.string()), file.filename().string());
}

// Writes a time as year/month/day/q and modifier number/calendar key, with 0 for a month or day
// not given. BEF @#DJULIAN@ 1 MAR 1750 becomes 1750/3/1/q6/julian. A range has two such parts
// joined by " .. ", and an event without a time gives "none".
std::string whenOf(const KelObject* o) {
    const EventTime& w = o->getWhen();
    if (w.getCount() == 0) return "none";
    std::string s;
    for (int i = 0; i < w.getCount(); ++i) {
        const KelTime& t = w.at(i);
        if (i) s += " .. ";
        s += std::to_string(t.getYear()) + "/" + std::to_string(t.getMonth()) + "/" +
             std::to_string(t.getDay()) + "/q" + std::to_string(static_cast<int>(t.getModifier())) +
             "/" + t.getCalendar()->getKey();
    }
    return s;
}

// The time of the first event of the first person.
std::string birthWhen(KelDatabaseInstance& db) {
    const auto& persons = db.getObjectClass(KelClassId::PERSON).getObjectMap();
    if (persons.empty()) return "no person";
    // The first event reference is taken whatever kind of event it is, so the input should hold
    // one person with one event. "no event" differs from "none", which means that the event exists
    // but has no time.
    for (const KelReference& ref : db.getReferences(persons.begin()->second->getLid()))
        if (ref.getKind() == KelReference::EVENT) return whenOf(&db.getEvent(ref.getId()));
    return "no event";
}

TEST_F(GedcomBadInput, DatesAsOtherProgramsWriteThem) {
    // In a dual year the part after the slash must be the year that follows, and that later year
    // is kept: 1731/32 gives 1732, and 1699/00 gives 1700 across the century. 1700/05 does not fit
    // and gives no time. An INT date keeps its year and drops the phrase.
    struct Case {
        const char* date;
        const char* when;
    } cases[] = {
        {"ABT 1850", "1850/0/0/q2/gregorian"},
        {"BET 1800 AND 1810", "1800/0/0/q1/gregorian .. 1810/0/0/q1/gregorian"},
        {"FROM 1800 TO 1810", "1800/0/0/q10/gregorian .. 1810/0/0/q11/gregorian"},
        {"(about the flood)", "none"},
        {"INT 1850 (the year of the flood)", "1850/0/0/q1/gregorian"},
        // dual years: the year as counted from the first of January
        {"1700/01", "1701/0/0/q1/gregorian"},
        {"11 FEB 1731/32", "1732/2/11/q1/gregorian"},
        {"MAR 1699/00", "1700/3/0/q1/gregorian"},
        {"ABT 1731/1732", "1732/0/0/q2/gregorian"},
        {"1700/05", "none"},
        {"1700/", "none"},
        {"@#DJULIAN@ 1 JAN 1700", "1700/1/1/q1/julian"},
        {"@#DFRENCH R@ 1 VEND 2", "2/1/1/q1/french"},
        {"@#DHEBREW@ 1 TSH 5600", "none"},
        {"ABT @#DJULIAN@ 1700", "1700/0/0/q2/julian"},
    };
    // Each date gets its own database, since birthWhen looks only at the first person. The file
    // has no header and no trailer, and the import must accept it all the same, even when the date
    // gives no time.
    for (const Case& c : cases) {
        KelDatabaseInstance db;
        ASSERT_TRUE(importGedcom(
            db, dir.write("d.ged", std::string("0 @I1@ INDI\n1 BIRT\n2 DATE ") + c.date + "\n")));
        EXPECT_EQ(birthWhen(db), c.when) << c.date;
    }
}

// The date forms of tests/gedcom/fixtures/dates.ged, each the birth of a
// person named by it: qualifiers, range words and months in any case, and
// calendar escapes before or after the qualifier. The last few give no time.
TEST_F(GedcomBadInput, DatesInAnyCaseAndEscapesAfterTheQualifier) {
    // The keys are the persons' names, which repeat the date text of the fixture, so a date added
    // there needs an entry here. In the values, q1 stands for a plain date or an end of BET, q2
    // for ABT, CAL and EST, q6 for BEF, q7 for AFT, q10 for FROM and q11 for TO.
    const std::map<std::string, std::string> expected = {
        {"abt 1800", "1800/0/0/q2/gregorian"},
        {"Abt 1800", "1800/0/0/q2/gregorian"},
        {"ABT 1800", "1800/0/0/q2/gregorian"},
        {"cal 1800", "1800/0/0/q2/gregorian"},
        {"est 1800", "1800/0/0/q2/gregorian"},
        {"Bef 1900", "1900/0/0/q6/gregorian"},
        {"bef 1900", "1900/0/0/q6/gregorian"},
        {"aft 1850", "1850/0/0/q7/gregorian"},
        {"bet 1800 and 1810", "1800/0/0/q1/gregorian .. 1810/0/0/q1/gregorian"},
        {"Bet 1800 And 1810", "1800/0/0/q1/gregorian .. 1810/0/0/q1/gregorian"},
        {"BET 1800 AND 1810", "1800/0/0/q1/gregorian .. 1810/0/0/q1/gregorian"},
        {"from 1800 to 1810", "1800/0/0/q10/gregorian .. 1810/0/0/q11/gregorian"},
        {"From 1800 To 1810", "1800/0/0/q10/gregorian .. 1810/0/0/q11/gregorian"},
        {"from 1800", "1800/0/0/q10/gregorian"},
        {"to 1810", "1810/0/0/q11/gregorian"},
        {"jan 1800", "1800/1/0/q1/gregorian"},
        {"Jan 1800", "1800/1/0/q1/gregorian"},
        {"12 jan 1800", "1800/1/12/q1/gregorian"},
        {"12 Jan 1800", "1800/1/12/q1/gregorian"},
        {"abt 12 dec 1799", "1799/12/12/q2/gregorian"},
        {"bet jan 1800 and feb 1801", "1800/1/0/q1/gregorian .. 1801/2/0/q1/gregorian"},
        {"int 1850 (the year of the flood)", "1850/0/0/q1/gregorian"},
        {"ABT @#DJULIAN@ 1700", "1700/0/0/q2/julian"},
        {"BEF @#DJULIAN@ 1 MAR 1750", "1750/3/1/q6/julian"},
        {"@#DJULIAN@ ABT 1700", "1700/0/0/q2/julian"},
        {"@#DJULIAN@ BEF 1 MAR 1750", "1750/3/1/q6/julian"},
        {"abt @#DJULIAN@ 1700", "1700/0/0/q2/julian"},
        {"@#Djulian@ 1 mar 1750", "1750/3/1/q1/julian"},
        {"BET @#DJULIAN@ 1700 AND @#DJULIAN@ 1710", "1700/0/0/q1/julian .. 1710/0/0/q1/julian"},
        {"FROM @#DJULIAN@ 1700", "1700/0/0/q10/julian"},
        {"@#DFRENCH R@ 1 vend 2", "2/1/1/q1/french"},
        {"@#DHEBREW@ 1 TSH 5600", "none"},
        {"31 FEB 1900", "none"},
        {"(in the year of the flood)", "none"},
        {"BET 1850", "none"},
        {"abt", "none"},
    };
    KelDatabaseInstance db;
    ASSERT_TRUE(importGedcom(db, KEL_SOURCE_DIR "/tests/gedcom/fixtures/dates.ged"));
    // Names are kept by language, so the lookups below use the current one for both databases.
    const int lg = KelApplication::instance()->getCurrentLanguage();
    std::map<std::string, std::string> got;
    for (const auto& [id, person] : db.getObjectClass(KelClassId::PERSON).getObjectMap())
        for (const KelReference& ref : db.getReferences(person->getLid()))
            if (ref.getKind() == KelReference::EVENT)
                got[QyXml::wideToUtf8(person->getName(lg))] = whenOf(&db.getEvent(ref.getId()));
    // Comparing whole maps also catches missing and extra persons. A person whose date could not
    // be read must still have an event, or the entry with "none" would be absent.
    EXPECT_EQ(got, expected);
    // Saved with the qualifier first and read back as they were.
    const std::string out = dir.file("dates.ged");
    ASSERT_TRUE(exportGedcom(db, out));
    const std::string saved = readFile(out);
    EXPECT_EQ(joined(gedcomFaults(saved)), "");
    // The line end is part of each search, so a value with anything after it does not match. The
    // lines also show qualifiers and months saved in capitals, whatever the case in the fixture.
    for (const char* line :
         {"2 DATE ABT 1800\r\n", "2 DATE BEF 1900\r\n", "2 DATE 12 JAN 1800\r\n",
          "2 DATE ABT @#DJULIAN@ 1700\r\n", "2 DATE BEF @#DJULIAN@ 1 MAR 1750\r\n",
          "2 DATE FROM @#DJULIAN@ 1700\r\n", "2 DATE BET @#DJULIAN@ 1700 AND @#DJULIAN@ 1710\r\n"})
        EXPECT_NE(saved.find(line), std::string::npos) << line;
    EXPECT_EQ(saved.find("@#DJULIAN@ ABT"), std::string::npos);
    KelDatabaseInstance back;
    ASSERT_TRUE(importGedcom(back, out));
    std::map<std::string, std::string> again;
    for (const auto& [id, person] : back.getObjectClass(KelClassId::PERSON).getObjectMap())
        for (const KelReference& ref : back.getReferences(person->getLid()))
            if (ref.getKind() == KelReference::EVENT)
                again[QyXml::wideToUtf8(person->getName(lg))] = whenOf(&back.getEvent(ref.getId()));
    // The same table serves for the second reading, so neither a time nor an event without one may
    // be lost in the export.
    EXPECT_EQ(again, expected);
}

TEST_F(GedcomBadInput, LowerCaseTagsAreRead) {
    KelDatabaseInstance db;
    ASSERT_TRUE(importGedcom(db, dir.write("l.ged",
                                           "0 head\n1 char UTF-8\n0 @I1@ indi\n1 name Ann /Lee/\n"
                                           "1 sex f\n1 birt\n2 date 1850\n0 trlr\n")));
    const auto& persons = db.getObjectClass(KelClassId::PERSON).getObjectMap();
    // This has to stop the test on failure, because the next line dereferences the first entry of
    // the map.
    ASSERT_EQ(persons.size(), 1u);
    const KelObject* p = persons.begin()->second;
    // The slashes around the surname stay part of the stored name.
    EXPECT_EQ(p->getName(KelApplication::instance()->getCurrentLanguage()), L"Ann /Lee/");
    EXPECT_EQ(birthWhen(db), "1850/0/0/q1/gregorian");
}

// The header must point to a submitter even when the database has no author. The export then
// writes a record with an empty NAME, and both places must use the same xref, X1.
TEST_F(GedcomBadInput, ExportWithoutAuthorIsValid) {
    KelDatabaseInstance db("plain", 0);
    KelObject* p = db.createObject(KelUIdent(0, KelLIdent(0, KelObjectKind::PERSON)));
    p->setName(KelApplication::instance()->getCurrentLanguage(), L"A");
    const std::string out = dir.file("out.ged");
    ASSERT_TRUE(exportGedcom(db, out));
    const std::string content = readFile(out);
    EXPECT_EQ(joined(gedcomFaults(content)), "");
    // The leading \r\n ties the match to the start of a line, and the trailing one to its end.
    EXPECT_NE(content.find("\r\n1 SUBM @X1@\r\n"), std::string::npos);
    EXPECT_NE(content.find("\r\n0 @X1@ SUBM\r\n1 NAME\r\n"), std::string::npos);
}

// Overwriting a file readable by its owner alone must not open it to others, so the mode is set to
// 0600 before the export and compared after it.
TEST_F(GedcomBadInput, ExportKeepsTheModeOfTheFileItReplaces) {
    KelDatabaseInstance db("plain", 0);
    const std::string target = dir.write("private.ged", "old");
    ASSERT_EQ(::chmod(target.c_str(), 0600), 0);
    ASSERT_TRUE(exportGedcom(db, target));
    struct stat st;
    ASSERT_EQ(::stat(target.c_str(), &st), 0);
    // st_mode also holds the file type; the mask leaves the permission bits and the set-id and
    // sticky bits.
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    // A new file gets what the umask allows.
    const mode_t old = ::umask(027);
    const std::string fresh = dir.file("new.ged");
    // The result is kept and checked only after the old umask is back. The umask belongs to the
    // whole process, and a failing ASSERT here would leave the test early with 027 still set.
    const bool written = exportGedcom(db, fresh);
    ::umask(old);
    ASSERT_TRUE(written);
    ASSERT_EQ(::stat(fresh.c_str(), &st), 0);
    // A new file starts from 0666, and the umask 027 takes away group write and all rights of
    // others: 0640.
    EXPECT_EQ(st.st_mode & 07777, 0640u);
}

}  // namespace
