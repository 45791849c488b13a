#pragma once

#include <string>

#include "kel/time/ktime.h"

// One zoom level of the timeline's time scale: the unit of its divisions and
// ticks, the pixel widths at which it gives way to its neighbours, and the
// formats of its labels. The twelve levels are process-wide singletons.
class GTimeScaleLevel {
public:
    GTimeScaleLevel(KelTimeUnit divisionUnit, KelTimeUnit subDivisionUnit, KelTimeUnit detailUnit,
                    int subDivisionsPerDivision, int detailPerSubDivision, int switchWidth,
                    int minSubDivisionWidth, int maxSubDivisionWidth, int divisionStep,
                    int subDivisionStep, const std::string& divisionFormat,
                    const std::string& subDivisionFormat, const std::string& fullFormat);
    GTimeScaleLevel(const GTimeScaleLevel&) = delete;
    GTimeScaleLevel& operator=(const GTimeScaleLevel&) = delete;
    virtual ~GTimeScaleLevel();

    // Sub-divisions in the division that holds the date.
    virtual int subDivisionsIn(const KelTime& date) const;

    static GTimeScaleLevel* secondLevel();
    static GTimeScaleLevel* quarterMinuteLevel();
    static GTimeScaleLevel* minuteLevel();
    static GTimeScaleLevel* quarterHourLevel();
    static GTimeScaleLevel* hourLevel();
    static GTimeScaleLevel* fourHourLevel();
    static GTimeScaleLevel* dayLevel();
    static GTimeScaleLevel* tenDayLevel();
    static GTimeScaleLevel* monthLevel();
    static GTimeScaleLevel* yearLevel();
    // The level a view of this time unit starts at; null for a unit without one.
    static GTimeScaleLevel* ofUnit(KelTimeUnit unit);
    static GTimeScaleLevel* decadeLevel();
    static GTimeScaleLevel* centuryLevel();

    // Creates the twelve levels and links the zoom chain from centuries to days.
    static void linkLevels();
    // Deletes every level; the accessors create new ones afterwards.
    static void deleteLevels();

    KelTimeUnit getDivisionUnit() const { return divisionUnit; }
    KelTimeUnit getSubDivisionUnit() const { return subDivisionUnit; }
    KelTimeUnit getDetailUnit() const { return detailUnit; }
    int getSubDivisionsPerDivision() const { return subDivisionsPerDivision; }
    int getDetailPerSubDivision() const { return detailPerSubDivision; }
    int getSwitchWidth() const;
    int getMinSubDivisionWidth() const { return minSubDivisionWidth; }
    int getMaxSubDivisionWidth() const { return maxSubDivisionWidth; }
    int getDivisionStep() const { return divisionStep; }
    int getSubDivisionStep() const { return subDivisionStep; }
    const std::string& getDivisionFormat() const { return divisionFormat; }
    const std::string& getSubDivisionFormat() const { return subDivisionFormat; }
    const std::string& getFullFormat() const { return fullFormat; }
    GTimeScaleLevel* getFiner() const { return finer; }
    GTimeScaleLevel* getCoarser() const { return coarser; }

    // The level for the sub-division width in pixels, which they adjust.
    GTimeScaleLevel* zoomIn(int& width);
    GTimeScaleLevel* zoomOut(int& width);

private:
    KelTimeUnit divisionUnit;
    KelTimeUnit subDivisionUnit;
    KelTimeUnit detailUnit;
    int subDivisionsPerDivision;
    int detailPerSubDivision;
    int switchWidth = -1;
    int minSubDivisionWidth;
    int maxSubDivisionWidth = -1;
    int divisionStep;
    int subDivisionStep;
    std::string divisionFormat;
    std::string subDivisionFormat;
    std::string fullFormat;
    GTimeScaleLevel* finer = nullptr;
    GTimeScaleLevel* coarser = nullptr;
};

// The day level: a month holds as many days as the calendar gives it.
class GTimeScaleMonthLevel final : public GTimeScaleLevel {
public:
    using GTimeScaleLevel::GTimeScaleLevel;

    int subDivisionsIn(const KelTime& date) const override;
};

// The month level: a year holds as many months as the calendar gives it (the
// French year has its complementary days as a thirteenth month).
class GTimeScaleYearLevel final : public GTimeScaleLevel {
public:
    using GTimeScaleLevel::GTimeScaleLevel;

    int subDivisionsIn(const KelTime& date) const override;
};
