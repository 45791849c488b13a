#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <sstream>

#include "kel/model/dbinst.h"
#include "model/modelfix.h"
#include "qycore/qyxml.h"

namespace {

KelLIdent person(std::uint32_t id) {
    return KelLIdent(id, KelObjectKind::PERSON);
}
KelLIdent event(std::uint32_t id) {
    return KelLIdent(id, KelObjectKind::EVENT);
}

// Two open databases "A" (dbid a) and "B" (dbid b) with persons 1 to 4 each.
class KelReferencesTest : public ModelTest {
protected:
    void SetUp() override {
        ModelTest::SetUp();
        a = group().createDatabase("A");
        b = group().createDatabase("B");
        for (std::uint32_t dbid : {a, b})
            for (std::uint32_t id = 1; id <= 4; ++id)
                addPerson(dbid, id, (dbid == a ? L"A" : L"B") + std::to_wstring(id));
    }
    KelObject* find(std::uint32_t dbid, const KelLIdent& lid) {
        return group().getObject(KelUIdent(dbid, lid));
    }
    const KelReferenceList& refsOf(std::uint32_t dbid, const KelLIdent& lid) {
        return db(dbid).getReferences(lid);
    }
    const KelReferenceList* backsOf(std::uint32_t dbid, const KelLIdent& lid) {
        const auto& table = db(dbid).getReverseReferenceTable();
        auto it = table.find(lid);
        return it == table.end() ? nullptr : &it->second;
    }
    std::size_t relationCount(std::uint32_t dbid) {
        return db(dbid).getObjectClass(KelClassId::RELATION).getObjects().size();
    }
    std::uint32_t a = 0, b = 0;
};

TEST_F(KelReferencesTest, AggregationInsideOneDatabase) {
    addEvent(a, 1);
    db(a).addReference(event(1), KelReference("A", KelReference::PERSON, 4, KelReference::AGG));
    ASSERT_EQ(refsOf(a, event(1)).size(), 1u);
    const KelReferenceList* backs = backsOf(a, person(4));
    ASSERT_TRUE(backs);
    ASSERT_EQ(backs->size(), 1u);
    EXPECT_EQ(backs->front(), KelReference("A", KelReference::EVENT, 1, KelReference::AGG));
    EXPECT_EQ(backs->front().getCKind(), KelReference::AGG);
    EXPECT_EQ(find(a, person(4))->getPoid(), KelUIdent(a, event(1)));
    EXPECT_EQ(relationCount(a), 0u);
}

TEST_F(KelReferencesTest, LinksCreateNamedRelationObjects) {
    find(a, person(2))->setWhen(EventTime("1800"));
    db(a).addReference(person(1), KelReference("A", KelReference::PERSON, 2, KelReference::LINK));
    db(a).addReference(person(1), KelReference("A", KelReference::PERSON, 3, KelReference::LINK));
    // A link into another database keeps its relation here, with the link.
    const KelReference& stored = db(a).addReference(
        person(1), KelReference("B", KelReference::PERSON, 4, KelReference::LINK));
    // The answer is the stored reference itself, with its relation.
    EXPECT_EQ(&stored, &refsOf(a, person(1)).back());
    EXPECT_EQ(stored.getRelId(), 3u);
    ASSERT_EQ(relationCount(a), 3u);
    EXPECT_EQ(relationCount(b), 0u);
    std::uint32_t expected = 1;
    for (const KelReference& ref : refsOf(a, person(1))) {
        EXPECT_EQ(ref.getRelId(), expected++);
        KelObject* relation = db(a).findRelation(ref);
        ASSERT_TRUE(relation);
        EXPECT_EQ(relation->getOid().getKind(), KelObjectKind::RELATION);
        EXPECT_EQ(relation->getName(), ref.resolve()->getName());
        EXPECT_EQ(relation->getWhen(), ref.resolve()->getWhen());
        EXPECT_EQ(relation->getLink(), ref);
    }
    EXPECT_EQ(backsOf(a, person(2))->front().getRelId(), 1u);
    EXPECT_EQ(backsOf(a, person(4))->front().getRelId(), 3u);
    EXPECT_EQ(db(a).findRelationOwner(3), person(1));
    EXPECT_EQ(db(a).findRelationOwner(9), KelLIdent());
    EXPECT_EQ(db(a).getLinkRelation(KelUIdent(a, person(1)), KelUIdent(b, person(4))),
              KelUIdent(a, KelLIdent(3, KelObjectKind::RELATION)));
    EXPECT_EQ(db(a).getLinkRelation(KelUIdent(a, person(1)), KelUIdent(a, person(4))), KelUIdent());
    // The reference alone looks in the target's database and finds nothing.
    EXPECT_EQ(refsOf(a, person(1)).back().getRelation(), nullptr);

    // Relations go with their references.
    EXPECT_TRUE(db(a).dissociate(person(1), KelReference("A", KelReference::PERSON, 2, 1)));
    EXPECT_TRUE(db(a).removeReferences(person(3)));
    EXPECT_EQ(relationCount(a), 1u);
    EXPECT_TRUE(
        db(a).getObjectClass(KelClassId::RELATION).find(KelLIdent(3, KelObjectKind::RELATION)));
}

TEST_F(KelReferencesTest, RemovingReferencesKeepsOtherDatabasesTargets) {
    // B's person 1 aggregates B's person 4 and A's person 4, and links both.
    db(b).addReference(person(1), KelReference("B", KelReference::PERSON, 4, KelReference::AGG));
    db(b).addReference(person(1), KelReference("A", KelReference::PERSON, 4, KelReference::AGG));
    db(b).addReference(person(2), KelReference("A", KelReference::PERSON, 4, KelReference::LINK));
    db(b).addReference(person(2), KelReference("B", KelReference::PERSON, 4, KelReference::LINK));
    db(b).addReference(person(4), KelReference("B", KelReference::PERSON, 3, KelReference::LINK));
    ASSERT_EQ(find(a, person(4))->getPoid(), KelUIdent(b, person(1)));
    ASSERT_EQ(backsOf(b, person(4))->size(), 4u);

    EXPECT_TRUE(db(b).removeReferences(person(4)));
    const KelReference toA("A", KelReference::PERSON, 4, KelReference::AGG);
    ASSERT_EQ(refsOf(b, person(1)).size(), 1u);
    EXPECT_EQ(refsOf(b, person(1)).front(), toA);
    ASSERT_EQ(refsOf(b, person(2)).size(), 1u);
    EXPECT_EQ(refsOf(b, person(2)).front(), toA);
    EXPECT_EQ(find(a, person(4))->getPoid(), KelUIdent(b, person(1)));
    EXPECT_FALSE(find(b, person(4))->hasParent());
    // The reverse entries of the references to A's person stay, in order.
    const KelReferenceList* backs = backsOf(b, person(4));
    ASSERT_TRUE(backs);
    ASSERT_EQ(backs->size(), 2u);
    EXPECT_EQ(backs->front().getId(), 1u);
    EXPECT_EQ(backs->back().getId(), 2u);
    EXPECT_EQ(backs->back().getRelId(), refsOf(b, person(2)).front().getRelId());
    // The link to B's person 4 lost its relation; the one to A's kept it.
    EXPECT_EQ(relationCount(b), 2u);
    EXPECT_TRUE(db(b).findRelation(refsOf(b, person(2)).front()));
    // Person 4's own references stay.
    EXPECT_EQ(refsOf(b, person(4)).size(), 1u);

    // A second removal finds only A's entries and leaves them.
    EXPECT_TRUE(db(b).removeReferences(person(4)));
    EXPECT_EQ(refsOf(b, person(1)).size(), 1u);
    EXPECT_FALSE(db(b).removeReferences(person(3 + 10)));
}

TEST_F(KelReferencesTest, DeletingThroughTheGroupDropsOtherDatabasesTies) {
    // B ties its persons to A's person 4 and to its own person 4.
    db(b).addReference(person(1), KelReference("A", KelReference::PERSON, 4, KelReference::AGG));
    db(b).addReference(person(1), KelReference("A", KelReference::PERSON, 4, KelReference::LINK));
    db(b).addReference(person(2), KelReference("B", KelReference::PERSON, 4, KelReference::LINK));
    db(a).addReference(person(3), KelReference("A", KelReference::PERSON, 4, KelReference::LINK));
    ASSERT_EQ(relationCount(b), 2u);

    // Without removing references the other databases keep theirs.
    addPerson(a, 5, L"A5");
    db(b).addReference(person(3), KelReference("A", KelReference::PERSON, 5, KelReference::LINK));
    group().deleteObject(KelUIdent(a, person(5)), false);
    EXPECT_EQ(refsOf(b, person(3)).size(), 1u);
    db(b).dissociate(person(3), KelReference("A", KelReference::PERSON, 5, KelReference::LINK));

    group().deleteObject(KelUIdent(a, person(4)), true);
    EXPECT_EQ(find(a, person(4)), nullptr);
    EXPECT_TRUE(refsOf(b, person(1)).empty());
    EXPECT_TRUE(refsOf(a, person(3)).empty());
    EXPECT_EQ(relationCount(a), 0u);
    // B's tie to its own person 4 stays, with its relation.
    ASSERT_EQ(refsOf(b, person(2)).size(), 1u);
    EXPECT_EQ(relationCount(b), 1u);
    EXPECT_TRUE(db(b).findRelation(refsOf(b, person(2)).front()));
    const KelReferenceList* backs = backsOf(b, person(4));
    ASSERT_TRUE(backs);
    ASSERT_EQ(backs->size(), 1u);
    EXPECT_EQ(backs->front().getId(), 2u);

    // A new person of A that takes the freed id inherits nothing.
    KelObject* reused = db(a).createObject(KelUIdent(a, KelLIdent(0, KelObjectKind::PERSON)));
    ASSERT_EQ(reused->getOid(), KelUIdent(a, person(4)));
    EXPECT_FALSE(reused->hasParent());
    for (std::uint32_t dbid : {a, b})
        for (const auto& [lid, list] : db(dbid).getReferenceTable())
            for (const KelReference& ref : list)
                EXPECT_FALSE(ref.getDbName() == "A" && ref.getId() == 4u) << dbid;
}

TEST_F(KelReferencesTest, Dissociating) {
    db(a).addReference(person(1), KelReference("A", KelReference::PERSON, 2, KelReference::AGG));
    db(a).addReference(person(1), KelReference("B", KelReference::PERSON, 2, KelReference::AGG));
    db(a).addReference(person(3), KelReference("A", KelReference::PERSON, 2, KelReference::LINK));
    // Dissociating the reference into B leaves the local one and its parent.
    EXPECT_TRUE(db(a).dissociate(person(1), KelReference("B", KelReference::PERSON, 2, 0)));
    EXPECT_FALSE(find(b, person(2))->hasParent());
    EXPECT_EQ(find(a, person(2))->getPoid(), KelUIdent(a, person(1)));
    ASSERT_EQ(refsOf(a, person(1)).size(), 1u);
    EXPECT_EQ(refsOf(a, person(1)).front().getDbName(), "A");
    EXPECT_EQ(backsOf(a, person(2))->size(), 2u);

    EXPECT_TRUE(db(a).dissociate(person(1), KelReference("A", KelReference::PERSON, 2, 0)));
    EXPECT_FALSE(find(a, person(2))->hasParent());
    EXPECT_EQ(db(a).getReferenceTable().count(person(1)), 0u);

    // Only the reverse entry left: still removed, still true.
    db(a).getReferenceTable().erase(person(3));
    EXPECT_TRUE(db(a).dissociate(person(3), KelReference("A", KelReference::PERSON, 2, 1)));
    EXPECT_EQ(backsOf(a, person(2)), nullptr);
    EXPECT_FALSE(db(a).dissociate(person(3), KelReference("A", KelReference::PERSON, 2, 1)));
}

TEST_F(KelReferencesTest, DissociatingAStoredEntryOfTheSameList) {
    // Erasing the first of two equal links moves the later entries down:
    // the reference given, an entry of that list, must not change with it.
    for (std::uint32_t target : {2u, 2u, 3u})
        db(a).addReference(person(1),
                           KelReference("A", KelReference::PERSON, target, KelReference::LINK));
    const KelReference& second = *std::next(refsOf(a, person(1)).begin());
    EXPECT_TRUE(db(a).dissociate(person(1), second));
    ASSERT_EQ(refsOf(a, person(1)).size(), 2u);
    EXPECT_EQ(refsOf(a, person(1)).front().getId(), 2u);
    EXPECT_EQ(refsOf(a, person(1)).back().getId(), 3u);
    ASSERT_NE(backsOf(a, person(2)), nullptr);
    EXPECT_EQ(backsOf(a, person(2))->size(), 1u);
    ASSERT_NE(backsOf(a, person(3)), nullptr);
    EXPECT_EQ(backsOf(a, person(3))->size(), 1u);
}

TEST_F(KelReferencesTest, CollectingAndReverseQueries) {
    addEvent(a, 1);
    addEvent(a, 2);
    db(a).addReference(event(1), KelReference("A", KelReference::LOC, 5, KelReference::LINK));
    db(a).addReference(event(1), KelReference("A", KelReference::EVENT, 2, KelReference::AGG));
    db(a).addReference(event(1), KelReference("A", KelReference::PERSON, 1, KelReference::LINK));
    db(a).addReference(event(2), KelReference("A", KelReference::PERSON, 3, KelReference::AGG));
    // A loop of aggregations: event 2 aggregates event 1 again.
    db(a).addReference(event(2), KelReference("A", KelReference::EVENT, 1, KelReference::AGG));

    struct Row {
        std::int32_t kind;
        bool exclude, recurse;
        std::vector<std::uint32_t> ids;
    };
    const Row rows[] = {
        {0, false, false, {5, 2, 1}},
        {KelReference::LOC, false, false, {5}},
        {KelReference::LOC, true, false, {2, 1}},
        {0, false, true, {5, 2, 3, 1, 1}},
        {KelReference::PERSON, false, true, {3, 1}},
    };
    for (const Row& row : rows) {
        std::vector<std::uint32_t> ids;
        for (const KelReference& ref :
             db(a).collectReferences(event(1), row.kind, row.exclude, row.recurse))
            ids.push_back(ref.getId());
        EXPECT_EQ(ids, row.ids) << row.kind << row.exclude << row.recurse;
    }
    EXPECT_EQ(group().collectReferences(KelUIdent(a, event(2)), 0, false, true).size(), 5u);
    EXPECT_THROW(group().collectReferences(KelUIdent(99, event(2)), 0, false, false), int);

    // Reverse references of both databases.
    db(b).addReference(person(2), KelReference("B", KelReference::PERSON, 3, KelReference::LINK));
    KelReferenceList backs;
    db(a).getReverseReferencesOfKind(backs, KelUIdent(a, person(3)), KelReference::PERSON, true);
    EXPECT_TRUE(backs.empty());
    db(a).getReverseReferences(backs, KelUIdent(a, person(3)), true);
    EXPECT_EQ(backs.size(), 1u);
    group().collectReverseReferences(backs, KelUIdent(a, person(3)), false);
    ASSERT_EQ(backs.size(), 3u);
    EXPECT_EQ(backs.back().getDbName(), "B");
    group().collectReverseReferences(backs, KelUIdent(a, person(3)), true);
    EXPECT_EQ(backs.size(), 2u);
}

TEST_F(KelReferencesTest, IsReferencingFollowsEachObjectOnce) {
    db(a).addReference(person(1), KelReference("A", KelReference::PERSON, 2, KelReference::AGG));
    db(a).addReference(person(2), KelReference("B", KelReference::PERSON, 3, KelReference::AGG));
    db(b).addReference(person(3), KelReference("A", KelReference::PERSON, 1, KelReference::AGG));
    const KelUIdent from(a, person(1));
    EXPECT_EQ(db(a).isReferencing(from, KelUIdent(a, person(2)), false), 1);
    EXPECT_EQ(db(a).isReferencing(from, KelUIdent(b, person(3)), false), 0);
    EXPECT_EQ(db(a).isReferencing(from, KelUIdent(b, person(3)), true), 1);
    // The loop 1 -> 2 -> B3 -> 1 ends.
    EXPECT_EQ(db(a).isReferencing(from, KelUIdent(a, person(4)), true), 0);
    EXPECT_EQ(db(a).isReferencing(from, KelUIdent(a, KelLIdent(2, KelObjectKind::PRSREF)), true),
              0);
    db(a).addReference(person(4), KelReference("Z", KelReference::PERSON, 1, KelReference::LINK));
    EXPECT_EQ(db(a).isReferencing(KelUIdent(a, person(4)), KelUIdent(a, person(1)), false), 2);
}

TEST_F(KelReferencesTest, RenamingADatabaseInEveryReference) {
    addEvent(a, 1);
    db(a).addReference(event(1), KelReference("B", KelReference::PERSON, 1, KelReference::AGG));
    db(a).addReference(event(1), KelReference("A", KelReference::PERSON, 1, KelReference::LINK));
    db(b).addReference(person(2), KelReference("B", KelReference::PERSON, 1, KelReference::LINK));
    db(b).addReference(person(2), KelReference("BB", KelReference::PERSON, 1, KelReference::LINK));
    find(a, person(3))->setLink("B", 2);
    db(a).getEvent(1).setLink("B", 1);
    db(b).setName("C");
    EXPECT_TRUE(group().renameDatabaseReferences("B", "C"));

    std::multiset<std::string> names;
    for (std::uint32_t dbid : {a, b})
        for (const auto* table :
             {&db(dbid).getReferenceTable(), &db(dbid).getReverseReferenceTable()})
            for (const auto& [lid, list] : *table)
                for (const KelReference& ref : list)
                    names.insert(ref.getDbName());
    EXPECT_EQ(names, (std::multiset<std::string>{"A", "A", "A", "BB", "C", "C", "C", "C"}));
    EXPECT_EQ(find(a, person(3))->getLinkDbName(), "C");
    EXPECT_EQ(db(a).getEvent(1).getLinkDbName(), "C");
    EXPECT_EQ(find(a, person(3))->getLinkTarget(), find(b, person(2)));
    // The reverse entries filed in B now name B by its new name and resolve.
    EXPECT_EQ(db(b).getReverseReferenceTable().at(person(1)).front().resolve(), find(b, person(2)));
}

// After a rename of B, the parents that A's aggregations give across the
// databases follow the references as they read now, whether the rename went
// through the group or database by database: closing A frees the person it
// held in B, and a new database under B's old name is not taken for B.
TEST_F(KelReferencesTest, ParentsAcrossFollowARenameOfTheReferences) {
    const std::function<void()> renames[] = {
        [&] { EXPECT_TRUE(group().renameDatabaseReferences("B", "C")); },
        [&] {
            for (std::uint32_t dbid : {a, b})
                EXPECT_TRUE(db(dbid).renameDatabaseInReferences("B", "C"));
        },
    };
    for (const auto& rename : renames) {
        SetUp();
        addEvent(a, 1);
        db(a).addReference(event(1), KelReference("B", KelReference::PERSON, 1, KelReference::AGG));
        const KelUIdent parent(a, event(1));
        ASSERT_EQ(find(b, person(1))->getPoid(), parent);
        EXPECT_EQ(group().linkParentsAcross(a), 1u);
        rename();
        db(b).setName("C");

        const std::uint32_t old = group().createDatabase("B");
        addPerson(old, 1, L"old B1");
        group().linkParentsAcross(old);
        EXPECT_EQ(find(old, person(1))->getPoid(), KelUIdent());

        EXPECT_EQ(group().releaseParentsAcross(a), 1u);
        EXPECT_EQ(find(b, person(1))->getPoid(), KelUIdent());
        TearDown();
    }
}

// A reference added for a caller that holds its target leaves the same
// state as one whose target is searched: in a database of the group, in
// one outside it, and in one whose name leads to another open database.
TEST_F(KelReferencesTest, AddingWithTheTargetAtHandMatchesTheSearch) {
    struct Case {
        const char* name;  // of the database that holds the reference
        bool inGroup;
        std::int32_t ckind;
        bool timed;
    };
    const Case cases[] = {
        {"A", true, KelReference::LINK, true},   {"A", true, KelReference::LINK, false},
        {"A", true, KelReference::AGG, true},    {"Z", false, KelReference::LINK, true},
        {"Z", false, KelReference::AGG, true},   {"B", false, KelReference::LINK, true},
        {"B", false, KelReference::LINK, false}, {"B", false, KelReference::AGG, true},
    };
    // The state after the reference, as text.
    auto run = [&](const Case& c, bool atHand) {
        SetUp();
        KelDatabaseInstance lone(c.name, 90);
        KelDatabaseInstance& holder = c.inGroup ? db(a) : lone;
        const std::uint32_t dbid = c.inGroup ? a : 90;
        KelObject* target = nullptr;
        for (std::uint32_t id = 1; id <= 2; ++id) {
            KelObject* p = c.inGroup ? find(a, person(id)) : nullptr;
            if (!p) {
                p = new KelObject(id, KelUIdent(dbid, person(id)));
                p->setName(KEL_UNDEFINED_LANGUAGE, L"lone" + std::to_wstring(id));
                holder.addObject(p);
            }
            p->setWhen(EventTime("1700"));
            target = p;
        }
        find(b, person(2))->setWhen(EventTime("1900"));
        const KelReference ref(c.name, KelReference::PERSON, 2, c.ckind);
        KelObject* made = nullptr;
        const KelReference& stored =
            atHand ? holder.addReferenceTo(person(1), ref, target, c.timed, &made)
                   : holder.addReference(person(1), ref);
        std::wostringstream out;
        KelObject* relation = holder.findRelation(stored);
        if (atHand) {
            EXPECT_EQ(made, relation);
        }
        out << stored.getRelId() << L"," << stored.getCKind() << L";";
        if (relation) {
            EventTime when = relation->getWhen();
            // The general path gives the target's time, which a caller not
            // asking for it clears.
            if (!atHand && !c.timed) when = EventTime();
            out << relation->getName() << L"," << QyXml::utf8ToWide(when.toString()) << L";";
        }
        for (const KelReference& back : holder.getReverseReferenceTable().at(person(2)))
            out << back.getId() << L"/" << back.getRelId() << L" ";
        out << QyXml::utf8ToWide(streamText(target->getPoid())) << L";"
            << QyXml::utf8ToWide(streamText(find(b, person(2))->getPoid()));
        return out.str();
    };
    for (const Case& c : cases) {
        const std::wstring searched = run(c, false);
        EXPECT_EQ(run(c, true), searched) << c.name << c.ckind << c.timed;
    }
}

}  // namespace
