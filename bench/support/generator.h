// The data generator of the benchmarks (gen_gedcom.py N FILE SEED), found
// through one setting: $GEN_GEDCOM, else the path the build was configured
// with (-DKEL_GEN_GEDCOM=...).
#pragma once

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#ifndef KEL_GEN_GEDCOM
#error "KEL_GEN_GEDCOM must name the data generator (set by the benchmarks' CMake files)"
#endif

// The generator's path, or empty after a message on the error stream
// saying where it was looked for and how to point to it.
inline const std::string& benchGenerator() {
    static const std::string path = [] {
        const char* env = std::getenv("GEN_GEDCOM");
        const std::string tool = env && *env ? env : KEL_GEN_GEDCOM;
        struct stat st {};
        if (::stat(tool.c_str(), &st) == 0 && S_ISREG(st.st_mode)) return tool;
        std::fprintf(stderr,
                     "The data generator is missing: no file \"%s\". Set GEN_GEDCOM to "
                     "gen_gedcom.py, or configure with -DKEL_GEN_GEDCOM=<path>.\n",
                     tool.c_str());
        return std::string();
    }();
    return path;
}

// The message for a benchmark skipped without the generator.
inline const char* benchGeneratorMissing() {
    return "data generator missing (set GEN_GEDCOM or KEL_GEN_GEDCOM)";
}
