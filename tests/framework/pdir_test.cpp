/*
 * Runs directory scans against real files in a temporary tree and checks the entries, messages and
 * repository slots they leave. The usual path is to create files, call updateDir or doUpdate,
 * change the disk, update again and compare the entry names. The entries themselves live in a
 * shared NoxXEntryRepository table, so several tests also read its end index or check that it is
 * empty. A directory has no entries until its first update.
 */
#include "fwtest.h"
#include "noxcore/framework/pdir.h"
#include "noxcore/framework/pdirs.h"
#include "noxcore/framework/xentryrep.h"

#include <sstream>

namespace {

using PhysicalDirectoryTest = FwTest;

// The empty pattern matches any name, so this returns the whole content in the order findEntries
// delivers it.
std::vector<std::string> names(const NoxPhysicalDirectory& dir) {
    std::list<NoxXEntry*> entries;
    dir.findEntries(entries, "", true);
    std::vector<std::string> out;
    for (NoxXEntry* e : entries)
        out.push_back(e->getName());
    return out;
}

// The search restarts one character after the last hit, so overlapping matches count: "aa" is
// found twice in "aaa".
size_t count(const std::string& text, const std::string& part) {
    size_t n = 0;
    for (size_t p = text.find(part); p != std::string::npos; p = text.find(part, p + 1))
        ++n;
    return n;
}

// The rename of b.png counts as one removal and one addition. The second update therefore adds two
// entries (d.new, e.png), removes three (b.png, gone1, gone2) and updates c.txt in place.
TEST_F(PhysicalDirectoryTest, ScanThenRescanAfterAddChangeRenameRemove) {
    const std::string d = mkdir("scan");
    for (const char* f : {"c.txt", "a.jpg", "b.png", "gone1", "gone2"})
        setTimes(write(std::string("scan/") + f), 1500000000);
    mkdir("scan/sub");
    NoxPhysicalDirs set;
    ASSERT_TRUE(set.addPhysicalDirectory(d, false, false));
    NoxPhysicalDirectory* dir = set.findDirectory(d);
    ASSERT_NE(dir, nullptr);
    // Files only, in name order; the sub-directory is no entry.
    EXPECT_EQ(names(*dir), (std::vector<std::string>{"a.jpg", "b.png", "c.txt", "gone1", "gone2"}));
    // Nothing changed since the scan, so the result is false; true is returned when entries were
    // added, updated or removed.
    EXPECT_FALSE(dir->updateDir(false));

    std::remove((d + "/gone1").c_str());
    std::remove((d + "/gone2").c_str());
    std::rename((d + "/b.png").c_str(), (d + "/e.png").c_str());
    // All files started at 1500000000, so the new time is what marks c.txt as changed.
    setTimes(d + "/c.txt", 1700000000);
    write("scan/d.new", "new");
    // Remembers the log so far. Cutting off that length leaves just the second update's lines, and
    // the counts below are not mixed with the first scan's additions.
    const std::string before = logText();
    EXPECT_TRUE(dir->updateDir(false));
    const std::string log = logText().substr(before.size());
    EXPECT_EQ(names(*dir), (std::vector<std::string>{"a.jpg", "c.txt", "d.new", "e.png"}));
    EXPECT_EQ(count(log, "ok. Added new entry: "), 2u) << log;
    EXPECT_NE(log.find("ok. Updated new entry: c.txt into: " + d), std::string::npos);
    EXPECT_NE(log.find("3 entries have been removed."), std::string::npos);
    for (const char* f : {"b.png", "gone1", "gone2"})
        EXPECT_NE(log.find(std::string("ok. Removed entry: ") + f), std::string::npos) << f;
    // Shows that additions come before removals: five slots from the first scan plus two new ones
    // give 7. Had the three old entries gone first, the new ones would have taken freed slots and
    // the end index could not pass 5.
    EXPECT_EQ(NoxXEntryRepository::getRepository("")->getEndIndex(), 7u);
    set.clear();
    EXPECT_TRUE(NoxXEntryRepository::getRepository("")->isEmpty());
}

// A file whose entry cannot be allocated must not keep a vanished file's entry.
TEST_F(PhysicalDirectoryTest, EntriesOfVanishedFilesGoEvenWhenAnAddFails) {
    const std::string d = mkdir("full");
    write("full/a");
    write("full/b");
    write("full/c");
    NoxStandAlonePhysicalDirectory dir(NoxPath(d), false);
    dir.updateDir(false);
    // Stand-alone directories keep their entries in the repository "0", so this is the table that
    // must be full.
    NoxXEntryRepository* repo = NoxXEntryRepository::getRepository("0");
    // Takes the remaining slots until add returns null. The fillers have no directory and so do
    // not show up in names(dir).
    while (repo->add("filler", nullptr)) {
    }
    std::remove((d + "/a").c_str());
    write("full/new");
    ErrCapture err;
    // The new file finds no slot because the entry of "a" is still held when the addition is
    // tried. The removal follows all the same and is enough to return true.
    EXPECT_TRUE(dir.updateDir(false));
    EXPECT_EQ(names(dir), (std::vector<std::string>{"b", "c"}));
    EXPECT_TRUE(err.contains("Cannot allocate the entry: new"));
    EXPECT_NE(logText().find("Cannot allocate the entry: new"), std::string::npos);
}

TEST_F(PhysicalDirectoryTest, TimeStampIsTheModificationTime) {
    const std::string d = mkdir("stamp");
    // The two times differ on purpose: getMTime must give 1600000000 and not the other value.
    setTimes(d, 1600000000, 1000000000);
    NoxStandAlonePhysicalDirectory dir(NoxPath(d), false);
    const struct timespec m { 1600000000, 0 };
    EXPECT_EQ(dir.getMTime(), NoxFileTime::fromTimespec(m));
    // Knowing the time stamp is not enough; a directory counts as up to date after its first
    // update, even one that finds nothing.
    EXPECT_FALSE(dir.isUpToDate());
    EXPECT_FALSE(dir.doUpdate(false, false));  // empty: nothing changed
    EXPECT_TRUE(dir.isUpToDate());
    write("stamp/new");  // creating a file moves the modification time
    // Fixes the time well away from 1600000000, so the test does not depend on the clock or on the
    // file system's time resolution.
    setTimes(d, 1700000000, 1000000000);
    EXPECT_FALSE(dir.isUpToDate());
    EXPECT_TRUE(dir.doUpdate(false, false));
    EXPECT_EQ(dir.getEntryCount(), 1u);

    ErrCapture err;
    // Construction survives a missing directory: it reports the error and leaves an invalid time.
    // Listing the directory is what throws, as the next test shows.
    NoxStandAlonePhysicalDirectory missing(NoxPath(d + "/none"), false);
    EXPECT_FALSE(missing.getMTime().isValid());
    EXPECT_TRUE(err.contains("Cannot open directory: " + d + "/none"));
}

TEST_F(PhysicalDirectoryTest, UnlistableDirectoryThrowsAndKeepsItsEntries) {
    const std::string d = mkdir("del");
    write("del/f");
    NoxStandAlonePhysicalDirectory dir(NoxPath(d), false);
    dir.updateDir(false);
    std::filesystem::remove_all(d);
    ErrCapture err;
    // EXPECT_THROW checks just the type, so the exception is caught by hand to compare its value
    // with 0.
    try {
        dir.updateDir(false);
        FAIL() << "no throw";
    } catch (int e) {
        EXPECT_EQ(e, 0);
    }
    EXPECT_TRUE(err.contains("Cannot open directory"));
    EXPECT_TRUE(err.contains("Throwing 0 exception."));
    // The failure comes before any entry is dropped, so a directory that cannot be read for a
    // while does not lose its content.
    EXPECT_EQ(dir.getEntryCount(), 1u);
    // doUpdate absorbs it.
    EXPECT_FALSE(dir.doUpdate(true, false));
    EXPECT_TRUE(err.contains("Exception while updating or triggering the callbacks. Continue."));

    NoxPhysicalDirectory unnamed;
    // A directory without a path throws an int as well, with its own message.
    EXPECT_THROW(unnamed.updateDir(false), int);
    EXPECT_TRUE(err.contains("Bad physical directory."));
}

// Ignoring case lowers the file name but not the pattern. "*.jpg" then finds A.JPG and b.jpg,
// while "*.JPG" finds nothing, so a caller must pass a lower-case pattern.
TEST_F(PhysicalDirectoryTest, FindEntriesByPatternAndCase) {
    const std::string d = mkdir("find");
    for (const char* f : {"A.JPG", "b.jpg", "c.png"})
        write(std::string("find/") + f);
    NoxStandAlonePhysicalDirectory dir(NoxPath(d), false);
    dir.updateDir(false);
    const struct {
        const char* pattern;
        bool caseSensitive;
        size_t found;
    } cases[] = {{"*.jpg", true, 1}, {"*.jpg", false, 2}, {"*.JPG", false, 0},
                 {"*.JPG", true, 1}, {"", true, 3},       {"?.p*", true, 1}};
    for (const auto& c : cases) {
        std::list<NoxXEntry*> found;
        dir.findEntries(found, c.pattern, c.caseSensitive);
        EXPECT_EQ(found.size(), c.found) << c.pattern << " " << c.caseSensitive;
    }
}

TEST_F(PhysicalDirectoryTest, StandAloneEntriesLiveInTheRepositoryZero) {
    const std::string conf = mkdir("conf");
    for (const char* f : {"a.lpm", "b.lpm", "c.lpm"})
        write(std::string("conf/") + f);
    {
        NoxStandAlonePhysicalDirectory dir(NoxPath(conf), false);
        dir.updateDir(false);
        EXPECT_TRUE(dir.isStandAlone());
        // Must be read inside the block, since the destructor gives the three slots back.
        EXPECT_EQ(NoxXEntryRepository::getRepository("0")->getEndIndex(), 3u);
    }
    EXPECT_TRUE(NoxXEntryRepository::getRepository("0")->isEmpty());
}

TEST_F(PhysicalDirectoryTest, RemoveEntryListAndDump) {
    const std::string d = mkdir("l");
    write("l/x.txt");
    NoxStandAlonePhysicalDirectory dir(NoxPath(d), false);
    std::ostringstream empty;
    dir.list(empty);
    // A directory that was never updated prints a single line with "[*]" and "<empty>" instead of
    // entries.
    EXPECT_EQ(empty.str(), "[*] -\t-\t-\t" + d + "/<empty>\n");
    dir.doUpdate(true, false);
    std::ostringstream listed;
    dir.list(listed);
    EXPECT_EQ(listed.str(), "[ ] \t\ttxt\tx.txt\n");
    std::ostringstream line;
    line << dir;
    EXPECT_EQ(line.str(), d + " nb=1 ()");
    std::ostringstream dump;
    dir.dump(dump);
    // Searching backwards from position 0 can match at the start only, which makes this a test for
    // the prefix; the text after it is left open.
    EXPECT_EQ(dump.str().rfind("------------------ pdir ----------------------------\nname: \"" +
                                   d + "\", nb: 1, sa: true, rc: false, up: true\n",
                               0),
              0u);

    ErrCapture err;
    dir.removeEntry(nullptr);
    EXPECT_TRUE(err.contains("The entry is null."));
    // This entry was never filed in the directory, so removeEntry must report it and leave x.txt
    // alone.
    NoxXEntry other;
    dir.removeEntry(&other);
    EXPECT_TRUE(err.contains("Not in"));
    // Removing through the directory also frees the slot, as the empty repository below shows.
    dir.removeEntry(dir.findEntry("x.txt"));
    EXPECT_EQ(dir.getEntryCount(), 0u);
    EXPECT_TRUE(NoxXEntryRepository::getRepository("0")->isEmpty());
}

}  // namespace
