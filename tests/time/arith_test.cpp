/*
 * Checks calendar arithmetic on KelTime: steps by a unit, rounding to the start or end of a unit,
 * and differences between two times. Two slow reference calculations, one walking month by month
 * and one summing year by year, are compared with addDays and difference on random times from
 * fixed seeds; the other tests compare against tables and single values worked out beforehand. The
 * same rules run through all of it: year -1 is followed by year 1, a day too large for its month
 * is cut, and a time keeps its precision unless asked to change it. The small wrappers work on
 * copies, so one expression can give both the input and its result.
 */
#include <gtest/gtest.h>

#include <random>

#include "timetestutil.h"

namespace {

// The day-by-day walk over month lengths, the plain way of adding days.
KelTime walkDays(const KelTime& t, int n) {
    AbstractKelCalendar* cal = t.getCalendar();
    // These start at 0 because a time of year or month precision has no month or day, and the code
    // below relies on reading 0 for an absent part.
    int day = 0, month = 0, hour, minute, second;
    cal->getMonthAndDay(t, day, month);
    t.getTimeOfDay(hour, minute, second);
    int year = t.getYear();
    // A time without a day counts from the first of its month, so a step of -1 from March 2000
    // gives d = 0 and then 29 February.
    if (day == 0) day = 1;
    int d = day + n;
    // Backwards, d is zero or negative until enough months are added. From 1 March 2000 with n =
    // -1, d is 0, the month becomes February and d becomes 0 + 29 = 29.
    if (n < 0) {
        while (d < 1) {
            // An absent month (0) needs no case of its own here: it drops to -1 and so goes to
            // December of the year before, just as January would.
            if (--month < 1) {
                // There is no year 0, so the year before 1 is -1. Without this the month lengths
                // and the result would belong to a year that does not exist.
                year = year == 1 ? -1 : year - 1;
                month = 12;
            }
            // The length is taken after the month and year have moved, since the days borrowed
            // belong to the month being entered.
            d += cal->getDaysInMonth(year, month);
        }
    } else {
        // The forward walk asks for the length of the current month at once, so an absent month
        // must become January before the loop, unlike in the backward walk.
        if (month == 0) month = 1;
        // The length of the month being left is subtracted before the month advances. From 28
        // February 1900 with n = 2, d is 30; the Gregorian February takes off 28 and leaves 2
        // March, the Julian one takes off 29 and leaves 1 March.
        while (d > cal->getDaysInMonth(year, month)) {
            d -= cal->getDaysInMonth(year, month);
            if (++month > 12) {
                year = year == -1 ? 1 : year + 1;
                month = 1;
            }
        }
    }
    // Absent parts of the time of day are negative and count as zero here. Date type and modifier
    // are taken over from the input, so that the comparison with the result of addDays is of like
    // with like.
    return KelTime(year,
                   static_cast<std::uint32_t>(secondsOfYear(year, month, d, hour < 0 ? 0 : hour,
                                                            minute < 0 ? 0 : minute,
                                                            second < 0 ? 0 : second, cal)),
                   t.getDateType(), t.getModifier(), cal);
}

// The sum of the lengths of the years between two times, year by year.
double yearByYearDays(const KelTime& t, const KelTime& o) {
    // The sum runs from the earlier time to the later and gets its sign at the end: positive when
    // t is the later one, zero when both are equal.
    const bool thisEarlier = t < o;
    const KelTime& e = thisEarlier ? t : o;
    const KelTime& l = thisEarlier ? o : t;
    // Only the positions within the two years are compared here, so the value may be negative
    // until the loop adds the whole years. From 31 December 2000 to 1 January 2001 it is 0 - 365,
    // and the 366 days of 2000 bring it to 1.
    double r = l.getFraction(KelTimeUnit::YEAR, KelTimeUnit::DAY) -
               e.getFraction(KelTimeUnit::YEAR, KelTimeUnit::DAY);
    // The later year is left out, as its elapsed part is already in the fraction, and year 0 adds
    // nothing. Lengths come from the calendar of t, so both times must be in the same calendar.
    for (int y = e.getYear(); y < l.getYear(); ++y)
        if (y != 0) r += daysThroughMonth(y, 12, t.getCalendar());
    return thisEarlier ? -r : r;
}

// Draws a valid time with a year between the bounds, both included. The bounds must leave some
// year other than 0, or the loop that draws the year would not end.
KelTime randomTime(std::mt19937& rng, AbstractKelCalendar* cal, int minYear, int maxYear) {
    std::uniform_int_distribution<int> years(minYear, maxYear);
    int y = 0;
    while (y == 0)
        y = years(rng);
    // The length of this very year bounds the day, so the last day of a leap year can be drawn and
    // no day falls beyond the end of a common year.
    const int length = cal->getDaysToEndOfMonth(y, 12);
    const std::uint32_t day = std::uniform_int_distribution<std::uint32_t>(0, length - 1)(rng);
    // The second is drawn for every type, even where it is not used, so each call takes the same
    // kinds of draws whatever the type turns out to be.
    const std::uint32_t second = std::uniform_int_distribution<std::uint32_t>(0, 86399)(rng);
    const KelDateType types[] = {KelDateType::DATE, KelDateType::DATE_TIME,
                                 KelDateType::DATE_TIME_HOUR, KelDateType::DATE_MONTH};
    const KelDateType type = types[std::uniform_int_distribution<int>(0, 3)(rng)];
    // Only a full date and time keeps the drawn second; the other types start at midnight. For a
    // month this first value also serves to find which month the day falls in.
    KelTime t(y, day * 86400 + (type == KelDateType::DATE_TIME ? second : 0), type,
              KelTimeModifier::NONE, cal);
    // Integer division cuts the second to a whole hour: 50000 / 3600 * 3600 is 46800, which is
    // 13:00. An hour-precision time should carry no minutes or seconds.
    if (type == KelDateType::DATE_TIME_HOUR)
        t = KelTime(y, day * 86400 + second / 3600 * 3600, type, KelTimeModifier::NONE, cal);
    // A month-precision time must sit on the first second of its month, so the drawn day is
    // dropped and only its month is kept.
    if (type == KelDateType::DATE_MONTH)
        t = KelTime(y, monthStartSeconds(y, t.getMonth(), cal), type, KelTimeModifier::NONE, cal);
    return t;
}

// The time is taken by value, so the caller's object stays as it was and table entries can be used
// again in failure messages.
KelTime added(KelTime t, KelTimeUnit unit, int n, bool refine = false) {
    t.add(unit, n, refine);
    return t;
}

// Works on a copy as well. With setType the result also takes the precision of the unit; without
// it mainly the position moves.
KelTime rounded(KelTime t, KelTimeUnit unit, bool toStart, bool setType = true) {
    t.round(unit, toStart, setType);
    return t;
}

}  // namespace

// Both ways of adding must agree on the whole value, not only on the day. The years reach from
// -3000 to 3000, so some steps cross from -1 to 1.
TEST(TimeArithmetic, AddingDaysAgreesWithTheWalk) {
    std::mt19937 rng(20261215);
    std::uniform_int_distribution<int> days(-4000, 4000);
    for (AbstractKelCalendar* cal : {gregorian(), julian()}) {
        for (int i = 0; i < 20000; ++i) {
            const KelTime t = randomTime(rng, cal, -3000, 3000);
            // Every tenth step is stretched to as much as 100000 days, about 273 years, so that
            // long jumps are covered while most walks stay short.
            const int n = i % 10 == 0 ? days(rng) * 25 : days(rng);
            KelTime fast = t;
            fast.addDays(n);
            const KelTime walked = walkDays(t, n);
            ASSERT_EQ(fast, walked)
                << cal->getKey() << " " << t.getYear() << " s=" << t.getSeconds() << " n=" << n;
        }
    }
}

// The two times are drawn in the same calendar because the reference sum uses one calendar for
// both. They come in either order, which also tests the sign.
TEST(TimeArithmetic, DayDifferenceAgreesWithTheYearByYearSum) {
    std::mt19937 rng(42);
    for (AbstractKelCalendar* cal : {gregorian(), julian()}) {
        for (int i = 0; i < 5000; ++i) {
            const KelTime a = randomTime(rng, cal, -3000, 3000);
            const KelTime b = randomTime(rng, cal, -3000, 3000);
            ASSERT_DOUBLE_EQ(a.difference(b, KelTimeUnit::DAY), yearByYearDays(a, b))
                << cal->getKey() << " " << a.getYear() << " " << b.getYear();
        }
    }
}

TEST(TimeArithmetic, AddingLargeDayCountsIsExact) {
    KelTime t = date(2000, 1, 1);
    t.addDays(365000);
    // 2451545 is the Julian day of 1 January 2000 in the Gregorian calendar, so the expected
    // values are plain integer sums.
    EXPECT_EQ(t.toJulianDay(), 2451545 + 365000);
    // Takes back the first step and goes 3000000 days further, which ends at Julian day -548455
    // and so covers negative day numbers too.
    t.addDays(-365000 - 3000000);
    EXPECT_EQ(t.toJulianDay(), 2451545 - 3000000);
    // Beyond the day count's range the walk still ends.
    KelTime far(0, 0, KelDateType::DATE, KelTimeModifier::NONE, nullptr);
    // A million days is a little under 2738 years, so the bound of 2700 shows that the time really
    // moved without fixing an exact date for a start in year 0 with no calendar given.
    far.addDays(1000000);
    EXPECT_GT(far.getYear(), 2700);
}

TEST(TimeArithmetic, YearStepsSkipYearZero) {
    // A step that reaches or crosses 0 moves one year further. 5 - 10 is -5 and becomes -6, -5 +
    // 10 is 5 and becomes 6, and 10 - 1000 is -990 and becomes -991.
    EXPECT_EQ(added(yearTime(-1), KelTimeUnit::YEAR, 1).getYear(), 1);
    EXPECT_EQ(added(yearTime(1), KelTimeUnit::YEAR, -1).getYear(), -1);
    EXPECT_EQ(added(yearTime(5), KelTimeUnit::DECADE, -1).getYear(), -6);
    EXPECT_EQ(added(yearTime(-5), KelTimeUnit::DECADE, 1).getYear(), 6);
    EXPECT_EQ(added(yearTime(1990), KelTimeUnit::FIFTY, 1).getYear(), 2040);
    EXPECT_EQ(added(yearTime(10), KelTimeUnit::MILLENNIUM, -1).getYear(), -991);
    EXPECT_EQ(added(yearTime(1900), KelTimeUnit::CENTURY, 1).getYear(), 2000);
    // For a century time the year field holds the century number, which has no 0 either: 3 - 5 is
    // -2 and becomes -3. A step of single years is finer than a century and leaves it alone.
    EXPECT_EQ(added(centuryTime(1), KelTimeUnit::CENTURY, -1).getYearField(), -1);
    EXPECT_EQ(added(centuryTime(-1), KelTimeUnit::MILLENNIUM, 1).getYearField(), 10);
    EXPECT_EQ(added(centuryTime(3), KelTimeUnit::CENTURY, -5).getYearField(), -3);
    EXPECT_EQ(added(centuryTime(20), KelTimeUnit::YEAR, 5).getYearField(), 20);
    KelTime t = yearTime(-1);
    t.stepYear(1);
    EXPECT_EQ(t.getYear(), 1);
    t.stepYear(-1);
    EXPECT_EQ(t.getYear(), -1);
    // A date keeps its month and day over leap days; 29 February is cut to 28.
    struct Case {
        KelTime from;
        KelTimeUnit unit;
        int n;
        std::tuple<int, int, int, int, int, int> expected;
    };
    // An expected -1 means that the part of the time is absent. 1 March is the 61st day of 2000
    // but the 60th of 2001, so these rows fail if the offset within the year is carried over
    // instead of month and day.
    const Case cases[] = {
        {date(2000, 12, 31), KelTimeUnit::YEAR, 1, {2001, 12, 31, -1, -1, -1}},
        {date(2000, 3, 1), KelTimeUnit::YEAR, 1, {2001, 3, 1, -1, -1, -1}},
        {date(2001, 3, 1), KelTimeUnit::YEAR, -1, {2000, 3, 1, -1, -1, -1}},
        {date(2000, 2, 29), KelTimeUnit::YEAR, 1, {2001, 2, 28, -1, -1, -1}},
        {date(2000, 2, 29), KelTimeUnit::YEAR, 4, {2004, 2, 29, -1, -1, -1}},
        {date(1900, 2, 29, julian()), KelTimeUnit::YEAR, 1, {1901, 2, 28, -1, -1, -1}},
        {date(-4, 10, 1), KelTimeUnit::DECADE, 1, {7, 10, 1, -1, -1, -1}},
        {dateTime(2000, 6, 30, 13, 14, 15), KelTimeUnit::CENTURY, -1, {1900, 6, 30, 13, 14, 15}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ymdhms(added(c.from, c.unit, c.n)), c.expected) << c.from.getYear();
    EXPECT_EQ(added(monthTime(2000, 3), KelTimeUnit::YEAR, 1), monthTime(2001, 3));
}

TEST(TimeArithmetic, MonthSteps) {
    struct Case {
        KelTime from;
        int n;
        int y, m, d;
    };
    // Day 0 marks a month-precision time. Counting goes straight from January of year 1 to
    // December of year -1, so 13 months back from there is December of -2. A day is cut to the
    // length of the target month only: 31 May less 3 months is 29 February 2000.
    const Case cases[] = {
        {monthTime(5, 1), -1, 4, 12, 0},       {monthTime(2001, 3), -13, 2000, 2, 0},
        {monthTime(1, 1), -1, -1, 12, 0},      {monthTime(1, 1), -13, -2, 12, 0},
        {monthTime(1, 1), -12, -1, 1, 0},      {monthTime(-1, 12), 1, 1, 1, 0},
        {monthTime(-2, 12), 13, 1, 1, 0},      {date(2000, 1, 31), 1, 2000, 2, 29},
        {date(2001, 1, 31), 1, 2001, 2, 28},   {date(2000, 5, 31), -3, 2000, 2, 29},
        {date(2000, 12, 15), 14, 2002, 2, 15}, {monthTime(2000, 7), 0, 2000, 7, 0},
    };
    for (const Case& c : cases) {
        KelTime t = c.from;
        t.addMonths(c.n);
        EXPECT_EQ(ymd(t), std::make_tuple(c.y, c.m, c.d))
            << c.from.getYear() << "/" << c.from.getMonth() << " " << c.n;
        EXPECT_EQ(t.getDateType(), c.from.getDateType());
    }
    // A year-precision time counts from January.
    KelTime y = yearTime(2000);
    // The year alone has no month to step from; with refine set, the step starts at January and
    // the result takes month precision.
    y.add(KelTimeUnit::MONTH, 1, true);
    EXPECT_EQ(y.getDateType(), KelDateType::DATE_MONTH);
    EXPECT_EQ(ymd(y), std::make_tuple(2000, 2, 0));
    // The time of day is kept.
    EXPECT_EQ(ymdhms(added(dateTime(2000, 1, 31, 10, 20, 30), KelTimeUnit::MONTH, 1)),
              std::make_tuple(2000, 2, 29, 10, 20, 30));
}

TEST(TimeArithmetic, DayHourMinuteAndSecondSteps) {
    EXPECT_EQ(ymd(added(date(-1, 12, 31), KelTimeUnit::DAY, 1)), std::make_tuple(1, 1, 1));
    EXPECT_EQ(ymd(added(date(1, 1, 1), KelTimeUnit::DAY, -1)), std::make_tuple(-1, 12, 31));
    EXPECT_EQ(ymd(added(date(2000, 2, 28), KelTimeUnit::DAY, 2)), std::make_tuple(2000, 3, 1));
    EXPECT_EQ(ymd(added(date(1900, 2, 28), KelTimeUnit::DAY, 1)), std::make_tuple(1900, 3, 1));
    EXPECT_EQ(ymd(added(date(1900, 2, 28, julian()), KelTimeUnit::DAY, 1)),
              std::make_tuple(1900, 2, 29));
    EXPECT_EQ(ymdhms(added(dateTime(2001, 1, 1, 0, 0, 30), KelTimeUnit::MINUTE, -1)),
              std::make_tuple(2000, 12, 31, 23, 59, 30));
    // Five hours lead back to midnight and the other 25 cover 31 December and one hour more, which
    // gives 23:00 on 30 December.
    EXPECT_EQ(ymdhms(added(dateTime(2001, 1, 1, 5, 0, 0), KelTimeUnit::HOUR, -30)),
              std::make_tuple(2000, 12, 30, 23, 0, 0));
    EXPECT_EQ(ymdhms(added(dateTime(2000, 3, 1, 22, 15, 0), KelTimeUnit::HOUR, 3)),
              std::make_tuple(2000, 3, 2, 1, 15, 0));
    // 2000 has 366 days, so this many seconds passes the whole year and one second of the next.
    EXPECT_EQ(ymdhms(added(dateTime(2000, 1, 1, 0, 0, 0), KelTimeUnit::SECOND, 86400 * 366 + 1)),
              std::make_tuple(2001, 1, 1, 0, 0, 1));
    // Refining makes a coarse time as fine as the unit.
    KelTime r = date(2000, 1, 1);
    r.add(KelTimeUnit::HOUR, 5, true);
    EXPECT_EQ(r.getDateType(), KelDateType::DATE_TIME_HOUR);
    EXPECT_EQ(r.getComponent(KelTimeUnit::HOUR), 5);
    KelTime coarse = date(2000, 1, 1);
    // Refining works in one direction only: a date is already finer than a year and stays a date.
    coarse.add(KelTimeUnit::YEAR, 1, true);
    EXPECT_EQ(coarse.getDateType(), KelDateType::DATE);
}

TEST(TimeArithmetic, StepsFromTheLastSecondOfTheYearLeaveNoUnnormalisedTime) {
    struct Case {
        KelTime from;
        KelTimeUnit unit;
        int n;
        std::tuple<int, int, int, int, int, int> expected;
    };
    // Each row lands on or crosses a year boundary, where the offset in seconds must start again
    // in the neighbouring year. The steps between -1 and 1 do this together with the missing year
    // 0.
    const Case cases[] = {
        {dateTime(2001, 12, 31, 23, 59, 59), KelTimeUnit::SECOND, 1, {2002, 1, 1, 0, 0, 0}},
        {dateTime(2001, 12, 31, 23, 59, 0), KelTimeUnit::MINUTE, 1, {2002, 1, 1, 0, 0, 0}},
        {dateTime(-1, 12, 31, 23, 59, 0), KelTimeUnit::MINUTE, 1, {1, 1, 1, 0, 0, 0}},
        {dateTime(2000, 12, 31, 23, 0, 0), KelTimeUnit::HOUR, 1, {2001, 1, 1, 0, 0, 0}},
        {dateTime(-1, 12, 31, 23, 0, 0), KelTimeUnit::HOUR, 1, {1, 1, 1, 0, 0, 0}},
        {dateTime(2001, 12, 31, 12, 0, 0), KelTimeUnit::DAY, 1, {2002, 1, 1, 12, 0, 0}},
        {dateTime(1, 1, 1, 0, 0, 0), KelTimeUnit::SECOND, -1, {-1, 12, 31, 23, 59, 59}},
    };
    for (const Case& c : cases) {
        const KelTime t = added(c.from, c.unit, c.n);
        EXPECT_EQ(ymdhms(t), c.expected) << static_cast<int>(c.unit) << " " << c.from.getYear();
        // The offset within the year must stay below the year's length. One second after the end
        // of 2001 has to be second 0 of 2002, not second 365 * 86400 of 2001.
        EXPECT_LT(t.getSeconds(), (t.isLeapYear() ? 366u : 365u) * 86400);
    }
}

TEST(TimeArithmetic, Rounding) {
    struct Case {
        KelTime from;
        KelTimeUnit unit;
        bool toStart;
        int year;
        int month;
        int day;
        KelDateType type;
    };
    const KelDateType Y = KelDateType::DATE_YEAR, M = KelDateType::DATE_MONTH,
                      D = KelDateType::DATE;
    // Decades and millennia end on their last year (1991 to 2000), but fifties start on multiples
    // of fifty and end on the next start, with 1 in place of 0. Rounding a date to the end of its
    // year, month or day likewise gives the start of the next one, while refining a coarser time
    // gives its last part: December for 2000, the 29th for February 2000.
    const Case cases[] = {
        {yearTime(1995), KelTimeUnit::DECADE, true, 1991, 0, 0, Y},
        {yearTime(1995), KelTimeUnit::DECADE, false, 2000, 0, 0, Y},
        {yearTime(-5), KelTimeUnit::DECADE, true, -10, 0, 0, Y},
        {yearTime(-5), KelTimeUnit::DECADE, false, -1, 0, 0, Y},
        {yearTime(1975), KelTimeUnit::FIFTY, true, 1950, 0, 0, Y},
        {yearTime(1975), KelTimeUnit::FIFTY, false, 2000, 0, 0, Y},
        {yearTime(-25), KelTimeUnit::FIFTY, true, -50, 0, 0, Y},
        {yearTime(-25), KelTimeUnit::FIFTY, false, 1, 0, 0, Y},
        {yearTime(-75), KelTimeUnit::FIFTY, true, -100, 0, 0, Y},
        {yearTime(25), KelTimeUnit::FIFTY, true, 1, 0, 0, Y},
        {date(-1, 5, 5), KelTimeUnit::YEAR, false, 1, 0, 0, Y},
        {date(2000, 5, 5), KelTimeUnit::YEAR, true, 2000, 0, 0, Y},
        {yearTime(1500), KelTimeUnit::MILLENNIUM, true, 1001, 1, 1, static_cast<KelDateType>(14)},
        {yearTime(1500), KelTimeUnit::MILLENNIUM, false, 2000, 1, 1, static_cast<KelDateType>(14)},
        {date(2000, 12, 15), KelTimeUnit::MONTH, false, 2001, 1, 0, M},
        {date(-1, 12, 15), KelTimeUnit::MONTH, false, 1, 1, 0, M},
        {date(2000, 5, 15), KelTimeUnit::MONTH, true, 2000, 5, 0, M},
        {dateTime(2001, 12, 31, 12, 0, 0), KelTimeUnit::DAY, false, 2002, 1, 1, D},
        {dateTime(2001, 12, 31, 12, 0, 0), KelTimeUnit::DAY, true, 2001, 12, 31, D},
        {yearTime(2000), KelTimeUnit::MONTH, false, 2000, 12, 0, M},
        {monthTime(2000, 2), KelTimeUnit::DAY, false, 2000, 2, 29, D},
        {monthTime(2000, 2), KelTimeUnit::DAY, true, 2000, 2, 1, D},
        {centuryTime(20), KelTimeUnit::YEAR, true, 1901, 0, 0, Y},
        {centuryTime(20), KelTimeUnit::YEAR, false, 2000, 0, 0, Y},
        {centuryTime(20), KelTimeUnit::DAY, false, 2000, 12, 31, D},
        {centuryTime(-1), KelTimeUnit::MONTH, true, -100, 1, 0, M},
    };
    for (const Case& c : cases) {
        const KelTime t = rounded(c.from, c.unit, c.toStart);
        EXPECT_EQ(ymd(t), std::make_tuple(c.year, c.month, c.day))
            << c.from.getYear() << " unit " << static_cast<int>(c.unit)
            << (c.toStart ? " start" : " end");
        EXPECT_EQ(t.getDateType(), c.type)
            << c.from.getYear() << " unit " << static_cast<int>(c.unit);
    }
    // Rounding to centuries and millennia of a century.
    const KelTime c = date(1995, 6, 15).getStartOf(KelTimeUnit::CENTURY);
    // Start and end of a century are the same century value, since at this precision nothing finer
    // is left to tell them apart.
    EXPECT_EQ(c.getDateType(), KelDateType::DATE_CENTURY);
    EXPECT_EQ(c.getCentury(), 20);
    EXPECT_EQ(date(1995, 6, 15).getEndOf(KelTimeUnit::CENTURY).getCentury(), 20);
    // Centuries 11 to 20 form one millennium, and -10 to -1 another, so 15 starts at 11 and -5 at
    // -10. By the same grouping -11 is the last century of its own millennium.
    EXPECT_EQ(rounded(centuryTime(15), KelTimeUnit::MILLENNIUM, true).getYearField(), 11);
    EXPECT_EQ(rounded(centuryTime(-5), KelTimeUnit::MILLENNIUM, true).getYearField(), -10);
    EXPECT_EQ(rounded(centuryTime(15), KelTimeUnit::MILLENNIUM, true).getDateType(),
              KelDateType::DATE_CENTURY);
    // The end is the last century of the millennium, like the last year for a year.
    EXPECT_EQ(rounded(centuryTime(15), KelTimeUnit::MILLENNIUM, false).getYearField(), 20);
    EXPECT_EQ(rounded(centuryTime(20), KelTimeUnit::MILLENNIUM, false).getYearField(), 20);
    EXPECT_EQ(rounded(centuryTime(-5), KelTimeUnit::MILLENNIUM, false).getYearField(), -1);
    EXPECT_EQ(rounded(centuryTime(-11), KelTimeUnit::MILLENNIUM, false).getYearField(), -11);
    EXPECT_EQ(rounded(centuryTime(20), KelTimeUnit::MILLENNIUM, false).getCentury(),
              rounded(yearTime(1950), KelTimeUnit::MILLENNIUM, false, false).getCentury());
    // Widened to a finer unit, a century holds a year and leaves the century type.
    const KelTime widened = rounded(centuryTime(20), KelTimeUnit::YEAR, true, false);
    // Here the type changes even though setType is off, because the century type's field holds a
    // century number and cannot hold the year 1901.
    EXPECT_EQ(widened.getDateType(), KelDateType::DATE_YEAR);
    EXPECT_EQ(widened.getYear(), 1901);
    EXPECT_EQ(ymd(rounded(centuryTime(20), KelTimeUnit::DAY, false, false)),
              std::make_tuple(2000, 12, 31));
    // Nothing to do.
    EXPECT_EQ(rounded(yearTime(1995), KelTimeUnit::YEAR, false), yearTime(1995));
    EXPECT_EQ(rounded(KelTime(), KelTimeUnit::YEAR, false), KelTime());
    EXPECT_EQ(rounded(date(2000, 1, 5), KelTimeUnit::NONE, false), date(2000, 1, 5));
    // Without setType only the position moves.
    const KelTime kept = rounded(date(2000, 5, 15), KelTimeUnit::MONTH, true, false);
    EXPECT_EQ(kept.getDateType(), KelDateType::DATE);
    EXPECT_EQ(ymd(kept), std::make_tuple(2000, 5, 1));
    // Seconds round on their own grid.
    EXPECT_EQ(ymdhms(dateTime(2000, 3, 3, 10, 40, 5).getStartOf(KelTimeUnit::HOUR)),
              std::make_tuple(2000, 3, 3, 10, -1, -1));
    EXPECT_EQ(ymdhms(dateTime(2000, 3, 3, 10, 40, 5).getEndOf(KelTimeUnit::MINUTE)),
              std::make_tuple(2000, 3, 3, 10, 41, -1));
}

// A time is round for a unit when it lies where that unit begins. Centuries begin at 2001 and
// -100, so 2000 is not round, while fifties begin at 1950 and -50.
TEST(TimeArithmetic, RoundBoundaries) {
    EXPECT_TRUE(yearTime(2001).isRound(KelTimeUnit::CENTURY));
    EXPECT_FALSE(yearTime(2000).isRound(KelTimeUnit::CENTURY));
    EXPECT_TRUE(yearTime(-100).isRound(KelTimeUnit::CENTURY));
    EXPECT_TRUE(yearTime(1991).isRound(KelTimeUnit::DECADE));
    EXPECT_TRUE(yearTime(-10).isRound(KelTimeUnit::DECADE));
    EXPECT_TRUE(yearTime(1950).isRound(KelTimeUnit::FIFTY));
    EXPECT_TRUE(yearTime(-50).isRound(KelTimeUnit::FIFTY));
    EXPECT_TRUE(yearTime(2001).isRound(KelTimeUnit::MILLENNIUM));
    EXPECT_FALSE(date(2001, 1, 2).isRound(KelTimeUnit::YEAR));
    EXPECT_TRUE(date(2001, 1, 1).isRound(KelTimeUnit::MONTH));
    EXPECT_FALSE(date(2001, 1, 2).isRound(KelTimeUnit::MONTH));
    // A date is not round for its own precision, the day, whereas a century time is round for the
    // century.
    EXPECT_FALSE(date(2001, 1, 1).isRound(KelTimeUnit::DAY));
    EXPECT_TRUE(centuryTime(7).isRound(KelTimeUnit::CENTURY));
    EXPECT_TRUE(centuryTime(11).isRound(KelTimeUnit::MILLENNIUM));
    EXPECT_TRUE(centuryTime(-10).isRound(KelTimeUnit::MILLENNIUM));
    EXPECT_FALSE(centuryTime(12).isRound(KelTimeUnit::MILLENNIUM));
    EXPECT_FALSE(centuryTime(12).isRound(KelTimeUnit::YEAR));
}

TEST(TimeArithmetic, Differences) {
    // The last argument counts the final day as included. Within a year a month is 1/12 and a day
    // 1/372, as 12 * 31 = 372, so 31 December less 1 January is 11/12 + 30/372 = 371/372, and the
    // included day makes it 1.
    EXPECT_DOUBLE_EQ(date(2000, 12, 31).difference(date(2000, 1, 1), KelTimeUnit::YEAR, true), 1.0);
    EXPECT_DOUBLE_EQ(date(2000, 12, 31).difference(date(2000, 1, 1), KelTimeUnit::YEAR, false),
                     1.0 - 1.0 / 372);
    EXPECT_DOUBLE_EQ(date(2010, 12, 31).difference(date(2000, 1, 1), KelTimeUnit::YEAR, true),
                     11.0);
    EXPECT_DOUBLE_EQ(date(1, 1, 1).difference(date(-1, 1, 1), KelTimeUnit::YEAR, false), 1.0);
    // Absent months and days span the whole year, as the dates of their ends do.
    EXPECT_DOUBLE_EQ(yearTime(2010).difference(yearTime(2000), KelTimeUnit::YEAR, true), 11.0);
    EXPECT_DOUBLE_EQ(yearTime(2010).difference(yearTime(2000), KelTimeUnit::YEAR, false),
                     date(2010, 12, 31).difference(date(2000, 1, 1), KelTimeUnit::YEAR, false));
    // With the end included the whole of January 2010 counts, which adds one twelfth to the ten
    // years.
    EXPECT_DOUBLE_EQ(monthTime(2010, 1).difference(monthTime(2000, 1), KelTimeUnit::YEAR, true),
                     10.0 + 1.0 / 12);
    EXPECT_DOUBLE_EQ(date(1, 1, 1).difference(date(-1, 12, 31), KelTimeUnit::DAY), 1.0);
    EXPECT_DOUBLE_EQ(date(-1, 12, 31).difference(date(1, 1, 1), KelTimeUnit::DAY), -1.0);
    EXPECT_DOUBLE_EQ(date(2000, 3, 1).difference(date(2000, 2, 1), KelTimeUnit::DAY), 29.0);
    // The span crosses the missing year 0 and many leap years, so the Julian day numbers serve as
    // an independent count.
    EXPECT_DOUBLE_EQ(date(2500, 1, 1).difference(date(-500, 1, 1), KelTimeUnit::DAY),
                     date(2500, 1, 1).toJulianDay() - date(-500, 1, 1).toJulianDay());
    EXPECT_DOUBLE_EQ(dateTime(2000, 1, 2, 10, 30, 0)
                         .difference(dateTime(2000, 1, 1, 8, 0, 0), KelTimeUnit::HOUR),
                     26.5);
    EXPECT_DOUBLE_EQ(dateTime(2000, 1, 1, 8, 30, 30)
                         .difference(dateTime(2000, 1, 1, 8, 0, 0), KelTimeUnit::MINUTE),
                     30.5);
    EXPECT_DOUBLE_EQ(dateTime(2000, 1, 1, 8, 0, 30)
                         .difference(dateTime(2000, 1, 1, 8, 0, 0), KelTimeUnit::SECOND),
                     30.0);
    EXPECT_DOUBLE_EQ(date(2000, 3, 1).difference(date(2000, 1, 1), KelTimeUnit::MONTH), 2.0);
    EXPECT_DOUBLE_EQ(date(1, 2, 1).difference(date(-1, 12, 1), KelTimeUnit::MONTH), 2.0);
    EXPECT_DOUBLE_EQ(yearTime(2001).difference(yearTime(1801), KelTimeUnit::CENTURY), 2.0);
    EXPECT_DOUBLE_EQ(yearTime(2001).difference(yearTime(1951), KelTimeUnit::FIFTY), 1.0);
    EXPECT_DOUBLE_EQ(yearTime(2001).difference(yearTime(1001), KelTimeUnit::MILLENNIUM), 1.0);
    EXPECT_DOUBLE_EQ(date(2010, 1, 1).difference(date(2000, 1, 1), KelTimeUnit::DECADE), 1.0);
    EXPECT_DOUBLE_EQ(date(2010, 1, 1).difference(date(2000, 1, 1), KelTimeUnit::NONE), 0.0);
    // The other time is counted in this time's calendar first.
    EXPECT_DOUBLE_EQ(date(1999, 12, 19, julian()).difference(date(2000, 1, 1), KelTimeUnit::DAY),
                     0.0);
    // 1 January 2000 in the Julian calendar is 14 January in the Gregorian one, hence 13 days.
    EXPECT_DOUBLE_EQ(date(2000, 1, 1, julian()).difference(date(2000, 1, 1), KelTimeUnit::DAY),
                     13.0);
}

// The French calendar has a short 13th month of five days, or six in a leap year such as 3, so
// code that assumes twelve months or at least 28 days in each fails here.
TEST(TimeArithmetic, CalendarsWithComplementaryDays) {
    AbstractKelCalendar* french = KelCalendar::get("french");
    // 30 Fructidor of year 2, then the five complementary days of that year.
    const KelTime fructidor = date(2, 12, 30, french);
    EXPECT_EQ(ymd(added(fructidor, KelTimeUnit::DAY, 1)), std::make_tuple(2, 13, 1));
    EXPECT_EQ(ymd(added(fructidor, KelTimeUnit::DAY, 6)), std::make_tuple(3, 1, 1));
    EXPECT_EQ(ymd(added(date(3, 1, 1, french), KelTimeUnit::DAY, -1)), std::make_tuple(2, 13, 5));
    // One month on, day 30 is cut to the fifth complementary day. Two months on it is 30 again, so
    // the cut applies to the month reached and not to those passed on the way.
    EXPECT_EQ(ymd(added(fructidor, KelTimeUnit::MONTH, 1)), std::make_tuple(2, 13, 5));
    EXPECT_EQ(ymd(added(fructidor, KelTimeUnit::MONTH, 2)), std::make_tuple(3, 1, 30));
    // The sixth complementary day of a leap year is cut to the fifth.
    EXPECT_EQ(ymd(added(date(3, 13, 6, french), KelTimeUnit::YEAR, 1)), std::make_tuple(4, 13, 5));
    // Both results carry day 1, and the end of the 13th month is the first day of the next year.
    EXPECT_EQ(ymd(rounded(date(2, 13, 3, french), KelTimeUnit::MONTH, true)),
              std::make_tuple(2, 13, 1));
    EXPECT_EQ(ymd(rounded(date(2, 13, 3, french), KelTimeUnit::MONTH, false)),
              std::make_tuple(3, 1, 1));
    EXPECT_DOUBLE_EQ(date(3, 1, 1, french).difference(date(2, 1, 1, french), KelTimeUnit::DAY),
                     365.0);
    EXPECT_DOUBLE_EQ(date(4, 1, 1, french).difference(date(3, 1, 1, french), KelTimeUnit::DAY),
                     366.0);
    // Days counted across calendars agree.
    const KelTime g = date(1800, 6, 1);
    KelTime f = g;
    // The conversion keeps the day and changes only how it is counted, so 1000 days added in
    // either calendar must reach the same Julian day.
    f.setCalendar(french, true);
    f.addDays(1000);
    KelTime g2 = g;
    g2.addDays(1000);
    EXPECT_EQ(f.toJulianDay(), g2.toJulianDay());

    AbstractKelCalendar* indian = KelCalendar::get("indian");
    // The first month has 30 days in 1945 but 31 in 1946, so the same step leaves the month in one
    // year and stays in it in the other.
    EXPECT_EQ(ymd(added(date(1945, 1, 30, indian), KelTimeUnit::DAY, 1)),
              std::make_tuple(1945, 2, 1));
    EXPECT_EQ(ymd(added(date(1946, 1, 30, indian), KelTimeUnit::DAY, 1)),
              std::make_tuple(1946, 1, 31));
}
