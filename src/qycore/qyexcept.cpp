#include "qycore/qyexcept.h"

#include "qycore/qyio.h"

#include <cxxabi.h>
#include <exception>
#include <map>
#include <mutex>

const std::string& QyException::getCodeName(int code) {
    static const std::map<int, std::string> names = {{UNKNOWN, "UNKNOWN"},
                                                     {CYCLIC_REF, "CYCLIC_REF"},
                                                     {BAD_ID, "BAD_ID"},
                                                     {BAD_KEY, "BAD_KEY"},
                                                     {BAD_DATA, "BAD_DATA"},
                                                     {BAD_PARAM, "BAD_PARAM"},
                                                     {NO_IMPL, "NO_IMPL"},
                                                     {NULL_REF, "NULL_REF"},
                                                     {SYSTEM_ERROR, "SYSTEM_ERROR"},
                                                     {SEMANTIC_ERROR, "SEMANTIC_ERROR"},
                                                     {REPOSITORY_ERROR, "REPOSITORY_ERROR"}};
    auto it = names.find(code);
    return it != names.end() ? it->second : names.at(UNKNOWN);
}

QyOstream& operator<<(QyOstream& os, const QyException& e) {
    return os << "[" << QyException::getCodeName(e.getCode()) << "]";
}

void qyThrow(int code, const char* message, const char* file, long line) {
    QyException e(code);
    {
        QyOstream& err = *QYIO::err();
        std::lock_guard<std::recursive_mutex> lock(QYIO::mutex());
        if (message) tracePosition(err, file, line) << message << endl;
        tracePosition(err, file, line) << "[THROW] " << e << endl;
    }
    throw e;
}

QyOstream* qydetail::throwTrace() {
    // Never the first use of the streams: that would fix them before init.
    if (!QYIO::isInitialised()) return nullptr;
    QyOstream* os = QYIO::out();
    return os->isEnabled() && os->getThreshold() >= QyLevel::DEBUG ? os : nullptr;
}

void qydetail::beginThrowLine(QyOstream& os, int value, const QyThrowSite& site) {
    tracePosition(os, site.file, site.line) << "[THROW] " << value << ' ' << site.what;
}

namespace {

// The per-thread handler state of the Itanium C++ ABI; the innermost caught
// exception is null outside every handler.
struct CaughtState {
    void* caughtExceptions;
    unsigned int uncaughtExceptions;
};

bool inHandler() {
    return reinterpret_cast<CaughtState*>(abi::__cxa_get_globals())->caughtExceptions != nullptr;
}

}  // namespace

void qyRethrowThreadExit() {
    // The system's unwinding of an ending thread is no C++ exception: there is
    // no exception object to look at, and it has to go on all the same.
    // Outside a handler (a guard called on a path without failure) there is
    // nothing to pass on, and a rethrow would end the process.
    if (!std::current_exception()) {
        if (inHandler()) throw;
        return;
    }
    try {
        throw;
    } catch (const QyThreadExit&) {
        throw;
    } catch (...) {
    }
}
