// The filter-language parser on arbitrary text: the tree, its copy and its
// text form must be sound, and the text form must parse again.
#include "noxcore/framework/filter.h"
#include "noxcore/noxenv.h"
#include "support/fuzzsupport.h"

#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzzQuiet();
    static const bool quietLog = [] {
        openNoxLog("/dev/null");
        return true;
    }();
    (void)quietLog;
    const std::string text(reinterpret_cast<const char*>(data), size);
    NoxFilter filter(text);
    if (!filter.getCriterion()) std::abort();
    const std::string written = filter.toString();
    NoxFilter copy(filter);
    if (copy.toString() != written) std::abort();
    NoxFilter again(written);
    (void)again.toString();
    if (NoxFilterTrue::instance()->toString() != "true") std::abort();
    if (NoxFilterFalse::instance()->toString() != "false") std::abort();
    return 0;
}
