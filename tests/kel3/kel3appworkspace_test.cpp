// The application object's workspaces offscreen: switching to a new or
// another workspace asks about modified databases as the exit does, and a
// restore tells what it could not open or keep in one message.
#include <gtest/gtest.h>

#include <QAction>
#include <QDir>
#include <QFile>
#include <QSettings>

#include <algorithm>
#include <fstream>
#include <sstream>

#include "kel/io/repository.h"
#include "kel/model/dbinst.h"
#include "kel/model/guictx.h"
#include "kel/model/kapp.h"
#include "kel3/app/kel3app.h"
#include "kel3/app/restorereport.h"
#include "kel3/common/commandids.h"
#include "kel3/mainframe/mainframe.h"
#include "qycore/qyio.h"
#include "scripted.h"
#include "support/recmessenger.h"
#include "support/tempdir.h"
#include "userdirs.h"

namespace {

const char* const kExitQuestion =
    "Some database(s) have been modified.\nDo you want to save modifications?";

// A GEDCOM file of which the import keeps all but one date.
const char* const kGedcomWithABadDate =
    "0 HEAD\n1 SOUR ZORAK\n1 CHAR UTF-8\n"
    "0 @I1@ INDI\n1 NAME Jean /Dupont/\n1 BIRT\n2 DATE sometime in spring\n"
    "0 TRLR\n";

std::string readText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

std::size_t countOf(const std::string& text, const std::string& part) {
    std::size_t n = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++n;
    return n;
}

}  // namespace

class AppWorkspaceTest : public ::testing::Test {
protected:
    void SetUp() override {
        keepUserFilesIn(dir);
        app = std::make_unique<CKel3App>();
        app->setShippedHome(KEL_DATA_HOME);
        app->setMessenger(&messenger);
    }
    void TearDown() override {
        if (started) app->ExitInstance();
        app.reset();
    }
    void start() {
        QYIO::close();
        started = app->InitInstance({});
        ASSERT_TRUE(started);
    }
    void trigger(int id) {
        QAction* action = app->getMainFrame()->findChild<QAction*>(QString::number(id));
        if (!action) action = app->commands().action(id);
        ASSERT_NE(action, nullptr) << id;
        action->trigger();
    }
    static KelApplication* model() { return KelApplication::instance(0); }
    static KelWorkspace& workspace() { return KelGuiContext::instance()->getWorkspace(); }
    static void setSetting(const char* key, const std::string& value) {
        QSettings s(QSettings::NativeFormat, QSettings::UserScope, "Tarnel", "ZO-RAK Razezira");
        s.setValue(QString("Settings/") + key, QString::fromStdString(value));
    }
    std::string logText() {
        *QYIO::log() << flush;
        return readText(model()->getHomeDir() + "/logs/zo-rak.log");
    }
    std::string writeZrk(const std::string& name) {
        KelDatabaseInstance db;
        db.setName(name);
        db.setPath(dir.file(name + ".zrk"));
        EXPECT_TRUE(KelRepository::instance()->write(db, "ZRK"));
        return db.getPath();
    }
    std::string writeWorkspace(const std::string& name, const std::vector<std::string>& paths) {
        std::string entries;
        int id = 0;
        for (const std::string& path : paths)
            entries += "<db id=\"" + std::to_string(++id) + "\" path=\"" + path + "\"/>";
        return dir.write(name,
                         "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n"
                         "<workspace version=\"1.0\"><databases>" +
                             entries +
                             "</databases><views/><profiles/><filters/>"
                             "</workspace>\n");
    }
    // Opens the file and renames its database without saving it.
    KelDatabaseInstance& openAndRename(const std::string& path, const std::string& name) {
        services.fileAnswers = {QString::fromStdString(path)};
        trigger(KelCmd::FILE_OPEN);
        KelDatabaseInstance& db = *model()->getCurrentDatabase();
        db.setName(name);
        db.setModified();
        return db;
    }
    std::size_t exitQuestions() const {
        return static_cast<std::size_t>(
            std::count_if(services.boxes.begin(), services.boxes.end(),
                          [](const ScriptedServices::Box& b) { return b.text == kExitQuestion; }));
    }
    std::size_t told() const {
        return messenger.messages.size() + messenger.warnings.size() + messenger.errors.size();
    }

    TempDir dir;
    RecordingMessenger messenger;
    ScriptedServices services;
    std::unique_ptr<CKel3App> app;
    bool started = false;
};

// New Workspace and Open Workspace ask about a renamed, unsaved database
// as the exit does: Yes saves it, No drops it, Cancel keeps everything.
TEST_F(AppWorkspaceTest, SwitchingWorkspacesAsksAboutModifiedDatabasesFirst) {
    enum Switch { NEW, OPEN };
    const struct {
        Switch how;
        int answer;
        bool kept;   // the database is still open, renamed
        bool saved;  // the rename is in its file
    } cases[] = {
        {NEW, KelShellServices::ANSWER_CANCEL, true, false},
        {NEW, KelShellServices::ANSWER_NO, false, false},
        {NEW, KelShellServices::ANSWER_YES, false, true},
        {OPEN, KelShellServices::ANSWER_CANCEL, true, false},
        {OPEN, KelShellServices::ANSWER_NO, false, false},
        {OPEN, KelShellServices::ANSWER_YES, false, true},
    };
    start();
    const std::string other = writeWorkspace("other.zrw", {writeZrk("Other")});
    int n = 0;
    for (const auto& c : cases) {
        const std::string name = "Base" + std::to_string(++n);
        SCOPED_TRACE(name + (c.how == NEW ? " new" : " open") + " answer " +
                     std::to_string(c.answer));
        const std::string zrk = writeZrk(name);
        openAndRename(zrk, name + " renamed");
        const std::string wsPath = dir.file("current" + std::to_string(n) + ".zrw");
        workspace().setPath(wsPath);
        const std::size_t asked = exitQuestions();
        services.boxAnswers = {c.answer};
        if (c.how == NEW) {
            trigger(KelCmd::FILE_NEW_WORKSPACE);
        } else {
            services.fileAnswers = {QString::fromStdString(other)};
            trigger(KelCmd::FILE_OPEN_WORKSPACE);
        }
        EXPECT_EQ(exitQuestions(), asked + 1);
        EXPECT_EQ(model()->getDatabases().findDatabaseByPath(zrk) != 0, c.kept);
        if (c.kept) {
            EXPECT_EQ(model()->getCurrentDatabase()->getName(), name + " renamed");
            EXPECT_TRUE(model()->getCurrentDatabase()->isModified());
            EXPECT_EQ(workspace().getPath(), wsPath);
        } else {
            EXPECT_NE(workspace().getPath(), wsPath);
        }
        EXPECT_EQ(readText(zrk).find(name + " renamed") != std::string::npos, c.saved);
        // Whatever is left open is dropped before the next case.
        services.boxAnswers = {KelShellServices::ANSWER_NO};
        trigger(KelCmd::FILE_NEW_WORKSPACE);
    }
    // Nothing modified: nothing asked.
    const std::size_t asked = services.boxes.size();
    services.fileAnswers = {QString::fromStdString(other)};
    trigger(KelCmd::FILE_OPEN_WORKSPACE);
    trigger(KelCmd::FILE_NEW_WORKSPACE);
    EXPECT_EQ(services.boxes.size(), asked);
}

// A restore gathers what it could not open into one message; the log has
// each line. A GEDCOM database of the workspace does not tell its import
// summary again, an import the user starts does.
TEST_F(AppWorkspaceTest, ARestoreTellsOnceAndTheLogHasEveryLine) {
    const std::string ged = dir.write("family.ged", kGedcomWithABadDate);
    const std::string good = writeZrk("Good");
    const std::vector<std::string> missing = {dir.file("gone1.zrk"), dir.file("gone2.zrk"),
                                              dir.file("gone3.ged")};
    std::vector<std::string> paths = {ged, good};
    paths.insert(paths.end(), missing.begin(), missing.end());
    setSetting("wp", writeWorkspace("restore.zrw", paths));
    start();
    EXPECT_TRUE(model()->getDatabases().findDatabaseByPath(ged) != 0);
    EXPECT_TRUE(model()->getDatabases().findDatabaseByPath(good) != 0);
    ASSERT_EQ(told(), 1u) << "one message for the whole restore";
    ASSERT_EQ(messenger.errors.size(), 1u);
    const std::string& text = messenger.errors.front();
    for (const std::string& path : missing)
        EXPECT_NE(text.find(path), std::string::npos) << path;
    EXPECT_EQ(text.find("was read, but not all of it was kept"), std::string::npos)
        << "no import summary at a restore";
    // Only the missing files: a summary in other words would be counted.
    EXPECT_NE(text.find("(" + std::to_string(missing.size()) + " reports)"), std::string::npos)
        << text;
    const std::string log = logText();
    for (const std::string& path : missing)
        EXPECT_NE(log.find(path), std::string::npos) << path;
    EXPECT_NE(log.find("sometime in spring"), std::string::npos) << "the import's items logged";

    // The user's own import of the same file still shows its summary.
    const std::string copy = dir.write("copy.ged", kGedcomWithABadDate);
    services.fileAnswers = {QString::fromStdString(copy)};
    trigger(KelCmd::FILE_OPEN);
    ASSERT_EQ(messenger.warnings.size(), 1u);
    EXPECT_NE(messenger.warnings.front().find("was read, but not all of it was kept"),
              std::string::npos);

    // Open Workspace is a restore too: one message again.
    messenger.errors.clear();
    messenger.warnings.clear();
    services.boxAnswers = {KelShellServices::ANSWER_NO};
    services.fileAnswers = {QString::fromStdString(writeWorkspace("again.zrw", paths))};
    trigger(KelCmd::FILE_OPEN_WORKSPACE);
    EXPECT_EQ(told(), 1u);
    // Nothing to tell: no message.
    messenger.errors.clear();
    services.fileAnswers = {QString::fromStdString(writeWorkspace("fine.zrw", {good}))};
    services.boxAnswers = {KelShellServices::ANSWER_NO};
    trigger(KelCmd::FILE_OPEN_WORKSPACE);
    EXPECT_EQ(told(), 0u);
}

// Ten thousand missing files: one message, shortened, with the count.
TEST_F(AppWorkspaceTest, AWorkspaceOfManyMissingFilesGivesOneShortMessage) {
    constexpr int kMissing = 10000;
    std::vector<std::string> paths;
    for (int i = 0; i < kMissing; ++i)
        paths.push_back(dir.file("missing" + std::to_string(i) + ".zrk"));
    setSetting("wp", writeWorkspace("many.zrw", paths));
    start();
    ASSERT_EQ(told(), 1u);
    const std::string& text = messenger.errors.front();
    EXPECT_NE(text.find(std::to_string(kMissing)), std::string::npos) << "the count";
    EXPECT_LT(countOf(text, "\n"), 20u) << "a short list";
    EXPECT_NE(text.find(paths.front()), std::string::npos);
    EXPECT_EQ(text.find(paths.back()), std::string::npos);
    const std::string log = logText();
    EXPECT_NE(log.find(paths.back()), std::string::npos) << "the log has every file";
}

// A workspace file that cannot be read is found out before anything is
// asked or dropped: the open databases, their changes and the current
// workspace stay as they were, and the user is told why.
TEST_F(AppWorkspaceTest, AnUnreadableWorkspaceDropsNothing) {
    const struct {
        const char* name;
        const char* content;  // null: a folder
    } cases[] = {
        {"broken.zrw",
         "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n<workspace version=\"1.0\"><dat"},
        {"empty.zrw", ""},
        {"folder.zrw", nullptr},
    };
    start();
    KelDatabaseInstance& db = openAndRename(writeZrk("Kept"), "Kept renamed");
    const std::uint32_t id = db.getDbid();
    const std::string wsPath = dir.file("current.zrw");
    workspace().setPath(wsPath);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string path = dir.file(c.name);
        if (c.content)
            path = dir.write(c.name, c.content);
        else
            QDir().mkpath(QString::fromStdString(path));
        const std::size_t asked = exitQuestions();
        const std::size_t before = told();
        services.boxAnswers = {KelShellServices::ANSWER_NO};
        services.fileAnswers = {QString::fromStdString(path)};
        trigger(KelCmd::FILE_OPEN_WORKSPACE);
        EXPECT_EQ(exitQuestions(), asked) << "nothing to switch to";
        EXPECT_GT(told(), before) << "the user is told";
        ASSERT_TRUE(model()->getDatabases().hasDatabase(id));
        EXPECT_EQ(model()->getDatabases().getDatabase(id).getName(), "Kept renamed");
        EXPECT_TRUE(model()->getDatabases().getDatabase(id).isModified());
        EXPECT_EQ(workspace().getPath(), wsPath);
    }
}

// The restore's message by the number of reports: none tells nothing, up to
// ten are listed, more give the count of the rest.
TEST(RestoreReportTest, ListsTenThenCountsTheRest) {
    const struct {
        std::size_t reports;
        std::size_t listed;
        const char* more;  // the line with the count, if any
    } cases[] = {
        {0, 0, nullptr},
        {1, 1, nullptr},
        {10, 10, nullptr},
        {11, 10, "- and 1 more."},
        {25, 10, "- and 15 more."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reports);
        RecordingMessenger user;
        {
            KelRestoreReport report("ws.zrw");
            for (std::size_t i = 0; i < c.reports; ++i)
                KelMessenger::instance()->error("Cannot open file" + std::to_string(i) + ".zrk");
            EXPECT_EQ(report.getItems().size(), c.reports);
            EXPECT_TRUE(user.errors.empty()) << "nothing told while the restore runs";
            report.tell();
        }
        EXPECT_EQ(KelMessenger::instance(), &user) << "the messenger is put back";
        if (c.reports == 0) {
            EXPECT_TRUE(user.errors.empty());
            continue;
        }
        ASSERT_EQ(user.errors.size(), 1u);
        const std::string& text = user.errors.front();
        const std::string count =
            "(" + std::to_string(c.reports) + (c.reports == 1 ? " report):" : " reports):");
        EXPECT_NE(text.find(count), std::string::npos) << text;
        for (std::size_t i = 0; i < c.reports; ++i)
            EXPECT_EQ(text.find("file" + std::to_string(i) + ".zrk") != std::string::npos,
                      i < c.listed)
                << i;
        EXPECT_EQ(c.more ? text.find(c.more) != std::string::npos
                         : text.find(" more.") == std::string::npos,
                  true)
            << text;
    }
}

// Yes with a database that cannot be saved, or Cancel, beside a database
// that needs no saving: neither workspace command drops anything.
TEST_F(AppWorkspaceTest, AFailedSaveOrCancelKeepsEveryDatabase) {
    start();
    const std::string other = writeWorkspace("other.zrw", {writeZrk("Other")});
    services.fileAnswers = {QString::fromStdString(writeZrk("Plain"))};
    trigger(KelCmd::FILE_OPEN);
    const std::uint32_t plain = model()->getCurrentDatabase()->getDbid();
    KelDatabaseInstance& db = openAndRename(writeZrk("Unsaved"), "Unsaved renamed");
    const std::uint32_t id = db.getDbid();
    // Its folder is gone: the save fails.
    db.setPath(dir.file("gone/Unsaved.zrk"));
    for (const int answer : {KelShellServices::ANSWER_YES, KelShellServices::ANSWER_CANCEL}) {
        for (const int command : {KelCmd::FILE_NEW_WORKSPACE, KelCmd::FILE_OPEN_WORKSPACE}) {
            SCOPED_TRACE(std::to_string(answer) + " " + std::to_string(command));
            const std::size_t asked = exitQuestions();
            services.boxAnswers = {answer};
            services.fileAnswers = {QString::fromStdString(other)};
            trigger(command);
            EXPECT_EQ(exitQuestions(), asked + 1);
            ASSERT_TRUE(model()->getDatabases().hasDatabase(id));
            ASSERT_TRUE(model()->getDatabases().hasDatabase(plain));
            EXPECT_EQ(model()->getDatabases().getDatabase(id).getName(), "Unsaved renamed");
            EXPECT_TRUE(model()->getDatabases().getDatabase(id).isModified());
        }
    }
}

// Cleaning up the workspace's property definitions reads the workspace
// again: a renamed, unsaved database is asked about first, as when switching.
TEST_F(AppWorkspaceTest, CleaningUpPropertiesAsksAboutModifiedDatabasesFirst) {
    const struct {
        int answer;
        bool renamed;  // the open database still has the new name
    } cases[] = {
        {KelShellServices::ANSWER_CANCEL, true},
        {KelShellServices::ANSWER_YES, true},
    };
    start();
    const std::string zrk = writeZrk("Base");
    const std::string wsPath = writeWorkspace("current.zrw", {zrk});
    services.fileAnswers = {QString::fromStdString(wsPath)};
    trigger(KelCmd::FILE_OPEN_WORKSPACE);
    ASSERT_NE(model()->getDatabases().findDatabaseByPath(zrk), 0u);
    messenger.answer = true;  // the cleanup is confirmed
    for (const auto& c : cases) {
        SCOPED_TRACE(c.answer);
        KelDatabaseInstance& db =
            model()->getDatabases().getDatabase(model()->getDatabases().findDatabaseByPath(zrk));
        db.setName("Base renamed");
        db.setModified();
        const std::size_t asked = exitQuestions();
        services.boxAnswers = {c.answer};
        trigger(KelCmd::FILE_CLEANUP_WORKSPACE_PROPERTIES);
        EXPECT_EQ(exitQuestions(), asked + 1);
        const std::uint32_t id = model()->getDatabases().findDatabaseByPath(zrk);
        ASSERT_NE(id, 0u);
        EXPECT_EQ(model()->getDatabases().getDatabase(id).getName() == "Base renamed", c.renamed);
    }
    EXPECT_NE(readText(zrk).find("Base renamed"), std::string::npos) << "Yes saved it";
}
