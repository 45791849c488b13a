/*
 * Builds the expected times of the tests from plain calendar numbers. The day and clock helpers
 * turn them into seconds from the start of the year, and a null calendar becomes the Gregorian one
 * before that conversion needs it.
 */
#pragma once

#include "kel/time/kcal.h"
#include "kel/time/kfrench.h"
#include "kel/time/kgcal.h"
#include "kel/time/kindian.h"
#include "kel/time/ktime.h"

// Shortcuts of the tests for the four calendars and their times.
inline AbstractKelCalendar* gregorian() {
    return KelGregorianCalendar::getInstance();
}
inline AbstractKelCalendar* julian() {
    return KelJulianCalendar::getInstance();
}
inline AbstractKelCalendar* french() {
    return KelFrenchCalendar::getInstance();
}
inline AbstractKelCalendar* indian() {
    return KelIndianCalendar::getInstance();
}

inline KelTime dayTime(int year, int month, int day, AbstractKelCalendar* cal = nullptr,
                       KelTimeModifier modifier = KelTimeModifier::NONE) {
    if (!cal) cal = gregorian();
    // 12 May 1945 is day 132, so its start is 131 * 86400 = 11318400 seconds.
    return KelTime(year, std::uint32_t(dayStartSeconds(year, month, day, cal)), KelDateType::DATE,
                   modifier, cal);
}

// Tests pass -1 for the fields finer than the type, such as minute and second with DATE_TIME_HOUR.
inline KelTime clockTime(int year, int month, int day, int hour, int minute, int second,
                         KelDateType type = KelDateType::DATE_TIME,
                         AbstractKelCalendar* cal = nullptr) {
    if (!cal) cal = gregorian();
    return KelTime(year, std::uint32_t(secondsOfYear(year, month, day, hour, minute, second, cal)),
                   type, KelTimeModifier::NONE, cal);
}

inline KelTime yearTime(int year) {
    return KelTime(year, KelTimeModifier::NONE);
}

inline KelTime monthTime(int year, int month, AbstractKelCalendar* cal = nullptr) {
    if (!cal) cal = gregorian();
    return KelTime(year, month, false, KelTimeModifier::NONE, cal);
}

// The century number takes the place of the year, negative before Christ.
inline KelTime centuryTime(int century) {
    return KelTime(century, 0, KelDateType::DATE_CENTURY, KelTimeModifier::NONE, nullptr);
}

// Current language of the application for the tests' dictionary words.
int englishLanguage();
int frenchLanguage();
