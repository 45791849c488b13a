/*
 * Checks the text side of single times: writing them by format tokens, splitting a format into
 * tokens, reading text by a format, and choosing a format for a type or a given text. The tables
 * run one case per row, and the closing round trip joins writing and reading across calendars,
 * types and years. The reading tests rely on a failed read leaving an undefined time instead of
 * throwing. Words such as month names come from the application's current language, which the
 * language test changes and restores.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "env.h"
#include "kel/model/kapp.h"
#include "kel/time/kformat.h"
#include "qycore/qyxml.h"

namespace {

struct FormatCase {
    KelTime time;
    const char* format;
    std::wstring expected;
};

// The rows also fix what a token writes when the time lacks the field: DD and SM write nothing, MM
// of a bare year writes 01, M writes a dash, and HH24 of a day writes -1. Blanks and separators
// around an empty token stay.
TEST(TimeFormatter, TokenTable) {
    const KelTime d1945 = dayTime(1945, 5, 12);  // a Saturday
    const KelTime dt = clockTime(1945, 5, 12, 14, 30, 5);
    KelTime about = yearTime(1945);
    about.setModifier(KelTimeModifier::ABOUT);
    // YYYY counts a year 0 where ADYYYY does not, so -44 becomes -43 and -1 becomes 0. Decades
    // start at years ending in 1: 1995 is in decade (1995 - 1) / 10 + 1 = 200. Tokens need a
    // separator between them, so "ADYYYYMMDD" is no token and is copied as it stands. In the
    // French rows, day 361 is the first day after twelve months of 30, hence 01/13.
    const std::vector<FormatCase> cases = {
        {yearTime(-44), "SADYYYY", L"44 BC"},
        {yearTime(1995), "SADYYYY", L"AD 1995"},
        {yearTime(-44), "ADYYYY", L"-44"},
        {yearTime(-44), "YYYY", L"-43"},
        {yearTime(-1), "YYYY", L"0"},
        {monthTime(1945, 5), "DD/MM/ADYYYY", L"/05/1945"},
        {yearTime(1945), "SM SADYYYY", L" AD 1945"},
        {d1945, "HH24:MI", L"-1:-1"},
        {d1945, "", L""},
        {d1945, "ADYYYYMMDD", L"ADYYYYMMDD"},
        {d1945, "DD//MM", L"12//05"},
        {d1945, "YY Y", L"45 5"},
        {yearTime(2005), "YY", L"05"},
        {d1945, "MM M SM SSM", L"05 M May May"},
        {yearTime(1945), "MM M", L"01 -"},
        {d1945, "DD SDD", L"12 12th"},
        {dayTime(1945, 5, 1), "SDD", L"1st"},
        {dayTime(1945, 5, 22), "SDD", L"22nd"},
        {dayTime(1945, 5, 2), "SDD", L"2nd"},
        {dayTime(1945, 5, 21), "SDD", L"21st"},
        {dayTime(1945, 5, 11), "SDD", L"11th"},
        {dayTime(1945, 5, 23), "SDD", L"23rd"},
        {monthTime(1945, 5), "SDD SDW", L" "},
        {d1945, "DW SDW", L"05 Saturday"},
        {d1945, "DY", L"132"},
        {dt, "HH24:MI:SS", L"14:30:05"},
        {dt, "HH12 HH", L"02 02"},
        {clockTime(1945, 5, 12, 0, 0, 0), "HH12", L"00"},
        {clockTime(1945, 5, 12, 9, 0, 0, KelDateType::DATE_TIME_HOUR), "HH24:MI", L"09:-1"},
        {centuryTime(15), "CC ADCC", L"XV AD XV"},
        {centuryTime(-1), "CC ADCC", L"-I I BC"},
        {d1945, "CC", L"XX"},
        {d1945, "MIL", L"II"},
        {yearTime(2001), "ADMIL", L"MIL AD III"},
        {yearTime(-44), "MIL ADMIL", L"-I MIL I BC"},
        {yearTime(1995), "DEC SDEC", L"200 200th"},
        {yearTime(5), "DEC", L" 1"},
        {yearTime(5), "MM DEC", L"01 01"},
        {yearTime(1995), "SCDEC USCDEC", L"10th 10th"},
        {yearTime(1905), "SCDEC", L" 1st"},
        {yearTime(-5), "SCDEC/USCDEC", L"-1st/ 1st"},
        {dayTime(2000, 1, 1), "JDN", L"2451545"},
        {dayTime(2000, 1, 1), "WW SWW", L"53 W53"},
        {dayTime(2000, 1, 10), "WW", L"02"},
        {d1945, "CAL", L"Gregorian"},
        {KelTime(1, 0, KelDateType::DATE, KelTimeModifier::NONE, french()), "CAL",
         L"French revolutionary"},
        {about, "MOD ADYYYY", L"about 1945"},
        {yearTime(1945), "MOD", L""},
        {KelTime(1, 0, KelDateType::DATE, KelTimeModifier::NONE, french()), "SM SDW SDY",
         L"Vend\u00e9miaire Primidi Raisin"},
        {KelTime(4, 361, true, KelTimeModifier::NONE, french()), "DD/MM SDW M",
         L"01/13 F\u00eate de la vertu -"},
        {KelTime(1, 0, KelDateType::DATE, KelTimeModifier::NONE, french()), "M", L"V"},
        {dayTime(1945, 2, 1, indian()), "SM SDD", L"Vaisakha 1st"},
        {dayTime(1945, 1, 1, indian()), "SDW", L"Budhav\u00e3ra"},
        // Full formats of the decade and day levels.
        {yearTime(1995), "SCDEC dec. SADYYYY", L"10th dec. AD 1995"},
        {clockTime(1945, 5, 12, 14, -1, -1, KelDateType::DATE_TIME_HOUR), "SADYYYY SDW SM SDD HH24",
         L"AD 1945 Saturday May 12th 14"},
    };
    for (const FormatCase& c : cases)
        EXPECT_EQ(c.time.format(c.format), c.expected)
            << c.format << " of " << c.time.getYearField();
}

TEST(TimeFormatter, CurrentLanguage) {
    KelApplication* app = KelApplication::instance(0);
    // Names and ordinals are looked up when format runs, so the text has to be made between the
    // two switches. English is restored before the comparison.
    app->setCurrentLanguage(frenchLanguage());
    const std::wstring text = dayTime(1945, 5, 1).format("SDW SDD SM CAL");
    app->setCurrentLanguage(englishLanguage());
    EXPECT_EQ(text, L"Mardi 1er Mai Gr\u00e9gorien");
}

TEST(TimeFormatter, Tokenizer) {
    // Records the calls of the tokenizer.
    struct Recorder : KelTimeFormatHandler {
        std::string log;
        // The token for which onToken answers false.
        std::string refuse;
        // Each callback leaves its own mark in the log, so one string shows both which calls came
        // and in what order.
        void reset() override { log += "R"; }
        bool onToken(const std::string& t) override {
            log += "<" + t + ">";
            // A false answer makes the tokenizer call reset and stop: with MM refused the log ends
            // in R, and neither YY nor the end is reported.
            return t != refuse;
        }
        void onSeparator(const std::string& s) override { log += "[" + s + "]"; }
        void onBlank() override { log += "_"; }
        void onEnd() override { log += "E"; }
    };
    // A token is reported together with what follows it, a separator or a blank; at the end of the
    // format that is an empty separator, hence "[]E". Two slashes in a row come as two calls, and
    // an opening bracket comes before the first token. An empty format reports just its end.
    const struct {
        const char* format;
        const char* refuse;
        const char* log;
    } cases[] = {
        {"", "", "E"},
        {"ADYYYY", "", "<ADYYYY>[]E"},
        {"DD/MM ADYYYY", "", "<DD>[/]<MM>_<ADYYYY>[]E"},
        {"DD//MM", "", "<DD>[/][/]<MM>[]E"},
        {"(DD)", "", "[(]<DD>[)]E"},
        {"DD/MM/YY", "MM", "<DD>[/]<MM>R"},
    };
    for (const auto& c : cases) {
        // A new recorder for each row keeps the logs apart.
        Recorder r;
        r.refuse = c.refuse;
        tokenizeFormat(c.format, r);
        EXPECT_EQ(r.log, c.log) << c.format;
    }
    // Pins the length of the separator string, so that adding or dropping a separator is noticed
    // here.
    EXPECT_EQ(std::string(formatSeparators).size(), 20u);
}

struct ScanCase {
    const char* text;
    const char* format;
    // NONE marks a text that the format must refuse.
    KelDateType type;
    // The century number for DATE_CENTURY, 0 for a refused text.
    int yearField;
    // Month and day are 0 where the type is too coarse to have them.
    int month;
    int day;
};

TEST(TimeScanner, Reads) {
    const KelDateType N = KelDateType::NONE;
    // A token that names a span gives its first year or last century: decade 200 starts in (200 -
    // 1) * 10 + 1 = 1991, and millennium II gives century 20. YYYY has a year 0, so 0 is read as
    // -1, while ADYYYY refuses it. Separators in the text may differ from those of the format, but
    // a text that ends before the format does is refused. A day of 0 lowers the type to a month.
    const std::vector<ScanCase> cases = {
        {"1945/05/12", "ADYYYY/MM/DD", KelDateType::DATE, 1945, 5, 12},
        {"1945/05", "ADYYYY/MM", KelDateType::DATE_MONTH, 1945, 5, 0},
        {"1945/05", "ADYYYY/MM/DD", N, 0, 0, 0},
        {"  1945", "ADYYYY", KelDateType::DATE_YEAR, 1945, 0, 0},
        {"12-05-1945", "DD/MM/ADYYYY", KelDateType::DATE, 1945, 5, 12},
        {"-44", "ADYYYY", KelDateType::DATE_YEAR, -44, 0, 0},
        {"-43", "YYYY", KelDateType::DATE_YEAR, -44, 0, 0},
        {"0", "YYYY", KelDateType::DATE_YEAR, -1, 0, 0},
        {"200", "DEC", KelDateType::DATE_YEAR, 1991, 0, 0},
        {"-1", "DEC", KelDateType::DATE_YEAR, -1, 0, 0},
        {"0", "DEC", N, 0, 0, 0},
        {"XV", "CC", KelDateType::DATE_CENTURY, 15, 0, 0},
        {"-xv", "CC", KelDateType::DATE_CENTURY, -15, 0, 0},
        {"II", "MIL", KelDateType::DATE_CENTURY, 20, 0, 0},
        {"1945 XV", "ADYYYY CC", N, 0, 0, 0},
        {"circa", "CC", N, 0, 0, 0},
        {"MAY 1945", "SM ADYYYY", KelDateType::DATE_MONTH, 1945, 5, 0},
        {"MAI", "SM", N, 0, 0, 0},
        {"may 1945", "SM ADYYYY", N, 0, 0, 0},
        {"2451545", "JDN", KelDateType::DATE, 2000, 1, 1},
        {"2451545.7", "JDN", KelDateType::DATE, 2000, 1, 1},
        {"nan", "JDN", N, 0, 0, 0},
        {"1945/05/12", "ADYYYY/MM/XX", N, 0, 0, 0},
        {"abc", "ADYYYY", N, 0, 0, 0},
        {"", "ADYYYY", N, 0, 0, 0},
        {"99999999999", "ADYYYY", N, 0, 0, 0},
        // A zero run that stops short of the field is read on.
        {"0 5/1945", "MM/ADYYYY", KelDateType::DATE_MONTH, 1945, 5, 0},
        {"0/05/1945", "DD/MM/ADYYYY", KelDateType::DATE_MONTH, 1945, 5, 0},
        // No year 0, and no field outside its calendar's range.
        {"0", "ADYYYY", N, 0, 0, 0},
        {"00000000", "ADYYYY", N, 0, 0, 0},
        {"31/02/1945", "DD/MM/ADYYYY", N, 0, 0, 0},
        {"29/02/1900", "DD/MM/ADYYYY", N, 0, 0, 0},
        {"29/02/2000", "DD/MM/ADYYYY", KelDateType::DATE, 2000, 2, 29},
        {"12/13/1945", "DD/MM/ADYYYY", N, 0, 0, 0},
        {"12/05/1945 24", "DD/MM/ADYYYY HH24", N, 0, 0, 0},
        {"12/05/1945 23:60", "DD/MM/ADYYYY HH24:MI", N, 0, 0, 0},
        {"-1/05/1945", "DD/MM/ADYYYY", N, 0, 0, 0},
    };
    for (const ScanCase& c : cases) {
        // Reading takes place in the constructor, which cannot return a result, so the date type
        // tells whether it worked.
        KelTime t(c.text, c.format, KelTimeModifier::NONE, nullptr);
        SCOPED_TRACE(std::string(c.text) + " with " + c.format);
        EXPECT_EQ(t.getDateType(), c.type);
        EXPECT_EQ(t.getYearField(), c.yearField);
        // The null calendar becomes Gregorian, for refused texts as well.
        EXPECT_EQ(t.getCalendar(), gregorian());
        // For undefined times and centuries the zeros in the table are mere fillers and are not
        // compared.
        if (c.type != KelDateType::NONE && c.type != KelDateType::DATE_CENTURY) {
            EXPECT_EQ(t.getMonth(), c.month);
            EXPECT_EQ(t.getDay(), c.day);
        }
    }
}

TEST(TimeScanner, TimeOfDayQualifierAndCalendar) {
    // The same object is parsed into several times, so each call has to replace what the last one
    // left.
    KelTime t;
    EXPECT_TRUE(
        t.parse("12/05/1945 14:30", "DD/MM/ADYYYY HH24:MI", KelTimeModifier::ABOUT, julian()));
    EXPECT_EQ(t, clockTime(1945, 5, 12, 14, 30, -1, KelDateType::DATE_TIME_MINUTE, julian()));
    EXPECT_EQ(t.getModifier(), KelTimeModifier::ABOUT);
    EXPECT_FALSE(t.parse("junk", "ADYYYY", KelTimeModifier::BEFORE, french()));
    // A failed parse still stores the qualifier and calendar it was given, but clears the year and
    // the seconds, so nothing remains of the date read before.
    EXPECT_EQ(t.getModifier(), KelTimeModifier::BEFORE);
    EXPECT_EQ(t.getCalendar(), french());
    EXPECT_EQ(t.getYearField(), 0);
    EXPECT_EQ(t.getSeconds(), 0u);
    // The complementary days exist only in the French calendar.
    EXPECT_TRUE(t.parse("06/13/3", "DD/MM/ADYYYY", KelTimeModifier::NONE, french()));
    // Twelve months of 30 days and the sixth extra day make 366. Year 4 has no sixth extra day, so
    // the same day and month are refused there.
    EXPECT_EQ(t.getDayOfYear(), 366);
    EXPECT_FALSE(t.parse("06/13/4", "DD/MM/ADYYYY", KelTimeModifier::NONE, french()));
    KelTime j("2451545", "JDN", KelTimeModifier::AFTER, indian());
    EXPECT_EQ(j.getCalendar(), indian());
    EXPECT_EQ(j.getModifier(), KelTimeModifier::AFTER);
    // A Julian day number belongs to no calendar: it is turned into an Indian date and must give
    // the same number when turned back.
    EXPECT_EQ(j.toJulianDay(), 2451545.0);
}

TEST(TimeFormats, DefaultAndInputFormats) {
    // Types are given as numbers and cast below. Type 11 has an input format but no default one,
    // and types 0 and 20 have neither.
    const struct {
        int type;
        const char* defaultFormat;
        const char* yearFirst;
        const char* dayFirst;
    } cases[] = {
        {4, "ADYYYY", "ADYYYY", "ADYYYY"},
        {5, "ADYYYY/MM", "ADYYYY/MM", "MM/ADYYYY"},
        {8, "ADYYYY/MM/DD", "ADYYYY/MM/DD", "DD/MM/ADYYYY"},
        {11, "", "DEC", "DEC"},
        {13, "CC", "CC", "CC"},
        {14, "MIL", "MIL", "MIL"},
        {21, "ADYYYY/MM/DD HH24", "ADYYYY/MM/DD HH24", "DD/MM/ADYYYY HH24"},
        {22, "ADYYYY/MM/DD HH24:MI", "ADYYYY/MM/DD HH24:MI", "DD/MM/ADYYYY HH24:MI"},
        {23, "ADYYYY/MM/DD HH24:MI:SS", "ADYYYY/MM/DD HH24:MI:SS", "DD/MM/ADYYYY HH24:MI:SS"},
        {0, "", "", ""},
        {20, "", "", ""},
    };
    for (const auto& c : cases) {
        const KelDateType type = KelDateType(c.type);
        KelTime t(1945, 0, type, KelTimeModifier::NONE, nullptr);
        EXPECT_EQ(t.getDefaultFormat(), c.defaultFormat) << c.type;
        // The flag puts the year first. It makes a difference only for formats with more than one
        // date field.
        EXPECT_EQ(KelTime::getInputFormat(type, true), c.yearFirst) << c.type;
        EXPECT_EQ(KelTime::getInputFormat(type, false), c.dayFirst) << c.type;
    }
    EXPECT_EQ(centuryTime(-15).toString(KelDateType::DATE_CENTURY), L"-XV");
    // Writing by type puts the day first, unlike the default format above, which starts with the
    // year.
    EXPECT_EQ(dayTime(1945, 5, 12).toString(KelDateType::DATE), L"12/05/1945");
    EXPECT_EQ(clockTime(1945, 5, 12, 14, 30, 0).toString(KelDateType::DATE_TIME),
              L"12/05/1945 14:30:00");
}

// A time of the type on a day of the year, at 13:07:09 as far as the type goes.
KelTime timeOfType(int year, int dayOfYear, KelDateType type, AbstractKelCalendar* cal) {
    // Days count from 1, so day 100 starts after 99 * 86400 = 8553600 seconds.
    long long s = (dayOfYear - 1) * 86400LL;
    switch (type) {
        case KelDateType::DATE_YEAR:
            // A year or month has to start at its first second, because its text cannot carry a
            // day and reading it back could not restore one.
            s = 0;
            break;
        case KelDateType::DATE_MONTH:
            // A temporary time finds the month of the day, and the seconds then go back to its
            // start. Day 100 of 1945 is 10 April, so the result is 90 * 86400 = 7776000.
            s = monthStartSeconds(
                year, KelTime(year, dayOfYear, true, KelTimeModifier::NONE, cal).getMonth(), cal);
            break;
        case KelDateType::DATE_TIME_HOUR:
            s += 13 * 3600;
            break;
        case KelDateType::DATE_TIME_MINUTE:
            s += 13 * 3600 + 7 * 60;
            break;
        case KelDateType::DATE_TIME:
            // 13:07:09 is 46800 + 420 + 9 = 47229 seconds into the day; the coarser types above
            // leave out the parts they cannot write.
            s += 13 * 3600 + 7 * 60 + 9;
            break;
        // A plain date keeps the start of its day.
        default:
            break;
    }
    return KelTime(year, std::uint32_t(s), type, KelTimeModifier::NONE, cal);
}

// Every type in every calendar reads back what its input format writes.
TEST(TimeFormats, InputFormatRoundTrip) {
    const KelDateType types[] = {
        KelDateType::DATE_YEAR,      KelDateType::DATE_MONTH,       KelDateType::DATE,
        KelDateType::DATE_TIME_HOUR, KelDateType::DATE_TIME_MINUTE, KelDateType::DATE_TIME};
    AbstractKelCalendar* calendars[] = {gregorian(), julian(), french(), indian()};
    // The years stand on both sides of the missing year 0 and include leap years, where the last
    // day of the year is number 366.
    const int years[] = {-4713, -44, -1, 1, 3, 1945, 2000, 2024};
    for (AbstractKelCalendar* cal : calendars)
        for (KelDateType type : types)
            for (int year : years)
                for (bool yearFirst : {false, true}) {
                    // The French calendar is tried here from its year 1 on.
                    if (cal == french() && year < 1) continue;
                    // The first day, one in between and the last; the last is the day count up to
                    // the end of the calendar's final month, so it follows leap years and the
                    // French thirteenth month.
                    for (int day :
                         {1, 100, cal->getDaysToEndOfMonth(year, cal->getMonthsInYear())}) {
                        const KelTime t = timeOfType(year, day, type, cal);
                        const std::string format = KelTime::getInputFormat(type, yearFirst);
                        const std::wstring text = t.format(format);
                        // Formatting gives wide text while reading takes narrow text, so it is
                        // converted in between.
                        const KelTime back(QyXml::toNarrowString(text), format,
                                           KelTimeModifier::NONE, cal);
                        // The type is compared as well, so that a value read back at another
                        // precision is caught.
                        EXPECT_TRUE(back == t && back.getDateType() == type)
                            << cal->getKey() << " " << QyXml::toNarrowString(text) << " with "
                            << format;
                    }
                }
}

TEST(TimeFormats, GuessDateFormat) {
    const struct {
        const char* text;
        bool yearFirst;
        // The separators to look for in the text, which also go into the format that is returned.
        char date, time;
        // The number of date separators decides: none gives a year, one a month, two a full date,
        // and three fall back to the year. Clock fields are added after a full date only, so
        // "05/1945 14:30" gives just "MM/ADYYYY".
        const char* format;
    } cases[] = {
        {"1945", false, '/', ':', "ADYYYY"},
        {"", false, '/', ':', "ADYYYY"},
        {"05/1945", false, '/', ':', "MM/ADYYYY"},
        {"1945/05", true, '/', ':', "ADYYYY/MM"},
        {"05/1945 14:30", false, '/', ':', "MM/ADYYYY"},
        {"12/05/1945", false, '/', ':', "DD/MM/ADYYYY"},
        {"1945/05/12", true, '/', ':', "ADYYYY/MM/DD"},
        {"12/05/1945 14", false, '/', ':', "DD/MM/ADYYYY HH24"},
        {"12/05/1945 14:30", false, '/', ':', "DD/MM/ADYYYY HH24:MI"},
        {"12/05/1945 14:30:05", false, '/', ':', "DD/MM/ADYYYY HH24:MI:SS"},
        {"1945-05-12 14.30", true, '-', '.', "ADYYYY-MM-DD HH24.MI"},
        {"1945 12:30", false, '/', ':', "ADYYYY"},
        {"1/2/3/4", false, '/', ':', "ADYYYY"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(guessDateFormat(c.text, c.yearFirst, c.date, c.time), c.format) << c.text;
}

}  // namespace
