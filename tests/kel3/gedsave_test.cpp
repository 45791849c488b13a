// File > Save of a database read from a GEDCOM file whose import could not
// keep all of it: the file is replaced only after the question that names
// what it would lose; No leaves it as it was and offers a database file.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "kel/model/dbinst.h"
#include "kel/model/kapp.h"
#include "kel3/app/kel3app.h"
#include "kel3/common/commandids.h"
#include "startedapp.h"

namespace {

const char* const kLossy =
    "0 HEAD\n1 SOUR PAF\n1 CHAR UTF-8\n"
    "0 @S1@ SOUR\n1 TITL Parish register\n1 REPO @R1@\n"
    "0 @R1@ REPO\n1 NAME City archive\n"
    "0 @O1@ OBJE\n1 FILE portrait.jpg\n1 FORM jpeg\n"
    "0 @I1@ INDI\n1 NAME Anna /Berg/\n1 NAME Anne /Bergh/\n1 SEX F\n"
    "1 BIRT\n2 DATE 1 JAN 1800\n2 SOUR @S1@\n1 RESI\n2 DATE 1820\n2 PLAC Oslo\n"
    "1 OBJE @O1@\n0 TRLR\n";

class GedcomSaveTest : public StartedAppTest {
protected:
    static KelApplication* model() { return KelApplication::instance(0); }

    // Opens the file of the content and renames its person, as a user does.
    KelDatabaseInstance& openAndChange(const char* content) {
        file = dir.write("family.ged", content);
        app->OpenDocumentFile(QString::fromStdString(file).toStdWString());
        const std::uint32_t id = model()->getDatabases().findDatabaseByPath(file);
        EXPECT_NE(id, 0u);
        KelDatabaseInstance& db = model()->getDatabases().getDatabase(id);
        for (auto& [pid, person] : db.getObjectClass(KelClassId::PERSON).getObjectMap())
            person->setName(model()->getCurrentLanguage(), L"Anna /Lind/");
        db.setModified();
        before = readFile(file);
        messenger.questions.clear();
        services.files.clear();
        return db;
    }

    std::string file, before;
};

}  // namespace

// Ctrl+S with No: the file stays byte for byte, the database stays
// modified, and the database file offered instead is one Cancel away.
TEST_F(GedcomSaveTest, NoKeepsTheFileAndOffersADatabaseFile) {
    KelDatabaseInstance& db = openAndChange(kLossy);
    messenger.answer = false;
    app->commands().execute(KelCmd::FILE_SAVE);
    EXPECT_EQ(readFile(file), before);
    EXPECT_TRUE(db.isModified());
    EXPECT_EQ(db.getPath(), file);
    ASSERT_EQ(messenger.questions.size(), 1u);
    const std::string& asked = messenger.questions[0];
    EXPECT_NE(asked.find("Records skipped: 1 OBJE, 1 REPO, 1 SOUR."), std::string::npos) << asked;
    EXPECT_NE(asked.find("(.zrk)"), std::string::npos) << asked;
    // The messenger's question has OK and Cancel, no No.
    EXPECT_NE(asked.find("Cancel leaves it as it is"), std::string::npos) << asked;
    ASSERT_EQ(services.files.size(), 1u);
    EXPECT_TRUE(services.files[0].save);
    EXPECT_EQ(services.files[0].proposed.toStdString(), "family.zrk");
    EXPECT_EQ(services.files[0].defaultExt.toStdString(), "zrk");
    EXPECT_TRUE(messenger.errors.empty()) << messenger.errors.front();
}

// No, then a database file: the database lives there from now on and its
// saves ask nothing; the GEDCOM file stays as it was.
TEST_F(GedcomSaveTest, TheDatabaseFileTakesTheDatabase) {
    KelDatabaseInstance& db = openAndChange(kLossy);
    messenger.answer = false;
    const std::string zrk = dir.file("family.zrk");
    services.fileAnswers.push_back(QString::fromStdString(zrk));
    app->commands().execute(KelCmd::FILE_SAVE);
    EXPECT_EQ(readFile(file), before);
    ASSERT_TRUE(std::filesystem::exists(zrk));
    EXPECT_EQ(db.getPath(), zrk);
    EXPECT_EQ(db.getFormat(), "ZRK (1.3)");
    EXPECT_FALSE(db.isModified());
    messenger.questions.clear();
    db.setModified();
    app->commands().execute(KelCmd::FILE_SAVE);
    EXPECT_TRUE(messenger.questions.empty()) << messenger.questions.front();
    EXPECT_FALSE(db.isModified());
    EXPECT_EQ(readFile(file), before);
    EXPECT_NE(readFile(zrk).find("Anna /Lind/"), std::string::npos);
    EXPECT_TRUE(messenger.errors.empty()) << messenger.errors.front();
}

// Closing the main window with Yes to saving: No to replacing the file
// keeps the window open and the file as it was; Yes replaces it.
TEST_F(GedcomSaveTest, TheCloseQuestionSavesThroughTheSameQuestion) {
    KelDatabaseInstance& db = openAndChange(kLossy);
    messenger.answer = false;
    services.boxAnswers.push_back(KelShellServices::ANSWER_YES);
    EXPECT_FALSE(app->trySaveModifiedDatabases());
    EXPECT_EQ(readFile(file), before);
    EXPECT_EQ(messenger.questions.size(), 1u);
    EXPECT_TRUE(db.isModified());

    messenger.answer = true;
    services.boxAnswers.push_back(KelShellServices::ANSWER_YES);
    EXPECT_TRUE(app->trySaveModifiedDatabases());
    const std::string after = readFile(file);
    EXPECT_NE(after, before);
    EXPECT_NE(after.find("1 NAME Anna /Lind/"), std::string::npos) << after;
    EXPECT_FALSE(db.isModified());
}

// A file that the import kept whole saves as before, without a question.
TEST_F(GedcomSaveTest, AFileReadWholeSavesWithoutAQuestion) {
    KelDatabaseInstance& db = openAndChange(
        "0 HEAD\n1 SOUR PAF\n1 CHAR UTF-8\n"
        "0 @I1@ INDI\n1 NAME Anna /Berg/\n1 SEX F\n1 BIRT\n2 DATE 1 JAN 1800\n0 TRLR\n");
    messenger.answer = false;
    app->commands().execute(KelCmd::FILE_SAVE);
    EXPECT_TRUE(messenger.questions.empty()) << messenger.questions.front();
    EXPECT_TRUE(services.files.empty());
    EXPECT_FALSE(db.isModified());
    EXPECT_NE(readFile(file).find("1 NAME Anna /Lind/"), std::string::npos);
}
