// The application object offscreen: start-up and exit, the File menu, the
// workspace, view management and the registrations of start-up. Widgets are
// driven by object name; questions are answered by the test's messenger and
// the scripted dialogs.
#include <gtest/gtest.h>

#include <QAction>
#include <QComboBox>
#include <QFile>
#include <QFileInfo>
#include <QApplication>
#include <QDir>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QSet>
#include <QSettings>
#include <QStandardPaths>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>

#include "kel/io/repository.h"
#include "kel/lang/kdict.h"
#include "kel/lang/kmlstr.h"
#include "kel/model/dbinst.h"
#include "kel/model/guictx.h"
#include "kel/model/kapp.h"
#include "kel/model/propmgr.h"
#include "kel3/app/internetsession.h"
#include "kel3/app/kel3app.h"
#include "kel3/common/commandids.h"
#include "kel3/common/kel3messenger.h"
#include "kel3/common/menuitem.h"
#include "kel3/mainframe/mainframe.h"
#include "kel3/timeline/childframe.h"
#include "kel3/views/viewframe.h"
#include "qycore/qyio.h"
#include "scripted.h"
#include "support/httpserver.h"
#include "support/recmessenger.h"
#include "support/tempdir.h"
#include "userdirs.h"

namespace {

const char* const kGedcom =
    "0 HEAD\n1 SOUR ZORAK\n1 CHAR UTF-8\n"
    "0 @I1@ INDI\n1 NAME Jean /Dupont/\n1 SEX M\n1 BIRT\n2 DATE 12 MAR 1850\n"
    "0 @I2@ INDI\n1 NAME Marie /Martin/\n1 SEX F\n"
    "0 TRLR\n";

bool contains(const std::vector<std::string>& texts, const std::string& part) {
    for (const std::string& t : texts)
        if (t.find(part) != std::string::npos) return true;
    return false;
}

}  // namespace

class AppTest : public ::testing::Test {
protected:
    void SetUp() override {
        keepUserFilesIn(dir);
        app = std::make_unique<CKel3App>();
        app->setShippedHome(KEL_DATA_HOME);
        app->setMessenger(&messenger);
        // An update check allowed by a test reaches no real site.
        setSetting("site", LoopbackHttpServer::closedUrl());
    }
    void TearDown() override {
        if (started && !exited) exitApp();
        app.reset();
    }
    void start(const QStringList& args = {}) {
        QYIO::close();  // fixtures written before the start logged to the console
        started = app->InitInstance(args);
        ASSERT_TRUE(started);
    }
    void exitApp() {
        // An unnamed workspace asks for a name at exit: no name.
        app->ExitInstance();
        exited = true;
    }
    void trigger(int id) {
        QAction* action = app->getMainFrame()->findChild<QAction*>(QString::number(id));
        if (!action) action = app->commands().action(id);
        ASSERT_NE(action, nullptr) << id;
        action->trigger();
    }
    static KelApplication* model() { return KelApplication::instance(0); }
    static KelDatabaseInstance& current() { return *model()->getCurrentDatabase(); }
    static std::string setting(const char* key) {
        return QSettings(QSettings::NativeFormat, QSettings::UserScope, "Tarnel", "ZO-RAK Razezira")
            .value(QString("Settings/") + key)
            .toString()
            .toStdString();
    }
    static void setSetting(const char* key, const std::string& value) {
        QSettings s(QSettings::NativeFormat, QSettings::UserScope, "Tarnel", "ZO-RAK Razezira");
        s.setValue(QString("Settings/") + key, QString::fromStdString(value));
    }
    std::string home() const { return dir.file("data") + "/Tarnel/ZO-RAK Razezira"; }
    std::string logText() {
        *QYIO::log() << flush;
        return readFile(model()->getHomeDir() + "/logs/zo-rak.log");
    }
    // A database file made through the repository.
    std::string writeZrk(const std::string& name) {
        KelDatabaseInstance db;
        db.setName(name);
        db.setPath(dir.file(name + ".zrk"));
        EXPECT_TRUE(KelRepository::instance()->write(db, "ZRK"));
        return db.getPath();
    }
    int timelineFrames() {
        int n = 0;
        for (QMdiSubWindow* w : app->getMainFrame()->getMdiArea()->subWindowList())
            if (dynamic_cast<CChildFrame*>(w)) ++n;
        return n;
    }

    TempDir dir;
    RecordingMessenger messenger;
    ScriptedServices services;
    std::unique_ptr<CKel3App> app;
    bool started = false;
    bool exited = false;
};

TEST_F(AppTest, StartUpAndExitInOrderWithAnEmptyHome) {
    start();
    // An empty "home" is the per-user data folder, filled from data/home.
    EXPECT_EQ(model()->getHomeDir(), home());
    EXPECT_TRUE(QFile::exists(QString::fromStdString(home() + "/config/properties.xml")));
    EXPECT_TRUE(QFile::exists(QString::fromStdString(home() + "/config/en_dc.xml")));
    EXPECT_TRUE(QDir(QString::fromStdString(home() + "/web/tmp")).exists());
    // The process works in its home directory.
    EXPECT_EQ(QDir::currentPath().toStdString(), home());
    EXPECT_NE(logText().find("HOME DIRECTORY " + home() + " FILLED FROM"), std::string::npos);
    EXPECT_EQ(setting("lock"), "true");

    // Dictionary and property definitions loaded.
    EXPECT_FALSE(KelPropertyManager::instance()->getPropertyTable().getMap().empty());
    EXPECT_FALSE(KelDictionaryRepository::getInstance()
                     ->lookup("year", model()->getDefaultLanguage())
                     .empty());
    // The workspace has its bars and the location browser; the frame shows.
    const auto& views = KelGuiContext::instance()->getWorkspace().getViews();
    EXPECT_EQ(views.count("trb"), 1u);
    EXPECT_EQ(views.count("pcb"), 1u);
    ASSERT_NE(app->getFrame("giv", 0), nullptr);
    EXPECT_TRUE(app->getFrame("giv", 0)->isVisible());
    ASSERT_NE(app->getMainFrame(), nullptr);
    EXPECT_TRUE(app->getMainFrame()->isVisible());
    EXPECT_EQ(app->getMainFrame()->objectName(), QString::number(CMainFrame::IDR_MAINFRAME));
    EXPECT_NE(app->getMainFrame()->findChild<QMdiArea*>(QString::number(CMainFrame::MDI_AREA)),
              nullptr);
    EXPECT_TRUE(app->getMainFrame()->windowTitle().startsWith("ZO-RAK Razezira [] - ["));
    EXPECT_EQ(model()->getDatabases().getDatabaseCount(), 0u);
    // The update question, answered Cancel: no check.
    ASSERT_EQ(messenger.questions.size(), 1u);
    EXPECT_EQ(messenger.questions[0],
              "Do you allow me to check ZO-RAK website for newer application version?");
    EXPECT_TRUE(messenger.errors.empty());

    const std::string log = home() + "/logs/zo-rak.log";
    exitApp();
    // The unnamed workspace: a file name is asked for, Cancel gives the message.
    ASSERT_EQ(services.files.size(), 1u);
    EXPECT_TRUE(services.files[0].save);
    EXPECT_EQ(services.files[0].defaultExt, "zrw");
    ASSERT_FALSE(services.boxes.empty());
    EXPECT_EQ(services.boxes.back().text, "Invalid file name. Workspace will not be saved.");
    EXPECT_EQ(setting("lock"), "false");
    EXPECT_FALSE(setting("lg").empty());
    EXPECT_EQ(setting("wp"), "");
    EXPECT_NE(readFile(log).find("EXIT APPLICATION"), std::string::npos);
}

TEST_F(AppTest, HomeIsFilledOnlyOnTheFirstStartAndAGivenHomeIsKept) {
    QCoreApplication::setOrganizationName("Tarnel");
    QCoreApplication::setApplicationName("ZO-RAK Razezira");
    QStringList notes;
    EXPECT_EQ(kelPrepareHome("", KEL_DATA_HOME, notes), home());
    ASSERT_EQ(notes.size(), 1);
    EXPECT_TRUE(notes[0].contains("FILLED FROM"));
    writeFile(home() + "/config/wpdef.zrw", "changed by the user");
    notes.clear();
    kelPrepareHome("", KEL_DATA_HOME, notes);
    EXPECT_EQ(readFile(home() + "/config/wpdef.zrw"), "changed by the user");
    EXPECT_FALSE(notes[0].contains("FILLED"));

    // A home that is set is taken without a trailing separator, never filled.
    notes.clear();
    const std::string given = dir.file("given");
    EXPECT_EQ(kelPrepareHome(QString::fromStdString(given + "/"), KEL_DATA_HOME, notes), given);
    EXPECT_TRUE(notes.isEmpty());
    EXPECT_FALSE(QFile::exists(QString::fromStdString(given + "/config/properties.xml")));
    EXPECT_TRUE(QDir(QString::fromStdString(given + "/logs")).exists());

    // Missing shipped files still give a home, and say so.
    qputenv("XDG_DATA_HOME", dir.file("other").c_str());
    notes.clear();
    kelPrepareHome("", dir.file("nowhere").c_str(), notes);
    EXPECT_TRUE(notes[0].contains("NO SHIPPED FILES"));
}

TEST_F(AppTest, PositionDatabasesAreSeededUnlessTheHomeHasItsOwn) {
    QCoreApplication::setOrganizationName("Tarnel");
    QCoreApplication::setApplicationName("ZO-RAK Razezira");
    const std::string shipped = std::string(KEL_DATA_HOME) + "/data/gis/gns/France-fr.zrk";
    const std::string seeded = home() + "/data/gis/gns/France-fr.zrk";
    QStringList notes;
    // The first start brings the shipped position database.
    kelPrepareHome("", KEL_DATA_HOME, notes);
    EXPECT_EQ(readFile(seeded), readFile(shipped));

    // A home filled before any was shipped gets it at the next start.
    std::filesystem::remove_all(home() + "/data");
    notes.clear();
    kelPrepareHome("", KEL_DATA_HOME, notes);
    ASSERT_EQ(notes.size(), 2);
    EXPECT_TRUE(notes[1].startsWith("POSITION DATABASES")) << notes[1].toStdString();
    EXPECT_EQ(readFile(seeded), readFile(shipped));
    EXPECT_TRUE(QFile::exists(QString::fromStdString(home() + "/config/wpdef.zrw")));

    // A home with its own folder keeps it as it is, even empty of the file.
    std::filesystem::remove(seeded);
    writeFile(home() + "/data/gis/gns/mine.zrk", "the user's own");
    notes.clear();
    kelPrepareHome("", KEL_DATA_HOME, notes);
    EXPECT_EQ(notes.size(), 1);
    EXPECT_FALSE(QFile::exists(QString::fromStdString(seeded)));
    EXPECT_EQ(readFile(home() + "/data/gis/gns/mine.zrk"), "the user's own");
}

TEST_F(AppTest, OpensZrkAndGedFromTheFileMenuTheRecentListAndTheCommandLine) {
    const std::string zrk = writeZrk("Alpha");
    const std::string ged = dir.write("family.ged", kGedcom);
    start();
    services.fileAnswers = {QString::fromStdString(zrk)};
    trigger(KelCmd::FILE_OPEN);
    ASSERT_EQ(model()->getDatabases().getDatabaseCount(), 1u);
    EXPECT_EQ(current().getName(), "Alpha");
    EXPECT_EQ(services.files.back().defaultExt, "zrk");
    EXPECT_EQ(timelineFrames(), 1);

    services.fileAnswers = {QString::fromStdString(ged)};
    trigger(KelCmd::FILE_OPEN);
    ASSERT_EQ(model()->getDatabases().getDatabaseCount(), 2u);
    EXPECT_EQ(current().getPath(), ged);
    EXPECT_EQ(current().getObjectClass(KelClassId::PERSON).getObjectMap().size(), 2u);
    EXPECT_EQ(timelineFrames(), 2);  // every opening shows a new timeline view
    EXPECT_TRUE(app->getMainFrame()->windowTitle().contains(QString::fromStdString(ged)));

    // The recent list, most recent first, in the File menu.
    app->getMainFrame()->updateRecentFileMenu();
    EXPECT_EQ(app->recentFiles().getFiles(),
              (QStringList{QString::fromStdString(ged), QString::fromStdString(zrk)}));
    QAction* second = app->commands().action(KelCmd::FILE_MRU_FILE1 + 1);
    ASSERT_NE(second, nullptr);
    EXPECT_TRUE(second->isVisible());
    EXPECT_EQ(second->text(), "&2 " + QString::fromStdString(zrk));
    EXPECT_FALSE(app->commands().action(KelCmd::FILE_MRU_FILE1 + 2)->isVisible());

    // Cancel opens nothing; an open file is refused by the model.
    trigger(KelCmd::FILE_OPEN);
    EXPECT_EQ(model()->getDatabases().getDatabaseCount(), 2u);
    second->trigger();
    EXPECT_EQ(model()->getDatabases().getDatabaseCount(), 2u);
    EXPECT_TRUE(contains(messenger.errors, "is already open"));

    // Closed and opened again from the recent list: it moves to the top.
    messenger.answer = true;
    model()->closeDatabase(model()->getDatabases().getDatabaseByName("Alpha").getDbid(), true);
    second->trigger();
    EXPECT_EQ(model()->getDatabases().getDatabaseCount(), 2u);
    EXPECT_EQ(app->recentFiles().getFiles().front(), QString::fromStdString(zrk));
    EXPECT_NE(logText().find("OPEN DATABASE: " + zrk), std::string::npos);
}

TEST_F(AppTest, ACommandLineFileIsOpenedAfterTheWorkspaceAndRelativeToTheStartFolder) {
    dir.write("cmd/family.ged", kGedcom);
    QDir::setCurrent(QString::fromStdString(dir.file("cmd")));
    start({"family.ged"});
    ASSERT_EQ(model()->getDatabases().getDatabaseCount(), 1u);
    EXPECT_EQ(current().getPath(), dir.file("cmd/family.ged"));
    EXPECT_EQ(timelineFrames(), 1);
    EXPECT_EQ(app->recentFiles().getFiles().front(),
              QString::fromStdString(dir.file("cmd/family.ged")));
}

TEST_F(AppTest, AShellCommandOnTheCommandLineDoesNothing) {
    const std::string ged = dir.write("family.ged", kGedcom);
    start({"/p", QString::fromStdString(ged)});
    EXPECT_EQ(model()->getDatabases().getDatabaseCount(), 0u);
    EXPECT_EQ(timelineFrames(), 0);
}

TEST_F(AppTest, TheLastWorkspaceOpensItsDatabasesAndIsWrittenBackAtExit) {
    const std::string zrk = writeZrk("Beta");
    const std::string wp =
        dir.write("last.zrw",
                  "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n<workspace version=\"1.0\">"
                  "<databases><db id=\"1\" path=\"" +
                      zrk + "\"/></databases><views/><profiles/><filters/></workspace>\n");
    setSetting("wp", wp);
    start();
    ASSERT_EQ(model()->getDatabases().getDatabaseCount(), 1u);
    EXPECT_EQ(current().getName(), "Beta");
    EXPECT_EQ(timelineFrames(), 1);
    // The default workspace's filters are merged in.
    EXPECT_TRUE(KelGuiContext::instance()->getWorkspace().hasFilter("Births"));
    EXPECT_TRUE(app->getMainFrame()->windowTitle().contains(QString::fromStdString(wp)));
    exitApp();
    EXPECT_TRUE(services.files.empty());  // a named workspace is saved without a question
    EXPECT_EQ(setting("wp"), wp);
    EXPECT_NE(readFile(wp).find(zrk), std::string::npos);
}

TEST_F(AppTest, NewSaveAndSaveAs) {
    start();
    trigger(KelCmd::FILE_NEW);
    ASSERT_EQ(model()->getDatabases().getDatabaseCount(), 1u);
    EXPECT_TRUE(current().isNew());
    EXPECT_TRUE(app->getMainFrame()->windowTitle().contains("New Database"));

    // Save of a new database proposes "New Database"; Cancel saves nothing.
    trigger(KelCmd::FILE_SAVE);
    ASSERT_EQ(services.files.size(), 1u);
    EXPECT_EQ(services.files[0].proposed, "New Database");
    EXPECT_TRUE(current().isNew());

    const std::string first = dir.file("first.zrk");
    services.fileAnswers = {QString::fromStdString(first)};
    trigger(KelCmd::FILE_SAVE);
    EXPECT_TRUE(QFile::exists(QString::fromStdString(first)));
    EXPECT_FALSE(current().isNew());
    EXPECT_FALSE(current().isModified());
    EXPECT_EQ(current().getPath(), first);
    EXPECT_FALSE(app->getMainFrame()->windowTitle().contains(" *]"));
    EXPECT_EQ(app->recentFiles().getFiles().value(0).toStdString(), first);

    // Save As to GEDCOM by extension writes a copy: the database stays on
    // its file.
    messenger.answer = true;
    const std::string copy = dir.file("copy.ged");
    services.fileAnswers = {QString::fromStdString(copy)};
    trigger(KelCmd::FILE_SAVE_AS);
    EXPECT_EQ(services.files.back().proposed, "first.zrk");
    EXPECT_EQ(services.files.back().defaultExt, "zrk");
    EXPECT_EQ(current().getPath(), first);
    EXPECT_NE(readFile(copy).find("0 HEAD"), std::string::npos);
    EXPECT_EQ(app->recentFiles().getFiles().value(0).toStdString(), first);

    // A new database saved as GEDCOM takes the file; then the GEDCOM
    // filter comes first.
    trigger(KelCmd::FILE_NEW);
    const std::string ged = dir.file("second.ged");
    services.fileAnswers = {QString::fromStdString(ged)};
    trigger(KelCmd::FILE_SAVE_AS);
    EXPECT_EQ(current().getPath(), ged);
    EXPECT_NE(readFile(ged).find("0 HEAD"), std::string::npos);
    EXPECT_EQ(app->recentFiles().getFiles().value(0).toStdString(), ged);
    EXPECT_EQ(app->recentFiles().getFiles().value(1).toStdString(), first);
    services.fileAnswers = {QString::fromStdString(ged)};
    trigger(KelCmd::FILE_SAVE_AS);  // its own path: nothing written
    EXPECT_EQ(services.files.back().defaultExt, "ged");
    EXPECT_TRUE(services.files.back().filter.startsWith("GEDCOM 5.5 Files"));
    EXPECT_TRUE(messenger.errors.empty());
}

TEST_F(AppTest, AFailedSaveAsOrSaveIsReportedAndTheDatabaseStaysModified) {
    const std::string zrk = writeZrk("Gamma");
    start();
    services.fileAnswers = {QString::fromStdString(zrk)};
    trigger(KelCmd::FILE_OPEN);
    current().setModified();
    const std::string bad = dir.file("missing/folder/out.zrk");
    services.fileAnswers = {QString::fromStdString(bad)};
    trigger(KelCmd::FILE_SAVE_AS);
    EXPECT_TRUE(contains(messenger.errors, "could not be saved to " + bad));
    EXPECT_TRUE(current().isModified());
    EXPECT_EQ(current().getPath(), zrk);  // not taken for saved under the new name
    EXPECT_FALSE(QFile::exists(QString::fromStdString(bad)));
    EXPECT_TRUE(app->getMainFrame()->windowTitle().contains(" *]"));

    // File/Save of a new database to a folder that cannot be written.
    messenger.errors.clear();
    trigger(KelCmd::FILE_NEW);
    services.fileAnswers = {QString::fromStdString(bad)};
    trigger(KelCmd::FILE_SAVE);  // Gamma saves; the new one fails
    EXPECT_TRUE(contains(messenger.errors, "could not be saved to " + bad));
    EXPECT_TRUE(current().isModified());
    EXPECT_TRUE(current().isNew());
    EXPECT_TRUE(current().getPath().empty());
    EXPECT_FALSE(model()->getDatabases().getDatabaseByName("Gamma").isModified());
    // A file that was not written is not offered again.
    EXPECT_FALSE(app->recentFiles().getFiles().contains(QString::fromStdString(bad)));

    // Closing the window: Yes saves, the save fails, the window stays.
    services.boxAnswers = {KelShellServices::ANSWER_YES};
    services.fileAnswers = {QString::fromStdString(bad)};
    EXPECT_FALSE(app->getMainFrame()->close());
    EXPECT_EQ(services.boxes.back().text,
              "Some database(s) have been modified.\nDo you want to save modifications?");
    EXPECT_EQ(services.boxes.back().caption, "ZO-RAK");
    EXPECT_EQ(services.boxes.back().buttons, KelShellServices::YES_NO_CANCEL);
    EXPECT_TRUE(app->getMainFrame()->isVisible());
    // Cancel keeps it open too; No lets it close.
    services.boxAnswers = {KelShellServices::ANSWER_CANCEL};
    EXPECT_FALSE(app->trySaveModifiedDatabases());
    services.boxAnswers = {KelShellServices::ANSWER_NO};
    EXPECT_TRUE(app->trySaveModifiedDatabases());
}

TEST_F(AppTest, CloseAsksThroughTheModelAndTheWindowAsksOnlyWhenModified) {
    const std::string zrk = writeZrk("Delta");
    start();
    services.fileAnswers = {QString::fromStdString(zrk)};
    trigger(KelCmd::FILE_OPEN);
    const std::size_t asked = services.boxes.size();
    EXPECT_TRUE(app->trySaveModifiedDatabases());  // nothing modified: no question
    EXPECT_EQ(services.boxes.size(), asked);

    current().setModified();
    messenger.answer = false;
    trigger(KelCmd::FILE_CLOSE);
    EXPECT_EQ(model()->getDatabases().getDatabaseCount(), 1u);
    messenger.answer = true;
    messenger.questions.clear();
    trigger(KelCmd::FILE_CLOSE);
    EXPECT_EQ(model()->getDatabases().getDatabaseCount(), 0u);
    EXPECT_EQ(messenger.questions.size(), 2u);  // the active one, and modified
    trigger(KelCmd::FILE_CLOSE);                // nothing current: nothing happens
    EXPECT_TRUE(app->getMainFrame()->windowTitle().endsWith("[, ]"));
}

TEST_F(AppTest, StartUpRegistersTheNavigationStrategiesAndTheInternetSession) {
    messenger.answer = true;  // allows the update check
    const std::string site = LoopbackHttpServer::closedUrl();
    setSetting("site", site + "/");
    start();
    auto* external = dynamic_cast<KelHtmlNavigationDefault*>(model()->getNavigation(1));
    auto* internal = dynamic_cast<KelHtmlNavigationInternal*>(model()->getNavigation(2));
    auto* session = dynamic_cast<KelInternetSession*>(model()->getInternetSession());
    ASSERT_NE(external, nullptr);
    ASSERT_NE(internal, nullptr);
    ASSERT_NE(session, nullptr);
    EXPECT_TRUE(session->readUrl(site + "/v.txt", 63).empty());
    EXPECT_TRUE(session->downloadUrl(site + "/x.zrk").empty());
    internal->navigate("file:///nonexistent/page.htm");
    ASSERT_NE(app->getFrame("htv", 0), nullptr);  // the HTML view was shown
    EXPECT_TRUE(app->getFrame("htv", 0)->isVisible());
    // The update check ran and could not reach the site.
    ASSERT_EQ(messenger.errors.size(), 1u);
    EXPECT_EQ(messenger.errors[0],
              "Cannot access ZO-RAK website: " + site + "/zo-rak\nTry latter on.");
    exitApp();
    EXPECT_FALSE(KelApplication::instance(0)->hasNavigation(1));
}

TEST_F(AppTest, ViewManagementByViewKey) {
    start();
    int n = -5;
    // OPEN with -1 takes the first free number.
    EXPECT_NE(app->showView("gev", -1, &n, true, false, CKel3App::OPEN), nullptr);
    EXPECT_EQ(n, 0);
    app->showView("gev", -1, &n, true, false, CKel3App::OPEN);
    EXPECT_EQ(n, 1);
    // A hidden view's number is taken again.
    KelGuiContext::instance()->getWorkspace().getViews()["gev"][1].setHidden(true);
    app->showView("gev", -1, &n, true, false, CKel3App::OPEN);
    EXPECT_EQ(n, 1);
    EXPECT_EQ(app->getViewKey(app->getFrame("gev", 1)).number, 1);
    EXPECT_EQ(app->getViewKey(app->getFrame("gev", 1)).type, "gev");
    EXPECT_EQ(app->getViewKey(app->getMainFrame()).type, "");

    // SHOW with -1 shows the smallest number ever registered.
    app->showView("evv", 2, nullptr, true, false, CKel3App::NONE);
    app->showView("evv", -1, &n, true, false, CKel3App::SHOW);
    EXPECT_EQ(n, 2);
    EXPECT_EQ(timelineFrames(), 1);
    // HIDE, TOOGLE and SHOW with a number do nothing.
    EXPECT_EQ(app->showView("evv", 2, nullptr, true, false, CKel3App::SHOW), nullptr);
    EXPECT_EQ(app->showView("evv", 2, nullptr, true, false, CKel3App::HIDE), nullptr);

    // Toggling the location browser hides it and shows it again.
    KelViewFrame* giv = app->getFrame("giv", 0);
    app->showView("giv", 0, nullptr, true, true, CKel3App::NONE);
    EXPECT_FALSE(giv->isVisible());
    EXPECT_TRUE(KelGuiContext::instance()->getWorkspace().getViews()["giv"][0].isHidden());
    app->showView("giv", 0, nullptr, true, true, CKel3App::NONE);
    EXPECT_TRUE(giv->isVisible());

    // Closing a timeline frame through its window destroys it and its entry.
    app->getFrame("evv", 2)->close();
    QApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(app->getFrame("evv", 2), nullptr);
    EXPECT_EQ(KelGuiContext::instance()->getWorkspace().getViews()["evv"].count(2), 0u);
    // Other frames are only hidden.
    app->getFrame("gev", 0)->close();
    EXPECT_NE(app->getFrame("gev", 0), nullptr);
    EXPECT_TRUE(KelGuiContext::instance()->getWorkspace().getViews()["gev"][0].isHidden());
}

TEST_F(AppTest, PlacementIsKeptInTheWorkspaceAndComesBackOnScreen) {
    start();
    KelWorkspace& ws = KelGuiContext::instance()->getWorkspace();
    ws.addView("gev", 3).setGeometry(52, 32, 300, 200);
    app->showView("gev", 3, nullptr, true, false, CKel3App::NONE);
    KelViewFrame* frame = app->getFrame("gev", 3);
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(frame->pos(), QPoint(50, 30));
    EXPECT_EQ(frame->size(), QSize(300, 200));
    frame->move(70, 40);
    EXPECT_EQ(ws.getViews()["gev"][3].getGeometry(),
              (KelWorkspaceView::Geometry{72, 42, 300, 200}));
    frame->showMaximized();
    EXPECT_EQ(ws.getViews()["gev"][3].getWindowState(), 2);

    // Beyond the screen: the top-left corner.
    ws.addView("gev", 4).setGeometry(100000, 50, 300, 200);
    app->showView("gev", 4, nullptr, true, false, CKel3App::NONE);
    EXPECT_EQ(app->getFrame("gev", 4)->pos(), QPoint(0, 0));
}

TEST_F(AppTest, FramesWithoutAPlacementOpenAtASizeThatShowsTheirToolBars) {
    // A main window larger than the offscreen screen, as on a desktop.
    const std::string wp =
        dir.write("big.zrw",
                  "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n<workspace version=\"1.0\">"
                  "<databases/><views><main name=\"main\" num=\"0\"><geometry cx=\"1400\" "
                  "cy=\"900\" x=\"2\" y=\"2\"/></main></views><profiles/><filters/>"
                  "</workspace>\n");
    setSetting("wp", wp);
    start();
    QApplication::processEvents();
    const int across = app->getMainFrame()->getMdiArea()->contentsRect().width();
    ASSERT_GT(across, 1000);
    // The location browser is restored before the main window first shows.
    EXPECT_GE(app->getFrame("giv", 0)->width(), across / 2);
    for (const char* type : {"giv", "htv", "gev"}) {
        app->showView(type, 0, nullptr, true, false, CKel3App::NONE);
        QApplication::processEvents();
        auto* more = app->getFrame(type, 0)->findChild<QWidget*>("qt_toolbar_ext_button");
        ASSERT_NE(more, nullptr) << type;
        EXPECT_FALSE(more->isVisible()) << type << ": part of the tool bar is hidden";
    }
}

TEST_F(AppTest, NewWorkspaceKeepsTheWindowsAndDropsTheRest) {
    const std::string zrk = writeZrk("Epsilon");
    start();
    services.fileAnswers = {QString::fromStdString(zrk)};
    trigger(KelCmd::FILE_OPEN);
    KelGuiContext::instance()->getWorkspace().setPath(dir.file("w.zrw"));
    trigger(KelCmd::FILE_NEW_WORKSPACE);
    EXPECT_EQ(model()->getDatabases().getDatabaseCount(), 0u);
    EXPECT_TRUE(KelGuiContext::instance()->getWorkspace().getPath().empty());
    EXPECT_EQ(KelGuiContext::instance()->getWorkspace().getViews().count("giv"), 1u);
    EXPECT_TRUE(app->getMainFrame()->windowTitle().startsWith("ZO-RAK Razezira [] - ["));
    // Cleanup with an unnamed workspace asks nothing.
    messenger.questions.clear();
    trigger(KelCmd::FILE_CLEANUP_WORKSPACE_PROPERTIES);
    EXPECT_TRUE(messenger.questions.empty());
    // Save Workspace under a chosen name writes the file.
    services.fileAnswers = {QString::fromStdString(dir.file("saved.zrw"))};
    trigger(KelCmd::FILE_SAVE_WORKSPACE);
    EXPECT_TRUE(QFile::exists(QString::fromStdString(dir.file("saved.zrw"))));
    EXPECT_EQ(KelGuiContext::instance()->getWorkspace().getPath(), dir.file("saved.zrw"));
}

TEST_F(AppTest, BadDatabaseFilesAreReportedAndNeverWrittenOver) {
    struct Case {
        const char* name;
        std::string content;
        bool exists;  // false: no file at all
    };
    const std::vector<Case> cases = {
        {"broken.zrk", "<?xml version=\"1.0\"?>\n<database><objects><person", true},
        {"empty.ged", "", true},
        {"binary.ged", std::string("\0\xff\xfe\x01\x02PK\x03\x04\0\0", 12), true},
        {"missing.zrk", "", false},
    };
    start();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = c.exists ? dir.write(c.name, c.content) : dir.file(c.name);
        messenger.errors.clear();
        services.fileAnswers = {QString::fromStdString(path)};
        trigger(KelCmd::FILE_OPEN);
        EXPECT_FALSE(messenger.errors.empty());
        EXPECT_NE(current().getPath(), path);
        EXPECT_FALSE(app->recentFiles().getFiles().contains(QString::fromStdString(path)));
        // Save writes nothing over the file that could not be read.
        trigger(KelCmd::FILE_SAVE);
        EXPECT_EQ(QFile::exists(QString::fromStdString(path)), c.exists);
        if (c.exists) {
            EXPECT_EQ(readFile(path), c.content);
        }
    }
    EXPECT_TRUE(app->trySaveModifiedDatabases());
}

TEST_F(AppTest, AMissingFileOnTheCommandLineOrInTheRecentListIsReported) {
    const std::string zrk = writeZrk("Zeta");
    start({QString::fromStdString(dir.file("nowhere.zrk"))});
    EXPECT_FALSE(messenger.errors.empty());
    services.fileAnswers = {QString::fromStdString(zrk)};
    trigger(KelCmd::FILE_OPEN);
    ASSERT_EQ(app->recentFiles().getFiles().value(0).toStdString(), zrk);
    messenger.answer = true;
    trigger(KelCmd::FILE_CLOSE);  // closed, then the file goes away
    ASSERT_TRUE(QFile::remove(QString::fromStdString(zrk)));
    messenger.errors.clear();
    app->OnFileMruFile(0);
    EXPECT_FALSE(messenger.errors.empty());
    EXPECT_NE(current().getPath(), zrk);
}

TEST_F(AppTest, SaveAsOverAFolderFailsAndKeepsTheFolder) {
    const std::string zrk = writeZrk("Eta");
    start();
    services.fileAnswers = {QString::fromStdString(zrk)};
    trigger(KelCmd::FILE_OPEN);
    current().setModified();
    const std::string folder = dir.file("afolder.zrk");
    ASSERT_TRUE(QDir().mkpath(QString::fromStdString(folder)));
    services.fileAnswers = {QString::fromStdString(folder)};
    trigger(KelCmd::FILE_SAVE_AS);
    EXPECT_TRUE(contains(messenger.errors, "could not be saved to " + folder));
    EXPECT_TRUE(QFileInfo(QString::fromStdString(folder)).isDir());
    EXPECT_TRUE(current().isModified());
    EXPECT_EQ(current().getPath(), zrk);
}

TEST_F(AppTest, AnUnreadableLastWorkspaceIsNotWrittenOverAtExit) {
    const std::string broken = "<?xml version=\"1.0\"?>\n<workspace version=\"1.0\"><databases><db";
    const std::string wp = dir.write("broken.zrw", broken);
    setSetting("wp", wp);
    start();
    EXPECT_TRUE(KelGuiContext::instance()->getWorkspace().getPath().empty());
    exitApp();  // asks for a name, gets none
    EXPECT_EQ(readFile(wp), broken);
    EXPECT_EQ(setting("wp"), wp);
}

TEST_F(AppTest, AWorkspaceThatCannotBeSavedDoesNotBecomeTheLastWorkspace) {
    setSetting("wp", "");
    start();
    const std::string bad = dir.file("missing/folder/w.zrw");
    services.fileAnswers = {QString::fromStdString(bad)};
    trigger(KelCmd::FILE_SAVE_WORKSPACE);
    EXPECT_TRUE(contains(messenger.errors,
                         "Cannot save the workspace " + bad + ": No such file or directory"));
    EXPECT_TRUE(KelGuiContext::instance()->getWorkspace().getPath().empty());
    // A name under a plain file.
    const std::string underFile = dir.write("plain.txt", "x") + "/w.zrw";
    services.fileAnswers = {QString::fromStdString(underFile)};
    trigger(KelCmd::FILE_SAVE_WORKSPACE);
    EXPECT_TRUE(
        contains(messenger.errors, "Cannot save the workspace " + underFile + ": Not a directory"));
    EXPECT_TRUE(KelGuiContext::instance()->getWorkspace().getPath().empty());
    exitApp();
    EXPECT_EQ(setting("wp"), "");
}

TEST_F(AppTest, AHomeSettingNamingAMissingFolderMakesIt) {
    const std::string given = dir.file("not/yet/home");
    setSetting("home", given);
    start();
    EXPECT_EQ(model()->getHomeDir(), given);
    EXPECT_TRUE(QDir(QString::fromStdString(given + "/logs")).exists());
    EXPECT_EQ(QDir::currentPath().toStdString(), given);
}

namespace {

// The texts of every node, the tree opened all the way down first (a node's
// children are made when it is opened).
QStringList treeTexts(QTreeWidget* tree) {
    tree->expandAll();
    QStringList texts;
    for (QTreeWidgetItemIterator it(tree); *it; ++it)
        texts << (*it)->text(0).trimmed();
    return texts;
}

}  // namespace

TEST_F(AppTest, AFirstStartNamesImportedPersonsAndPlacesInTheTreeAlsoAfterReopening) {
    // No "lg" yet: the names of an import and of a database read back must
    // be in the language the tree shows.
    const std::string ged = dir.write("places.ged",
                                      "0 HEAD\n1 CHAR UTF-8\n"
                                      "0 @I1@ INDI\n1 NAME Jean /Dupont/\n1 SEX M\n"
                                      "1 BIRT\n2 DATE 12 MAR 1850\n2 PLAC Lyon, France\n"
                                      "0 @I2@ INDI\n1 NAME Marie /Martin/\n1 SEX F\n0 TRLR\n");
    start({QString::fromStdString(ged)});
    ASSERT_EQ(model()->getDatabases().getDatabaseCount(), 1u);
    const auto expectNamed = [this](const char* when) {
        const QStringList texts = treeTexts(app->getMainFrame()->getTreeCtrl());
        for (const char* name : {"Jean Dupont", "Marie Martin", "Lyon", "France"})
            EXPECT_TRUE(texts.contains(name)) << when << ": " << name;
    };
    expectNamed("imported");

    messenger.answer = true;
    const std::string zrk = dir.file("places.zrk");
    services.fileAnswers = {QString::fromStdString(zrk)};
    trigger(KelCmd::FILE_SAVE_AS);
    ASSERT_EQ(current().getPath(), zrk);
    model()->closeDatabase(current().getDbid(), true);
    ASSERT_EQ(model()->getDatabases().getDatabaseCount(), 0u);
    services.fileAnswers = {QString::fromStdString(zrk)};
    trigger(KelCmd::FILE_OPEN);
    ASSERT_EQ(model()->getDatabases().getDatabaseCount(), 1u);
    expectNamed("reopened");

    // The language kept for the next start is a real one.
    const std::string code = getLanguageCode(model()->getDefaultLanguage());
    EXPECT_NE(code, "default");
    exitApp();
    EXPECT_EQ(setting("lg"), code);
}

TEST_F(AppTest, AClosedLocationBrowserStaysClosedAfterARestart) {
    const std::string wp =
        dir.write("last.zrw",
                  "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n<workspace version=\"1.0\">"
                  "<databases/><views/><profiles/><filters/></workspace>\n");
    setSetting("wp", wp);
    start();
    ASSERT_NE(app->getFrame("giv", 0), nullptr);
    EXPECT_TRUE(app->getFrame("giv", 0)->isVisible());
    trigger(KelCmd::TOGGLE_LOCATION_BROWSER);  // Show/Hide location browser
    EXPECT_FALSE(app->getFrame("giv", 0)->isVisible());
    exitApp();
    EXPECT_NE(readFile(wp).find("<giv"), std::string::npos) << readFile(wp);

    // The next start over the same settings.
    app.reset();
    KelApplication::destroyAll();
    KelGuiContext::deleteInstance();
    app = std::make_unique<CKel3App>();
    app->setShippedHome(KEL_DATA_HOME);
    app->setMessenger(&messenger);
    exited = false;
    start();
    ASSERT_NE(app->getFrame("giv", 0), nullptr);
    EXPECT_FALSE(app->getFrame("giv", 0)->isVisible());
    exitApp();
    EXPECT_NE(readFile(wp).find("<giv"), std::string::npos);
}

// Entries that hold only the settings of the genealogical and HTML views
// open no window; a view open at exit comes back, one closed does not.
TEST_F(AppTest, ARestartOpensTheViewsThatWereOpenAndNoOthers) {
    const std::string wp = dir.write(
        "last.zrw",
        "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n<workspace version=\"1.0\">"
        "<databases/><views><gev name=\"gev\" num=\"0\"><geometry cx=\"0\" cy=\"0\" x=\"0\" "
        "y=\"0\"/></gev><htv name=\"htv\" num=\"0\"><geometry cx=\"0\" cy=\"0\" x=\"0\" "
        "y=\"0\"/></htv></views><profiles/><filters/></workspace>\n");
    setSetting("wp", wp);
    auto shown = [this](const char* type) {
        const KelViewFrame* frame = app->getFrame(type, 0);
        return frame && !frame->isHidden();
    };
    auto restart = [&] {
        exitApp();
        app.reset();
        KelApplication::destroyAll();
        KelGuiContext::deleteInstance();
        app = std::make_unique<CKel3App>();
        app->setShippedHome(KEL_DATA_HOME);
        app->setMessenger(&messenger);
        exited = false;
        start();
    };
    start();
    EXPECT_FALSE(shown("gev"));
    EXPECT_FALSE(shown("htv"));
    restart();  // saved by this program, never opened
    EXPECT_FALSE(shown("gev"));
    EXPECT_FALSE(shown("htv"));

    // The genealogical view opened, the HTML view opened and closed.
    app->toggleView("gev");
    app->toggleView("htv");
    QApplication::processEvents();
    ASSERT_TRUE(shown("gev"));
    ASSERT_TRUE(shown("htv"));
    app->toggleView("htv");
    ASSERT_FALSE(shown("htv"));
    restart();
    EXPECT_TRUE(shown("gev"));
    EXPECT_FALSE(shown("htv"));
    EXPECT_TRUE(shown("giv"));
}

TEST_F(AppTest, TheTitleKeepsTheModifiedMarkWhileAnyDatabaseIsModified) {
    start();
    trigger(KelCmd::FILE_NEW);
    const std::uint32_t first = model()->getCurrentDbid();
    trigger(KelCmd::FILE_NEW);
    ASSERT_NE(model()->getCurrentDbid(), first);
    for (const auto& [id, unused] : model()->getDatabases().getDatabaseMap())
        model()->getDatabases().getDatabase(id).clearModified();
    app->updateTitle();
    const QString clean = app->getMainFrame()->windowTitle();
    EXPECT_FALSE(clean.contains(" *")) << clean.toStdString();
    // Unsaved work in a database that is not the current one, as after
    // following a link into another database.
    model()->getDatabases().getDatabase(first).setModified();
    model()->getNotifier()->postAndDispatch(
        KelNotification(KelNotification::STATE_CHANGED,
                        KelUIdent(first, KelLIdent(first, KelObjectKind::DB))),
        nullptr);
    const QString marked = app->getMainFrame()->windowTitle();
    EXPECT_TRUE(marked.endsWith(" *]")) << marked.toStdString();
    model()->getDatabases().getDatabase(first).clearModified();
    app->updateTitle();
    EXPECT_EQ(app->getMainFrame()->windowTitle(), clean);
}

// Opening a workspace sets the title once its databases are all open, not
// once per database: with many databases that made the activation
// quadratic in the window.
TEST_F(AppTest, AWorkspaceSetsTheTitleOnceWhenItsDatabasesAreOpen) {
    std::string entries;
    int id = 0;
    for (const char* name : {"Alpha", "Beta", "Gamma"})
        entries += "<db id=\"" + std::to_string(++id) + "\" path=\"" + writeZrk(name) + "\"/>";
    const std::string wp =
        dir.write("three.zrw",
                  "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n<workspace version=\"1.0\">"
                  "<databases>" +
                      entries + "</databases><views/><profiles/><filters/></workspace>\n");
    start();
    QStringList titles;
    QObject::connect(app->getMainFrame(), &QWidget::windowTitleChanged,
                     [&titles](const QString& title) { titles << title; });
    services.fileAnswers.push_back(QString::fromStdString(wp));
    trigger(KelCmd::FILE_OPEN_WORKSPACE);
    ASSERT_EQ(model()->getDatabases().getDatabaseCount(), 3u);
    EXPECT_EQ(current().getName(), "Alpha");
    ASSERT_EQ(titles.size(), 1) << titles.join(" | ").toStdString();
    EXPECT_EQ(titles.front(), app->getMainFrame()->windowTitle());
    EXPECT_TRUE(titles.front().contains(QString::fromStdString(wp)));
    EXPECT_TRUE(titles.front().contains("[Alpha, ")) << titles.front().toStdString();
}

// The message boxes the user sees for files that cannot be opened name the
// file and carry no leftover system error number.
TEST_F(AppTest, OpenErrorsNameTheFileAndCarryNoStrayCode) {
    CKel3Messenger boxes;
    app->setMessenger(&boxes);
    const std::string zrk = writeZrk("Alpha");
    const struct {
        const char* name;
        std::string content;
    } cases[] = {
        {"Alpha.zrk", ""},  // the open database again
        {"broken.zrk", "<?xml version=\"1.0\"?>\n<database><objects><person"},
        {"binary.ged", std::string("\0\xff\xfe\x01\x02PK\x03\x04\0\0", 12)},
        {"text.ged", "Just some text\n"},
    };
    start();
    services.fileAnswers = {QString::fromStdString(zrk)};
    trigger(KelCmd::FILE_OPEN);
    ASSERT_EQ(model()->getDatabases().getDatabaseCount(), 1u);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = c.content.empty() ? zrk : dir.write(c.name, c.content);
        services.boxes.clear();
        services.dialogErrno = ENOENT;
        services.fileAnswers = {QString::fromStdString(path)};
        trigger(KelCmd::FILE_OPEN);
        ASSERT_FALSE(services.boxes.empty());
        for (const auto& box : services.boxes) {
            EXPECT_FALSE(box.text.contains("code=")) << box.text.toStdString();
            EXPECT_TRUE(box.text.contains(QString::fromStdString(path))) << box.text.toStdString();
        }
    }
    exitApp();
}

// A maximised view must not hide the way back to the others.
TEST_F(AppTest, TheWindowMenuCascadesTilesAndListsTheOpenViews) {
    start();
    trigger(KelCmd::WINDOW_NEW);  // Window > New Window
    trigger(KelCmd::WINDOW_NEW);
    QMdiArea* area = app->getMainFrame()->getMdiArea();
    QList<QMdiSubWindow*> shown;
    for (QMdiSubWindow* w : area->subWindowList())
        if (w->isVisible()) shown << w;
    ASSERT_GE(shown.size(), 3);  // the location browser and two timelines
    QMenu* window = kelFindMenu(app->getMainFrame()->menuBar(), "&Window");
    ASSERT_NE(window, nullptr);

    shown.front()->showMaximized();
    emit window->aboutToShow();
    QStringList listed;
    QList<QAction*> entries;
    for (QAction* a : window->actions()) {
        if (a->objectName().toInt() >= 65280) {
            listed << a->text();
            entries << a;
        }
    }
    ASSERT_EQ(entries.size(), shown.size()) << listed.join("|").toStdString();
    for (int i = 0; i < shown.size(); ++i)
        EXPECT_TRUE(listed[i].endsWith(shown[i]->windowTitle())) << listed[i].toStdString();
    EXPECT_TRUE(entries.front()->isChecked());  // the active one

    entries.back()->trigger();
    EXPECT_EQ(area->activeSubWindow(), shown.back());

    trigger(KelCmd::WINDOW_TILE);  // Tile
    for (QMdiSubWindow* w : shown)
        EXPECT_FALSE(w->isMaximized());
    QSet<int> lefts;
    for (QMdiSubWindow* w : shown)
        lefts << w->x();
    EXPECT_GT(lefts.size(), 1);  // side by side, not on top of each other

    trigger(KelCmd::WINDOW_CASCADE);  // Cascade
    for (int i = 1; i < shown.size(); ++i) {
        EXPECT_NE(shown[i]->pos(), shown[i - 1]->pos());
        EXPECT_FALSE(shown[i]->isMaximized());
    }
    exitApp();
}

TEST_F(AppTest, TheLanguageBoxNamesTheLanguagesThatHaveADictionary) {
    start();
    // A language seen in a file, without a dictionary of its own.
    getLanguageId("de");
    model()->getNotifier()->postAndDispatch(KelNotification(KelNotification::ALL, KelUIdent()),
                                            nullptr);
    auto* box = app->getMainFrame()->findChild<QComboBox*>(QString::number(KelCmd::LANGUAGE_BOX));
    ASSERT_NE(box, nullptr);
    QStringList texts;
    for (int i = 0; i < box->count(); ++i)
        texts << box->itemText(i);
    EXPECT_EQ(texts, (QStringList{"English (EN)", QString::fromUtf8("Français - French (FR)")}))
        << texts.join("|").toStdString();
    EXPECT_EQ(box->currentText(), "English (EN)");
    // The captions name the language or leave the brackets out.
    trigger(KelCmd::WINDOW_NEW);
    auto* timeline =
        dynamic_cast<CChildFrame*>(app->getMainFrame()->getMdiArea()->activeSubWindow());
    ASSERT_NE(timeline, nullptr);
    EXPECT_FALSE(timeline->windowTitle().contains("[]")) << timeline->windowTitle().toStdString();
    exitApp();
}

// The list follows the windows: none, more than nine, the active one
// closed, and an entry of a window closed since the menu was shown.
TEST_F(AppTest, TheWindowMenuFollowsTheWindowsAsTheyComeAndGo) {
    start();
    QMdiArea* area = app->getMainFrame()->getMdiArea();
    QMenu* window = kelFindMenu(app->getMainFrame()->menuBar(), "&Window");
    ASSERT_NE(window, nullptr);
    QAction* tile = app->getMainFrame()->findChild<QAction*>(QString::number(KelCmd::WINDOW_TILE));
    if (!tile) tile = app->commands().action(KelCmd::WINDOW_TILE);
    ASSERT_NE(tile, nullptr);
    const auto listed = [&] {
        emit window->aboutToShow();
        QList<QAction*> entries;
        for (QAction* a : window->actions())
            if (a->objectName().toInt() >= 65280) entries << a;
        return entries;
    };
    const auto visible = [&] {
        QList<QMdiSubWindow*> shown;
        for (QMdiSubWindow* w : area->subWindowList())
            if (w->isVisible()) shown << w;
        return shown;
    };

    for (QMdiSubWindow* w : visible())
        w->close();
    QApplication::processEvents();
    ASSERT_TRUE(visible().isEmpty());
    EXPECT_TRUE(listed().isEmpty());
    EXPECT_FALSE(tile->isEnabled());
    trigger(KelCmd::WINDOW_TILE);  // nothing to tile
    trigger(KelCmd::WINDOW_CASCADE);

    for (int i = 0; i < 11; ++i)
        trigger(KelCmd::WINDOW_NEW);
    QApplication::processEvents();
    QList<QAction*> entries = listed();
    ASSERT_EQ(entries.size(), visible().size());
    ASSERT_GE(entries.size(), 11);
    EXPECT_TRUE(tile->isEnabled());
    EXPECT_TRUE(entries[0]->text().startsWith("&1 ")) << entries[0]->text().toStdString();
    EXPECT_TRUE(entries[9]->text().startsWith("10 ")) << entries[9]->text().toStdString();
    int checked = 0;
    for (QAction* a : entries)
        checked += a->isChecked();
    EXPECT_EQ(checked, 1);

    // The active one closed: it leaves the list.
    QMdiSubWindow* active = area->activeSubWindow();
    ASSERT_NE(active, nullptr);
    const QString gone = active->windowTitle();
    const int before = entries.size();
    active->close();
    QApplication::processEvents();
    entries = listed();
    EXPECT_EQ(entries.size(), before - 1);
    for (QAction* a : entries)
        EXPECT_FALSE(a->text().endsWith(" " + gone) && a->text().size() <= gone.size() + 4)
            << a->text().toStdString();

    // An entry whose window went after the menu was built does nothing.
    QMdiSubWindow* first = visible().front();
    QAction* stale = entries.front();
    QMdiSubWindow* other = visible().back();
    area->setActiveSubWindow(other);
    first->close();
    QApplication::processEvents();
    stale->trigger();
    EXPECT_EQ(area->activeSubWindow(), other);
    EXPECT_EQ(listed().size(), before - 2);
    exitApp();
}

// Only a language whose dictionary is there is offered; the current one
// stays in the box even without it, under its code when it has no name.
TEST_F(AppTest, TheLanguageBoxLeavesOutALanguageWhoseDictionaryIsMissing) {
    start();
    const std::string french = KelDictionaryRepository::getDictionaryPath(getLanguageId("fr"));
    ASSERT_TRUE(QFile::remove(QString::fromStdString(french))) << french;
    const int german = getLanguageId("de");
    const auto texts = [&] {
        model()->getNotifier()->postAndDispatch(KelNotification(KelNotification::ALL, KelUIdent()),
                                                nullptr);
        auto* box =
            app->getMainFrame()->findChild<QComboBox*>(QString::number(KelCmd::LANGUAGE_BOX));
        QStringList out;
        if (!box) return out;
        for (int i = 0; i < box->count(); ++i)
            out << box->itemText(i);
        out << "current: " + box->currentText();
        return out;
    };
    EXPECT_EQ(texts(), (QStringList{"English (EN)", "current: English (EN)"}))
        << texts().join("|").toStdString();
    model()->setCurrentLanguage(german);
    const QStringList withGerman = texts();
    ASSERT_EQ(withGerman.size(), 3) << withGerman.join("|").toStdString();
    EXPECT_EQ(withGerman.back(), "current: DE") << withGerman.join("|").toStdString();
    EXPECT_TRUE(withGerman.contains("DE")) << withGerman.join("|").toStdString();
    exitApp();
}
