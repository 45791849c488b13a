/*
 * Declares the interface through which a time is interpreted in some calendar, and a named
 * subclass that also looks calendars up. A concrete calendar supplies the pure virtual methods;
 * the default day counts and conversions are built on its toJulianDay and fromJulianDay. The
 * default month tables hold twelve entries, so a calendar with a different number of months must
 * override the table methods together with getMonthsInYear.
 */
#pragma once

#include <cstdint>
#include <list>
#include <string>

#include "kel/lang/kmlstr.h"
#include "kel/time/ktime.h"

// What a calendar knows: Julian-day conversion, leap years, month lengths,
// weeks, names and the date of Easter. Years are historical (no year 0).
class AbstractKelCalendar {
public:
    virtual ~AbstractKelCalendar();

    virtual std::wstring getName(int language) const = 0;
    virtual std::string getKey() const = 0;
    virtual int getId() const = 0;
    virtual double getFirstJulianDay() const;
    virtual double getLastJulianDay() const;
    virtual bool isLeapYear(int year) const = 0;
    virtual int getGoldenNumber(int year) const = 0;
    virtual int getEpact(int year) const = 0;
    virtual KelTime getPaschalFullMoon(int year) const = 0;
    virtual KelTime getEaster(int year) const = 0;
    virtual double toJulianDay(const KelTime& time) const = 0;
    virtual double toModifiedJulianDay(const KelTime& time) const;
    virtual double toDublinJulianDay(const KelTime& time) const;
    virtual double toLilianDay(const KelTime& time) const;
    virtual double toRataDie(const KelTime& time) const;
    virtual KelTime fromJulianDay(double jd) const = 0;
    virtual bool isGregorian() const = 0;
    virtual KelTime toGregorian(const KelTime& time) const;
    virtual KelTime fromCalendar(const KelTime& time) const;
    // The results come day first, then month; 0 stands for a part that the time does not have.
    virtual void getMonthAndDay(const KelTime& time, int& day, int& month) const;
    virtual int getWeekDay(const KelTime& time) const = 0;
    virtual int getWeekNumber(const KelTime& time) const;
    virtual const char* getDayName(int index, int language) const = 0;
    virtual std::wstring getDayLabel(int index, int language) const = 0;
    virtual const char* const* getDayNames(int language) const = 0;
    virtual const char* getDayOfYearName(int dayOfYear, int language) const;
    virtual const int* getMonthLengths(int year) const;
    // Months count from 1 here and in the methods that return seconds, while the indexes of month
    // names and abbreviations count from 0.
    virtual int getDaysInMonth(int year, int month) const;
    virtual const int* getCumulativeDays(int year) const;
    virtual int getDaysToEndOfMonth(int year, int month) const;
    virtual int getDaysInWeek() const;
    // Counted from the start of the year, which is how a KelTime stores its place within its year.
    virtual int getMonthStartSeconds(int year, int month) const;
    virtual int getDayStartSeconds(int year, int month, int day) const;
    virtual const char* getMonthName(int index, int language) const = 0;
    virtual std::wstring getMonthLabel(int index, int language) const = 0;
    virtual const char* getMonthAbbreviation(int index) const;
    virtual const char* const* getMonthNames(int language) const = 0;
    virtual int getMonthsInYear() const = 0;

protected:
    // Each instance holds its own slot of KelCalendarSlots while it lives.
    AbstractKelCalendar();
    explicit AbstractKelCalendar(std::uint8_t builtInSlot);
    AbstractKelCalendar(const AbstractKelCalendar& other);
    // Copies nothing: the slot identifies this object in the table and has to stay the same for
    // its whole life.
    AbstractKelCalendar& operator=(const AbstractKelCalendar&) { return *this; }

private:
    friend class KelTime;

    // Index into KelCalendarSlots by which a KelTime names this calendar; chosen at construction
    // and given back by the destructor.
    std::uint8_t timeSlot;
};

// A calendar with its display name; its static operations are the registry
// of the calendars by key and by position in the choosers.
class KelCalendar : public AbstractKelCalendar {
public:
    KelCalendar(const std::wstring& defaultName, const std::wstring& frenchName);

    std::wstring getName(int language) const override;

    static AbstractKelCalendar* find(const std::string& key, AbstractKelCalendar* fallback);
    static AbstractKelCalendar* get(const std::string& key);
    static void list(std::list<AbstractKelCalendar*>& calendars, bool basicOnly);
    // Positions are those of list: 0 Gregorian, 1 Julian, 2 Indian, 3 French; any other value
    // gives Gregorian.
    static AbstractKelCalendar* byIndex(int index);

protected:
    KelCalendar(const std::wstring& defaultName, const std::wstring& frenchName,
                std::uint8_t builtInSlot);

    KelMLString name;
};
