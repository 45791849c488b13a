#include "qycore/qyassert.h"

#include <cstdio>
#include <cstdlib>

void qyAssertFailed(const char* expression, const char* file, int line) noexcept {
    // Straight to the standard error: the streams of the trace may be the
    // very state that broke.
    std::fprintf(stderr, "%s:%d: invariant broken: %s\n", file, line, expression);
    std::fflush(stderr);
    std::abort();
}
