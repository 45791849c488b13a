// The benchmarks' GEDCOM files come from the project's generator,
// tools/gengedcom.py N FILE SEED (see tools/gengedcom.h).
#pragma once

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "gengedcom.h"

// The generator's script. Its absence stops the benchmark program at once:
// figures measured without their data would mislead.
inline const std::string& benchGenerator() {
    static const std::string path = [] {
        struct stat st {};
        if (::stat(KEL_GEN_GEDCOM, &st) == 0 && S_ISREG(st.st_mode))
            return std::string(KEL_GEN_GEDCOM);
        std::fprintf(stderr, "The GEDCOM generator is missing: no file \"%s\".\n", KEL_GEN_GEDCOM);
        std::exit(1);
    }();
    return path;
}

// Writes a generated file of n persons (seed 7, as every benchmark takes);
// false after the failure was written to the error stream.
inline bool benchGenerate(long n, const std::string& file) {
    benchGenerator();
    return gengedcom(n, file, 7).empty();
}

// The message of a benchmark whose file could not be generated.
inline const char* benchGeneratorMissing() {
    return "the GEDCOM generator failed (see the error stream)";
}
