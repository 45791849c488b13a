/*
 * Checks how database files of versions 1.0 to 1.3 are turned into a filled model, from single
 * attribute values up to whole documents. The first tests feed the conversion helpers from a
 * hand-made attribute list and compare the quick forms with the general ones. The later tests
 * write a document to a temporary directory, read it into a database and then look at objects,
 * references and collected messages. Database and messenger live as long as one test, so a loop
 * over cases has to clear them or rely on a failed reading leaving nothing behind. Expected
 * messages contain line numbers, so adding or removing a line in a test document changes them.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include <xercesc/sax/AttributeList.hpp>

#include "kel/gis/gisxml.h"
#include "kel/io/dbread.h"
#include "kel/lang/kmlstr.h"
#include "kel/model/dbinst.h"
#include "kel/model/kind.h"
#include "kel/model/mobject.h"
#include "kel/model/progresslistener.h"
#include "kel/time/eventtime.h"
#include "kel/time/kcal.h"
#include "kel/time/ktime.h"
#include "qycore/qyxml.h"
#include "support/recmessenger.h"
#include "support/tempdir.h"

namespace {

// An attribute list over fixed (name, value) pairs.
class Attributes : public xercesc::AttributeList {
public:
    // Keeps the pointers and copies no text, so the names and values must outlive the list. The
    // tests pass literals or texts that stay in scope.
    Attributes(std::initializer_list<std::pair<const char16_t*, const char16_t*>> items)
        : items_(items) {}
    XMLSize_t getLength() const override { return items_.size(); }
    const XMLCh* getName(const XMLSize_t i) const override { return items_[i].first; }
    const XMLCh* getType(const XMLSize_t) const override { return u"CDATA"; }
    const XMLCh* getValue(const XMLSize_t i) const override { return items_[i].second; }
    const XMLCh* getType(const XMLCh* const) const override { return u"CDATA"; }
    // The first pair of that name wins, and an absent name gives null. Readers tell an absent
    // attribute from an empty one by that null.
    const XMLCh* getValue(const XMLCh* const name) const override {
        for (const auto& [n, v] : items_)
            if (std::u16string_view(n) == name) return v;
        return nullptr;
    }
    // The converted name lives just until the end of the statement. The returned pointer is one
    // held in items_, so it does not depend on that temporary.
    const XMLCh* getValue(const char* const name) const override {
        return getValue(QyXml::toXmlText(std::string_view(name)).c_str());
    }

private:
    std::vector<std::pair<const char16_t*, const char16_t*>> items_;
};

const std::string kHead = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";

std::string doc13(const std::string& body, const std::string& version = "1.3") {
    return kHead + "<database uname=\"db\" version=\"" + version +
           "\" zo-rak-version=\"1.1.1.2\">\n" + body + "\n</database>\n";
}

class DatabaseReader : public ::testing::Test {
protected:
    // Each call overwrites the same file and reads into the same database. A test that reads twice
    // successfully has to clear the database in between.
    bool read(const std::string& text) {
        return KelReadDatabaseContent(db, dir.write("db.zrk", text));
    }

    // The objects of the classes are added up, because a class may be listed while it holds none.
    // The modified flag belongs to the check as well: a failed reading must not make the database
    // look as if it needed saving.
    bool isEmpty() const {
        std::size_t objects = 0;
        for (const auto& [id, objectClass] : db.getClasses())
            objects += objectClass.getObjectMap().size();
        return db.getEvents().empty() && db.getLocations().getLocations().empty() &&
               db.getMObjects().getMObjects().empty() && objects == 0 &&
               db.getProperties().getMap().empty() && db.getNames().getTexts().empty() &&
               db.getComments().getTexts().empty() && db.getReferenceTable().empty() &&
               db.getPositions().empty() && !db.isModified();
    }

    // Gives null when no person has that id; tests use this to prove both presence and absence.
    KelObject* person(std::uint32_t id) {
        return db.getObjectClass(KelClassId::PERSON).find(KelLIdent(id, KelObjectKind::PERSON));
    }

    TempDir dir;
    RecordingMessenger messenger;
    // The name is one that no test document carries, so a test can tell whether a reading replaced
    // it.
    KelDatabaseInstance db{"before", 1};
};

}  // namespace

TEST(AttributeReaders, IntegersAndBooleans) {
    // Leading blanks and a sign are accepted, reading stops at the first character that is no
    // digit, and a text without digits gives 0. Values beyond the range stop at its ends:
    // 99999999999 becomes INT_MAX instead of wrapping round.
    struct Case {
        const char16_t* text;
        int value;
    } cases[] = {
        {u"12abc", 12},
        {u"-5", -5},
        {u"abc", 0},
        {u"  +7", 7},
        {u"99999999999", INT_MAX},
        {u"-99999999999", INT_MIN},
        {u"", 0},
    };
    for (const Case& c : cases) {
        // The flag starts as false here and as true for the empty list below, so a reader that
        // forgot to write it would fail one of the two.
        Attributes a{{u"n", c.text}};
        bool found = false;
        EXPECT_EQ(readIntAttribute(a, "n", found), c.value) << QyXml::fromXmlText(c.text);
        EXPECT_TRUE(found);
    }
    Attributes none{};
    bool found = true;
    EXPECT_EQ(readIntAttribute(none, "n", found), 0);
    EXPECT_FALSE(found);
    found = true;
    EXPECT_FALSE(readBoolAttribute(none, "b", found));
    EXPECT_FALSE(found);
    // These are present but are no spelling of true that the reader takes: case, digits and a
    // trailing blank all matter. The found flag still says that the attribute was there.
    for (const char16_t* text : {u"TRUE", u"1", u"true "}) {
        Attributes a{{u"b", text}};
        EXPECT_FALSE(readBoolAttribute(a, "b", found));
        EXPECT_TRUE(found);
    }
    Attributes yes{{u"b", u"true"}};
    EXPECT_TRUE(readBoolAttribute(yes, "b", found));
}

// The quick forms of the content reader against the general conversions
// they stand in for.
TEST(AttributeReaders, QuickFormsMatchTheGeneralOnes) {
    // The texts cover an ordinary surrogate pair, a lone high half at the end, a lone low half at
    // the start, and the highest pair. The last text holds 7F, 80 and FFFF, the edges of the one-
    // and three-byte forms of UTF-8. One literal is split in two because the b would otherwise be
    // read as a further digit of the hex escape.
    const char16_t* texts[] = {u"",
                               u"event",
                               u"Événement n° 1",
                               u"\xD83D\xDE00",
                               u"a\xD800",
                               u"\xDC00"
                               u"b",
                               u"\xDBFF",
                               u"x\xDBFF\xDFFFy",
                               u"\x7F\x80\xFFFF"};
    for (const char16_t* text : texts) {
        const std::string narrow = QyXml::fromXmlText(text);
        const std::wstring wideForm = QyXml::fromXmlTextW(text);
        EXPECT_EQ(keldb::text(text), narrow);
        // The target starts with 40 characters, more than any of the texts needs, so leftovers of
        // the old value would show if the assignment did not shorten it.
        std::string reused(40, 'z');
        keldb::assign(reused, text);
        EXPECT_EQ(reused, narrow);
        EXPECT_EQ(keldb::wide(text), wideForm);
        EXPECT_EQ(std::wstring(keldb::modelText(text)), wideForm);
        // The prefix has a letter beyond ASCII and must survive: this form adds to the text where
        // the one above replaces it.
        KelText appended = L"é:";
        keldb::appendWide(appended, text);
        EXPECT_EQ(std::wstring(appended), L"é:" + wideForm);
    }
    // A null pointer, as an absent attribute gives it, reads as an empty text and not as an error.
    EXPECT_EQ(keldb::text(static_cast<const XMLCh*>(nullptr)), "");
    EXPECT_EQ(keldb::wide(static_cast<const XMLCh*>(nullptr)), L"");
    EXPECT_EQ(std::wstring(keldb::modelText(static_cast<const XMLCh*>(nullptr))), L"");
}

// Texts of the model on either side of the size of a pool slot (127
// characters), where a surrogate pair makes the wide text one shorter and
// a lone surrogate takes the general conversion.
TEST(AttributeReaders, ModelTextsAroundThePooledSize) {
    // The lengths lie close round 127 and 256 and the tails shift them further. With 126 letters
    // and a surrogate pair the source has 128 units, while the wide text has 127 characters where
    // one wide character holds the whole pair. A size decision taken from the wrong count would
    // show there.
    for (std::size_t length : {1u, 3u, 4u, 126u, 127u, 128u, 129u, 255u, 256u, 257u}) {
        for (const std::u16string& tail : {std::u16string(), std::u16string(u"\xD83D\xDE00"),
                                           std::u16string(u"\xD800"), std::u16string(u"\xDC00x")}) {
            const std::u16string text = std::u16string(length, u'e') + tail;
            const std::wstring wideForm = QyXml::fromXmlTextW(text);
            SCOPED_TRACE(std::to_string(length) + " " + std::to_string(tail.size()));
            EXPECT_EQ(std::wstring(keldb::modelText(text.c_str())), wideForm);
            // Appending has to cope with growth past the slot size from a text that was below it.
            // For example, 125 characters plus 3 give 128, one more than a slot takes, and the
            // part already there has to come along.
            for (std::size_t start : {0u, 1u, 125u, 127u, 128u}) {
                KelText appended(start, L'a');
                keldb::appendWide(appended, text);
                EXPECT_EQ(std::wstring(appended), std::wstring(start, L'a') + wideForm);
            }
        }
    }
}

TEST(AttributeReaders, NumbersAsTheSchemaDoubleTruncated) {
    // A plain test has no fixture, so it brings its own messenger.
    RecordingMessenger messenger;
    // The digit texts lie on both sides of what fits 32 bits: 2147483647 fits, 2147483648 does
    // not. The others have zeros in front, blanks, signs, fractions, exponents, the special
    // values, and a full-width digit that is no ASCII digit.
    const char16_t* texts[] = {
        u"0",          u"7",          u"007",        u"123456789",   u"999999999", u"1234567890",
        u"2147483647", u"2147483648", u"0000000001", u"99999999999", u"12a",       u" 12",
        u"12 ",        u"+5",         u"-5",         u"1.9",         u"1e3",       u"-0",
        u"INF",        u"NaN",        u"",           u"1e400",       u"\xFF11"};
    for (const char16_t* text : texts) {
        double v = 0;
        const std::string shown = QyXml::fromXmlText(text);
        // The coordinate parser decides what counts as a number. Where it refuses a text, the
        // quick form has to throw instead of returning some value.
        if (!gisParseCoordinate(text, v)) {
            EXPECT_ANY_THROW(keldb::number(text, u"id", nullptr)) << shown;
            continue;
        }
        // The expected value is built step by step: NaN and the infinities give 0, the rest loses
        // its fraction and is then held within the 32-bit range. So 1.9 gives 1 and 99999999999
        // gives INT_MAX. The first clamp, to 1e18, is needed because converting a double outside
        // the range of long long is undefined.
        std::int32_t expected = 0;
        if (!std::isnan(v) && !std::isinf(v))
            expected = static_cast<std::int32_t>(std::clamp<long long>(
                static_cast<long long>(std::clamp(std::trunc(v), -1e18, 1e18)), INT_MIN, INT_MAX));
        EXPECT_EQ(keldb::number(text, u"id", nullptr), expected) << shown;
    }
}

TEST(AttributeReaders, OneWalkFindsTheFirstOfEachName) {
    // The id comes twice and a longer name begins with it. The reader has to keep the first value,
    // 3, and must take neither ids for id nor id for i.
    Attributes a{{u"type", u"event"}, {u"id", u"3"}, {u"id", u"4"}, {u"ids", u"5"}};
    // Left without values on purpose of the check: the null entries below hold only if find writes
    // a result for names it does not meet.
    const XMLCh* v[5];
    // The results come in the order of the names asked for, not in that of the attributes: id is
    // first here although type comes first in the list.
    keldb::find(a, {u"id", u"type", u"oid", u"i", u"c-kind"}, v);
    EXPECT_EQ(std::u16string_view(v[0]), u"3");
    EXPECT_EQ(std::u16string_view(v[1]), u"event");
    EXPECT_EQ(v[2], nullptr);
    EXPECT_EQ(v[3], nullptr);
    EXPECT_EQ(v[4], nullptr);
    // Both lengths must agree: a name that goes on after the text, or ends before it, is a
    // different element. Null matches no name here, while two empty texts match.
    EXPECT_TRUE(keldb::is(u"object", u"object"));
    EXPECT_FALSE(keldb::is(u"objects", u"object"));
    EXPECT_FALSE(keldb::is(u"obj", u"object"));
    EXPECT_FALSE(keldb::is(nullptr, u"object"));
    EXPECT_TRUE(keldb::is(u"", u""));
    // A name ends at its first NUL, so a text holding one names no element;
    // the check must not read past the name's end to find that out.
    const std::vector<char16_t> shortName{u'a', 0};
    // The view is given its length, because one made from the bare literal would end at the NUL
    // and hold just the letter a.
    EXPECT_FALSE(keldb::is(shortName.data(), std::u16string_view(u"a\0b", 3)));
    EXPECT_FALSE(keldb::is(shortName.data(), std::u16string_view(u"a\0", 2)));
    // The literal form gets the whole array, including the NUL inside it, and must come to the
    // same answer as the view with an explicit length.
    EXPECT_FALSE(keldb::is(shortName.data(), u"a\0b"));
    EXPECT_FALSE(keldb::is(shortName.data(), u"a\0"));
}

// The unrolled form for literals answers as the general one.
TEST(AttributeReaders, LiteralNamesAsTheGeneralForm) {
    // The names differ from the literals by one letter more or less, in the case of the first or
    // last letter, or in the last letter alone. An unrolled comparison that skipped an end
    // position would accept referencf, and one that ignored the length would accept date-tim or
    // objects.
    const char16_t* names[] = {u"object", u"objects",   u"obj",       u"Object",    u"objecT",  u"",
                               u"o",      u"reference", u"referencf", u"date-time", u"date-tim"};
    for (const char16_t* name : names) {
        const std::u16string_view n(name);
        EXPECT_EQ(keldb::is(name, u"object"), keldb::is(name, std::u16string_view(u"object")))
            << std::string(n.begin(), n.end());
        EXPECT_EQ(keldb::is(name, u"reference"),
                  keldb::is(name, std::u16string_view(u"reference")));
        EXPECT_EQ(keldb::is(name, u"date-time"),
                  keldb::is(name, std::u16string_view(u"date-time")));
        EXPECT_EQ(keldb::is(name, u"o"), keldb::is(name, std::u16string_view(u"o")));
        // The empty literal is compared with a view that has no data pointer at all, so the
        // general form must not look at the data when the length is 0.
        EXPECT_EQ(keldb::is(name, u""), keldb::is(name, std::u16string_view()));
    }
}

// The reading of the writer's time texts against KelTime's own reading of
// the format, over texts of every shape and the calendars of the system: a
// text it takes gives the same time, field for field.
TEST(AttributeReaders, WrittenTimesAsTheGeneralReading) {
    // Some of these layouts are close to the writer's but may be refused: one has a slash at its
    // end, one puts the month first, and one is empty. Refusing is fine, since the test just
    // demands that an accepted text gives the right time.
    const char16_t* formats[] = {
        u"ADYYYY", u"ADYYYY/MM", u"ADYYYY/MM/DD", u"YYYY", u"ADYYYY/MM/", u"MM/ADYYYY", u""};
    // The dates test the month lengths per calendar: 1900/02/29 exists in the Julian calendar but
    // not in the Gregorian one, 2000/02/29 in both, 1001/02/29 in neither. The rest tries digits
    // in excess, empty parts, zeros, signs, blanks and full-width characters.
    const char16_t* texts[] = {u"1002",
                               u"1",
                               u"0",
                               u"0000",
                               u"0001",
                               u"-5",
                               u"+5",
                               u" 5",
                               u"5 ",
                               u"999999999",
                               u"1000000000",
                               u"2147483647",
                               u"2147483648",
                               u"123456789012",
                               u"1001/01",
                               u"1001/1",
                               u"1001/00",
                               u"1001/12",
                               u"1001/13",
                               u"1001/001",
                               u"1001/01/01",
                               u"1001/1/1",
                               u"1001/02/29",
                               u"1004/02/29",
                               u"2000/02/29",
                               u"1900/02/29",
                               u"1001/02/28",
                               u"1001/04/31",
                               u"1001/12/31",
                               u"1001/12/32",
                               u"1001/00/01",
                               u"1001/01/00",
                               u"1001/01/01/",
                               u"1001/01/01x",
                               u"1001-01-01",
                               u"1001//01",
                               u"1001/",
                               u"/01",
                               u"",
                               u"1001/01/001",
                               u"1001/01/1 ",
                               u"\xFF11",
                               u"1582/10/10",
                               u"1792/01/01",
                               u"5/13/30",
                               u"12/13",
                               u"1001/01/01 10",
                               u"1001\uFF0F01"};
    AbstractKelCalendar* calendars[] = {
        KelCalendar::find("gregorian", nullptr), KelCalendar::find("julian", nullptr),
        KelCalendar::find("french", nullptr), KelCalendar::find("indian", nullptr)};
    // Counts the texts that the quick reading accepts. The check at the end needs it, because a
    // reader that refused everything would pass the loop without proving anything.
    int taken = 0;
    for (const char16_t* format : formats)
        for (const char16_t* text : texts)
            for (AbstractKelCalendar* calendar : calendars)
                for (KelTimeModifier modifier : {KelTimeModifier::NONE, KelTimeModifier::ABOUT}) {
                    const std::string shown =
                        QyXml::fromXmlText(format) + " " + QyXml::fromXmlText(text);
                    // The reference result: the same text and format go through the general
                    // constructor, with the same modifier and calendar.
                    const KelTime general(QyXml::fromXmlText(text), QyXml::fromXmlText(format),
                                          modifier, calendar);
                    // A starting value with its own year, seconds, type and modifier. Both the
                    // fields of an accepted time and an untouched target can be told from it.
                    const KelTime before(7, 9, KelDateType::DATE_YEAR, KelTimeModifier::END,
                                         nullptr);
                    KelTime quick = before;
                    // A layout of 0 means that the format is not one the quick reading knows. The
                    // condition below then stops before the reader is called.
                    const int layout = keldb::timeLayout(format);
                    if (!layout ||
                        !keldb::readWrittenTime(text, layout, modifier, calendar, quick)) {
                        // Left to the general reading, untouched.
                        EXPECT_EQ(quick.getYearField(), before.getYearField()) << shown;
                        EXPECT_EQ(quick.getSeconds(), before.getSeconds()) << shown;
                        continue;
                    }
                    ++taken;
                    // A text that the general reading cannot make a date of must not be accepted
                    // by the quick one either.
                    EXPECT_NE(general.getDateType(), KelDateType::NONE) << shown;
                    EXPECT_EQ(quick.getYearField(), general.getYearField()) << shown;
                    EXPECT_EQ(quick.getSeconds(), general.getSeconds()) << shown;
                    EXPECT_EQ(quick.getDateType(), general.getDateType()) << shown;
                    EXPECT_EQ(quick.getModifier(), general.getModifier()) << shown;
                    EXPECT_EQ(quick.getCalendar(), general.getCalendar()) << shown;
                }
    EXPECT_GT(taken, 100);
    EXPECT_EQ(keldb::timeLayout(u"ADYYYY/MM/DD"), 8);
    // A date without a format attribute comes as null, which has to give 0 like an unknown format.
    EXPECT_EQ(keldb::timeLayout(nullptr), 0);
    // The forms the writer gives each of its date types are taken.
    KelTime out;
    // The layouts used here are 8 for year, month and day, 5 for year and month, and 4 for the
    // year alone. A null calendar has to be accepted too.
    EXPECT_TRUE(keldb::readWrittenTime(u"1001/01/01", 8, KelTimeModifier::NONE, nullptr, out));
    EXPECT_TRUE(keldb::readWrittenTime(u"1001/01", 5, KelTimeModifier::NONE, nullptr, out));
    EXPECT_TRUE(keldb::readWrittenTime(u"1002", 4, KelTimeModifier::ABOUT, nullptr, out));
}

// Every one of these fails the whole reading: the database stays empty and
// keeps its name, so that a later save cannot replace the file with a part.
TEST_F(DatabaseReader, FailuresLeaveTheDatabaseEmpty) {
    // A good group that stands before the fault in many of the cases. By then its object has been
    // read, so the database is empty afterwards just when the reader drops what it had collected.
    const std::string person =
        "<group object-type-name=\"person\"><object id=\"1\">"
        "<name lg=\"en\" val=\"Kept?\"/><dating/></object></group>";
    struct Case {
        const char* what;
        std::string text;
        const char* message;
    } cases[] = {
        {"malformed 1.3", doc13(person + "<group object-type-name=\"work\"><object id=\"2\">"),
         "SAX Parser error"},
        {"malformed 1.2", doc13(person + "<group><", "1.2"), "SAX Parser error"},
        {"malformed 1.1",
         kHead + "<database version=\"1.1\" name=\"x\"><events><event id=\"1\"><name lg=\"en\" "
                 "val=\"a\"/></event><event id=\"2\">",
         "SAX Parser error"},
        {"malformed 1.0", kHead + "<database><event id=\"1\"></event><event id=\"2\"></database>",
         "SAX Parser error"},
        {"number 1.3",
         doc13(person + "<group object-type-name=\"work\"><object id=\"2\">"
                        "<reference type=\"person\" id=\"x\"/></object></group>"),
         "line 3"},
        {"missing number 1.3",
         doc13(person + "<group object-type-name=\"work\"><object id=\"2\">"
                        "<reference type=\"person\"/></object></group>"),
         "missing number id"},
        {"number 1.1",
         kHead + "<database version=\"1.1\"><events><event id=\"1\"/><event id=\"x\"/></events>"
                 "</database>",
         "invalid number id"},
        {"time without precision 1.1",
         kHead + "<database version=\"1.1\"><events><event id=\"1\"><when typ=\"1\"/><time/>"
                 "</event></events></database>",
         "missing number typ"},
        {"number 1.0", kHead + "<database><event id=\"1\"/><event/></database>",
         "missing number id"},
        {"unknown calendar",
         doc13(person + "<group object-type-name=\"event\"><object id=\"1\"><dating><date-time "
                        "format=\"ADYYYY\" calendar=\"mayan\">1</date-time></dating></object>"
                        "</group>"),
         "[date-time, line 3], Unknown calendar: mayan"},
        {"group without class",
         doc13(person + "<group object-type-name=\"any\"><object id=\"1\"/>"
                        "</group>"),
         "Invalid file format."},
        {"unknown version", kHead + "<database version=\"1.30\"/>",
         "[database, line 2], Invalid database version: 1.30"},
        {"other root", kHead + "<events/>", "Missing zo-rak database markup."},
        {"time type 1.1",
         kHead + "<database version=\"1.1\"><events><event id=\"1\"><when typ=\"often\"/></event>"
                 "</events></database>",
         "Unsupported time type: often"},
        {"not a file", "", nullptr},
    };
    // The database is not cleared between the cases. Every failure has to leave it empty, so a
    // leftover of one case would also make the following ones fail.
    for (const Case& c : cases) {
        messenger.errors.clear();
        bool ok;
        // The case without a message is given the directory itself instead of a file. It must fail
        // like the others, but no particular text is asked for.
        if (c.message)
            ok = read(c.text);
        else
            ok = KelReadDatabaseContent(db, dir.str());
        EXPECT_FALSE(ok) << c.what;
        EXPECT_TRUE(isEmpty()) << c.what;
        EXPECT_EQ(db.getName(), "before") << c.what;
        if (!c.message) continue;
        bool reported = false;
        // Any of the messages may hold the part, because the reader is free to report more than
        // one.
        for (const std::string& e : messenger.errors)
            reported = reported || e.find(c.message) != std::string::npos;
        EXPECT_TRUE(reported) << c.what << ": " << ::testing::PrintToString(messenger.errors);
    }
}

TEST_F(DatabaseReader, DocumentEdgeCases) {
    const std::string text = doc13(R"(
  <property-set>
    <property name="zo-rak-version" value="other"/>
    <property name="URL" value="u"/>
    <property name="URL" value="second"/>
  </property-set>
  <name lg="uk" val="Ukrainian or English"/>
  <desc lg="en">a &amp; b <i>cut</i> ignored</desc>
  <group object-type-name="event">
    <object id="4"><dating><date-time format="ADYYYY/MM">1789&#x2F;07</date-time></dating></object>
    <object><dating><date-time format="ADYYYY">1</date-time><date-time format="ADYYYY">2</date-time>
      <date-time format="ADYYYY">3</date-time></dating></object>
    <object id="7"><dating auto-size-link="true"><date-time mod="not-ended">1999</date-time></dating>
      <unknown/>
      <property-set><property name="URL" value="x"/><property name="location.ftype" value="2"/></property-set>
      <reference type="none" id="3"/>
      <reference type="person" id="1"/>
      <reference type="person" id="2.9e0" db-uri="" c-kind="agg" oid="8"/>
    </object>
  </group>
  <group object-type-name="person">
    <object id="1"><name lg="en" val="first"/><dating/></object>
    <object id="1"><name lg="en" val="second"/><dating/></object>
    <object><name lg="en" val="no id"/><dating/><reference type="event" id="4"/></object>
  </group>
  <group object-type-name="relation">
    <object id="1"><dating/><reference type="person" id="1"/><reference type="person" id="2"/>
      <reference type="work" id="3" db-uri="elsewhere"/></object>
  </group>
  <group object-type-name="gt"><object id="1"><dating/></object></group>
  <group><object id="1"/></group>
  <gis id="3" version="1.0"><gt id="1"/></gis>
  <workspace><view/></workspace>
)");
    ASSERT_TRUE(read(text)) << ::testing::PrintToString(messenger.errors);
    EXPECT_EQ(db.getName(), "db");
    KelPropertyValue v;
    // The version comes from the attribute of the root; the property of the same name with the
    // value other does not replace it.
    ASSERT_TRUE(db.getProperties().get("zo-rak-version", v));
    EXPECT_EQ(v.getConstValue().getText(), "1.1.1.2");
    ASSERT_TRUE(db.getProperties().get("URL", v));
    // Of two properties with one name the first value stays.
    EXPECT_EQ(v.getConstValue().getText(), "u");
    // The URL is read-only on the database but not on an object, as the check on event 7 shows.
    // The flag thus depends on the owner and not on the name alone.
    EXPECT_TRUE(v.isReadOnly());
    // The document does not name these two, so the reading itself has to bring them in.
    EXPECT_TRUE(db.getProperties().contains("format"));
    EXPECT_TRUE(db.getProperties().contains("copyright"));
    // In a 1.3 file "uk" is a language of its own.
    EXPECT_EQ(db.getNames().getText(getLanguageId("uk"), true), L"Ukrainian or English");
    EXPECT_EQ(db.getComments().getText(getLanguageId("en"), true),
              L"a & b cut");  // the nested end tag ends the text

    // A text in pieces is read whole.
    const KelTime& july = db.getEvent(4).getWhen().at(0);
    EXPECT_EQ(july.getYear(), 1789);
    EXPECT_EQ(july.getMonth(), 7);
    // The third time of a dating overwrites the first.
    const EventTime& third = db.getEvent(5).getWhen();
    EXPECT_EQ(third.getCount(), 1);
    EXPECT_EQ(third.at(0).getYear(), 3);
    const KelEvent& open = db.getEvent(7);
    // A time that has not ended takes no year from its text: the file says 1999, but the year read
    // is after 2000.
    EXPECT_EQ(open.getWhen().at(0).getModifier(), KelTimeModifier::OPEN);
    EXPECT_GT(open.getWhen().at(0).getYear(), 2000);
    // The flag for links has no effect without the general one: the document sets just
    // auto-size-link, and both answers are false.
    EXPECT_FALSE(open.isAutoSize());
    EXPECT_FALSE(open.isAutoSizeWithLinks());
    ASSERT_TRUE(open.getProperties().get("URL", v));
    EXPECT_FALSE(v.isReadOnly());
    ASSERT_TRUE(open.getProperties().get("location.ftype", v));
    EXPECT_TRUE(v.isInternal());
    const KelReferenceList& refs = db.getReferences(KelLIdent(7, KelObjectKind::EVENT));
    // Three references are written and two are kept, because the type none is dropped.
    ASSERT_EQ(refs.size(), 2u);
    // The id 2.9e0 is cut to 2, and an empty db-uri stands for the database's own name. The oid
    // arrives as the id of the relation.
    EXPECT_EQ(refs.back().getId(), 2u);
    EXPECT_EQ(refs.back().getDbName(), "db");
    EXPECT_TRUE(refs.back().isAggregation());
    EXPECT_EQ(refs.back().getRelId(), 8u);

    // The first of two objects of one id keeps it, the later one gets the
    // next free id once the file is read; an object without id gets the
    // next one at once, and its references with it.
    EXPECT_EQ(person(1)->getNames().getText(getLanguageId("en"), true), L"first");
    ASSERT_NE(person(3), nullptr);
    EXPECT_EQ(person(3)->getNames().getText(getLanguageId("en"), true), L"second");
    ASSERT_NE(person(2), nullptr);
    EXPECT_EQ(person(2)->getNames().getText(getLanguageId("en"), true), L"no id");
    // The reference was read inside the object without id, so it has to be filed under the id 2
    // that this object received.
    EXPECT_EQ(db.getReferences(KelLIdent(2, KelObjectKind::PERSON)).size(), 1u);
    // A relation keeps its last reference as its link.
    const KelObject* relation =
        db.getObjectClass(KelClassId::RELATION).find(KelLIdent(1, KelObjectKind::RELATION));
    ASSERT_NE(relation, nullptr);
    // Its three references name persons 1 and 2 and a work in another database. The name elsewhere
    // proves that the last one became the link, and the empty list below that the others were not
    // filed as references of the relation.
    EXPECT_EQ(relation->getLink().getDbName(), "elsewhere");
    EXPECT_TRUE(db.getReferences(KelLIdent(1, KelObjectKind::RELATION)).empty());

    // Unexpected tags are reported with their line, in one message; the
    // group without kind once per object; the duplicate id after the reading.
    std::vector<std::string> expected = {
        "[unknown, line 16], unexpected tag: unknown\n"
        "[object, line 33], unexpected tag: object\n"
        "[object, line 25], duplicate id: person 1 is an earlier object's; this one is kept as "
        "person 3 (references to person 1 name the earlier one)",
    };
    EXPECT_EQ(messenger.errors, expected);
}

// Objects with equal properties, names or descriptions share them; each
// keeps its own values, and a change to one leaves the others as read.
TEST_F(DatabaseReader, EqualValuesOfObjectsAreSharedAndStayTheirOwn) {
    // The same property text goes into several events and a person, so equal values occur within
    // one kind and across kinds.
    const std::string props = R"(<property-set><property name="class" value="life"/>
      <property name="sub-class" value="birth"/></property-set>)";
    // The objects are built to differ in small ways: two descriptions in one language, a second
    // property set, another sub-class, or a name more. The character reference lies outside the
    // basic plane and needs a surrogate pair in the parser's text.
    const std::string text = doc13(R"(
  <group object-type-name="event">
    <object id="1"><name lg="en" val="Birth"/><desc lg="en">same &#x1F600; text</desc>)" +
                                   props + R"(</object>
    <object id="2"><name lg="en" val="Birth"/><desc lg="en">same &#x1F600; text</desc>)" +
                                   props + R"(</object>
    <object id="3"><name lg="en" val="Birth"/><desc lg="en">plain</desc>)" +
                                   props + R"(</object>
    <object id="4"><name lg="en" val="Birth"/><desc lg="en">plain</desc>
      <desc lg="en"> and more</desc>
      <property-set><property name="class" value="life"/>
      <property name="sub-class" value="death"/></property-set></object>
    <object id="5"><desc lg="fr">plain</desc><desc lg="en">plain</desc>
      <property-set><property name="class" value="life"/></property-set>
      <property-set><property name="sub-class" value="birth"/></property-set></object>
    <object id="6"><name lg="en" val="Birth"/><name lg="fr" val="Naissance"/>
      <desc lg="en">plain</desc></object>
  </group>
  <group object-type-name="person">
    <object id="1"><name lg="en" val="Birth"/><desc lg="en">plain</desc>)" +
                                   props + R"(</object>
    <object id="2"><name lg="en" val="Other"/><desc lg="en"></desc></object>
  </group>
)");
    ASSERT_TRUE(read(text)) << ::testing::PrintToString(messenger.errors);
    const int en = getLanguageId("en");
    const int fr = getLanguageId("fr");
    // A dash stands for an absent property. No property in this document has it as its value, so
    // absence cannot be mistaken for a value.
    auto value = [](const KelObject& o, const std::string& name) {
        KelPropertyValue v;
        return o.getProperties().get(name, v) ? v.getConstValue().getText() : "-";
    };
    auto comment = [&](const KelObject& o, int language) {
        return o.getComments().getText(language, true);
    };
    KelEvent& first = db.getEvent(1);
    EXPECT_EQ(comment(first, en), L"same \U0001F600 text");
    EXPECT_EQ(comment(db.getEvent(2), en), L"same \U0001F600 text");
    EXPECT_EQ(comment(db.getEvent(3), en), L"plain");
    // Two descriptions in one language are joined in the order of the file: plain and the later
    // piece, with its leading blank kept.
    EXPECT_EQ(comment(db.getEvent(4), en), L"plain and more");
    EXPECT_EQ(comment(db.getEvent(5), en), L"plain");
    EXPECT_EQ(comment(db.getEvent(5), fr), L"plain");
    // The same word in two languages stays two entries; sharing goes by value and must not merge
    // languages.
    EXPECT_EQ(db.getEvent(5).getComments().getTexts().size(), 2u);
    EXPECT_EQ(comment(db.getEvent(6), en), L"plain");
    EXPECT_EQ(comment(*person(1), en), L"plain");
    // An empty description reads as an empty text. It also follows an object whose description was
    // plain, so a text carried over would show here.
    EXPECT_EQ(comment(*person(2), en), L"");
    EXPECT_EQ(db.getEvent(6).getNames().getTexts().size(), 2u);
    EXPECT_EQ(db.getEvent(6).getNames().getText(fr, true), L"Naissance");
    EXPECT_EQ(person(2)->getNames().getText(en, true), L"Other");
    for (std::uint32_t id : {1u, 2u, 3u, 4u})
        EXPECT_EQ(db.getEvent(id).getNames().getText(en, true), L"Birth") << id;
    EXPECT_EQ(person(1)->getNames().getText(en, true), L"Birth");
    EXPECT_EQ(value(db.getEvent(3), "sub-class"), "birth");
    EXPECT_EQ(value(db.getEvent(4), "sub-class"), "death");
    // Two property sets in one object add up, and the second does not throw away the first.
    EXPECT_EQ(value(db.getEvent(5), "class"), "life");
    EXPECT_EQ(value(db.getEvent(5), "sub-class"), "birth");
    EXPECT_EQ(value(db.getEvent(6), "class"), "-");
    EXPECT_EQ(value(*person(1), "sub-class"), "birth");

    // Changes to one object reach no other.
    first.setComment(en, std::wstring(L"changed"));
    first.setName(en, std::wstring(L"Changed"));
    first.getProperties().set("sub-class", KelPropertyValue(QyValue("x"), false, true, false),
                              false);
    // Event 2 was read with the same name, description and properties as the changed event 1, so
    // it is the first place where a change to shared values would appear.
    EXPECT_EQ(comment(db.getEvent(2), en), L"same \U0001F600 text");
    EXPECT_EQ(db.getEvent(2).getNames().getText(en, true), L"Birth");
    EXPECT_EQ(value(db.getEvent(2), "sub-class"), "birth");
    EXPECT_EQ(value(db.getEvent(3), "sub-class"), "birth");
    EXPECT_EQ(value(first, "sub-class"), "x");
    EXPECT_EQ(comment(first, en), L"changed");
}

// A description of the database may follow its groups; it stays the
// database's, not its last object's.
TEST_F(DatabaseReader, DatabaseDescriptionAfterTheGroups) {
    ASSERT_TRUE(read(doc13(R"(
  <group object-type-name="event"><object id="1"><desc lg="en">event</desc></object></group>
  <group object-type-name="person"><object id="1"><dating/></object></group>
  <desc lg="en">after the groups</desc>)")));
    // The database, the event and the person are checked together: the late description must reach
    // the database, leave the event's own text alone and not land on the person, who has none.
    const int en = getLanguageId("en");
    EXPECT_EQ(db.getComments().getText(en, true), L"after the groups");
    EXPECT_EQ(db.getEvent(1).getComments().getText(en, true), L"event");
    EXPECT_TRUE(person(1)->getComments().getTexts().empty());
}

TEST_F(DatabaseReader, AThousandUnexpectedTagsGiveOneMessage) {
    std::string body = "<group object-type-name=\"event\"><object id=\"1\">";
    for (int i = 0; i < 1000; ++i)
        body += "\n<unknown/>";
    body += "</object></group>";
    ASSERT_TRUE(read(doc13(body)));
    ASSERT_EQ(messenger.errors.size(), 1u);
    const std::string& text = messenger.errors[0];
    // Ten tags are listed and the rest is counted. Ten lines have 9 breaks between them and one
    // more stands before the closing line, which gives 10; 1000 less 10 listed leaves the 990 in
    // that line.
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 10) << text;
    // A search backwards from position 0 can match just at the start, so this asks whether the
    // message begins with the first tag.
    EXPECT_EQ(text.rfind("[unknown, line ", 0), 0u) << text;
    EXPECT_NE(text.find("\n... and 990 more"), std::string::npos) << text;
}

TEST_F(DatabaseReader, Version12ReadsUkAsEnglish) {
    // The same language code that stands for a language of its own in a 1.3 file means English
    // here, so the version must be known before names are read.
    ASSERT_TRUE(read(doc13("<name lg=\"uk\" val=\"English\"/>", "1.2")));
    EXPECT_EQ(db.getNames().getText(getLanguageId("en"), true), L"English");
}

TEST_F(DatabaseReader, Version11Document) {
    // Objects of this version sit in named containers and refer to each other through their own
    // tags. The document repeats a reference, leaves out attributes, and has one tag and one time
    // type that are not allowed where they stand, so the reading must go on after such problems.
    const std::string text = kHead + R"(<database version="1.1" name="old base">
  <events>
    <event id="1">
      <name lg="fr" val="Prise"/>
      <desc lg="en">one &amp; two</desc>
      <when typ="interval"/>
      <time typ="8" year="1789" y="1" sec="16416000" mod="2"/>
      <time typ="9" y="1790" sec="3600"/>
      <locations><loc id="3"/></locations>
      <mobjects><mobj id="5"/></mobjects>
      <references><ev id="2"/><child-ev id="4" dbname="other"/><mobj id="5"/></references>
      <rgis id="9"/>
    </event>
    <event id="2">
      <when typ="undef"/>
      <time typ="13" c="18"/>
      <time typ="4" year="1800"/>
    </event>
    <event id="3"><when typ="1"/><time typ="14" c="2"/></event>
  </events>
  <locations>
    <loc id="3"><name lg="fr" val="Paris"/><rgis id="9" dbname=""/><rgt id="8" dbname="maps"/><gt id="7"/></loc>
  </locations>
  <mobjects>
    <picture id="5">/data/a b.jpg</picture>
    <picture id="6">rel/b.png</picture>
  </mobjects>
  <evcontainer><evm pid="1" cid="2" pos="3"/><evm pid="1" cid="4"/></evcontainer>
  <gis id="1"><gt id="7"/></gis>
</database>
)";
    ASSERT_TRUE(read(text)) << ::testing::PrintToString(messenger.errors);
    EXPECT_EQ(db.getName(), "old base");
    const KelEvent& first = db.getEvent(1);
    EXPECT_EQ(first.getNames().getText(getLanguageId("fr"), true), L"Prise");
    EXPECT_EQ(first.getComments().getText(getLanguageId("en"), true), L"one & two");
    ASSERT_EQ(first.getWhen().getCount(), 2);
    EXPECT_EQ(first.getWhen().at(0).getYear(), 1789);  // "year" before "y"
    // The numbers of this version are translated: mod 2 means about, and the time type 9 becomes
    // 23 in the model, not 9.
    EXPECT_EQ(first.getWhen().at(0).getModifier(), KelTimeModifier::ABOUT);
    EXPECT_EQ(int(first.getWhen().at(1).getDateType()), 23);
    const KelReferenceList& refs = db.getReferences(KelLIdent(1, KelObjectKind::EVENT));
    // The location, two picture references, the event and the child event make 5. The picture is
    // named twice and counted twice, and the rgis tag adds nothing but a message.
    ASSERT_EQ(refs.size(), 5u);
    auto it = refs.begin();
    EXPECT_EQ(it->getKind(), KelReference::LOC);
    EXPECT_EQ((++it)->getDbName(), "");  // pictures of the object's own database
    EXPECT_EQ((++it)->getKind(), KelReference::EVENT);
    // A child event differs from a plain event reference by the aggregation flag, and it keeps the
    // name of the database given with it.
    EXPECT_TRUE((++it)->isAggregation());
    EXPECT_EQ(it->getDbName(), "other");
    // The time type carries over: event 2 still reads a range.
    const EventTime& second = db.getEvent(2).getWhen();
    ASSERT_EQ(second.getCount(), 2);
    EXPECT_EQ(second.at(0).getCentury(), 18);
    // A millennium is not a 1.1 precision: the time read before stays.
    EXPECT_EQ(db.getEvent(3).getWhen().at(0).getCentury(), 18);
    const KelReferenceList& placeRefs = db.getReferences(KelLIdent(3, KelObjectKind::LOCATION));
    // An empty dbname on the shape reference becomes the name of this database, while maps is kept
    // as written. The plain gt tag is also filed as a shape reference.
    ASSERT_EQ(placeRefs.size(), 3u);
    EXPECT_EQ(placeRefs.front().getDbName(), "old base");
    EXPECT_EQ(std::next(placeRefs.begin())->getDbName(), "maps");
    EXPECT_EQ(placeRefs.back().getKind(), KelReference::GIS);
    const auto& pictures = db.getMObjects().getMObjects();
    ASSERT_EQ(pictures.size(), 2u);
    // An absolute path turns into a file address with the blank written as %20. A relative path is
    // left as it is.
    EXPECT_EQ(pictures.at(5)->getUrl(false), "file:///data/a%20b.jpg");
    EXPECT_EQ(pictures.at(6)->getUrl(false), "rel/b.png");
    EXPECT_EQ(db.getPositions().at(1).at(2), 3);
    // The second entry has no position, and -1 marks that, so it cannot be confused with a real
    // position 0.
    EXPECT_EQ(db.getPositions().at(1).at(4), -1);
    // The problems of one reading come in one message.
    std::vector<std::string> expected = {
        "rgis or rgt tag cannot be included in event.\nInvalid time type: 14"};
    EXPECT_EQ(messenger.errors, expected);
}

TEST_F(DatabaseReader, Version10Document) {
    // Events may stand under the root or inside an unknown wrapper, and the description is an
    // attribute here instead of a text. The ids 1 to 3 are taken by the time the event with id 0
    // is read.
    const std::string text = kHead + R"(<database name="list">
  <wrapper>
    <event id="1"><name lg="en" val="A"/><desc lg="en" val="d"/><when typ="1"/>
      <time val="14/07/1789"/></event>
  </wrapper>
  <event id="2"><when/><time val="1700"/><time val="1800"/></event>
  <event id="3"><when typ="0"/><time val="?"/></event>
  <event id="0"><name lg="en" val="next free id"/></event>
</database>
)";
    ASSERT_TRUE(read(text)) << ::testing::PrintToString(messenger.errors);
    EXPECT_EQ(db.getName(), "list");
    // Counting all four first matters, because the later checks fetch events by id and the last
    // one was renumbered.
    ASSERT_EQ(db.getEvents().size(), 4u);
    EXPECT_EQ(db.getEvent(1).getNames().getText(getLanguageId("en"), true), L"A");
    EXPECT_EQ(db.getEvent(1).getComments().getText(getLanguageId("en"), true), L"d");
    EXPECT_EQ(db.getEvent(1).getWhen().getCount(), 1);
    EXPECT_EQ(db.getEvent(1).getWhen().at(0).getDay(), 14);
    // No time type is given for this event, yet both times are kept.
    ASSERT_EQ(db.getEvent(2).getWhen().getCount(), 2);
    EXPECT_EQ(db.getEvent(2).getWhen().at(1).getYear(), 1800);
    // A question mark as time leaves the event without a defined time, and the reading does not
    // fail.
    EXPECT_FALSE(db.getEvent(3).getWhen().isDefined());
    // The id 0 counts as no id: the event gets 4, the next after 1, 2 and 3.
    EXPECT_EQ(db.getEvent(4).getNames().getText(getLanguageId("en"), true), L"next free id");
}

TEST_F(DatabaseReader, ProgressListenerHearsEveryObject) {
    // Counts the calls and remembers the end; the arguments are ignored, as the test is about how
    // often the reader reports.
    struct Counter : AbstractKelProgressListener {
        void progress(std::uint32_t, std::int32_t) override { ++calls; }
        void finished() override { done = true; }
        int calls = 0;
        bool done = false;
    } counter;
    const std::string text = doc13(
        "<group object-type-name=\"event\"><object id=\"1\"/></group>"
        "<group object-type-name=\"person\"><object id=\"1\"/></group>");
    ASSERT_TRUE(KelReadDatabaseContent(db, dir.write("p.zrk", text), &counter));
    EXPECT_EQ(counter.calls, 3);  // the event once, the person at start and end
    EXPECT_TRUE(counter.done);
}

// A file of many equal objects: every way of changing one object's names,
// descriptions or properties after the opening leaves all the others, and
// the database, as they were read.
TEST_F(DatabaseReader, ChangingOneOfManyEqualObjectsLeavesTheOthers) {
    // Names in two languages, a description and two properties, so that each kind of shared value
    // occurs in every object.
    const std::string object =
        R"(<name lg="en" val="Birth"/><name lg="fr" val="Naissance"/><dating/>)"
        R"(<desc lg="en">same &amp; text</desc><property-set>)"
        R"(<property name="class" value="life"/><property name="sub-class" value="birth"/>)"
        R"(</property-set>)";
    std::string body;
    for (const char* kind : {"event", "location", "person"}) {
        body += std::string("<group object-type-name=\"") + kind + "\">";
        for (int id = 1; id <= 12; ++id)
            body += "<object id=\"" + std::to_string(id) + "\">" + object + "</object>";
        body += "</group>";
    }
    // The database gets the same description as its objects, which makes it a further owner of the
    // shared text.
    body += R"(<desc lg="en">same &amp; text</desc>)";
    ASSERT_TRUE(read(doc13(body))) << ::testing::PrintToString(messenger.errors);

    // The order fixes the indexes used later: events at 0 to 11, locations at 12 to 23, persons at
    // 24 to 35, and the database at 36 once it is added.
    std::vector<KelObject*> objects;
    for (const auto& [id, event] : db.getEvents())
        objects.push_back(event);
    for (const auto& [id, location] : db.getLocations().getLocations())
        objects.push_back(location);
    for (const auto& [id, p] : db.getObjectClass(KelClassId::PERSON).getObjectMap())
        objects.push_back(p);
    // Fatal on another count, since the checks below go straight to index 35.
    ASSERT_EQ(objects.size(), 36u);
    // The objects do share: otherwise this test would prove nothing.
    EXPECT_EQ(&objects[0]->getNames().getTexts(), &objects[35]->getNames().getTexts());
    // Equal addresses mean one stored text for both objects. The getters are called on objects
    // that could be changed, so asking for a value must not already make a copy of it.
    EXPECT_EQ(&objects[0]->getComments().getTexts(), &objects[35]->getComments().getTexts());
    EXPECT_EQ(&objects[0]->getProperties().getMap(), &objects[35]->getProperties().getMap());
    EXPECT_EQ(&objects[0]->getComments().getTexts(), &db.getComments().getTexts());
    objects.push_back(&db);

    // Writes names, descriptions and properties into one text, with a letter for each flag that is
    // set. Two objects with equal values but different flags give different texts.
    auto state = [](const KelObject& o) {
        std::wstring out;
        for (const auto& [language, text] : o.getNames().getTexts())
            out += L"n" + std::to_wstring(language) + L"=" + std::wstring(text) + L";";
        for (const auto& [language, text] : o.getComments().getTexts())
            out += L"d" + std::to_wstring(language) + L"=" + std::wstring(text) + L";";
        for (const auto& [name, value] : o.getProperties().getMap())
            out += L"p" + QyXml::toWideString(name) + L"=" +
                   QyXml::toWideString(value.getConstValue().getText()) +
                   (value.isReadOnly() ? L"r" : L"") + (value.isPersistent() ? L"p" : L"") +
                   (value.isInternal() ? L"i" : L"") + L";";
        return out;
    };
    const int en = getLanguageId("en");
    const int fr = getLanguageId("fr");
    // One value shared by several of the changes; it differs from the life and birth of the file,
    // so setting it alters the state.
    const KelPropertyValue x(QyValue("x"), false, true, false);
    const std::wstring changed = L"changed";
    auto upper = [](const std::wstring& t) { return t + L"!"; };
    // The list goes through single setters, changes by language code, transformations of all
    // texts, removal and assignment of a whole set. An entry that changes values by another route
    // belongs here too, because each route has to separate the object from the shared value by
    // itself. The last entry is the one applied to the database.
    const std::vector<std::pair<const char*, std::function<void(KelObject&)>>> changes = {
        {"setName", [&](KelObject& o) { o.setName(en, std::wstring(L"changed")); }},
        {"setName copy", [&](KelObject& o) { o.setName(fr, changed); }},
        {"setName new language", [&](KelObject& o) { o.setName(getLanguageId("de"), changed); }},
        {"setComment", [&](KelObject& o) { o.setComment(en, std::wstring(L"changed")); }},
        {"setComment copy", [&](KelObject& o) { o.setComment(fr, changed); }},
        {"setComment empty", [&](KelObject& o) { o.setComment(en, std::wstring()); }},
        {"names setText code", [&](KelObject& o) { o.getNames().setText(changed, "en"); }},
        {"names transformTexts", [&](KelObject& o) { o.getNames().transformTexts(upper); }},
        {"comments transformTexts", [&](KelObject& o) { o.getComments().transformTexts(upper); }},
        {"names assigned", [&](KelObject& o) { o.getNames() = KelMLString(); }},
        {"setNames", [&](KelObject& o) { o.setNames(KelMLString()); }},
        {"properties set", [&](KelObject& o) { o.getProperties().set("class", x, false); }},
        {"properties set new", [&](KelObject& o) { o.getProperties().set("new", x, true); }},
        {"properties add", [&](KelObject& o) { o.getProperties().add("new", x); }},
        {"properties erase", [&](KelObject& o) { o.getProperties().erase("sub-class"); }},
        {"property set set",
         [&](KelObject& o) {
             // The value stays birth and just a flag changes, so a check for separate storage that
             // compared the texts alone would not see it.
             o.getPropertySet().set("sub-class",
                                    KelPropertyValue(QyValue("birth"), true, true, false), false);
         }},
        {"properties assigned", [&](KelObject& o) { o.getProperties() = KelPropertySet(); }},
    };
    std::vector<std::wstring> before;
    for (const KelObject* o : objects)
        before.push_back(state(*o));
    // Each change goes to another object (of each kind in turn), and the
    // database itself takes the last one.
    std::vector<std::size_t> targets;
    // With 12 objects per kind, change 0 goes to index 0, change 1 to 12, change 2 to 24 and
    // change 3 to 1. There are 17 changes, so the quotient is at most 5 and no index repeats or
    // leaves its kind.
    for (std::size_t i = 0; i < changes.size(); ++i)
        targets.push_back((i % 3) * 12 + i / 3);
    targets.back() = objects.size() - 1;
    for (std::size_t i = 0; i < changes.size(); ++i) {
        KelObject& target = *objects[targets[i]];
        changes[i].second(target);
        // The change must have an effect on its target; otherwise finding the others unchanged
        // would mean nothing.
        EXPECT_NE(state(target), before[targets[i]]) << changes[i].first;
        // The target's new state becomes the expected one before the comparison, so the loop can
        // treat all objects alike.
        before[targets[i]] = state(target);
        for (std::size_t k = 0; k < objects.size(); ++k)
            EXPECT_EQ(state(*objects[k]), before[k])
                << changes[i].first << " changed object " << k << " too";
        // A change that went astray is told once, not again at every later one.
        for (std::size_t k = 0; k < objects.size(); ++k)
            before[k] = state(*objects[k]);
    }
}

// An object whose first names or properties are those of an earlier object
// and whose others are not reads as it reads alone: taking the earlier
// object's values must give it no value it does not hold, and lose none.
TEST_F(DatabaseReader, ObjectsThatStartLikeAnEarlierOneReadAsAlone) {
    // The pieces are kept apart so that a case can take over the names, the properties or both,
    // and then depart from them at a chosen place.
    const std::string names = R"(<name lg="en" val="Birth"/><name lg="fr" val="Naissance"/>)";
    const std::string props = R"(<property-set><property name="class" value="life"/>)"
                              R"(<property name="sub-class" value="birth"/></property-set>)";
    const std::string earlier = names + props;
    // Each case follows the earlier object for a while and then stops short, goes on, changes a
    // value, repeats a name or reverses the order. Some share nothing at the start. The expected
    // state is not written down: it is whatever the same body gives when read by itself.
    const std::vector<std::pair<const char*, std::string>> cases = {
        {"same", names + props},
        {"first name only", R"(<name lg="en" val="Birth"/>)" + props},
        {"a third name", names + R"(<name lg="de" val="Geburt"/>)"},
        {"other second name", R"(<name lg="en" val="Birth"/><name lg="fr" val="Autre"/>)"},
        {"language again", R"(<name lg="en" val="Birth"/><name lg="en" val="Again"/>)"},
        {"same language first, then again",
         names + R"(<name lg="en" val="Birth"/><name lg="fr" val="Naissance"/>)"},
        {"languages reversed", R"(<name lg="fr" val="Naissance"/><name lg="en" val="Birth"/>)"},
        {"empty name", R"(<name lg="en" val=""/>)"},
        {"name out of the plane", R"(<name lg="en" val="Birth &#x1F600;"/>)"},
        {"names between other elements",
         R"(<name lg="en" val="Birth"/><dating/><name lg="fr" val="Autre"/>)"},
        {"first property only",
         names + R"(<property-set><property name="class" value="life"/></property-set>)"},
        {"a third property", names + R"(<property-set><property name="class" value="life"/>)"
                                     R"(<property name="sub-class" value="birth"/>)"
                                     R"(<property name="z" value="1"/></property-set>)"},
        {"other second value", R"(<property-set><property name="class" value="life"/>)"
                               R"(<property name="sub-class" value="death"/></property-set>)"},
        {"name repeated", R"(<property-set><property name="class" value="life"/>)"
                          R"(<property name="class" value="other"/></property-set>)"},
        {"property without a name",
         R"(<property-set><property name="class" value="life"/>)"
         R"(<property name="" value="x"/><property name="sub-class" value="birth"/>)"
         R"(</property-set>)"},
        {"two property sets",
         R"(<property-set><property name="class" value="life"/></property-set>)"
         R"(<property-set><property name="sub-class" value="birth"/></property-set>)"},
        {"letters beyond ASCII",
         R"(<name lg="en" val="Décès"/><property-set><property name="clé" value="naïf"/>)"
         R"(</property-set>)"},
        {"letters beyond ASCII again",
         R"(<name lg="en" val="Décès"/><property-set><property name="clé" value="naïf"/>)"
         R"(</property-set>)"},
        {"letters beyond ASCII, one other",
         R"(<name lg="en" val="Décès"/><property-set><property name="clé" value="naïve"/>)"
         R"(<property name="clef" value="n"/></property-set>)"},
        {"feature type",
         R"(<property-set><property name="location.ftype" value="P"/></property-set>)"},
    };
    // Descriptions are left out, as no body of this test has one. Flags are included, since the
    // feature type may be marked differently from ordinary properties.
    auto state = [](const KelObject& o) {
        std::wstring out;
        for (const auto& [language, text] : o.getNames().getTexts())
            out += L"n" + std::to_wstring(language) + L"=" + std::wstring(text) + L";";
        for (const auto& [name, value] : o.getProperties().getMap())
            out += L"p" + QyXml::toWideString(name) + L"=" +
                   QyXml::toWideString(value.getConstValue().getText()) +
                   (value.isReadOnly() ? L"r" : L"") + (value.isPersistent() ? L"p" : L"") +
                   (value.isInternal() ? L"i" : L"") + L";";
        return out;
    };
    // The states of the objects 1.. of each kind read from the bodies.
    auto states = [&](const std::vector<std::string>& bodies) {
        // The same bodies are written once for each kind, with ids counted from 1 within the kind.
        std::string text;
        for (const char* kind : {"event", "location", "person"}) {
            text += std::string("<group object-type-name=\"") + kind + "\">";
            for (std::size_t i = 0; i < bodies.size(); ++i)
                text += "<object id=\"" + std::to_string(i + 1) + "\">" + bodies[i] + "</object>";
            text += "</group>";
        }
        // A new database for every call, so that an object read alone has no earlier one to take
        // values from. The variable hides the fixture's function of the same name inside this
        // lambda.
        KelDatabaseInstance read("cases", 2);
        EXPECT_TRUE(KelReadDatabaseContent(read, dir.write("cases.zrk", doc13(text))))
            << ::testing::PrintToString(messenger.errors);
        std::vector<std::wstring> out;
        // The result has three entries per body: event, location, person. The entry of body b and
        // kind k, both counted from 0, is at 3 * b + k.
        for (std::uint32_t id = 1; id <= bodies.size(); ++id) {
            out.push_back(state(read.getEvent(id)));
            out.push_back(state(*read.getLocations().find(id)));
            out.push_back(state(*read.getObjectClass(KelClassId::PERSON)
                                     .find(KelLIdent(id, KelObjectKind::PERSON))));
        }
        return out;
    };
    // The earlier object comes first, so body i + 1 in this list belongs to case i.
    std::vector<std::string> all = {earlier};
    for (const auto& [what, body] : cases) {
        // Read once without and once after the earlier object. The two results must agree for all
        // three kinds, whatever the reader took over in between.
        const std::vector<std::wstring> alone = states({body});
        const std::vector<std::wstring> after = states({earlier, body});
        // Two bodies of three kinds give 6 entries; those from index 3 belong to the body under
        // test.
        ASSERT_EQ(after.size(), 6u);
        for (std::size_t k = 0; k < 3; ++k)
            EXPECT_EQ(after[3 + k], alone[k]) << what << ", kind " << k;
        all.push_back(body);
    }
    // All of them in a row, each after the others.
    const std::vector<std::wstring> row = states(all);
    // Skips the three entries of the earlier object. For case 0 and kind 1 the index is 4, the
    // location of the first case.
    for (std::size_t i = 0; i < cases.size(); ++i)
        for (std::size_t k = 0; k < 3; ++k)
            EXPECT_EQ(row[3 * (i + 1) + k], states({cases[i].second})[k])
                << cases[i].first << " in the row, kind " << k;
}

namespace {

// Relation ids are told apart one bit each up to a bound and by a set above
// it: a second relation of an id on either side, or at the bound, is kept
// under a new id and told, and the first ones keep theirs.
TEST_F(DatabaseReader, DuplicateRelationIdsAroundTheDenseBound) {
    // Four ids come twice and 4294967295 once. 16777215 and 16777216 lie on either side of 2 to
    // the power of 24, and 64 is where a second word of 64 bits would start. The last value is the
    // highest 32-bit id, which leaves no number above it for a new one.
    const std::uint32_t ids[] = {5, 64, 5, 16777215, 16777216, 16777216, 16777215, 4294967295u, 64};
    std::string group = "<group object-type-name=\"relation\">\n";
    for (const std::uint32_t id : ids)
        group += "<object id=\"" + std::to_string(id) + "\"><name lg=\"en\" val=\"r" +
                 std::to_string(id) + "\"/></object>\n";
    group += "</group>";
    ASSERT_TRUE(read(doc13(group)));
    const auto& relations = db.getObjectClass(KelClassId::RELATION).getObjectMap();
    // All nine are stored, duplicates included, so no relation was written over another.
    EXPECT_EQ(relations.size(), std::size(ids));
    for (const std::uint32_t id : {5u, 64u, 16777215u, 16777216u, 4294967295u})
        EXPECT_NE(
            db.getObjectClass(KelClassId::RELATION).find(KelLIdent(id, KelObjectKind::RELATION)),
            nullptr)
            << id;
    // The duplicates are told together in one message, and the searches below depend on that.
    ASSERT_EQ(messenger.errors.size(), 1u);
    // The blank after the number ends it, so the search for 5 cannot be met by a longer id that
    // begins with 5.
    for (const std::uint32_t id : {5u, 64u, 16777215u, 16777216u})
        EXPECT_NE(messenger.errors[0].find("duplicate id: relation " + std::to_string(id) + " "),
                  std::string::npos)
            << id;
    // This id occurs once, so it must not be named as taken, even though it is the highest there
    // is.
    EXPECT_EQ(messenger.errors[0].find("relation 4294967295 is"), std::string::npos);

    // Another read, into another database, starts with none of them seen.
    std::string once = "<group object-type-name=\"relation\">\n";
    // The same ids once each. If the record of seen ids outlived the first reading, all five would
    // be reported as duplicates.
    for (const std::uint32_t id : {5u, 64u, 16777215u, 16777216u, 4294967295u})
        once += "<object id=\"" + std::to_string(id) + "\"><name lg=\"en\" val=\"r\"/></object>\n";
    once += "</group>";
    KelDatabaseInstance other("other", 2);
    ASSERT_TRUE(KelReadDatabaseContent(other, dir.write("other.zrk", doc13(once))));
    // The count is still the 1 from the first reading, so this reading added no message.
    EXPECT_EQ(messenger.errors.size(), 1u);
    for (const std::uint32_t id : {5u, 64u, 16777215u, 16777216u, 4294967295u})
        EXPECT_NE(
            other.getObjectClass(KelClassId::RELATION).find(KelLIdent(id, KelObjectKind::RELATION)),
            nullptr)
            << id;
}

}  // namespace

namespace {

// An object without id gets the next free id at its start tag; a later object
// of the same kind that names that id is a duplicate, kept under a new id and
// told, not stored over it.
TEST_F(DatabaseReader, AnObjectOfTheIdGivenToOneWithoutIdIsKeptApart) {
    struct Case {
        const char* kind;
        KelClassId::Code classId;
    };
    // Relations are included beside persons because their ids are tracked in a way of their own,
    // as the test above describes.
    const Case cases[] = {{"relation", KelClassId::RELATION}, {"person", KelClassId::PERSON}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        // A new database per case, so the first object without id gets 1 again.
        KelDatabaseInstance read("before", 1);
        // Made inside the loop, it receives the messages of this case in place of the fixture's
        // messenger and starts empty.
        RecordingMessenger messages;
        const std::string group = std::string("<group object-type-name=\"") + c.kind +
                                  "\">\n<object><name lg=\"en\" val=\"none\"/></object>\n"
                                  "<object id=\"1\"><name lg=\"en\" val=\"one\"/></object>\n"
                                  "</group>";
        ASSERT_TRUE(KelReadDatabaseContent(read, dir.write("given.zrk", doc13(group))));
        const auto& objects = read.getObjectClass(c.classId).getObjectMap();
        // The names are compared as a set, since the test is about both objects surviving and not
        // about their order. If the second were stored over the first, just one name would be
        // left.
        std::set<std::wstring> names;
        for (const auto& [id, object] : objects)
            names.insert(std::wstring(object->getNames().getText()));
        EXPECT_EQ(names, (std::set<std::wstring>{L"none", L"one"}));
        // The id was given and not written in the file, yet the object that does write 1 is the
        // one reported.
        ASSERT_EQ(messages.errors.size(), 1u);
        EXPECT_NE(messages.errors[0].find(std::string("duplicate id: ") + c.kind + " 1 "),
                  std::string::npos);
    }
}

}  // namespace

// Ids that are no id of an object: each object is renumbered after every id
// of the file and told, and the references that name it follow it, whether
// they come before or after it, from an ordinary object, a renumbered one or
// a relation.
TEST_F(DatabaseReader, ObjectsOfInvalidIdsAreRenumberedAndTheirReferencesFollow) {
    // The event refers to persons that come later in the file, one reference has blanks round its
    // number, and -7 belongs to no object. The highest proper id of a person is 5, so the
    // renumbered ones begin at 6.
    const std::string text = doc13(R"(
  <group object-type-name="event">
    <object id="3"><dating/>
      <reference type="person" id="4294967296"/><reference type="person" id="-1"/>
      <reference type="person" id=" 99999999999 "/><reference type="person" id="0"/>
      <reference type="person" id="5"/><reference type="person" id="-7"/>
    </object>
  </group>
  <group object-type-name="person">
    <object id="4294967296"><name lg="en" val="big"/><dating/></object>
    <object id="-1"><name lg="en" val="negative"/><dating/>
      <reference type="person" id="0"/></object>
    <object id="5"><name lg="en" val="five"/><dating/></object>
    <object id="99999999999"><name lg="en" val="huge"/><dating/></object>
    <object id="0"><name lg="en" val="zero"/><dating/></object>
  </group>
  <group object-type-name="relation">
    <object id="1"><dating/><reference type="person" id="-1"/></object>
  </group>
)");
    ASSERT_TRUE(read(text)) << ::testing::PrintToString(messenger.errors);
    const int en = getLanguageId("en");
    // In the order of the file the four objects get 6, 7, 8 and 9. The line is that of the
    // object's tag, counted from the header.
    const struct {
        const char* written;
        const wchar_t* name;
        std::uint32_t id;
        int line;
    } objects[] = {
        {"4294967296", L"big", 6, 12},
        {"-1", L"negative", 7, 13},
        {"99999999999", L"huge", 8, 16},
        {"0", L"zero", 9, 17},
    };
    // The whole message is built here and compared as one text, so the order of its lines is
    // checked too: the objects first, and then the reference that names nobody.
    std::string told;
    for (const auto& o : objects) {
        SCOPED_TRACE(o.written);
        ASSERT_NE(person(o.id), nullptr);
        EXPECT_EQ(person(o.id)->getNames().getText(en, true), o.name);
        told += std::string(told.empty() ? "" : "\n") + "[object, line " + std::to_string(o.line) +
                "], invalid id: person \"" + o.written +
                "\" is not an id from 1 to 4294967295; this object is kept as person " +
                std::to_string(o.id) + " (references to person \"" + o.written + "\" follow it)";
    }
    told += "\n[reference, line 8], invalid id: person \"-7\" names no object of the file";
    EXPECT_EQ(messenger.errors, std::vector<std::string>{told});
    // No object may be stored under 0, although one is written with that id.
    EXPECT_EQ(person(0), nullptr);
    EXPECT_EQ(person(5)->getNames().getText(en, true), L"five");

    // The good reference to 5 is stored during the reading and so comes first. The others wait
    // until every object has its id and follow in their own order as 6, 7, 8 and 9. The one to -7
    // ends as 0, which names no object.
    std::vector<std::uint32_t> ids;
    for (const KelReference& r : db.getReferences(KelLIdent(3, KelObjectKind::EVENT)))
        ids.push_back(r.getId());
    // The one that names a good id stays in its place.
    EXPECT_EQ(ids, (std::vector<std::uint32_t>{5, 6, 7, 8, 9, 0}));
    // The person written as -1 is 7 by now, and its reference to 0 leads to 9, an object that
    // stands after it in the file.
    const KelReferenceList& fromNegative = db.getReferences(KelLIdent(7, KelObjectKind::PERSON));
    ASSERT_EQ(fromNegative.size(), 1u);
    EXPECT_EQ(fromNegative.front().getId(), 9u);
    const KelObject* relation =
        db.getObjectClass(KelClassId::RELATION).find(KelLIdent(1, KelObjectKind::RELATION));
    ASSERT_NE(relation, nullptr);
    // The link of a relation is kept apart from the reference lists, so it has to be brought up to
    // date separately.
    EXPECT_EQ(relation->getLink().getId(), 7u);
}

// What the references of a file name when ids are no ids: several objects of
// one such id, a relation's, ids the reading takes for numbers, references
// into another database.
TEST_F(DatabaseReader, ReferencesOfIdsThatAreNoIdsNameWhatTheFileMeans) {
    // Two persons share the id -1, and 1e3 is written on an object as well as in a reference. The
    // references use these ids for a person, a work, a relation and another database, where the
    // same text means different things.
    const std::string text = doc13(R"(
  <group object-type-name="event">
    <object id="3"><dating/>
      <reference type="person" id="-1"/>
      <reference type="person" id="5" oid="-1"/>
      <reference type="person" id="1e3"/>
      <reference type="person" id="5.0"/>
      <reference type="person" id="5" oid="-9"/>
      <reference type="person" id="-1" db-uri="other"/>
      <reference type="work" id="-1"/>
    </object>
  </group>
  <group object-type-name="person">
    <object id="-1"><name lg="en" val="first"/><dating/></object>
    <object id="-1"><name lg="en" val="second"/><dating/></object>
    <object id="5"><name lg="en" val="five"/><dating/></object>
    <object id="1e3"><name lg="en" val="exponent"/><dating/></object>
  </group>
  <group object-type-name="relation">
    <object id="-1"><name lg="en" val="qualifier"/><dating/><reference type="person" id="5"/>
    </object>
  </group>
)");
    ASSERT_TRUE(read(text)) << ::testing::PrintToString(messenger.errors);
    const int en = getLanguageId("en");
    const KelObjectClass& relations = db.getObjectClass(KelClassId::RELATION);
    // Gives a marker for no object, so that a failed search shows up in the message of the check
    // instead of ending the test.
    const auto nameOf = [&](const KelObject* o) {
        return o ? std::wstring(o->getNames().getText(en, true)) : L"(none)";
    };
    // An id of 0 means that there is no relation, so it is not looked up.
    const auto relationName = [&](std::uint32_t id) {
        return id ? nameOf(relations.find(KelLIdent(id, KelObjectKind::RELATION))) : L"(none)";
    };
    // The renumbering starts after 5, the highest proper id, and goes in the order of the file.
    // The object written as 1e3 becomes 8 and is not stored as 1000.
    EXPECT_EQ(nameOf(person(6)), L"first");
    EXPECT_EQ(nameOf(person(7)), L"second");
    EXPECT_EQ(nameOf(person(8)), L"exponent");

    // Stored as it is read; the others once every object has its id.
    const std::vector<std::pair<std::uint32_t, std::string>> expected = {
        {0, "other"}, {6, "db"}, {5, "db"}, {8, "db"}, {5, "db"}, {5, "db"}, {0, "db"},
    };
    std::vector<std::pair<std::uint32_t, std::string>> got;
    const KelReferenceList& refs = db.getReferences(KelLIdent(3, KelObjectKind::EVENT));
    for (const KelReference& r : refs) {
        got.emplace_back(r.getId(), r.getDbName());
        // Each link has a relation: the file's where it names one.
        EXPECT_NE(r.getRelId(), 0u);
    }
    EXPECT_EQ(got, expected);
    ASSERT_EQ(refs.size(), expected.size());
    // The reference whose oid is -1 has to reach the relation written with that id, although that
    // relation was renumbered and comes last in the file.
    EXPECT_EQ(relationName((refs.begin() + 2)->getRelId()), L"qualifier");
    // The oid -9 belongs to no relation of the file, so the link gets one without a name.
    EXPECT_EQ(relationName((refs.begin() + 5)->getRelId()), L"");

    // The guard is needed because the last element of an empty list must not be asked for; the
    // searches then fail with a readable text.
    const std::string told = messenger.errors.empty() ? "" : messenger.errors.back();
    // The lines are looked up one by one, so their order in the message is not fixed here. Of the
    // two persons with the id -1, the references follow the first, and the second line says so.
    for (const char* line : {
             "[reference, line 11], invalid id: person \"-1\" of database \"other\" names no "
             "object",
             "[object, line 16], invalid id: person \"-1\" is not an id from 1 to 4294967295; this "
             "object is kept as person 6 (references to person \"-1\" follow it)",
             "[object, line 17], invalid id: person \"-1\" is not an id from 1 to 4294967295; this "
             "object is kept as person 7 (references to person \"-1\" name the earlier one)",
             "[object, line 19], invalid id: person \"1e3\" is not an id from 1 to 4294967295; "
             "this object is kept as person 8 (references to person \"1e3\" follow it)",
             "[reference, line 10], invalid id: relation \"-9\" names no object of the file",
             // Of another kind, that id names no object.
             "[reference, line 12], invalid id: work \"-1\" names no object of the file",
         })
        EXPECT_NE(told.find(line), std::string::npos) << line << "\nin\n" << told;
}

// A reference to an object that the file lacks keeps naming none: an object
// kept under a new id (of an id that is no id, or taken) is stored past
// every id that references name.
TEST_F(DatabaseReader, ObjectsKeptUnderNewIdsTakeNoIdThatAReferenceNames) {
    // The new id is one above the highest id that an object has or a reference names: 5 and 6 give
    // 7, and a relation that names 8 gives 9. In the last case a reference names 4294967295, which
    // leaves nothing above it, so the object takes 6, the next after the stored 5.
    const struct {
        const char* what;
        const char* second;
        const char* references;
        const char* relations;
        std::uint32_t kept;
    } cases[] = {
        {"an id that is no id", "-1", R"(<reference type="person" id="6"/>)", "", 7},
        {"a taken id", "5", R"(<reference type="person" id="6"/>)", "", 7},
        {"named by a relation", "-1", "",
         R"(<object id="1"><dating/><reference type="person" id="8"/></object>)", 9},
        {"named far beyond", "-1", R"(<reference type="person" id="4294967295"/>)", "", 6},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The fixture's database and messenger serve all cases, and a successful reading fills
        // them, so both are emptied first.
        db.clear();
        messenger.errors.clear();
        ASSERT_TRUE(read(doc13(std::string(R"(
  <group object-type-name="event">
    <object id="3"><dating/>)") +
                               c.references + R"(</object>
  </group>
  <group object-type-name="person">
    <object id="5"><name lg="en" val="first"/><dating/></object>
    <object id=")" + c.second + R"("><name lg="en" val="second"/><dating/></object>
  </group>
  <group object-type-name="relation">)" +
                               c.relations + R"(</group>
)")));
        ASSERT_NE(person(c.kept), nullptr);
        EXPECT_EQ(person(c.kept)->getNames().getText(getLanguageId("en"), true), L"second");
        // Two objects in all: the second was not stored over the first, and no placeholder was
        // made for the id that just a reference names.
        EXPECT_EQ(db.getObjectClass(KelClassId::PERSON).getObjectMap().size(), 2u);
    }
}
