/*
 * Checks a set of directories as a whole: adding and removing them with or without their
 * sub-directories, finding entries by path, and rebuilding the set from a path map or a saved
 * repository. Directories are keyed by full path, and their entries sit in a repository shared by
 * name. The tests therefore clear a set once they are done with it, except where the end of a
 * session is played through.
 */
#include "fwtest.h"
#include "noxcore/framework/pdirs.h"
#include "noxcore/framework/xentryrep.h"

#include <sstream>

namespace {

using DirectorySetTest = FwTest;

// Flattens the set into full paths, so one comparison covers both which files were found and their
// order.
std::list<std::string> entryPaths(const NoxPhysicalDirs& set) {
    std::list<NoxXEntry*> entries;
    set.findEntries(entries, true, "", true);
    std::list<std::string> out;
    for (NoxXEntry* e : entries)
        out.push_back(e->getFullPath());
    return out;
}

TEST_F(DirectorySetTest, RecursiveAddFilesEverySubDirectoryUnderItsPath) {
    const std::string t = mkdir("tree");
    write("tree/top.txt");
    write("tree/a/one.txt");
    write("tree/a/deep/two.txt");
    mkdir("tree/b");
    NoxPhysicalDirs set;
    ASSERT_TRUE(set.addPhysicalDirectory(t, true, false));
    EXPECT_EQ(set.getDirectoryNames(),
              (std::list<std::string>{t, t + "/a", t + "/a/deep", t + "/b"}));
    EXPECT_EQ(entryPaths(set),
              (std::list<std::string>{t + "/top.txt", t + "/a/one.txt", t + "/a/deep/two.txt"}));
    // Directories of the set come in name order, entries in file-name order.
    ErrCapture err;
    // The result says whether the directory was new to the set, not whether anything changed. The
    // two calls below also return false although they switch the recursion and change the content.
    EXPECT_FALSE(set.addPhysicalDirectory(t, true, false));
    EXPECT_TRUE(err.contains("Already in."));
    // Turning recursion off drops the sub-directories.
    EXPECT_FALSE(set.addPhysicalDirectory(t, false, false));
    EXPECT_EQ(set.getDirectoryNames(), (std::list<std::string>{t}));
    // Dropping a sub-directory drops its entries too: of the three files just top.txt is left.
    EXPECT_EQ(set.getEntryCount(), 1u);
    // And on again brings them back.
    EXPECT_FALSE(set.addPhysicalDirectory(t, true, false));
    EXPECT_EQ(set.getDirectoryNames().size(), 4u);
    set.clear();
    EXPECT_TRUE(NoxXEntryRepository::getRepository("")->isEmpty());
}

TEST_F(DirectorySetTest, NonRecursiveScanIgnoresSubDirectories) {
    const std::string t = mkdir("flat");
    write("flat/sub/x");
    NoxPhysicalDirs set;
    set.addPhysicalDirectory(t, false, false);
    EXPECT_EQ(set.getDirectoryNames(), (std::list<std::string>{t}));
    // A recursive directory updated without recursion ignores them too.
    NoxPhysicalDirs other;
    other.addPhysicalDirectory(t, true, false);
    // Takes the sub-directory out while its parent stays marked as recursive. The update below
    // could bring it back and must not, because its second argument is false.
    other.removePhysicalDirectory(t + "/sub", false, false);
    other.findDirectory(t)->doUpdate(true, false);
    EXPECT_EQ(other.getDirectoryNames(), (std::list<std::string>{t}));
    set.clear();
    other.clear();
}

// A child's name must begin with the directory's path followed by a slash. Below "a" that holds
// for "a/b" and "a/b/c". It does not hold for "ab", which shares the letters alone, nor for
// "x/a/b", where "a/b" stands further on.
TEST_F(DirectorySetTest, RemoveAllChildsTakesOnlyNamesBelowTheDirectory) {
    const std::string base = tmp().str();
    for (const char* d : {"a", "a/b", "a/b/c", "ab", "x/a/b"})
        mkdir(d);
    NoxPhysicalDirs set;
    for (const char* d : {"a", "a/b", "a/b/c", "ab", "x/a/b"})
        set.addPhysicalDirectory(base + "/" + d, false, false);
    EXPECT_TRUE(set.removeAllChilds(base + "/a"));
    EXPECT_EQ(set.getDirectoryNames(),
              (std::list<std::string>{base + "/a", base + "/ab", base + "/x/a/b"}));
    EXPECT_TRUE(set.removePhysicalDirectory(base + "/x/a/b", true, false));
    // The log names the deeper child "a/b/c" itself, so a removal can be traced for a nested
    // directory too.
    EXPECT_NE(logText().find("ok. Removed physical directory: " + base + "/a/b/c"),
              std::string::npos);
    ErrCapture err;
    EXPECT_FALSE(set.removePhysicalDirectory(base + "/none", false, false));
    EXPECT_TRUE(err.contains("Not in."));
    set.clear();
}

TEST_F(DirectorySetTest, GetEntryByPath) {
    const std::string d = mkdir("e");
    write("e/f.txt");
    NoxPhysicalDirs set;
    set.addPhysicalDirectory(d, false, false);
    // The path is split at its last part: the parent selects the directory in the set and the rest
    // is the entry's name.
    NoxXEntry* e = set.getEntry(NoxPath(d + "/f.txt"));
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->getName(), "f.txt");
    // The directory is known and the file is not, which gives null. The two lookups below fail
    // earlier, on the directory, and report an error as well.
    EXPECT_EQ(set.getEntry(NoxPath(d + "/none")), nullptr);
    ErrCapture err;
    // A path of one part leaves no directory to look up, so it is refused before the set is
    // searched.
    EXPECT_EQ(set.getEntry(NoxPath("/f")), nullptr);
    EXPECT_TRUE(err.contains("Invalid path (depth=1)."));
    EXPECT_EQ(set.getEntry(NoxPath("/no/where/f")), nullptr);
    EXPECT_TRUE(err.contains("No physical directory with name: \"/no/where\""));
    // The message also lists the directories the set does hold, here with the count of one entry.
    EXPECT_TRUE(err.contains(d + " nb=1 ("));
    set.clear();
}

TEST_F(DirectorySetTest, ResetScansThePathMapOrRestoresTheSavedEntries) {
    const std::string a = mkdir("data/a");
    const std::string empty = mkdir("data/empty");
    write("data/a/1.jpg");
    write("data/a/2.jpg");
    write("data/a/sub/3.jpg");
    // Each line of the path map holds a quoted directory and Yes or No for recursion.
    write("conf/photos.lpm", "\"" + a + "\" Yes\n\"" + empty + "\" No\n");
    {
        NoxPhysicalDirs set;
        // No repository file exists yet, so this reset reads the path map and scans the disk.
        set.reset("photos");
        EXPECT_EQ(set.getDirectoryNames(), (std::list<std::string>{a, a + "/sub", empty}));
        EXPECT_EQ(set.getEntryCount(), 3u);
        ASSERT_TRUE(NoxXEntryRepository::getRepository("photos")->save());
        // Destroyed without clearing, as at the end of a session.
    }
    // Forgets the tables in memory. Without this the second set would meet the entries of the
    // first instead of those read from the files.
    NoxXEntryRepository::deleteAll();
    // The restore does not look at the disk: the removed file is still there.
    std::remove((a + "/1.jpg").c_str());
    ErrCapture err;
    NoxPhysicalDirs set;
    set.reset("photos");
    EXPECT_TRUE(err.contains("A backup file exist: Restore it."));
    // The empty folder added no entry, yet it is watched again.
    EXPECT_EQ(set.getDirectoryNames(), (std::list<std::string>{a, a + "/sub", empty}));
    // The count is still three although 1.jpg is gone, which proves that the entries came from the
    // backup.
    EXPECT_EQ(set.getEntryCount(), 3u);
    EXPECT_TRUE(set.findDirectory(a)->isRecursive());
    EXPECT_FALSE(set.findDirectory(empty)->isRecursive());
    // Restored directories have no time stamp: the first update rescans them.
    EXPECT_TRUE(set.doUpdate(false, true));
    EXPECT_EQ(set.getEntryCount(), 2u);
    set.clear();

    // Without repository files the next reset scans.
    std::remove("photos.txt");
    std::remove("photos.data");
    // Both the files and the tables must go: with the files left the reset would restore, and here
    // it has to scan.
    NoxXEntryRepository::deleteAll();
    set.reset("photos");
    EXPECT_EQ(set.getEntryCount(), 2u);
    set.clear();
}

TEST_F(DirectorySetTest, AddAndRemoveRecordTheChangeInThePathMap) {
    const std::string d = mkdir("m");
    mkdir("conf");
    writeFile("conf/map.lpm", "");
    NoxPhysicalDirs set;
    set.reset("map");
    // The last argument asks for the change to be written to the path map that reset selected, and
    // the recursion flag becomes the Yes in its line.
    ASSERT_TRUE(set.addPhysicalDirectory(d, true, true));
    EXPECT_EQ(readFile("conf/map.lpm"), "\"" + d + "\" Yes\n");
    ASSERT_TRUE(set.removePhysicalDirectory(d, false, true));
    // The line is taken out and the file stays, now empty.
    EXPECT_EQ(readFile("conf/map.lpm"), "");
    set.clear();
}

// The link in/back points to the top of the tree. Following it would lead to in/back/in/back and
// on, so the walk skips it with a message and keeps the two real directories.
TEST_F(DirectorySetTest, LinkBackIntoTheTreeIsNotFollowed) {
    const std::string t = mkdir("loop");
    write("loop/in/f");
    ASSERT_EQ(::symlink(t.c_str(), (t + "/in/back").c_str()), 0);
    ErrCapture err;
    NoxPhysicalDirs set;
    set.addPhysicalDirectory(t, true, false);
    EXPECT_EQ(set.getDirectoryNames(), (std::list<std::string>{t, t + "/in"}));
    EXPECT_TRUE(err.contains("Skipping a link back into the walk: " + t + "/in/back"));
    set.clear();
}

TEST_F(DirectorySetTest, UnlistableDirectoryIsNotAdded) {
    ErrCapture err;
    NoxPhysicalDirs set;
    // The exception of the failed listing reaches the caller, and the set must not keep a
    // directory it could not read.
    EXPECT_THROW(set.addPhysicalDirectory(tmp().file("absent"), false, false), int);
    EXPECT_TRUE(set.getDirectoryNames().empty());
    // An update goes on past a directory that fails.
    const std::string d = mkdir("ok");
    set.addPhysicalDirectory(d, false, false);
    // In name order "gone" comes before "ok", so an update that stopped at the failure would miss
    // ok/new and the count below would be 0.
    const std::string gone = mkdir("gone");
    set.addPhysicalDirectory(gone, false, false);
    std::filesystem::remove_all(gone);
    write("ok/new");
    EXPECT_TRUE(set.update(true, false));
    EXPECT_EQ(set.getEntryCount(), 1u);
    set.clear();
}

TEST_F(DirectorySetTest, DumpAndStreamOutput) {
    const std::string d = mkdir("dump");
    NoxPhysicalDirs set;
    set.addPhysicalDirectory(d, false, false);
    std::ostringstream out;
    set.dump(out);
    const std::string text = out.str();
    EXPECT_EQ(text.rfind("------------------ pdir pool -----------------------\n", 0), 0u);
    // The dump gives the number of directories first and then numbers them from 1.
    EXPECT_NE(text.find("pdir num: 1\n1) pdir<key>: \"" + d + "\"\n"), std::string::npos);
    set.clear();
}

}  // namespace
