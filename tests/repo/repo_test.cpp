/*
 * Opens, saves, reloads and closes databases through the one shared application and repository,
 * and checks what success and failure leave in memory, on disk and in the messages. The fixture
 * gives each test a temporary home folder, a messenger that answers questions and keeps what the
 * user is told, and a listener that keeps notifications. Openings through the application give a
 * dbid for later lookups; other checks hand a database of their own straight to the repository. A
 * fake session takes the place of the network and writes its downloads below the home folder.
 */
#include "kel/io/repository.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <list>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "kel/gis/gisobj.h"
#include "kel/model/dbinst.h"
#include "kel/model/inetsession.h"
#include "kel/model/kapp.h"
#include "kel/model/kobject.h"
#include "kel/model/ktree.h"
#include "kel/model/ovcache.h"
#include "noxcore/noxpath.h"
#include "noxcore/noxthread.h"
#include "noxcore/portable.h"
#include "qycore/qyio.h"
#include "support/recmessenger.h"
#include "support/tempdir.h"

namespace {

// Three persons and one family. The family record is no person, so a reading of the whole file
// gives 3 from persons(), the number the tests use to tell a full reading from a failed one, which
// gives 0.
const char* const kFamily =
    "0 HEAD\n1 SOUR ZORAK\n1 CHAR UTF-8\n"
    "0 @I1@ INDI\n1 NAME Jean /Dupont/\n1 SEX M\n1 BIRT\n2 DATE 12 MAR 1850\n2 PLAC Paris\n"
    "0 @I2@ INDI\n1 NAME Marie /Martin/\n1 SEX F\n"
    "0 @I3@ INDI\n1 NAME Paul /Dupont/\n1 SEX M\n"
    "0 @F1@ FAM\n1 HUSB @I1@\n1 WIFE @I2@\n1 MARR\n2 DATE 1875\n1 CHIL @I3@\n"
    "0 TRLR\n";

std::size_t persons(KelDatabaseInstance& db) {
    return db.getObjectClass(KelClassId::PERSON).getObjectMap().size();
}

// Serves fixed contents, written where a real session writes them.
class FakeSession : public AbstractKelInternetSession {
public:
    std::string readUrl(const std::string& url, std::size_t maxBytes) override {
        const auto it = files.find(url);
        return it == files.end() ? std::string() : it->second.substr(0, maxBytes);
    }
    std::string downloadUrl(const std::string& url) override {
        // Noted before anything can fail, so requested also lists downloads that throw or find no
        // file.
        requested.push_back(url);
        // Runs before the throw and before the file is written; it may itself leave by an
        // exception, and then nothing is written.
        if (during) during();
        if (throws) throw std::runtime_error("connection reset");
        const auto it = files.find(url);
        const std::string path = kelDownloadPath(KelApplication::instance()->getHomeDir(), url);
        if (it == files.end() || path.empty()) return std::string();
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        writeFile(path, it->second);
        return path;
    }
    std::map<std::string, std::string> files;
    std::vector<std::string> requested;
    bool throws = false;
    void (*during)() = nullptr;  // called inside every download
};

class RecordingListener : public KelListener {
public:
    void update(const std::list<KelNotification>& queue, KelListener*) override {
        // Keeps just the operation and the dbid of each notification, in queue order; the entries
        // add up over several dispatches until dispatched() clears them.
        for (const KelNotification& n : queue)
            seen.push_back({n.getOp(), n.getId().getDbid()});
    }
    std::vector<std::pair<std::int32_t, std::uint32_t>> seen;
};

class RepositoryTest : public ::testing::Test {
protected:
    void SetUp() override {
        app = KelApplication::instance();
        app->setHomeDir(dir.str());
        // The application gets the address of a member, so TearDown has to take it out again
        // before the fixture is destroyed.
        app->addListener(&listener, true);
    }
    void TearDown() override { app->removeListener(&listener); }
    KelDatabaseInstance& db(std::uint32_t dbid) { return app->getDatabases().getDatabase(dbid); }
    std::vector<std::pair<std::int32_t, std::uint32_t>> dispatched() {
        // Cleared first, so the result shows one dispatch. That dispatch also delivers what
        // earlier calls left in the queue, which is why a test may call this just to empty it.
        listener.seen.clear();
        app->dispatch();
        return listener.seen;
    }

    TempDir dir;
    RecordingMessenger messenger{true};
    RecordingListener listener;
    KelApplication* app = nullptr;
};

using Seen = std::vector<std::pair<std::int32_t, std::uint32_t>>;

// The cases show the order of the steps: the last component is taken first and its escapes are
// decoded after that. So a%2F..%2F..%2Fetc%2Fpasswd is one component; decoded it is
// a/../../etc/passwd, and without its slashes a....etcpasswd. Backslashes and control characters
// are dropped as well, but a NUL refuses the whole name, and so does a result of nothing, one dot
// or two dots. A percent sign without two hex digits stays as it is.
TEST(DownloadName, KeepsThePlainLastComponentOnly) {
    const std::pair<const char*, const char*> cases[] = {
        {"http://host/a/b/tree.zrk", "tree.zrk"},
        {"https://host/tree.ged?id=3#top", "tree.ged"},
        {"http://host/my%20tree.ged", "my tree.ged"},
        {"http://host/a%2F..%2F..%2Fetc%2Fpasswd", "a....etcpasswd"},
        {"http://host/x/%2e%2e", ""},
        {"http://host/x/..", ""},
        {"http://host/x/.", ""},
        {"http://host/", ""},
        {"http://host/evil%00.zrk", ""},
        {"http://host/%5C..%5Cwin.ini", "..win.ini"},
        {"http://host/a%0A%1B%5B31mb%7F.zrk", "a[31mb.zrk"},
        {"http://host/%0A", ""},
        {"http://host/100%", "100%"},
        {"http://host/a%zz.ged", "a%zz.ged"},
        {"http://host/a%4", "a%4"},
        {"http://host/%41", "A"},
    };
    for (const auto& [url, name] : cases) {
        EXPECT_EQ(kelDownloadFileName(url), name) << url;
    }
    EXPECT_EQ(kelDownloadPath("/home/k", "http://h/t.ged"), "/home/k/web/tmp/t.ged");
    EXPECT_EQ(kelDownloadPath("/home/k/", "http://h/.."), "");
}

TEST_F(RepositoryTest, OpensGedcomAndDatabaseFilesByPathAndFileUrl) {
    const std::string ged = dir.write("family.ged", kFamily);
    const std::uint32_t first = app->openDatabase(ged);
    ASSERT_NE(first, 0u);
    EXPECT_EQ(app->getCurrentDbid(), first);
    EXPECT_EQ(persons(db(first)), 3u);
    EXPECT_FALSE(db(first).isModified());
    EXPECT_FALSE(db(first).isUnloaded());
    // A path that is already open gives 0, unlike a file that cannot be read, which still gets a
    // dbid.
    EXPECT_EQ(app->openDatabase(ged), 0u);  // already open
    ASSERT_EQ(messenger.errors.size(), 1u);
    EXPECT_EQ(messenger.errors[0], "Database (" + ged + ") is already open.");

    // Saved as a database file, then opened by its file URL.
    db(first).setPath(dir.file("family copy.zrk"));
    ASSERT_TRUE(KelRepository::instance()->write(db(first), "ZRK"));
    // The save changes the format on record: what was read as GEDCOM now counts as a database
    // file.
    EXPECT_EQ(db(first).getFormat(), "ZRK (1.3)");
    const std::uint32_t second = app->openDatabase(toFileUrl(dir.file("family copy.zrk")));
    ASSERT_NE(second, 0u);
    EXPECT_FALSE(db(second).isUnloaded());
    EXPECT_EQ(persons(db(second)), 3u);
    EXPECT_EQ(app->getCurrentDbid(), second);
    // Both bear the same unique name: the second is renamed.
    EXPECT_EQ(db(second).getName(), db(first).getName() + "/1");
    ASSERT_EQ(messenger.warnings.size(), 1u);
    EXPECT_NE(messenger.warnings[0].find("Change unique name as " + db(second).getName() + "."),
              std::string::npos);

    // A GEDCOM file by its file URL, and with the extension in capitals.
    const std::string upper = dir.write("UPPER.GED", kFamily);
    const std::uint32_t third = app->openDatabase(toFileUrl(upper));
    EXPECT_EQ(persons(db(third)), 3u);
    EXPECT_FALSE(db(third).isUnloaded());
}

TEST_F(RepositoryTest, RemoteFileIsDownloadedIntoTheHomeFolder) {
    FakeSession session;
    session.files["https://example.org/trees/remote.ged"] = kFamily;
    app->setInternetSession(&session);
    const std::uint32_t dbid = app->openDatabase("https://example.org/trees/remote.ged");
    ASSERT_NE(dbid, 0u);
    EXPECT_EQ(session.requested, std::vector<std::string>{"https://example.org/trees/remote.ged"});
    EXPECT_TRUE(std::filesystem::exists(dir.file("web/tmp/remote.ged")));
    EXPECT_EQ(persons(db(dbid)), 3u);
    // The path stays the URL and does not become that of the copy in web/tmp; a save to such a
    // path is refused, as SavesToTheFileOfAFileUrl shows.
    EXPECT_EQ(db(dbid).getPath(), "https://example.org/trees/remote.ged");

    // A URL whose name would leave the folder is not fetched to a file.
    const std::uint32_t bad = app->openDatabase("https://example.org/x/%2e%2e");
    EXPECT_TRUE(db(bad).isUnloaded());
    EXPECT_EQ(persons(db(bad)), 0u);
    EXPECT_NE(app->getCurrentDbid(), bad);
}

TEST_F(RepositoryTest, FailedReadKeepsNothing) {
    FakeSession session;
    session.throws = true;
    // Makes a folder with the ending of a data file and returns its path, so that the reader
    // chosen by the ending meets something it cannot read as a file.
    const auto folder = [this](const std::string& name) {
        std::filesystem::create_directories(dir.file(name));
        return dir.file(name);
    };
    struct Case {
        const char* what;
        std::string path;
        bool withSession;
    } cases[] = {
        {"broken database file", dir.write("broken.zrk", "<database version=\"1.3\"><event"),
         false},
        {"not a database", dir.write("text.zrk", "plain words"), false},
        {"missing file", dir.file("absent.ged"), false},
        {"no internet session", "http://example.org/a.zrk", false},
        {"session throws", "http://example.org/b.zrk", true},
        {"a GEDCOM file named .zrk", dir.write("family.zrk", kFamily), false},
        {"a database file named .ged",
         dir.write("database.ged", "<?xml version=\"1.0\"?>\n<database version=\"1.3\"/>\n"),
         false},
        {"an empty .ged", dir.write("empty.ged", ""), false},
        {"a binary .ged", dir.write("binary.ged", std::string("\x89PNG\r\n\x1A\n\0\0\0\r", 12)),
         false},
        {"an empty .zrk", dir.write("empty.zrk", ""), false},
        {"a folder named .ged", folder("folder.ged"), false},
        {"a folder named .zrk", folder("folder.zrk"), false},
        {"another scheme", "ftp://example.org/c.ged", true},
    };
    // The ending of the name picks the reader, and there is no second try by content: GEDCOM text
    // named .zrk fails, and so does XML named .ged. The files and folders were made while the
    // table was filled, so they exist before the first case.
    for (const Case& c : cases) {
        // Cleared for each case, or the check for an error below could pass on a message of the
        // case before.
        messenger.errors.clear();
        app->setInternetSession(c.withSession ? &session : nullptr);
        const std::uint32_t before = app->getCurrentDbid();
        const std::uint32_t dbid = app->openDatabase(c.path);
        ASSERT_NE(dbid, 0u) << c.what;
        KelDatabaseInstance& failed = db(dbid);
        EXPECT_FALSE(messenger.errors.empty()) << c.what;
        EXPECT_TRUE(failed.isUnloaded()) << c.what;
        EXPECT_FALSE(failed.isModified()) << c.what;
        EXPECT_FALSE(failed.isNew()) << c.what;
        EXPECT_EQ(persons(failed), 0u) << c.what;
        EXPECT_TRUE(failed.getEvents().empty()) << c.what;
        EXPECT_EQ(app->getCurrentDbid(), before) << c.what;
    }
    // The broken file is still what it was; only http and https were fetched.
    EXPECT_EQ(readFile(dir.file("broken.zrk")), "<database version=\"1.3\"><event");
    // The ftp case had a session too, yet the session was not asked for it.
    EXPECT_EQ(session.requested, std::vector<std::string>{"http://example.org/b.zrk"});
}

// Reads one database again and again, each read guarded as a thread body
// guards its work; only a thread exit that comes through ends the loop.
class ReadingThread : public NoxThread {
public:
    explicit ReadingThread(KelDatabaseInstance& database) : database(database) {}
    void begin() override {
        // The rounds show a swallowed exit: if a read kept it, the loop would go on, ask for
        // further downloads and at last set afterLoop.
        for (int round = 0; round < 50; ++round) {
            try {
                KelRepository::instance()->read(database, nullptr);
            } catch (const QyThreadExit&) {
                // Has to stand before the general handler, which would otherwise take the exit
                // like any other failure and let the loop go on.
                throw;
            } catch (...) {
            }
        }
        afterLoop = true;
    }
    KelDatabaseInstance& database;
    std::atomic<bool> inDownload{false};
    std::atomic<bool> afterLoop{false};
};

// The hook during is a plain function pointer, so its lambda cannot capture the thread and finds
// it here. Set before start(), because the download can begin at once after it.
ReadingThread* g_reading = nullptr;

TEST_F(RepositoryTest, AThreadAskedToStopDuringADownloadStops) {
    FakeSession session;
    // Runs on the reading thread, in the middle of the download: it reports that it is there,
    // waits for the request and then leaves by exit(), whose exception has to pass through the
    // read and the loop.
    session.during = [] {
        // The owner asks for the stop while the read waits on the network.
        g_reading->inDownload = true;
        while (!g_reading->isStopRequested())
            NoxSleepMillis(1);
        g_reading->exit();
    };
    app->setInternetSession(&session);
    KelDatabaseInstance database("remote", 0);
    database.setPath("https://example.org/trees/remote.ged");
    ReadingThread thread(database);
    g_reading = &thread;
    thread.start();
    // About 20 seconds of waiting at 1 ms a turn, then the assertion below fails instead of the
    // test hanging here.
    for (int i = 0; i < 20000 && !thread.inDownload; ++i)
        NoxSleepMillis(1);
    ASSERT_TRUE(thread.inDownload.load());
    // Asked for only now, so the stop is sure to meet a read that is inside the download.
    thread.requestStop();
    for (int i = 0; i < 20000 && !thread.isStopped(); ++i)
        NoxSleepMillis(1);
    ASSERT_TRUE(thread.isStopped());
    EXPECT_FALSE(thread.afterLoop.load()) << "the read swallowed the thread exit";
    EXPECT_EQ(session.requested.size(), 1u);
    // The text behind the check is built only on failure, so front() is not called on the empty
    // list. A stop is no failure to tell the user about.
    EXPECT_TRUE(messenger.errors.empty()) << messenger.errors.front();
    EXPECT_TRUE(database.isUnloaded());
    EXPECT_FALSE(database.isModified());
    g_reading = nullptr;
}

// Every file below the folder, relative to it.
std::vector<std::string> filesBelow(const std::filesystem::path& folder) {
    std::vector<std::string> out;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder))
        if (!entry.is_directory()) out.push_back(entry.path().lexically_relative(folder).string());
    std::sort(out.begin(), out.end());
    return out;
}

TEST_F(RepositoryTest, RemoteNamesStayInTheDownloadFolder) {
    FakeSession session;
    app->setInternetSession(&session);
    // In the first case the last component decodes to ../../../escape.ged; without its slashes the
    // three pairs of dots run together into ......escape.ged, a plain name in the folder. Dot
    // segments further up in the URL, as in the one for plain.ged, have no effect, since only the
    // last component counts.
    struct Case {
        const char* url;
        const char* saved;  // below web/tmp; empty when nothing may be read
    } cases[] = {
        {"https://example.org/a/..%2F..%2F..%2Fescape.ged", "......escape.ged"},
        {"https://example.org/%2e%2e%2f%2e%2e%2fup.ged", "....up.ged"},
        {"https://example.org/a%5C..%5C..%5Cback.ged", "a....back.ged"},
        {"https://example.org/a/b/../../plain.ged", "plain.ged"},
        {"HTTPS://EXAMPLE.ORG/CAPS.GED", "CAPS.GED"},
        {"https://example.org/part.ged#top", "part.ged"},
        {"https://example.org/query.ged?id=../../x", "query.ged"},
        {"https://example.org/x/%2e%2e", ""},
        {"https://example.org/x/..", ""},
        {"https://example.org/", ""},
        {"https://example.org/nul%00.ged", ""},
    };
    for (const Case& c : cases) {
        // The session has contents for the refused URLs as well, so a failure there comes from the
        // name and not from a missing file.
        session.files[c.url] = kFamily;
        messenger.errors.clear();
        const std::uint32_t dbid = app->openDatabase(c.url);
        ASSERT_NE(dbid, 0u) << c.url;
        if (*c.saved) {
            EXPECT_FALSE(db(dbid).isUnloaded()) << c.url;
            // Read as GEDCOM: the extension of the URL's name decides.
            EXPECT_EQ(persons(db(dbid)), 3u) << c.url;
            EXPECT_TRUE(std::filesystem::exists(dir.file(std::string("web/tmp/") + c.saved)))
                << c.url;
        } else {
            EXPECT_TRUE(db(dbid).isUnloaded()) << c.url;
            // Compared as a whole list: one message, and no second one from a reader that was
            // started all the same.
            EXPECT_EQ(messenger.errors,
                      std::vector<std::string>{"Cannot download " + std::string(c.url) + "."});
        }
        ASSERT_TRUE(app->closeDatabase(dbid, true));
    }
    // rfind with a start of 0 can match only at the very beginning, so this asks whether the path
    // starts with web/tmp/. It looks at the whole home folder after the last case, to catch a file
    // that one of them put elsewhere.
    for (const std::string& file : filesBelow(dir.path()))
        EXPECT_EQ(file.rfind("web/tmp/", 0), 0u) << file;
}

TEST_F(RepositoryTest, ALocalNameWithASchemeMarkIsAFile) {
    // Writes into a folder named odd: and opens it with two slashes, which the file system takes
    // as one. The path then holds :// but does not begin with a scheme, so it must not go to the
    // internet session.
    dir.write("odd:/x.ged", kFamily);
    const std::uint32_t dbid = app->openDatabase(dir.file("odd://x.ged"));
    EXPECT_FALSE(db(dbid).isUnloaded());
    EXPECT_EQ(persons(db(dbid)), 3u);
}

TEST_F(RepositoryTest, SavesToTheFileOfAFileUrl) {
    KelRepository& repository = *KelRepository::instance();
    for (const char* name : {"by url.zrk", "by url.ged"}) {
        const std::string file = dir.write(name, kFamily);
        // At this point the file holds GEDCOM text under either name. For .zrk that would not be
        // read, so a database file is made in its place from source.ged.
        if (std::string(name).find(".zrk") != std::string::npos) {
            KelDatabaseInstance source("", 91);
            source.setPath(dir.write("source.ged", kFamily));
            ASSERT_TRUE(repository.read(source));
            source.setPath(file);
            ASSERT_TRUE(repository.write(source, "ZRK"));
        }
        const std::string before = readFile(file);
        const std::uint32_t dbid = app->openDatabase(toFileUrl(file));
        ASSERT_FALSE(db(dbid).isUnloaded()) << name;
        KelObject* someone =
            db(dbid).getObjectClass(KelClassId::PERSON).getObjectMap().begin()->second;
        someone->setName(app->getCurrentLanguage(), L"Renamed");
        db(dbid).setModified();
        // An empty format stands for the database's own, so each file is saved in the format it
        // was read in.
        EXPECT_TRUE(repository.write(db(dbid), "")) << name;
        EXPECT_FALSE(db(dbid).isModified()) << name;
        EXPECT_NE(readFile(file), before) << name;
        EXPECT_NE(readFile(file).find("Renamed"), std::string::npos) << name;
        ASSERT_TRUE(app->closeDatabase(dbid, true));
    }
    // Relative to the working folder: this is where a save that took the URL for a path would
    // write.
    EXPECT_FALSE(std::filesystem::exists("file:"));

    // A database read from the web is saved only to a local file.
    KelDatabaseInstance remote("", 92);
    remote.setPath("https://example.org/tree.zrk");
    messenger.errors.clear();
    EXPECT_FALSE(repository.write(remote, "ZRK"));
    EXPECT_TRUE(remote.isModified());
    EXPECT_EQ(messenger.errors,
              std::vector<std::string>{"Cannot save https://example.org/tree.zrk: a database is "
                                       "saved to a local file only."});
    EXPECT_FALSE(std::filesystem::exists("https:"));
}

TEST_F(RepositoryTest, SavesBothFormatsWholeOrNotAtAll) {
    const std::uint32_t dbid = app->openDatabase(dir.write("in.ged", kFamily));
    KelDatabaseInstance& database = db(dbid);
    KelRepository& repository = *KelRepository::instance();

    database.setPath(dir.file("out.ged"));
    database.setModified();
    ASSERT_TRUE(repository.write(database, "GEDCOM"));
    EXPECT_FALSE(database.isModified());
    EXPECT_EQ(database.getFormat(), "GEDCOM (5.5)");
    database.setPath(dir.file("out.zrk"));
    ASSERT_TRUE(repository.write(database, "ZRK"));
    // The database's own format when none is given.
    database.setModified();
    ASSERT_TRUE(repository.write(database, ""));
    EXPECT_FALSE(database.isModified());

    // Read back, both.
    for (const char* name : {"out.ged", "out.zrk"}) {
        KelDatabaseInstance back("", 90);
        back.setPath(dir.file(name));
        EXPECT_TRUE(repository.read(back)) << name;
        EXPECT_EQ(persons(back), 3u) << name;
    }
    // The whole folder is listed, so a temporary file left behind by a save would show up here.
    std::vector<std::string> files;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
        files.push_back(entry.path().filename().string());
    std::sort(files.begin(), files.end());
    EXPECT_EQ(files, (std::vector<std::string>{"in.ged", "out.ged", "out.zrk"}));

    // Failures leave the database modified and the target as it was.
    const std::string kept = readFile(dir.file("out.ged"));
    struct Case {
        const char* what;
        std::string path;
        std::string format;
    } cases[] = {
        {"GEDCOM into a missing folder", dir.file("no/such/out.ged"), "GEDCOM"},
        {"database file into a missing folder", dir.file("no/such/out.zrk"), "ZRK"},
        {"unknown format", dir.file("out.ged"), "CSV"},
        {"no path", "", "ZRK"},
    };
    for (const Case& c : cases) {
        // Cleared first: if the database is modified afterwards, it is the failed save that marked
        // it.
        database.clearModified();
        database.setPath(c.path);
        EXPECT_FALSE(repository.write(database, c.format)) << c.what;
        EXPECT_TRUE(database.isModified()) << c.what;
        // A save does not make the folders that are missing on the way to its target.
        EXPECT_FALSE(std::filesystem::exists(dir.file("no"))) << c.what;
    }
    EXPECT_EQ(readFile(dir.file("out.ged")), kept);

    // A GEDCOM file of another program that the export holds whole asks
    // nothing; one that leaves something out asks first, and no keeps the
    // file away.
    database.setPath(dir.file("other.ged"));
    database.getProperties().set("source", KelPropertyValue(QyValue("PAF"), true, false, false),
                                 true);
    // With no as the answer, the save succeeds only if no question is asked.
    messenger.answer = false;
    EXPECT_TRUE(repository.write(database, "GEDCOM"));
    EXPECT_TRUE(messenger.questions.empty());
    database.setPath(dir.file("lossy.ged"));
    // An object of kind WORK is what the GEDCOM export leaves out here, so the same save now asks.
    database.createObject(KelUIdent(0, KelLIdent(0, KelObjectKind::WORK)));
    EXPECT_FALSE(repository.write(database, "GEDCOM"));
    EXPECT_EQ(messenger.questions.size(), 1u);
    // declined() tells a save that the user turned down from one that failed.
    EXPECT_TRUE(repository.declined());
    EXPECT_TRUE(database.isModified());
    EXPECT_FALSE(std::filesystem::exists(dir.file("lossy.ged")));
}

// Files of the older versions, and a current one without its database
// properties, name no format: the database saves as the current version
// with File > Save, before and after a Save As.
TEST_F(RepositoryTest, OlderFilesSaveInTheCurrentFormat) {
    const std::string head = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    struct Case {
        const char* what;
        std::string content;
    } cases[] = {
        {"1.0", head + "<database name=\"list\" version=\"1.0\"><event id=\"1\"><name lg=\"en\" "
                       "val=\"A\"/><when typ=\"1\"/><time val=\"1789\"/></event></database>\n"},
        {"1.1", head + "<database version=\"1.1\" name=\"old\"><events><event id=\"1\"><name "
                       "lg=\"fr\" val=\"Prise\"/><when typ=\"1\"/><time typ=\"4\" "
                       "year=\"1789\"/></event></events></database>\n"},
        {"1.3 without properties",
         head + "<database uname=\"db\" version=\"1.3\"><group object-type-name=\"event\">"
                "<object id=\"1\"><dating><date-time format=\"ADYYYY\">1789</date-time></dating>"
                "</object></group></database>\n"},
    };
    KelRepository& repository = *KelRepository::instance();
    int n = 0;
    for (const Case& c : cases) {
        const std::string name = "old" + std::to_string(++n);
        const std::uint32_t dbid = app->openDatabase(dir.write(name + ".zrk", c.content));
        ASSERT_NE(dbid, 0u) << c.what;
        KelDatabaseInstance& database = db(dbid);
        ASSERT_EQ(database.getEvents().size(), 1u) << c.what;
        // None of the three files names a format, so this one was filled in by the reading.
        EXPECT_EQ(database.getFormat(), "ZRK (1.3)") << c.what;
        database.setModified();
        EXPECT_TRUE(repository.write(database, "")) << c.what;
        EXPECT_FALSE(database.isModified()) << c.what;
        // Save As, then Save.
        database.setPath(dir.file(name + "-as.zrk"));
        EXPECT_TRUE(repository.write(database, "ZRK")) << c.what;
        database.setModified();
        EXPECT_TRUE(repository.write(database, "")) << c.what;
        EXPECT_EQ(database.getFormat(), "ZRK (1.3)") << c.what;
        // A record without its format learns it from the next Save As.
        database.getProperties().erase("format");
        // The format is given here, so the save works without one on record and puts it back.
        EXPECT_TRUE(repository.write(database, "ZRK")) << c.what;
        EXPECT_EQ(database.getFormat(), "ZRK (1.3)") << c.what;
        for (const std::string& saved : {name + ".zrk", name + "-as.zrk"}) {
            KelDatabaseInstance back("", 90);
            back.setPath(dir.file(saved));
            EXPECT_TRUE(repository.read(back)) << c.what << " " << saved;
            EXPECT_EQ(back.getEvents().size(), 1u) << c.what << " " << saved;
            EXPECT_EQ(back.getFormat(), "ZRK (1.3)") << c.what << " " << saved;
        }
        app->closeDatabase(dbid, true);
    }
    EXPECT_TRUE(messenger.errors.empty());
}

TEST_F(RepositoryTest, EmptyDatabaseIgnoresChanges) {
    KelEmptyDatabase& empty = KelEmptyDatabase::instance();
    // With no database open the current one is this shared object, not a null pointer, so callers
    // can use the result without a test.
    EXPECT_EQ(app->getCurrentDatabase(), &empty);
    empty.setName("x");
    empty.setPath("y");
    empty.setModified();
    KelEvent event;
    EXPECT_EQ(empty.addEvent(event), 0u);
    EXPECT_TRUE(empty.getName().empty());
    EXPECT_TRUE(empty.getPath().empty());
    EXPECT_FALSE(empty.isModified());
    EXPECT_TRUE(empty.getEvents().empty());
}

TEST_F(RepositoryTest, UniqueNamesNeverRepeat) {
    // The file's database is named "A".
    const std::uint32_t source = app->openDatabase(dir.write("a.ged", kFamily));
    // The name is stored in the saved file, so an open of a.zrk below brings the name A with it.
    db(source).setName("A");
    db(source).setPath(dir.file("a.zrk"));
    ASSERT_TRUE(KelRepository::instance()->write(db(source), "ZRK"));
    ASSERT_TRUE(app->closeDatabase(source, true, false));

    const std::vector<std::vector<std::string>> cases = {
        {"A/1", "A"},  // a walk that did not start again gave a second "A/1"
        {"A", "A/1"},
        {"A", "A/2", "A/1"},
        {"B"},
    };
    // Numbers are tried upwards from 1 until a name is free. With A/1 and A open, A is taken, then
    // A/1, so the file gets A/2; with A, A/2 and A/1 open it is A/3, whatever the order they were
    // made in. With only B open, A is free and stays.
    const std::vector<std::string> expected = {"A/2", "A/2", "A/3", "A"};
    for (std::size_t i = 0; i < cases.size(); ++i) {
        app->reset();
        for (const std::string& name : cases[i])
            app->getDatabases().createDatabase(name);
        const std::uint32_t dbid = app->openDatabase(dir.file("a.zrk"));
        EXPECT_EQ(db(dbid).getName(), expected[i]) << i;
        for (const auto& [id, other] : app->getDatabases().getDatabaseMap())
            if (id != dbid) {
                EXPECT_NE(db(id).getName(), db(dbid).getName()) << i;
            }
    }
}

TEST_F(RepositoryTest, ApplicationModelOperationsAndNotifications) {
    const std::int32_t CREATE = KelNotification::CREATE, DELETE = KelNotification::DELETE,
                       STATE = KelNotification::STATE_CHANGED, RELOAD = KelNotification::RELOAD,
                       SELECT = KelNotification::SELECT, RESET = KelNotification::RESET_VIEWS;
    const std::uint32_t fresh = app->newDatabase();
    EXPECT_EQ(app->getCurrentDbid(), fresh);
    EXPECT_TRUE(db(fresh).isNew());
    EXPECT_EQ(dispatched(), (Seen{{CREATE, fresh}, {STATE, fresh}}));

    const std::uint32_t file = app->openDatabase(dir.write("f.ged", kFamily));
    // An open that changes the current database reports the state of both, first of the one that
    // was current and then of the new one.
    EXPECT_EQ(dispatched(), (Seen{{STATE, fresh}, {STATE, file}}));
    app->setCurrentDatabase(file);
    EXPECT_TRUE(dispatched().empty());
    EXPECT_EQ(app->getCurrentDatabase(), &db(file));

    // Selection.
    const KelUIdent someone =
        db(file).getObjectClass(KelClassId::PERSON).getObjectMap().begin()->second->getOid();
    EXPECT_TRUE(app->setSelection(KelSelection(someone)));
    // The result says whether the selection changed; setting the same one again gives false and
    // posts nothing, so one SELECT follows.
    EXPECT_FALSE(app->setSelection(KelSelection(someone)));
    EXPECT_EQ(app->getSelectedObject(), someone);
    EXPECT_EQ(dispatched(), (Seen{{SELECT, file}}));

    // Reload: same dbid, read again.
    db(file).setModified();
    messenger.answer = true;
    EXPECT_TRUE(app->reloadDatabase(file));
    EXPECT_EQ(persons(db(file)), 3u);
    EXPECT_FALSE(db(file).isModified());
    EXPECT_EQ(dispatched(), Seen{});  // RELOAD and RESET_VIEWS went out in the reload's dispatch
    EXPECT_FALSE(app->reloadDatabase(fresh));  // never saved
    EXPECT_EQ(messenger.warnings.back(), "Cannot unload instance of newly created database.");

    // Unload only.
    EXPECT_TRUE(app->reloadDatabase(file, true));
    EXPECT_TRUE(db(file).isUnloaded());
    EXPECT_TRUE(app->reloadDatabase(file, false));
    EXPECT_FALSE(db(file).isUnloaded());

    // Close: the user is asked for the current database and may keep it.
    app->setSelection(KelSelection(someone));
    // Throws away what the selection posted, so that the list after the close holds only what the
    // close sent.
    dispatched();
    messenger.answer = false;
    messenger.questions.clear();
    EXPECT_FALSE(app->closeDatabase(file));
    EXPECT_EQ(messenger.questions,
              std::vector<std::string>{"Do you really wan't to close the active database?"});
    messenger.answer = true;
    EXPECT_TRUE(app->closeDatabase(file));
    EXPECT_FALSE(app->getDatabases().hasDatabase(file));
    // The selected object belonged to the closed database, so the selection goes with it; the
    // SELECT with dbid 0 below reports this.
    EXPECT_FALSE(app->getSelectedObject().isSet());
    EXPECT_EQ(app->getCurrentDbid(), fresh);
    EXPECT_EQ(dispatched(), (Seen{{DELETE, file}, {SELECT, 0}, {STATE, file}, {STATE, fresh}}));
    EXPECT_TRUE(app->closeDatabase(fresh, true));
    EXPECT_EQ(app->getCurrentDbid(), 0u);
    EXPECT_EQ(app->getCurrentDatabase(), &KelEmptyDatabase::instance());
    EXPECT_EQ(dispatched(), (Seen{{DELETE, fresh}, {STATE, fresh}, {STATE, 0}}));
    (void)RELOAD;
    (void)RESET;
}

TEST_F(RepositoryTest, ReloadingTheCurrentDatabase) {
    const std::string path = dir.write("r.ged", kFamily);
    const std::uint32_t dbid = app->openDatabase(path);
    ASSERT_EQ(app->getCurrentDbid(), dbid);
    // Changed on disk: read again under the same dbid, still current.
    writeFile(path, "0 HEAD\n0 @I1@ INDI\n1 NAME Only\n0 TRLR\n");
    EXPECT_TRUE(app->reloadDatabase(dbid));
    EXPECT_EQ(persons(db(dbid)), 1u);
    EXPECT_EQ(app->getCurrentDbid(), dbid);

    // Another open database took its name meanwhile: the reloaded one gets
    // a name of its own.
    const std::string name = db(dbid).getName();
    // createDatabase takes the name as it is, even if it is in use; the renaming is done when a
    // database is read.
    const std::uint32_t other = app->getDatabases().createDatabase(name);
    EXPECT_TRUE(app->reloadDatabase(dbid));
    EXPECT_EQ(db(dbid).getName(), name + "/1");
    EXPECT_EQ(db(other).getName(), name);

    // Broken on disk: reported, nothing kept, still open under its path.
    writeFile(path,
              "\x7F"
              "ELF\x02\x01");
    messenger.errors.clear();
    // The result is true although the file cannot be read: the reload took place, and isUnloaded()
    // tells how the reading ended.
    EXPECT_TRUE(app->reloadDatabase(dbid));
    EXPECT_EQ(messenger.errors.size(), 1u);
    EXPECT_TRUE(db(dbid).isUnloaded());
    EXPECT_EQ(persons(db(dbid)), 0u);
    EXPECT_EQ(db(dbid).getPath(), path);
    // Repaired, it reads again.
    writeFile(path, kFamily);
    EXPECT_TRUE(app->reloadDatabase(dbid));
    EXPECT_EQ(persons(db(dbid)), 3u);
    EXPECT_TRUE(app->closeDatabase(dbid, true));
    EXPECT_EQ(app->getCurrentDbid(), other);
}

// Every item of the application's event tree shows an object of an open
// database (a stale item would point into freed memory).
void expectTreeOfOpenDatabases(KelApplication* app, const char* when) {
    KelEventTree* tree = app->getEventTree();
    ASSERT_NE(tree, nullptr) << when;
    std::size_t items = 0;
    for (const auto& [id, item] : tree->getItems()) {
        KelObject* object = item.getData();
        if (!object) continue;
        ++items;
        // Looks the object up again by its identity and wants the same pointer; an object of a
        // closed database would not be found in the group.
        EXPECT_EQ(app->getDatabases().getObject(object->getOid()), object) << when;
    }
    std::size_t expected = 0;
    for (const auto& [dbid, instance] : app->getDatabases().getDatabaseMap())
        expected += instance.getObjectClass(KelClassId::PERSON).getObjectMap().size();
    // A lower bound only: with persons present the tree must show at least one object, so an empty
    // tree cannot pass the loop above unnoticed.
    EXPECT_GE(items, expected > 0 ? 1u : 0u) << when;
}

TEST_F(RepositoryTest, EventTreeFollowsTheOpenDatabases) {
    const char* const dated =
        "0 HEAD\n0 @I1@ INDI\n1 NAME A\n1 BIRT\n2 DATE 1850\n"
        "0 @I2@ INDI\n1 NAME B\n1 BIRT\n2 DATE 1860\n1 DEAT\n2 DATE 1900\n0 TRLR\n";
    const std::uint32_t first = app->openDatabase(dir.write("one.ged", dated));
    const std::uint32_t second = app->openDatabase(dir.write("two.ged", dated));
    expectTreeOfOpenDatabases(app, "two open");
    EXPECT_FALSE(app->getEventTree()->getItems().empty());

    ASSERT_TRUE(app->closeDatabase(first, true));
    expectTreeOfOpenDatabases(app, "after a close");
    // Both files hold the same persons, so the dbid is what tells an item of the closed one from
    // an item of the open one.
    for (const auto& [id, item] : app->getEventTree()->getItems())
        if (item.getData()) {
            EXPECT_EQ(item.getData()->getOid().getDbid(), second);
        }

    // A reload straight after the tree was built: the group's numbering of
    // the events, which the tree is built from, is made again too.
    ASSERT_TRUE(app->reloadDatabase(second));
    expectTreeOfOpenDatabases(app, "after a reload");
    // The numbering holds pointers to objects, and the reload made those anew; each pointer has to
    // be the one the group gives for that identity.
    for (const auto& [number, object] : app->getDatabases().getEventIndex())
        EXPECT_EQ(app->getDatabases().getObject(object->getOid()), object);
    ASSERT_TRUE(app->reloadDatabase(second, true));
    expectTreeOfOpenDatabases(app, "after an unload");
    ASSERT_TRUE(app->reloadDatabase(second));
    expectTreeOfOpenDatabases(app, "after a second reload");

    const std::uint32_t third = app->openDatabase(dir.write("three.ged", dated));
    expectTreeOfOpenDatabases(app, "after an open");
    app->newDatabase();
    expectTreeOfOpenDatabases(app, "after a new database");

    // An object deleted through a notification.
    const KelUIdent person =
        db(third).getObjectClass(KelClassId::PERSON).getObjectMap().begin()->second->getOid();
    // Asks for the tree before the deletion, so that the deletion has to take the item out of a
    // tree that exists.
    app->getEventTree();
    app->post(KelNotification(KelNotification::DELETE, person, KelUIdent(), true));
    app->dispatch();
    EXPECT_EQ(app->getDatabases().getObject(person), nullptr);
    expectTreeOfOpenDatabases(app, "after a deletion");

    app->reset();
    expectTreeOfOpenDatabases(app, "after a reset");
    EXPECT_TRUE(app->getEventTree()->getItems().empty());
}

TEST_F(RepositoryTest, DumpAndReset) {
    const std::uint32_t dbid = app->openDatabase(dir.write("d.ged", kFamily));
    KelOVCacheRepository::instance()->create(KelViewKey("evv", 3));
    std::ostringstream text;
    {
        QyOstream out;
        out.bind(&text);
        out.enable();
        EXPECT_EQ(&app->dump(out), &out);
    }
    const std::string dump = text.str();
    const std::string head = std::string(60, '=') +
                             "\nZO-RAK Razezira 1.1.1.2,active dbid=" + std::to_string(dbid) + "\n";
    EXPECT_EQ(dump.substr(0, head.size()), head) << dump;
    EXPECT_NE(dump.find("Database group: sz=1"), std::string::npos) << dump;
    EXPECT_NE(dump.find("dbid=" + std::to_string(dbid) + ",name=\""), std::string::npos) << dump;
    EXPECT_NE(dump.find("Cache repository:\nkey: [evv,3]"), std::string::npos) << dump;
    EXPECT_EQ(dump.substr(dump.size() - 61), std::string(60, '=') + "\n") << dump;

    // A reset closes everything and drops the caches.
    app->reset();
    EXPECT_EQ(app->getDatabases().getDatabaseCount(), 0u);
    EXPECT_EQ(app->getCurrentDbid(), 0u);
    EXPECT_FALSE(KelOVCacheRepository::instance()->contains(KelViewKey("evv", 3)));
}

TEST_F(RepositoryTest, SortingKeepsObjectsOfEqualKeys) {
    const std::uint32_t dbid = app->openDatabase(dir.write(
        "s.ged",
        "0 HEAD\n0 @I1@ INDI\n1 NAME Same\n0 @I2@ INDI\n1 NAME Same\n0 @I3@ INDI\n1 NAME Alpha\n"
        "0 TRLR\n"));
    std::map<KelUIdent, KelObject*> objects;
    for (const auto& [id, person] : db(dbid).getObjectClass(KelClassId::PERSON).getObjectMap())
        objects[person->getOid()] = person;
    ASSERT_EQ(objects.size(), 3u);
    std::list<KelObject*> byName, byTime;
    // Same, Same and Alpha must give Alpha and then both of the others; a sort that used the name
    // as a unique key would lose one.
    sortObjectsByName(objects, byName);
    sortObjectsByTime(objects, byTime);
    ASSERT_EQ(byName.size(), 3u);
    ASSERT_EQ(byTime.size(), 3u);
    EXPECT_EQ(byName.front()->getName(app->getCurrentLanguage()), L"Alpha");
    // Equal keys in identity order.
    auto second = std::next(byName.begin());
    EXPECT_LT((*second)->getOid(), (*std::next(second))->getOid());
    // None of the persons has a date, so their times count as equal and the identity alone
    // decides: the first in the map comes first.
    EXPECT_EQ(*byTime.begin(), objects.begin()->second);
}

TEST_F(RepositoryTest, ManifoldOfALocationWithoutAreaKeepsTheBounds) {
    const std::uint32_t dbid = app->newDatabase();
    // A location number that the new database, which is empty, does not hold.
    const KelUIdent absent(dbid, 77, KelObjectKind::LOCATION);
    GISManifold manifold;
    GISBounds undefined;
    // Nothing is found, so bounds that were undefined must stay so, rather than become a box
    // around some default point.
    app->getManifold2(absent, undefined, manifold, true);
    EXPECT_FALSE(undefined.isDefined());
    GISBounds given(GISPoint(10, 20), GISPoint(11, 21));
    // Bounds that were already given must come back neither reset nor widened: the box runs from
    // latitude 10, longitude 20 to latitude 11, longitude 21.
    app->getManifold2(absent, given, manifold, true);
    EXPECT_EQ(given.getMin().latitude(), 10);
    EXPECT_EQ(given.getMax().longitude(), 21);
    EXPECT_TRUE(given.isDefined());
}

}  // namespace
