// The entry-properties reader on arbitrary bytes; what it writes must read
// back as the same text.
#include "noxcore/framework/propman.h"
#include "noxcore/noxenv.h"
#include "support/fuzzsupport.h"

#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzzQuiet();
    NoxEntryProperty props;
    std::istringstream in(std::string(reinterpret_cast<const char*>(data), size));
    props.read(in);
    std::ostringstream written;
    props.write(written);
    NoxEntryProperty back;
    std::istringstream again(written.str());
    back.read(again);
    std::ostringstream rewritten;
    back.write(rewritten);
    if (rewritten.str() != written.str()) std::abort();
    return 0;
}
