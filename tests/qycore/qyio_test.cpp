/*
 * Checks output from single streams up to nested trace scopes written by several threads at once.
 * Tests of a lone stream build their own, bind it to a string buffer or give it a file, raise the
 * threshold to switch it on, and compare the text that arrives. Tests of the shared streams go
 * through QYIO, whose state outlives a test, so a fixture closes it on both sides. Trace scopes
 * write to that shared trace stream and count their nesting in one depth common to all threads,
 * which is why tests also check that it returns to 0.
 */
#include "qycore/qyio.h"

#include "qycore/qydate.h"
#include "support/tempdir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <future>
#include <iomanip>
#include <iostream>
#include <memory>
#include <sstream>
#include <thread>
#include <vector>

namespace {

// Every test starts and ends with the streams uninitialised.
class QyioTest : public ::testing::Test {
protected:
    void SetUp() override { QYIO::close(); }
    void TearDown() override { QYIO::close(); }

    // The trace stream on, writing into buf.
    QyOstream& traceInto(std::ostringstream& buf) {
        // The empty file names matter: standard streams and a shared error stream are both asked
        // for here, and a file name beside either is reported as incompatible.
        QYIO::init(true, true, "", "", "", false);
        // Bound before the threshold is raised, so the stream comes on with buf as its target and
        // not std::cout.
        QYIO::out()->bind(&buf);
        QYIO::out()->setThreshold(QyLevel::DEBUG);
        return *QYIO::out();
    }
};

// getline drops the newline, and a final newline adds no empty entry: "a\nb\n" gives two lines and
// an empty text gives none, so the counts checked below are counts of written lines.
std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);)
        out.push_back(l);
    return out;
}

// Trace lines open with a time stamp of fixed width.
constexpr size_t kStamp = 24;

}  // namespace

// Names match exactly, case and trailing blanks included. An unknown name gives 0, the same as
// SILENT, so a misspelt level means no output and not an error.
TEST(QyLevels, FromName) {
    const struct {
        const char* name;
        int level;
    } cases[] = {{"SILENT", 0},     {"ERROR", 1},      {"WARNING", 2},    {"APP0", 10},
                 {"APP1", 11},      {"INTERNAL0", 20}, {"INTERNAL1", 21}, {"INTERNAL2", 22},
                 {"INTERNAL3", 23}, {"DEBUG", 100},    {"debug", 0},      {"", 0},
                 {"DEBUG ", 0},     {"APP2", 0}};
    for (const auto& c : cases)
        EXPECT_EQ(levelFromName(c.name), c.level) << c.name;
}

TEST(QyOstreamTest, OnlyWritesWhenOnAndBound) {
    std::ostringstream buf;
    QyOstream os;
    os.bind(&buf);
    EXPECT_FALSE(os.isEnabled());  // a new stream is off
    os << "hidden" << 12 << endl;
    EXPECT_EQ(buf.str(), "");

    struct Probe {
        static QyOstream& mark(QyOstream& s) { return s << "M"; }
    };
    // Writing must return the stream itself even while it is off, or a chain of << would break
    // depending on the threshold.
    QyOstream& same = (os << "x" << Probe::mark);
    EXPECT_EQ(&same, &os);
    EXPECT_EQ(buf.str(), "") << "a manipulator on a stream that is off is not called";

    // Threshold decides with the message level fixed at 10.
    for (int threshold : {0, 1, 2, 9})
        EXPECT_FALSE((os.setThreshold(threshold), os.isEnabled())) << threshold;
    // The comparison includes the limit: 9 leaves the stream off and 10 already switches it on.
    for (int threshold : {10, 11, 23, 100})
        EXPECT_TRUE((os.setThreshold(threshold), os.isEnabled())) << threshold;

    os << "a" << ' ' << 12 << ' ' << -3L << ' ' << 7u << ' ' << 8ul << ' ' << true << ' ' << false
       << ' ' << 1.5 << ' ' << 0.25f << ' ' << std::string("s") << Probe::mark << flush;
    EXPECT_EQ(buf.str(), "a 12 -3 7 8 true false 1.5 0.25 sM");

    // Switches the stream off although the last threshold set was 100 and the buffer is still
    // bound.
    os.disable();
    os << "gone";
    EXPECT_EQ(buf.str(), "a 12 -3 7 8 true false 1.5 0.25 sM");
}

TEST(QyOstreamTest, ThresholdWithoutTargetStaysOff) {
    QyOstream os;
    os.bind(nullptr);
    os.setThreshold(100);
    EXPECT_FALSE(os.isEnabled());
    // getStream() still yields a usable stream when the target is null; it falls back to
    // std::cout.
    EXPECT_EQ(&os.getStream(), &std::cout);
}

TEST(QyOstreamTest, PrefixesAndIndent) {
    std::ostringstream buf;
    QyOstream os;
    os.bind(&buf);
    os.setThreshold(QyLevel::APP0);
    tracePosition(os, "src/a.cpp", 42L) << "x";
    errorPrefix(os) << "y";
    writeIndent(os, 3) << "|";
    // An indent is cut to 30 columns, so 45 gives 30 spaces between the bars, while the 0 after it
    // gives none.
    writeIndent(os, 45) << "|";
    writeIndent(os, 0) << "|";
    EXPECT_EQ(buf.str(), "[src/a.cpp,42] xERROR: y   |" + std::string(30, ' ') + "||");
}

TEST(QyOstreamTest, PositionDefaultsToTheCaller) {
    std::ostringstream buf;
    QyOstream os;
    os.bind(&buf);
    os.setThreshold(QyLevel::APP0);
    // The call must stay on the very next line, because the default position is that of the call
    // itself.
    const long line = __LINE__ + 1;
    tracePosition(os) << "x";
    EXPECT_EQ(buf.str(), "[" + std::string(__FILE__) + "," + std::to_string(line) + "] x");
}

TEST(QyOstreamTest, CircularFileRotates) {
    TempDir dir;
    const std::string name = dir.file("trace.log");
    writeFile(name, "before\n");
    QyOstream os;
    os.setThreshold(QyLevel::APP0);
    os.setCircular(3, name);
    EXPECT_EQ(readFile(name + ".old"), "before\n") << "an existing file is kept as .old";
    // With a limit of 3, line1 to line3 fill the file. Writing line4 moves it to .old, replacing
    // the "before" kept there, and starts a new file. Only one older file is kept.
    for (int i = 1; i <= 4; ++i)
        os << "line" << i << endl;
    EXPECT_EQ(readFile(name + ".old"), "line1\nline2\nline3\n");
    EXPECT_EQ(readFile(name), "line4\n");
}

TEST(QyOstreamTest, CircularNeedsAName) {
    std::ostringstream buf;
    QyOstream os;
    os.bind(&buf);
    os.setThreshold(QyLevel::APP0);
    std::ostringstream err;
    // std::cerr borrows the buffer of a local stream, so its own has to be put back before err
    // goes out of scope. Doing it straight after the call also keeps later messages out of the
    // compared text.
    auto* old = std::cerr.rdbuf(err.rdbuf());
    os.setCircular(3, "");
    std::cerr.rdbuf(old);
    EXPECT_EQ(err.str(), "QY(Ostream)::setCircular: Empty passed circular file name.\n");
    EXPECT_FALSE(os.getTracer().isCircular());
    os << "still here";
    EXPECT_EQ(buf.str(), "still here");
}

TEST(QyOstreamTest, CircularDoesNotDeleteABorrowedStream) {
    TempDir dir;
    auto* borrowed = new std::ostringstream;
    {
        QyOstream os;
        os.bind(borrowed);
        os.setThreshold(QyLevel::APP0);
        os.setCircular(2, dir.file("c.log"));
        // Five lines at two per file make the tracer change files repeatedly. It may dispose only
        // of the files it opened, never of the stream bound by the caller.
        for (int i = 0; i < 5; ++i)
            os << i << endl;
        os.bind(borrowed);  // drops the file the tracer opened
        os << "back";
    }
    // Read after os is destroyed, so neither the rotation, the second bind nor the destructor may
    // have deleted the stream. The numbers went to the file, which leaves only "back" here.
    EXPECT_EQ(borrowed->str(), "back");
    delete borrowed;
}

TEST(QyStdStreams, WordReaderHasNoLengthLimit) {
    const std::string longWord(1000, 'w');
    std::istringstream in("  first\t" + longWord + "\nlast");
    std::string a, b, c, d;
    in >> a >> b >> c;
    EXPECT_EQ(a, "first");
    EXPECT_EQ(b, longWord);
    EXPECT_EQ(c, "last");
    EXPECT_FALSE(in >> d);

    std::ostringstream out;
    // The explicit length keeps the zero byte inside the string; built from the literal alone it
    // would end after "a".
    out << std::string("a\0b", 3);
    EXPECT_EQ(out.str(), std::string("a\0b", 3));
}

TEST_F(QyioTest, AccessorsInitialiseWithStandardStreamsOff) {
    QyOstream* out = QYIO::out();
    ASSERT_NE(out, nullptr);
    EXPECT_TRUE(QYIO::isInitialised());
    // By default errors share the trace stream object, while the log has one of its own.
    EXPECT_EQ(QYIO::err(), out);
    EXPECT_NE(QYIO::log(), out);
    EXPECT_FALSE(out->isEnabled());
    EXPECT_FALSE(QYIO::log()->isEnabled());
    EXPECT_EQ(&out->getStream(), &std::cout);

    QYIO::close();
    EXPECT_FALSE(QYIO::isInitialised());
    QyOstream* log = QYIO::log();  // a fresh log stream, off
    EXPECT_FALSE(log->isEnabled());
    EXPECT_EQ(&log->getStream(), &std::cout);
}

TEST_F(QyioTest, InitWithFiles) {
    TempDir dir;
    const std::string out = dir.file("out.trc"), err = dir.file("err.trc"),
                      log = dir.file("app.log");
    QYIO::init(false, false, out, err, log, true);
    EXPECT_NE(QYIO::err(), QYIO::out());
    for (QyOstream* s : {QYIO::out(), QYIO::err(), QYIO::log()}) {
        EXPECT_TRUE(s->isEnabled());
        EXPECT_EQ(s->getThreshold(), 100);
    }
    *QYIO::out() << "o" << endl;
    *QYIO::err() << "e" << endl;
    *QYIO::log() << "l" << endl;
    QYIO::init(false, false, out, err, log, true);  // changes nothing
    // Closed before the files are read back, so that their contents are complete.
    QYIO::close();
    const auto outLines = lines(readFile(out));
    // The second init() leaves its own line in the trace, so the three lines are the start
    // message, "o" and the notice that the streams are already initialised.
    ASSERT_EQ(outLines.size(), 3u);
    EXPECT_NE(outLines[0].find("]  QYIO initialized."), std::string::npos) << outLines[0];
    EXPECT_EQ(outLines[1], "o");
    EXPECT_NE(outLines[2].find("]  QYIO already initialized."), std::string::npos) << outLines[2];
    EXPECT_EQ(readFile(err), "e\n");
    EXPECT_EQ(readFile(log), "l\n");
}

TEST_F(QyioTest, ErrorSharesTheTraceFile) {
    TempDir dir;
    const std::string trc = dir.file("debug.trc"), log = dir.file("zo-rak.log");
    QYIO::init(false, true, trc, "", log, true);
    EXPECT_EQ(QYIO::err(), QYIO::out());
    *QYIO::err() << errorPrefix << "bad" << endl;
    QYIO::close();
    const auto l = lines(readFile(trc));
    ASSERT_EQ(l.size(), 2u);
    EXPECT_EQ(l[1], "ERROR: bad");
    EXPECT_EQ(readFile(log), "");
}

TEST_F(QyioTest, IncompatibleArgumentsAreReported) {
    std::ostringstream cout;
    // The complaints about the arguments go to std::cout, so its buffer is swapped before init()
    // and restored before any check can fail.
    auto* old = std::cout.rdbuf(cout.rdbuf());
    TempDir dir;
    QYIO::init(true, true, dir.file("x"), dir.file("y"), "", true);
    std::cout.rdbuf(old);
    const std::string text = cout.str();
    EXPECT_NE(text.find("] use_std_stream and qyout_file/qyerr_file are incompatible.\n"),
              std::string::npos);
    EXPECT_NE(text.find("] qyerr_is_qyout and qyerr_file are incompatible.\n"), std::string::npos);
    // Standard streams win over the file names: the trace file is not even created.
    EXPECT_FALSE(std::filesystem::exists(dir.file("x")));
    EXPECT_EQ(&QYIO::out()->getStream(), &std::cout);
}

TEST_F(QyioTest, TraceScopeLines) {
    std::ostringstream buf;
    traceInto(buf);
    EXPECT_EQ(QyTraceScope::depth(), 0);
    {
        QyTraceScope outer("KelApp::\"open\"", "src/a.cpp", 10, QyLevel::APP0);
        EXPECT_EQ(QyTraceScope::depth(), 1);
        QyTraceScope inner(std::string("Inner::f"), "src/b.cpp", 20, QyLevel::DEBUG);
        EXPECT_EQ(QyTraceScope::depth(), 2);
    }
    EXPECT_EQ(QyTraceScope::depth(), 0);
    const auto l = lines(buf.str());
    ASSERT_EQ(l.size(), 4u);
    // Indent equals the depth at entry, 1 for the outer scope and 2 for the inner. Entry lines
    // carry the position and end in two blanks; exit lines carry the name alone.
    const std::string expected[] = {" > KelApp::\"open\"() [src/a.cpp,10]  ",
                                    "  > Inner::f() [src/b.cpp,20]  ", "  < Inner::f()",
                                    " < KelApp::\"open\"()"};
    for (size_t i = 0; i < 4; ++i) {
        // substr() throws when its start lies beyond the end, so a line that is too short must
        // stop the test here.
        ASSERT_GT(l[i].size(), kStamp);
        EXPECT_EQ(l[i].substr(kStamp), expected[i]);
        EXPECT_EQ(l[i][4], '.');
        EXPECT_EQ(l[i].substr(19, 5), ".0000");
    }
}

TEST_F(QyioTest, DeepScopesIndentAtMostThirty) {
    std::ostringstream buf;
    traceInto(buf);
    std::vector<std::unique_ptr<QyTraceScope>> scopes;
    for (int i = 0; i < 40; ++i)
        scopes.push_back(std::make_unique<QyTraceScope>("F::g", "f.cpp", i, 0));
    EXPECT_EQ(QyTraceScope::depth(), 40);
    const auto l = lines(buf.str());
    ASSERT_EQ(l.size(), 40u);
    // The fortieth scope has depth 40, but its indent stops at 30 blanks.
    EXPECT_EQ(l[39].substr(kStamp), std::string(30, ' ') + "> F::g() [f.cpp,39]  ");
    // Popped from the back so that the innermost scope ends first; the order in which a vector
    // destroys its elements is not something to rely on.
    while (!scopes.empty())
        scopes.pop_back();
    EXPECT_EQ(QyTraceScope::depth(), 0);
}

TEST_F(QyioTest, TraceScopeWhileOffWritesNothing) {
    std::ostringstream buf;
    traceInto(buf).setThreshold(QyLevel::WARNING);
    {
        // The depth counts a scope even when it writes nothing, so scopes nested in it keep their
        // proper indent. Whether the exit line is written is settled at entry, not by the
        // threshold at exit.
        QyTraceScope s("Quiet::f", "q.cpp", 1, QyLevel::DEBUG);
        EXPECT_EQ(QyTraceScope::depth(), 1);
        QYIO::out()->setThreshold(QyLevel::DEBUG);  // on again before the exit
    }
    EXPECT_EQ(QyTraceScope::depth(), 0);
    EXPECT_EQ(buf.str(), "") << "an exit line without its entry line";
}

TEST_F(QyioTest, ExitLineKeepsItsEntryIndentWhileAnotherThreadTraces) {
    std::ostringstream buf;
    traceInto(buf);
    // The two promises fix the order of lines: Main enters, Other enters, Main leaves, Other
    // leaves. Main leaves while the shared depth is 2, so an indent taken from the depth at exit
    // would give two blanks and not its own one.
    std::promise<void> entered, release;
    std::thread other;
    {
        QyTraceScope mine("Main::f", "m.cpp", 1, 0);
        other = std::thread([&] {
            QyTraceScope theirs("Other::g", "o.cpp", 2, 0);  // depth 2 now
            entered.set_value();
            release.get_future().wait();
        });
        entered.get_future().wait();
    }
    release.set_value();
    other.join();
    const auto l = lines(buf.str());
    ASSERT_EQ(l.size(), 4u);
    EXPECT_EQ(l[2].substr(kStamp), " < Main::f()");
}

TEST_F(QyioTest, ThreadsKeepTraceLinesWhole) {
    std::ostringstream buf;
    traceInto(buf);
    constexpr int kThreads = 4, kScopes = 300;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([t] {
            const std::string name = "Worker" + std::to_string(t) + "::run";
            for (int i = 0; i < kScopes; ++i) {
                QyTraceScope s(name, "w.cpp", i, QyLevel::DEBUG);
                *QYIO::out() << 'x';  // a lone operation between whole lines
            }
        });
    for (auto& th : threads)
        th.join();
    EXPECT_EQ(QyTraceScope::depth(), 0);
    size_t entries = 0, exits = 0;
    for (std::string l : lines(buf.str())) {
        // A lone x has no newline, so it lands in front of the next whole line and is stripped
        // before the stamp is measured.
        while (!l.empty() && l[0] == 'x')
            l.erase(0, 1);
        if (l.empty()) continue;
        ASSERT_GT(l.size(), kStamp) << l;
        const std::string rest = l.substr(kStamp);
        // The indent is skipped, not compared, since it depends on how many of the four threads
        // are inside a scope at that moment.
        const size_t mark = rest.find_first_not_of(' ');
        ASSERT_NE(mark, std::string::npos) << l;
        if (rest.compare(mark, 8, "> Worker") == 0 && rest.size() > 4 &&
            rest.compare(rest.size() - 2, 2, "  ") == 0)
            ++entries;
        else if (rest.compare(mark, 8, "< Worker") == 0 &&
                 rest.compare(rest.size() - 7, 7, "::run()") == 0)
            ++exits;
        else
            ADD_FAILURE() << "broken line: " << l;
    }
    // Four threads with 300 scopes give 1200 entry and 1200 exit lines; a lost line shows up here,
    // a torn one above.
    EXPECT_EQ(entries, size_t(kThreads * kScopes));
    EXPECT_EQ(exits, size_t(kThreads * kScopes));
}

TEST(QyStandardStreamTest, StandardTypesKeepTheirStandardFormatting) {
    // Including the core's streams changes nothing for standard streams.
    std::ostringstream out;
    // A width applies to the next item only, while fill and alignment last until changed: "ab" in
    // 6 is padded on the left, "c" in 4 on the right, and "d" in 3 becomes "**d".
    out << std::setw(6) << std::string("ab") << '|' << std::left << std::setw(4) << std::string("c")
        << '|' << std::setfill('*') << std::right << std::setw(3) << std::string("d");
    EXPECT_EQ(out.str(), "    ab|c   |**d");
    std::istringstream in("  word next");
    std::string word;
    in >> std::setw(3) >> word;
    // On input the width limits the characters read, so 3 takes "wor" from "word".
    EXPECT_EQ(word, "wor");
}
