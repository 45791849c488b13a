// Runs a piece of a test in a child process that is killed when it has not
// ended after a few seconds, so that a reader that blocks fails the test
// instead of hanging it.
#pragma once

#include <csignal>
#include <functional>

#include <sys/wait.h>
#include <unistd.h>

// True when the function returned true in the child within the time.
inline bool endsInTime(const std::function<bool()>& run, unsigned seconds = 10) {
    const pid_t child = ::fork();
    if (child == 0) {
        ::alarm(seconds);
        ::_exit(run() ? 0 : 1);
    }
    if (child < 0) return false;
    int status = 0;
    if (::waitpid(child, &status, 0) != child) return false;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}
