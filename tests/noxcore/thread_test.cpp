/*
 * Checks the table of recursive locks addressed by integer keys, and the life of a NoxThread from
 * start through stop request or exit() to being stopped. The lock tests hold a key on one thread
 * and use a second one to see whether it is free, since the owner could always take it again. The
 * tests use different keys because the table outlives each of them. The thread tests run small
 * bodies and poll for the outcome. The last one makes exit() travel as an exception through
 * library code that catches everything else.
 */
#include "capture.h"
#include "noxcore/framework/nox.h"
#include "noxcore/noxenv.h"
#include "noxcore/noxthread.h"
#include "noxcore/portable.h"
#include "qycore/qyexcept.h"
#include "qycore/qysaxh.h"
#include "qycore/qyxml.h"
#include "support/recmessenger.h"
#include "support/tempdir.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <thread>

namespace {

// Polls like the framework's owners do, with a generous bound so a broken
// thread fails the test instead of hanging it.
bool waitFor(const std::atomic<bool>& flag, bool value = true) {
    // At most 20000 sleeps of a millisecond, so at least 20 seconds before giving up. The flag is
    // read once more for the result, which is false when the time ran out.
    for (int i = 0; i < 20000 && flag.load() != value; ++i)
        NoxSleepMillis(1);
    return flag.load() == value;
}

bool waitStopped(const NoxThread& t) {
    for (int i = 0; i < 20000 && !t.isStopped(); ++i)
        NoxSleepMillis(1);
    return t.isStopped();
}

// ------------------------------------------------------------- lock table

TEST(NoxMutexTableTest, SecondThreadWaitsUntilEveryHoldIsGivenUp) {
    constexpr int key = 1001;
    NoxMutex::lock(key);
    NoxMutex::lock(key);
    std::atomic<bool> started{false}, acquired{false};
    std::thread other([&] {
        // Set before the lock is tried, so the 20 ms below begin when the thread is known to run
        // and not while it is still being created.
        started = true;
        NoxMutexLock hold(key);
        acquired = true;
    });
    ASSERT_TRUE(waitFor(started));
    NoxSleepMillis(20);
    EXPECT_FALSE(acquired.load());
    // The first unlock only lowers the hold count from 2 to 1, so the other thread must still be
    // kept out.
    NoxMutex::unlock(key);
    NoxSleepMillis(20);
    EXPECT_FALSE(acquired.load());
    NoxMutex::unlock(key);
    other.join();
    EXPECT_TRUE(acquired.load());
}

TEST(NoxMutexTableTest, FirstLockThenUnlockLeavesTheKeyFree) {
    constexpr int key = 1002;
    // The first lock on a key also creates its entry. It must count as one hold, or the single
    // unlock would leave the key taken and the join below would never return.
    NoxMutexTable::instance().lock(key);
    NoxMutexTable::instance().unlock(key);
    std::atomic<bool> acquired{false};
    std::thread other([&] {
        NoxMutexLock hold(key);
        acquired = true;
    });
    other.join();
    EXPECT_TRUE(acquired.load());
}

TEST(NoxMutexTableTest, UnlockingAFreeKeyThrowsZero) {
    constexpr int key = 1003;
    NoxMutex::lock(key);
    NoxMutex::lock(key);
    NoxMutex::unlock(key);
    NoxMutex::unlock(key);
    try {
        // The key exists in the table but has no holder any more, which is answered by throwing
        // the int 0. A key the table has not seen yet is treated differently below.
        NoxMutex::unlock(key);
        FAIL() << "no throw";
    } catch (int e) {
        EXPECT_EQ(e, 0);
    }
    // A key never locked is only created (a key of its own each time the
    // test runs in the process: the table keeps the keys it made).
    static int neverLocked = 1000000;
    EXPECT_NO_THROW(NoxMutex::unlock(neverLocked++));
}

TEST(NoxMutexTableTest, NonOwnerUnlockChangesNothing) {
    constexpr int key = 1005;
    NoxMutex::lock(key);
    // The foreign unlock must not throw either: an exception leaving this thread's function would
    // end the whole process.
    std::thread([&] { NoxMutex::unlock(key); }).join();
    std::atomic<bool> acquired{false};
    std::thread waiter([&] {
        NoxMutexLock hold(key);
        acquired = true;
    });
    NoxSleepMillis(20);
    EXPECT_FALSE(acquired.load());
    NoxMutex::unlock(key);
    waiter.join();
    EXPECT_TRUE(acquired.load());
}

TEST(NoxMutexTableTest, ScopedLockReleasesWhenAnExceptionPasses) {
    constexpr int key = 1006;
    try {
        NoxMutexLock hold(key);
        throw std::runtime_error("x");
    } catch (const std::runtime_error&) {
    }
    std::atomic<bool> acquired{false};
    // Taken from a second thread because the lock is recursive: the test's own thread would get it
    // even if the unwinding had not released it.
    std::thread([&] {
        NoxMutexLock hold(key);
        acquired = true;
    }).join();
    EXPECT_TRUE(acquired.load());
}

// Two table threads count under one key; the lock keeps the count exact.
class Counter : public NoxThread {
public:
    static constexpr int KEY = 1010;
    // A plain int on purpose: nothing but the lock on KEY protects it, so a lost update shows up
    // in the total.
    static int shared;

    void begin() override {
        for (int i = 0; i < 2000; ++i) {
            NoxMutexLock outer(KEY);
            NoxMutexLock inner(KEY);
            const int v = shared;
            // Gives way between the read and the write, 20 times per thread. If the lock let the
            // other thread in here, its increments would be overwritten by v + 1.
            if (i % 100 == 0) std::this_thread::yield();
            shared = v + 1;
        }
    }
};
int Counter::shared = 0;

TEST(NoxMutexTableTest, TwoTableThreadsExcludeEachOther) {
    Counter::shared = 0;
    Counter a, b;
    a.start();
    b.start();
    ASSERT_TRUE(waitStopped(a));
    ASSERT_TRUE(waitStopped(b));
    NoxMutexLock hold(Counter::KEY);
    EXPECT_EQ(Counter::shared, 4000);
}

// --------------------------------------------------------------- NoxThread

// Works until asked to stop, then ends itself with exit().
class Worker : public NoxThread {
public:
    std::atomic<int> rounds{0};
    std::atomic<int> seenId{-2};
    // Becomes true only if exit() returns to the body, which it must not do.
    std::atomic<bool> afterExit{false};

    void begin() override {
        seenId = nox::pthread_self();
        for (;;) {
            if (isStopRequested()) {
                exit();
                afterExit = true;
            }
            ++rounds;
            NoxSleepMillis(1);
        }
    }
};

TEST(NoxThreadTest, StopRequestEndsTheBodyAndTheOwnerSeesItStopped) {
    Worker w;
    EXPECT_TRUE(w.isStopped());
    EXPECT_EQ(w.getId(), -1);
    w.start();
    // start() itself marks the thread as running, so this holds even before the new thread has
    // executed anything.
    EXPECT_FALSE(w.isStopped());
    EXPECT_FALSE(w.isStopRequested());
    while (w.rounds.load() < 3)
        NoxSleepMillis(1);
    EXPECT_EQ(w.seenId.load(), w.getId());
    EXPECT_NE(NoxGetThreadHandle(w.getId()), nox::ThreadHandle());

    {
        ErrCapture err;
        // A second start is refused with a message and leaves the running body alone.
        w.start();
        EXPECT_TRUE(err.contains("The thread is already running."));
        EXPECT_FALSE(w.isStopped());
    }

    w.requestStop();
    ASSERT_TRUE(waitStopped(w));
    EXPECT_FALSE(w.afterExit.load());

    // A stopped thread starts again.
    w.rounds = 0;
    // start() has to clear the stop request of the first run. Otherwise the body would exit before
    // its first round and the loop below would wait for a round that never comes.
    w.start();
    while (w.rounds.load() < 1)
        NoxSleepMillis(1);
    w.requestStop();
    ASSERT_TRUE(waitStopped(w));
}

class Returning : public NoxThread {
public:
    void begin() override {}
};

class Throwing : public NoxThread {
public:
    void begin() override { throw std::runtime_error("boom"); }
};

TEST(NoxThreadTest, BodyThatReturnsOrThrowsCountsAsStopped) {
    Returning r;
    r.start();
    EXPECT_TRUE(waitStopped(r));

    ErrCapture err;
    Throwing t;
    t.start();
    EXPECT_TRUE(waitStopped(t));
    // The message may be written after the thread already counts as stopped, so it is polled for,
    // here for about two seconds at the least.
    for (int i = 0; i < 2000 && !err.contains("boom"); ++i)
        NoxSleepMillis(1);
    EXPECT_TRUE(err.contains("Thread body failed: boom"));
}

// exit() called below a catch-all: in an XML handler, in a preference
// listener. The body guards every round with its own catch-all that lets the
// exit pass, as the library's do; the thread must end, not loop.
NoxThread* g_exiting = nullptr;

class ExitingHandler : public QySaxHandler {
public:
    using QySaxHandler::QySaxHandler;
    void startElement(const XMLCh*, xercesc::AttributeList&) override { g_exiting->exit(); }
};

class ExitingFactory : public QySaxHandlerFactory {
public:
    // The handler is allocated here and deleted in releaseHandler(), so the factory owns both ends
    // of its life.
    QySaxHandler* createHandler(void*, xercesc::SAXParser* parser, std::int32_t) override {
        return new ExitingHandler(parser);
    }
    void releaseHandler(QySaxHandler* handler) override { delete handler; }
};

void exitingListener(const std::string&) {
    g_exiting->exit();
}

class GuardedBody : public NoxThread {
public:
    explicit GuardedBody(void (*call)()) : m_call(call) {}
    std::atomic<int> failures{0};
    std::atomic<bool> afterLoop{false};

    void begin() override {
        // Set on the new thread before the first call, since the handler and the listener reach
        // the thread through this global.
        g_exiting = this;
        // Bounded so that an exit swallowed on the way shows up as afterLoop instead of hanging
        // the test.
        for (int round = 0; round < 1000; ++round) {
            try {
                m_call();
            } catch (const QyThreadExit&) {
                // exit() leaves the body by throwing QyThreadExit. This handler must stand before
                // the catch-all, or the exit would be counted as a failure and the loop would go
                // on.
                throw;
            } catch (...) {
                ++failures;
            }
        }
        afterLoop = true;
    }

private:
    void (*m_call)();
};

// A global because the cases are plain function pointers, and a lambda that captures a local can't
// be converted to one.
std::string g_xmlPath;

TEST(NoxThreadTest, ExitPassesEveryCatchAllOfTheLibrary) {
    TempDir dir;
    g_xmlPath = dir.write("a.xml", "<root/>");
    Nox::getEnviron()->addChangeListener("exit.test", &exitingListener);
    struct Case {
        const char* name;
        void (*call)();
    } cases[] = {
        {"XML handler",
         [] {
             ExitingFactory factory;
             QyXml::parseFile(g_xmlPath, nullptr, factory, 0, false);
         }},
        {"preference listener", [] { Nox::getEnviron()->setPreference("exit.test", "1"); }},
        {"own body", [] { g_exiting->exit(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Collects what the library reports as errors while the body runs; a thread's exit must
        // not appear among them.
        RecordingMessenger messenger;
        ErrCapture err;
        GuardedBody body(c.call);
        body.start();
        ASSERT_TRUE(waitStopped(body));
        EXPECT_FALSE(body.afterLoop.load());
        EXPECT_EQ(body.failures.load(), 0);
        // front() is evaluated only when the check fails, and the vector then has an element.
        EXPECT_TRUE(messenger.errors.empty()) << messenger.errors.front();
        EXPECT_FALSE(err.contains("failed"));
    }
    Nox::getEnviron()->removeChangeListener("exit.test", &exitingListener);
}

}  // namespace
