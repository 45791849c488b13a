/*
 * Checks the shortcut christianDayBound against the general day rounding of KelTime. timesOf
 * builds a broad set of times for one calendar, and the first test runs each through the shortcut
 * for both ends of the day. Where the shortcut accepts, its day must match getStartOf or getEndOf;
 * where it declines, the pair is skipped. A count of accepted bounds keeps the test from passing
 * because everything was declined. The second test pins single cases, refused and accepted.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kel/time/kfrench.h"
#include "kel/time/kindian.h"
#include "timetestutil.h"

namespace {

std::string describe(const KelTime& t) {
    return "year " + std::to_string(t.getYearField()) + " seconds " +
           std::to_string(t.getSeconds()) + " type " +
           std::to_string(static_cast<int>(t.getDateType())) + " calendar " +
           t.getCalendar()->getKey();
}

// The times of a calendar to bound: every precision, the first, middle and
// last day of each month, seconds inside a day and past the year's end, and
// years about leap rules, the missing year 0 and the limits of the fast way.
std::vector<KelTime> timesOf(AbstractKelCalendar* cal) {
    const int years[] = {-999999, -1000000, -401, -400, -101,   -100,    -5,
                         -4,      -2,       -1,   0,    1,      2,       3,
                         4,       99,       100,  400,  1500,   1582,    1700,
                         1900,    2000,     2023, 2024, 999999, 1000000, KEL_NO_YEAR};
    const KelTimeModifier modifiers[] = {KelTimeModifier::NONE, KelTimeModifier::ABOUT,
                                         KelTimeModifier::AFTER};
    std::vector<KelTime> times;
    int m = 0;
    for (int year : years) {
        // The qualifier changes once per year, not per time, so neighbouring years cover all three
        // without tripling the list.
        const KelTimeModifier modifier = modifiers[m++ % 3];
        times.emplace_back(year, 0, KelDateType::DATE_YEAR, modifier, cal);
        times.emplace_back(year, 200 * 86400 + 7, KelDateType::DATE_YEAR, modifier, cal);
        times.emplace_back(year, 0, KelDateType::DATE_CENTURY, modifier, cal);
        times.emplace_back(year, 0, KelDateType::NONE, modifier, cal);
        // 400 days lie past the end of a year of any length, so this month time has seconds that
        // belong to no month of its year.
        times.emplace_back(year, 400 * 86400, KelDateType::DATE_MONTH, modifier, cal);
        for (int month = 1; month <= cal->getMonthsInYear(); ++month) {
            const int start = cal->getMonthStartSeconds(year, month);
            const int days = cal->getDaysInMonth(year, month);
            times.emplace_back(year, static_cast<std::uint32_t>(start), KelDateType::DATE_MONTH,
                               modifier, cal);
            times.emplace_back(year, static_cast<std::uint32_t>(start + 86400 * (days / 2) + 3600),
                               KelDateType::DATE_MONTH, modifier, cal);
            // A 31-day month gives days 1, 16 and 31. A month of zero days would give day 0 here,
            // and day - 1 would turn negative before the unsigned cast, hence the skip below.
            for (int day : {1, days / 2 + 1, days}) {
                if (day < 1) continue;
                const std::uint32_t s = static_cast<std::uint32_t>(start + 86400 * (day - 1));
                times.emplace_back(year, s, KelDateType::DATE, modifier, cal);
                // 43210 seconds is 12:00:10, so this time has day precision but does not sit on
                // the start of its day.
                times.emplace_back(year, s + 43210, KelDateType::DATE, modifier, cal);
                times.emplace_back(year, s + 43210, KelDateType::DATE_TIME, modifier, cal);
            }
        }
    }
    return times;
}

TEST(ChristianDayBound, GivesTheGeneralRoundingsDayInEveryCalendar) {
    struct Case {
        AbstractKelCalendar* calendar;
        bool fast;
    };
    const Case cases[] = {{gregorian(), true},
                          {julian(), true},
                          {KelFrenchCalendar::getInstance(), false},
                          {KelIndianCalendar::getInstance(), false}};
    for (const Case& c : cases) {
        // Counts bounds, not times: 28 years with 12 months, two month times each and two ends
        // make 1344 candidates before the year times, so the limit of 1000 leaves room for years
        // that are declined.
        int taken = 0;
        for (const KelTime& time : timesOf(c.calendar)) {
            for (bool toStart : {true, false}) {
                KelTime day;
                if (!christianDayBound(time, toStart, day)) continue;
                if (time.getDateType() != KelDateType::DATE) ++taken;
                const KelTime general =
                    toStart ? time.getStartOf(KelTimeUnit::DAY) : time.getEndOf(KelTimeUnit::DAY);
                EXPECT_EQ(day, general) << describe(time) << (toStart ? " start" : " end") << ": "
                                        << describe(day) << " for " << describe(general);
                // Equality of times ignores the qualifier, so it needs its own check.
                EXPECT_EQ(day.getModifier(), general.getModifier()) << describe(time);
            }
        }
        // Months and years take the fast way in its calendars and no other; a
        // day is its own bound in every calendar.
        if (c.fast)
            EXPECT_GT(taken, 1000) << c.calendar->getKey();
        else
            EXPECT_EQ(taken, 0) << c.calendar->getKey();
    }
}

TEST(ChristianDayBound, LeavesOtherTimesToTheGeneralRounding) {
    KelTime day;
    // Year 0 does not exist in this reckoning, so its end is declined.
    EXPECT_FALSE(christianDayBound(
        KelTime(0, 0, KelDateType::DATE_YEAR, KelTimeModifier::NONE, gregorian()), false, day));
    EXPECT_FALSE(christianDayBound(centuryTime(19), true, day));
    EXPECT_FALSE(christianDayBound(dateTime(1789, 7, 14, 10, 0, 0), false, day));
    EXPECT_FALSE(christianDayBound(KelTime(), true, day));
    EXPECT_FALSE(christianDayBound(
        KelTime(KEL_NO_YEAR, 0, KelDateType::DATE_MONTH, KelTimeModifier::NONE, gregorian()), false,
        day));
    // Year -1 is astronomical year 0, a leap year, so February ends on the 29th. The assertion
    // stops the test before a day left unset could be read.
    ASSERT_TRUE(christianDayBound(monthTime(-1, 2), false, day));
    EXPECT_EQ(ymd(day), std::make_tuple(-1, 2, 29));
    ASSERT_TRUE(christianDayBound(yearTime(1900), false, day));
    EXPECT_EQ(ymd(day), std::make_tuple(1900, 12, 31));
}

}  // namespace
