// Composites: bounds, positions, moves, clipping, hit testing, ownership.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kel/draw/gobject.h"
#include "kel/draw/gscene.h"
#include "support/recpainter.h"

namespace {

// A box that hits inside its bounds and logs what happens to it.
class Box : public GObject {
public:
    Box(std::string name, GPoint tl, GPoint br, std::vector<std::string>* log = nullptr)
        : name(std::move(name)), tl(tl), br(br), log(log) {}
    ~Box() override { note("destroyed"); }
    // Hands out the corners and returns the size, which is what GComposite::getBounds is expected
    // to return as well.
    GPoint getBounds(GPoint& topLeft, GPoint& bottomRight) override {
        topLeft = tl;
        bottomRight = br;
        return br - tl;
    }
    void createResources(GScene&) override { note("create"); }
    void deleteResources(GScene&) override { note("delete"); }
    // Logs each pass it is asked for but draws in pass 0 only, so a test can tell being called
    // from drawing.
    void paint(GScene& scene, const GPoint& origin, int pass) override {
        note("paint " + RecordingPainter::pt(origin) + " " + std::to_string(pass));
        if (pass == 0) scene.drawRectangle(tl + origin, br + origin, true);
    }
    void collectAreas(int depth, const GPoint& origin, GAreaCollector&) override {
        note("area " + std::to_string(depth) + " " + RecordingPainter::pt(origin));
    }
    // The point is recorded before the bounds are checked, so a miss leaves a trace too. The left
    // and top edges belong to the box, the right and bottom ones do not: a box from 0 to 10 is hit
    // at 9 but not at 10.
    bool hitTest(const GPoint& p, int action, GHitHandler& handler) override {
        asked.push_back(p);
        if (p.x() < tl.x() || p.y() < tl.y() || p.x() >= br.x() || p.y() >= br.y()) return false;
        handler.onHit(this, action, 0, nullptr);
        return true;
    }
    // Boxes made without a log stay silent; the null check lets tests that don't care about events
    // leave it out.
    void note(const std::string& what) {
        if (log) log->push_back(name + " " + what);
    }

    std::string name;
    GPoint tl, br;
    // Not owned. It must outlive the box, because the destructor still writes to it.
    std::vector<std::string>* log;
    std::vector<GPoint> asked;
};

// Fills the collector argument of collectAreas; Box logs the call itself and ignores the
// collector.
class NullCollector : public GAreaCollector {
public:
    void addArea(int, const GPoint&, const GPoint&, const KelUIdent&, const std::wstring&,
                 const std::wstring&) override {}
};

TEST(GComposite, BoundsAlwaysIncludeTheOrigin) {
    GComposite empty;
    // The corners start away from zero, so the checks show that an empty composite really writes
    // them.
    GPoint tl(7, 7), br(7, 7);
    EXPECT_EQ(empty.getBounds(tl, br), GPoint(0, 0));
    EXPECT_EQ(tl, GPoint(0, 0));
    EXPECT_EQ(br, GPoint(0, 0));

    GComposite one;
    Box box("a", GPoint(10, 10), GPoint(20, 20));
    // The child covers (15,15) to (25,25), yet the bounds start at (0,0) because the composite's
    // own origin counts as a point inside them.
    one.addChild(&box, GPoint(5, 5), false);
    EXPECT_EQ(one.getBounds(tl, br), GPoint(25, 25));
    EXPECT_EQ(tl, GPoint(0, 0));
    EXPECT_EQ(br, GPoint(25, 25));

    Box left("b", GPoint(-30, 0), GPoint(-20, 4));
    // This child covers (-30,-10) to (-20,-6). Joined with the earlier (0,0) to (25,25) that gives
    // (-30,-10) to (25,25), a size of 55 by 35.
    one.addChild(&left, GPoint(0, -10), false);
    EXPECT_EQ(one.getBounds(tl, br), GPoint(55, 35));
    EXPECT_EQ(tl, GPoint(-30, -10));
}

TEST(GComposite, FindPositionAddsTheOffsetsOnTheWay) {
    GComposite outer;
    auto* middle = new GComposite;
    Box leaf("leaf", GPoint(), GPoint(1, 1));
    middle->addChild(&leaf, GPoint(0, 20), false);
    // Passing true hands the heap-allocated middle to outer, while the leaf on the stack is added
    // with false and must not be deleted by its parent.
    outer.addChild(middle, GPoint(10, 0), true);
    GPoint pos(-1, -1);
    EXPECT_TRUE(outer.findPosition(&leaf, pos));
    EXPECT_EQ(pos, GPoint(10, 20));
    EXPECT_TRUE(outer.findPosition(middle, pos));
    EXPECT_EQ(pos, GPoint(10, 0));

    Box stranger("x", GPoint(), GPoint(1, 1));
    // A failed search has to leave the caller's point alone, so it is set to a value that no
    // offset here would produce.
    pos = GPoint(3, 4);
    EXPECT_FALSE(outer.findPosition(&stranger, pos));
    EXPECT_EQ(pos, GPoint(3, 4));
}

TEST(GComposite, MoveShiftsNestedContentOnce) {
    GComposite outer;
    auto* middle = new GComposite;
    Box leaf("leaf", GPoint(), GPoint(1, 1));
    middle->addChild(&leaf, GPoint(1, 2), false);
    outer.addChild(middle, GPoint(10, 0), true);
    // Only the offset of middle may change: 10 + 5 + 1 is 16 and 0 - 3 + 2 is -1. Shifting the
    // leaf's own offset as well would give (21,-4).
    outer.move(GPoint(5, -3));
    GPoint pos;
    ASSERT_TRUE(outer.findPosition(&leaf, pos));
    EXPECT_EQ(pos, GPoint(16, -1));
}

TEST(GComposite, HitTestAsksInListOrderWithRelativePoints) {
    GComposite c;
    Box first("first", GPoint(0, 0), GPoint(10, 10));
    Box second("second", GPoint(0, 0), GPoint(10, 10));
    Box third("third", GPoint(0, 0), GPoint(10, 10));
    c.addChild(&first, GPoint(100, 100), false);  // misses
    c.addChild(&second, GPoint(10, 10), false);
    c.addChild(&third, GPoint(10, 10), false);  // overlaps second
    GHitCollector hits;
    // The action is only passed through to the handler; it does not change which child is hit.
    for (int action : {GHIT_SELECT, GHIT_CONTEXT_MENU, GHIT_TOOLTIP}) {
        ASSERT_TRUE(c.hitTest(GPoint(15, 15), action, hits));
        EXPECT_EQ(hits.hit, &second);
        EXPECT_EQ(hits.action, action);
        EXPECT_EQ(hits.unused, 0);
        EXPECT_EQ(hits.object, nullptr);
    }
    // Each child is asked with its offset subtracted: 15 - 10 is 5 for the second and 15 - 100 is
    // -85 for the first. The third is not asked at all, since the search ends at the first hit.
    EXPECT_EQ(second.asked.back(), GPoint(5, 5));
    EXPECT_EQ(first.asked.back(), GPoint(-85, -85));
    EXPECT_TRUE(third.asked.empty());
    EXPECT_FALSE(c.hitTest(GPoint(500, 500), 0, hits));
}

TEST(GComposite, ClipIsSetAroundTheChildrenAndRemovedAfter) {
    auto* painter = new RecordingPainter;
    GScene scene(nullptr, GPoint(), GPoint(100, 100), painter);
    auto* c = new GComposite;
    c->addChild(new Box("a", GPoint(0, 0), GPoint(5, 5)), GPoint(1, 1), true);
    c->setClip(GRect(GPoint(2, 3), GPoint(40, 50)));
    scene.addChild(c, GPoint(10, 10), true);
    painter->clear();
    scene.paint();
    // The clip reaches the painter as it was set, without the composite's offset (10,10), while
    // the box is shifted by 10 + 1 to (11,11). The second pair comes from pass 1, where the box
    // draws nothing but the clip is still set and removed.
    const std::vector<std::string> expected = {
        "setClip (2,3)(40,50)", "drawRectangle (11,11)(16,16) filled", "setClip none",
        "setClip (2,3)(40,50)", "setClip none"};
    EXPECT_EQ(painter->calls, expected);
}

TEST(GComposite, AreasGoDownWithDepthAndAbsoluteOrigins) {
    std::vector<std::string> log;
    GComposite outer;
    auto* inner = new GComposite;
    inner->addChild(new Box("deep", GPoint(), GPoint(1, 1), &log), GPoint(3, 4), true);
    outer.addChild(inner, GPoint(10, 20), true);
    outer.addChild(new Box("top", GPoint(), GPoint(1, 1), &log), GPoint(1, 1), true);
    NullCollector collector;
    // The start depth 0 is for outer itself, so its children get 1 and the nested box 2. Origins
    // add up on the way: 100 + 10 + 3 is 113 and 100 + 20 + 4 is 124. The nested box comes first
    // because inner was added first.
    outer.collectAreas(0, GPoint(100, 100), collector);
    const std::vector<std::string> expected = {"deep area 2 (113,124)", "top area 1 (101,101)"};
    EXPECT_EQ(log, expected);
}

TEST(GComposite, OwnedChildrenAreDestroyedOthersDropped) {
    std::vector<std::string> log;
    // Declared outside the inner block so that it survives the composite, and after the log that
    // its destructor writes to.
    Box mine("mine", GPoint(), GPoint(1, 1), &log);
    {
        GComposite c;
        auto* owned = new Box("owned", GPoint(), GPoint(1, 1), &log);
        c.addChild(owned, GPoint(), true);
        c.addChild(&mine, GPoint(), false);
        // The same object may be in the list twice; the different offsets tell the two entries
        // apart.
        c.addChild(&mine, GPoint(1, 1), false);
        c.removeChild(&mine);  // only the first entry
        ASSERT_EQ(c.getChildren().size(), 2u);
        EXPECT_EQ(c.getChildren().back().offset, GPoint(1, 1));
        // Removing null is allowed and changes nothing.
        c.removeChild(nullptr);
        EXPECT_TRUE(log.empty());
    }
    // Still one entry: the box added with false was neither destroyed by removeChild nor by the
    // composite's destructor.
    EXPECT_EQ(log, std::vector<std::string>{"owned destroyed"});
}

}  // namespace
