/*
 * Checks the process-wide messenger with its fall-back to the console, and what the console
 * messenger writes and reads. The fixture swaps the buffers of the standard streams for string
 * streams, so that prompts and answers can be compared as text. setInstance() returns the
 * messenger it replaces, which is how the first test follows the installed pointer.
 */
#include "qycore/messenger.h"

#include "support/recmessenger.h"

#include <gtest/gtest.h>

#include <iostream>
#include <sstream>

namespace {

// Console streams redirected for one test.
class ConsoleTest : public ::testing::Test {
protected:
    void SetUp() override {
        oldIn = std::cin.rdbuf(in.rdbuf());
        oldOut = std::cout.rdbuf(out.rdbuf());
        oldErr = std::cerr.rdbuf(err.rdbuf());
    }
    // The standard streams outlive the fixture, so they must get their own buffers back before the
    // string streams are destroyed.
    void TearDown() override {
        std::cin.rdbuf(oldIn);
        std::cout.rdbuf(oldOut);
        std::cerr.rdbuf(oldErr);
        std::cin.clear();
    }
    void answer(const std::string& text) {
        in.str(text);
        in.clear();
        // std::cin shares only the buffer with in and keeps its own state. Without this, the end
        // of input met by one case would make the next one fail to read.
        std::cin.clear();
    }
    std::istringstream in;
    std::ostringstream out, err;
    std::streambuf *oldIn = nullptr, *oldOut = nullptr, *oldErr = nullptr;
    KelConsoleMessenger console;
};

}  // namespace

TEST(KelMessengerTest, InstanceAndSetInstance) {
    // Null when nothing was installed and instance() was never called.
    KelMessenger* before = KelMessenger::setInstance(nullptr);
    KelMessenger* console = KelMessenger::instance();
    ASSERT_NE(console, nullptr);
    // An earlier test may have left a messenger installed; it must then be the very object the
    // fall-back returns.
    if (before) {
        EXPECT_EQ(before, console) << "only an earlier fall-back can have left one";
    }
    EXPECT_NE(dynamic_cast<KelConsoleMessenger*>(console), nullptr);
    EXPECT_EQ(KelMessenger::instance(), console);
    {
        RecordingMessenger rec;  // installs itself over the console messenger
        EXPECT_EQ(KelMessenger::instance(), &rec);
        KelMessenger::instance()->error("boom");
        EXPECT_EQ(rec.errors, std::vector<std::string>{"boom"});
        EXPECT_EQ(KelMessenger::setInstance(nullptr), &rec);
        EXPECT_EQ(KelMessenger::instance(), console) << "null falls back to the console";
        // Puts rec back before its scope ends; the check after the block then finds the console
        // messenger installed again.
        KelMessenger::setInstance(&rec);
    }
    EXPECT_EQ(KelMessenger::setInstance(nullptr), console)
        << "the console messenger after a fall-back";
    EXPECT_EQ(KelMessenger::instance(), console);
    // Leaves nothing installed for the tests that follow.
    KelMessenger::setInstance(nullptr);
}

TEST_F(ConsoleTest, MessagesGoToTheirStreams) {
    console.message("hello");
    console.warning("careful");
    console.error("broken");
    EXPECT_EQ(out.str(), "hello\n");
    EXPECT_EQ(err.str(), "careful\nbroken\n");
}

TEST_F(ConsoleTest, AskReadsOneCharacter) {
    // Blanks and line ends are skipped and the first other character decides: "yes" counts through
    // its "y", while "x y" is a no. Input that ends without a character is a no as well.
    const struct {
        const char* input;
        bool yes;
    } cases[] = {{"y", true},  {"  \n\ty", true}, {"yes", true},  {"Y", false},
                 {"n", false}, {"", false},       {"   ", false}, {"x y", false}};
    for (const auto& c : cases) {
        answer(c.input);
        EXPECT_EQ(console.ask("Save?"), c.yes) << '"' << c.input << '"';
    }
    answer("y");
    // Drops the prompts that the loop above has piled up, so one question can be compared alone.
    err.str("");
    console.ask("Save?");
    EXPECT_EQ(err.str(), "Save?\n(y/n): ");
}

TEST_F(ConsoleTest, AskWWritesUtf8) {
    answer(" y");
    EXPECT_TRUE(console.askW(L"Gr\u00e9gorien \u00df \u6771\u4eac?"));
    // The wide text arrives as UTF-8: U+00E9 becomes the two bytes C3 A9 and U+6771 the three
    // bytes E6 9D B1.
    EXPECT_EQ(err.str(), "Gr\xc3\xa9gorien \xc3\x9f \xe6\x9d\xb1\xe4\xba\xac?\n(y/n): ");
    answer("n");
    EXPECT_FALSE(console.askW(L"Again?"));
}
