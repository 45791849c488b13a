// Every writer of the program saves through the same safe file: a file
// reached through a symbolic link is replaced behind the link, a name as
// long as the folder allows still saves, and a save into a missing folder,
// a read-only folder or a "folder" that is a file fails with the system's
// reason, as does a save that fills the disk or one over a file without
// write permission, leaving no temporary file and the old file as it was.
// A pipe in place of the file is refused and stays a pipe. A replaced file
// keeps its owner, and what killed saves of the same file left beside it is
// cleared by the next save through any writer.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <csignal>
#include <climits>
#include <filesystem>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "device/gimagefile.h"
#include "kel/draw/ggif.h"
#include "kel/gis/gisdb.h"
#include "kel/gis/gisxml.h"
#include "kel/html/htmllink.h"
#include "kel/html/htmlmap.h"
#include "kel/io/dbwrite.h"
#include "kel/io/gedmap.h"
#include "kel/lang/kmlstr.h"
#include "kel/model/dbgroup.h"
#include "kel/model/dbinst.h"
#include "kel/model/kapp.h"
#include "kel/model/ovcache.h"
#include "kel/model/workspace.h"
#include "noxcore/framework/pathmap.h"
#include "noxcore/framework/propman.h"
#include "noxcore/framework/xentryrep.h"
#include "noxcore/noxenv.h"
#include "qycore/qyio.h"
#include "qycore/qysafefile.h"
#include "qycore/qyxml.h"
#include "support/killedsaves.h"
#include "support/recmessenger.h"
#include "support/tempdir.h"

// After the headers above: Qt defines "slots".
#include <QImage>

namespace fs = std::filesystem;

namespace {

// What a writer is told: the folder it works in (its current or home
// folder) and the file it is to write there.
struct Call {
    std::string dir;
    std::string target;
};

struct Writer {
    const char* name;
    // The target's folder below the working folder.
    const char* folder;
    // The file name when the writer chooses it; empty when the caller does.
    const char* fixedName;
    // The end of a name the caller chooses.
    const char* extension;
    // A text the new file holds; empty: only that it is not the old one.
    const char* marker;
    // Saves; false on failure. What the writer reported (messenger, log)
    // is checked for the system's reason.
    std::function<bool(const Call&)> save;
    bool reportsReason = true;
    // Tells the user (the messenger) of a failure, not only the log.
    bool tellsUser = false;
};

// Runs the save in the working folder, as the program runs in its home.
class InFolder {
public:
    explicit InFolder(const std::string& dir) {
        char cwd[PATH_MAX];
        if (::getcwd(cwd, sizeof cwd)) m_old = cwd;
        if (::chdir(dir.c_str()) != 0) ADD_FAILURE() << "chdir " << dir;
    }
    ~InFolder() {
        if (!m_old.empty() && ::chdir(m_old.c_str()) != 0) ADD_FAILURE() << "chdir back";
    }

private:
    std::string m_old;
};

int english() {
    return getLanguageId("en");
}

QImage smallImage() {
    QImage image(6, 4, QImage::Format_RGB32);
    image.fill(qRgb(200, 30, 40));
    return image;
}

bool saveImage(const Call& c, int format) {
    std::string error;
    if (gsaveImageFile(smallImage(), c.target, format, error)) return true;
    *QYIO::err() << "image: " << error << endl;
    return false;
}

std::string stripped(const std::string& path, const std::string& end) {
    return path.substr(0, path.size() - end.size());
}

const std::vector<Writer>& writers() {
    static const std::vector<Writer> table = {
        {"DatabaseStream", "out", "", ".zrk", "uname=\"saved\"",
         [](const Call& c) {
             KelDatabaseInstance db("saved", 1);
             db.setName(english(), L"saved");
             db.setPath(c.target);
             return KelWriteDatabaseDocument(db);
         },
         true, true},
        // A description of white space with a line break takes the document
        // writer.
        {"DatabaseDocument", "out", "", ".zrk", "uname=\"saved\"",
         [](const Call& c) {
             KelDatabaseInstance db("saved", 1);
             db.setName(english(), L"saved");
             db.setComment(english(), L" \n ");
             db.setPath(c.target);
             return KelWriteDatabaseDocument(db);
         },
         true, true},
        {"Workspace", "out", "", ".zrw", "<workspace",
         [](const Call& c) {
             KelWorkspace ws;
             ws.setPath(c.target);
             return ws.save();
         },
         true, true},
        {"Gis", "out", "", ".zrk", "<database",
         [](const Call& c) {
             GISDbInstance gis;
             return GISWriteFile(gis, c.target);
         }},
        {"Gedcom", "out", "", ".ged", "0 TRLR",
         [](const Call& c) {
             KelDatabaseInstance db("saved", 1);
             db.setName(english(), L"saved");
             return exportGedcom(db, c.target);
         },
         true, false},
        {"ImagePng", "out", "", ".png", "PNG",
         [](const Call& c) { return saveImage(c, GIMAGE_PNG); }},
        {"ImageGif", "out", "", ".gif", "GIF89a",
         [](const Call& c) { return saveImage(c, GIMAGE_GIF); }},
        {"ImageEmf", "out", "", ".emf", " EMF",
         [](const Call& c) { return saveImage(c, GIMAGE_EMF); }},
        // Reports only that it failed.
        {"GifWriter", "out", "", ".gif", "GIF89a",
         [](const Call& c) {
             const std::uint8_t colours[8] = {0, 0, 0, 0, 255, 255, 255, 0};
             const std::uint8_t pixels[8] = {0x80, 0, 0, 0, 0x40, 0, 0, 0};
             return gifWrite(2, 2, 1, 2, 4, colours, pixels, c.target);
         },
         false},
        {"Preferences", "conf", "pref.ini", "", "a \"1\"",
         [](const Call& c) {
             InFolder here(c.dir);
             NoxEnviron env;
             env.setPreference("a", "1");
             env.savePreferences();
             return fs::is_regular_file(c.target) &&
                    readFile(c.target).find("a \"1\"") != std::string::npos;
         }},
        // Writes "<name>.data", then "<name>.txt".
        {"EntryRepository", "out", "", ".data", "",
         [](const Call& c) {
             const std::string name = stripped(c.target, ".data");
             const bool ok = NoxXEntryRepository::getRepository(name)->save();
             NoxXEntryRepository::deleteRepository(name);
             return ok;
         }},
        {"PropertyFile", "out", "", ".prp", "",
         [](const Call& c) { return NoxEntryProperty().save(stripped(c.target, ".prp")); }},
        {"PathMap", "conf", "", ".lpm", "",
         [](const Call& c) {
             InFolder here(c.dir);
             const std::string file = fs::path(c.target).filename().string();
             return NoxPathMap(stripped(file, ".lpm")).save();
         }},
        // Writes the data file beside the page, both or neither.
        {"SimilePage", "out", "", ".htm", "Timeline.DefaultEventSource",
         [](const Call& c) {
             KelOVCache& cache =
                 KelOVCacheRepository::instance()->create(KelViewKey("safesave", 0));
             cache.remap(KelApplication::instance()->getDatabases());
             const bool ok = KelHtmlMapper().doMappingSimile(c.target, cache);
             KelOVCacheRepository::instance()->clear(true);
             return ok;
         }},
        {"HtmlPage", "web/tmp", "db_db1id0.htm", "", "<html",
         [](const Call& c) {
             KelApplication* app = KelApplication::instance();
             const std::string home = app->getHomeDir();
             app->setHomeDir(c.dir);
             KelDatabaseGroup& group = app->getDatabases();
             group.clear();
             const std::uint32_t dbid = group.createDatabase("saved");
             RecordingMessenger quiet;
             KelHtmlMapper::shared().writeObjectPage(
                 KelUIdent(dbid, KelLIdent(0, KelObjectKind::DB)), nullptr, nullptr,
                 KelHtmlLinkList());
             const bool ok = quiet.errors.empty();
             for (const std::string& e : quiet.errors)
                 *QYIO::err() << e << endl;
             group.clear();
             app->setHomeDir(home);
             return ok;
         }},
    };
    return table;
}

enum class Case {
    LINK,
    LONG_NAME,
    MISSING_FOLDER,
    READ_ONLY_FOLDER,
    FILE_AS_FOLDER,
    FULL_DISK,
    READ_ONLY_FILE,
    OTHER_OWNER,
    KILLED_SAVES,
    PIPE
};

const char* caseName(Case c) {
    switch (c) {
        case Case::LINK:
            return "SymbolicLink";
        case Case::LONG_NAME:
            return "Name250";
        case Case::MISSING_FOLDER:
            return "MissingFolder";
        case Case::READ_ONLY_FOLDER:
            return "ReadOnlyFolder";
        case Case::FILE_AS_FOLDER:
            return "FolderIsAFile";
        case Case::FULL_DISK:
            return "FullDisk";
        case Case::READ_ONLY_FILE:
            return "ReadOnlyFile";
        case Case::OTHER_OWNER:
            return "OtherOwner";
        case Case::KILLED_SAVES:
            return "KilledSaves";
        case Case::PIPE:
            return "NamedPipe";
    }
    return "";
}

// While it lives, a write that would make a file larger than the limit fails
// (EFBIG), as on a full disk, and does not stop the process.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) {
        m_signal = std::signal(SIGXFSZ, SIG_IGN);
        ::getrlimit(RLIMIT_FSIZE, &m_old);
        struct rlimit limit = m_old;
        limit.rlim_cur = bytes;
        if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) ADD_FAILURE() << "setrlimit";
    }
    ~FileSizeLimit() {
        ::setrlimit(RLIMIT_FSIZE, &m_old);
        std::signal(SIGXFSZ, m_signal);
    }

private:
    struct rlimit m_old {};
    void (*m_signal)(int) = SIG_DFL;
};

// Everything the writers log and show while it lives.
class Reports {
public:
    Reports() : m_messenger(true) {
        QyOstream* err = QYIO::err();
        err->bind(&m_log);
        err->setThreshold(QyLevel::DEBUG);
    }
    ~Reports() {
        QyOstream* err = QYIO::err();
        err->bind(&std::cout);
        err->disable();
    }
    std::string text() const { return m_log.str() + shown(); }
    // What the user was shown.
    std::string shown() const {
        std::string all;
        for (const std::string& e : m_messenger.errors)
            all += e + "\n";
        return all;
    }

private:
    std::ostringstream m_log;
    RecordingMessenger m_messenger;
};

// Files that a save left behind: a name of the safe file's temporary form,
// or a saved file's name with a random ending (the form of mkstemp).
bool isTemporary(const std::string& name) {
    if (name.find(".tmp") != std::string::npos) return true;
    if (name.size() < 8 || name[name.size() - 7] != '.') return false;
    for (std::size_t i = name.size() - 6; i < name.size(); ++i)
        if (!std::isalnum(static_cast<unsigned char>(name[i]))) return false;
    const std::string stem = name.substr(0, name.size() - 7);
    for (const char* end : {".zrk", ".zrw", ".ged", ".png", ".gif", ".emf", ".ini", ".data", ".txt",
                            ".prp", ".lpm", ".htm", ".xml"})
        if (stem.ends_with(end)) return true;
    return false;
}

std::vector<std::string> temporaries(const std::string& folder) {
    std::vector<std::string> found;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(folder, ec))
        if (entry.path().filename().string().ends_with(".tmp"))
            found.push_back(entry.path().filename().string());
    std::sort(found.begin(), found.end());
    return found;
}

std::vector<std::string> leftovers(const std::string& dir) {
    std::vector<std::string> found;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(dir, ec); !ec && it != fs::end(it);
         it.increment(ec)) {
        if (isTemporary(it->path().filename().string())) found.push_back(it->path().string());
    }
    return found;
}

class SafeSaveTest : public ::testing::TestWithParam<std::tuple<std::size_t, Case>> {
protected:
    static void SetUpTestSuite() {
        QyXml::initialize();
        KelApplication* app = KelApplication::instance(0);
        app->setDefaultLanguage(english());
        app->setCurrentLanguage(english());
    }
};

TEST_P(SafeSaveTest, Saves) {
    const Writer& w = writers()[std::get<0>(GetParam())];
    const Case c = std::get<1>(GetParam());
    const bool root = ::geteuid() == 0;
    if (c == Case::READ_ONLY_FOLDER && root)
        GTEST_SKIP() << "a read-only folder does not stop root (see FolderIsAFile)";
    if (c == Case::LONG_NAME && *w.fixedName) GTEST_SKIP() << "the writer names its own file";
    if (c == Case::FULL_DISK && !*w.marker) GTEST_SKIP() << "an empty file fits a full disk";
    if (c == Case::OTHER_OWNER && !root) GTEST_SKIP() << "only root saves another user's file";
    if (c == Case::PIPE && std::string(w.name) == "PathMap")
        GTEST_SKIP() << "the map reads its file before it saves";

    TempDir dir;
    const std::string folder = dir.file(w.folder);
    std::string name = *w.fixedName ? std::string(w.fixedName) : std::string("saved") + w.extension;
    if (c == Case::LONG_NAME)
        name = std::string(250 - std::string(w.extension).size(), 'n') + w.extension;
    const std::string target = folder + "/" + name;
    const std::string old = "the old content";

    std::string real;  // where the link ends
    switch (c) {
        case Case::LINK:
            real = dir.write("elsewhere/real" + std::string(w.extension), old);
            fs::create_directories(folder);
            fs::create_symlink(real, target);
            break;
        case Case::LONG_NAME:
            fs::create_directories(folder);
            break;
        case Case::MISSING_FOLDER:
            break;
        case Case::READ_ONLY_FOLDER:
            dir.write(std::string(w.folder) + "/" + name, old);
            ASSERT_EQ(::chmod(folder.c_str(), 0555), 0);
            break;
        case Case::FILE_AS_FOLDER:
            fs::create_directories(fs::path(folder).parent_path());
            writeFile(folder, old);
            break;
        case Case::FULL_DISK:
            dir.write(std::string(w.folder) + "/" + name, old);
            break;
        case Case::READ_ONLY_FILE:
            dir.write(std::string(w.folder) + "/" + name, old);
            ASSERT_EQ(::chmod(target.c_str(), 0444), 0);
            break;
        case Case::OTHER_OWNER:
            dir.write(std::string(w.folder) + "/" + name, old);
            ASSERT_EQ(::chown(target.c_str(), 4242, 4343), 0);
            ASSERT_EQ(::chmod(target.c_str(), 0640), 0);
            break;
        case Case::KILLED_SAVES:
            dir.write(std::string(w.folder) + "/" + name, old);
            break;
        case Case::PIPE:
            fs::create_directories(folder);
            ASSERT_EQ(::mkfifo(target.c_str(), 0644), 0);
            break;
    }
    // Beside the target: what a killed save of another file left, a file
    // that only looks like a temporary one, and a save of the same file
    // still running; then three killed saves of the target.
    std::unique_ptr<QySafeFile> running;
    std::vector<std::string> kept;
    if (c == Case::KILLED_SAVES) {
        killedSaves(folder + "/neighbour" + w.extension);
        dir.write(std::string(w.folder) + "/.kelnotours.tmp", old);
        running = std::make_unique<QySafeFile>(target);
        ASSERT_TRUE(running->isOpen());
        kept = temporaries(folder);
        ASSERT_EQ(kept.size(), 3u);
        killedSaves(target, 3);
        ASSERT_EQ(temporaries(folder).size(), 6u);
    }

    Reports reports;
    bool saved;
    if (c == Case::FULL_DISK) {
        // No file may grow past a few bytes: the disk fills up early in the write.
        FileSizeLimit full(4);
        saved = w.save({dir.str(), target});
    } else {
        saved = w.save({dir.str(), target});
    }
    const std::string report = reports.text();
    const std::string shown = reports.shown();
    ::chmod(folder.c_str(), 0755);
    if (c == Case::KILLED_SAVES) {
        EXPECT_EQ(temporaries(folder), kept);
        running.reset();
        for (const std::string& t : temporaries(folder))
            fs::remove(folder + "/" + t);
    }
    EXPECT_TRUE(leftovers(dir.str()).empty()) << ::testing::PrintToString(leftovers(dir.str()));

    switch (c) {
        case Case::LINK: {
            ASSERT_TRUE(saved) << report;
            EXPECT_TRUE(fs::is_symlink(target));
            const std::string content = readFile(real);
            EXPECT_NE(content, old);
            EXPECT_NE(content.find(w.marker), std::string::npos) << content.substr(0, 200);
            break;
        }
        case Case::LONG_NAME:
            ASSERT_TRUE(saved) << report;
            ASSERT_TRUE(fs::is_regular_file(target));
            EXPECT_NE(readFile(target).find(w.marker), std::string::npos);
            break;
        case Case::MISSING_FOLDER:
            EXPECT_FALSE(saved);
            EXPECT_FALSE(fs::exists(folder));
            if (w.reportsReason) {
                EXPECT_NE(report.find("No such file or directory"), std::string::npos) << report;
            }
            break;
        case Case::READ_ONLY_FOLDER:
            EXPECT_FALSE(saved);
            EXPECT_EQ(readFile(target), old);
            if (w.reportsReason) {
                EXPECT_NE(report.find("Permission denied"), std::string::npos) << report;
            }
            break;
        case Case::FILE_AS_FOLDER:
            EXPECT_FALSE(saved);
            EXPECT_EQ(readFile(folder), old);
            if (w.reportsReason) {
                EXPECT_NE(report.find("Not a directory"), std::string::npos) << report;
            }
            break;
        case Case::FULL_DISK:
            EXPECT_FALSE(saved);
            EXPECT_EQ(readFile(target), old);
            if (w.reportsReason) {
                EXPECT_NE(report.find("File too large"), std::string::npos) << report;
            }
            if (w.tellsUser) {
                EXPECT_NE(shown.find("File too large"), std::string::npos) << shown;
            }
            break;
        case Case::READ_ONLY_FILE: {
            EXPECT_FALSE(saved);
            EXPECT_EQ(readFile(target), old);
            struct stat st;
            ASSERT_EQ(::stat(target.c_str(), &st), 0);
            EXPECT_EQ(st.st_mode & 07777, 0444u);
            if (w.reportsReason) {
                EXPECT_NE(report.find("Permission denied"), std::string::npos) << report;
            }
            if (w.tellsUser) {
                EXPECT_NE(shown.find("Permission denied"), std::string::npos) << shown;
            }
            break;
        }
        case Case::OTHER_OWNER: {
            ASSERT_TRUE(saved) << report;
            EXPECT_NE(readFile(target), old);
            struct stat st;
            ASSERT_EQ(::stat(target.c_str(), &st), 0);
            EXPECT_EQ(st.st_uid, 4242u);
            EXPECT_EQ(st.st_gid, 4343u);
            EXPECT_EQ(st.st_mode & 07777, 0640u);
            break;
        }
        case Case::KILLED_SAVES:
            ASSERT_TRUE(saved) << report;
            EXPECT_NE(readFile(target), old);
            break;
        case Case::PIPE: {
            EXPECT_FALSE(saved);
            struct stat st;
            ASSERT_EQ(::lstat(target.c_str(), &st), 0);
            EXPECT_TRUE(S_ISFIFO(st.st_mode));
            if (w.reportsReason) {
                EXPECT_NE(report.find("it is a named pipe"), std::string::npos) << report;
            }
            break;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Writers, SafeSaveTest,
    ::testing::Combine(::testing::Range<std::size_t>(0, writers().size()),
                       ::testing::Values(Case::LINK, Case::LONG_NAME, Case::MISSING_FOLDER,
                                         Case::READ_ONLY_FOLDER, Case::FILE_AS_FOLDER,
                                         Case::FULL_DISK, Case::READ_ONLY_FILE, Case::OTHER_OWNER,
                                         Case::KILLED_SAVES, Case::PIPE)),
    [](const ::testing::TestParamInfo<SafeSaveTest::ParamType>& info) {
        return std::string(writers()[std::get<0>(info.param)].name) + "_" +
               caseName(std::get<1>(info.param));
    });

}  // namespace
