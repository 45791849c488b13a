/*
 * Checks how a directory entry splits its name, answers attribute queries, refreshes itself from
 * disk and prints itself, along with the file status helper. Entries come either from a named
 * repository, with or without a directory, or from a directory scanned with updateDir before
 * findEntry is asked. File times are set by hand where a refresh depends on them.
 */
#include "fwtest.h"
#include "noxcore/framework/pdir.h"
#include "noxcore/framework/xentry.h"

#include <sstream>

namespace {

using XEntryTest = FwTest;

// The last dot splits the name: a.b.c gives c and a.b. A dot in first place starts no extension,
// so .hidden stays whole, while the trailing dot of x. gives an empty extension and is dropped
// from the base.
TEST_F(XEntryTest, NamesExtensionsAndBaseNames) {
    NoxXEntryRepository* repo = NoxXEntryRepository::getRepository("t");
    const struct {
        const char* name;
        const char* ext;
        const char* base;
    } cases[] = {{"a.b.c", "c", "a.b"},
                 {".hidden", "", ".hidden"},
                 {"noext", "", "noext"},
                 {"x.", "", "x"},
                 {"photo.JPG", "JPG", "photo"}};
    for (const auto& c : cases) {
        NoxXEntry* e = repo->add(c.name, nullptr);
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(e->getName(), c.name);
        EXPECT_EQ(e->getExtension(), c.ext) << c.name;
        EXPECT_EQ(e->getBaseName(), c.base) << c.name;
        EXPECT_EQ(e->getFullPath(), c.name);
        EXPECT_TRUE(e->getDirPath().isNull());
    }
    const NoxXEntry bare;
    EXPECT_EQ(bare.getName(), "");
    EXPECT_EQ(bare.getFullPath(), "");
}

TEST_F(XEntryTest, AttributesByNameAndNumber) {
    const std::string dirPath = mkdir("pics");
    write("pics/sun.jpg", "12345");
    NoxStandAlonePhysicalDirectory dir(NoxPath(dirPath), false);
    dir.updateDir(false);
    NoxXEntry* e = dir.findEntry("sun.jpg");
    ASSERT_NE(e, nullptr);
    std::list<std::string> names;
    NoxXEntry::getAttributeNames(names);
    EXPECT_EQ(names,
              (std::list<std::string>{"Name", "Ext", "Location", "Size", "CTime", "MTime", "ATime",
                                      "Owner", "Group", "Flags", "Type", "Content", "Status"}));
    const std::string full = dirPath + "/sun.jpg";
    const struct {
        const char* name;
        std::string value;
    } cases[] = {{"Name", "sun.jpg"},  {"Ext", "jpg"}, {"Location", full},    {"Size", ""},
                 {"MTime", ""},        {"Owner", ""},  {"Type", "<no-type>"}, {"Content", full},
                 {"Status", "Normal"}, {"Unknown", ""}};
    for (const auto& c : cases) {
        EXPECT_EQ(e->getAttribute(c.name), c.value) << c.name;
        // Unknown has number 0, so asking for attribute 0 has to give an empty string as well.
        EXPECT_EQ(e->getAttribute(NoxXEntry::getAttributeId(c.name)), c.value) << c.name;
    }
    EXPECT_EQ(NoxXEntry::getAttributeId("Unknown"), 0);
    // Numbers follow the name list from 1: the thirteenth name, Status, is 13, and 0 is left for
    // names not found.
    EXPECT_EQ(NoxXEntry::getAttributeName(13), "Status");
    EXPECT_EQ(e->getSize(), 5u);
    EXPECT_EQ(e->getDirPath().toString(), dirPath);
}

TEST_F(XEntryTest, UpdateFollowsTheFileTime) {
    const std::string dirPath = mkdir("d");
    const std::string file = write("d/f.txt", "abc");
    setTimes(file, 1600000000);
    NoxXEntryRepository* repo = NoxXEntryRepository::getRepository("t");
    NoxStandAlonePhysicalDirectory dir(NoxPath(dirPath), false);
    NoxXEntry* e = repo->add("f.txt", &dir);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->getFullPath(), file);
    // The first refresh always changes: the time is 0 until then.
    EXPECT_TRUE(e->update());
    EXPECT_EQ(e->getSize(), 3u);
    struct timespec ts {
        1600000000, 0
    };
    EXPECT_EQ(e->getMTime(), NoxFileTime::fromTimespec(ts));
    EXPECT_FALSE(e->update());
    // A rewrite within the same time unit (2^32 x 100 ns) changes nothing.
    write("d/f.txt", "abcdef");
    // The unit is about 429 seconds and the two times are 10 seconds apart, so the size stays 3
    // although the file now holds 6 bytes.
    setTimes(file, 1600000010);
    EXPECT_FALSE(e->update());
    EXPECT_EQ(e->getSize(), 3u);
    setTimes(file, 1700000000);
    EXPECT_TRUE(e->update());
    EXPECT_EQ(e->getSize(), 6u);

    ErrCapture err;
    // A refresh that cannot open the file returns false just as an unchanged one does; the status
    // text tells them apart. The last known size, 6, is kept.
    ASSERT_EQ(std::remove(file.c_str()), 0);
    EXPECT_FALSE(e->update());
    EXPECT_EQ(e->getStatusText(), "I/O Error");
    EXPECT_EQ(e->getSize(), 6u);
    EXPECT_TRUE(err.contains("Cannot open file: " + file));
}

TEST_F(XEntryTest, StreamOutputAndStatFile) {
    const std::string dirPath = mkdir("s");
    const std::string file = write("s/a.b", "zz");
    NoxStandAlonePhysicalDirectory dir(NoxPath(dirPath), false);
    dir.updateDir(false);
    std::ostringstream os;
    os << *dir.findEntry("a.b");
    const std::string text = os.str();
    // A backward search from position 0 can match only at the start, so this is a prefix check. It
    // stops at mtime= because the file was just written and its time differs from run to run.
    EXPECT_EQ(text.rfind("[name=a.b,status=Normal,short_name=a,full_name=" + file +
                             ",ext=b,dir=" + dirPath + ",size=2,mtime=",
                         0),
              0u)
        << text;
    EXPECT_NE(text.find(",uname=,gname=,type=<no-type>]\n[id="), std::string::npos) << text;

    struct stat st;
    EXPECT_TRUE(statFile(file, st));
    EXPECT_EQ(st.st_size, 2);
    ErrCapture err;
    EXPECT_FALSE(statFile(dirPath + "/none", st));
    // st still holds the result of the earlier success, so the -1 shows that a failed call
    // overwrites it.
    EXPECT_EQ(st.st_mtim.tv_sec, -1);
    EXPECT_TRUE(err.contains("Cannot open: " + dirPath + "/none permission denied."));
}

}  // namespace
