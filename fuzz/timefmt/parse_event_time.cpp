// Free-text dates: whatever is read must be written and read back unchanged.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "kel/time/eventtime.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    const EventTime e = parseEventTime(text);
    const std::string written = e.toString();
    const EventTime back = parseEventTime(written);
    if (!(back == e)) std::abort();
    // Modifier and date type of each part are compared on their own, in addition to the equality
    // above.
    for (int i = 0; i < e.getCount(); ++i)
        if (back[i].getModifier() != e[i].getModifier() ||
            back[i].getDateType() != e[i].getDateType())
            std::abort();
    // These results are not checked: the calls only have to get through whatever time the text
    // gave.
    int reason = 0;
    e.isValid(reason);
    e.isPoint();
    return 0;
}
