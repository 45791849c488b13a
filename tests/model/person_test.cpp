/*
 * Checks how KelPerson reads family ties: partners, children, parent couples, children grouped by
 * their other parent, and generation depth. The fixture opens databases A and B; tie() stores a
 * reference from one person to another and writes the kind of tie into the sub-class property of
 * the relation object behind it. A parent holds the tie to the child, so parents are found by
 * following ties backwards. ids() and entries() turn the results into plain numbers, with 0 for a
 * missing person, so that a failed comparison prints something readable.
 */
#include <gtest/gtest.h>

#include <vector>

#include "kel/model/dbinst.h"
#include "kel/model/kperson.h"
#include "model/modelfix.h"

namespace {

KelLIdent person(std::uint32_t id) {
    return KelLIdent(id, KelObjectKind::PERSON);
}

// p() and tie() take dbid 0 to mean a. They read a at the time of the call, so they go on working
// after a test opens A anew and stores its id there.
class KelPersonTest : public ModelTest {
protected:
    void SetUp() override {
        ModelTest::SetUp();
        a = group().createDatabase("A");
        b = group().createDatabase("B");
    }
    // Person id of database dbid with a gender ("" for none).
    KelObject* make(std::uint32_t dbid, std::uint32_t id, const std::string& gender = "") {
        KelObject* p = addPerson(dbid, id, L"P" + std::to_wstring(id));
        // An empty gender leaves the property unset, which is a different case from the text
        // "undetermined". Both occur in the pairing table below.
        if (!gender.empty())
            p->getProperties().set("gender", KelPropertyValue(QyValue(gender), false, true, false),
                                   true);
        return p;
    }
    KelObject* p(std::uint32_t id, std::uint32_t dbid = 0) {
        return group().getObject(KelUIdent(dbid ? dbid : a, person(id)));
    }
    // A family tie held by from (database of from) to the person to of the
    // database named target.
    void tie(std::uint32_t from, std::uint32_t to, const std::string& subClass,
             const std::string& target = "A", std::uint32_t dbid = 0) {
        KelDatabaseInstance& d = db(dbid ? dbid : a);
        d.addReference(person(from), KelReference(target, KelReference::PERSON, to, 1));
        // The new reference is taken to be the last in the list, hence back(). The relation found
        // for it receives the sub-class that tells a child from a partner; another reference added
        // in between would get the label instead.
        KelObject* relation = d.findRelation(d.getReferences(person(from)).back());
        // A failed ASSERT_TRUE leaves this helper but not the calling test, which then runs on
        // with a tie that has no sub-class.
        ASSERT_TRUE(relation);
        relation->getProperties().set(
            "sub-class", KelPropertyValue(QyValue(subClass), false, true, false), true);
    }
    static std::vector<std::uint32_t> ids(const std::list<KelObject*>& list) {
        std::vector<std::uint32_t> out;
        for (const KelObject* o : list)
            out.push_back(o ? o->getOid().getId() : 0);
        return out;
    }
    // (first, second, kind) per entry, 0 for a null person.
    static std::vector<std::vector<std::uint32_t>> entries(const KelPerson::CoupleList& list) {
        std::vector<std::vector<std::uint32_t>> out;
        for (const auto& [first, link] : list)
            out.push_back({first ? first->getOid().getId() : 0,
                           link.getPerson() ? link.getPerson()->getOid().getId() : 0,
                           static_cast<std::uint32_t>(link.getKind())});
        return out;
    }
    std::uint32_t a = 0, b = 0;
};

TEST_F(KelPersonTest, RelationCodes) {
    // The match is exact and case-sensitive: "Child" gives 0, as do an empty text and a partner
    // tie such as "mariage". isChildRelation must agree with the code, nonzero meaning a child.
    const std::pair<const char*, std::int32_t> rows[] = {
        {"child", 1}, {"adopted", 2}, {"foster", 3}, {"sealing", 4},
        {"Child", 0}, {"", 0},        {"mariage", 0}};
    for (const auto& [text, code] : rows) {
        EXPECT_EQ(childRelationCode(text), code) << text;
        EXPECT_EQ(isChildRelation(text), code != 0) << text;
    }
}

TEST_F(KelPersonTest, CouplesAndChildren) {
    for (std::uint32_t id = 1; id <= 6; ++id)
        make(a, id);
    // Couples count from either end: 1 holds the tie to 2 while 3 holds the tie to 1, and both
    // come back as partners of 1. The friend tie and the plain aggregate reference below must add
    // nothing, so 2 and 3 are listed once each.
    tie(1, 2, "mariage");
    tie(3, 1, "concubinage");
    tie(1, 4, "child");
    tie(1, 5, "foster");
    tie(1, 6, "adopted");
    tie(1, 3, "friend");
    db(a).addReference(person(1), KelReference("A", KelReference::PERSON, 2, KelReference::AGG));
    std::list<KelObject*> partners;
    KelPerson::getCouples(p(1), partners);
    EXPECT_EQ(ids(partners), (std::vector<std::uint32_t>{2, 3}));
    std::list<KelPersonLink> children;
    KelPerson::getChildren(p(1), children);
    std::vector<std::pair<std::uint32_t, std::int32_t>> got;
    for (const KelPersonLink& link : children)
        got.emplace_back(link.getPerson()->getOid().getId(), link.getKind());
    // The foster child 5 is listed with kind 1 here, although childRelationCode gives 3 for that
    // text; the adopted child 6 keeps 2.
    EXPECT_EQ(got, (std::vector<std::pair<std::uint32_t, std::int32_t>>{{4, 1}, {5, 1}, {6, 2}}));
    // The list still holds the three links of the call before, and getChildren must empty it for a
    // person who holds no child tie.
    KelPerson::getChildren(p(4), children);
    EXPECT_TRUE(children.empty());
}

TEST_F(KelPersonTest, ParentsPairedByGender) {
    struct Row {
        const char* first;
        const char* second;
        std::vector<std::uint32_t> entry;  // first, second, kind
    };
    // Ties are added in the order 1, 2, but the order inside the couple follows gender. In these
    // rows a man goes first, a known gender goes before an unknown one, and two unknown ones keep
    // the order of their ties. So "undetermined" with "male" gives 2 before 1.
    const Row rows[] = {
        {"male", "female", {1, 2, 1}},
        {"female", "male", {2, 1, 1}},
        {"undetermined", "undetermined", {1, 2, 1}},
        {"undetermined", "male", {2, 1, 1}},
        {"", "female", {2, 1, 1}},
    };
    for (const Row& row : rows) {
        // Each row uses the ids 1, 2 and 9 again, so the group is emptied first. The assignment to
        // a is needed because the helpers look persons up under that id.
        group().clear();
        a = group().createDatabase("A");
        make(a, 1, row.first);
        make(a, 2, row.second);
        make(a, 9);
        tie(1, 9, "child");
        tie(2, 9, "child");
        KelPerson::CoupleList couples;
        KelPerson::getParentRelations(p(9), couples);
        EXPECT_EQ(entries(couples), (std::vector<std::vector<std::uint32_t>>{row.entry}))
            << row.first << "/" << row.second;
    }
}

TEST_F(KelPersonTest, LoneAdoptiveAndExtraParents) {
    make(a, 1, "female");  // mother
    make(a, 2, "male");    // adoptive father
    make(a, 3, "female");  // adoptive mother
    make(a, 4, "male");    // foster father, no partner
    make(a, 5, "male");    // second biological tie
    make(a, 6, "male");    // third biological tie
    make(a, 9);
    tie(1, 9, "child");
    tie(3, 9, "adopted");
    tie(2, 9, "adopted");
    tie(4, 9, "foster");
    tie(3, 2, "mariage");
    KelPerson::CoupleList couples;
    KelPerson::getParentRelations(p(9), couples);
    // There is one entry per kind, in the order 1, 2, 3. A lone woman fills the second place and a
    // lone man the first, giving {0, 1, 1} and {4, 0, 3}. The adoptive parents share an entry with
    // the man in front, though the tie of 3 was added before that of 2.
    EXPECT_EQ(entries(couples),
              (std::vector<std::vector<std::uint32_t>>{{0, 1, 1}, {2, 3, 2}, {4, 0, 3}}));

    // Three biological ties: the first and the last make the couple.
    tie(5, 9, "child");
    tie(6, 9, "child");
    KelPerson::getParentRelations(p(9), couples);
    // The ties come in the order 1, 5, 6, so 5 drops out, and 6 as the man stands before 1.
    EXPECT_EQ(entries(couples).front(), (std::vector<std::uint32_t>{6, 1, 1}));
}

TEST_F(KelPersonTest, ChildRelationsGroupedByTheOtherParent) {
    make(a, 1, "male");
    make(a, 2, "female");
    make(a, 3, "female");
    for (std::uint32_t id = 11; id <= 14; ++id)
        make(a, id);
    tie(1, 11, "child");  // with 2
    tie(1, 12, "child");  // alone
    tie(1, 13, "child");  // with 3
    tie(1, 14, "adopted");
    tie(2, 11, "child");
    tie(3, 13, "child");
    tie(2, 14, "child");  // same child, other kind

    KelPerson::CoupleList list;
    std::list<std::int32_t> counts{7};
    // With 2 given as the other parent, child 11 alone qualifies: 14 is adopted by 1 but a
    // biological child of 2, and the kinds must agree. The list is replaced by each call while
    // counts is appended to, which the leading 7 shows.
    KelPerson::getChildRelations(p(1), p(2), list, {}, counts);
    EXPECT_EQ(entries(list), (std::vector<std::vector<std::uint32_t>>{{2, 11, 1}}));
    EXPECT_EQ(counts, (std::list<std::int32_t>{7, 1}));

    counts.clear();
    KelPerson::getChildRelations(p(1), nullptr, list, {}, counts);
    // Child 14 has a biological mother (2) and its adoption by 1 alone, so
    // it has no other parent beside 1.
    EXPECT_EQ(entries(list), (std::vector<std::vector<std::uint32_t>>{
                                 {0, 12, 1}, {0, 14, 2}, {2, 11, 1}, {3, 13, 1}}));
    // Children per group in list order: 12 and 14 with no other parent, then 11 with 2, then 13
    // with 3.
    EXPECT_EQ(counts, (std::list<std::int32_t>{2, 1, 1}));

    counts.clear();
    // A person in the fourth argument is left out as other parent, so the group of 3 with its
    // child 13 disappears.
    KelPerson::getChildRelations(p(1), nullptr, list, {p(3)}, counts);
    EXPECT_EQ(entries(list),
              (std::vector<std::vector<std::uint32_t>>{{0, 12, 1}, {0, 14, 2}, {2, 11, 1}}));
}

TEST_F(KelPersonTest, AncestorDepthWithALoopOfChildTies) {
    for (std::uint32_t id = 1; id <= 6; ++id)
        make(a, id);
    // 1 <- 2 <- 3 <- 4 (longest line), 1 <- 5.
    tie(2, 1, "child");
    tie(3, 2, "child");
    tie(4, 3, "adopted");
    tie(5, 1, "child");
    // Depth is the number of generations above a person along the longest line. Above 1 stand 2,
    // 3, 4 on one line and 5 on another, so the result is 3 and not 1. The adoptive tie counts
    // like a biological one.
    EXPECT_EQ(KelPerson::getAncestorDepth(p(4)), 0);
    EXPECT_EQ(KelPerson::getAncestorDepth(p(2)), 2);
    EXPECT_EQ(KelPerson(p(1)).getAncestorDepth(), 3);
    // A loop: 4 is made a child of 1, its own descendant.
    tie(1, 4, "child");
    EXPECT_EQ(KelPerson::getAncestorDepth(p(1)), 3);
    // From 4 the line now runs through 1, 2 and 3 and stops on coming back to 4, which makes 3.
    EXPECT_EQ(KelPerson::getAncestorDepth(p(4)), 3);
    KelPerson::CoupleList couples;
    KelPerson::getParentRelations(p(4), couples);
    EXPECT_EQ(entries(couples).size(), 1u);
    std::list<std::int32_t> counts;
    KelPerson::getChildRelations(p(1), nullptr, couples, {}, counts);
    EXPECT_EQ(entries(couples), (std::vector<std::vector<std::uint32_t>>{{0, 4, 1}}));
    // A self tie ends too.
    tie(6, 6, "child");
    EXPECT_EQ(KelPerson::getAncestorDepth(p(6)), 0);
}

TEST_F(KelPersonTest, DeletedParentLeavesNoTieToItsId) {
    make(a, 1);
    make(a, 2, "male");
    tie(2, 1, "child");
    group().deleteObject(KelUIdent(a, person(2)), true);
    // The relation object must go with the person. If it stayed, whoever received id 2 next would
    // turn into the parent of 1.
    EXPECT_TRUE(db(a).getObjectClass(KelClassId::RELATION).getObjects().empty());
    // The next person takes id 2 again and is no parent of person 1.
    KelObject* reused = db(a).createObject(KelUIdent(a, KelLIdent(0, KelObjectKind::PERSON)));
    ASSERT_EQ(reused->getOid().getId(), 2u);
    std::list<KelPersonLink> children;
    KelPerson::getChildren(reused, children);
    EXPECT_TRUE(children.empty());
    KelPerson::CoupleList couples;
    KelPerson::getParentRelations(p(1), couples);
    EXPECT_TRUE(couples.empty());
    EXPECT_EQ(KelPerson::getAncestorDepth(p(1)), 0);
}

TEST_F(KelPersonTest, AncestorDepthOfAVeryLongLine) {
    // A crafted file: one line of many generations, each the child of the
    // next person.
    constexpr std::uint32_t n = 100000;
    for (std::uint32_t id = 1; id <= n; ++id)
        make(a, id);
    for (std::uint32_t id = 2; id <= n; ++id)
        tie(id, id - 1, "child");
    EXPECT_EQ(KelPerson::getAncestorDepth(p(1)), static_cast<std::int32_t>(n - 1));
    // Above person 50000 stand 50001 to 100000, so the depth is 100000 - 50000 = 50000.
    EXPECT_EQ(KelPerson::getAncestorDepth(p(n / 2)), static_cast<std::int32_t>(n - n / 2));
    // Closed into a loop, it still ends.
    tie(1, n, "child");
    EXPECT_EQ(KelPerson::getAncestorDepth(p(1)), static_cast<std::int32_t>(n - 1));
}

TEST_F(KelPersonTest, TiesAcrossDatabases) {
    make(a, 1, "male");
    make(a, 2);
    make(b, 2);
    make(b, 3, "female");
    // A's person 1 is the father of B's person 2, not of A's person 2.
    tie(1, 2, "child", "B");
    std::list<KelPersonLink> children;
    KelPerson::getChildren(p(1), children);
    ASSERT_EQ(children.size(), 1u);
    EXPECT_EQ(children.front().getPerson(), p(2, b));
    KelPerson::CoupleList couples;
    KelPerson::getParentRelations(p(2), couples);
    // A's person 2 has the same number as the child, but the tie names B, so the database has to
    // be compared along with the id.
    EXPECT_TRUE(couples.empty());
    EXPECT_EQ(KelPerson::getAncestorDepth(p(2)), 0);
    // B's own tie to its person 2 counts there.
    tie(3, 2, "child", "B", b);
    KelPerson::getParentRelations(p(2, b), couples);
    // Father 1 is missing from the entry: his tie is held in A, and the parents of a person in B
    // come from ties held in B. getChildren does follow the tie from A's side.
    EXPECT_EQ(entries(couples), (std::vector<std::vector<std::uint32_t>>{{0, 3, 1}}));
    // A tie into a database that is not open is passed over.
    tie(1, 5, "child", "closed");
    KelPerson::getChildren(p(1), children);
    EXPECT_EQ(children.size(), 1u);
    // A person whose database is closed has no ties.
    KelObject orphan(1, KelUIdent(77, person(1)));
    // The list starts with a person in it to show that getCouples empties it even when database 77
    // is not open.
    std::list<KelObject*> partners{p(1)};
    KelPerson::getCouples(&orphan, partners);
    EXPECT_TRUE(partners.empty());
    EXPECT_EQ(KelPerson::getAncestorDepth(&orphan), 0);
}

}  // namespace
