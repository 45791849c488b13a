#include <gtest/gtest.h>

#include <string>

#include "kel/time/kfrench.h"
#include "kel/time/kindian.h"
#include "timetestutil.h"

namespace {

constexpr KelDateType kMillennium = static_cast<KelDateType>(14);

const KelTimeUnit kUnits[] = {KelTimeUnit::SECOND,    KelTimeUnit::MINUTE, KelTimeUnit::HOUR,
                              KelTimeUnit::DAY,       KelTimeUnit::MONTH,  KelTimeUnit::YEAR,
                              KelTimeUnit::DECADE,    KelTimeUnit::FIFTY,  KelTimeUnit::CENTURY,
                              KelTimeUnit::MILLENNIUM};

AbstractKelCalendar* french() {
    return KelFrenchCalendar::getInstance();
}
AbstractKelCalendar* indian() {
    return KelIndianCalendar::getInstance();
}

// The unit whose code is that of a precision.
KelTimeUnit unitOf(const KelDateType& type) {
    return static_cast<KelTimeUnit>(type);
}

std::string name(const KelTimeUnit& unit) {
    return timeUnitSettingName(unit);
}

// The instant that a time's fields give, at second precision; a century
// field stands for the century's first year.
KelTime instant(const KelTime& t) {
    if (t.getDateType() == KelDateType::DATE_CENTURY)
        return KelTime(t.getYear(), 0, KelDateType::DATE_TIME, KelTimeModifier::NONE,
                       t.getCalendar());
    return KelTime(t.getYearField(), t.getSeconds(), KelDateType::DATE_TIME, KelTimeModifier::NONE,
                   t.getCalendar());
}

// The period of the given precision that holds a time's instant, by the
// rounding of a second-precision time to a coarser unit.
KelTime periodOf(const KelTime& t, const KelDateType& type) {
    return instant(t).getStartOf(unitOf(type));
}

// What each coarse precision is stepped and rounded from: the start and the
// end of every unit of three instants, one of them just before year 1.
std::vector<KelTime> startsAndEnds(KelTimeUnit unit) {
    std::vector<KelTime> times;
    for (const KelTime& base :
         {dateTime(1995, 5, 12, 14, 35, 27), dateTime(-1995, 5, 12, 14, 35, 27),
          dateTime(-1, 12, 31, 23, 59, 59)}) {
        times.push_back(base.getStartOf(unit));
        times.push_back(base.getEndOf(unit));
    }
    return times;
}

std::string describe(const KelTime& t) {
    return "type " + std::to_string(static_cast<int>(t.getDateType())) + " field " +
           std::to_string(t.getYearField()) + " s " + std::to_string(t.getSeconds());
}

}  // namespace

// Every pair of precision and step unit: a coarse time moves as its instant
// would, then holds the period of its own (or, refined, the unit's) precision.
TEST(CoarseArithmetic, EveryPrecisionAndStepUnit) {
    for (const KelTimeUnit precision : kUnits)
        for (const KelTime& t : startsAndEnds(precision))
            for (const KelTimeUnit unit : kUnits)
                for (const bool refine : {false, true}) {
                    SCOPED_TRACE(name(precision) + " " + describe(t) + " + " + name(unit) +
                                 (refine ? " refined" : ""));
                    const bool finer = timeUnitRank(unit) < timeUnitRank(t.getDateType());
                    const KelDateType type =
                        refine && finer ? dateTypeOfUnit(unit) : t.getDateType();
                    KelTime moved(t);
                    moved.add(unit, 1, refine);
                    EXPECT_EQ(moved.getDateType(), type);
                    KelTime expected = instant(t);
                    expected.add(unit, 1, false);
                    EXPECT_EQ(periodOf(moved, type), periodOf(expected, type));
                    // A step at least as coarse as the precision always advances.
                    if (timeUnitRank(unit) >= timeUnitRank(type)) {
                        EXPECT_LT(periodOf(t, type), periodOf(moved, type));
                    }
                    KelTime back(moved);
                    back.add(unit, -1, refine);
                    EXPECT_EQ(periodOf(back, type), periodOf(t, type));
                }
}

// Widened to any finer unit, the start and the end of a coarse time stay in
// the period that the time holds.
TEST(CoarseArithmetic, RoundingToAFinerUnitStaysInThePeriod) {
    for (const KelTimeUnit precision : kUnits)
        for (const KelTime& t : startsAndEnds(precision))
            for (const KelTimeUnit unit : kUnits) {
                if (timeUnitRank(unit) >= timeUnitRank(t.getDateType())) continue;
                SCOPED_TRACE(name(precision) + " " + describe(t) + " to " + name(unit));
                const KelTime start = t.getStartOf(unit), end = t.getEndOf(unit);
                EXPECT_EQ(start.getDateType(), dateTypeOfUnit(unit));
                EXPECT_EQ(end.getDateType(), dateTypeOfUnit(unit));
                const KelTime period = periodOf(t, t.getDateType());
                EXPECT_EQ(periodOf(start, t.getDateType()), period);
                EXPECT_EQ(periodOf(end, t.getDateType()), period);
                EXPECT_FALSE(end < start);
            }
}

TEST(CoarseArithmetic, TheCasesThatWentWrong) {
    const KelTime millennium = yearTime(1995).getStartOf(KelTimeUnit::MILLENNIUM);
    ASSERT_EQ(millennium.getDateType(), kMillennium);
    // The next century, not a century field moved by 100.
    KelTime century(millennium);
    century.add(KelTimeUnit::CENTURY, 1, true);
    EXPECT_EQ(century.getDateType(), KelDateType::DATE_CENTURY);
    EXPECT_EQ(century.getYearField(), 12);
    // A tick loop from the start of a century advances.
    KelTime tick = yearTime(1995).getStartOf(KelTimeUnit::CENTURY);
    for (const KelTimeUnit unit : {KelTimeUnit::DECADE, KelTimeUnit::YEAR}) {
        KelTime t(tick);
        t.add(unit, 2, true);
        EXPECT_EQ(t.getDateType(), KelDateType::DATE_YEAR);
        EXPECT_EQ(t.getYear(), unit == KelTimeUnit::DECADE ? 1921 : 1903);
    }
    // The end of a millennium stays in it.
    const KelTime end = yearTime(1995).getEndOf(KelTimeUnit::MILLENNIUM);
    EXPECT_EQ(end.getEndOf(KelTimeUnit::YEAR).getYear(), 2000);
    EXPECT_EQ(end.getStartOf(KelTimeUnit::YEAR).getYear(), 1001);
}

// Month counts, month lengths and year lengths of the time's own calendar.
TEST(CoarseArithmetic, CalendarsOfOtherMonths) {
    // Thirteen French months make a year.
    const KelTime vendemiaire = date(3, 10, 1, french());
    KelTime later(vendemiaire);
    later.add(KelTimeUnit::MONTH, 13);
    EXPECT_EQ(ymd(later), std::make_tuple(4, 10, 1));
    EXPECT_DOUBLE_EQ(later.difference(vendemiaire, KelTimeUnit::MONTH), 13.0);
    EXPECT_DOUBLE_EQ(vendemiaire.difference(later, KelTimeUnit::MONTH), -13.0);
    // French years below 1 keep their complementary days when walked.
    struct Walk {
        KelTime from;
        int days;
        std::tuple<int, int, int> expected;
    };
    const Walk walks[] = {
        {date(-1, 1, 1, french()), -1, {-2, 13, 5}}, {date(-1, 1, 1, french()), -365, {-2, 1, 1}},
        {date(-4, 1, 1, french()), -1, {-5, 13, 5}}, {date(-4, 13, 6, french()), 1, {-3, 1, 1}},
        {date(-2, 13, 5, french()), 1, {-1, 1, 1}},  {date(-2, 1, 1, french()), 365, {-1, 1, 1}},
        {date(-1, 13, 5, french()), 1, {1, 1, 1}},
    };
    for (const Walk& w : walks) {
        KelTime t(w.from);
        t.addDays(w.days);
        EXPECT_EQ(ymd(t), w.expected) << w.from.getYear() << " " << w.days;
        EXPECT_DOUBLE_EQ(t.difference(w.from, KelTimeUnit::DAY), w.days);
    }
    // The end of a century is the last day of its last year.
    struct End {
        AbstractKelCalendar* calendar;
        int century;
        KelTimeUnit unit;
        std::tuple<int, int, int> expected;
    };
    const End ends[] = {
        {french(), 2, KelTimeUnit::DAY, {200, 13, 5}},
        {french(), 1, KelTimeUnit::DAY, {100, 13, 5}},
        // The French calendar gives the day of a month-precision time as well.
        {french(), 2, KelTimeUnit::MONTH, {200, 13, 1}},
        {indian(), 20, KelTimeUnit::DAY, {2000, 12, 30}},
        {indian(), 20, KelTimeUnit::MONTH, {2000, 12, 0}},
        {gregorian(), 20, KelTimeUnit::DAY, {2000, 12, 31}},
    };
    for (const End& e : ends) {
        const KelTime c(e.century, 0, KelDateType::DATE_CENTURY, KelTimeModifier::NONE, e.calendar);
        EXPECT_EQ(ymd(c.getEndOf(e.unit)), e.expected) << e.calendar->getKey() << " " << e.century;
    }
}

// Year 0 does not exist for centuries, fifties, millennia and durations either.
TEST(CoarseArithmetic, DifferencesAndDurationsSkipYearZero) {
    struct Case {
        int later;
        int earlier;
        KelTimeUnit unit;
        double expected;
    };
    const Case cases[] = {
        {1, -1, KelTimeUnit::CENTURY, 0.01},     {101, -100, KelTimeUnit::CENTURY, 2.0},
        {51, -50, KelTimeUnit::FIFTY, 2.0},      {1001, -1000, KelTimeUnit::MILLENNIUM, 2.0},
        {2001, 1801, KelTimeUnit::CENTURY, 2.0}, {-1, -101, KelTimeUnit::CENTURY, 1.0},
    };
    for (const Case& c : cases) {
        EXPECT_DOUBLE_EQ(yearTime(c.later).difference(yearTime(c.earlier), c.unit), c.expected)
            << c.later << " " << c.earlier << " " << name(c.unit);
        EXPECT_DOUBLE_EQ(yearTime(c.earlier).difference(yearTime(c.later), c.unit), -c.expected);
    }
    EXPECT_DOUBLE_EQ(centuryTime(1).difference(centuryTime(-1), KelTimeUnit::CENTURY), 1.0);
    EXPECT_EQ((yearTime(1) - yearTime(-1)).getYearField(), 1);
    EXPECT_EQ((yearTime(-1) - yearTime(1)).getYearField(), -1);
    EXPECT_EQ((yearTime(5) - yearTime(-5)).getYearField(), 9);
    EXPECT_EQ((centuryTime(1) - centuryTime(-1)).getYearField(), 1);
    const KelTime days = date(1, 1, 1) - date(-1, 12, 31);
    EXPECT_EQ(days.getYearField(), 0);
    EXPECT_EQ(days.getSeconds(), 86400u);
}

// Far below year 1 the French and Indian day counts are computed.
TEST(CoarseArithmetic, DayDifferencesFarBelowYearOne) {
    for (AbstractKelCalendar* cal : {french(), indian()}) {
        SCOPED_TRACE(cal->getKey());
        const KelTime from = date(-9000, 1, 1, cal), to = date(3, 1, 1, cal);
        double days = 0;
        for (int y = -9000; y < 3; ++y)
            if (y != 0) days += cal->getDaysToEndOfMonth(y, cal->getMonthsInYear());
        EXPECT_DOUBLE_EQ(to.difference(from, KelTimeUnit::DAY), days);
        EXPECT_DOUBLE_EQ(from.difference(to, KelTimeUnit::DAY), -days);
        // A stored year far out of any history.
        const KelTime far(-2000000000, 0, KelDateType::DATE, KelTimeModifier::NONE, cal);
        const double d = to.difference(far, KelTimeUnit::DAY);
        EXPECT_NEAR(d / 2000000002.0, 365.2425, 0.01);
    }
}

// The Indian calendar has no year 0 before its year 1 either.
TEST(CoarseArithmetic, IndianYearsBeforeOne) {
    AbstractKelCalendar* cal = indian();
    struct Case {
        int days;
        std::tuple<int, int, int> expected;
    };
    // Indian year -1 begins in the Gregorian year 78, a common year.
    const Case cases[] = {{-1, {-1, 12, 30}}, {-365, {-1, 1, 1}}, {-366, {-2, 12, 30}}};
    const KelTime one = date(1, 1, 1, cal);
    for (const Case& c : cases) {
        KelTime t(one);
        t.addDays(c.days);
        EXPECT_EQ(ymd(t), c.expected) << c.days;
        EXPECT_DOUBLE_EQ(t.difference(one, KelTimeUnit::DAY), c.days);
    }
    EXPECT_EQ(cal->fromJulianDay(cal->toJulianDay(one) - 1), date(-1, 12, 30, cal));
    // Every day from the calendar's first day to its year 2 comes back, none in a year 0.
    const double first = cal->getFirstJulianDay();
    EXPECT_EQ(cal->fromJulianDay(first).getYear(), -78);
    for (double jd = first; jd < cal->toJulianDay(date(2, 1, 1, cal)); ++jd) {
        const KelTime t = cal->fromJulianDay(jd);
        ASSERT_NE(t.getYear(), 0) << jd;
        ASSERT_EQ(cal->toJulianDay(t), jd) << jd;
    }
}

// An Indian year before 1 is historical, so its Christian-era year counts from
// the astronomical one: Indian -1 begins in 78, -78 in 1, -79 in 1 BC (0).
TEST(CoarseArithmetic, IndianAstronomicalYearsBeforeOne) {
    AbstractKelCalendar* cal = indian();
    for (int y = -300; y <= 300; ++y) {
        if (y == 0) continue;
        const KelTime first = date(y, 1, 1, cal);
        const KelTime same = gregorian()->fromJulianDay(first.toJulianDay());
        EXPECT_EQ(first.getAstronomicalYear(), same.getAstronomicalYear()) << y;
    }
    EXPECT_EQ(date(-1, 1, 1, cal).getAstronomicalYear(), 78);
    EXPECT_EQ(date(-78, 1, 1, cal).getAstronomicalYear(), 1);
    EXPECT_EQ(date(-79, 1, 1, cal).getAstronomicalYear(), 0);
    EXPECT_EQ(date(1, 1, 1, cal).getAstronomicalYear(), 79);
}
