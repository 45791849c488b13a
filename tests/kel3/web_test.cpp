// Web navigation, the internet session, the update check and the download of
// databases, against a browser made in the test and HTTP servers on the
// loopback address.
#include <curl/curl.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <thread>

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QSettings>
#include <QTimer>
#include <QWidget>

#include "kel/io/repository.h"
#include "kel/model/dbgroup.h"
#include "kel/model/dbinst.h"
#include "kel/model/kapp.h"
#include "kel3/app/internetsession.h"
#include "kel3/app/kel3app.h"
#include "kel3/common/commandids.h"
#include "kel3/mainframe/mainframe.h"
#include "restartedapp.h"
#include "support/httpserver.h"
#include "support/recmessenger.h"
#include "support/tempdir.h"

namespace {

// Records what it is asked to open.
class RecordingNavigation : public KelHtmlNavigation {
public:
    using KelHtmlNavigation::navigate;
    bool navigate(const std::string& url) override {
        urls.push_back(url);
        return true;
    }
    std::vector<std::string> urls;
};

std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::string line;
    for (const char c : text) {
        if (c == '\n') {
            out.push_back(line);
            line.clear();
        } else {
            line += c;
        }
    }
    return out;
}

std::vector<std::string> filesIn(const std::string& folder) {
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(folder, ec))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// A session that answers only when the test lets it: a site that hangs, the
// program's own session not behind it.
class HeldSession : public AbstractKelInternetSession {
public:
    std::string readUrl(const std::string&, std::size_t) override {
        std::unique_lock<std::mutex> hold(lock);
        freed.wait_for(hold, std::chrono::seconds(15), [this] { return released; });
        ++answered;
        return "9.0";
    }
    std::string downloadUrl(const std::string&) override { return std::string(); }
    void release() {
        std::lock_guard<std::mutex> hold(lock);
        released = true;
        freed.notify_all();
    }
    int answers() {
        std::lock_guard<std::mutex> hold(lock);
        return answered;
    }

private:
    std::mutex lock;
    std::condition_variable freed;
    bool released = false;
    int answered = 0;
};

// Clicks Cancel of the update check's window as soon as it shows.
void cancelTheCheck() {
    auto* timer = new QTimer;
    QObject::connect(timer, &QTimer::timeout, [timer] {
        QWidget* modal = QApplication::activeModalWidget();
        auto* cancel = modal ? modal->findChild<QPushButton*>("2") : nullptr;
        if (!cancel) return;
        timer->deleteLater();
        timer->stop();
        cancel->click();
    });
    timer->start(20);
}

}  // namespace

TEST(VersionTest, PublishedVersionsCompareByTheirNumbers) {
    struct Case {
        const char* a;
        const char* b;
        int order;
    };
    const Case cases[] = {
        {"1.10", "1.2", 1},  {"1.2", "1.10", -1}, {"1.2", "1.2", 0},  {"1.2.1", "1.2", 1},
        {"1.2.0", "1.2", 0}, {"2", "1.99", 1},    {"01.2", "1.2", 0}, {"2.0b", "2.0a", 1},
        {"1.3", "1.3b", -1}, {"10.0", "9.9", 1},
    };
    for (const Case& c : cases) {
        const int order = kelCompareVersions(c.a, c.b);
        EXPECT_EQ((order > 0) - (order < 0), c.order) << c.a << " vs " << c.b;
    }
    EXPECT_EQ(kelTrimVersion(" 1.4\r\n"), "1.4");
    EXPECT_EQ(kelTrimVersion("\n\t "), "");
}

TEST(BrowserTest, CommandLinesSplitAtBlanksOutsideQuotes) {
    using V = std::vector<std::string>;
    const std::pair<const char*, V> cases[] = {
        {"firefox %1", V{"firefox", "%1"}},
        {"  a   b  ", V{"a", "b"}},
        {"\"/opt/my browser/run\" --new %1", V{"/opt/my browser/run", "--new", "%1"}},
        {"/opt/my browser/run %1", V{"/opt/my", "browser/run", "%1"}},
        {"x \"a\\\"b\" \"\"", V{"x", "a\"b", ""}},
    };
    for (const auto& [line, words] : cases)
        EXPECT_EQ(KelHtmlNavigationDefault::splitCommand(line), words) << line;
    for (const char* url : {"http://a.example/", "HTTPS://a.example/x y", "file:///tmp/a.htm"})
        EXPECT_TRUE(KelHtmlNavigationDefault::isNavigableUrl(url)) << url;
    for (const char* url : {"javascript:alert(1)", "ssh://host", "--incognito", "/etc/passwd",
                            "https://a.example/\n--x", ""})
        EXPECT_FALSE(KelHtmlNavigationDefault::isNavigableUrl(url)) << url;
}

class NavigationTest : public ::testing::Test {
protected:
    void SetUp() override {
        qputenv("XDG_CONFIG_HOME", dir.file("config").c_str());
        qputenv("XDG_CONFIG_DIRS", dir.file("nothing").c_str());
        qputenv("XDG_DATA_HOME", dir.file("data").c_str());
        qputenv("XDG_DATA_DIRS", dir.file("nothing").c_str());
        // The browser writes its arguments, one a line, and then renames the
        // file, so a reader never sees half of it.
        browser = dir.write("bin/fake browser",
                            "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"" +
                                dir.file("args.tmp") + "\"\nmv \"" + dir.file("args.tmp") +
                                "\" \"" + dir.file("args") + "\"\n");
        std::filesystem::permissions(browser, std::filesystem::perms::owner_all);
    }
    void installBrowser(const std::string& exec) {
        dir.write("data/applications/fake.desktop",
                  "[Desktop Entry]\nType=Application\nName=Fake\nExec=" + exec +
                      "\nCategories=Network;WebBrowser;\n");
        dir.write("config/mimeapps.list",
                  "[Default Applications]\nx-scheme-handler/http=missing.desktop;fake.desktop;\n");
    }
    // The arguments the browser got, after it has run.
    std::vector<std::string> browserArguments() {
        const std::string path = dir.file("args");
        for (int i = 0; i < 500 && !std::filesystem::exists(path); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        const std::vector<std::string> args = lines(readFile(path));
        std::filesystem::remove(path);
        return args;
    }

    TempDir dir;
    std::string browser;
};

TEST_F(NavigationTest, TheDefaultBrowserOfTheDesktopIsFound) {
    installBrowser("\"" + dir.file("bin/fake browser") + "\" --new-tab %u %i");
    EXPECT_EQ(KelHtmlNavigationDefault::findBrowserCommand(), "\"" + browser + "\" --new-tab %1");
    installBrowser("fake");
    std::filesystem::remove(dir.file("config/mimeapps.list"));
    // No default browser and no xdg-open on the path: nothing.
    const QByteArray path = qgetenv("PATH");
    qputenv("PATH", dir.file("nothing").c_str());
    EXPECT_EQ(KelHtmlNavigationDefault::findBrowserCommand(), "");
    EXPECT_FALSE(KelHtmlNavigationDefault().navigate("https://a.example/"));
    qputenv("PATH", path);
}

TEST_F(NavigationTest, AHostileNameInASitePatternStaysInsideOneArgument) {
    installBrowser("\"" + dir.file("bin/fake browser") + "\" --new-tab %u");
    KelHtmlNavigationDefault navigation;
    navigation.addUrl("search", "https://search.example/find?q=$1&lang=$2");
    const std::string hostile = "x\" --user-data-dir=/tmp/evil; rm -rf ~ & $2 %1";
    EXPECT_TRUE(navigation.navigate("search", {hostile, "fr"}));
    const std::vector<std::string> args = browserArguments();
    ASSERT_EQ(args.size(), 2u);
    EXPECT_EQ(args[0], "--new-tab");
    EXPECT_EQ(args[1], KelHtmlNavigation::buildUrl("https://search.example/find?q=$1&lang=$2",
                                                   {hostile, "fr"}));
    EXPECT_EQ(args[1].find(' '), std::string::npos);
    EXPECT_NE(args[1].find("&lang=fr"), std::string::npos);

    // A URL with blanks is still one argument.
    EXPECT_TRUE(navigation.navigate("https://a.example/x --incognito y"));
    EXPECT_EQ(browserArguments(),
              (std::vector<std::string>{"--new-tab", "https://a.example/x --incognito y"}));

    // Only the web and files are opened: a pattern of another scheme starts nothing.
    navigation.addUrl("script", "javascript:alert('$1')");
    navigation.addUrl("option", "--remote-debugging-port=$1");
    navigation.navigate("script", {"x"});
    navigation.navigate("option", {"9222"});
    EXPECT_FALSE(navigation.navigate("ssh://host/"));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_FALSE(std::filesystem::exists(dir.file("args")));
}

TEST_F(NavigationTest, ACommandWithoutThePlaceholderStartsTheBrowserWithoutTheAddress) {
    KelHtmlNavigationDefault navigation("\"" + browser + "\" --home");
    EXPECT_TRUE(navigation.navigate("https://a.example/"));
    EXPECT_EQ(browserArguments(), (std::vector<std::string>{"--home"}));
    KelHtmlNavigationDefault missing(dir.file("bin/none") + " %1");
    EXPECT_FALSE(missing.navigate("https://a.example/"));
}

// The internet session and the update check against the loopback server.
class SessionTest : public ::testing::Test {
protected:
    void SetUp() override {
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope,
                           dir.file("config").c_str());
        model()->setHomeDir(dir.file("home"));
        model()->setInternetSession(&session);
        model()->setNavigation(1, &navigation);
        model()->setNavigation(2, &navigation);
        setSetting("site", server.url() + "/");
    }
    void TearDown() override { kelEndWebTransfers(); }
    static KelApplication* model() { return KelApplication::instance(0); }
    static void setSetting(const char* key, const std::string& value) {
        QSettings s(QSettings::NativeFormat, QSettings::UserScope, "Tarnel", "ZO-RAK Razezira");
        s.setValue(QString("Settings/") + key, QString::fromStdString(value));
    }
    static void removeSetting(const char* key) {
        QSettings s(QSettings::NativeFormat, QSettings::UserScope, "Tarnel", "ZO-RAK Razezira");
        s.remove(QString("Settings/") + key);
    }
    std::string tmpFolder() const { return dir.file("home") + "/web/tmp"; }

    TempDir dir;
    LoopbackHttpServer server;
    KelInternetSession session;
    RecordingNavigation navigation;
    RecordingMessenger messenger{true};
    CKel3App app;
};

TEST_F(SessionTest, UpdateCheckAgainstTheMakersSite) {
    const std::string page = server.url() + "/zo-rak/uk/timeline/zorak.html";
    const std::string question = "A newer version is available on ZO-RAK website: ";
    struct Case {
        const char* published;
        const char* installed;  // null: no "version" setting
        const char* newer;      // the version offered, null for none
    };
    const Case cases[] = {
        {"1.3", "1.2", "1.3"},       {"1.2", "1.2", nullptr},
        {"1.2\r\n", "1.2", nullptr},  // a trailing line end is no new version
        {" 1.2 \n", "1.2", nullptr}, {"1.10\n", "1.2", "1.10"},
        {"1.2", "1.10", nullptr},    {"1.0", nullptr, "1.0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.published);
        server.set("/zo-rak/download/timeline_version.txt", {200, c.published});
        if (c.installed)
            setSetting("version", c.installed);
        else
            removeSetting("version");
        messenger.questions.clear();
        messenger.messages.clear();
        navigation.urls.clear();
        app.OnHelpCheckUpdates();
        if (c.newer) {
            ASSERT_EQ(messenger.questions.size(), 1u);
            EXPECT_EQ(messenger.questions[0],
                      question + c.newer + ".\nDo you want to download latest version now?");
            EXPECT_EQ(navigation.urls, std::vector<std::string>{page});
            EXPECT_TRUE(messenger.messages.empty());
        } else {
            EXPECT_TRUE(messenger.questions.empty());
            EXPECT_EQ(messenger.messages, std::vector<std::string>{"No newer version available."});
            EXPECT_TRUE(navigation.urls.empty());
        }
    }
    EXPECT_TRUE(messenger.errors.empty());
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), std::size(cases));  // one request per check
    EXPECT_EQ(requests[0].path, "/zo-rak/download/timeline_version.txt");
    EXPECT_EQ(requests[0].userAgent, "ZO-RAK/1.0");

    // Cancel downloads nothing.
    messenger.answer = false;
    navigation.urls.clear();
    server.set("/zo-rak/download/timeline_version.txt", {200, "9.0"});
    app.OnHelpCheckUpdates();
    EXPECT_TRUE(navigation.urls.empty());
}

TEST_F(SessionTest, UpdateCheckWhenTheSiteCannotBeRead) {
    const auto expectCannotAccess = [&](const std::string& site) {
        messenger.errors.clear();
        app.OnHelpCheckUpdates();
        EXPECT_EQ(messenger.errors, std::vector<std::string>{"Cannot access ZO-RAK website: " +
                                                             site + "/zo-rak\nTry latter on."});
        EXPECT_TRUE(messenger.questions.empty());
        EXPECT_TRUE(navigation.urls.empty());
    };
    // An error page is not a version.
    expectCannotAccess(server.url());
    server.set("/zo-rak/download/timeline_version.txt", {500, "2.0"});
    expectCannotAccess(server.url());
    // Blanks only.
    server.set("/zo-rak/download/timeline_version.txt", {200, " \r\n"});
    expectCannotAccess(server.url());
    // The server is down.
    const std::string closed = LoopbackHttpServer::closedUrl();
    setSetting("site", closed);
    expectCannotAccess(closed);
    // The server accepts and never answers: the request times out.
    LoopbackHttpServer silent;
    silent.set("/zo-rak/download/timeline_version.txt", {200, "", true});
    setSetting("site", silent.url());
    session.setTimeouts(2, 1, 2);
    const auto started = std::chrono::steady_clock::now();
    expectCannotAccess(silent.url());
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
}

// The window keeps painting while the site is asked, and Cancel ends the
// wait; only a short text of digits and dots is taken for a version.
TEST_F(SessionTest, UpdateCheckNeverFreezesTheWindowAndTakesOnlyVersions) {
    LoopbackHttpServer silent;
    silent.set("/zo-rak/download/timeline_version.txt", {200, "", true});
    setSetting("site", silent.url());
    session.setTimeouts(30, 30, 30);
    bool ranDuringTheCheck = false;
    QTimer::singleShot(300, [&] {
        ranDuringTheCheck = true;
        QWidget* modal = QApplication::activeModalWidget();
        auto* cancel = modal ? modal->findChild<QPushButton*>("2") : nullptr;
        if (cancel) cancel->click();
    });
    const auto started = std::chrono::steady_clock::now();
    app.OnHelpCheckUpdates();
    EXPECT_TRUE(ranDuringTheCheck) << "the window's events waited for the site";
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
    EXPECT_TRUE(messenger.errors.empty());
    EXPECT_TRUE(messenger.questions.empty());
    EXPECT_TRUE(navigation.urls.empty());

    // A checked site answers again after a cancelled check.
    setSetting("site", server.url());
    setSetting("version", "1.2");
    struct Case {
        std::string published;
        bool version;
    };
    const Case cases[] = {
        {"1.3", true},
        {"1.2.10", true},
        {"9.9.9" + std::string(100, 'x'), false},
        {std::string(38, '9'), false},
        {"1..2", false},
        {".1", false},
        {"1.", false},
        {"1.2b", false},
        {"<html>", false},
        {"123456789.1", true},
        {"1234567890.1", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.published);
        server.set("/zo-rak/download/timeline_version.txt", {200, c.published});
        messenger.questions.clear();
        messenger.errors.clear();
        messenger.messages.clear();
        app.OnHelpCheckUpdates();
        if (c.version) {
            EXPECT_EQ(messenger.questions.size(), 1u);
            EXPECT_TRUE(messenger.errors.empty());
        } else {
            EXPECT_TRUE(messenger.questions.empty());
            ASSERT_EQ(messenger.errors.size(), 1u);
            EXPECT_EQ(messenger.errors[0].find("xxx"), std::string::npos);
        }
    }
    EXPECT_FALSE(kelIsVersion(""));
    EXPECT_TRUE(kelIsVersion("1"));
}

// Cancel ends the check at once whatever session reads the site; the answer
// that comes later is dropped, and the next check reads again.
TEST_F(SessionTest, CancelEndsTheCheckWhateverTheSessionDoes) {
    HeldSession held;
    model()->setInternetSession(&held);
    setSetting("version", "1.2");
    cancelTheCheck();
    app.OnHelpCheckUpdates();
    EXPECT_EQ(held.answers(), 0) << "the window waited for the site";
    held.release();
    kelEndWebTransfers();
    EXPECT_EQ(held.answers(), 1);
    QApplication::processEvents();
    EXPECT_TRUE(messenger.questions.empty());
    EXPECT_TRUE(messenger.errors.empty());
    EXPECT_TRUE(messenger.messages.empty());

    app.OnHelpCheckUpdates();
    EXPECT_EQ(held.answers(), 2);
    ASSERT_EQ(messenger.questions.size(), 1u);
    EXPECT_NE(messenger.questions[0].find("9.0"), std::string::npos);
    kelEndWebTransfers();
    model()->setInternetSession(&session);
}

// Checks cancelled one after another while the site hangs leave no read
// behind that answers a later check; the program's session gives each up.
TEST_F(SessionTest, ChecksCancelledInARowLeaveTheNextCheckItsOwnAnswer) {
    LoopbackHttpServer silent;
    silent.set("/zo-rak/download/timeline_version.txt", {200, "", true});
    setSetting("site", silent.url());
    setSetting("version", "1.2");
    session.setTimeouts(30, 30, 30);
    for (int i = 0; i < 12; ++i) {
        cancelTheCheck();
        app.OnHelpCheckUpdates();
    }
    QApplication::processEvents();
    EXPECT_TRUE(messenger.questions.empty());
    EXPECT_TRUE(messenger.errors.empty());
    server.set("/zo-rak/download/timeline_version.txt", {200, "1.4"});
    setSetting("site", server.url());
    app.OnHelpCheckUpdates();
    ASSERT_EQ(messenger.questions.size(), 1u);
    EXPECT_NE(messenger.questions[0].find("1.4"), std::string::npos);
    // Cancelled again while the site hangs, then the program ends.
    setSetting("site", silent.url());
    cancelTheCheck();
    app.OnHelpCheckUpdates();
    kelEndWebTransfers();
    QApplication::processEvents();
    EXPECT_EQ(messenger.questions.size(), 1u);
}

TEST_F(SessionTest, ReadsAreCutAtTheirLimit) {
    server.set("/long.txt", {200, std::string(100, 'v')});
    EXPECT_EQ(session.readUrl(server.url() + "/long.txt", 63), std::string(63, 'v'));
    EXPECT_EQ(session.readUrl(server.url() + "/long.txt", 0), "");
    // Only the web is read.
    const std::string local = dir.write("local.txt", "secret");
    EXPECT_EQ(session.readUrl("file://" + local, 63), "");
}

TEST_F(SessionTest, DownloadsAreCopiedByteForByteInsideTheDownloadFolder) {
    std::string body = "ZRK\0binary\r\n\x1a\xff";
    body.push_back('\0');
    for (int i = 0; i < 5000; ++i)
        body.push_back(static_cast<char>(i * 7));
    server.set("/db/family.ged", {200, body});
    const std::string first = session.downloadUrl(server.url() + "/db/family.ged?x=1#top");
    EXPECT_EQ(first, tmpFolder() + "/family.ged");
    EXPECT_TRUE(readFile(first) == body) << readFile(first).size();

    // Another download of the same name never replaces the first one.
    writeFile(first, "kept");
    const std::string second = session.downloadUrl(server.url() + "/db/family.ged");
    EXPECT_EQ(second, tmpFolder() + "/family (1).ged");
    EXPECT_TRUE(readFile(second) == body) << readFile(second).size();
    EXPECT_EQ(readFile(first), "kept");

    // A crafted name stays in the folder.
    server.set("/db/..%2F..%2Fevil.ged", {200, "evil"});
    const std::string crafted = session.downloadUrl(server.url() + "/db/..%2F..%2Fevil.ged");
    EXPECT_EQ(crafted, tmpFolder() + "/....evil.ged");
    EXPECT_FALSE(std::filesystem::exists(dir.file("evil.ged")));

    // No usable name, an error answer, a server that is down: no file at all.
    const std::size_t requests = server.requests().size();
    EXPECT_EQ(session.downloadUrl(server.url() + "/db/"), "");
    EXPECT_EQ(session.downloadUrl(server.url() + "/db/.."), "");
    EXPECT_EQ(server.requests().size(), requests);  // nothing asked for them
    EXPECT_EQ(session.downloadUrl(server.url() + "/db/missing.zrk"), "");
    EXPECT_EQ(session.downloadUrl(LoopbackHttpServer::closedUrl() + "/x.zrk"), "");
    // A body longer than the limit is given up.
    server.set("/db/huge.zrk", {200, body});
    session.setDownloadLimit(1000);
    EXPECT_EQ(session.downloadUrl(server.url() + "/db/huge.zrk"), "");
    session.setDownloadLimit(body.size());
    EXPECT_EQ(session.downloadUrl(server.url() + "/db/huge.zrk"), tmpFolder() + "/huge.zrk");
    std::filesystem::remove(tmpFolder() + "/huge.zrk");
    EXPECT_EQ(filesIn(tmpFolder()),
              (std::vector<std::string>{"....evil.ged", "family (1).ged", "family.ged"}));
}

TEST_F(SessionTest, ADatabaseOpensFromTheWeb) {
    KelDatabaseInstance db;
    db.setName("Remote");
    db.setPath(dir.file("remote.zrk"));
    ASSERT_TRUE(KelRepository::instance()->write(db, "ZRK"));
    server.set("/data/remote.zrk", {200, readFile(dir.file("remote.zrk"))});
    const std::uint32_t dbid = model()->openDatabase(server.url() + "/data/remote.zrk");
    ASSERT_NE(dbid, 0u);
    EXPECT_EQ(model()->getDatabases().getDatabase(dbid).getName(), "Remote");
    EXPECT_EQ(filesIn(tmpFolder()), std::vector<std::string>{"remote.zrk"});
}

// A database opened from a web address downloads beside the window: the
// window keeps running, a dialog shows the progress and offers Cancel, a
// trickling body ends at the time limit, and nothing of a cancelled, failed
// or killed download stays in the download folder. Against servers on the
// loopback address that trickle, never answer or cut the connection.
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

void setSetting(const char* key, const std::string& value) {
    QSettings(QSettings::NativeFormat, QSettings::UserScope, "Tarnel", "ZO-RAK Razezira")
        .setValue(QString("Settings/") + key, QString::fromStdString(value));
}

// What the window showed while a download ran, and when its Cancel was
// clicked. The watch clicks Cancel once the dialog has been up for
// cancelAfter (never when it is zero), with forProgress only once it has
// shown bytes received (or after a long while, for the test to fail rather
// than hang); with only, just in the dialog of the download whose text holds
// it.
class DownloadWatch {
public:
    explicit DownloadWatch(milliseconds cancelAfter, const QString& only = QString(),
                           bool forProgress = false) {
        QObject::connect(&timer, &QTimer::timeout, [this, cancelAfter, only, forProgress] {
            auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
            if (!dialog || dialog->objectName() != "download") return;
            const auto* label = dialog->findChild<QLabel*>();
            if (!only.isEmpty() && !(label && label->text().contains(only))) return;
            if (!shown) shownAt = Clock::now();
            shown = true;
            if (label) {
                text = label->text();
                plain = label->textFormat() == Qt::PlainText || !Qt::mightBeRichText(text);
            }
            if (auto* received = dialog->findChild<QLabel*>("received"))
                if (received->isVisible() && !received->text().isEmpty())
                    progress = received->text();
            const bool waited = !forProgress || !progress.isEmpty() ||
                                Clock::now() - shownAt >= std::chrono::seconds(60);
            if (cancelAfter.count() > 0 && !cancelled && waited &&
                Clock::now() - shownAt >= cancelAfter) {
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
    QString text;        // the dialog's text
    bool plain = false;  // shown as its characters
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
    LoopbackHttpServer::Reply unsized = trickling(4000);
    unsized.unsized = true;
    const Case cases[] = {{"never answers", silent, false},
                          {"trickles", trickling(4000), true},
                          {"trickles without a size", unsized, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // An address from a page or a file may hold markup: shown as text.
        const std::string url =
            server.url() + "/db/remote.zrk" + (c.progresses ? "" : "?<b>bold</b>");
        server.set("/db/remote.zrk", c.reply);
        messenger.errors.clear();
        DownloadWatch watch(milliseconds(800), QString(), c.progresses);
        EXPECT_FALSE(openByFileOpen(url));
        EXPECT_TRUE(watch.shown) << "the window waited for the download";
        EXPECT_TRUE(watch.plain) << watch.text.toStdString();
        ASSERT_TRUE(watch.cancelled);
        // Bounds far above the second it takes, far below the server's
        // half minute: a loaded machine cannot break them.
        EXPECT_LT(Clock::now() - watch.cancelledAt, std::chrono::seconds(8))
            << "the window waited after Cancel";
        kelEndWebTransfers();
        const auto ended = Clock::now() - watch.cancelledAt;
        EXPECT_LT(ended, std::chrono::seconds(10)) << "the download went on after Cancel";
        RecordProperty(std::string("cancelled_ms_") + (c.progresses ? "trickle" : "silent"),
                       static_cast<int>(std::chrono::duration_cast<milliseconds>(ended).count()));
        if (c.progresses) {
            EXPECT_FALSE(watch.progress.isEmpty());
        }
        // The user's own Cancel is no failure to tell about.
        EXPECT_EQ(messenger.errors, std::vector<std::string>{});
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
        const char* why;
    };
    const Case cases[] = {{"/db/trickles.zrk", trickling(400), "not done in 2 s"},
                          {"/db/cut.zrk", cut, "the connection ended before the whole file came"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        const std::string url = server.url() + c.path;
        server.set(c.path, c.reply);
        messenger.errors.clear();
        const auto started = Clock::now();
        DownloadWatch watch(milliseconds(0));
        EXPECT_FALSE(openByFileOpen(url));
        EXPECT_LT(Clock::now() - started, std::chrono::seconds(10));
        EXPECT_EQ(messenger.errors,
                  std::vector<std::string>{"Cannot download " + url + ": " + c.why + "."});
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

// The databases of a workspace at web addresses download as the workspace
// opens at the start: the one whose server hangs is cancelled and shows as
// not loaded, the other opens.
TEST_F(DownloadTest, AWorkspaceEntryOnTheWebDownloadsBesideTheWindow) {
    LoopbackHttpServer::Reply silent;
    silent.stall = true;
    server.set("/db/hangs.zrk", silent);
    server.set("/db/named.zrk", {200, zrkBody("Named")});
    const std::string named = server.url() + "/db/named.zrk";
    const std::string hangs = server.url() + "/db/hangs.zrk";
    const std::string workspace =
        dir.write("web.zrw",
                  "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n<workspace "
                  "version=\"1.0\"><databases><db id=\"1\" path=\"" +
                      named + "\" active=\"true\"/><db id=\"2\" path=\"" + hangs +
                      "\"/></databases><views/><profiles/><filters/></workspace>\n");
    {
        DownloadWatch watch(milliseconds(500), "hangs.zrk");
        restart(workspace);
        EXPECT_TRUE(watch.cancelled);
    }
    const KelDatabaseGroup& group = model()->getDatabases();
    const std::uint32_t cancelled = group.findDatabaseByPath(hangs);
    ASSERT_NE(cancelled, 0u);
    EXPECT_TRUE(group.getDatabase(cancelled).isUnloaded());
    const std::uint32_t opened = group.findDatabaseByPath(named);
    ASSERT_NE(opened, 0u);
    EXPECT_FALSE(group.getDatabase(opened).isUnloaded());
    EXPECT_EQ(group.getDatabase(opened).getName(), "Named");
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
                          {"soon", CKel3App::DEFAULT_DOWNLOAD_SECONDS},
                          {"99999999999", CKel3App::MAX_DOWNLOAD_SECONDS}};
    for (const Case& c : cases) {
        setSetting("download-seconds", c.value);
        EXPECT_EQ(CKel3App::getDownloadSeconds(), c.seconds) << c.value;
    }
    EXPECT_GE(CKel3App::DEFAULT_DOWNLOAD_SECONDS, 60);
    // The longest limit is one the transfer still keeps.
    CURL* curl = curl_easy_init();
    ASSERT_NE(curl, nullptr);
    EXPECT_EQ(curl_easy_setopt(curl, CURLOPT_TIMEOUT, CKel3App::MAX_DOWNLOAD_SECONDS), CURLE_OK);
    EXPECT_NE(curl_easy_setopt(curl, CURLOPT_TIMEOUT, CKel3App::MAX_DOWNLOAD_SECONDS + 1),
              CURLE_OK);
    curl_easy_cleanup(curl);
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

// A download that fails says why: the server's status, a server that is
// down, one that accepts and sends nothing within the limit.
TEST_F(DownloadTest, AFailedDownloadSaysWhy) {
    auto* session = dynamic_cast<KelInternetSession*>(model()->getInternetSession());
    ASSERT_NE(session, nullptr);
    session->setTimeouts(15, 1, 30);
    LoopbackHttpServer::Reply silent;
    silent.stall = true;
    server.set("/db/missing.zrk", {404, "Not here"});
    server.set("/db/silent.zrk", silent);
    struct Case {
        std::string url;
        const char* why;
    };
    const Case cases[] = {
        {server.url() + "/db/missing.zrk", "the server answered with status 404"},
        {LoopbackHttpServer::closedUrl() + "/db/down.zrk", "the server refused the connection"},
        {server.url() + "/db/silent.zrk", "nothing came from the server for 1 s"},
        {server.url() + "/db/", "the address names no file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        messenger.errors.clear();
        EXPECT_FALSE(openByFileOpen(c.url));
        EXPECT_EQ(messenger.errors,
                  std::vector<std::string>{"Cannot download " + c.url + ": " + c.why + "."});
        EXPECT_EQ(filesIn(folder), std::vector<std::string>{});
    }
}

// A user name and password written into an address reach the server, never
// a message or the download window.
TEST_F(DownloadTest, AFailedDownloadShowsNoPasswordOfItsAddress) {
    const struct {
        const char* url;
        const char* shown;
    } forms[] = {
        {"http://user:secret@host/a.zrk", "http://host/a.zrk"},
        {"https://user@host:8080/a.zrk", "https://host:8080/a.zrk"},
        {"http://host/a@b.zrk", "http://host/a@b.zrk"},
        {"http://host?q=a@b", "http://host?q=a@b"},
        {"http://a:b@c@host", "http://host"},
    };
    for (const auto& f : forms)
        EXPECT_EQ(kelShownUrl(f.url), f.shown) << f.url;

    server.set("/db/missing.zrk", {404, "Not here"});
    const std::string shown = server.url() + "/db/missing.zrk";
    ASSERT_EQ(shown.rfind("http://", 0), 0u);
    const std::string url = "http://user:secret@" + shown.substr(7);
    // Nor the trace and the log, written here at every level.
    TempDir traces;
    QYIO::close();
    QYIO::init(false, true, traces.file("debug.trc"), "", traces.file("zo-rak.log"), true);
    DownloadWatch watch(milliseconds(0));
    EXPECT_FALSE(openByFileOpen(url));
    EXPECT_EQ(messenger.errors, std::vector<std::string>{"Cannot download " + shown +
                                                         ": the server answered with status 404."});
    EXPECT_FALSE(watch.text.contains("secret")) << watch.text.toStdString();
    *QYIO::out() << flush;
    *QYIO::log() << flush;
    for (const char* file : {"debug.trc", "zo-rak.log"}) {
        const std::string text = readFile(traces.file(file));
        EXPECT_NE(text.find(shown), std::string::npos) << file;
        EXPECT_EQ(text.find("secret"), std::string::npos) << file << ":\n" << text;
    }
}
