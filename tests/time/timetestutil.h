/*
 * Short builders for times of each precision, and readers that turn a time into tuples, so that a
 * test can compare all parts in one expectation. A null calendar, the default, means the Gregorian
 * one.
 */
#pragma once

#include <tuple>

#include "kel/time/kcal.h"
#include "kel/time/kgcal.h"
#include "kel/time/ktime.h"

inline AbstractKelCalendar* gregorian() {
    return KelGregorianCalendar::getInstance();
}
inline AbstractKelCalendar* julian() {
    return KelJulianCalendar::getInstance();
}

inline KelTime date(int y, int m, int d, AbstractKelCalendar* cal = nullptr) {
    return KelTime(y, static_cast<std::uint32_t>(dayStartSeconds(y, m, d, cal)), KelDateType::DATE,
                   KelTimeModifier::NONE, cal);
}

inline KelTime dateTime(int y, int m, int d, int hh, int mi, int ss,
                        AbstractKelCalendar* cal = nullptr) {
    return KelTime(y, static_cast<std::uint32_t>(secondsOfYear(y, m, d, hh, mi, ss, cal)),
                   KelDateType::DATE_TIME, KelTimeModifier::NONE, cal);
}

inline KelTime monthTime(int y, int m, AbstractKelCalendar* cal = nullptr) {
    return KelTime(y, static_cast<std::uint32_t>(monthStartSeconds(y, m, cal)),
                   KelDateType::DATE_MONTH, KelTimeModifier::NONE, cal);
}

inline KelTime yearTime(int y) {
    return KelTime(y, KelTimeModifier::NONE);
}

// The century number itself goes into the year field; with this precision getYear converts it, so
// 21 reads as 2001.
inline KelTime centuryTime(int c) {
    return KelTime(c, 0, KelDateType::DATE_CENTURY, KelTimeModifier::NONE, nullptr);
}

// Year, month, day as the time's calendar gives them.
inline std::tuple<int, int, int> ymd(const KelTime& t) {
    return {t.getYear(), t.getMonth(), t.getDay()};
}

// Parts finer than the time's precision come back as 0 for month and day and as -1 for hour,
// minute and second.
inline std::tuple<int, int, int, int, int, int> ymdhms(const KelTime& t) {
    int h, m, s;
    t.getTimeOfDay(h, m, s);
    return {t.getYear(), t.getMonth(), t.getDay(), h, m, s};
}
