// Saving a database over the GEDCOM file it was read from: when the import
// could not keep all the file held, the question names what the file would
// lose before it is replaced, and No leaves the file byte for byte as it was.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "kel/io/repository.h"
#include "kel/model/dbinst.h"
#include "kel/model/kapp.h"
#include "support/recmessenger.h"
#include "support/tempdir.h"

namespace {

// A file of sources, a repository, a picture, a second name and a residence
// beside what the database keeps.
const char* const kLossy =
    "0 HEAD\n1 SOUR PAF\n1 CHAR UTF-8\n"
    "0 @S1@ SOUR\n1 TITL Parish register\n1 REPO @R1@\n"
    "0 @R1@ REPO\n1 NAME City archive\n"
    "0 @O1@ OBJE\n1 FILE portrait.jpg\n1 FORM jpeg\n"
    "0 @I1@ INDI\n1 NAME Anna /Berg/\n1 NAME Anne /Bergh/\n1 SEX F\n"
    "1 BIRT\n2 DATE 1 JAN 1800\n2 SOUR @S1@\n1 RESI\n2 DATE 1820\n2 PLAC Oslo\n"
    "1 OBJE @O1@\n0 TRLR\n";

const char* const kWhole =
    "0 HEAD\n1 SOUR PAF\n1 CHAR UTF-8\n"
    "0 @I1@ INDI\n1 NAME Anna /Berg/\n1 SEX F\n1 BIRT\n2 DATE 1 JAN 1800\n0 TRLR\n";

class GedcomReplaceTest : public ::testing::Test {
protected:
    // The database read from a file of the content, its person renamed.
    KelDatabaseInstance& open(const char* content, const char* name = "family.ged") {
        file = dir.write(name, content);
        KelApplication* app = KelApplication::instance();
        dbid = app->openDatabase(file, nullptr, 0, false);
        EXPECT_NE(dbid, 0u);
        KelDatabaseInstance& db = app->getDatabases().getDatabase(dbid);
        for (auto& [id, person] : db.getObjectClass(KelClassId::PERSON).getObjectMap())
            person->setName(app->getCurrentLanguage(), L"Anna /Lind/");
        db.setModified();
        messenger.questions.clear();
        return db;
    }
    // File > Save: the database's own path and format.
    bool save(KelDatabaseInstance& db, bool answer) {
        messenger.answer = answer;
        return KelRepository::instance()->write(db, "");
    }
    void TearDown() override {
        if (dbid) KelApplication::instance()->closeDatabase(dbid, true, false);
    }

    TempDir dir;
    RecordingMessenger messenger;
    std::string file;
    std::uint32_t dbid = 0;
};

}  // namespace

// No keeps the file as it was; the question names what the file holds that
// the database does not, and offers a database file instead. Yes replaces
// it, and then there is nothing left to ask about.
TEST_F(GedcomReplaceTest, AFileReadWithLossesIsReplacedOnlyWhenTheUserAgrees) {
    KelDatabaseInstance& db = open(kLossy);
    const std::string before = readFile(file);
    EXPECT_FALSE(save(db, false));
    EXPECT_TRUE(KelRepository::instance()->declined());
    EXPECT_EQ(readFile(file), before);
    EXPECT_TRUE(db.isModified());
    ASSERT_EQ(messenger.questions.size(), 1u);
    const std::string& asked = messenger.questions[0];
    for (const std::string& part :
         {"The GEDCOM file " + file + " holds what the database " + db.getLabel() +
              " does not: its import could not keep all of it.",
          std::string("\n- Records skipped: 1 OBJE, 1 REPO, 1 SOUR."), std::string("RESI"),
          std::string("NAME"), std::string("(.zrk)")})
        EXPECT_NE(asked.find(part), std::string::npos) << part << "\nin\n" << asked;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
        EXPECT_EQ(entry.path().filename().string(), "family.ged");

    EXPECT_TRUE(save(db, true));
    const std::string after = readFile(file);
    EXPECT_NE(after, before);
    EXPECT_NE(after.find("1 NAME Anna /Lind/"), std::string::npos) << after;
    EXPECT_FALSE(db.isModified());

    // The file now holds what the database holds.
    messenger.questions.clear();
    db.setModified();
    EXPECT_TRUE(save(db, false));
    EXPECT_TRUE(messenger.questions.empty()) << messenger.questions.front();
}

// What asks and what does not: a file read whole, a database saved as a
// database file, a copy written elsewhere, and a file moved away since it
// was read.
TEST_F(GedcomReplaceTest, OnlyTheFileAsItWasReadAsks) {
    {
        KelDatabaseInstance& db = open(kWhole, "whole.ged");
        EXPECT_TRUE(save(db, false));
        EXPECT_TRUE(messenger.questions.empty()) << messenger.questions.front();
        KelApplication::instance()->closeDatabase(dbid, true, false);
        dbid = 0;
    }
    {
        // Saved as a database file, the database saves there and asks nothing.
        KelDatabaseInstance& db = open(kLossy);
        db.setPath(dir.file("family.zrk"));
        EXPECT_TRUE(KelRepository::instance()->write(db, "ZRK"));
        db.setModified();
        EXPECT_TRUE(save(db, false));
        EXPECT_TRUE(messenger.questions.empty()) << messenger.questions.front();
        EXPECT_EQ(db.getFormat(), "ZRK (1.3)");
        // Back over the GEDCOM file it was read from, it asks again.
        const std::string before = readFile(file);
        db.setPath(file);
        EXPECT_FALSE(KelRepository::instance()->write(db, "GEDCOM"));
        EXPECT_EQ(messenger.questions.size(), 1u);
        EXPECT_EQ(readFile(file), before);
        KelApplication::instance()->closeDatabase(dbid, true, false);
        dbid = 0;
    }
    {
        // Written to another GEDCOM file, nothing of the first is lost.
        KelDatabaseInstance& db = open(kLossy);
        db.setPath(dir.file("other.ged"));
        EXPECT_TRUE(save(db, false));
        EXPECT_TRUE(messenger.questions.empty()) << messenger.questions.front();
        KelApplication::instance()->closeDatabase(dbid, true, false);
        dbid = 0;
    }
    {
        // Moved away since it was read: the file written replaces nothing.
        KelDatabaseInstance& db = open(kLossy);
        const std::string moved = dir.file("moved.ged");
        std::filesystem::rename(file, moved);
        EXPECT_TRUE(save(db, false));
        EXPECT_TRUE(messenger.questions.empty()) << messenger.questions.front();
        EXPECT_NE(readFile(file).find("1 NAME Anna /Lind/"), std::string::npos);
        KelApplication::instance()->closeDatabase(dbid, true, false);
        dbid = 0;
    }
}

// Moved by another program since it was read, the file still holds what
// the import could not keep: writing a GEDCOM where it lies now asks.
TEST_F(GedcomReplaceTest, AFileMovedSinceItWasReadAsksWhereItLies) {
    KelDatabaseInstance& db = open(kLossy);
    const std::string moved = dir.file("moved.ged");
    std::filesystem::rename(file, moved);
    const std::string before = readFile(moved);
    db.setPath(moved);
    EXPECT_FALSE(KelRepository::instance()->write(db, "GEDCOM"));
    EXPECT_EQ(readFile(moved), before);
    ASSERT_EQ(messenger.questions.size(), 1u);
    EXPECT_NE(messenger.questions[0].find("Records skipped: 1 OBJE, 1 REPO, 1 SOUR."),
              std::string::npos)
        << messenger.questions[0];
}

// Another program wrote the file since it was read: it still holds what the
// import could not keep, and maybe more; the question says so, and No
// leaves the file as the other program wrote it.
TEST_F(GedcomReplaceTest, AFileChangedSinceItWasReadStillAsks) {
    KelDatabaseInstance& db = open(kLossy);
    std::ofstream(file, std::ios::binary | std::ios::app) << "0 @N9@ NOTE added\n";
    const std::string before = readFile(file);
    EXPECT_FALSE(save(db, false));
    EXPECT_EQ(readFile(file), before);
    ASSERT_EQ(messenger.questions.size(), 1u);
    const std::string& asked = messenger.questions[0];
    for (const char* part :
         {"It has changed since it was read.", "Records skipped: 1 OBJE, 1 REPO"})
        EXPECT_NE(asked.find(part), std::string::npos) << part << "\nin\n" << asked;
    EXPECT_TRUE(save(db, true));
    EXPECT_EQ(readFile(file).find("@N9@"), std::string::npos);
}
