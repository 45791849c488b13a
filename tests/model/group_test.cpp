/*
 * Exercises a group of open databases as one unit: it hands out dbids, finds databases by dbid,
 * name or path, and runs one numbering, the event list, through the events and persons of its
 * databases. The tests create databases through the group, fill them with addEvent() and
 * addPerson(), and compare the group's answers with values worked out by hand or by a plain loop.
 * Failures surface as a thrown int, as a text caught by a RecordingMessenger, or quietly as 0 or
 * null, and several tests pin down which of these a call uses. Later steps of a test build on the
 * dbids and changes of the earlier ones, so their order matters.
 */
#include <gtest/gtest.h>

#include <stdexcept>

#include <functional>
#include <tuple>
#include <vector>

#include "model/modelfix.h"
#include "support/recmessenger.h"

namespace {

// Adds nothing to ModelTest; it gives these tests a suite name of their own.
class KelDatabaseGroupTest : public ModelTest {};

// A new dbid is one above the highest in the group, so a freed number returns only if it was the
// last: with 1 and 2 left, "c" gets 3 again, but with 2 and 3 left, "d" gets 4 and the gap at 1
// stays.
TEST_F(KelDatabaseGroupTest, DatabaseIds) {
    EXPECT_EQ(group().createDatabase("a"), 1u);
    EXPECT_EQ(group().createDatabase("b"), 2u);
    EXPECT_EQ(group().createDatabase("c"), 3u);
    // removeDatabase() returns the lowest dbid that remains, here 1 of {1, 2}, and 0 once the
    // group is empty, as the last line of this test shows.
    EXPECT_EQ(group().removeDatabase(3, false), 1u);
    EXPECT_EQ(group().createDatabase("c"), 3u);
    EXPECT_EQ(group().removeDatabase(1, false), 2u);
    EXPECT_EQ(group().createDatabase("d"), 4u);
    EXPECT_EQ(group().getDatabaseCount(), 3u);
    // Being new and being modified are separate states: a database just created has the first and
    // not the second.
    EXPECT_FALSE(db(4).isModified());
    EXPECT_TRUE(db(4).isNew());
    group().removeDatabase(2, false);
    group().removeDatabase(3, false);
    EXPECT_EQ(group().removeDatabase(4, false), 0u);
}

// Names need not be unique. An unknown name makes getDatabaseByName() throw, while
// findDatabaseId() answers 0, which is never a dbid handed out here.
TEST_F(KelDatabaseGroupTest, LookupsByIdAndName) {
    std::uint32_t a = group().createDatabase("same");
    std::uint32_t b = group().createDatabase("same");
    std::uint32_t c = group().createDatabase("other");
    EXPECT_EQ(group().findDatabaseId("same"), a);
    EXPECT_EQ(&group().getDatabaseByName("same"), &db(a));
    EXPECT_EQ(&static_cast<const KelDatabaseGroup&>(group()).getDatabaseByName("other"), &db(c));
    EXPECT_TRUE(group().hasDatabaseNamed("other"));
    EXPECT_FALSE(group().hasDatabaseNamed("none"));
    EXPECT_THROW(group().getDatabaseByName("none"), int);
    EXPECT_EQ(group().findDatabaseId("none"), 0u);
    // The first by dbid wins, also after renames and removals.
    db(a).setName("renamed");
    // The rename must reach the name lookup at once: "same" passes from a to b, and goes back to a
    // when a takes the name again, since a has the lower dbid.
    EXPECT_EQ(group().findDatabaseId("same"), b);
    EXPECT_EQ(group().findDatabaseId("renamed"), a);
    db(a).setName("same");
    EXPECT_EQ(group().findDatabaseId("same"), a);
    group().removeDatabase(a, false);
    EXPECT_EQ(group().findDatabaseId("same"), b);
    EXPECT_TRUE(group().hasDatabase(b));
    EXPECT_FALSE(group().hasDatabase(a));

    RecordingMessenger messenger;
    // Both lookups throw for a dbid that is gone, but getDatabase() does so without a message and
    // getDatabaseChecked() reports first. The order of the calls matters, because the messenger
    // has to be still empty after the first one.
    EXPECT_THROW(group().getDatabase(a), int);
    EXPECT_TRUE(messenger.errors.empty());
    EXPECT_THROW(group().getDatabaseChecked(a), int);
    EXPECT_EQ(messenger.errors, std::vector<std::string>{"Invalid database identifier (1)."});
}

// The open databases by file path follow every change of a path: a new
// path, Save As, removal, unloading and clearing.
TEST_F(KelDatabaseGroupTest, LookupsByPath) {
    const std::uint32_t a = group().createDatabase("a");
    const std::uint32_t b = group().createDatabase("b");
    EXPECT_EQ(group().findDatabaseByPath("/data/a.zrk"), 0u);
    // Two databases may hold one path at the same time. The lookup then gives a, the first, and
    // must still know b when a moves to another path.
    db(a).setPath("/data/a.zrk");
    db(b).setPath("/data/a.zrk");
    EXPECT_EQ(group().findDatabaseByPath("/data/a.zrk"), a);
    db(a).setPath("/data/copy.zrk");
    EXPECT_EQ(group().findDatabaseByPath("/data/a.zrk"), b);
    EXPECT_EQ(group().findDatabaseByPath("/data/copy.zrk"), a);
    // Removal with true keeps the database listed as unloaded, so its path stays taken; the second
    // removal, with false, drops the entry and frees the path.
    group().removeDatabase(b, true);
    EXPECT_EQ(group().findDatabaseByPath("/data/a.zrk"), b);
    group().removeDatabase(b, false);
    EXPECT_EQ(group().findDatabaseByPath("/data/a.zrk"), 0u);
    // At this point a still holds copy.zrk, so the 0 below shows that clearing empties the path
    // lookup too.
    group().clear();
    EXPECT_EQ(group().findDatabaseByPath("/data/copy.zrk"), 0u);
}

// Opening a path that an open database holds is refused, also when that
// database is only listed (unloaded) or got the path by Save As.
TEST_F(KelDatabaseGroupTest, OpeningAnOpenPathIsRefused) {
    KelApplication* model = KelApplication::instance();
    RecordingMessenger messenger;
    // openDatabase() returns the new dbid, or 0 when it refuses, so the ASSERT stops the test
    // before a 0 could be used as a dbid.
    const std::uint32_t listed = model->openDatabase("/data/listed.zrk", nullptr, 0, true);
    ASSERT_NE(listed, 0u);
    EXPECT_EQ(model->openDatabase("/data/listed.zrk", nullptr, 0, true), 0u);
    EXPECT_EQ(messenger.errors,
              std::vector<std::string>{"Database (/data/listed.zrk) is already open."});
    // Moving the database to a new path swaps what is refused: saved.zrk is now held, and
    // listed.zrk is free to be opened again as a second database with its own dbid.
    db(listed).setPath("/data/saved.zrk");
    EXPECT_EQ(model->openDatabase("/data/saved.zrk", nullptr, 0, true), 0u);
    const std::uint32_t again = model->openDatabase("/data/listed.zrk", nullptr, 0, true);
    EXPECT_NE(again, 0u);
    EXPECT_NE(again, listed);
    // Two refusals give two messages; the successful open between them and this check adds none.
    EXPECT_EQ(messenger.errors.size(), 2u);
}

TEST_F(KelDatabaseGroupTest, ObjectLookupStrengths) {
    std::uint32_t a = group().createDatabase("a");
    KelObject* person = addPerson(a, 2, L"Ann");
    RecordingMessenger messenger;
    // No database has dbid 9, so this identifier stands for an object of a database that is not
    // open.
    KelUIdent closed(9, KelLIdent(2, KelObjectKind::PERSON));
    // Asked as a group, getObject() is lenient: a closed database, a missing event and an unset
    // identifier all give null, and the messenger stays empty.
    EXPECT_EQ(group().getObject(closed), nullptr);
    EXPECT_EQ(group().getObject(KelUIdent(a, KelLIdent(5, KelObjectKind::EVENT))), nullptr);
    EXPECT_EQ(group().getObject(KelUIdent(a, KelLIdent(2, KelObjectKind::PERSON))), person);
    EXPECT_EQ(group().getObject(KelUIdent()), nullptr);
    EXPECT_TRUE(messenger.errors.empty());
    // The same object seen through its base type answers strictly: the identifier that gave null
    // above now brings a message and an exception. Code that holds a KelDatabase& must therefore
    // expect a throw where code that holds the group tests for null.
    KelDatabase& asDatabase = group();
    EXPECT_THROW(asDatabase.getObject(closed), int);
    EXPECT_EQ(messenger.errors, std::vector<std::string>{"Invalid database identifier (9)."});
    EXPECT_EQ(asDatabase.getObject(KelUIdent(a, KelLIdent(2, KelObjectKind::PERSON))), person);
    EXPECT_THROW(asDatabase.getReferences(closed), int);
    EXPECT_TRUE(asDatabase.getReferences(person->getOid()).empty());
}

// An event and a person of one id in one database: the id gives the event's
// number; the person keeps its own number in the list.
TEST_F(KelDatabaseGroupTest, AnIdOfAnEventAndAPersonGivesTheEventsNumber) {
    // The resulting list is events 5 and 7 of one (numbers 1 and 2), its persons 1 and 5 (3 and
    // 4), then event 6 of two (5) and its person 5 (6).
    const std::uint32_t one = group().createDatabase("one");
    const std::uint32_t two = group().createDatabase("two");
    addPerson(one, 1, L"P1");
    addEvent(one, 5);
    addPerson(one, 5, L"P5");
    addEvent(one, 7);
    addPerson(two, 5, L"Q5");
    addEvent(two, 6);
    EXPECT_EQ(group().getEventCount(), 6u);
    EXPECT_EQ(group().findEventNumber(one, 5), 1u);
    EXPECT_EQ(group().findEventNumber(one, 7), 2u);
    EXPECT_EQ(group().findEventNumber(one, 1), 3u);
    // The person hidden behind event 5 in the search by id is still reached through its number, 4.
    EXPECT_EQ(group().getEventByLuid(4)->getName(), L"P5");
    // Database two has no event 5, so here the same id falls through to the person.
    EXPECT_EQ(group().findEventNumber(two, 5), 6u);
    EXPECT_EQ(group().findEventNumber(two, 6), 5u);
    EXPECT_EQ(group().findEventNumber(two, 7), 0u);
}

// Numbers start at 1 and run database by database in dbid order, within each the events by id and
// then the persons by id.
TEST_F(KelDatabaseGroupTest, EventNumbering) {
    std::uint32_t one = group().createDatabase("one");
    std::uint32_t two = group().createDatabase("two");
    addEvent(one, 1);
    addEvent(one, 5);
    addPerson(one, 2, L"P2");
    addPerson(one, 3, L"P3");
    addEvent(two, 1);
    EXPECT_EQ(group().getEventCount(), 5u);
    const std::pair<std::uint32_t, std::uint32_t> expected[] = {
        {one, 1}, {one, 5}, {one, 2}, {one, 3}, {two, 1}};
    for (std::uint32_t n = 1; n <= 5; ++n) {
        EXPECT_EQ(group().getLuidDbid(n), expected[n - 1].first) << n;
        EXPECT_EQ(group().getLuidEventId(n), expected[n - 1].second) << n;
        EXPECT_EQ(group().getEventIndex().at(n)->getOid().getDbid(), expected[n - 1].first);
    }
    // findEventNumber() is the way back from dbid and id to the number, and 0 means no such entry,
    // whether the id is missing or the dbid, like 3, is not open.
    EXPECT_EQ(group().findEventNumber(two, 1), 5u);
    EXPECT_EQ(group().findEventNumber(two, 2), 0u);
    EXPECT_EQ(group().findEventNumber(one, 2), 3u);
    EXPECT_EQ(group().findEventNumber(one, 4), 0u);
    EXPECT_EQ(group().findEventNumber(3, 1), 0u);
    EXPECT_THROW(group().getEventIndex().at(6), std::out_of_range);
    EXPECT_THROW(group().getEventIndex().at(0), std::out_of_range);
    // Number 2 is event 5 of the first database, and the identifier built from the number already
    // equals the ordinary one.
    EXPECT_EQ(KelUIdent(0, 2, KelObjectKind::EVENT_LUID),
              KelUIdent(one, KelLIdent(5, KelObjectKind::EVENT)));
    EXPECT_EQ(group().getEventByLuid(3)->getName(), L"P2");

    // Deleting the last event and renumbering leaves the former last number
    // without record.
    db(two).removeEvent(1);
    // Asking for the count brings the list up to date after the removal, so the checks on number 5
    // below see four entries.
    EXPECT_EQ(group().getEventCount(), 4u);
    EXPECT_EQ(group().getLuidDbid(5), 0u);
    RecordingMessenger messenger;
    EXPECT_THROW(group().getEventByLuid(5), int);
    EXPECT_EQ(messenger.errors, std::vector<std::string>{"Invalid event identifier."});
}

TEST_F(KelDatabaseGroupTest, NumberOfADeletedEventIsNotHandedOut) {
    std::uint32_t one = group().createDatabase("one");
    addEvent(one, 1);
    addEvent(one, 2);
    // Builds the list while both events exist, so that number 2 is on record for the event removed
    // below.
    group().getEventCount();
    group().clearModified();
    db(one).getEvents().at(2);
    db(one).removeEvent(2);
    // Clears the trace of the removal, so that the modified flag gives no cause to renumber before
    // number 2 is asked for.
    db(one).clearModified();
    // The list was not rebuilt: the recorded event is gone and must not be
    // handed out.
    RecordingMessenger messenger;
    EXPECT_THROW(group().getEventByLuid(2), int);
    // The check is made per number: a dead entry does not spoil its neighbours.
    EXPECT_EQ(group().getEventByLuid(1), &db(one).getEvent(1));
}

TEST_F(KelDatabaseGroupTest, ModifiedFlagsAndSortCriterion) {
    std::uint32_t a = group().createDatabase("a");
    // Creating a database counts as a change when asked with false but not with true; the person
    // added at the end of this test counts with true as well.
    EXPECT_TRUE(group().isModified(false));
    EXPECT_FALSE(group().isModified(true));
    group().clearModified();
    EXPECT_FALSE(group().isModified());
    group().setSortCriterion(7);
    EXPECT_FALSE(group().isModified());
    group().setSortCriterion(3);
    EXPECT_EQ(group().getSortCriterion(), 3);
    // The criterion rebuilds the list at once, which clears the flag.
    EXPECT_FALSE(group().isModified(false));
    addPerson(a, 1, L"x");
    EXPECT_TRUE(group().isModified(true));
}

// A new sort criterion keeps a numbering that still holds and makes a new
// one after any change of the objects, also while the databases are
// modified: each time the list is what a numbering from scratch gives.
TEST_F(KelDatabaseGroupTest, SortingKeepsOnlyANumberingThatHolds) {
    // The changes below build on one another, and after each one the list is compared with a
    // numbering worked out independently from the databases.
    const std::uint32_t one = group().createDatabase("one");
    const std::uint32_t two = group().createDatabase("two");
    for (std::uint32_t id = 1; id <= 4; ++id) {
        addEvent(one, id);
        addEvent(two, id);
    }
    addPerson(one, 9, L"P9");
    // Reads the list back through the number lookups. The object pointer is part of each tuple, so
    // an entry that has the right ids but points to another object fails the comparison.
    const auto numbering = [this] {
        std::vector<std::tuple<std::uint32_t, std::uint32_t, const KelObject*>> out;
        for (const auto& [number, object] : group().getEventIndex())
            out.emplace_back(group().getLuidDbid(number), group().getLuidEventId(number), object);
        return out;
    };
    // The reference order: databases by dbid, in each the events by id, then the persons by id.
    const auto fromScratch = [&] {
        std::vector<std::tuple<std::uint32_t, std::uint32_t, const KelObject*>> out;
        for (const auto& [dbid, database] : group().getDatabaseMap()) {
            for (const auto& [id, event] : database.getEvents())
                out.emplace_back(dbid, id, event);
            const auto persons = database.getClasses().find(KelClassId::PERSON);
            // A database without persons may have no entry for the class, so the end must be
            // tested before the entry is used.
            if (persons != database.getClasses().end())
                for (const auto& [id, person] : persons->second.getObjects())
                    out.emplace_back(dbid, id, person);
        }
        return out;
    };
    // The order of the rows counts. Closing two before opening "three" frees dbid 2, the highest,
    // so the new database takes that very dbid and an old numbering could be mistaken for its own.
    const struct {
        const char* change;
        std::function<void()> apply;
    } changes[] = {
        {"nothing", [] {}},
        {"an event added", [&] { addEvent(one, 7); }},
        {"an event removed", [&] { db(two).removeEvent(2); }},
        {"a person added", [&] { addPerson(two, 3, L"P3"); }},
        {"a database renamed", [&] { db(one).setName("uno"); }},
        {"a database closed", [&] { group().removeDatabase(two, false); }},
        {"a database opened", [&] { addEvent(group().createDatabase("three"), 1); }},
    };
    int code = 2;
    for (const auto& c : changes) {
        SCOPED_TRACE(c.change);
        c.apply();
        // Alternates 5, 2, 5 and so on, so that each round sets a criterion different from the one
        // before instead of repeating it.
        code = code == 2 ? 5 : 2;
        group().setSortCriterion(code);
        EXPECT_EQ(numbering(), fromScratch());
        // Only the dbid is compared, not the exact number: once person 3 joins event 3 in database
        // two, both ids lead to the event's number.
        for (const auto& [dbid, id, object] : fromScratch()) {
            const std::uint32_t n = group().findEventNumber(dbid, id);
            ASSERT_NE(n, 0u) << dbid << "/" << id;
            EXPECT_EQ(group().getLuidDbid(n), dbid);
        }
    }
    group().setSortCriterion(7);  // the order the other tests expect
}

// A database opened in place of a closed one can take its dbid and its
// storage; what was built from the closed one must not pass for built from
// the new one because both had as many changes.
TEST_F(KelDatabaseGroupTest, ADatabaseInPlaceOfAClosedOneIsNumberedAfresh) {
    const std::uint32_t first = group().createDatabase("first");
    addEvent(first, 1);
    addEvent(first, 2);
    // Picks a criterion that differs from the current one, 5 if that is 2 and otherwise 2, so that
    // the call is a real change and the list is numbered with events 1 and 2 in it.
    group().setSortCriterion(group().getSortCriterion() == 2 ? 5 : 2);
    const std::uint64_t closed = db(first).getRevision();
    group().removeDatabase(first, false);
    const std::uint32_t second = group().createDatabase("second");
    // The case rests on the dbid being reused; with another dbid the checks below would prove
    // nothing.
    ASSERT_EQ(second, first);
    addEvent(second, 3);
    addEvent(second, 4);
    // Both databases went through the same two additions, so a revision that merely counted
    // changes from zero would be equal here.
    EXPECT_NE(db(second).getRevision(), closed);
    group().setSortCriterion(group().getSortCriterion() == 2 ? 5 : 2);
    EXPECT_NE(group().findEventNumber(second, 3), 0u);
    EXPECT_NE(group().findEventNumber(second, 4), 0u);
    // Event 1 belonged to the closed database; finding it would mean that the old numbering
    // survived.
    EXPECT_EQ(group().findEventNumber(second, 1), 0u);
    group().setSortCriterion(7);  // the order the other tests expect
}

TEST_F(KelDatabaseGroupTest, RemoveKeepingUnloaded) {
    std::uint32_t a = group().createDatabase("a");
    std::uint32_t b = group().createDatabase("b");
    addEvent(a, 1);
    // The result is a itself, as the unloaded database stays in the group and has the lowest dbid.
    // Its contents go, while its name can still be looked up.
    EXPECT_EQ(group().removeDatabase(a, true), a);
    EXPECT_TRUE(db(a).isUnloaded());
    EXPECT_TRUE(db(a).getEvents().empty());
    EXPECT_FALSE(db(a).isModified());
    EXPECT_EQ(group().findDatabaseId("a"), a);
    // A dbid that is not open changes nothing.
    group().clearModified();
    EXPECT_EQ(group().removeDatabase(42, true), a);
    EXPECT_FALSE(group().hasDatabase(42));
    EXPECT_EQ(group().getDatabaseCount(), 2u);
    EXPECT_FALSE(group().isModified());
    // An unknown dbid is ignored with false as well, and the lowest dbid is still returned.
    EXPECT_EQ(group().removeDatabase(42, false), a);
    (void)b;
}

TEST_F(KelDatabaseGroupTest, TimeSpanAndCollections) {
    std::uint32_t a = group().createDatabase("a");
    std::uint32_t b = group().createDatabase("b");
    // One end of the span comes from an event in the first database and the other from a person in
    // the second, so both databases and both kinds of object have to be visited.
    addEvent(a, 1)->setWhen(EventTime("1800"));
    addPerson(b, 1, L"x")->setWhen(EventTime("1900"));
    EventTime span;
    group().getTimeSpan(span, KelTimeUnit::YEAR);
    EXPECT_TRUE(span.isDefined());
    EXPECT_EQ(span.getCount(), 2);
    EXPECT_EQ(span.at(0).getYear(), 1800);
    EXPECT_EQ(span.at(1).getYear(), 1900);

    std::map<KelUIdent, KelObject*> persons;
    group().collectObjects(persons, KelObjectKind::PERSON);
    EXPECT_EQ(persons.size(), 1u);
    std::map<KelUIdent, KelObject*> all;
    group().collectObjects(all, KelObjectKind::ANY);
    EXPECT_EQ(all.size(), 2u);
    // The group has no object classes of its own: different class ids lead to one shared, empty
    // class. Objects across databases are gathered with collectObjects() instead.
    EXPECT_EQ(&group().getObjectClass(KelClassId::PERSON),
              &group().getObjectClass(KelClassId::WORK));
    EXPECT_TRUE(group().getObjectClass(KelClassId::PERSON).getObjects().empty());
}

TEST_F(KelDatabaseGroupTest, ModifyAndDeleteObjects) {
    std::uint32_t a = group().createDatabase("a");
    addPerson(a, 1, L"old");
    // A free-standing object with the identifier of the stored person; modifyObject() carries its
    // new name over to the stored one.
    KelObject changed(1, KelUIdent(a, KelLIdent(1, KelObjectKind::PERSON)));
    changed.setName(KEL_UNDEFINED_LANGUAGE, L"new");
    group().modifyObject(changed.getOid(), changed);
    EXPECT_EQ(group().getObject(changed.getOid())->getName(), L"new");
    group().deleteObject(changed.getOid(), true);
    EXPECT_EQ(group().getObject(changed.getOid()), nullptr);
    // Deleting in a database that is not open throws, whereas the unset identifier below is passed
    // over without an exception.
    EXPECT_THROW(group().deleteObject(KelUIdent(5, KelLIdent(1, KelObjectKind::PERSON)), false),
                 int);
    group().deleteObject(KelUIdent(), false);
}

}  // namespace

// A database's time span is every object's time merged in turn, events
// first, whatever the number of objects and wherever the one that widens
// it stands; an open time and equal times of other qualifiers make the
// order count.
TEST_F(KelDatabaseGroupTest, TimeSpanMergesEveryObjectInTurn) {
    // Holds ranges, open ends, an empty time, qualifiers and a negative year, so that merging in
    // another order can give another result.
    const char* const mixed[] = {"1800",     "[1750;1760]", "",     "ar. 1700", "1700",
                                 "[?;1900]", "-44",         "1801", "[1620;?]", "bef. 1500"};
    const KelTimeUnit units[] = {KelTimeUnit::DAY, KelTimeUnit::YEAR, KelTimeUnit::CENTURY};
    // wide == 0: the mixed times; otherwise object `wide` alone spans more.
    const auto check = [&](int count, int wide) {
        group().clear();
        const std::uint32_t a = group().createDatabase("a");
        for (int i = 1; i <= count; ++i) {
            // As 7 and 10 share no factor, any ten successive objects use each mixed time once, in
            // scattered order: object 1 takes index 7, object 2 index 4, object 3 index 1.
            const EventTime when(wide == 0   ? mixed[(i * 7) % 10]
                                 : i == wide ? "[1500;2000]"
                                             : "1800");
            // Every third object becomes a person, so the merge order differs from the order of
            // creation: of four objects, 1, 2 and 4 come first and 3 last.
            if (i % 3 == 0)
                addPerson(a, static_cast<std::uint32_t>(i), L"x")->setWhen(when);
            else
                addEvent(a, static_cast<std::uint32_t>(i))->setWhen(when);
        }
        for (const KelTimeUnit unit : units) {
            EventTime expected("[?;?]");
            for (const auto& [id, event] : db(a).getEvents())
                expected.merge(event->getWhen(), unit);
            for (const auto& [classId, objectClass] : db(a).getClasses())
                for (const auto& [id, object] : objectClass.getObjects())
                    expected.merge(object->getWhen(), unit);
            EventTime span;
            // The span is delivered twice, in the argument and as the result, and both are
            // checked.
            const EventTime returned = db(a).getTimeSpan(span, unit);
            EXPECT_EQ(streamText(span), streamText(expected))
                << count << " objects, wide " << wide << ", unit " << static_cast<int>(unit);
            EXPECT_EQ(streamText(returned), streamText(expected)) << count << " " << wide;
        }
    };
    // The counts crowd around 16 and 32 to catch errors at the edges of groups of such sizes. The
    // wide object takes each position in turn, which makes 197 calls of check, the one for count 0
    // covering an empty database.
    for (const int count : {0, 1, 2, 15, 16, 17, 31, 32, 33, 40})
        for (int wide = 0; wide <= count; ++wide)
            check(count, wide);
}
