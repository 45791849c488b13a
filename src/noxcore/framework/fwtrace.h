// Small helpers of the framework's trace, error and log lines: arguments as
// name="value" pairs, whole lines on the trace stream and on the framework log.
#pragma once

#include "noxcore/noxenv.h"
#include "noxcore/noxerr.h"
#include "qycore/qyio.h"
#include "qycore/qystring.h"

#include <initializer_list>
#include <mutex>
#include <ostream>
#include <sstream>
#include <string>
#include <utility>

namespace noxfw {

inline bool tracing() {
    return QYIO::out()->isEnabled();
}

// The arguments of a traced operation on one trace line.
inline void traceArgs(std::initializer_list<std::pair<const char*, std::string>> args) {
    if (!tracing()) return;
    std::lock_guard<std::recursive_mutex> io(QYIO::mutex());
    for (const auto& [name, value] : args)
        *QYIO::out() << name << "=" << quote(value) << " ";
    *QYIO::out() << endl;
}

// One trace line made of the parts; built only when tracing is on.
template <class... Parts>
void trace(const Parts&... parts) {
    if (!tracing()) return;
    std::lock_guard<std::recursive_mutex> io(QYIO::mutex());
    QyOstream& os = *QYIO::out();
    (os << ... << parts);
    os << endl;
}

// One line on the framework log stream, kept whole while other threads write.
template <class... Parts>
void log(const Parts&... parts) {
    std::lock_guard<std::recursive_mutex> io(QYIO::mutex());
    std::ostream& os = noxLog();
    (os << ... << parts);
    os << '\n';
    // A line outside a batch is written at once.
    if (!inNoxLogBatch()) os.flush();
}

inline const char* boolText(bool b) {
    return b ? "true" : "false";
}

}  // namespace noxfw
