// A database opened from a web address downloads beside the window: the
// window keeps running, a dialog shows the progress and offers Cancel, a
// trickling body ends at the time limit, and nothing of a cancelled, failed
// or killed download stays in the download folder. Against servers on the
// loopback address that trickle, never answer or cut the connection.
#include <gtest/gtest.h>
#include <sys/file.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QProgressBar>
#include <QPushButton>
#include <QSettings>
#include <QTimer>

#include "kel/io/repository.h"
#include "kel/model/dbinst.h"
#include "kel/model/kapp.h"
#include "kel3/app/internetsession.h"
#include "kel3/app/kel3app.h"
#include "kel3/common/commandids.h"
#include "kel3/mainframe/mainframe.h"
#include "restartedapp.h"
#include "support/httpserver.h"

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

std::vector<std::string> filesIn(const std::string& folder) {
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(folder, ec))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

void setSetting(const char* key, const std::string& value) {
    QSettings(QSettings::NativeFormat, QSettings::UserScope, "Tarnel", "ZO-RAK Razezira")
        .setValue(QString("Settings/") + key, QString::fromStdString(value));
}

// What the window showed while a download ran, and when its Cancel was
// clicked. The watch clicks Cancel once the dialog has been up for
// cancelAfter (never when it is zero).
class DownloadWatch {
public:
    explicit DownloadWatch(milliseconds cancelAfter) {
        QObject::connect(&timer, &QTimer::timeout, [this, cancelAfter] {
            auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
            if (!dialog || dialog->objectName() != "download") return;
            if (!shown) shownAt = Clock::now();
            shown = true;
            if (auto* bar = dialog->findChild<QProgressBar*>("progress"))
                if (!bar->text().isEmpty()) progress = bar->text();
            if (cancelAfter.count() > 0 && !cancelled && Clock::now() - shownAt >= cancelAfter) {
                auto* cancel = dialog->findChild<QPushButton*>("2");
                if (!cancel) return;
                cancelled = true;
                cancelledAt = Clock::now();
                cancel->click();
            }
        });
        timer.start(20);
    }

    QTimer timer;
    bool shown = false;
    bool cancelled = false;
    QString progress;
    Clock::time_point shownAt, cancelledAt;
};

LoopbackHttpServer::Reply trickling(std::size_t size) {
    LoopbackHttpServer::Reply reply;
    reply.body = std::string(size, 'z');
    reply.trickleBytes = 4;
    reply.trickleEvery = milliseconds(250);
    return reply;
}

}  // namespace

class DownloadTest : public RestartedAppTest {
protected:
    void SetUp() override {
        RestartedAppTest::SetUp();
        folder = model()->getHomeDir() + "/web/tmp";
    }
    static KelApplication* model() { return KelApplication::instance(0); }
    // File > Open with the address chosen; true when a database opened.
    bool openByFileOpen(const std::string& url) {
        services.fileAnswers = {QString::fromStdString(url)};
        const std::size_t before = model()->getDatabases().getDatabaseCount();
        app->commands().action(KelCmd::FILE_OPEN)->trigger();
        return model()->getDatabases().getDatabaseCount() > before;
    }
    std::string zrkBody(const std::string& name) {
        KelDatabaseInstance db;
        db.setName(name);
        db.setPath(dir.file(name + ".zrk"));
        EXPECT_TRUE(KelRepository::instance()->write(db, "ZRK"));
        return readFile(dir.file(name + ".zrk"));
    }

    LoopbackHttpServer server;
    std::string folder;
};

// Cancel ends a download that hangs or trickles: the window ran all along,
// the download's thread is gone within about a second of the click, and the
// download folder is left empty.
TEST_F(DownloadTest, CancelEndsADownloadThatHangsOrTricklesAndLeavesNoFile) {
    LoopbackHttpServer::Reply silent;
    silent.stall = true;
    struct Case {
        const char* name;
        LoopbackHttpServer::Reply reply;
        bool progresses;  // bytes come in before Cancel
    };
    const Case cases[] = {{"never answers", silent, false}, {"trickles", trickling(4000), true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string url = server.url() + "/db/remote.zrk";
        server.set("/db/remote.zrk", c.reply);
        messenger.errors.clear();
        DownloadWatch watch(milliseconds(800));
        EXPECT_FALSE(openByFileOpen(url));
        EXPECT_TRUE(watch.shown) << "the window waited for the download";
        ASSERT_TRUE(watch.cancelled);
        EXPECT_LT(Clock::now() - watch.cancelledAt, milliseconds(500))
            << "the window waited after Cancel";
        kelEndWebTransfers();
        const auto ended = Clock::now() - watch.cancelledAt;
        EXPECT_LT(ended, std::chrono::seconds(2)) << "the download went on after Cancel";
        RecordProperty(std::string("cancelled_ms_") + (c.progresses ? "trickle" : "silent"),
                       static_cast<int>(std::chrono::duration_cast<milliseconds>(ended).count()));
        if (c.progresses) {
            EXPECT_FALSE(watch.progress.isEmpty());
        }
        EXPECT_EQ(messenger.errors, std::vector<std::string>{"Cannot download " + url + "."});
        EXPECT_EQ(filesIn(folder), std::vector<std::string>{});
    }
    // The session serves the next download at once.
    server.set("/db/remote.zrk", {200, zrkBody("Remote")});
    EXPECT_TRUE(openByFileOpen(server.url() + "/db/remote.zrk"));
    EXPECT_EQ(filesIn(folder), std::vector<std::string>{"remote.zrk"});
}

// A body that keeps coming a few bytes at a time ends at the time limit of
// the settings; a connection cut in the middle of the body fails; neither
// leaves a file, and the window runs while they last.
TEST_F(DownloadTest, ATricklingOrCutDownloadFailsAndLeavesNoFile) {
    setSetting("download-seconds", "2");
    LoopbackHttpServer::Reply cut{200, std::string(50000, 'c')};
    cut.cutAfter = 20000;
    struct Case {
        const char* path;
        LoopbackHttpServer::Reply reply;
    };
    const Case cases[] = {{"/db/trickles.zrk", trickling(400)}, {"/db/cut.zrk", cut}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        const std::string url = server.url() + c.path;
        server.set(c.path, c.reply);
        messenger.errors.clear();
        const auto started = Clock::now();
        DownloadWatch watch(milliseconds(0));
        EXPECT_FALSE(openByFileOpen(url));
        EXPECT_LT(Clock::now() - started, std::chrono::seconds(10));
        EXPECT_EQ(messenger.errors, std::vector<std::string>{"Cannot download " + url + "."});
        EXPECT_EQ(filesIn(folder), std::vector<std::string>{});
    }
}

// A download named on the command line runs while the window starts: one
// that hangs is cancelled and the program starts without it; one that
// answers opens its database.
TEST_F(DownloadTest, ADownloadOnTheCommandLineNeverHoldsTheStart) {
    LoopbackHttpServer::Reply silent;
    silent.stall = true;
    server.set("/db/hangs.zrk", silent);
    server.set("/db/named.zrk", {200, zrkBody("Named")});
    {
        DownloadWatch watch(milliseconds(500));
        restart(std::string(), {QString::fromStdString(server.url() + "/db/hangs.zrk")});
        EXPECT_TRUE(watch.cancelled);
    }
    EXPECT_TRUE(app->getMainFrame()->isVisible());
    EXPECT_EQ(model()->getDatabases().getDatabaseCount(), 0u);
    restart(std::string(), {QString::fromStdString(server.url() + "/db/named.zrk")});
    ASSERT_EQ(model()->getDatabases().getDatabaseCount(), 1u);
    EXPECT_EQ(model()->getCurrentDatabase()->getName(), "Named");
    kelEndWebTransfers();
    EXPECT_EQ(filesIn(folder), std::vector<std::string>{"named.zrk"});
}

TEST_F(DownloadTest, TheTimeLimitIsASettingWithASoundDefault) {
    struct Case {
        const char* value;
        long seconds;
    };
    const Case cases[] = {{"", CKel3App::DEFAULT_DOWNLOAD_SECONDS},
                          {"45", 45},
                          {" 7 ", 7},
                          {"0", CKel3App::DEFAULT_DOWNLOAD_SECONDS},
                          {"-3", CKel3App::DEFAULT_DOWNLOAD_SECONDS},
                          {"soon", CKel3App::DEFAULT_DOWNLOAD_SECONDS}};
    for (const Case& c : cases) {
        setSetting("download-seconds", c.value);
        EXPECT_EQ(CKel3App::getDownloadSeconds(), c.seconds) << c.value;
    }
    EXPECT_GE(CKel3App::DEFAULT_DOWNLOAD_SECONDS, 60);
}

// What downloads killed before their end left goes at the next start; a
// file another running download still writes, the downloads that ended and
// whatever a link points at stay.
TEST_F(DownloadTest, LeftoversOfKilledDownloadsGoAtTheNextStart) {
    const std::string outside = dir.write("outside.zrk", "mine");
    writeFile(folder + "/.download-a1b2c3", "half a download");
    writeFile(folder + "/.download-d4e5f6", "another half");
    writeFile(folder + "/family.zrk", "kept");
    std::filesystem::create_symlink(outside, folder + "/.download-link");
    const std::string running = folder + "/.download-g7h8i9";
    writeFile(running, "still coming");
    const int held = ::open(running.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(held, 0);
    ASSERT_EQ(::flock(held, LOCK_EX | LOCK_NB), 0);
    restart();
    ::close(held);
    EXPECT_EQ(filesIn(folder),
              (std::vector<std::string>{".download-g7h8i9", ".download-link", "family.zrk"}));
    EXPECT_EQ(readFile(outside), "mine");
}
