/*
 * Covers the path map, which ties each path to a flag for including the folders below it. A map
 * with a name is read from ./conf/name.lpm, one quoted path and Yes or No to a line, and save
 * writes the same form back. The tests follow that circle and its edges: bad lines, a missing
 * file, a map without a file, and paths that the format cannot hold.
 */
#include "fwtest.h"
#include "noxcore/framework/pathmap.h"

#include <sstream>

namespace {

using PathMapTest = FwTest;

// Turns the paths into plain strings, so that maps can be compared with literals and a mismatch
// prints readably.
std::map<std::string, bool> asTexts(const NoxPathMap& map) {
    std::map<std::string, bool> out;
    for (const auto& [path, rec] : map.paths())
        out[path.toString()] = rec;
    return out;
}

TEST_F(PathMapTest, FileNamesAndNames) {
    EXPECT_EQ(NoxPathMap::getPathMapFile(""), "");
    EXPECT_EQ(NoxPathMap::getPathMapFile("photos"), "./conf/photos.lpm");
    // Both kinds of slash end the folder part, and the name stops at the first .lpm: b.lpm.lpm
    // gives b and x.lpmz gives x.
    const struct {
        const char* file;
        const char* name;
    } cases[] = {{"./conf/photos.lpm", "photos"},
                 {".\\conf\\photos.lpm", "photos"},
                 {"", ""},
                 {"plain", "plain"},
                 {"/a/b.lpm.lpm", "b"},
                 {"/a/x.lpmz", "x"}};
    for (const auto& c : cases)
        EXPECT_EQ(NoxPathMap::getPathMapName(c.file), c.name) << c.file;
}

TEST_F(PathMapTest, ReadsLinesSkippingBadFlagsAndBlankLines) {
    // The flag must be written exactly Yes or No, so the line with yes is skipped. /data/pics
    // comes twice and the later No replaces the Yes.
    write("conf/m.lpm",
          "\"/data/pics\" Yes\n"
          "\"/data/docs\" yes\n"
          "\n"
          "\"/data/My Pictures\" No\n"
          "\"/data/pics\" No\n");
    ErrCapture err;
    const NoxPathMap map("m");
    EXPECT_EQ(asTexts(map),
              (std::map<std::string, bool>{{"/data/My Pictures", false}, {"/data/pics", false}}));
    // The counter starts at 0 and counts the blank line too.
    EXPECT_TRUE(err.contains("Problem in file at line: 1. Skip the line. path=/data/docs,rec=yes"));
    EXPECT_NE(logText().find("ERROR: in file: ./conf/m.lpm at line 1. Skip the line."),
              std::string::npos);
    EXPECT_TRUE(map.isRecursive("/data/pics/") == false);
    // An unknown path counts as not recursive and is no error.
    EXPECT_FALSE(map.isRecursive("/nowhere"));
}

TEST_F(PathMapTest, MissingFileAndEmptyName) {
    ErrCapture err;
    const NoxPathMap missing("absent");
    EXPECT_TRUE(missing.paths().empty());
    EXPECT_TRUE(err.contains("Cannot open file: ./conf/absent.lpm"));

    NoxPathMap none("");
    EXPECT_FALSE(none.hasFile());
    none.add("/x", true);
    // With no file to write to, save still reports success.
    EXPECT_TRUE(none.save());
    std::map<NoxPath, bool> out{{NoxPath("/keep"), true}};
    // False means that there was no file to read, and the caller's map is left untouched.
    EXPECT_FALSE(none.getPaths(out));
    EXPECT_EQ(out.size(), 1u);
}

TEST_F(PathMapTest, SaveThenResetGivesTheSamePaths) {
    mkdir("conf");
    // There is no round.lpm yet, so the map starts empty.
    NoxPathMap map("round");
    map.add("/data/My Pictures", true);
    map.add("/data/b", false);
    // Adding a path again replaces its flag, so /data/b is saved once, with Yes.
    map.add("/data/b", true);
    map.add("/srv/x y z", false);
    ASSERT_TRUE(map.save());
    EXPECT_EQ(readFile("conf/round.lpm"),
              "\"/data/My Pictures\" Yes\n\"/data/b\" Yes\n\"/srv/x y z\" No\n");
    NoxPathMap again("round");
    EXPECT_EQ(asTexts(again), asTexts(map));
    again.remove("/data/b");
    EXPECT_FALSE(again.isRecursive("/data/b"));
    // A relative path that the first parse shortens reads back as saved.
    again.add("../up/", true);
    ASSERT_TRUE(again.save());
    EXPECT_EQ(asTexts(NoxPathMap("round")), asTexts(again));
}

TEST_F(PathMapTest, PathThatWouldNotReadBackIsLeftOutOfTheFile) {
    NoxPathMap map;
    // A quote inside would end the quoted path too early, and a final backslash would run into the
    // closing quote.
    map.add("/a/with\"quote", true);
    map.add("/a/fine", false);
    map.add("/a/ends\\", false);
    ErrCapture err;
    std::ostringstream out;
    map.write(out);
    // A path that is left out does not stop the writing: /a/fine still gets its line.
    EXPECT_EQ(out.str(), "\"/a/fine\" No\n");
    EXPECT_TRUE(
        err.contains("Cannot save a path holding a quote, a line end or a final backslash"));
}

TEST_F(PathMapTest, DumpListsFileAndPaths) {
    NoxPathMap map;
    map.add("/p", true);
    std::ostringstream out;
    map.dump(out);
    // A map made without a name shows an empty file name, and the flag appears as true, not as the
    // Yes of the saved form.
    EXPECT_EQ(out.str(),
              "------------------ path map ------------------------\n"
              "file: \"\"\n"
              "path: \"/p\", rec: true\n" +
                  std::string(52, '-') + "\n");
}

}  // namespace
