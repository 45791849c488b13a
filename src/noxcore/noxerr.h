// NoxErrorLine: one error line of the framework's basic services on the
// core's error stream, "[file,line] " and the text, kept whole while other
// threads write. The position is the caller's unless one is given (a position
// recorded elsewhere); it comes from the compiler's built-ins, which the clang
// of the fuzz targets has where it has no std::source_location.
#pragma once

#include "qycore/qyio.h"

#include <mutex>

class NoxErrorLine {
public:
    explicit NoxErrorLine(const char* file = __builtin_FILE(), long line = __builtin_LINE())
        : m_io(QYIO::mutex()) {
        tracePosition(*QYIO::err(), file, line);
    }
    // Ends the line.
    ~NoxErrorLine() { *QYIO::err() << endl; }
    NoxErrorLine(const NoxErrorLine&) = delete;
    NoxErrorLine& operator=(const NoxErrorLine&) = delete;

    template <class T>
    NoxErrorLine& operator<<(const T& value) {
        *QYIO::err() << value;
        return *this;
    }

private:
    std::lock_guard<std::recursive_mutex> m_io;
};
