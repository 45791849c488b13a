// Guessing a format from a date text, then reading the text with it.
#include <cstdint>
#include <string>

#include "kel/time/kformat.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 3) return 0;
    const char dateSeparator = char(data[1]);
    const char timeSeparator = char(data[2]);
    const std::string text(reinterpret_cast<const char*>(data + 3), size - 3);
    const std::string format = guessDateFormat(text, data[0] & 1, dateSeparator, timeSeparator);
    KelTime t(text, format, KelTimeModifier::NONE, nullptr);
    t.isDefined();
    return 0;
}
