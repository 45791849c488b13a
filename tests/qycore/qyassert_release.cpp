// Built as Release builds are, whatever the build of the tests.
#undef KEL_ASSERTIONS
#ifndef NDEBUG
#define NDEBUG
#endif
#include "qycore/qyassert.h"

int evaluationsWhereNDebugIsSet() {
    int evaluations = 0;
    KEL_ASSERT(++evaluations > 1);
    KEL_ASSERT(false);
    return evaluations;
}
