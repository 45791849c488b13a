/*
 * Checks the operations of a database on its objects: creating, storing, moving, copying, deleting
 * and collecting them, sizing their times and collecting class definitions. Several records must
 * agree: the references of a source, the reverse table of a target, the parent id kept in a child
 * and the relation object of a LINK. Adding, dissociating and deleting change these together, so
 * the tests look at more than one of them. Later tests build trees of events and compare times as
 * stored, shown and sized. The last two use the process-wide property manager, which their fixture
 * fills anew.
 */
#include <gtest/gtest.h>

#include <vector>

#include "kel/model/dbinst.h"
#include "kel/model/kfilter.h"
#include "kel/model/propmgr.h"
#include "qycore/qyxml.h"
#include "model/modelfix.h"

namespace {

KelLIdent lid(std::uint32_t id, std::int32_t kind) {
    return KelLIdent(id, kind);
}

class KelObjectOperationsTest : public ModelTest {
protected:
    // The group is emptied before the database is created, and the new id is kept because
    // references give the name "A" while lookups need the id.
    void SetUp() override {
        ModelTest::SetUp();
        dbid = group().createDatabase("A");
    }
    KelDatabaseInstance& base() { return db(dbid); }
    KelUIdent uid(std::uint32_t id, std::int32_t kind) { return KelUIdent(dbid, lid(id, kind)); }
    std::uint32_t dbid = 0;
};

TEST_F(KelObjectOperationsTest, CreatingObjectsOfEveryKind) {
    // Id 0 asks for a new one. After event 7 is stored the next is 8, one above the highest, and
    // the gap from 2 to 6 stays unused.
    KelObject* first = base().createObject(uid(0, KelObjectKind::EVENT));
    EXPECT_EQ(first->getOid(), uid(1, KelObjectKind::EVENT));
    addEvent(dbid, 7);
    EXPECT_EQ(base().createObject(uid(0, KelObjectKind::EVENT))->getOid().getId(), 8u);

    struct Row {
        std::int32_t kind;
        std::uint32_t id;
    };
    // Each kind counts its own ids, so all start at 1, and the second PERSON row gets 2. The order
    // of the rows matters for that last one.
    for (const Row& row : {Row{KelObjectKind::PERSON, 1}, Row{KelObjectKind::WORK, 1},
                           Row{KelObjectKind::RELATION, 1}, Row{KelObjectKind::LOCATION, 1},
                           Row{KelObjectKind::PICTURE, 1}, Row{KelObjectKind::PERSON, 2}}) {
        KelObject* object = base().createObject(uid(0, row.kind));
        ASSERT_TRUE(object);
        EXPECT_EQ(object->getOid(), uid(row.id, row.kind));
        EXPECT_EQ(base().getObject(object->getOid()), object);
    }
    EXPECT_THROW(base().createObject(uid(0, KelObjectKind::DB)), int);

    // No store takes a geographic object: the caller owns it.
    KelObject* shape = base().createObject(uid(3, KelObjectKind::GIS));
    ASSERT_TRUE(shape);
    EXPECT_EQ(shape->getOid(), uid(3, KelObjectKind::GIS));
    EXPECT_EQ(base().getObject(shape->getOid()), nullptr);
    delete shape;
}

TEST_F(KelObjectOperationsTest, CreatedObjectKnowsItsAggregatingParent) {
    // As while reading a file: the reference comes before the object.
    base().addReference(lid(1, KelObjectKind::EVENT),
                        KelReference("A", KelReference::PERSON, 5, KelReference::LINK));
    // Of the two references waiting for person 5 only the AGG one gives a parent, so the answer is
    // event 2 although the LINK was added first.
    base().addReference(lid(2, KelObjectKind::EVENT),
                        KelReference("A", KelReference::PERSON, 5, KelReference::AGG));
    KelObject* person = base().createObject(uid(5, KelObjectKind::PERSON));
    EXPECT_EQ(person->getPoid(), uid(2, KelObjectKind::EVENT));
}

TEST_F(KelObjectOperationsTest, AddingAStoredEventKeepsItsAddress) {
    KelEvent* stored = addEvent(dbid, 3);
    // The update has the id of the stored event, so its content goes into that event instead of
    // replacing it; pointers held elsewhere stay valid.
    KelEvent update(3, dbid);
    update.setName(KEL_UNDEFINED_LANGUAGE, L"new");
    EXPECT_EQ(base().addEvent(update), 3u);
    EXPECT_EQ(&base().getEvent(3), stored);
    EXPECT_EQ(stored->getName(), L"new");
    // Creating over a taken id empties the event in place: the address stays and the name is gone.
    KelObject* again = base().createObject(uid(3, KelObjectKind::EVENT));
    EXPECT_EQ(again, stored);
    EXPECT_EQ(stored->getName(), L"");
}

TEST_F(KelObjectOperationsTest, MovingCopyingAndDeletingWithReferences) {
    for (std::uint32_t id : {1, 2, 3})
        addEvent(dbid, id);
    addPerson(dbid, 1, L"P");
    base().addReference(lid(1, KelObjectKind::EVENT),
                        KelReference("A", KelReference::EVENT, 3, KelReference::AGG));
    base().addReference(lid(3, KelObjectKind::EVENT),
                        KelReference("A", KelReference::PERSON, 1, KelReference::LINK));

    // Move event 3 from event 1 to event 2: the new tie first, then the old
    // one goes, and the parent stays the new one.
    base().addReference(lid(2, KelObjectKind::EVENT),
                        KelReference("A", KelReference::EVENT, 3, KelReference::AGG));
    // The parent id of event 3 already names event 2 here, so taking away event 1's tie must not
    // clear it.
    EXPECT_TRUE(base().dissociate(lid(1, KelObjectKind::EVENT),
                                  KelReference("A", KelReference::EVENT, 3, 0)));
    EXPECT_EQ(base().getEvent(3).getPoid(), uid(2, KelObjectKind::EVENT));
    EXPECT_TRUE(base().getReferences(lid(1, KelObjectKind::EVENT)).empty());
    // The reverse table lists, for a target, the sources that refer to it. The size is asserted
    // because front() on an empty list is undefined.
    ASSERT_EQ(base().getReverseReferenceTable().at(lid(3, KelObjectKind::EVENT)).size(), 1u);
    EXPECT_EQ(base().getReverseReferenceTable().at(lid(3, KelObjectKind::EVENT)).front().getId(),
              2u);

    // Copy event 3 with its references.
    KelEvent copy(base().getEvent(3));
    // The copy still has the identity of event 3; without this reset, addEvent would write into
    // event 3 instead of giving the new id 4.
    copy.setOid(KelUIdent());
    std::uint32_t copyId = base().addEvent(copy);
    EXPECT_EQ(copyId, 4u);
    // No aggregation ties event 2 to the copy.
    EXPECT_FALSE(base().getEvent(copyId).hasParent());
    for (KelReference ref : base().getReferences(lid(3, KelObjectKind::EVENT))) {
        // ref is a copy of the entry. Its relation id goes back to 0 so that the new LINK gets a
        // relation of its own; the count of 2 below is one for each LINK to person 1, the AGG tie
        // having none.
        ref.setRelId(0);
        base().addReference(lid(copyId, KelObjectKind::EVENT), ref);
    }
    EXPECT_EQ(base().getObjectClass(KelClassId::RELATION).getObjects().size(), 2u);
    EXPECT_EQ(base().getReverseReferenceTable().at(lid(1, KelObjectKind::PERSON)).size(), 2u);

    // Delete event 3 with its references: its parent lets it go and its own
    // link goes with its relation; the copy keeps its link.
    base().deleteObject(uid(3, KelObjectKind::EVENT), true);
    EXPECT_THROW(base().getEvent(3), int);
    EXPECT_TRUE(base().getReferences(lid(2, KelObjectKind::EVENT)).empty());
    EXPECT_EQ(base().getReverseReferenceTable().count(lid(3, KelObjectKind::EVENT)), 0u);
    EXPECT_TRUE(base().getReferences(lid(3, KelObjectKind::EVENT)).empty());
    EXPECT_EQ(base().getReferences(lid(4, KelObjectKind::EVENT)).size(), 1u);
    // What stays is the copy's side: one relation and one reverse entry for person 1, from event
    // 4.
    EXPECT_EQ(base().getObjectClass(KelClassId::RELATION).getObjects().size(), 1u);
    ASSERT_EQ(base().getReverseReferenceTable().at(lid(1, KelObjectKind::PERSON)).size(), 1u);
    EXPECT_EQ(base().getReverseReferenceTable().at(lid(1, KelObjectKind::PERSON)).front().getId(),
              4u);
}

TEST_F(KelObjectOperationsTest, StoredEventKeepsOnlyAParentThatAggregatesIt) {
    std::uint32_t other = group().createDatabase("B");
    for (std::uint32_t id : {1, 2, 3})
        addEvent(dbid, id);
    addEvent(other, 1);
    base().addReference(lid(2, KelObjectKind::EVENT),
                        KelReference("A", KelReference::EVENT, 3, KelReference::AGG));
    // A's event 1 gets a parent in the other database; the parent id therefore carries B's dbid.
    db(other).addReference(lid(1, KelObjectKind::EVENT),
                           KelReference("A", KelReference::EVENT, 1, KelReference::AGG));
    ASSERT_EQ(base().getEvent(1).getPoid(), KelUIdent(other, lid(1, KelObjectKind::EVENT)));

    struct Row {
        std::uint32_t source;
        std::uint32_t storedAs;  // 0: a new id
        bool keepsParent;
    };
    // A copy takes the parent id along. Stored under the old id, it is still named by the parent's
    // AGG reference and keeps it; under a new id no reference names it, so the parent is dropped.
    // Event 3 tries this with a parent in the same database, event 1 with one in B.
    for (const Row& row : {Row{3, 3, true}, Row{3, 0, false}, Row{1, 1, true}, Row{1, 0, false}}) {
        KelEvent copy(base().getEvent(row.source));
        copy.setOid(row.storedAs ? uid(row.storedAs, KelObjectKind::EVENT) : KelUIdent());
        std::uint32_t id = base().addEvent(copy);
        EXPECT_EQ(base().getEvent(id).hasParent(), row.keepsParent) << row.source << row.storedAs;
        if (row.keepsParent) {
            EXPECT_EQ(base().getEvent(id).getPoid(), base().getEvent(row.source).getPoid());
        }
    }
    // A parent in a database that is not open cannot be checked: it stays.
    KelEvent far(9, dbid);
    far.setPoid(KelUIdent(77, lid(1, KelObjectKind::EVENT)));
    base().addEvent(far);
    EXPECT_TRUE(base().getEvent(9).hasParent());
}

TEST_F(KelObjectOperationsTest, DeletingAnAggregatingObjectLetsItsChildrenGo) {
    std::uint32_t other = group().createDatabase("B");
    for (std::uint32_t id : {1, 2, 3}) {
        addEvent(dbid, id)->setWhen(EventTime("1800"));
    }
    addPerson(other, 1, L"P");
    addPerson(dbid, 1, L"Q");
    // Event 3 aggregates events 1, 2 and B's person 1, and links A's person 1.
    for (std::uint32_t child : {1, 2})
        base().addReference(lid(3, KelObjectKind::EVENT),
                            KelReference("A", KelReference::EVENT, child, KelReference::AGG));
    base().addReference(lid(3, KelObjectKind::EVENT),
                        KelReference("B", KelReference::PERSON, 1, KelReference::AGG));
    base().addReference(lid(3, KelObjectKind::EVENT),
                        KelReference("A", KelReference::PERSON, 1, KelReference::LINK));
    // The child in B is held by pointer, since its parent id must be cleared across databases.
    KelObject* person = group().getObject(KelUIdent(other, lid(1, KelObjectKind::PERSON)));
    ASSERT_TRUE(person->hasParent());

    group().deleteObject(uid(3, KelObjectKind::EVENT), true);
    EXPECT_FALSE(base().getEvent(1).hasParent());
    EXPECT_FALSE(base().getEvent(2).hasParent());
    EXPECT_FALSE(person->hasParent());
    EXPECT_TRUE(base().getReferenceTable().empty());
    EXPECT_TRUE(base().getReverseReferenceTable().empty());
    EXPECT_TRUE(base().getObjectClass(KelClassId::RELATION).getObjects().empty());
    // The children are top-level objects again.
    std::map<KelUIdent, KelObject*> top;
    // With the last argument true, only objects without a parent are collected; had the parent ids
    // survived, events 1 and 2 would be missing.
    base().collectObjects(top, KelObjectKind::EVENT, true);
    EXPECT_EQ(top.size(), 2u);

    // The freed id, given again, inherits no child.
    KelObject* reused = base().createObject(uid(0, KelObjectKind::EVENT));
    ASSERT_EQ(reused->getOid(), uid(3, KelObjectKind::EVENT));
    EXPECT_TRUE(base().getReferences(reused->getLid()).empty());
    EXPECT_FALSE(base().getEvent(1).hasParent());
}

// Lets through only objects named exactly "yes", returning the object itself, or null to reject
// it; the flag is ignored.
class NamedFilter : public AbstractKelFilter {
public:
    KelObject* accept(KelObject* object, bool) override {
        return object->getName() == L"yes" ? object : nullptr;
    }
};

TEST_F(KelObjectOperationsTest, CollectingObjects) {
    KelEvent* top = addEvent(dbid, 1);
    KelEvent* child = addEvent(dbid, 2);
    KelObject* person = addPerson(dbid, 1, L"yes");
    addPerson(dbid, 2, L"no");
    KelLogicalLocation place(0, dbid);
    base().addLocation(place);
    base().addReference(lid(1, KelObjectKind::EVENT),
                        KelReference("A", KelReference::EVENT, 2, KelReference::AGG));
    top->setName(KEL_UNDEFINED_LANGUAGE, L"yes");
    child->setName(KEL_UNDEFINED_LANGUAGE, L"yes");

    struct Row {
        std::int32_t kind;
        bool topLevelOnly;
        std::size_t count;
    };
    // ANY counts 2 events, 2 persons and 1 location, 5 in all; event 2 is a part of event 1, so
    // the top-level counts are one lower.
    for (const Row& row : {Row{KelObjectKind::PERSON, false, 2},
                           Row{KelObjectKind::EVENT, false, 2}, Row{KelObjectKind::EVENT, true, 1},
                           Row{KelObjectKind::ANY, false, 5}, Row{KelObjectKind::ANY, true, 4}}) {
        std::map<KelUIdent, KelObject*> out;
        base().collectObjects(out, row.kind, row.topLevelOnly);
        EXPECT_EQ(out.size(), row.count) << row.kind << row.topLevelOnly;
    }
    NamedFilter filter;
    std::map<KelUIdent, KelObject*> accepted;
    // Event 2 has the accepted name too but is left out as a part; person 2 and the unnamed
    // location fail the filter.
    base().collectAcceptedObjects(accepted, filter, true);
    EXPECT_EQ(accepted,
              (std::map<KelUIdent, KelObject*>{{top->getOid(), top}, {person->getOid(), person}}));
}

// A range held to "death" keeps its open end in the model (and so in every
// file); only the time as drawn ends at the parent's end, and never before
// the range starts.
TEST_F(KelObjectOperationsTest, DeathRangesAreShownToTheParentsEndButKeptOpen) {
    struct Row {
        const char* parent;  // nullptr: no parent
        // When true, the parent's time is given as events of its own, from which the person is
        // sized, and is not set directly.
        bool parentAutoSized;
        const char* child;
        const char* shown;
        const char* stored;
    };
    const Row rows[] = {
        {"[1800;1850]", false, "[1820;death]", "[1820;1850]", "[1820;death]"},
        {"05/09/1638", false, "[1643;death]", "[1643;death]", "[1643;death]"},
        {nullptr, false, "[1643;death]", "[1643;death]", "[1643;death]"},
        {"[1800;death]", false, "[1820;death]", "[1820;death]", "[1820;death]"},
        {"[1800;1850]", false, "[1820;1830]", "[1820;1830]", "[1820;1830]"},
        // A person known by a birth alone, sized from its events.
        {"05/09/1638", true, "[1643;death]", "[1643;death]", "[1643;death]"},
        // ... and by a birth and a death.
        {"[05/09/1638;15/01/1701]", true, "[1643;death]", "[1643;15/01/1701]", "[1643;death]"},
    };
    // One counter numbers events and persons alike; it moves past each id in use, so no row
    // touches the objects of an earlier one.
    std::uint32_t next = 1;
    for (const Row& row : rows) {
        KelEvent* office = addEvent(dbid, next++);
        office->setWhen(EventTime(row.child));
        // Makes sure "death" was read as a second bound; a text taken as a single date would
        // defeat the checks below.
        ASSERT_EQ(office->getWhen().getCount(), 2) << row.child;
        if (row.parent) {
            KelObject* parent = addPerson(dbid, next, L"P");
            base().addReference(lid(next, KelObjectKind::PERSON),
                                KelReference("A", KelReference::EVENT, office->getOid().getId(),
                                             KelReference::AGG));
            if (row.parentAutoSized) {
                parent->setAutoSize(true, false);
                // The parent's life as events of its own.
                EventTime life(row.parent);
                // A single date gives one event and a range two, one for each bound. The office
                // event is a part of the same person, so the sizing meets its open end as well.
                for (int k = 0; k < life.getCount(); ++k) {
                    KelEvent* e = addEvent(dbid, ++next);
                    e->setWhen(EventTime(life.at(k)));
                    base().addReference(parent->getLid(), KelReference("A", KelReference::EVENT,
                                                                       next, KelReference::AGG));
                }
            } else {
                parent->setWhen(EventTime(row.parent));
            }
            ++next;
        }
        // Sizes the auto-sized parents, whose end getShownWhen needs. It runs over the objects of
        // earlier rows too.
        base().autoSize();
        const std::string context = std::string(row.parent ? row.parent : "-") + " " + row.child;
        EXPECT_EQ(office->getShownWhen(), EventTime(row.shown)) << context;
        EXPECT_EQ(office->getWhen(), EventTime(row.stored)) << context;
        EXPECT_EQ(office->getWhen().toString(), EventTime(row.stored).toString()) << context;
        int reason = 0;
        EXPECT_TRUE(office->getShownWhen().isValid(reason)) << context << " " << reason;
    }
}

// A range held to the death of a range held to the death ends where the
// first parent with an end of its own ends, unless some range on the way
// starts after that; a loop of such ranges shows no end.
TEST_F(KelObjectOperationsTest, DeathRangesOfDeathRangesEndWithTheFirstDatedParent) {
    struct Row {
        const char* top;  // the person at the head of the chain
        // Events from the person downwards, each a part of the one before; shown holds the
        // expected text at the same position.
        std::vector<const char*> chain;
        std::vector<const char*> shown;
    };
    // In row two the head ends in 1825, which closes the range from 1820 but comes before 1830, so
    // the second range stays open. In row three 1638 precedes both starts.
    const Row rows[] = {
        {"[1800;1880]",
         {"[1820;death]", "[1830;death]", "[1840;death]"},
         {"[1820;1880]", "[1830;1880]", "[1840;1880]"}},
        {"[1800;1825]", {"[1820;death]", "[1830;death]"}, {"[1820;1825]", "[1830;death]"}},
        {"05/09/1638", {"[1643;death]", "[1650;death]"}, {"[1643;death]", "[1650;death]"}},
    };
    std::uint32_t next = 1;
    for (const Row& row : rows) {
        KelObject* person = addPerson(dbid, next, L"P");
        person->setWhen(EventTime(row.top));
        KelLIdent parent = person->getLid();
        std::vector<KelEvent*> events;
        for (const char* when : row.chain) {
            KelEvent* event = addEvent(dbid, next++);
            event->setWhen(EventTime(when));
            base().addReference(parent, KelReference("A", KelReference::EVENT,
                                                     event->getOid().getId(), KelReference::AGG));
            parent = event->getLid();
            events.push_back(event);
        }
        // No sizing call comes before this: the shown end is worked out from the parents when
        // asked for, and the stored time keeps its "death".
        for (std::size_t k = 0; k < events.size(); ++k) {
            EXPECT_EQ(events[k]->getShownWhen().toString(), EventTime(row.shown[k]).toString())
                << row.top << " " << row.chain[k];
            EXPECT_EQ(events[k]->getWhen().toString(), EventTime(row.chain[k]).toString());
        }
    }
    // A long chain ends with its head too.
    KelObject* person = addPerson(dbid, next, L"P");
    person->setWhen(EventTime("[1800;1880]"));
    KelLIdent parent = person->getLid();
    KelEvent* last = nullptr;
    // Every event has the same span, so the last can get 1880 only through 39 events that are open
    // themselves.
    for (int k = 0; k < 40; ++k) {
        last = addEvent(dbid, next++);
        last->setWhen(EventTime("[1820;death]"));
        base().addReference(parent, KelReference("A", KelReference::EVENT, last->getOid().getId(),
                                                 KelReference::AGG));
        parent = last->getLid();
    }
    EXPECT_EQ(last->getShownWhen().toString(), EventTime("[1820;1880]").toString());
    // Two ranges, each the other's part.
    KelEvent* a = addEvent(dbid, next++);
    KelEvent* b = addEvent(dbid, next++);
    a->setWhen(EventTime("[1820;death]"));
    b->setWhen(EventTime("[1830;death]"));
    base().addReference(a->getLid(), KelReference("A", KelReference::EVENT, b->getOid().getId(),
                                                  KelReference::AGG));
    base().addReference(b->getLid(), KelReference("A", KelReference::EVENT, a->getOid().getId(),
                                                  KelReference::AGG));
    EXPECT_EQ(a->getShownWhen().toString(), EventTime("[1820;death]").toString());
    EXPECT_EQ(b->getShownWhen().toString(), EventTime("[1830;death]").toString());
}

// Sizing the database once per object gives the times that sizing every
// object with its chain of parents gives: a period of parts, a chain of
// periods with a plain event between, a period sized with its links, a
// shared part and a loop.
TEST_F(KelObjectOperationsTest, DatabaseAutoSizeMatchesSizingEachObjectWithItsParents) {
    // Both databases get the same content: A is sized object by object, B in one call, and then
    // they are compared.
    const std::uint32_t other = group().createDatabase("B");
    // The name goes into each reference, so that the parts are looked up in the same database as
    // the whole.
    auto build = [&](std::uint32_t id, const std::string& name) {
        KelDatabaseInstance& d = db(id);
        // A null time leaves the event undated; links is the second auto-size flag, which lets
        // LINK references count too.
        auto event = [&](std::uint32_t n, const char* when, bool sized, bool links = false) {
            KelEvent* e = addEvent(id, n);
            if (when) e->setWhen(EventTime(when));
            e->setAutoSize(sized, links);
        };
        auto part = [&](std::uint32_t from, std::uint32_t to, std::int32_t ckind) {
            d.addReference(lid(from, KelObjectKind::EVENT),
                           KelReference(name, KelReference::EVENT, to, ckind));
        };
        // 1 sizes from 2..4; 5 from 1 and 6 (not sized) and 6 from 7.
        event(1, nullptr, true);
        event(2, "1700", false);
        event(3, "[1710;1720]", false);
        event(4, "05/03/1690", false);
        // 1500 is replaced when 5 is sized. Event 6 is not sized, so it keeps 1600 and hides the
        // years of 7 and 8 from event 5.
        event(5, "1500", true);
        event(6, "1600", false);
        event(7, "[1800;1900]", true);
        event(8, "2000", false);
        for (std::uint32_t k : {2u, 3u, 4u})
            part(1, k, KelReference::AGG);
        part(5, 1, KelReference::AGG);
        part(5, 6, KelReference::AGG);
        part(6, 7, KelReference::AGG);
        part(7, 8, KelReference::AGG);
        // 9 counts its links too; 10 and 11 make a loop.
        event(9, nullptr, true, true);
        part(9, 2, KelReference::LINK);
        part(9, 8, KelReference::LINK);
        event(10, nullptr, true);
        event(11, "1400", true);
        part(10, 11, KelReference::AGG);
        part(11, 10, KelReference::AGG);
        part(11, 4, KelReference::AGG);
        // A person of its events.
        KelObject* person = addPerson(id, 1, L"P");
        person->setAutoSize(true, false);
        d.addReference(person->getLid(),
                       KelReference(name, KelReference::EVENT, 5, KelReference::AGG));
    };
    build(dbid, "A");
    build(other, "B");
    // The first, object by object with the parents, as before.
    for (auto& [id, event] : base().getEvents())
        event->autoSize(true, false);
    for (auto& [classId, objectClass] : base().getClasses())
        for (auto& [id, object] : objectClass.getObjects())
            object->autoSize(true, false);
    db(other).autoSize();
    for (auto& [id, event] : base().getEvents())
        EXPECT_EQ(db(other).getEvent(id).getWhen().toString(), event->getWhen().toString()) << id;
    EXPECT_EQ(
        db(other).getObject(KelUIdent(other, lid(1, KelObjectKind::PERSON)))->getWhen().toString(),
        base().getObject(uid(1, KelObjectKind::PERSON))->getWhen().toString());
    // An absolute value, since the two ways could agree on a wrong one: event 6 gives 1600, and
    // 1720 comes from event 3 by way of event 1.
    EXPECT_EQ(db(other).getEvent(5).getWhen().toString(), EventTime("[1600;1720]").toString());
    // A second sizing after a part moved follows it: nothing of the first
    // sizing is left in the objects.
    for (std::uint32_t id : {dbid, other})
        db(id).getEvent(2).setWhen(EventTime("1650"));
    for (auto& [id, event] : base().getEvents())
        event->autoSize(true, false);
    for (auto& [classId, objectClass] : base().getClasses())
        for (auto& [id, object] : objectClass.getObjects())
            object->autoSize(true, false);
    db(other).autoSize();
    for (auto& [id, event] : base().getEvents())
        EXPECT_EQ(db(other).getEvent(id).getWhen().toString(), event->getWhen().toString()) << id;
    EXPECT_EQ(db(other).getEvent(5).getWhen().toString(), EventTime("[1600;1720]").toString());
    // This is the time that shows the move: event 1 now begins with event 2 in 1650 instead of
    // 05/03/1690, while event 5 keeps its start of 1600 from event 6.
    EXPECT_EQ(db(other).getEvent(1).getWhen().toString(), base().getEvent(1).getWhen().toString());
}

}  // namespace

namespace {

// The process-wide definitions: "class" with the value "life" (labelled),
// and "sub-class" with "birth" and "death" under it.
class KelClassDefinitionsTest : public ModelTest {
protected:
    void SetUp() override {
        ModelTest::SetUp();
        dbid = group().createDatabase("A");
        KelPropertyManager& m = *KelPropertyManager::instance();
        // The manager is a single instance for the whole process, so whatever another test defined
        // has to go before the ids are given.
        m.clear();
        en = getLanguageId("en");
        int classId = m.newId("class", false);
        m.getPropertyTable().add("class",
                                 KelPropertyDefinition(classId, 0, false, true, false, "",
                                                       KelPropertyDefinition::ENUMERATION));
        // The table holds its own definition, so changes go to the entry found there and not to
        // the temporary passed to add.
        KelPropertyDefinition& cls = *m.getPropertyTable().find("class");
        cls.getNames().setText(L"Class", en);
        // Value ids come from addValue; this one is kept because the sub-values name their parent
        // value by it.
        life = cls.addValue("life", KelObjectKind::EVENT, 0, 0, &m);
        cls.getValueLabels(life).setText(L"Life", en);
        cls.addValue("war", KelObjectKind::EVENT, 0, 0, &m);
        m.getPropertyTable().add(
            "sub-class", KelPropertyDefinition(m.newId("sub-class", false), 0, false, true, false,
                                               "", KelPropertyDefinition::ENUMERATION));
        KelPropertyDefinition& sub = *m.getPropertyTable().find("sub-class");
        sub.setPid(classId);
        // The labels end in "!" so that a test can tell a copied label from the value name.
        for (const char* name : {"birth", "death"})
            sub.getValueLabels(sub.addValue(name, 0, 0, life, &m))
                .setText(QyXml::utf8ToWide(std::string(name) + "!"), en);
    }
    KelEvent* classed(std::uint32_t id, const char* cls) {
        KelEvent* e = addEvent(dbid, id);
        // A null class leaves the event without the property.
        if (cls)
            e->getProperties().set("class", KelPropertyValue(QyValue(cls), false, true, false),
                                   true);
        return e;
    }
    std::uint32_t dbid = 0;
    int en = 0;
    int life = 0;
};

TEST_F(KelClassDefinitionsTest, SavedDatabaseCarriesTheClassesItUses) {
    classed(1, "life");
    classed(2, "life");
    classed(3, nullptr);
    KelPropertyManager target;
    db(dbid).collectClassDefinitions(target);
    const KelPropertyDefinition* cls = target.getPropertyTable().find("class");
    const KelPropertyDefinition* sub = target.getPropertyTable().find("sub-class");
    ASSERT_TRUE(cls);
    ASSERT_TRUE(sub);
    EXPECT_EQ(cls->getNames().getText(en, true), L"Class");
    // The sub-class must point to the id that class has in target, whatever ids the source used.
    EXPECT_EQ(sub->getPid(), cls->getId());
    ASSERT_EQ(cls->getValues().size(), 1u);  // "war" is not used
    // Looked up by name, since the value's id in target need not be the one kept in life.
    int value = cls->findValueIdByName("life");
    ASSERT_NE(value, 0);
    EXPECT_EQ(cls->getValueLabelsConst(value).getText(en, true), L"Life");
    int objectKind = 0, parentKind = 0;
    EXPECT_TRUE(cls->findEnumKeys(value, objectKind, parentKind));
    EXPECT_EQ(objectKind, KelObjectKind::EVENT);
    std::vector<std::wstring> subLabels;
    // Both sub-values come along with "life" although no event sets a sub-class.
    for (int id : sub->getSubValues(value))
        subLabels.emplace_back(sub->getValueLabelsConst(id).getText(en, true));
    EXPECT_EQ(subLabels, (std::vector<std::wstring>{L"birth!", L"death!"}));
}

TEST_F(KelClassDefinitionsTest, UnknownClassGivesTheDefinitionsOnly) {
    classed(1, "unknown");
    KelPropertyManager target;
    // The class of event 1 has no value in the process-wide definitions, so nothing can be copied
    // for it: both definitions arrive, class without values.
    db(dbid).collectClassDefinitions(target);
    ASSERT_TRUE(target.getPropertyTable().find("class"));
    EXPECT_TRUE(target.getPropertyTable().find("class")->getValues().empty());
    EXPECT_TRUE(target.getPropertyTable().find("sub-class"));
}

}  // namespace
