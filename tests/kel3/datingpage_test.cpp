// The Dating page offscreen: every precision, qualifier, range and calendar
// shown and read back into the same time, and the page's handlers driven
// through its controls as a user would.
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>

#include "kel/lang/kdict.h"
#include "kel/model/kapp.h"
#include "kel/time/kcal.h"
#include "kel/time/kfrench.h"
#include "kel/time/kgcal.h"
#include "kel/time/kindian.h"
#include "kel3/editor/datingpage.h"
#include "qycore/qystring.h"
#include "support/recmessenger.h"
#include "standinhost.h"

namespace {

using P = KelDatingPage;

// Wraps the shared instance, so tests can compare the calendar a read time carries by pointer, as
// `EXPECT_EQ(t.getCalendar(), gregorian())` does.
AbstractKelCalendar* gregorian() {
    return KelGregorianCalendar::getInstance();
}
AbstractKelCalendar* julian() {
    return KelJulianCalendar::getInstance();
}

// Builds a point from calendar fields by turning everything below the year into seconds from the
// start of that year. Callers pass 0 for a month or day and -1 for an hour, minute or second that
// the precision leaves out; a year alone is `at(1850, 0, 0, -1, -1, -1, DATE_YEAR)`.
KelTime at(int year, int month, int day, int hour, int minute, int second, KelDateType type,
           KelTimeModifier modifier = KelTimeModifier::NONE,
           AbstractKelCalendar* calendar = nullptr) {
    // A null calendar becomes the Gregorian one before it is used twice below: the seconds must be
    // counted in the same calendar that the point carries, since month lengths differ between
    // calendars.
    if (!calendar) calendar = gregorian();
    return KelTime(
        year,
        static_cast<std::uint32_t>(secondsOfYear(year, month, day, hour, minute, second, calendar)),
        type, modifier, calendar);
}

// For a century the first argument holds the century number itself, not a year, and the seconds
// stay 0. Centuries before the epoch are negative, so -5 is the fifth century BC.
KelTime century(int c, KelTimeModifier modifier = KelTimeModifier::NONE,
                AbstractKelCalendar* calendar = nullptr) {
    return KelTime(c, 0, KelDateType::DATE_CENTURY, modifier, calendar ? calendar : gregorian());
}

// Prints the raw year field, seconds and enum numbers instead of a formatted date, so a failure
// also shows differences in precision or qualifier between two points of the same day.
std::string describe(const KelTime& t) {
    return std::to_string(t.getYearField()) + "/" + std::to_string(t.getSeconds()) + " type " +
           std::to_string(static_cast<int>(t.getDateType())) + " mod " +
           std::to_string(static_cast<int>(t.getModifier())) + " cal " + t.getCalendar()->getKey();
}

// Prints the count first, then each point through the overload above; a time with no points gives
// just "count 0".
std::string describe(const EventTime& t) {
    std::string out = "count " + std::to_string(t.getCount());
    for (int i = 0; i < t.getCount(); ++i)
        out += " [" + describe(t.at(i)) + "]";
    return out;
}

}  // namespace

class DatingPageTest : public ::testing::Test {
protected:
    // Tests compare control texts with English words such as "none", "January (1)" and "second".
    // Those come from the dictionary, so the language is set and loaded here, before a test body
    // builds its first page.
    void SetUp() override {
        KelApplication* app = KelApplication::instance(0);
        app->setHomeDir(KEL_DATA_HOME);
        app->setCurrentLanguage(getEnglishLanguageId());
        KelDictionaryRepository::getInstance()->load(getEnglishLanguageId());
    }

    // These casts are unchecked: the id must belong to a control of that very type. Asking `combo`
    // for the id of a line edit would compile and then be undefined behaviour.
    static QComboBox* combo(P& page, int id) { return static_cast<QComboBox*>(page.control(id)); }
    static QLineEdit* edit(P& page, int id) { return static_cast<QLineEdit*>(page.control(id)); }
    static QCheckBox* check(P& page, int id) { return static_cast<QCheckBox*>(page.control(id)); }
    static bool enabled(P& page, int id) { return page.control(id)->isEnabled(); }

    // Shows the time, reads the controls and compares, qualifiers too.
    static void expectRoundTrip(const EventTime& t) {
        // The page is filled by its constructor here and by `setTime` further down, so both ways
        // of showing a time are covered. No control is touched in between, which means any
        // difference comes from showing or reading.
        P page(standInContext(), t);
        page.readControls();
        const EventTime& back = page.getTime();
        EXPECT_EQ(back, t) << describe(t) << " read back as " << describe(back);
        // The points are indexed by the count of the expected time below, so unequal counts must
        // stop here. The assertion leaves just this helper; the calling test goes on with its next
        // time.
        ASSERT_EQ(back.getCount(), t.getCount());
        for (int i = 0; i < t.getCount(); ++i)
            EXPECT_EQ(back.at(i).getModifier(), t.at(i).getModifier()) << describe(t);
        // A page reset to the same time reads the same again.
        page.setTime(back);
        page.readControls();
        EXPECT_EQ(page.getTime(), t) << describe(t);
    }

    // Collects the messages reported during a test. The framework builds a new fixture for each
    // test, so errors do not carry over from one test to the next.
    RecordingMessenger messenger;
};

// Four calendars, ten qualifiers and seven precisions give 280 round trips.
TEST_F(DatingPageTest, EveryPrecisionQualifierAndCalendarReadsBackTheSameTime) {
    using M = KelTimeModifier;
    using T = KelDateType;
    // OPEN is not in this list: choosing "future" reads as the present moment, which has its own
    // test below.
    const M modifiers[] = {M::NONE, M::ABOUT, M::BEFORE, M::AFTER, M::FROM,
                           M::TO,   M::BEGIN, M::MIDDLE, M::END,   M::DEATH};
    // Pairs a calendar with a date that exists in it. Several sit at an edge: the negative year
    // lies before the epoch, and month 13 of the French calendar is the short run of days after
    // its twelve regular months, so day 5 is valid there but day 30 would not be.
    struct Calendar {
        AbstractKelCalendar* calendar;
        int year, month, day;
    } calendars[] = {
        {gregorian(), 1850, 3, 12},
        {julian(), -44, 3, 15},
        {KelIndianCalendar::getInstance(), 1900, 12, 30},
        {KelFrenchCalendar::getInstance(), 8, 13, 5},
    };
    for (const Calendar& c : calendars)
        for (M m : modifiers) {
            // Failures are raised inside `expectRoundTrip`, at the same few lines for all cases;
            // this trace adds which calendar and qualifier were running.
            SCOPED_TRACE(c.calendar->getKey() + " modifier " + std::to_string(int(m)));
            // Year -44 belongs to the first century BC, hence -1. The other calendars simply take
            // 19, even the French one whose sample year is 8, as a century point is built without
            // a year.
            expectRoundTrip(EventTime(century(c.year < 0 ? -1 : 19, m, c.calendar)));
            expectRoundTrip(EventTime(at(c.year, 0, 0, -1, -1, -1, T::DATE_YEAR, m, c.calendar)));
            expectRoundTrip(
                EventTime(at(c.year, c.month, 0, -1, -1, -1, T::DATE_MONTH, m, c.calendar)));
            expectRoundTrip(
                EventTime(at(c.year, c.month, c.day, -1, -1, -1, T::DATE, m, c.calendar)));
            // From here the clock fields sit at their limits: hour 23, minute 59, then second 59
            // with hour and minute 0. The zeros matter, since 0 is a real value and must not be
            // confused with the -1 of a field left out.
            expectRoundTrip(EventTime(
                at(c.year, c.month, c.day, 23, -1, -1, T::DATE_TIME_HOUR, m, c.calendar)));
            expectRoundTrip(EventTime(
                at(c.year, c.month, c.day, 7, 59, -1, T::DATE_TIME_MINUTE, m, c.calendar)));
            expectRoundTrip(
                EventTime(at(c.year, c.month, c.day, 0, 0, 59, T::DATE_TIME, m, c.calendar)));
        }
}

// The two points of a range differ in precision, qualifier or calendar, so a page that let one
// group of controls leak into the other would fail here.
TEST_F(DatingPageTest, RangesReadBackWithBothPointsInTheirOwnCalendars) {
    using M = KelTimeModifier;
    using T = KelDateType;
    // In the second range the years 1789 and 8 only look reversed: the second month of French year
    // 8 falls in autumn 1799, so the end is still the later point. In the last one -500 comes
    // before -400 for the same reason of order.
    const EventTime ranges[] = {
        EventTime(KelTimeInterval(at(1850, 3, 12, -1, -1, -1, T::DATE),
                                  at(1900, 0, 0, -1, -1, -1, T::DATE_YEAR))),
        EventTime(KelTimeInterval(
            at(1789, 7, 14, 10, 30, -1, T::DATE_TIME_MINUTE, M::FROM),
            at(8, 2, 0, -1, -1, -1, T::DATE_MONTH, M::TO, KelFrenchCalendar::getInstance()))),
        EventTime(KelTimeInterval(century(-5, M::ABOUT, julian()), century(3, M::BEGIN))),
        EventTime(KelTimeInterval(at(-500, 0, 0, -1, -1, -1, T::DATE_YEAR, M::AFTER, julian()),
                                  at(-400, 0, 0, -1, -1, -1, T::DATE_YEAR, M::END, julian()))),
    };
    for (const EventTime& t : ranges) {
        // This page serves just to look at the controls before anything is read; the round trip
        // builds its own.
        P page(standInContext(), t);
        EXPECT_TRUE(check(page, P::IDC_INTERVAL)->isChecked());
        EXPECT_TRUE(enabled(page, P::IDC_END_PRECISION));
        expectRoundTrip(t);
    }
}

TEST_F(DatingPageTest, TimesTheListsCannotShowComeBackUnchanged) {
    // No point at all, a death without a date, a millennium and a decade.
    const KelTime death = [] {
        // A default point with nothing but its qualifier set: the death is known, the date is not.
        KelTime t;
        t.setModifier(KelTimeModifier::DEATH);
        return t;
    }();
    // The precision list runs from century to second with no entry for this type or the one below,
    // so the page has to hold on to the original precision while its list is left alone.
    const KelTime millennium(1001, 0, static_cast<KelDateType>(14), KelTimeModifier::ABOUT,
                             julian());
    const KelTime decade(1850, 0, static_cast<KelDateType>(11), KelTimeModifier::NONE, gregorian());
    // The first two differ: one holds no point at all, the other holds one undefined point. The
    // count check in the helper keeps them apart.
    for (const EventTime& t : {EventTime(), EventTime(KelTime()), EventTime(death),
                               EventTime(millennium), EventTime(decade)})
        expectRoundTrip(t);
    // Undefined times must pass through showing and reading without a message to the user.
    EXPECT_TRUE(messenger.errors.empty());

    // Once the user picks a precision, the list's own precision counts.
    P page{standInContext(), EventTime(millennium)};
    // Index 2 is "year". The list order is none, century, year, month, day, hour, minute, second,
    // and the indexes used throughout these tests depend on it.
    combo(page, P::IDC_BEGIN_PRECISION)->setCurrentIndex(2);
    page.readControls();
    EXPECT_EQ(page.getTime().getFirst().getDateType(), KelDateType::DATE_YEAR);
}

// With precision "none" the fields still hold the lowest valid values, such as year 1 and day 01,
// but they are disabled. Precision, qualifier and calendar stay enabled so that the user has a way
// to start a date.
TEST_F(DatingPageTest, AnUndefinedTimeShowsDefaultsWithOnlyTheChoosersEnabled) {
    P page(standInContext());
    EXPECT_EQ(combo(page, P::IDC_BEGIN_PRECISION)->currentIndex(), 0);
    EXPECT_EQ(combo(page, P::IDC_BEGIN_PRECISION)->currentText(), "none");
    EXPECT_EQ(combo(page, P::IDC_BEGIN_QUALIFIER)->currentIndex(), 0);
    EXPECT_EQ(combo(page, P::IDC_BEGIN_CALENDAR)->currentText(), "Gregorian");
    EXPECT_EQ(edit(page, P::IDC_BEGIN_YEAR)->text(), "1");
    EXPECT_EQ(combo(page, P::IDC_BEGIN_MONTH)->currentText(), "January (1)");
    EXPECT_EQ(combo(page, P::IDC_BEGIN_DAY)->currentText(), "01");
    EXPECT_EQ(combo(page, P::IDC_BEGIN_HOUR)->currentText(), "00");
    EXPECT_EQ(combo(page, P::IDC_BEGIN_MINUTE)->currentText(), "00");
    EXPECT_EQ(combo(page, P::IDC_BEGIN_SECOND)->currentText(), "00");
    for (int id : {P::IDC_BEGIN_PRECISION, P::IDC_BEGIN_QUALIFIER, P::IDC_BEGIN_CALENDAR})
        EXPECT_TRUE(enabled(page, id)) << id;
    for (int id :
         {P::IDC_BEGIN_CENTURY, P::IDC_BEGIN_ROMAN, P::IDC_BEGIN_BEFORE_EPOCH, P::IDC_BEGIN_ERA,
          P::IDC_BEGIN_YEAR, P::IDC_BEGIN_MONTH, P::IDC_BEGIN_DAY, P::IDC_BEGIN_HOUR,
          P::IDC_BEGIN_MINUTE, P::IDC_BEGIN_SECOND, P::IDC_BEGIN_JDN, P::IDC_END_PRECISION,
          P::IDC_END_QUALIFIER, P::IDC_END_CALENDAR, P::IDC_END_YEAR})
        EXPECT_FALSE(enabled(page, id)) << id;
    EXPECT_FALSE(check(page, P::IDC_INTERVAL)->isChecked());
    // The lists hold the words of the dictionary and every calendar.
    EXPECT_EQ(combo(page, P::IDC_BEGIN_PRECISION)->count(), 8);
    // Pins both ends of the precision list together with index 0 above; an entry inserted between
    // them would shift the numbers other tests select by.
    EXPECT_EQ(combo(page, P::IDC_BEGIN_PRECISION)->itemText(7), "second");
    // The index that the test of the future qualifier selects.
    EXPECT_EQ(combo(page, P::IDC_BEGIN_QUALIFIER)->itemText(6), "future");
    EXPECT_EQ(combo(page, P::IDC_BEGIN_CALENDAR)->count(), 4);
}

TEST_F(DatingPageTest, AtKeepsTheFinerQualifierUntilTheUserChoosesOne) {
    const KelTime begin =
        at(1850, 0, 0, -1, -1, -1, KelDateType::DATE_YEAR, KelTimeModifier::BEGIN);
    P page{standInContext(), EventTime(begin)};
    // The qualifier list has no entry for BEGIN, so it shows entry 0, "at", while the page keeps
    // the real qualifier behind it.
    EXPECT_EQ(combo(page, P::IDC_BEGIN_QUALIFIER)->currentIndex(), 0);
    // Another field changes: the qualifier stays.
    edit(page, P::IDC_BEGIN_YEAR)->setText("1851");
    page.readControls();
    EXPECT_EQ(page.getTime().getFirst().getModifier(), KelTimeModifier::BEGIN);
    EXPECT_EQ(page.getTime().getFirst().getYear(), 1851);
    // Away and back to "at": a plain date.
    combo(page, P::IDC_BEGIN_QUALIFIER)->setCurrentIndex(1);
    page.readControls();
    EXPECT_EQ(page.getTime().getFirst().getModifier(), KelTimeModifier::ABOUT);
    // A combo box signals a change just when its index really changes. Selecting 0 while 0 was
    // already shown would go unnoticed, which is why the test moves to entry 1 first.
    combo(page, P::IDC_BEGIN_QUALIFIER)->setCurrentIndex(0);
    page.readControls();
    EXPECT_EQ(page.getTime().getFirst().getModifier(), KelTimeModifier::NONE);
}

TEST_F(DatingPageTest, FutureDisablesTheGroupAndReadsNow) {
    P page{standInContext(), EventTime(at(1850, 3, 12, -1, -1, -1, KelDateType::DATE))};
    combo(page, P::IDC_BEGIN_QUALIFIER)->setCurrentIndex(6);
    // The qualifier itself must stay usable, or the user could not leave "future" again.
    EXPECT_TRUE(enabled(page, P::IDC_BEGIN_QUALIFIER));
    for (int id : {P::IDC_BEGIN_PRECISION, P::IDC_BEGIN_CALENDAR, P::IDC_BEGIN_YEAR,
                   P::IDC_BEGIN_MONTH, P::IDC_BEGIN_DAY, P::IDC_BEGIN_BEFORE_EPOCH})
        EXPECT_FALSE(enabled(page, id)) << id;
    // Taken before the page reads its own clock, so the two moments differ by the time that passes
    // in between; the tolerance of 120 seconds below leaves room for a slow run.
    KelTime now;
    now.setNow(KelDateType::DATE_TIME);
    page.readControls();
    const KelTime& t = page.getTime().getFirst();
    EXPECT_EQ(t.getModifier(), KelTimeModifier::OPEN);
    EXPECT_EQ(t.getDateType(), KelDateType::DATE_TIME);
    EXPECT_EQ(t.getCalendar(), gregorian());
    EXPECT_NEAR(t.difference(now, KelTimeUnit::SECOND), 0.0, 120.0);
}

TEST_F(DatingPageTest, BeforeTheEpochNegatesYearsAndCenturies) {
    P page{standInContext(), EventTime(at(500, 0, 0, -1, -1, -1, KelDateType::DATE_YEAR))};
    // `click()` toggles the box and emits `clicked` as a real press does, whereas `setChecked`
    // would not emit that signal.
    check(page, P::IDC_BEGIN_BEFORE_EPOCH)->click();
    page.readControls();
    EXPECT_EQ(page.getTime().getFirst().getYear(), -500);

    P centuries{standInContext(), EventTime(century(5))};
    EXPECT_EQ(edit(centuries, P::IDC_BEGIN_ROMAN)->text(), "V");
    check(centuries, P::IDC_BEGIN_BEFORE_EPOCH)->click();
    centuries.readControls();
    const EventTime negative = centuries.getTime();
    EXPECT_EQ(negative.getFirst().getCentury(), -5);
    centuries.setTime(negative);
    // The sign is shown in two places and left out in a third: the Roman numeral carries it, the
    // box is checked, and the century number stays a plain 5.
    EXPECT_EQ(edit(centuries, P::IDC_BEGIN_ROMAN)->text(), "-V");
    EXPECT_EQ(edit(centuries, P::IDC_BEGIN_CENTURY)->text(), "5");
    EXPECT_TRUE(check(centuries, P::IDC_BEGIN_BEFORE_EPOCH)->isChecked());
}

TEST_F(DatingPageTest, TheJulianDayNumberFollowsTheDateAsItIsTyped) {
    P page(standInContext());
    auto shown = [&page] { return edit(page, P::IDC_BEGIN_JDN)->text(); };
    // What the page shows once the time is stored and the editor opened again.
    auto reopened = [&page] {
        // Not a pure look: this also stores the current controls into the page under test, and
        // reading may report errors. That is why the loop below counts messages around `act()`
        // alone.
        page.readControls();
        P again{standInContext(), page.getTime()};
        return edit(again, P::IDC_BEGIN_JDN)->text();
    };
    // Returns an action to run later. The index is captured by value because the parameter is gone
    // by then; the page is captured by reference and outlives the list of steps.
    auto precision = [&page](int index) {
        return [&page, index] { combo(page, P::IDC_BEGIN_PRECISION)->setCurrentIndex(index); };
    };
    auto choose = [&page](int id, int index) {
        return [&page, id, index] { combo(page, id)->setCurrentIndex(index); };
    };
    // Holds just the pointer, so the text must outlive the steps, as the string literals passed
    // below do.
    auto type = [&page](int id, const char* text) {
        return [&page, id, text] { edit(page, id)->setText(text); };
    };
    // Toggles, so its first use in the steps puts the date before the epoch and its second brings
    // it back.
    auto epoch = [&page] { check(page, P::IDC_BEGIN_BEFORE_EPOCH)->click(); };
    // The steps build on one another and their order matters. Combo indexes start at 0: month 8 is
    // September and day 1 is the 2nd, while hour 13 is 13 because hours begin at 00. By "59
    // seconds" the page stands at 2 September of year -31, 13:30:59.
    const std::vector<std::pair<const char*, std::function<void()>>> steps = {
        {"century precision", precision(1)},
        {"century 5", type(P::IDC_BEGIN_CENTURY, "5")},
        {"century 14", type(P::IDC_BEGIN_CENTURY, "14")},
        {"Roman XXI", type(P::IDC_BEGIN_ROMAN, "XXI")},
        {"before the epoch", epoch},
        {"year precision", precision(2)},
        {"year 31", type(P::IDC_BEGIN_YEAR, "31")},
        {"month precision", precision(3)},
        {"September", choose(P::IDC_BEGIN_MONTH, 8)},
        {"day precision", precision(4)},
        {"the 2nd", choose(P::IDC_BEGIN_DAY, 1)},
        {"hour precision", precision(5)},
        {"13 hours", choose(P::IDC_BEGIN_HOUR, 13)},
        {"minute precision", precision(6)},
        {"30 minutes", choose(P::IDC_BEGIN_MINUTE, 30)},
        {"second precision", precision(7)},
        {"59 seconds", choose(P::IDC_BEGIN_SECOND, 59)},
        {"after the epoch", epoch},
        {"back to centuries", precision(1)},
    };
    QStringList seen;
    for (const auto& [what, act] : steps) {
        // Taken anew for each step, since `reopened()` at the end of the previous one may have
        // added messages.
        const std::size_t before = messenger.errors.size();
        act();
        // Following the typing reports nothing; reading the page does.
        EXPECT_EQ(messenger.errors.size(), before) << what;
        seen << shown();
        EXPECT_EQ(shown(), reopened()) << what;
    }
    // Entries 1 and 2 are the steps "century 5" and "century 14", so inserting a step before them
    // breaks this line. The check is needed because a field that stayed empty or never moved would
    // still satisfy the comparison in the loop.
    EXPECT_NE(seen[1], seen[2]) << "another century, another day";
}

// A point not yet dated (no precision, a century or year half typed) has
// no day number: the field stays empty instead of showing a day of 1 BC.
TEST_F(DatingPageTest, AnUndatedPointShowsNoJulianDayNumber) {
    // One row is a precision to choose, an optional text to type and whether a day number should
    // then appear.
    struct Case {
        const char* what;
        int precision;
        int field;  // the edit typed into, 0 for none
        const char* text;
        bool dated;
    };
    // At century and year precision, empty and zero inputs stand beside a valid one, so neither a
    // field that is always empty nor one that is always filled can pass.
    const Case cases[] = {
        {"no precision", 0, 0, "", false},
        {"century precision, nothing typed", 1, 0, "", false},
        {"century cleared", 1, P::IDC_BEGIN_CENTURY, "", false},
        {"century zero", 1, P::IDC_BEGIN_CENTURY, "0", false},
        {"century 5", 1, P::IDC_BEGIN_CENTURY, "5", true},
        {"year cleared", 2, P::IDC_BEGIN_YEAR, "", false},
        {"year zero", 2, P::IDC_BEGIN_YEAR, "0", false},
        {"year 31", 2, P::IDC_BEGIN_YEAR, "31", true},
    };
    for (const Case& c : cases) {
        // A new page per row keeps text typed for one case from reaching the next.
        P page(standInContext());
        combo(page, P::IDC_BEGIN_PRECISION)->setCurrentIndex(c.precision);
        if (c.field) edit(page, c.field)->setText(c.text);
        EXPECT_EQ(edit(page, P::IDC_BEGIN_JDN)->text().isEmpty(), !c.dated)
            << c.what << ": " << edit(page, P::IDC_BEGIN_JDN)->text().toStdString();
    }
    // Nor does the undated end of a range shown from the model.
    P shown{standInContext(), EventTime(KelTimeInterval(
                                  at(1900, 0, 0, -1, -1, -1, KelDateType::DATE_YEAR), KelTime()))};
    // The two groups are judged separately: the dated begin has its number although the end has
    // none.
    EXPECT_FALSE(edit(shown, P::IDC_BEGIN_JDN)->text().isEmpty());
    EXPECT_TRUE(edit(shown, P::IDC_END_JDN)->text().isEmpty());
}

TEST_F(DatingPageTest, CenturyNumberAndRomanFollowEachOther) {
    P page{standInContext(), EventTime(century(19))};
    edit(page, P::IDC_BEGIN_CENTURY)->setText("14");
    EXPECT_EQ(edit(page, P::IDC_BEGIN_ROMAN)->text(), "XIV");
    edit(page, P::IDC_BEGIN_ROMAN)->setText("XXI");
    EXPECT_EQ(edit(page, P::IDC_BEGIN_CENTURY)->text(), "21");
    edit(page, P::IDC_BEGIN_CENTURY)->setText("0");
    // Zero has no Roman numeral, so the field shows "NA" in its place.
    EXPECT_EQ(edit(page, P::IDC_BEGIN_ROMAN)->text(), "NA");
    edit(page, P::IDC_BEGIN_ROMAN)->setText("QQ");
    // The expected number is computed with `fromRoman` itself: the test asks that the page agrees
    // with that function, whatever it returns for letters that are no numeral.
    EXPECT_EQ(edit(page, P::IDC_BEGIN_CENTURY)->text(), QString::number(fromRoman("QQ")));
    // Ends on a valid number, so the final read also shows that the odd inputs before it left
    // nothing behind.
    edit(page, P::IDC_BEGIN_CENTURY)->setText("21");
    page.readControls();
    EXPECT_EQ(page.getTime().getFirst(), century(21));
}

TEST_F(DatingPageTest, ACalendarChangeShowsTheSameDayInTheNewCalendar) {
    P page{standInContext(), EventTime(at(1900, 3, 12, -1, -1, -1, KelDateType::DATE))};
    // The day number counts days independently of any calendar, which makes it the yardstick for
    // "the same day" through both changes below.
    const QString jdn = edit(page, P::IDC_BEGIN_JDN)->text();
    QComboBox* calendar = combo(page, P::IDC_BEGIN_CALENDAR);
    // The entry is found by its text, so the order of the list does not matter. A missing text
    // would give -1, which clears the selection.
    calendar->setCurrentIndex(calendar->findText("Julian"));
    EXPECT_EQ(edit(page, P::IDC_BEGIN_JDN)->text(), jdn);
    EXPECT_EQ(edit(page, P::IDC_BEGIN_YEAR)->text(), "1900");
    // Index 1 is February. On that date the Julian calendar runs 12 days behind, so 12 March
    // Gregorian is 28 February Julian.
    EXPECT_EQ(combo(page, P::IDC_BEGIN_MONTH)->currentIndex(), 1);
    // 1900 is a Julian leap year and no Gregorian one: the fields are read
    // as a Gregorian date before they are converted.
    EXPECT_EQ(combo(page, P::IDC_BEGIN_DAY)->currentText(), "28");
    page.readControls();
    EXPECT_EQ(page.getTime().getFirst(),
              at(1900, 2, 28, -1, -1, -1, KelDateType::DATE, KelTimeModifier::NONE, julian()));
    // The French calendar has thirteen months and its own era.
    calendar->setCurrentIndex(calendar->findText("French revolutionary"));
    // The month list must be rebuilt on a calendar change; one left from the Julian calendar would
    // have twelve entries.
    EXPECT_EQ(combo(page, P::IDC_BEGIN_MONTH)->count(), 13);
    EXPECT_EQ(combo(page, P::IDC_BEGIN_ERA)->itemText(0), "French Period");
    EXPECT_EQ(edit(page, P::IDC_BEGIN_JDN)->text(), jdn);

    // A time without points keeps the calendar chosen for it.
    P empty{standInContext(), EventTime()};
    QComboBox* emptyCalendar = combo(empty, P::IDC_BEGIN_CALENDAR);
    emptyCalendar->setCurrentIndex(emptyCalendar->findText("Julian"));
    EXPECT_EQ(emptyCalendar->currentText(), "Julian");
    empty.readControls();
    // The chosen calendar needs a point to live in, so reading yields one point that is still
    // undefined but carries the Julian calendar.
    ASSERT_EQ(empty.getTime().getCount(), 1);
    EXPECT_FALSE(empty.getTime().isDefined());
    EXPECT_EQ(empty.getTime().at(0).getCalendar(), julian());
}

// When the month gets shorter, the selected day drops to the last day that exists; when the month
// is long enough, it stays. From 31 January, March keeps 31 and April gives 30.
TEST_F(DatingPageTest, TheDayListFollowsTheMonth) {
    P page{standInContext(), EventTime(at(1850, 1, 31, -1, -1, -1, KelDateType::DATE))};
    QComboBox* month = combo(page, P::IDC_BEGIN_MONTH);
    QComboBox* day = combo(page, P::IDC_BEGIN_DAY);
    EXPECT_EQ(day->count(), 31);
    month->setCurrentIndex(2);
    EXPECT_EQ(day->currentText(), "31");
    month->setCurrentIndex(3);
    EXPECT_EQ(day->count(), 30);
    EXPECT_EQ(day->currentText(), "30");
    page.readControls();
    EXPECT_EQ(page.getTime().getFirst(), at(1850, 4, 30, -1, -1, -1, KelDateType::DATE));
    // February of a leap year.
    edit(page, P::IDC_BEGIN_YEAR)->setText("1852");
    month->setCurrentIndex(1);
    EXPECT_EQ(day->count(), 29);
    // Before the epoch the signed year counts: 5 BC is a Julian leap year, 5 AD not.
    P early{standInContext(), EventTime(at(-5, 1, 31, -1, -1, -1, KelDateType::DATE,
                                           KelTimeModifier::NONE, julian()))};
    // There is no year zero, so year -5 counts as -4 in the leap year rule and divides by four.
    // February then has 29 days, and the 31 selected before becomes 29 in the read below.
    combo(early, P::IDC_BEGIN_MONTH)->setCurrentIndex(1);
    EXPECT_EQ(combo(early, P::IDC_BEGIN_DAY)->count(), 29);
    early.readControls();
    EXPECT_EQ(early.getTime().getFirst(),
              at(-5, 2, 29, -1, -1, -1, KelDateType::DATE, KelTimeModifier::NONE, julian()));
}

TEST_F(DatingPageTest, IntervalCopiesTheBeginPrecisionAndCalendar) {
    P page{standInContext(), EventTime(at(1850, 3, 0, -1, -1, -1, KelDateType::DATE_MONTH,
                                          KelTimeModifier::NONE, julian()))};
    EXPECT_FALSE(enabled(page, P::IDC_END_PRECISION));
    check(page, P::IDC_INTERVAL)->click();
    // Index 3 is "month", taken over from the begin point. It also decides which end fields open:
    // the month is enabled and the day is not.
    EXPECT_EQ(combo(page, P::IDC_END_PRECISION)->currentIndex(), 3);
    EXPECT_EQ(combo(page, P::IDC_END_CALENDAR)->currentText(), "Julian");
    EXPECT_TRUE(enabled(page, P::IDC_END_MONTH));
    EXPECT_FALSE(enabled(page, P::IDC_END_DAY));
    // A year unlike the begin year of 1850 shows that the second point is read from its own
    // controls.
    edit(page, P::IDC_END_YEAR)->setText("1860");
    page.readControls();
    ASSERT_EQ(page.getTime().getCount(), 2);
    EXPECT_EQ(page.getTime().at(1).getYear(), 1860);
    EXPECT_EQ(page.getTime().at(1).getCalendar(), julian());
    // Unchecked again: the next read gives a point.
    check(page, P::IDC_INTERVAL)->click();
    EXPECT_FALSE(enabled(page, P::IDC_END_PRECISION));
    // The end controls still hold 1860, yet reading leaves them out once the box is unchecked.
    page.readControls();
    EXPECT_EQ(page.getTime().getCount(), 1);
}

TEST_F(DatingPageTest, YearZeroIsReportedAndReadsAsUndefined) {
    P page{standInContext(), EventTime(at(1850, 0, 0, -1, -1, -1, KelDateType::DATE_YEAR))};
    messenger.errors.clear();
    // An empty year counts as zero, and the message comes at once, while the field changes, before
    // the page is read.
    edit(page, P::IDC_BEGIN_YEAR)->setText("");
    // Must be an assertion: `back()` on an empty list below would be undefined behaviour.
    ASSERT_FALSE(messenger.errors.empty());
    EXPECT_EQ(messenger.errors.back(),
              "Not allowed year zero in Anno Domini system.\nDate is reset to undefined.");
    // Drops the message caused by typing, so the count of one below belongs to `readControls`
    // alone.
    messenger.errors.clear();
    page.readControls();
    EXPECT_EQ(messenger.errors.size(), 1u);
    EXPECT_FALSE(page.getTime().isDefined());
}

TEST_F(DatingPageTest, ReturnAndEscapeGoOnToTheDialogsButtons) {
    P page(standInContext());
    for (int key : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Escape}) {
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
        // A new key event starts out accepted. Clearing that first means it ends up accepted only
        // if something on the way claimed it; left unaccepted, it travels on to the parent, where
        // a dialog handles Return and Escape.
        press.ignore();
        QApplication::sendEvent(&page, &press);
        EXPECT_FALSE(press.isAccepted()) << key;
    }
}
