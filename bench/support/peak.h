// The peak resident set of the process from a mark on: the kernel's
// high-water mark is set back to the present size, so that a figure tells
// one step of a benchmark, not the largest of all before it.
#pragma once

#include <fstream>
#include <string>

// Sets the high-water mark back to the present resident set.
inline void resetPeakResident() {
    std::ofstream("/proc/self/clear_refs") << "5";
}

// The high-water mark in MB since the last reset (0 where it cannot be read).
inline double peakResidentMB() {
    std::ifstream status("/proc/self/status");
    std::string word;
    while (status >> word)
        if (word == "VmHWM:") {
            double kb = 0;
            status >> kb;
            return kb / 1024.0;
        }
    return 0;
}

// The resident set now, in MB.
inline double residentMB() {
    std::ifstream status("/proc/self/status");
    std::string word;
    while (status >> word)
        if (word == "VmRSS:") {
            double kb = 0;
            status >> kb;
            return kb / 1024.0;
        }
    return 0;
}
