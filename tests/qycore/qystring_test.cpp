/*
 * Pins down the text helpers: trimming, case, quotes, replacing, names, numbers, Roman numerals,
 * splitting and searching in files. Most tests walk a table of inputs and expected outputs, and
 * several run the narrow and the wide version on the same rows. No state passes from one test to
 * the next; those that write files do so in a TempDir of their own. The last test has no expected
 * values: streamRead supplies them at run time, and the free functions and QyValue must both agree
 * with it.
 */
#include "qycore/qystring.h"
#include "qycore/qyvalue.h"

#include "support/tempdir.h"

#include <gtest/gtest.h>

#include <climits>
#include <limits>
#include <locale>
#include <sstream>

TEST(QyStringTest, Trim) {
    const struct {
        const char* in;
        // Blanks and tabs are trimmed, but a newline counts as content, as the last row shows.
        const char* out;
    } cases[] = {{"", ""}, {" \t \t", ""}, {"\t a b \t", "a b"}, {"x", "x"}, {"\nx\n", "\nx\n"}};
    for (const auto& c : cases) {
        EXPECT_EQ(trim(c.in), c.out) << '"' << c.in << '"';
        const std::string in(c.in), out(c.out);
        // Widening byte by byte is correct here because the rows are pure ASCII.
        EXPECT_EQ(trimW(std::wstring(in.begin(), in.end())), std::wstring(out.begin(), out.end()));
    }
}

TEST(QyStringTest, CaseChanges) {
    EXPECT_EQ(toLower("AbC-\xc3\x89z"), "abc-\xc3\x89z");
    EXPECT_EQ(toUpper("aBc-\xc3\xa9Z"), "ABC-\xc3\xa9Z");
    EXPECT_EQ(toUpperW(L"gr\u00e9gorien \u00df\u0434"), L"GR\u00c9GORIEN \u00df\u0414");

    // The first letter is decoded from UTF-8, and the result depends on the letter: é keeps its
    // accent as É, the other accented vowels in the rows lose theirs, and ü is left alone. A lone
    // lead byte comes back unchanged instead of being read past its end.
    const struct {
        const char* in;
        const char* out;
    } first[] = {{"", ""},
                 {"abc", "Abc"},
                 {"1st", "1st"},
                 {"\xc3\xa9lan", "\xc3\x89lan"},  // élan
                 {"\xc3\xa0", "A"},               // à
                 {"\xc3\xa2ge", "Age"},           // âge
                 {"\xc3\xa8re", "Ere"},           // ère
                 {"\xc3\xaatre", "Etre"},         // être
                 {"\xc3\xaele", "Ile"},           // île
                 {"\xc3\xb9", "U"},               // ù
                 {"\xc3\xbc", "\xc3\xbc"},        // ü stays
                 {"\xc3", "\xc3"}};
    for (const auto& c : first)
        EXPECT_EQ(toUpperFirst(c.in), c.out) << c.in;
    EXPECT_EQ(toUpperFirstW(L""), L"");
    EXPECT_EQ(toUpperFirstW(L"\u00e9lan"), L"\u00c9lan");
    EXPECT_EQ(toUpperFirstW(L"abc"), L"Abc");
}

TEST(QyStringTest, Quotes) {
    EXPECT_EQ(quote("a b"), "\"a b\"");
    // One quote is taken off each end, either plain or preceded by a backslash, and the two ends
    // need not match or both be present. A text that is a single quote must not have it removed
    // twice.
    const struct {
        const char* in;
        const char* out;
    } cases[] = {{"", ""},           {"\"", ""},   {"\"\"", ""},       {"\"value\"", "value"},
                 {"value", "value"}, {"\\\"", ""}, {"\\\"v\\\"", "v"}, {"\"v\\\"", "v"},
                 {"v\"", "v"},       {"\"v", "v"}, {"\"\\\"", ""},     {"\\\"\"", ""}};
    for (const auto& c : cases)
        EXPECT_EQ(unquote(c.in), c.out) << c.in;
}

TEST(QyStringTest, RemoveBracketed) {
    // A bracket runs from the opening sign to the first closing one, without nesting: "a ((b) c)"
    // loses "((b)" and keeps " c)". Without a closing sign the rest of the text goes. Blanks
    // around a removed part stay, hence the two after Paris.
    const struct {
        const wchar_t* in;
        const wchar_t* out;
    } cases[] = {{L"Paris (capital) (France)", L"Paris  "},
                 {L"a (b", L"a "},
                 {L"(x)y", L"y"},
                 {L"a ((b) c)", L"a  c)"},
                 {L"none", L"none"},
                 {L"", L""}};
    for (const auto& c : cases)
        EXPECT_EQ(removeBracketedW(c.in, L'(', L')'), c.out);
}

TEST(QyStringTest, ReplaceAll) {
    // The scan goes left to right without overlaps, so "aaa" gives "ba" and not "ab". Inserted
    // text is not searched again; otherwise replacing "a" by "aa" would never end. An empty search
    // text changes nothing.
    const struct {
        const char *in, *search, *repl, *out;
    } cases[] = {{"aaa", "aa", "b", "ba"},        {"abc", "", "x", "abc"},
                 {"a.b.c", ".", "::", "a::b::c"}, {"aa", "a", "aa", "aaaa"},
                 {"xyz", "q", "r", "xyz"},        {"", "a", "b", ""}};
    for (const auto& c : cases) {
        EXPECT_EQ(replaceAll(c.in, c.search, c.repl), c.out);
        auto w = [](const char* s) {
            return std::wstring(s, s + std::char_traits<char>::length(s));
        };
        EXPECT_EQ(replaceAllW(w(c.in), w(c.search), w(c.repl)), w(c.out));
    }
}

TEST(QyStringTest, ValidNames) {
    // A name has 1 to 30 characters, counted as characters and not as bytes.
    EXPECT_FALSE(isValidName(""));
    EXPECT_TRUE(isValidName(std::string(30, 'a')));
    EXPECT_FALSE(isValidName(std::string(31, 'a')));
    // 30 characters, 31 bytes
    EXPECT_TRUE(isValidName("\xc3\xa9" + std::string(29, 'a')));
    for (char bad : std::string(" \t/\\.*?><"))
        EXPECT_FALSE(isValidName(std::string("ab") + bad + "c")) << bad;
    EXPECT_TRUE(isValidName("view-1_(x)"));
}

TEST(QyStringTest, Numbers) {
    EXPECT_EQ(longToString(0), "0");
    EXPECT_EQ(longToString(-123456789012L), "-123456789012");
    EXPECT_EQ(doubleToString(1.5), "1.5");
    // Six significant digits are written, with trailing zeros dropped and an exponent for large
    // values, like the default format of a stream.
    EXPECT_EQ(doubleToString(1.0 / 3), "0.333333");
    EXPECT_EQ(doubleToString(2.0), "2");
    EXPECT_EQ(doubleToString(1e20), "1e+20");

    // Reading skips leading white space and stops at the first character that does not fit, so
    // "0x10" ends after its 0. Values out of range are clamped to the limits of long; the row for
    // -9223372036854775808 assumes that long has 64 bits.
    const struct {
        const char* in;
        long value;
    } longs[] = {{"12abc", 12},
                 {"  -7", -7},
                 {"+8", 8},
                 {"abc", 0},
                 {"", 0},
                 {"-", 0},
                 {"\t\n42 43", 42},
                 {"99999999999999999999", LONG_MAX},
                 {"-99999999999999999999", LONG_MIN},
                 {"-9223372036854775808", LONG_MIN},
                 {"0x10", 0}};
    for (const auto& c : longs)
        EXPECT_EQ(toLong(c.in), c.value) << c.in;

    // The words inf and nan are not numbers here and give 0. Too large an exponent gives the
    // largest finite double instead of infinity, and too small a one gives 0.
    const struct {
        const char* in;
        double value;
    } doubles[] = {{"1.25xyz", 1.25}, {" -2.5e2", -250.0},
                   {".5", 0.5},       {"+3", 3.0},
                   {"abc", 0.0},      {"", 0.0},
                   {"inf", 0.0},      {"nan", 0.0},
                   {"1e-999", 0.0},   {"1e999", std::numeric_limits<double>::max()}};
    for (const auto& c : doubles)
        EXPECT_DOUBLE_EQ(toDouble(c.in), c.value) << c.in;
}

TEST(QyStringTest, Roman) {
    // MCMXCIX is read as 1000 + 900 + 90 + 9. Lower case is accepted, and so is IIII, while VV and
    // XIIX are rejected with -1. Letters without a Roman value are skipped, so "ABC" counts its C
    // alone and gives 100.
    const struct {
        const char* text;
        int value;
    } from[] = {{"XIV", 14},  {"XC", 90},       {"MCMXCIX", 1999}, {"VV", -1},  {"iv", 4},
                {"-XL", -40}, {"ABC", 100},     {"", 0},           {"IIII", 4}, {"XIIX", -1},
                {"IX", 9},    {"MMXXVI", 2026}, {"xxi", 21}};
    for (const auto& c : from)
        EXPECT_EQ(fromRoman(c.text), c.value) << c.text;
    // Three million M make 3000000000, above INT_MAX, so the sum has to be guarded before it
    // overflows.
    EXPECT_EQ(fromRoman(std::string(3000000, 'M')), -1) << "beyond the int range";

    // Zero has no Roman form and becomes "NA"; a negative number gets a minus sign before the
    // digits of its magnitude.
    const struct {
        int value;
        const char* text;
    } to[] = {{0, "NA"}, {-14, "-XIV"},     {3999, "MMMCMXCIX"}, {1, "I"},
              {4, "IV"}, {1999, "MCMXCIX"}, {40, "XL"}};
    for (const auto& c : to)
        EXPECT_EQ(toRoman(c.value), c.text) << c.value;
    for (int n = 1; n < 4000; ++n)
        ASSERT_EQ(fromRoman(toRoman(n)), n) << toRoman(n);
    const std::string big = toRoman(INT_MAX);
    // INT_MAX is 2147483 thousands and 647, and 647 is written 500 + 100 + 40 + 7 in seven
    // letters.
    EXPECT_EQ(big.size(), 2147483u + 7u);  // 2147483 M, then DCXLVII
    EXPECT_EQ(big.substr(big.size() - 7), "DCXLVII");
    // The magnitude of INT_MIN does not fit in an int, so negating the value as an int would
    // overflow.
    EXPECT_EQ(toRoman(INT_MIN).substr(0, 3), "-MM");
}

TEST(QyStringTest, Tokenize) {
    // The stale entry under 7 shows that the map is emptied first. Empty pieces are dropped and do
    // not use up an index, so the keys run from 0 without gaps.
    std::map<int, std::string> r{{7, "old"}};
    tokenize(",a,,b,", ',', r);
    EXPECT_EQ(r, (std::map<int, std::string>{{0, "a"}, {1, "b"}}));
    tokenize("", ',', r);
    EXPECT_TRUE(r.empty());
    tokenize("one", ',', r);
    EXPECT_EQ(r, (std::map<int, std::string>{{0, "one"}}));

    std::map<int, std::wstring> w;
    tokenizeW(L"\u00e9;;b;c", L';', w);
    EXPECT_EQ(w, (std::map<int, std::wstring>{{0, L"\u00e9"}, {1, L"b"}, {2, L"c"}}));
}

TEST(QyStringTest, FindInFile) {
    TempDir dir;
    const std::string name = dir.file("f.txt");
    writeFile(name, "first line\nsecond needle\nthird needle\n");
    QyFindResult r;
    // A search from the start of the file must reset this count instead of adding to it.
    r.lineCount = 99;
    EXPECT_EQ(findInFile("needle", name, r), 18);
    EXPECT_EQ(r.offset, 18);
    EXPECT_EQ(r.lineCount, 2);

    // Continue on the next line: the line count goes on from the caller's.
    EXPECT_EQ(findInFile("needle", name, r, 25), 31);
    EXPECT_EQ(r.lineCount, 3);

    EXPECT_EQ(findInFile("absent", name, r), -1);
    // A failed search still counts the lines it has read, here all three.
    EXPECT_EQ(r.offset, -1);
    EXPECT_EQ(r.lineCount, 3);

    EXPECT_EQ(findInFile("x", dir.file("missing.txt"), r), -1);
    EXPECT_EQ(r.offset, -1);
}

TEST(QyStringTest, FindInFileLongLines) {
    TempDir dir;
    const std::string name = dir.file("long.txt");
    // A 600-character line is read in pieces of 255 characters.
    std::string longLine(600, 'a');
    longLine.replace(300, 3, "xyz");
    longLine.replace(253, 4, "SPLT");  // across the first two pieces
    // The first line fills one piece exactly, leaving its newline to a piece of its own. The long
    // line therefore starts at offset 256 and a new piece starts with it.
    writeFile(name, std::string(255, 'b') + "\n" + longLine + "\nlast");
    QyFindResult r;
    EXPECT_EQ(findInFile("xyz", name, r), 256 + 300);
    EXPECT_EQ(r.lineCount, 1) << "the piece holding the match did not end its line";
    // Bytes 253 and 254 of the line end one piece and 255 and 256 begin the next, so a search
    // within single pieces does not see the word. The count still reaches 3, as the last line
    // counts without a newline.
    EXPECT_EQ(findInFile("SPLT", name, r), -1);
    EXPECT_EQ(r.lineCount, 3);
    EXPECT_EQ(findInFile("last", name, r), 256 + 601);
    EXPECT_EQ(r.lineCount, 3);
}

TEST(QyStringTest, FileExists) {
    TempDir dir;
    const std::string name = dir.file("e.txt");
    EXPECT_FALSE(fileExists(name.c_str()));
    writeFile(name, "");
    EXPECT_TRUE(fileExists(name.c_str()));
    EXPECT_TRUE(fileExists(::testing::TempDir().c_str())) << "directories too";
    EXPECT_FALSE(fileExists(nullptr));
}

// The text of a number as a stream reads it: what it stores, also when it
// fails on a value out of range; 0 when it reads no number.
template <class T>
T streamRead(const std::string& text) {
    std::istringstream in(text);
    // The classic locale keeps the decimal point and digit grouping independent of the global
    // locale.
    in.imbue(std::locale::classic());
    T v{};
    in >> v;
    // The state of the stream is ignored on purpose: since C++11 a failed read stores 0, or the
    // nearest limit when the value is out of range.
    return v;
}

TEST(QyStringTest, BothNumberConversionsReadLikeAStream) {
    // Texts such as "1e" and "2E+" break off inside an exponent, where a stream need not agree
    // with strtod. "2147483648" is one above the largest 32-bit int, so toInt has to clamp it
    // while toLong keeps it.
    const char* texts[] = {"7ex",
                           "1e",
                           "2E+",
                           "3e-",
                           "4e5",
                           "4E+5x",
                           " -2.5e2",
                           ".e5",
                           ".5",
                           "5.",
                           "1e999",
                           "-1e999",
                           "1e-999",
                           "12abc",
                           "+8",
                           "-",
                           "abc",
                           "",
                           "\t42 43",
                           "0x10",
                           "010",
                           "99999999999999999999",
                           "-99999999999999999999",
                           "2147483648",
                           "-2147483649",
                           "9223372036854775807"};
    for (const char* t : texts) {
        SCOPED_TRACE(std::string("text: ") + t);
        const QyValue value(t);
        // The comparison is exact, so even a difference in the last bit fails.
        EXPECT_EQ(toDouble(t), streamRead<double>(t));
        EXPECT_EQ(value.toDouble(), streamRead<double>(t));
        EXPECT_EQ(toLong(t), streamRead<long>(t));
        EXPECT_EQ(value.toLong(), streamRead<long>(t));
        EXPECT_EQ(value.toInt(), streamRead<int>(t));
    }
}
