/*
 * Holds the table of time scale levels and the rules for moving between them by pixel width. Each
 * level is built on first request from its row in the table, kept in a shared array and handed out
 * by a static accessor. linkLevels joins five of them into a zoom chain, which zoomIn and zoomOut
 * then follow. deleteLevels empties the array, and pointers obtained before it must not be used
 * afterwards.
 */
#include "kel/time/tslevel.h"

#include <algorithm>

#include "kel/time/kcal.h"

namespace {

using U = KelTimeUnit;

// One row of constructor arguments. A switchWidth of -1 is computed from the other values, and a
// maxWidth of -1 means no upper limit.
struct LevelSpec {
    U division, subDivision, detail;
    int subsPerDivision, detailPerSub, switchWidth, minWidth, maxWidth, divisionStep, subStep;
    const char* divisionFormat;
    const char* subDivisionFormat;
    const char* fullFormat;
};

// Index into both kSpecs and theLevels, so a new level needs its row at the same position in the
// table. LEVEL_COUNT has to stay last, as it sizes both arrays.
enum Level {
    SECOND,
    QUARTER_MINUTE,
    MINUTE,
    QUARTER_HOUR,
    HOUR,
    FOUR_HOUR,
    DAY,
    TEN_DAY,
    MONTH,
    YEAR,
    DECADE,
    CENTURY,
    LEVEL_COUNT
};

// Rows follow the order of Level. The DAY row, for example, divides a month into 31 days of 24
// hours and takes over at 300 pixels per month, with days from 10 to 20 pixels wide.
const LevelSpec kSpecs[LEVEL_COUNT] = {
    {U::MINUTE, U::SECOND, U::SECOND, 60, 1, 150, 10, 10, 1, 1, "ADYYYY/MM/DD HH24:MI", "SS",
     "SADYYYY MM/DD HH24:MI:SS"},
    {U::MINUTE, U::SECOND, U::SECOND, 4, 1, -1, 28, -1, 1, 15, "ADYYYY/MM/DD HH24:MI", "SS",
     "SADYYYY MM/DD HH24:MI:SS"},
    {U::HOUR, U::MINUTE, U::SECOND, 60, 60, 150, 10, -1, 1, 1, "ADYYYY/MM/DD HH24", "MI",
     "SADYYYY MM/DD HH24:MI"},
    {U::HOUR, U::MINUTE, U::SECOND, 4, 60, -1, 24, -1, 1, 15, "ADYYYY/MM/DD HH24", "MI",
     "SADYYYY MM/DD HH24:MI"},
    {U::DAY, U::HOUR, U::MINUTE, 24, 60, 40, 10, -1, 1, 1, "ADYYYY/MM/DD", "HH24",
     "SADYYYY MM/DD HH24"},
    {U::DAY, U::HOUR, U::MINUTE, 6, 60, -1, 14, -1, 1, 4, "ADYYYY/MM/DD", "HH24",
     "SADYYYY MM/DD HH24"},
    {U::MONTH, U::DAY, U::HOUR, 31, 24, 300, 10, 20, 1, 1, "SM SADYYYY", "DD",
     "SADYYYY SDW SM SDD HH24"},
    {U::MONTH, U::DAY, U::HOUR, 3, 24, -1, 24, -1, 1, 10, "SM SADYYYY", "DD", "SADYYYY SDW SM SDD"},
    {U::YEAR, U::MONTH, U::DAY, 12, 30, -1, 8, -1, 1, 1, "SADYYYY", "M", "SADYYYY SDW SM SDD"},
    {U::DECADE, U::YEAR, U::DAY, 10, 365, -1, 12, -1, 1, 1, "SADYYYY", "YY", "SADYYYY SDW SM SDD"},
    {U::CENTURY, U::DECADE, U::MONTH, 10, 120, -1, 16, -1, 1, 1, "ADCC", "USCDEC",
     "SCDEC dec. SADYYYY"},
    {U::MILLENNIUM, U::CENTURY, U::YEAR, 10, 100, -1, 16, -1, 1, 1, "ADMIL", "ADCC", "SADYYYY"},
};

GTimeScaleLevel* theLevels[LEVEL_COUNT] = {};

template <class L>
L* make(Level which) {
    const LevelSpec& s = kSpecs[which];
    return new L(s.division, s.subDivision, s.detail, s.subsPerDivision, s.detailPerSub,
                 s.switchWidth, s.minWidth, s.maxWidth, s.divisionStep, s.subStep, s.divisionFormat,
                 s.subDivisionFormat, s.fullFormat);
}

// DAY and MONTH get subclasses because their count of sub-divisions depends on the date; the rest
// use the fixed count of the table.
GTimeScaleLevel* level(Level which) {
    if (!theLevels[which]) {
        if (which == DAY)
            theLevels[which] = make<GTimeScaleMonthLevel>(which);
        else if (which == MONTH)
            theLevels[which] = make<GTimeScaleYearLevel>(which);
        else
            theLevels[which] = make<GTimeScaleLevel>(which);
    }
    return theLevels[which];
}

}  // namespace

GTimeScaleLevel::GTimeScaleLevel(KelTimeUnit division, KelTimeUnit subDivision, KelTimeUnit detail,
                                 int subsPerDivision, int detailPerSub, int switchW, int minWidth,
                                 int maxWidth, int divStep, int subStep,
                                 const std::string& divFormat, const std::string& subFormat,
                                 const std::string& full)
    : divisionUnit(division),
      subDivisionUnit(subDivision),
      detailUnit(detail),
      subDivisionsPerDivision(subsPerDivision),
      detailPerSubDivision(detailPerSub),
      switchWidth(switchW),
      minSubDivisionWidth(minWidth),
      maxSubDivisionWidth(maxWidth),
      divisionStep(divStep),
      subDivisionStep(subStep),
      divisionFormat(divFormat),
      subDivisionFormat(subFormat),
      fullFormat(full) {}

GTimeScaleLevel::~GTimeScaleLevel() = default;

int GTimeScaleLevel::subDivisionsIn(const KelTime&) const {
    return subDivisionsPerDivision;
}

// A date without a month (0) is counted as month 1.
int GTimeScaleMonthLevel::subDivisionsIn(const KelTime& date) const {
    const int month = date.getMonth();
    return daysInMonth(date.getYear(), month == 0 ? 1 : month, date.getCalendar());
}

// Without a calendar the table's 12 applies; with one, the count is at least 1.
int GTimeScaleYearLevel::subDivisionsIn(const KelTime& date) const {
    const AbstractKelCalendar* calendar = date.getCalendar();
    return calendar ? std::max(1, calendar->getMonthsInYear()) : getSubDivisionsPerDivision();
}

GTimeScaleLevel* GTimeScaleLevel::secondLevel() {
    return level(SECOND);
}
GTimeScaleLevel* GTimeScaleLevel::quarterMinuteLevel() {
    return level(QUARTER_MINUTE);
}
GTimeScaleLevel* GTimeScaleLevel::minuteLevel() {
    return level(MINUTE);
}
GTimeScaleLevel* GTimeScaleLevel::quarterHourLevel() {
    return level(QUARTER_HOUR);
}
GTimeScaleLevel* GTimeScaleLevel::hourLevel() {
    return level(HOUR);
}
GTimeScaleLevel* GTimeScaleLevel::fourHourLevel() {
    return level(FOUR_HOUR);
}
GTimeScaleLevel* GTimeScaleLevel::dayLevel() {
    return level(DAY);
}
GTimeScaleLevel* GTimeScaleLevel::tenDayLevel() {
    return level(TEN_DAY);
}
GTimeScaleLevel* GTimeScaleLevel::monthLevel() {
    return level(MONTH);
}
GTimeScaleLevel* GTimeScaleLevel::yearLevel() {
    return level(YEAR);
}
// NONE, FIFTY and MILLENNIUM give null, so the caller has to check.
GTimeScaleLevel* GTimeScaleLevel::ofUnit(KelTimeUnit unit) {
    switch (unit) {
        case KelTimeUnit::YEAR:
            return yearLevel();
        case KelTimeUnit::MONTH:
            return monthLevel();
        case KelTimeUnit::DAY:
            return dayLevel();
        case KelTimeUnit::DECADE:
            return decadeLevel();
        case KelTimeUnit::CENTURY:
            return centuryLevel();
        case KelTimeUnit::HOUR:
            return hourLevel();
        case KelTimeUnit::MINUTE:
            return minuteLevel();
        case KelTimeUnit::SECOND:
            return secondLevel();
        default:
            return nullptr;
    }
}
GTimeScaleLevel* GTimeScaleLevel::decadeLevel() {
    return level(DECADE);
}
GTimeScaleLevel* GTimeScaleLevel::centuryLevel() {
    return level(CENTURY);
}

void GTimeScaleLevel::linkLevels() {
    // Every level must exist before the links are set, since the loop below reads theLevels
    // directly instead of through level().
    for (int i = 0; i < LEVEL_COUNT; ++i)
        level(Level(i));
    // Coarsest first. Levels outside this chain keep null neighbours, so zooming never leaves
    // them.
    const Level chain[] = {CENTURY, DECADE, YEAR, MONTH, DAY};
    for (std::size_t i = 0; i + 1 < std::size(chain); ++i) {
        theLevels[chain[i]]->finer = theLevels[chain[i + 1]];
        theLevels[chain[i + 1]]->coarser = theLevels[chain[i]];
    }
}

void GTimeScaleLevel::deleteLevels() {
    // The accessors forget them too, so that a new application model can link
    // new levels.
    for (GTimeScaleLevel*& l : theLevels) {
        delete l;
        l = nullptr;
    }
}

// With -1 the level takes over once its whole division fits at minimum width: for MONTH, 8 * 12 =
// 96 pixels per year.
int GTimeScaleLevel::getSwitchWidth() const {
    return switchWidth == -1 ? minSubDivisionWidth * subDivisionsPerDivision : switchWidth;
}

// The width is that of one sub-division, which is one division of the finer level. From MONTH, a
// width of 300 or more moves to DAY with days of 10 pixels; 299 stays, as MONTH has no maximum.
GTimeScaleLevel* GTimeScaleLevel::zoomIn(int& width) {
    if (finer && width >= finer->getSwitchWidth()) {
        width = finer->minSubDivisionWidth;
        return finer;
    }
    if (maxSubDivisionWidth != -1 && width > maxSubDivisionWidth) width = maxSubDivisionWidth;
    return this;
}

// Mirrors zoomIn: days narrower than 10 pixels give way to MONTH at 300 pixels, the width at which
// zoomIn would come back. The coarsest level holds its minimum instead.
GTimeScaleLevel* GTimeScaleLevel::zoomOut(int& width) {
    if (width >= minSubDivisionWidth) return this;
    if (coarser) {
        width = getSwitchWidth();
        return coarser;
    }
    width = minSubDivisionWidth;
    return this;
}
