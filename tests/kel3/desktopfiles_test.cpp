// The files the desktop hands the program, as its desktop entry names their
// types: a database, a GEDCOM file or a workspace given as argument.
#include <gtest/gtest.h>

#include <memory>

#include <QAction>
#include <QSettings>

#include "kel/io/repository.h"
#include "kel/model/dbinst.h"
#include "kel/model/guictx.h"
#include "kel/model/kapp.h"
#include "kel3/app/kel3app.h"
#include "kel3/common/commandids.h"
#include "qycore/qyio.h"
#include "scripted.h"
#include "support/httpserver.h"
#include "support/recmessenger.h"
#include "support/tempdir.h"
#include "userdirs.h"

namespace {

// Starts and stops the whole program several times within one process, so that a test can play one
// run after another. Settings and files stay in the temporary folder between runs, while stop()
// drops the program's objects in memory. A test writes its files, starts with arguments, saves a
// workspace, stops, and starts again to see what the new run opens.
class DesktopFilesTest : public ::testing::Test {
protected:
    void SetUp() override {
        keepUserFilesIn(dir);
        setting("site", QString::fromStdString(LoopbackHttpServer::closedUrl()));
    }
    void TearDown() override { stop(); }
    void start(const QStringList& args) {
        app = std::make_unique<CKel3App>();
        // The shipped folder and the messenger are set before InitInstance, so that errors during
        // the start are already recorded.
        app->setShippedHome(KEL_DATA_HOME);
        app->setMessenger(&messenger);
        QYIO::close();
        ASSERT_TRUE(app->InitInstance(args));
    }
    void stop() {
        // Makes a second call harmless, as TearDown also runs after a test that has already
        // stopped the program.
        if (!app) return;
        app->ExitInstance();
        app.reset();
        // The shared instances go too; otherwise the next start would find the databases and
        // workspace of the previous run still in memory.
        KelApplication::destroyAll();
        KelGuiContext::deleteInstance();
    }
    static void setting(const char* key, const QString& value) {
        // The local QSettings object writes its changes when it is destroyed, so the next start
        // reads the new value.
        QSettings s(QSettings::NativeFormat, QSettings::UserScope, "Tarnel", "ZO-RAK Razezira");
        s.setValue(QString("Settings/") + key, value);
    }
    static KelDatabaseGroup& databases() { return KelApplication::instance(0)->getDatabases(); }
    // Writes an empty database and works without a running program, so it can be called before
    // start() or between runs.
    std::string writeZrk(const std::string& name) {
        KelDatabaseInstance db;
        db.setName(name);
        db.setPath(dir.file(name + ".zrk"));
        EXPECT_TRUE(KelRepository::instance()->write(db, "ZRK"));
        return db.getPath();
    }

    // Declared ahead of app and so destroyed after it, as the program holds the messenger's
    // address.
    TempDir dir;
    RecordingMessenger messenger;
    ScriptedServices services;
    std::unique_ptr<CKel3App> app;
};

TEST_F(DesktopFilesTest, AWorkspaceGivenAsArgumentOpensAsAWorkspace) {
    const std::string zrk = writeZrk("Epsilon");
    const std::string zrw = dir.file("saved.zrw");
    start({QString::fromStdString(zrk)});
    ASSERT_EQ(databases().getDatabaseCount(), 1u);
    services.fileAnswers = {QString::fromStdString(zrw)};
    app->commands().action(KelCmd::FILE_SAVE_WORKSPACE)->trigger();
    stop();
    // Only the argument names the workspace.
    setting("wp", QString());

    start({QString::fromStdString(zrw)});
    // The text after << is evaluated only when the check fails, so front() is not called on an
    // empty list.
    EXPECT_TRUE(messenger.errors.empty()) << messenger.errors.front();
    EXPECT_EQ(KelGuiContext::instance()->getWorkspace().getPath(), zrw);
    ASSERT_EQ(databases().getDatabaseCount(), 1u);
    EXPECT_EQ(databases().getDatabaseMap().begin()->second.getPath(), zrk);
}

// A workspace argument that cannot be read in full is reported and leaves
// the workspace of the last run open, with its databases: a truncated file
// must not close them and open only what was read before the fault.
TEST_F(DesktopFilesTest, AnUnreadableWorkspaceArgumentLeavesTheLastWorkspaceOpen) {
    const std::string zrk = writeZrk("Epsilon");
    const std::string zrw = dir.file("saved.zrw");
    start({QString::fromStdString(zrk)});
    services.fileAnswers = {QString::fromStdString(zrw)};
    app->commands().action(KelCmd::FILE_SAVE_WORKSPACE)->trigger();
    stop();
    setting("wp", QString::fromStdString(zrw));

    // Breaks off inside views, after Zeta has been listed in full, so a reader that opened
    // databases as it went would open Zeta.
    const std::string truncated =
        dir.write("cut.zrw",
                  "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n<workspace "
                  "version=\"1.0\"><databases><db id=\"1\" path=\"" +
                      writeZrk("Zeta") + "\"/></databases><views>");
    for (const std::string& arg : {dir.file("missing.zrw"), truncated}) {
        SCOPED_TRACE(arg);
        // The recorder outlives each run, so the error of the first round would otherwise count in
        // the second.
        messenger.errors.clear();
        start({QString::fromStdString(arg)});
        EXPECT_EQ(messenger.errors.size(), 1u);
        EXPECT_EQ(KelGuiContext::instance()->getWorkspace().getPath(), zrw);
        ASSERT_EQ(databases().getDatabaseCount(), 1u);
        // The path tells the databases apart: a count of 1 alone would also fit Zeta.
        EXPECT_EQ(databases().getDatabaseMap().begin()->second.getPath(), zrk);
        stop();
    }
}

}  // namespace
