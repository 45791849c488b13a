#include <algorithm>
#include <climits>
#include <cmath>

#include "kel/time/kcal.h"
#include "kel/time/ktime.h"

namespace {

constexpr long long kDay = 86400;

int clampYear(long long y) {
    if (y > INT_MAX) return INT_MAX;
    if (y < INT_MIN + 1) return INT_MIN + 1;
    return static_cast<int>(y);
}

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

long long floorDiv(long long a, long long b) {
    long long q = a / b;
    if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
    return q;
}

// The year after y, or before it, without a year 0.
long long nextYear(long long y) {
    return y == -1 ? 1 : y + 1;
}

// Julian day of the first day of a year, for the calendars whose day count
// holds in both directions for that year.
bool yearStartJulianDay(AbstractKelCalendar* cal, int year, double& jd) {
    if (year == 0) year = 1;
    if (cal->getId() > 1 && year < 1) return false;
    jd = cal->toJulianDay(KelTime(year, 0, KelDateType::DATE, KelTimeModifier::NONE, cal));
    return true;
}

}  // namespace

long long KelTime::yearLength() const {
    return calendar->isLeapYear(year) ? 366 * kDay : 365 * kDay;
}

void KelTime::stepYear(int n) {
    long long y = static_cast<long long>(year) + n;
    if (y == 0) y = n < 0 ? -1 : 1;
    year = clampYear(y);
}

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

void KelTime::moveSeconds(long long s) {
    long long value = static_cast<long long>(seconds) + s;
    while (value < 0) {
        stepYear(-1);
        value += yearLength();
    }
    for (long long length = yearLength(); value >= length; length = yearLength()) {
        value -= length;
        stepYear(1);
    }
    seconds = static_cast<std::uint32_t>(value);
}

void KelTime::normalizeSeconds() {
    moveSeconds(0);
}

KelTime& KelTime::add(const KelTimeUnit& unit, int n, bool refine) {
    if (dtype == KelDateType::DATE_CENTURY) {
        if (unit != KelTimeUnit::CENTURY && unit != KelTimeUnit::MILLENNIUM) return *this;
        const long long step = unit == KelTimeUnit::MILLENNIUM ? 10LL * n : n;
        long long c = year;
        if (c > 0 && step < 0 && c <= -step)
            --c;
        else if (c < 0 && step > 0 && -step <= c)
            ++c;
        year = clampYear(c + step);
        return *this;
    }
    if (refine && timeUnitRank(unit) < timeUnitRank(dtype)) dtype = dateTypeOfUnit(unit);
    const auto years = [this](long long k) {
        // A date keeps its month, day and time of day, the day cut to the new
        // month: counting seconds from the year's start would shift every
        // date after a leap day by one.
        int day = 0, month = 0;
        if (dtype != KelDateType::NONE && dtype != KelDateType::DATE_YEAR) {
            KelTime asDate(*this);
            asDate.dtype = KelDateType::DATE;
            calendar->getMonthAndDay(asDate, day, month);
        }
        const std::uint32_t timeOfDay = seconds % kDay;
        moveYear(clampYear(k));
        if (month != 0 && day != 0) {
            day = std::min(day, calendar->getDaysInMonth(year, month));
            seconds = static_cast<std::uint32_t>(calendar->getDayStartSeconds(year, month, day) +
                                                 timeOfDay);
        }
        const long long length = yearLength();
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
        default:
            years(n);
            break;
    }
    return *this;
}

void KelTime::addMonths(int n) {
    int day = 0, month = 0;
    calendar->getMonthAndDay(*this, day, month);
    if (day == 0) day = 1;
    if (month == 0) month = 1;
    int hour, minute, second;
    getTimeOfDay(hour, minute, second);
    const long long months = calendar->getMonthsInYear();
    if (months <= 0) return;
    const long long m = static_cast<long long>(month) + n;
    if (n >= 0) {
        moveYear(clampYear((m - 1) / months));
        month = static_cast<int>(m % months);
        if (month == 0) month = static_cast<int>(months);
    } else if (m >= 1) {
        month = static_cast<int>(m);
    } else {
        moveYear(clampYear(-((-m) / months + 1)));
        month = static_cast<int>(months - (-m) % months);
    }
    const int length = calendar->getDaysInMonth(year, month);
    if (day > length) day = length;
    seconds = static_cast<std::uint32_t>(secondsOfYear(year, month, day, hour < 0 ? 0 : hour,
                                                       minute < 0 ? 0 : minute,
                                                       second < 0 ? 0 : second, calendar));
    normalizeSeconds();
}

// The day-by-day walk over the month lengths; for the years that the
// calendar's day count does not cover.
void KelTime::addDaysByWalk(int n) {
    int day = 0, month = 0;
    calendar->getMonthAndDay(*this, day, month);
    int hour, minute, second;
    getTimeOfDay(hour, minute, second);
    if (day == 0) day = 1;
    long long y = year;
    long long d = static_cast<long long>(day) + n;
    const auto yearDays = [this](long long y) {
        return calendar->getDaysToEndOfMonth(clampYear(y), 12);
    };
    if (n < 0) {
        while (d < 1) {
            if (--month < 1) {
                y = y == 1 ? -1 : y - 1;
                month = 12;
                if (yearDays(y) <= 0) {
                    d = 1;
                    break;
                }
                for (int days = yearDays(y); days > 0 && d + days < 1; days = yearDays(y)) {
                    d += days;
                    y = y == 1 ? -1 : y - 1;
                }
            }
            d += calendar->getDaysInMonth(clampYear(y), month);
        }
    } else {
        if (month == 0) month = 1;
        for (;;) {
            const int length = calendar->getDaysInMonth(clampYear(y), month);
            if (d <= length) break;
            d -= length;
            if (++month > 12) {
                y = nextYear(y);
                month = 1;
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
                                                       second < 0 ? 0 : second, calendar));
    normalizeSeconds();
}

void KelTime::addDays(int n) {
    int day = 0, month = 0;
    calendar->getMonthAndDay(*this, day, month);
    if (day == 0) day = 1;
    if (month == 0) month = 1;
    int hour, minute, second;
    getTimeOfDay(hour, minute, second);
    if (year != 0 && (calendar->getId() <= 1 || year >= 1)) {
        // Through the day count: the same result as the walk, in constant time.
        const KelTime start(
            year, static_cast<std::uint32_t>(calendar->getDayStartSeconds(year, month, day)),
            KelDateType::DATE, KelTimeModifier::NONE, calendar);
        const double jd = calendar->toJulianDay(start);
        const KelTime back = calendar->fromJulianDay(jd);
        if (back.year == start.year && back.seconds == start.seconds) {
            const KelTime target = calendar->fromJulianDay(jd + n);
            if (target.isDefined() && target.year != 0) {
                int tday = 0, tmonth = 0;
                calendar->getMonthAndDay(target, tday, tmonth);
                year = target.year;
                seconds = static_cast<std::uint32_t>(
                    secondsOfYear(year, tmonth, tday, hour < 0 ? 0 : hour, minute < 0 ? 0 : minute,
                                  second < 0 ? 0 : second, calendar));
                normalizeSeconds();
                return;
            }
        }
    }
    addDaysByWalk(n);
}

void KelTime::addHours(int n) {
    int hour, minute, second;
    getTimeOfDay(hour, minute, second);
    const long long h = hour < 0 ? 0 : hour;
    const long long t = h + n;
    addDays(static_cast<int>(t / 24));
    moveSeconds(((t % 24) - h) * 3600);
}

KelTime& KelTime::round(const KelTimeUnit& unit, bool toStart, bool setType) {
    if (dtype == KelDateType::NONE || unit == KelTimeUnit::NONE ||
        static_cast<int>(unit) == static_cast<int>(dtype))
        return *this;
    const long long p =
        unit == KelTimeUnit::MONTH ? 0 : (unitYears(unit) ? unitYears(unit) : unitSeconds(unit));
    if (unit != KelTimeUnit::MONTH && p == 0) return *this;
    const int rank = timeUnitRank(unit);
    if (rank < timeUnitRank(dtype)) {
        if (dtype == KelDateType::DATE_CENTURY) {
            if (toStart) {
                year = getYear();
                seconds = 0;
            } else {
                year = getEndYear();
                const bool month = rank <= timeUnitRank(KelTimeUnit::MONTH);
                const bool day = rank <= timeUnitRank(KelTimeUnit::DAY);
                const bool hour = rank <= timeUnitRank(KelTimeUnit::HOUR);
                const bool minute = rank <= timeUnitRank(KelTimeUnit::MINUTE);
                const bool second = rank <= timeUnitRank(KelTimeUnit::SECOND);
                seconds = static_cast<std::uint32_t>(
                    secondsOfYear(year, month ? 12 : 0, day ? 31 : 0, hour ? 23 : -1,
                                  minute ? 59 : -1, second ? 59 : -1, calendar));
            }
            // The year field now holds a year, so the time leaves the century type.
            setType = true;
        } else if (!toStart) {
            add(static_cast<KelTimeUnit>(dtype), 1, false);
            add(unit, -1, false);
        }
    } else if (dtype == KelDateType::DATE_CENTURY) {
        long long c = year;
        c = c >= 1 ? ((c - 1) / 10) * 10 + 1 : ((c + 1) / 10) * 10 - 10;
        // The end is the millennium's last century, as a year's end is its last year.
        if (!toStart) c += 9;
        year = clampYear(c);
        return *this;
    } else if (unit == KelTimeUnit::MONTH) {
        const int months = calendar->getMonthsInYear();
        int month = getMonth() + (toStart ? 0 : 1);
        if (month > months || month < 1) {
            month = 1;
            year = clampYear(nextYear(getYear()));
        }
        seconds = static_cast<std::uint32_t>(monthStartSeconds(getYear(), month, calendar));
    } else if (unit == KelTimeUnit::DECADE || unit == KelTimeUnit::CENTURY ||
               unit == KelTimeUnit::MILLENNIUM) {
        const long long y = getYear();
        long long r;
        if (toStart)
            r = y < 1 ? ((y + 1) / p) * p - p : ((y - 1) / p) * p + 1;
        else
            r = y < 1 ? ((y + 1) / p) * p - 1 : ((y - 1) / p) * p + p;
        year = clampYear(r);
        seconds = 0;
    } else if (unit == KelTimeUnit::YEAR || unit == KelTimeUnit::FIFTY) {
        // Periods aligned on multiples of p, and no year 0.
        long long r = (floorDiv(year, p) + (toStart ? 0 : 1)) * p;
        if (r == 0) r = 1;
        year = clampYear(r);
        seconds = 0;
    } else {
        const long long s = (static_cast<long long>(seconds) / p + (toStart ? 0 : 1)) * p;
        seconds = static_cast<std::uint32_t>(s > UINT32_MAX ? UINT32_MAX : s);
        normalizeSeconds();
    }
    if (setType) {
        if (unit == KelTimeUnit::CENTURY && dtype != KelDateType::DATE_CENTURY) {
            year = getCentury();
            dtype = KelDateType::DATE_CENTURY;
        } else {
            dtype = dateTypeOfUnit(unit);
        }
    }
    return *this;
}

KelTime KelTime::getStartOf(const KelTimeUnit& unit) const {
    KelTime t(*this);
    t.round(unit, true, true);
    return t;
}

KelTime KelTime::getEndOf(const KelTimeUnit& unit) const {
    KelTime t(*this);
    t.round(unit, false, true);
    return t;
}

bool KelTime::isRound(const KelTimeUnit& unit) const {
    if (dtype == KelDateType::DATE_CENTURY) {
        if (unit == KelTimeUnit::CENTURY) return true;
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
            const int k = unit != KelTimeUnit::FIFTY && year > 0 ? 1 : 0;
            const int r = year % p;
            return r == k || r == -k;
        }
        default:
            return false;
    }
}

double KelTime::difference(const KelTime& otherTime, const KelTimeUnit& unit,
                           bool inclusive) const {
    KelTime other(otherTime);
    if (other.calendar != calendar) other.setCalendar(calendar, true);
    const KelTime& t = *this;
    const KelTime& o = other;
    const long long ty = t.getYear(), oy = o.getYear();
    long long y = ty - oy;
    if (oy < 0 && 0 < ty) --y;
    if (ty < 0 && 0 < oy) ++y;
    switch (unit) {
        case KelTimeUnit::YEAR: {
            int dT, mT, dO, mO;
            calendar->getMonthAndDay(t, dT, mT);
            calendar->getMonthAndDay(o, dO, mO);
            // An absent month counts from January for the other time and to
            // December for this one, in every term.
            const int mO1 = mO ? mO : 1;
            const int mT1 = mT ? mT : 12;
            double r = y + (mT1 - mO1 + 1) / 12.0;
            const int nO = calendar->getDaysInMonth(static_cast<int>(oy), mO1);
            const int nT = calendar->getDaysInMonth(static_cast<int>(ty), mT1);
            const int dO1 = dO ? dO : 1;
            const int dT1 = dT ? dT : nT;
            if (nO > 0) r -= (dO1 - 1) / (12.0 * nO);
            if (nT > 0) {
                if (inclusive)
                    r -= (nT - dT1) / (12.0 * nT);
                else
                    r += (dT1 - 1) / (12.0 * nT) - 1.0 / 12;
            }
            return r;
        }
        case KelTimeUnit::MONTH: {
            const double n = y + 1;
            return 12 * n - o.getFraction(KelTimeUnit::YEAR, KelTimeUnit::MONTH) -
                   (12 - t.getFraction(KelTimeUnit::YEAR, KelTimeUnit::MONTH));
        }
        case KelTimeUnit::DAY: {
            const bool thisEarlier = t < o;
            const KelTime& e = thisEarlier ? t : o;
            const KelTime& l = thisEarlier ? o : t;
            double r = l.getFraction(KelTimeUnit::YEAR, KelTimeUnit::DAY) -
                       e.getFraction(KelTimeUnit::YEAR, KelTimeUnit::DAY);
            const int from = e.getYear(), to = l.getYear();
            if (from < to) {
                double jdFrom, jdTo;
                if (yearStartJulianDay(calendar, from, jdFrom) &&
                    yearStartJulianDay(calendar, to, jdTo)) {
                    r += jdTo - jdFrom;
                } else {
                    const int months = calendar->getMonthsInYear();
                    for (long long year = from; year < to; ++year)
                        if (year != 0)
                            r += calendar->getDaysToEndOfMonth(static_cast<int>(year), months);
                }
            }
            return thisEarlier ? -r : r;
        }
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
            long long d = ty - oy - 1;
            if (ty < 0 && 0 <= oy) ++d;
            if (oy < 0 && 0 <= ty) --d;
            const double fT = t.getFraction(KelTimeUnit::YEAR, KelTimeUnit::MONTH);
            const double fO = o.getFraction(KelTimeUnit::YEAR, KelTimeUnit::MONTH);
            return ((fT + 12 - fO + (inclusive ? 1 : 0)) / 12 + d) / 10;
        }
        case KelTimeUnit::FIFTY:
            return (ty - oy) / 50.0;
        case KelTimeUnit::CENTURY:
            return (ty - oy) / 100.0;
        case KelTimeUnit::MILLENNIUM:
            return (ty - oy) / 1000.0;
        default:
            return 0.0;
    }
}
