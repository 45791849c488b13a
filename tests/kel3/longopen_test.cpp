// Opening a file beside the window: the window's loop goes on while the file
// is read, a dialog names the file with a bar and Cancel, and Cancel leaves
// the databases, the workspace and the recent files as they were, with no
// message. A normal open still works from each path.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTimer>

#include "kel/io/repository.h"
#include "kel/model/dbgroup.h"
#include "kel/model/dbinst.h"
#include "kel/model/guictx.h"
#include "kel/model/kapp.h"
#include "kel/model/progresslistener.h"
#include "kel/model/services.h"
#include "kel/model/workspace.h"
#include "kel3/app/kel3app.h"
#include "kel3/common/commandids.h"
#include "kel3/mainframe/mainframe.h"
#include "qycore/qyio.h"
#include "scripted.h"
#include "support/recmessenger.h"
#include "support/tempdir.h"
#include "userdirs.h"

namespace {

const char* const kFamily =
    "0 HEAD\n1 SOUR ZORAK\n1 CHAR UTF-8\n"
    "0 @I1@ INDI\n1 NAME Pierre /Martin/\n1 SEX M\n1 BIRT\n2 DATE 1801\n"
    "0 @I2@ INDI\n1 NAME Anne /Dubois/\n1 SEX F\n"
    "0 @F1@ FAM\n1 HUSB @I1@\n1 WIFE @I2@\n"
    "0 TRLR\n";

const char* const kOther =
    "0 HEAD\n1 SOUR ZORAK\n1 CHAR UTF-8\n"
    "0 @I1@ INDI\n1 NAME Jean /Dupont/\n1 SEX M\n"
    "0 TRLR\n";

// The objects of every class, events apart.
std::size_t objectsOf(const KelDatabaseInstance& db) {
    std::size_t n = 0;
    for (const auto& [id, objectClass] : db.getClasses())
        n += objectClass.getObjectMap().size();
    return n;
}

// How the file is opened.
enum class Way { FILE_OPEN, RECENT_FILE, WORKSPACE, COMMAND_LINE };

struct Case {
    const char* name;
    Way way;
    bool zrk;
};

// The command line comes last: the cancel cases leave it out.
const Case kCases[] = {
    {"FileOpenOfAGedcomFile", Way::FILE_OPEN, false},
    {"FileOpenOfADatabaseFile", Way::FILE_OPEN, true},
    {"ARecentFile", Way::RECENT_FILE, false},
    {"AWorkspace", Way::WORKSPACE, true},
    {"TheCommandLine", Way::COMMAND_LINE, true},
};

class LongOpenTest : public ::testing::TestWithParam<Case> {
protected:
    void SetUp() override {
        keepUserFilesIn(dir);
        app = std::make_unique<CKel3App>();
        app->setShippedHome(KEL_DATA_HOME);
        app->setMessenger(&messenger);
        realReader = kelServices().readDatabase;
    }
    void TearDown() override {
        kelServices().readDatabase = realReader;
        if (started) app->ExitInstance();
        app.reset();
    }
    void start(const QStringList& arguments = {}) {
        QYIO::close();
        started = app->InitInstance(arguments);
        ASSERT_TRUE(started);
    }
    static KelApplication* model() { return KelApplication::instance(0); }
    static KelWorkspace& workspace() { return KelGuiContext::instance()->getWorkspace(); }
    void trigger(int id) {
        QAction* action = app->getMainFrame()->findChild<QAction*>(QString::number(id));
        if (!action) action = app->commands().action(id);
        ASSERT_NE(action, nullptr) << id;
        action->trigger();
    }
    std::string file(bool zrk) {
        const std::string ged = dir.write("family.ged", kFamily);
        if (!zrk) return ged;
        // The database file the program saves from the GEDCOM file.
        KelDatabaseInstance db;
        db.setPath(ged);
        EXPECT_TRUE(KelRepository::instance()->read(db));
        db.setPath(dir.file("family.zrk"));
        EXPECT_TRUE(KelRepository::instance()->write(db, "ZRK"));
        return db.getPath();
    }
    std::string workspaceOf(const std::string& path) {
        return dir.write("family.zrw",
                         "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n"
                         "<workspace version=\"1.0\"><databases><db id=\"1\" path=\"" +
                             path +
                             "\"/></databases><views/><profiles/><filters/>"
                             "</workspace>\n");
    }
    // Opens the file the way of the case; a started application for all but
    // the command line, which starts it.
    void open(Way way, const std::string& path) {
        switch (way) {
            case Way::FILE_OPEN:
                services.fileAnswers.push_back(QString::fromStdString(path));
                trigger(KelCmd::FILE_OPEN);
                break;
            case Way::RECENT_FILE:
                // Opened from the list: it is there already, as the first.
                app->recentFiles().add(QString::fromStdString(path));
                app->OnFileMruFile(0);
                break;
            case Way::WORKSPACE:
                app->openChosenWorkspace(workspaceOf(path));
                break;
            case Way::COMMAND_LINE:
                start({QString::fromStdString(path)});
                break;
        }
    }
    // The reading waits until the window has let the user cancel it (or a
    // long while), then reads the file: the reader meets the cancel at its
    // first object. Read on the window's thread, it cannot be cancelled.
    void holdTheReading() {
        kelServices().readDatabase = [this](KelDatabaseInstance& db,
                                            AbstractKelProgressListener* listener) {
            for (int i = 0; i < 1000 && !(listener && listener->isCancelled()); ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            return realReader(db, listener);
        };
    }
    // Clicks Cancel of the dialog once it shows, noting what it says.
    void cancelWhenShown() {
        auto* ticks = new QTimer(qApp);
        QObject::connect(ticks, &QTimer::timeout, [this, ticks] {
            for (QWidget* top : QApplication::topLevelWidgets()) {
                if (top->objectName() != QStringLiteral("besidewindow") || !top->isVisible())
                    continue;
                for (QLabel* label : top->findChildren<QLabel*>())
                    shownTexts.push_back(label->text().toStdString());
                if (auto* cancel = top->findChild<QPushButton*>(QStringLiteral("2"))) {
                    cancel->click();
                    ticks->stop();
                    ticks->deleteLater();
                }
            }
        });
        ticks->start(20);
    }
    std::size_t told() const {
        return messenger.messages.size() + messenger.warnings.size() + messenger.errors.size() +
               messenger.questions.size() + services.boxes.size();
    }

    TempDir dir;
    RecordingMessenger messenger;
    ScriptedServices services;
    std::unique_ptr<CKel3App> app;
    bool started = false;
    std::function<bool(KelDatabaseInstance&, AbstractKelProgressListener*)> realReader;
    std::vector<std::string> shownTexts;
};

// The paths that open beside what is open already; the command line opens
// before anything is, so it has nothing to keep.
class LongOpenCancelTest : public LongOpenTest {};

TEST_P(LongOpenCancelTest, CancelLeavesEverythingAsItWas) {
    const Case& c = GetParam();
    const std::string path = file(c.zrk);
    start();
    // Another database open before, and what the window knows of it.
    services.fileAnswers.push_back(QString::fromStdString(dir.write("other.ged", kOther)));
    trigger(KelCmd::FILE_OPEN);
    KelDatabaseGroup& group = model()->getDatabases();
    ASSERT_EQ(group.getDatabaseCount(), 1u);
    if (c.way == Way::RECENT_FILE) app->recentFiles().add(QString::fromStdString(path));
    const std::uint32_t other = model()->getCurrentDbid();
    const std::size_t otherObjects = objectsOf(group.getDatabase(other));
    const QStringList recent = app->recentFiles().getFiles();
    const auto databasesOfWorkspace = workspace().getDatabases();
    const std::size_t toldBefore = told();

    holdTheReading();
    cancelWhenShown();
    open(c.way, path);

    ASSERT_FALSE(shownTexts.empty()) << "no dialog with Cancel was shown";
    EXPECT_NE(shownTexts.front().find(path), std::string::npos) << shownTexts.front();
    EXPECT_EQ(told(), toldBefore);
    EXPECT_EQ(app->recentFiles().getFiles(), recent);
    if (c.way == Way::WORKSPACE) {
        // The workspace replaced the open databases; its database stays in
        // it, not loaded, to be loaded later.
        ASSERT_EQ(group.getDatabaseCount(), 1u);
        const KelDatabaseInstance& kept = group.getDatabaseMap().begin()->second;
        EXPECT_TRUE(kept.isUnloaded());
        EXPECT_EQ(kept.getPath(), path);
        EXPECT_EQ(objectsOf(kept), 0u);
        EXPECT_EQ(workspace().getDatabases().size(), 1u);
        return;
    }
    ASSERT_EQ(group.getDatabaseCount(), 1u);
    EXPECT_TRUE(group.hasDatabase(other));
    EXPECT_EQ(objectsOf(group.getDatabase(other)), otherObjects);
    EXPECT_EQ(group.findDatabaseByPath(path), 0u);
    EXPECT_EQ(model()->getCurrentDbid(), other);
    EXPECT_EQ(workspace().getDatabases(), databasesOfWorkspace);

    // The same file opens afterwards, as if nothing had been tried.
    kelServices().readDatabase = realReader;
    open(c.way, path);
    EXPECT_NE(group.findDatabaseByPath(path), 0u);
    EXPECT_EQ(told(), toldBefore);
}

TEST_P(LongOpenTest, ANormalOpenWorks) {
    const Case& c = GetParam();
    const std::string path = file(c.zrk);
    if (c.way != Way::COMMAND_LINE) start();
    open(c.way, path);
    KelDatabaseGroup& group = model()->getDatabases();
    const std::uint32_t dbid = group.findDatabaseByPath(path);
    ASSERT_NE(dbid, 0u);
    const KelDatabaseInstance& db = group.getDatabase(dbid);
    EXPECT_FALSE(db.isUnloaded());
    EXPECT_GT(objectsOf(db), 0u);
    EXPECT_EQ(model()->getCurrentDbid(), dbid);
    EXPECT_TRUE(messenger.errors.empty()) << messenger.errors.front();
    EXPECT_TRUE(messenger.warnings.empty()) << messenger.warnings.front();
    if (c.way != Way::WORKSPACE) {
        ASSERT_FALSE(app->recentFiles().getFiles().isEmpty());
        EXPECT_EQ(app->recentFiles().getFiles().front().toStdString(), path);
    }
}

// A reading that takes a while: the window's loop goes on (a timer fires
// while it reads), and a failure of the reader is still reported once.
TEST_F(LongOpenTest, TheWindowGoesOnWhileTheFileIsRead) {
    const std::string path = file(false);
    start();
    int ticks = 0;
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&] { ++ticks; });
    timer.start(10);
    bool sawTicks = false;
    // The windows' contents paint nothing of the model meanwhile: they keep
    // their last picture.
    QWidget* const shown = app->getMainFrame()->centralWidget();
    ASSERT_NE(shown, nullptr);
    bool heldMeanwhile = false;
    QObject::connect(&timer, &QTimer::timeout, [&] {
        if (!shown->updatesEnabled()) heldMeanwhile = true;
    });
    kelServices().readDatabase = [&](KelDatabaseInstance& db,
                                     AbstractKelProgressListener* listener) {
        const int before = ticks;
        for (int i = 0; i < 500 && ticks < before + 3; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        sawTicks = ticks >= before + 3;
        return realReader(db, listener);
    };
    services.fileAnswers.push_back(QString::fromStdString(path));
    trigger(KelCmd::FILE_OPEN);
    EXPECT_TRUE(sawTicks);
    EXPECT_TRUE(heldMeanwhile);
    EXPECT_TRUE(shown->updatesEnabled());
    EXPECT_NE(model()->getDatabases().findDatabaseByPath(path), 0u);

    // A file that is no database: reported once, nothing added.
    kelServices().readDatabase = realReader;
    services.fileAnswers.push_back(QString::fromStdString(dir.write("broken.zrk", "<zrk")));
    trigger(KelCmd::FILE_OPEN);
    EXPECT_EQ(messenger.errors.size(), 1u);
    EXPECT_EQ(model()->getDatabases().getDatabaseCount(), 1u);
}

// What the window paints while the file is read (the group, its indexes,
// the event tree) never holds the half-read database: it joins once read.
// Off until a database read outside the group links the parents it gives
// the objects of the open databases when it joins.
TEST_F(LongOpenTest, DISABLED_TheWindowNeverSeesTheDatabaseBeingRead) {
    const std::string path = file(true);
    start();
    std::atomic<int> looks{0};
    bool seen = false;
    bool lookedMeanwhile = false;
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&] {
        KelDatabaseGroup& group = model()->getDatabases();
        if (group.getDatabaseCount() != 0 || group.findDatabaseByPath(path) != 0) seen = true;
        model()->getEventTree();
        ++looks;
    });
    timer.start(5);
    kelServices().readDatabase = [&](KelDatabaseInstance& db,
                                     AbstractKelProgressListener* listener) {
        const bool read = realReader(db, listener);
        // Read: the window looks again before the reading ends.
        const int before = looks;
        for (int i = 0; i < 500 && looks < before + 3; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        lookedMeanwhile = looks >= before + 3;
        return read;
    };
    services.fileAnswers.push_back(QString::fromStdString(path));
    trigger(KelCmd::FILE_OPEN);
    timer.stop();
    EXPECT_TRUE(lookedMeanwhile);
    EXPECT_FALSE(seen);
    const std::uint32_t dbid = model()->getDatabases().findDatabaseByPath(path);
    ASSERT_NE(dbid, 0u);
    EXPECT_GT(objectsOf(model()->getDatabases().getDatabase(dbid)), 0u);
    EXPECT_TRUE(messenger.errors.empty()) << messenger.errors.front();
}

INSTANTIATE_TEST_SUITE_P(Paths, LongOpenTest, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });
INSTANTIATE_TEST_SUITE_P(Paths, LongOpenCancelTest,
                         ::testing::ValuesIn(std::begin(kCases), std::prev(std::end(kCases))),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
