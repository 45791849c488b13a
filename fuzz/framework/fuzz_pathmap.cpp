// The path map reader on arbitrary bytes; what it writes must read back as
// the same paths and flags.
#include "noxcore/framework/pathmap.h"
#include "noxcore/noxenv.h"
#include "support/fuzzsupport.h"

#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzzQuiet();
    static const bool quietLog = [] {
        openNoxLog("/dev/null");
        return true;
    }();
    (void)quietLog;
    NoxPathMap map;
    std::istringstream in(std::string(reinterpret_cast<const char*>(data), size));
    map.read(in);

    std::ostringstream written;
    map.write(written);
    NoxPathMap back;
    std::istringstream again(written.str());
    back.read(again);
    // Paths that cannot be written are left out, so compare what was written.
    std::ostringstream rewritten;
    back.write(rewritten);
    if (rewritten.str() != written.str()) std::abort();
    for (const auto& [path, recursive] : back.paths()) {
        const auto it = map.paths().find(path);
        if (it == map.paths().end() || it->second != recursive) std::abort();
    }
    return 0;
}
