// The writer that streams from the model against the document writer: the
// same bytes for every part of the format and every kind of text.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>

#include <xercesc/dom/DOM.hpp>

#include "kel/gis/gisobj.h"
#include "kel/io/dbstream.h"
#include "kel/io/dbwrite.h"
#include "kel/lang/kmlstr.h"
#include "kel/model/dbinst.h"
#include "kel/model/kevent.h"
#include "kel/model/kfilter.h"
#include "kel/model/kind.h"
#include "kel/model/mobject.h"
#include "kel/model/propmgr.h"
#include "kel/model/workspace.h"
#include "kel/time/eventtime.h"
#include "kel/time/kcal.h"
#include "qycore/qyxml.h"
#include "support/recmessenger.h"
#include "support/sampledb.h"
#include "support/tempdir.h"

namespace {

// Binary mode turns off line-end translation, so carriage returns and line feeds reach the
// comparison as they stand in the file. A file that cannot be opened gives an empty string, not an
// error, so a caller that cares has to check that the file exists.
std::string readAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

using sampledb::at;
using sampledb::persistent;

// Every part of the format, with texts that need escapes in attributes
// and in element text.
void fill(KelDatabaseInstance& db) {
    const int fr = getLanguageId("fr");
    const int en = getLanguageId("en");
    // The name is set before anything else because the references added at the end of this
    // function are built from db.getName(). Setting it later would leave them with the earlier
    // name.
    db.setName("Base \"quotée\" & <co> 'x' \t tab\nline\rcr");
    db.setName(fr, L"La base > \"tout\" & <rien>\t\n\r");
    db.setName(en, L"\U0001F600 non-BMP, \u00a0nbsp, \u0085nel, \u007fdel");
    db.setComment(fr, L"Une base <avec> des \"guillemets\"\nsur deux lignes\r\net un CR & 'fin' >");
    // An empty description is set explicitly, which is not the same input as a language that was
    // given no description at all.
    db.setComment(en, L"");
    db.getProperties().add("creation date",
                           KelPropertyValue(QyValue("2026/01/02 03:04:05"), true, true, false));
    db.getProperties().add("author", persistent("Zoé <z@x> & \"co\"\n"));
    db.getProperties().add("copyright", persistent(""));
    db.getProperties().add("format", KelPropertyValue(QyValue("ZRK (1.3)"), true, false, false));

    // Every precision is paired with each mod from 1 to 11, which gives 9 × 11 = 99 events with
    // ids 1 to 99, well clear of events 500 and 501 made below.
    const int precisions[] = {0, 4, 5, 8, 13, 14, 21, 22, 23};
    const char* calendars[] = {"gregorian", "julian", "french", "indian"};
    std::uint32_t id = 1;
    for (int p : precisions)
        for (int mod = 1; mod <= 11; ++mod) {
            // The cast is unchecked and relies on createObject making a KelEvent for an id of kind
            // EVENT. The id++ here also means that the lines below see the next id: event 1 takes
            // calendars[2], "french", and event 2 is the first to be named, as "event 3".
            auto* e = static_cast<KelEvent*>(
                db.createObject(KelUIdent(db.getDbid(), KelLIdent(id++, KelObjectKind::EVENT))));
            e->setWhen(EventTime(at(p == 13 ? 18 : 1789, 16725909, p, mod, calendars[id % 4])));
            if (id % 3 == 0) e->setName(en, L"event " + std::to_wstring(id));
        }
    auto* range = static_cast<KelEvent*>(
        db.createObject(KelUIdent(db.getDbid(), KelLIdent(500, KelObjectKind::EVENT))));
    range->setWhen(
        EventTime(KelTimeInterval(at(-44, 0, 8), at(1453, 86400 * 140, 5, 2, "julian"))));
    // White space at the ends of a text, then a text of nothing but white space: neither may be
    // trimmed by one writer and kept by the other.
    range->setComment(en, L"  leading and trailing blanks  ");
    range->setComment(fr, L" \t ");
    range->setAutoSize(true, true);
    range->getProperties().add("class", persistent("life"));
    range->getProperties().add("sub-class", persistent("birth"));
    range->getProperties().add("hidden", KelPropertyValue(QyValue("x"), false, false, false));
    // Event 500 has the property with all flags false next to two others. Here it is the only one,
    // so the writers must also agree on an object whose property list holds nothing else.
    auto* hidden = static_cast<KelEvent*>(
        db.createObject(KelUIdent(db.getDbid(), KelLIdent(501, KelObjectKind::EVENT))));
    hidden->getProperties().add("hidden", KelPropertyValue(QyValue("x"), false, false, false));
    hidden->setAutoSize(true, false);

    auto* picture = new MObject(1, db.getDbid(), "/data/images/Fête & \"nationale\".jpg");
    picture->setName(fr, L"Fête");
    db.getMObjects().add(picture);
    db.getMObjects().add(new MObject(7, db.getDbid(), "./relative/pic.png"));
    // An entry with no object behind it: both writers meet a null pointer while they walk the
    // pictures and must still give the same bytes.
    db.getMObjects().getMObjects()[9] = nullptr;

    const sampledb::People people =
        sampledb::addPlaceAndPeople(db, L"[position] & <co>", "other \"base\" & co");
    KelObject* louis = people.louis;
    KelObject* marie = people.marie;
    KelObject* work = people.work;

    // The relation id is set by hand to 1, in contrast to the next reference, whose relation id
    // leads nowhere.
    KelReference toMarie(db.getName(), KelReference::PERSON, 2, KelReference::LINK);
    toMarie.setRelId(1);
    db.addReference(louis->getLid(), toMarie);
    KelReference dangling(db.getName(), KelReference::PERSON, 1, KelReference::LINK);
    dangling.setRelId(77);  // no such relation object: no "oid"
    db.addReference(marie->getLid(), dangling);
    // From here on the references carry no explicit relation id. They vary the kind of the target,
    // LINK against AGG, and the database named: this one, another one, or an empty name. Event 500
    // is the range made above.
    db.addReference(louis->getLid(),
                    KelReference(db.getName(), KelReference::EVENT, 500, KelReference::AGG));
    db.addReference(louis->getLid(),
                    KelReference(db.getName(), KelReference::MOBJ, 1, KelReference::LINK));
    db.addReference(louis->getLid(),
                    KelReference("other \"base\" & co", KelReference::WORK, 5, KelReference::LINK));
    db.addReference(louis->getLid(), KelReference("", KelReference::WORK, 6, KelReference::LINK));
    db.addReference(work->getLid(),
                    KelReference(db.getName(), KelReference::PERSON, 1, KelReference::AGG));
}

// Many objects of the same shape, as a benchmark generates them.
void generate(KelDatabaseInstance& db, std::uint32_t n) {
    // Makes n events and n persons with the same ids 1 to n, then the references between them.
    // With n = 0 neither loop runs, so the remainders by n below are never taken.
    const int fr = getLanguageId("fr");
    const int en = getLanguageId("en");
    for (std::uint32_t i = 1; i <= n; ++i) {
        auto* e = static_cast<KelEvent*>(
            db.createObject(KelUIdent(db.getDbid(), KelLIdent(i, KelObjectKind::EVENT))));
        e->setName(fr, L"Événement n° " + std::to_wstring(i));
        e->setName(en, L"Event & " + std::to_wstring(i));
        // The first argument of the end is one more than that of the start, so the interval runs
        // forward: i = 300 gives 1300 and 1301.
        e->setWhen(EventTime(KelTimeInterval(at(1000 + int(i % 1000), i * 1000, 8),
                                             at(1001 + int(i % 1000), 0, 4, 2))));
        e->setComment(en, L"A description of the event, with <markup> & an accent: é.");
        e->getProperties().add("class", persistent("life"));
        KelObject* p =
            db.createObject(KelUIdent(db.getDbid(), KelLIdent(i, KelObjectKind::PERSON)));
        p->setName(fr, L"Personne " + std::to_wstring(i));
        p->setWhen(EventTime(at(1700 + int(i % 300), 0, 4)));
    }
    // A second loop, because references point ahead: person 1 refers to person 2, which does not
    // exist yet while the first loop is at 1.
    for (std::uint32_t i = 1; i <= n; ++i) {
        const KelLIdent person(i, KelObjectKind::PERSON);
        db.addReference(person,
                        KelReference(db.getName(), KelReference::EVENT, i, KelReference::LINK));
        // The persons form a ring: with n = 300, person 1 refers to 2 and person 300 gets 300 %
        // 300 + 1 = 1. With n = 1 the person refers to itself.
        db.addReference(person, KelReference(db.getName(), KelReference::PERSON, i % n + 1,
                                             KelReference::LINK));
        // Spreads the persons over the events out of order: with n = 300, person 1 goes to event 8
        // and person 43 to 301 % 300 + 1 = 2. As 7 and 300 share no factor, each event then gets
        // exactly one person.
        db.addReference(KelLIdent((i * 7) % n + 1, KelObjectKind::EVENT),
                        KelReference(db.getName(), KelReference::PERSON, i, KelReference::AGG));
    }
}

// A database workspace with views of several kinds, profiles, skins and
// filters of every pattern kind.
void workspace(KelDatabaseInstance& db) {
    KelWorkspace& ws = db.getWorkspace();
    // Timeline entries as the reader makes them (addView would also make
    // an event cache).
    auto timeline = [&ws](int number) -> KelWorkspaceView& {
        // The lookup by key creates the entry when it is absent, and the lambda returns a
        // reference to it, so the settings made by the caller go into the workspace itself.
        KelWorkspaceView& view = ws.getViews()["evv"][number];
        view.setType("evv");
        view.setName("Ligne " + std::to_string(number));
        return view;
    };
    KelWorkspaceView& evv = timeline(0);
    evv.setGeometry(-5, 10, 640, 480);
    // This filter name ties the workspace together: the view property, the skins and the profile
    // use it, and the filter is registered under it at the end. The test also searches the output
    // for its escaped form, so a change here has to be made there too.
    evv.setProperty("filter", QyValue("Guerres & \"co\""));
    evv.getObjectSkins().setColor(1, GColor(10, 20, 30));
    evv.addSkin("Guerres & \"co\"", GColor(255, 0, 0));
    timeline(3).setWindowState(2);
    ws.addView("htv", 0).setProperty("url", QyValue("file:///tmp/a b.htm"));
    ws.addView("gev", 1).setHidden(true);
    ws.addProfile("evv", L"Sombre <nuit>").addSkin("Guerres & \"co\"", GColor(9, 9, 9));
    // The criteria below cover a text pattern, two dates (one of them in the Julian calendar) and
    // an object identifier.
    auto filter = std::make_shared<KelOFilter>(true, false);
    filter->addCriterion(KelBasicFilter::create(
        "childs", "event.name", KelOperation::byName("like-ic"), KelPattern("*guerre* & <paix>")));
    KelPattern date;
    date.setDate(at(1001, 0, 14, 2));
    filter->addCriterion(
        KelBasicFilter::create("strict", "event.date.first", KelOperation::byName("after"), date));
    date.setDate(at(1500, 86400 * 59, 8, 6, "julian"));
    filter->addCriterion(
        KelBasicFilter::create("strict", "event.date.last", KelOperation::byName("before"), date));
    KelPattern place;
    place.setUIdent(KelUIdent(1, KelLIdent(3, KelObjectKind::LOCATION)));
    filter->addCriterion(
        KelBasicFilter::create("strict", "event.location", KelOperation::byName("located"), place));
    ws.setFilter("Guerres & \"co\"", filter);
    // A filter without criteria and with both flags opposite to the first one. The space after
    // \x01 matters: a hex escape takes in every hex digit that follows, and the "c" of "character"
    // is one.
    ws.setFilter("Control \x01 character", std::make_shared<KelOFilter>(false, true));
}

// GoogleTest builds a new fixture for each test, so each test starts with its own folder and
// messenger. Within one test, the cases share both: files are overwritten and reported errors add
// up.
class StreamWriter : public ::testing::Test {
protected:
    void SetUp() override {
        KelPropertyManager::instance()->load(std::string(KEL_DATA_HOME) + "/config/properties.xml");
    }

    // What the document writer makes of the database.
    std::string documentBytes(const KelDatabaseInstance& db) {
        // A Xerces document is given back with release(), not with delete, hence the deleter of
        // its own.
        std::unique_ptr<xercesc::DOMDocument, void (*)(xercesc::DOMDocument*)> doc(
            KelBuildDatabaseDocument(db), [](xercesc::DOMDocument* d) {
                if (d) d->release();
            });
        EXPECT_TRUE(doc);
        // EXPECT_TRUE only records the failure and ASSERT_TRUE cannot be used in a function that
        // returns a value, so the early return is what keeps a null document from being saved.
        if (!doc) return {};
        const std::string path = dir.file("document.zrk");
        std::string error;
        EXPECT_TRUE(QyXml::saveDocument(doc.get(), path, error)) << error;
        return readAll(path);
    }

    // Removes the previous output first, so that a run which writes no file gives empty bytes and
    // not those of the case before. A failed run is recorded here as a test failure, so a test
    // that expects FAILED has to call the writer directly.
    KelStreamResult stream(const KelDatabaseInstance& db, std::string& bytes) {
        const std::string path = dir.file("stream.zrk");
        std::filesystem::remove(path);
        std::string error;
        const KelStreamResult result = KelStreamDatabaseDocument(db, path, error);
        EXPECT_NE(result, KelStreamResult::FAILED) << error;
        bytes = std::filesystem::exists(path) ? readAll(path) : std::string();
        return result;
    }

    // Only the target (or nothing) is left in the folder.
    int filesInFolder() const {
        // Counts direct entries of any sort, so a leftover subfolder counts as well as a leftover
        // file.
        int files = 0;
        for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
            (void)entry;
            ++files;
        }
        return files;
    }

    TempDir dir;
    RecordingMessenger messenger;
};

// Each case gets a new database, which is streamed, written through a document and saved; the
// three outputs must be equal. The messenger is checked once at the end, so an error reported in
// any case fails the test.
TEST_F(StreamWriter, SameBytesAsTheDocumentWriter) {
    struct Case {
        const char* what;
        std::function<void(KelDatabaseInstance&)> build;
    } cases[] = {
        {"new database", [](KelDatabaseInstance&) {}},
        {"every part and escape", fill},
        {"generated", [](KelDatabaseInstance& db) { generate(db, 300); }},
        {"workspace", workspace},
        {"every part and a workspace",
         [](KelDatabaseInstance& db) {
             fill(db);
             workspace(db);
         }},
    };
    for (const Case& c : cases) {
        KelDatabaseInstance db("base & \"co\"", 1);
        c.build(db);
        std::string streamed;
        // Stops the whole test, since there would be nothing to compare; a difference in bytes
        // only fails its case and lets the others run.
        ASSERT_EQ(stream(db, streamed), KelStreamResult::WRITTEN) << c.what;
        EXPECT_EQ(streamed, documentBytes(db)) << c.what;
        // Equal bytes would also come from two writers that both leave the filters out, so this
        // looks for the filter itself, with & and the quotes escaped as the attribute needs.
        if (!db.getWorkspace().getFilters().empty()) {
            EXPECT_NE(streamed.find("<filter name=\"Guerres &amp; &quot;co&quot;\""),
                      std::string::npos)
                << c.what;
        }
        // Written through the save as well.
        db.setPath(dir.file("saved.zrk"));
        ASSERT_TRUE(KelWriteDatabaseDocument(db)) << c.what;
        EXPECT_EQ(readAll(db.getPath()), streamed) << c.what;
    }
    EXPECT_TRUE(messenger.errors.empty()) << ::testing::PrintToString(messenger.errors);
}

// Texts that the library lays out or checks by rules of its own (white
// space with a line break changes the indent of the next tag, a carriage
// return after a line feed counting as a blank there; characters
// XML cannot hold become U+FFFD) are written where they stand, with the
// document writer's bytes, wherever they are in the file.
TEST_F(StreamWriter, UnusualTextsAreWrittenWhereTheyStand) {
    // Apart from the white space there are values XML cannot hold: a control character, a lone
    // surrogate, U+FFFE, and 0x110000, one past the last code point 0x10FFFF. That last literal
    // needs a wchar_t wider than 16 bits.
    const std::wstring texts[] = {
        L" \n ",   L"\n",       L"\r",         L"\r\n",     L"\t\n\t",          L"\n  ",
        L"\n   ",  L"\n     ",  L"\n        ", L"\r ",      L" \n    \n      ", L"\n x",
        L"a\x01z", L"a\xD800z", L"a\xFFFEz",   L"\x110000", L"\x01\n  ",        L"\n\r",
        L"\n \r ", L"\r\n\r",   L"\n\r\r  ",   L"\r \r",
    };
    // Byte strings for the narrow interfaces: some are not well-formed UTF-8, others are but hold
    // a character that XML excludes.
    const std::string narrow[] = {
        "a\xC3(z", "\xED\xA0\x80", "\xF4\x90\x80\x80", "\xC0\xAF",
        "\x01",    "\xE2\x82",     "\xEF\xBF\xBE",     "\x01\xC3",
    };
    const int en = getLanguageId("en");
    const int fr = getLanguageId("fr");
    // Where a text goes: the next tag after it differs in each place.
    struct Place {
        const char* what;
        std::function<void(KelDatabaseInstance&, const std::wstring&)> put;
    } places[] = {
        {"database description alone",
         [&](KelDatabaseInstance& db, const std::wstring& t) { db.setComment(en, t); }},
        {"database name and description before the groups",
         [&](KelDatabaseInstance& db, const std::wstring& t) {
             // fill() sets the English name and description itself, so it has to run before the
             // text is put in, or it would overwrite it.
             fill(db);
             db.setName(en, t);
             db.setComment(en, t);
         }},
        {"two descriptions of an event with properties after them",
         [&](KelDatabaseInstance& db, const std::wstring& t) {
             fill(db);
             // Event 500 comes from fill() and the result is used without a null check, so the id
             // here must stay in step with the one there.
             auto* e = db.getObject(KelUIdent(db.getDbid(), KelLIdent(500, KelObjectKind::EVENT)));
             e->setComment(en, t);
             e->setComment(fr, t);
             e->setName(en, t);
         }},
        {"description of a person with references after it",
         [&](KelDatabaseInstance& db, const std::wstring& t) {
             fill(db);
             db.getObject(KelUIdent(db.getDbid(), KelLIdent(1, KelObjectKind::PERSON)))
                 ->setComment(en, t);
         }},
        {"description of the last object before the embedded elements",
         [&](KelDatabaseInstance& db, const std::wstring& t) {
             fill(db);
             workspace(db);
             db.createObject(KelUIdent(db.getDbid(), KelLIdent(9, KelObjectKind::WORK)))
                 ->setComment(en, t);
         }},
    };
    // Five places by 22 texts, each with a new database, so no text is influenced by the one
    // before.
    for (const Place& place : places)
        for (const std::wstring& text : texts) {
            // PrintToString shows control characters and blanks in a readable form; printed raw,
            // most of these texts would be invisible in a failure message.
            const std::string what = std::string(place.what) + " " + ::testing::PrintToString(text);
            KelDatabaseInstance db("u", 1);
            place.put(db, text);
            std::string streamed;
            ASSERT_EQ(stream(db, streamed), KelStreamResult::WRITTEN) << what;
            EXPECT_EQ(streamed, documentBytes(db)) << what;
        }
    for (const std::string& text : narrow) {
        const std::string what = ::testing::PrintToString(text);
        KelDatabaseInstance db("u" + text, 1);
        fill(db);
        db.getProperties().add("p", persistent(text));
        // fill() has already given event 500 a "class", so this add meets an existing property of
        // the same name.
        db.getObject(KelUIdent(db.getDbid(), KelLIdent(500, KelObjectKind::EVENT)))
            ->getProperties()
            .add("class", persistent(text));
        std::string streamed;
        ASSERT_EQ(stream(db, streamed), KelStreamResult::WRITTEN) << what;
        EXPECT_EQ(streamed, documentBytes(db)) << what;
    }
    // Through the save as well, with nothing reported.
    KelDatabaseInstance db("u", 1);
    fill(db);
    db.setComment(en, L" \n\x01 ");
    db.getObject(KelUIdent(db.getDbid(), KelLIdent(1, KelObjectKind::PERSON)))
        ->setComment(en, L"\n   ");
    db.setPath(dir.file("saved.zrk"));
    ASSERT_TRUE(KelWriteDatabaseDocument(db));
    EXPECT_EQ(readAll(db.getPath()), documentBytes(db));
    EXPECT_TRUE(messenger.errors.empty()) << ::testing::PrintToString(messenger.errors);
}

TEST_F(StreamWriter, ObjectWithoutIdIsReportedOnce) {
    KelDatabaseInstance db("x", 1);
    // Put straight into the map under key 0, past createObject, to get an object whose identifier
    // counts as undefined when the database is written.
    db.getObjectClass(KelClassId::WORK).getObjectMap()[0] =
        new KelObject(0, KelUIdent(1, KelLIdent(0, KelObjectKind::WORK)));
    // With a text for the document writer later in the file as well.
    for (bool unusual : {false, true}) {
        if (unusual)
            db.createObject(KelUIdent(1, KelLIdent(1, KelObjectKind::RELATION)))
                ->setComment(getLanguageId("en"), L"\n");
        // Cleared in each round because the comparison at the end of the round runs the document
        // writer, and whatever that reports must not count for the next save.
        messenger.errors.clear();
        db.setPath(dir.file("x.zrk"));
        ASSERT_TRUE(KelWriteDatabaseDocument(db));
        // Compares the whole list, so a second copy of the message fails as surely as a missing
        // one.
        EXPECT_EQ(messenger.errors,
                  std::vector<std::string>{
                      "KelWriteObjectElements: Undefined object identifier. Skip the object."})
            << unusual;
        EXPECT_EQ(readAll(db.getPath()), documentBytes(db)) << unusual;
    }
}

TEST_F(StreamWriter, FailureLeavesNothing) {
    KelDatabaseInstance db("x", 1);
    std::string error;
    // The folder "missing" is not there, so the target cannot be created. The writer is called
    // directly because the fixture's stream() treats FAILED as an error.
    EXPECT_EQ(KelStreamDatabaseDocument(db, dir.file("missing/x.zrk"), error),
              KelStreamResult::FAILED);
    EXPECT_FALSE(error.empty());
    // Zero entries means that neither a partial file nor a newly made "missing" folder stays
    // behind.
    EXPECT_EQ(filesInFolder(), 0);
}

}  // namespace
