// What the framework tests share: a temporary folder that is the current
// directory (the framework's files are relative), the framework log in a
// file, and file helpers.
#pragma once

#include "noxcore/capture.h"
#include "noxcore/framework/xentryrep.h"
#include "noxcore/noxenv.h"
#include "noxcore/portable.h"
#include "qycore/qystring.h"
#include "support/tempdir.h"

#include <gtest/gtest.h>

#include <atomic>
#include <climits>
#include <fcntl.h>
#include <functional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

class FwTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(::chdir(m_tmp.str().c_str()), 0);
        openNoxLog(m_tmp.file("nox.log"));
    }

    std::string logText() {
        noxLog().flush();
        return readFile(m_tmp.file("nox.log"));
    }
    // The absolute path of a folder made below the temporary folder.
    std::string mkdir(const std::string& name) {
        const std::string p = m_tmp.file(name);
        std::filesystem::create_directories(p);
        return p;
    }
    std::string write(const std::string& name, const std::string& content = "x") {
        return m_tmp.write(name, content);
    }
    const TempDir& tmp() const { return m_tmp; }

private:
    TempDir m_tmp;
};

// Sets a file's modification time (seconds since 1970) and its access time.
inline void setTimes(const std::string& path, time_t mtime, time_t atime = 0) {
    struct timespec t[2];
    t[0].tv_sec = atime ? atime : mtime;
    t[0].tv_nsec = 0;
    t[1].tv_sec = mtime;
    t[1].tv_nsec = 0;
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), t, 0), 0) << path;
}

// Polls a condition with a generous bound, so a broken thread fails the test
// instead of hanging it.
inline bool eventually(const std::function<bool()>& condition, int millis = 10000) {
    for (int i = 0; i < millis / 5; ++i) {
        if (condition()) return true;
        NoxSleepMillis(5);
    }
    return condition();
}
