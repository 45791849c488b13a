/*
 * Saves sample databases, reads them back and compares the bytes, the model and the messages, then
 * checks what failed and killed saves leave on disk. The fill function builds a database whose ids
 * and order of references the round-trip test relies on, so the two change together. The fixture
 * loads the property definitions before each test and supplies a temporary folder and a messenger
 * that records errors. A database needs its path set before it is written, and recorded errors
 * pile up within a test until it clears them.
 */
#include <gtest/gtest.h>

#include <csignal>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "kel/gis/gisobj.h"
#include "kel/gis/gisxml.h"
#include "kel/model/propfile.h"
#include "kel/io/dbread.h"
#include "kel/io/dbwrite.h"
#include "kel/io/repository.h"
#include "kel/lang/kmlstr.h"
#include "kel/model/dbinst.h"
#include "kel/model/kevent.h"
#include "kel/model/kind.h"
#include "kel/model/mobject.h"
#include "kel/model/propmgr.h"
#include "kel/time/eventtime.h"
#include "kel/time/kcal.h"
#include "support/killedsaves.h"
#include "support/recmessenger.h"
#include "support/sampledb.h"
#include "support/tempdir.h"
#include "qycore/qysafefile.h"

namespace {

using sampledb::at;
using sampledb::persistent;

// A database with something of every part of the format.
void fill(KelDatabaseInstance& db) {
    const int fr = getLanguageId("fr");
    const int en = getLanguageId("en");
    const int de = getLanguageId("de");
    db.setName("Révolution");
    db.setName(fr, L"La Révolution");
    db.setName(en, L"The Revolution & co");
    db.setComment(fr, L"Une base <avec> des \"guillemets\"\nsur deux lignes");
    db.getProperties().add("creation date",
                           KelPropertyValue(QyValue("2026/01/02 03:04:05"), true, true, false));
    db.getProperties().add("author", persistent("Zoé"));
    db.getProperties().add("version", persistent("2"));
    db.getProperties().add("copyright", persistent(""));
    db.getProperties().add("format", KelPropertyValue(QyValue("ZRK (1.3)"), true, false, false));

    // Events: every precision, qualifier and calendar; points and ranges.
    const int precisions[] = {4, 5, 8, 13, 14, 21, 22, 23, 0};
    const char* calendars[] = {"gregorian", "julian", "french", "indian"};
    // Nine precisions with ten modifiers each give 90 events with the ids 1 to 90, clear of 500
    // and 501 below.
    std::uint32_t id = 1;
    for (int p : precisions) {
        for (int mod = 1; mod <= 11; ++mod) {
            if (mod == 8) continue;  // "still running" reads back as the present moment
            KelEvent* e = static_cast<KelEvent*>(
                db.createObject(KelUIdent(db.getDbid(), KelLIdent(id++, KelObjectKind::EVENT))));
            // The id was already raised when the object was created, so calendar and name use the
            // next one: the first event has id 1, the name "event 2" and calendar (2 + 1) % 4 = 3,
            // "indian".
            const char* cal = calendars[(id + mod) % 4];
            const int year = p == 13 ? 18 : 1789;
            e->setWhen(EventTime(at(year, 16725909, p, mod, cal)));
            e->setName(en, L"event " + std::to_wstring(id));
        }
    }
    KelEvent* range = static_cast<KelEvent*>(
        db.createObject(KelUIdent(db.getDbid(), KelLIdent(500, KelObjectKind::EVENT))));
    // The two ends differ in precision and only the second names a calendar, so an end that took
    // over the settings of the other would show.
    range->setWhen(
        EventTime(KelTimeInterval(at(-44, 0, 8), at(1453, 86400 * 140, 5, 2, "julian"))));
    range->setName(de, L"Straße \u65e5\u672c");
    range->setComment(en, L"a & b < c");
    range->setAutoSize(true, true);
    range->getProperties().add("class", persistent("life"));
    range->getProperties().add("sub-class", persistent("birth"));
    // With all three flags false this property must not come back; the round-trip test expects it
    // to be missing.
    range->getProperties().add("hidden", KelPropertyValue(QyValue("x"), false, false, false));
    KelEvent* autoOnly = static_cast<KelEvent*>(
        db.createObject(KelUIdent(db.getDbid(), KelLIdent(501, KelObjectKind::EVENT))));
    // The counterpart of event 500: auto-size without the links, so that the two flags are saved
    // apart.
    autoOnly->setAutoSize(true, false);

    // Pictures.
    auto* picture = new MObject(1, db.getDbid(), "/data/images/Fête nationale.jpg");
    picture->setName(fr, L"Fête");
    db.getMObjects().add(picture);
    // A relative path beside the absolute one above; both have to pass through the file.
    db.getMObjects().add(new MObject(7, db.getDbid(), "./relative/pic.png"));

    // A location with a position, through a manifold of its own; persons,
    // works and relations with references of both kinds.
    const sampledb::People people = sampledb::addPlaceAndPeople(db, L"[position]", "other base");
    // The round-trip test finds this object again as person 1 and expects exactly the five
    // references added below.
    KelObject* louis = people.louis;
    KelObject* work = people.work;

    // The order of the five references counts: the test expects the first to have relation id 1,
    // the second to be an aggregation and the last to name "other base".
    KelReference toMarie(db.getName(), KelReference::PERSON, 2, KelReference::LINK);
    toMarie.setRelId(1);
    db.addReference(louis->getLid(), toMarie);
    db.addReference(louis->getLid(),
                    KelReference(db.getName(), KelReference::EVENT, 500, KelReference::AGG));
    db.addReference(louis->getLid(),
                    KelReference(db.getName(), KelReference::LOC, 3, KelReference::LINK));
    db.addReference(louis->getLid(),
                    KelReference(db.getName(), KelReference::MOBJ, 1, KelReference::LINK));
    db.addReference(louis->getLid(),
                    KelReference("other base", KelReference::WORK, 5, KelReference::LINK));
    // Points back at louis, who already refers to event 500, so the file holds references in both
    // directions between the same two objects.
    db.addReference(KelLIdent(500, KelObjectKind::EVENT),
                    KelReference(db.getName(), KelReference::PERSON, 1, KelReference::LINK));
    db.addReference(work->getLid(),
                    KelReference(db.getName(), KelReference::PERSON, 1, KelReference::AGG));
}

class DatabaseFile : public ::testing::Test {
protected:
    void SetUp() override {
        // The manager is one instance for the whole process, so what is loaded here is still there
        // for code that runs later.
        KelPropertyManager::instance()->load(std::string(KEL_DATA_HOME) + "/config/properties.xml");
    }

    // Reads a file as the repository does: the content, then the shapes.
    bool read(KelDatabaseInstance& db, const std::string& path) {
        // Two passes over the same file; the shapes are not tried when the content was refused.
        if (!KelReadDatabaseContent(db, path)) return false;
        return db.getGis().read(path);
    }

    static bool isEmpty(const KelDatabaseInstance& db) {
        std::size_t objects = 0;
        for (const auto& [id, objectClass] : db.getClasses())
            objects += objectClass.getObjectMap().size();
        return db.getEvents().empty() && db.getLocations().getLocations().empty() &&
               db.getMObjects().getMObjects().empty() && objects == 0 &&
               db.getProperties().getMap().empty() && db.getNames().getTexts().empty() &&
               db.getReferenceTable().empty() && !db.isModified();
    }

    TempDir dir;
    // Records the errors in order. Tests that expect an exact number of messages from a later step
    // clear it first.
    RecordingMessenger messenger;
};

}  // namespace

// Write, read into a fresh database, write again and compare. Equal bytes prove that the second
// trip lost nothing, but not that the first write was complete, which is why the model is checked
// as well.
TEST_F(DatabaseFile, RoundTripIsByteForByte) {
    KelDatabaseInstance db("Révolution", 1);
    fill(db);
    db.setPath(dir.file("première base.zrk"));
    ASSERT_TRUE(KelWriteDatabaseDocument(db)) << ::testing::PrintToString(messenger.errors);
    const std::string first = readFile(db.getPath());

    // Starts with another name and database id, so that a match has to come from the file.
    KelDatabaseInstance back("", 2);
    ASSERT_TRUE(read(back, db.getPath())) << ::testing::PrintToString(messenger.errors);
    back.setPath(dir.file("second.zrk"));
    ASSERT_TRUE(KelWriteDatabaseDocument(back));
    const std::string second = readFile(back.getPath());
    // Compared as a bool so that a mismatch does not print both files in full.
    EXPECT_TRUE(first == second) << "see " << dir.file("first.zrk") << " and second.zrk";
    // Setting KEL_KEEP in the environment keeps both versions outside the temporary folder, which
    // would otherwise be the only place they lie.
    if (first != second && std::getenv("KEL_KEEP")) {
        writeFile("/tmp/rt-first.zrk", first);
        writeFile("/tmp/rt-second.zrk", second);
    }
    EXPECT_TRUE(messenger.errors.empty()) << ::testing::PrintToString(messenger.errors);

    // Read in one pass, the shapes and the definitions by delegates of the
    // content reader: the same database.
    {
        KelDatabaseInstance once("", 3);
        // A separate manager, so that a definition found in it can only have come through the
        // delegate and not from the instance loaded in SetUp.
        KelPropertyManager definitions;
        GISReadHandler10 shapes(once.getGis(), nullptr);
        KelPropertyManagerHandler defs(&definitions, nullptr);
        KelDatabaseHandlerFactory factory;
        // Delegates are chosen by element name. The handlers point into the database and the
        // manager above, and all of them have to live until the read is over.
        factory.setDelegate(u"gis", &shapes);
        factory.setDelegate(u"property-manager", &defs);
        ASSERT_TRUE(KelReadDatabaseContent(once, db.getPath(), factory, nullptr));
        once.setPath(dir.file("third.zrk"));
        ASSERT_TRUE(KelWriteDatabaseDocument(once));
        // The shapes are part of the bytes, so equality also shows that the "gis" delegate filled
        // them in.
        EXPECT_TRUE(first == readFile(once.getPath()));
        EXPECT_NE(definitions.getPropertyTable().find("class"), nullptr);
    }

    // What came back, in the model.
    EXPECT_EQ(back.getName(), "Révolution");
    EXPECT_EQ(back.getNames().getText(getLanguageId("en"), true), L"The Revolution & co");
    EXPECT_EQ(back.getComments().getText(getLanguageId("fr"), true),
              L"Une base <avec> des \"guillemets\"\nsur deux lignes");
    EXPECT_EQ(back.getEvents().size(), db.getEvents().size());
    const KelEvent& range = back.getEvent(500);
    EXPECT_EQ(range.getWhen().getCount(), 2);
    EXPECT_EQ(range.getWhen().at(1).getCalendar()->getKey(), "julian");
    EXPECT_TRUE(range.isAutoSize());
    EXPECT_TRUE(range.isAutoSizeWithLinks());
    EXPECT_EQ(range.getNames().getText(getLanguageId("de"), true), L"Straße \u65e5\u672c");
    EXPECT_FALSE(range.getProperties().contains("hidden"));
    KelPropertyValue ftype;
    ASSERT_TRUE(back.getLocations().find(3)->getProperties().get("location.ftype", ftype));
    EXPECT_TRUE(ftype.isInternal());
    EXPECT_EQ(back.getMObjects().getMObjects().at(1)->getUrl(false),
              db.getMObjects().getMObjects().at(1)->getUrl(false));
    const KelReferenceList& refs = back.getReferences(KelLIdent(1, KelObjectKind::PERSON));
    ASSERT_EQ(refs.size(), 5u);
    EXPECT_EQ(refs.front().getRelId(), 1u);
    EXPECT_TRUE(std::next(refs.begin())->isAggregation());
    EXPECT_EQ(refs.back().getDbName(), "other base");
    const KelObject* marriage =
        back.getObjectClass(KelClassId::RELATION).find(KelLIdent(1, KelObjectKind::RELATION));
    ASSERT_NE(marriage, nullptr);
    EXPECT_EQ(marriage->getLink().getId(), 2u);
    const KelObject* other =
        back.getObjectClass(KelClassId::PERSON).find(KelLIdent(3, KelObjectKind::PERSON));
    ASSERT_NE(other, nullptr);
    // This person refers to an object of another database, so both the flag and the name of that
    // database have to come back.
    EXPECT_TRUE(other->isReference());
    EXPECT_EQ(other->getLinkDbName(), "other base");
    EXPECT_EQ(back.getGis().getManifolds().size(), 1u);

    // The property definitions that the objects use travel with the file.
    KelPropertyManager definitions;
    // Loads the database file itself as a source of definitions.
    ASSERT_TRUE(definitions.load(db.getPath()));
    const KelPropertyDefinition* cls = definitions.getPropertyTable().find("class");
    ASSERT_NE(cls, nullptr);
    // The test takes 0 as the answer for a value that is not defined.
    EXPECT_NE(cls->findValueIdByName("life"), 0);
    EXPECT_NE(cls->findValueIdByName("civil"), 0);
}

TEST_F(DatabaseFile, NewDatabaseHasClassGroupsAndEmbeddedElements) {
    KelDatabaseInstance db("new", 1);
    db.setPath(dir.file("new.zrk"));
    ASSERT_TRUE(KelWriteDatabaseDocument(db));
    const std::string text = readFile(db.getPath());
    // Calling rfind with position 0 can match only at the very start, so this tests a prefix.
    EXPECT_EQ(text.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"no\" ?>", 0), 0u)
        << text;
    for (const char* part :
         {"<group object-type-name=\"person\"/>", "<group object-type-name=\"work\"/>",
          "<group object-type-name=\"relation\"/>", "<gis ",
          "<property-manager version=\"1.1.1.2\"/>", "<workspace>", "<databases/>", "<filters/>",
          "version=\"1.3\"", "zo-rak-version=\"1.1.1.2\""})
        EXPECT_NE(text.find(part), std::string::npos) << part << "\n" << text;
    // An empty database gets empty groups for persons, works and relations, but none for events.
    EXPECT_EQ(text.find("object-type-name=\"event\""), std::string::npos);
}

TEST_F(DatabaseFile, ObjectWithoutIdIsLeftOutAndNullPicturesSkipped) {
    KelDatabaseInstance db("x", 1);
    // Put into the map directly to get an entry without a picture.
    db.getMObjects().getMObjects()[4] = nullptr;
    KelObject* p = db.createObject(KelUIdent(1, KelLIdent(1, KelObjectKind::PERSON)));
    p->setName(getLanguageId("en"), L"kept");
    // An object stored under id 0 by hand.
    db.getObjectClass(KelClassId::WORK).getObjectMap()[0] =
        new KelObject(0, KelUIdent(1, KelLIdent(0, KelObjectKind::WORK)));
    db.setPath(dir.file("x.zrk"));
    ASSERT_TRUE(KelWriteDatabaseDocument(db));
    // The single message is for the object with id 0; the null picture is passed over silently.
    // Neither makes the save fail.
    ASSERT_EQ(messenger.errors.size(), 1u);
    EXPECT_EQ(messenger.errors[0],
              "KelWriteObjectElements: Undefined object identifier. Skip the object.");
    const std::string text = readFile(db.getPath());
    EXPECT_NE(text.find("kept"), std::string::npos);
    EXPECT_EQ(text.find("<object id=\"0\""), std::string::npos);
}

TEST_F(DatabaseFile, FailedWriteKeepsTheOldFile) {
    KelDatabaseInstance db("x", 1);
    fill(db);
    // The target of the full-disk and archive steps further down, which must leave these bytes
    // alone.
    const std::string old = dir.write("old.zrk", "the old content");
    const std::string readOnly = dir.write("ro/x.zrk", "read-only");
    ::chmod(readOnly.c_str(), 0444);
    // The user is told the file and the system's reason.
    struct Case {
        const char* what;
        std::string path;
        // Compared as the start of the system's text. Left empty for the /proc case, where just
        // the part up to the path and colon is checked.
        const char* reason;
    } cases[] = {
        {"missing folder", dir.file("no such folder/x.zrk"), "No such file or directory"},
        {"target is a folder", dir.str(), "Is a directory"},
        {"folder without write access", "/proc/self/x.zrk", ""},
        {"file without write permission", readOnly, "Permission denied"},
    };
    for (const Case& c : cases) {
        // Makes the count of one below belong to this case alone.
        messenger.errors.clear();
        db.setPath(c.path);
        EXPECT_FALSE(KelWriteDatabaseDocument(db)) << c.what;
        ASSERT_EQ(messenger.errors.size(), 1u) << c.what;
        EXPECT_EQ(messenger.errors[0].rfind(
                      "An error occurred creating the document " + c.path + ": " + c.reason, 0),
                  0u)
            << c.what << ": " << messenger.errors[0];
    }
    EXPECT_EQ(readFile(readOnly), "read-only");
    // Removed so that the count at the end sees nothing but old.zrk.
    std::filesystem::remove_all(dir.file("ro"));
    // A disk that fills up during the write.
    db.setPath(old);
    // Going over the file size limit raises SIGXFSZ, which by default ends the process. Ignored,
    // it lets the write fail with an error instead, much as on a full disk.
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit saved{};
    getrlimit(RLIMIT_FSIZE, &saved);
    rlimit small = saved;
    // Only the soft limit is lowered, so it can be raised again afterwards. The sample database
    // needs more than 1000 bytes.
    small.rlim_cur = 1000;
    setrlimit(RLIMIT_FSIZE, &small);
    messenger.errors.clear();
    // The result is kept and the limit restored before anything is checked, so that the limit
    // cannot hit the test's own output.
    const bool written = KelWriteDatabaseDocument(db);
    setrlimit(RLIMIT_FSIZE, &saved);
    EXPECT_FALSE(written);
    EXPECT_EQ(messenger.errors,
              std::vector<std::string>{"An error occurred creating the document " + old +
                                       ": File too large"});
    EXPECT_EQ(readFile(old), "the old content");
    // An archive is refused.
    EXPECT_FALSE(KelWriteDatabaseDocument(db, &db));
    EXPECT_EQ(readFile(old), "the old content");
    // Nothing is left behind but the old file.
    int files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
        (void)entry;
        ++files;
    }
    EXPECT_EQ(files, 1);
}

// What saves of a database left when they were killed is gone once the
// database is opened again; the file itself and other files stay.
TEST_F(DatabaseFile, OpeningRemovesWhatKilledSavesLeft) {
    KelDatabaseInstance db("x", 1);
    fill(db);
    db.setPath(dir.file("x.zrk"));
    ASSERT_TRUE(KelWriteDatabaseDocument(db));
    const std::string saved = readFile(db.getPath());
    // Begins with ".kel" and ends in ".tmp" like a leftover, but must survive the clean-up.
    const std::string other = dir.write(".kelnot_ours.tmp", "kept");
    killedSaves(db.getPath(), 2);
    auto temporaries = [&] {
        int n = 0;
        // Counts every name that starts with ".kel", which includes the file that has to stay.
        for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
            n += entry.path().filename().string().rfind(".kel", 0) == 0;
        return n;
    };
    ASSERT_EQ(temporaries(), 3);  // both killed saves and the other file
    KelDatabaseInstance again("x", 2);
    again.setPath(db.getPath());
    // Opened through the repository, not with the content reader alone as in most tests here,
    // since it is opening that has to clear the leftovers.
    ASSERT_TRUE(KelRepository::instance()->read(again));
    EXPECT_EQ(temporaries(), 1);
    EXPECT_EQ(readFile(other), "kept");
    // The killed saves must not have touched the finished file, and neither may the clean-up.
    EXPECT_EQ(readFile(db.getPath()), saved);
}
