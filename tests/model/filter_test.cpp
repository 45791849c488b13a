// Object filters: the comparison operations, the values read from objects,
// the "childs" and "strict" algorithms and the filters over aggregations.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "kel/io/exif.h"
#include "kel/model/kfilter.h"
#include "kel/model/mobject.h"
#include "kel/model/propmgr.h"
#include "kel/time/kfrench.h"
#include "kel/time/kgcal.h"
#include "modelfix.h"
#include "qycore/qyxml.h"
#include "support/tempdir.h"

namespace {

// The text is read in the given calendar; with null the tests below count on Gregorian dates. A
// year before the era takes a minus sign, as in -0044/03/15.
KelTime date(const std::string& text, AbstractKelCalendar* calendar = nullptr) {
    return KelTime(text, "ADYYYY/MM/DD", KelTimeModifier::NONE, calendar);
}

KelPattern textPattern(const std::wstring& text) {
    KelPattern p;
    p.setText(text);
    return p;
}

// Operations compare two patterns, so the value from an object is wrapped in the same way as the
// date it is measured against.
KelPattern datePattern(const KelTime& time) {
    KelPattern p;
    p.setDate(time);
    return p;
}

// The value is the object's side and the pattern the filter's. The order matters to like, which
// reads wildcards in the pattern: value abc matches pattern a*c.
struct TextCase {
    const char* operation;
    std::wstring value;
    std::wstring pattern;
    bool expected;
};

class TextOperationTest : public ::testing::TestWithParam<TextCase> {};

TEST_P(TextOperationTest, Evaluates) {
    const TextCase& c = GetParam();
    KelOperation* op = KelOperation::byName(c.operation);
    // byName() answers an unknown name with equals, so the name is checked first; a misspelt case
    // would otherwise run as equals and might even pass.
    ASSERT_EQ(op->getName(), c.operation);
    EXPECT_EQ(op->evaluate(textPattern(c.value), textPattern(c.pattern)), c.expected)
        << c.operation << " value '" << QyXml::toNarrowString(c.value) << "' pattern '"
        << QyXml::toNarrowString(c.pattern) << "'";
}

// equals compares characters, so 12 and 12.0 differ. like must cover the whole value: abcd fails
// a*c, while abcbc fits a*bc because the star can take the first bc and leave the second to the
// pattern. A question mark takes exactly one character, not one byte of UTF-8, so ß does not fill
// two of them and the empty text does not fill one. A dot is an ordinary character, and an empty
// pattern accepts any text. like-ic ignores case for a to z but not for É. exif-equals gives false
// for plain texts, even equal ones.
INSTANTIATE_TEST_SUITE_P(
    Texts, TextOperationTest,
    ::testing::Values(
        TextCase{"equals", L"Rome", L"Rome", true}, TextCase{"equals", L"Rome", L"rome", false},
        TextCase{"equals", L"", L"", true}, TextCase{"equals", L"Février", L"Février", true},
        TextCase{"equals", L"12", L"12", true}, TextCase{"equals", L"12", L"12.0", false},
        TextCase{"like", L"1815", L"18??", true}, TextCase{"like", L"815", L"18??", false},
        TextCase{"not equals", L"Rome", L"rome", true},
        TextCase{"not equals", L"Rome", L"Rome", false}, TextCase{"like", L"abc", L"a*c", true},
        TextCase{"like", L"ac", L"a*c", true}, TextCase{"like", L"abcd", L"a*c", false},
        TextCase{"like", L"ABC", L"a*c", false}, TextCase{"like", L"a.c", L"a.c", true},
        TextCase{"like", L"abc", L"a.c", false}, TextCase{"like", L"anything", L"", true},
        TextCase{"like", L"", L"", true}, TextCase{"like", L"", L"*", true},
        TextCase{"like", L"", L"?", false}, TextCase{"like", L"abcbc", L"a*bc", true},
        TextCase{"like", L"abcbd", L"a*bc", false}, TextCase{"like", L"xaxbx", L"*a*b*", true},
        TextCase{"like", L"Grégorien", L"Gr?gorien", true},
        TextCase{"like", L"東京都", L"東?都", true}, TextCase{"like", L"ß", L"??", false},
        TextCase{"like-ic", L"abc", L"A?C", true}, TextCase{"like-ic", L"ABC", L"a*", true},
        TextCase{"like-ic", L"ÉTÉ", L"été", false}, TextCase{"like-ic", L"abd", L"A?C", false},
        TextCase{"exif-equals", L"x", L"x", false}, TextCase{"exif-equals", L"", L"", false}));

TEST(OperationTest, UnknownNamesGiveEquals) {
    // Comparing addresses also shows that byName() hands out a shared object, so callers must not
    // delete it.
    EXPECT_EQ(KelOperation::byName("EQUALS"), KelOperation::byName("equals"));
    EXPECT_EQ(KelOperation::byName(""), KelOperation::byName("equals"));
    // Each listed name has to find its own operation; one that was listed but not found would come
    // back as equals and fail here.
    for (const std::string& name : KelOperation::names())
        EXPECT_EQ(KelOperation::byName(name)->getName(), name);
}

struct DateCase {
    const char* operation;
    KelTime value;
    KelTime pattern;
    bool expected;
};

TEST(OperationTest, DatesInSeveralCalendars) {
    AbstractKelCalendar* julian = KelJulianCalendar::getInstance();
    AbstractKelCalendar* french = KelFrenchCalendar::getInstance();
    const KelTime undefined;
    // before and after are strict, so equal days give false both ways. An undefined value gives
    // false for both too, against a date as well as against another undefined one. In the French
    // rows month 2 is Brumaire: with the 18th on 9 November, the 17th falls on 8 November and the
    // 19th on 10 November, one day to either side of the pattern.
    const std::vector<DateCase> cases = {
        {"before", date("1789/07/14"), date("1799/11/09"), true},
        {"before", date("1799/11/09"), date("1789/07/14"), false},
        {"after", date("1799/11/09"), date("1789/07/14"), true},
        {"before", date("1789/07/14"), date("1789/07/14"), false},
        {"after", date("1789/07/14"), date("1789/07/14"), false},
        {"before", date("-0044/03/15"), date("0014/08/19"), true},
        // Julian 10 October 1582 is Gregorian 20 October 1582.
        {"after", date("1582/10/10", julian), date("1582/10/12"), true},
        {"before", date("1582/10/10", julian), date("1582/10/12"), false},
        // 18 Brumaire VIII is 9 November 1799.
        {"before", date("0008/02/17", french), date("1799/11/09"), true},
        {"after", date("0008/02/19", french), date("1799/11/09"), true},
        {"before", undefined, date("1799/11/09"), false},
        {"after", undefined, date("1799/11/09"), false},
        {"before", undefined, undefined, false},
        {"after", undefined, undefined, false},
    };
    for (const DateCase& c : cases) {
        EXPECT_EQ(KelOperation::byName(c.operation)
                      ->evaluate(datePattern(c.value), datePattern(c.pattern)),
                  c.expected)
            << c.operation << " " << QyXml::toNarrowString(c.value.format("ADYYYY/MM/DD")) << " vs "
            << QyXml::toNarrowString(c.pattern.format("ADYYYY/MM/DD"));
    }
}

TEST(OperationTest, Located) {
    KelPattern a, b, c;
    a.setUIdent(KelUIdent(1, KelLIdent(4, KelObjectKind::LOCATION)));
    b.setUIdent(KelUIdent(1, KelLIdent(4, KelObjectKind::LOCATION)));
    c.setUIdent(KelUIdent(2, KelLIdent(4, KelObjectKind::LOCATION)));
    KelOperation* located = KelOperation::byName("located");
    EXPECT_TRUE(located->evaluate(a, b));
    // The local ids are equal and only the database differs, so the whole identifier has to be
    // compared.
    EXPECT_FALSE(located->evaluate(a, c));
    // Two patterns without an identifier hold the same default one and therefore count as equal.
    EXPECT_TRUE(located->evaluate(KelPattern(), KelPattern()));
}

TEST(PatternTest, SettersAndKinds) {
    KelPattern p("Noël");
    EXPECT_EQ(p.getKind(), KelPattern::TEXT);
    EXPECT_EQ(p.getText(), L"Noël");
    EXPECT_EQ(p.getTextString(), "Noël");
    p.setDate(date("1800/01/01"));
    EXPECT_EQ(p.getKind(), KelPattern::DATE);
    EXPECT_EQ(p.getText(), L"Noël");  // the other members stay
    // Assigning a pattern to itself must not lose its kind or its contents.
    p = p;
    EXPECT_EQ(p.getKind(), KelPattern::DATE);
    // A changed text is compiled again.
    KelPattern like("a*");
    // This match makes the pattern compile a*. Without it, the change of text below would have no
    // earlier wildcard to replace and the last check would prove nothing.
    EXPECT_TRUE(like.getWildcard(false).match(L"abc"));
    like.setText(std::string("b*"));
    EXPECT_FALSE(like.getWildcard(false).match(L"abc"));
}

TEST(QualifiedNameTest, SplitAndJoin) {
    struct Case {
        std::wstring text, name, qualifier;
    };
    // The qualifier runs from the first space and opening parenthesis to a closing parenthesis at
    // the very end, so A (b) (c) gives the qualifier b) (c. Without that closing parenthesis the
    // whole text is the name and the qualifier is empty.
    for (const Case& c : std::vector<Case>{{L"Wars (db1)", L"Wars", L"db1"},
                                           {L"Wars", L"Wars", L""},
                                           {L"Wars (db1", L"Wars (db1", L""},
                                           {L"A (b) (c)", L"A", L"b) (c"},
                                           {L" ()", L"", L""},
                                           {L"", L"", L""}}) {
        // Both start as x so that an output left unwritten shows up, above all where the expected
        // result is empty. The function returns true even when there is no qualifier.
        std::wstring qualifier = L"x", name = L"x";
        EXPECT_TRUE(splitQualifiedName(c.text, qualifier, name));
        EXPECT_EQ(name, c.name) << QyXml::toNarrowString(c.text);
        EXPECT_EQ(qualifier, c.qualifier) << QyXml::toNarrowString(c.text);
    }
    // An empty qualifier adds no parentheses, so a plain name survives being split and joined
    // again.
    EXPECT_EQ(makeQualifiedName(L"", L"Wars"), L"Wars");
    EXPECT_EQ(makeQualifiedName(L"db1", L"Wars"), L"Wars (db1)");
}

// ---------------------------------------------------------------------------

class FilterValueTest : public ModelTest {
protected:
    void SetUp() override {
        ModelTest::SetUp();
        a = group().createDatabase("A");
        group().getDatabase(a).setNew(false);
    }
    // The name is set without a language. The pointer leads to the stored event, which is why
    // tests can compare it with what accept() returns.
    KelEvent* event(std::uint32_t id, const std::wstring& name) {
        KelEvent* e = addEvent(a, id);
        e->setName(KEL_UNDEFINED_LANGUAGE, name);
        return e;
    }
    // Makes child a part of parent. The reference names its database by name and not by id, so the
    // A here must match the name given in SetUp().
    void aggregate(std::uint32_t parent, std::uint32_t child) {
        db(a).addReference(KelLIdent(parent, KelObjectKind::EVENT),
                           KelReference("A", KelReference::EVENT, child, KelReference::AGG));
    }
    // The caller owns the returned filter. The conditions are handed to it and are not freed by
    // the tests. They are added in the order given, which decides whose result accept() returns.
    static KelOFilter* filterOf(bool matchAll, bool strict,
                                std::vector<KelBasicFilter*> conditions) {
        auto* filter = new KelOFilter(matchAll, strict);
        for (KelBasicFilter* c : conditions)
            filter->addCriterion(c);
        return filter;
    }
    // The algorithm childs is the default, so a test that wants the object alone to be looked at
    // has to ask for strict.
    static KelBasicFilter* nameIs(const std::wstring& name, const char* algorithm = "childs") {
        return KelBasicFilter::create(algorithm, "event.name", KelOperation::byName("equals"),
                                      textPattern(name));
    }

    std::uint32_t a = 0;
};

TEST_F(FilterValueTest, NamesKindsAndDates) {
    KelEvent* e = event(1, L"Bataille");
    e->setWhen(EventTime(KelTimeInterval(
        KelTime("1815/06/18 11:30:00", "ADYYYY/MM/DD HH24:MI:SS", KelTimeModifier::NONE, nullptr),
        date("1815/06/20"))));
    KelPattern v;
    // getFilterValue() fills the pattern and also returns it, so the result can be read in the
    // same expression. Each of these calls overwrites what the one before left in v.
    EXPECT_EQ(getFilterValue(e, "event.name", v).getText(), L"Bataille");
    EXPECT_EQ(getFilterValue(e, "event.kind", v).getText(), L"event");
    // The person has id 1 like the event above; ids are counted per kind, so the two do not
    // collide.
    EXPECT_EQ(getFilterValue(addPerson(a, 1, L"Ney"), "event.kind", v).getText(), L"person");

    KelPattern first;
    getFilterValue(e, "event.date.first", first);
    EXPECT_EQ(first.getKind(), KelPattern::DATE);
    EXPECT_EQ(first.getDate().format("ADYYYY/MM/DD HH24:MI:SS"), L"1815/06/18 11:30:00");
    // The last date is the end of the object's time, not its start.
    KelPattern last;
    getFilterValue(e, "event.date.last", last);
    EXPECT_EQ(last.getDate().format("ADYYYY/MM/DD"), L"1815/06/20");
    // 19 June lies inside the interval from 18 to 20 June, so the two ends must answer
    // differently: the last date is after it, the first is not.
    EXPECT_TRUE(KelOperation::byName("after")->evaluate(last, datePattern(date("1815/06/19"))));
    EXPECT_FALSE(KelOperation::byName("after")->evaluate(first, datePattern(date("1815/06/19"))));

    KelEvent* undated = event(2, L"x");
    KelPattern none;
    // An event without a time still gives a value, an undefined date, and that makes before false.
    getFilterValue(undated, "event.date.first", none);
    EXPECT_FALSE(none.getDate().isDefined());
    EXPECT_FALSE(KelOperation::byName("before")->evaluate(none, KelPattern()));
}

// A range held to the death ends, for a filter, where it is shown ending.
TEST_F(FilterValueTest, TheLastDateOfARangeHeldToTheDeathIsItsShownEnd) {
    KelEvent* reign = event(1, L"Reign");
    reign->setWhen(EventTime(KelTimeInterval(date("1643/05/14"), date("1715/09/01"))));
    KelEvent* title = event(2, L"Title");
    title->setWhen(EventTime("[1643;death]"));
    // The title has no end date of its own. It is shown ending with the event that aggregates it,
    // so this reference is what leads to 1715/09/01.
    aggregate(1, 2);
    KelPattern last;
    getFilterValue(title, "event.date.last", last);
    EXPECT_EQ(last.getDate().format("ADYYYY/MM/DD"), L"1715/09/01");
    EXPECT_TRUE(KelOperation::byName("after")->evaluate(last, datePattern(date("1700/01/01"))));
}

TEST_F(FilterValueTest, PropertiesAsNameAndValue) {
    KelEvent* e = event(1, L"Concert");
    e->getPropertySet().set("genre", KelPropertyValue(QyValue("rock"), false, true, false), true);
    e->getPropertySet().set("class", KelPropertyValue(QyValue("music"), false, true, false), true);
    e->getPropertySet().set("sub-class", KelPropertyValue(QyValue("live"), false, true, false),
                            true);
    KelPattern v;
    // A property is compared as its name and value joined by two colons. A sub-class also carries
    // the class it belongs to, so live under music reads class::music::live.
    EXPECT_EQ(getFilterValue(e, "genre", v).getText(), L"genre::rock");
    EXPECT_EQ(getFilterValue(e, "sub-class", v).getText(), L"class::music::live");
    EXPECT_EQ(getFilterValue(e, "absent", v).getText(), L"");

    // equals sees the joined text, so a condition has to spell out genre::rock; rock alone does
    // not match.
    std::unique_ptr<KelOFilter> rock(
        filterOf(true, true,
                 {KelBasicFilter::create("strict", "genre", KelOperation::byName("equals"),
                                         KelPattern("genre::rock"))}));
    std::unique_ptr<KelOFilter> bare(
        filterOf(true, true,
                 {KelBasicFilter::create("strict", "genre", KelOperation::byName("equals"),
                                         KelPattern("rock"))}));
    // accept() returns the object that matched, not a truth value, and null when there is none.
    EXPECT_EQ(rock->accept(e, true), e);
    EXPECT_EQ(bare->accept(e, true), nullptr);
    // An absent property is the empty text.
    KelEvent* other = event(2, L"Silence");
    std::unique_ptr<KelOFilter> empty(
        filterOf(true, true,
                 {KelBasicFilter::create("strict", "genre", KelOperation::byName("equals"),
                                         KelPattern(""))}));
    EXPECT_EQ(empty->accept(other, true), other);
}

TEST_F(FilterValueTest, Location) {
    KelEvent* e = event(1, L"Siège");
    KelPattern v;
    getFilterValue(e, "event.location", v);
    // Without a location reference the pattern keeps the kind NONE, which tells no location from a
    // location that was found.
    EXPECT_EQ(v.getKind(), KelPattern::NONE);
    db(a).addReference(e->getLid(), KelReference("A", KelReference::LOC, 7, KelReference::LINK));
    // With two locations the one added first, 7, is the value. Neither is stored in the database:
    // the identifier is built from the reference alone.
    db(a).addReference(e->getLid(), KelReference("A", KelReference::LOC, 9, KelReference::LINK));
    getFilterValue(e, "event.location", v);
    EXPECT_EQ(v.getKind(), KelPattern::OBJECT);
    EXPECT_EQ(v.getUIdent(), KelUIdent(a, KelLIdent(7, KelObjectKind::LOCATION)));
}

TEST_F(FilterValueTest, ExifTagOfAPicture) {
    TempDir dir;
    // A JPEG whose EXIF block holds the camera make "Kel".
    const std::vector<std::uint8_t> tiff = {'M', 'M', 0, 42, 0, 0,   0,   8,   0, 1, 0x01, 0x0F, 0,
                                            2,   0,   0, 0,  4, 'K', 'e', 'l', 0, 0, 0,    0,    0};
    std::string jpeg = {'\xFF', '\xD8', '\xFF', '\xE1'};
    // The length of a JPEG segment counts its own two bytes and the six of the Exif mark, hence
    // the 8. With 26 bytes of data it is 34, written high byte first as 0 and 34.
    const std::size_t len = tiff.size() + 8;
    jpeg += static_cast<char>(len >> 8);
    jpeg += static_cast<char>(len & 0xFF);
    // The size is given because the text contains zero bytes; built from the literal alone, the
    // string would end at the first one.
    jpeg += std::string("Exif\0\0", 6);
    jpeg += std::string(tiff.begin(), tiff.end());
    jpeg += std::string("\xFF\xDA\x00\x02\xFF\xD9", 6);
    const std::string path = dir.write("cam.jpg", jpeg);
    // The tag names have to be loaded before a tag can be asked for by name. The reader is then
    // checked alone, so that a later failure points to the filter value and not to the picture.
    KelExifReader::loadTagNames(std::string(KEL_DATA_HOME) + "/config/exif-tags.cfg");
    ASSERT_EQ(KelExifReader(path).getTag("Make").getText(), "Kel");

    KelPropertyManager* manager = KelPropertyManager::instance();
    // The property manager is one instance shared by all tests in the program, so this definition
    // is erased again at the end. The ASSERT above comes before it and so cannot leave it behind.
    manager->getPropertyTable().set(
        "Make", KelPropertyDefinition(manager->newId("Make", false), 2, true, false, false, "", 10),
        true);
    MObject picture(1, a, path);
    KelPattern v;
    EXPECT_EQ(getFilterValue(&picture, "Make", v).getText(), L"Kel");
    // Not a picture: nothing is set.
    KelEvent* e = event(1, L"x");
    KelPattern untouched;
    EXPECT_EQ(getFilterValue(e, "Make", untouched).getKind(), KelPattern::NONE);
    MObject missing(2, a, dir.file("gone.jpg"));
    // v still holds Kel from the first picture, so the empty text shows that a file that cannot be
    // read overwrites the old value.
    EXPECT_EQ(getFilterValue(&missing, "Make", v).getText(), L"");
    manager->getPropertyTable().erase("Make");
}

TEST_F(FilterValueTest, EmptyFilterAcceptsNothing) {
    KelEvent* e = event(1, L"x");
    // A filter without conditions has nothing that fails, yet matching all of none must not count
    // as a match, in any of the four modes.
    for (bool matchAll : {true, false})
        for (bool strict : {true, false}) {
            KelOFilter filter(matchAll, strict);
            EXPECT_EQ(filter.accept(e, false), nullptr);
            EXPECT_EQ(filter.accept(e, true), nullptr);
        }
}

TEST_F(FilterValueTest, AggregatedChildren) {
    KelEvent* parent = event(1, L"War");
    KelEvent* child = event(2, L"X");
    aggregate(1, 2);
    std::unique_ptr<KelOFilter> loose(filterOf(true, false, {nameIs(L"X")}));
    // The result is the child that matched, not the parent that was asked. Passing true as the
    // second argument keeps the search to the object itself, even for a filter that is not strict.
    EXPECT_EQ(loose->accept(parent, false), child);
    EXPECT_EQ(loose->accept(parent, true), nullptr);
    std::unique_ptr<KelOFilter> strict(filterOf(true, true, {nameIs(L"X", "strict")}));
    EXPECT_EQ(strict->accept(parent, false), nullptr);
    // A "childs" condition alone looks into the children as well.
    std::unique_ptr<KelBasicFilter> condition(nameIs(L"X"));
    EXPECT_EQ(condition->accept(parent, false), child);
    EXPECT_EQ(condition->getAlgorithm(), "childs");
    // An empty algorithm name gives childs.
    std::unique_ptr<KelBasicFilter> other(nameIs(L"X", ""));
    EXPECT_EQ(other->getAlgorithm(), "childs");
}

TEST_F(FilterValueTest, DepthFirstAndMatchModes) {
    // 1 aggregates 2, 2 aggregates 3; both 2 and 3 are named X.
    event(1, L"Root");
    KelEvent* middle = event(2, L"X");
    KelEvent* deep = event(3, L"X");
    aggregate(1, 2);
    aggregate(2, 3);
    KelObject* root = &db(a).getEvent(1);
    std::unique_ptr<KelOFilter> loose(filterOf(true, false, {nameIs(L"X")}));
    // From 1 the search goes to 2 and on to its child 3 before 2 itself is tested, so 3 is
    // returned although 2 matches as well.
    EXPECT_EQ(loose->accept(root, false), deep);  // a child's descendants come first
    // Here 2 is asked about itself alone, so its child 3 is not reached.
    EXPECT_EQ(loose->accept(middle, true), middle);

    // matchAll: the first condition's result; any: the first that holds.
    KelEvent* e = event(4, L"Y");
    // The event is named Y: matching all fails on the condition for Z, while matching any passes
    // over Z and holds on Y.
    std::unique_ptr<KelOFilter> all(
        filterOf(true, true, {nameIs(L"Y", "strict"), nameIs(L"Z", "strict")}));
    std::unique_ptr<KelOFilter> any(
        filterOf(false, true, {nameIs(L"Z", "strict"), nameIs(L"Y", "strict")}));
    EXPECT_EQ(all->accept(e, true), nullptr);
    EXPECT_EQ(any->accept(e, true), e);
}

TEST_F(FilterValueTest, LoopOfAggregationsEnds) {
    event(1, L"A");
    event(2, L"B");
    aggregate(1, 2);
    aggregate(2, 1);
    // Event 2 contains itself besides the loop between 1 and 2. The name none matches nothing, so
    // the search cannot stop early on a match and has to notice objects it has already visited in
    // order to end.
    aggregate(2, 2);
    KelObject* first = &db(a).getEvent(1);
    std::unique_ptr<KelOFilter> loose(filterOf(true, false, {nameIs(L"none")}));
    EXPECT_EQ(loose->accept(first, false), nullptr);
    // The loop must not hide a real match: starting from 1, the child 2 is still found. A
    // condition used without a filter walks the children itself, so it needs the same protection.
    std::unique_ptr<KelBasicFilter> condition(nameIs(L"B"));
    EXPECT_EQ(condition->accept(first, false), &db(a).getEvent(2));
    std::unique_ptr<KelBasicFilter> missing(nameIs(L"none"));
    EXPECT_EQ(missing->accept(first, false), nullptr);
}

TEST_F(FilterValueTest, ConditionKeepsOperationAndAlgorithm) {
    std::unique_ptr<KelBasicFilter> c(KelBasicFilter::create(
        "strict", "event.name", KelOperation::byName("like"), KelPattern("a*")));
    // The operation and the algorithm are fixed by create(); these two setters leave them as they
    // were. Only the property can be changed afterwards.
    c->setOperationName("equals");
    c->setAlgorithm("childs");
    EXPECT_EQ(c->getOperationName(), "like");
    EXPECT_EQ(c->getAlgorithm(), "strict");
    c->setProperty("event.kind");
    EXPECT_EQ(c->getProperty(), "event.kind");
}

}  // namespace
