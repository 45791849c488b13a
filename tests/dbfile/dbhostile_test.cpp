// Damaged and hostile database files: every one is either read or refused
// with a message and an empty database; nothing crashes. What the writer
// makes of odd texts reads back.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "kel/io/dbread.h"
#include "kel/io/dbscan.h"
#include "kel/io/dbwrite.h"
#include "kel/lang/kmlstr.h"
#include "kel/model/dbinst.h"
#include "kel/model/kevent.h"
#include "kel/model/kind.h"
#include "kel/model/mobject.h"
#include "kel/time/eventtime.h"
#include "kel/time/kcal.h"
#include "support/inchild.h"
#include "support/recmessenger.h"
#include "support/tempdir.h"

namespace {

const std::string kHead = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";

std::string doc13(const std::string& body) {
    return kHead + "<database uname=\"db\" version=\"1.3\" zo-rak-version=\"1.1.1.2\">\n" + body +
           "\n</database>\n";
}

std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

std::size_t objectCount(const KelDatabaseInstance& db) {
    std::size_t n = db.getEvents().size() + db.getLocations().getLocations().size() +
                    db.getMObjects().getMObjects().size();
    for (const auto& [id, objectClass] : db.getClasses())
        n += objectClass.getObjectMap().size();
    return n;
}

bool isEmpty(const KelDatabaseInstance& db) {
    return objectCount(db) == 0 && db.getProperties().getMap().empty() &&
           db.getNames().getTexts().empty() && db.getComments().getTexts().empty() &&
           db.getReferenceTable().empty() && db.getPositions().empty() && !db.isModified();
}

class HostileFile : public ::testing::Test {
protected:
    // Reads the text; a refused file must leave the database empty with a
    // message. Returns whether it was read.
    bool read(const std::string& text, const std::string& what) {
        db = std::make_unique<KelDatabaseInstance>("before", 1);
        messenger.errors.clear();
        const bool ok = KelReadDatabaseContent(*db, dir.write("h.zrk", text));
        if (!ok) {
            EXPECT_TRUE(isEmpty(*db)) << what;
            EXPECT_FALSE(messenger.errors.empty()) << what;
            EXPECT_EQ(db->getName(), "before") << what;
        }
        return ok;
    }

    // Writes the database and reads the file back into a new one.
    bool roundTrip(KelDatabaseInstance& source, KelDatabaseInstance& back) {
        source.setPath(dir.file("rt.zrk"));
        if (!KelWriteDatabaseDocument(source)) return false;
        return KelReadDatabaseContent(back, source.getPath());
    }

    TempDir dir;
    RecordingMessenger messenger;
    std::unique_ptr<KelDatabaseInstance> db;
};

}  // namespace

TEST_F(HostileFile, IsReadOrRefusedNeverBroken) {
    const std::string big(200000, 'x');
    auto nested = [](const std::string& open, const std::string& close) {
        std::string s;
        for (int i = 0; i < 3000; ++i)
            s += open;
        for (int i = 0; i < 3000; ++i)
            s += close;
        return s;
    };
    struct Case {
        const char* what;
        std::string text;
        bool read;
    } cases[] = {
        {"billion laughs",
         "<?xml version=\"1.0\"?><!DOCTYPE database [<!ENTITY a \"aaaaaaaaaa\">"
         "<!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\"><!ENTITY c "
         "\"&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;\">"
         "<!ENTITY d \"&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;\"><!ENTITY e "
         "\"&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;\">"
         "<!ENTITY f \"&e;&e;&e;&e;&e;&e;&e;&e;&e;&e;\"><!ENTITY g "
         "\"&f;&f;&f;&f;&f;&f;&f;&f;&f;&f;\">"
         "]><database uname=\"db\" version=\"1.3\"><desc lg=\"en\">&g;</desc></database>",
         false},
        {"external entity",
         "<?xml version=\"1.0\"?><!DOCTYPE database [<!ENTITY x SYSTEM \"file:///etc/passwd\">]>"
         "<database uname=\"db\" version=\"1.3\"><desc lg=\"en\">&x;</desc></database>",
         false},
        {"external dtd",
         "<?xml version=\"1.0\"?><!DOCTYPE database SYSTEM \"/etc/passwd\">"
         "<database uname=\"db\" version=\"1.3\"/>",
         true},
        // Its entities are not known: the text is not read without them.
        {"entity of an external dtd",
         "<?xml version=\"1.0\"?><!DOCTYPE database SYSTEM \"x.dtd\">"
         "<database uname=\"db\" version=\"1.3\"><desc lg=\"en\">a &leak; b</desc></database>",
         false},
        {"byte order mark", "\xEF\xBB\xBF" + doc13("<name lg=\"en\" val=\"bom\"/>"), true},
        {"utf-16 declared over utf-8 bytes",
         "<?xml version=\"1.0\" encoding=\"UTF-16\"?><database uname=\"db\" version=\"1.3\"/>",
         true},
        {"unknown encoding",
         "<?xml version=\"1.0\" encoding=\"KLINGON\"?><database uname=\"db\" version=\"1.3\"/>",
         false},
        {"latin-1 declared",
         "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><database uname=\"\xE9\" "
         "version=\"1.3\"/>",
         true},
        {"control character reference", doc13("<name lg=\"en\" val=\"a&#1;b\"/>"), false},
        {"huge numbers",
         doc13("<group object-type-name=\"event\"><object id=\"99999999999999999999\"><dating/>"
               "<reference type=\"event\" id=\"1e300\"/><reference type=\"event\" id=\"-1e300\"/>"
               "<reference type=\"event\" id=\"INF\"/><reference type=\"event\" id=\"NaN\"/>"
               "</object></group>"),
         true},
        {"self references and a loop of aggregation",
         doc13("<group object-type-name=\"event\"><object id=\"1\"><dating auto-size=\"true\" "
               "auto-size-link=\"true\"/><reference type=\"event\" id=\"1\" c-kind=\"agg\"/>"
               "<reference type=\"event\" id=\"2\" c-kind=\"agg\"/></object>"
               "<object id=\"2\"><dating auto-size=\"true\"/><reference type=\"event\" id=\"1\" "
               "c-kind=\"agg\"/><reference type=\"event\" id=\"9\" oid=\"77\"/></object></group>"
               "<group object-type-name=\"relation\"><object id=\"3\"><dating/>"
               "<reference type=\"person\" id=\"3\"/></object></group>"),
         true},
        {"dates that do not parse",
         doc13("<group object-type-name=\"event\">"
               "<object id=\"1\"><dating><date-time format=\"ADYYYY/MM/DD\">abc</date-time>"
               "</dating></object>"
               "<object id=\"2\"><dating><date-time format=\"ADYYYY/MM/DD\">99999999999/99/99"
               "</date-time></dating></object>"
               "<object id=\"3\"><dating><date-time format=\"CC\">MMMMMMMMMMMMMMMMMMMMMMMMM"
               "</date-time></dating></object>"
               "<object id=\"4\"><dating><date-time format=\"MIL\">-MMMMMMMMMMMMMMMMMMMMMMMMM"
               "</date-time></dating></object>"
               "<object id=\"5\"><dating><date-time format=\"%s%n\">1</date-time></dating></object>"
               "<object id=\"6\"><dating><date-time format=\"ADYYYY/MM/DD HH24:MI:SS\">"
               "-2147483648/12/31 23:59:60</date-time></dating></object>"
               "<object id=\"7\"><dating><date-time format=\"ADYYYY\">2147483647</date-time>"
               "<date-time format=\"ADYYYY\">-2147483648</date-time></dating></object>"
               "<object id=\"8\"><dating><date-time format=\"\" mod=\"\" calendar=\"\"/>"
               "</dating></object>"
               "<object id=\"9\"><dating><date-time format=\"ADYYYY/MM/DD\" calendar=\"french\">"
               "1/13/99</date-time><date-time format=\"ADYYYY/MM/DD\" calendar=\"indian\">"
               "0/0/0</date-time></dating></object></group>"),
         true},
        {"empty and missing attributes",
         doc13("<name/><desc/><property-set><property/></property-set>"
               "<group object-type-name=\"\"><object/></group><group><object/></group>"
               "<group object-type-name=\"event\"><object id=\"\"><name/><desc/><extends/>"
               "<reference type=\"\" id=\"1\"/></object></group>"
               "<group object-type-name=\"person\"><object><extends/></object></group>"
               "<group object-type-name=\"mobject\"><object url=\"\"/></group>"),
         true},
        {"kind database", doc13("<group object-type-name=\"database\"><object id=\"1\"/></group>"),
         false},
        {"kind any-none", doc13("<group object-type-name=\"any-none\"><object id=\"1\"/></group>"),
         false},
        {"long texts",
         doc13("<desc lg=\"en\">" + big + "</desc><name lg=\"en\" val=\"" + big + "\"/>"), true},
        {"deep nesting in an object",
         doc13("<group object-type-name=\"event\"><object id=\"1\">" + nested("<n>", "</n>") +
               "</object></group>"),
         true},
        {"deep nesting skipped", doc13(nested("<w>", "</w>")), true},
        {"1.1 numbers beyond every range",
         kHead + "<database version=\"1.1\"><events><event id=\"1\"><when typ=\"1\"/>"
                 "<time typ=\"8\" year=\"2147483647\" sec=\"-1\" mod=\"99\"/></event>"
                 "<event id=\"2\"><when typ=\"2\"/><time typ=\"23\" year=\"-2147483648\" "
                 "sec=\"4294967295\"/><time typ=\"13\" c=\"-99999999999\"/></event>"
                 "<event id=\"-1\"/><event id=\"0\"/><event id=\"1e10\"/></events>"
                 "<locations><loc id=\"-1\"/><loc id=\"0\"/></locations>"
                 "<mobjects><picture id=\"-1\">a</picture><picture>b</picture>"
                 "<picture id=\"0\">c</picture><picture id=\"3\"/><picture id=\"3\">d</picture>"
                 "</mobjects><evcontainer><evm pid=\"-1\" cid=\"-1\" pos=\"99999999999\"/>"
                 "</evcontainer></database>",
         true},
        {"1.0 odd times",
         kHead + "<database><event id=\"1\"><when typ=\"1\"/><time val=\"[;]\"/></event>"
                 "<event id=\"2\"><time val=\"[[[[;;;;]]]]\"/><time val=\"MMMMMMMMMMMMMMMMMMMM\"/>"
                 "</event><event id=\"3\"><when typ=\"1\"/><time val=\"99999999999/99/99\"/>"
                 "</event><event id=\"4\"><time val=\"-2147483648\"/><time val=\"2147483647\"/>"
                 "</event><event id=\"-1\"/></database>",
         true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(read(c.text, c.what), c.read)
            << c.what << ": " << ::testing::PrintToString(messenger.errors);
        if (!c.read) continue;
        // What was read is saved and reads again.
        KelDatabaseInstance back("", 2);
        EXPECT_TRUE(roundTrip(*db, back))
            << c.what << ": " << ::testing::PrintToString(messenger.errors);
    }
}

// A file cut short anywhere before its end is refused as a whole.
TEST_F(HostileFile, TruncatedFilesAreRefused) {
    KelDatabaseInstance source("cut", 1);
    const int en = getLanguageId("en");
    source.setName(en, L"Base \u00e9t\u00e9");
    source.setComment(en, L"a & b");
    for (std::uint32_t id = 1; id <= 3; ++id) {
        KelObject* e = source.createObject(KelUIdent(1, KelLIdent(id, KelObjectKind::EVENT)));
        e->setName(en, L"\u65e5\u672c " + std::to_wstring(id));
        e->setWhen(EventTime(
            KelTime(1789, 86400 * id, KelDateType::DATE, KelTimeModifier::NONE, nullptr)));
        KelObject* p = source.createObject(KelUIdent(1, KelLIdent(id, KelObjectKind::PERSON)));
        p->getProperties().add("gender", KelPropertyValue(QyValue("female"), false, true, false));
        source.addReference(p->getLid(),
                            KelReference("cut", KelReference::EVENT, id, KelReference::AGG));
    }
    source.setPath(dir.file("full.zrk"));
    ASSERT_TRUE(KelWriteDatabaseDocument(source));
    const std::string full = slurp(source.getPath());
    const std::size_t end = full.rfind("</database>") + std::string("</database>").size();
    for (std::size_t cut = 0; cut < end; cut += 1 + cut / 8)
        EXPECT_FALSE(read(full.substr(0, cut), "cut")) << "cut at " << cut;
    EXPECT_TRUE(read(full.substr(0, end), "whole"));
    EXPECT_EQ(objectCount(*db), 6u);
}

// Ids below 0 are no ids: such objects take the next free id of their
// store, like objects without one.
TEST_F(HostileFile, NegativeIdsTakeTheNextFreeId) {
    ASSERT_TRUE(read(doc13("<group object-type-name=\"person\"><object id=\"-1\"/><object/>"
                           "<object id=\"0\"/></group>"
                           "<group object-type-name=\"event\"><object id=\"-1\"/><object/>"
                           "</group>"),
                     "1.3"));
    const auto& persons = db->getObjectClass(KelClassId::PERSON).getObjectMap();
    ASSERT_EQ(persons.size(), 3u);
    EXPECT_EQ(persons.rbegin()->first, 3u);
    EXPECT_EQ(db->getEvents().size(), 2u);
    EXPECT_EQ(db->getEvents().rbegin()->first, 2u);

    ASSERT_TRUE(read(kHead + "<database version=\"1.1\"><events><event id=\"-1\"/><event id=\"0\"/>"
                             "</events><mobjects><picture id=\"-2\">a</picture></mobjects>"
                             "</database>",
                     "1.1"));
    EXPECT_EQ(db->getEvents().rbegin()->first, 2u);
    EXPECT_EQ(db->getMObjects().getMObjects().begin()->first, 1u);
    ASSERT_TRUE(read(kHead + "<database><event id=\"-1\"/><event id=\"-1\"/></database>", "1.0"));
    EXPECT_EQ(db->getEvents().rbegin()->first, 2u);
}

// Control characters have no form in XML 1.0: they are saved as U+FFFD so
// that the save succeeds and the file reads back; tab, line feed and
// carriage return survive in attributes and texts alike.
TEST_F(HostileFile, ControlCharactersAreSavedAsReplacementCharacters) {
    KelDatabaseInstance source("base\x01", 1);
    const int en = getLanguageId("en");
    source.setName(en,
                   L"a\x01"
                   L"b\x1f"
                   L"c\td\ne\rf\xfffe"
                   L"g");
    source.setComment(en, L"x\x02y\r\nz\rw\t");
    source.getProperties().add("p\x03", KelPropertyValue(QyValue("v\x04\n\t"), false, true, false));
    KelObject* e = source.createObject(KelUIdent(1, KelLIdent(1, KelObjectKind::EVENT)));
    e->setName(en, L"ev\x05");
    KelDatabaseInstance back("", 2);
    ASSERT_TRUE(roundTrip(source, back)) << ::testing::PrintToString(messenger.errors);
    EXPECT_TRUE(messenger.errors.empty()) << ::testing::PrintToString(messenger.errors);
    EXPECT_EQ(back.getName(), "base\xEF\xBF\xBD");
    EXPECT_EQ(back.getNames().getText(en, true),
              L"a\xfffd"
              L"b\xfffd"
              L"c\td\ne\rf\xfffd"
              L"g");
    EXPECT_EQ(back.getComments().getText(en, true), L"x\xfffdy\r\nz\rw\t");
    KelPropertyValue v;
    ASSERT_TRUE(back.getProperties().get("p\xEF\xBF\xBD", v));
    EXPECT_EQ(v.getConstValue().getText(), "v\xEF\xBF\xBD\n\t");
    EXPECT_EQ(back.getEvent(1).getNames().getText(en, true), L"ev\xfffd");
}

// A save replaces the file where it lies: a name near the longest one the
// folder allows still saves, and a file reached through a symbolic link is
// replaced behind the link, which stays a link.
TEST_F(HostileFile, SaveKeepsLongNamesAndLinks) {
    // A plain description goes through the streaming writer; one of white
    // space with a line break goes through the document writer.
    for (const wchar_t* comment : {L"plain", L" \n "}) {
        SCOPED_TRACE(::testing::PrintToString(std::wstring(comment)));
        TempDir here;
        KelDatabaseInstance source("saved", 1);
        source.setName(getLanguageId("en"), L"saved");
        source.setComment(getLanguageId("en"), comment);
        const std::string longName = std::string(250, 'n') + ".zrk";
        source.setPath(here.file(longName));
        ASSERT_TRUE(KelWriteDatabaseDocument(source)) << ::testing::PrintToString(messenger.errors);
        KelDatabaseInstance back("", 2);
        EXPECT_TRUE(KelReadDatabaseContent(back, source.getPath()));

        const std::string real = here.write("real/base.zrk", "the old content");
        const std::string link = here.file("link.zrk");
        std::filesystem::create_symlink(real, link);
        source.setPath(link);
        ASSERT_TRUE(KelWriteDatabaseDocument(source)) << ::testing::PrintToString(messenger.errors);
        EXPECT_TRUE(std::filesystem::is_symlink(link));
        EXPECT_NE(slurp(real).find("uname=\"saved\""), std::string::npos);
        std::size_t files = 0;
        for (const auto& entry : std::filesystem::directory_iterator(here.file("real"))) {
            (void)entry;
            ++files;
        }
        EXPECT_EQ(files, 1u);
    }
}

// Ids over the whole unsigned range read back as written, each object and
// reference its own; an id that no store can hold refuses the file with a
// message naming it, rather than making two objects one.
TEST_F(HostileFile, IdsOfTheWholeRangeReadBackAsWritten) {
    KelDatabaseInstance source("db", 1);
    const std::uint32_t ids[] = {2147483647u, 2147483648u, 4294967294u, 4294967295u};
    for (std::uint32_t id : ids) {
        KelEvent event(id, 1);
        source.addEvent(event);
        KelObject* person = source.createObject(KelUIdent(1, KelLIdent(id, KelObjectKind::PERSON)));
        ASSERT_TRUE(person);
        source.addReference(person->getLid(),
                            KelReference("db", KelReference::EVENT, id, KelReference::LINK));
    }
    // With the largest id taken, a new object takes the lowest free one.
    KelObject* next = source.createObject(KelUIdent(1, KelLIdent(0, KelObjectKind::EVENT)));
    ASSERT_TRUE(next);
    EXPECT_EQ(next->getOid().getId(), 1u);

    KelDatabaseInstance back("db", 1);
    ASSERT_TRUE(roundTrip(source, back)) << ::testing::PrintToString(messenger.errors);
    EXPECT_EQ(back.getEvents().size(), 5u);
    for (std::uint32_t id : ids) {
        EXPECT_EQ(back.getEvents().count(id), 1u) << id;
        EXPECT_EQ(back.getObjectClass(KelClassId::PERSON).getObjectMap().count(id), 1u) << id;
        const auto& refs = back.getReferences(KelLIdent(id, KelObjectKind::PERSON));
        ASSERT_EQ(refs.size(), 1u) << id;
        EXPECT_EQ(refs.front().getId(), id);
    }

    // Beyond the range, an object is kept under a new id and a reference
    // names no object, never one that is there.
    ASSERT_TRUE(read(doc13("<group object-type-name=\"event\"><object id=\"4294967295\"/>"
                           "<object id=\"4294967296\"/><object id=\"99999999999\"/></group>"
                           "<group object-type-name=\"person\"><object id=\"1\"><dating/>"
                           "<reference id=\"4294967297\" type=\"event\"/>"
                           "<reference id=\"-2147483648\" type=\"event\"/>"
                           "<reference id=\"1e300\" type=\"event\"/></object></group>"),
                     "beyond the range"));
    EXPECT_EQ(db->getEvents().size(), 3u);
    EXPECT_EQ(db->getEvents().count(4294967295u), 1u);
    for (const KelReference& ref : db->getReferences(KelLIdent(1, KelObjectKind::PERSON)))
        EXPECT_EQ(ref.getId(), 0u);
}

// An id that is no plain number is no id: the object is kept under a new one
// rather than taking the place of the object its leading digits name.
TEST_F(HostileFile, MalformedIdsKeepEveryObject) {
    struct Case {
        const char* kind;
        const char* ids;
        std::size_t objects;
    } cases[] = {
        {"event", "<object id=\"1\"/><object id=\"1e10\"/>", 2},
        {"event", "<object id=\"7\"/><object id=\"7x\"/><object id=\"7.5\"/>", 3},
        {"event", "<object id=\"1\"/><object id=\"0\"/><object id=\"-1\"/><object id=\" 7 \"/>", 4},
        {"person", "<object id=\"4294967295\"/><object id=\"4294967296\"/><object id=\"1x\"/>", 3},
        {"location", "<object id=\"3\"/><object id=\"3e2\"/>", 2},
    };
    for (const Case& c : cases) {
        const std::string body =
            std::string("<group object-type-name=\"") + c.kind + "\">" + c.ids + "</group>";
        ASSERT_TRUE(read(doc13(body), body));
        EXPECT_EQ(objectCount(*db), c.objects) << body;
    }
    // Blanks around the digits are no fault.
    ASSERT_TRUE(read(doc13("<group object-type-name=\"event\"><object id=\" 7 \"/></group>"), "7"));
    EXPECT_EQ(db->getEvents().count(7), 1u);
}

// A name of millions of characters is built apart from the short ones; it
// reads back whole, also with a character outside the basic plane in it.
TEST_F(HostileFile, NamesOfMillionsOfCharactersReadBackWhole) {
    struct Case {
        const char* what;
        std::string utf8;
        std::wstring wide;
    };
    const Case cases[] = {
        {"plain", std::string(3000000, 'x') + "\xC3\xA9", std::wstring(3000000, L'x') + L"\u00E9"},
        {"outside the basic plane", std::string(2000000, 'y') + "\xF0\x9F\x98\x80z",
         std::wstring(2000000, L'y') + L"\U0001F600z"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(read(doc13("<group object-type-name=\"event\"><object id=\"1\"><name lg=\"en\" "
                               "val=\"" +
                               c.utf8 + "\"/></object></group>"),
                         c.what));
        ASSERT_EQ(db->getEvents().size(), 1u);
        const std::wstring_view name =
            db->getEvent(1).getNames().getText(getLanguageId("en"), true);
        EXPECT_EQ(name.size(), c.wide.size());
        EXPECT_TRUE(name == c.wide);
    }
}

// A start tag of far more attributes than any element has is refused as soon
// as it is met, with the line it starts on, on one thread and threaded: the
// XML library would compare each of its attributes with all before it. One
// at the bound is read.
TEST_F(HostileFile, AStartTagOfTooManyAttributesIsRefusedAtOnceWithItsLine) {
    struct Case {
        // Beside its id.
        int attributes;
        // Attributes per line of the tag; 0 for all on its first line.
        int perLine;
        bool threaded;
        bool refused;
    };
    const Case cases[] = {
        {300000, 0, false, true}, {300000, 0, true, true},  {1000000, 0, false, true},
        {1000000, 0, true, true}, {300000, 7, false, true}, {300000, 7, true, true},
        {999, 0, false, false},   {999, 3, true, false},
    };
    auto objects = [](int first) {
        std::string text;
        for (int id = first; id < first + 2000; ++id)
            text += "<object id=\"" + std::to_string(id) + "\"><name lg=\"en\" val=\"e" +
                    std::to_string(id) + "\"/></object>\n";
        return text;
    };
    for (const Case& c : cases) {
        const std::string what = std::to_string(c.attributes) + " attributes, " +
                                 std::to_string(c.perLine) + " a line" +
                                 (c.threaded ? ", threaded" : "");
        SCOPED_TRACE(what);
        // The tag starts on line 2004, after the head, the group and the
        // objects; some of its attributes have a quoted '>' or '=' in them.
        std::string tag = "<object id=\"9000\"";
        for (int a = 0; a < c.attributes; ++a) {
            if (c.perLine && a % c.perLine == 0) tag += "\n";
            tag += " a" + std::to_string(a) + (a % 100 == 0 ? "='>=\"'" : "=\"\"");
        }
        tag += "></object>\n";
        const std::string path =
            dir.write("many.zrk", doc13("<group object-type-name=\"event\">\n" + objects(1) + tag +
                                        objects(2001) + "</group>"));
        // In a child, so that a reading that takes minutes fails the test.
        EXPECT_TRUE(endsInTime(
            [&] {
                KelDatabaseScan::Options& options = KelDatabaseScan::defaults();
                options.threads = c.threaded ? 4 : 1;
                options.pieceBytes = 64u << 10;
                options.minBytes = 0;
                KelDatabaseInstance read("before", 1);
                RecordingMessenger messages;
                const bool ok = KelReadDatabaseContent(read, path);
                const std::string said = messages.errors.empty() ? "" : messages.errors[0];
                const bool expected =
                    c.refused ? !ok && isEmpty(read) && messages.errors.size() == 1 &&
                                    said.find("line 2004: ") != std::string::npos &&
                                    said.find("more than 1000 attributes") != std::string::npos
                              : ok && read.getEvents().size() == 4001 && messages.errors.empty();
                if (!expected)
                    std::fprintf(stderr, "%s: read %d, %zu events, %zu messages, the first: %s\n",
                                 what.c_str(), ok, read.getEvents().size(), messages.errors.size(),
                                 said.substr(0, 300).c_str());
                return expected;
            },
            60));
    }
}
