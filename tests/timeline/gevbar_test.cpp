// Event bars: shadow, body, qualifier tips and boxes, connectors, selection
// box, labels, areas and hits.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kel/draw/gevbar.h"
#include "kel/draw/gstyle.h"
#include "timeline/timelinefix.h"

namespace {

class EventBarTest : public TimelineTest {
protected:
    // Creates the bar's resources before clearing the recorded calls, so that the returned list
    // holds the painting alone. Clearing leaves the pens and brushes readable, which the colour
    // checks rely on. The origin (100, 50) is part of every expected coordinate in the tests that
    // draw through this helper.
    std::vector<std::string> drawBar(GEventBar& bar, int pass) {
        bar.createResources(*scene);
        painter->clear();
        bar.paint(*scene, GPoint(100, 50), pass);
        return painter->calls;
    }
};

// Flattens each reported area into one line, so that a test can compare depth, corners, identity,
// name and text in a single step.
struct AreaRecorder : GAreaCollector {
    void addArea(int depth, const GPoint& tl, const GPoint& br, const KelUIdent& id,
                 const std::wstring& name, const std::wstring& text) override {
        lines.push_back(std::to_string(depth) + " " + RecordingPainter::pt(tl) +
                        RecordingPainter::pt(br) + " " + id.toString() + " " +
                        RecordingPainter::narrow(name) + "|" + RecordingPainter::narrow(text));
    }
    std::vector<std::string> lines;
};

TEST_F(EventBarTest, QualifiersShapeShadowAndBody) {
    using M = KelTimeModifier;
    auto span = [](M m1, M m2) {
        return EventTime(KelTimeInterval(KelTime(1900, m1), KelTime(1910, m2)));
    };
    // Expected drawing of one kind of date. The body repeats its first point to close the outline,
    // the shadow does not. The body runs from y = 53 to 71, and the shadow is the same shape moved
    // 3 px right and down.
    struct Case {
        const char* name;
        EventTime when;
        std::string shadow;
        std::string body;
        std::vector<std::string> boxes;
    };
    // h = 21, h/2 = 10; origin (100, 50), w = 40.
    const Case cases[] = {
        {"plain",
         span(M::NONE, M::NONE),
         "(103,56)(143,56)(143,74)(103,74)",
         "(100,53)(140,53)(140,71)(100,71)(100,53)",
         {}},
        {"bef. aft.",
         span(M::BEFORE, M::AFTER),
         "(103,56)(143,56)(153,64)(143,74)(103,74)(93,64)",
         "(100,53)(140,53)(150,61)(140,71)(100,71)(90,61)(100,53)",
         {}},
        {"from.",
         span(M::NONE, M::FROM),
         "(103,56)(143,56)(153,64)(143,74)(103,74)",
         "(100,53)(140,53)(140,71)(100,71)(100,53)",
         {}},
        {"...",
         span(M::NONE, M::OPEN),
         "(103,56)(143,56)(153,64)(143,74)(103,74)",
         "(100,53)(140,53)(150,61)(140,71)(100,71)(100,53)",
         {}},
        {"ar. ar.",
         span(M::ABOUT, M::ABOUT),
         "(103,56)(143,56)(143,74)(103,74)",
         "(100,53)(140,53)(140,71)(100,71)(100,53)",
         {"drawRectangle (96,53)(99,72) filled", "drawRectangle (142,53)(145,72) filled"}},
        {"bef. point",
         EventTime(KelTime(1900, M::BEFORE)),
         "(103,56)(143,56)(143,74)(103,74)(93,64)",
         "(100,53)(140,53)(140,71)(100,71)(90,61)(100,53)",
         {}},
        {"beg. end.",
         span(M::BEGIN, M::END),
         "(103,56)(143,56)(143,74)(103,74)",
         "(100,53)(140,53)(140,71)(100,71)(100,53)",
         {}},
    };
    // Each case gets an event of its own. It is created with a plain year, and setWhen then
    // replaces that with the qualified time under test.
    std::uint32_t id = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        dated(a, ++id, "1900", L"War")->setWhen(c.when);
        // The arguments after the context are height, width, the part hidden on the left, kind,
        // identity, name, text, label format, link distance, child rows, colour and pen. A link
        // distance of -1 means that no line leads to a parent.
        GEventBar bar(drawContext(), 21, 40, 0, GEventBar::PLAIN, ev(a, id), L"War", L"War 1900", 0,
                      -1, 0, GColor(255, 0, 0), 10);
        drawBar(bar, 0);
        const auto polygons = painter->only("drawPolygon");
        // The shadow has to come first, or it would cover the body. The two shapes are compared
        // separately because they can differ: for "from." the shadow has a tip at (153,64) while
        // the body ends in a straight edge.
        ASSERT_EQ(polygons.size(), 2u);
        EXPECT_EQ(polygons[0], "drawPolygon " + c.shadow);
        EXPECT_EQ(polygons[1], "drawPolygon " + c.body);
        // An approximate date adds a 3 px wide box at each end: the left one starts 4 px before
        // the bar at 96, the right one 2 px behind it at 142. The other cases expect none.
        EXPECT_EQ(painter->only("drawRectangle"), c.boxes);
        EXPECT_EQ(painter->only("selectBrush").front(), "selectBrush 204");
        EXPECT_EQ(painter->brush(bar.getBrushId()), "RGB(255,0,0)");
    }
}

TEST_F(EventBarTest, KindsConnectorsAndSelectionBox) {
    dated(a, 1, "[1900;1910]", L"War");
    // A relation target: no shadow, a dotted outline without brush.
    GEventBar target(drawContext(), 21, 40, 0, GEventBar::RELATION_TARGET, ev(a, 1), L"", L"", 0,
                     -1, 0, GColor(), 12);
    const auto calls = drawBar(target, 0);
    EXPECT_EQ(target.getBrushId(), 0);
    EXPECT_EQ(painter->only("drawPolygon").size(), 1u);
    EXPECT_EQ(painter->only("selectPen"), (std::vector<std::string>{"selectPen 12"}));
    EXPECT_EQ(painter->only("selectBrush"), (std::vector<std::string>{"selectBrush 0"}));
    // A skin match has no shadow either.
    GEventBar skin(drawContext(), 21, 40, 0, GEventBar::SKIN_MATCH, ev(a, 1), L"", L"", 0, -1, 0,
                   GColor(0, 0, 255), 10);
    drawBar(skin, 0);
    EXPECT_EQ(painter->only("drawPolygon").size(), 1u);

    // Connectors: from the parent's start at mid-height, down to the last child's row.
    GEventBar child(drawContext(), 21, 40, 0, GEventBar::PLAIN, ev(a, 1), L"", L"", 0, 30, 3,
                    GColor(), 10);
    // With a link distance of 30 the horizontal line starts at 100 - 30 = 70, at y = 50 + 10.
    // Three child rows of 20 px take the vertical line from the bar's bottom at 71 down to 60 + 3
    // * 20 = 120, the middle of the last child's row.
    drawBar(child, 0);
    const auto lines = painter->only("drawLine");
    EXPECT_EQ(lines,
              (std::vector<std::string>{"drawLine (70,60)(100,60)", "drawLine (100,71)(100,120)"}));

    // The selection box's inset follows the width.
    for (auto [w, box] : std::vector<std::pair<int, std::string>>{{10, "(104,54)(106,69)"},
                                                                  {4, "(101,51)(103,72)"},
                                                                  {12, "(106,56)(106,67)"},
                                                                  {2, "(100,50)(102,73)"}}) {
        // All four sides move by the same inset. Width 10 has an inset of 4, so the box goes from
        // (104,54) to (110 - 4, 73 - 4). Width 12 has 6, where the left and right sides meet at x
        // = 106.
        SCOPED_TRACE(w);
        GEventBar selected(drawContext(), 21, w, 0, GEventBar::SELECTED, ev(a, 1), L"", L"", 0, -1,
                           0, GColor(), 10);
        drawBar(selected, 0);
        const auto rects = painter->only("drawRectangle");
        ASSERT_EQ(rects.size(), 1u);
        EXPECT_EQ(rects[0], "drawRectangle " + box + " filled");
    }
    // A selected bar without width has no room for the box and must not draw one.
    GEventBar empty(drawContext(), 21, 0, 0, GEventBar::SELECTED, ev(a, 1), L"", L"", 0, -1, 0,
                    GColor(), 10);
    drawBar(empty, 0);
    EXPECT_TRUE(painter->only("drawRectangle").empty());
}

TEST_F(EventBarTest, LabelsOfRowsAndPeriods) {
    dated(a, 1, "[1900;1910]", L"War");
    GEventBar left(drawContext(), 21, 40, 0, GEventBar::PLAIN, ev(a, 1), L"War", L"",
                   GTextStyle::LEFT, -1, 0, GColor(), 10);
    // The whole call list is compared, since the order counts: the font is selected before the
    // text, and the bar's own pen is selected after it. The text starts 2 px right of the bar's
    // start.
    drawBar(left, 1);
    EXPECT_EQ(painter->calls, (std::vector<std::string>{"selectFont 1002",
                                                        "drawText \"War\" (102,53) w=-1 h=-1 f=0 "
                                                        "bg=RGB(255,255,255) view transparent",
                                                        "selectPen 10"}));
    GEventBar right(drawContext(), 21, 40, 0, GEventBar::PLAIN, ev(a, 1), L"War", L"",
                    GTextStyle::RIGHT, -1, 0, GColor(), 12);
    // A right-aligned label is anchored 2 px left of the bar's start, at 98, and runs to the left
    // from there.
    drawBar(right, 1);
    EXPECT_EQ(painter->only("drawText").front(),
              "drawText \"War\" (98,53) w=-1 h=-1 f=2 bg=RGB(255,255,255) view transparent");
    EXPECT_EQ(painter->calls.back(), "selectPen 12");
    // A period starting 30 px left of the view: the label from 2 px inside it.
    GEventBar period(drawContext(), 21, 200, 30, GEventBar::PLAIN, ev(a, 1), L"Reign", L"",
                     GTextStyle::END_ELLIPSIS, -1, 0, GColor(), 10);
    // The hidden 30 px and the 2 px margin are added to the start and taken from the width: x =
    // 100 + 30 + 2 = 132 and w = 200 - 30 - 2 = 168. The "< " marks a start that lies outside the
    // view.
    drawBar(period, 1);
    EXPECT_EQ(painter->only("drawText").front(),
              "drawText \"< Reign\" (132,53) w=168 h=-1 f=32768 bg=RGB(255,255,255) view "
              "transparent");
    // Nothing in other passes.
    drawBar(period, 2);
    EXPECT_TRUE(painter->calls.empty());
}

TEST_F(EventBarTest, DeletedObjectKeepsLabelAndHits) {
    // No event 9 exists yet. The bar keeps an identity and its texts, and looks the object up when
    // it is needed, so it must cope with an object that is gone.
    GEventBar bar(drawContext(), 21, 40, 0, GEventBar::PLAIN, ev(a, 9), L"Gone", L"Gone 1900", 0, 5,
                  2, GColor(1, 2, 3), 10);
    EXPECT_TRUE(drawBar(bar, 0).empty());
    drawBar(bar, 1);
    EXPECT_EQ(painter->only("drawText").size(), 1u);
    GHitCollector hits;
    // The hit still succeeds and names the bar and the action, but a caller has to expect a null
    // object here.
    ASSERT_TRUE(bar.hitTest(GPoint(1, 1), GHIT_TOOLTIP, hits));
    EXPECT_EQ(hits.hit, &bar);
    EXPECT_EQ(hits.action, GHIT_TOOLTIP);
    EXPECT_EQ(hits.object, nullptr);

    // Now an event with that identity exists, and the same bar finds it without being built again.
    KelEvent* e = dated(a, 9, "1900");
    // Only strictly inside.
    for (auto [p, hit] : std::vector<std::pair<GPoint, bool>>{{GPoint(0, 5), false},
                                                              {GPoint(40, 5), false},
                                                              {GPoint(5, 0), false},
                                                              {GPoint(5, 21), false},
                                                              {GPoint(39, 20), true}}) {
        // A collector keeps what it was given, so each point gets a fresh one.
        GHitCollector h;
        EXPECT_EQ(bar.hitTest(p, GHIT_SELECT, h), hit) << p.x() << "," << p.y();
        if (hit) {
            EXPECT_EQ(h.object, e);
        }
    }
    GEventBar anonymous(drawContext(), 21, 40, 0, GEventBar::PLAIN, KelUIdent(), L"", L"", 0, -1, 0,
                        GColor(), 10);
    GHitCollector none;
    // Without an identity a bar is never hit, even for a point well inside it.
    EXPECT_FALSE(anonymous.hitTest(GPoint(5, 5), GHIT_SELECT, none));

    AreaRecorder areas;
    // The area takes the bar's full width, but starts 2 px below the origin: from (10, 20 + 2) to
    // (10 + 40, 20 + 21).
    bar.collectAreas(3, GPoint(10, 20), areas);
    EXPECT_EQ(areas.lines, (std::vector<std::string>{"3 (10,22)(50,41) " + ev(a, 9).toString() +
                                                     " Gone|Gone 1900"}));
    GPoint tl, br;
    EXPECT_EQ(bar.getBounds(tl, br), GPoint(40, 21));
}

TEST_F(EventBarTest, MarkerOfLayoutModeZero) {
    // The colour belongs to the application object, which all tests share. It is set before the
    // marker exists, because the marker's pen and brush both take their colour from it.
    KelApplication::instance()->getColour(7) = GColor(9, 8, 7);
    GEventMarker marker(drawContext(), 8, 50, 8, 8, 0, 1, 7, 8);
    marker.createResources(*scene);
    EXPECT_EQ(painter->pen(7), "RGB(9,8,7)");
    EXPECT_EQ(painter->brush(8), "RGB(9,8,7)");
    EXPECT_EQ(painter->pen(102), "RGB(255,0,0)");
    painter->clear();
    marker.paint(*scene, GPoint(0, 0), 0);
    // The marker is 50 px wide: a band of 8 px in height with a thin bar inside, kept 6 px from
    // both ends. The two triangles above the band mirror each other, the right one starting at x =
    // 49.
    EXPECT_EQ(painter->only("drawRectangle"),
              (std::vector<std::string>{"drawRectangle (0,8)(50,16) filled",
                                        "drawRectangle (6,11)(44,13) filled"}));
    EXPECT_EQ(painter->only("drawPolygon"),
              (std::vector<std::string>{"drawPolygon (0,0)(0,8)(8,8)",
                                        "drawPolygon (49,0)(49,8)(41,8)"}));
    painter->clear();
    // Everything is drawn in pass 0, so the pass that paints labels finds nothing to do.
    marker.paint(*scene, GPoint(0, 0), 1);
    EXPECT_TRUE(painter->calls.empty());
}

}  // namespace
