/*
 * Implements calendar arithmetic that is shared by the calendars, with default month tables of
 * twelve entries. Conversion between calendars goes through the Julian day: the source calendar's
 * toJulianDay gives a day number and the target's fromJulianDay builds the time. A calendar object
 * enters itself in a shared slot table when constructed and leaves it when destroyed, because
 * times name their calendar by slot number. Lookups by key or by position hand out the built-in
 * singletons.
 */
#include "kel/time/kcal.h"

#include <stdexcept>

#include "kel/time/kfrench.h"
#include "kel/time/kgcal.h"
#include "kel/time/kindian.h"

namespace {

const int kCommonLengths[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
const int kLeapLengths[12] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
// Entry i is the day of the year on which month i + 1 ends: 59 is 28 February in a common year,
// and 60 is 29 February in the leap table below.
const int kCommonCumulative[12] = {31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334, 365};
const int kLeapCumulative[12] = {31, 60, 91, 121, 152, 182, 213, 244, 274, 305, 335, 366};
const char* const kAbbreviations[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                        "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

long long clampToInt(long long v) {
    if (v > 2147483647LL) return 2147483647LL;
    if (v < -2147483647LL - 1) return -2147483647LL - 1;
    return v;
}

}  // namespace

// ---- the slots by which times name their calendar

AbstractKelCalendar* KelCalendarSlots::table[KelCalendarSlots::count] = {};
// Slots up to indian belong to the built-in calendars and are never handed out by take.
int KelCalendarSlots::next = KelCalendarSlots::indian + 1;

std::uint8_t KelCalendarSlots::take(AbstractKelCalendar* calendar) {
    // Round the table, so that the slot of a deleted calendar is taken again
    // as late as possible.
    constexpr int first = indian + 1;
    // Makes at most one full turn, so a full table ends in the exception and not in an endless
    // loop.
    for (int n = first; n < count; ++n) {
        const int slot = next;
        next = next + 1 < count ? next + 1 : first;
        if (!table[slot]) {
            table[slot] = calendar;
            return static_cast<std::uint8_t>(slot);
        }
    }
    throw std::length_error("too many calendars");
}

void KelCalendarSlots::put(AbstractKelCalendar* calendar, std::uint8_t slot) {
    table[slot] = calendar;
}

void KelCalendarSlots::release(const AbstractKelCalendar* calendar, std::uint8_t slot) {
    // Clears the slot only while it still holds this calendar, since put may have given it to
    // another one meanwhile.
    if (table[slot] == calendar) table[slot] = nullptr;
}

AbstractKelCalendar* KelCalendarSlots::refill(std::uint8_t slot) {
    switch (slot) {
        case julian:
            return KelJulianCalendar::getInstance();
        case french:
            return KelFrenchCalendar::getInstance();
        case indian:
            return KelIndianCalendar::getInstance();
        default:
            return KelGregorianCalendar::getInstance();
    }
}

AbstractKelCalendar::AbstractKelCalendar() : timeSlot(KelCalendarSlots::take(this)) {}

AbstractKelCalendar::AbstractKelCalendar(std::uint8_t builtInSlot) : timeSlot(builtInSlot) {
    KelCalendarSlots::put(this, builtInSlot);
}

// A copy takes its own slot instead of the source's, so that a slot number names exactly one
// object.
AbstractKelCalendar::AbstractKelCalendar(const AbstractKelCalendar&)
    : timeSlot(KelCalendarSlots::take(this)) {}

AbstractKelCalendar::~AbstractKelCalendar() {
    KelCalendarSlots::release(this, timeSlot);
}

double AbstractKelCalendar::getFirstJulianDay() const {
    return 0.0;
}
double AbstractKelCalendar::getLastJulianDay() const {
    return 2914694.0;
}

double AbstractKelCalendar::toModifiedJulianDay(const KelTime& time) const {
    return toJulianDay(time) - 2400000.5;
}
double AbstractKelCalendar::toDublinJulianDay(const KelTime& time) const {
    return toJulianDay(time) - 2415020.0;
}
double AbstractKelCalendar::toLilianDay(const KelTime& time) const {
    return toJulianDay(time) - 2299160.0;
}
double AbstractKelCalendar::toRataDie(const KelTime& time) const {
    return toJulianDay(time) - 1721424.5;
}

KelTime AbstractKelCalendar::toGregorian(const KelTime& time) const {
    return KelGregorianCalendar::getInstance()->fromJulianDay(toJulianDay(time));
}

KelTime AbstractKelCalendar::fromCalendar(const KelTime& time) const {
    return fromJulianDay(time.getCalendar()->toJulianDay(time));
}

// Picks the first month whose cumulative total reaches the day of the year. Day 60 of a common
// year passes 31 and 59 and stops at 90: month 3, day 60 - 59 = 1. In a leap year it stops at 60:
// month 2, day 60 - 31 = 29. A time without a month leaves both at 0.
void AbstractKelCalendar::getMonthAndDay(const KelTime& time, int& day, int& month) const {
    day = 0;
    month = 0;
    const KelDateType type = time.getDateType();
    if (type == KelDateType::NONE || type == KelDateType::DATE_YEAR ||
        type == KelDateType::DATE_CENTURY)
        return;
    const int* cumulative = getCumulativeDays(time.getYearField());
    const int dayOfYear = time.getDayOfYear();
    const int months = getMonthsInYear();
    for (int i = 1; i <= months; ++i) {
        if (cumulative[i - 1] >= dayOfYear) {
            month = i;
            if (type == KelDateType::DATE_MONTH) return;
            day = i == 1 ? dayOfYear : dayOfYear - cumulative[i - 2];
            return;
        }
    }
}

// A new week starts on weekday 0, and week 1 needs at least four days in the year. When the year
// starts on weekday 3, k is 6: day 1 gives 10 / 7 = 1 and day 5 gives 14 / 7 = 2. When it starts
// on weekday 4, k is -1: day 1 gives 4 / 7 = 0, returned as 53.
int AbstractKelCalendar::getWeekNumber(const KelTime& time) const {
    KelTime first(time.getYear(), 0, KelDateType::DATE_YEAR, KelTimeModifier::NONE,
                  const_cast<AbstractKelCalendar*>(this));
    const int w = getWeekDay(first);
    const int k = w < 4 ? 6 : -1;
    const int week = (time.getDayOfYear() + w + k) / 7;
    return week == 0 ? 53 : week;
}

const char* AbstractKelCalendar::getDayOfYearName(int, int) const {
    return "";
}

// Returns a shared static table that the caller must not free; an unknown year (KEL_NO_YEAR)
// counts as a common one.
const int* AbstractKelCalendar::getMonthLengths(int year) const {
    return year != KEL_NO_YEAR && isLeapYear(year) ? kLeapLengths : kCommonLengths;
}

int AbstractKelCalendar::getDaysInMonth(int year, int month) const {
    if (month < 1 || month > 12) return 0;
    if (month == 2 && year != KEL_NO_YEAR && isLeapYear(year)) return 29;
    return kCommonLengths[month - 1];
}

const int* AbstractKelCalendar::getCumulativeDays(int year) const {
    return year != KEL_NO_YEAR && isLeapYear(year) ? kLeapCumulative : kCommonCumulative;
}

int AbstractKelCalendar::getDaysToEndOfMonth(int year, int month) const {
    if (month < 1 || month > 12) return 0;
    return (year != KEL_NO_YEAR && isLeapYear(year) ? kLeapCumulative
                                                    : kCommonCumulative)[month - 1];
}

int AbstractKelCalendar::getDaysInWeek() const {
    return 7;
}

// Month 0 (none given) starts with the year, like month 1. March of a common year starts at 59 *
// 86400 = 5097600.
int AbstractKelCalendar::getMonthStartSeconds(int year, int month) const {
    if (month == 0 || month == 1) return 0;
    return getDaysToEndOfMonth(year, month - 1) * 86400;
}

int AbstractKelCalendar::getDayStartSeconds(int year, int month, int day) const {
    // Summed in a wide type so that a huge day number is clamped instead of overflowing; day 0
    // adds nothing.
    long long s = getMonthStartSeconds(year, month);
    if (day != 0) s += (static_cast<long long>(day) - 1) * 86400;
    return static_cast<int>(clampToInt(s));
}

const char* AbstractKelCalendar::getMonthAbbreviation(int index) const {
    return index >= 0 && index < 12 ? kAbbreviations[index] : "";
}

// Names no base constructor, so the default one takes a free slot; the overload below registers a
// built-in slot instead.
KelCalendar::KelCalendar(const std::wstring& defaultName, const std::wstring& frenchName) {
    name.setText(defaultName, std::string("en"));
    name.setText(frenchName, std::string("fr"));
}

KelCalendar::KelCalendar(const std::wstring& defaultName, const std::wstring& frenchName,
                         std::uint8_t builtInSlot)
    : AbstractKelCalendar(builtInSlot) {
    name.setText(defaultName, std::string("en"));
    name.setText(frenchName, std::string("fr"));
}

std::wstring KelCalendar::getName(int language) const {
    return std::wstring(name.getText(language, false));
}

AbstractKelCalendar* KelCalendar::find(const std::string& key, AbstractKelCalendar* fallback) {
    if (key == "gregorian") return KelGregorianCalendar::getInstance();
    if (key == "julian") return KelJulianCalendar::getInstance();
    if (key == "french") return KelFrenchCalendar::getInstance();
    if (key == "indian") return KelIndianCalendar::getInstance();
    return fallback;
}

AbstractKelCalendar* KelCalendar::get(const std::string& key) {
    return find(key, KelGregorianCalendar::getInstance());
}

// byIndex numbers the calendars in this same order, so a change here needs the matching change
// there.
void KelCalendar::list(std::list<AbstractKelCalendar*>& calendars, bool basicOnly) {
    calendars.clear();
    calendars.push_back(KelGregorianCalendar::getInstance());
    calendars.push_back(KelJulianCalendar::getInstance());
    if (basicOnly) return;
    calendars.push_back(KelIndianCalendar::getInstance());
    calendars.push_back(KelFrenchCalendar::getInstance());
}

AbstractKelCalendar* KelCalendar::byIndex(int index) {
    switch (index) {
        case 1:
            return KelJulianCalendar::getInstance();
        case 2:
            return KelIndianCalendar::getInstance();
        case 3:
            return KelFrenchCalendar::getInstance();
        default:
            return KelGregorianCalendar::getInstance();
    }
}
