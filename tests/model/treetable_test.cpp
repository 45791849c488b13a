// The event tree against the tree of lists and maps it replaced, on random
// databases and random changes: both must answer every question alike.
#include <gtest/gtest.h>

#include <cstdint>
#include <list>
#include <random>
#include <string>
#include <vector>

#include "kel/model/dbinst.h"
#include "kel/model/ktree.h"
#include "model/listtree.h"
#include "model/modelfix.h"

namespace {

// Drives a KelEventTree through builds and edits and compares it item by item, through expectSame,
// with a ListTree given the same input. In the table test an edit is chosen from the state of the
// ListTree and then applied to both, so the two stay in step. The rebuild test first wears out one
// tree alone, empties it with clearForBuild(), and only then sets it against a ListTree that never
// held the earlier items. The last test compares a reordered tree with a second KelEventTree
// instead. Each test has one seeded generator for data, row order and edits, so a failure can be
// repeated.
KelLIdent event(std::uint32_t id) {
    return KelLIdent(id, KelObjectKind::EVENT);
}

// One row of kShapes, filled by position, so a new field belongs at the end with a default, as
// stride has. The counts for references and parents are numbers of random draws: the same event
// can be drawn twice, or be drawn as its own partner.
struct Shape {
    const char* name;
    unsigned seed;
    int events;
    int references;  // aggregations between random events, loops possible
    int undated;     // events without a time
    int withParent;  // events with a parent identity
    int steps;       // random changes after the build
    // Event k has the id k * stride: ids far apart, as a crafted file or a
    // database with many deleted objects has them.
    std::uint32_t stride = 1;
};

// The fixture serves the parameterized test and also a plain TEST_F, which has no parameter. SetUp
// must therefore not call GetParam(), or that test would fail before it starts.
class KelEventTreeTableTest : public ModelTest, public ::testing::WithParamInterface<Shape> {
protected:
    void SetUp() override {
        ModelTest::SetUp();
        a = group().createDatabase("A");
    }
    std::uint32_t a = 0;
};

// Everything the two trees answer, item by item and as a whole.
void expectSame(const KelEventTree& tree, const ListTree& ref,
                const std::vector<KelObject*>& objects, const std::string& when) {
    // Puts the step into every failure message below, since the same checks run after each change.
    SCOPED_TRACE(when);
    // The loop below moves an iterator of tree along with the items of ref. Equal sizes are
    // required first, or the iterator could run past the end. ASSERT leaves only this function, so
    // a caller that must stop has to ask for HasFailure itself.
    ASSERT_EQ(tree.getItems().size(), ref.getItems().size());
    auto it = tree.getItems().begin();
    for (const auto& [id, item] : ref.getItems()) {
        const auto& [newId, newItem] = *it;
        ++it;
        ASSERT_EQ(newId, id);
        EXPECT_EQ(newItem.getId(), item.getId());
        EXPECT_EQ(newItem.getPid(), item.getPid()) << "item " << id;
        EXPECT_EQ(newItem.getData(), item.getData()) << "item " << id;
        EXPECT_EQ(newItem.isExpanded(), item.isExpanded()) << "item " << id;
        // Both child lists are copied into vectors, so the comparison covers order and content and
        // does not depend on the two trees using the same container.
        const std::vector<int> children(newItem.getChilds().begin(), newItem.getChilds().end());
        const std::vector<int> refChildren(item.getChilds().begin(), item.getChilds().end());
        EXPECT_EQ(children, refChildren) << "item " << id;
        EXPECT_EQ(newItem.getChildCount(), item.getChildCount()) << "item " << id;
        EXPECT_EQ(newItem.getPositions(), item.getPositions()) << "item " << id;
        EXPECT_EQ(newItem.getSequence(), item.getSequence()) << "item " << id;
        EXPECT_EQ(newItem.getDepth(), item.getDepth()) << "item " << id;
        EXPECT_EQ(newItem.nextSibling(), item.nextSibling()) << "item " << id;
        EXPECT_EQ(newItem.countVisibleDescendants(true), item.countVisibleDescendants(true));
        EXPECT_EQ(newItem.countVisibleDescendants(false), item.countVisibleDescendants(false));
        for (int child : refChildren)
            EXPECT_EQ(newItem.nextChildAfter(child), item.nextChildAfter(child));
    }
    // The root is not reached by the loop over the items, so its children and its sequence are
    // compared on their own.
    const std::vector<int> rootChildren(tree.getRoot().getChilds().begin(),
                                        tree.getRoot().getChilds().end());
    const std::vector<int> refRoot(ref.getRoot().getChilds().begin(),
                                   ref.getRoot().getChilds().end());
    EXPECT_EQ(rootChildren, refRoot);
    EXPECT_EQ(tree.getRoot().getSequence(), ref.getRoot().getSequence());
    EXPECT_EQ(tree.firstVisible(), ref.firstVisible());
    std::vector<int> rows, refRows;
    tree.visibleItems(rows);
    ref.visibleItems(refRows);
    EXPECT_EQ(rows, refRows);
    // Walks row by row until nextVisible returns 0 and must arrive at the same rows as
    // visibleItems. This checks the tree against itself as well as against ref.
    std::vector<int> walked;
    for (int id = tree.firstVisible(); id != 0; id = tree.nextVisible(id))
        walked.push_back(id);
    EXPECT_EQ(walked, refRows);
    EXPECT_EQ(tree.countVisible(), ref.countVisible());
    for (int limit : {0, 1, 3, 10, 1000})
        EXPECT_EQ(tree.countVisible(limit), ref.countVisible(limit)) << limit;
    // Includes positions outside the rows on both sides. With 12 rows, the last two values are 12
    // and 13, both past the last valid position 11, and -1 lies before the first.
    for (int n : {-1, 0, 1, 2, 5, 17, static_cast<int>(refRows.size()),
                  static_cast<int>(refRows.size()) + 1})
        EXPECT_EQ(tree.visibleAt(n), ref.visibleAt(n)) << n;
    // Searches by identity for objects that may have no item left, one item or several. The ids
    // must come in the same order, as std::list compares element by element.
    for (const KelObject* object : objects) {
        std::list<int> found, refFound;
        tree.findItemIds(object->getOid(), found);
        ref.findItemIds(object->getOid(), refFound);
        EXPECT_EQ(found, refFound) << object->getOid().getId();
        EXPECT_EQ(tree.findItemId(object->getOid()), ref.findItemId(object->getOid()));
    }
    std::list<int> database;
    // An identity of kind DB is answered with item 0, the id used for no ordinary item. The check
    // holds for a cleared tree too.
    tree.findItemIds(KelUIdent(1, KelLIdent(0, KelObjectKind::DB)), database);
    EXPECT_EQ(database, std::list<int>{0});
    // An id without an item yields an item whose id is 0. The steps below rely on this to
    // recognize a miss.
    EXPECT_EQ(tree.getItem(100000).getId(), 0);
}

TEST_P(KelEventTreeTableTest, AnswersAsTheTreeOfListsAndMaps) {
    const Shape& shape = GetParam();
    std::mt19937 random(shape.seed);
    // Takes the remainder of the raw engine output, so the drawn numbers do not depend on how a
    // library implements its distributions. The result is 0 to n - 1; for n of 0 the divisor
    // becomes 1 and the result is 0.
    const auto pick = [&random](int n) {
        return static_cast<int>(random() % static_cast<unsigned>(std::max(1, n)));
    };
    const auto idOf = [&shape](int k) { return static_cast<std::uint32_t>(k) * shape.stride; };
    std::vector<KelObject*> objects;
    for (int i = 1; i <= shape.events; ++i) {
        KelEvent* e = addEvent(a, idOf(i));
        // Decides by chance, so shape.undated is an average and not an exact count. With 30 events
        // and 20 undated, draws of 0 to 19 leave the event without a time; with 0 undated, every
        // event gets a year from 1500 to 1899.
        if (pick(shape.events) >= shape.undated)
            e->setWhen(EventTime(std::to_string(1500 + pick(400)).c_str()));
        objects.push_back(e);
    }
    // objects is indexed from 0 but event numbers start at 1, hence the 1 + in the identity. The
    // parent may be the event itself.
    for (int i = 0; i < shape.withParent; ++i)
        objects[pick(shape.events)]->setPoid(KelUIdent(a, event(idOf(1 + pick(shape.events)))));
    for (int i = 0; i < shape.references; ++i)
        db(a).addReference(event(idOf(1 + pick(shape.events))),
                           KelReference("A", KelReference::EVENT, idOf(1 + pick(shape.events)),
                                        KelReference::AGG));
    // Rows in a random order, some twice (an object in two rows).
    std::vector<KelObject*> rows = objects;
    // Only the copy is shuffled. objects keeps the order of the ids and has each event once, which
    // the later draws and searches use.
    std::shuffle(rows.begin(), rows.end(), random);
    for (int i = 0; i < shape.events / 10; ++i)
        rows.push_back(objects[pick(shape.events)]);

    KelEventTree tree;
    ListTree ref;
    tree.insertObjects(rows, &group(), nullptr);
    ref.insertObjects(rows, &group(), nullptr);
    expectSame(tree, ref, objects, "built");

    for (int step = 0; step < shape.steps; ++step) {
        // ids run from 1 to the number of items plus 2. With items 1 to 10 the draw can give 11 or
        // 12, so that changes aimed at missing items are compared too.
        const int top = static_cast<int>(ref.getItems().size()) + 2;
        const int id = 1 + pick(top);
        // Eight values for seven kinds of change: 0 and 1 both toggle, which makes toggling twice
        // as likely as any other change, and 7 falls to the default.
        const int change = pick(8);
        std::string what;
        switch (change) {
            case 0:
            case 1:
                what = "toggle " + std::to_string(id);
                tree.getItem(id).toggleExpanded();
                ref.getItem(id).toggleExpanded();
                break;
            case 2:
                what = "delete " + std::to_string(id);
                EXPECT_EQ(tree.deleteItem(id), ref.deleteItem(id));
                break;
            case 3: {
                KelObject* object = objects[pick(shape.events)];
                // This top hides the outer one, which is the range for id. Here it says whether
                // the item goes to the top level.
                const bool top = pick(2) == 0;
                what = std::string("add ") + (top ? "top" : "below ") + std::to_string(id);
                const int added = tree.addItem(object, top);
                EXPECT_EQ(added, ref.addItem(object, top));
                // The drawn id may be the very one the new item has just received: with items 1 to
                // 10 and id 11, added can be 11. Without the test the item would become its own
                // child. The last condition skips ids that have no item.
                if (!top && id != added && ref.getItem(id).getId() == id) {
                    tree.getItem(id).addChild(added);
                    ref.getItem(id).addChild(added);
                }
                break;
            }
            case 4:
                what = "clear " + std::to_string(id);
                tree.clearItem(id);
                ref.clearItem(id);
                break;
            case 5: {
                const ListTreeItem& item = ref.getItem(id);
                // Leaving here keeps what empty, so the trace shows only the number of the step,
                // and the trees are compared unchanged.
                if (item.getId() == 0 || !item.getData()) break;
                what = "children again " + std::to_string(id);
                // Copied before the clearing, so that nothing is read through item once the tree
                // has changed.
                const KelUIdent uid = item.getData()->getOid();
                tree.clearItem(id);
                ref.clearItem(id);
                tree.insertChildren(uid, id, &group(), nullptr);
                ref.insertChildren(uid, id, &group(), nullptr);
                break;
            }
            case 6: {
                const ListTreeItem& item = ref.getItem(id);
                if (item.getId() == 0 || item.getChildCount() == 0) break;
                // Held by value, because the list it comes from changes with removeChild. The
                // child is first unlinked from its parent and then deleted as an item.
                const int child = item.getChilds().front();
                what = "remove child " + std::to_string(child) + " of " + std::to_string(id);
                EXPECT_EQ(tree.getItem(id).removeChild(child), ref.getItem(id).removeChild(child));
                EXPECT_EQ(tree.deleteItem(child), ref.deleteItem(child));
                break;
            }
            default:
                what = "expand all below the root's first";
                // Only ref is walked, and its ids are used for both trees. nextVisible runs after
                // the row has been opened, so the walk goes down into the children just shown; it
                // stops after five rows.
                for (int n = ref.firstVisible(), k = 0; n != 0 && k < 5;
                     n = ref.nextVisible(n), ++k) {
                    tree.getItem(n).setExpanded(true);
                    ref.getItem(n).setExpanded(true);
                }
                break;
        }
        expectSame(tree, ref, objects, "step " + std::to_string(step) + ": " + what);
        // Once the trees differ, later steps would only report consequences of the first
        // difference. The check covers the failures of the switch as well as those inside
        // expectSame.
        if (::testing::Test::HasFailure()) return;
    }
    tree.clear();
    ref.clear();
    expectSame(tree, ref, objects, "cleared");
}

// The last two rows spread the ids by a stride: 300 events reach id 30000900 with 100003, and 7500
// with 25. The others keep the default of 1 and have consecutive ids.
const Shape kShapes[] = {
    {"flat", 1, 40, 0, 0, 0, 60},
    {"deep", 2, 60, 90, 5, 0, 120},
    {"loops and parents", 3, 50, 60, 8, 12, 80},
    {"undated", 4, 30, 40, 20, 3, 80},
    {"dense", 5, 25, 60, 2, 4, 60},
    {"wide", 6, 300, 150, 20, 10, 100},
    {"ids far apart", 7, 300, 150, 20, 10, 100, 100003},
    {"ids beyond the first tables", 8, 300, 150, 20, 10, 120, 25},
};

INSTANTIATE_TEST_SUITE_P(Random, KelEventTreeTableTest, ::testing::ValuesIn(kShapes),
                         [](const ::testing::TestParamInfo<Shape>& info) {
                             std::string name = info.param.name;
                             // Test names in GoogleTest may hold only letters, digits and
                             // underscores, so the spaces go. Names in the table must remain
                             // distinct after this.
                             for (char& c : name)
                                 if (c == ' ') c = '_';
                             return name;
                         });

// A tree emptied for a build and built again answers as a tree built
// afresh: no item of the last build is found, whatever became of its
// objects and of their database in between.
struct Rebuild {
    const char* name;
    unsigned seed;
    int before;            // events of the first build
    int after;             // events of the second build
    std::uint32_t first;   // the id of the first event
    std::uint32_t stride;  // between the ids of the events
    int deleted;           // events deleted between the builds
    bool reopen;  // the database closed and another opened under its dbid, with the same ids
};

class KelEventTreeRebuildTest : public ModelTest, public ::testing::WithParamInterface<Rebuild> {};

TEST_P(KelEventTreeRebuildTest, BuiltAgainAnswersAsBuiltAfresh) {
    const Rebuild& shape = GetParam();
    std::mt19937 random(shape.seed);
    const auto pick = [&random](int n) {
        return static_cast<int>(random() % static_cast<unsigned>(std::max(1, n)));
    };
    // Here k starts at 0, unlike in the table test, so first is itself the id of an event. The
    // largest id used is 4294966000 + 199 = 4294966199, which still fits into 32 bits.
    const auto idOf = [&shape](int k) {
        return shape.first + static_cast<std::uint32_t>(k) * shape.stride;
    };
    // B first: A, the last database, gets its dbid again when reopened.
    const std::uint32_t b = group().createDatabase("B");
    std::uint32_t a = group().createDatabase("A");
    // Events k of A from `from` on, some aggregating others; persons of B
    // under the same ids.
    const auto fill = [&](int from, int to) {
        // Aggregations join only events of the range being filled. A call for 40 to 300 thus adds
        // 260 events and draws 130 aggregations, none of them touching the first 40 events.
        for (int k = from; k < to; ++k)
            addEvent(a, idOf(k))->setWhen(EventTime(std::to_string(1500 + pick(400)).c_str()));
        for (int i = from; i < to; i += 2)
            db(a).addReference(event(idOf(from + pick(to - from))),
                               KelReference("A", KelReference::EVENT, idOf(from + pick(to - from)),
                                            KelReference::AGG));
    };
    // Collects the rows from the databases as they are at the time of the call. The vector holds
    // plain pointers, so it has to be fetched again after objects are deleted or a database is
    // closed.
    const auto rowsOf = [&]() {
        std::vector<KelObject*> rows;
        for (const auto& [id, e] : db(a).getEvents())
            rows.push_back(e);
        for (const auto& [id, p] : db(b).getObjectClass(KelClassId::PERSON).getObjectMap())
            rows.push_back(p);
        std::shuffle(rows.begin(), rows.end(), random);
        return rows;
    };
    fill(0, shape.before);
    // Every third id also names a person: 67 of them for 200 events. These identities differ from
    // those of the events only in database and kind, so a search by number alone would mix them
    // up.
    for (int k = 0; k < shape.before; k += 3)
        addPerson(b, idOf(k), L"P")->setWhen(EventTime(std::to_string(1600 + k % 200).c_str()));

    KelEventTree tree;
    std::vector<KelObject*> rows = rowsOf();
    tree.insertObjects(rows, &group(), nullptr);
    // Identities are kept, not pointers, so they can still be searched for when the objects are
    // gone. They are taken before the edits, which may delete items.
    std::vector<KelUIdent> shown;
    for (const auto& [id, item] : tree.getItems())
        shown.push_back(item.getData()->getOid());
    // Left in any state: open branches, holes, items added by hand.
    for (int i = 0; i < 20; ++i) {
        const int id = 1 + pick(static_cast<int>(tree.getItems().size()));
        switch (pick(3)) {
            case 0:
                tree.getItem(id).setExpanded(true);
                break;
            case 1:
                tree.deleteItem(id);
                break;
            default:
                tree.addItem(rows[static_cast<std::size_t>(pick(static_cast<int>(rows.size())))],
                             pick(2) == 0);
                break;
        }
    }

    // The same event may be drawn more than once, so up to shape.deleted events go, and a repeated
    // call meets an identity that is already gone.
    for (int i = 0; i < shape.deleted; ++i)
        db(a).deleteObject(KelUIdent(a, event(idOf(pick(shape.before)))), true);
    if (shape.reopen) {
        group().removeDatabase(a, false);
        // The new database must get the old dbid. Only then do the identities in shown name new
        // objects, or none, under the same numbers as before.
        ASSERT_EQ(group().createDatabase("A"), a);
        fill(0, shape.after);
    } else if (shape.after > shape.before) {
        fill(shape.before, shape.after);
    } else {
        // Brings the events down to the second count; with equal counts the loop does nothing. For
        // 300 and 40, events 40 to 299 go, and 40 events and 100 persons remain as rows.
        for (int k = shape.after; k < shape.before; ++k)
            db(a).deleteObject(KelUIdent(a, event(idOf(k))), true);
    }
    rows = rowsOf();
    // The tree is emptied only after its objects have been deleted or replaced, so this call meets
    // items whose objects may no longer exist.
    tree.clearForBuild();
    tree.insertObjects(rows, &group(), nullptr);
    ListTree ref;
    ref.insertObjects(rows, &group(), nullptr);
    expectSame(tree, ref, rows, "built again");
    // Covers identities that have no object any more, which expectSame cannot ask about because it
    // goes through the present rows. An item left over from the first build would show up here.
    for (const KelUIdent& uid : shown) {
        std::list<int> found, refFound;
        tree.findItemIds(uid, found);
        ref.findItemIds(uid, refFound);
        EXPECT_EQ(found, refFound) << uid.toString();
        EXPECT_EQ(tree.findItemId(uid), ref.findItemId(uid)) << uid.toString();
    }
    // Items added, deleted and added again past the ones built.
    for (int i = 0; i < 10; ++i) {
        KelObject* object = rows[static_cast<std::size_t>(pick(static_cast<int>(rows.size())))];
        // The returned ids must agree, so numbering has to continue after the second build as in a
        // new tree, with no trace of the ids given out earlier.
        EXPECT_EQ(tree.addItem(object, true), ref.addItem(object, true));
        const int id = 1 + pick(static_cast<int>(ref.getItems().size()) + 2);
        EXPECT_EQ(tree.deleteItem(id), ref.deleteItem(id));
    }
    expectSame(tree, ref, rows, "changed after");
}

const Rebuild kRebuilds[] = {
    {"same rows again", 21, 200, 200, 1, 1, 0, false},
    {"objects deleted in between", 22, 200, 200, 1, 1, 60, false},
    {"fewer rows", 23, 300, 40, 1, 1, 0, false},
    {"more rows", 24, 40, 300, 1, 1, 0, false},
    {"database reopened", 25, 200, 120, 1, 1, 0, true},
    {"reopened with ids far apart", 26, 150, 150, 1, 100003, 0, true},
    {"reopened with more ids beyond the tables", 27, 60, 900, 1, 7, 10, true},
    {"ids near the largest", 28, 200, 200, 4294966000u, 1, 30, true},
};

INSTANTIATE_TEST_SUITE_P(Random, KelEventTreeRebuildTest, ::testing::ValuesIn(kRebuilds),
                         [](const ::testing::TestParamInfo<Rebuild>& info) {
                             std::string name = info.param.name;
                             for (char& c : name)
                                 if (c == ' ') c = '_';
                             return name;
                         });

// Reordering the top-level items gives the rows that a tree built in the
// new order shows, and keeps ids, children and open branches.
TEST_F(KelEventTreeTableTest, OrderingTheTopItemsAsABuildInThatOrder) {
    std::mt19937 random(11);
    std::vector<KelObject*> objects;
    for (std::uint32_t i = 1; i <= 80; ++i) {
        KelEvent* e = addEvent(a, i);
        e->setWhen(EventTime(std::to_string(1600 + i).c_str()));
        objects.push_back(e);
    }
    for (int i = 0; i < 60; ++i)
        db(a).addReference(
            event(1 + random() % 80),
            KelReference("A", KelReference::EVENT, 1 + random() % 80, KelReference::AGG));
    // Event 8 is now in two of the 81 rows, so an object alone does not identify a top-level item.
    objects.push_back(objects[7]);  // one object in two rows
    KelEventTree tree;
    tree.insertObjects(objects, &group(), nullptr);
    // The id is kept across the reordering and used again below to find the open branch.
    const int expanded = tree.getRoot().getChilds().front();
    tree.getItem(expanded).setExpanded(true);
    std::vector<KelObject*> order = objects;
    std::shuffle(order.begin(), order.end(), random);
    tree.orderTopItems(order);
    KelEventTree built;
    built.insertObjects(order, &group(), nullptr);
    // Ids depend on the order of building, so the matching item is looked up by its object. Only
    // the first match is opened, as just one was opened in tree.
    for (int id : built.getRoot().getChilds())
        if (built.getItem(id).getData() == tree.getItem(expanded).getData()) {
            built.getItem(id).setExpanded(true);
            break;
        }
    // The same objects row by row; only the ids differ.
    const auto shown = [](const KelEventTree& t) {
        // Depth goes with the object, so a child shown as a sibling would be noticed even when the
        // order of the rows is right.
        std::vector<std::pair<const KelObject*, int>> out;
        for (int id = t.firstVisible(); id != 0; id = t.nextVisible(id))
            out.emplace_back(t.getItem(id).getData(), t.getItem(id).getDepth());
        return out;
    };
    EXPECT_EQ(shown(tree), shown(built));
    EXPECT_TRUE(tree.getItem(expanded).isExpanded());
    EXPECT_EQ(tree.getItems().size(), built.getItems().size());
    std::vector<int> rows;
    tree.visibleItems(rows);
    EXPECT_EQ(static_cast<int>(rows.size()), tree.countVisible());
}

}  // namespace
