#include "qycore/qyexcept.h"

#include "qycore/qyio.h"

#include <gtest/gtest.h>

#include <pthread.h>

#include <atomic>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>

namespace {

class QyThrowIntTest : public ::testing::Test {
protected:
    void SetUp() override {
        QYIO::close();
        QYIO::init(true, true, "", "", "", false);
        QYIO::out()->bind(&trace);
    }
    void TearDown() override { QYIO::close(); }

    // The integer that the call threw, -1 when it threw none or another type.
    template <class Call>
    static int thrown(Call call) {
        try {
            call();
        } catch (int value) {
            return value;
        } catch (...) {
        }
        return -1;
    }

    std::ostringstream trace;
};

}  // namespace

TEST_F(QyThrowIntTest, ThrowsTheIntegerAndTracesTheLookupAtTheDebugLevelOnly) {
    const std::string file = __FILE__;
    struct Case {
        int threshold;
        bool traced;
    } cases[] = {{QyLevel::DEBUG, true},
                 {QyLevel::INTERNAL3, false},
                 {QyLevel::APP0, false},
                 {QyLevel::SILENT, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.threshold);
        trace.str("");
        QYIO::out()->setThreshold(c.threshold);
        // Outside a test macro, whose expansion would stand for the position.
        const auto lookup = [] {
            qyThrowInt(0, "no event", 12u, "in database", std::string("family"));
        };
        const long line = __LINE__ - 2;
        EXPECT_EQ(thrown(lookup), 0);
        EXPECT_EQ(thrown([] { qyThrowInt(1, "no command named"); }), 1);
        if (!c.traced) {
            EXPECT_EQ(trace.str(), "");
            continue;
        }
        const std::string first = trace.str().substr(0, trace.str().find('\n') + 1);
        EXPECT_EQ(first, "[" + file + "," + std::to_string(line) +
                             "] [THROW] 0 no event 12 in database family\n");
        EXPECT_NE(trace.str().find("] [THROW] 1 no command named\n"), std::string::npos);
    }
}

using QyThrowTest = QyThrowIntTest;

// Both lines of a core throw's report name the caller's file and line.
TEST_F(QyThrowTest, ReportNamesTheCallersFileAndLine) {
    QYIO::err()->bind(&trace);
    QYIO::err()->setThreshold(QyLevel::DEBUG);
    long line = 0;
    try {
        line = __LINE__ + 1;
        qyThrow(QyException::BAD_KEY, "Key is undefined.");
    } catch (const QyException& e) {
        EXPECT_EQ(e.getCode(), QyException::BAD_KEY);
    }
    const std::string at = "[" + std::string(__FILE__) + "," + std::to_string(line) + "] ";
    EXPECT_EQ(trace.str(), at + "Key is undefined.\n" + at + "[THROW] [BAD_KEY]\n");
}

TEST_F(QyThrowIntTest, NeverStartsTheStreamsItself) {
    QYIO::close();
    EXPECT_EQ(thrown([] { qyThrowInt(0, "no open database", 3); }), 0);
    EXPECT_FALSE(QYIO::isInitialised());
}

// A catch-all that swallows failures passes on only what ends the thread.
TEST(QyRethrowThreadExit, PassesOnlyTheThreadExit) {
    const struct Case {
        const char* what;
        void (*raise)();
        bool passes;
    } cases[] = {
        {"integer", [] { throw 0; }, false},
        {"standard exception", [] { throw std::runtime_error("x"); }, false},
        {"core exception", [] { throw QyException(QyException::BAD_KEY); }, false},
        {"thread exit", [] { throw QyThreadExit{7}; }, true},
    };
    for (const Case& c : cases) {
        bool swallowed = false;
        int exitCode = -1;
        try {
            try {
                c.raise();
            } catch (...) {
                qyRethrowThreadExit();
                swallowed = true;
            }
        } catch (const QyThreadExit& e) {
            exitCode = e.code;
        }
        EXPECT_EQ(swallowed, !c.passes) << c.what;
        EXPECT_EQ(exitCode, c.passes ? 7 : -1) << c.what;
    }
}

// A helper that guards its callers calls it whether or not it runs in a
// handler; outside one there is nothing to pass on.
TEST(QyRethrowThreadExit, OutsideAHandlerReturns) {
    qyRethrowThreadExit();
    bool swallowed = false;
    try {
        throw 1;
    } catch (...) {
        try {
            throw 2;
        } catch (...) {
        }
        qyRethrowThreadExit();
        swallowed = true;
    }
    EXPECT_TRUE(swallowed);
    qyRethrowThreadExit();
}

// The system's end of a thread unwinds through the catch-all and ends the
// thread; swallowing it would abort the process.
TEST(QyRethrowThreadExit, LetsTheSystemEndAThread) {
    std::atomic<bool> swallowed{false};
    std::atomic<bool> afterCatch{false};
    std::thread thread([&] {
        try {
            ::pthread_exit(nullptr);
        } catch (...) {
            qyRethrowThreadExit();
            swallowed = true;
        }
        afterCatch = true;
    });
    thread.join();
    EXPECT_FALSE(swallowed.load());
    EXPECT_FALSE(afterCatch.load());
}
