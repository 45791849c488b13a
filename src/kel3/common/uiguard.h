// The one guard of the window code: no exception may leave a slot, an event
// handler, a listener or a dialog's button, so each runs its work through
// kelGuarded, which catches everything and reports it the way the place asks.
#pragma once

#include <exception>
#include <source_location>
#include <utility>

#include "kel3/common/uitrace.h"

// Runs work; whatever it throws is caught and handed to onFailure with the
// text of a std::exception, or null for anything else. True when work ran
// through.
template <class Work, class OnFailure>
bool kelGuarded(Work&& work, OnFailure&& onFailure) {
    try {
        std::forward<Work>(work)();
        return true;
    } catch (const std::exception& e) {
        onFailure(e.what());
    } catch (...) {
        onFailure(nullptr);
    }
    return false;
}

// The usual report: "<what> failed." at the caller's file and line.
template <class Work>
bool kelGuarded(const char* what, Work&& work,
                std::source_location where = std::source_location::current()) {
    return kelGuarded(std::forward<Work>(work),
                      [what, where](const char*) { reportFailure(what, where); });
}

// For a failure that is its own answer (a lookup that finds nothing).
inline void kelQuietly(const char*) {}

// "<what> failed: <text>" for a std::exception, "<what> failed." for anything
// else, at the caller's file and line.
inline auto kelWithDetail(const char* what,
                          std::source_location where = std::source_location::current()) {
    return [what, where](const char* detail) {
        if (detail)
            failureTrace(where) << what << " failed: " << detail << endl;
        else
            reportFailure(what, where);
    };
}

// A line of its own at the caller's file and line, whatever was caught.
inline auto kelTraceLine(const char* line,
                         std::source_location where = std::source_location::current()) {
    return [line, where](const char*) { failureTrace(where) << line << endl; };
}
