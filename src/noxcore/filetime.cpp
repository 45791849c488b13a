/*
 * Converts stat time stamps to the stored upper half of the tick count, and that half back to
 * calendar fields and text. Dropping the lower 32 bits leaves steps of 2^32 ticks, about 429.5
 * seconds, so a time reads back as the start of its step. The getters and toString all go through
 * breakDown, which does the whole calculation again on each call.
 */
#include "noxcore/filetime.h"

#include "qycore/qyio.h"

#include <cstdio>
#include <ostream>

namespace {

// Seconds from 1601-01-01 to 1970-01-01.
constexpr long long kEpochOffset = 11644473600LL;
constexpr long long kTicksPerSecond = 10000000LL;

const char* const kMonths[12] = {"January",   "February", "March",    "April",
                                 "May",       "June",     "July",     "August",
                                 "September", "October",  "November", "December"};

}  // namespace

NoxFileTime NoxFileTime::fromTimespec(const struct timespec& t) {
    const long long seconds = static_cast<long long>(t.tv_sec) + kEpochOffset;
    // A time before 1601 becomes 0, which is a valid time and not INVALID.
    if (seconds < 0) return NoxFileTime(0);
    // For 1970-01-01 00:00:00 this is 116444736000000000, whose upper half is 27111902.
    const unsigned long long ticks = static_cast<unsigned long long>(seconds) * kTicksPerSecond +
                                     static_cast<unsigned long long>(t.tv_nsec) / 100;
    unsigned long long upper = ticks >> 32;
    // All bits set would read as "no time".
    if (upper >= INVALID) upper = INVALID - 1;
    return NoxFileTime(static_cast<std::uint32_t>(upper));
}

NoxFileTime::Fields NoxFileTime::breakDown() const {
    Fields f;
    if (!isValid()) return f;
    const unsigned long long ticks = static_cast<unsigned long long>(m_time) << 32;
    const long long total = static_cast<long long>(ticks / kTicksPerSecond) - kEpochOffset;
    long long days = total / 86400;
    long long rest = total % 86400;
    // Division truncates toward zero, so a time before 1970 leaves a negative rest. The stored
    // 27111902 gives a total of -358, which becomes day -1 and second 86042: 1969/12/31 23:54:02.
    if (rest < 0) {
        rest += 86400;
        --days;
    }
    f.hour = static_cast<int>(rest / 3600);
    f.minute = static_cast<int>(rest / 60 % 60);
    f.second = static_cast<int>(rest % 60);
    // Civil date of a day count from 1970-01-01 (proleptic Gregorian).
    const long long z = days + 719468;
    // Years are counted from 1 March, which puts the leap day at the end, in eras of 400 years or
    // 146097 days.
    const long long era = (z >= 0 ? z : z - 146096) / 146097;
    const long long doe = z - era * 146097;
    const long long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const long long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    // Months count from March as 0, so 9 is December and 10 is January; January and February
    // belong to the next civil year, hence the 1 added below.
    const long long mp = (5 * doy + 2) / 153;
    f.day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    f.month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    f.year = yoe + era * 400 + (f.month <= 2 ? 1 : 0);
    return f;
}

int NoxFileTime::getYear() const {
    return static_cast<int>(breakDown().year);
}

int NoxFileTime::getMonth() const {
    return breakDown().month;
}

int NoxFileTime::getDay() const {
    return breakDown().day;
}

std::string NoxFileTime::getMonthName() const {
    const int m = getMonth();
    // An invalid time has month 0, which must not reach the table.
    return m >= 1 && m <= 12 ? kMonths[m - 1] : std::string();
}

std::string NoxFileTime::toString() const {
    if (!isValid()) return "----/--/-- --:--:--";
    const Fields f = breakDown();
    char buf[64];
    std::snprintf(buf, sizeof buf, "%lld/%02d/%02d %02d:%02d:%02d", f.year, f.month, f.day, f.hour,
                  f.minute, f.second);
    return buf;
}

std::ostream& operator<<(std::ostream& os, const NoxFileTime& t) {
    return os << t.toString();
}

QyOstream& operator<<(QyOstream& os, const NoxFileTime& t) {
    // A disabled stream is spared the formatting.
    if (os.isEnabled()) os << t.toString();
    return os;
}
