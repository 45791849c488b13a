/*
 * Implements KelTime, a small value made of a year count, the seconds since the start of that
 * year, a precision type, a modifier and a calendar slot, together with the free functions around
 * it. Questions about months, days of the month and weeks go to the calendar behind the slot,
 * while centuries and the time of day are worked out here. The precision type decides how the year
 * field is read: for DATE_CENTURY it holds a century number, so code that wants a year calls
 * getYear. Conversions between calendars pass through the Julian day.
 */
#include "kel/time/ktime.h"

#include <climits>
#include <cmath>

#include "kel/time/kcal.h"
#include "kel/time/kgcal.h"
#include "qycore/messenger.h"
#include "qycore/qydate.h"

namespace {

// A null calendar stands for the Gregorian one; slotOf applies the same rule to the stored slot.
AbstractKelCalendar* orGregorian(AbstractKelCalendar* calendar) {
    return calendar ? calendar : KelGregorianCalendar::getInstance();
}

int clampInt(long long v) {
    if (v > INT_MAX) return INT_MAX;
    if (v < INT_MIN) return INT_MIN;
    return static_cast<int>(v);
}

// A negative count becomes 0, so the -1 that the Indian calendar gives for a month past 12 ends up
// as the start of the year.
std::uint32_t clampSeconds(long long v) {
    if (v < 0) return 0;
    if (v > static_cast<long long>(UINT32_MAX)) return UINT32_MAX;
    return static_cast<std::uint32_t>(v);
}

}  // namespace

// The ranks order the units from fine to coarse. setCalendar relies on that order alone, taking
// whatever ranks no higher than a day as a day or finer. An unlisted unit gets 0, below the
// second.
int timeUnitRank(const KelTimeUnit& unit) {
    switch (unit) {
        case KelTimeUnit::YEAR:
            return 100;
        case KelTimeUnit::MONTH:
            return 90;
        case KelTimeUnit::DAY:
            return 80;
        case KelTimeUnit::DECADE:
            return 200;
        case KelTimeUnit::CENTURY:
            return 400;
        case KelTimeUnit::MILLENNIUM:
            return 500;
        case KelTimeUnit::FIFTY:
            return 350;
        case KelTimeUnit::HOUR:
            return 20;
        case KelTimeUnit::MINUTE:
            return 19;
        case KelTimeUnit::SECOND:
            return 18;
        default:
            return 0;
    }
}

int timeUnitRank(const KelDateType& type) {
    // The cast needs date types and time units to share their numbers. setCalendar depends on this
    // too when it passes its date type on as a unit, so the two enums must be renumbered together.
    return timeUnitRank(static_cast<KelTimeUnit>(type));
}

KelDateType dateTypeOfUnit(const KelTimeUnit& unit) {
    switch (unit) {
        case KelTimeUnit::YEAR:
        // Decades and fifty-year spans have no date type of their own here and are kept as a year.
        case KelTimeUnit::DECADE:
        case KelTimeUnit::FIFTY:
            return KelDateType::DATE_YEAR;
        case KelTimeUnit::MONTH:
            return KelDateType::DATE_MONTH;
        case KelTimeUnit::DAY:
            return KelDateType::DATE;
        case KelTimeUnit::CENTURY:
            return KelDateType::DATE_CENTURY;
        case KelTimeUnit::MILLENNIUM:
            // The millennium is known by its number alone; setNow tests for the same 14.
            return static_cast<KelDateType>(14);
        case KelTimeUnit::HOUR:
            return KelDateType::DATE_TIME_HOUR;
        case KelTimeUnit::MINUTE:
            return KelDateType::DATE_TIME_MINUTE;
        case KelTimeUnit::SECOND:
            return KelDateType::DATE_TIME;
        default:
            return KelDateType::NONE;
    }
}

const char* timeUnitSettingName(const KelTimeUnit& unit) {
    switch (unit) {
        case KelTimeUnit::YEAR:
            return "year";
        case KelTimeUnit::MONTH:
            return "month";
        case KelTimeUnit::DAY:
            return "day";
        case KelTimeUnit::DECADE:
            return "decade";
        case KelTimeUnit::CENTURY:
            return "century";
        case KelTimeUnit::MILLENNIUM:
            return "millenium";
        case KelTimeUnit::FIFTY:
            return "fifty";
        case KelTimeUnit::HOUR:
            return "hour";
        case KelTimeUnit::MINUTE:
            return "minute";
        case KelTimeUnit::SECOND:
            return "second";
        default:
            return "none";
    }
}

const char* timeModifierText(const KelTimeModifier& modifier) {
    switch (modifier) {
        case KelTimeModifier::ABOUT:
            return "ar.";
        case KelTimeModifier::BEGIN:
            return "beg.";
        case KelTimeModifier::MIDDLE:
            return "mid.";
        case KelTimeModifier::END:
            return "end.";
        case KelTimeModifier::BEFORE:
            return "bef.";
        case KelTimeModifier::AFTER:
            return "aft.";
        case KelTimeModifier::DEATH:
            return "death";
        case KelTimeModifier::FROM:
            return "from.";
        case KelTimeModifier::TO:
            return "to.";
        default:
            // A modifier without a case, such as NONE, gives an empty text and not null.
            return "";
    }
}

int centuryOfYear(int year) {
    // Centuries end on the round year: 1900 gives 1899 / 100 + 1 = 19 and 1901 gives 20. Before
    // year 1 the division cuts toward zero, so -1 to -100 give -1 and -101 gives -2. Year 0 does
    // not exist and maps to 0.
    if (year >= 1) return (year - 1) / 100 + 1;
    if (year < 0) return (year + 1) / 100 - 1;
    return 0;
}

int millenniumOfYear(int year) {
    // The same scheme by thousands: 2000 gives 2, 2001 gives 3, -1000 gives -1.
    if (year >= 1) return (year - 1) / 1000 + 1;
    if (year < 0) return (year + 1) / 1000 - 1;
    return 0;
}

// ---- construction and access

static_assert(sizeof(KelTime) <= 16);

std::uint8_t KelTime::slotOf(const AbstractKelCalendar* cal) {
    return cal ? cal->timeSlot : KelCalendarSlots::gregorian;
}

KelTime::KelTime(int y, std::uint32_t s, const KelDateType& type, const KelTimeModifier& m,
                 AbstractKelCalendar* cal)
    : year(y), seconds(s), dtype(type), modifier(m), calendarSlot(slotOf(cal)) {}

KelTime::KelTime(int y, const KelTimeModifier& m)
    : year(y),
      seconds(0),
      dtype(KelDateType::DATE_YEAR),
      modifier(m),
      calendarSlot(KelCalendarSlots::gregorian) {}

KelTime::KelTime(int y, int n, bool dayOfYear, const KelTimeModifier& m, AbstractKelCalendar* cal)
    : year(y),
      seconds(0),
      dtype(dayOfYear ? KelDateType::DATE : KelDateType::DATE_MONTH),
      modifier(m),
      calendarSlot(slotOf(cal)) {
    // For the Gregorian year 2000, month 3 starts after 31 + 29 days, at 5184000 seconds; day 60
    // of the year starts after 59 days, at 5097600.
    seconds = clampSeconds(dayOfYear ? dayOfYearSeconds(n) : monthStartSeconds(y, n, cal));
}

bool KelTime::isDefined() const {
    // An open end and an unknown date of death carry no date yet still say something, so they
    // count as defined despite type NONE.
    return dtype != KelDateType::NONE || modifier == KelTimeModifier::OPEN ||
           modifier == KelTimeModifier::DEATH;
}

int KelTime::getYear() const {
    if (dtype != KelDateType::DATE_CENTURY) return year;
    const long long c = year;
    // Gives the earliest year of the century: 20 becomes 1901, -1 becomes -100 and -2 becomes
    // -200. The arithmetic runs in long long because a large century number times 100 would
    // overflow int.
    return clampInt(c >= 1 ? (c - 1) * 100 + 1 : (c + 1) * 100 - 100);
}

int KelTime::getEndYear() const {
    if (dtype == KelDateType::NONE) return 0;
    // For a century this is its last year: 20 gives 1901 + 99 = 2000.
    return clampInt(static_cast<long long>(getYear()) +
                    (dtype == KelDateType::DATE_CENTURY ? 99 : 1));
}

int KelTime::getCentury() const {
    return dtype == KelDateType::DATE_CENTURY ? year : centuryOfYear(getYear());
}

int KelTime::getDecade() const {
    const int y = getYear();
    // Decades end on the round year, as centuries do: 1991 to 2000 are decade 200, and 2001 starts
    // 201.
    return y < 1 ? (y + 1) / 10 - 1 : (y - 1) / 10 + 1;
}

int KelTime::getDecadeOfCentury() const {
    return getDecade() % 10;
}

int KelTime::getAstronomicalYear() const {
    long long y;
    switch (getCalendar()->getId()) {
        case 0:
        case 1:
            y = getYear();
            break;
        case 3: {
            // Indian years before 1 count without a 0 too: -1 begins in 78.
            const long long indian = getYear();
            y = (indian < 0 ? indian + 1 : indian) + 78;
            // Returns at once because y is already astronomical here. The shift at the end is for
            // years counted without a 0 and would move Indian year -80, which is -1, to 0.
            return clampInt(y);
        }
        default:
            // Other calendars go through the Julian day to a Julian year, which still lacks a year
            // 0 and so gets the shift below.
            y = KelJulianCalendar::getInstance()->fromJulianDay(toJulianDay()).getYear();
            break;
    }
    return clampInt(y < 0 ? y + 1 : y);
}

int KelTime::getMonth() const {
    int day = 0, month = 0;
    getCalendar()->getMonthAndDay(*this, day, month);
    return month;
}

int KelTime::getDay() const {
    int day = 0, month = 0;
    getCalendar()->getMonthAndDay(*this, day, month);
    return day;
}

int KelTime::getDayOfYear() const {
    // Counts from 1, while getDayIndex counts from 0: 86399 seconds are still day 1, 86400 are day
    // 2.
    return static_cast<int>(seconds / 86400 + 1);
}

int KelTime::getDayIndex() const {
    // A year or century has no day, and its seconds would otherwise read as 1 January; -1 tells
    // the two apart.
    if (dtype == KelDateType::DATE_YEAR || dtype == KelDateType::DATE_CENTURY) return -1;
    return static_cast<int>(seconds / 86400);
}

void KelTime::getTimeOfDay(int& hour, int& minute, int& second) const {
    // Parts finer than the type stay -1, so a caller can tell an unknown minute from minute 0.
    // With 45296 seconds, a DATE_TIME_MINUTE gives 12, 34 and -1.
    hour = minute = second = -1;
    const std::uint32_t s = seconds % 86400;
    if (dtype == KelDateType::DATE_TIME_HOUR || dtype == KelDateType::DATE_TIME_MINUTE ||
        dtype == KelDateType::DATE_TIME)
        hour = static_cast<int>(s / 3600);
    if (dtype == KelDateType::DATE_TIME_MINUTE || dtype == KelDateType::DATE_TIME)
        minute = static_cast<int>((s % 3600) / 60);
    if (dtype == KelDateType::DATE_TIME) second = static_cast<int>(s % 60);
}

int KelTime::getWeekDay() const {
    return getCalendar()->getWeekDay(*this);
}
int KelTime::getWeekNumber() const {
    return getCalendar()->getWeekNumber(*this);
}
bool KelTime::isLeapYear() const {
    // A century is excluded because its year field holds the century number, which would be tested
    // as if it were a year.
    return dtype != KelDateType::DATE_CENTURY && getCalendar()->isLeapYear(year);
}
double KelTime::toJulianDay() const {
    return getCalendar()->toJulianDay(*this);
}

int KelTime::getComponent(const KelTimeUnit& unit, bool start) const {
    int h, m, s;
    switch (unit) {
        case KelTimeUnit::YEAR:
            return start ? getYear() : getEndYear();
        case KelTimeUnit::MONTH:
            return getMonth();
        case KelTimeUnit::DAY:
            // This is the day within the year, counted from 0, and not the day of the month that
            // getDay gives.
            return getDayIndex();
        case KelTimeUnit::DECADE:
            return getDecade();
        case KelTimeUnit::CENTURY:
            return getCentury();
        case KelTimeUnit::MILLENNIUM:
            return millenniumOfYear(getYear());
        case KelTimeUnit::FIFTY:
            return getYear() / 50;
        case KelTimeUnit::HOUR:
            getTimeOfDay(h, m, s);
            return h;
        case KelTimeUnit::MINUTE:
            getTimeOfDay(h, m, s);
            return m;
        case KelTimeUnit::SECOND:
            getTimeOfDay(h, m, s);
            return s;
        default:
            return 0;
    }
}

double KelTime::toNumber(const KelTimeUnit& unit, bool start) const {
    if (unit == KelTimeUnit::YEAR)
        return getComponent(KelTimeUnit::YEAR, start) +
               getComponent(KelTimeUnit::DAY, start) / (isLeapYear() ? 366.0 : 365.0);
    if (unit == KelTimeUnit::MONTH) return getComponent(KelTimeUnit::YEAR, start) * 12.0;
    return 0.0;
}

double KelTime::getFraction(const KelTimeUnit& outer, const KelTimeUnit& inner) const {
    int day = 0, month = 0;
    getCalendar()->getMonthAndDay(*this, day, month);
    if (inner == KelTimeUnit::MONTH) {
        if (month == 0) month = 1;
        if (day == 0) day = 1;
        const int n = getCalendar()->getDaysInMonth(getYear(), month);
        // The fraction runs from 0 on the first day to 1 on the last, hence n - 1: 16 January
        // gives 0 + 15 / 30 = 0.5. The test on n avoids a division by zero.
        return (month - 1) + (n > 1 ? (day - 1) / static_cast<double>(n - 1) : 0.0);
    }
    if (inner == KelTimeUnit::DAY) {
        int h, m, s;
        getTimeOfDay(h, m, s);
        double r = (day - 1) + h / 24.0;
        // Days count from the start of the month unless the year is the outer unit; then the days
        // of the earlier months are added.
        if (outer == KelTimeUnit::YEAR && month != 0)
            r += getCalendar()->getDaysToEndOfMonth(getYear(), month - 1);
        return r;
    }
    return 0.0;
}

void KelTime::setCalendar(AbstractKelCalendar* cal, bool convert) {
    cal = orGregorian(cal);
    const std::uint8_t slot = slotOf(cal);
    // An undefined time has no day to convert: it would come back as a date.
    if (!convert || slot == calendarSlot || dtype == KelDateType::NONE) {
        // Without conversion only the slot changes: year and seconds stay and are now read in the
        // new calendar, so the time may name another day.
        calendarSlot = slot;
        return;
    }
    // Both branches below overwrite the whole object, so what has to survive the change is set
    // aside first.
    const KelTimeModifier keptModifier = modifier;
    const KelDateType keptType = dtype;
    if (timeUnitRank(dtype) <= timeUnitRank(KelDateType::DATE)) {
        // A day or finer: the same instant, at the same precision.
        const std::uint32_t timeOfDay = seconds % 86400;
        // If the new calendar cannot express the day, the result stays undefined and the old type
        // is not put back.
        const KelTime day = cal->fromJulianDay(getCalendar()->toJulianDay(*this));
        *this = day;
        if (day.isDefined()) {
            // Keeps the day the new calendar found and replaces its time of day with the original
            // one.
            seconds = day.seconds - day.seconds % 86400 + timeOfDay;
            dtype = keptType;
        }
    } else {
        // A month, year, century or millennium: the period of the new calendar
        // that holds the middle of this one, so that a round trip between
        // calendars whose days differ by less than half the period comes back.
        const KelTimeUnit own = static_cast<KelTimeUnit>(dtype);
        KelTime next = getStartOf(KelTimeUnit::DAY);
        const double first = next.toJulianDay();
        // Moves to the start of the following period, so a month of 31 days starting on day J ends
        // at J + 31 and its middle is J + 15. January 2000 thus converts by 16 January, which is 3
        // January in the Julian calendar, and stays January.
        next.add(own, 1, false);
        const double middle = std::floor((first + next.toJulianDay()) / 2);
        const KelTime day = cal->fromJulianDay(middle);
        *this = day.isDefined() ? day.getStartOf(own) : day;
        if (day.isDefined() && dtype != keptType) dtype = keptType;
    }
    modifier = keptModifier;
    calendarSlot = slot;
}

void KelTime::setNow(const KelDateType& type) {
    QyDateTime now(false);
    int y = now.getYear(), month = now.getMonth(), day = now.getDay();
    AbstractKelCalendar* calendar = getCalendar();
    if (!calendar->isGregorian()) {
        // The clock gives a Gregorian date; count it in this time's calendar.
        const KelTime today =
            calendar->fromJulianDay(KelGregorianCalendar::getInstance()->toJulianDay(
                KelTime(y, static_cast<std::uint32_t>(dayStartSeconds(y, month, day)),
                        KelDateType::DATE, KelTimeModifier::NONE, nullptr)));
        // If the calendar cannot express today, the Gregorian numbers remain in use.
        if (today.isDefined()) {
            y = today.getYear();
            month = today.getMonth();
            day = today.getDay();
        }
    }
    year = y;
    modifier = KelTimeModifier::NONE;
    dtype = type;
    const int hour = now.getHour(), minute = now.getMinute(), second = now.getSecond();
    // The seconds are cut to the precision of the type, so two times set on the same day with type
    // DATE compare equal whatever the hour.
    switch (type) {
        case KelDateType::DATE_YEAR:
            seconds = clampSeconds(monthStartSeconds(year, 1, calendar));
            break;
        case KelDateType::DATE_MONTH:
            seconds = clampSeconds(monthStartSeconds(year, month, calendar));
            break;
        case KelDateType::DATE:
            seconds = clampSeconds(dayStartSeconds(year, month, day, calendar));
            break;
        case KelDateType::DATE_TIME_HOUR:
            seconds = clampSeconds(secondsOfYear(year, month, day, hour, -1, -1, calendar));
            break;
        case KelDateType::DATE_TIME_MINUTE:
            seconds = clampSeconds(secondsOfYear(year, month, day, hour, minute, -1, calendar));
            break;
        case KelDateType::DATE_TIME:
            seconds = clampSeconds(secondsOfYear(year, month, day, hour, minute, second, calendar));
            break;
        case KelDateType::DATE_CENTURY:
            year = year / 100 + 1;
            seconds = 0;
            break;
        default:
            if (static_cast<int>(type) == 14) {
                year = year / 1000 + 1;
                seconds = 0;
            }
            break;
    }
}

// ---- comparisons

bool operator==(const KelTime& a, const KelTime& b) {
    // The modifier is left out, so "about 1850" equals 1850. The slot counts, so the same day in
    // two calendars is not equal.
    return a.dtype == b.dtype && a.year == b.year && a.seconds == b.seconds &&
           a.calendarSlot == b.calendarSlot;
}

bool operator<(const KelTime& a, const KelTime& b) {
    const bool openA = a.modifier == KelTimeModifier::OPEN;
    const bool openB = b.modifier == KelTimeModifier::OPEN;
    // An open time sorts after those that are not open, whatever its year field holds; two open
    // times go on to be compared by date.
    if (openA != openB) return openB;
    if (a.calendarSlot != b.calendarSlot) {
        // Year and seconds of different calendars cannot be compared directly, so the day decides
        // first and the time of day only within the same day.
        const double ja = std::trunc(a.toJulianDay());
        const double jb = std::trunc(b.toJulianDay());
        if (ja != jb) return ja < jb;
        return a.seconds % 86400 < b.seconds % 86400;
    }
    // getYear lets a century be ordered by its first year. The type does not count, so the year
    // 1900 and 1 January 1900 are unequal, yet neither is less than the other.
    const int ya = a.getYear(), yb = b.getYear();
    if (ya != yb) return ya < yb;
    return a.seconds < b.seconds;
}

KelTime operator-(const KelTime& a, const KelTime& b) {
    if (a.getDateType() == b.getDateType()) {
        // Years and centuries count without a 0.
        long long y = static_cast<long long>(a.getYearField()) - b.getYearField();
        // From -1 to 1 is one year, but the plain difference is 2; the next line makes the same
        // correction for the opposite direction.
        if (b.getYearField() < 0 && 0 < a.getYearField()) --y;
        if (a.getYearField() < 0 && 0 < b.getYearField()) ++y;
        long long s = static_cast<long long>(a.getSeconds()) - b.getSeconds();
        if (s < 0) {
            --y;
            // Borrows one year, as long as the year of b. Day 10 of 2001 minus day 300 of 2000 is
            // 1 year and -290 days, which becomes 0 years and 76 days.
            s += b.isLeapYear() ? 31622400 : 31536000;
        }
        return KelTime(clampInt(y), clampSeconds(s), a.getDateType(), KelTimeModifier::NONE,
                       nullptr);
    }
    // An undefined side yields the other one unchanged, not negated.
    if (a.getDateType() == KelDateType::NONE) return b;
    if (b.getDateType() == KelDateType::NONE) return a;
    KelMessenger::instance()->error("KelTime operator-: left and right of two different type.");
    return b;
}

// ---- calendar helpers

int daysInMonth(int year, int month, AbstractKelCalendar* calendar) {
    return orGregorian(calendar)->getDaysInMonth(year, month);
}

int daysThroughMonth(int year, int month, AbstractKelCalendar* calendar) {
    return orGregorian(calendar)->getDaysToEndOfMonth(year, month);
}

int monthStartSeconds(int year, int month, AbstractKelCalendar* calendar) {
    return orGregorian(calendar)->getMonthStartSeconds(year, month);
}

int dayStartSeconds(int year, int month, int day, AbstractKelCalendar* calendar) {
    return orGregorian(calendar)->getDayStartSeconds(year, month, day);
}

int dayOfYearSeconds(int dayOfYear) {
    // Day 0 counts as day 1. A negative day gives a negative result, which the KelTime constructor
    // clamps to 0.
    if (dayOfYear == 0) return 0;
    return clampInt((static_cast<long long>(dayOfYear) - 1) * 86400);
}

int secondsOfYear(int year, int month, int day, int hour, int minute, int second,
                  AbstractKelCalendar* calendar) {
    // A part of -1 means not given and adds nothing. In a common Gregorian year, 5 March 14:20 is
    // 63 * 86400 + 50400 + 1200 = 5494800.
    long long s = dayStartSeconds(year, month, day, calendar);
    if (hour != -1) s += static_cast<long long>(hour) * 3600;
    if (minute != -1) s += static_cast<long long>(minute) * 60;
    if (second != -1) s += second;
    return clampInt(s);
}
