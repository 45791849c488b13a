/*
 * Checks event times, which hold nothing, one time or a range of two, on their way from text to
 * fields, back to text, into durations and across calendars. Tables pair an input with its
 * expected fields, and the trace or streamed text names the row that fails. Equality of times
 * passes over the qualifier, so the reading tests compare that separately. Two measures of length
 * are tested: getDuration counts the last unit in, while durationOf counts from one date to a
 * different one. The formatting test switches the language of the whole application and has to put
 * English back.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "env.h"
#include "kel/model/kapp.h"
#include "kel/time/eventtime.h"
#include "kel/time/kduration.h"
#include "kel/time/kformat.h"
#include "kel/time/kgcal.h"

namespace {

using M = KelTimeModifier;

// One text and the fields that reading it must give; a refused text is expected as count 0 with
// type NONE, year field 0 and no qualifier.
struct ReadCase {
    const char* text;
    int count;
    KelDateType type;  // of t[0]
    // Holds the century number when the type is DATE_CENTURY, so "XV" gives 15 and not a year.
    int yearField;
    M modifier;
};

TEST(FreeTextReader, Points) {
    const KelDateType N = KelDateType::NONE;
    // Clock parts are read after a full date but dropped after a bare year: "1945 12:30" stays
    // DATE_YEAR. A qualifier needs a blank after it, so "ar.12/05/1945" is refused, and a
    // qualifier without a date is refused too, except "death", which counts as one time of type
    // NONE.
    const std::vector<ReadCase> cases = {
        {"", 0, N, 0, M::NONE},
        {"   ", 0, N, 0, M::NONE},
        {"?", 0, N, 0, M::NONE},
        {" ?1945", 0, N, 0, M::NONE},
        {"XV", 1, KelDateType::DATE_CENTURY, 15, M::NONE},
        {"xv", 1, KelDateType::DATE_CENTURY, 15, M::NONE},
        {"-XV", 1, KelDateType::DATE_CENTURY, -15, M::NONE},
        {"ar. XV", 1, KelDateType::DATE_CENTURY, 15, M::ABOUT},
        {"XV century", 1, KelDateType::DATE_CENTURY, 15, M::NONE},
        {"12/05/1945", 1, KelDateType::DATE, 1945, M::NONE},
        {"05/1945", 1, KelDateType::DATE_MONTH, 1945, M::NONE},
        {"1945", 1, KelDateType::DATE_YEAR, 1945, M::NONE},
        {"  1945  ", 1, KelDateType::DATE_YEAR, 1945, M::NONE},
        {"1945 12:30", 1, KelDateType::DATE_YEAR, 1945, M::NONE},
        {"-44", 1, KelDateType::DATE_YEAR, -44, M::NONE},
        {"12/05/1945 14:30", 1, KelDateType::DATE_TIME_MINUTE, 1945, M::NONE},
        {"12/05/1945 14:30:05", 1, KelDateType::DATE_TIME, 1945, M::NONE},
        {"12/05/1945 14", 1, KelDateType::DATE_TIME_HOUR, 1945, M::NONE},
        // Qualifiers before a date in digits keep their meaning.
        {"ar. 12/05/1945", 1, KelDateType::DATE, 1945, M::ABOUT},
        {"beg. 05/1945", 1, KelDateType::DATE_MONTH, 1945, M::BEGIN},
        {"mid. 1945", 1, KelDateType::DATE_YEAR, 1945, M::MIDDLE},
        {"end. -44", 1, KelDateType::DATE_YEAR, -44, M::END},
        {"bef. 1945", 1, KelDateType::DATE_YEAR, 1945, M::BEFORE},
        {"aft. 12/05/1945 14:30", 1, KelDateType::DATE_TIME_MINUTE, 1945, M::AFTER},
        {"from. 1914", 1, KelDateType::DATE_YEAR, 1914, M::FROM},
        {"to. 1918", 1, KelDateType::DATE_YEAR, 1918, M::TO},
        {"... 1945", 1, KelDateType::DATE_YEAR, 1945, M::OPEN},
        {"death", 1, N, 0, M::DEATH},
        {"death 1945", 1, KelDateType::DATE_YEAR, 1945, M::DEATH},
        // Words with a Roman letter are no century unless they are numerals.
        {"circa", 0, N, 0, M::NONE},
        {"civil", 0, N, 0, M::NONE},
        {"ar.12/05/1945", 0, N, 0, M::NONE},
        {"31/02/1945", 0, N, 0, M::NONE},
        {"junk", 0, N, 0, M::NONE},
        {"[1945:05:12 14:30:00]", 1, KelDateType::DATE_TIME, 1945, M::NONE},
        {"[1945:05:1a2 14:30:00]", 0, N, 0, M::NONE},
        {"ar.", 0, N, 0, M::NONE},
    };
    for (const ReadCase& c : cases) {
        const EventTime e = parseEventTime(c.text);
        SCOPED_TRACE(c.text);
        EXPECT_EQ(e.getCount(), c.count);
        // Index 0 is read even for rows with count 0; an empty event time answers with its
        // undefined time there instead of throwing.
        EXPECT_EQ(e.at(0).getDateType(), c.type);
        EXPECT_EQ(e.at(0).getYearField(), c.yearField);
        EXPECT_EQ(e.at(0).getModifier(), c.modifier);
        // Holds for refused texts too: without a calendar argument the result is Gregorian.
        EXPECT_EQ(e.getCalendar(), gregorian());
    }
    // Centuries run to ten million years.
    EXPECT_EQ(parseEventTime(std::string(100, 'M')).getFirst().getYearField(), 100000);
    // One hundred M make 100000, the highest century still read. One more gives 100001, and the
    // whole text is refused instead of being cut back to the limit.
    EXPECT_EQ(parseEventTime(std::string(100, 'M') + "I").getCount(), 0);
    // "death" defines an event time although it carries no date.
    EXPECT_TRUE(parseEventTime("death").isDefined());
    EXPECT_FALSE(parseEventTime("circa").isDefined());
    EXPECT_EQ(parseEventTime("12/05/1945").getFirst(), dayTime(1945, 5, 12));
}

TEST(FreeTextReader, Ranges) {
    const EventTime r = parseEventTime("[1914;1918]");
    ASSERT_EQ(r.getCount(), 2);
    EXPECT_EQ(r[0], yearTime(1914));
    EXPECT_EQ(r[1], yearTime(1918));

    // A question mark keeps its place as an undefined end, so the count stays 2, and one known end
    // is enough to make the whole range defined.
    const EventTime open = parseEventTime("[?;1918]");
    ASSERT_EQ(open.getCount(), 2);
    EXPECT_FALSE(open[0].isDefined());
    EXPECT_EQ(open[1], yearTime(1918));
    EXPECT_TRUE(open.isDefined());

    const EventTime q = parseEventTime(" [ar. 12/05/1945; bef. XV ] ");
    ASSERT_EQ(q.getCount(), 2);
    // The expected day has no qualifier while the one read has ABOUT. The two still compare equal,
    // which is why the qualifier gets a check of its own.
    EXPECT_EQ(q[0], dayTime(1945, 5, 12));
    EXPECT_EQ(q[0].getModifier(), M::ABOUT);
    EXPECT_EQ(q[1], centuryTime(15));
    EXPECT_EQ(q[1].getModifier(), M::BEFORE);

    // Brackets do not nest without end.
    const EventTime deep =
        parseEventTime(std::string(100000, '[') + "1;2" + std::string(100000, ']'));
    // A text with 100000 opening brackets must return without exhausting the stack. The part
    // before the semicolon comes out undefined, while the part after it is still read as the year
    // 2.
    ASSERT_EQ(deep.getCount(), 2);
    EXPECT_FALSE(deep[0].isDefined());
    EXPECT_EQ(deep[1], yearTime(2));
    // A range nested in one end does not add to the count: the result still has two times.
    EXPECT_EQ(parseEventTime("[[1914;1915];1918]").getCount(), 2);
}

// What toString writes, parseEventTime reads back, qualifier included.
TEST(FreeTextReader, RoundTrip) {
    // Covers each precision from century to second, with years on both sides of the missing year
    // 0. The clock times give -1 for the fields their type does not reach.
    const std::vector<KelTime> points = {
        yearTime(1945),
        yearTime(-44),
        monthTime(1945, 5),
        monthTime(-1, 12),
        dayTime(1945, 5, 12),
        dayTime(-4713, 1, 1),
        clockTime(1945, 5, 12, 14, -1, -1, KelDateType::DATE_TIME_HOUR),
        clockTime(1945, 5, 12, 14, 30, -1, KelDateType::DATE_TIME_MINUTE),
        clockTime(2000, 12, 31, 23, 59, 59),
        centuryTime(15),
        centuryTime(-3),
    };
    const M modifiers[] = {M::NONE,  M::ABOUT, M::BEGIN, M::MIDDLE, M::END, M::BEFORE,
                           M::AFTER, M::OPEN,  M::DEATH, M::FROM,   M::TO};
    // Writes the event time, reads the text back and compares. The loop is needed because equality
    // of the event times says nothing about their qualifiers.
    auto check = [](const EventTime& e) {
        const std::string text = e.toString();
        const EventTime back = parseEventTime(text);
        EXPECT_EQ(back, e) << text;
        for (int i = 0; i < e.getCount(); ++i) {
            EXPECT_EQ(back[i].getModifier(), e[i].getModifier()) << text;
            EXPECT_EQ(back[i].getDateType(), e[i].getDateType()) << text;
        }
    };
    // Taken by value, because the inner loop changes the qualifier; each pass overwrites the one
    // set before.
    for (KelTime p : points)
        for (M m : modifiers) {
            p.setModifier(m);
            check(EventTime(p));
            KelTime end = yearTime(2000);
            end.setModifier(m);
            // The same qualifier goes on both ends, so it has to be recognised after the opening
            // bracket as well as after the semicolon.
            check(EventTime(KelTimeInterval(p, end)));
        }
    check(EventTime());
    // With no date at all, the qualifier is all that the text can carry, and it must still survive
    // the trip.
    check(EventTime(KelTime(0, 0, KelDateType::NONE, M::OPEN, nullptr)));
    check(EventTime(KelTime(0, 0, KelDateType::NONE, M::DEATH, nullptr)));
    check(EventTime(KelTimeInterval(KelTime(), yearTime(1918))));
    check(EventTime(
        KelTimeInterval(yearTime(1914), KelTime(0, 0, KelDateType::NONE, M::DEATH, nullptr))));

    // The exact texts are pinned as well, since a writer and a reader that changed together would
    // still pass the round trip.
    EXPECT_EQ(EventTime(KelTimeInterval(yearTime(1914), yearTime(1918))).toString(), "[1914;1918]");
    KelTime about = dayTime(1945, 5, 12);
    about.setModifier(M::ABOUT);
    EXPECT_EQ(EventTime(about).toString(), "ar. 12/05/1945");
    EXPECT_EQ(EventTime(centuryTime(-15)).toString(), "-XV");
    EXPECT_EQ(EventTime().toString(), "?");
}

TEST(EventTime, AccessAndValidity) {
    EventTime none;
    EXPECT_EQ(none.getCount(), 0);
    EXPECT_FALSE(none.isDefined());
    // Indexes 2 and -1 throw an int, so a handler for std::exception would not catch them.
    EXPECT_THROW(none.at(2), int);
    EXPECT_THROW(none[-1], int);
    none.first().setYearField(1999);  // the shared undefined time stays undefined
    EXPECT_EQ(none.first().getYearField(), 0);
    EXPECT_EQ(none.getDateType(), KelDateType::NONE);

    // Starts at -1 so that the 0 expected after a valid time proves that isValid wrote to it.
    int reason = -1;
    EXPECT_TRUE(EventTime(yearTime(1914)).isValid(reason));
    EXPECT_EQ(reason, 0);
    EXPECT_FALSE(EventTime(KelTimeInterval(yearTime(1918), yearTime(1914))).isValid(reason));
    // 2 is the answer for a range whose end lies before its start, here 1918 to 1914.
    EXPECT_EQ(reason, 2);
    KelTime open = yearTime(1914);
    open.setModifier(M::OPEN);
    EXPECT_FALSE(EventTime(open).isValid(reason));
    // 3 is the answer for a single time that carries the OPEN qualifier.
    EXPECT_EQ(reason, 3);
    // An open end does not come before the start.
    EXPECT_TRUE(EventTime(KelTimeInterval(yearTime(1914), KelTime())).isValid(reason));
    EXPECT_TRUE(EventTime(KelTimeInterval(KelTime(), yearTime(-50))).isValid(reason));

    // Without a unit, one time is a point, while a range and an empty event time are not. With a
    // unit the question is whether the time fits into one such unit: 12 May 1945 fits into a year,
    // but the year 1945 does not fit into a day. An empty event time passes that second test.
    EXPECT_TRUE(EventTime(yearTime(1914)).isPoint());
    EXPECT_FALSE(EventTime(KelTimeInterval(yearTime(1914), yearTime(1918))).isPoint());
    EXPECT_FALSE(none.isPoint());
    EXPECT_TRUE(none.isPoint(KelTimeUnit::YEAR));
    EXPECT_TRUE(EventTime(dayTime(1945, 5, 12)).isPoint(KelTimeUnit::YEAR));
    EXPECT_FALSE(EventTime(yearTime(1945)).isPoint(KelTimeUnit::DAY));
    EXPECT_FALSE(
        EventTime(KelTimeInterval(yearTime(1914), yearTime(1918))).isPoint(KelTimeUnit::YEAR));

    const EventTime a(KelTimeInterval(yearTime(1914), yearTime(1918)));
    EventTime b;
    b = a;
    EXPECT_EQ(b, a);
    // Index access gives the stored time itself, so b now ends in 1919. That a differs afterwards
    // shows that the assignment copied the range.
    b[1] = yearTime(1919);
    EXPECT_NE(b, a);
    EXPECT_EQ(EventTime("[1914;1918]"), a);
}

TEST(EventTime, StartEndDurationMerge) {
    const EventTime d(dayTime(1945, 5, 12));
    // The end is the first year after the time: 12 May 1945 lies in 1945, so its end in years is
    // 1946, while its start is 1945 itself.
    EXPECT_EQ(d.getEnd(KelTimeUnit::YEAR), yearTime(1946));
    EXPECT_EQ(d.getStart(KelTimeUnit::YEAR), yearTime(1945));
    EXPECT_FALSE(EventTime().getStart(KelTimeUnit::YEAR).isDefined());

    // A duration is returned as a KelTime whose year is the number of whole years and whose
    // seconds hold the rest.
    const KelTime oneYear = EventTime(yearTime(1945)).getDuration(KelTimeUnit::YEAR);
    EXPECT_EQ(oneYear.getYear(), 1);
    EXPECT_EQ(oneYear.getSeconds(), 0u);

    EventTime m(yearTime(1914));
    // Merging two different years makes a range from the earlier to the later. Merging equal years
    // leaves one time, and merging an empty event time changes nothing.
    m.merge(EventTime(yearTime(1918)), KelTimeUnit::YEAR);
    ASSERT_EQ(m.getCount(), 2);
    EXPECT_EQ(m[0], yearTime(1914));
    EXPECT_EQ(m[1], yearTime(1918));
    EventTime same(yearTime(1914));
    same.merge(EventTime(yearTime(1914)), KelTimeUnit::YEAR);
    EXPECT_EQ(same.getCount(), 1);
    EventTime withNone(yearTime(1914));
    withNone.merge(EventTime(), KelTimeUnit::YEAR);
    EXPECT_EQ(withNone, EventTime(yearTime(1914)));

    const EventTime r(KelTimeInterval(yearTime(1914), yearTime(1918)));
    EXPECT_EQ(r.startPoint(), EventTime(yearTime(1914)));
    EXPECT_EQ(r.endPoint(), EventTime(yearTime(1918)));
    // If the wanted end is undefined, startPoint and endPoint fall back on the other end, so a
    // half-open range still yields a point.
    EXPECT_EQ(EventTime(KelTimeInterval(KelTime(), yearTime(1918))).startPoint(),
              EventTime(yearTime(1918)));
    EXPECT_EQ(EventTime(KelTimeInterval(yearTime(1914), KelTime())).endPoint(),
              EventTime(yearTime(1914)));
    // The sign tells where the given year lies: -1 before the range, 0 inside it, 1 after it.
    EXPECT_EQ(r.compareYear(yearTime(1900)), -1);
    EXPECT_EQ(r.compareYear(yearTime(1916)), 0);
    EXPECT_EQ(r.compareYear(yearTime(1920)), 1);

    EventTime months(KelTimeInterval(dayTime(1945, 5, 12), dayTime(1945, 8, 15)));
    // The start goes down to its month, May, and the end goes up to the month after its own: 15
    // August becomes September.
    months.round(KelTimeUnit::MONTH, true, true);
    EXPECT_EQ(months[0], monthTime(1945, 5));
    EXPECT_EQ(months[1], monthTime(1945, 9));
}

TEST(EventTime, OverlapSpan) {
    // Both ends belong to the range, which is why two ranges that share just 1910 overlap.
    auto range = [](int a, int b) { return EventTime(KelTimeInterval(yearTime(a), yearTime(b))); };
    const EventTime touching = range(1900, 1910).overlapSpan(range(1910, 1920));
    EXPECT_TRUE(touching.isDefined());
    // The result is the span covering both ranges, 1900 to 1920, and not the part they share,
    // which would be 1910 alone.
    EXPECT_EQ(touching, range(1900, 1920));
    // 1909 and 1910 are neighbours but have no year in common, so the result is undefined.
    EXPECT_FALSE(range(1900, 1909).overlapSpan(range(1910, 1920)).isDefined());
    EXPECT_FALSE(range(1921, 1930).overlapSpan(range(1910, 1920)).isDefined());
    // 1910 lies inside 1905 to 1915, so the span does not grow.
    EXPECT_EQ(range(1905, 1915).overlapSpan(EventTime(yearTime(1910))), range(1905, 1915));
    EXPECT_FALSE(range(1905, 1915).overlapSpan(EventTime()).isDefined());
}

TEST(EventTime, SetCalendar) {
    // A day is converted in place.
    EventTime day(dayTime(2000, 1, 1, nullptr, M::ABOUT));
    day.setCalendar(julian(), true);
    ASSERT_EQ(day.getCount(), 1);
    // The Julian calendar is 13 days behind in 2000, so 1 January becomes 19 December 1999. The
    // qualifier is kept.
    EXPECT_EQ(day[0], dayTime(1999, 12, 19, julian()));
    EXPECT_EQ(day[0].getModifier(), M::ABOUT);

    // A year becomes the range of its days.
    EventTime year(yearTime(2000));
    year.setCalendar(julian(), true);
    ASSERT_EQ(year.getCount(), 2);
    EXPECT_EQ(year[0], dayTime(1999, 12, 19, julian()));
    // The end is the last day of the year, not the day after it: 31 December 2000 less 13 days is
    // 18 December.
    EXPECT_EQ(year[1], dayTime(2000, 12, 18, julian()));

    // Undefined ends stay undefined.
    EventTime open(KelTimeInterval(KelTime(), yearTime(1918)));
    open.setCalendar(french(), true);
    EXPECT_FALSE(open[0].isDefined());
    // An undefined end has no date to convert but still takes on the new calendar.
    EXPECT_EQ(open[0].getCalendar(), french());
    EventTime none;
    none.setCalendar(indian(), true);
    EXPECT_FALSE(none.isDefined());

    EventTime unchanged(yearTime(2000));
    // With false the year is not turned into a range of days; it still equals the Gregorian year
    // 2000.
    unchanged.setCalendar(julian(), false);
    EXPECT_EQ(unchanged, EventTime(yearTime(2000)));
}

TEST(EventTime, FormatAndDuration) {
    const EventTime r(KelTimeInterval(yearTime(1914), yearTime(1918)));
    EXPECT_EQ(r.format(), L"[1914;1918]");
    // A bare year has no month, so SM writes nothing. The blanks left around each end are removed
    // here, whereas formatting a single KelTime keeps them.
    EXPECT_EQ(r.format("SM SADYYYY "), L"[AD 1914;AD 1918]");
    EXPECT_EQ(EventTime(yearTime(1945)).format("SADYYYY"), L"AD 1945");
    // An undefined time gives an empty text under an explicit format, and the question mark when
    // no format is passed.
    EXPECT_EQ(EventTime().format("SADYYYY"), L"");
    EXPECT_EQ(EventTime().format(), L"?");

    EXPECT_EQ(formatDuration(EventTime(yearTime(1945)).getDuration(KelTimeUnit::YEAR)),
              "1 year(s), 0 day(s).");
    const EventTime days(KelTimeInterval(dayTime(2000, 12, 20), dayTime(2001, 3, 10)));
    // Both end days are counted: 12 days from 20 December, 31 in January, 28 in February and 10 in
    // March make 81.
    EXPECT_EQ(formatDuration(days.getDuration(KelTimeUnit::DAY)), "0 year(s), 81 day(s).");
    KelApplication* app = KelApplication::instance(0);
    // The language belongs to the application and not to the call. The French text is therefore
    // stored first and English restored before anything is compared.
    app->setCurrentLanguage(frenchLanguage());
    const std::string french =
        formatDuration(KelTime(3, 86400 * 2, KelDateType::DATE, M::NONE, nullptr));
    app->setCurrentLanguage(englishLanguage());
    // The literal is split after the escape because the next letter, e, is a hex digit and would
    // otherwise be read as part of it.
    EXPECT_EQ(french,
              "3 ann\xc3\xa9"
              "e(s), 2 jour(s).");
}

TEST(EventTime, NullTimeSource) {
    // Drops an instance that may be left from earlier use, and must also work if there is none.
    KelNullTimeSource::deleteInstance();
    KelNullTimeSource* a = KelNullTimeSource::getInstance();
    EXPECT_EQ(KelNullTimeSource::getInstance(), a);
    KelNullTimeSource::deleteInstance();
    // Deleting a second time in a row must do nothing, since the instance is already gone.
    KelNullTimeSource::deleteInstance();
}

}  // namespace

namespace {

// Relabels a time and converts nothing: year field and seconds stay, so the year 1945 in the
// French calendar is a quite different date from the Gregorian 1945.
KelTime inCalendar(const KelTime& t, AbstractKelCalendar* cal) {
    return KelTime(t.getYearField(), t.getSeconds(), t.getDateType(), t.getModifier(), cal);
}

}  // namespace

// Durations count no year 0, and an end widened to its last unit counts it.
TEST(EventTime, DurationsAcrossYearZeroAndOfCoarseRanges) {
    // Expected length as whole years and the days left over, measured in the given unit.
    struct Case {
        EventTime time;
        KelTimeUnit unit;
        int years;
        int days;
    };
    EventTime millennia(KelTimeInterval(yearTime(1995), yearTime(2010)));
    millennia.round(KelTimeUnit::MILLENNIUM, true, true);
    // 1995 lies in the millennium 1001 to 2000 and 2010 in 2001 to 3000, so rounding widens the
    // range to 1001 to 3000. Counting both ends gives 3000 - 1001 + 1 = 2000 years.
    ASSERT_EQ(millennia[0].getYear(), 1001);
    ASSERT_EQ(millennia[1].getYear(), 3000);
    // From -5 to 5 there are five years on each side and no year 0 between them, which makes 10.
    // Likewise 31 December of year -1 and 1 January of year 1 are neighbouring days, so the range
    // lasts 2 days.
    const Case cases[] = {
        {EventTime(KelTimeInterval(yearTime(-1), yearTime(1))), KelTimeUnit::YEAR, 2, 0},
        {EventTime(KelTimeInterval(yearTime(-5), yearTime(5))), KelTimeUnit::YEAR, 10, 0},
        {EventTime(KelTimeInterval(dayTime(-1, 12, 31), dayTime(1, 1, 1))), KelTimeUnit::DAY, 0, 2},
        {EventTime(KelTimeInterval(yearTime(1914), yearTime(1918))), KelTimeUnit::YEAR, 5, 0},
        {millennia, KelTimeUnit::YEAR, 2000, 0},
        {EventTime(centuryTime(20)), KelTimeUnit::YEAR, 100, 0},
        {EventTime(yearTime(1945)), KelTimeUnit::YEAR, 1, 0},
        {EventTime(dayTime(1945, 5, 12)), KelTimeUnit::YEAR, 1, 0},
    };
    for (const Case& c : cases) {
        const KelTime d = c.time.getDuration(c.unit);
        EXPECT_EQ(d.getYearField(), c.years) << c.time.toString();
        // Days are kept in the seconds field, 86400 to a day; the cast keeps the comparison
        // unsigned.
        EXPECT_EQ(d.getSeconds(), static_cast<std::uint32_t>(c.days) * 86400) << c.time.toString();
    }
}

// Blanks after a date are no part of it.
TEST(FreeTextReader, TrailingBlanks) {
    const KelTime may12 = dayTime(1945, 5, 12);
    for (const char* text : {"12/05/1945 ", "12/05/1945\t ", " 12/05/1945  ", "ar. 12/05/1945 "}) {
        const EventTime e = parseEventTime(text);
        // Stops the test on a failed read, so that the index below is not used on an empty result.
        ASSERT_EQ(e.getCount(), 1) << text;
        EXPECT_EQ(e[0], may12) << text;
    }
    EXPECT_EQ(parseEventTime("ar. 12/05/1945 ")[0].getModifier(), M::ABOUT);
    const EventTime range = parseEventTime("[12/05/1945 ; 14/05/1945]");
    ASSERT_EQ(range.getCount(), 2);
    EXPECT_EQ(range[0], may12);
    EXPECT_EQ(range[1], dayTime(1945, 5, 14));
    const EventTime minute = parseEventTime("12/05/1945 14:30 ");
    EXPECT_EQ(minute[0].getDateType(), KelDateType::DATE_TIME_MINUTE);
    // A blank with nothing after it must not be taken for the start of a clock time; the next line
    // shows that one more field does add HH24.
    EXPECT_EQ(guessDateFormat("12/05/1945 ", false, '/', ':'), "DD/MM/ADYYYY");
    EXPECT_EQ(guessDateFormat("12/05/1945 14", false, '/', ':'), "DD/MM/ADYYYY HH24");
}

// An event time's text reads back in its own calendar.
TEST(FreeTextReader, RoundTripInEveryCalendar) {
    // 30 December is day 364 of 1945, so the seconds of this point still fit into a year of 365
    // days after the relabelling.
    const std::vector<KelTime> points = {
        yearTime(1945),
        yearTime(-44),
        centuryTime(15),
        centuryTime(-3),
        clockTime(1945, 5, 12, 14, 30, -1, KelDateType::DATE_TIME_MINUTE),
        clockTime(1945, 12, 30, 23, 59, 59),
    };
    for (AbstractKelCalendar* cal : {gregorian(), julian(), french(), indian()}) {
        SCOPED_TRACE(cal->getKey());
        std::vector<KelTime> times;
        // The same year and seconds are placed in each calendar. Days and months given by number
        // are added below instead, because their seconds depend on the lengths of the calendar's
        // months.
        for (const KelTime& p : points)
            times.push_back(inCalendar(p, cal));
        times.push_back(dayTime(1945, 5, 12, cal));
        times.push_back(monthTime(1945, 5, cal));
        times.push_back(dayTime(-10, 1, 1, cal));
        // The French calendar has a thirteenth month for the days after its twelve months of 30
        // days. In year 3 it has six, so this is day 366.
        if (cal == french()) {
            times.push_back(dayTime(3, 13, 6, cal));
            times.push_back(monthTime(2, 13, cal));
        }
        for (KelTime t : times) {
            t.setModifier(M::ABOUT);
            // Each time is tried alone and as the start of a range up to the year 2000 of the same
            // calendar.
            for (const EventTime& e :
                 {EventTime(t), EventTime(KelTimeInterval(t, inCalendar(yearTime(2000), cal)))}) {
                const std::string text = e.toString();
                // The reader is given the calendar again, as it would otherwise take the text for
                // Gregorian.
                const EventTime back = parseEventTime(text, cal);
                EXPECT_EQ(back, e) << text;
                EXPECT_EQ(back.getCalendar(), cal) << text;
                // Building from text must agree with the reading function.
                EXPECT_EQ(EventTime(text, cal), e) << text;
            }
        }
    }
    // Without a calendar the text is Gregorian.
    EXPECT_EQ(parseEventTime("12/05/1945").getCalendar(), gregorian());
    EXPECT_EQ(parseEventTime("XV", julian()).getCalendar(), julian());
}

// A coarse time measured in a finer unit lasts whole years: its last day,
// month or hour counts as a span of the calendar, not as days added to the
// length.
TEST(EventTime, DurationOfACoarseTimeInAFinerUnit) {
    struct Case {
        EventTime time;
        KelTimeUnit unit;
        int years;
        int days;
    };
    // The 20th century runs from 1901 through 2000 and must give 100 years with no days over,
    // whether measured in days, months or hours. A leap year likewise gives one year, not one year
    // and a day. February 1914 is shorter than a year and comes out as its 28 days.
    const Case cases[] = {
        {EventTime(centuryTime(20)), KelTimeUnit::DAY, 100, 0},
        {EventTime(centuryTime(20)), KelTimeUnit::MONTH, 100, 0},
        {EventTime(centuryTime(20)), KelTimeUnit::HOUR, 100, 0},
        {EventTime(centuryTime(-1)), KelTimeUnit::DAY, 100, 0},
        {EventTime(yearTime(1999)), KelTimeUnit::DAY, 1, 0},
        {EventTime(yearTime(2000)), KelTimeUnit::DAY, 1, 0},
        {EventTime(yearTime(2000)), KelTimeUnit::MONTH, 1, 0},
        {EventTime(KelTimeInterval(yearTime(1914), yearTime(1918))), KelTimeUnit::DAY, 5, 0},
        {EventTime(KelTimeInterval(dayTime(2000, 1, 1), dayTime(2000, 12, 31))), KelTimeUnit::DAY,
         1, 0},
        {EventTime(KelTimeInterval(dayTime(-1, 12, 31), dayTime(1, 1, 1))), KelTimeUnit::DAY, 0, 2},
        {EventTime(dayTime(1945, 5, 12)), KelTimeUnit::DAY, 0, 1},
        {EventTime(dayTime(1945, 5, 12)), KelTimeUnit::HOUR, 0, 1},
        // A month lasts its own days, not those of a first month.
        {EventTime(monthTime(1914, 2)), KelTimeUnit::MONTH, 0, 28},
        {EventTime(KelTimeInterval(monthTime(1914, 2), monthTime(1914, 2))), KelTimeUnit::MONTH, 0,
         28},
        // The end is counted by its own precision.
        {EventTime(KelTimeInterval(dayTime(1914, 5, 12), yearTime(1918))), KelTimeUnit::YEAR, 5, 0},
    };
    for (const Case& c : cases) {
        const KelTime d = c.time.getDuration(c.unit);
        EXPECT_EQ(d.getYearField(), c.years)
            << c.time.toString() << " " << timeUnitSettingName(c.unit);
        EXPECT_EQ(d.getSeconds(), static_cast<std::uint32_t>(c.days) * 86400)
            << c.time.toString() << " " << timeUnitSettingName(c.unit);
    }
}

TEST(EventTime, DurationCountsWholeYearsThenTheDaysLeft) {
    // This pointer hides the julian() helper inside the test, so the table uses the name without a
    // call.
    AbstractKelCalendar* julian = KelJulianCalendar::getInstance();
    struct Case {
        const char* text;
        AbstractKelCalendar* calendar;  // null: Gregorian
        int years, days;
        // Negative for a range given back to front. As -1 marks a row to skip, a true distance of
        // one day backwards cannot be listed.
        int totalDays;  // start to end, -1 where the ends are not days
    };
    // Years are counted from anniversary to anniversary and the rest in days: 15 June 1900 to 15
    // June 1974 is 74 years, and 5 July comes 20 days later. The anniversary of 29 February 2000
    // is 28 February 2001, so 1 March leaves one day. From -44 to 14 the missing year 0 takes one
    // off: 44 + 14 - 1 = 57.
    const std::vector<Case> cases = {
        {"[15/06/1900;05/07/1974]", nullptr, 74, 20, 27048},
        {"[ar. 1930;1995]", nullptr, 65, 0, 23741},
        // The day after a leap day and the anniversary of a leap day.
        {"[01/03/1999;01/03/2000]", nullptr, 1, 0, 366},
        {"[29/02/2000;28/02/2001]", nullptr, 1, 0, 365},
        {"[29/02/2000;01/03/2001]", nullptr, 1, 1, 366},
        // Month ends.
        {"[31/01/2001;28/02/2001]", nullptr, 0, 28, 28},
        {"[31/12/1999;01/01/2000]", nullptr, 0, 1, 1},
        {"[31/03/2001;30/04/2002]", nullptr, 1, 30, 395},
        // Before Christ, without a year 0; 1 BC is a leap year.
        {"[-44;14]", nullptr, 57, 0, -1},
        {"[01/01/-1;01/01/1]", nullptr, 1, 0, 366},
        {"[15/03/-44;14/03/-43]", nullptr, 0, 364, 364},
        // Julian: 1700 is a leap year there.
        {"[01/03/1699;01/03/1700]", julian, 1, 0, 366},
        {"[29/02/1700;28/02/1701]", julian, 1, 0, 365},
        // Hours short of a day make no day.
        {"[12/05/1945 14:30;13/05/1945 10:00]", nullptr, 0, 0, -1},
        // A point lasts its own unit.
        {"1945", nullptr, 1, 0, -1},
        {"12/05/1945", nullptr, 0, 1, -1},
        {"02/1914", nullptr, 0, 28, -1},
        // An end given back to front counts the same distance.
        {"[05/07/1974;15/06/1900]", nullptr, 74, 20, -27048},
    };
    for (const Case& c : cases) {
        const EventTime when(c.text, c.calendar);
        ASSERT_TRUE(when.isDefined()) << c.text;
        const KelTime d = durationOf(when);
        EXPECT_EQ(d.getYear(), c.years) << c.text;
        EXPECT_EQ(d.getDayIndex(), c.days) << c.text;
        if (c.totalDays != -1 && when.getCount() == 2) {
            // A check of the dates themselves, independent of the split into years. For the first
            // row, 74 * 365 days plus 18 leap days plus 20 gives 27048.
            EXPECT_EQ(when[1].toJulianDay() - when[0].toJulianDay(), c.totalDays) << c.text;
        }
    }
    // No date or no end date means no duration, given as an undefined time and not as a length of
    // zero.
    EXPECT_FALSE(durationOf(EventTime()).isDefined());
    EXPECT_FALSE(durationOf(EventTime("[1900;death]")).isDefined()) << "no end date";
    EXPECT_EQ(formatDuration(durationOf(EventTime("[15/06/1900;05/07/1974]"))),
              "74 year(s), 20 day(s).");
}

// A range with an end left open has no length: neither the point that is
// there nor a year of it.
TEST(EventTime, ARangeWithAnOpenEndHasNoDuration) {
    const std::vector<EventTime> cases = {
        EventTime(KelTimeInterval(yearTime(1900), KelTime())),
        EventTime(KelTimeInterval(dayTime(1900, 6, 15), KelTime())),
        EventTime(KelTimeInterval(KelTime(), yearTime(1918))),
        EventTime("[?;1918]"),
        EventTime("[1900;?]"),
        EventTime("[-31;?]"),
    };
    for (const EventTime& when : cases) {
        // Makes sure that the range itself was accepted, so that the missing duration below can be
        // put down to the open end.
        ASSERT_TRUE(when.isDefined()) << when.toString();
        EXPECT_FALSE(durationOf(when).isDefined()) << when.toString();
    }
    // A range whose two ends are the same date still lasts that date.
    const KelTime d = durationOf(EventTime(KelTimeInterval(yearTime(1900), yearTime(1900))));
    EXPECT_EQ(d.getYear(), 1);
    EXPECT_EQ(d.getDayIndex(), 0);
}
