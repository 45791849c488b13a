#pragma once

#include "kel/time/kcal.h"

// What the Gregorian and the Julian calendars share: twelve months of the same
// lengths and names, seven-day weeks and Easter after the paschal full moon.
class KelChristianCalendar : public KelCalendar {
public:
    KelTime getEaster(int year) const override;
    int getWeekDay(const KelTime& time) const override;
    const char* getDayName(int index, int language) const override;
    std::wstring getDayLabel(int index, int language) const override;
    const char* const* getDayNames(int language) const override;
    const char* getMonthName(int index, int language) const override;
    std::wstring getMonthLabel(int index, int language) const override;
    const char* const* getMonthNames(int language) const override;
    int getMonthsInYear() const override;

protected:
    using KelCalendar::KelCalendar;
};

// The proleptic Gregorian calendar, the default calendar of every time.
class KelGregorianCalendar : public KelChristianCalendar {
public:
    static KelGregorianCalendar* getInstance();
    static void deleteInstance();

    std::string getKey() const override;
    int getId() const override;
    bool isLeapYear(int year) const override;
    int getGoldenNumber(int year) const override;
    int getEpact(int year) const override;
    KelTime getPaschalFullMoon(int year) const override;
    double toJulianDay(const KelTime& time) const override;
    KelTime fromJulianDay(double jd) const override;
    bool isGregorian() const override;
    KelTime fromCalendar(const KelTime& time) const override;

private:
    KelGregorianCalendar();
};

// The proleptic Julian calendar; its golden number and epact also serve the
// Gregorian Easter.
class KelJulianCalendar : public KelChristianCalendar {
public:
    static KelJulianCalendar* getInstance();
    static void deleteInstance();

    std::string getKey() const override;
    int getId() const override;
    bool isLeapYear(int year) const override;
    int getGoldenNumber(int year) const override;
    int getEpact(int year) const override;
    KelTime getPaschalFullMoon(int year) const override;
    double toJulianDay(const KelTime& time) const override;
    KelTime fromJulianDay(double jd) const override;
    bool isGregorian() const override;

private:
    KelJulianCalendar();
};

// The first (toStart) or last day of a Gregorian or Julian time at the day,
// month or year, as getStartOf or getEndOf(KelTimeUnit::DAY) give it, from
// the month lengths instead of the general rounding's steps; false for any
// other time, which takes the general rounding.
bool christianDayBound(const KelTime& time, bool toStart, KelTime& day);
