#include "qycore/qyexcept.h"

#include "qycore/qyio.h"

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
