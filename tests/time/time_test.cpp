/*
 * Pins the behaviour of KelTime: its codes and words, construction, derived parts, ordering,
 * subtraction, calendar conversion and printed form. A time is a year, seconds since the start of
 * that year, a precision, a qualifier and a calendar, and the tests mostly build one through the
 * helpers and read it back in another form. Precision decides which parts are present: a part
 * finer than it reads as -1 or 0. The stream test is the one that changes a shared output object,
 * and it releases it again before comparing the text.
 */
#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <vector>

#include "qycore/qyio.h"
#include "support/recmessenger.h"
#include "timetestutil.h"

namespace {

// Works on its own copy, so the tests can qualify a const time and keep the plain one for
// comparison.
KelTime withModifier(KelTime t, KelTimeModifier m) {
    t.setModifier(m);
    return t;
}

}  // namespace

TEST(KelTimeCodes, RanksAndSettingWords) {
    EXPECT_GT(timeUnitRank(KelTimeUnit::MILLENNIUM), timeUnitRank(KelTimeUnit::CENTURY));
    EXPECT_GT(timeUnitRank(KelTimeUnit::CENTURY), timeUnitRank(KelTimeUnit::FIFTY));
    EXPECT_GT(timeUnitRank(KelTimeUnit::FIFTY), timeUnitRank(KelTimeUnit::DECADE));
    EXPECT_GT(timeUnitRank(KelTimeUnit::DECADE), timeUnitRank(KelTimeUnit::YEAR));
    EXPECT_GT(timeUnitRank(KelTimeUnit::DAY), timeUnitRank(KelTimeUnit::HOUR));
    // A code that names no unit ranks 0 rather than failing.
    EXPECT_EQ(timeUnitRank(static_cast<KelTimeUnit>(7)), 0);
    // A decade has no precision of its own and falls back to that of a year.
    EXPECT_EQ(dateTypeOfUnit(KelTimeUnit::DECADE), KelDateType::DATE_YEAR);
    EXPECT_EQ(dateTypeOfUnit(KelTimeUnit::MILLENNIUM), static_cast<KelDateType>(14));
    // The settings word is spelled with one n, unlike the enumerator, so text that must match it
    // has to use this spelling.
    EXPECT_STREQ(timeUnitSettingName(KelTimeUnit::MILLENNIUM), "millenium");
    EXPECT_STREQ(timeUnitSettingName(static_cast<KelTimeUnit>(3)), "none");
    EXPECT_STREQ(timeModifierText(KelTimeModifier::ABOUT), "ar.");
    EXPECT_STREQ(timeModifierText(KelTimeModifier::OPEN), "");
    EXPECT_STREQ(timeModifierText(KelTimeModifier::DEATH), "death");
}

TEST(KelTimeValue, ConstructionAndDefinedness) {
    const KelTime undefined;
    EXPECT_FALSE(undefined.isDefined());
    EXPECT_EQ(undefined.getCalendar(), gregorian());
    EXPECT_EQ(undefined.getModifier(), KelTimeModifier::NONE);
    // Death and open carry a meaning without any date, so they alone make an empty time defined;
    // "about" needs a date to qualify.
    EXPECT_TRUE(withModifier(undefined, KelTimeModifier::DEATH).isDefined());
    EXPECT_TRUE(withModifier(undefined, KelTimeModifier::OPEN).isDefined());
    EXPECT_FALSE(withModifier(undefined, KelTimeModifier::ABOUT).isDefined());

    // With true the second argument is a day of the year, with false a month. Day 60 of 2000 is 31
    // + 29, the last of February; month 3 below starts after the same 60 days.
    const KelTime day(2000, 60, true, KelTimeModifier::NONE, gregorian());
    EXPECT_EQ(day.getDateType(), KelDateType::DATE);
    EXPECT_EQ(ymd(day), std::make_tuple(2000, 2, 29));
    const KelTime month(2000, 3, false, KelTimeModifier::NONE, julian());
    EXPECT_EQ(month.getDateType(), KelDateType::DATE_MONTH);
    EXPECT_EQ(month.getSeconds(), 60u * 86400);
    EXPECT_EQ(month.getCalendar(), julian());
    // Day 0 is held at the start of the year instead of wrapping to a huge unsigned number of
    // seconds.
    EXPECT_EQ(KelTime(2000, 0, true, KelTimeModifier::NONE, gregorian()).getSeconds(), 0u);
    const KelTime nullCalendar(5, 0, KelDateType::DATE_YEAR, KelTimeModifier::NONE, nullptr);
    EXPECT_EQ(nullCalendar.getCalendar(), gregorian());
}

TEST(KelTimeValue, YearsCenturiesAndDecades) {
    // A century time keeps the century number in its year field, and getYear turns it into the
    // first year: (21 - 1) * 100 + 1 = 2001. Before year 1 the count runs backwards, so century -1
    // starts in -100.
    EXPECT_EQ(centuryTime(21).getYear(), 2001);
    EXPECT_EQ(centuryTime(-1).getYear(), -100);
    EXPECT_EQ(centuryTime(21).getEndYear(), 2100);
    // Centuries end on the round year: 2000 is still in the 20th, 2001 opens the 21st. Negative
    // years mirror this, with -100 the far edge of century -1.
    EXPECT_EQ(yearTime(2000).getCentury(), 20);
    EXPECT_EQ(yearTime(2001).getCentury(), 21);
    EXPECT_EQ(yearTime(-1).getCentury(), -1);
    EXPECT_EQ(yearTime(-100).getCentury(), -1);
    EXPECT_EQ(yearTime(-101).getCentury(), -2);
    EXPECT_EQ(centuryTime(-3).getCentury(), -3);
    // For a single year the end is the following year, while for a century above it is the last
    // year inside it.
    EXPECT_EQ(yearTime(1995).getEndYear(), 1996);
    EXPECT_EQ(KelTime().getEndYear(), 0);
    // Decades run from a year ending in 1 to the round year, so 1991 to 2000 share number 200 and
    // 1990 belongs to 199.
    EXPECT_EQ(yearTime(2000).getDecade(), 200);
    EXPECT_EQ(yearTime(1991).getDecade(), 200);
    EXPECT_EQ(yearTime(1990).getDecade(), 199);
    EXPECT_EQ(yearTime(-1).getDecade(), -1);
    EXPECT_EQ(yearTime(-11).getDecade(), -2);
    // The last digit of the decade number: 1995 lies in decade 200 and gives 0, 1985 in decade 199
    // and gives 9.
    EXPECT_EQ(yearTime(1995).getDecadeOfCentury(), 0);
    EXPECT_EQ(yearTime(1985).getDecadeOfCentury(), 9);
    EXPECT_EQ(millenniumOfYear(2000), 2);
    EXPECT_EQ(millenniumOfYear(2001), 3);
    EXPECT_EQ(millenniumOfYear(-1000), -1);
    EXPECT_EQ(centuryOfYear(0), 0);
    // Astronomical reckoning has a year 0, so negative years move up by one: -1 becomes 0 and -44
    // becomes -43, in the Julian calendar too. Positive years stay as they are.
    EXPECT_EQ(yearTime(-1).getAstronomicalYear(), 0);
    EXPECT_EQ(yearTime(-44).getAstronomicalYear(), -43);
    EXPECT_EQ(yearTime(1995).getAstronomicalYear(), 1995);
    EXPECT_EQ(date(-44, 3, 15, julian()).getAstronomicalYear(), -43);
}

TEST(KelTimeValue, DayOfYearCountsWholeDays) {
    const auto at = [](std::uint32_t s) {
        return KelTime(2001, s, KelDateType::DATE_TIME, KelTimeModifier::NONE, nullptr);
    };
    // The day of the year counts from 1 and the day index from 0. Second 86399 is the last of day
    // 1, and 86400 opens day 2.
    EXPECT_EQ(at(0).getDayOfYear(), 1);
    EXPECT_EQ(at(86399).getDayOfYear(), 1);
    EXPECT_EQ(at(86400).getDayOfYear(), 2);
    EXPECT_EQ(at(86399).getDayIndex(), 0);
    // The last second of a common year is still 31 December.
    const KelTime last = at(365 * 86400 - 1);
    EXPECT_EQ(last.getDayOfYear(), 365);
    EXPECT_EQ(ymdhms(last), std::make_tuple(2001, 12, 31, 23, 59, 59));
    EXPECT_EQ(ymd(dateTime(2001, 1, 31, 23, 59, 59)), std::make_tuple(2001, 1, 31));
    // A year or century names no day, which is reported as -1 and not as index 0, the first of
    // January.
    EXPECT_EQ(yearTime(2001).getDayIndex(), -1);
    EXPECT_EQ(centuryTime(3).getDayIndex(), -1);
}

TEST(KelTimeValue, TimeOfDayFollowsThePrecision) {
    // The same seconds serve every case, so only the precision can change what getTimeOfDay gives.
    const std::uint32_t s = static_cast<std::uint32_t>(secondsOfYear(2000, 5, 6, 13, 14, 15));
    struct Case {
        KelDateType type;
        int h, m, sec;
    };
    const Case cases[] = {{KelDateType::DATE, -1, -1, -1},
                          {KelDateType::DATE_TIME_HOUR, 13, -1, -1},
                          {KelDateType::DATE_TIME_MINUTE, 13, 14, -1},
                          {KelDateType::DATE_TIME, 13, 14, 15}};
    for (const Case& c : cases) {
        int h, m, sec;
        KelTime(2000, s, c.type, KelTimeModifier::NONE, nullptr).getTimeOfDay(h, m, sec);
        EXPECT_EQ(std::make_tuple(h, m, sec), std::make_tuple(c.h, c.m, c.sec))
            << static_cast<int>(c.type);
    }
    // Parts passed as -1 count as zero, so five minutes alone make 300 seconds.
    EXPECT_EQ(secondsOfYear(2000, 1, 1, -1, 5, -1), 300);
    // Day 0 gives the same start as day 1, and day 2 starts one full day later.
    EXPECT_EQ(dayOfYearSeconds(0), 0);
    EXPECT_EQ(dayOfYearSeconds(2), 86400);
}

TEST(KelTimeValue, ComponentsNumbersAndFractions) {
    const KelTime t = dateTime(1995, 7, 16, 18, 30, 0);
    EXPECT_EQ(t.getComponent(KelTimeUnit::YEAR, true), 1995);
    // With false the year component is 1996, the value getEndYear gives for the year 1995.
    EXPECT_EQ(t.getComponent(KelTimeUnit::YEAR, false), 1996);
    EXPECT_EQ(t.getComponent(KelTimeUnit::MONTH), 7);
    // The day component counts from 0: 181 days to the end of June plus 15 make 196, though 16
    // July is day 197 of the year.
    EXPECT_EQ(t.getComponent(KelTimeUnit::DAY), 196);
    EXPECT_EQ(t.getComponent(KelTimeUnit::DECADE), 200);
    EXPECT_EQ(t.getComponent(KelTimeUnit::CENTURY), 20);
    EXPECT_EQ(t.getComponent(KelTimeUnit::MILLENNIUM), 2);
    // 39 counts the whole fifties passed (39 * 50 = 1950), whereas the century and millennium
    // components count from 1.
    EXPECT_EQ(t.getComponent(KelTimeUnit::FIFTY), 39);
    EXPECT_EQ(t.getComponent(KelTimeUnit::HOUR), 18);
    EXPECT_EQ(t.getComponent(KelTimeUnit::MINUTE), 30);
    EXPECT_EQ(t.getComponent(KelTimeUnit::SECOND), 0);
    EXPECT_EQ(date(1995, 1, 1).getComponent(KelTimeUnit::HOUR), -1);
    // The fraction uses whole days only; 18:30 adds nothing to 196 / 365.
    EXPECT_DOUBLE_EQ(t.toNumber(KelTimeUnit::YEAR), 1995 + 196 / 365.0);
    EXPECT_DOUBLE_EQ(t.toNumber(KelTimeUnit::MONTH), 1995 * 12.0);
    // Two full months precede 16 March, and the 15 days passed in it are divided by 30, which
    // gives 2.5.
    EXPECT_DOUBLE_EQ(date(2000, 3, 16).getFraction(KelTimeUnit::YEAR, KelTimeUnit::MONTH),
                     2 + 15 / 30.0);
    EXPECT_DOUBLE_EQ(monthTime(2000, 3).getFraction(KelTimeUnit::YEAR, KelTimeUnit::MONTH), 2.0);
    // Here the hour counts but not the minutes: 18:30 adds 18 / 24 to the 181 + 15 days.
    EXPECT_DOUBLE_EQ(t.getFraction(KelTimeUnit::YEAR, KelTimeUnit::DAY), 181 + 15 + 18 / 24.0);
    EXPECT_DOUBLE_EQ(t.getFraction(KelTimeUnit::MONTH, KelTimeUnit::DAY), 15 + 18 / 24.0);
    EXPECT_DOUBLE_EQ(t.getFraction(KelTimeUnit::YEAR, KelTimeUnit::HOUR), 0.0);
}

TEST(KelTimeComparison, OpenTimesComeLastAndOrderingIsStrictWeak) {
    const KelTime early = date(1000, 1, 1);
    const KelTime late = date(2000, 1, 1);
    // Its date is in year 1, so by date alone it would sort first; the qualifier has to outweigh
    // the date.
    const KelTime open = withModifier(date(1, 1, 1), KelTimeModifier::OPEN);
    EXPECT_TRUE(late < open);
    EXPECT_FALSE(open < late);
    EXPECT_FALSE(open < early);
    EXPECT_TRUE(open > late);
    EXPECT_FALSE(late > open);
    EXPECT_TRUE(early < late);
    EXPECT_TRUE(late > early);
    // Two open times compare by their dates.
    const KelTime open2 = withModifier(date(2, 1, 1), KelTimeModifier::OPEN);
    EXPECT_TRUE(open < open2);
    EXPECT_FALSE(open2 < open);
    // Irreflexive, and usable as map keys.
    EXPECT_FALSE(open < open);
    // The values number the keys in insertion order, so reading them back shows the sorted order:
    // early, late, open, open2.
    std::map<KelTime, int> keys{{open, 1}, {late, 2}, {early, 3}, {open2, 4}};
    std::vector<int> order;
    for (const auto& [k, v] : keys)
        order.push_back(v);
    EXPECT_EQ(order, (std::vector<int>{3, 2, 1, 4}));
}

TEST(KelTimeComparison, EqualityIgnoresTheQualifier) {
    EXPECT_EQ(date(2000, 1, 1), withModifier(date(2000, 1, 1), KelTimeModifier::ABOUT));
    // Precision is part of equality: the month and its first day share year and seconds yet
    // differ.
    EXPECT_NE(date(2000, 1, 1), monthTime(2000, 1));
    EXPECT_NE(date(2000, 1, 1), date(2000, 1, 1, julian()));
    // Ordering must ignore the qualifier as well, or two equal times could also be one less than
    // the other.
    EXPECT_FALSE(date(2000, 1, 1) < withModifier(date(2000, 1, 1), KelTimeModifier::ABOUT));
}

TEST(KelTimeComparison, CalendarsCompareThroughTheJulianDay) {
    const KelTime g = date(2000, 1, 1);
    const KelTime j = date(1999, 12, 25, julian());  // 7 January 2000 Gregorian
    EXPECT_TRUE(g < j);
    EXPECT_FALSE(j < g);
    EXPECT_TRUE(j > g);
    // The same day in both calendars: equivalent, then the time of day decides.
    const KelTime jSame = date(1999, 12, 19, julian());
    EXPECT_FALSE(g < jSame);
    EXPECT_FALSE(jSame < g);
    const KelTime noon = dateTime(2000, 1, 1, 12, 0, 0);
    const KelTime jEvening = dateTime(1999, 12, 19, 18, 0, 0, julian());
    // g has no time of day, and it still sorts before an evening on the same day.
    EXPECT_TRUE(g < jEvening);
    EXPECT_TRUE(noon < jEvening);
    EXPECT_FALSE(jEvening < noon);
    // Centuries compare by their first year.
    EXPECT_TRUE(centuryTime(19) < yearTime(1802));
    // The 19th century starts in 1801, so 1800 comes before it and 1802 after it.
    EXPECT_TRUE(yearTime(1800) < centuryTime(19));
}

TEST(KelTimeValue, DifferenceOfTwoTimes) {
    // 10 March is 68 days into 2001 and 20 December 354 days into the leap year 2000. As 68 - 354
    // is negative, a year of 366 days is borrowed, which leaves 0 years and 80 days.
    const KelTime d = date(2001, 3, 10) - date(2000, 12, 20);
    EXPECT_EQ(d.getYearField(), 0);
    EXPECT_EQ(d.getSeconds(), 80u * 86400);
    EXPECT_EQ(d.getDateType(), KelDateType::DATE);
    const KelTime d2 = date(2001, 3, 10) - date(2001, 12, 20);
    EXPECT_EQ(d2.getYearField(), -1);
    // Both dates lie in 2001, so the borrowed year has 365 days and the year field drops to -1.
    EXPECT_EQ(d2.getSeconds(), (68u - 353u + 365u) * 86400);

    // Collects what subtraction reports, so it has to exist before the calls below.
    RecordingMessenger messenger;
    const KelTime year = yearTime(1900);
    // An undefined side is no error: the other operand comes back unchanged, whichever side it is
    // on.
    EXPECT_EQ(KelTime() - year, year);
    EXPECT_EQ(year - KelTime(), year);
    EXPECT_TRUE(messenger.errors.empty());
    // A day minus a year has no common precision; the right operand is returned and one error is
    // reported.
    EXPECT_EQ(date(2000, 1, 5) - year, year);
    EXPECT_TRUE(messenger.messages.empty());
    EXPECT_TRUE(messenger.warnings.empty());
    ASSERT_EQ(messenger.errors.size(), 1u);
    EXPECT_EQ(messenger.errors[0], "KelTime operator-: left and right of two different type.");
}

TEST(KelTimeValue, ConvertingTheCalendarKeepsTheQualifier) {
    KelTime t = withModifier(dateTime(2000, 1, 1, 15, 0, 0), KelTimeModifier::BEFORE);
    // The Julian date is 13 days behind, so the conversion also has to move the year back to 1999.
    t.setCalendar(julian(), true);
    EXPECT_EQ(t.getCalendar(), julian());
    // The precision and the time of day stay.
    EXPECT_EQ(ymdhms(t), std::make_tuple(1999, 12, 19, 15, 0, 0));
    EXPECT_EQ(t.getDateType(), KelDateType::DATE_TIME);
    EXPECT_EQ(t.getModifier(), KelTimeModifier::BEFORE);
    // Without conversion only the calendar changes.
    KelTime u = date(2000, 1, 1);
    u.setCalendar(julian(), false);
    EXPECT_EQ(ymd(u), std::make_tuple(2000, 1, 1));
    // A null calendar selects the Gregorian one here, as it does in the constructor.
    u.setCalendar(nullptr, false);
    EXPECT_EQ(u.getCalendar(), gregorian());
    // A time without a date has no day to convert and stays without one.
    for (const KelTimeModifier m : {KelTimeModifier::NONE, KelTimeModifier::DEATH}) {
        KelTime none = withModifier(KelTime(), m);
        none.setCalendar(julian(), true);
        EXPECT_EQ(none.getCalendar(), julian());
        EXPECT_EQ(none.getDateType(), KelDateType::NONE);
        EXPECT_EQ(none.getModifier(), m);
        EXPECT_EQ(none.isDefined(), m == KelTimeModifier::DEATH);
    }
}

TEST(KelTimeValue, NowHasTheAskedPrecision) {
    KelTime t;
    t.setNow(KelDateType::DATE);
    EXPECT_EQ(t.getDateType(), KelDateType::DATE);
    // The clock gives no fixed value, so the test can only set a lower limit on the year and check
    // that finer parts are cut off.
    EXPECT_GE(t.getYear(), 2024);
    EXPECT_EQ(t.getSeconds() % 86400, 0u);
    t.setNow(KelDateType::DATE_CENTURY);
    EXPECT_EQ(t.getSeconds(), 0u);
    EXPECT_GE(t.getCentury(), 21);
    t.setNow(KelDateType::DATE_YEAR);
    EXPECT_EQ(t.getSeconds(), 0u);
}

TEST(KelTimeValue, NowIsCountedInTheTimesCalendar) {
    KelTime g;
    g.setNow(KelDateType::DATE);
    KelTime j(0, 0, KelDateType::NONE, KelTimeModifier::NONE, julian());
    j.setNow(KelDateType::DATE);
    EXPECT_EQ(j.getCalendar(), julian());
    // The two clocks may straddle midnight.
    const double apart = j.toJulianDay() - g.toJulianDay();
    EXPECT_TRUE(apart == 0 || apart == 1) << apart;
}

TEST(KelTimeValue, StreamForms) {
    std::ostringstream text;
    QyOstream* out = QYIO::out();
    // QYIO::out hands out a shared stream, so it must let go of the local text again before this
    // function ends.
    out->bind(&text);
    out->setThreshold(QyLevel::DEBUG);
    *out << KelTimeUnit::YEAR << " " << KelTimeUnit::MILLENNIUM << " "
         << static_cast<KelTimeUnit>(7) << "|"
         << withModifier(date(1945, 5, 12), KelTimeModifier::ABOUT) << "|" << date(1945, 5, 12)
         << "|" << withModifier(KelTime(), KelTimeModifier::DEATH) << "|"
         << KelTimeModifier::BEFORE;
    out->bind(nullptr);
    out->disable();
    // An unknown unit prints its number, a qualifier goes before its date, and a time with no date
    // prints the qualifier alone.
    EXPECT_EQ(text.str(), "YEAR MILLENNIUM UNKNOWN (7)|ar. 12/05/1945|12/05/1945|death|bef.");
}

// Converted to another calendar, a time keeps its precision and time of day,
// and the same instant is 0 apart across calendars.
TEST(KelTimeValue, ConvertingTheCalendarKeepsThePrecision) {
    AbstractKelCalendar* french = KelCalendar::get("french");
    struct Case {
        KelTime from;
        AbstractKelCalendar* to;
        std::tuple<int, int, int, int, int, int> expected;
    };
    // The seconds are passed as -1, which counts as zero in the sum; the precision then hides
    // them, so -1 is expected back.
    const KelTime minute(
        1995, static_cast<std::uint32_t>(secondsOfYear(1995, 7, 14, 12, 30, -1, nullptr)),
        KelDateType::DATE_TIME_MINUTE, KelTimeModifier::NONE, nullptr);
    const KelTime hour(1995,
                       static_cast<std::uint32_t>(secondsOfYear(1995, 7, 14, 12, -1, -1, nullptr)),
                       KelDateType::DATE_TIME_HOUR, KelTimeModifier::NONE, nullptr);
    const Case cases[] = {
        {minute, julian(), {1995, 7, 1, 12, 30, -1}},
        {hour, julian(), {1995, 7, 1, 12, -1, -1}},
        {dateTime(1995, 7, 14, 12, 30, 15), julian(), {1995, 7, 1, 12, 30, 15}},
        {date(1995, 7, 14), julian(), {1995, 7, 1, -1, -1, -1}},
        {monthTime(1995, 7), julian(), {1995, 7, 0, -1, -1, -1}},
        {yearTime(1995), julian(), {1995, 0, 0, -1, -1, -1}},
        {centuryTime(20), julian(), {1901, 0, 0, -1, -1, -1}},
        {dateTime(1794, 7, 27, 18, 0, 0), french, {2, 11, 9, 18, 0, 0}},
        {yearTime(1800), french, {8, 0, 0, -1, -1, -1}},
    };
    for (const Case& c : cases) {
        KelTime t(c.from);
        t.setCalendar(c.to, true);
        SCOPED_TRACE(static_cast<int>(c.from.getDateType()));
        EXPECT_EQ(t.getCalendar(), c.to);
        EXPECT_EQ(t.getDateType(), c.from.getDateType());
        // For a year taken into the French calendar only the year number is compared: year 8 was
        // running on 1 January 1800.
        if (c.to != french || t.getDateType() != KelDateType::DATE_YEAR)
            EXPECT_EQ(ymdhms(t), c.expected);
        else
            EXPECT_EQ(t.getYear(), std::get<0>(c.expected));
        // Lower ranks are finer, so this admits days and times of day. Months, years and centuries
        // are whole periods and are left out of the zero difference check.
        if (timeUnitRank(t.getDateType()) <= timeUnitRank(KelDateType::DATE)) {
            EXPECT_DOUBLE_EQ(t.difference(c.from, KelTimeUnit::HOUR), 0.0);
            EXPECT_DOUBLE_EQ(c.from.difference(t, KelTimeUnit::MINUTE), 0.0);
        }
        // And back again.
        t.setCalendar(gregorian(), true);
        // Equality covers precision and calendar, so coarse times must return exactly too, not
        // just to the same day.
        EXPECT_EQ(t, c.from);
    }
}
