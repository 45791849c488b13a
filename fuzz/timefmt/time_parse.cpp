// KelTime::parse with every input format in every calendar; a time that was
// read is written in the same format and must read back unchanged.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "kel/time/kcal.h"
#include "kel/time/ktime.h"
#include "qycore/qyxml.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    static const int types[] = {4, 5, 8, 11, 13, 14, 21, 22, 23};
    const KelDateType type = KelDateType(types[data[0] % 9]);
    const bool yearFirst = (data[0] / 9) % 2 == 1;
    AbstractKelCalendar* calendar = KelCalendar::byIndex(data[1] % 4);
    const std::string format = KelTime::getInputFormat(type, yearFirst);
    const std::string text(reinterpret_cast<const char*>(data + 2), size - 2);

    KelTime t;
    if (!t.parse(text, format, KelTimeModifier::ABOUT, calendar)) return 0;
    // A coarser time read with a finer format (a day field of 0) is not
    // written back in that format.
    const int expected = type == KelDateType(11) ? 4 : type == KelDateType(14) ? 13 : int(type);
    if (int(t.getDateType()) != expected) return 0;
    const std::string written = QyXml::toNarrowString(t.format(format));
    KelTime back;
    back.parse(written, format, KelTimeModifier::ABOUT, calendar);
    if (!(back == t) || back.getDateType() != t.getDateType() ||
        back.getModifier() != KelTimeModifier::ABOUT)
        std::abort();
    return 0;
}
