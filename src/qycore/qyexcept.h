// QyException: what the core library throws when it cannot produce a result.
#pragma once

#include "qycore/qyio.h"

#include <mutex>
#include <string>

class QyException {
public:
    enum Code {
        UNKNOWN = 0,
        CYCLIC_REF = 1,
        BAD_ID = 10,
        BAD_KEY = 11,
        BAD_DATA = 12,
        BAD_PARAM = 13,
        NO_IMPL = 100,
        NULL_REF = 101,
        SYSTEM_ERROR = 200,
        SEMANTIC_ERROR = 300,
        REPOSITORY_ERROR = 400
    };

    explicit QyException(int code) : m_code(code) {}

    int getCode() const { return m_code; }
    // The name of a code, "UNKNOWN" for a code without one.
    static const std::string& getCodeName(int code);

private:
    int m_code;
};

// Writes "[", the code name and "]".
QyOstream& operator<<(QyOstream& os, const QyException& e);

// Reports a failure on the error stream, as every throw site of the core does
// (the message, when there is one, then the "[THROW] " line), and throws. The
// position is the caller's unless one is given.
[[noreturn]] void qyThrow(int code, const char* message, const char* file = __builtin_FILE(),
                          long line = __builtin_LINE());

// What an integer failure was about and where it was thrown; the position is
// the caller's, taken where the text is given (by the compiler's built-ins,
// which every compiler of the build has, where std::source_location is not).
struct QyThrowSite {
    QyThrowSite(const char* what, const char* file = __builtin_FILE(), long line = __builtin_LINE())
        : what(what), file(file), line(line) {}
    const char* what;
    const char* file;
    long line;
};

namespace qydetail {
// The trace stream while it takes debug lines, else null.
QyOstream* throwTrace();
void beginThrowLine(QyOstream& os, int value, const QyThrowSite& site);
}  // namespace qydetail

// Throws the plain integer that the model and the framework fail with. Before,
// with tracing at the debug level, one line "[file,line] [THROW] value what key"
// on the trace stream tells which lookup failed, so every such throw is found.
template <class... Key>
[[noreturn]] void qyThrowInt(int value, QyThrowSite site, const Key&... key) {
    if (QyOstream* os = qydetail::throwTrace()) {
        std::lock_guard<std::recursive_mutex> lock(QYIO::mutex());
        qydetail::beginThrowLine(*os, value, site);
        ((*os << ' ' << key), ...);
        *os << endl;
    }
    throw value;
}

// Ends a thread of the thread table (NoxThread::exit). It is no std::exception,
// and every catch-all of the library passes it on (qyRethrowThreadExit), so an
// exit called under an XML handler, a listener or any other guarded call still
// ends the thread. A thread body that catches everything must do the same.
struct QyThreadExit {
    int code;
};

// The first call in every catch-all that does not rethrow: what ends the
// thread (QyThreadExit, the system's unwinding of an ending thread) goes on;
// for anything else it returns and the catch-all handles it. Outside a
// handler it returns.
void qyRethrowThreadExit();
