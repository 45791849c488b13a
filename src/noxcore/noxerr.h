// NoxErrorLine: one error line of the framework's basic services on the
// core's error stream, "[file,line] " and the text, kept whole while other
// threads write.
#pragma once

#include "qycore/qyio.h"

#include <mutex>

class NoxErrorLine {
public:
    NoxErrorLine(const char* file, long line) : m_io(QYIO::mutex()) {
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
