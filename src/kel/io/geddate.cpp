/*
 * Turns one date of a GEDCOM DATE value into a KelTime and tells whether the two dates of a range
 * run backwards. parseGedcomDate tries a strict reader first, which works on views into the text
 * and computes the seconds itself. Whatever that reader refuses, and any text with a time of day
 * beside it, goes to a slower reader that tidies the words, handles the French calendar itself and
 * passes other calendars to the KelTime scanner. Both readers must agree on the texts they share,
 * so a change to the era spellings, the ban on year 0 or the sign of years belongs in both.
 */
#include "kel/io/geddate.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "kel/io/gedread.h"
#include "kel/time/kcal.h"
#include "kel/time/kgcal.h"
#include "qycore/qyxml.h"

namespace {

// Takes at most nine characters, so the largest value, 999999999, fits an int without an overflow
// check. An empty text, a lone minus or any other character gives false and leaves out untouched.
bool readNumber(const std::string& s, int& out) {
    if (s.empty() || s.size() > 9) return false;
    std::size_t i = s[0] == '-' ? 1 : 0;
    if (i == s.size()) return false;
    long v = 0;
    for (; i < s.size(); ++i) {
        if (s[i] < '0' || s[i] > '9') return false;
        v = v * 10 + (s[i] - '0');
    }
    out = static_cast<int>(s[0] == '-' ? -v : v);
    return true;
}

// A year, or a dual year of the old and the new style ("1699/00",
// "1731/1732"): the later one, the year counted from the first of January.
bool readYear(const std::string& s, int& out) {
    const std::size_t slash = s.find('/');
    if (slash == std::string::npos) return readNumber(s, out);
    const std::string tail = s.substr(slash + 1);
    int first = 0, second = 0;
    if (!readNumber(s.substr(0, slash), first) || first <= 0 || tail.empty() || tail.size() > 4 ||
        tail[0] == '-' || !readNumber(tail, second))
        return false;
    // The digits after the slash replace as many last digits of the first year. For "1699/00" unit
    // is 100 and later starts as 1600; that is not after 1699, so a century is added to give 1700.
    // Only the year right after the first is accepted, so "1699/05" fails.
    int unit = 1;
    for (std::size_t i = 0; i < tail.size(); ++i)
        unit *= 10;
    int later = first - first % unit + second;
    if (later <= first) later += unit;
    if (later != first + 1) return false;
    out = later;
    return true;
}

// "HH:MM" or "HH:MM:SS" of a day: hours below 24, minutes and seconds below 60.
bool readClock(const std::string& clock, int& hour, int& minute, int& second) {
    const std::size_t first = clock.find(':');
    const std::size_t next = clock.find(':', first + 1);
    std::string s = next == std::string::npos ? std::string() : clock.substr(next + 1);
    // Without this test "12:30:" would pass as a time without seconds, because an empty s is
    // skipped further down.
    if (next != std::string::npos && s.size() != 2) return false;
    const std::string h = clock.substr(0, first);
    const std::string m =
        clock.substr(first + 1, next == std::string::npos ? std::string::npos : next - first - 1);
    second = 0;
    if (h.empty() || h.size() > 2 || m.size() != 2 || !readNumber(h, hour) ||
        !readNumber(m, minute) || (!s.empty() && !readNumber(s, second)))
        return false;
    return hour >= 0 && hour < 24 && minute >= 0 && minute < 60 && second >= 0 && second < 60;
}

}  // namespace

KelTime parseGedcomDateByWords(const std::wstring& wide, KelTimeModifier modifier,
                               AbstractKelCalendar* calendar, const std::wstring& timeOfDay) {
    // Upper case, single blanks: other programs are not always tidy.
    std::vector<std::string> words;
    std::string word;
    for (wchar_t c : wide) {
        if (c == L' ' || c == L'\t') {
            if (!word.empty()) words.push_back(word);
            word.clear();
        } else if (c < 0x80) {
            word += static_cast<char>(c >= L'a' && c <= L'z' ? c - 32 : c);
        } else {
            return KelTime();
        }
    }
    if (!word.empty()) words.push_back(word);
    bool bc = false;
    // The era word goes before the words are counted, so "5 MAR 44 BC" is still a full date of
    // three words.
    if (!words.empty() && (words.back() == "B.C." || words.back() == "BC" ||
                           words.back() == "B.C" || words.back() == "BCE")) {
        bc = true;
        words.pop_back();
    }
    if (words.empty() || words.size() > 3) return KelTime();
    // A TIME beside a day: "HH:MM" or "HH:MM:SS".
    const std::string clock = QyXml::wideToUtf8(timeOfDay);
    // The lengths run from "9:05" to "23:59:59". This checks only the characters; the ranges are
    // left to readClock or to the scanner.
    const bool hm = clock.size() >= 4 && clock.size() <= 8 &&
                    clock.find_first_not_of("0123456789:") == std::string::npos &&
                    std::count(clock.begin(), clock.end(), ':') >= 1;
    int year = 0;
    if (!readYear(words.back(), year) || year == 0) return KelTime();
    // Taking the absolute value first makes "44 BC" and "-44 BC" the same year, -44.
    if (bc) year = -std::abs(year);
    if (calendar->getKey() == "french") {
        // The thirteen months of the French calendar, by their GEDCOM names.
        int month = 0, day = 0;
        if (words.size() >= 2) {
            for (int i = 0; i < 13; ++i)
                if (words[words.size() - 2] == kGedcomFrenchMonths[i]) month = i + 1;
            if (month == 0) return KelTime();
        }
        if (words.size() == 3 && (!readNumber(words[0], day) || day < 1 || day > 30))
            return KelTime();
        if (month == 0) return KelTime(year, 0, KelDateType::DATE_YEAR, modifier, calendar);
        if (day == 0) return KelTime(year, month, false, modifier, calendar);
        // The thirteenth month holds only the days left over after twelve months of 30: five, or
        // six in a leap year.
        if (month == 13 && day > (calendar->isLeapYear(year) ? 6 : 5)) return KelTime();
        // The constructor gets the day of the year here: "3 COMP" is 12 * 30 + 3 = 363.
        KelTime t(year, (month - 1) * 30 + day, true, modifier, calendar);
        int hour = 0, minute = 0, second = 0;
        // A clock that does not read leaves the plain day in place instead of losing the date.
        if (words.size() == 3 && hm && readClock(clock, hour, minute, second)) {
            // The day's seconds, as the other calendars' times hold them.
            t.setSeconds(t.getSeconds() +
                         static_cast<std::uint32_t>(hour * 3600 + minute * 60 + second));
            t.setDateType(std::count(clock.begin(), clock.end(), ':') == 2
                              ? KelDateType::DATE_TIME
                              : KelDateType::DATE_TIME_MINUTE);
        }
        return t;
    }
    std::string text;
    for (std::size_t i = 0; i + 1 < words.size(); ++i)
        text += words[i] + " ";
    // The year is written back as the number read, so "10 FEB 1731/32" reaches the scanner as "10
    // FEB 1732".
    text += std::to_string(year);
    std::string format = gedcomDateFormat(text);
    // Years before the common era are counted without a year 0.
    if (year < 0) format.replace(format.size() - 4, 4, "ADYYYY");
    if (words.size() == 3 && hm) {
        const bool seconds = std::count(clock.begin(), clock.end(), ':') == 2;
        KelTime t(text + " " + clock, format + (seconds ? " HH24:MI:SS" : " HH24:MI"), modifier,
                  calendar);
        // If the scanner refuses the time, the date is read again without it below.
        if (t.isDefined()) return t;
    }
    return KelTime(text, format, modifier, calendar);
}

namespace {

bool isDigit(wchar_t c) {
    return c >= L'0' && c <= L'9';
}

// The month of a word of three upper-case letters; 0 for none.
int monthOfWord(std::wstring_view w) {
    if (w.size() != 3) return 0;
    for (wchar_t c : w)
        if (c < L'A' || c > L'Z') return 0;
    // Three letters as one number, to compare each month once.
    constexpr auto key = [](int a, int b, int c) { return (a << 16) | (b << 8) | c; };
    static constexpr std::array<int, 12> keys = [key] {
        std::array<int, 12> k{};
        for (int i = 0; i < 12; ++i)
            k[i] = key(kGedcomMonths[i][0], kGedcomMonths[i][1], kGedcomMonths[i][2]);
        return k;
    }();
    const int k = key(w[0], w[1], w[2]);
    for (int i = 0; i < 12; ++i)
        if (k == keys[i]) return i + 1;
    return 0;
}

bool isEraWord(std::wstring_view w) {
    return !w.empty() && w[0] == L'B' && (w == L"B.C." || w == L"BC" || w == L"B.C" || w == L"BCE");
}

}  // namespace

// Gives exactly what the scanner gives for these forms: the same checks of
// the calendar, the same seconds. Anything it is not sure of is left to the
// words.
bool parseCommonGedcomDate(std::wstring_view text, KelTimeModifier modifier,
                           AbstractKelCalendar* calendar, KelTime& out) {
    if (!calendar) return false;
    // Words between single blanks; a leading, trailing or doubled blank is
    // left to the words.
    std::wstring_view words[4];
    std::size_t count = 0;
    const std::size_t n = text.size();
    // The loop's ++start steps over exactly one blank. A further blank, or the end of the text
    // after a trailing one, gives an empty word and ends the attempt. Four words are the most:
    // day, month, year and era.
    for (std::size_t start = 0;; ++start) {
        std::size_t end = start;
        while (end < n && text[end] != L' ')
            ++end;
        if (end == start || count == 4) return false;
        words[count++] = std::wstring_view(text.data() + start, end - start);
        if (end == n) break;
        start = end;
    }
    const bool bc = count >= 2 && isEraWord(words[count - 1]);
    if (bc) --count;
    if (count == 0 || count > 3) return false;

    // The year: digits, perhaps after a minus, at most nine characters.
    const std::wstring_view y = words[count - 1];
    std::size_t i = !y.empty() && y[0] == L'-' ? 1 : 0;
    // As in readNumber, nine characters keep the value within an int.
    if (i == y.size() || y.size() > 9) return false;
    long value = 0;
    for (; i < y.size(); ++i) {
        if (!isDigit(y[i])) return false;
        value = value * 10 + (y[i] - L'0');
    }
    if (value == 0) return false;
    int year = static_cast<int>(y[0] == L'-' ? -value : value);
    if (bc) year = -std::abs(year);

    int month = 0, day = 0;
    if (count >= 2 && (month = monthOfWord(words[count - 2])) == 0) return false;
    if (count == 3) {
        const std::wstring_view d = words[0];
        if (d.size() > 2 || !isDigit(d[0]) || (d.size() == 2 && !isDigit(d[1]))) return false;
        // A day of 0 gets through: "0 MAR 1800" skips the day check below and becomes a
        // DATE_MONTH.
        day = d.size() == 1 ? d[0] - L'0' : (d[0] - L'0') * 10 + (d[1] - L'0');
    }

    // The pointer comparison comes first so that the usual Gregorian case needs no key lookup.
    if (calendar != KelGregorianCalendar::getInstance() && calendar->getKey() == "french")
        return false;
    if (month > calendar->getMonthsInYear()) return false;
    if (day > 0 && day > calendar->getDaysInMonth(year, month)) return false;
    KelDateType type = KelDateType::DATE_YEAR;
    long long seconds = 0;
    if (day != 0) {
        type = KelDateType::DATE;
        seconds = dayStartSeconds(year, month, day, calendar);
    } else if (month != 0) {
        type = KelDateType::DATE_MONTH;
        seconds = monthStartSeconds(year, month, calendar);
    }
    // A negative count is raised to 0, since the cast to unsigned would turn it into a huge one.
    // out is written only here, so every false return leaves it as it was.
    out = KelTime(year, static_cast<std::uint32_t>(seconds < 0 ? 0 : seconds), type, modifier,
                  calendar);
    return true;
}

KelTime parseGedcomDate(const std::wstring& text, KelTimeModifier modifier,
                        AbstractKelCalendar* calendar, const std::wstring& timeOfDay) {
    KelTime t;
    if (timeOfDay.empty() && parseCommonGedcomDate(text, modifier, calendar, t)) return t;
    return parseGedcomDateByWords(text, modifier, calendar, timeOfDay);
}

// An undefined date on either side gives false, and so do equal dates.
bool gedcomRangeBackwards(const KelTime& start, const KelTime& end) {
    if (!start.isDefined() || !end.isDefined()) return false;
    if (start.getYear() != end.getYear()) return end.getYear() < start.getYear();
    // "BET 5 JUN 1800 AND 1800" runs within the year: not backwards.
    const auto rank = [](const KelTime& t) {
        const auto type = t.getDateType();
        return type == KelDateType::DATE_MONTH ? 1 : type == KelDateType::DATE_YEAR ? 0 : 2;
    };
    // The lower rank decides what is compared. For 5 JUN 1800 and MAY 1800 the ranks are 2 and 1,
    // so the months are compared and 5 < 6 means backwards. Times within the same day do not
    // count.
    const int coarser = std::min(rank(start), rank(end));
    if (coarser == 0) return false;
    if (coarser == 1) return end.getMonth() < start.getMonth();
    return end.getDayOfYear() < start.getDayOfYear();
}
