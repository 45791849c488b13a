/*
 * Checks the preference store, the framework log and the coarse file time through their public
 * calls. Values set in a NoxEnviron are read back directly, through change listeners or through
 * conf/pref.ini, and messages on the error stream are read with ErrCapture. The file tests run in
 * a folder of their own, because the paths they use are relative. Cases that end a process are
 * played in a forked child, and the parent then judges its exit status and the log it leaves.
 */
#include "capture.h"
#include "support/inchild.h"
#include "support/tempdir.h"
#include "noxcore/filetime.h"
#include "noxcore/framework/fwtrace.h"
#include "noxcore/framework/nox.h"
#include "noxcore/noxenv.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <pthread.h>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// Shared by the listeners below, which are plain functions without state of their own. A test
// clears it before the calls it wants to observe.
std::vector<std::string> g_heard;

void hear(const std::string& value) {
    g_heard.push_back(value);
}

// The "2:" mark shows in g_heard which listener ran, so both the order and the number of calls can
// be compared.
void hearTwice(const std::string& value) {
    g_heard.push_back("2:" + value);
}

// Throws an int, so a handler that catches std::exception alone would let it through.
void throwing(const std::string&) {
    throw 7;
}

// Runs a test inside a fresh folder holding "conf/", since the preference
// file lives relative to the current directory.
class PreferenceFileTest : public ::testing::Test {
protected:
    // A fatal failure here keeps the test body from running, so nothing is read or written in the
    // wrong directory. The move affects the whole process, not just this fixture.
    void SetUp() override {
        ASSERT_EQ(chdir(m_dir.str().c_str()), 0);
        ASSERT_EQ(mkdir("conf", 0755), 0);
    }
    static std::string fileText() { return readFile("conf/pref.ini"); }

    TempDir m_dir;
};

TEST(NoxEnvironTest, FixedNames) {
    EXPECT_EQ(NoxEnviron::getSeparator(), "/");
    EXPECT_EQ(NoxEnviron::getEmptyName(), "<empty>");
    EXPECT_EQ(NoxEnviron::getViewsDir().toString(), "./conf/views");
    EXPECT_EQ(NoxEnviron::getViewsDir().size(), 3u);
    EXPECT_EQ(NoxEnviron::getPropertyFileName("main"), "main.prp");
    EXPECT_EQ(NoxEnviron::makeKey("VisibleAttributes", "main"), "VisibleAttributes[main]");
}

// A missing key reads as 0 or false. The bool setter stores the text "true", which reads back as
// true, while "True" with a capital reads as false.
TEST(NoxEnvironTest, TypedPreferences) {
    NoxEnviron env;
    ErrCapture err;
    EXPECT_EQ(env.getLongPreference("missing"), 0);
    EXPECT_FALSE(env.getBoolPreference("missing"));
    env.setPreference("n", "42");
    env.setPreference("b", "True");
    env.setPreference("t", true);
    EXPECT_EQ(env.getLongPreference("n"), 42);
    EXPECT_FALSE(env.getBoolPreference("b"));
    EXPECT_TRUE(env.getBoolPreference("t"));
    EXPECT_EQ(env.getPreference("t"), "true");
    EXPECT_TRUE(err.contains("No listener for preference."));

    // An empty key is reported and nothing is stored under it.
    env.setPreference("", "x");
    EXPECT_TRUE(err.contains("Null preference id"));
    EXPECT_FALSE(env.hasPreferenceKey(""));
    env.clearPreferences();
    EXPECT_FALSE(env.hasPreferenceKey("n"));
}

TEST(NoxEnvironTest, Sequences) {
    NoxEnviron env;
    std::list<std::string> items;
    EXPECT_FALSE(env.getPreferenceSeq("V", "main", items));

    env.setPreferenceSeq("V", "main", {"a", "b", "c"});
    EXPECT_EQ(env.getPreference("V[main]"), "a|b|c");
    EXPECT_TRUE(env.hasPreference("V", "main"));
    EXPECT_TRUE(env.getPreferenceSeq("V", "main", items));
    EXPECT_EQ(items, (std::list<std::string>{"a", "b", "c"}));

    // A leading empty item leaves no bar behind, so {"", "b"} is stored as "b" and would not read
    // back as the same list. An empty item in the middle keeps its place: {"a", "", "b"} gives
    // "a||b".
    env.setPreferenceSeq("V", "x", {"", "b"});
    EXPECT_EQ(env.getPreference("V[x]"), "b");
    env.setPreferenceSeq("V", "y", {"a", "", "b"});
    EXPECT_EQ(env.getPreference("V[y]"), "a||b");

    // An empty value is a list of one empty item. That differs from a missing key, for which
    // getPreferenceSeq returns false.
    env.setPreference("V[e]", "");
    EXPECT_TRUE(env.getPreferenceSeq("V", "e", items));
    EXPECT_EQ(items, (std::list<std::string>{""}));
}

// Listeners run in the order they were added, and one added twice is called twice. Removing takes
// away a single registration, so after it "v2" is heard once from hear and once from hearTwice.
TEST(NoxEnvironTest, ListenersGetTheNewValue) {
    NoxEnviron env;
    g_heard.clear();
    env.addChangeListener("k", hear);
    env.addChangeListener("k", hear);
    env.addChangeListener("k", hearTwice);
    env.setPreference("k", "v1");
    EXPECT_EQ(g_heard, (std::vector<std::string>{"v1", "v1", "2:v1"}));

    g_heard.clear();
    env.removeChangeListener("k", hear);
    env.setPreference("k", "v2");
    EXPECT_EQ(g_heard, (std::vector<std::string>{"v2", "2:v2"}));

    ErrCapture err;
    env.removeChangeListener("other", hear);
    EXPECT_TRUE(err.contains("No listener for preference."));

    // A failing listener is reported and the others still run.
    g_heard.clear();
    // The failing listener is added first, so the "x" heard from the second one proves that the
    // round went on after the exception.
    env.addChangeListener("t", throwing);
    env.addChangeListener("t", hear);
    env.setPreference("t", "x");
    EXPECT_EQ(g_heard, (std::vector<std::string>{"x"}));
    EXPECT_TRUE(err.contains("Preference listener of t failed."));

    std::ostringstream dump;
    env.dump(dump);
    // The counts follow from the steps above: k has hear and hearTwice left, t has throwing and
    // hear. The removal tried on "other" added no entry of its own.
    EXPECT_NE(dump.str().find("pref num: 2\n1) name: \"k\", value: \"v2\"\n"), std::string::npos);
    EXPECT_NE(dump.str().find(
                  "cgt lst num: 2\n1) listener: k, lst_count: 2\n2) listener: t, lst_count: 2\n"),
              std::string::npos);

    env.clearAllChangeListener();
    g_heard.clear();
    env.setPreference("k", "v3");
    EXPECT_TRUE(g_heard.empty());
}

// Repeated calls give the same object until shutdown. Afterwards the test fetches the environment
// again instead of using the old pointer, and the new one no longer knows "x". The last shutdown
// puts away the object which that check created.
TEST(NoxEnvironTest, FacadeCreatesAndShutdownDestroys) {
    NoxEnviron* env = Nox::getEnviron();
    EXPECT_EQ(Nox::getEnviron(), env);
    env->setPreference("x", "1");
    Nox::shutdown();
    EXPECT_FALSE(Nox::getEnviron()->hasPreferenceKey("x"));
    Nox::shutdown();
}

// "b" is set before "a", so the expected text shows that names are sorted on saving, not kept in
// the order they were set.
TEST_F(PreferenceFileTest, SavesInNameOrderAndLoadsBack) {
    NoxEnviron env;
    env.setPreference("b", "x y");
    env.setPreference("a", "1");
    env.savePreferences();
    EXPECT_EQ(fileText(), "a \"1\"\nb \"x y\"\n");
    // The file is replaced whole, and keeps the mode it had.
    struct stat st;
    ASSERT_EQ(stat("conf/pref.ini", &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0644u);
    // 0640 differs from the 0644 a new file got above, so a save that put a fresh file in place
    // without carrying the mode over would fail here.
    ASSERT_EQ(chmod("conf/pref.ini", 0640), 0);
    env.savePreferences();
    ASSERT_EQ(stat("conf/pref.ini", &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);

    NoxEnviron loaded;
    // Loading merges into what is already set: "a" is overwritten by the file, and "keep", which
    // the file does not name, stays.
    loaded.setPreference("keep", "me");
    loaded.setPreference("a", "old");
    loaded.defaultPreferences();
    EXPECT_EQ(loaded.getPreference("a"), "1");
    EXPECT_EQ(loaded.getPreference("b"), "x y");
    EXPECT_EQ(loaded.getPreference("keep"), "me");
}

TEST_F(PreferenceFileTest, ValuesReadBackExactly) {
    // Each value strains the quoted line format in its own way: inner quotes, a backslash just
    // before the closing quote, blanks at the ends, a line of over 5000 characters and multi-byte
    // UTF-8 text. The empty value must come back as well.
    const std::vector<std::string> values = {
        "",
        "plain",
        "say \"hi\"",
        "\"",
        "ends with \\",
        "C:\\dir\\",
        "a|b||c",
        "\t tabs and  blanks ",
        std::string(5000, 'x') + " long",
        "Gr\xc3\xa9gorien \xe2\x82\xac",
    };
    NoxEnviron env;
    for (size_t i = 0; i < values.size(); ++i)
        env.setPreference("p" + std::to_string(i), values[i]);
    env.savePreferences();
    NoxEnviron loaded;
    loaded.defaultPreferences();
    for (size_t i = 0; i < values.size(); ++i)
        EXPECT_EQ(loaded.getPreference("p" + std::to_string(i)), values[i]) << i;
}

// The file holds one preference per line, so a value with a line end would be read back as two
// broken lines. Only that entry is left out of the file; the others are saved, and the value stays
// in memory.
TEST_F(PreferenceFileTest, ValueWithLineEndIsRefusedOnSave) {
    NoxEnviron env;
    env.setPreference("good", "1");
    env.setPreference("bad", "two\nlines");
    ErrCapture err;
    env.savePreferences();
    EXPECT_TRUE(err.contains("Cannot save the preference holding a line end: bad"));
    EXPECT_EQ(fileText(), "good \"1\"\n");
    EXPECT_EQ(env.getPreference("bad"), "two\nlines");
}

// Blanks around the name and after the closing quote are ignored, as is a carriage return. An
// unquoted value ends at the next blank, so "bare word and more" gives "word". Of two lines with
// the same name the later wins, and a name alone gets an empty value.
TEST_F(PreferenceFileTest, ReadsOldAndDamagedLines) {
    writeFile("conf/pref.ini",
              "  spaced   \"v 1\"  \n"
              "bare word and more\n"
              "\n"
              "broken \"no end\n"
              "crlf \"x\"\r\n"
              "dup \"1\"\n"
              "dup \"2\"\n"
              "lonely\n");
    NoxEnviron env;
    // Set beforehand to show that a line without its closing quote leaves the earlier value alone.
    env.setPreference("broken", "kept");
    ErrCapture err;
    env.defaultPreferences();
    EXPECT_EQ(env.getPreference("spaced"), "v 1");
    EXPECT_EQ(env.getPreference("bare"), "word");
    EXPECT_EQ(env.getPreference("broken"), "kept");
    EXPECT_TRUE(err.contains("Missing ending quote in line: broken \"no end"));
    EXPECT_EQ(env.getPreference("crlf"), "x");
    EXPECT_EQ(env.getPreference("dup"), "2");
    EXPECT_TRUE(env.hasPreferenceKey("lonely"));
    EXPECT_EQ(env.getPreference("lonely"), "");
}

TEST_F(PreferenceFileTest, MissingFileAndFolderAreReported) {
    NoxEnviron env;
    env.setPreference("a", "1");
    ErrCapture err;
    env.defaultPreferences();
    EXPECT_TRUE(err.contains("Cannot open the preference file: conf/pref.ini"));
    EXPECT_EQ(env.getPreference("a"), "1");

    // rmdir succeeds only on an empty folder, so this also shows that the failed load created no
    // file. Without the folder the save has nowhere to write and must report it.
    ASSERT_EQ(rmdir("conf"), 0);
    env.savePreferences();
    EXPECT_TRUE(err.contains("Cannot save the preference file: conf/pref.ini"));
}

// Opening a pipe for reading can wait forever for a writer, and /dev/zero never reaches an end.
// The load must therefore look at the kind of file before reading it, and leave the preferences as
// they were.
TEST_F(PreferenceFileTest, PipeOrDeviceInPlaceOfTheFileIsRefusedAtOnce) {
    const struct {
        const char* name;
        std::function<int()> make;
        const char* what;
    } cases[] = {
        {"pipe", [] { return ::mkfifo("conf/pref.ini", 0600); }, "a named pipe"},
        {"device", [] { return ::symlink("/dev/zero", "conf/pref.ini"); }, "a device"},
    };
    for (const auto& c : cases) {
        // mkfifo and symlink fail when the name exists, so what the previous case made has to go
        // first. For the link, remove takes away the link and not the device.
        std::remove("conf/pref.ini");
        ASSERT_EQ(c.make(), 0) << c.name;
        EXPECT_TRUE(endsInTime([&] {
            NoxEnviron env;
            env.setPreference("a", "1");
            ErrCapture err;
            env.defaultPreferences();
            return err.contains(
                       std::string("Cannot read the preference file conf/pref.ini: it is ") +
                       c.what + ".") &&
                   env.getPreference("a") == "1";
        })) << c.name;
    }
    std::remove("conf/pref.ini");
}

TEST_F(PreferenceFileTest, FrameworkLogSwitchesToAFileAndBack) {
    openNoxLog("nox.log");
    noxLog() << "ok. first" << std::endl;
    openNoxLog("nox2.log");
    noxLog() << "ok. second" << std::endl;
    // After closing, noxLog() hands out std::cout itself, hence the comparison by address. Each
    // file holds just the line written while it was open.
    closeNoxLog();
    EXPECT_EQ(&noxLog(), &std::cout);
    EXPECT_EQ(readFile("nox.log"), "ok. first\n");
    EXPECT_EQ(readFile("nox2.log"), "ok. second\n");
}

// A scan logs lines by the thousand: those of a batch are written at its
// end, a line outside a batch at once.
TEST_F(PreferenceFileTest, FrameworkLogWritesABatchAtItsEnd) {
    openNoxLog("nox.log");
    {
        // The batch needs a name to last until the closing brace; an unnamed temporary would end
        // on this same line and the file would not be empty at the check below.
        const NoxLogBatch batch;
        noxfw::log("ok. ", "first line");
        noxfw::log("second ", 2);
        EXPECT_EQ(readFile("nox.log"), "");
    }
    EXPECT_EQ(readFile("nox.log"), "ok. first line\nsecond 2\n");
    noxfw::log("alone");
    EXPECT_EQ(readFile("nox.log"), "ok. first line\nsecond 2\nalone\n");
    closeNoxLog();
}

// Lines still held when the process ends early are in the file: at exit
// and on a fatal signal, which still ends the process.
TEST_F(PreferenceFileTest, FrameworkLogKeepsHeldLinesAtAnEarlyEnd) {
    // Each case ends the process while a batch is still open. std::exit does not run the
    // destructors of local objects, and neither do the signals, so the held line can't come from
    // the end of the batch.
    struct Case {
        const char* what;
        void (*end)();
        int signal;  // 0: a normal exit
    } cases[] = {
        {"exit", [] { std::exit(3); }, 0},
        {"abort", [] { std::abort(); }, SIGABRT},
        {"illegal instruction", [] { std::raise(SIGILL); }, SIGILL},
        {"termination", [] { std::raise(SIGTERM); }, SIGTERM},
    };
    for (const Case& c : cases) {
        // Empties the stdio buffers before the fork; otherwise the child would own a copy of
        // pending output and write it a second time at its exit.
        std::fflush(nullptr);
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            openNoxLog("early.log");
            {
                const NoxLogBatch batch;
                noxfw::log("ok. ", "held");
                c.end();
            }
            // Reached only if the end function returned. The status 99 then fails both checks in
            // the parent.
            std::_Exit(99);
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child) << c.what;
        // The signal must still be the cause of death: writing the held lines and then exiting
        // normally would hide the crash from the parent.
        if (c.signal) {
            EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == c.signal) << c.what;
        } else {
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 3) << c.what;
        }
        EXPECT_EQ(readFile("early.log"), "ok. held\n") << c.what;
    }
}

// A forked child does not write the lines its parent held at the fork;
// its own lines are kept.
TEST_F(PreferenceFileTest, FrameworkLogLinesHeldAtAForkAreWrittenOnce) {
    openNoxLog("fork.log");
    {
        const NoxLogBatch batch;
        noxfw::log("ok. ", "held");
        std::fflush(nullptr);
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            noxfw::log("ok. ", "child");
            // std::exit, not _Exit, so that the writing done at exit takes place in the child too.
            // Had it kept the inherited line, "ok. held" would be in the file twice.
            std::exit(0);
        }
        int status = 0;
        // Waiting inside the batch fixes the order: the child's line is in the file before the
        // parent's batch ends and writes its own.
        ASSERT_EQ(waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    closeNoxLog();
    EXPECT_EQ(readFile("fork.log"), "ok. child\nok. held\n");
}

// A fatal signal that reaches a thread while it writes its lines: each line
// is in the file once and in order; only the last one may be cut short.
TEST_F(PreferenceFileTest, FrameworkLogLinesOnceWhenASignalComesDuringAWrite) {
    for (int run = 0; run < 4; ++run) {
        std::fflush(nullptr);
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            openNoxLog("signal.log");
            std::atomic<bool> started{false};
            std::thread writer([&started] {
                for (int i = 0;; ++i) {
                    const NoxLogBatch batch;
                    for (int j = 0; j < 20; ++j)
                        noxfw::log("line ", i * 20 + j);
                    started = true;
                }
            });
            while (!started)
                std::this_thread::yield();
            // Delays of 5, 12, 19 and 26 ms let the signal land at different moments of the
            // writing.
            std::this_thread::sleep_for(std::chrono::milliseconds(5 + 7 * run));
            // Aimed at the writer thread, so that the handling of the signal interrupts the very
            // thread that may be in the middle of a write. The writer never returns, so the join
            // lasts until the process dies.
            pthread_kill(writer.native_handle(), SIGTERM);
            writer.join();
            std::_Exit(99);
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << status;
        std::istringstream lines(readFile("signal.log"));
        std::string line;
        int expected = 0;
        bool cut = false;
        while (std::getline(lines, line)) {
            ASSERT_FALSE(cut) << "run " << run << ": a short line before line " << expected;
            if (line == "line " + std::to_string(expected)) {
                ++expected;
                continue;
            }
            ASSERT_TRUE(lines.eof() && ("line " + std::to_string(expected)).rfind(line, 0) == 0)
                << "run " << run << ": \"" << line << "\" where line " << expected << " belongs";
            cut = true;
        }
        EXPECT_GT(expected, 20) << run;
    }
}

TEST(NoxFileTimeTest, FieldsAndText) {
    const NoxFileTime invalid;
    EXPECT_FALSE(invalid.isValid());
    EXPECT_EQ(invalid.toString(), "----/--/-- --:--:--");
    EXPECT_EQ(invalid.getYear(), 0);
    EXPECT_EQ(invalid.getMonthName(), "");

    // 2024-02-29 12:34:56 UTC, to the 429-second block it falls in.
    const timespec t{1709210096, 0};
    const NoxFileTime ft = NoxFileTime::fromTimespec(t);
    EXPECT_TRUE(ft.isValid());
    EXPECT_EQ(ft.getYear(), 2024);
    EXPECT_EQ(ft.getMonth(), 2);
    EXPECT_EQ(ft.getDay(), 29);
    EXPECT_EQ(ft.getMonthName(), "February");
    std::ostringstream os;
    os << ft;
    // The block runs from about 12:29:55 to 12:37:04, so only the date and the hour are certain
    // whichever moment of it is printed.
    EXPECT_EQ(os.str().substr(0, 14), "2024/02/29 12:");

    // The block start of the time, and one second before the next block.
    const unsigned long long ticks = (1709210096ULL + 11644473600ULL) * 10000000ULL;
    const unsigned long long start = ticks >> 32 << 32;
    // The division drops the fraction of a second, which could land just before the block, so one
    // second is added to be inside it.
    const timespec first{static_cast<time_t>(start / 10000000ULL - 11644473600ULL + 1), 0};
    const timespec last{
        static_cast<time_t>((start + (1ULL << 32)) / 10000000ULL - 11644473600ULL - 1), 0};
    EXPECT_EQ(NoxFileTime::fromTimespec(first), NoxFileTime::fromTimespec(last));
    EXPECT_TRUE(NoxFileTime::fromTimespec(last) < NoxFileTime::fromTimespec({last.tv_sec + 2, 0}));
    EXPECT_TRUE(invalid < ft);

    // Zero ticks is a valid time, the start of the count, and unlike a default-constructed value
    // it prints as a date.
    EXPECT_EQ(NoxFileTime(0).toString(), "1601/01/01 00:00:00");
}

}  // namespace
