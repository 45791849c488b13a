/*
 * Tests the French revolutionary and Indian civil calendars through the common calendar interface:
 * identity, month lengths, names and conversion to and from Julian days. The Julian day is the
 * link between calendars, so known dates are checked by converting both sides to it. roundTrip
 * then walks whole ranges of years day by day, which catches gaps or overlaps that single dates
 * would miss. Month and day numbers start at 1 in date calls, while name lookups by month or
 * weekday start at 0.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "env.h"
#include "kel/lang/kmlstr.h"
#include "qycore/qyxml.h"

namespace {

struct Identity {
    // A function and not an instance, so the calendar is fetched when the test runs, not when the
    // table is written.
    AbstractKelCalendar* (*calendar)();
    const char* key;
    int id;
    const char* english;
    const char* frenchName;
    double firstJulianDay;
    int months;
    int daysInWeek;
};

TEST(FrenchIndianCalendars, Identity) {
    // The French name is split after its last escape because the following "a" is a hexadecimal
    // digit and would be read as part of it.
    const Identity cases[] = {
        {french, "french", 2, "French revolutionary",
         "R\xc3\xa9volutionnaire Fran\xc3\xa7"
         "ais",
         2375840.0, 13, 10},
        {indian, "indian", 3, "Indian civil", "Civil Indien", 1721506.0, 12, 7},
    };
    for (const Identity& c : cases) {
        AbstractKelCalendar* cal = c.calendar();
        SCOPED_TRACE(c.key);
        EXPECT_EQ(cal->getKey(), c.key);
        EXPECT_EQ(cal->getId(), c.id);
        EXPECT_EQ(cal->getName(englishLanguage()), QyXml::toWideString(c.english));
        EXPECT_EQ(cal->getName(frenchLanguage()), QyXml::toWideString(c.frenchName));
        EXPECT_FALSE(cal->isGregorian());
        EXPECT_EQ(cal->getFirstJulianDay(), c.firstJulianDay);
        EXPECT_EQ(cal->getLastJulianDay(), 2914694.0);
        EXPECT_EQ(cal->getMonthsInYear(), c.months);
        EXPECT_EQ(cal->getDaysInWeek(), c.daysInWeek);
        // Neither calendar has a church reckoning, so the numbers are -1 and the feasts are
        // undefined times.
        EXPECT_EQ(cal->getGoldenNumber(2000), -1);
        EXPECT_EQ(cal->getEpact(2000), -1);
        EXPECT_FALSE(cal->getEaster(2000).isDefined());
        EXPECT_FALSE(cal->getPaschalFullMoon(2000).isDefined());
        EXPECT_EQ(KelCalendar::find(c.key, nullptr), cal);
    }
}

TEST(FrenchCalendar, LeapYearsAndMonths) {
    AbstractKelCalendar* cal = french();
    // Years 3, 7, 11 and 15 are leap years, then 20 and 24. Later centuries follow the Gregorian
    // pattern, with 400 leap and 100 common, except that multiples of 4000 are common again.
    const int leap[] = {3, 7, 11, 15, 20, 24, 400, 2000};
    const int common[] = {1, 2, 4, 19, 21, 100, 1900, 4000, 8000};
    for (int y : leap)
        EXPECT_TRUE(cal->isLeapYear(y)) << y;
    for (int y : common)
        EXPECT_FALSE(cal->isLeapYear(y)) << y;
    // Month 13 holds the complementary days, 6 in a leap year and 5 otherwise, after twelve months
    // of 30 days.
    EXPECT_EQ(cal->getDaysInMonth(3, 13), 6);
    EXPECT_EQ(cal->getDaysInMonth(4, 13), 5);
    EXPECT_EQ(cal->getDaysInMonth(4, 12), 30);
    EXPECT_EQ(cal->getDaysInMonth(4, 14), 0);
    EXPECT_EQ(cal->getDaysToEndOfMonth(3, 13), 366);
    EXPECT_EQ(cal->getDaysToEndOfMonth(4, 12), 360);
    EXPECT_EQ(cal->getMonthStartSeconds(4, 13), 12 * 30 * 86400);
    // There is no month 14: its start is -1, while its length above is 0.
    EXPECT_EQ(cal->getMonthStartSeconds(4, 14), -1);
    // These tables are indexed from 0, so entry 12 is month 13.
    EXPECT_EQ(cal->getMonthLengths(3)[12], 6);
    EXPECT_EQ(cal->getCumulativeDays(4)[12], 365);

    // Day 361 is the first complementary day.
    KelTime t(4, 361, true, KelTimeModifier::NONE, cal);
    EXPECT_EQ(t.getMonth(), 13);
    EXPECT_EQ(t.getDay(), 1);
    // Complementary days stand outside the ten-day week. Their weekday goes on from 10, which is
    // also the index of their name.
    EXPECT_EQ(t.getWeekDay(), 10);
    EXPECT_STREQ(cal->getDayName(10, 0), "F\xc3\xaate de la vertu");
    KelTime d15(4, 15, true, KelTimeModifier::NONE, cal);
    // Ordinary days count in tens from 0: day 15 gives (15 - 1) % 10 = 4, in the second week.
    EXPECT_EQ(d15.getWeekDay(), 4);
    EXPECT_EQ(d15.getWeekNumber(), 2);
}

TEST(FrenchCalendar, Names) {
    AbstractKelCalendar* cal = french();
    EXPECT_STREQ(cal->getMonthName(0, 0), "Vend\xc3\xa9miaire");
    EXPECT_STREQ(cal->getMonthName(12, 0), "Sanculotides");
    EXPECT_STREQ(cal->getMonthName(20, 0), "Undefined");
    EXPECT_STREQ(cal->getMonthName(-1, 0), "Undefined");
    EXPECT_EQ(cal->getMonthLabel(3, 0), std::wstring(L"Niv\u00f4se"));
    EXPECT_STREQ(cal->getMonthNames(0)[13], "Undefined");
    EXPECT_STREQ(cal->getDayName(15, 0), "Jour de la r\xc3\xa9volution");
    EXPECT_STREQ(cal->getDayName(16, 0), "");
    EXPECT_EQ(cal->getDayLabel(11, 0), std::wstring(L"F\u00eate du g\u00e9nie"));
    EXPECT_STREQ(cal->getDayNames(0)[9], "Decadi");
    EXPECT_STREQ(cal->getDayOfYearName(1, 0), "Raisin");
    EXPECT_STREQ(cal->getDayOfYearName(25, 0), "B\xc5\x93uf");
    EXPECT_STREQ(cal->getDayOfYearName(360, 0), "Panier");
    // Day-of-year names start at 1, and 361 to 366 reuse the complementary names at weekday
    // indexes 10 to 15.
    EXPECT_STREQ(cal->getDayOfYearName(361, 0), "F\xc3\xaate de la vertu");
    EXPECT_STREQ(cal->getDayOfYearName(366, 0), "Jour de la r\xc3\xa9volution");
    EXPECT_STREQ(cal->getDayOfYearName(367, 0), "");
    EXPECT_STREQ(cal->getDayOfYearName(0, 0), "");
    EXPECT_STREQ(cal->getMonthAbbreviation(0), "Jan");
    // No day of a leap year may have an empty name, since an empty one marks a day out of range.
    for (int d = 1; d <= 366; ++d)
        EXPECT_GT(std::strlen(cal->getDayOfYearName(d, 0)), 0u) << d;
}

TEST(FrenchCalendar, Epoch) {
    AbstractKelCalendar* cal = french();
    EXPECT_EQ(gregorian()->toJulianDay(dayTime(1792, 9, 22)), 2375840.0);
    KelTime first = cal->fromJulianDay(2375840.0);
    EXPECT_EQ(first, KelTime(1, 0, KelDateType::DATE, KelTimeModifier::NONE, cal));
    EXPECT_EQ(first.getMonth(), 1);
    EXPECT_EQ(first.getDay(), 1);
    // The day before the epoch gives an undefined time that still carries the calendar.
    KelTime before = cal->fromJulianDay(2375839.0);
    EXPECT_FALSE(before.isDefined());
    EXPECT_EQ(before.getCalendar(), cal);
    // 9 Thermidor of year 2 is 27 July 1794.
    EXPECT_EQ(cal->toJulianDay(dayTime(2, 11, 9, cal)),
              gregorian()->toJulianDay(dayTime(1794, 7, 27)));
    // Far beyond what a year number can hold, the result must be undefined and not an overflowed
    // date.
    EXPECT_FALSE(cal->fromJulianDay(1e300).isDefined());
    // Before year 1 the leap rule runs on backwards: the days stay consecutive.
    for (int y = -404; y <= 1; ++y) {
        const int length = cal->isLeapYear(y) ? 366 : 365;
        // The last day of a year plus one must be the first day of the next. The loop steps
        // through year 0, which counts as an ordinary year here.
        EXPECT_EQ(cal->toJulianDay(KelTime(y, length, true, KelTimeModifier::NONE, cal)) + 1,
                  cal->toJulianDay(KelTime(y + 1, 1, true, KelTimeModifier::NONE, cal)))
            << y;
    }
    EXPECT_TRUE(cal->isLeapYear(-4));
    EXPECT_FALSE(cal->isLeapYear(-100));
}

// Every day of a range of years goes to the next Julian day and comes back.
void roundTrip(AbstractKelCalendar* cal, int fromYear, int toYear) {
    // Starts one day early so that the first day of the range passes the same consecutive check as
    // the others.
    double previous = cal->toJulianDay(KelTime(fromYear, 1, true, KelTimeModifier::NONE, cal)) - 1;
    int failures = 0;
    // The limit is tested between years, so a bad year is reported in full before the walk stops.
    for (int y = fromYear; y <= toYear && failures < 5; ++y) {
        const int length = cal->getDaysToEndOfMonth(y, cal->getMonthsInYear());
        for (int n = 1; n <= length; ++n) {
            KelTime t(y, n, true, KelTimeModifier::NONE, cal);
            const double jd = cal->toJulianDay(t);
            const KelTime back = cal->fromJulianDay(jd);
            if (jd != previous + 1 || !(back == t) || back.getDateType() != KelDateType::DATE) {
                ADD_FAILURE() << cal->getKey() << " year " << y << " day " << n << " jd " << jd;
                ++failures;
            }
            // Updated after a failure too, so one jump is reported once and not again for each
            // later day.
            previous = jd;
        }
    }
}

TEST(FrenchCalendar, RoundTripYears1To4000) {
    roundTrip(french(), 1, 4000);
}

// The 4000-year rule holds in both directions, so conversions stay exact
// after year 4000.
TEST(FrenchCalendar, RoundTripBeyond4000) {
    // These ranges cross years 4000 and 8000, where a leap day too many would shift all that
    // follows.
    roundTrip(french(), 3999, 4002);
    roundTrip(french(), 7999, 8001);
    AbstractKelCalendar* cal = french();
    // A step of 7 shares no factor with 4, so the walk meets every place in the leap cycle. The
    // last day of the year shows a wrong length first.
    for (int y = 4001; y <= 20000; y += 7) {
        KelTime last(y, cal->isLeapYear(y) ? 366 : 365, true, KelTimeModifier::NONE, cal);
        ASSERT_EQ(cal->fromJulianDay(cal->toJulianDay(last)), last) << y;
    }
}

TEST(IndianCalendar, YearStartsAndMonths) {
    AbstractKelCalendar* cal = indian();
    // Indian years lag by 78: 1946 starts in 2024, a leap year, and so on 21 March, while 1945
    // starts on 22 March 2023. The last row is the day before the next year starts.
    struct Case {
        int year, month, day;
        int gYear, gMonth, gDay;
    } cases[] = {
        {1946, 1, 1, 2024, 3, 21},  {1945, 1, 1, 2023, 3, 22}, {1945, 2, 1, 2023, 4, 21},
        {1945, 1, 30, 2023, 4, 20}, {1, 1, 1, 79, 3, 22},      {1946, 12, 30, 2025, 3, 21},
    };
    for (const Case& c : cases) {
        const double jd = gregorian()->toJulianDay(dayTime(c.gYear, c.gMonth, c.gDay));
        EXPECT_EQ(cal->toJulianDay(dayTime(c.year, c.month, c.day, cal)), jd)
            << c.year << "/" << c.month;
        const KelTime back = cal->fromJulianDay(jd);
        EXPECT_EQ(back.getYear(), c.year);
        EXPECT_EQ(back.getMonth(), c.month);
        EXPECT_EQ(back.getDay(), c.day);
    }
    // The leap day goes to month 1, giving it 31 days instead of 30.
    EXPECT_EQ(cal->getDaysInMonth(1946, 1), 31);
    EXPECT_EQ(cal->getDaysInMonth(1945, 1), 30);
    EXPECT_EQ(cal->getDaysInMonth(1945, 6), 31);
    EXPECT_EQ(cal->getDaysInMonth(1945, 7), 30);
    EXPECT_EQ(cal->getDaysInMonth(1945, 13), 0);
    // 30 + 5 * 31 = 185 days in a common year. In leap year 1946 the seventh month ends at 31 +
    // 155 + 30 = 216.
    EXPECT_EQ(cal->getDaysToEndOfMonth(1945, 6), 185);
    EXPECT_EQ(cal->getDaysToEndOfMonth(1946, 7), 216);
    EXPECT_EQ(cal->getDaysToEndOfMonth(1945, 0), 0);
    EXPECT_EQ(cal->getMonthStartSeconds(1945, 2), 30 * 86400);
    EXPECT_EQ(cal->getMonthStartSeconds(1945, 13), -1);
    EXPECT_TRUE(cal->isLeapYear(1922));   // 2000
    EXPECT_FALSE(cal->isLeapYear(1822));  // 1900
    // The limit is the calendar's first Julian day, which lies well before its year 1.
    EXPECT_FALSE(cal->fromJulianDay(1721505.0).isDefined());
    EXPECT_TRUE(cal->fromJulianDay(1721506.0).isDefined());
    // 1 January 2000 was a Saturday.
    EXPECT_EQ(cal->fromJulianDay(2451545.0).getWeekDay(), 5);
}

TEST(IndianCalendar, Names) {
    AbstractKelCalendar* cal = indian();
    const char* days[] = {"Somav\xc3\xa3ra", "Ma\xc3\xb1galv\xc3\xa3", "Budhav\xc3\xa3ra",
                          "Guruv\xc3\xa3",   "Sukrav\xc3\xa3ra",       "Saniv\xc3\xa3ra",
                          "Ravi\xc3\xa3ra"};
    for (int i = 0; i < 7; ++i) {
        EXPECT_STREQ(cal->getDayName(i, frenchLanguage()), days[i]);
        EXPECT_STREQ(cal->getDayNames(0)[i], days[i]);
    }
    EXPECT_EQ(cal->getDayLabel(1, 0), std::wstring(L"Ma\u00f1galv\u00e3"));
    // Past the end, a day name is empty but a month name is "Undefined".
    EXPECT_STREQ(cal->getDayName(7, 0), "");
    EXPECT_STREQ(cal->getMonthName(0, 0), "Chaitra");
    EXPECT_STREQ(cal->getMonthName(11, 0), "Phalguna");
    EXPECT_STREQ(cal->getMonthName(12, 0), "Undefined");
    EXPECT_EQ(cal->getMonthLabel(8, 0), std::wstring(L"Agrahayana"));
    EXPECT_STREQ(cal->getMonthNames(0)[12], "Undefined");
}

TEST(IndianCalendar, RoundTripYears1To2999) {
    roundTrip(indian(), 1, 2999);
}

}  // namespace
