/*
 * Steps, rounds and measures times in their own calendar, where year -1 is followed directly by
 * year 1. add sends a unit to year, month, day, hour or second steps, and these rebuild the
 * seconds field, which counts from the start of the year, and carry any excess into the
 * neighbouring years. A time of century precision keeps a century number in its year field, so
 * add, round and isRound have separate branches for it. Day steps and day differences go through
 * the calendar's Julian day count where that holds and otherwise sum month or year lengths. round
 * builds on periodStart and add, and getStartOf and getEndOf apply it to a copy.
 */
#include <algorithm>
#include <climits>
#include <cmath>

#include "kel/time/kcal.h"
#include "kel/time/ktime.h"

namespace {

// Each day has this fixed length, so seconds / kDay is the day's index in the year and seconds %
// kDay the time of day.
constexpr long long kDay = 86400;
constexpr KelDateType kMillennium = static_cast<KelDateType>(14);

// Saturates instead of wrapping. The lower bound is INT_MIN + 1, so a clamped year can still be
// negated within int.
int clampYear(long long y) {
    if (y > INT_MAX) return INT_MAX;
    if (y < INT_MIN + 1) return INT_MIN + 1;
    return static_cast<int>(y);
}

// Gives 0 for units shorter than a year; round takes that 0 as the sign to ask unitSeconds
// instead.
int unitYears(const KelTimeUnit& unit) {
    switch (unit) {
        case KelTimeUnit::YEAR:
            return 1;
        case KelTimeUnit::DECADE:
            return 10;
        case KelTimeUnit::FIFTY:
            return 50;
        case KelTimeUnit::CENTURY:
            return 100;
        case KelTimeUnit::MILLENNIUM:
            return 1000;
        default:
            return 0;
    }
}

// A month has no fixed length and gives 0 here, as do the units of a year and longer.
long long unitSeconds(const KelTimeUnit& unit) {
    switch (unit) {
        case KelTimeUnit::DAY:
            return kDay;
        case KelTimeUnit::HOUR:
            return 3600;
        case KelTimeUnit::MINUTE:
            return 60;
        case KelTimeUnit::SECOND:
            return 1;
        default:
            return 0;
    }
}

// C++ division cuts toward zero, which would put negative years into the wrong period: -7 / 50 is
// 0, while this gives -1, so that year -7 falls into the fifty years starting at -50.
long long floorDiv(long long a, long long b) {
    long long q = a / b;
    if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
    return q;
}

// First year of the period of p years that holds y, the first period
// starting at year 1 and none holding a year 0.
long long firstYearOf(long long y, long long p) {
    // With p = 10, year 1987 gives (1986 / 10) * 10 + 1 = 1981, and year -15 gives (-14 / 10) * 10
    // - 10 = -20. The last period before year 1 is thus -10 to -1.
    return y < 1 ? ((y + 1) / p) * p - p : ((y - 1) / p) * p + 1;
}

// The year after y, or before it, without a year 0.
long long nextYear(long long y) {
    return y == -1 ? 1 : y + 1;
}

// Julian day of the first day of a year, for the calendars whose day count
// holds in both directions for that year.
bool yearStartJulianDay(AbstractKelCalendar* cal, int year, double& jd) {
    // A year 0 can arrive as the exclusive end of a range; the next day after year -1 is the first
    // day of year 1.
    if (year == 0) year = 1;
    // On false jd is left unset, so callers must test the result before reading it.
    if (cal->getId() > 1 && year < 1) return false;
    jd = cal->toJulianDay(KelTime(year, 0, KelDateType::DATE, KelTimeModifier::NONE, cal));
    return true;
}

// The days through the last month are the length of the whole year.
long long yearDays(AbstractKelCalendar* cal, long long year) {
    return cal->getDaysToEndOfMonth(clampYear(year), cal->getMonthsInYear());
}

// Days of the years from..to-1, year 0 skipped, for years below 1 (where
// the French and Indian day counts do not reach). The leap rules repeat
// every 4000 years, so only one cycle and the rest are summed.
long long daysOfYearsBelowOne(AbstractKelCalendar* cal, long long from, long long to) {
    // Both bounds are at most 0 and to is exclusive, so to - from counts the years exactly. From
    // -9000 to 0, two cycles are taken by multiplication, from moves up to -1000, and the last
    // 1000 years are summed one by one.
    constexpr long long kCycle = 4000;
    const long long count = to - from;
    long long days = 0;
    if (count >= kCycle) {
        long long cycle = 0;
        for (long long y = -kCycle; y < 0; ++y)
            cycle += yearDays(cal, y);
        days += (count / kCycle) * cycle;
        from += (count / kCycle) * kCycle;
    }
    for (long long y = from; y < to; ++y)
        days += yearDays(cal, y);
    return days;
}

// Days of the years from..to-1, year 0 skipped.
long long daysOfYears(AbstractKelCalendar* cal, long long from, long long to) {
    // Tries the difference of two Julian days first, which costs the same for any distance. If the
    // calendar has no day count for one of the ends, the range is split at the missing year 0.
    if (from >= to) return 0;
    double jdFrom, jdTo;
    if (yearStartJulianDay(cal, static_cast<int>(from), jdFrom) &&
        yearStartJulianDay(cal, static_cast<int>(to), jdTo))
        return static_cast<long long>(jdTo - jdFrom);
    long long days = 0;
    if (from < 0) {
        // The part below year 1 ends at the exclusive bound 0. From -2 to 3, years -2 and -1 are
        // summed here, and years 1 and 2 are left for the day count below.
        const long long end = std::min(to, 0LL);
        days += daysOfYearsBelowOne(cal, from, end);
        from = 1;
    }
    if (from == 0) from = 1;
    if (from < to) {
        if (yearStartJulianDay(cal, static_cast<int>(from), jdFrom) &&
            yearStartJulianDay(cal, static_cast<int>(to), jdTo))
            days += static_cast<long long>(jdTo - jdFrom);
        else
            for (long long y = from; y < to; ++y)
                days += yearDays(cal, y);
    }
    return days;
}

}  // namespace

// In seconds. It depends on the current year field, so callers that change the year must ask
// again.
long long KelTime::yearLength() const {
    return getCalendar()->isLeapYear(year) ? 366 * kDay : 365 * kDay;
}

// A landing on year 0 moves on to the next year in the direction of the step: 1 stepped by -1
// gives -1. moveSeconds uses it one year at a time; longer jumps across the gap belong to
// moveYear.
void KelTime::stepYear(int n) {
    long long y = static_cast<long long>(year) + n;
    if (y == 0) y = n < 0 ? -1 : 1;
    year = clampYear(y);
}

// A jump that crosses the missing year 0 goes one year further. Year 3 moved by -5 gives 3 - 6 =
// -3, passing 2, 1, -1, -2, -3; year -3 moved by 5 gives 3 in the same way.
void KelTime::moveYear(int step) {
    const long long k = step;
    long long y = year;
    if (k < 0) {
        if (y < 0)
            y += k;
        else if (y <= -k)
            y += k - 1;
        else
            y += k;
    } else if (k > 0) {
        if (y < 0 && -y <= k)
            y += k + 1;
        else
            y += k;
    }
    year = clampYear(y);
}

// The sum is kept in 64 bits, since it may be negative or exceed the unsigned field until the
// years are settled.
void KelTime::moveSeconds(long long s) {
    long long value = static_cast<long long>(seconds) + s;
    while (value < 0) {
        // Going back, the year is stepped first, because the seconds borrowed are those of the
        // year being entered. Going forward it is the reverse: the length of the year being left
        // is subtracted before the step.
        stepYear(-1);
        value += yearLength();
    }
    for (long long length = yearLength(); value >= length; length = yearLength()) {
        value -= length;
        stepYear(1);
    }
    seconds = static_cast<std::uint32_t>(value);
}

// A move by nothing still runs the carry, so seconds past the end of the year pass into the next
// one.
void KelTime::normalizeSeconds() {
    moveSeconds(0);
}

KelTime& KelTime::add(const KelTimeUnit& unit, int n, bool refine) {
    // Compares with the precision before any refinement; the century and millennium branch relies
    // on this value after dtype has changed.
    const bool finer = timeUnitRank(unit) < timeUnitRank(dtype);
    if (dtype == KelDateType::DATE_CENTURY || (dtype == kMillennium && finer)) {
        const KelDateType own = dtype;
        // Without refine, or with a unit no finer than the precision, the time keeps its own
        // precision.
        const KelDateType target = refine && finer ? dateTypeOfUnit(unit) : own;
        if (target == KelDateType::DATE_CENTURY) {
            // A century holds nothing finer than itself: it moves by whole
            // centuries, years counted in them and anything finer left out,
            // so that a step back always returns.
            long long step = n;
            // A millennium is ten centuries. Other units count by their whole years, cut toward
            // zero: three steps of FIFTY are 150 / 100 = 1 century, and units below a year give no
            // step.
            if (unit == KelTimeUnit::MILLENNIUM)
                step = 10LL * n;
            else if (unit != KelTimeUnit::CENTURY)
                step = static_cast<long long>(n) * unitYears(unit) / 100;
            // This is a millennium being refined to a century: its year must become a century
            // number before the step is applied to it.
            if (own != KelDateType::DATE_CENTURY) {
                year = centuryOfYear(year);
                seconds = 0;
                dtype = KelDateType::DATE_CENTURY;
            }
            // Century numbers, without a century 0.
            long long c = year;
            // Crossing the missing century 0 costs one more: century 2 moved by -3 first becomes 1
            // and then -2, passing 1, -1, -2.
            if (c > 0 && step < 0 && c <= -step)
                --c;
            else if (c < 0 && step > 0 && -step <= c)
                ++c;
            year = clampYear(c + step);
            return *this;
        }
        // Refined, a century steps from its first year; a millennium holds a
        // year and keeps its precision unless it is refined.
        year = getYear();
        // The year field now holds the century's first year, so any seconds left would point into
        // that year. A millennium keeps its seconds, as its year field was a year already.
        if (own == KelDateType::DATE_CENTURY) seconds = 0;
        // Second precision for the inner call keeps it out of this branch and lets it move the
        // full date; the wanted precision is set afterwards, before periodStart reads it.
        dtype = KelDateType::DATE_TIME;
        add(unit, n, false);
        dtype = target;
        if (target != own) {
            // Refined: the fields below the new precision start its period.
            const KelTime start = periodStart();
            year = start.year;
            seconds = start.seconds;
        }
        return *this;
    }
    // Refining lowers the precision before the move, so a year stepped by MONTH becomes a time of
    // month precision.
    if (refine && timeUnitRank(unit) < timeUnitRank(dtype)) dtype = dateTypeOfUnit(unit);
    const auto years = [this](long long k) {
        // A date keeps its month, day and time of day, the day cut to the new
        // month: counting seconds from the year's start would shift every
        // date after a leap day by one.
        int day = 0, month = 0;
        // A time of year precision, or with none, leaves month at 0 and keeps its seconds, subject
        // to the cut at the end of this lambda.
        if (dtype != KelDateType::NONE && dtype != KelDateType::DATE_YEAR) {
            // The copy has day precision so that the calendar is asked for both month and day,
            // even if this time is only precise to the month.
            KelTime asDate(*this);
            asDate.dtype = KelDateType::DATE;
            getCalendar()->getMonthAndDay(asDate, day, month);
        }
        const std::uint32_t timeOfDay = seconds % kDay;
        // The year must move before the month length is read: 29 February moved to a common year
        // has to find 28 days there.
        moveYear(clampYear(k));
        if (month != 0 && day != 0) {
            day = std::min(day, getCalendar()->getDaysInMonth(year, month));
            seconds = static_cast<std::uint32_t>(
                getCalendar()->getDayStartSeconds(year, month, day) + timeOfDay);
        }
        const long long length = yearLength();
        // Seconds beyond a shorter new year go to its last day with the same time of day. Day 366
        // moved to a year of 365 days becomes day 365 instead of running into the next year.
        if (seconds >= length) seconds = static_cast<std::uint32_t>(length - kDay + seconds % kDay);
    };
    switch (unit) {
        case KelTimeUnit::MONTH:
            addMonths(n);
            break;
        case KelTimeUnit::DAY:
            addDays(n);
            break;
        case KelTimeUnit::HOUR:
            addHours(n);
            break;
        case KelTimeUnit::MINUTE:
            // The 64-bit factor keeps a large n from overflowing before the carry.
            moveSeconds(60LL * n);
            break;
        case KelTimeUnit::SECOND:
            moveSeconds(n);
            break;
        case KelTimeUnit::DECADE:
            years(10LL * n);
            break;
        case KelTimeUnit::FIFTY:
            years(50LL * n);
            break;
        case KelTimeUnit::CENTURY:
            years(100LL * n);
            break;
        case KelTimeUnit::MILLENNIUM:
            years(1000LL * n);
            break;
        // YEAR arrives here, as does any unit without a case of its own.
        default:
            years(n);
            break;
    }
    return *this;
}

// Day, month and time of day are read before the year moves, because the same seconds can mean
// another date in another year. A missing day or month counts as the first.
void KelTime::addMonths(int n) {
    int day = 0, month = 0;
    getCalendar()->getMonthAndDay(fields(), day, month);
    if (day == 0) day = 1;
    if (month == 0) month = 1;
    int hour, minute, second;
    fields().getTimeOfDay(hour, minute, second);
    const long long months = getCalendar()->getMonthsInYear();
    if (months <= 0) return;
    // m counts months from the start of the current year and may lie outside it. With 12 months,
    // 11 + 3 = 14 gives (14 - 1) / 12 = 1 year and month 14 % 12 = 2; the - 1 keeps month 12 in
    // its own year, where the remainder 0 stands for the last month.
    const long long m = static_cast<long long>(month) + n;
    if (n >= 0) {
        moveYear(clampYear((m - 1) / months));
        month = static_cast<int>(m % months);
        if (month == 0) month = static_cast<int>(months);
    } else if (m >= 1) {
        month = static_cast<int>(m);
    } else {
        // Here m is 0 or less. Month 2 moved by -5 gives m = -3, so the year goes back 3 / 12 + 1
        // = 1 and the month is 12 - 3 = 9; m = 0 is the last month of the year before.
        moveYear(clampYear(-((-m) / months + 1)));
        month = static_cast<int>(months - (-m) % months);
    }
    // The length is that of the new month in the new year, so 31 January plus one month ends on
    // the last day of February.
    const int length = getCalendar()->getDaysInMonth(year, month);
    if (day > length) day = length;
    seconds = static_cast<std::uint32_t>(secondsOfYear(year, month, day, hour < 0 ? 0 : hour,
                                                       minute < 0 ? 0 : minute,
                                                       second < 0 ? 0 : second, getCalendar()));
    normalizeSeconds();
}

// The day-by-day walk over the month lengths; for the years that the
// calendar's day count does not cover.
void KelTime::addDaysByWalk(int n) {
    int day = 0, month = 0;
    getCalendar()->getMonthAndDay(fields(), day, month);
    int hour, minute, second;
    fields().getTimeOfDay(hour, minute, second);
    if (day == 0) day = 1;
    long long y = year;
    // d is a day number counted from the start of the month the walk stands on, and may lie
    // outside that month until the walk ends. Day 3 moved by -5 gives -2, which is day 28 after
    // entering a previous month of 30 days.
    long long d = static_cast<long long>(day) + n;
    const int months = std::max(1, getCalendar()->getMonthsInYear());
    const auto yearDays = [this, months](long long y) {
        return getCalendar()->getDaysToEndOfMonth(clampYear(y), months);
    };
    if (n < 0) {
        while (d < 1) {
            if (--month < 1) {
                y = y == 1 ? -1 : y - 1;
                month = months;
                // A year without days would never bring d up to 1, so the walk stops on day 1.
                if (yearDays(y) <= 0) {
                    d = 1;
                    break;
                }
                // Whole years are skipped while the target lies before them. The walk then goes on
                // from the last month of the year that holds the target.
                for (int days = yearDays(y); days > 0 && d + days < 1; days = yearDays(y)) {
                    d += days;
                    y = y == 1 ? -1 : y - 1;
                }
            }
            d += getCalendar()->getDaysInMonth(clampYear(y), month);
        }
    } else {
        if (month == 0) month = 1;
        for (;;) {
            const int length = getCalendar()->getDaysInMonth(clampYear(y), month);
            if (d <= length) break;
            d -= length;
            if (++month > months) {
                y = nextYear(y);
                month = 1;
                // Month lengths of 0 would leave d unchanged and the loop without an end.
                if (length == 0) break;
                for (int days = yearDays(y); days > 0 && d > days; days = yearDays(y)) {
                    d -= days;
                    y = nextYear(y);
                }
            }
        }
    }
    year = clampYear(y);
    seconds = static_cast<std::uint32_t>(secondsOfYear(year, month, static_cast<int>(d),
                                                       hour < 0 ? 0 : hour, minute < 0 ? 0 : minute,
                                                       second < 0 ? 0 : second, getCalendar()));
    normalizeSeconds();
}

void KelTime::addDays(int n) {
    int day = 0, month = 0;
    getCalendar()->getMonthAndDay(fields(), day, month);
    if (day == 0) day = 1;
    if (month == 0) month = 1;
    int hour, minute, second;
    fields().getTimeOfDay(hour, minute, second);
    // Calendars with an id above 1 have a usable day count from year 1 on; the others have it on
    // both sides of the missing year 0.
    if (year != 0 && (getCalendar()->getId() <= 1 || year >= 1)) {
        // Through the day count: the same result as the walk, in constant time.
        const KelTime start(
            year, static_cast<std::uint32_t>(getCalendar()->getDayStartSeconds(year, month, day)),
            KelDateType::DATE, KelTimeModifier::NONE, getCalendar());
        const double jd = getCalendar()->toJulianDay(start);
        const KelTime back = getCalendar()->fromJulianDay(jd);
        // The day count is used only if it maps the starting day back to itself. Otherwise, or if
        // the target is undefined or in year 0, nothing has been written yet and the walk starts
        // from the same fields.
        if (back.year == start.year && back.seconds == start.seconds) {
            const KelTime target = getCalendar()->fromJulianDay(jd + n);
            if (target.isDefined() && target.year != 0) {
                // The target supplies just the date; the time of day saved above is put back
                // through secondsOfYear.
                int tday = 0, tmonth = 0;
                getCalendar()->getMonthAndDay(target, tday, tmonth);
                year = target.year;
                seconds = static_cast<std::uint32_t>(
                    secondsOfYear(year, tmonth, tday, hour < 0 ? 0 : hour, minute < 0 ? 0 : minute,
                                  second < 0 ? 0 : second, getCalendar()));
                normalizeSeconds();
                return;
            }
        }
    }
    addDaysByWalk(n);
}

void KelTime::addHours(int n) {
    int hour, minute, second;
    fields().getTimeOfDay(hour, minute, second);
    const long long h = hour < 0 ? 0 : hour;
    const long long t = h + n;
    // Whole days go through the calendar, the rest as seconds, which keeps minutes and seconds. 22
    // h plus 5 gives t = 27: one day on, then (3 - 22) hours, which is 3 h. 2 h minus 5 gives t =
    // -3: no day, then -5 hours, which is 21 h of the day before.
    addDays(static_cast<int>(t / 24));
    moveSeconds(((t % 24) - h) * 3600);
}

KelTime& KelTime::round(const KelTimeUnit& unit, bool toStart, bool setType) {
    // Units and precisions share their codes, so equal numbers mean the time already has this
    // precision, and it is returned as it is.
    if (dtype == KelDateType::NONE || unit == KelTimeUnit::NONE ||
        static_cast<int>(unit) == static_cast<int>(dtype))
        return *this;
    const long long p =
        unit == KelTimeUnit::MONTH ? 0 : (unitYears(unit) ? unitYears(unit) : unitSeconds(unit));
    if (unit != KelTimeUnit::MONTH && p == 0) return *this;
    const int rank = timeUnitRank(unit);
    if (rank < timeUnitRank(dtype)) {
        // Widened to a finer unit: the first or the last unit of the period of
        // its own precision that holds the time, whichever field it started from.
        KelTime t(periodStart());
        // The end is found by going to the start of the next period and one unit back. A year 1900
        // rounded to DAY goes from 1 January 1900 to 1 January 1901 and back to 31 December 1900.
        if (!toStart) {
            t.add(static_cast<KelTimeUnit>(dtype), 1, false);
            // Decades, fifties and centuries end on their last year, as when
            // rounding to them.
            t.add(rank > timeUnitRank(KelTimeUnit::YEAR) ? KelTimeUnit::YEAR : unit, -1, false);
        }
        year = t.year;
        seconds = t.seconds;
        // The year field now holds a year, so the time leaves the century type.
        if (dtype == KelDateType::DATE_CENTURY) setType = true;
    } else if (dtype == KelDateType::DATE_CENTURY) {
        // Works on century numbers: 20 gives (19 / 10) * 10 + 1 = 11 as the start and 20 as the
        // end, and -3 gives -10 and -1. It returns before setType is looked at, so the time stays
        // a century.
        long long c = year;
        c = c >= 1 ? ((c - 1) / 10) * 10 + 1 : ((c + 1) / 10) * 10 - 10;
        // The end is the millennium's last century, as a year's end is its last year.
        if (!toStart) c += 9;
        year = clampYear(c);
        return *this;
    } else if (unit == KelTimeUnit::MONTH) {
        // The end of a month is the first instant of the next one; for the last month that is
        // month 1 of the following year.
        const int months = getCalendar()->getMonthsInYear();
        int month = getMonth() + (toStart ? 0 : 1);
        if (month > months || month < 1) {
            month = 1;
            year = clampYear(nextYear(getYear()));
        }
        seconds = static_cast<std::uint32_t>(monthStartSeconds(getYear(), month, getCalendar()));
    } else if (unit == KelTimeUnit::DECADE || unit == KelTimeUnit::CENTURY ||
               unit == KelTimeUnit::MILLENNIUM) {
        // The end is the first instant of the period's last year, not the start of the next
        // period: 1987 by decade gives 1981 and 1990, -15 gives -20 and -11.
        const long long y = getYear();
        long long r;
        if (toStart)
            r = firstYearOf(y, p);
        else
            r = y < 1 ? ((y + 1) / p) * p - 1 : ((y - 1) / p) * p + p;
        year = clampYear(r);
        seconds = 0;
    } else if (unit == KelTimeUnit::YEAR || unit == KelTimeUnit::FIFTY) {
        // Periods aligned on multiples of p, and no year 0.
        long long r = (floorDiv(year, p) + (toStart ? 0 : 1)) * p;
        // Years 1 to 49 have the multiple 0 as their start, and -30 has it as its end; year 1
        // takes its place.
        if (r == 0) r = 1;
        year = clampYear(r);
        seconds = 0;
    } else {
        // The end is the start of the next unit, even for a time already on a boundary: 3600
        // seconds by HOUR gives 7200. On the last day of the year the result can equal the year's
        // length, which normalizeSeconds turns into the next year.
        const long long s = (static_cast<long long>(seconds) / p + (toStart ? 0 : 1)) * p;
        seconds = static_cast<std::uint32_t>(s > UINT32_MAX ? UINT32_MAX : s);
        normalizeSeconds();
    }
    if (setType) {
        if (unit == KelTimeUnit::CENTURY && dtype != KelDateType::DATE_CENTURY) {
            // The century must be read before dtype changes, since the precision decides how the
            // year field is understood.
            year = getCentury();
            dtype = KelDateType::DATE_CENTURY;
        } else {
            dtype = dateTypeOfUnit(unit);
        }
    }
    return *this;
}

// Steps read the fields below the precision as well, so that a step finer
// than the precision moves the instant and the step back returns to it.
KelTime KelTime::fields() const {
    KelTime t(*this);
    // A century is left as it is because its year field holds no year, and an undefined time must
    // stay undefined.
    if (dtype != KelDateType::DATE_CENTURY && dtype != KelDateType::NONE)
        t.dtype = KelDateType::DATE_TIME;
    return t;
}

KelTime KelTime::periodStart() const {
    KelTime t(*this);
    // Only the copy changes precision; getYear and getMonth below still read this time under its
    // own one.
    t.dtype = KelDateType::DATE_TIME;
    switch (static_cast<int>(dtype)) {
        case static_cast<int>(KelDateType::DATE_CENTURY):
            t.year = getYear();
            t.seconds = 0;
            break;
        case static_cast<int>(kMillennium):
            t.year = clampYear(firstYearOf(year, 1000));
            t.seconds = 0;
            break;
        case static_cast<int>(KelDateType::DATE_YEAR):
            t.seconds = 0;
            break;
        case static_cast<int>(KelDateType::DATE_MONTH):
            t.seconds = static_cast<std::uint32_t>(
                std::max(0, getCalendar()->getMonthStartSeconds(year, std::max(1, getMonth()))));
            break;
        case static_cast<int>(KelDateType::DATE):
            t.seconds -= seconds % kDay;
            break;
        case static_cast<int>(KelDateType::DATE_TIME_HOUR):
            t.seconds -= seconds % 3600;
            break;
        case static_cast<int>(KelDateType::DATE_TIME_MINUTE):
            t.seconds -= seconds % 60;
            break;
        default:
            break;
    }
    return t;
}

KelTime KelTime::getStartOf(const KelTimeUnit& unit) const {
    KelTime t(*this);
    t.round(unit, true, true);
    return t;
}

// For a unit coarser than the precision, a decade, century or millennium ends on its last year,
// while the other units end on the start of the next one. For a finer unit it is the last such
// unit within the time's period.
KelTime KelTime::getEndOf(const KelTimeUnit& unit) const {
    KelTime t(*this);
    t.round(unit, false, true);
    return t;
}

bool KelTime::isRound(const KelTimeUnit& unit) const {
    if (dtype == KelDateType::DATE_CENTURY) {
        if (unit == KelTimeUnit::CENTURY) return true;
        // Matches the starts that round gives: centuries 1, 11, 21 above the gap and -10, -20
        // below it.
        if (unit == KelTimeUnit::MILLENNIUM) return year < 1 ? year % 10 == 0 : year % 10 == 1;
        return false;
    }
    switch (unit) {
        case KelTimeUnit::MONTH:
            return getDayIndex() == 0;
        case KelTimeUnit::YEAR:
            return seconds == 0;
        case KelTimeUnit::DECADE:
        case KelTimeUnit::CENTURY:
        case KelTimeUnit::MILLENNIUM:
        case KelTimeUnit::FIFTY: {
            if (seconds != 0) return false;
            const int p = unitYears(unit);
            // Above the gap, decades, centuries and millennia start one year after a multiple, as
            // 1981 does; fifties, and periods below year 1, start on the multiple itself, as 1950
            // and -20 do.
            const int k = unit != KelTimeUnit::FIFTY && year > 0 ? 1 : 0;
            const int r = year % p;
            return r == k || r == -k;
        }
        default:
            return false;
    }
}

// Positive when this time is the later one. The other time is converted on a copy, so both are
// counted in this time's calendar.
double KelTime::difference(const KelTime& otherTime, const KelTimeUnit& unit,
                           bool inclusive) const {
    KelTime other(otherTime);
    if (other.calendarSlot != calendarSlot) other.setCalendar(getCalendar(), true);
    const KelTime& t = *this;
    const KelTime& o = other;
    const long long ty = t.getYear(), oy = o.getYear();
    // The plain difference counts the missing year 0, so it is taken out when the two lie on
    // either side: from -1 to 1 is 1 year, not 2.
    long long y = ty - oy;
    if (oy < 0 && 0 < ty) --y;
    if (ty < 0 && 0 < oy) ++y;
    switch (unit) {
        case KelTimeUnit::YEAR: {
            int dT, mT, dO, mO;
            getCalendar()->getMonthAndDay(t, dT, mT);
            getCalendar()->getMonthAndDay(o, dO, mO);
            // An absent month counts from the first month for the other time
            // and to the last one for this one, in every term.
            const int mO1 = mO ? mO : 1;
            const int months = std::max(1, getCalendar()->getMonthsInYear());
            const int mT1 = mT ? mT : months;
            // The month term counts this time's month as full, and the day terms below correct it.
            // From 1 March to 1 March a year later the result is 1 + 1/12 - 1/12 = 1; inclusive
            // takes off just the 30 days left in the month, which leaves one day more, 1 / (12 *
            // 31).
            double r = y + (mT1 - mO1 + 1) / static_cast<double>(months);
            const int nO = getCalendar()->getDaysInMonth(static_cast<int>(oy), mO1);
            const int nT = getCalendar()->getDaysInMonth(static_cast<int>(ty), mT1);
            const int dO1 = dO ? dO : 1;
            const int dT1 = dT ? dT : nT;
            if (nO > 0) r -= (dO1 - 1) / (double(months) * nO);
            if (nT > 0) {
                if (inclusive)
                    r -= (nT - dT1) / (double(months) * nT);
                else
                    r += (dT1 - 1) / (double(months) * nT) - 1.0 / months;
            }
            return r;
        }
        case KelTimeUnit::MONTH: {
            // Full years through this time's year, less the months before the other time and those
            // after this one: positions 2 and 5 in successive years of 12 months give 24 - 2 - 7 =
            // 15.
            const double n = y + 1;
            const double months = getCalendar()->getMonthsInYear();
            return months * n - o.getFraction(KelTimeUnit::YEAR, KelTimeUnit::MONTH) -
                   (months - t.getFraction(KelTimeUnit::YEAR, KelTimeUnit::MONTH));
        }
        case KelTimeUnit::DAY: {
            // The two are put in order because daysOfYears counts forward only; the sign is
            // restored on return. Day 10 of 2001 against day 360 of 2000 gives 10 - 360 + 366 =
            // 16.
            const bool thisEarlier = t < o;
            const KelTime& e = thisEarlier ? t : o;
            const KelTime& l = thisEarlier ? o : t;
            double r = l.getFraction(KelTimeUnit::YEAR, KelTimeUnit::DAY) -
                       e.getFraction(KelTimeUnit::YEAR, KelTimeUnit::DAY);
            const int from = e.getYear(), to = l.getYear();
            if (from < to) r += static_cast<double>(daysOfYears(getCalendar(), from, to));
            return thisEarlier ? -r : r;
        }
        // HOUR, MINUTE and SECOND each build on the next coarser difference. Here the minutes are
        // added, and the hours come from what the day difference carries.
        case KelTimeUnit::HOUR: {
            int h, mT, s, mO;
            t.getTimeOfDay(h, mT, s);
            o.getTimeOfDay(h, mO, s);
            return t.difference(o, KelTimeUnit::DAY, false) * 24 + (mT - mO) / 60.0;
        }
        case KelTimeUnit::MINUTE: {
            int h, m, sT, sO;
            t.getTimeOfDay(h, m, sT);
            o.getTimeOfDay(h, m, sO);
            return t.difference(o, KelTimeUnit::HOUR, false) * 60 + (sT - sO) / 60.0;
        }
        case KelTimeUnit::SECOND:
            return t.difference(o, KelTimeUnit::MINUTE, false) * 60;
        case KelTimeUnit::DECADE: {
            // Starts one year short, because the month term below adds a full year: the same month
            // in 1990 and 2000 gives d = 9 and 12 / 12 = 1, together 10 years or 1 decade.
            // inclusive adds one month.
            long long d = ty - oy - 1;
            if (ty < 0 && 0 <= oy) ++d;
            if (oy < 0 && 0 <= ty) --d;
            const double fT = t.getFraction(KelTimeUnit::YEAR, KelTimeUnit::MONTH);
            const double fO = o.getFraction(KelTimeUnit::YEAR, KelTimeUnit::MONTH);
            const double months = std::max(1, getCalendar()->getMonthsInYear());
            return ((fT + months - fO + (inclusive ? 1 : 0)) / months + d) / 10;
        }
        // From here on months and days are left out; the result is the difference of the year
        // numbers in larger units.
        case KelTimeUnit::FIFTY:
            return y / 50.0;
        case KelTimeUnit::CENTURY:
            return y / 100.0;
        case KelTimeUnit::MILLENNIUM:
            return y / 1000.0;
        default:
            return 0.0;
    }
}
