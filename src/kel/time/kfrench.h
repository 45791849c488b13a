/*
 * Fits a calendar with thirteen months and ten-day weeks to the KelCalendar interface, through one
 * shared object. fromJulianDay produces KelTime values, which toJulianDay and the month and week
 * queries read back. Month numbers start at 1, while the indexes for names start at 0.
 */
#pragma once

#include "kel/time/kcal.h"

// The French revolutionary (republican) calendar: twelve months of 30 days
// and the complementary days, decades of ten days, years from 22 September
// 1792.
class KelFrenchCalendar : public KelCalendar {
public:
    static KelFrenchCalendar* getInstance();
    static void deleteInstance();

    std::string getKey() const override;
    int getId() const override;
    double getFirstJulianDay() const override;
    bool isLeapYear(int year) const override;
    int getGoldenNumber(int year) const override;
    int getEpact(int year) const override;
    KelTime getPaschalFullMoon(int year) const override;
    KelTime getEaster(int year) const override;
    double toJulianDay(const KelTime& time) const override;
    KelTime fromJulianDay(double jd) const override;
    bool isGregorian() const override;
    void getMonthAndDay(const KelTime& time, int& day, int& month) const override;
    int getWeekDay(const KelTime& time) const override;
    int getWeekNumber(const KelTime& time) const override;
    const char* getDayName(int index, int language) const override;
    std::wstring getDayLabel(int index, int language) const override;
    const char* const* getDayNames(int language) const override;
    const char* getDayOfYearName(int dayOfYear, int language) const override;
    // Points to one of two static arrays of 13 entries, chosen by the leap year; callers must not
    // free it.
    const int* getMonthLengths(int year) const override;
    int getDaysInMonth(int year, int month) const override;
    const int* getCumulativeDays(int year) const override;
    int getDaysToEndOfMonth(int year, int month) const override;
    // The complementary days stand outside the decades, so getWeekDay can return values beyond
    // this length.
    int getDaysInWeek() const override;
    int getMonthStartSeconds(int year, int month) const override;
    const char* getMonthName(int index, int language) const override;
    std::wstring getMonthLabel(int index, int language) const override;
    const char* const* getMonthNames(int language) const override;
    int getMonthsInYear() const override;

    // Julian day of the first day (1 Vendémiaire) of a year.
    static long long yearStart(long long year);

private:
    // Private, so that objects come from getInstance only.
    KelFrenchCalendar();
};
