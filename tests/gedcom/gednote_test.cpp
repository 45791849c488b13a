// Notes through the import and the export: notes written in a record and
// notes of NOTE records reach the persons, events and couples, and the
// export writes them back as NOTE lines within GEDCOM's line length.
#include <gtest/gtest.h>

#include <iterator>
#include <string>
#include <vector>

#include "gedfaults.h"
#include "kel/io/gedmap.h"
#include "kel/model/dbinst.h"
#include "kel/model/kapp.h"
#include "qycore/qyxml.h"
#include "support/recmessenger.h"
#include "support/tempdir.h"

namespace {

const std::string kFixtures = KEL_SOURCE_DIR "/tests/gedcom/fixtures/";

// "who: note" for every object with a note: persons by name, their events
// by sub-class, couples by the two names; in id order.
std::vector<std::string> notesOf(KelDatabaseInstance& db) {
    const int lg = KelApplication::instance()->getCurrentLanguage();
    std::vector<std::string> out;
    auto add = [&](const std::string& who, const KelObject* o) {
        const std::wstring& note = o->getComment(lg);
        if (!note.empty()) out.push_back(who + ": " + QyXml::wideToUtf8(note));
    };
    const auto& persons = db.getObjectClass(KelClassId::PERSON).getObjectMap();
    for (const auto& [id, p] : persons) {
        const std::string name = QyXml::wideToUtf8(p->getName(lg));
        add(name, p);
        for (const KelReference& ref : db.getReferences(p->getLid())) {
            if (ref.getKind() == KelReference::EVENT) {
                const KelObject& e = db.getEvent(ref.getId());
                KelPropertyValue sub;
                e.getProperties().get("sub-class", sub);
                add(name + " " + sub.getConstValue().getText(), &e);
            } else if (ref.getKind() == KelReference::PERSON) {
                if (KelObject* r = db.findRelation(ref))
                    add(name + " & " + QyXml::wideToUtf8(persons.at(ref.getId())->getName(lg)), r);
            }
        }
    }
    return out;
}

std::string join(const std::vector<std::string>& lines) {
    std::string s;
    for (const auto& l : lines)
        s += l + "\n";
    return s;
}

TEST(GedcomNotes, NotesOfTheRecordAndOfNoteRecordsComeThroughBothWays) {
    RecordingMessenger messenger;
    TempDir dir;
    const std::vector<std::string> expected = {
        "Anna /Berg/: Written in the record,\nsecond line joined.\nA note of its own record,\n"
        "on two lines, with a long continuation.",
        "Anna /Berg/ birth: Born at home.",
        "Ola /Berg/ death: Died at sea.",
        "Ola /Berg/ & Anna /Berg/: The family lived in Bergen.\nMarried in the cathedral.",
    };
    KelDatabaseInstance db;
    ASSERT_TRUE(importGedcom(db, kFixtures + "notes.ged"));
    EXPECT_EQ(join(notesOf(db)), join(expected));
    EXPECT_TRUE(messenger.warnings.empty()) << messenger.warnings.front();
    const std::string out = dir.file("out.ged");
    ASSERT_TRUE(exportGedcom(db, out));
    const std::string saved = readFile(out);
    EXPECT_EQ(join(gedcomFaults(saved)), "");
    for (const char* lines :
         {"\r\n1 NOTE Written in the record,\r\n2 CONT second line joined.\r\n"
          "2 CONT A note of its own record,\r\n2 CONT on two lines, with a long continuation.\r\n",
          "\r\n2 PLAC Bergen\r\n2 NOTE Born at home.\r\n",
          "\r\n1 MARR\r\n2 DATE 1820\r\n2 NOTE The family lived in Bergen.\r\n"
          "3 CONT Married in the cathedral.\r\n"})
        EXPECT_NE(saved.find(lines), std::string::npos) << lines;
    KelDatabaseInstance back;
    ASSERT_TRUE(importGedcom(back, out));
    EXPECT_EQ(join(notesOf(back)), join(expected));
    EXPECT_TRUE(messenger.errors.empty());
}

// Long notes of letters of several bytes, doubled at signs, blank lines and
// lines of one long word: CONC splits them within the line length, between
// letters, and they read back the same.
TEST(GedcomNotes, LongNotesAreSplitWithinTheLineLength) {
    RecordingMessenger messenger;
    TempDir dir;
    std::wstring word;
    for (int i = 0; i < 700; ++i)
        word += i % 3 == 0 ? L'\u00E9' : i % 3 == 1 ? L'\u6F22' : L'\U0001F600';
    std::wstring words;
    for (int i = 0; i < 120; ++i)
        words += (i ? L" word" : L"word") + std::to_wstring(i) + (i % 9 == 0 ? L" @x@" : L"");
    const std::vector<std::wstring> notes = {
        word,
        words + L"\n\n" + word + L"\nlast",
        L"\nstarts with a line break and ends with one\n",
        std::wstring(600, L'a'),
    };
    const int lg = KelApplication::instance()->getCurrentLanguage();
    KelDatabaseInstance db("notes", 0);
    for (const std::wstring& note : notes) {
        KelObject* p = db.createObject(KelUIdent(0, KelLIdent(0, KelObjectKind::PERSON)));
        p->setName(lg, L"P");
        p->setComment(lg, note);
    }
    const std::string out = dir.file("out.ged");
    ASSERT_TRUE(exportGedcom(db, out));
    const std::string saved = readFile(out);
    EXPECT_EQ(join(gedcomFaults(saved)), "");
    EXPECT_NE(saved.find("\r\n2 CONC "), std::string::npos);
    KelDatabaseInstance back;
    ASSERT_TRUE(importGedcom(back, out));
    std::vector<std::wstring> read;
    for (const auto& [id, p] : back.getObjectClass(KelClassId::PERSON).getObjectMap())
        read.push_back(p->getComment(lg));
    EXPECT_EQ(read, notes);
}

// Notes of about the sizes from which their storage is had another way,
// each CONC line cutting a letter of two bytes in two: every size reads in
// whole, letter for letter, and the next record follows.
TEST(GedcomNotes, ContinuedNotesAroundTheLargeSizesReadWhole) {
    RecordingMessenger messenger;
    TempDir dir;
    const int lg = KelApplication::instance()->getCurrentLanguage();
    constexpr std::size_t kMB = 1024 * 1024;
    for (const std::size_t bytes : {kMB - 1, kMB, kMB + 1, kMB + 5000, 4 * kMB - 1, 4 * kMB + 1}) {
        SCOPED_TRACE(bytes);
        std::string file = "0 HEAD\n1 CHAR UTF-8\n0 @I1@ INDI\n1 NAME Long\n1 NOTE start\n";
        std::string joined = "start";
        const std::string line = "\xA9" + std::string(240, 'n') + "\xC3";
        file += "2 CONC x\xC3\n";
        joined += "x\xC3";
        while (joined.size() + line.size() + 6 < bytes) {
            file += "2 CONC " + line + "\n";
            joined += line;
        }
        const std::string last = "\xA9" + std::string(bytes - joined.size() - 1, 'e');
        file += "2 CONC " + last + "\n0 @I2@ INDI\n1 NAME Next\n0 TRLR\n";
        joined += last;
        ASSERT_EQ(joined.size(), bytes);
        KelDatabaseInstance db;
        ASSERT_TRUE(importGedcom(db, dir.write("long.ged", file)));
        const auto& persons = db.getObjectClass(KelClassId::PERSON).getObjectMap();
        ASSERT_EQ(persons.size(), 2u);
        const std::wstring note = persons.begin()->second->getComment(lg);
        EXPECT_TRUE(note == QyXml::utf8ToWide(joined)) << note.size();
        EXPECT_EQ(note.find(L'\uFFFD'), std::wstring::npos);
        EXPECT_EQ(std::next(persons.begin())->second->getName(lg), L"Next");
    }
}

// A letter cut between a value and its first CONC reads whole wherever the
// value stands: a note of a record, a second note joined to the first, a NOTE
// record, a name; "@@" beside the cut stays one "@".
TEST(GedcomNotes, ALetterCutBeforeTheFirstContinuationReadsWhole) {
    struct Case {
        const char* what;
        const char* lines;  // the record of I1
        const char* name;
        const char* note;
    };
    const Case cases[] = {
        {"note", "1 NAME Ann\n1 NOTE Caf\xC3\n2 CONC \xA9 au lait\n", "Ann", "Caf\xC3\xA9 au lait"},
        {"three bytes", "1 NAME Ann\n1 NOTE 5 \xE2\x82\n2 CONC \xAC\n", "Ann", "5 \xE2\x82\xAC"},
        {"after a letter", "1 NAME Ann\n1 NOTE \xC3\xA9t\xC3\xA9\n2 CONC s\n", "Ann",
         "\xC3\xA9t\xC3\xA9s"},
        {"second note", "1 NAME Ann\n1 NOTE one\n1 NOTE d\xC3\n2 CONC \xA9j\xC3\n2 CONC \xA0\n",
         "Ann", "one\nd\xC3\xA9j\xC3\xA0"},
        {"note record", "1 NAME Ann\n1 NOTE @N1@\n", "Ann", "No\xC3\xABl"},
        {"name", "1 NAME Ren\xC3\n2 CONC \xA9 /Roy/\n", "Ren\xC3\xA9 /Roy/", ""},
        {"doubled at", "1 NAME Ann\n1 NOTE a@@\xC3\n2 CONC \xA9@@b\n", "Ann", "a@\xC3\xA9@b"},
    };
    RecordingMessenger messenger;
    TempDir dir;
    const int lg = KelApplication::instance()->getCurrentLanguage();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string file = std::string("0 HEAD\n1 CHAR UTF-8\n0 @I1@ INDI\n") + c.lines +
                           "0 @N1@ NOTE No\xC3\n1 CONC \xABl\n0 TRLR\n";
        KelDatabaseInstance db;
        ASSERT_TRUE(importGedcom(db, dir.write("cut.ged", file)));
        const auto& persons = db.getObjectClass(KelClassId::PERSON).getObjectMap();
        ASSERT_EQ(persons.size(), 1u);
        const KelObject* person = persons.begin()->second;
        EXPECT_EQ(QyXml::wideToUtf8(person->getName(lg)), c.name);
        EXPECT_EQ(QyXml::wideToUtf8(person->getComment(lg)), c.note);
    }
}

// A pointer to a missing NOTE record and NOTE records that point at each
// other keep nothing, and the import says so; what the file holds besides
// stays.
TEST(GedcomNotes, MissingAndLoopingNoteRecordsAreReported) {
    RecordingMessenger messenger;
    KelDatabaseInstance db;
    ASSERT_TRUE(importGedcom(db, kFixtures + "bad_notes.ged"));
    EXPECT_EQ(join(notesOf(db)), "Anna /Berg/: Kept.\n");
    ASSERT_EQ(messenger.warnings.size(), 1u);
    const std::string& said = messenger.warnings.front();
    for (const char* part : {"@N9@", "@N5@", "@N7@"})
        EXPECT_NE(said.find(part), std::string::npos) << part << " in " << said;
    EXPECT_TRUE(messenger.errors.empty());
}

// Files made to hurt: a long chain of NOTE records, a record that points to
// itself, a note of very many CONC lines, pointers of odd forms. The import
// reads them, keeps what they hold and says what it could not keep.
TEST(GedcomNotes, HostileNoteRecordsNeitherCrashNorHang) {
    RecordingMessenger messenger;
    TempDir dir;
    const std::string head = "0 HEAD\n1 CHAR UTF-8\n";
    std::string chain = head + "0 @I1@ INDI\n1 NAME Chain\n1 NOTE @N0@\n";
    for (int i = 0; i < 20000; ++i)
        chain += "0 @N" + std::to_string(i) + "@ NOTE @N" + std::to_string(i + 1) + "@\n";
    chain += "0 @N20000@ NOTE end of the chain\n0 TRLR\n";
    std::string many = head + "0 @I1@ INDI\n1 NAME Many\n1 NOTE @N1@\n0 @N1@ NOTE x\n";
    for (int i = 0; i < 100000; ++i)
        many += "1 CONC y\n";
    many += "0 TRLR\n";
    struct Case {
        const char* what;
        std::string content;
        std::wstring note;  // of the person
        const char* said;   // part of the one warning; null for none
    } cases[] = {
        {"a chain of NOTE records", chain, L"end of the chain", nullptr},
        {"a record pointing to itself",
         head + "0 @I1@ INDI\n1 NAME Self\n1 NOTE @N1@\n0 @N1@ NOTE @N1@\n0 TRLR\n", L"", "@N1@"},
        {"a note of 100,000 CONC lines", many, L"x" + std::wstring(100000, L'y'), nullptr},
        {"pointers with blanks and under a pointer",
         head + "0 @I1@ INDI\n1 NAME Odd\n1 NOTE @N1@ \n2 CONC more\n1 NOTE @ N2@\n"
                "0 @N1@ NOTE one\n0 NOTE no identifier\n0 TRLR\n",
         L"@ N2@\none", "1 CONC"},
        {"a pointer to nothing at the end of a cut file",
         head + "0 @I1@ INDI\n1 NAME Cut\n1 NOTE @N1", L"@N1", "ends early"},
    };
    const int lg = KelApplication::instance()->getCurrentLanguage();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        messenger.warnings.clear();
        KelDatabaseInstance db;
        ASSERT_TRUE(importGedcom(db, dir.write("hostile.ged", c.content)));
        const auto& persons = db.getObjectClass(KelClassId::PERSON).getObjectMap();
        ASSERT_EQ(persons.size(), 1u);
        EXPECT_EQ(persons.begin()->second->getComment(lg), c.note);
        if (c.said) {
            ASSERT_EQ(messenger.warnings.size(), 1u);
            EXPECT_NE(messenger.warnings.front().find(c.said), std::string::npos)
                << messenger.warnings.front();
        } else {
            EXPECT_TRUE(messenger.warnings.empty()) << messenger.warnings.front();
        }
    }
    EXPECT_TRUE(messenger.errors.empty());
}

}  // namespace
