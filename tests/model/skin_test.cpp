// Skin tables: editing the list, and the colours that the filters of a
// workspace give objects.
#include <gtest/gtest.h>

#include <list>
#include <string>
#include <vector>

#include "kel/model/kskin.h"
#include "kel/model/workspace.h"
#include "modelfix.h"

namespace {

KelSkin skin(const std::string& name, int red = 1) {
    return KelSkin(KelSkinFilter(name, 0), GColor(red, 2, 3));
}

// Joins the filter names in list order, so that one string such as "CAB" shows both the content
// and the order of a table.
std::string names(const KelSkinTable& table) {
    std::string out;
    for (const KelSkin& s : table.getSkins())
        out += s.getFilter().getFilterName();
    return out;
}

KelSkinTable abc() {
    KelSkinTable t;
    for (const char* n : {"A", "B", "C"})
        t.addSkin(skin(n));
    return t;
}

// clear() empties the list of skins but keeps the two colours: the changed colour 1 stays (1, 1,
// 1) and colour 2 keeps its default.
TEST(SkinTableTest, NewTableAndColours) {
    KelSkinTable t;
    EXPECT_TRUE(t.getSkins().empty());
    EXPECT_EQ(t.getColor(1), GColor(102, 204, 255));
    EXPECT_EQ(t.getColor(2), GColor(179, 155, 72));
    t.addSkin(skin("A"));
    t.setColor(1, GColor(1, 1, 1));
    t.clear();
    EXPECT_TRUE(t.getSkins().empty());
    EXPECT_EQ(t.getColor(1), GColor(1, 1, 1));
    EXPECT_EQ(t.getColor(2), GColor(179, 155, 72));
}

// The target is the index the skin has after the move: from 0 to 2, A is taken out of ABC and
// lands behind C, giving BCA. An index equal to the size, 3 here, on either side leaves the list
// alone.
TEST(SkinTableTest, MoveSkin) {
    struct Case {
        std::size_t from, to;
        const char* expected;
    };
    for (const Case& c : std::vector<Case>{{2, 0, "CAB"},
                                           {0, 2, "BCA"},
                                           {0, 3, "ABC"},
                                           {1, 1, "ABC"},
                                           {3, 0, "ABC"},
                                           {2, 1, "ACB"}}) {
        KelSkinTable t = abc();
        t.moveSkin(c.from, c.to);
        EXPECT_EQ(names(t), c.expected) << c.from << "->" << c.to;
    }
}

TEST(SkinTableTest, IndexesNeverFail) {
    KelSkinTable t = abc();
    // An index equal to the size appends, so ABC becomes ABCD; a smaller one replaces, as X does
    // for B.
    t.setSkin(3, skin("D"));
    EXPECT_EQ(names(t), "ABCD");
    t.setSkin(1, skin("X"));
    EXPECT_EQ(names(t), "AXCD");
    // Removing past the end does nothing, while removing index 0 moves the rest down and leaves 2
    // as the last valid index.
    t.removeSkin(9);
    t.removeSkin(0);
    EXPECT_EQ(names(t), "XCD");
    // A missing skin comes back as one whose colour is undefined, so callers test isDefined().
    EXPECT_FALSE(t.getSkin(7).getColor().isDefined());
    EXPECT_FALSE(t.findSkin(KelSkinFilter("nope", 0)).getColor().isDefined());
    EXPECT_EQ(t.findSkin(KelSkinFilter("C", 0)).getFilter().getFilterName(), "C");
    EXPECT_FALSE(t.hasSkin(KelSkinFilter("C", 1)));
    EXPECT_TRUE(t.isValidIndex(2));
    EXPECT_FALSE(t.isValidIndex(3));
}

class SkinColourTest : public ModelTest {
protected:
    void SetUp() override {
        ModelTest::SetUp();
        dbid = group().createDatabase("A");
        e = addEvent(dbid, 1);
        e->setName(KEL_UNDEFINED_LANGUAGE, L"Rome");
    }
    // Builds a filter with one criterion on event.name; "like" takes wildcards such as R*,
    // "equals" wants the exact name.
    static KelOFilterHandle nameFilter(const std::wstring& pattern, const char* op = "like") {
        auto filter = std::make_shared<KelOFilter>(true, false);
        KelPattern p;
        p.setText(pattern);
        filter->addCriterion(
            KelBasicFilter::create("childs", "event.name", KelOperation::byName(op), p));
        return filter;
    }
    std::uint32_t dbid = 0;
    KelEvent* e = nullptr;
};

TEST_F(SkinColourTest, LastMatchWins) {
    KelWorkspace ws;
    ws.setFilter("r", nameFilter(L"R*"));
    ws.setFilter("all", nameFilter(L"*"));
    ws.setFilter("none", nameFilter(L"x*"));
    KelSkinTable t;
    GColor out;
    // With no skin the answer is false, yet out still holds the default of colour 1.
    EXPECT_FALSE(t.getObjectColor(e, out, ws));
    EXPECT_EQ(out, GColor(102, 204, 255));

    t.addSkin(KelSkin(KelSkinFilter("r", 0), GColor(1, 0, 0)));
    t.addSkin(KelSkin(KelSkinFilter("all", 0), GColor(2, 0, 0)));
    t.addSkin(KelSkin(KelSkinFilter("none", 0), GColor(3, 0, 0)));
    // The workspace has no filter of this name, so the skin is passed over; "none" does not match
    // Rome, which leaves "all" as the last match, after "r".
    t.addSkin(KelSkin(KelSkinFilter("absent", 0), GColor(4, 0, 0)));
    EXPECT_TRUE(t.getObjectColor(e, out, ws));
    EXPECT_EQ(out, GColor(2, 0, 0));

    // The null entry shows that the old content of the list is dropped. The result follows the
    // order of the skins, keeps "r" twice and leaves out the absent filter.
    std::list<KelOFilter*> filters{nullptr};
    t.addSkin(KelSkin(KelSkinFilter("r", 0), GColor(5, 0, 0)));
    t.collectFilters(filters, ws);
    EXPECT_EQ(filters,
              (std::list<KelOFilter*>{ws.getFilter("r").get(), ws.getFilter("all").get(),
                                      ws.getFilter("none").get(), ws.getFilter("r").get()}));
}

TEST_F(SkinColourTest, SkinsTestTheObjectItself) {
    // The child is named Rome, the parent is not: a skin never colours the
    // parent through its child.
    KelEvent* parent = addEvent(dbid, 2);
    parent->setName(KEL_UNDEFINED_LANGUAGE, L"Empire");
    db(dbid).addReference(parent->getLid(),
                          KelReference("A", KelReference::EVENT, 1, KelReference::AGG));
    KelWorkspace ws;
    ws.setFilter("rome", nameFilter(L"Rome", "equals"));
    KelSkinTable t;
    t.addSkin(KelSkin(KelSkinFilter("rome", 0), GColor(9, 9, 9)));
    GColor out;
    EXPECT_FALSE(t.getObjectColor(parent, out, ws));
    EXPECT_TRUE(t.getObjectColor(e, out, ws));
    EXPECT_EQ(out, GColor(9, 9, 9));
}

}  // namespace
