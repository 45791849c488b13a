/*
 * Turns times into text and text into times, both driven by a format such as "DD/MM/ADYYYY". A
 * shared tokenizer splits the format and feeds its tokens and separators in order to a handler:
 * the formatter appends text for them, while the scanner consumes input. The scanner holds back
 * year, month, day and clock fields until the end, because a day may be read before the month and
 * year that decide whether it exists. KelTime's format and parse run the tokenizer with one
 * handler each, and guessDateFormat derives a format by counting separators in a text.
 */
#include "kel/time/kformat.h"

#include <charconv>
#include <climits>
#include <cmath>
#include <cstring>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "kel/lang/kdict.h"
#include "kel/lang/klocale.h"
#include "kel/time/kcal.h"
#include "kel/time/kgcal.h"
#include "qycore/qystring.h"
#include "qycore/qyxml.h"

// Each of these characters ends a token, for writing and reading alike, so none of them can be
// part of a token name.
const char* const formatSeparators = "/\\:;,.|%*[]{}()+-_= ";

namespace {

bool isSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

std::wstring widen(const char* text) {
    return QyXml::toWideString(text ? std::string(text) : std::string());
}

std::wstring decimal(long long v) {
    return std::to_wstring(v);
}

// Roman numerals as toRoman writes them, without a leading "-".
std::wstring romanOfMagnitude(int n) {
    std::string r = toRoman(n);
    if (!r.empty() && r[0] == '-') r.erase(0, 1);
    return widen(r.c_str());
}

enum class Token {
    YYYY,
    ADYYYY,
    SADYYYY,
    YY,
    Y,
    MM,
    M,
    SM,
    SSM,
    DD,
    SDD,
    DW,
    SDW,
    DY,
    SDY,
    HH24,
    HH12,
    MI,
    SS,
    CC,
    ADCC,
    MIL,
    ADMIL,
    DEC,
    SDEC,
    SCDEC,
    USCDEC,
    JDN,
    WW,
    SWW,
    CAL,
    MOD,
    OTHER
};

// Matches the exact upper-case spelling; HH is another name for HH12, and an unknown word becomes
// OTHER. The string_view keys stay valid because they point at literals.
Token tokenOf(const std::string& token) {
    static const std::unordered_map<std::string_view, Token> table = {
        {"YYYY", Token::YYYY},     {"ADYYYY", Token::ADYYYY}, {"SADYYYY", Token::SADYYYY},
        {"YY", Token::YY},         {"Y", Token::Y},           {"MM", Token::MM},
        {"M", Token::M},           {"SM", Token::SM},         {"SSM", Token::SSM},
        {"DD", Token::DD},         {"SDD", Token::SDD},       {"DW", Token::DW},
        {"SDW", Token::SDW},       {"DY", Token::DY},         {"SDY", Token::SDY},
        {"HH24", Token::HH24},     {"HH12", Token::HH12},     {"HH", Token::HH12},
        {"MI", Token::MI},         {"SS", Token::SS},         {"CC", Token::CC},
        {"ADCC", Token::ADCC},     {"MIL", Token::MIL},       {"ADMIL", Token::ADMIL},
        {"DEC", Token::DEC},       {"SDEC", Token::SDEC},     {"SCDEC", Token::SCDEC},
        {"USCDEC", Token::USCDEC}, {"JDN", Token::JDN},       {"WW", Token::WW},
        {"SWW", Token::SWW},       {"CAL", Token::CAL},       {"MOD", Token::MOD}};
    auto it = table.find(token);
    return it == table.end() ? Token::OTHER : it->second;
}

// The scanner compares these exactly with the word it reads for SM, whatever the current language:
// "JAN" matches, "Jan" does not.
const char* const kMonthWords[12] = {"JAN", "FEB", "MAR", "APR", "MAY", "JUN",
                                     "JUL", "AUG", "SEP", "OCT", "NOV", "DEC"};

}  // namespace

// Accepts an optional "-" and Roman digits in either case, so "-XIX" gives -19. A lone "-", an
// empty word or any other character returns false and leaves value untouched.
bool parseRomanWord(const std::string& word, int& value) {
    std::size_t i = !word.empty() && word[0] == '-' ? 1 : 0;
    // The length bound keeps the sum far from overflow; the value bound keeps
    // centuries within ten million years, whose numerals are read back.
    if (i >= word.size() || word.size() - i > 4096) return false;
    for (std::size_t k = i; k < word.size(); ++k)
        if (!std::strchr("MDCLXVImdclxvi", word[k])) return false;
    int v = fromRoman(word.substr(i));
    if (v <= 0 || v > 100000) return false;
    value = i ? -v : v;
    return true;
}

// ---- tokenizer

namespace {

// One piece of a format: a token (possibly empty) and the separator after
// it (empty after the last token).
struct FormatPiece {
    std::string token;
    std::string separator;
};

// "DD/MM/ADYYYY" gives ("DD", "/"), ("MM", "/"), ("ADYYYY", ""). Two separators in a row give a
// piece with an empty token, as in "DD, MM": ("DD", ","), ("", " "), ("MM", ""). A separator at
// the very end adds no empty piece after it.
void splitFormat(const std::string& format, std::vector<FormatPiece>& pieces) {
    std::size_t start = 0;
    while (start < format.size()) {
        std::size_t sep = format.find_first_of(formatSeparators, start);
        FormatPiece& piece = pieces.emplace_back();
        if (sep == std::string::npos) {
            piece.token = format.substr(start);
            start = format.size();
        } else {
            piece.token = format.substr(start, sep - start);
            piece.separator = format.substr(sep, 1);
            start = sep + 1;
        }
    }
}

// The pieces of the formats met lately: an import or an export uses a
// handful of formats for every date it reads or writes. The entries stay
// in place while a tokenizer of this thread walks one (a handler may
// format another time): the cache is emptied only outside every walk.
thread_local std::unordered_map<std::string, std::vector<FormatPiece>> formatCache;
thread_local int formatWalks = 0;

// The returned reference survives later insertions, since an unordered_map does not move its
// elements when it grows; only clear would end it. During a nested walk the cache may therefore
// grow past 256 entries.
const std::vector<FormatPiece>& piecesOf(const std::string& format) {
    auto& cache = formatCache;
    auto found = cache.find(format);
    if (found != cache.end()) return found->second;
    if (cache.size() >= 256 && formatWalks == 0) cache.clear();
    std::vector<FormatPiece> pieces;
    splitFormat(format, pieces);
    return cache.emplace(format, std::move(pieces)).first->second;
}

}  // namespace

// When onToken returns false, the handler is reset and the walk stops without onEnd. The piece
// after the last token has an empty separator and still reaches onSeparator, so handlers must cope
// with an empty string.
void tokenizeFormat(const std::string& format, KelTimeFormatHandler& handler) {
    const std::vector<FormatPiece>& pieces = piecesOf(format);
    // Counts this walk for as long as the pieces are in use; the destructor also runs on the early
    // return and when a handler throws.
    struct Walk {
        Walk() { ++formatWalks; }
        ~Walk() { --formatWalks; }
    } walk;
    for (const FormatPiece& piece : pieces) {
        if (!piece.token.empty() && !handler.onToken(piece.token)) {
            handler.reset();
            return;
        }
        if (piece.separator == " ")
            handler.onBlank();
        else
            handler.onSeparator(piece.separator);
    }
    handler.onEnd();
}

// ---- formatter

KelTimeFormatter::KelTimeFormatter(const KelTime& t)
    : time(t), language(KelLocale::getCurrentLanguage()) {}

// Separators are ASCII characters.
void KelTimeFormatter::onSeparator(const std::string& separator) {
    for (char c : separator)
        out += wchar_t(static_cast<unsigned char>(c));
}

void KelTimeFormatter::onBlank() {
    out += L' ';
}

// fill keeps the zero afterwards, so a later padded call of the same formatter pads with zeros
// too.
void KelTimeFormatter::twoDigits(long long value) {
    fill = L'0';
    padded(value);
}

// Adds at most one fill character. A sign counts as a character, so 5 is padded but -5 is not.
void KelTimeFormatter::padded(long long value) {
    std::wstring s = decimal(value);
    if (s.size() < 2) out += fill;
    out += s;
}

const std::wstring& KelTimeFormatter::word(const std::string& key) const {
    return KelDictionaryRepository::getInstance()->lookup(key, language);
}

// A higher rank is a coarser unit. Some tokens use coarserThan to write nothing when the time
// lacks that precision; the separators around them are still written. The result is always true,
// so formatting is never cut short.
bool KelTimeFormatter::onToken(const std::string& token) {
    AbstractKelCalendar* cal = time.getCalendar();
    const int rank = timeUnitRank(time.getDateType());
    auto coarserThan = [rank](KelTimeUnit unit) { return rank > timeUnitRank(unit); };
    auto suffix = [this](int n) -> const std::wstring& {
        return KelDictionaryRepository::getInstance()->getOrdinalSuffix(n, language);
    };
    switch (tokenOf(token)) {
        case Token::YYYY:
            out += decimal(time.getAstronomicalYear());
            break;
        case Token::ADYYYY:
            out += decimal(time.getYear());
            break;
        case Token::SADYYYY: {
            long long y = time.getYear();
            out += y < 0 ? decimal(-y) + L" BC" : L"AD " + decimal(y);
            break;
        }
        case Token::YY:
            twoDigits(time.getYear() % 100);
            break;
        case Token::Y:
            out += decimal(time.getYear() % 10);
            break;
        case Token::MM: {
            // Month 0 means that the time has no month; it is written as 01, unlike SM, which
            // writes nothing.
            int m = time.getMonth();
            twoDigits(m == 0 ? 1 : m);
            break;
        }
        case Token::M:
            out += time.getMonthInitial();
            break;
        case Token::SM: {
            int m = time.getMonth();
            if (!coarserThan(KelTimeUnit::MONTH) && m != 0)
                out += toUpperFirstW(cal->getMonthLabel(m - 1, language));
            break;
        }
        case Token::SSM:
            out += widen(cal->getMonthAbbreviation(time.getMonth() - 1));
            break;
        case Token::DD:
        case Token::SDD: {
            // A month or a year has no day to show, so a month written with "DD/MM/ADYYYY" begins
            // with the slash.
            if (coarserThan(KelTimeUnit::DAY)) break;
            int d = time.getDay();
            if (d == 0) d = 1;
            // An ordinal is not padded: "1st", not "01st".
            if (token == "SDD")
                out += decimal(d) + suffix(d);
            else
                twoDigits(d);
            break;
        }
        case Token::DW:
            twoDigits(time.getWeekDay());
            break;
        case Token::SDW: {
            int w = time.getWeekDay();
            if (!coarserThan(KelTimeUnit::DAY) && w >= 0)
                out += toUpperFirstW(cal->getDayLabel(w, language));
            break;
        }
        case Token::DY:
            out += decimal(time.getDayOfYear());
            break;
        case Token::SDY:
            // The base calendar returns an empty name, so this writes something only for a
            // calendar that overrides getDayOfYearName.
            out += widen(cal->getDayOfYearName(time.getDayOfYear(), KEL_UNDEFINED_LANGUAGE));
            break;
        case Token::HH24:
            twoDigits(time.getComponent(KelTimeUnit::HOUR));
            break;
        case Token::HH12:
            twoDigits(time.getComponent(KelTimeUnit::HOUR) % 12);
            break;
        case Token::MI:
            twoDigits(time.getComponent(KelTimeUnit::MINUTE));
            break;
        case Token::SS:
            twoDigits(time.getComponent(KelTimeUnit::SECOND));
            break;
        case Token::CC:
            out += time.toString(KelDateType::DATE_CENTURY);
            break;
        case Token::ADCC: {
            int c = time.getCentury();
            out += c < 0 ? romanOfMagnitude(c) + L" BC" : L"AD " + romanOfMagnitude(c);
            break;
        }
        case Token::MIL:
            out += widen(toRoman(millenniumOfYear(time.getYear())).c_str());
            break;
        case Token::ADMIL: {
            int m = millenniumOfYear(time.getYear());
            out += L"MIL ";
            out += m < 0 ? romanOfMagnitude(m) + L" BC" : L"AD " + romanOfMagnitude(m);
            break;
        }
        case Token::DEC:
            padded(time.getDecade());
            break;
        case Token::SDEC: {
            int d = time.getDecade();
            padded(d);
            out += suffix(d % 10);
            break;
        }
        case Token::SCDEC:
        case Token::USCDEC: {
            int d = time.getDecadeOfCentury();
            // 0 stands for the tenth decade of a century. USCDEC differs from SCDEC only in
            // dropping the minus sign of a negative decade.
            if (d == 0) d = 10;
            if (d < 0 && token == "USCDEC") d = -d;
            padded(d);
            out += suffix(d);
            break;
        }
        case Token::JDN: {
            // Without a calendar the value is NAN and ends as "###". The bound of 9e18 keeps the
            // cast within long long; the fraction is cut, so 2451544.5 gives 2451544.
            double jd = cal ? time.toJulianDay() : NAN;
            if (std::isfinite(jd) && std::fabs(jd) < 9e18)
                out += decimal((long long)std::trunc(jd));
            else
                out += L"###";
            break;
        }
        case Token::WW:
            twoDigits(time.getWeekNumber());
            break;
        case Token::SWW:
            out += L'W';
            twoDigits(time.getWeekNumber());
            break;
        case Token::CAL:
            out += toUpperFirstW(word(cal->getKey() + "-cal"));
            break;
        case Token::MOD:
            out += word(timeModifierText(time.getModifier()));
            break;
        case Token::OTHER:
            // Words that are no token are copied as they stand, so a format can carry literal
            // text.
            out += widen(token.c_str());
            break;
    }
    return true;
}

// ---- scanner

KelTimeScanner::KelTimeScanner(const std::string& t, KelTime& tgt) : text(t), target(tgt) {
    // Clears the date but leaves calendar and modifier alone: parse sets them before it builds the
    // scanner, and onToken and onEnd read them from the target.
    target.setYearField(0);
    target.setSeconds(0);
    target.setDateType(KelDateType::NONE);
    skipSpace();
}

// Besides clearing the target, this makes the failure final: later tokens are passed over and
// onEnd stores nothing.
void KelTimeScanner::reset() {
    target.setYearField(0);
    target.setSeconds(0);
    target.setDateType(KelDateType::NONE);
    failed = true;
}

void KelTimeScanner::fail() {
    reset();
}

void KelTimeScanner::skipSpace() {
    while (pos < text.size() && isSpace(text[pos]))
        ++pos;
}

void KelTimeScanner::onSeparator(const std::string&) {
    // Steps over one character without comparing it with the separator, so "01.02.2020" can be
    // read with "DD/MM/ADYYYY".
    skipSpace();
    if (pos < text.size()) ++pos;
}

void KelTimeScanner::onBlank() {
    skipSpace();
}

// A word ends at a blank, not at a separator: "JAN/2020" is read as one word.
std::string KelTimeScanner::readWord() {
    skipSpace();
    std::size_t start = pos;
    while (pos < text.size() && !isSpace(text[pos]))
        ++pos;
    return text.substr(start, pos - start);
}

// An integer as a formatted stream reads it: blanks, a sign, digits. A value
// that does not fit an int is no value.
bool KelTimeScanner::readInt(long long& value, int& consumed) {
    // Works on a copy of the position, so a failed read consumes nothing; consumed counts blanks
    // and sign as well as digits.
    std::size_t p = pos;
    while (p < text.size() && isSpace(text[p]))
        ++p;
    bool negative = false;
    if (p < text.size() && (text[p] == '-' || text[p] == '+')) negative = text[p++] == '-';
    std::size_t digits = p;
    long long v = 0;
    while (p < text.size() && text[p] >= '0' && text[p] <= '9') {
        v = v * 10 + (text[p] - '0');
        if (v > INT_MAX) return false;
        ++p;
    }
    if (p == digits) return false;
    value = negative ? -v : v;
    consumed = int(p - pos);
    pos = p;
    return true;
}

// factor turns the number read into a century: with 10, millennium "II" becomes century 20. A
// century after a year is a conflict and fails; if the year comes after the century, onEnd uses
// the year.
bool KelTimeScanner::readCentury(int factor) {
    if (hasYear) {
        fail();
        return true;
    }
    int value = 0;
    if (!parseRomanWord(readWord(), value)) {
        fail();
        return false;
    }
    century = value * factor;
    return true;
}

bool KelTimeScanner::onToken(const std::string& token) {
    // After a failure the remaining tokens are accepted without reading, and the target stays
    // undefined.
    if (failed) return true;
    if (token == "MIL") return readCentury(10);
    if (token == "CC") return readCentury(1);
    if (token == "SM") {
        std::string w = readWord();
        for (int i = 0; i < 12; ++i)
            if (w == kMonthWords[i]) {
                month = i + 1;
                return true;
            }
        return false;
    }
    if (token == "JDN") {
        skipSpace();
        std::size_t p = pos;
        // from_chars takes no leading "+", so it is skipped here. It does accept "inf" and "nan",
        // which the isfinite test refuses.
        if (p < text.size() && text[p] == '+') ++p;
        double jd = 0;
        auto [end, ec] = std::from_chars(text.data() + p, text.data() + text.size(), jd);
        if (ec != std::errc() || !std::isfinite(jd)) {
            fail();
            return false;
        }
        pos = std::size_t(end - text.data());
        // The assignment below replaces the whole target, so the modifier given to parse is saved
        // and put back. onEnd then leaves this date alone unless a year or a century was read as
        // well.
        KelTimeModifier modifier = target.getModifier();
        target = target.getCalendar()->fromJulianDay(jd);
        target.setModifier(modifier);
        return true;
    }

    // The field width only decides whether to read on after a zero; it does not limit the digits.
    // For DD, "0 5" first gives 0 with one character consumed, fewer than 2, so the 5 is read too;
    // "00" has filled the field and stays 0.
    const int width = token == "HH24" || token == "HH12" ? 2 : int(token.size());
    long long value = 0;
    int consumed = 0;
    if (!readInt(value, consumed)) {
        fail();
        return false;
    }
    // A leading zero run may stand alone ("0 5"): read on while the field lasts.
    while (value == 0 && consumed < width) {
        long long next = 0;
        int more = 0;
        if (!readInt(next, more)) break;
        value = next;
        consumed += more;
    }

    const int v = int(value);
    if (token == "DEC" || token == "YYYY" || token == "ADYYYY") {
        // Wider than int because a decade such as 300000000 gives year 2999999991, which the range
        // check below must still see unwrapped.
        long long y;
        // A decade becomes its first year counted away from the era: 203 gives 2021, 1 gives 1, -1
        // gives -1 and -2 gives -11. YYYY is astronomical, so 0 becomes -1 and -43 becomes -44,
        // while ADYYYY is already historical.
        if (token == "DEC")
            y = value == 0 ? 0 : value < 0 ? (value + 1) * 10 - 1 : (value - 1) * 10 + 1;
        else if (token == "YYYY")
            y = value <= 0 ? value - 1 : value;
        else
            y = value;
        // There is no year 0 and no decade 0.
        if (y == 0 || y < INT_MIN || y > INT_MAX) {
            fail();
            return true;
        }
        year = int(y);
        hasYear = true;
    } else if (token == "MM") {
        month = v;
    } else if (token == "DD") {
        day = v;
    } else if (token == "HH24" || token == "HH12") {
        hour = v;
    } else if (token == "MI") {
        minute = v;
    } else if (token == "SS") {
        second = v;
    } else {
        fail();
    }
    return true;
}

// Checks and stores the collected fields. With neither a year nor a century the target stays as it
// is: undefined, or the date that JDN set.
void KelTimeScanner::onEnd() {
    if (failed) return;
    AbstractKelCalendar* cal = target.getCalendar();
    if (hasYear) {
        // A field outside its calendar's range is not a date: it would otherwise
        // shift silently into the next month or year.
        const int months = cal->getMonthsInYear();
        // A missing month or day is 0, a missing hour, minute or second is -1, and these pass the
        // check. "00/00/2020" therefore reads as the year 2020.
        bool bad = month < 0 || month > months || day < 0 || hour < -1 || hour > 23 ||
                   minute < -1 || minute > 59 || second < -1 || second > 59;
        // A day without a month is taken as a day of the year and checked against the year's
        // length. With a month, 29 February passes only in a leap year of the target's calendar.
        if (!bad && day > 0)
            bad = day > (month > 0 ? cal->getDaysInMonth(year, month)
                                   : cal->getDaysToEndOfMonth(year, months));
        if (bad) {
            fail();
            return;
        }
        KelDateType type;
        long long s;
        // The finest field that was read decides the type, so the tests run from seconds up to the
        // year.
        if (second != -1) {
            type = KelDateType::DATE_TIME;
            s = secondsOfYear(year, month, day, hour, minute, second, cal);
        } else if (minute != -1) {
            type = KelDateType::DATE_TIME_MINUTE;
            s = secondsOfYear(year, month, day, hour, minute, -1, cal);
        } else if (hour != -1) {
            type = KelDateType::DATE_TIME_HOUR;
            s = secondsOfYear(year, month, day, hour, -1, -1, cal);
        } else if (day != 0) {
            type = KelDateType::DATE;
            s = dayStartSeconds(year, month, day, cal);
        } else if (month != 0) {
            type = KelDateType::DATE_MONTH;
            s = monthStartSeconds(year, month, cal);
        } else {
            type = KelDateType::DATE_YEAR;
            s = 0;
        }
        target.setYearField(year);
        // A negative value would wrap to a huge number in the unsigned field, so it is stored as
        // 0.
        target.setSeconds(std::uint32_t(s < 0 ? 0 : s));
        target.setDateType(type);
    } else if (century != KEL_NO_YEAR) {
        target.setYearField(century);
        target.setSeconds(0);
        target.setDateType(KelDateType::DATE_CENTURY);
    }
}

// ---- the text forms of KelTime

KelTime::KelTime(const std::string& text, const std::string& format,
                 const KelTimeModifier& modifier, AbstractKelCalendar* cal)
    : KelTime() {
    parse(text, format, modifier, cal);
}

std::wstring KelTime::format(const std::string& format) const {
    KelTimeFormatter formatter(*this);
    tokenizeFormat(format, formatter);
    return formatter.getText();
}

std::wstring KelTime::toString(const KelDateType& type) const {
    // Centuries must not go through format: the CC token itself calls toString with DATE_CENTURY,
    // which would recurse without end.
    if (type == KelDateType::DATE_CENTURY) return widen(toRoman(getCentury()).c_str());
    return format(getInputFormat(type, false));
}

bool KelTime::parse(const std::string& text, const std::string& format, const KelTimeModifier& m,
                    AbstractKelCalendar* cal) {
    // All fields are set before the scanner is built, as it reads the calendar from this object. A
    // failed parse leaves the time undefined but keeps the given modifier and calendar.
    year = 0;
    seconds = 0;
    dtype = KelDateType::NONE;
    modifier = m;
    calendarSlot = slotOf(cal);
    KelTimeScanner scanner(text, *this);
    tokenizeFormat(format, scanner);
    return dtype != KelDateType::NONE;
}

// Puts the year first. A type without a case gives an empty format, for which format returns an
// empty text.
std::string KelTime::getDefaultFormat() const {
    switch (int(dtype)) {
        case 4:
            return "ADYYYY";
        case 5:
            return "ADYYYY/MM";
        case 8:
            return "ADYYYY/MM/DD";
        case 13:
            return "CC";
        case 14:
            return "MIL";
        case 21:
            return "ADYYYY/MM/DD HH24";
        case 22:
            return "ADYYYY/MM/DD HH24:MI";
        case 23:
            return "ADYYYY/MM/DD HH24:MI:SS";
        default:
            return "";
    }
}

// yearFirst affects only formats with more than one date part. ADYYYY is used throughout, so years
// before the era appear as negative numbers that the scanner can read back.
std::string KelTime::getInputFormat(const KelDateType& type, bool yearFirst) {
    const char* date = yearFirst ? "ADYYYY/MM/DD" : "DD/MM/ADYYYY";
    switch (int(type)) {
        case 4:
            return "ADYYYY";
        case 5:
            return yearFirst ? "ADYYYY/MM" : "MM/ADYYYY";
        case 8:
            return date;
        case 11:
            return "DEC";
        case 13:
            return "CC";
        case 14:
            return "MIL";
        case 21:
            return std::string(date) + " HH24";
        case 22:
            return std::string(date) + " HH24:MI";
        case 23:
            return std::string(date) + " HH24:MI:SS";
        default:
            return "";
    }
}

wchar_t KelTime::getMonthInitial() const {
    int m = getMonth();
    // The dash also stands for a thirteenth month, or for a name that is null or empty.
    if (m < 1 || m > 12) return L'-';
    std::wstring name = widen(getCalendar()->getMonthName(m - 1, KEL_UNDEFINED_LANGUAGE));
    return name.empty() ? L'-' : name[0];
}

// ---- guessing a format

std::string guessDateFormat(const std::string& text, bool yearFirst, char dateSeparator,
                            char timeSeparator) {
    // Counts separators without looking at the digits. "12/05/2020 10:30" has two "/", then a
    // blank and a ":" that make times 2, giving "DD/MM/ADYYYY HH24:MI" when yearFirst is false.
    int dates = 0, times = 0;
    bool blankCounted = false;
    // Blanks after the last word are no separator.
    const std::size_t end = text.find_last_not_of(" \t\r\n\v\f") + 1;
    // For an empty or blank text end is 0, because npos + 1 wraps round; the loop is skipped and
    // the result is "ADYYYY".
    for (std::size_t i = 0; i < end; ++i) {
        const char c = text[i];
        if (c == dateSeparator) {
            ++dates;
        } else if (c == timeSeparator) {
            ++times;
        } else if (c == ' ' && dates == 2 && !blankCounted) {
            // The blank between the date and the hour.
            ++times;
            // Only one blank counts, so two blanks before the hour do not pass for an extra time
            // field.
            blankCounted = true;
        }
    }
    // Both characters go into the format unchanged, so they must be among formatSeparators for the
    // tokenizer to split there.
    const std::string ds(1, dateSeparator), ts(1, timeSeparator);
    if (dates == 2) {
        std::string f =
            yearFirst ? "ADYYYY" + ds + "MM" + ds + "DD" : "DD" + ds + "MM" + ds + "ADYYYY";
        if (times == 3)
            f += " HH24" + ts + "MI" + ts + "SS";
        else if (times == 2)
            f += " HH24" + ts + "MI";
        else if (times == 1)
            f += " HH24";
        return f;
    }
    // Time separators are ignored from here on: without a full date there is no hour to read. No
    // date separator, or more than two, gives a plain year.
    if (dates == 1) return yearFirst ? "ADYYYY" + ds + "MM" : "MM" + ds + "ADYYYY";
    return "ADYYYY";
}
