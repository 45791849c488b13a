// Trace and log lines of the window code. A failure line carries the file
// and line of the call that reports it, not those of a helper.
#pragma once

#include <source_location>
#include <string>

#include "qycore/qydate.h"
#include "qycore/qyio.h"

// The error stream after the "[file,line] " of the caller.
inline QyOstream& failureTrace(std::source_location where = std::source_location::current()) {
    return tracePosition(*QYIO::err(), where.file_name(), static_cast<long>(where.line()));
}

// Writes "<what> failed." at the caller's file and line.
inline void reportFailure(const char* what,
                          std::source_location where = std::source_location::current()) {
    failureTrace(where) << what << " failed." << endl;
}

// A line of the log: the time and the action.
inline void logAction(const std::string& text) {
    *QYIO::log() << QyDateTime(false) << ": " << text << endl;
}
