/*
 * Checks the properties kept per file name and the text format they are saved in. NoxEntryProperty
 * maps a file name to a NoxPropertyManager, which maps names to NoxNameValue pairs. The tests
 * write values that strain the quoting and read them back, feed in damaged text, and call the
 * manager directly. The flag of getPropertyManager decides whether a missing file gets a manager
 * or null.
 */
#include "fwtest.h"
#include "noxcore/framework/propman.h"

#include <sstream>

namespace {

using PropertyTest = FwTest;

TEST_F(PropertyTest, SavedAndReadBackTheSame) {
    NoxEntryProperty props;
    NoxPropertyManager* a = props.getPropertyManager("My Pic.jpg", true);
    // These values hold what the format itself uses: quotes, white space, line ends, an empty
    // word, the "#" that opens a section, and a backslash right before the closing quote.
    a->set("place", "Lake \"Geneva\"\tshore");
    a->set("empty", "");
    a->set("plain", "word");
    a->set("path", "C:\\dir\\");
    a->set("lines", "one\ntwo\r\n");
    a->set("mark", "#");
    props.getPropertyManager("-x.jpg", true)->set("rating", "5");
    props.getPropertyManager("#", true)->set("q", "\"");
    ASSERT_TRUE(props.save("props"));
    const std::string text = readFile(tmp().file("props.prp"));
    // Plain words stay plain.
    EXPECT_NE(text.find("# -x.jpg\nrating 5\n"), std::string::npos) << text;
    EXPECT_NE(text.find("plain word\n"), std::string::npos) << text;

    NoxEntryProperty back;
    ErrCapture err;
    ASSERT_TRUE(back.load("props"));
    EXPECT_EQ(err.text().find("Skip line"), std::string::npos) << err.text();
    ASSERT_EQ(back.getManagers().size(), 3u);
    // Equal counts plus a successful lookup of each original name exclude both lost and additional
    // properties.
    for (const auto& [file, manager] : props.getManagers()) {
        NoxPropertyManager* m = back.getPropertyManager(file, false);
        ASSERT_NE(m, nullptr) << file;
        ASSERT_EQ(m->getValues().size(), manager.getValues().size()) << file;
        for (const auto& [name, pair] : manager.getValues()) {
            ASSERT_NE(m->get(name), nullptr) << name;
            EXPECT_EQ(m->get(name)->getValue(), pair.getValue()) << name;
        }
    }
}

// A repeated section adds to the earlier one: a.jpg keeps its place from the first and has its
// rating changed from 3 to 4 by the second. Bad lines are reported and reading goes on.
TEST_F(PropertyTest, ReadingOldAndBrokenFiles) {
    NoxEntryProperty props;
    ErrCapture err;
    std::istringstream in(
        "lost value\n"
        "# a.jpg\nrating 3\nplace \"Lake Geneva\"\n"
        "# b.jpg\nrating 1\n"
        "# a.jpg\nrating 4\n"
        "# \"\"\nx y\n"
        "# c.jpg\nbad \"not closed\n");
    props.read(in);
    EXPECT_TRUE(err.contains("Skip line: lost value"));
    EXPECT_TRUE(err.contains("Cannot create a property manager for file: "));
    EXPECT_TRUE(err.contains("Missing ending quote in line: "));
    NoxPropertyManager* a = props.getPropertyManager("a.jpg", false);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->get("rating")->getValue(), "4");
    EXPECT_EQ(a->get("place")->getValue(), "Lake Geneva");
    EXPECT_EQ(props.getPropertyManager("b.jpg", false)->get("rating")->getValue(), "1");
    EXPECT_EQ(props.getPropertyManager("nothing", false), nullptr);
    // A lookup with false must not leave an empty manager behind, as it would be saved later.
    EXPECT_EQ(props.getManagers().count("nothing"), 0u);
    EXPECT_FALSE(props.load("absent"));
    EXPECT_TRUE(err.contains("Cannot open file: absent.prp"));
}

TEST_F(PropertyTest, ManagerOperations) {
    NoxPropertyManager m;
    ErrCapture err;
    m.add(NoxNameValue("a", "1"));
    m.add(NoxNameValue("a", "2"));
    // Either pair may appear in the message; what counts is that add refuses the second value, as
    // the check below shows.
    EXPECT_TRUE(err.contains("The given property already exist: [a=1]") ||
                err.contains("The given property already exist: [a=2]"));
    EXPECT_EQ(m.get("a")->getValue(), "1");
    m.set("b", "x");
    // A name with a space is not accepted in a pair. The key is still stored, with an empty pair,
    // and so counts as the third property below.
    m.set("bad name", "v");
    EXPECT_TRUE(m.get("bad name")->isEmpty());
    std::list<NoxNameValue> all;
    m.getAll(all);
    EXPECT_EQ(all.size(), 3u);
    m.remove("a");
    EXPECT_EQ(m.get("a"), nullptr);
    EXPECT_TRUE(NoxNameValue("x.y", "1").isEmpty());
    std::ostringstream os;
    os << NoxNameValue("n", "v");
    EXPECT_EQ(os.str(), "n=v");
}

}  // namespace
