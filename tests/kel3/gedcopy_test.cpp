// File > Save As with a GEDCOM name: a database kept in a database file
// stays on it and the GEDCOM file is a copy beside it; a database with no
// such file takes the GEDCOM file as its own; no reference of another
// database ever names a GEDCOM file that an export wrote.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "kel/io/repository.h"
#include "kel/model/dbinst.h"
#include "kel/model/kapp.h"
#include "kel3/app/kel3app.h"
#include "kel3/common/commandids.h"
#include "kel3/mainframe/mainframe.h"
#include "restartedapp.h"
#include "support/tempdir.h"

namespace {

using K = KelObjectKind;

class GedcomCopyTest : public RestartedAppTest {
protected:
    static KelApplication* model() { return KelApplication::instance(0); }
    static KelDatabaseGroup& group() { return model()->getDatabases(); }

    // Alpha: a person, a work and an event of its own class, which GEDCOM
    // does not hold. Beta: an event that holds Alpha's event.
    std::string writeAlpha() {
        KelDatabaseInstance db("Alpha", 1);
        const int lg = model()->getCurrentLanguage();
        db.createObject(KelUIdent(1, KelLIdent(0, K::PERSON)))->setName(lg, L"Anne");
        db.createObject(KelUIdent(1, KelLIdent(0, K::WORK)))->setName(lg, L"Opus");
        db.createObject(KelUIdent(1, KelLIdent(7, K::EVENT)))->setName(lg, L"Siege");
        db.setPath(dir.file("alpha.zrk"));
        EXPECT_TRUE(KelRepository::instance()->write(db, "ZRK"));
        return db.getPath();
    }
    std::string writeBeta(const std::string& into) {
        KelDatabaseInstance db("Beta", 1);
        KelObject* war = db.createObject(KelUIdent(1, KelLIdent(0, K::EVENT)));
        war->setName(model()->getCurrentLanguage(), L"War");
        db.addReference(war->getLid(),
                        KelReference(into, KelReference::EVENT, 7, KelReference::AGG));
        db.setPath(dir.file("beta.zrk"));
        EXPECT_TRUE(KelRepository::instance()->write(db, "ZRK"));
        return db.getPath();
    }
    void open(const std::string& path) {
        app->OpenDocumentFile(QString::fromStdString(path).toStdWString());
    }
    void SetUp() override {
        RestartedAppTest::SetUp();
        // The start's own question is not the export's.
        messenger.questions.clear();
    }
    void saveAs(const std::string& path) {
        services.fileAnswers.push_back(QString::fromStdString(path));
        app->commands().execute(KelCmd::FILE_SAVE_AS);
    }
    QString title() const { return app->getMainFrame()->windowTitle(); }
};

}  // namespace

TEST_F(GedcomCopyTest, ADatabaseOfItsOwnFileStaysThereAndTheGedcomIsACopy) {
    const std::string alphaFile = writeAlpha();
    open(alphaFile);
    open(writeBeta("Alpha"));
    const std::uint32_t alpha = group().findDatabaseId("Alpha");
    const std::uint32_t beta = group().findDatabaseId("Beta");
    ASSERT_NE(alpha, 0u);
    ASSERT_NE(beta, 0u);
    model()->setCurrentDatabase(alpha);
    app->updateTitle();
    const QString before = title();
    ASSERT_TRUE(before.contains(QString::fromStdString(alphaFile))) << before.toStdString();

    // No to what the copy leaves out writes nothing and changes nothing.
    const std::string ged = dir.file("alpha.ged");
    messenger.answer = false;
    saveAs(ged);
    ASSERT_EQ(messenger.questions.size(), 1u);
    EXPECT_NE(messenger.questions[0].find("\"Opus\""), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(ged));
    EXPECT_TRUE(messenger.errors.empty()) << messenger.errors.front();

    messenger.answer = true;
    saveAs(ged);
    ASSERT_TRUE(std::filesystem::exists(ged));
    EXPECT_NE(readFile(ged).find("1 NAME Anne"), std::string::npos);
    KelDatabaseInstance& db = group().getDatabase(alpha);
    EXPECT_EQ(db.getPath(), alphaFile);
    EXPECT_EQ(db.getName(), "Alpha");
    EXPECT_EQ(db.getFormat(), "ZRK (1.3)");
    EXPECT_FALSE(db.isModified());
    EXPECT_FALSE(group().getDatabase(beta).isModified());
    EXPECT_TRUE(group().getDatabase(beta).namesDatabase("Alpha"));
    EXPECT_FALSE(group().getDatabase(beta).namesDatabase(ged));
    EXPECT_EQ(title(), before);
    ASSERT_FALSE(messenger.messages.empty());
    const std::string& said = messenger.messages.back();
    EXPECT_NE(said.find(ged), std::string::npos) << said;
    EXPECT_NE(said.find(alphaFile), std::string::npos) << said;
    EXPECT_TRUE(messenger.errors.empty()) << messenger.errors.front();

    // The workspace still names the database file: after a restart Alpha
    // comes back whole, from it.
    services.fileAnswers.push_back(QString::fromStdString(dir.file("work.zrw")));
    app->commands().execute(KelCmd::FILE_SAVE_WORKSPACE);
    EXPECT_EQ(readFile(dir.file("work.zrw")).find(ged), std::string::npos);
    restart();
    const std::uint32_t back = group().findDatabaseByPath(alphaFile);
    ASSERT_NE(back, 0u);
    EXPECT_EQ(group().findDatabaseByPath(ged), 0u);
    EXPECT_EQ(group().getDatabase(back).getObjectClass(KelClassId::WORK).getObjectMap().size(), 1u);
}

// A database that has no database file takes the GEDCOM file as its own,
// and the references of the others into it keep the name they had.
TEST_F(GedcomCopyTest, ADatabaseWithoutAFileOfItsOwnTakesTheGedcomFile) {
    const std::string first = dir.write("first.ged",
                                        "0 HEAD\n1 SOUR ZORAK\n1 CHAR UTF-8\n"
                                        "0 @I1@ INDI\n1 NAME Jean\n1 BIRT\n2 DATE 1850\n0 TRLR\n");
    open(first);
    open(writeBeta(first));
    const std::uint32_t imported = group().findDatabaseByPath(first);
    const std::uint32_t beta = group().findDatabaseId("Beta");
    ASSERT_NE(imported, 0u);
    ASSERT_EQ(group().getDatabase(imported).getName(), first);
    model()->setCurrentDatabase(imported);
    const std::string second = dir.file("second.ged");
    saveAs(second);
    KelDatabaseInstance& db = group().getDatabase(imported);
    EXPECT_EQ(db.getPath(), second);
    EXPECT_EQ(db.getName(), first);
    EXPECT_EQ(db.getFormat(), "GEDCOM (5.5)");
    EXPECT_FALSE(db.isModified());
    EXPECT_TRUE(group().getDatabase(beta).namesDatabase(first));
    EXPECT_FALSE(group().getDatabase(beta).namesDatabase(second));
    EXPECT_FALSE(group().getDatabase(beta).isModified());
    EXPECT_TRUE(std::filesystem::exists(second));
    EXPECT_TRUE(messenger.questions.empty()) << messenger.questions.front();

    // No to what the file leaves out: nothing written, nothing left
    // behind, and a database that was not modified is still not.
    db.createObject(KelUIdent(imported, KelLIdent(0, K::WORK)))
        ->setName(model()->getCurrentLanguage(), L"Opus");
    db.clearModified();
    messenger.answer = false;
    const std::string declined = dir.file("declined.ged");
    saveAs(declined);
    EXPECT_EQ(messenger.questions.size(), 1u);
    EXPECT_EQ(db.getPath(), second);
    EXPECT_FALSE(db.isModified());
    EXPECT_FALSE(std::filesystem::exists(declined));
    for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
        EXPECT_EQ(entry.path().filename().string().find("tmp"), std::string::npos) << entry.path();
    EXPECT_TRUE(messenger.errors.empty()) << messenger.errors.front();
    messenger.answer = true;

    // A new database, the same.
    app->commands().execute(KelCmd::FILE_NEW);
    const std::string made = dir.file("made.ged");
    saveAs(made);
    EXPECT_EQ(group().getDatabase(model()->getCurrentDbid()).getPath(), made);
    EXPECT_TRUE(std::filesystem::exists(made));
    EXPECT_TRUE(messenger.errors.empty()) << messenger.errors.front();
}
