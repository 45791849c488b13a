/*
 * Trims, splits, replaces, changes case and converts numbers for narrow and wide strings, and
 * searches files for a text. Most functions take their input by const reference and return a new
 * string or value; the narrow and wide variants share the templates below. Number parsing goes
 * through numberStart, which takes off white space and sign, and then from_chars, so the process
 * locale has no say in it. Bad input gives a plain value such as 0, -1 or an empty string rather
 * than an error.
 */
#include "qycore/qystring.h"

#include <sys/stat.h>

#include <charconv>
#include <climits>
#include <cwctype>
#include <fstream>
#include <limits>
#include <locale.h>
#include <locale>
#include <sstream>
#include <system_error>

namespace {

template <class S>
S trimT(const S& s) {
    using C = typename S::value_type;
    // The zero ends the set for find_first_not_of and is not part of it: only spaces and tabs are
    // trimmed, while line ends and embedded zeros stay.
    const C ws[] = {C(' '), C('\t'), C(0)};
    const auto first = s.find_first_not_of(ws);
    if (first == S::npos) return S();
    const auto last = s.find_last_not_of(ws);
    return s.substr(first, last - first + 1);
}

template <class S>
S replaceAllT(const S& s, const S& search, const S& replacement) {
    // An empty search text is found at every position without moving on, so the loop below would
    // not end.
    if (search.empty()) return s;
    S out;
    out.reserve(s.size());
    typename S::size_type pos = 0;
    for (;;) {
        const auto hit = s.find(search, pos);
        if (hit == S::npos) break;
        out.append(s, pos, hit - pos);
        out += replacement;
        // The search goes on in the source behind the hit, so a replacement that holds the search
        // text is not replaced again: "a" by "aa" turns "aba" into "aabaa".
        pos = hit + search.size();
    }
    out.append(s, pos, S::npos);
    return out;
}

// Empty pieces are dropped and take no key, so the keys run from 0 without gaps: ";a;;b" split at
// ';' gives 0 "a" and 1 "b". A key therefore does not tell the column of a piece when fields may
// be empty.
template <class S, class M>
void tokenizeT(const S& s, typename S::value_type sep, M& result) {
    result.clear();
    int key = 0;
    typename S::size_type pos = 0;
    while (pos <= s.size()) {
        auto next = s.find(sep, pos);
        if (next == S::npos) next = s.size();
        if (next > pos) result[key++] = s.substr(pos, next - pos);
        pos = next + 1;
    }
}

// Upper-case mapping of wide characters independent of the process locale.
wint_t upperW(wchar_t c) {
    static locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
    if (utf8) return towupper_l(static_cast<wint_t>(c), utf8);
    return std::towupper(static_cast<wint_t>(c));
}

// Start of the number after white space and an optional '+'; from_chars
// takes neither.
const char* numberStart(const std::string& s, bool& negative) {
    const char* p = s.data();
    const char* end = p + s.size();
    while (p < end && isWhiteSpace(*p))
        ++p;
    negative = false;
    if (p < end && (*p == '+' || *p == '-')) {
        negative = *p == '-';
        ++p;
    }
    return p;
}

// For a number beyond even long double: large unless its exponent is
// negative or, without one, its digits are all zeros before the point.
bool tooLarge(const char* p, const char* end) {
    // An exponent decides alone: "1e99999" is large, "1e-99999" is not. Without one, a nonzero
    // digit before the point means large, so a long "0.000...1" counts as small.
    for (const char* e = p; e < end; ++e)
        if (*e == 'e' || *e == 'E') return !(e + 1 < end && e[1] == '-');
    for (; p < end && *p != '.'; ++p)
        if (*p != '0') return true;
    return false;
}

}  // namespace

std::string trim(const std::string& s) {
    return trimT(s);
}
std::wstring trimW(const std::wstring& s) {
    return trimT(s);
}

// Works on ASCII letters only; the bytes of UTF-8 sequences lie outside the range and pass through
// unchanged.
std::string toLower(const std::string& s) {
    std::string r(s);
    for (char& c : r)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return r;
}

std::string toUpper(const std::string& s) {
    std::string r(s);
    for (char& c : r)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return r;
}

std::wstring toUpperW(const std::wstring& s) {
    std::wstring r(s);
    for (wchar_t& c : r)
        c = static_cast<wchar_t>(upperW(c));
    return r;
}

// Small é becomes its capital with the accent kept, while the other listed letters become a bare
// ASCII capital, which makes the result one byte shorter. Letters not listed stay as they are.
std::string toUpperFirst(const std::string& s) {
    if (s.empty()) return s;
    std::string r(s);
    const unsigned char c = static_cast<unsigned char>(r[0]);
    if (c >= 'a' && c <= 'z') {
        r[0] = static_cast<char>(c - 'a' + 'A');
        return r;
    }
    // Accented small letters of French, in UTF-8 (C3 xx).
    if (c != 0xC3 || r.size() < 2) return r;
    switch (static_cast<unsigned char>(r[1])) {
        case 0xA9:  // é -> É
            r[1] = static_cast<char>(0x89);
            return r;
        case 0xA0:  // à
        case 0xA2:  // â
            return r.replace(0, 2, "A");
        case 0xA8:  // è
        case 0xAA:  // ê
            return r.replace(0, 2, "E");
        case 0xAE:  // î
            return r.replace(0, 2, "I");
        case 0xB9:  // ù
            return r.replace(0, 2, "U");
        default:
            return r;
    }
}

std::wstring toUpperFirstW(const std::wstring& s) {
    if (s.empty()) return s;
    std::wstring r(s);
    r[0] = static_cast<wchar_t>(upperW(r[0]));
    return r;
}

std::string longToString(long v) {
    char buf[24];
    // to_chars writes no closing zero, so the length comes from res.ptr; 24 bytes hold the 20
    // characters of the longest 64-bit value with its sign.
    auto res = std::to_chars(buf, buf + sizeof buf, v);
    return std::string(buf, res.ptr);
}

std::string doubleToString(double v) {
    std::ostringstream os;
    // The classic locale keeps the decimal point a point and adds no digit grouping. The stream's
    // default precision gives six significant digits, so 1234567 becomes "1.23457e+06".
    os.imbue(std::locale::classic());
    os << v;
    return os.str();
}

std::string quote(const std::string& s) {
    return '"' + s + '"';
}

// Takes off one quote at each end, plain or preceded by a backslash, and each end on its own:
// "abc" in plain or in escaped quotes gives abc, and so does a text with a quote at one end only.
// Quotes further inside stay.
std::string unquote(const std::string& s) {
    const size_t len = s.size();
    if (len == 0) return std::string();
    size_t start = 0;
    if (s[0] == '"') {
        start = 1;
        if (len == 1) return std::string();
    } else if (s[0] == '\\' && len > 1 && s[1] == '"') {
        start = 2;
        if (len == 2) return std::string();
    }
    size_t end = len;
    if (s[len - 1] == '"') end = (len > 2 && s[len - 2] == '\\') ? len - 2 : len - 1;
    // A lone quoting mark can serve as both ends, which would put the end before the start and
    // make the length below wrap around.
    if (end <= start) return std::string();
    return s.substr(start, end - start);
}

// The first closing mark ends a bracket, so brackets are not matched in depth: "a(b(c)d)e" gives
// "ad)e". An opening mark that is not closed drops the rest of the text.
std::wstring removeBracketedW(const std::wstring& s, wchar_t open, wchar_t close) {
    std::wstring out;
    out.reserve(s.size());
    size_t pos = 0;
    while (pos < s.size()) {
        const size_t o = s.find(open, pos);
        if (o == std::wstring::npos) {
            out.append(s, pos, std::wstring::npos);
            break;
        }
        out.append(s, pos, o - pos);
        const size_t c = s.find(close, o + 1);
        if (c == std::wstring::npos) break;
        pos = c + 1;
    }
    return out;
}

std::string replaceAll(const std::string& s, const std::string& search,
                       const std::string& replacement) {
    return replaceAllT(s, search, replacement);
}

std::wstring replaceAllW(const std::wstring& s, const std::wstring& search,
                         const std::wstring& replacement) {
    return replaceAllT(s, search, replacement);
}

// The dot is among the refused characters, so a name with a file extension is not valid either.
bool isValidName(const std::string& name) {
    if (name.empty() || name.find_first_of(" \t/\\.*?><") != std::string::npos) return false;
    // Characters, not bytes: a UTF-8 continuation byte starts none.
    size_t chars = 0;
    for (char c : name)
        if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++chars;
    return chars <= 30;
}

// Reads the leading digits and ignores what follows: " +12abc" gives 12. Text without digits gives
// 0, and so does a second sign, since from_chars takes no sign for an unsigned type.
long toLong(const std::string& s) {
    bool negative = false;
    const char* p = numberStart(s, negative);
    const char* end = s.data() + s.size();
    unsigned long magnitude = 0;
    auto res = std::from_chars(p, end, magnitude);
    if (res.ec == std::errc::invalid_argument) return 0;
    // Out of range saturates, as a formatted input stream does.
    const unsigned long limit = negative ? static_cast<unsigned long>(LONG_MAX) + 1 : LONG_MAX;
    if (res.ec == std::errc::result_out_of_range || magnitude > limit)
        return negative ? LONG_MIN : LONG_MAX;
    // Negated while unsigned, because the magnitude of LONG_MIN does not fit a long.
    return negative ? static_cast<long>(0UL - magnitude) : static_cast<long>(magnitude);
}

double toDouble(const std::string& s) {
    bool negative = false;
    const char* p = numberStart(s, negative);
    const char* end = s.data() + s.size();
    // A stream reads no "inf" or "nan", which from_chars would take.
    if (p == end || !((*p >= '0' && *p <= '9') || *p == '.')) return 0.0;
    double v = 0.0;
    auto res = std::from_chars(p, end, v, std::chars_format::general);
    if (res.ec == std::errc::invalid_argument) return 0.0;
    // A stream takes an "e" and its sign into the number and then fails
    // when no digit follows: "7ex" and "2E+" are no number.
    if (res.ptr < end && (*res.ptr == 'e' || *res.ptr == 'E')) return 0.0;
    if (res.ec == std::errc::result_out_of_range) {
        // Overflow saturates as a stream does; an underflow reads as 0.
        long double wide = 0;
        // from_chars leaves v alone when out of range and does not say in which direction, so the
        // wider type tells: 1e400 becomes the largest double and 1e-400 becomes 0. tooLarge
        // decides when even long double cannot hold it.
        auto r2 = std::from_chars(p, end, wide, std::chars_format::general);
        if (r2.ec == std::errc())
            v = wide > std::numeric_limits<double>::max() ? std::numeric_limits<double>::max()
                                                          : static_cast<double>(wide);
        else
            v = tooLarge(p, res.ptr) ? std::numeric_limits<double>::max() : 0.0;
    }
    return negative ? -v : v;
}

int fromRoman(const std::string& s) {
    long long total = 0;
    for (auto it = s.rbegin(); it != s.rend(); ++it) {
        switch (*it) {
            case 'I':
            case 'i':
                if (total < 5)
                    total += 1;
                else if (total == 5)
                    total = 4;
                else if (total == 10)
                    total = 9;
                else
                    return -1;
                break;
            case 'V':
            case 'v':
                if (total > 3) return -1;
                total += 5;
                break;
            case 'X':
            case 'x':
                total += total < 50 ? 10 : -10;
                break;
            case 'L':
            case 'l':
                total += 50;
                break;
            case 'C':
            case 'c':
                total += total < 500 ? 100 : -100;
                break;
            case 'D':
            case 'd':
                total += 500;
                break;
            case 'M':
            case 'm':
                total += 1000;
                break;
            default:
                break;
        }
        // A total beyond the int range is no numeral we can give back.
        if (total > INT_MAX || total < -INT_MAX) return -1;
    }
    // The minus sign was skipped by the loop above and is applied here, which reads back the
    // negative numerals of toRoman.
    if (!s.empty() && s[0] == '-') total = -total;
    return static_cast<int>(total);
}

std::string toRoman(int n) {
    if (n == 0) return "NA";
    static const struct {
        int value;
        const char* text;
    } table[] = {{1000, "M"}, {900, "CM"}, {500, "D"}, {400, "CD"}, {100, "C"},
                 {90, "XC"},  {50, "L"},   {40, "XL"}, {10, "X"},   {9, "IX"},
                 {5, "V"},    {4, "IV"},   {1, "I"}};
    std::string out;
    // Widened first, since the negation of INT_MIN does not fit an int.
    long long m = n;
    if (m < 0) {
        out += '-';
        m = -m;
    }
    out.reserve(out.size() + static_cast<size_t>(m / 1000) + 16);
    // The subtractive pairs stand in the table in falling order, so taking the largest value that
    // fits is enough: 1994 gives M, CM, XC, IV. Thousands have no larger sign and repeat M.
    for (const auto& e : table)
        while (m >= e.value) {
            out += e.text;
            m -= e.value;
        }
    return out;
}

void tokenize(const std::string& s, char sep, std::map<int, std::string>& result) {
    tokenizeT(s, sep, result);
}

void tokenizeW(const std::wstring& s, wchar_t sep, std::map<int, std::wstring>& result) {
    tokenizeT(s, sep, result);
}

// Returns the byte offset of a hit from the start of the file, or -1. With start -1 the search
// begins at the front and the line count at 0; with another start it begins there and adds to the
// count already in result, so a caller can carry on after an earlier hit.
int findInFile(const std::string& pattern, const std::string& fileName, QyFindResult& result,
               int start) {
    result.offset = -1;
    std::ifstream in(fileName, std::ios::in | std::ios::binary);
    if (!in) return -1;
    if (start != -1) {
        if (start < 0 || !in.seekg(start)) return -1;
    } else {
        result.lineCount = 0;
    }
    constexpr int piece = 255;
    char buf[piece + 1];
    while (in.peek() != std::char_traits<char>::eof()) {
        const std::streamoff at = in.tellg();
        in.getline(buf, piece + 1);
        const std::streamsize got = in.gcount();
        // A full piece with the line going on leaves the stream failed.
        const bool lineGoesOn = in.fail() && !in.eof();
        // Cleared so that the next round reads the rest of the line: one of 300 bytes comes as 255
        // and 45 and is counted once, with its last piece.
        if (lineGoesOn) in.clear();
        if (!lineGoesOn) ++result.lineCount;
        // gcount includes the line end that getline took out but did not store, so one is taken
        // off, except where a piece ended without one.
        const size_t stored = static_cast<size_t>(lineGoesOn || in.eof() ? got : got - 1);
        const size_t hit = std::string_view(buf, stored).find(pattern);
        if (hit != std::string_view::npos) {
            result.offset = static_cast<int>(at + static_cast<std::streamoff>(hit));
            return result.offset;
        }
        if (in.eof()) break;
    }
    return -1;
}

// True for folders and other kinds of file too. stat follows symbolic links, so a link whose
// target is missing counts as absent.
bool fileExists(const char* path) {
    struct stat st;
    return path && ::stat(path, &st) == 0;
}
