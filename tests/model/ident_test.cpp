/*
 * Checks object identifiers, which join a dbid with a local identifier of id and kind: how they
 * compare, how kinds reduce to base kinds, and how they are read from and written as text. The
 * plain tests need no open database. Those on the ModelTest fixture do, because an event number is
 * turned into an ordinary identifier through the group's event list, and getObject() fetches from
 * the open databases.
 */
#include <gtest/gtest.h>

#include "model/modelfix.h"
#include "support/recmessenger.h"

namespace {

// Takes the parts in the order of the text form, dbid, kind, id; KelLIdent itself wants the id
// before the kind.
KelUIdent uid(std::uint32_t dbid, std::int32_t kind, std::uint32_t id) {
    return KelUIdent(dbid, KelLIdent(id, kind));
}

TEST(KelIdentTest, SetAndEquality) {
    EXPECT_TRUE(uid(2, KelObjectKind::EVENT, 5).isSet());
    // An id of 0 alone makes an identifier unset. Dbid and kind still count in comparisons, so
    // unset identifiers are not all equal, and isSet() is the test to use.
    KelUIdent unset = uid(2, KelObjectKind::EVENT, 0);
    EXPECT_FALSE(unset.isSet());
    EXPECT_NE(unset, uid(3, KelObjectKind::EVENT, 0));
    EXPECT_NE(unset, uid(2, KelObjectKind::PERSON, 0));
    EXPECT_EQ(KelLIdent(4, KelObjectKind::PERSON), KelLIdent(4, KelObjectKind::PERSON));
}

// The dbid decides first, then the kind, then the id: event 9 comes before person 1 of the same
// database, but any object of database 1 comes before those of database 2.
TEST(KelIdentTest, Ordering) {
    EXPECT_LT(uid(1, KelObjectKind::PERSON, 1), uid(2, KelObjectKind::EVENT, 1));
    EXPECT_LT(uid(1, KelObjectKind::EVENT, 9), uid(1, KelObjectKind::PERSON, 1));
    EXPECT_LT(uid(1, KelObjectKind::EVENT, 2), uid(1, KelObjectKind::EVENT, 10));
    EXPECT_FALSE(uid(1, KelObjectKind::EVENT, 10) < uid(1, KelObjectKind::EVENT, 2));
    // Ids compare unsigned.
    EXPECT_LT(KelLIdent(1, 4), KelLIdent(0x80000000u, 4));
}

TEST(KelIdentTest, BaseKinds) {
    const std::pair<std::int32_t, std::int32_t> table[] = {
        {KelObjectKind::EVREF, KelObjectKind::EVENT},
        {KelObjectKind::EVFOLDER, KelObjectKind::EVENT},
        {KelObjectKind::EVENT_LUID, KelObjectKind::EVENT},
        {KelObjectKind::PRSREF, KelObjectKind::PERSON},
        {KelObjectKind::PRSFOLDER, KelObjectKind::PERSON},
        {KelObjectKind::WRKREF, KelObjectKind::WORK},
        {KelObjectKind::LOCREF, KelObjectKind::LOCATION},
        {KelObjectKind::LOCFOLDER, KelObjectKind::LOCATION},
        {KelObjectKind::GISREF, KelObjectKind::GIS},
        {KelObjectKind::GISFOLDER, KelObjectKind::GIS},
        {KelObjectKind::PICREF, KelObjectKind::PICTURE},
        {KelObjectKind::PICFOLDER, KelObjectKind::PICTURE},
        {18, 18},
        {40, 40},
        {-3, -3},
    };
    // A kind that has no base kind listed, even an unknown one such as 40 or -3, is its own base,
    // so isBaseKind() holds exactly where the kind maps to itself.
    for (const auto& [kind, base] : table) {
        KelUIdent id = uid(1, kind, 1);
        EXPECT_EQ(id.getBaseKind(), base) << kind;
        EXPECT_EQ(id.isBaseKind(), kind == base) << kind;
    }
}

TEST(KelIdentTest, TextFormParsing) {
    struct Case {
        const char* text;
        KelUIdent expected;
    };
    // A dbid that is not a number is read as 0 and the rest kept, as in "x:person:8", but an
    // unknown kind, a missing part, a sign or a number above 4294967295 yields a wholly default
    // identifier.
    const Case cases[] = {
        {"3:event:17", uid(3, KelObjectKind::EVENT, 17)},
        {"3:mobject:4", uid(3, KelObjectKind::PICTURE, 4)},
        {"3:gt:2", uid(3, KelObjectKind::GIS, 2)},
        {"3:relation:5", uid(3, KelObjectKind::RELATION, 5)},
        {"3:database:3", uid(3, KelObjectKind::DB, 3)},
        {"x:person:8", uid(0, KelObjectKind::PERSON, 8)},
        {"3:evnt:17", KelUIdent()},
        {"3:event", KelUIdent()},
        {"3", KelUIdent()},
        {"", KelUIdent()},
        {"3:none:1", KelUIdent()},
        {"1::7", KelUIdent()},
        {"4294967295:event:4294967295", uid(4294967295u, KelObjectKind::EVENT, 4294967295u)},
        // Numbers that do not fit are refused, never wrapped.
        {"4294967296:event:1", KelUIdent()},
        {"1:event:4294967297", KelUIdent()},
        {"99999999999999999999999:event:1", KelUIdent()},
        {"-1:event:2", KelUIdent()},
        {"1:event:-2", KelUIdent()},
    };
    for (const Case& c : cases) {
        KelUIdent parsed{std::string(c.text)};
        EXPECT_EQ(parsed, c.expected) << c.text;
    }
}

TEST(KelIdentTest, TextFormWriting) {
    EXPECT_EQ(uid(3, KelObjectKind::EVENT, 17).toString(), "3:event:17");
    // A relation is written without a kind name, and the parser refuses "1::7", so this text
    // cannot be read back, although "3:relation:5" can.
    EXPECT_EQ(uid(1, KelObjectKind::RELATION, 7).toString(), "1::7");
    EXPECT_EQ(uid(2, KelObjectKind::PICTURE, 9).toString(), "2:mobject:9");
    EXPECT_EQ(KelUIdent().toString(), "0:none:0");
    // These kinds survive the way from text to identifier and back unchanged.
    for (const char* text : {"3:event:17", "2:person:1", "5:location:3", "1:work:2", "7:gt:4"})
        EXPECT_EQ(KelUIdent(std::string(text)).toString(), text);
}

TEST(KelIdentTest, StreamForms) {
    EXPECT_EQ(streamText(KelLIdent(12, KelObjectKind::EVENT)), "[12,kind=EVENT]");
    // A kind without a name in the stream form is printed as its number.
    EXPECT_EQ(streamText(KelLIdent(3, 18)), "[3,kind=18]");
    EXPECT_EQ(streamText(KelLIdent(3, 99)), "[3,kind=99]");
    EXPECT_EQ(streamText(uid(1, KelObjectKind::EVENT, 12)), "[dbid=1,lid=[12,kind=EVENT]]");
    EXPECT_EQ(streamText(KelLIdent(1, KelObjectKind::ANY_NONE)), "[1,kind=ANY-NONE]");
    // Inside a selection the identifiers appear in the short text form, not in the bracketed form
    // they have when streamed alone.
    KelSelection selection(uid(1, KelObjectKind::PERSON, 2), uid(1, KelObjectKind::EVENT, 3));
    EXPECT_EQ(streamText(selection), "[id=1:person:2,pid=1:event:3]");
}

TEST(KelIdentTest, Selection) {
    KelSelection empty;
    EXPECT_FALSE(empty.getOid().isSet());
    // With one argument the second identifier stays unset; it takes part in the comparison, as the
    // next checks show.
    KelSelection one(uid(1, KelObjectKind::PERSON, 2));
    EXPECT_FALSE(one.getPoid().isSet());
    KelSelection two(uid(1, KelObjectKind::PERSON, 2), uid(1, KelObjectKind::EVENT, 1));
    EXPECT_NE(one, two);
    one = two;
    EXPECT_EQ(one, two);
}

class KelIdentLuidTest : public ModelTest {};

TEST_F(KelIdentLuidTest, LuidWithDbidIsRefused) {
    RecordingMessenger messenger;
    // An event number runs across all open databases, so naming one database along with it is
    // contradictory and is refused with a message and an exception.
    EXPECT_THROW(KelUIdent(1, 4, KelObjectKind::EVENT_LUID), int);
    ASSERT_EQ(messenger.errors.size(), 1u);
    EXPECT_EQ(messenger.errors[0], "KelUIdent LUID must have a null dbid.");
}

TEST_F(KelIdentLuidTest, LuidConvertsThroughTheEventList) {
    std::uint32_t first = group().createDatabase("one");
    addEvent(first, 1);
    addEvent(first, 5);
    // Brings the event list up to date before numbers are converted: number 1 is event 1, number 2
    // is event 5.
    group().getEventCount();
    KelUIdent second(0, 2, KelObjectKind::EVENT_LUID);
    EXPECT_EQ(second, uid(first, KelObjectKind::EVENT, 5));
    EXPECT_EQ(second.getObject(), &db(first).getEvent(5));
    // Only two numbers exist, so 9 converts without an exception to an unset event identifier,
    // whose getObject() gives null.
    KelUIdent unknown(0, 9, KelObjectKind::EVENT_LUID);
    EXPECT_EQ(unknown, uid(0, KelObjectKind::EVENT, 0));
    EXPECT_EQ(unknown.getObject(), nullptr);
}

TEST_F(KelIdentLuidTest, GetObjectByKind) {
    std::uint32_t dbid = group().createDatabase("one");
    KelEvent* event = addEvent(dbid, 3);
    KelObject* person = addPerson(dbid, 2, L"Ann");
    EXPECT_EQ(uid(dbid, KelObjectKind::EVENT, 3).getObject(), event);
    EXPECT_EQ(uid(dbid, KelObjectKind::PERSON, 2).getObject(), person);
    // An unset identifier gives null even though its database is open.
    EXPECT_EQ(uid(dbid, KelObjectKind::PERSON, 0).getObject(), nullptr);
    // An absent location is the store's empty location.
    KelObject* absent = uid(dbid, KelObjectKind::LOCATION, 8).getObject();
    ASSERT_NE(absent, nullptr);
    EXPECT_FALSE(absent->getOid().isSet());
    // Absence is not handled alike for all kinds: a missing event throws, as does a database that
    // is not open, while the missing location above gave an object. Callers must not rely on null
    // alone.
    EXPECT_THROW(uid(dbid, KelObjectKind::EVENT, 4).getObject(), int);
    EXPECT_THROW(uid(dbid + 1, KelObjectKind::PERSON, 2).getObject(), int);
}

}  // namespace
