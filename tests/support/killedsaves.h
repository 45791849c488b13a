// Saves that a killed program left: temporary files of the safe save beside
// their target, as processes that died while writing leave them.
#pragma once

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "qycore/qysafefile.h"

// Saves of the target in child processes that die before they end, leaving
// their temporary files behind as killed programs do. They die together: a
// save clears what saves that died before it left.
inline void killedSaves(const std::string& target, int count = 1) {
    int ready[2], die[2];
    ASSERT_EQ(::pipe(ready), 0);
    ASSERT_EQ(::pipe(die), 0);
    std::vector<pid_t> children;
    for (int i = 0; i < count; ++i) {
        const pid_t child = ::fork();
        if (child == 0) {
            ::close(ready[0]);
            ::close(die[1]);
            QySafeFile file(target);
            file.write("half of a file");
            (void)!::write(ready[1], "r", 1);
            char c;
            (void)!::read(die[0], &c, 1);
            ::_exit(0);
        }
        ASSERT_GT(child, 0);
        children.push_back(child);
        char c;
        ASSERT_EQ(::read(ready[0], &c, 1), 1);
    }
    ::close(ready[0]);
    ::close(ready[1]);
    ::close(die[0]);
    ::close(die[1]);
    for (const pid_t child : children) {
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
    }
}
