// What a GEDCOM file holds is kept, or named in the one warning of the
// import: titles with their places, periods, dates the model holds in
// another form, places of couples, families without parents, text that is
// no UTF-8. What is kept goes through the database file and comes back in
// the export.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "gedfaults.h"
#include "kel/io/gedmap.h"
#include "kel/io/gedreport.h"
#include "kel/io/repository.h"
#include "kel/model/dbinst.h"
#include "kel/model/kapp.h"
#include "qycore/qyio.h"
#include "qycore/qyxml.h"
#include "support/recmessenger.h"
#include "support/tempdir.h"

namespace {

const std::string kFixtures = KEL_SOURCE_DIR "/tests/gedcom/fixtures/";

std::vector<std::string> fileLines(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::vector<std::string> lines;
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
    }
    return lines;
}

std::string join(const std::vector<std::string>& lines) {
    std::string s;
    for (const auto& l : lines)
        s += l + "\n";
    return s;
}

// The lines of each INDI record under its NAME, without NAME, SEX and the
// family links.
std::map<std::string, std::vector<std::string>> recordsByName(const std::vector<std::string>& all) {
    std::map<std::string, std::vector<std::string>> out;
    std::vector<std::string>* record = nullptr;
    for (const std::string& line : all) {
        if (line.rfind("0 ", 0) == 0) {
            record = nullptr;
        } else if (line.rfind("1 NAME ", 0) == 0) {
            record = &out[line.substr(7)];
        } else if (record && line.rfind("1 SEX", 0) != 0 && line.rfind("1 FAM", 0) != 0 &&
                   line.rfind("2 PEDI", 0) != 0) {
            record->push_back(line);
        }
    }
    return out;
}

class GedcomKept : public ::testing::Test {
protected:
    // Opens the file, saves it as a database, opens that and exports it.
    // The lines of the export; warnings holds what each open said.
    std::vector<std::string> throughDatabaseFile(const std::string& source) {
        KelApplication* app = KelApplication::instance();
        const std::string saved = dir.file("saved.zrk");
        std::uint32_t dbid = app->openDatabase(source);
        EXPECT_NE(dbid, 0u);
        if (dbid == 0) return {};
        app->getDatabases().getDatabase(dbid).setPath(saved);
        EXPECT_TRUE(KelRepository::instance()->write(app->getDatabases().getDatabase(dbid), "ZRK"));
        app->closeDatabase(dbid, true);
        dbid = app->openDatabase(saved);
        EXPECT_NE(dbid, 0u);
        if (dbid == 0) return {};
        const std::string out = dir.file("exported.ged");
        EXPECT_TRUE(exportGedcom(app->getDatabases().getDatabase(dbid), out));
        app->closeDatabase(dbid, true);
        EXPECT_EQ(join(gedcomFaults(readFile(out))), "");
        return fileLines(out);
    }
    // The export of a second trip, from the first export.
    std::vector<std::string> again(const std::vector<std::string>& exported) {
        std::string content;
        for (const std::string& line : exported)
            content += line + "\r\n";
        return throughDatabaseFile(dir.write("again.ged", content));
    }

    TempDir dir;
    RecordingMessenger messenger;
};

// A title's place goes out under its date, also for a title without date.
TEST_F(GedcomKept, TitlesKeepTheirPlaces) {
    const auto lines = throughDatabaseFile(kFixtures + "title_place.ged");
    EXPECT_TRUE(messenger.warnings.empty()) << messenger.warnings.front();
    const auto records = recordsByName(lines);
    ASSERT_EQ(records.count("Louis /Bourbon/"), 1u) << join(lines);
    EXPECT_EQ(join(records.at("Louis /Bourbon/")),
              "1 TITL King of France\n2 DATE 1643\n2 PLAC Versailles, France\n"
              "1 TITL Duke of Anjou\n2 PLAC Angers\n");
    EXPECT_EQ(join(again(lines)), join(lines));
}

// The model has no place for a couple: the places of a marriage and an
// engagement are named with their family, once, in the one warning.
TEST_F(GedcomKept, PlacesOfCouplesAreNamed) {
    const auto lines = throughDatabaseFile(kFixtures + "family_places.ged");
    ASSERT_EQ(messenger.warnings.size(), 1u);
    const std::string& said = messenger.warnings.front();
    for (const char* part :
         {"2 places of marriages or engagements were left out", "\"Lyon, France\" (ENGA of @F1@)",
          "\"Nant, Aveyron, France\" (MARR of @F1@)"})
        EXPECT_NE(said.find(part), std::string::npos) << part << " in " << said;
    // The couple and its dates stay.
    for (const char* line : {"1 ENGA", "2 DATE 1899", "1 MARR", "2 DATE 12 MAY 1900"})
        EXPECT_NE(std::find(lines.begin(), lines.end(), line), lines.end()) << line;
    // A marriage whose husband the file does not hold is told as not read,
    // place and all; a long place is cut in the message.
    const std::string longPlace(300, 'x');
    const std::string missing =
        dir.write("missing.ged",
                  "0 HEAD\n1 CHAR UTF-8\n0 @F1@ FAM\n1 HUSB @I9@\n1 WIFE @I2@\n1 MARR\n"
                  "2 PLAC Lyon\n0 @F2@ FAM\n1 HUSB @I1@\n1 WIFE @I2@\n1 MARR\n2 PLAC " +
                      longPlace + "\n0 @I1@ INDI\n1 NAME A\n0 @I2@ INDI\n1 NAME B\n0 TRLR\n");
    messenger.warnings.clear();
    KelDatabaseInstance db;
    ASSERT_TRUE(importGedcom(db, missing));
    ASSERT_EQ(messenger.warnings.size(), 1u);
    const std::string& told = messenger.warnings.front();
    for (const char* part : {"1 family of the GEDCOM file names a marriage or an engagement "
                             "without both husband and wife; those events were not read: @F1@.",
                             "1 place of a marriage or an engagement was left out"})
        EXPECT_NE(told.find(part), std::string::npos) << part << " in " << told;
    EXPECT_EQ(told.find("Lyon"), std::string::npos) << told;
    EXPECT_NE(told.find("\"" + longPlace.substr(0, 80) + "...\" (MARR of @F2@)"), std::string::npos)
        << told;
}

// Periods stay periods; what the model holds in another form is named once
// per kind, with its count and first examples.
TEST_F(GedcomKept, DatesKeepTheirMeaningOrAreNamed) {
    struct Case {
        const char* person;
        const char* exported;  // the event's lines after the round trip
    };
    const Case cases[] = {
        {"FROM 1850 TO 1860", "1 BIRT\n2 DATE FROM 1850 TO 1860\n"},
        {"FROM 3 MAR 1850 TO 1851", "1 BIRT\n2 DATE FROM 3 MAR 1850 TO 1851\n"},
        {"BET 1850 AND 1860", "1 BIRT\n2 DATE BET 1850 AND 1860\n"},
        {"FROM 1850", "1 BIRT\n2 DATE FROM 1850\n"},
        {"CAL 1850", "1 BIRT\n2 DATE ABT 1850\n"},
        {"EST MAR 1850", "1 BIRT\n2 DATE ABT MAR 1850\n"},
        {"INT 1850 (the year of the flood)", "1 BIRT\n2 DATE 1850\n"},
        {"12 FEB 1750/51", "1 BIRT\n2 DATE 12 FEB 1751\n"},
        {"1699/00", "1 BIRT\n2 DATE 1700\n"},
        {"(in the spring)", "1 BIRT Y\n"},
        {"Louis /Bourbon/", "1 TITL King of France\n2 DATE FROM 1643 TO 1715\n1 OCCU miller\n"},
    };
    const auto lines = throughDatabaseFile(kFixtures + "meanings.ged");
    const auto records = recordsByName(lines);
    for (const Case& c : cases) {
        ASSERT_EQ(records.count(c.person), 1u) << c.person;
        EXPECT_EQ(join(records.at(c.person)), c.exported) << c.person;
    }
    ASSERT_EQ(messenger.warnings.size(), 1u);
    const std::string& said = messenger.warnings.front();
    for (const char* part :
         {"2 dates marked calculated (CAL) or estimated (EST) were kept as approximate dates "
          "(ABT), the only uncertain date the model has: \"CAL 1850\", \"EST MAR 1850\".",
          "1 interpreted date (INT) was kept without its phrase: "
          "\"INT 1850 (the year of the flood)\".",
          "2 dates with a dual year were kept with their years counted from the first of "
          "January: \"12 FEB 1750/51\", \"1699/00\".",
          "1 occupation was replaced by a later occupation of the same person and left out: "
          "\"farmer\" (@I20@).",
          "1 date could not be read and was left out: \"(in the spring)\"."})
        EXPECT_NE(said.find(part), std::string::npos) << part << " in " << said;
    for (const char* kept : {"FROM", "BET"})
        EXPECT_EQ(said.find(kept), std::string::npos) << kept << " in " << said;
    // The second trip tells nothing and changes nothing.
    messenger.warnings.clear();
    EXPECT_EQ(join(again(lines)), join(lines));
    EXPECT_TRUE(messenger.warnings.empty()) << messenger.warnings.front();
}

// A family without husband and wife: its children stay, without parents,
// and the warning names the family, not only its note.
TEST_F(GedcomKept, AFamilyWithoutParentsIsNamedWithItsChildren) {
    const auto lines = throughDatabaseFile(kFixtures + "parentless_family.ged");
    ASSERT_EQ(messenger.warnings.size(), 1u);
    const std::string& said = messenger.warnings.front();
    for (const char* part : {"1 family names children but no husband or wife that the file holds",
                             "the family was left out and its children were kept without it: "
                             "@F1@ (2 children).",
                             "1 note of a family without a couple to hold it was left out"})
        EXPECT_NE(said.find(part), std::string::npos) << part << " in " << said;
    const auto records = recordsByName(lines);
    EXPECT_EQ(records.count("Paul /Martin/"), 1u);
    EXPECT_EQ(records.count("Rose /Martin/"), 1u);
    // The same when the family comes before its children, and when it
    // names a husband that the file does not hold. A child of such a family
    // that another family names keeps the parents of that one.
    const std::string early = dir.write(
        "early.ged",
        "0 HEAD\n1 CHAR UTF-8\n0 @F7@ FAM\n1 HUSB @I9@\n1 CHIL @I1@\n0 @I1@ INDI\n1 NAME A\n"
        "0 @F8@ FAM\n1 HUSB @I1@\n1 CHIL @I2@\n0 @I2@ INDI\n1 NAME B\n0 TRLR\n");
    messenger.warnings.clear();
    const auto exported = throughDatabaseFile(early);
    ASSERT_EQ(messenger.warnings.size(), 1u);
    EXPECT_NE(messenger.warnings[0].find("kept without it: @F7@ (1 child)."), std::string::npos)
        << messenger.warnings[0];
    EXPECT_EQ(messenger.warnings[0].find("@F8@"), std::string::npos) << messenger.warnings[0];
    EXPECT_EQ(messenger.warnings[0].find("without parents"), std::string::npos)
        << messenger.warnings[0];
    EXPECT_EQ(std::count(exported.begin(), exported.end(), "1 CHIL @I1@") +
                  std::count(exported.begin(), exported.end(), "1 CHIL @I2@"),
              1)
        << join(exported);
}

// Bytes that are no UTF-8 become U+FFFD, counted in the warning with their
// lines; a letter cut between a value and its CONC line, and a U+FFFD that
// the file holds itself, are no such bytes.
TEST_F(GedcomKept, InvalidUtf8IsCounted) {
    KelDatabaseInstance db;
    ASSERT_TRUE(importGedcom(db, kFixtures + "invalid_utf8.ged"));
    ASSERT_EQ(messenger.warnings.size(), 1u);
    EXPECT_NE(messenger.warnings[0].find("2 characters that were not valid UTF-8 were replaced "
                                         "by the replacement character U+FFFD, first on the "
                                         "lines 11, 15."),
              std::string::npos)
        << messenger.warnings[0];
    const int lg = KelApplication::instance()->getCurrentLanguage();
    std::vector<std::wstring> comments;
    for (const auto& [id, p] : db.getObjectClass(KelClassId::PERSON).getObjectMap())
        comments.emplace_back(p->getComments().getText(lg));
    EXPECT_EQ(comments,
              (std::vector<std::wstring>{L"caf\u00e9 au lait", L"kept as written: \ufffd"}));
    // Past the first lines the message names, the log still has each line.
    std::string many = "0 HEAD\n1 CHAR UTF-8\n";
    for (int i = 1; i <= 12; ++i)
        many += "0 @I" + std::to_string(i) + "@ INDI\n1 NAME \xff\n";
    many += "0 TRLR\n";
    std::ostringstream logged;
    QYIO::log()->bind(&logged);
    QYIO::log()->enable();
    messenger.warnings.clear();
    KelDatabaseInstance twelve;
    ASSERT_TRUE(importGedcom(twelve, dir.write("many.ged", many)));
    QYIO::log()->disable();
    QYIO::log()->bind(&std::cout);
    ASSERT_EQ(messenger.warnings.size(), 1u);
    EXPECT_NE(messenger.warnings[0].find("first on the lines 4, 6, 8, 10, 12, 14, 16, 18, 20, 22 "
                                         "and others."),
              std::string::npos)
        << messenger.warnings[0];
    const std::string log = logged.str();
    for (const char* line : {"line 4: characters", "line 24: characters", "line 26: characters"})
        EXPECT_NE(log.find(line), std::string::npos) << line << " in " << log;
    // A file without such bytes says nothing.
    messenger.warnings.clear();
    KelDatabaseInstance clean;
    ASSERT_TRUE(
        importGedcom(clean, dir.write("clean.ged",
                                      "0 HEAD\n1 CHAR UTF-8\n0 @I1@ INDI\n1 NAME Jos\xc3\xa9\n"
                                      "1 NOTE \xef\xbf\xbd\n0 TRLR\n")));
    EXPECT_TRUE(messenger.warnings.empty()) << messenger.warnings.front();
}

// Past the items that the log lists of a kind, it says how many more of
// which kind there were.
TEST_F(GedcomKept, TheLogCountsWhatItDoesNotList) {
    KelGedcomReport report;
    for (std::size_t i = 0; i <= KelGedcomReport::kLogged; ++i)
        report.changed(KelGedcomReport::kReplacedOccupation, i + 1, "\"farmer\"");
    std::ostringstream logged;
    QYIO::log()->bind(&logged);
    QYIO::log()->enable();
    report.tell("many.ged");
    QYIO::log()->disable();
    QYIO::log()->bind(&std::cout);
    const std::string log = logged.str();
    EXPECT_NE(log.find("and 1 more replaced occupations, not listed"), std::string::npos)
        << log.substr(log.size() - std::min<std::size_t>(log.size(), 300));
}

}  // namespace
