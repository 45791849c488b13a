// The genealogical tree through the recording painter: the layout of a
// family over four generations, person boxes and their measuring, the
// geometry of the couple and child links, hit testing, and the depths that
// keep a tree with a loop in its data finite.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "kel/draw/gcontext.h"
#include "kel/draw/ggenbox.h"
#include "kel/draw/ggentree.h"
#include "kel/draw/glabel.h"
#include "kel/draw/gscene.h"
#include "kel/model/dbinst.h"
#include "kel/model/kapp.h"
#include "kel/model/kperson.h"
#include "kel/time/kfrench.h"
#include "kel/time/kgcal.h"
#include "kel/time/kindian.h"
#include "model/modelfix.h"
#include "qycore/qystring.h"
#include "support/recpainter.h"

namespace {

std::string pt(const GPoint& p) {
    return RecordingPainter::pt(p);
}

// A box of the tree with its place in the root's coordinates.
struct Placed {
    GGenPersonBox* box;
    GPoint at;
};

void collect(const GComposite& node, const GPoint& origin, std::vector<Placed>& boxes,
             std::vector<GGenLink*>* links = nullptr) {
    for (const GComposite::Entry& e : node.getChildren()) {
        if (auto* box = dynamic_cast<GGenPersonBox*>(e.child))
            boxes.push_back({box, origin + e.offset});
        else if (auto* tree = dynamic_cast<GGenTree*>(e.child))
            collect(*tree, origin + e.offset, boxes, links);
        else if (auto* link = dynamic_cast<GGenLink*>(e.child); link && links)
            links->push_back(link);
    }
}

class GenTreeTest : public ModelTest {
protected:
    void SetUp() override {
        ModelTest::SetUp();
        a = group().createDatabase("A");
    }
    void TearDown() override { delete scene; }

    KelObject* make(std::uint32_t id, const std::wstring& name, const std::string& gender = "") {
        KelObject* p = addPerson(a, id, name);
        if (!gender.empty())
            p->getProperties().set("gender", KelPropertyValue(QyValue(gender), false, true, false),
                                   true);
        people[name] = p;
        return p;
    }
    KelObject* p(const std::wstring& name) { return people.at(name); }
    static GDrawContext drawContext() { return GDrawContext::of(*KelApplication::instance(0)); }
    // A family tie held by from towards to.
    void tie(const std::wstring& from, const std::wstring& to, const std::string& subClass) {
        KelDatabaseInstance& d = db(a);
        const KelLIdent source = p(from)->getLid();
        d.addReference(source, KelReference("A", KelReference::PERSON, p(to)->getOid().getId(), 1));
        KelObject* relation = d.findRelation(d.getReferences(source).back());
        ASSERT_TRUE(relation);
        relation->getProperties().set(
            "sub-class", KelPropertyValue(QyValue(subClass), false, true, false), true);
    }

    // The view's tree of the person, on a fresh scene of the recording
    // painter, its resources made.
    GGenTree* build(const std::wstring& name, int parentDepth = 10, int childDepth = 10,
                    double scale = 1.0, int kind = 1) {
        delete scene;
        painter = new RecordingPainter;
        scene = new GScene(nullptr, GPoint(), GPoint(1000, 800), painter);
        auto* tree =
            new GGenTree(drawContext(), KelPersonLink(name.empty() ? nullptr : p(name), kind),
                         GPoint(150, 32), GPoint(150, 32), 80, parentDepth, childDepth, scale);
        scene->addChild(tree, GPoint(), true);
        return tree;
    }
    static std::vector<Placed> boxes(const GGenTree& tree) {
        std::vector<Placed> out;
        collect(tree, GPoint(), out);
        return out;
    }
    // Name and position of every box that shows a person, in tree order.
    static std::vector<std::string> layout(const GGenTree& tree) {
        std::vector<std::string> out;
        for (const Placed& b : boxes(tree))
            out.push_back((b.box->getPerson()
                               ? RecordingPainter::narrow(b.box->getPerson()->getName())
                               : std::string("-")) +
                          pt(b.at));
        return out;
    }
    std::vector<std::string> paintCalls(GObject& object, const GPoint& origin = GPoint()) {
        painter->clear();
        object.paint(*scene, origin, 0);
        return painter->calls;
    }
    static std::vector<std::string> lines(const std::vector<std::string>& calls) {
        std::vector<std::string> out;
        for (const std::string& c : calls)
            if (c.rfind("drawLine ", 0) == 0 || c.rfind("select", 0) == 0) out.push_back(c);
        return out;
    }

    // Four generations: the father's parents, the mother's mother alone (the
    // grandfather is not known), the parents, R with two partners and a
    // child of an unknown other parent, and R's children.
    void family() {
        make(1, L"GF", "male");
        make(2, L"GM", "female");
        make(3, L"MGM", "female");
        make(4, L"F", "male");
        make(5, L"M", "female");
        make(6, L"R", "male");
        make(7, L"W1", "female");
        make(8, L"W2", "female");
        make(9, L"C1");
        make(10, L"C2");
        make(11, L"C3");
        make(12, L"C4");
        tie(L"GF", L"GM", "mariage");
        tie(L"GF", L"F", "child");
        tie(L"GM", L"F", "child");
        tie(L"MGM", L"M", "child");
        tie(L"M", L"F", "mariage");
        tie(L"F", L"R", "child");
        tie(L"M", L"R", "child");
        tie(L"R", L"W1", "mariage");
        tie(L"W2", L"R", "concubinage");
        for (const wchar_t* c : {L"C1", L"C2"}) {
            tie(L"R", c, "child");
            tie(L"W1", c, "child");
        }
        tie(L"R", L"C3", "child");
        tie(L"W2", L"C3", "child");
        tie(L"R", L"C4", "child");
    }

    std::uint32_t a = 0;
    std::map<std::wstring, KelObject*> people;
    RecordingPainter* painter = nullptr;
    GScene* scene = nullptr;
};

// -- layout ------------------------------------------------------------------

TEST_F(GenTreeTest, FamilyOverFourGenerations) {
    family();
    GGenTree* tree = build(L"R");
    // R at the origin; W1 with C1 and C2, W2 with C3, and an empty partner
    // for C4; the parents above, each with its own ancestors.
    EXPECT_EQ(layout(*tree), (std::vector<std::string>{
                                 "R(0,0)", "W1(180,0)", "C1(0,80)", "C2(180,80)", "W2(480,0)",
                                 "C3(390,80)", "-(690,0)", "C4(600,80)", "F(-88,-80)",
                                 "GF(-171,-160)", "GM(-4,-160)", "M(171,-80)", "MGM(163,-160)"}));
    // Children of the node in building order: the box, per group the
    // partner box, couple link, child link and child nodes, per parent
    // couple both nodes, couple link and child link.
    std::vector<std::string> kinds;
    for (const GComposite::Entry& e : tree->getChildren()) {
        if (dynamic_cast<GGenPersonBox*>(e.child)) kinds.push_back("box");
        if (dynamic_cast<GGenTree*>(e.child)) kinds.push_back("node");
        if (auto* c = dynamic_cast<GGenCoupleLink*>(e.child))
            kinds.push_back(std::string(c->isSecondary() ? "couple2/" : "couple/") +
                            std::to_string(c->getKind()));
        if (auto* c = dynamic_cast<GGenChildLink*>(e.child))
            kinds.push_back("child/" + std::to_string(c->getKind()) + "x" +
                            std::to_string(c->getTargets().size()));
        EXPECT_TRUE(e.owned);
    }
    EXPECT_EQ(kinds, (std::vector<std::string>{"box", "box", "couple/0", "child/0x2", "node",
                                               "node", "box", "couple2/0", "child/0x1", "node",
                                               "box", "couple2/1", "child/0x1", "node", "node",
                                               "node", "couple/0", "child/0x1"}));
    EXPECT_EQ(tree->getFirstChild(), tree->getChildren().front().child);
    GPoint tl, br;
    EXPECT_EQ(pt(tree->getBounds(tl, br)), "(1011,272)");
    EXPECT_EQ(pt(tl), "(-171,-160)");
}

TEST_F(GenTreeTest, DepthsBoundWhatIsShown) {
    family();
    // No child depth: neither partners nor children.
    EXPECT_EQ(layout(*build(L"R", 1, 0)),
              (std::vector<std::string>{"R(0,0)", "F(-83,-80)", "M(84,-80)"}));
    // No parent depth; the children are shown without their own partners.
    EXPECT_EQ(layout(*build(L"F", 0, 1)),
              (std::vector<std::string>{"F(0,0)", "M(180,0)", "R(90,80)"}));
    // Two levels down from the grandfather: F with his partner and R, not
    // R's partners.
    EXPECT_EQ(
        layout(*build(L"GF", 0, 2)),
        (std::vector<std::string>{"GF(0,0)", "GM(180,0)", "F(0,80)", "M(180,80)", "R(90,160)"}));
    // Above, the depth counts the generations of ancestors.
    EXPECT_EQ(layout(*build(L"C1", 1, 0)),
              (std::vector<std::string>{"C1(0,0)", "R(-83,-80)", "W1(84,-80)"}));
    // An empty node for no person.
    GGenTree* empty = build(L"");
    EXPECT_TRUE(empty->getChildren().empty());
    EXPECT_EQ(empty->getFirstChild(), nullptr);
}

TEST_F(GenTreeTest, CouplesWithoutChildrenAndPartnersTwice) {
    make(1, L"A", "male");
    make(2, L"B", "female");
    make(3, L"K");
    // Married in both directions: B is a partner twice.
    tie(L"A", L"B", "mariage");
    tie(L"B", L"A", "mariage");
    GGenTree* tree = build(L"A", 0, 5);
    // Each group keeps the width of one box and a gap.
    EXPECT_EQ(layout(*tree), (std::vector<std::string>{"A(0,0)", "B(180,0)", "B(390,0)"}));
    std::vector<Placed> b;
    std::vector<GGenLink*> links;
    collect(*tree, GPoint(), b, &links);
    ASSERT_EQ(links.size(), 4u);
    EXPECT_TRUE(links[1]->getTargets().empty());
    EXPECT_TRUE(paintCalls(*links[1]).empty());  // a child link without children
    // Now with a common child: both groups show it.
    tie(L"A", L"K", "child");
    tie(L"B", L"K", "child");
    EXPECT_EQ(
        layout(*build(L"A", 0, 5)),
        (std::vector<std::string>{"A(0,0)", "B(180,0)", "K(90,80)", "B(390,0)", "K(300,80)"}));
}

TEST_F(GenTreeTest, KindsOfTiesDrawSolidOrDotted) {
    make(1, L"AF", "male");
    make(2, L"AM", "female");
    make(3, L"K", "male");
    make(4, L"S");
    make(5, L"O");
    tie(L"AF", L"AM", "mariage");
    tie(L"AF", L"K", "adopted");
    tie(L"AM", L"K", "adopted");
    tie(L"K", L"S", "adopted");
    tie(L"K", L"O", "child");
    GGenTree* tree = build(L"K", 1, 1);
    std::vector<Placed> b;
    std::vector<GGenLink*> links;
    collect(*tree, GPoint(), b, &links);
    std::vector<std::string> got;
    for (const Placed& p : b)
        got.push_back(
            RecordingPainter::narrow(p.box->getPerson() ? p.box->getPerson()->getName() : L"-") +
            "/" + std::to_string(p.box->getKind()));
    // The adopted child's box is kind 2, the empty partner box kind 0, the
    // parents kind 1.
    EXPECT_EQ(got, (std::vector<std::string>{"K/1", "-/0", "S/2", "O/1", "AF/1", "AM/1"}));
    // Adoptive parents: the line down to K is dotted; the group of the
    // children without another parent has a dotted couple link.
    ASSERT_EQ(links.size(), 4u);
    EXPECT_EQ(links[0]->getKind(), 1);
    EXPECT_EQ(links[3]->getKind(), 1);
    std::vector<std::string> down = lines(paintCalls(*links[3]));
    ASSERT_FALSE(down.empty());
    EXPECT_EQ(down[0], "selectPen 12");
    // The frame of the adopted child is dotted, of the other child solid.
    std::vector<std::string> frame = paintCalls(*b[2].box);
    EXPECT_NE(std::find(frame.begin(), frame.end(), "selectPen 12"), frame.end());
    frame = paintCalls(*b[3].box);
    EXPECT_NE(std::find(frame.begin(), frame.end(), "selectPen 10"), frame.end());
}

TEST_F(GenTreeTest, ScaledTree) {
    family();
    // Scale 0.9: gap 27, row 72, gap between parents 15; boxes of 135 x 28.
    EXPECT_EQ(
        layout(*build(L"F", 1, 1, 0.9)),
        (std::vector<std::string>{"F(0,0)", "M(162,0)", "R(81,72)", "GF(-74,-72)", "GM(76,-72)"}));
    // Scale 0.3: no text, the frame is the minimum width and 6 high.
    GGenTree* tree = build(L"R", 0, 0, 0.3);
    auto* box = dynamic_cast<GGenPersonBox*>(tree->getFirstChild());
    ASSERT_TRUE(box);
    EXPECT_EQ(box->getNameLabel(), nullptr);
    EXPECT_EQ(box->getNameFontId(), -1);
    int w = 0, h = 0;
    box->measure(*scene, w, h);
    EXPECT_EQ(w, 45);
    EXPECT_EQ(h, 6);
    GHitCollector hit;
    EXPECT_TRUE(tree->hitTest(GPoint(20, 4), GHIT_SELECT, hit));
    EXPECT_EQ(hit.object, p(L"R"));
}

// Zoom factors far outside what the view uses still give a tree that is
// built and painted, with every position inside the painter's integers.
TEST_F(GenTreeTest, ExtremeScales) {
    family();
    for (double scale : {0.0, -1.0, std::nan(""), 1e12, -1e12}) {
        GGenTree* tree = build(L"R", 10, 10, scale);
        EXPECT_EQ(boxes(*tree).size(), 13u) << scale;
        painter->clear();
        scene->paint();
        EXPECT_FALSE(painter->only("drawRectangle").empty()) << scale;
    }
}

// The data holds a loop: a person among its own ancestors and
// descendants. The depths alone end the tree.
TEST_F(GenTreeTest, LoopInTheDataGivesAFiniteTree) {
    make(1, L"P", "male");
    tie(L"P", L"P", "child");
    GGenTree* tree = build(L"P");
    std::size_t shown = 0, empty = 0;
    for (const Placed& b : boxes(*tree))
        (b.box->getPerson() ? shown : empty)++;
    // P itself, as its own child and as its own parent, each line laid out
    // once; one empty partner box for the node that shows children.
    EXPECT_EQ(shown, 3u);
    EXPECT_EQ(empty, 1u);
    painter->clear();
    scene->paint();
    EXPECT_FALSE(painter->calls.empty());

    // Two persons each the other's parent and partner.
    make(2, L"Q", "female");
    tie(L"P", L"Q", "child");
    tie(L"Q", L"P", "child");
    tie(L"Q", L"P", "mariage");
    tree = build(L"Q", 4, 4);
    EXPECT_LT(boxes(*tree).size(), 200u);
    EXPECT_EQ(KelPerson::getAncestorDepth(p(L"Q")), 1);
}

// Parents whose lines of ancestors reach back unevenly: each line is packed
// as a whole, so the boxes of one generation never lie on one another.
TEST_F(GenTreeTest, UnevenAncestorLinesDoNotOverlap) {
    make(1, L"R", "male");
    make(2, L"F", "male");
    make(3, L"M", "female");
    tie(L"F", L"R", "child");
    tie(L"M", L"R", "child");
    std::uint32_t id = 10;
    // F: one generation of parents; M: two.
    auto parents = [&](const std::wstring& child) {
        const std::wstring father = child + L"F", mother = child + L"M";
        make(id++, father, "male");
        make(id++, mother, "female");
        tie(father, child, "child");
        tie(mother, child, "child");
    };
    parents(L"F");
    parents(L"M");
    parents(L"MF");
    parents(L"MM");
    GGenTree* tree = build(L"R", 3, 0);
    std::vector<Placed> all = boxes(*tree);
    ASSERT_EQ(all.size(), 11u);
    for (std::size_t i = 0; i < all.size(); ++i)
        for (std::size_t j = i + 1; j < all.size(); ++j) {
            const Placed& u = all[i];
            const Placed& v = all[j];
            const bool apart =
                u.at.x() + 150 <= v.at.x() || v.at.x() + 150 <= u.at.x() || u.at.y() != v.at.y();
            EXPECT_TRUE(apart) << RecordingPainter::narrow(u.box->getPerson()->getName())
                               << pt(u.at) << " and "
                               << RecordingPainter::narrow(v.box->getPerson()->getName())
                               << pt(v.at);
        }
}

// Ties a broken file can hold: duplicated ties and a person tied to itself
// as its own child and partner. Every duplicate multiplies the tree at each
// generation; the tree stops at a fixed number of nodes and stays paintable.
TEST_F(GenTreeTest, DuplicatedTiesGiveABoundedTree) {
    make(1, L"P", "male");
    tie(L"P", L"P", "child");
    tie(L"P", L"P", "mariage");
    // P is its own partner twice (both ends of the tie) and its own child
    // in each group and alone: three children a node, which would make
    // 88,573 nodes over ten generations; P's children are laid out once.
    GGenTree* tree = build(L"P", 0, 10);
    std::size_t nodes = 0;
    auto count = [&](auto& self, const GComposite& node) -> void {
        ++nodes;
        for (const GComposite::Entry& e : node.getChildren())
            if (auto* inner = dynamic_cast<GGenTree*>(e.child)) self(self, *inner);
    };
    count(count, *tree);
    EXPECT_EQ(nodes, 4u);
    GHitCollector hit;
    EXPECT_TRUE(tree->hitTest(GPoint(10, 10), GHIT_SELECT, hit));
    EXPECT_EQ(hit.object, p(L"P"));
}

// Ancestors that recur through several lines (here every couple are the
// children of the couple above them): each recurring person is drawn at
// every place a child needs them, but their ancestors only once, so ten
// generations stay a few boxes wide instead of a thousand.
TEST_F(GenTreeTest, PedigreeCollapseStaysNarrow) {
    constexpr int kCouples = 11;
    make(1, L"R", "male");
    for (int g = 0; g < kCouples; ++g) {
        make(10 + 2 * g, L"A" + std::to_wstring(g), "male");
        make(11 + 2 * g, L"B" + std::to_wstring(g), "female");
        tie(L"A" + std::to_wstring(g), L"B" + std::to_wstring(g), "mariage");
    }
    tie(L"A0", L"R", "child");
    tie(L"B0", L"R", "child");
    for (int g = 1; g < kCouples; ++g)
        for (const wchar_t* parent : {L"A", L"B"})
            for (const wchar_t* child : {L"A", L"B"})
                tie(parent + std::to_wstring(g), child + std::to_wstring(g - 1), "child");
    GGenTree* tree = build(L"R", 10, 0);
    GPoint topLeft, bottomRight;
    tree->getBounds(topLeft, bottomRight);
    // Two boxes more a generation, not twice as many (over 170,000 pixels).
    EXPECT_LE(bottomRight.x() - topLeft.x(), (2 * 10 + 2) * (150 + 17));
    std::map<std::string, int> shown;
    for (const std::string& box : layout(*tree))
        ++shown[box.substr(0, box.find('('))];
    EXPECT_EQ(shown["R"], 1);
    EXPECT_EQ(shown["A0"], 1);
    // Both A0 and B0 need their parents: one place each.
    for (int g = 1; g <= 9; ++g) {
        EXPECT_EQ(shown["A" + std::to_string(g)], 2) << g;
        EXPECT_EQ(shown["B" + std::to_string(g)], 2) << g;
    }
    EXPECT_EQ(shown.count("A10"), 0u);  // eleven generations up: past the depth
}

// A person met first far up one line and then close by on another: the
// ancestors that fit in the depth from the nearer place are still shown.
TEST_F(GenTreeTest, RecurringAncestorKeepsTheGenerationsOfItsNearerPlace) {
    make(1, L"R", "male");
    make(2, L"F", "male");
    make(3, L"M", "female");
    tie(L"F", L"R", "child");
    tie(L"M", L"R", "child");
    // The father's line reaches X nine generations up ...
    std::wstring below = L"F";
    for (int g = 1; g <= 7; ++g) {
        const std::wstring name = L"F" + std::to_wstring(g);
        make(10 + g, name, "male");
        tie(name, below, "child");
        below = name;
    }
    make(30, L"X", "male");
    make(31, L"XP", "male");
    make(32, L"XGP", "male");
    tie(L"X", below, "child");
    tie(L"XP", L"X", "child");
    tie(L"XGP", L"XP", "child");
    // ... and the mother is X's daughter: X's grandfather is four up.
    tie(L"X", L"M", "child");
    std::map<std::string, int> shown;
    for (const std::string& box : layout(*build(L"R", 10, 0)))
        ++shown[box.substr(0, box.find('('))];
    EXPECT_EQ(shown["X"], 2);
    EXPECT_GE(shown["XP"], 1);
    EXPECT_EQ(shown["XGP"], 1);
}

// Depths far beyond any family: the tree stops at
// a fixed number of generations each way instead of running out of stack.
TEST_F(GenTreeTest, HugeDepthsAreBounded) {
    // A line of ancestors and one of descendants longer than the bound.
    make(1, L"P", "male");
    const int beyond = GGenTree::MAX_DEPTH + 20;
    for (int g = 1; g <= beyond; ++g) {
        make(1000 + g, L"U" + std::to_wstring(g), "male");
        make(5000 + g, L"D" + std::to_wstring(g), "male");
        tie(L"U" + std::to_wstring(g), g == 1 ? L"P" : L"U" + std::to_wstring(g - 1), "child");
        tie(g == 1 ? L"P" : L"D" + std::to_wstring(g - 1), L"D" + std::to_wstring(g), "child");
    }
    GGenTree* tree = build(L"P", INT32_MAX, INT32_MAX);
    std::size_t shown = 0;
    for (const Placed& b : boxes(*tree))
        if (b.box->getPerson()) ++shown;
    EXPECT_EQ(shown, 1u + 2u * GGenTree::MAX_DEPTH);
    GPoint tl, br;
    const GPoint size = tree->getBounds(tl, br);
    EXPECT_EQ(size.y(), 80 * 2 * GGenTree::MAX_DEPTH + 32);
    // On a scene as large as the tree every box is drawn.
    auto* tallPainter = new RecordingPainter;
    GScene tall(nullptr, GPoint(), size, tallPainter);
    tall.addChild(tree, GPoint() - tl, false);
    tall.paint();
    EXPECT_EQ(tallPainter->only("drawRectangle").size(), shown);
    tall.removeChild(tree);
    // Depths of 0 and below show the person alone.
    for (int depth : {0, -1, INT32_MIN})
        EXPECT_EQ(layout(*build(L"P", depth, depth)), (std::vector<std::string>{"P(0,0)"}));
}

// Names and ties the model may hand over as they are: empty, very long,
// non-ASCII and right-to-left names, a person married to itself, a person
// tied to one in a database that is closed.
TEST_F(GenTreeTest, OddNamesAndTies) {
    const std::wstring longName(20000, L'x');
    make(1, L"");
    make(2, longName);
    make(3, L"Ælfgifu Þórsdóttir 李");
    make(4, L"\u05d3\u05d5\u05d3 \u05d1\u05df \u05d9\u05e9\u05d9");  // Hebrew
    make(5, L"Self", "male");
    tie(L"Self", L"Self", "mariage");
    tie(L"Self", L"", "child");
    tie(L"", L"Self", "child");
    tie(L"Self", longName, "child");
    tie(L"Self", L"Ælfgifu Þórsdóttir 李", "child");
    tie(L"Self", L"\u05d3\u05d5\u05d3 \u05d1\u05df \u05d9\u05e9\u05d9", "child");
    const std::uint32_t b = group().createDatabase("B");
    KelObject* away = addPerson(b, 1, L"Away");
    db(a).addReference(p(L"Self")->getLid(), KelReference("B", KelReference::PERSON, 1, 1));
    db(a)
        .findRelation(db(a).getReferences(p(L"Self")->getLid()).back())
        ->getProperties()
        .set("sub-class", KelPropertyValue(QyValue(std::string("child")), false, true, false),
             true);
    ASSERT_EQ(away->getOid().getDbid(), b);
    group().removeDatabase(b, false);
    GGenTree* tree = build(L"Self", 3, 3);
    painter->clear();
    scene->paint();
    for (const Placed& placed : boxes(*tree)) {
        int w = 0, h = 0;
        placed.box->measure(*scene, w, h);
        EXPECT_EQ(w, 150);
        EXPECT_EQ(h, placed.box->getPerson() ? 28 : 6);
        if (placed.box->getNameLabel()) {
            EXPECT_EQ(placed.box->getNameLabel()->getText(),
                      placed.box->getPerson()->getDisplayName());
        }
    }
    GPoint tl, br;
    const GPoint size = tree->getBounds(tl, br);
    EXPECT_GT(size.x(), 0);
    EXPECT_LT(size.x(), 100000);
}

// -- person boxes ------------------------------------------------------------

TEST_F(GenTreeTest, BoxTextsAndMeasuring) {
    struct Row {
        std::wstring name;
        EventTime when;
        std::string dates;  // the date label's text
        int width, height;  // of the wider text with its margins
    };
    const KelTime birth("12/05/1901", "DD/MM/YYYY", KelTimeModifier::NONE, nullptr);
    const KelTime death("03/11/1980", "DD/MM/YYYY", KelTimeModifier::NONE, nullptr);
    KelTime open = death;
    open.setModifier(KelTimeModifier::OPEN);
    const std::wstring b = trimW(birth.format("DD SM YYYY"));
    const std::wstring d = trimW(death.format("DD SM YYYY"));
    const Row rows[] = {
        {L"Ann", EventTime(), "", 4 + 6 * 3, 28},
        {L"Ann", EventTime(birth), RecordingPainter::narrow(b), 4 + 6 * int(b.size()), 28},
        {L"Ann", EventTime(KelTimeInterval(birth, death)), RecordingPainter::narrow(b + L" - " + d),
         4 + 6 * int(b.size() + 3 + d.size()), 28},
        {L"Ann", EventTime(KelTimeInterval(birth, open)), RecordingPainter::narrow(b + L" - ..."),
         4 + 6 * int(b.size() + 6), 28},
        {L"Ann", EventTime(KelTimeInterval(birth, KelTime())),
         RecordingPainter::narrow(b + L" - ?"), 4 + 6 * int(b.size() + 4), 28},
        // Slashes are not shown; a name wider than the maximum is cut.
        {L"Jean/Baptiste/Marie/de/la/Tour", EventTime(), "", 4 + 6 * 25, 28},
        {L"Marie-Louise", EventTime(), "", 76, 28},
    };
    std::uint32_t id = 1;
    for (const Row& row : rows) {
        KelObject* person = make(id++, row.name);
        person->setWhen(row.when);
        delete scene;
        painter = new RecordingPainter;
        scene = new GScene(nullptr, GPoint(), GPoint(1000, 800), painter);
        auto* box =
            new GGenPersonBox(drawContext(), person, 1, GPoint(60, 32), GPoint(150, 32), 1.0);
        scene->addChild(box, GPoint(), true);
        ASSERT_TRUE(box->getNameLabel() && box->getDateLabel());
        EXPECT_EQ(RecordingPainter::narrow(box->getNameLabel()->getText()),
                  RecordingPainter::narrow(person->getDisplayName()));
        EXPECT_EQ(RecordingPainter::narrow(box->getDateLabel()->getText()), row.dates);
        EXPECT_EQ(box->getNameLabel()->getWidth(), 146);
        EXPECT_EQ(painter->font(box->getNameFontId()), "----roman.arial+14+6");
        int w = 0, h = 0;
        box->measure(*scene, w, h);
        // Between the minimum and the maximum width.
        EXPECT_EQ(w, std::clamp(row.width, 60, 150)) << row.dates;
        EXPECT_EQ(h, row.height);
        GPoint tl, br;
        EXPECT_EQ(pt(box->getBounds(tl, br)), "(150,32)");
        // Both passes: the frame in pass 0, the texts in pass 1.
        painter->clear();
        scene->paint();
        std::vector<std::string> want = {
            "selectPen 10",
            "selectBrush 14",
            "drawRectangle (0,0)" + pt(GPoint(w, h)) + " filled",
            "selectFont " + std::to_string(box->getNameFontId()),
            "selectBrush -1",
            "drawLabel \"" + RecordingPainter::narrow(person->getDisplayName()) + "\" (2,2) 146",
            "selectFont " + std::to_string(box->getDateLabel()->getFontId()),
            "selectBrush -1",
            "drawLabel \"" + row.dates + "\" (2,17) 146"};
        std::vector<std::string> got;
        for (const std::string& c : painter->calls)
            if (c.rfind("getTextExtent", 0) != 0) got.push_back(c);
        EXPECT_EQ(got, want);
    }
}

// Dates of every precision and calendar, far-off years and ranges with an
// undefined start: the date line is the formatted time and the frame stays
// inside its limits.
TEST_F(GenTreeTest, DatesOfEveryPrecisionAndCalendar) {
    AbstractKelCalendar* calendars[] = {
        KelGregorianCalendar::getInstance(), KelJulianCalendar::getInstance(),
        KelFrenchCalendar::getInstance(), KelIndianCalendar::getInstance()};
    const KelDateType types[] = {KelDateType::DATE_YEAR,      KelDateType::DATE_MONTH,
                                 KelDateType::DATE,           KelDateType::DATE_CENTURY,
                                 KelDateType::DATE_TIME_HOUR, KelDateType::DATE_TIME_MINUTE,
                                 KelDateType::DATE_TIME};
    const int years[] = {1901, 1, -3000, 2000000, -2000000};
    KelObject* person = make(1, L"Ann");
    build(L"Ann", 0, 0);
    std::size_t checked = 0;
    for (AbstractKelCalendar* calendar : calendars)
        for (KelDateType type : types)
            for (int year : years) {
                const KelTime start(year, 40 * 86400 + 5 * 3600 + 61, type, KelTimeModifier::NONE,
                                    calendar);
                for (const EventTime& when :
                     {EventTime(start), EventTime(KelTimeInterval(start, start)),
                      EventTime(KelTimeInterval(KelTime(), start))}) {
                    person->setWhen(when);
                    GGenPersonBox box(drawContext(), person, 1, GPoint(60, 32), GPoint(150, 32),
                                      1.0);
                    std::wstring want = start.isDefined() && when.getFirst().isDefined()
                                            ? trimW(start.format("DD SM YYYY"))
                                            : std::wstring();
                    if (when.getCount() == 2) want += L" - " + trimW(start.format("DD SM YYYY"));
                    EXPECT_EQ(box.getDateLabel()->getText(), want) << year;
                    int w = 0, h = 0;
                    box.measure(*scene, w, h);
                    EXPECT_GE(w, 60);
                    EXPECT_LE(w, 150);
                    ++checked;
                }
            }
    EXPECT_EQ(checked, 4u * 7u * 5u * 3u);
}

TEST_F(GenTreeTest, EmptyBoxAndTallText) {
    delete scene;
    painter = new RecordingPainter;
    scene = new GScene(nullptr, GPoint(), GPoint(1000, 800), painter);
    // No person: no texts, no frame, the minimum width and one-pixel lines.
    auto* empty =
        new GGenPersonBox(drawContext(), nullptr, 0, GPoint(60, 32), GPoint(150, 32), 1.0);
    scene->addChild(empty, GPoint(), true);
    int w = 0, h = 0;
    empty->measure(*scene, w, h);
    EXPECT_EQ(w, 60);
    EXPECT_EQ(h, 6);
    EXPECT_TRUE(paintCalls(*empty).empty());

    // Lines taller than the maximum frame: the frame grows, and so do the
    // bounds and the part that answers a click.
    KelObject* person = make(1, L"Tall");
    auto* box = new GGenPersonBox(drawContext(), person, 1, GPoint(60, 32), GPoint(150, 32), 1.0);
    scene->addChild(box, GPoint(), true);
    painter->lineHeight = 20;
    GHitCollector hit;
    EXPECT_FALSE(box->hitTest(GPoint(10, 40), GHIT_SELECT, hit));
    scene->paint();
    GPoint tl, br;
    EXPECT_EQ(pt(box->getBounds(tl, br)), "(150,44)");
    EXPECT_TRUE(box->hitTest(GPoint(10, 40), GHIT_SELECT, hit));
    EXPECT_EQ(hit.hit, box);
    EXPECT_EQ(hit.object, person);
}

TEST_F(GenTreeTest, HitTestingFindsThePersonBox) {
    family();
    GGenTree* tree = build(L"R");
    struct Row {
        GPoint at;
        const wchar_t* who;  // null: nothing hit
    };
    const Row rows[] = {
        {GPoint(1, 1), L"R"},       {GPoint(149, 31), L"R"},     {GPoint(0, 10), nullptr},
        {GPoint(150, 10), nullptr}, {GPoint(10, 32), nullptr},   {GPoint(200, 90), L"C2"},
        {GPoint(170, 90), nullptr}, {GPoint(200, -150), L"MGM"}, {GPoint(-80, -70), L"F"},
        {GPoint(650, 90), L"C4"},
    };
    for (const Row& row : rows) {
        GHitCollector hit;
        const bool found = tree->hitTest(row.at, GHIT_CONTEXT_MENU, hit);
        EXPECT_EQ(found, row.who != nullptr) << pt(row.at);
        if (!found || !row.who) continue;
        EXPECT_EQ(hit.object, p(row.who)) << pt(row.at);
        EXPECT_EQ(hit.action, GHIT_CONTEXT_MENU);
        EXPECT_TRUE(dynamic_cast<GGenPersonBox*>(hit.hit));
    }
    // The empty partner box answers with no person.
    GHitCollector hit;
    EXPECT_TRUE(tree->hitTest(GPoint(700, 10), GHIT_SELECT, hit));
    EXPECT_EQ(hit.object, nullptr);
}

// -- links -------------------------------------------------------------------

TEST_F(GenTreeTest, LinkGeometry) {
    family();
    GGenTree* tree = build(L"R");
    std::vector<Placed> b;
    std::vector<GGenLink*> links;
    collect(*tree, GPoint(), b, &links);
    // Boxes measure 150 x 28 with the recording painter's 12-pixel lines.
    painter->clear();
    scene->paint();
    struct Row {
        std::size_t link;
        std::string geometry;  // A B C L S
    };
    // The couple links, in tree order: R-W1, R-W2 (secondary), R and the
    // empty partner (secondary), GF-GM (in F's node), MGM alone (in M's
    // node), F-M.
    std::vector<GGenCoupleLink*> couples;
    for (GGenLink* l : links)
        if (auto* c = dynamic_cast<GGenCoupleLink*>(l)) couples.push_back(c);
    ASSERT_EQ(couples.size(), 6u);
    const std::string want[] = {
        "(152,14)(177,14)(164,14) 6 9",     "(152,14)(477,14)(461,14) 156 9",
        "(152,14)(687,14)(671,14) 261 9",   "(69,-66)(82,-66)(75,-66) 0 9",
        "(144,-66)(177,-66)(160,-66) 10 9", "(64,-66)(169,-66)(116,-66) 46 9"};
    for (std::size_t i = 0; i < couples.size(); ++i) {
        GPoint pa, pb, pc;
        int l = 0, s = 0;
        ASSERT_TRUE(couples[i]->computeGeometry(*scene, pa, pb, pc, l, s));
        EXPECT_EQ(pt(pa) + pt(pb) + pt(pc) + " " + std::to_string(l) + " " + std::to_string(s),
                  want[i])
            << i;
    }
    // A link without origin has no geometry and draws nothing.
    GGenCoupleLink loose(0, 1.0, tree, false);
    GPoint pa, pb, pc;
    int l = 0, s = 0;
    EXPECT_FALSE(loose.computeGeometry(*scene, pa, pb, pc, l, s));
    EXPECT_EQ(s, 9);
    EXPECT_TRUE(paintCalls(loose).empty());
    GGenChildLink orphan(nullptr, 0, 1.0, tree);
    orphan.addTarget(b[0].box);
    EXPECT_TRUE(paintCalls(orphan).empty());
}

TEST_F(GenTreeTest, LinkLines) {
    family();
    GGenTree* tree = build(L"R");
    std::vector<Placed> b;
    std::vector<GGenLink*> links;
    collect(*tree, GPoint(), b, &links);
    painter->clear();
    scene->paint();
    // Root's links in order: R-W1 couple, its child link, R-W2, child link,
    // R-empty, child link; then (after F's and M's nodes) F-M and its
    // child link. Painted at (1000, 500).
    const GPoint o(1000, 500);
    const std::vector<std::string> want[] = {
        // R-W1: two stubs and the plus sign between them.
        {"selectPen 10", "drawLine (1152,514)(1158,514)", "drawLine (1171,514)(1177,514)",
         "selectPen 10", "drawLine (1160,514)(1169,514)", "drawLine (1164,510)(1164,519)"},
        // Down from the plus sign, one drop per child, the bar over both.
        {"selectPen 10", "drawLine (1164,522)(1164,552)", "drawLine (1075,580)(1075,550)",
         "drawLine (1255,580)(1255,550)", "drawLine (1075,551)(1256,551)"},
        // R-W2, the second couple: up, across above W1, down to W2.
        {"selectPen 10", "drawLine (1152,514)(1157,514)", "drawLine (1157,514)(1157,479)",
         "drawLine (1157,479)(1444,479)", "drawLine (1444,479)(1444,514)",
         "drawLine (1444,514)(1454,514)", "selectPen 10", "drawLine (1457,514)(1466,514)",
         "drawLine (1461,510)(1461,519)", "drawLine (1468,514)(1477,514)"},
        // A single child under the plus sign hangs straight below it.
        {"selectPen 10", "drawLine (1461,522)(1461,552)", "drawLine (1461,580)(1461,550)"},
        // A child of nobody known: dotted, no plus sign, straight down.
        {"selectBrush 15", "selectPen 12", "drawLine (1152,514)(1157,514)",
         "drawLine (1157,514)(1157,479)", "drawLine (1157,479)(1671,479)",
         "drawLine (1671,479)(1671,527)"},
        {"selectPen 10", "drawLine (1671,522)(1671,552)", "drawLine (1671,580)(1671,550)"},
        // The parents above R.
        {"selectPen 10", "drawLine (1064,434)(1110,434)", "drawLine (1123,434)(1169,434)",
         "selectPen 10", "drawLine (1112,434)(1121,434)", "drawLine (1116,430)(1116,439)"},
        {"selectPen 10", "drawLine (1116,442)(1116,472)", "drawLine (1116,500)(1116,470)"},
    };
    std::vector<GGenLink*> own;
    for (const GComposite::Entry& e : tree->getChildren())
        if (auto* link = dynamic_cast<GGenLink*>(e.child)) own.push_back(link);
    ASSERT_EQ(own.size(), 8u);
    for (std::size_t i = 0; i < own.size(); ++i)
        EXPECT_EQ(lines(paintCalls(*own[i], o)), want[i]) << i;
    // Pass 1 draws no links.
    painter->clear();
    own[0]->paint(*scene, o, 1);
    EXPECT_TRUE(painter->calls.empty());

    // A lone parent: the line runs L = 10 to the right with the plus sign in
    // its middle; the child is not under it, so its drop is at its centre
    // and a bar joins it to the sign.
    auto* mother = dynamic_cast<GGenTree*>(std::next(tree->getChildren().begin(), 15)->child);
    ASSERT_TRUE(mother);
    std::vector<GGenLink*> up;
    for (const GComposite::Entry& e : mother->getChildren())
        if (auto* link = dynamic_cast<GGenLink*>(e.child)) up.push_back(link);
    ASSERT_EQ(up.size(), 2u);
    EXPECT_EQ(lines(paintCalls(*up[0])),
              (std::vector<std::string>{
                  "selectPen 10", "drawLine (144,-66)(154,-66)", "drawLine (167,-66)(177,-66)",
                  "selectPen 10", "drawLine (156,-66)(165,-66)", "drawLine (160,-70)(160,-61)"}));
    EXPECT_EQ(lines(paintCalls(*up[1])),
              (std::vector<std::string>{"selectPen 10", "drawLine (160,-58)(160,-28)",
                                        "drawLine (75,0)(75,-30)", "drawLine (75,-29)(160,-29)"}));
}

// A couple with many children, one child of the father with another
// woman, and one of nobody else known.
class LargeFamilyTest : public GenTreeTest {
protected:
    static constexpr int kChildren = 1500;
    void largeFamily() {
        make(1, L"Father", "male");
        make(2, L"Mother", "female");
        make(3, L"Other", "female");
        tie(L"Father", L"Mother", "mariage");
        for (int i = 0; i < kChildren + 2; ++i) {
            const std::wstring name = L"Child" + std::to_wstring(i);
            make(10 + i, name);
            tie(L"Father", name, "child");
            if (i < kChildren) tie(L"Mother", name, "child");
            if (i == kChildren) tie(L"Other", name, "child");
        }
    }
    // The recorded frames of the person boxes, as "(x,y)(x,y)".
    static std::vector<std::string> frames(const std::vector<std::string>& calls) {
        std::vector<std::string> out;
        for (const std::string& c : calls)
            if (c.rfind("drawRectangle ", 0) == 0 && c.find("(0,0)") == std::string::npos)
                out.push_back(c.substr(14));
        return out;
    }
};

TEST_F(LargeFamilyTest, EveryChildInItsPlaceInTheOrderOfTheTies) {
    largeFamily();
    GGenTree* tree = build(L"Father");
    std::vector<std::string> got = layout(*tree);
    // The children of the couple side by side, 150 wide and 30 apart,
    // centred under the father and his wife; the child of the other mother
    // stands with the box of nobody known, the last child with an empty
    // partner.
    std::vector<std::string> want{"Father(0,0)"};
    const int width = 180 * kChildren;
    const int x = 180 - width / 2;
    want.push_back("Mother(" + std::to_string(x + width / 2) + ",0)");
    for (int i = 0; i < kChildren; ++i)
        want.push_back("Child" + std::to_string(i) + "(" + std::to_string(x + 180 * i) + ",80)");
    ASSERT_GE(got.size(), want.size());
    got.resize(want.size());
    EXPECT_EQ(got, want);
    std::size_t targets = 0;
    for (const GComposite::Entry& e : tree->getChildren())
        if (auto* link = dynamic_cast<GGenChildLink*>(e.child))
            targets = std::max(targets, link->getTargets().size());
    EXPECT_EQ(targets, static_cast<std::size_t>(kChildren));
    EXPECT_EQ(boxes(*tree).size(), static_cast<std::size_t>(kChildren + 6));
}

TEST_F(LargeFamilyTest, PlacesAreThoseTheSearchOfTheTreeFinds) {
    largeFamily();
    for (const wchar_t* root : {L"Father", L"Mother", L"Child5", L"Child1500"}) {
        GGenTree* tree = build(root);
        std::vector<GGenLink*> links;
        std::vector<Placed> placed;
        collect(*tree, GPoint(), placed, &links);
        for (GGenLink* link : links) {
            std::vector<GObject*> ends(link->getTargets().begin(), link->getTargets().end());
            ends.push_back(link->getOrigin());
            for (GObject* end : ends) {
                if (!end) continue;
                GPoint cached, searched;
                ASSERT_TRUE(tree->findPosition(end, cached));
                ASSERT_TRUE(tree->GComposite::findPosition(end, searched));
                EXPECT_EQ(pt(cached), pt(searched));
            }
        }
        for (const Placed& b : placed) {
            GPoint at;
            ASSERT_TRUE(tree->findPosition(b.box, at));
            EXPECT_EQ(pt(at), pt(b.at));
        }
    }
}

TEST_F(LargeFamilyTest, PaintingDrawsOnlyWhatLiesOnTheScene) {
    largeFamily();
    const auto owned =
        std::make_unique<GGenTree>(drawContext(), KelPersonLink(p(L"Father"), 1), GPoint(150, 32),
                                   GPoint(150, 32), 80, 10, 10, 1.0);
    GGenTree* tree = owned.get();
    // The whole tree on a scene wide enough for it, then on the window's
    // scene over its middle: the same frames and lines where they reach
    // the window, nothing of what lies wholly outside it.
    const GPoint origin(0, 300);
    auto paintOn = [&](const GPoint& size, const GPoint& at) {
        delete scene;
        painter = new RecordingPainter;
        scene = new GScene(nullptr, GPoint(), size, painter);
        scene->addChild(tree, at, false);
        painter->clear();
        scene->paint();
        std::vector<std::string> calls = painter->calls;
        scene->removeChild(tree);
        return calls;
    };
    const int wide = 180 * kChildren + 2000;
    const std::vector<std::string> all = paintOn(GPoint(wide, 1000), origin + GPoint(wide / 2, 0));
    const std::vector<std::string> window = paintOn(GPoint(1000, 800), origin + GPoint(500, 0));
    std::size_t drawable = 0;
    for (const Placed& b : boxes(*tree))
        drawable += b.box->getKind() != GGenPersonBox::EMPTY;
    EXPECT_EQ(drawable, static_cast<std::size_t>(kChildren + 5));
    EXPECT_EQ(frames(all).size(), drawable);
    struct Frame {
        int x1, y1, x2, y2;
        bool operator<(const Frame& o) const {
            return std::tie(x1, y1, x2, y2) < std::tie(o.x1, o.y1, o.x2, o.y2);
        }
    };
    auto parse = [](const std::vector<std::string>& texts, int shift) {
        std::set<Frame> out;
        for (const std::string& text : texts) {
            Frame f{};
            EXPECT_EQ(std::sscanf(text.c_str(), "(%d,%d)(%d,%d)", &f.x1, &f.y1, &f.x2, &f.y2), 4);
            f.x1 -= shift;
            f.x2 -= shift;
            out.insert(f);
        }
        return out;
    };
    const std::set<Frame> everywhere = parse(frames(all), wide / 2 - 500);
    const std::set<Frame> shown = parse(frames(window), 0);
    EXPECT_GT(shown.size(), 3u);
    EXPECT_LT(shown.size(), 20u);
    // Every frame that reaches the window is drawn, at its place; nothing
    // further out than a row.
    for (const Frame& f : everywhere) {
        if (f.x2 >= 0 && f.x1 <= 1000) {
            EXPECT_EQ(shown.count(f), 1u) << f.x1;
        }
    }
    for (const Frame& f : shown) {
        EXPECT_EQ(everywhere.count(f), 1u) << f.x1;
        EXPECT_TRUE(f.x2 >= -81 && f.x1 <= 1081) << f.x1;
    }
    const auto count = [](const std::vector<std::string>& calls, const char* prefix) {
        return std::count_if(calls.begin(), calls.end(),
                             [&](const std::string& c) { return c.rfind(prefix, 0) == 0; });
    };
    EXPECT_LT(count(window, "drawLine "), 60);
    EXPECT_LT(count(window, "drawLabel"), 60);
    EXPECT_GT(count(all, "drawLine "), kChildren);
}

TEST_F(GenTreeTest, ResourcesOfTheTree) {
    family();
    build(L"R", 1, 1);
    EXPECT_EQ(painter->pen(10), "RGB(0,0,0)");
    EXPECT_EQ(painter->pen(12), "RGB(0,0,0) dotted");
    EXPECT_EQ(painter->brush(14), "RGB(255,255,255)");
    EXPECT_EQ(painter->brush(15), "RGB(234,234,234)");
    // Every label makes its own font.
    EXPECT_EQ(painter->only("createFont").size(), 2u * 9u);
    // The first creation under an id wins: every node asks again.
    EXPECT_EQ(painter->only("createPen RGB(0,0,0) 10").size(), 7u);
}

}  // namespace
