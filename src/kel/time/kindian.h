/*
 * Declares the calendar that maps KelTime values counted in Saka years to Julian days and back.
 * Its single object comes from getInstance, since the constructor is private.
 */
#pragma once

#include "kel/time/kcal.h"

// The Indian civil (national) calendar: years of the Saka era that start on
// 22 March (21 March in Gregorian leap years).
class KelIndianCalendar : public KelCalendar {
public:
    static KelIndianCalendar* getInstance();
    static void deleteInstance();

    std::string getKey() const override;
    int getId() const override;
    // The earliest day that fromJulianDay accepts; it falls in Indian year -78.
    double getFirstJulianDay() const override;
    bool isLeapYear(int year) const override;
    // Easter reckoning does not apply here: golden number and epact are -1, the paschal full moon
    // and Easter undefined times.
    int getGoldenNumber(int year) const override;
    int getEpact(int year) const override;
    KelTime getPaschalFullMoon(int year) const override;
    KelTime getEaster(int year) const override;
    double toJulianDay(const KelTime& time) const override;
    KelTime fromJulianDay(double jd) const override;
    bool isGregorian() const override;
    int getWeekDay(const KelTime& time) const override;
    const char* getDayName(int index, int language) const override;
    std::wstring getDayLabel(int index, int language) const override;
    const char* const* getDayNames(int language) const override;
    // Twelve entries in static storage, index 0 for month 1; the caller must not free them.
    const int* getMonthLengths(int year) const override;
    int getDaysInMonth(int year, int month) const override;
    const int* getCumulativeDays(int year) const override;
    int getDaysToEndOfMonth(int year, int month) const override;
    // Gives 0 for a month below 1 and -1 for one past 12.
    int getMonthStartSeconds(int year, int month) const override;
    const char* getMonthName(int index, int language) const override;
    std::wstring getMonthLabel(int index, int language) const override;
    const char* const* getMonthNames(int language) const override;
    int getMonthsInYear() const override;

private:
    KelIndianCalendar();
};
