// The threaded reading of a database file when a scanning thread runs out
// of memory: the file is still read, as on one thread.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <fstream>
#include <string>

#include <sys/resource.h>

#include "failingnew.h"
#include "qycore/qypoolhook.h"
#include "qycore/qysaxh.h"
#include "kel/io/dbread.h"
#include "kel/io/dbscan.h"
#include "kel/model/dbinst.h"
#include "support/inchild.h"
#include "support/recmessenger.h"
#include "support/tempdir.h"

namespace {

std::string manyEvents(int count) {
    std::string text =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<database uname=\"db\" version=\"1.3\">\n"
        "  <group object-type-name=\"event\">\n";
    for (int id = 1; id <= count; ++id)
        text += "    <object id=\"" + std::to_string(id) +
                "\"><dating><date-time format=\"ADYYYY\">1900</date-time></dating></object>\n";
    return text + "  </group>\n</database>\n";
}

struct Read {
    bool ok = false;
    std::size_t events = 0;
    std::vector<std::string> errors;
};

Read readWith(const std::string& path, const KelDatabaseScan::Options& options) {
    const KelDatabaseScan::Options saved = KelDatabaseScan::defaults();
    KelDatabaseScan::defaults() = options;
    RecordingMessenger messenger;
    KelDatabaseInstance db("db", 1);
    Read r;
    r.ok = KelReadDatabaseContent(db, path, nullptr);
    r.events = db.getEvents().size();
    r.errors = messenger.errors;
    KelDatabaseScan::defaults() = saved;
    return r;
}

// One thread, or four on pieces of the given size in a file of any size.
KelDatabaseScan::Options withThreads(unsigned threads, std::size_t pieceBytes = 4u << 10) {
    KelDatabaseScan::Options options;
    options.threads = threads;
    options.pieceBytes = pieceBytes;
    options.minBytes = 0;
    return options;
}

TEST(KelDatabaseScanMemoryTest, AThreadThatCannotCheckItsPiecesLeavesTheReadingToOneThread) {
    TempDir dir;
    const std::string path = dir.write("many.zrk", manyEvents(3000));
    const Read expected = readWith(path, withThreads(1));
    ASSERT_TRUE(expected.ok);
    ASSERT_EQ(expected.events, 3000u);

    const KelDatabaseScan::Options threads = withThreads(4);
    // Each of the four checking threads takes one buffer of this size; the
    // calling thread is one of them, the others are started for the check.
    constexpr std::size_t kCheckBuffer = 256u << 10;
    for (int nth = 0; nth < 4; ++nth) {
        SCOPED_TRACE(nth);
        memfail::failed = false;
        memfail::failAfter = nth;
        memfail::failSize = kCheckBuffer;
        const Read got = readWith(path, threads);
        memfail::failSize = 0;
        EXPECT_TRUE(memfail::failed);
        EXPECT_TRUE(got.ok);
        EXPECT_EQ(got.events, expected.events);
        EXPECT_EQ(got.errors, expected.errors);
    }
}

}  // namespace

namespace {

// The model's tables take their blocks on the calling thread, which hands
// the scanned events to the handlers: when such a block fails halfway, the
// file is read again from its start on one thread, and the database is the
// one a reading on one thread gives, without a message.
TEST(KelDatabaseScanMemoryTest, MemoryThatRunsOutOnTheCallingThreadReadsTheFileAgain) {
    TempDir dir;
    const std::string path = dir.write("many.zrk", manyEvents(3000));
    const Read expected = readWith(path, withThreads(1));
    ASSERT_TRUE(expected.ok);

    const KelDatabaseScan::Options threads = withThreads(4);
    // The blocks of the model's tables, counted down: the one that reaches
    // zero fails. Only the calling thread takes them.
    static std::atomic<long> countdown{-1};
    auto* const saved = qydetail::blockFailureHook.load();
    qydetail::blockFailureHook = +[](std::size_t) { return countdown.fetch_sub(1) == 0; };
    constexpr long kMany = 1L << 40;
    countdown = kMany;
    const Read counted = readWith(path, threads);
    const long blocks = kMany - countdown;
    ASSERT_TRUE(counted.ok);
    ASSERT_GT(blocks, 4);
    for (const long nth : {1L, blocks / 2, blocks - 1}) {
        SCOPED_TRACE(nth);
        countdown = nth;
        const Read got = readWith(path, threads);
        EXPECT_LT(countdown, 0);
        EXPECT_TRUE(got.ok);
        EXPECT_EQ(got.events, expected.events);
        EXPECT_EQ(got.errors, expected.errors);
    }
    qydetail::blockFailureHook = saved;
}

}  // namespace

// Memory that runs out must come back as a null from the allocator, which
// then throws, as outside the sanitizer.
extern "C" const char* __asan_default_options() {
    return "allocator_may_return_null=1";
}

namespace {

// A limit a child sets on itself, and the line of /proc/self/status that
// shows what the limit counts.
struct Limit {
    decltype(RLIMIT_AS) resource;
    const char* status;
};
// The address space, and the data segment (ulimit -d): the writable memory.
constexpr Limit addressSpace{RLIMIT_AS, "VmSize:"};
constexpr Limit dataSegment{RLIMIT_DATA, "VmData:"};

// What the process has mapped now of what the limit counts, in bytes.
std::size_t mappedBytes(const Limit& counted) {
    std::ifstream status("/proc/self/status");
    std::string word;
    while (status >> word)
        if (word == counted.status) {
            std::size_t kb = 0;
            status >> kb;
            return kb * 1024;
        }
    return 0;
}

// Whether the file reads whole, with the options, in a child whose memory
// the limit counts may grow by at most the given bytes from what it has now.
bool readsWithin(const Limit& counted, const std::string& path,
                 const KelDatabaseScan::Options& options, std::size_t events, std::size_t room) {
    return endsInTime(
        [&] {
            rlimit limit{};
            limit.rlim_cur = limit.rlim_max = mappedBytes(counted) + room;
            if (::setrlimit(counted.resource, &limit) != 0) return false;
            try {
                const Read got = readWith(path, options);
                if (got.ok && got.events == events && got.errors.empty()) return true;
                std::fprintf(stderr, "read %d, %zu events, %s\n", got.ok, got.events,
                             got.errors.empty() ? "" : got.errors[0].c_str());
            } catch (...) {
                std::fprintf(stderr, "the reading threw\n");
            }
            return false;
        },
        60);
}

// The least room above low, to 4 MB, in which the file reads whole with the
// options, given that it does in high.
std::size_t leastRoom(const Limit& counted, const std::string& path,
                      const KelDatabaseScan::Options& options, std::size_t events, std::size_t low,
                      std::size_t high) {
    while (high - low > (4u << 20)) {
        const std::size_t middle = (low + high) / 2;
        (readsWithin(counted, path, options, events, middle) ? high : low) = middle;
    }
    return high;
}

// A file that one thread opens within a limit of the address space opens
// within it threaded too: a thread that runs out, the calling one included,
// leaves the reading to one thread.
TEST(KelDatabaseScanMemoryTest, AFileThatOneThreadOpensInALimitOpensThreadedInIt) {
    TempDir dir;
    const std::string path = dir.write("many.zrk", manyEvents(20000));
    const KelDatabaseScan::Options one = withThreads(1);
    const KelDatabaseScan::Options threads = withThreads(4, 64u << 10);
    // The least room, to 4 MB, in which one thread opens it.
    std::size_t low = 0, high = 1024u << 20;
    ASSERT_TRUE(readsWithin(addressSpace, path, one, 20000, high));
    high = leastRoom(addressSpace, path, one, 20000, low, high);
    std::fprintf(stderr, "one thread reads in %zu MB\n", high >> 20);
    EXPECT_TRUE(readsWithin(addressSpace, path, threads, 20000, high));
}

}  // namespace

namespace {

// A reading inside another one (whose problems are told once, at its end)
// that runs out of memory before its first piece is handed over undoes
// nothing of the outer reading's problems.
TEST(KelDatabaseScanMemoryTest, MemoryThatRunsOutEarlyKeepsTheProblemsOfAnOuterReading) {
    TempDir dir;
    const std::string path = dir.write("many.zrk", manyEvents(3000));
    const KelDatabaseScan::Options options = withThreads(4);
    const KelDatabaseScan::Options saved = KelDatabaseScan::defaults();
    KelDatabaseScan::defaults() = options;
    RecordingMessenger messenger;
    {
        KelDatabaseInstance db("db", 1);
        ASSERT_TRUE(KelReadDatabaseContent(db, path, nullptr));
    }
    // What the scanners keep per piece fails: the first allocation of its
    // size after the pieces are planned.
    std::size_t pieces = 0;
    {
        KelDatabaseInstance db("db", 1);
        KelDatabaseHandlerFactory factory(nullptr);
        KelDatabaseScan::Outcome outcome;
        ASSERT_TRUE(KelDatabaseScan::parseFile(path, &db, factory, 0, options, &outcome));
        ASSERT_TRUE(outcome.parallel);
        pieces = outcome.pieces;
    }
    bool restarted = false;
    {
        QyReadReport outer;
        QyReadReport::problem("an earlier problem");
        KelDatabaseInstance db("db", 1);
        KelDatabaseHandlerFactory factory(nullptr);
        KelDatabaseScan::Outcome outcome;
        memfail::failAfter = 0;
        memfail::failSize = pieces * sizeof(std::size_t);
        EXPECT_TRUE(KelDatabaseScan::parseFile(path, &db, factory, 0, options, &outcome));
        memfail::failSize = 0;
        restarted = outcome.restarted;
        EXPECT_EQ(db.getEvents().size(), 3000u);
    }
    KelDatabaseScan::defaults() = saved;
    ASSERT_TRUE(restarted);
    ASSERT_EQ(messenger.errors.size(), 1u);
    EXPECT_NE(messenger.errors[0].find("an earlier problem"), std::string::npos);
}

}  // namespace

namespace {

// As within a limit of the address space, so within one of the data
// segment (ulimit -d): what one thread opens, the threaded reader opens.
TEST(KelDatabaseScanMemoryTest, AFileThatOneThreadOpensInADataLimitOpensThreadedInIt) {
    TempDir dir;
    const std::string path = dir.write("many.zrk", manyEvents(20000));
    const KelDatabaseScan::Options one = withThreads(1);
    const KelDatabaseScan::Options threads = withThreads(4, 64u << 10);
    std::size_t low = 0, high = 1024u << 20;
    ASSERT_TRUE(readsWithin(dataSegment, path, one, 20000, high));
    high = leastRoom(dataSegment, path, one, 20000, low, high);
    std::fprintf(stderr, "one thread reads in %zu MB of data\n", high >> 20);
    EXPECT_TRUE(readsWithin(dataSegment, path, threads, 20000, high));
}

}  // namespace
