/*
 * Checks how single objects behave: links and the names read through them, times sized from parts,
 * reference counts and order, pictures, the factory and the text form. Many tests store a few
 * works or persons, tie them with references in the database and read the answer back from the
 * objects. An AGG reference makes its target a part with a parent, while a LINK reference only
 * points. Loops, missing targets and databases that are not open are tried as well, since a
 * reference names its target by database and id, and nothing need be found there.
 */
#include <gtest/gtest.h>

#include "kel/model/kevent.h"
#include "kel/model/mobject.h"
#include "model/modelfix.h"
#include "support/recmessenger.h"

namespace {

class KelObjectTest : public ModelTest {
protected:
    // The group is cleared first; created before that, the database would be lost. Its name "A" is
    // what the links and references in the tests resolve by.
    void SetUp() override {
        ModelTest::SetUp();
        dbid = group().createDatabase("A");
    }
    // The database's class table takes the object, so tests use the returned pointer without
    // deleting it.
    KelObject* work(std::uint32_t id, const std::wstring& name) {
        auto* object = new KelObject(id, KelUIdent(dbid, KelLIdent(id, KelObjectKind::WORK)));
        object->setName(KEL_UNDEFINED_LANGUAGE, name);
        db(dbid).addObject(object);
        return object;
    }
    std::uint32_t dbid = 0;
};

TEST_F(KelObjectTest, IsReference) {
    KelObject person(1, KelUIdent(dbid, KelLIdent(1, KelObjectKind::PERSON)));
    EXPECT_FALSE(person.isReference());
    // The short form takes the kind from the object itself, a person here, and makes the
    // connection a LINK.
    person.setLink("A", 2);
    EXPECT_TRUE(person.isReference());
    EXPECT_EQ(person.getLink().getKind(), KelReference::PERSON);
    EXPECT_EQ(person.getLink().getCKind(), KelReference::LINK);
    // A relation may hold a link and still not count as a reference. Set by the short form, its
    // link gets the kind NONE.
    KelObject relation(1, KelUIdent(dbid, KelLIdent(1, KelObjectKind::RELATION)));
    relation.setLink(KelReference("A", KelReference::PERSON, 2, KelReference::LINK));
    EXPECT_FALSE(relation.isReference());
    relation.setLink("A", 2);
    EXPECT_EQ(relation.getLink().getKind(), KelReference::NONE);
}

TEST_F(KelObjectTest, NameThroughReferenceChains) {
    KelObject* end = work(1, L"End");
    KelObject* middle = work(2, L"Middle");
    KelObject* start = work(3, L"Start");
    // The chain is 3 to 2 to 1. getName follows it to the end, while getLinkedObject takes a
    // single step and answers 2.
    middle->setLink("A", 1);
    start->setLink("A", 2);
    EXPECT_EQ(start->getName(), L"End");
    EXPECT_EQ(end->getName(), L"End");
    // A link into a database that is not open answers the own name.
    KelObject* lost = work(4, L"Lost");
    lost->setLink("Z", 1);
    EXPECT_EQ(lost->getName(), L"Lost");
    EXPECT_EQ(lost->getLinkTarget(), nullptr);
    EXPECT_EQ(start->getLinkedObject(), middle);
}

TEST_F(KelObjectTest, NameOnAReferenceLoop) {
    KelObject* a = work(1, L"One");
    KelObject* b = work(2, L"Two");
    KelObject* c = work(3, L"Three");
    // The ring 1, 2, 3, 1 has no last object, so a start inside it answers its own name; object 4
    // is the shortest ring, linked to itself.
    a->setLink("A", 2);
    b->setLink("A", 3);
    c->setLink("A", 1);
    EXPECT_EQ(a->getName(), L"One");
    EXPECT_EQ(b->getName(), L"Two");
    KelObject* self = work(4, L"Self");
    self->setLink("A", 4);
    EXPECT_EQ(self->getName(), L"Self");
    EXPECT_EQ(self->getDisplayName(), L"Self");
}

TEST_F(KelObjectTest, DisplayName) {
    KelObject object;
    object.setName(KEL_UNDEFINED_LANGUAGE, L"a/b/c");
    EXPECT_EQ(object.getDisplayName(), L"abc");
}

TEST_F(KelObjectTest, AutoSizeFromAggregatedAndLinkedObjects) {
    KelObject* parent = work(1, L"Parent");
    KelObject* part = work(2, L"Part");
    KelObject* linked = work(3, L"Linked");
    part->setWhen(EventTime("1800"));
    linked->setWhen(EventTime("1900"));
    parent->setWhen(EventTime("1500"));
    db(dbid).addReference(parent->getLid(),
                          KelReference("A", KelReference::WORK, 2, KelReference::AGG));
    db(dbid).addReference(parent->getLid(),
                          KelReference("A", KelReference::WORK, 3, KelReference::LINK));
    EXPECT_EQ(part->getPoid(), parent->getOid());
    EXPECT_EQ(part->getParent(), parent);

    // The second flag, here and in autoSize, asks for LINK targets too. Passing true to autoSize
    // brings in 1900 although the stored flag is false. The parent's own 1500 is replaced in both
    // cases.
    parent->setAutoSize(true, false);
    parent->autoSize(false, false);
    EXPECT_EQ(parent->getWhen(), EventTime("1800"));
    parent->autoSize(false, true);
    EventTime both("1800");
    both.merge(EventTime("1900"), KelTimeUnit::NONE);
    EXPECT_EQ(parent->getWhen(), both);

    // Only LINK references and no links asked for: the time is undefined.
    KelObject* loner = work(4, L"Loner");
    // This time must not survive: sizing without a reference that counts clears it rather than
    // keeping 1700.
    loner->setWhen(EventTime("1700"));
    db(dbid).addReference(loner->getLid(),
                          KelReference("A", KelReference::WORK, 3, KelReference::LINK));
    loner->setAutoSize(true, false);
    loner->autoSize(false, false);
    EXPECT_FALSE(loner->getWhen().isDefined());
}

TEST_F(KelObjectTest, AutoSizeUpTheParentChain) {
    KelObject* top = work(1, L"Top");
    KelObject* middle = work(2, L"Middle");
    KelObject* child = work(3, L"Child");
    db(dbid).addReference(top->getLid(),
                          KelReference("A", KelReference::WORK, 2, KelReference::AGG));
    db(dbid).addReference(middle->getLid(),
                          KelReference("A", KelReference::WORK, 3, KelReference::AGG));
    child->setWhen(EventTime("1850"));
    middle->setWhen(EventTime("1000"));
    // Only the top is sized. It reads the time of its direct part, so it becomes 1000 and not the
    // child's 1850.
    top->setAutoSize(true, false);
    child->autoSize(true, false);
    // The middle keeps its time but the request goes on to the top.
    EXPECT_EQ(middle->getWhen(), EventTime("1000"));
    EXPECT_EQ(top->getWhen(), EventTime("1000"));
}

TEST_F(KelObjectTest, AutoSizeStopsOnAParentLoop) {
    KelObject* a = work(1, L"A");
    KelObject* b = work(2, L"B");
    // Each is a part of the other, so the climb through the parents must end by itself; with no
    // time anywhere in the loop the result is undefined.
    db(dbid).addReference(a->getLid(), KelReference("A", KelReference::WORK, 2, KelReference::AGG));
    db(dbid).addReference(b->getLid(), KelReference("A", KelReference::WORK, 1, KelReference::AGG));
    a->setAutoSize(true, false);
    b->setAutoSize(true, false);
    a->autoSize(true, false);
    EXPECT_FALSE(a->getWhen().isDefined());
}

TEST_F(KelObjectTest, ReferencesOfAnObjectOutsideOpenDatabases) {
    RecordingMessenger messenger;
    // Only the database dbid is open, so dbid + 3 belongs to none. The failing lookup both reports
    // a text, which the messenger records, and throws an int.
    KelObject orphan(1, KelUIdent(dbid + 3, KelLIdent(1, KelObjectKind::PERSON)));
    EXPECT_THROW(orphan.countReferences(), int);
    ASSERT_EQ(messenger.errors.size(), 1u);
    EXPECT_EQ(messenger.errors[0],
              "Invalid database identifier (" + std::to_string(dbid + 3) + ").");
    // Without the flag no reference is read.
    orphan.autoSize(true, false);
}

TEST_F(KelObjectTest, ReferenceCounts) {
    KelObject* person = addPerson(dbid, 1, L"Ann");
    addEvent(dbid, 1);
    addEvent(dbid, 2);
    KelLogicalLocation place;
    place.setName(KEL_UNDEFINED_LANGUAGE, L"Paris");
    std::uint32_t placeId = db(dbid).addLocation(place);
    db(dbid).addReference(person->getLid(),
                          KelReference("A", KelReference::EVENT, 1, KelReference::LINK));
    db(dbid).addReference(person->getLid(),
                          KelReference("A", KelReference::EVENT, 2, KelReference::LINK));
    db(dbid).addReference(person->getLid(),
                          KelReference("A", KelReference::LOC, placeId, KelReference::LINK));
    EXPECT_EQ(person->countReferences(), 3u);
    EXPECT_EQ(person->countEventReferences(), 2u);
    EXPECT_TRUE(person->hasEventReferences());
    ASSERT_NE(person->getLocation(), nullptr);
    EXPECT_EQ(person->getLocation()->getName(), L"Paris");
}

TEST_F(KelObjectTest, SortReferencesByDate) {
    KelObject* person = addPerson(dbid, 1, L"Ann");
    const std::pair<std::uint32_t, const char*> events[] = {
        {1, "1900"}, {2, "1800"}, {3, "1850"}, {4, "1800"}};
    for (const auto& [id, year] : events)
        addEvent(dbid, id)->setWhen(EventTime(year));
    // Event 99 does not exist and stands between dated ones, so the test shows where an undated
    // reference goes.
    for (std::uint32_t id : {1u, 2u, 99u, 3u, 4u})
        db(dbid).addReference(person->getLid(),
                              KelReference("A", KelReference::EVENT, id, KelReference::AGG));
    auto order = [&] {
        std::vector<std::uint32_t> ids;
        for (const KelReference& ref : db(dbid).getReferences(person->getLid()))
            ids.push_back(ref.getId());
        return ids;
    };
    // The argument is a limit on the number of references: five exceed 3, so nothing moves. With 5
    // they are sorted by year, 1800 (2, 4), 1850 (3), 1900 (1), equal years in their former order
    // and the missing event last.
    person->sortReferences(3);
    EXPECT_EQ(order(), (std::vector<std::uint32_t>{1, 2, 99, 3, 4}));
    person->sortReferences(5);
    EXPECT_EQ(order(), (std::vector<std::uint32_t>{2, 4, 3, 1, 99}));
}

TEST_F(KelObjectTest, Pictures) {
    KelObject* person = addPerson(dbid, 1, L"Ann");
    std::uint32_t pic = db(dbid).getMObjects().add(new MObject(0, dbid, "/data/a.jpg"));
    db(dbid).addReference(person->getLid(),
                          KelReference("A", KelReference::MOBJ, pic, KelReference::LINK));
    db(dbid).addReference(person->getLid(),
                          KelReference("A", KelReference::MOBJ, 99, KelReference::LINK));
    // The null entry shows that getPictures clears the list before filling it; the reference to
    // the absent picture 99 must add nothing.
    std::list<MObject*> pictures{nullptr};
    person->getPictures(pictures);
    ASSERT_EQ(pictures.size(), 1u);
    EXPECT_EQ(pictures.front()->getUrl(), "file:///data/a.jpg");
}

TEST_F(KelObjectTest, FactoryAndClassIds) {
    struct Case {
        std::int32_t kind;
        std::int32_t classId;
    };
    // DB and PRSREF have no class of their own: they give class id 0, yet the factory still
    // returns an object with the identity asked for.
    const Case cases[] = {{KelObjectKind::EVENT, 2},    {KelObjectKind::PERSON, 3},
                          {KelObjectKind::LOCATION, 4}, {KelObjectKind::PICTURE, 5},
                          {KelObjectKind::WORK, 6},     {KelObjectKind::RELATION, 7},
                          {KelObjectKind::DB, 0},       {KelObjectKind::PRSREF, 0}};
    for (const Case& c : cases) {
        KelUIdent identity(4, KelLIdent(9, c.kind));
        std::unique_ptr<KelObject> object(KelObject::createObject(identity));
        EXPECT_EQ(object->getOid(), identity) << c.kind;
        EXPECT_EQ(object->getClassId(), c.classId) << c.kind;
        EXPECT_EQ(KelObject::classIdOfKind(c.kind), c.classId);
    }
    std::unique_ptr<KelObject> picture(
        KelObject::createObject(KelUIdent(1, KelLIdent(2, KelObjectKind::PICTURE))));
    ASSERT_NE(dynamic_cast<MObject*>(picture.get()), nullptr);
    EXPECT_EQ(static_cast<MObject*>(picture.get())->getUrl(), "");
    // The temporary unique_ptr lives to the end of the whole expression, so the object still
    // exists while its type is tested.
    EXPECT_NE(dynamic_cast<KelEvent*>(
                  std::unique_ptr<KelObject>(KelObject::createObject(KelUIdent(1, KelLIdent(2, 4))))
                      .get()),
              nullptr);
}

TEST_F(KelObjectTest, CopyAndStreamForm) {
    KelObject object(5, KelUIdent(1, KelLIdent(5, KelObjectKind::PERSON)));
    object.setName(KEL_UNDEFINED_LANGUAGE, L"Ann");
    KelObject copy;
    copy = object;
    EXPECT_EQ(copy.getNumber(), 5u);
    EXPECT_EQ(copy.getName(), L"Ann");
    std::string text = streamText(object);
    // rfind with position 0 can match only at the start, so this tests for a prefix; two later
    // pieces of the text are looked for separately.
    EXPECT_EQ(
        text.rfind(
            "[id=5,oid=[dbid=1,lid=[5,kind=PERSON]],poid=[dbid=0,lid=[0,kind=NONE]],name=\"Ann\"",
            0),
        0u)
        << text;
    EXPECT_NE(text.find(",when(0,0)="), std::string::npos);
    EXPECT_NE(text.find("props="), std::string::npos);
}

}  // namespace
