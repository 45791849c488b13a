// Runs the project's GEDCOM generator (gengedcom.py N FILE SEED) with the
// Python the build was configured with, for the tests and the benchmarks.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>

#if !defined(KEL_PYTHON) || !defined(KEL_GEN_GEDCOM)
#error "KEL_PYTHON and KEL_GEN_GEDCOM must name the generator's interpreter and script"
#endif

// The text in single quotes for the shell, whatever it holds.
inline std::string gengedcomQuoted(const std::string& text) {
    std::string quoted = "'";
    for (const char c : text)
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

// The command that writes a file of n persons, the same for the same seed.
inline std::string gengedcomCommand(long n, const std::string& file, long seed) {
    return gengedcomQuoted(KEL_PYTHON) + " " + gengedcomQuoted(KEL_GEN_GEDCOM) + " " +
           std::to_string(n) + " " + gengedcomQuoted(file) + " " + std::to_string(seed) +
           " >/dev/null";
}

// Writes the file; an empty text, or what failed (also written to the error
// stream, so that a benchmark's log shows it).
inline std::string gengedcom(long n, const std::string& file, long seed) {
    const std::string command = gengedcomCommand(n, file, seed);
    const int status = std::system(command.c_str());
    if (status == 0) return std::string();
    const std::string failed =
        "the GEDCOM generator failed (status " + std::to_string(status) + "): " + command;
    std::fprintf(stderr, "%s\n", failed.c_str());
    return failed;
}
