// QyException: what the core library throws when it cannot produce a result.
#pragma once

#include <string>

class QyOstream;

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
// (the message, when there is one, then the "[THROW] " line), and throws.
[[noreturn]] void qyThrow(int code, const char* message, const char* file, long line);

// Ends a thread of the thread table (NoxThread::exit). It is no std::exception,
// and every catch-all of the library rethrows it first, so an exit called under
// an XML handler, a listener or any other guarded call still ends the thread.
// A thread body that catches everything must do the same.
struct QyThreadExit {
    int code;
};
