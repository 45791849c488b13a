// The time scale band: divisions, ticks and labels at every level in every
// calendar, the centuries band, the grid, and the guards against a bad scale
// factor and far-away dates.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cctype>
#include <cstdio>
#include <string>
#include <vector>

#include "kel/draw/gevtable.h"
#include "kel/draw/gscene.h"
#include "kel/draw/gtimesc.h"
#include "kel/lang/kdict.h"
#include "kel/lang/kmlstr.h"
#include "kel/model/kapp.h"
#include "kel/model/kevent.h"
#include "kel/time/kcal.h"
#include "kel/time/kfrench.h"
#include "kel/time/kgcal.h"
#include "kel/time/kindian.h"
#include "kel/time/tslevel.h"
#include "support/recpainter.h"
#include "support/shippedlanguage.h"
#include "support/teststate.h"

namespace {

// Month names come from the shipped English dictionary.
const bool kDictionarySetUp = kel_test_support::everyCaseStartsWith(
    [] { kel_test_support::useShippedLanguage([] { return getLanguageId("en", false); }); });

AbstractKelCalendar* gregorian() {
    return KelGregorianCalendar::getInstance();
}
AbstractKelCalendar* julian() {
    return KelJulianCalendar::getInstance();
}
AbstractKelCalendar* french() {
    return KelFrenchCalendar::getInstance();
}
AbstractKelCalendar* indian() {
    return KelIndianCalendar::getInstance();
}

KelTime instant(int year, int month, int day, int hour = 0, int minute = 0, int second = 0,
                AbstractKelCalendar* cal = nullptr) {
    if (!cal) cal = gregorian();
    return KelTime(year, std::uint32_t(secondsOfYear(year, month, day, hour, minute, second, cal)),
                   KelDateType::DATE_TIME, KelTimeModifier::NONE, cal);
}

struct Level {
    const char* name;
    GTimeScaleLevel* (*get)();
};
const Level kLevels[] = {
    {"second", GTimeScaleLevel::secondLevel},
    {"quarter minute", GTimeScaleLevel::quarterMinuteLevel},
    {"minute", GTimeScaleLevel::minuteLevel},
    {"quarter hour", GTimeScaleLevel::quarterHourLevel},
    {"hour", GTimeScaleLevel::hourLevel},
    {"four hours", GTimeScaleLevel::fourHourLevel},
    {"day", GTimeScaleLevel::dayLevel},
    {"ten days", GTimeScaleLevel::tenDayLevel},
    {"month", GTimeScaleLevel::monthLevel},
    {"year", GTimeScaleLevel::yearLevel},
    {"decade", GTimeScaleLevel::decadeLevel},
    {"century", GTimeScaleLevel::centuryLevel},
};

// What the band drew, read back from the recorded calls.
struct Drawn {
    struct Text {
        std::string text;
        int x, y, width;
    };
    std::vector<int> ticks;            // x of every tick
    std::vector<Text> subLabels;       // sub-division labels
    std::vector<Text> divisionLabels;  // at y 0
    std::vector<Text> centuryLabels;   // centred in the centuries band
    std::vector<int> centuryMarks;     // x of every century mark
    std::vector<int> brackets;         // x of the left end of every bracket
    std::vector<int> gridColumns;      // x of every shaded column
};

struct Band {
    int width = 600;
    int sf = 12;
    bool grid = false;
    bool centuries = false;
    int windowHeight = 400;
    RecordingPainter* painter = narrowGlyphs(new RecordingPainter);
    GScene scene{nullptr, GPoint(), GPoint(600, 400), painter};

    // One pixel a character: every label fits, so these cases see where the
    // band puts them; the fitting has tests of its own.
    static RecordingPainter* narrowGlyphs(RecordingPainter* p) {
        p->charWidth = 1;
        return p;
    }

    Drawn paint(GTimeScaleLevel* level, const KelTime& first, int pass = 0) {
        const int height = centuries ? 50 : 30;
        const int per = level->getSubDivisionsPerDivision();
        GTimeScale scale(height, width, per * sf, 20, per, windowHeight, GColor(255, 204, 102),
                         grid, centuries, level, level->getDivisionUnit(), GFont());
        // As the event map does: the start of the visible range at the tick unit.
        scale.setFirstVisibleDate(first.getStartOf(level->getSubDivisionUnit()));
        scale.createResources(scene);
        painter->clear();
        scale.paint(scene, GPoint(), pass);
        return read(height);
    }

    Drawn read(int height) const {
        const int B = centuries ? height - 20 : height;
        Drawn d;
        for (const std::string& call : painter->calls) {
            int x0, y0, x1, y1;
            if (std::sscanf(call.c_str(), "drawLine (%d,%d)(%d,%d)", &x0, &y0, &x1, &y1) == 4) {
                if (x0 == x1 && y0 == B - 1 && y1 == B - 11) d.ticks.push_back(x0);
                if (x0 == x1 && y0 == B - 1 && y1 == height) d.centuryMarks.push_back(x0);
                if (y0 == 15 && y1 == 15) d.brackets.push_back(x0);
            } else if (call.rfind("drawText \"", 0) == 0) {
                const std::size_t close = call.find('"', 10);
                Drawn::Text t{call.substr(10, close - 10), 0, 0, 0};
                if (std::sscanf(call.c_str() + close + 1, " (%d,%d) w=%d", &t.x, &t.y, &t.width) !=
                    3)
                    continue;
                if (t.y == 0)
                    d.divisionLabels.push_back(t);
                else if (t.y == B - 10)
                    d.subLabels.push_back(t);
                else
                    d.centuryLabels.push_back(t);
            } else if (std::sscanf(call.c_str(), "drawRectangle (%d,%d)", &x0, &y0) == 2 &&
                       y0 == height + 1) {
                d.gridColumns.push_back(x0);
            }
        }
        return d;
    }
};

// Every number in a call.
std::vector<long long> numbersOf(const std::string& call) {
    std::vector<long long> out;
    const char* p = call.c_str();
    while (*p) {
        if ((*p == '-' && std::isdigit(static_cast<unsigned char>(p[1]))) ||
            std::isdigit(static_cast<unsigned char>(*p))) {
            char* end = nullptr;
            out.push_back(std::strtoll(p, &end, 10));
            p = end;
        } else {
            ++p;
        }
    }
    return out;
}

std::vector<std::string> texts(const std::vector<Drawn::Text>& list) {
    std::vector<std::string> out;
    for (const auto& t : list)
        out.push_back(t.text);
    return out;
}

// Every level, every calendar, around the start of the era and elsewhere: the
// first tick at the left edge is the first visible date, the ticks follow
// each other by whole sub-divisions, and every division has a label of its
// own (the divisions advance).
TEST(TimeScale, EveryLevelInEveryCalendar) {
    struct Base {
        int year, month, day, hour, minute, second;
    };
    const Base bases[] = {{1995, 5, 12, 14, 35, 27}, {-1, 12, 30, 23, 59, 59},
                          {1, 1, 1, 0, 0, 0},        {-1995, 3, 4, 5, 6, 7},
                          {3, 13, 2, 1, 2, 3},       {12000, 2, 1, 0, 0, 0}};
    AbstractKelCalendar* calendars[] = {gregorian(), julian(), french(), indian()};
    for (AbstractKelCalendar* cal : calendars) {
        for (const Level& lv : kLevels) {
            GTimeScaleLevel* level = lv.get();
            for (const Base& b : bases) {
                const int month = std::min(b.month, cal->getMonthsInYear());
                const int day = std::min(b.day, cal->getDaysInMonth(b.year, month));
                const KelTime base = instant(b.year, month, day, b.hour, b.minute, b.second, cal);
                if (!base.isDefined()) continue;
                // Two labelled ticks after the start of a division.
                const KelTimeUnit sub = level->getSubDivisionUnit();
                KelTime start = base.getStartOf(sub);
                start.round(level->getDivisionUnit(), true, false);
                KelTime first(start);
                first.add(sub, 2 * level->getSubDivisionStep(), false);
                // Too short a division (the French complementary days at the
                // ten-day level) has no third tick.
                if (first.getStartOf(sub).round(level->getDivisionUnit(), true, false) != start)
                    continue;
                SCOPED_TRACE(std::string(lv.name) + " " + cal->getKey() + " " +
                             RecordingPainter::narrow(first.format("SADYYYY/MM/DD HH24:MI:SS")));
                Band band;
                const Drawn d = band.paint(level, first);
                ASSERT_FALSE(d.ticks.empty());
                EXPECT_EQ(d.ticks.front(), 0);
                ASSERT_FALSE(d.subLabels.empty());
                EXPECT_EQ(d.subLabels.front().text,
                          RecordingPainter::narrow(
                              first.getStartOf(sub).format(level->getSubDivisionFormat())));
                for (std::size_t i = 1; i < d.ticks.size(); ++i) {
                    const int gap = d.ticks[i] - d.ticks[i - 1];
                    EXPECT_GT(gap, 0);
                    // Thirds of a month stand as far apart as their days.
                    if (level != GTimeScaleLevel::tenDayLevel()) {
                        EXPECT_EQ(gap % band.sf, 0) << "gap " << gap;
                    }
                }
                EXPECT_LE(d.ticks.back(), band.width);
                ASSERT_GE(d.divisionLabels.size(), 1u);
                for (std::size_t i = 1; i < d.divisionLabels.size(); ++i)
                    EXPECT_NE(d.divisionLabels[i].text, d.divisionLabels[i - 1].text);
                // The division brackets start one pixel right of the division
                // start: the first division began two ticks left of the edge.
                EXPECT_EQ(d.brackets.front(), -2 * band.sf + 1);
            }
        }
    }
}

// The texts at each level, in the Gregorian calendar.
TEST(TimeScale, LabelsAtEveryLevel) {
    struct Case {
        GTimeScaleLevel* (*level)();
        KelTime first;
        int firstDivisionX;
        std::vector<std::string> divisions;
        std::vector<std::string> firstTicks;
    };
    const KelTime t = instant(1995, 5, 12, 14, 37, 27);
    const std::vector<Case> cases = {
        {GTimeScaleLevel::secondLevel,
         t,
         -27 * 12,
         {"1995/05/12 14:37", "1995/05/12 14:38"},
         {"27", "28", "29"}},
        // Ticks stand where objects of their dates start: 14:37:00 is 27
        // seconds, 1.8 quarter-minutes, left of the edge; 14:37:15 lies left.
        {GTimeScaleLevel::quarterMinuteLevel, t, -21, {"1995/05/12 14:37"}, {"30", "45", "00"}},
        {GTimeScaleLevel::minuteLevel, t, -37 * 12, {"1995/05/12 14"}, {"37", "38"}},
        // 37 minutes past the hour, 2.47 quarters: 14:30 lies left of the edge.
        {GTimeScaleLevel::quarterHourLevel,
         t,
         -29,
         {"1995/05/12 14", "1995/05/12 15"},
         {"45", "00", "15"}},
        {GTimeScaleLevel::hourLevel, t, -14 * 12, {"1995/05/12"}, {"14", "15"}},
        {GTimeScaleLevel::fourHourLevel, t, -42, {"1995/05/12", "1995/05/13"}, {"16", "20"}},
        {GTimeScaleLevel::dayLevel, t, -11 * 12, {"May AD 1995", "June AD 1995"}, {"12", "13"}},
        // 11 days, 1.1 sub-divisions, after 1 May; the 11th lies left.
        {GTimeScaleLevel::tenDayLevel, t, -13, {"May AD 1995", "June AD 1995"}, {"21", "01"}},
        {GTimeScaleLevel::monthLevel, t, -4 * 12, {"AD 1995", "AD 1996"}, {"M", "J", "J"}},
        // 1995 lies in the decade 1991-2000, named 1990.
        {GTimeScaleLevel::yearLevel, t, -4 * 12, {"AD 1990", "AD 2000"}, {"95", "96"}},
        {GTimeScaleLevel::decadeLevel, t, -9 * 12, {"AD XX", "AD XXI"}, {"10th", " 1st"}},
        {GTimeScaleLevel::centuryLevel,
         t,
         -9 * 12,
         {"MIL AD II", "MIL AD III"},
         {"AD XX", "AD XXI"}},
    };
    for (const Case& c : cases) {
        GTimeScaleLevel* level = c.level();
        SCOPED_TRACE(level->getDivisionFormat() + " / " + level->getSubDivisionFormat());
        Band band;
        const Drawn d = band.paint(level, c.first);
        ASSERT_GE(d.brackets.size(), c.divisions.size());
        EXPECT_EQ(d.brackets.front(), c.firstDivisionX + 1);
        const auto divisions = texts(d.divisionLabels);
        EXPECT_EQ(
            std::vector<std::string>(divisions.begin(), divisions.begin() + c.divisions.size()),
            c.divisions);
        const auto ticks = texts(d.subLabels);
        ASSERT_GE(ticks.size(), c.firstTicks.size());
        EXPECT_EQ(std::vector<std::string>(ticks.begin(), ticks.begin() + c.firstTicks.size()),
                  c.firstTicks);
    }
}

// The year level of the worked example: 1905 with scale factor 12.
TEST(TimeScale, YearLevelCallsInOrder) {
    Band band;
    band.width = 120;
    band.painter->clear();
    const Drawn d = band.paint(GTimeScaleLevel::yearLevel(), instant(1905, 6, 1));
    const auto& calls = band.painter->calls;
    ASSERT_GE(calls.size(), 8u);
    EXPECT_EQ(calls[0], "selectPen 201");
    EXPECT_EQ(calls[1], "selectBrush 200");
    EXPECT_EQ(calls[2], "drawRectangle (0,20)(119,29) filled");
    EXPECT_EQ(calls[3], "selectPen 10");
    EXPECT_EQ(calls[4], "drawLine (0,29)(120,29)");
    EXPECT_EQ(calls[5], "selectFont -1");
    EXPECT_EQ(calls[6], "drawLine (71,15)(71,18)");  // right end of the bracket: -48 + 120 - 1
    EXPECT_EQ(calls[7], "drawLine (-47,15)(-47,18)");
    EXPECT_EQ(calls[8], "drawLine (-47,15)(71,15)");
    // Each label is measured first: it is drawn only where it fits.
    EXPECT_EQ(calls[9], "getTextExtent \"AD 1900\" -1");
    EXPECT_EQ(calls[10],
              "drawText \"AD 1900\" (0,0) w=71 h=-1 f=1 bg=RGB(255,255,255) view transparent");
    EXPECT_EQ(calls[11], "selectFont 1001");
    EXPECT_EQ(calls[12], "drawLine (0,29)(0,19)");
    EXPECT_EQ(calls[13], "getTextExtent \"05\" 1001");
    EXPECT_EQ(calls[14],
              "drawText \"05\" (1,20) w=71 h=-1 f=0 bg=RGB(255,255,255) view transparent");
    EXPECT_EQ(d.ticks, (std::vector<int>{0, 12, 24, 36, 48, 60, 72, 84, 96, 108, 120}));
    EXPECT_EQ(texts(d.subLabels), (std::vector<std::string>{"05", "06", "07", "08", "09", "10",
                                                            "11", "12", "13", "14", "15"}));
    EXPECT_EQ(texts(d.divisionLabels), (std::vector<std::string>{"AD 1900", "AD 1910"}));
    EXPECT_EQ(calls.back(), "selectFont -1");
    // Pass 1 draws nothing.
    EXPECT_TRUE(band.paint(GTimeScaleLevel::yearLevel(), instant(1905, 6, 1), 1).ticks.empty());
    EXPECT_TRUE(band.painter->calls.empty());
}

// No year 0: the decade before year 1 runs from 10 BC to 1 BC and is named
// after its end; the one after it starts in year 1.
TEST(TimeScale, AcrossTheStartOfTheEra) {
    Band band;
    band.width = 240;
    const Drawn years = band.paint(GTimeScaleLevel::yearLevel(), instant(-10, 1, 1));
    // The decade starting at the right edge has no room for its name.
    EXPECT_EQ(texts(years.divisionLabels), (std::vector<std::string>{"1 BC", "AD 1"}));
    ASSERT_GE(years.ticks.size(), 21u);
    EXPECT_EQ(years.ticks[10], 120);  // year 1 right after 1 BC
    EXPECT_EQ(years.subLabels[9].text, "-1");
    EXPECT_EQ(years.subLabels[10].text, "01");

    const Drawn days = band.paint(GTimeScaleLevel::dayLevel(), instant(-1, 12, 30));
    EXPECT_EQ(texts(days.divisionLabels),
              (std::vector<std::string>{"December 1 BC", "January AD 1"}));
    EXPECT_EQ(texts(days.subLabels)[0], "30");
    EXPECT_EQ(texts(days.subLabels)[2], "01");

    // At the hour level a day before year 1 is named after itself.
    const Drawn hours = band.paint(GTimeScaleLevel::hourLevel(), instant(-1, 12, 31, 22));
    EXPECT_EQ(texts(hours.divisionLabels), (std::vector<std::string>{"-1/12/31", "1/01/01"}));

    const Drawn decades = band.paint(GTimeScaleLevel::decadeLevel(), instant(-15, 1, 1));
    EXPECT_EQ(texts(decades.divisionLabels)[0], "I BC");
    EXPECT_EQ(texts(decades.divisionLabels)[1], "AD I");

    const Drawn centuries = band.paint(GTimeScaleLevel::centuryLevel(), instant(-150, 1, 1));
    EXPECT_EQ(texts(centuries.subLabels)[0], "II BC");
    EXPECT_EQ(texts(centuries.subLabels)[1], "I BC");
    EXPECT_EQ(texts(centuries.subLabels)[2], "AD I");
}

// Each month is as wide as it has days; the French complementary days make a
// division of five or six days, and at the ten-day level hold one tick.
TEST(TimeScale, MonthsOfTheirOwnLength) {
    Band band;
    band.sf = 10;
    band.width = 900;
    const Drawn feb = band.paint(GTimeScaleLevel::dayLevel(), instant(1900, 2, 1));
    ASSERT_GE(feb.brackets.size(), 2u);
    EXPECT_EQ(feb.brackets[1], 28 * 10 + 1);
    EXPECT_EQ(feb.ticks[27], 270);
    EXPECT_EQ(feb.ticks[28], 280);  // the 1st of March
    EXPECT_EQ(feb.subLabels[28].text, "01");

    // French year 3 has six complementary days, year 4 five.
    for (int year : {3, 4}) {
        const int days = year == 3 ? 6 : 5;
        const Drawn fr =
            band.paint(GTimeScaleLevel::dayLevel(), instant(year, 13, 1, 0, 0, 0, french()));
        SCOPED_TRACE(year);
        ASSERT_GE(fr.brackets.size(), 2u);
        EXPECT_EQ(fr.brackets[1], days * 10 + 1);
        EXPECT_EQ(fr.subLabels[days - 1].text, days == 6 ? "06" : "05");
        EXPECT_EQ(fr.subLabels[days].text, "01");
        EXPECT_EQ(fr.ticks[days], days * 10);

        const Drawn ten =
            band.paint(GTimeScaleLevel::tenDayLevel(), instant(year, 12, 1, 0, 0, 0, french()));
        // 1, 11, 21 of Fructidor, 1 of the complementary days, 1 of Vendemiaire.
        const auto tenTexts = texts(ten.subLabels);
        ASSERT_GE(tenTexts.size(), 5u);
        EXPECT_EQ(std::vector<std::string>(tenTexts.begin(), tenTexts.begin() + 5),
                  (std::vector<std::string>{"01", "11", "21", "01", "01"}));
        // The complementary days are a tenth of a sub-division each wide.
        EXPECT_EQ(std::vector<int>(ten.ticks.begin(), ten.ticks.begin() + 5),
                  (std::vector<int>{0, 10, 20, 30, 30 + days}));
    }
}

// The French year has thirteen months at the month level, the complementary
// days the last: the axis keeps pace with the dates of the events below it.
TEST(TimeScale, FrenchYearOfThirteenMonths) {
    Band band;
    band.width = 13 * 12 + 12;
    const Drawn d = band.paint(GTimeScaleLevel::monthLevel(), instant(3, 1, 1, 0, 0, 0, french()));
    ASSERT_GE(d.brackets.size(), 2u);
    EXPECT_EQ(d.brackets[1], 13 * 12 + 1);
    ASSERT_EQ(d.ticks.size(), 15u);
    EXPECT_EQ(d.ticks[12], 144);
    EXPECT_EQ(d.ticks[13], 156);
    EXPECT_EQ(texts(d.divisionLabels), (std::vector<std::string>{"AD 3", "AD 4"}));
}

// The centuries band at the year level: the division that starts in 1901
// marks the end of the 19th century; the one past the right edge names the 20th.
TEST(TimeScale, CenturiesBand) {
    Band band;
    band.centuries = true;
    band.width = 300;
    const Drawn d = band.paint(GTimeScaleLevel::yearLevel(), instant(1885, 1, 1));
    // 1881 starts at -48, 1891 at 72, 1901 at 192.
    EXPECT_EQ(d.centuryMarks, (std::vector<int>{192}));
    ASSERT_EQ(d.centuryLabels.size(), 2u);
    EXPECT_EQ(d.centuryLabels[0].text, "XIX");
    EXPECT_EQ(d.centuryLabels[0].x, 96);
    EXPECT_EQ(d.centuryLabels[0].y, 31);
    EXPECT_EQ(d.centuryLabels[1].text, "XX");
    EXPECT_EQ(d.centuryLabels[1].x, 192 + (300 - 192) / 2);
    // The axis keeps rows 0 to 29 and its ticks end on row 29.
    EXPECT_EQ(d.ticks.front(), 0);
    const auto& calls = band.painter->calls;
    EXPECT_EQ(calls[3], "selectPen 203");
    EXPECT_EQ(calls[5], "drawRectangle (0,31)(299,49) filled");
    EXPECT_EQ(calls[7], "drawLine (0,49)(299,49)");

    // Before the era: the mark at 100 BC ends the 2nd century BC.
    const Drawn bc = band.paint(GTimeScaleLevel::yearLevel(), instant(-115, 1, 1));
    ASSERT_FALSE(bc.centuryLabels.empty());
    EXPECT_EQ(bc.centuryLabels[0].text, "-II");
    EXPECT_EQ(bc.centuryLabels.back().text, "-I");

    // A division that ends exactly at the width leaves the rightmost label
    // to the next one, which starts there.
    band.width = 120 - 48;
    const Drawn edge = band.paint(GTimeScaleLevel::yearLevel(), instant(1905, 1, 1));
    ASSERT_EQ(edge.centuryLabels.size(), 1u);
    EXPECT_EQ(edge.centuryLabels[0].text, "XX");
    EXPECT_EQ(edge.centuryLabels[0].x, 36);
}

// Odd columns are shaded; at the day level by the Julian day, so a day keeps
// its shade when the view scrolls by one day.
TEST(TimeScale, Grid) {
    Band band;
    band.grid = true;
    band.width = 120;
    const Drawn years = band.paint(GTimeScaleLevel::yearLevel(), instant(1901, 1, 1));
    EXPECT_EQ(years.gridColumns, (std::vector<int>{12, 36, 60, 84, 108}));
    EXPECT_EQ(band.painter->only("drawRectangle (12,31)")[0],
              "drawRectangle (12,31)(24,430) filled");

    // The columns of 13 May and later, seen from 12 May and from 13 May.
    const Drawn day1 = band.paint(GTimeScaleLevel::dayLevel(), instant(1995, 5, 12));
    const Drawn day2 = band.paint(GTimeScaleLevel::dayLevel(), instant(1995, 5, 13));
    std::vector<int> shifted;
    for (int x : day1.gridColumns)
        if (x >= 12) shifted.push_back(x - 12);
    std::vector<int> seen;
    for (int x : day2.gridColumns)
        if (x <= 120 - 12) seen.push_back(x);
    EXPECT_FALSE(seen.empty());
    EXPECT_EQ(shifted, seen);
    // The same date stays shaded across a month change.
    const Drawn endOfMonth = band.paint(GTimeScaleLevel::dayLevel(), instant(1995, 5, 31));
    ASSERT_GE(endOfMonth.gridColumns.size(), 2u);
    EXPECT_EQ(endOfMonth.gridColumns[1] - endOfMonth.gridColumns[0], 24);
}

// A scale factor of 0 or below from a workspace file is taken as 1: the loop
// ends and the ticks stand one pixel apart.
TEST(TimeScale, ScaleFactorBelowOne) {
    for (int sf : {0, -5, -2147483647}) {
        Band band;
        band.sf = sf;
        band.width = 50;
        for (const Level& lv : kLevels) {
            SCOPED_TRACE(std::string(lv.name) + " sf " + std::to_string(sf));
            const int per = lv.get()->getSubDivisionsPerDivision();
            GTimeScale scale(30, 50, per * (sf < -1000 ? -1000 : sf), 20, per, 400, GColor(1, 2, 3),
                             false, false, lv.get(), lv.get()->getDivisionUnit(), GFont());
            EXPECT_EQ(scale.getSubDivisionWidth(), 1);
            scale.setFirstVisibleDate(
                instant(1995, 5, 12).getStartOf(lv.get()->getSubDivisionUnit()));
            band.painter->clear();
            scale.paint(band.scene, GPoint(), 0);
            const Drawn d = band.read(30);
            ASSERT_FALSE(d.ticks.empty());
            EXPECT_LE(d.ticks.back(), 50);
            for (std::size_t i = 1; i < d.ticks.size(); ++i)
                EXPECT_GE(d.ticks[i] - d.ticks[i - 1], 1);
        }
    }
    // Nor does a level without sub-divisions divide by zero.
    GTimeScale scale(30, 50, 120, 20, 0, 400, GColor(1, 2, 3), false, false,
                     GTimeScaleLevel::yearLevel(), KelTimeUnit::DECADE, GFont());
    EXPECT_EQ(scale.getSubDivisionWidth(), 120);
}

// Far-away dates and huge scale factors: every position that reaches the
// painter lies within the safe range, and the loop ends.
TEST(TimeScale, FarAwayDatesStayInTheSafeRange) {
    const KelTime far[] = {instant(-2000000000, 1, 1), instant(2000000000, 12, 31, 23, 59, 59),
                           instant(-4713, 1, 1), instant(12345, 6, 7, 8, 9, 10)};
    for (const KelTime& first : far) {
        for (const Level& lv : kLevels) {
            for (int sf : {12, 1 << 24}) {
                SCOPED_TRACE(std::string(lv.name) + " sf " + std::to_string(sf) + " year " +
                             std::to_string(first.getYear()));
                Band band;
                band.sf = sf;
                band.centuries = true;
                band.grid = true;
                const Drawn d = band.paint(lv.get(), first);
                // The Roman numerals of such centuries are too long for any
                // box and left out; the divisions are still drawn.
                EXPECT_FALSE(d.brackets.empty());
                for (const std::string& call : band.painter->calls) {
                    if (call.rfind("draw", 0) != 0) continue;
                    // The coordinates, and the box width of a text.
                    const std::size_t from = call.find('(');
                    const std::size_t to = call.find(" h=");
                    for (long long v :
                         numbersOf(call.substr(from, to == std::string::npos ? to : to - from)))
                        EXPECT_LE(std::llabs(v), GTimeScale::PIXEL_LIMIT) << call;
                }
            }
        }
    }
}

// A first date coarser than the ticks (a century at the decade level) would
// not move by them: the band starts from its first tick.
TEST(TimeScale, FirstDateCoarserThanTheTicks) {
    Band band;
    band.width = 120;
    GTimeScale scale(30, 120, 10 * 12, 20, 10, 400, GColor(1, 2, 3), false, false,
                     GTimeScaleLevel::decadeLevel(), KelTimeUnit::CENTURY, GFont());
    scale.setFirstVisibleDate(
        KelTime(20, 0, KelDateType::DATE_CENTURY, KelTimeModifier::NONE, gregorian()));
    scale.paint(band.scene, GPoint(), 0);
    const Drawn d = band.read(30);
    // The century starting at the right edge has no room for its name.
    EXPECT_EQ(texts(d.divisionLabels), (std::vector<std::string>{"AD XX"}));
    const auto ticks = texts(d.subLabels);
    ASSERT_EQ(ticks.size(), 11u);
    EXPECT_EQ(ticks[0], " 1st");
    EXPECT_EQ(ticks[1], " 2nd");
    EXPECT_EQ(ticks[9], "10th");
    EXPECT_EQ(ticks[10], " 1st");
}

TEST(TimeScale, Resources) {
    RecordingPainter* painter = new RecordingPainter;
    GScene scene(nullptr, GPoint(), GPoint(100, 100), painter);
    GTimeScale scale(30, 100, 120, 20, 10, 400, GColor(255, 204, 102), false, false,
                     GTimeScaleLevel::yearLevel(), KelTimeUnit::DECADE, GFont());
    scale.createResources(scene);
    EXPECT_EQ(painter->pen(201), "RGB(255,204,102)");
    EXPECT_EQ(painter->brush(200), "RGB(255,204,102)");
    EXPECT_EQ(painter->pen(10), "RGB(0,0,0)");
    EXPECT_EQ(painter->pen(203), "RGB(178,178,178)");
    EXPECT_EQ(painter->brush(204), "RGB(178,178,178)");
    EXPECT_EQ(painter->brush(114), "RGB(221,221,221)");
    EXPECT_EQ(painter->pen(115), "RGB(221,221,221)");
    EXPECT_EQ(painter->pen(202), "RGB(111,111,111) dotted");
    EXPECT_NE(painter->font(1001), "?");
    scale.deleteResources(scene);
    for (int id : {201, 10, 203, 202, 115})
        EXPECT_EQ(painter->pen(id), "?");
    for (int id : {200, 204, 114})
        EXPECT_EQ(painter->brush(id), "?");
    EXPECT_EQ(painter->font(1001), "?");
    // Without a first date only the band and its base line are drawn.
    painter->clear();
    scale.paint(scene, GPoint(), 0);
    EXPECT_EQ(painter->calls.size(), 5u);
}

}  // namespace

namespace {

// The dates of the ticks the band should draw, from the division holding the
// first date on, as the calendar walks them.
std::vector<KelTime> tickDates(GTimeScaleLevel* level, const KelTime& first, int count) {
    std::vector<KelTime> out;
    KelTime R(first);
    R.round(level->getDivisionUnit(), true, false);
    const KelTimeUnit sub = level->getSubDivisionUnit();
    while (static_cast<int>(out.size()) < count) {
        KelTime next(R);
        next.add(level->getDivisionUnit(), level->getDivisionStep(), false);
        KelTime S(R);
        const int ticks = std::max(level->getSubDivisionsPerDivision(), level->subDivisionsIn(R));
        for (int j = 0; j < ticks && S < next; ++j) {
            out.push_back(S);
            S.add(sub, level->getSubDivisionStep(), false);
        }
        R = next;
    }
    return out;
}

}  // namespace

// Every labelled tick stands where a bar of an object starting on its date
// starts, at every level in every calendar, from a first date inside a
// division (a month at the ten-day level is as wide as its days).
TEST(TimeScale, TicksMeetTheBarsOfTheirDates) {
    AbstractKelCalendar* calendars[] = {gregorian(), julian(), french(), indian()};
    for (AbstractKelCalendar* cal : calendars) {
        for (const Level& lv : kLevels) {
            GTimeScaleLevel* level = lv.get();
            const KelTimeUnit sub = level->getSubDivisionUnit();
            const KelTimeUnit detail = level->getDetailUnit();
            const KelTime first = instant(1995, 1, 12, 14, 37, 27, cal).getStartOf(sub);
            KelTime last(first);
            last.add(sub, 2000 * level->getSubDivisionStep(), true);
            const EventTime range(KelTimeInterval(first, last));
            SCOPED_TRACE(std::string(lv.name) + " " + cal->getKey());

            Band band;
            band.sf = 24;
            band.width = 1500;
            const int per = level->getSubDivisionsPerDivision();
            GTimeScale scale(30, band.width, per * band.sf, 20, per, 400, GColor(1, 2, 3), false,
                             false, level, level->getDivisionUnit(), GFont());
            // As the event map does: the bars' origin.
            scale.setFirstVisibleDate(range.getStart(detail));
            scale.paint(band.scene, GPoint(), 0);
            const Drawn d = band.read(30);

            std::vector<int> expected;
            for (const KelTime& date : tickDates(level, first, 400)) {
                KelEvent event(1, 1);
                event.setWhen(EventTime(date));
                const int x = eventStartToPixel(&event, &range, sub, band.sf, level);
                if (x >= 0 && x <= band.width) expected.push_back(x);
            }
            ASSERT_FALSE(expected.empty());
            EXPECT_EQ(d.ticks, expected);
        }
    }
}

// Shaded and plain columns alternate at the ten-day level, across months of
// every length, and a column reaches the next tick.
TEST(TimeScale, TenDayColumnsAlternate) {
    for (AbstractKelCalendar* cal : {gregorian(), julian()}) {
        Band band;
        band.grid = true;
        band.sf = 24;
        band.width = 1200;
        const Drawn d =
            band.paint(GTimeScaleLevel::tenDayLevel(), instant(1995, 1, 1, 0, 0, 0, cal));
        ASSERT_GE(d.ticks.size(), 30u);
        for (std::size_t i = 0; i + 1 < d.ticks.size(); ++i) {
            const auto shaded = [&](int x) {
                return std::find(d.gridColumns.begin(), d.gridColumns.end(), x) !=
                       d.gridColumns.end();
            };
            EXPECT_NE(shaded(d.ticks[i]), shaded(d.ticks[i + 1])) << "tick at " << d.ticks[i];
            if (shaded(d.ticks[i])) {
                const std::string from = "drawRectangle (" + std::to_string(d.ticks[i]) + ",31)(";
                ASSERT_EQ(band.painter->only(from).size(), 1u);
                EXPECT_EQ(band.painter->only(from)[0],
                          from + std::to_string(d.ticks[i + 1]) + ",430) filled");
            }
        }
    }
}

// With glyphs of a real width no label prints over another one, over the end
// of its division or past the left edge, at every level and scale factor;
// where the cells are narrow some labels are left out, not all.
TEST(TimeScale, LabelsNeverOverprint) {
    for (const Level& lv : kLevels) {
        GTimeScaleLevel* level = lv.get();
        const int minimum = level->getMinSubDivisionWidth();
        for (int sf : {minimum, minimum + 3, 2 * minimum, 40}) {
            SCOPED_TRACE(std::string(lv.name) + " sf " + std::to_string(sf));
            Band band;
            band.painter->charWidth = 7;
            band.sf = sf;
            band.width = 900;
            band.centuries = true;
            const Drawn d = band.paint(level, instant(1995, 5, 12, 14, 37, 27));
            const int w = band.painter->charWidth;
            ASSERT_FALSE(d.subLabels.empty());
            for (std::size_t i = 0; i < d.subLabels.size(); ++i) {
                const Drawn::Text& t = d.subLabels[i];
                const int end = t.x + static_cast<int>(t.text.size()) * w;
                EXPECT_GE(t.x, 0) << t.text;
                if (i + 1 < d.subLabels.size()) {
                    EXPECT_LT(end, d.subLabels[i + 1].x) << t.text;
                }
                // Inside its division: no bracket starts under it.
                for (int b : d.brackets)
                    EXPECT_FALSE(b - 1 > t.x && b - 1 < end) << t.text << " over " << b;
            }
            for (const Drawn::Text& t : d.divisionLabels) {
                EXPECT_GE(t.x, 0);
                EXPECT_LE(static_cast<int>(t.text.size()) * w, t.width) << t.text;
            }
            std::vector<int> marks = d.centuryMarks;
            for (const Drawn::Text& t : d.centuryLabels) {
                const int half = static_cast<int>(t.text.size()) * w / 2;
                EXPECT_GE(t.x - half, 0) << t.text;
                for (int m : marks)
                    EXPECT_FALSE(m > t.x - half && m < t.x + half) << t.text << " over " << m;
            }
        }
    }
}

// A label wider than its sub-division runs on over the next ones (their
// labels left out); their ticks are not drawn through its text.
TEST(TimeScale, NoTickThroughALabel) {
    for (const Level& lv : kLevels) {
        GTimeScaleLevel* level = lv.get();
        const int minimum = level->getMinSubDivisionWidth();
        for (int sf : {minimum, minimum + 3, 16, 2 * minimum}) {
            SCOPED_TRACE(std::string(lv.name) + " sf " + std::to_string(sf));
            Band band;
            band.painter->charWidth = 7;
            band.sf = sf;
            band.width = 900;
            const Drawn d = band.paint(level, instant(-1995, 5, 12, 14, 37, 27));
            for (const Drawn::Text& t : d.subLabels) {
                const int end = t.x + static_cast<int>(t.text.size()) * band.painter->charWidth;
                for (int tick : d.ticks)
                    EXPECT_FALSE(tick >= t.x && tick < end)
                        << t.text << " at " << t.x << " cut by the tick at " << tick;
            }
        }
    }
}

// A month name too long for its bracket is shortened, not left out.
TEST(TimeScale, MonthNamesShortenedToFit) {
    Band band;
    band.painter->charWidth = 7;
    band.sf = 24;
    band.width = 900;
    const Drawn d = band.paint(GTimeScaleLevel::tenDayLevel(), instant(1995, 1, 1));
    const auto names = texts(d.divisionLabels);
    ASSERT_GE(names.size(), 5u);
    // 74 pixels a month: "January AD 1995" (105) nor "Jan AD 1995" (77) fit.
    EXPECT_EQ(std::vector<std::string>(names.begin(), names.begin() + 5),
              (std::vector<std::string>{"Jan", "Feb", "Mar", "Apr", "May"}));
    band.sf = 30;
    EXPECT_EQ(
        texts(band.paint(GTimeScaleLevel::tenDayLevel(), instant(1995, 1, 1)).divisionLabels)[0],
        "Jan AD 1995");
}

// A shortened month name is the start of the month's own name: the French
// calendar's months, and the months in French, are not named after the
// English abbreviations of other months.
TEST(TimeScale, ShortenedMonthNamesAreTheMonthsOwn) {
    KelApplication* app = KelApplication::instance(0);
    const int en = getLanguageId("en", false);
    const int fr = getLanguageId("fr", false);
    ASSERT_TRUE(KelDictionaryRepository::getInstance()->load(fr));
    struct Case {
        int language;
        AbstractKelCalendar* calendar;
    };
    for (const Case& c : {Case{en, french()}, Case{fr, gregorian()}, Case{en, indian()}}) {
        SCOPED_TRACE(c.calendar->getKey() + " " + std::to_string(c.language));
        app->setCurrentLanguage(c.language);
        Band band;
        band.painter->charWidth = 7;
        band.sf = 24;
        band.width = 2400;
        const Drawn d =
            band.paint(GTimeScaleLevel::tenDayLevel(), instant(1995, 1, 1, 0, 0, 0, c.calendar));
        for (const Drawn::Text& t : d.divisionLabels) {
            const std::string name = t.text.substr(0, t.text.find(' '));
            bool own = false;
            for (int m = 1; m <= c.calendar->getMonthsInYear(); ++m) {
                KelTime month = instant(1995, m, 1, 0, 0, 0, c.calendar);
                const std::string full = RecordingPainter::narrow(month.format("SM"));
                own =
                    own || (!name.empty() && full.size() >= name.size() &&
                            std::equal(name.begin(), name.end(), full.begin(), [](char a, char b) {
                                return std::tolower(static_cast<unsigned char>(a)) ==
                                       std::tolower(static_cast<unsigned char>(b));
                            }));
            }
            EXPECT_TRUE(own) << t.text;
        }
    }
    app->setCurrentLanguage(en);
}

// The century level names its centuries and the decade level its decades in
// English ordinals; the band under the millennia names the centuries.
TEST(TimeScale, CenturiesAndDecadesReadRight) {
    Band band;
    band.painter->charWidth = 7;
    band.sf = 16;
    band.width = 900;
    band.centuries = true;
    const Drawn c = band.paint(GTimeScaleLevel::centuryLevel(), instant(1995, 5, 12));
    const auto centuries = texts(c.subLabels);
    ASSERT_GE(centuries.size(), 3u);
    for (const std::string& t : centuries)
        EXPECT_EQ(t.rfind("AD ", 0), 0u) << t;
    // The millennium of the 11th to the 20th century ends 16 pixels into the
    // view, too narrow for its name; the next ones are named.
    const auto band3 = texts(c.centuryLabels);
    ASSERT_GE(band3.size(), 3u);
    EXPECT_EQ(band3[0], "XXI-XXX");
    EXPECT_EQ(band3[1], "XXXI-XL");
    EXPECT_EQ(band3[2], "XLI-L");
    const Drawn bc = band.paint(GTimeScaleLevel::centuryLevel(), instant(-1995, 5, 12));
    const auto bcBand = texts(bc.centuryLabels);
    ASSERT_GE(bcBand.size(), 3u);
    EXPECT_EQ(bcBand[0], "XX-XI BC");
    EXPECT_EQ(bcBand[1], "X-I BC");
    EXPECT_EQ(bcBand[2], "I-X");

    band.sf = 12;
    const Drawn dec = band.paint(GTimeScaleLevel::decadeLevel(), instant(1995, 5, 12));
    const auto decades = texts(dec.subLabels);
    ASSERT_GE(decades.size(), 3u);
    for (const std::string& t : decades)
        EXPECT_TRUE(t == " 1st" || t == " 2nd" || t == " 3rd" || t.substr(2) == "th") << t;
}
