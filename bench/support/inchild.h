// Runs a measurement in a forked child, so that what it allocates and the
// peak it reaches are its own and the next measurement starts afresh.
#pragma once

#include <cstddef>
#include <cstdio>
#include <cstdlib>

#include <sys/wait.h>
#include <unistd.h>

// The child fills the figures and returns true; false when it failed or sent
// nothing.
template <std::size_t N, class Measure>
bool figuresFromChild(double (&figures)[N], Measure measure) {
    int fds[2];
    if (::pipe(fds) != 0) return false;
    std::fflush(nullptr);
    const pid_t child = fork();
    if (child < 0) {
        ::close(fds[0]);
        ::close(fds[1]);
        return false;
    }
    if (child == 0) {
        ::close(fds[0]);
        double out[N] = {};
        const bool sent = measure(out) && ::write(fds[1], out, sizeof out) == sizeof out;
        std::_Exit(sent ? 0 : 1);
    }
    ::close(fds[1]);
    const bool got = ::read(fds[0], figures, sizeof figures) == sizeof figures;
    ::close(fds[0]);
    int status = 0;
    waitpid(child, &status, 0);
    return got;
}
