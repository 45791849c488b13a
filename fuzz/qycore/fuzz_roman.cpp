// fromRoman on arbitrary text; what it reads back from toRoman is the number.
#include "qycore/qystring.h"

#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    const int n = fromRoman(text);
    if (n >= -1000000 && n <= 1000000 && fromRoman(toRoman(n)) != n) std::abort();
    return 0;
}
