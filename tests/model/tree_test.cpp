/*
 * Exercises a tree of events built from a database group or by hand: which objects become items,
 * which rows are visible, and how expanding, deleting and looking up behave. Items live in the
 * tree under int ids; 0 is the root, and the walks return it for "no further row". Aggregation
 * references in the database decide the nesting when a tree is built, so the tests add references
 * first and build the tree afterwards. Items added by hand come from addItem() and are linked
 * through addChild() on the stored parent.
 */
#include <gtest/gtest.h>

#include <functional>
#include <list>
#include <vector>

#include "kel/model/dbinst.h"
#include "kel/model/kfilter.h"
#include "kel/model/ktree.h"
#include "model/modelfix.h"

namespace {

KelLIdent event(std::uint32_t id) {
    return KelLIdent(id, KelObjectKind::EVENT);
}

class KelEventTreeTest : public ModelTest {
protected:
    void SetUp() override {
        ModelTest::SetUp();
        a = group().createDatabase("A");
    }
    // Gives the event a time as well, because a tree built from the group has no item for an event
    // without one.
    KelEvent* dated(std::uint32_t id, const char* when = "1800") {
        KelEvent* e = addEvent(a, id);
        e->setWhen(EventTime(when));
        return e;
    }
    // Stores the reference in database A, but the child's database goes by name and need not be
    // open.
    void aggregate(std::uint32_t parent, std::uint32_t child, const std::string& dbname = "A") {
        db(a).addReference(event(parent),
                           KelReference(dbname, KelReference::EVENT, child, KelReference::AGG));
    }
    // The event ids of the visible rows, walked with nextVisible.
    static std::vector<std::uint32_t> rows(const AbstractKelTree& tree) {
        // Only the id is kept, so a person with id 1 shows as 1, just like event 1.
        std::vector<std::uint32_t> out;
        for (int id = tree.firstVisible(); id != 0; id = tree.nextVisible(id))
            out.push_back(tree.getItem(id).getData()->getOid().getId());
        return out;
    }
    std::uint32_t a = 0;
};

TEST_F(KelEventTreeTest, TopLevelItems) {
    for (std::uint32_t id : {1, 2, 3})
        dated(id);
    addEvent(a, 4);  // no time
    KelEventTree tree(&group());
    EXPECT_EQ(tree.getItems().size(), 3u);
    EXPECT_EQ(rows(tree), (std::vector<std::uint32_t>{1, 2, 3}));
    EXPECT_EQ(tree.countVisible(), 3);
    tree.getItem(2).setExpanded(true);
    EXPECT_EQ(tree.countVisible(), 3);
    EXPECT_EQ(tree.getItem(1).getDepth(), 0);
    // The root lies one level above the top, so top-level items have depth 0.
    EXPECT_EQ(tree.getRoot().getDepth(), -1);
    // Rows run from 0 to 2 here; a position outside gives 0.
    EXPECT_EQ(tree.visibleAt(-1), 0);
    EXPECT_EQ(tree.visibleAt(3), 0);
    // An unknown id gives an item with id 0 and null data.
    EXPECT_EQ(tree.getItem(42).getId(), 0);
    EXPECT_EQ(tree.getItem(42).getData(), nullptr);
}

TEST_F(KelEventTreeTest, NestingExpandingAndCounts) {
    for (std::uint32_t id = 1; id <= 6; ++id)
        dated(id);
    addEvent(a, 7);  // aggregated, without time: not shown
    aggregate(1, 2);
    aggregate(1, 3);
    aggregate(1, 7);
    aggregate(3, 4);
    // A link to a person shows its relation below the event.
    addPerson(a, 1, L"P")->setWhen(EventTime("1790"));
    db(a).addReference(event(5), KelReference("A", KelReference::PERSON, 1, KelReference::LINK));
    KelEventTree tree(&group());
    // Top level: events 1, 5, 6 and the person (events first in the index).
    EXPECT_EQ(rows(tree), (std::vector<std::uint32_t>{1, 5, 6, 1}));
    int top = tree.findItemId(KelUIdent(a, event(1)));
    const KelTreeItem& item = tree.getItem(top);
    // The count of children ignores whether the item is open, while the count of visible
    // descendants is 0 for a closed one.
    EXPECT_EQ(item.getChildCount(), 2);
    EXPECT_FALSE(item.isExpanded());
    EXPECT_EQ(item.countVisibleDescendants(true), 0);

    tree.getItem(top).toggleExpanded();
    EXPECT_EQ(rows(tree), (std::vector<std::uint32_t>{1, 2, 3, 5, 6, 1}));
    EXPECT_EQ(tree.getItem(tree.visibleAt(1)).getData()->getOid(), KelUIdent(a, event(2)));
    int third = tree.findItemId(KelUIdent(a, event(3)));
    EXPECT_EQ(tree.getItem(third).getDepth(), 1);
    EXPECT_TRUE(tree.getItem(third).isNested());
    // The last child's next visible item is the next top-level item.
    EXPECT_EQ(tree.getItem(tree.nextVisible(third)).getData()->getOid(), KelUIdent(a, event(5)));

    tree.getItem(third).setExpanded(true);
    EXPECT_EQ(rows(tree), (std::vector<std::uint32_t>{1, 2, 3, 4, 5, 6, 1}));
    // With true all open levels count, events 2, 3 and 4; with false only the direct children 2
    // and 3.
    EXPECT_EQ(tree.getItem(top).countVisibleDescendants(true), 3);
    EXPECT_EQ(tree.getItem(top).countVisibleDescendants(false), 2);
    EXPECT_EQ(tree.countVisible(), 7);
    // The argument is a limit: the answer stays at 2 although 7 rows are visible.
    EXPECT_EQ(tree.countVisible(2), 2);
    EXPECT_TRUE(tree.hasVisibleCount(7));
    EXPECT_FALSE(tree.hasVisibleCount(8));
    int fourth = tree.findItemId(KelUIdent(a, event(4)));
    EXPECT_EQ(tree.getItem(fourth).getDepth(), 2);

    int linked = tree.findItemId(KelUIdent(a, event(5)));
    ASSERT_EQ(tree.getItem(linked).getChildCount(), 1);
    // The item below event 5 holds the relation, not the person, but carries the person's name.
    const KelObject* relation = tree.getItem(tree.getItem(linked).getChilds().front()).getData();
    EXPECT_EQ(relation->getOid().getKind(), KelObjectKind::RELATION);
    EXPECT_EQ(relation->getName(), L"P");

    // Collapsing hides the whole subtree again.
    tree.getItem(top).toggleExpanded();
    // Event 3 is still marked open, yet it and its child are hidden with the closed parent: 1, 5,
    // 6 and the person remain.
    EXPECT_EQ(tree.countVisible(), 4);
    std::list<int> found;
    tree.findItemIds(KelUIdent(a, KelLIdent(0, KelObjectKind::DB)), found);
    EXPECT_EQ(found, std::list<int>{0});
}

TEST_F(KelEventTreeTest, DeletingAndAddingItems) {
    KelEvent* e = dated(1);
    KelEventTree tree;
    // The flag puts an item straight below the root; with false it stays unlinked until
    // addChild().
    int parent = tree.addItem(e, true);
    std::vector<int> kids;
    for (int i = 0; i < 3; ++i) {
        kids.push_back(tree.addItem(e, false));
        tree.getItem(parent).addChild(kids.back());
    }
    EXPECT_EQ(tree.getItem(kids[1]).getPid(), parent);
    EXPECT_TRUE(tree.deleteItem(kids[1]));
    const KelTreeItem& p = tree.getItem(parent);
    // Positions are not renumbered: kids[2] keeps 2 after the middle child went, nextChildAfter()
    // steps over the gap, and a new child takes one more than the last position, 3.
    EXPECT_EQ(p.getPositions().at(kids[0]), 0);
    EXPECT_EQ(p.getPositions().at(kids[2]), 2);
    EXPECT_EQ(p.nextChildAfter(kids[0]), kids[2]);
    // The freed middle id is not the largest, so the next id is new.
    int added = tree.addItem(e, false);
    EXPECT_EQ(added, kids[2] + 1);
    tree.getItem(parent).addChild(added);
    EXPECT_EQ(tree.getItem(parent).getPositions().at(added), 3);
    EXPECT_EQ(tree.getItem(parent).nextChildAfter(kids[2]), added);
    // Deleting the largest id gives it again.
    EXPECT_TRUE(tree.deleteItem(added));
    EXPECT_EQ(tree.addItem(e, false), added);
    // Deleting an item deletes its subtree.
    EXPECT_TRUE(tree.deleteItem(parent));
    // The item left is the last one added: it was never linked below the parent, so it outlives
    // the subtree, and without a link to the root it is not visible either.
    EXPECT_EQ(tree.getItems().size(), 1u);
    EXPECT_FALSE(tree.deleteItem(parent));
    EXPECT_EQ(tree.firstVisible(), 0);
}

using KelEventTreeDeathTest = KelEventTreeTest;

// The lists of children hold stored items only: a child linked below a copy
// taken out of the tree would stand in a list no item of the tree holds.
TEST_F(KelEventTreeDeathTest, ChildrenGoBelowStoredItemsOnly) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    KelEvent* e = dated(1);
    KelEventTree tree;
    const int parent = tree.addItem(e, true);
    const int kid = tree.addItem(e, false);
    // The copy has the id of the parent but is not the stored item, and the check turns on exactly
    // that; the same call through getItem() works below.
    KelTreeItem copy = tree.getItem(parent);
    EXPECT_DEATH(copy.addChild(kid), "ktree.cpp:[0-9]+: invariant broken: .*find\\(parent.id\\)");
    tree.getItem(parent).addChild(kid);
    EXPECT_EQ(tree.getItem(parent).getChildCount(), 1);
}

// Whether a branch is open is known without a walk, whichever way the flags
// change: one at a time, with a deleted subtree, a copy, a collapse, a clear.
TEST_F(KelEventTreeTest, OpenBranchesAreKnownThroughEveryChange) {
    KelEvent* e = dated(1);
    KelEventTree tree;
    int parent = tree.addItem(e, true);
    int kid = tree.addItem(e, false);
    tree.getItem(parent).addChild(kid);
    tree.getItem(kid).addChild(tree.addItem(e, false));
    EXPECT_FALSE(tree.hasExpandedItems());
    // The root, a missing id and a copy taken out are not the tree's items.
    tree.getRoot().setExpanded(false);
    tree.getRoot().setExpanded(true);
    tree.getItem(999).setExpanded(true);
    KelTreeItem copy = tree.getItem(kid);
    copy.setExpanded(true);
    EXPECT_FALSE(tree.hasExpandedItems());

    // Opening the same item twice must count once. Kid is closed by a single call and parent by
    // its second toggle, so a double count would leave the tree claiming an open branch.
    tree.getItem(kid).setExpanded(true);
    tree.getItem(kid).setExpanded(true);
    tree.getItem(parent).toggleExpanded();
    tree.getItem(kid).setExpanded(false);
    EXPECT_TRUE(tree.hasExpandedItems());
    tree.getItem(parent).toggleExpanded();
    EXPECT_FALSE(tree.hasExpandedItems());

    tree.getItem(kid).setExpanded(true);
    KelEventTree other;
    // The copy keeps the ids, so kid names the matching item in both trees.
    other.copyFrom(tree);
    EXPECT_TRUE(other.hasExpandedItems());
    // collapseAll() answers whether it closed anything, hence false on the second call.
    EXPECT_TRUE(other.collapseAll());
    EXPECT_FALSE(other.hasExpandedItems());
    EXPECT_FALSE(other.collapseAll());
    EXPECT_FALSE(other.getItem(kid).isExpanded());
    EXPECT_TRUE(tree.getItem(kid).isExpanded()) << "the copy's flags are its own";
    other.getItem(kid).setExpanded(true);
    other.clear();
    EXPECT_FALSE(other.hasExpandedItems());

    // Deleting an open subtree leaves no branch open.
    tree.getItem(parent).setExpanded(true);
    ASSERT_TRUE(tree.deleteItem(parent));
    EXPECT_FALSE(tree.hasExpandedItems());
    EXPECT_FALSE(tree.collapseAll());
    int again = tree.addItem(e, true);
    EXPECT_FALSE(tree.getItem(again).isExpanded());
    tree.getItem(again).setExpanded(true);
    EXPECT_TRUE(tree.collapseAll());
    EXPECT_FALSE(tree.getItem(again).isExpanded());
}

// The rows in one walk are those of the step by step walk, in expanded and
// collapsed trees and in trees whose links disagree.
TEST_F(KelEventTreeTest, AllVisibleRowsInOneWalk) {
    KelEvent* e = dated(1);
    // Serves as the reference: the walk from row to row that visibleItems() has to agree with.
    auto stepByStep = [](const AbstractKelTree& tree) {
        std::vector<int> out;
        for (int id = tree.firstVisible(); id != 0; id = tree.nextVisible(id))
            out.push_back(id);
        return out;
    };
    KelEventTree tree;
    // Places in this list name the items below: 0 to 3 are top-level, 4 and 5 go below 0, 6 below
    // 1, and 7 and 8 below 4.
    std::vector<int> ids;
    for (int i = 0; i < 4; ++i)
        ids.push_back(tree.addItem(e, true));
    // 0 > (4 > (6, 7), 5), 1 > 8
    for (int parent : {0, 0, 1, 4, 4})
        ids.push_back(tree.addItem(e, false)), tree.getItem(ids[parent]).addChild(ids.back());
    // Each change stays in the tree for the steps after it, so the order of the entries matters.
    struct Step {
        const char* what;
        std::function<void()> change;
    } steps[] = {
        {"collapsed", [] {}},
        {"first expanded", [&] { tree.getItem(ids[0]).setExpanded(true); }},
        {"nested expanded", [&] { tree.getItem(ids[4]).setExpanded(true); }},
        {"collapsed parent of an expanded item", [&] { tree.getItem(ids[0]).setExpanded(false); }},
        {"all expanded",
         [&] {
             for (int id : ids)
                 tree.getItem(id).setExpanded(true);
         }},
        {"middle item deleted", [&] { tree.deleteItem(ids[4]); }},
        {"child listed twice", [&] { tree.getItem(ids[1]).addChild(ids[8]); }},
        {"child naming another parent", [&] { tree.getItem(ids[5]).setPid(ids[3]); }},
        {"top item listed twice", [&] { tree.getRoot().addChild(ids[2]); }},
        {"child that is no item", [&] { tree.getItem(ids[0]).addChild(999); }},
    };
    for (const Step& step : steps) {
        step.change();
        // The 42 must be gone afterwards: visibleItems() replaces the content of the list and does
        // not append.
        std::vector<int> rows{42};
        tree.visibleItems(rows);
        EXPECT_EQ(rows, stepByStep(tree)) << step.what;
    }
    tree.clear();
    std::vector<int> rows{42};
    tree.visibleItems(rows);
    EXPECT_TRUE(rows.empty());
}

// The items of an object as a walk of every item finds them, while items
// of the same objects are added and deleted in any order after a lookup.
TEST_F(KelEventTreeTest, FindingItemsAfterAddingAndDeleting) {
    KelObject* one = dated(1);
    KelObject* two = dated(2);
    KelEventTree tree;
    // findItemIds() has to give the ids in the same order as this walk; findItemId() then is the
    // first of them, or 0 when there is none.
    auto walk = [&tree](const KelObject* object) {
        std::list<int> ids;
        for (const auto& [item, node] : tree.getItems())
            if (node.getData() == object) ids.push_back(item);
        return ids;
    };
    auto check = [&](const char* what) {
        for (const KelObject* object : {one, two}) {
            std::list<int> found;
            tree.findItemIds(object->getOid(), found);
            EXPECT_EQ(found, walk(object)) << what;
            EXPECT_EQ(tree.findItemId(object->getOid()), found.empty() ? 0 : found.front()) << what;
        }
    };
    const int first = tree.addItem(one, true);
    const int second = tree.addItem(one, true);
    const int third = tree.addItem(two, true);
    // This first lookup comes before further adds and deletes on purpose: whatever it sets up must
    // follow those changes.
    check("built");
    const int fourth = tree.addItem(one, true);
    check("added after the first lookup");
    EXPECT_TRUE(tree.deleteItem(second));
    check("a middle one deleted");
    EXPECT_TRUE(tree.deleteItem(fourth));
    check("a later one deleted");
    const int fifth = tree.addItem(one, true);  // takes the id of the last one deleted
    check("added again");
    EXPECT_TRUE(tree.deleteItem(fifth));
    EXPECT_TRUE(tree.deleteItem(first));
    check("all of one deleted");
    EXPECT_TRUE(tree.deleteItem(third));
    check("empty");
    tree.clear();
    tree.addItem(two, true);
    check("cleared and filled again");
}

TEST_F(KelEventTreeTest, LoopsAndClosedDatabases) {
    for (std::uint32_t id = 1; id <= 3; ++id)
        dated(id);
    aggregate(1, 2);
    aggregate(2, 3);
    aggregate(3, 2);  // loop back to 2
    // No database of this name is in the group, so the reference adds no item.
    aggregate(2, 9, "closed");
    db(a).getEvent(1).setPoid(KelUIdent());
    KelEventTree tree(&group());
    // Only event 1 is top-level: 2 and 3 have parents.
    EXPECT_EQ(tree.getRoot().getChildCount(), 1);
    EXPECT_EQ(tree.getItems().size(), 3u);
    // Only flags change in here and no item comes or goes, so the walk over the items stays valid.
    for (auto& [id, item] : tree.getItems())
        tree.getItem(id).setExpanded(true);
    // Event 3 refers back to 2, which is already above it, so the branch ends at 3 instead of
    // going round.
    EXPECT_EQ(rows(tree), (std::vector<std::uint32_t>{1, 2, 3}));
    EXPECT_FALSE(streamText(tree).empty());
}

TEST_F(KelEventTreeTest, AggregationLoopsShowOnceAtTheTop) {
    for (std::uint32_t id = 1; id <= 6; ++id)
        dated(id);
    // As read from a file: 2 and 3 aggregate each other, 3 aggregates 4,
    // 6 aggregates itself; 1 and 5 stand alone.
    aggregate(2, 3);
    aggregate(3, 2);
    aggregate(3, 4);
    aggregate(6, 6);
    // Both have a parent, so a rule that takes only objects without one to the top would lose the
    // whole loop.
    ASSERT_TRUE(db(a).getEvent(2).hasParent());
    ASSERT_TRUE(db(a).getEvent(3).hasParent());
    KelEventTree tree(&group());
    // Of the loop only 2 comes to the top; 3 appears below it and 4 below 3. Event 6 is its own
    // parent and still gets one item.
    EXPECT_EQ(rows(tree), (std::vector<std::uint32_t>{1, 2, 5, 6}));
    for (auto& [id, item] : tree.getItems())
        tree.getItem(id).setExpanded(true);
    EXPECT_EQ(rows(tree), (std::vector<std::uint32_t>{1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(tree.getItems().size(), 6u);
    // A loop that a top-level object reaches is shown there only.
    aggregate(1, 2);
    // Keeps 3 as the recorded parent of 2, so following parents upward never leaves the loop,
    // although event 1 reaches 2 from above.
    aggregate(3, 2);
    ASSERT_EQ(db(a).getEvent(2).getPoid(), KelUIdent(a, event(3)));
    KelEventTree reached(&group());
    for (auto& [id, item] : reached.getItems())
        reached.getItem(id).setExpanded(true);
    EXPECT_EQ(rows(reached), (std::vector<std::uint32_t>{1, 2, 3, 4, 5, 6}));
}

class AcceptAll : public AbstractKelFilter {
public:
    KelObject* accept(KelObject* object, bool) override { return object; }
};

TEST_F(KelEventTreeTest, VeryDeepNesting) {
    // A crafted file: each event aggregates the next one.
    constexpr std::uint32_t n = 100000;
    for (std::uint32_t id = 1; id <= n; ++id)
        dated(id);
    for (std::uint32_t id = 1; id < n; ++id)
        aggregate(id, id + 1);
    KelEventTree tree(&group());
    ASSERT_EQ(tree.getItems().size(), n);
    EXPECT_EQ(tree.getRoot().getChildCount(), 1);
    const int top = tree.firstVisible();
    const int last = tree.findItemId(KelUIdent(a, event(n)));
    EXPECT_EQ(tree.getItem(last).getDepth(), static_cast<int>(n - 1));
    for (auto& [id, item] : tree.getItems())
        tree.getItem(id).setExpanded(true);
    EXPECT_EQ(tree.countVisible(), static_cast<int>(n));
    EXPECT_EQ(tree.getItem(top).countVisibleDescendants(true), static_cast<int>(n - 1));
    EXPECT_EQ(tree.getItem(top).countVisibleDescendants(false), 1);
    // The walk has to climb through all levels to find that nothing follows.
    EXPECT_EQ(tree.nextVisible(last), 0);
    AcceptAll all;
    std::list<KelObject*> out;
    tree.collectAccepted(top, {&all}, out);
    // The starting item is not collected, only what lies below it.
    EXPECT_EQ(out.size(), n - 1);
    EXPECT_EQ(out.back(), &db(a).getEvent(n));
    EXPECT_TRUE(tree.deleteItem(top));
    EXPECT_TRUE(tree.getItems().empty());
    EXPECT_EQ(tree.getRoot().getChildCount(), 0);
}

// Rejects everything but id 1, which lets the next test see where a filter is applied.
class FirstOnly : public AbstractKelFilter {
public:
    KelObject* accept(KelObject* object, bool) override {
        return object->getOid().getId() == 1 ? object : nullptr;
    }
};

TEST_F(KelEventTreeTest, FilterAtTheTopAndCollecting) {
    for (std::uint32_t id = 1; id <= 3; ++id)
        dated(id);
    aggregate(1, 3);
    KelEventTree tree;
    FirstOnly filter;
    for (std::uint32_t id = 1; id <= 3; ++id)
        tree.insertObject(&db(a).getEvent(id), &group(), &filter);
    // The filter decides at the top only: 2 and 3 are turned away there, but 3 still comes in
    // below the accepted event 1.
    ASSERT_EQ(tree.getItems().size(), 2u);
    std::list<KelObject*> out;
    tree.collectAccepted(0, {&filter}, out);
    EXPECT_EQ(out, std::list<KelObject*>{&db(a).getEvent(1)});
    out.clear();
    // Starting at event 1 tests only what lies below it, so event 3 is rejected and event 1 itself
    // is not offered.
    tree.collectMatching(tree.findItemId(KelUIdent(a, event(1))), {&filter}, out);
    EXPECT_TRUE(out.empty());
}

}  // namespace
