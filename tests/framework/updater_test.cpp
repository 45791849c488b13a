/*
 * Drives an updater through its time stamp check, its callbacks, its loop thread and its copy.
 * FakeUpdater supplies the stamp and the outcome of each update, and counts the updates, so a test
 * sets its members, calls doUpdate or starts the loop, and reads the count. While the loop runs,
 * its thread and the test thread share those members, which is why they are atomic.
 */
#include "fwtest.h"
#include "noxcore/framework/updater.h"
#include "noxcore/noxthread.h"

#include <mutex>
#include <stdexcept>
#include <vector>

namespace {

using UpdaterTest = FwTest;

// An updater with a time stamp and a result set by the test.
class FakeUpdater : public NoxUpdater {
public:
    // The loop thread calls update and getMTime of this class, so it has to end before the members
    // below are destroyed; a base destructor would run too late.
    ~FakeUpdater() override { stopUpdateLoop(); }
    bool update(bool, bool) override {
        ++updates;
        if (fail) throw std::runtime_error("boom");
        // What NoxThread::exit does on a thread of the thread table.
        if (exitThread) nox::pthread_exit(0);
        return changes;
    }
    NoxFileTime getMTime() override { return NoxFileTime(stamp.load()); }

    std::atomic<int> updates{0};
    std::atomic<std::uint32_t> stamp{7};
    std::atomic<bool> changes{true};
    std::atomic<bool> fail{false};
    std::atomic<bool> exitThread{false};
};

// The callbacks are plain functions without an object of their own, so they record their calls
// here. The list outlives a test, hence the clear before use.
std::vector<int> g_calls;
std::mutex g_callsMutex;
void first() {
    std::lock_guard<std::mutex> g(g_callsMutex);
    g_calls.push_back(1);
}
void second() {
    std::lock_guard<std::mutex> g(g_callsMutex);
    g_calls.push_back(2);
}

TEST_F(UpdaterTest, UpdateRunsUnlessUpToDate) {
    FakeUpdater u;
    EXPECT_FALSE(u.getStoredMTime().isValid());
    EXPECT_TRUE(u.doUpdate(false, true));
    EXPECT_EQ(u.getStoredMTime(), NoxFileTime(7));
    ErrCapture err;
    EXPECT_FALSE(u.doUpdate(false, true));
    EXPECT_TRUE(err.contains("is up to date."));
    EXPECT_EQ(u.updates, 1);
    EXPECT_TRUE(u.doUpdate(true, true));
    EXPECT_EQ(u.updates, 2);
    u.stamp = 8;
    EXPECT_TRUE(u.doUpdate(false, true));
    u.resetMTime();
    EXPECT_TRUE(u.doUpdate(false, true));
    // Four updates: the first, the forced one, the one for stamp 8 and the one after the reset.
    // The refused call did not reach update.
    EXPECT_EQ(u.updates, 4);
    // An unset stamp is never up to date.
    u.stamp = NoxFileTime::INVALID;
    EXPECT_TRUE(u.doUpdate(false, true));
    EXPECT_TRUE(u.doUpdate(false, true));
}

TEST_F(UpdaterTest, CallbacksRunInOrderOnlyOnChange) {
    g_calls.clear();
    FakeUpdater u;
    u.addCallback(first);
    u.addCallback(second);
    u.addCallback(first);
    u.doUpdate(true, false);
    EXPECT_EQ(g_calls, (std::vector<int>{1, 2, 1}));
    u.changes = false;
    u.doUpdate(true, false);
    EXPECT_EQ(g_calls.size(), 3u);
    u.removeCallback(first);
    u.changes = true;
    u.doUpdate(true, false);
    // One removal takes one registration, the earliest: from first, second, first there remain
    // second, first, which add 2, 1.
    EXPECT_EQ(g_calls, (std::vector<int>{1, 2, 1, 2, 1}));
}

TEST_F(UpdaterTest, FailedUpdateIsReportedAndCountsAsNoChange) {
    FakeUpdater u;
    u.fail = true;
    ErrCapture err;
    EXPECT_FALSE(u.doUpdate(true, false));
    EXPECT_TRUE(err.contains("Exception while updating or triggering the callbacks. Continue."));
    // The stamp of a failed update is not stored, so the next unforced call would try again.
    EXPECT_FALSE(u.getStoredMTime().isValid());
}

TEST_F(UpdaterTest, UpdateLoopRunsTakesTheLockAndStopsAtOnce) {
    FakeUpdater u;
    // Never up to date, so every pass updates.
    u.stamp = NoxFileTime::INVALID;
    u.beginUpdateLoop(60);
    ASSERT_TRUE(eventually([&] { return u.updates >= 1; }));
    // A second begin replaces the loop: one thread, with the new period.
    u.beginUpdateLoop(0);
    EXPECT_TRUE(u.hasUpdateLoop());
    const int before = u.updates;
    // Period 0: passes follow each other without a pause.
    ASSERT_TRUE(eventually([&] { return u.updates >= before + 20; }));
    // Each pass holds the lock of key 10.
    {
        NoxMutexLock hold(10);
        const int now = u.updates;
        NoxSleepMillis(50);
        // The bound allows one update more; a loop that ignored the lock would run far past it in
        // 50 ms.
        EXPECT_LE(u.updates, now + 1);
    }
    u.stopUpdateLoop();
    EXPECT_FALSE(u.hasUpdateLoop());
    const int stopped = u.updates;
    NoxSleepMillis(30);
    EXPECT_EQ(u.updates, stopped);
    // Stopping without a running loop has to return as well.
    u.stopUpdateLoop();
}

TEST_F(UpdaterTest, LoopSurvivesAFailingUpdate) {
    FakeUpdater u;
    u.fail = true;
    u.stamp = NoxFileTime::INVALID;
    ErrCapture err;
    u.beginUpdateLoop(0);
    ASSERT_TRUE(eventually([&] { return u.updates >= 3; }));
    u.stopUpdateLoop();
    EXPECT_TRUE(err.contains("Exception while updating or triggering the callbacks. Continue."));
}

TEST_F(UpdaterTest, ThreadExitUnderTheUpdateEndsTheLoop) {
    FakeUpdater u;
    u.exitThread = true;
    u.stamp = NoxFileTime::INVALID;
    ErrCapture err;
    u.beginUpdateLoop(0);
    ASSERT_TRUE(eventually([&] { return u.updates >= 1; }));
    // Period 0: a loop that went on would update again at once.
    NoxSleepMillis(100);
    EXPECT_EQ(u.updates, 1);
    EXPECT_FALSE(err.contains("Exception while updating"));
    // The thread has already ended by itself; the stop must still come back and leave no loop.
    u.stopUpdateLoop();
    EXPECT_FALSE(u.hasUpdateLoop());
}

TEST_F(UpdaterTest, CopyTakesOnlyTheTimeStamp) {
    FakeUpdater u;
    u.addCallback(first);
    u.doUpdate(true, false);
    FakeUpdater copy;
    // The cast picks the assignment of the base, since the atomic members delete that of
    // FakeUpdater.
    static_cast<NoxUpdater&>(copy) = u;
    EXPECT_EQ(copy.getStoredMTime(), NoxFileTime(7));
    EXPECT_EQ(copy.getCallbackCount(), 0u);
}

}  // namespace
