/*
 * Converts between Julian day numbers and dates of the Indian civil calendar, whose leap years
 * follow from the Gregorian year in which each one begins. toJulianDay and fromJulianDay undo each
 * other for whole days from 22 March of Gregorian year 1 on; fromJulianDay gives an undefined time
 * for earlier ones. The month tables and the methods that compute month lengths without them both
 * depend on isLeap and have to agree.
 */
#include "kel/time/kindian.h"

#include <algorithm>
#include <cmath>

#include "qycore/qyxml.h"

namespace {

KelIndianCalendar* theIndian = nullptr;

const int kLengthsCommon[12] = {30, 31, 31, 31, 31, 31, 30, 30, 30, 30, 30, 30};
const int kLengthsLeap[12] = {31, 31, 31, 31, 31, 31, 30, 30, 30, 30, 30, 30};
const int kCumulativeCommon[12] = {30, 61, 92, 123, 154, 185, 215, 245, 275, 305, 335, 365};
const int kCumulativeLeap[12] = {31, 62, 93, 124, 155, 186, 216, 246, 276, 306, 336, 366};

const char* const kMonthNames[13] = {"Chaitra", "Vaisakha", "Jyaistha", "Asadha",     "Sravana",
                                     "Bhadra",  "Asvina",   "Kartika",  "Agrahayana", "Pausa",
                                     "Magha",   "Phalguna", "Undefined"};

const char* const kDayNames[7] = {"Somavãra",  "Mañgalvã", "Budhavãra", "Guruvã",
                                  "Sukravãra", "Sanivãra", "Raviãra"};

// Years before 1 count without a 0, as in the other calendars: -1 is the
// astronomical year 0.
long long astronomical(long long year) {
    return year < 0 ? year + 1 : year;
}

// Rounds toward minus infinity, where C++ division cuts toward zero: -1 by 4 gives -1, not 0.
// toJulianDay needs this to count leap days for years before the start of the count.
long long floorDiv(long long a, long long b) {
    long long q = a / b;
    if (a % b != 0 && (a < 0) != (b < 0)) --q;
    return q;
}

// The Gregorian rule on the (astronomical) Gregorian year in which the
// Indian year begins.
bool isLeap(long long year) {
    // Year 2 begins in 80 and is leap, 22 begins in 100 and is not, 322 begins in 400 and is.
    const long long a = astronomical(year) + 78;
    if (a % 400 == 0) return true;
    if (a % 100 == 0) return false;
    return a % 4 == 0;
}

// Type and modifier are both NONE, which makes isDefined false. The const_cast only fits the
// parameter type; the constructor just reads the calendar's slot.
KelTime undefinedTime(const KelIndianCalendar* calendar) {
    return KelTime(0, 0, KelDateType::NONE, KelTimeModifier::NONE,
                   const_cast<KelIndianCalendar*>(calendar));
}

}  // namespace

KelIndianCalendar::KelIndianCalendar()
    : KelCalendar(QyXml::toWideString("Indian civil"), QyXml::toWideString("Civil Indien"),
                  KelCalendarSlots::indian) {}

KelIndianCalendar* KelIndianCalendar::getInstance() {
    if (!theIndian) theIndian = new KelIndianCalendar();
    return theIndian;
}

// Pointers from an earlier getInstance dangle after this; the next getInstance builds a new
// object.
void KelIndianCalendar::deleteInstance() {
    delete theIndian;
    theIndian = nullptr;
}

std::string KelIndianCalendar::getKey() const {
    return "indian";
}
int KelIndianCalendar::getId() const {
    return 3;
}
double KelIndianCalendar::getFirstJulianDay() const {
    return 1721506.0;
}
bool KelIndianCalendar::isGregorian() const {
    return false;
}
bool KelIndianCalendar::isLeapYear(int year) const {
    return isLeap(year);
}

int KelIndianCalendar::getGoldenNumber(int) const {
    return -1;
}
int KelIndianCalendar::getEpact(int) const {
    return -1;
}
KelTime KelIndianCalendar::getPaschalFullMoon(int) const {
    return undefinedTime(this);
}
KelTime KelIndianCalendar::getEaster(int) const {
    return undefinedTime(this);
}

double KelIndianCalendar::toJulianDay(const KelTime& time) const {
    long long y = astronomical(time.getYear());
    // Year y begins in Gregorian year y + 78, so the leap days before it are those up to y + 77.
    // Year 1, day 1: 365 + 19 + 1 + 1749610 = 1749995.
    long long g = y + 77;
    return double(365 * y + floorDiv(g, 4) - floorDiv(g, 100) + floorDiv(g, 400) +
                  time.getDayOfYear() + 1749610);
}

KelTime KelIndianCalendar::fromJulianDay(double jd) const {
    // The bound keeps the cast to long long defined and the year, at most some 274 million, within
    // int.
    if (!std::isfinite(jd) || std::fabs(jd) > 1e11) return undefinedTime(this);
    long long j = (long long)jd;
    long long d = j - 1721505;
    if (d < 1) return undefinedTime(this);
    // Gregorian 400-year cycles, counted from 22 March of year 1.
    long long q = (j - 1721506) / 146097;
    long long r = d - 146097 * q;
    if (r <= 0) r = 146097;
    // A 400-year cycle is one day longer than four times 36524, so its last day would fall into a
    // fifth century without the cap.
    long long c = std::min((r - 1) / 36524, 3LL);
    r -= 36524 * c;
    if (r <= 0) r = 36524;
    long long f = std::min((r - 1) / 1461, 24LL);
    r -= 1461 * f;
    if (r <= 0) r = 1461;
    // The cap holds the 366th day in the fourth year: r = 1461 gives 1460 / 365 = 4, cut to 3, and
    // leaves r = 366.
    long long g = std::min((r - 1) / 365, 3LL);
    r -= 365 * g;
    if (r <= 0) r = 365;
    // Day 1749995 has q = 0, c = 0, f = 19 and g = 2, so the year is 76 + 2 - 77 = 1 with r = 1.
    long long year = 400 * q + 100 * c + 4 * f + g - 77;
    if (year <= 0) --year;
    // A common year has no 31 Chaitra.
    if (!isLeap(year) && r >= 31 && r <= 365) ++r;
    int month, day;
    // From here r counts in the leap layout, six months of 31 days and six of 30. Day 31 of a
    // common year has become 32, which gives month 2, day 1.
    if (r <= 186) {
        month = int((r - 1) / 31 + 1);
        day = int(r - 31 * (month - 1));
    } else {
        month = int((r - 187) / 30 + 7);
        day = int(r - 186 - 30 * (month - 7));
    }
    int y = int(year);
    return KelTime(y, std::uint32_t(getDayStartSeconds(y, month, day)), KelDateType::DATE,
                   KelTimeModifier::NONE, const_cast<KelIndianCalendar*>(this));
}

int KelIndianCalendar::getWeekDay(const KelTime& time) const {
    long long j = (long long)toJulianDay(time);
    // Remainder 0 is a Monday; adding 7 keeps negative Julian days within 0 to 6.
    return int(((j % 7) + 7) % 7);
}

const char* KelIndianCalendar::getDayName(int index, int) const {
    return index >= 0 && index < 7 ? kDayNames[index] : "";
}

std::wstring KelIndianCalendar::getDayLabel(int index, int language) const {
    return QyXml::toWideString(getDayName(index, language));
}

const char* const* KelIndianCalendar::getDayNames(int) const {
    return kDayNames;
}

const int* KelIndianCalendar::getMonthLengths(int year) const {
    return isLeap(year) ? kLengthsLeap : kLengthsCommon;
}

const int* KelIndianCalendar::getCumulativeDays(int year) const {
    return isLeap(year) ? kCumulativeLeap : kCumulativeCommon;
}

int KelIndianCalendar::getDaysInMonth(int year, int month) const {
    if (month == 1) return isLeap(year) ? 31 : 30;
    if (month >= 2 && month <= 6) return 31;
    if (month >= 7 && month <= 12) return 30;
    return 0;
}

int KelIndianCalendar::getDaysToEndOfMonth(int year, int month) const {
    if (month < 1 || month > 12) return 0;
    // The 6 is the extra day of each of the first six months: month 7 gives 216, or 215 in a
    // common year.
    int days = month <= 6 ? 31 * month : 30 * month + 6;
    return isLeap(year) ? days : days - 1;
}

int KelIndianCalendar::getMonthStartSeconds(int year, int month) const {
    if (month <= 1) return 0;
    if (month <= 12) return getDaysToEndOfMonth(year, month - 1) * 86400;
    return -1;
}

const char* KelIndianCalendar::getMonthName(int index, int) const {
    return index >= 0 && index <= 11 ? kMonthNames[index] : kMonthNames[12];
}

std::wstring KelIndianCalendar::getMonthLabel(int index, int language) const {
    return QyXml::toWideString(getMonthName(index, language));
}

const char* const* KelIndianCalendar::getMonthNames(int) const {
    return kMonthNames;
}
int KelIndianCalendar::getMonthsInYear() const {
    return 12;
}
