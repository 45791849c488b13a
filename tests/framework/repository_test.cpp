/*
 * Checks the fixed table that holds the entries, and the two files it is saved in. Slots are
 * handed out from the lowest free one, and the end index is one past the highest slot in use. A
 * save writes the texts and directory flags to a .txt file and the records to a .data file, with
 * names stored as text numbers. Repositories are found by name in a global list, so a test calls
 * deleteAll or uses a new name to begin with an empty table.
 */
#include "fwtest.h"
#include "noxcore/framework/pdir.h"
#include "noxcore/framework/pdirs.h"
#include "noxcore/framework/xentryrep.h"

#include <cstring>
#include <sstream>

namespace {

using RepositoryTest = FwTest;

TEST_F(RepositoryTest, FullTableRefusesAndFreedSlotIsReused) {
    NoxXEntryRepository* repo = NoxXEntryRepository::getRepository("full");
    EXPECT_EQ(NoxXEntryRepository::getRepository("full"), repo);
    std::vector<NoxXEntry*> entries;
    for (std::uint32_t i = 0; i < NoxXEntryRepository::TABLE_SIZE; ++i)
        entries.push_back(repo->add("f", nullptr));
    EXPECT_EQ(entries.back(), repo->getEntry(NoxXEntryRepository::TABLE_SIZE - 1));
    EXPECT_EQ(repo->add("g", nullptr), nullptr);
    // The first free slot equals the table size when none is left; it is then no valid slot
    // number.
    EXPECT_EQ(repo->getFirstFree(), NoxXEntryRepository::TABLE_SIZE);
    repo->remove(entries[1234]);
    // The freed record is used again at the same address, so a pointer kept after remove would
    // show the new entry.
    EXPECT_EQ(repo->add("h", nullptr), entries[1234]);
    EXPECT_EQ(entries[1234]->getName(), "h");
    EXPECT_EQ(repo->getEndIndex(), NoxXEntryRepository::TABLE_SIZE);
}

TEST_F(RepositoryTest, EndIndexFollowsTheHighestSlotInUse) {
    NoxXEntryRepository* repo = NoxXEntryRepository::getRepository("ends");
    NoxXEntry* e[5];
    for (auto& x : e)
        x = repo->add("n", nullptr);
    // A gap in the middle leaves the end index at 5 and makes slot 1 the first free one.
    repo->remove(e[1]);
    EXPECT_EQ(repo->getEndIndex(), 5u);
    EXPECT_EQ(repo->getFirstFree(), 1u);
    repo->remove(e[3]);
    repo->remove(e[4]);
    // Past the free slot 3 down to the slot 2 in use.
    EXPECT_EQ(repo->getEndIndex(), 3u);
    repo->remove(e[0]);
    repo->remove(e[2]);
    EXPECT_EQ(repo->getEndIndex(), 0u);
    EXPECT_TRUE(repo->isEmpty());
    repo->remove(nullptr);
    EXPECT_EQ(repo->getText(99), "<null>");
    repo->add("z", nullptr);
    repo->clear();
    EXPECT_TRUE(repo->isEmpty());
    // clear drops the texts as well as the entries; number 1 is unknown again.
    EXPECT_EQ(repo->getText(1), "<null>");
    EXPECT_EQ(repo->add("y", nullptr), repo->getEntry(0));
    // A record of another table is not freed here.
    NoxXEntry stray;
    repo->remove(&stray);
    EXPECT_EQ(repo->getEndIndex(), 1u);
}

TEST_F(RepositoryTest, SavedFilesHoldTextsFlagsAndRecords) {
    const std::string pics = mkdir("pics");
    write("pics/a.jpg", "aa");
    write("pics/b.jpg", "bbb");
    NoxPhysicalDirs set;
    ASSERT_TRUE(set.addPhysicalDirectory(pics, true, false));
    NoxXEntryRepository* repo = NoxXEntryRepository::getRepository("");
    ASSERT_TRUE(repo->save());
    // The text file starts with the entry count. The texts follow, numbered from 1 (the directory,
    // a.jpg, b.jpg), and ">" ends them. Then "1 1" marks the directory with text 1 as recursive,
    // and "0 0" closes the flags.
    EXPECT_EQ(readFile(".txt"), "2\n" + pics + "\na.jpg\nb.jpg\n>\n1 1\n0 0\n");
    const std::string data = readFile(".data");
    ASSERT_EQ(data.size(), 64u);
    // Two records of 32 bytes make sixteen 32-bit words. The second record starts at word 8, so
    // its size is word 8 + 4 = 12.
    std::uint32_t words[16];
    std::memcpy(words, data.data(), 64);
    EXPECT_EQ(words[0], 2u);  // a.jpg
    EXPECT_EQ(words[1], 1u);  // in pics
    EXPECT_EQ(words[4], 2u);  // its size
    EXPECT_EQ(words[8], 3u);
    EXPECT_EQ(words[12], 3u);
    EXPECT_EQ(words[7], 0u);  // no run-time pointer in the file
    set.clear();
}

TEST_F(RepositoryTest, EmptyRepositoryAndTheRepositoryZero) {
    NoxXEntryRepository::getRepository("0")->add("kept", nullptr);
    NoxXEntryRepository::getRepository("empty");
    NoxXEntryRepository::saveAll();
    // saveAll leaves out the repository "0" of the stand-alone directories, even though it holds
    // an entry. The empty repository is saved all the same.
    EXPECT_FALSE(fileExists("0.txt"));
    EXPECT_EQ(readFile("empty.txt"), "0\n>\n0 0\n");
    EXPECT_EQ(readFile("empty.data"), "");
}

TEST_F(RepositoryTest, SaveAndLoadKeepNumbersTextsAndEntries) {
    const std::string dir = mkdir("My Pictures");
    write("My Pictures/one two.png", "1");
    write("My Pictures/three", "22");
    {
        NoxPhysicalDirs set;
        set.addPhysicalDirectory(dir, false, false);
        // Must come before clear, which removes the entries from the table and would leave nothing
        // to save.
        ASSERT_TRUE(NoxXEntryRepository::getRepository("")->save());
        set.clear();
    }
    NoxXEntryRepository::deleteAll();
    NoxXEntryRepository* repo = NoxXEntryRepository::getRepository("");
    repo->load();
    EXPECT_FALSE(repo->isEmpty());
    // Text numbers have to survive unchanged, since the records refer to names and directories by
    // them. A space is no problem because each text has its own line.
    EXPECT_EQ(repo->getText(1), dir);
    EXPECT_EQ(repo->getText(2), "one two.png");
    EXPECT_EQ(repo->getTextId("three"), 3u);
    EXPECT_EQ(repo->getDirectoryFlags(), (std::map<std::uint32_t, bool>{{1, false}}));
    EXPECT_EQ(repo->getEndIndex(), 2u);
    // Slots 0 and 1 are taken after the load, so the next addition goes to slot 2.
    EXPECT_EQ(repo->getFirstFree(), 2u);
    EXPECT_EQ(repo->getEntry(1)->getFullPath(), dir + "/three");
    EXPECT_EQ(repo->getEntry(1)->getSize(), 2u);
}

// The end index of the text file against the table and the data file.
TEST_F(RepositoryTest, LoadClampsOrRefusesTheEndIndex) {
    // One record by hand: setting the lowest byte of the first two words is enough for the text
    // numbers 2 and 1.
    std::string record(32, '\0');
    record[0] = 2;  // name 2
    record[4] = 1;  // directory 1
    // Two records are the most a load can yield here. A count above that is cut down: 300000 first
    // to the table size of 200000, then to 2. Text that is no plain number is refused and loads
    // nothing, but a number too long for the type is cut down like 300000.
    const std::string twoRecords = record + record;
    const struct {
        const char* first;
        std::string data;
        bool withData;
        std::uint32_t endIndex;
        const char* message;
    } cases[] = {
        {"2", twoRecords, true, 2, nullptr},
        {"300000", twoRecords, true, 2, "only 200000 fit"},
        {"5", twoRecords, true, 2, "entries, its data file holds 2."},
        {"2", "", false, 0, "entries, its data file holds 0."},
        {"-1", twoRecords, true, 0, "Bad entry count"},
        {"abc", twoRecords, true, 0, "Bad entry count"},
        {"2x", twoRecords, true, 0, "Bad entry count"},
        {"", twoRecords, true, 0, "Bad entry count"},
        {"99999999999999999999999", twoRecords, true, 2, "only 200000 fit"},
    };
    int n = 0;
    for (const auto& c : cases) {
        // A new name per case gives each one its own files and table; getRepository would return
        // the loaded table for a name used before.
        const std::string name = "r" + std::to_string(n++);
        writeFile(name + ".txt", std::string(c.first) + "\n/d\nf\n>\n1 1\n0 0\n");
        if (c.withData) writeFile(name + ".data", c.data);
        ErrCapture err;
        NoxXEntryRepository* repo = NoxXEntryRepository::getRepository(name);
        repo->load();
        EXPECT_EQ(repo->getEndIndex(), c.endIndex) << c.first;
        EXPECT_EQ(repo->isEmpty(), c.endIndex == 0) << c.first;
        if (c.message) {
            EXPECT_TRUE(err.contains(c.message)) << c.first << "\n" << err.text();
        }
    }
    EXPECT_NE(logText().find("WARNING: the repository \"r1\" lists 300000 entries"),
              std::string::npos);
}

// The text file separates names by line ends and closes the list with ">", so such names could not
// be read back. They are refused on entry and take no slot, which is why "a" and "z" come back in
// slots 0 and 1.
TEST_F(RepositoryTest, NamesWithLineEndsOrGreaterThanGetNoEntry) {
    const std::string dir = mkdir("odd");
    write("odd/a", "1");
    write("odd/bad\nname", "2");
    write("odd/x>y", "3");
    write("odd/z", "4");
    ErrCapture err;
    NoxPhysicalDirs set;
    set.addPhysicalDirectory(dir, false, false);
    EXPECT_EQ(set.getEntryCount(), 2u);
    EXPECT_TRUE(err.contains("holds a line end or \">\": \"" + dir + "/x>y\""));
    EXPECT_TRUE(err.contains("bad\nname"));
    // The table itself refuses the name, so the rule also holds for callers that do not scan a
    // directory.
    EXPECT_EQ(NoxXEntryRepository::getRepository("")->add("p>q", nullptr), nullptr);
    ASSERT_TRUE(NoxXEntryRepository::getRepository("")->save());
    set.clear();
    NoxXEntryRepository::deleteAll();
    NoxXEntryRepository* repo = NoxXEntryRepository::getRepository("");
    repo->load();
    EXPECT_EQ(repo->getEntry(0)->getFullPath(), dir + "/a");
    EXPECT_EQ(repo->getEntry(1)->getFullPath(), dir + "/z");
}

TEST_F(RepositoryTest, DeletedRepositoryTakesItsEntriesAlong) {
    const std::string dir = mkdir("g");
    write("g/f");
    NoxStandAlonePhysicalDirectory standAlone(NoxPath(dir), false);
    standAlone.updateDir(false);
    EXPECT_EQ(standAlone.getEntryCount(), 1u);
    // The directory object is still alive and would otherwise keep a pointer into the deleted
    // table.
    NoxXEntryRepository::deleteRepository("0");
    // Neither a rescan nor the destructor touches the freed table.
    standAlone.updateDir(false);
    EXPECT_EQ(standAlone.getEntryCount(), 1u);
    // The rescan filed f in a newly made repository "0"; an index of 0 would mean that the
    // directory still counted its old entry.
    EXPECT_EQ(NoxXEntryRepository::getRepository("0")->getEndIndex(), 1u);
}

}  // namespace
