#include "kel/io/geddate.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "kel/time/kcal.h"
#include "kel/time/kfrench.h"
#include "kel/time/kgcal.h"
#include "kel/time/kindian.h"
#include "qycore/qyxml.h"

namespace {

const wchar_t* const kMonthWords[12] = {L"JAN", L"FEB", L"MAR", L"APR", L"MAY", L"JUN",
                                        L"JUL", L"AUG", L"SEP", L"OCT", L"NOV", L"DEC"};
const KelTimeModifier kModifiers[6] = {KelTimeModifier::NONE,   KelTimeModifier::ABOUT,
                                       KelTimeModifier::BEFORE, KelTimeModifier::AFTER,
                                       KelTimeModifier::FROM,   KelTimeModifier::TO};

std::vector<AbstractKelCalendar*> calendars() {
    return {KelGregorianCalendar::getInstance(), KelJulianCalendar::getInstance()};
}

std::string describe(const KelTime& t) {
    return "year " + std::to_string(t.getYearField()) + " seconds " +
           std::to_string(t.getSeconds()) + " type " +
           std::to_string(static_cast<int>(t.getDateType())) + " modifier " +
           std::to_string(static_cast<int>(t.getModifier())) + " " + t.getCalendar()->getKey();
}

bool same(const KelTime& a, const KelTime& b) {
    return a.getYearField() == b.getYearField() && a.getSeconds() == b.getSeconds() &&
           a.getDateType() == b.getDateType() && a.getModifier() == b.getModifier() &&
           a.getCalendar() == b.getCalendar();
}

// Compares the direct reading of each text with the reading by words. For
// the well-formed texts of the tables the direct path must also take every
// date the words read, or the import would not gain from it.
class Checker {
public:
    // Returns whether the direct path took the text.
    bool check(const std::wstring& text, KelTimeModifier modifier, AbstractKelCalendar* calendar,
               bool wellFormed) {
        ++checked;
        const KelTime words = parseGedcomDateByWords(text, modifier, calendar);
        KelTime direct;
        const bool taken = parseCommonGedcomDate(text, modifier, calendar, direct);
        const KelTime both = parseGedcomDate(text, modifier, calendar);
        if (!same(both, words)) fail(text, calendar, "parseGedcomDate " + describe(both), words);
        if (taken && !same(direct, words))
            fail(text, calendar, "direct " + describe(direct), words);
        if (wellFormed && !taken && words.isDefined())
            fail(text, calendar, "not taken by the direct path", words);
        if (taken) ++takenCount;
        return taken;
    }

    long checked = 0;
    long takenCount = 0;

private:
    void fail(const std::wstring& text, AbstractKelCalendar* calendar, const std::string& what,
              const KelTime& words) {
        // A few failures tell enough; thousands would only drown them.
        if (++failures > 20) return;
        ADD_FAILURE() << "\"" << QyXml::wideToUtf8(text) << "\" (" << calendar->getKey()
                      << "): " << what << ", by words " << describe(words);
    }

    int failures = 0;
};

// The year as a file writes it: a negative year with a minus or, for some,
// with an era word after it.
std::wstring yearText(int year, int spelling) {
    if (year > 0) return std::to_wstring(year);
    static const wchar_t* const eras[4] = {L" BC", L" B.C.", L" B.C", L" BCE"};
    if (spelling % 5 == 4) return std::to_wstring(year);
    return std::to_wstring(-static_cast<long long>(year)) + eras[spelling % 5 % 4];
}

std::wstring dayMonthYear(int day, int month, const std::wstring& year) {
    return std::to_wstring(day) + L" " + kMonthWords[month - 1] + L" " + year;
}

// Every day 0..32 of every month, with one and two digits.
void checkEveryDay(Checker& checker, int year, KelTimeModifier modifier,
                   AbstractKelCalendar* calendar) {
    const std::wstring y = yearText(year, year < 0 ? -year : year);
    checker.check(y, modifier, calendar, true);
    for (int month = 1; month <= 12; ++month) {
        checker.check(std::wstring(kMonthWords[month - 1]) + L" " + y, modifier, calendar, true);
        for (int day = 0; day <= 32; ++day)
            checker.check(dayMonthYear(day, month, y), modifier, calendar, true);
        checker.check(std::wstring(L"0") + L"7 " + kMonthWords[month - 1] + L" " + y, modifier,
                      calendar, true);
    }
}

// Years of every kind: each leap rule of both calendars, both sides of the
// missing year 0, and the largest the import reads.
const int kSampleYears[] = {1,    2,     3,      4,      5,         99,        100,     101,
                            200,  300,   400,    401,    1000,      1582,      1600,    1700,
                            1752, 1800,  1900,   1999,   2000,      2023,      2024,    2100,
                            9999, 10000, 10001,  123456, 99999999,  999999999, -1,      -2,
                            -3,   -4,    -5,     -44,    -99,       -100,      -101,    -400,
                            -401, -1000, -10000, -10001, -99999999, -12345678, 2147483, -4713};

}  // namespace

TEST(GedcomDateTest, DirectPathReadsEveryDayOfSampleYearsAsTheWordsDo) {
    Checker checker;
    for (AbstractKelCalendar* calendar : calendars())
        for (int year : kSampleYears)
            checkEveryDay(checker, year, KelTimeModifier::NONE, calendar);
    EXPECT_GT(checker.takenCount, checker.checked / 2);
}

namespace {

// Each year of the range once in each form; the day and month turn through
// every pair over the range, and the 29th of February shows each leap year.
void checkRange(AbstractKelCalendar* calendar) {
    Checker checker;
    int spin = 0;
    for (int year = -10000; year <= 10000; ++year) {
        if (year == 0) continue;
        const std::wstring y = yearText(year, spin);
        const int month = spin % 12 + 1, day = spin / 12 % 33;
        checker.check(spin % 2 ? y : std::wstring(kMonthWords[month - 1]) + L" " + y,
                      KelTimeModifier::NONE, calendar, true);
        checker.check(dayMonthYear(day, month, y), KelTimeModifier::NONE, calendar, true);
        checker.check(dayMonthYear(29, 2, y), KelTimeModifier::NONE, calendar, true);
        ++spin;
    }
    EXPECT_GT(checker.takenCount, checker.checked / 2);
}

}  // namespace

TEST(GedcomDateTest, DirectPathReadsEveryGregorianYearAsTheWordsDo) {
    checkRange(KelGregorianCalendar::getInstance());
}

TEST(GedcomDateTest, DirectPathReadsEveryJulianYearAsTheWordsDo) {
    checkRange(KelJulianCalendar::getInstance());
}

TEST(GedcomDateTest, DirectPathKeepsEveryQualifier) {
    Checker checker;
    for (AbstractKelCalendar* calendar : calendars())
        for (KelTimeModifier modifier : kModifiers)
            for (int year : {1850, 1900, 2000, -44})
                checkEveryDay(checker, year, modifier, calendar);
    KelTime t;
    ASSERT_TRUE(parseCommonGedcomDate(L"5 MAY 1821", KelTimeModifier::AFTER,
                                      KelJulianCalendar::getInstance(), t));
    EXPECT_EQ(t.getModifier(), KelTimeModifier::AFTER);
    EXPECT_EQ(t.getCalendar(), KelJulianCalendar::getInstance());
    EXPECT_EQ(t.getDay(), 5);
    EXPECT_EQ(t.getMonth(), 5);
}

TEST(GedcomDateTest, OtherTextsAreLeftToTheWords) {
    // Each reads through the words alone: odd blanks, lower case, dual
    // years, bad days and months, year 0, too many words, other letters.
    const wchar_t* const texts[] = {
        L"",
        L" ",
        L"1850 ",
        L" 1850",
        L"12  MAR 1850",
        L"12\tMAR 1850",
        L"mar 1850",
        L"12 Mar 1850",
        L"1699/00",
        L"1 JAN 1731/32",
        L"31 FEB 1850",
        L"29 FEB 1900",
        L"30 FEB 2000",
        L"31 APR 1850",
        L"32 JAN 1850",
        L"-1 MAR 1850",
        L"+1 MAR 1850",
        L"007 MAR 1850",
        L"1 MARCH 1850",
        L"1 MAR",
        L"MAR",
        L"0",
        L"-0",
        L"0 BC",
        L"BC",
        L"1850 AD",
        L"1234567890",
        L"-123456789",
        L"12 1850",
        L"1 2 MAR 1850",
        L"1 MAR 18x0",
        L"1 MAR 1850 BC BC",
        L"ABT 1850",
        L"1 MAR -",
        L"--5",
        L"1 MAR 1850 B.C.",
        L"-44 BC",
        L"1 MAR -1850 B.C.",
        L"5 BCE",
        L"12 MA\u00cf 1850",
        L"\u0661\u0668\u0665\u0660",
        L"1\u00a0MAR 1850",
    };
    Checker checker;
    for (AbstractKelCalendar* calendar : calendars())
        for (const wchar_t* text : texts)
            checker.check(text, KelTimeModifier::ABOUT, calendar, false);
    KelTime t;
    for (const wchar_t* text : {L"", L"1850 ", L"12  MAR 1850", L"mar 1850", L"1699/00",
                                L"31 FEB 1850", L"29 FEB 1900", L"0", L"1 MAR 18x0"})
        EXPECT_FALSE(parseCommonGedcomDate(text, KelTimeModifier::NONE,
                                           KelGregorianCalendar::getInstance(), t))
            << QyXml::wideToUtf8(text);
    // The French calendar has its own months; a time of day needs the words.
    EXPECT_FALSE(
        parseCommonGedcomDate(L"1850", KelTimeModifier::NONE, KelFrenchCalendar::getInstance(), t));
    const KelTime timed = parseGedcomDate(L"1 JAN 1900", KelTimeModifier::NONE,
                                          KelGregorianCalendar::getInstance(), L"13:45");
    EXPECT_EQ(timed.getDateType(), KelDateType::DATE_TIME_MINUTE);
}

TEST(GedcomDateTest, UnusualCharactersNumbersAndCalendarsReadAsTheWordsDo) {
    // Other control characters, NUL, digits and letters beyond ASCII, code
    // units outside Unicode (the words fold some of them onto ASCII), month
    // and era words near the right ones, numbers at the edge of an int.
    const std::wstring nul(1, L'\0');
    const std::wstring outside(1, static_cast<wchar_t>(0xFFFFFF31));
    const std::wstring odd[] = {
        L"5\v MAR 1850",
        L"5 MAR\r 1850",
        L"5 MAR 1850\n",
        L"\f1850",
        L"5" + nul + L" MAR 1850",
        L"5 MAR 1850" + nul,
        nul + L"1850",
        outside + L"850",
        L"5 MAR " + outside + L"850",
        L"\uff11\uff18\uff15\uff10",
        L"1 MAR \uff11850",
        L"\uff11 MAR 1850",
        L"1 \uff2d\uff21\uff32 1850",
        L"1 JA 1850",
        L"1 JANUARY 1850",
        L"1 jAN 1850",
        L"1 JAn 1850",
        L"1 FEBR 1850",
        L"1 VEND 1850",
        L"2147483647",
        L"-2147483648",
        L"4294967296",
        L"-999999999",
        L"1 MAR 1000000000",
        L"0000",
        L"-0000",
        L"-0 BC",
        L"00 BC",
        L"1850 bc",
        L"1850 B.C.E",
        L"1850BC",
        L"1850 BC ",
        L"1850\tBC",
        L"1 MAR 1850 AD",
    };
    const std::wstring wellFormed[] = {
        L"0 MAR 1850",      L"00 MAR 1850",         L"0044",          L"-0044",
        L"0044 BC",         L"999999999 BC",        L"999999999 BCE", L"31 DEC 999999999 BC",
        L"1 JAN 999999999", L"29 FEB 99999996 B.C", L"4 OCT 1582",    L"5 OCT 1582",
        L"15 OCT 1582",     L"29 FEB 1582",         L"1 MAR -4713",   L"01 JAN 0001",
        L"-1850 BC",
    };
    std::vector<AbstractKelCalendar*> all = calendars();
    all.push_back(KelIndianCalendar::getInstance());
    Checker checker;
    for (AbstractKelCalendar* calendar : all) {
        for (const std::wstring& text : odd)
            EXPECT_FALSE(checker.check(text, KelTimeModifier::BEFORE, calendar, false))
                << QyXml::wideToUtf8(text);
        for (const std::wstring& text : wellFormed)
            checker.check(text, KelTimeModifier::BEFORE, calendar, true);
    }
    // The words read a day that ends in another control character.
    EXPECT_TRUE(
        parseGedcomDate(L"5\v MAR 1850", KelTimeModifier::NONE, KelGregorianCalendar::getInstance())
            .isDefined());
}

TEST(GedcomDateTest, RandomTextsReadAsTheWordsDo) {
    // Texts near the common forms, to find what the direct path takes and
    // should not.
    const std::vector<std::wstring> pieces = {
        L"0",    L"1",  L"2",    L"9",    L"00",   L"29",       L"31",  L"-",
        L" ",    L"  ", L"\t",   L"JAN",  L"FEB",  L"DEC",      L"Feb", L"BC",
        L"B.C.", L"/",  L"1999", L"2000", L"1900", L"99999999", L"+"};
    std::mt19937 random(7);
    Checker checker;
    for (AbstractKelCalendar* calendar : calendars()) {
        for (int n = 0; n < 10000; ++n) {
            std::wstring text;
            const int count = static_cast<int>(random() % 6) + 1;
            for (int i = 0; i < count; ++i)
                text += pieces[random() % pieces.size()];
            checker.check(text, KelTimeModifier::NONE, calendar, false);
        }
    }
    EXPECT_GT(checker.takenCount, 0);
}
