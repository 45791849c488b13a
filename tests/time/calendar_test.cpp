/*
 * Checks the Gregorian and Julian calendars, and the registry that hands them out, against
 * independent arithmetic and known dates. Two reference functions compute a Julian day straight
 * from year, month and day, and checkEveryDay walks a range of days, comparing them with the
 * calendar in both directions. The references count years astronomically, with a year 0, while the
 * calendars step from -1 to 1, so astronomicalYear translates between them. The other tests pin
 * leap years, month tables, weeks, Easter, names and lookups with literal values.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <list>

#include "kel/lang/kmlstr.h"
#include "timetestutil.h"

namespace {

// C++ division truncates toward zero, so one is taken off when there is a remainder and the signs
// differ: floorDiv(-1, 400) is 0 - 1 = -1. The divisor must not be 0.
long long floorDiv(long long a, long long b) {
    return a / b - ((a % b != 0) && ((a < 0) != (b < 0)));
}

// Howard Hinnant's days_from_civil (proleptic Gregorian, astronomical years),
// shifted to the Julian day number of the day at noon.
long long hinnantGregorianJd(long long y, int m, int d) {
    // January and February count to the year before, which puts the leap day at the very end of a
    // year that starts in March.
    y -= m <= 2;
    // Flooring keeps yoe within 0 to 399 for negative years too: y = -1 gives era -1 and yoe 399.
    const long long era = floorDiv(y, 400);
    const long long yoe = y - era * 400;
    // Day of the March-based year, from 0: 1 March gives 2 / 5 + 0 = 0, 1 January gives 1532 / 5 +
    // 0 = 306.
    const long long doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const long long doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // For 1 January 2000, era 4 and doe 146037 give 730425; less 719468 that is 10957 days after 1
    // January 1970, whose Julian day is 2440588, hence 2451545.
    return era * 146097 + doe - 719468 + 2440588;
}

// Meeus, Astronomical Algorithms, chapter 7, Julian calendar (B = 0), noon.
long long meeusJulianJd(long long y, int m, int d) {
    // January and February become months 13 and 14 of the year before, so the leap day again falls
    // at the end.
    if (m <= 2) {
        y -= 1;
        m += 12;
    }
    // The floor matters once y + 4716 is negative, where a bare cast would round up. For 1 January
    // of astronomical year -4712, y is -4713 and m is 13: 1095 + 428 + 1 - 1524 = 0.
    return static_cast<long long>(std::floor(365.25 * static_cast<double>(y + 4716))) +
           static_cast<long long>(std::floor(30.6001 * (m + 1))) + d - 1524;
}

// Year -1 becomes 0 and -4713 becomes -4712. An invalid historical 0 also becomes 0, so callers
// must rule it out themselves.
long long astronomicalYear(int historical) {
    return historical < 0 ? historical + 1 : historical;
}

// firstBad means something only when mismatches is above 0.
struct JdCheck {
    long long mismatches = 0;
    long long firstBad = -1;
};

// Both ends of the range are included. Mismatches are counted instead of asserted one by one, so a
// broken calendar gives a single message rather than millions.
JdCheck checkEveryDay(AbstractKelCalendar* cal, long long (*reference)(long long, int, int),
                      long long from, long long to) {
    JdCheck check;
    for (long long jd = from; jd <= to; ++jd) {
        const KelTime t = cal->fromJulianDay(static_cast<double>(jd));
        int day = 0, month = 0;
        cal->getMonthAndDay(t, day, month);
        const bool dayValid =
            month >= 1 && month <= 12 && day >= 1 && day <= cal->getDaysInMonth(t.getYear(), month);
        // The order matters: the reference runs only on a valid month and day. Year 0 is refused
        // explicitly because astronomicalYear maps it to the same value as -1. The reference
        // checks fromJulianDay, and the call of toJulianDay checks the way back.
        const bool ok = dayValid && t.getYear() != 0 &&
                        reference(astronomicalYear(t.getYear()), month, day) == jd &&
                        cal->toJulianDay(t) == static_cast<double>(jd) &&
                        t.getDateType() == KelDateType::DATE &&
                        t.getModifier() == KelTimeModifier::NONE;
        // The post-increment compares the old count, so only the first mismatch sets firstBad.
        if (!ok && check.mismatches++ == 0) check.firstBad = jd;
    }
    return check;
}

}  // namespace

TEST(JulianDay, GregorianAgreesWithHinnantForEveryDayUpTo3000000) {
    const JdCheck check = checkEveryDay(gregorian(), hinnantGregorianJd, 0, 3000000);
    EXPECT_EQ(check.mismatches, 0) << "first mismatch at JD " << check.firstBad;
}

TEST(JulianDay, JulianAgreesWithMeeusForEveryDayUpTo3000000) {
    const JdCheck check = checkEveryDay(julian(), meeusJulianJd, 0, 3000000);
    EXPECT_EQ(check.mismatches, 0) << "first mismatch at JD " << check.firstBad;
}

TEST(JulianDay, RoundTripsFarBeforeTheEpochAndAfterIt) {
    // Around 10000 BC and far in the future the day counts still agree.
    EXPECT_EQ(checkEveryDay(gregorian(), hinnantGregorianJd, -2000000, -1990000).mismatches, 0);
    EXPECT_EQ(checkEveryDay(julian(), meeusJulianJd, -2000000, -1990000).mismatches, 0);
    EXPECT_EQ(checkEveryDay(gregorian(), hinnantGregorianJd, 6000000, 6010000).mismatches, 0);
    EXPECT_EQ(checkEveryDay(julian(), meeusJulianJd, 6000000, 6010000).mismatches, 0);
}

TEST(JulianDay, KnownDates) {
    struct Case {
        AbstractKelCalendar* cal;
        int y, m, d;
        double jd;
    };
    // The pairs belong together: 4 October 1582 Julian and 15 October 1582 Gregorian are
    // consecutive days, day 0 has a date in each calendar, and 31 December of year -1 is directly
    // followed by 1 January of year 1.
    const Case cases[] = {
        {gregorian(), 2000, 1, 1, 2451545},  {gregorian(), 1582, 10, 15, 2299161},
        {julian(), 1582, 10, 4, 2299160},    {julian(), 2000, 1, 1, 2451558},
        {julian(), -4713, 1, 1, 0},          {gregorian(), -4714, 11, 24, 0},
        {gregorian(), 1, 1, 1, 1721426},     {gregorian(), -1, 12, 31, 1721425},
        {julian(), 1, 1, 1, 1721424},        {gregorian(), 1858, 11, 17, 2400001},
        {gregorian(), 2024, 2, 29, 2460370},
    };
    for (const Case& c : cases) {
        const KelTime t = date(c.y, c.m, c.d, c.cal);
        EXPECT_EQ(t.toJulianDay(), c.jd)
            << c.cal->getKey() << " " << c.y << "-" << c.m << "-" << c.d;
        EXPECT_EQ(ymd(c.cal->fromJulianDay(c.jd)), std::make_tuple(c.y, c.m, c.d)) << c.jd;
    }
    // Month and year precision count from the first day.
    EXPECT_EQ(monthTime(2000, 3).toJulianDay(), date(2000, 3, 1).toJulianDay());
    EXPECT_EQ(yearTime(2000).toJulianDay(), 2451545);
    // The derived day counts.
    const KelTime t = date(2000, 1, 1);
    // The expected values are whole or half numbers, such as 51544.5 here, which a double holds
    // exactly, so plain equality works.
    EXPECT_EQ(gregorian()->toModifiedJulianDay(t), 2451545 - 2400000.5);
    EXPECT_EQ(gregorian()->toRataDie(t), 2451545 - 1721424.5);
    EXPECT_EQ(gregorian()->toLilianDay(t), 2451545 - 2299160.0);
    EXPECT_EQ(gregorian()->toDublinJulianDay(t), 2451545 - 2415020.0);
}

TEST(JulianDay, OutOfRangeAndNonFiniteDaysGiveTheUndefinedTime) {
    // 1e12 days are about 2.7 billion years, more than a 32-bit year can hold. NaN fails every
    // ordered comparison, so a check that only rejects values below or above a limit would let it
    // pass.
    for (double jd : {1e12, -1e12, std::nan(""), static_cast<double>(INFINITY)}) {
        EXPECT_FALSE(gregorian()->fromJulianDay(jd).isDefined()) << jd;
        EXPECT_FALSE(julian()->fromJulianDay(jd).isDefined()) << jd;
    }
}

TEST(Calendar, ConversionBetweenCalendars) {
    const KelTime g = date(2000, 1, 1);
    // The day stays the same and only its date changes: Julian 1 January 2000 is day 2451558, 13
    // after this one, so this day reads 19 December 1999.
    const KelTime j = julian()->fromCalendar(g);
    EXPECT_EQ(j.getCalendar(), julian());
    EXPECT_EQ(ymd(j), std::make_tuple(1999, 12, 19));
    EXPECT_EQ(ymd(julian()->toGregorian(j)), std::make_tuple(2000, 1, 1));
    // The Gregorian calendar hands any time back unchanged.
    const KelTime back = gregorian()->fromCalendar(j);
    // So fromCalendar of the Gregorian calendar is no way to convert; toGregorian, used above, is.
    EXPECT_EQ(back.getCalendar(), julian());
    EXPECT_EQ(back, j);
    // 1 January 2000 Julian is 13 days after 1 January 2000 Gregorian.
    EXPECT_EQ(date(2000, 1, 1, julian()).toJulianDay() - g.toJulianDay(), 13);
}

TEST(Calendar, LeapYears) {
    EXPECT_FALSE(gregorian()->isLeapYear(1900));
    EXPECT_TRUE(gregorian()->isLeapYear(2000));
    // Negative years are tested by their astronomical number: -1 is 0 and leap, -2 is -1 and
    // common, -5 is -4 and leap, -101 is -100 and common, -401 is -400 and leap.
    EXPECT_TRUE(gregorian()->isLeapYear(-1));
    EXPECT_FALSE(gregorian()->isLeapYear(-2));
    EXPECT_TRUE(gregorian()->isLeapYear(-5));
    EXPECT_FALSE(gregorian()->isLeapYear(-101));
    EXPECT_TRUE(gregorian()->isLeapYear(-401));
    EXPECT_TRUE(julian()->isLeapYear(1900));
    EXPECT_TRUE(julian()->isLeapYear(-1));
    EXPECT_FALSE(julian()->isLeapYear(2001));
}

TEST(Calendar, MonthTables) {
    EXPECT_EQ(gregorian()->getDaysInMonth(2000, 2), 29);
    EXPECT_EQ(gregorian()->getDaysInMonth(1900, 2), 28);
    // Without a year, February counts as 28 days.
    EXPECT_EQ(gregorian()->getDaysInMonth(KEL_NO_YEAR, 2), 28);
    EXPECT_EQ(gregorian()->getDaysInMonth(2000, 0), 0);
    EXPECT_EQ(gregorian()->getDaysInMonth(2000, 13), 0);
    // Counts from the start of the year through the given month: 31 + 29 = 60.
    EXPECT_EQ(gregorian()->getDaysToEndOfMonth(2000, 2), 60);
    EXPECT_EQ(gregorian()->getDaysToEndOfMonth(2001, 12), 365);
    EXPECT_EQ(gregorian()->getDaysToEndOfMonth(2001, 13), 0);
    EXPECT_EQ(gregorian()->getMonthStartSeconds(2000, 1), 0);
    EXPECT_EQ(gregorian()->getMonthStartSeconds(2000, 3), 60 * 86400);
    EXPECT_EQ(gregorian()->getDayStartSeconds(2000, 3, 2), 61 * 86400);
    // Day 0, as in a date of month precision, starts where day 1 does.
    EXPECT_EQ(gregorian()->getDayStartSeconds(2000, 3, 0), 60 * 86400);
    // The arrays are indexed from 0, while the month arguments above run from 1.
    EXPECT_EQ(gregorian()->getMonthLengths(2000)[1], 29);
    EXPECT_EQ(gregorian()->getCumulativeDays(2001)[11], 365);
    EXPECT_EQ(gregorian()->getMonthsInYear(), 12);
    EXPECT_EQ(julian()->getDaysInWeek(), 7);
    EXPECT_STREQ(gregorian()->getMonthAbbreviation(0), "Jan");
    EXPECT_STREQ(gregorian()->getMonthAbbreviation(11), "Dec");
    EXPECT_STREQ(gregorian()->getMonthAbbreviation(12), "");
    EXPECT_STREQ(gregorian()->getDayOfYearName(1, 0), "");
    // Silly day numbers from a date text do not overflow.
    EXPECT_EQ(gregorian()->getDayStartSeconds(2000, 1, 2000000000), 2147483647);
}

TEST(Calendar, MonthAndDayFollowThePrecision) {
    // Starting at -1 shows that a 0 afterwards was written by the call.
    int day = -1, month = -1;
    gregorian()->getMonthAndDay(monthTime(2000, 5), day, month);
    EXPECT_EQ(month, 5);
    EXPECT_EQ(day, 0);
    gregorian()->getMonthAndDay(yearTime(2000), day, month);
    EXPECT_EQ(month, 0);
    EXPECT_EQ(day, 0);
    gregorian()->getMonthAndDay(date(2000, 12, 31), day, month);
    EXPECT_EQ(month, 12);
    EXPECT_EQ(day, 31);
    // A day beyond the year's table gives neither.
    gregorian()->getMonthAndDay(
        KelTime(2001, 365 * 86400, KelDateType::DATE, KelTimeModifier::NONE, nullptr), day, month);
    EXPECT_EQ(month, 0);
    EXPECT_EQ(day, 0);
}

TEST(Calendar, WeekDaysAndWeekNumbers) {
    // Week days run from 0 for Monday to 6 for Sunday.
    EXPECT_EQ(date(2000, 1, 1).getWeekDay(), 5);
    EXPECT_EQ(date(2024, 3, 31).getWeekDay(), 6);
    EXPECT_EQ(date(1999, 12, 19, julian()).getWeekDay(), 5);
    // 2021 starts on a Friday: its 1 January is in week 53 of the year before.
    EXPECT_EQ(date(2021, 1, 1).getWeekDay(), 4);
    EXPECT_EQ(date(2021, 1, 1).getWeekNumber(), 53);
    EXPECT_EQ(date(2021, 1, 4).getWeekNumber(), 1);
    // 2024 starts on a Monday.
    EXPECT_EQ(date(2024, 1, 1).getWeekNumber(), 1);
    EXPECT_EQ(date(2024, 1, 8).getWeekNumber(), 2);
    // This Monday is 364 days after Monday 1 January, so it opens week 364 / 7 + 1 = 53; it is not
    // handed to week 1 of the next year as in ISO 8601.
    EXPECT_EQ(date(2024, 12, 30).getWeekNumber(), 53);
}

TEST(Calendar, Computus) {
    EXPECT_EQ(gregorian()->getEpact(1900), 29);
    // The Gregorian calendar answers -1 for the golden number; the Julian one gives 2024 % 19 + 1
    // = 11.
    EXPECT_EQ(gregorian()->getGoldenNumber(2024), -1);
    EXPECT_EQ(julian()->getGoldenNumber(2024), 11);
    EXPECT_EQ(julian()->getEpact(2024), 20);
    EXPECT_EQ(ymd(gregorian()->getPaschalFullMoon(2024)), std::make_tuple(2024, 3, 25));
    struct Case {
        AbstractKelCalendar* cal;
        int year, month, day;
    };
    // Western and Orthodox Easter dates (the Orthodox ones in the Julian calendar).
    const Case easter[] = {
        {gregorian(), 2024, 3, 31}, {gregorian(), 2025, 4, 20}, {gregorian(), 2000, 4, 23},
        {gregorian(), 1818, 3, 22}, {gregorian(), 2038, 4, 25}, {gregorian(), 1954, 4, 18},
        {gregorian(), 1981, 4, 19}, {julian(), 2024, 4, 22},    {julian(), 2025, 4, 7},
        {julian(), 2000, 4, 17},
    };
    // 1818 and 2038 hold the earliest and latest possible Gregorian Easter, 22 March and 25 April.
    // 1954 and 1981 are the years where the plain epact rule lands a week late and needs its
    // exception.
    for (const Case& c : easter) {
        const KelTime e = c.cal->getEaster(c.year);
        EXPECT_EQ(ymd(e), std::make_tuple(c.year, c.month, c.day))
            << c.cal->getKey() << " " << c.year;
        EXPECT_EQ(e.getWeekDay(), 6);
        EXPECT_EQ(e.getDateType(), KelDateType::DATE);
    }
    EXPECT_FALSE(julian()->getPaschalFullMoon(-5).isDefined());
    EXPECT_FALSE(gregorian()->getEaster(-5).isDefined());
}

TEST(Calendar, Names) {
    const int fr = getLanguageId("fr");
    const int en = getLanguageId("en");
    EXPECT_EQ(gregorian()->getName(en), L"Gregorian");
    EXPECT_EQ(gregorian()->getName(fr), L"Gr\u00e9gorien");
    EXPECT_EQ(julian()->getName(fr), L"Julien");
    EXPECT_EQ(gregorian()->getKey(), "gregorian");
    EXPECT_EQ(julian()->getKey(), "julian");
    EXPECT_EQ(gregorian()->getId(), 0);
    EXPECT_EQ(julian()->getId(), 1);
    EXPECT_TRUE(gregorian()->isGregorian());
    EXPECT_FALSE(julian()->isGregorian());
    EXPECT_STREQ(gregorian()->getDayName(0, fr), "Lundi");
    EXPECT_STREQ(julian()->getDayName(6, en), "Sunday");
    // Month and day names are indexed from 0, so 7 is August; an index outside the table gives an
    // empty string, not null.
    EXPECT_STREQ(gregorian()->getMonthName(7, en), "August");
    EXPECT_STREQ(gregorian()->getMonthName(1, fr), "F\u00e9vrier");
    EXPECT_STREQ(gregorian()->getMonthName(7, fr), "Aout");
    EXPECT_STREQ(gregorian()->getMonthName(12, en), "");
    EXPECT_STREQ(gregorian()->getDayName(-1, en), "");
    EXPECT_STREQ(gregorian()->getMonthNames(fr)[11], "D\u00e9cembre");
    // An undefined language falls back to the English names.
    EXPECT_STREQ(gregorian()->getDayNames(KEL_UNDEFINED_LANGUAGE)[0], "Monday");
    EXPECT_EQ(gregorian()->getDayLabel(9, en), L"");
}

TEST(CalendarRegistry, FindsByKeyAndPosition) {
    EXPECT_EQ(KelCalendar::get("gregorian"), gregorian());
    EXPECT_EQ(KelCalendar::get("julian"), julian());
    EXPECT_EQ(KelCalendar::get("Gregorian"), gregorian());
    // Keys are case-sensitive, and find returns its second argument on a miss. The line with
    // "Gregorian" above therefore succeeds through the fallback of get.
    EXPECT_EQ(KelCalendar::find("Julian", nullptr), nullptr);
    EXPECT_EQ(KelCalendar::find("french", nullptr)->getId(), 2);
    EXPECT_EQ(KelCalendar::find("indian", nullptr)->getId(), 3);
    EXPECT_EQ(KelCalendar::byIndex(0), gregorian());
    EXPECT_EQ(KelCalendar::byIndex(1), julian());
    // Position and id differ: position 2 holds id 3 and position 3 holds id 2, so one must not be
    // used for the other.
    EXPECT_EQ(KelCalendar::byIndex(2)->getId(), 3);
    EXPECT_EQ(KelCalendar::byIndex(3)->getId(), 2);
    EXPECT_EQ(KelCalendar::byIndex(9), gregorian());
    EXPECT_EQ(KelCalendar::byIndex(-1), gregorian());

    // The null entry put in beforehand shows that list replaces the contents instead of appending.
    std::list<AbstractKelCalendar*> calendars{nullptr};
    KelCalendar::list(calendars, true);
    ASSERT_EQ(calendars.size(), 2u);
    KelCalendar::list(calendars, false);
    std::list<std::string> keys;
    for (auto* c : calendars)
        keys.push_back(c->getKey());
    EXPECT_EQ(keys, (std::list<std::string>{"gregorian", "julian", "indian", "french"}));
}

TEST(CalendarRegistry, DeletedSingletonsAreMadeAgain) {
    // Pointers fetched before this call must not be used afterwards; the registry has to hand out
    // the new instance.
    KelJulianCalendar::deleteInstance();
    AbstractKelCalendar* again = KelJulianCalendar::getInstance();
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->getKey(), "julian");
    EXPECT_EQ(KelCalendar::get("julian"), again);
}
