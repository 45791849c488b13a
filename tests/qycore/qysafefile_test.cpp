// The safe file: the target changes only at a successful commit, keeps its
// mode, is found behind chains of links, and nothing temporary stays.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "qycore/qysafefile.h"
#include "support/tempdir.h"

namespace fs = std::filesystem;

namespace {

// Counts the direct entries of a folder without descending, so a single temporary file left beside
// a target raises the number a test expects.
std::size_t entries(const std::string& dir) {
    std::size_t n = 0;
    for (const auto& e : fs::directory_iterator(dir)) {
        (void)e;
        ++n;
    }
    return n;
}

// stat follows links, and the mask 07777 drops the file type bits so that the result compares
// directly with an octal mode. If stat fails, the zeroed structure yields 0.
mode_t modeOf(const std::string& path) {
    struct stat st {};
    EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
    return st.st_mode & 07777;
}

TEST(QySafeFileTest, KeepsTheModeOfAReplacedFileAndGivesANewOneTheUmasks) {
    TempDir dir;
    const std::string kept = dir.write("kept.txt", "old");
    // Set explicitly, because the mode of a newly written file depends on the umask of whoever
    // runs the test.
    ASSERT_EQ(::chmod(kept.c_str(), 0640), 0);
    std::string error;
    ASSERT_TRUE(QySafeFile::save(kept, "new", error)) << error;
    EXPECT_EQ(readFile(kept), "new");
    EXPECT_EQ(modeOf(kept), 0640u);

    // The umask belongs to the whole process, so it is put back before an assertion can leave the
    // test. Mode 0666 under the mask 027 leaves 0640, the value expected below.
    const mode_t mask = ::umask(027);
    const std::string fresh = dir.file("fresh.txt");
    const bool saved = QySafeFile::save(fresh, "made", error);
    ::umask(mask);
    ASSERT_TRUE(saved) << error;
    EXPECT_EQ(modeOf(fresh), 0640u);
    EXPECT_EQ(entries(dir.str()), 2u);
}

TEST(QySafeFileTest, WithoutCommitOrWithAFailedOneTheOldFileStays) {
    TempDir dir;
    const std::string target = dir.write("t.txt", "old");
    {
        // The inner scope destroys the object without a commit, so the checks behind it see what
        // the destructor leaves.
        QySafeFile file(target);
        ASSERT_TRUE(file.isOpen());
        EXPECT_TRUE(file.write("half of it"));
    }
    EXPECT_EQ(readFile(target), "old");
    EXPECT_EQ(entries(dir.str()), 1u);

    // A rename over a folder that is not empty fails after the whole write:
    // the file became one while the save ran.
    const std::string busy = dir.write("busy", "old");
    QySafeFile file(busy);
    ASSERT_TRUE(file.isOpen());
    EXPECT_TRUE(file.write("content"));
    fs::remove(busy);
    const std::string folder = dir.write("busy/inside", "x");
    EXPECT_FALSE(file.commit());
    EXPECT_NE(file.errorCode(), 0);
    EXPECT_FALSE(file.error().empty());
    EXPECT_EQ(readFile(folder), "x");
    // What remains is t.txt and the folder busy. The object is still alive here, so the failed
    // commit itself has to remove the temporary file, not the destructor.
    EXPECT_EQ(entries(dir.str()), 2u);
}

TEST(QySafeFileTest, WritesALargeOutputPieceByPiece) {
    TempDir dir;
    const std::string target = dir.file("big.txt");
    std::string expected;
    QySafeFile file(target);
    // The pieces are 1 to 100 bytes long (100 becomes "100" and three x) and add up to 101780
    // bytes.
    for (int i = 0; i < 2000; ++i) {
        const std::string piece =
            std::to_string(i) + std::string(static_cast<std::size_t>(i % 97), 'x');
        expected += piece;
        ASSERT_TRUE(file.write(piece));
    }
    ASSERT_TRUE(file.commit(false)) << file.error();
    EXPECT_EQ(readFile(target), expected);
    EXPECT_EQ(file.error(), "");
}

TEST(QySafeFileTest, FollowsLinksToTheirLastFile) {
    TempDir dir;
    const std::string real = dir.write("real/file.txt", "old");
    fs::create_directories(dir.file("a"));
    // A relative link to an absolute one to the file.
    fs::create_symlink(real, dir.file("a/abs"));
    // The text of a relative link is resolved from the folder holding the link, here a, not from
    // the working directory.
    fs::create_symlink("abs", dir.file("a/rel"));
    // A link to a file still to be made.
    fs::create_symlink("../real/later.txt", dir.file("a/dangling"));
    struct Case {
        const char* link;
        const char* file;
    } cases[] = {{"a/rel", "real/file.txt"}, {"a/dangling", "real/later.txt"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.link);
        std::string error;
        ASSERT_TRUE(QySafeFile::save(dir.file(c.link), c.link, error)) << error;
        // A rename onto the link's own path would turn it into a plain file, so the replacement
        // has to happen at the end of the chain.
        EXPECT_TRUE(fs::is_symlink(dir.file(c.link)));
        EXPECT_EQ(readFile(dir.file(c.file)), c.link);
    }
    EXPECT_EQ(entries(dir.file("a")), 3u);
    EXPECT_EQ(entries(dir.file("real")), 2u);
}

TEST(QySafeFileTest, RefusesWithTheSystemsReason) {
    TempDir dir;
    fs::create_symlink("loop2", dir.file("loop1"));
    fs::create_symlink("loop1", dir.file("loop2"));
    writeFile(dir.file("plain"), "a file");
    // The reasons are the Linux texts for ELOOP, ENOENT and ENOTDIR; a platform that words them
    // differently needs other strings.
    struct Case {
        const char* name;
        const char* reason;
    } cases[] = {{"loop1", "Too many levels of symbolic links"},
                 {"missing/file.txt", "No such file or directory"},
                 {"plain/file.txt", "Not a directory"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QySafeFile file(dir.file(c.name));
        EXPECT_FALSE(file.isOpen());
        EXPECT_EQ(file.error(), c.reason);
        // Calls on a refused file fail as well and must not replace the first reason.
        EXPECT_FALSE(file.write("x"));
        EXPECT_FALSE(file.commit());
        EXPECT_EQ(file.error(), c.reason);
    }
    EXPECT_EQ(entries(dir.str()), 3u);
    EXPECT_EQ(readFile(dir.file("plain")), "a file");
}

}  // namespace
