// The dates of GEDCOM DATE values, as the import reads them.
#pragma once

#include <string>
#include <string_view>

#include "kel/time/ktime.h"

class AbstractKelCalendar;

// The month names of GEDCOM dates, in calendar order.
inline constexpr char kGedcomMonths[12][4] = {"JAN", "FEB", "MAR", "APR", "MAY", "JUN",
                                              "JUL", "AUG", "SEP", "OCT", "NOV", "DEC"};
inline constexpr char kGedcomFrenchMonths[13][5] = {"VEND", "BRUM", "FRIM", "NIVO", "PLUV",
                                                    "VENT", "GERM", "FLOR", "PRAI", "MESS",
                                                    "THER", "FRUC", "COMP"};

// One date of a DATE value: "YYYY", "MON YYYY" or "DD MON YYYY", with an
// optional "B.C." after the year; a time of day ("HH:MM" or "HH:MM:SS")
// beside a day. A text that does not read gives an undefined time.
KelTime parseGedcomDate(const std::wstring& text, KelTimeModifier modifier,
                        AbstractKelCalendar* calendar, const std::wstring& timeOfDay = {});

// The same, word by word through the time library's scanner: any form.
KelTime parseGedcomDateByWords(const std::wstring& text, KelTimeModifier modifier,
                               AbstractKelCalendar* calendar, const std::wstring& timeOfDay = {});

// The same for the forms nearly every file has, without a time of day and
// outside the French calendar: single blanks, upper-case month names, a
// plain or negative year with an optional "BC", and a day the month has.
// False for any other text; then only parseGedcomDateByWords reads it.
bool parseCommonGedcomDate(std::wstring_view text, KelTimeModifier modifier,
                           AbstractKelCalendar* calendar, KelTime& out);

// Whether a range's second date ends before its first begins ("BET 1800 AND
// 1700"), each taken at the precision the coarser of them has.
bool gedcomRangeBackwards(const KelTime& start, const KelTime& end);
