#include "capture.h"
#include "noxcore/noxerr.h"

#include <gtest/gtest.h>

#include <string>

namespace {

std::string at(long line, const std::string& text) {
    return "[" + std::string(__FILE__) + "," + std::to_string(line) + "] " + text + "\n";
}

// The line names the file and line of the call that writes it, also when the
// parts follow on lines of their own.
TEST(NoxErrorLineTest, NamesTheCallersFileAndLine) {
    ErrCapture err;
    const long first = __LINE__ + 1;
    NoxErrorLine() << "Cannot open the file: " << 7;
    const long second = __LINE__ + 1;
    NoxErrorLine() << "The current path map: "
                   << "x";
    EXPECT_EQ(err.text(),
              at(first, "Cannot open the file: 7") + at(second, "The current path map: x"));
}

// A position recorded elsewhere (where a failure was raised) is written as given.
TEST(NoxErrorLineTest, WritesAGivenPosition) {
    ErrCapture err;
    NoxErrorLine("src/a.cpp", 42) << "Throwing 0 exception.";
    EXPECT_EQ(err.text(), "[src/a.cpp,42] Throwing 0 exception.\n");
}

}  // namespace
