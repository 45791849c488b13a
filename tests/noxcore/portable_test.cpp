/*
 * Checks the nox portability layer from the outside: the thread table, directory listings, process
 * launching, recursive mutexes with conditions, and the small regular expression engine under
 * NoxPattern. Threads, listings and mutexes are used through C-style calls that return a status,
 * so most checks compare return codes and then look at the state left behind. The thread table and
 * the listing slots are shared by the whole process. Tests that fill them therefore count on
 * finding slots free, and give back what they took. Helper threads talk to the test through
 * atomics, and ErrCapture holds the error text that a failing call writes.
 */
#include "capture.h"
#include "support/tempdir.h"
#include "noxcore/noxregex.h"
#include "noxcore/noxthread.h"
#include "noxcore/portable.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <memory>
#include <sstream>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// ------------------------------------------------------------ thread table

std::atomic<bool> g_release{false};
// Starts at -2 because -1 is what pthread_self() returns outside the table and slot ids are
// compared against it; a value that was never stored can match neither.
std::atomic<int> g_seenSelf{-2};

// Keeps its table slot occupied until g_release is set, then ends through nox::pthread_exit().
// recordSelf ends by returning instead, so between them the test sees slots come free after both
// kinds of ending.
void* waitForRelease(void*) {
    while (!g_release.load())
        NoxSleepMillis(1);
    nox::pthread_exit(0);
}

void* recordSelf(void*) {
    g_seenSelf.store(nox::pthread_self());
    return nullptr;
}

// A slot counts as free once its handle equals a default-constructed one. This works right after a
// create only because the handle is already filled when pthread_create() returns.
void waitUntilFree(int id) {
    while (NoxGetThreadHandle(id) != nox::ThreadHandle())
        NoxSleepMillis(1);
}

TEST(ThreadTableTest, FullTableRefusesAndFreedSlotIsReused) {
    // Reset here and not just at the definition, so that a repeated run in the same process again
    // starts with threads that stay blocked.
    g_release = false;
    std::vector<int> ids;
    for (int i = 0; i < nox::THREAD_SLOTS; ++i) {
        int id = -1;
        ASSERT_EQ(nox::pthread_create(&id, nullptr, waitForRelease, nullptr), 0);
        ids.push_back(id);
    }
    {
        ErrCapture err;
        int id = -1;
        // With every slot taken the call returns 1 and leaves id at -1, so a caller can't mistake
        // a refused thread for a running one.
        EXPECT_EQ(nox::pthread_create(&id, nullptr, recordSelf, nullptr), 1);
        EXPECT_EQ(id, -1);
        EXPECT_TRUE(err.contains("Nox: Max thread limit reached."));

        // The same refusal seen through the class: start() reports the code 1 and leaves the
        // object stopped, so an owner that polls isStopped() does not wait for a body that never
        // ran.
        NoxThread thread;
        thread.start();
        EXPECT_TRUE(err.contains("Failed thread creation. ret=1,err="));
        EXPECT_TRUE(thread.isStopped());
        EXPECT_TRUE(thread.isStopRequested());
    }
    // End every thread; the slots come free and are handed out again.
    g_release = true;
    for (int id : ids)
        waitUntilFree(id);
    g_seenSelf = -2;
    int id = -1;
    ASSERT_EQ(nox::pthread_create(&id, nullptr, recordSelf, nullptr), 0);
    waitUntilFree(id);
    // The thread stores its id before its slot is freed, so after waitUntilFree() the value is
    // final and can be compared without another wait.
    EXPECT_EQ(g_seenSelf.load(), id);
    // The test's own thread was not created through the table and so has no slot id.
    EXPECT_EQ(nox::pthread_self(), -1);
}

// -------------------------------------------------------------- listings

TEST(DirListingTest, ListsInNameOrderWithDotsFirst) {
    const TempDir tmp;
    const std::string dir = tmp.str();
    for (const char* name : {"b", "-dash", "a b", "A", "c.txt"})
        tmp.write(name, "x");

    nox::DirSlot* listing = nox::opendir(dir.c_str());
    ASSERT_NE(listing, nullptr);
    std::vector<std::string> names;
    std::string name;
    std::string* result = nullptr;
    // Each entry returns 1 and points result at the caller's own string. The end of the listing
    // returns something else and sets result to null, which the check after the loop relies on.
    while (nox::readdir_r(listing, name, &result) == 1) {
        ASSERT_EQ(result, &name);
        names.push_back(name);
    }
    EXPECT_EQ(result, nullptr);
    // The two dot entries are placed first by a rule of their own: in plain byte order "-dash"
    // (0x2d) would come before "." (0x2e). The rest is byte order, so "A" (0x41) precedes "a b"
    // (0x61).
    EXPECT_EQ(names, (std::vector<std::string>{".", "..", "-dash", "A", "a b", "b", "c.txt"}));
    EXPECT_EQ(nox::closedir(listing), 0);

    // Neither a missing path nor a regular file can be opened as a listing; both give null. The
    // null listing is then accepted by readdir_r() and closedir(), which return 0.
    EXPECT_EQ(nox::opendir((dir + "/none").c_str()), nullptr);
    EXPECT_EQ(nox::opendir((dir + "/b").c_str()), nullptr);
    EXPECT_EQ(nox::readdir_r(nullptr, name, &result), 0);
    EXPECT_EQ(nox::closedir(nullptr), 0);
}

// Reads a whole folder through one slot and closes it again. A failed open gives an empty vector,
// which differs from an empty folder, since that still lists "." and "..".
std::vector<std::string> listAll(const std::string& dir) {
    std::vector<std::string> names;
    nox::DirSlot* listing = nox::opendir(dir.c_str());
    if (!listing) return names;
    std::string name;
    std::string* result = nullptr;
    while (nox::readdir_r(listing, name, &result) == 1)
        names.push_back(name);
    nox::closedir(listing);
    return names;
}

// Names that share a long prefix, end inside it or differ only past their
// eighth byte after it, and bytes above 0x7f, come in byte order; a smaller
// listing after a larger one on the same thread holds only its own names.
TEST(DirListingTest, SharedPrefixesShortNamesAndHighBytesInByteOrder) {
    const TempDir big;
    // After the six bytes of "entry_", "2xxxxxxxA" and "2xxxxxxxB" agree for eight bytes and part
    // at the ninth, so a comparison that stopped after eight would leave their order to chance.
    std::vector<std::string> expected = {"entry_",
                                         "entry_1",
                                         "entry_1.dat",
                                         "entry_10.dat",
                                         "entry_2xxxxxxxA",
                                         "entry_2xxxxxxxB",
                                         "entry_2xxxxxxxxxA",
                                         "entry_2xxxxxxxxxB",
                                         "entry_Z",
                                         "entry_\xC3\xA9t\xC3\xA9",
                                         "entry_\xE6\x97\xA5"};
    // 7919 shares no factor with 300, so the remainders run through 0 to 299 once each in
    // scattered order: 0, 119, 238, 57 and so on. The files are thus not created in the order they
    // must be listed.
    for (int i = 0; i < 300; ++i)
        expected.push_back("entry_pic" + std::to_string(i * 7919 % 300) + ".jpg");
    for (const std::string& name : expected)
        big.write(name, "x");
    // std::string compares bytes as unsigned, so names with bytes above 0x7f sort after the ASCII
    // ones even where char is signed. The dots are inserted after the sort because they lead
    // whatever the other names are.
    std::sort(expected.begin(), expected.end());
    expected.insert(expected.begin(), {".", ".."});
    EXPECT_EQ(listAll(big.str()), expected);

    const TempDir small;
    small.write("b", "x");
    small.write("a", "x");
    EXPECT_EQ(listAll(small.str()), (std::vector<std::string>{".", "..", "a", "b"}));
    EXPECT_EQ(listAll(big.str()), expected);
}
// Hostile name sets (one-byte names and bytes above 0x7f, names that are all
// a prefix of each other, names that differ only in their last byte, an
// empty folder), listed by several threads at once, one listing inside
// another and a folder that changes between listings: each listing holds
// exactly its own names in byte order.
TEST(DirListingTest, HostileNamesListedByThreadsAtOnce) {
    // The fourth set gets no names and stands for the empty folder, whose expected listing is just
    // the two dots.
    std::vector<std::vector<std::string>> sets(4);
    for (const char* n : {"a", "A", "~", "\x7f", "\x80", "\xc3", "\xff", "0", "-"})
        sets[0].push_back(n);
    // Gives the lengths 1, 8, 15 up to 253. Every name is a prefix of each longer one, so length
    // alone decides the order.
    for (size_t length = 1; length <= 255; length += 7)
        sets[1].push_back(std::string(length, '\xfe'));
    // 254 equal bytes and one that differs make 255, the usual limit for a file name on Linux.
    for (const char c : {'\x01', ' ', 'z', '\x81', '\xff'})
        sets[2].push_back(std::string(254, 'q') + c);
    std::vector<std::unique_ptr<TempDir>> dirs;
    std::vector<std::vector<std::string>> expected;
    for (std::vector<std::string>& names : sets) {
        dirs.push_back(std::make_unique<TempDir>());
        for (const std::string& name : names)
            dirs.back()->write(name, "x");
        std::sort(names.begin(), names.end());
        names.insert(names.begin(), {".", ".."});
        expected.push_back(names);
    }
    const TempDir changing;
    // The threads only count mismatches; the one check on the total is made by the main thread
    // after all of them are joined.
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            for (int round = 0; round < 40; ++round) {
                // Starts each thread on a different folder and moves on by one per round: thread 1
                // in round 2 takes set 3, and in round 3 wraps to set 0.
                const size_t outer = static_cast<size_t>(t + round) % dirs.size();
                nox::DirSlot* listing = nox::opendir(dirs[outer]->str().c_str());
                if (!listing) {
                    ++wrong;
                    continue;
                }
                std::vector<std::string> names;
                std::string name;
                std::string* result = nullptr;
                // Reads one name and leaves the outer listing open while listAll() runs a complete
                // listing on the same thread. The outer one must then go on from its second name,
                // so the two may not share a read position or a name buffer.
                if (nox::readdir_r(listing, name, &result) == 1) names.push_back(name);
                const size_t inner = (outer + 1) % dirs.size();
                if (listAll(dirs[inner]->str()) != expected[inner]) ++wrong;
                while (nox::readdir_r(listing, name, &result) == 1)
                    names.push_back(name);
                nox::closedir(listing);
                if (names != expected[outer]) ++wrong;
            }
        });
    // The model of what the changing folder holds, kept sorted behind the two dots and updated
    // together with the disk.
    std::vector<std::string> now = {".", ".."};
    for (int i = 0; i < 30; ++i) {
        const std::string name =
            "f" + std::to_string(i % 10) + std::string(static_cast<size_t>(i), 'k');
        changing.write(name, "x");
        // The search starts at begin() + 2 so the dots keep their places. No name occurs twice,
        // because each round's name is one byte longer than the last.
        now.insert(std::lower_bound(now.begin() + 2, now.end(), name), name);
        // Every third round removes the smallest real name, now[2], from disk first and from the
        // model second, since the erase changes what now[2] refers to. In round 0 that is the "f0"
        // just written, which leaves an empty folder.
        if (i % 3 == 0) {
            ::unlink((changing.str() + "/" + now[2]).c_str());
            now.erase(now.begin() + 2);
        }
        EXPECT_EQ(listAll(changing.str()), now);
    }
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(wrong.load(), 0);
}

TEST(DirListingTest, LowestFreeSlotIsTakenAndTableFills) {
    const TempDir tmp;
    const std::string dir = tmp.str();
    std::vector<nox::DirSlot*> open;
    for (int i = 0; i < 5; ++i)
        open.push_back(nox::opendir(dir.c_str()));
    // The indexes follow one another only if no slot just above the first free one is still in
    // use, so a listing left open elsewhere in the process could break this.
    for (int i = 0; i < 5; ++i)
        ASSERT_EQ(open[i]->index, open[0]->index + i);
    nox::closedir(open[2]);
    nox::DirSlot* again = nox::opendir(dir.c_str());
    EXPECT_EQ(again, open[2]);
    EXPECT_EQ(again->index, open[0]->index + 2);

    std::vector<nox::DirSlot*> more;
    while (nox::DirSlot* d = nox::opendir(dir.c_str()))
        more.push_back(d);
    // Counts the slots from the first one taken to the end of the table. If open[0] has index 0,
    // the loop gets DIR_SLOTS - 5 more before opendir() returns null.
    EXPECT_EQ(more.size() + 5,
              static_cast<size_t>(nox::DIR_SLOTS) - static_cast<size_t>(open[0]->index));
    for (nox::DirSlot* d : more)
        nox::closedir(d);
    // Slot 2 was closed and reopened, so it is closed through the pointer of its second opening
    // and not a second time through the first.
    for (int i = 0; i < 5; ++i)
        nox::closedir(i == 2 ? again : open[i]);
}

// -------------------------------------------------------------- processes

TEST(ProcessTest, ArgumentsPassAsGivenAndBlockingWaits) {
    const TempDir tmp;
    // Blanks, quotes and a semicolon stay inside one argument.
    const std::string file = tmp.file("it's a \"file\"; touch injected");
    const char* args[] = {"touch", file.c_str(), nullptr};
    // true makes the call wait for the process to end, which is why the file can be looked up
    // straight away.
    ASSERT_TRUE(NoxCreateProcess(args, true));
    struct stat st;
    EXPECT_EQ(stat(file.c_str(), &st), 0);
    // Had a shell split the argument at the semicolon, "touch injected" would have left this file
    // in the working directory.
    EXPECT_NE(stat("injected", &st), 0);

    ErrCapture err;
    const char* missing[] = {"no-such-program-nox", "x", nullptr};
    // A program that can't be found is reported as a failure even when the caller does not ask to
    // wait.
    EXPECT_FALSE(NoxCreateProcess(missing, false));
    EXPECT_TRUE(err.contains("Failed launching process no-such-program-nox."));
    EXPECT_FALSE(NoxCreateProcess(nullptr, false));

    // A process that is not waited for still starts.
    const char* quick[] = {"true", nullptr};
    EXPECT_TRUE(NoxCreateProcess(quick, false, "nox_launch_stdin.log"));
}

// ------------------------------------------------- mutexes and conditions

TEST(PortableMutexTest, CreatedFreeRecursiveAndOwnedByOneThread) {
    nox::pthread_mutexattr_t attributes;
    ASSERT_EQ(nox::pthread_mutexattr_init(&attributes), 0);
    nox::pthread_mutex_t m;
    ASSERT_EQ(nox::pthread_mutex_init(&m, &attributes), 0);
    // Free from the start: another thread takes it at once.
    std::thread([&] {
        EXPECT_EQ(nox::pthread_mutex_lock(&m), 0);
        EXPECT_EQ(nox::pthread_mutex_unlock(&m), 0);
    }).join();

    // A mutex that nobody holds refuses the unlock with EPERM, the same answer a thread gets that
    // is not the owner.
    EXPECT_EQ(nox::pthread_mutex_unlock(&m), EPERM);
    ASSERT_EQ(nox::pthread_mutex_lock(&m), 0);
    ASSERT_EQ(nox::pthread_mutex_lock(&m), 0);
    std::thread([&] { EXPECT_EQ(nox::pthread_mutex_unlock(&m), EPERM); }).join();
    // Destroying a held mutex is refused with EBUSY and leaves it working; the waiter below goes
    // on using it.
    EXPECT_EQ(nox::pthread_mutex_destroy(&m), EBUSY);
    std::atomic<bool> acquired{false};
    std::thread waiter([&] {
        nox::pthread_mutex_lock(&m);
        acquired = true;
        nox::pthread_mutex_unlock(&m);
    });
    EXPECT_EQ(nox::pthread_mutex_unlock(&m), 0);
    // Gives the waiter time to reach its lock while one of the two holds remains. A waiter that
    // starts late can't fail the check, because acquired then simply stays false.
    NoxSleepMillis(20);
    EXPECT_FALSE(acquired.load());
    EXPECT_EQ(nox::pthread_mutex_unlock(&m), 0);
    waiter.join();
    EXPECT_TRUE(acquired.load());
    EXPECT_EQ(nox::pthread_mutex_destroy(&m), 0);
}

TEST(PortableMutexTest, ConditionWaitGivesUpEveryHold) {
    nox::pthread_mutex_t m;
    nox::pthread_cond_t c;
    nox::pthread_condattr_t attributes;
    ASSERT_EQ(nox::pthread_condattr_init(&attributes), 0);
    ASSERT_EQ(nox::pthread_mutex_init(&m, nullptr), 0);
    ASSERT_EQ(nox::pthread_cond_init(&c, &attributes), 0);
    bool ready = false;  // guarded by m
    std::atomic<bool> holding{false};
    std::thread waiter([&] {
        nox::pthread_mutex_lock(&m);
        nox::pthread_mutex_lock(&m);
        holding = true;
        // ready is tested in a loop because a condition wait may wake without a signal.
        while (!ready)
            nox::pthread_cond_wait(&c, &m);
        // Both holds are back: two unlocks, and a third is refused.
        EXPECT_EQ(nox::pthread_mutex_unlock(&m), 0);
        EXPECT_EQ(nox::pthread_mutex_unlock(&m), 0);
        EXPECT_EQ(nox::pthread_mutex_unlock(&m), EPERM);
    });
    // The waiter holds the mutex twice, so this lock only gets through once
    // the wait has given up both holds.
    while (!holding.load())
        NoxSleepMillis(1);
    nox::pthread_mutex_lock(&m);
    // Set under m and before the broadcast, so the woken waiter finds ready true when it has the
    // mutex again.
    ready = true;
    EXPECT_EQ(nox::pthread_cond_broadcast(&c), 0);
    nox::pthread_mutex_unlock(&m);
    waiter.join();
    EXPECT_EQ(nox::pthread_cond_signal(&c), 0);
    EXPECT_EQ(nox::pthread_cond_destroy(&c), 0);
    EXPECT_EQ(nox::pthread_mutex_destroy(&m), 0);
}

// ------------------------------------------------------ regular expressions

TEST(RegexTest, CompileErrors) {
    nox::regex_t re;
    ErrCapture err;
    // A misplaced ^ makes the compile fail with 2. A misplaced $ or a trailing backslash is only
    // reported: the call still returns 0 and the expression can be matched, "a$b" then matching
    // "ab".
    EXPECT_EQ(nox::regcomp(&re, "a^b"), 2);
    EXPECT_TRUE(err.contains("Bad RE \"a^b\": Bad ^ location."));
    EXPECT_EQ(nox::regcomp(&re, "a$b"), 0);
    EXPECT_TRUE(err.contains("Bad RE \"a$b\": Bad $ location."));
    EXPECT_EQ(nox::regexec(&re, "ab"), 0);
    EXPECT_EQ(nox::regcomp(&re, "a.*\\"), 0);
    EXPECT_TRUE(err.contains("Lonely \\ character in: a.*\\ expression."));
    EXPECT_EQ(nox::regexec(&re, "ax\\"), 0);
    EXPECT_EQ(nox::regcomp(nullptr, "a"), 1);
    EXPECT_EQ(nox::regcomp(&re, nullptr), 1);
    EXPECT_EQ(nox::regexec(nullptr, "a"), 1);
    EXPECT_EQ(nox::regfree(&re), 0);
    EXPECT_EQ(nox::regfree(nullptr), 1);

    ASSERT_EQ(nox::regcomp(&re, "^a.*\\.b.x$"), 0);
    std::ostringstream dump;
    for (const auto& e : re.elements) {
        e->dump(dump);
        dump << ";";
    }
    // The anchors leave no element of their own. Adjacent literals are joined, so the escaped dot
    // and "b" form one text, and the element for ".*" carries the first character of the literal
    // after it.
    EXPECT_EQ(dump.str(), "=(a);many any until '.';=(.b);one any;=(x);");
}

TEST(RegexTest, ExpressionsMatchWholeTexts) {
    // A "*" without a dot before it is an ordinary character, so "a*b" matches itself. In "a.*c"
    // against "abxcxc" the first "c" leaves "xc" over, so the match has to go on to the last one.
    const struct {
        const char* expr;
        const char* text;
        bool match;
    } cases[] = {
        {"abc", "abc", true},     {"abc", "abcd", false},   {"abc", "xabc", false},
        {"a.c", "abc", true},     {"a.c", "ac", false},     {"a.*", "a", true},
        {"a.*c", "abxcxc", true}, {"a.*c", "abxcx", false}, {"\\.\\*", ".*", true},
        {"a*b", "a*b", true},     {".*.x", "x", false},     {".*.x", "yx", true},
        {"", "", true},           {"", "a", false},         {".*a.*b.*c", "xaxxbxcab", false},
    };
    for (const auto& c : cases) {
        nox::regex_t re;
        ASSERT_EQ(nox::regcomp(&re, c.expr), 0) << c.expr;
        EXPECT_EQ(nox::regexec(&re, c.text) == 0, c.match) << c.expr << " ~ " << c.text;
    }
}

TEST(NoxPatternTest, Wildcards) {
    // "*" stands for a run of characters that may be empty and "?" for exactly one, so "*?"
    // refuses the empty text. A backslash does not escape the wildcard after it: "a\*" matches
    // "a\b" but not "a*".
    const struct {
        const char* pattern;
        const char* text;
        bool match;
    } cases[] = {
        {"*.txt", "a.txt", true},
        {"*.txt", "a.b.txt", true},
        {"*.txt", "a.txt.bak", false},
        {"a?c", "abc", true},
        {"ab?", "abc", true},
        {"ab?", "ab", false},
        {"file.txt", "file.txt", true},
        {"file.txt", "fileXtxt", false},
        {"*", "", true},
        {"*", "anything", true},
        {"*?", "", false},
        {"*?x", "x", false},
        {"*?x", "ax", true},
        {"*a*a*b", "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa", false},
        {"*a*a*b", "xaya-b", true},
        {"", "", true},
        {"", "x", false},
        {"IMG_*.JPG", "img_1.jpg", false},
        // "$", "^" and "\\" are characters of file names like any other.
        {"price$.txt", "price$.txt", true},
        {"price$.txt", "price", false},
        {"price$.txt", "price.txt", false},
        {"*$*", "a$b", true},
        {"*$*", "$", true},
        {"*$*", "ab", false},
        {"^a*", "^ab", true},
        {"^a*", "ab", false},
        {"a\\*", "a\\b", true},
        {"a\\*", "a\\", true},
        {"a\\*", "ab", false},
        {"a\\*", "a*", false},
        {"*\\?", "x\\y", true},
        {"*\\?", "xy", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(NoxPattern(c.pattern, true).match(c.text), c.match)
            << c.pattern << " ~ " << c.text;

    // Shows how a wildcard pattern is carried over: anchors at both ends, "*" as ".*", "?" as "."
    // and the literal dot escaped.
    EXPECT_EQ(NoxPattern("*.t?t", true).getExpression(), "^.*\\.t.t$");
    // With false the empty pattern matches every text, while the table above, built with true, has
    // it match only the empty one.
    const NoxPattern empty("", false);
    EXPECT_TRUE(empty.isEmpty());
    EXPECT_TRUE(empty.match("whatever"));
    ErrCapture err;
    // regcomp() refuses this expression, and a pattern that failed to compile matches nothing. It
    // must not pass for an empty one, which would match everything.
    const NoxPattern bad("a^b", false);
    EXPECT_FALSE(bad.isEmpty());
    EXPECT_FALSE(bad.match("ab"));
}

}  // namespace
