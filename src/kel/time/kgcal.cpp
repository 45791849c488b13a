/*
 * Implements the Gregorian and Julian calendars over a common base: conversion to and from Julian
 * days, weekdays, names and the date of Easter. Each calendar supplies its own conversion and
 * paschal full moon, and the base derives weekday and Easter from them. Years are stored in
 * historical numbering, where -1 precedes 1; astronomical shifts them before the arithmetic and
 * historical shifts them back. Both calendars are shared objects created on first request.
 * christianDayBound stands beside them and turns a month or year into its first or last day.
 */
#include "kel/time/kgcal.h"

#include <algorithm>
#include <cmath>

#include "kel/lang/kdict.h"

namespace {

// Dictionary keys, in the same order as the display names below. Monday comes first to match
// getWeekDay.
const char* const kDayKeys[7] = {"monday", "tuesday",  "wednesday", "thursday",
                                 "friday", "saturday", "sunday"};
const char* const kDayNamesEn[7] = {"Monday", "Tuesday",  "Wednesday", "Thursday",
                                    "Friday", "Saturday", "Sunday"};
const char* const kDayNamesFr[7] = {"Lundi",    "Mardi",  "Mercredi", "Jeudi",
                                    "Vendredi", "Samedi", "Dimanche"};
const char* const kMonthKeys[12] = {"january",   "february", "march",    "april",
                                    "may",       "june",     "july",     "august",
                                    "september", "october",  "november", "december"};
const char* const kMonthNamesEn[12] = {"January",   "February", "March",    "April",
                                       "May",       "June",     "July",     "August",
                                       "September", "October",  "November", "December"};
const char* const kMonthNamesFr[12] = {"Janvier",   "Février", "Mars",     "Avril",
                                       "Mai",       "Juin",    "Juillet",  "Aout",
                                       "Septembre", "Octobre", "Novembre", "Décembre"};

// Paschal full moons of the Julian calendar by golden number: month, day.
const int kJulianFullMoons[19][2] = {{4, 5},  {3, 25}, {4, 13}, {4, 2},  {3, 22}, {4, 10}, {3, 30},
                                     {4, 18}, {4, 7},  {3, 27}, {4, 15}, {4, 4},  {3, 24}, {4, 12},
                                     {4, 1},  {3, 21}, {4, 9},  {3, 29}, {4, 17}};

// Julian days beyond this stay clear of overflow in every conversion.
constexpr double kJulianDayLimit = 4.0e9;

KelGregorianCalendar* gregorian = nullptr;
KelJulianCalendar* julian = nullptr;

// Division and modulo rounding toward minus infinity: the conversions then
// hold for every day, not only from 4800 BC on.
long long floorDiv(long long a, long long b) {
    long long q = a / b;
    if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
    return q;
}

// Closes the gap between -1 and 1 so that leap years fall on multiples of 4: -45 becomes -44. A
// year 0 stays 0 and so counts as the same year as -1.
long long astronomical(int year) {
    return year < 0 ? static_cast<long long>(year) + 1 : year;
}

// Undoes astronomical: 0 becomes -1, so a conversion from a Julian day never yields year 0.
int historical(long long astronomicalYear) {
    return static_cast<int>(astronomicalYear <= 0 ? astronomicalYear - 1 : astronomicalYear);
}

// A month or day of 0 is read as 1, so such a time converts as the first day of its period. The
// output order here is month, day; getMonthAndDay takes day, month.
void monthAndDayFromOne(const AbstractKelCalendar* cal, const KelTime& time, int& month, int& day) {
    cal->getMonthAndDay(time, day, month);
    if (month == 0) month = 1;
    if (day == 0) day = 1;
}

KelTime dayTime(AbstractKelCalendar* cal, int year, int month, int day) {
    return KelTime(year, static_cast<std::uint32_t>(cal->getDayStartSeconds(year, month, day)),
                   KelDateType::DATE, KelTimeModifier::NONE, cal);
}

// Both comparisons are false for NaN, so it is refused along with the infinities. The limit is
// about 11 million years, which an int year holds.
bool julianDayInRange(double jd) {
    return jd > -kJulianDayLimit && jd < kJulianDayLimit;
}

// Every language other than French gets the English names.
const char* const* dayNames(int language) {
    return language == getFrenchLanguageId() ? kDayNamesFr : kDayNamesEn;
}
const char* const* monthNames(int language) {
    return language == getFrenchLanguageId() ? kMonthNamesFr : kMonthNamesEn;
}

// The range test must come first, as it guards the access to keys. A bad index gives an empty
// string.
std::wstring lookupWord(const char* const* keys, int count, int index, int language) {
    if (index < 0 || index >= count) return std::wstring();
    return KelDictionaryRepository::getInstance()->lookup(keys[index], language);
}

// 2024 % 19 is 10, giving 11. For a negative year the remainder can be negative and the result
// below 1, which the Julian getPaschalFullMoon checks for.
int julianGoldenNumber(int year) {
    return year % 19 + 1;
}
// For 2024: 10 * 11 = 110, and 110 % 30 = 20.
int julianEpact(int year) {
    return ((julianGoldenNumber(year) - 1) * 11) % 30;
}

}  // namespace

// ---- shared by both

KelTime KelChristianCalendar::getEaster(int year) const {
    // First Sunday strictly after the full moon.
    KelTime moon = getPaschalFullMoon(year);
    if (!moon.isDefined()) return moon;
    // Weekday 6 is Sunday, and a full moon on a Sunday moves Easter a whole week on. Gregorian
    // 2024: Monday 25 March plus 6 gives 31 March. Julian 2024: Sunday 15 April plus 7 gives 22
    // April.
    const int w = getWeekDay(moon);
    moon.addDays(w < 6 ? 6 - w : 7);
    return moon;
}

int KelChristianCalendar::getWeekDay(const KelTime& time) const {
    const long long j = static_cast<long long>(std::trunc(toJulianDay(time)));
    // Julian day 0 was a Monday, so the remainder is the weekday itself. Adding 7 keeps it from
    // being negative for days before that.
    return static_cast<int>(((j % 7) + 7) % 7);
}

const char* KelChristianCalendar::getDayName(int index, int language) const {
    return index >= 0 && index < 7 ? dayNames(language)[index] : "";
}
std::wstring KelChristianCalendar::getDayLabel(int index, int language) const {
    return lookupWord(kDayKeys, 7, index, language);
}
const char* const* KelChristianCalendar::getDayNames(int language) const {
    return dayNames(language);
}
const char* KelChristianCalendar::getMonthName(int index, int language) const {
    return index >= 0 && index < 12 ? monthNames(language)[index] : "";
}
std::wstring KelChristianCalendar::getMonthLabel(int index, int language) const {
    return lookupWord(kMonthKeys, 12, index, language);
}
const char* const* KelChristianCalendar::getMonthNames(int language) const {
    return monthNames(language);
}
int KelChristianCalendar::getMonthsInYear() const {
    return 12;
}

// ---- Gregorian

KelGregorianCalendar::KelGregorianCalendar()
    : KelChristianCalendar(L"Gregorian", L"Grégorien", KelCalendarSlots::gregorian) {}

KelGregorianCalendar* KelGregorianCalendar::getInstance() {
    if (!gregorian) gregorian = new KelGregorianCalendar();
    return gregorian;
}

// Invalidates pointers returned earlier; the next getInstance creates a new object.
void KelGregorianCalendar::deleteInstance() {
    delete gregorian;
    gregorian = nullptr;
}

std::string KelGregorianCalendar::getKey() const {
    return "gregorian";
}
int KelGregorianCalendar::getId() const {
    return 0;
}

bool KelGregorianCalendar::isLeapYear(int year) const {
    const long long a = astronomical(year);
    if (a % 400 == 0) return true;
    if (a % 100 == 0) return false;
    return a % 4 == 0;
}

// Not offered for this calendar. getPaschalFullMoon uses julianGoldenNumber directly.
int KelGregorianCalendar::getGoldenNumber(int) const {
    return -1;
}

int KelGregorianCalendar::getEpact(int year) const {
    if (year < 1) return -1;
    const int c = year / 100 + 1;
    const int s = (3 * c) / 4;
    const int l = (8 * c + 5) / 25;
    // The Julian epact corrected for dropped leap days (s) and the drift of the moon (l). For
    // 2024: c = 21, s = 15, l = 6, so 20 - 15 + 6 + 8 = 19.
    int e = julianEpact(year) - s + l + 8;
    // An epact of 0 is written as 30, which is why 30 itself passes unchanged.
    if (e >= 31) e %= 30;
    if (e < 1) e += 30;
    return e;
}

KelTime KelGregorianCalendar::getPaschalFullMoon(int year) const {
    const int e = getEpact(year);
    // Covers the -1 that getEpact returns for years before 1.
    if (e < 1)
        return KelTime(0, 0, KelDateType::NONE, KelTimeModifier::NONE,
                       const_cast<KelGregorianCalendar*>(this));
    int day = 0;
    // Epact 19 gives day -6, which becomes 31 - 6 = 25 March. Epacts from 24 up would fall before
    // 21 March by this formula, so they move to the next moon, in April.
    if (e <= 23)
        day = 13 - e;
    else if (e == 24)
        day = 18;
    else if (e == 25)
        day = julianGoldenNumber(year) > 11 ? 17 : 18;
    else
        day = 43 - e;
    // Days of April below 1 fall in March.
    if (day < 1) return dayTime(const_cast<KelGregorianCalendar*>(this), year, 3, 31 + day);
    return dayTime(const_cast<KelGregorianCalendar*>(this), year, 4, day);
}

double KelGregorianCalendar::toJulianDay(const KelTime& time) const {
    int m = 0, d = 0;
    monthAndDayFromOne(this, time, m, d);
    const long long y = astronomical(time.getYear());
    // Must truncate toward zero, so floorDiv would be wrong here: it gives -1 for January and
    // February, which count with the year before, and 0 from March on.
    const long long a = (m - 14) / 12;
    // For 25 March 2024: 2492466 + 30 - 51 + 25 - 32075 = 2460395.
    const long long jd = floorDiv(1461 * (y + 4800 + a), 4) + (367 * (m - 2 - 12 * a)) / 12 -
                         floorDiv(3 * floorDiv(y + 4900 + a, 100), 4) + d - 32075;
    return static_cast<double>(jd);
}

KelTime KelGregorianCalendar::fromJulianDay(double jd) const {
    auto* self = const_cast<KelGregorianCalendar*>(this);
    if (!julianDayInRange(jd)) return KelTime(0, 0, KelDateType::NONE, KelTimeModifier::NONE, self);
    const long long l = static_cast<long long>(std::trunc(jd)) + 32044;
    // b counts centuries, d years within the century and e days since 1 March. Since floorDiv
    // leaves c at 0 or more, plain division is enough after it. Day 2460395 gives b = 68, d = 24,
    // e = 24 and m = 0: 25 March 2024.
    const long long b = floorDiv(4 * l + 3, 146097);
    const long long c = l - floorDiv(146097 * b, 4);
    const long long d = (4 * c + 3) / 1461;
    const long long e = c - (1461 * d) / 4;
    const long long m = (5 * e + 2) / 153;
    const int day = static_cast<int>(e - (153 * m + 2) / 5 + 1);
    // m counts from March, so m / 10 is 1 only for January and February; it takes 12 off the month
    // here and adds 1 to the year below.
    const int month = static_cast<int>(m + 3 - 12 * (m / 10));
    return dayTime(self, historical(100 * b + d - 4800 + m / 10), month, day);
}

bool KelGregorianCalendar::isGregorian() const {
    return true;
}
KelTime KelGregorianCalendar::fromCalendar(const KelTime& time) const {
    return time;
}

// ---- Julian

KelJulianCalendar::KelJulianCalendar()
    : KelChristianCalendar(L"Julian", L"Julien", KelCalendarSlots::julian) {}

KelJulianCalendar* KelJulianCalendar::getInstance() {
    if (!julian) julian = new KelJulianCalendar();
    return julian;
}

void KelJulianCalendar::deleteInstance() {
    delete julian;
    julian = nullptr;
}

std::string KelJulianCalendar::getKey() const {
    return "julian";
}
int KelJulianCalendar::getId() const {
    return 1;
}
bool KelJulianCalendar::isLeapYear(int year) const {
    return astronomical(year) % 4 == 0;
}
int KelJulianCalendar::getGoldenNumber(int year) const {
    return julianGoldenNumber(year);
}
int KelJulianCalendar::getEpact(int year) const {
    return julianEpact(year);
}

KelTime KelJulianCalendar::getPaschalFullMoon(int year) const {
    auto* self = const_cast<KelJulianCalendar*>(this);
    const int g = julianGoldenNumber(year);
    // Keeps g - 1 inside the table when a negative year gives a golden number below 1.
    if (g < 1 || g > 19) return KelTime(0, 0, KelDateType::NONE, KelTimeModifier::NONE, self);
    return dayTime(self, year, kJulianFullMoons[g - 1][0], kJulianFullMoons[g - 1][1]);
}

double KelJulianCalendar::toJulianDay(const KelTime& time) const {
    int m = 0, d = 0;
    monthAndDayFromOne(this, time, m, d);
    // 1 for January and February, else 0. Counting the year from March puts the leap day at its
    // end, so the month lengths need no leap test.
    const long long a = (14 - m) / 12;
    const long long y = astronomical(time.getYear()) + 4800 - a;
    const long long mm = m + 12 * a - 3;
    // Only y can be negative, so it alone needs floorDiv. 1 January -4713 has y = 87 and mm = 10:
    // 1 + 306 + 31755 + 21 - 32083 = 0.
    return static_cast<double>(d + (153 * mm + 2) / 5 + 365 * y + floorDiv(y, 4) - 32083);
}

KelTime KelJulianCalendar::fromJulianDay(double jd) const {
    auto* self = const_cast<KelJulianCalendar*>(this);
    if (!julianDayInRange(jd)) return KelTime(0, 0, KelDateType::NONE, KelTimeModifier::NONE, self);
    const long long c = static_cast<long long>(std::trunc(jd)) + 32082;
    // One four-year cycle of 1461 days is enough, as there is no century rule. Day 0 gives d = 87,
    // e = 306 and m = 10, which leads back to 1 January -4713.
    const long long d = floorDiv(4 * c + 3, 1461);
    const long long e = c - floorDiv(1461 * d, 4);
    const long long m = (5 * e + 2) / 153;
    const int day = static_cast<int>(e - (153 * m + 2) / 5 + 1);
    const int month = static_cast<int>(m + 3 - 12 * (m / 10));
    return dayTime(self, historical(d - 4800 + m / 10), month, day);
}

bool KelJulianCalendar::isGregorian() const {
    return false;
}

// Returns false, leaving day untouched, when the shortcut does not apply and the caller must round
// another way.
bool christianDayBound(const KelTime& time, bool toStart, KelTime& day) {
    const KelDateType type = time.getDateType();
    if (type == KelDateType::DATE) {
        // Rounding a day to the day leaves it as it is.
        day = time;
        return true;
    }
    if (type != KelDateType::DATE_MONTH && type != KelDateType::DATE_YEAR) return false;
    const int year = time.getYearField();
    // Years far out, the year 0 and no year at all keep to the general steps.
    if (year == 0 || year <= -1000000 || year >= 1000000) return false;
    AbstractKelCalendar* calendar = time.getCalendar();
    const int id = calendar->getId();
    // Only ids 0 and 1, Gregorian and Julian, have twelve months ending on 31 December. The French
    // calendar has id 2 and is turned away.
    if (id != 0 && id != 1) return false;
    int month = 1, dayOfMonth = 1;
    if (type == KelDateType::DATE_MONTH) {
        // A month of 0 is taken as January, since getDaysInMonth and getDayStartSeconds need a
        // real one.
        month = std::max(1, time.getMonth());
        if (!toStart) dayOfMonth = calendar->getDaysInMonth(year, month);
    } else if (!toStart) {
        month = 12;
        dayOfMonth = 31;
    }
    // The upper bound is the start of the last day, not its end: the year 2024 gives 31 December
    // 2024. The modifier of the time carries over.
    day = KelTime(year,
                  static_cast<std::uint32_t>(calendar->getDayStartSeconds(year, month, dayOfMonth)),
                  KelDateType::DATE, time.getModifier(), calendar);
    return true;
}
