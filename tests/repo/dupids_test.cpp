// A database file that holds several objects of one kind under one id.
#include <gtest/gtest.h>

#include <string>

#include "kel/io/repository.h"
#include "kel/lang/kmlstr.h"
#include "kel/model/dbinst.h"
#include "kel/model/kapp.h"
#include "kel/model/kevent.h"
#include "kel/model/kobject.h"
#include "kel/model/kref.h"
#include "kel/model/mobject.h"
#include "support/recmessenger.h"
#include "support/tempdir.h"

namespace {

// The id is text, not a number, so that a test can write ids that no integer type of the program
// would hold. Nothing is escaped: name and inside go into the XML as they are. The std::string
// result also lets the literals around a call be joined with +.
std::string object(const char* id, const char* name, const char* inside = "") {
    return std::string("    <object id=\"") + id + "\"><name lg=\"en\" val=\"" + name +
           "\"/><dating/>" + inside + "</object>\n";
}

// Persons A, B and D share id 1 (C holds 2, after B); B names event 5; the
// work names person 1 and event 5. Two events, two locations, two pictures
// and two relations share an id each.
const std::string kFile =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"no\" ?>\n"
    "<database uname=\"Twins\" version=\"1.3\" zo-rak-version=\"1.1.1.2\">\n"
    "  <group object-type-name=\"event\">\n" +
    object("5", "E1") + object("5", "E2") +
    "  </group>\n"
    "  <group object-type-name=\"mobject\">\n"
    "    <object id=\"3\" url=\"one.png\"><dating/></object>\n"
    "    <object id=\"3\" url=\"two.png\"><dating/></object>\n"
    "  </group>\n"
    "  <group object-type-name=\"location\">\n" +
    object("2", "L1") + object("2", "L2") +
    "  </group>\n"
    "  <group object-type-name=\"person\">\n" +
    object("1", "A") + object("1", "B", "<reference type=\"event\" id=\"5\" c-kind=\"agg\"/>") +
    object("2", "C") + object("1", "D") +
    "  </group>\n"
    "  <group object-type-name=\"work\">\n" +
    object("1", "W",
           "<reference type=\"person\" id=\"1\" c-kind=\"agg\"/>"
           "<reference type=\"event\" id=\"5\" c-kind=\"agg\"/>") +
    "  </group>\n"
    "  <group object-type-name=\"relation\">\n"
    "    <object id=\"1\"><dating/><reference type=\"person\" id=\"2\"/></object>\n"
    "    <object id=\"1\"><dating/><reference type=\"person\" id=\"1\"/></object>\n"
    "  </group>\n"
    "  <gis id=\"0\" version=\"1.0\"/>\n"
    "  <property-manager version=\"1.1.1.2\"/>\n"
    "  <workspace/>\n"
    "</database>\n";

// A null object gives "(none)", so a missing object shows up as a readable mismatch in a
// comparison instead of a crash.
std::wstring nameOf(const KelObject* object) {
    return object ? std::wstring(object->getName(getLanguageId("en"), true)) : L"(none)";
}

// Takes kind before id, while KelLIdent takes id before kind. The database's own id goes into the
// key, so the same call works for databases opened under different ids.
KelObject* find(KelDatabaseInstance& db, std::int32_t kind, std::uint32_t id) {
    return db.getObject(KelUIdent(db.getDbid(), KelLIdent(id, kind)));
}

// db saved as a database file at path and read back into back, with
// nothing told by the reading.
void saveAndReadBack(KelDatabaseInstance& db, const std::string& path, KelDatabaseInstance& back) {
    // This also moves db to the new path. The ASSERTs end only this helper, not the test that
    // calls it, so callers wrap the call in ASSERT_NO_FATAL_FAILURE.
    db.setPath(path);
    ASSERT_TRUE(KelRepository::instance()->write(db, "ZRK"));
    // Made after the write, so that it records what the reading says and nothing from the saving.
    RecordingMessenger quiet;
    back.setPath(db.getPath());
    ASSERT_TRUE(KelRepository::instance()->read(back));
    EXPECT_TRUE(quiet.errors.empty())
        << (quiet.errors.empty() ? std::string() : quiet.errors.front());
}

class DuplicateIds : public ::testing::Test {
protected:
    TempDir dir;
};

TEST_F(DuplicateIds, EveryObjectIsKeptUnderAnIdOfItsOwnAndTheUserIsTold) {
    RecordingMessenger messenger;
    KelDatabaseInstance db("", 5);
    db.setPath(dir.write("twins.zrk", kFile));
    ASSERT_TRUE(KelRepository::instance()->read(db));

    // The first object in file order keeps the id and later ones move past the highest id of their
    // kind. Among the persons that is 2, held by C, although C comes after B in the file: B
    // therefore gets 3 and D gets 4, and C is not pushed aside. E2 goes from 5 to 6 and L2 from 2
    // to 3; the free ids below are not used.
    struct Expected {
        std::int32_t kind;
        std::uint32_t id;
        const wchar_t* name;
    } const kept[] = {
        {KelObjectKind::PERSON, 1, L"A"},    {KelObjectKind::PERSON, 2, L"C"},
        {KelObjectKind::PERSON, 3, L"B"},    {KelObjectKind::PERSON, 4, L"D"},
        {KelObjectKind::EVENT, 5, L"E1"},    {KelObjectKind::EVENT, 6, L"E2"},
        {KelObjectKind::LOCATION, 2, L"L1"}, {KelObjectKind::LOCATION, 3, L"L2"},
    };
    for (const Expected& e : kept)
        EXPECT_EQ(nameOf(find(db, e.kind, e.id)), e.name) << e.kind << " " << e.id;
    // The lookups above prove that the four persons are there; the size proves that there is no
    // fifth, such as a copy left under an old id.
    EXPECT_EQ(db.getObjectClass(KelClassId::PERSON).getObjectMap().size(), 4u);
    EXPECT_EQ(db.getEvents().size(), 2u);
    // Pictures have no name in the file, so their urls tell which one kept id 3 and which one
    // moved to 4.
    const MObject* one = db.getMObjects().find(3);
    const MObject* two = db.getMObjects().find(4);
    ASSERT_TRUE(one && two);
    EXPECT_EQ(one->getUrl(), "one.png");
    EXPECT_EQ(two->getUrl(), "two.png");
    const KelObjectClass& relations = db.getObjectClass(KelClassId::RELATION);
    ASSERT_EQ(relations.getObjectMap().size(), 2u);
    // The relations are told apart by their links: the first in the file links person 2 and keeps
    // id 1, the second links person 1 and becomes relation 2. Its link still says 1, which is A.
    EXPECT_EQ(relations.find(KelLIdent(1, KelObjectKind::RELATION))->getLink().getId(), 2u);
    EXPECT_EQ(relations.find(KelLIdent(2, KelObjectKind::RELATION))->getLink().getId(), 1u);

    // A duplicate takes its own references along; references to the id
    // still name the first object of it.
    const KelReferenceList& ofB = db.getReferences(KelLIdent(3, KelObjectKind::PERSON));
    // B was written as person 1 and is now person 3, so its reference to event 5 has to be found
    // under 3. The empty list of person 1 below shows that A did not inherit it.
    ASSERT_EQ(ofB.size(), 1u);
    EXPECT_EQ(ofB.begin()->getId(), 5u);
    EXPECT_TRUE(db.getReferences(KelLIdent(1, KelObjectKind::PERSON)).empty());
    const KelReferenceList& ofWork = db.getReferences(KelLIdent(1, KelObjectKind::WORK));
    // The work named person 1 and event 5, ids that two or more objects claimed. Both numbers stay
    // as written and so mean A and E1, in the order of the file.
    ASSERT_EQ(ofWork.size(), 2u);
    EXPECT_EQ(ofWork.begin()->getId(), 1u);
    EXPECT_EQ((ofWork.begin() + 1)->getId(), 5u);

    // Which ids and what they became, once after the reading.
    ASSERT_EQ(messenger.errors.size(), 1u);
    // The parts are searched for one by one, so the wording and order of the message are free;
    // only the kinds and ids in it are fixed.
    const std::string& told = messenger.errors.front();
    for (const char* part : {"person 1", "person 3", "person 4", "event 5", "event 6", "location 3",
                             "mobject 4", "relation 2"})
        EXPECT_NE(told.find(part), std::string::npos) << part << " in " << told;
    // The ids in memory no longer match those on disk, so the database counts as changed though
    // nobody edited it.
    EXPECT_TRUE(db.isModified());

    // Saved, it reads back whole and as it is.
    KelDatabaseInstance back("", 6);
    ASSERT_NO_FATAL_FAILURE(saveAndReadBack(db, dir.file("saved.zrk"), back));
    // The saved file has one object per id, so this reading renumbers nothing and has no reason to
    // mark the database. D keeps the id 4 it was given, and B's reference is still under 3.
    EXPECT_FALSE(back.isModified());
    EXPECT_EQ(back.getObjectClass(KelClassId::PERSON).getObjectMap().size(), 4u);
    EXPECT_EQ(nameOf(find(back, KelObjectKind::PERSON, 4)), L"D");
    EXPECT_EQ(back.getReferences(KelLIdent(3, KelObjectKind::PERSON)).size(), 1u);
}

// Opened as the application opens a file: the database stays marked
// modified, so that closing it asks to save what it now holds; also when
// it is renamed for a name that an open database has already, which alone
// does not mark it.
TEST_F(DuplicateIds, TheOpenedDatabaseIsModified) {
    // The application is one object for the whole process, so it is reset here and again at the
    // end; what other tests opened must not take the name "Twins" before the first case.
    KelApplication* app = KelApplication::instance();
    app->reset();
    app->setHomeDir(dir.str());
    app->discardPending();
    std::string plain = kFile;
    // Cuts everything from the first group up to the gis element. What is left is a database
    // without objects, hence without duplicate ids, but with the same name "Twins". Both positions
    // are worked out before erase() changes the string.
    plain.erase(plain.find("  <group"), plain.find("  <gis") - plain.find("  <group"));
    const std::string twins = dir.write("twins.zrk", kFile);
    const std::string single = dir.write("single.zrk", plain);
    const std::string namesake = dir.write("namesake.zrk", plain);
    // The cases part the two causes: duplicates alone, duplicates with a name clash, and a clash
    // alone. Only the last one expects an unmodified database, which shows that the mark in the
    // second comes from the new ids and not from the new name "Twins/1".
    struct Case {
        std::string path;
        bool clash;
        const char* name;
        bool modified;
    } const cases[] = {
        {twins, false, "Twins", true},
        {twins, true, "Twins/1", true},
        {single, true, "Twins/1", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path + (c.clash ? " after another of its name" : ""));
        RecordingMessenger messenger;
        // The namesake has to be open first, since it is the later one that gets renamed. 0 means
        // that no other database was opened and none has to be closed.
        const std::uint32_t other = c.clash ? app->openDatabase(namesake) : 0;
        const std::uint32_t dbid = app->openDatabase(c.path, nullptr, 0, false);
        ASSERT_NE(dbid, 0u);
        KelDatabaseInstance& db = app->getDatabases().getDatabase(dbid);
        EXPECT_FALSE(db.isUnloaded());
        EXPECT_EQ(db.getName(), c.name);
        EXPECT_EQ(db.isModified(), c.modified);
        if (c.path == twins) {
            EXPECT_EQ(db.getObjectClass(KelClassId::PERSON).getObjectMap().size(), 4u);
        }
        // Both are closed before the next round; a database left open would keep the name "Twins"
        // and turn a case without a clash into one with it.
        app->closeDatabase(dbid, true, false);
        if (other != 0) app->closeDatabase(other, true, false);
    }
    app->reset();
    app->discardPending();
}

}  // namespace

namespace {

// Every object of the kinds below ids 12 with its name, its references (by
// the names of their targets and relations) and a relation's link.
std::string describe(KelDatabaseInstance& db) {
    // Each object gives one line, for example "E0: P-neg/(none)/agg P-big/R-neg": the name, then
    // per reference the target, the relation and "/agg" for that kind. Names stand in for ids, so
    // the text shows whether a reference still reaches the same object after its number has
    // changed.
    std::string out;
    // Without the throw of a lookup of an id that names nothing.
    const auto find = [&](std::int32_t kind, std::uint32_t id) -> const KelObject* {
        // Events are held in a container of their own and not looked up through an object class.
        // findValue() gives a pointer to the stored pointer, or null for an unknown id.
        if (kind != KelObjectKind::EVENT)
            return db.getObjectClass(KelObject::classIdOfKind(kind)).find(KelLIdent(id, kind));
        KelEvent* const* event = db.getEvents().findValue(id);
        return event ? *event : nullptr;
    };
    const auto named = [&](std::int32_t kind, std::uint32_t id) {
        std::wstring name = nameOf(find(kind, id));
        // Each wide character is narrowed on its own, which keeps the text only for plain ASCII
        // names such as those used here.
        return std::string(name.begin(), name.end());
    };
    for (const std::int32_t kind :
         {KelObjectKind::EVENT, KelObjectKind::PERSON, KelObjectKind::RELATION}) {
        // Starts at 1, so an object left under id 0 would be missing from the text, as would one
        // left under a huge id. Gaps are skipped; the lines follow the order of the ids.
        for (std::uint32_t id = 1; id < 12; ++id) {
            const KelObject* object = find(kind, id);
            if (!object) continue;
            out += named(kind, id) + ":";
            if (kind == KelObjectKind::RELATION)
                out +=
                    " link " + named(object->getLink().objectKind(true), object->getLink().getId());
            // A reference without a relation prints "(none)" in the second place, because the
            // lookup of its relation id finds no object.
            for (const KelReference& r : db.getReferences(KelLIdent(id, kind)))
                out += " " + named(r.objectKind(true), r.getId()) + "/" +
                       named(KelObjectKind::RELATION, r.getRelId()) +
                       (r.getCKind() == KelReference::AGG ? "/agg" : "");
            out += "\n";
        }
    }
    return out;
}

}  // namespace

// Ids that are no ids: saved after the reading renumbered them, the file
// reads back with every object and every reference where it was.
TEST_F(DuplicateIds, ObjectsOfInvalidIdsAndTheirReferencesSurviveASave) {
    // The ids are 0, a negative one, 4294967296, which is one more than 32 bits hold and would be
    // cut to 0, and a larger one still. Other objects refer to them by the same text, so the
    // reading has to match references by what was written, not by a number cut to size. "-1" is
    // used by two persons as well, which joins the invalid case with the duplicate one.
    const std::string file =
        "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"no\" ?>\n"
        "<database uname=\"Bad\" version=\"1.3\" zo-rak-version=\"1.1.1.2\">\n"
        "  <group object-type-name=\"event\">\n" +
        object("0", "E0",
               "<reference type=\"person\" id=\"-1\" c-kind=\"agg\"/>"
               "<reference type=\"person\" id=\"4294967296\" oid=\"-1\"/>") +
        object("2", "E2", "<reference type=\"event\" id=\"0\"/>") +
        "  </group>\n"
        "  <group object-type-name=\"person\">\n" +
        object("4294967296", "P-big", "<reference type=\"event\" id=\"0\" c-kind=\"agg\"/>") +
        object("-1", "P-neg") +
        object("-1", "P-neg-again", "<reference type=\"person\" id=\"-1\"/>") +
        object("1", "P1", "<reference type=\"person\" id=\"99999999999\"/>") +
        object("99999999999", "P-huge") +
        "  </group>\n"
        "  <group object-type-name=\"relation\">\n"
        "    <object id=\"-1\"><name lg=\"en\" val=\"R-neg\"/><dating/>"
        "<reference type=\"person\" id=\"4294967296\"/></object>\n"
        "    <object id=\"0\"><name lg=\"en\" val=\"R0\"/><dating/>"
        "<reference type=\"person\" id=\"-1\"/></object>\n"
        "  </group>\n"
        "  <gis id=\"0\" version=\"1.0\"/>\n"
        "  <property-manager version=\"1.1.1.2\"/>\n"
        "  <workspace/>\n"
        "</database>\n";
    RecordingMessenger messenger;
    KelDatabaseInstance db("", 5);
    db.setPath(dir.write("bad.zrk", file));
    ASSERT_TRUE(KelRepository::instance()->read(db));
    // Many ids change in this reading, in three kinds of object, yet the user gets a single
    // message.
    ASSERT_EQ(messenger.errors.size(), 1u);
    EXPECT_TRUE(db.isModified());
    const std::string read = describe(db);
    // "person -1" must lead to P-neg, the first of the two, even from P-neg-again itself. E0's
    // second reference names its relation by oid "-1" and so ends in R-neg, while its first has
    // none. The links of the relations are followed in the same way: 4294967296 to P-big and -1 to
    // P-neg.
    for (const char* line :
         {"E0: P-neg/(none)/agg P-big/R-neg\n", "E2: E0/", "P-big: E0/(none)/agg\n",
          "P-neg-again: P-neg/", "P1: P-huge/", "R-neg: link P-big\n", "R0: link P-neg\n"})
        EXPECT_NE(read.find(line), std::string::npos) << line << " in\n" << read;

    KelDatabaseInstance back("", 6);
    ASSERT_NO_FATAL_FAILURE(saveAndReadBack(db, dir.file("saved.zrk"), back));
    // The whole text is compared, not just the lines picked out above, so a lost object, a changed
    // target or two objects that swapped places all show.
    EXPECT_EQ(describe(back), read);
}
