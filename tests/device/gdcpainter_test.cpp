// The Qt painter: ids of pens, brushes and fonts, and the device-context
// pixel rules, checked pixel by pixel on a small bitmap.
#include <gtest/gtest.h>

#include <QFontMetrics>

#include "pixels.h"

namespace {

// Without alpha bits, the form in which at() is compared.
constexpr QRgb kBlack = 0x000000, kGrey = 0xEAEAEA, kRed = 0xFF0000, kBlue = 0x0000FF;

// Ids -1 and 0 exist from the start for pens, brushes and fonts. Selecting an id that does not
// exist makes -1 current again instead of keeping the previous choice.
TEST(GDCPainterIds, DefaultsAndCurrentIds) {
    Canvas c(10, 10);
    GDCPainter& p = *c.painter;
    for (int id : {-1, 0}) {
        EXPECT_TRUE(p.hasPen(id));
        EXPECT_TRUE(p.hasBrush(id));
        EXPECT_TRUE(p.hasFont(id));
    }
    EXPECT_EQ(p.getCurrentPen(), -1);
    EXPECT_EQ(p.getCurrentBrush(), -1);
    EXPECT_EQ(p.getCurrentFont(), -1);

    p.selectBrush(-1);  // the grey default
    p.selectPen(0);     // keeps the device context's black pen
    EXPECT_EQ(p.getCurrentPen(), 0);
    p.drawRectangle(GPoint(1, 1), GPoint(6, 6), true);
    // The corner pixel belongs to the border drawn by the pen, the pixel at (3, 3) to the fill of
    // brush -1.
    EXPECT_EQ(c.at(1, 1), kBlack);
    EXPECT_EQ(c.at(3, 3), kGrey);

    p.selectPen(500);
    EXPECT_EQ(p.getCurrentPen(), -1);
    // Falling back to -1 also changes the device context itself, so its pen is read directly here.
    EXPECT_EQ(c.device->getDC()->pen().color(), QColor(Qt::black));
    p.selectBrush(500);
    EXPECT_EQ(p.getCurrentBrush(), -1);
    // selectFont() returns the id that was current before the call: first -1, then 0. The unknown
    // 500 then leaves -1 as the current font.
    EXPECT_EQ(p.selectFont(0), -1);
    EXPECT_EQ(p.selectFont(500), 0);
    EXPECT_EQ(p.getCurrentFont(), -1);
}

TEST(GDCPainterIds, FirstCreationWinsAndNewIdsAreFree) {
    Canvas c(10, 4);
    GDCPainter& p = *c.painter;
    EXPECT_EQ(p.createPen(GColor(255, 0, 0), 12), 12);
    // The second call returns 12 as if it had succeeded, but the pen stays the solid red one. A
    // blue or dotted line here would mean that the id had been redefined.
    EXPECT_EQ(p.createPen(GPenStyle(GColor(0, 0, 255), true), 12), 12);
    p.selectPen(12);
    p.drawLine(GPoint(0, 1), GPoint(5, 1));
    EXPECT_EQ(c.at(0, 1), kRed);
    EXPECT_EQ(c.at(4, 1), kRed) << "still solid";

    // Undefined colour: no brush, the id comes back.
    EXPECT_EQ(p.createBrush(GColor(), -1), -1);
    // The returned id is no proof that a brush exists; only hasBrush() tells.
    EXPECT_EQ(p.createBrush(GColor(), 113), 113);
    EXPECT_FALSE(p.hasBrush(113));

    // Maps of -1, 0 and 3: a new id is not 3 (nor -1 or 0).
    EXPECT_EQ(p.createBrush(GColor(1, 1, 1), 3), 3);
    const int fresh = p.createBrush(GColor(2, 2, 2), -1);
    EXPECT_NE(fresh, 3);
    EXPECT_GT(fresh, 0);
    // An id handed out automatically counts as taken for the next request.
    const int another = p.createBrush(GColor(3, 3, 3), -1);
    EXPECT_NE(another, fresh);
    EXPECT_NE(another, 3);
    // An undefined pen colour gives white.
    const int white = p.createPen(GColor(), -1);
    p.selectPen(white);
    p.drawLine(GPoint(0, 2), GPoint(5, 2));
    EXPECT_EQ(c.at(1, 2), 0xFFFFFFu);

    // Even the predefined font 0 can be deleted, after which hasFont() denies it.
    p.deleteFont(0);
    EXPECT_FALSE(p.hasFont(0));
    p.deletePen(777);  // ignored
    p.deleteBrush(3);
    EXPECT_FALSE(p.hasBrush(3));
    // A deleted id is treated like one that was never created, so the selection falls back to -1.
    p.selectBrush(3);
    EXPECT_EQ(p.getCurrentBrush(), -1);
}

TEST(GDCPainterPixels, LinesOmitTheirEndPoint) {
    Canvas c(12, 12);
    GDCPainter& p = *c.painter;
    p.createPen(GColor(0, 0, 0), 10);
    p.selectPen(10);
    // From x = 1 to x = 6 this inks columns 1 to 5, five pixels. The vertical line likewise stops
    // at row 4 and the diagonal at (4, 7).
    p.drawLine(GPoint(1, 1), GPoint(6, 1));
    p.drawLine(GPoint(9, 1), GPoint(9, 5));
    p.drawLine(GPoint(1, 4), GPoint(5, 8));
    EXPECT_EQ(c.rows(0, 0, 12, 10),
              "............\n"
              ".#####...#..\n"
              ".........#..\n"
              ".........#..\n"
              ".#.......#..\n"
              "..#.........\n"
              "...#........\n"
              "....#.......\n"
              "............\n"
              "............\n");
}

TEST(GDCPainterPixels, PolylineOmitsOnlyItsLastPoint) {
    Canvas c(8, 6);
    GDCPainter& p = *c.painter;
    // An inner corner is inked because the next segment starts on the point the previous one left
    // out. Only (1, 4) has no successor, so the bottom row runs from column 5 back to column 2.
    p.drawPolyline({GPoint(1, 1), GPoint(5, 1), GPoint(5, 4), GPoint(1, 4)});
    EXPECT_EQ(c.rows(0, 0, 8, 6),
              "........\n"
              ".#####..\n"
              ".....#..\n"
              ".....#..\n"
              "..####..\n"
              "........\n");
}

TEST(GDCPainterPixels, RectanglesExcludeRightAndBottom) {
    Canvas c(10, 8);
    GDCPainter& p = *c.painter;
    p.createBrush(GColor(0, 0, 255), 200);
    p.selectBrush(200);
    // The corners (1, 1) and (6, 5) cover columns 1 to 5 and rows 1 to 4. The black border lies
    // inside that box and the brush fills what it encloses.
    p.drawRectangle(GPoint(1, 1), GPoint(6, 5), true);
    EXPECT_EQ(c.inkBox(), QRect(QPoint(1, 1), QPoint(5, 4)));
    EXPECT_EQ(c.at(1, 1), kBlack);
    EXPECT_EQ(c.at(2, 2), kBlue);
    EXPECT_EQ(c.at(5, 4), kBlack);
}

TEST(GDCPainterPixels, UnfilledRectangleIsTheClosedOutline) {
    struct Case {
        bool filled;
        int brush;
    };
    // Not filled, or filled with no brush: the five-point outline, which
    // reaches the second corner.
    for (const Case& k : {Case{false, -1}, Case{true, 0}}) {
        Canvas c(8, 6);
        GDCPainter& p = *c.painter;
        // Brush -1 would fill in grey, so in the first case only the flag keeps the inside empty.
        // Brush 0 passes hasBrush() but paints nothing, which gives the second case the same
        // outline.
        p.selectBrush(k.brush);
        // The outline inks column 5 and row 4, while a filled rectangle with the same corners
        // would end at column 4 and row 3.
        p.drawRectangle(GPoint(1, 1), GPoint(5, 4), k.filled);
        EXPECT_EQ(c.rows(0, 0, 8, 6),
                  "........\n"
                  ".#####..\n"
                  ".#...#..\n"
                  ".#...#..\n"
                  ".#####..\n"
                  "........\n");
    }
}

TEST(GDCPainterPixels, PolygonWithoutBrushDrawsTwoEdges) {
    Canvas c(8, 8);
    GDCPainter& p = *c.painter;
    p.selectBrush(0);
    // Without a brush the polygon is treated like an open polyline: the edges along the top and
    // down the right side are drawn, and the way back from (6, 6) to (1, 1) is missing. The pixel
    // (3, 3) lies on that diagonal.
    p.drawPolygon({GPoint(1, 1), GPoint(6, 1), GPoint(6, 6)});
    EXPECT_TRUE(c.ink(1, 1));
    EXPECT_TRUE(c.ink(6, 3));
    EXPECT_FALSE(c.ink(3, 3)) << "no closing edge";
    EXPECT_FALSE(c.ink(6, 6)) << "the last point is omitted";

    Canvas filled(8, 8);
    filled.painter->createBrush(GColor(255, 0, 0), 5);
    filled.painter->selectBrush(5);
    filled.painter->drawPolygon({GPoint(1, 1), GPoint(6, 1), GPoint(6, 6)});
    EXPECT_TRUE(filled.ink(3, 3)) << "closing edge";
    // Above the diagonal, so inside the triangle and clear of its edges.
    EXPECT_EQ(filled.at(5, 3), kRed);
}

TEST(GDCPainterPixels, EllipseStaysInsideItsBox) {
    Canvas c(20, 16);
    GDCPainter& p = *c.painter;
    p.createBrush(GColor(255, 0, 0), 5);
    p.selectBrush(5);
    // Like a filled rectangle, the box from (2, 3) to (12, 11) inks at most columns 2 to 11 and
    // rows 3 to 10.
    p.drawEllipse(GPoint(2, 3), GPoint(12, 11));
    EXPECT_EQ(c.inkBox(), QRect(QPoint(2, 3), QPoint(11, 10)));
    EXPECT_EQ(c.at(7, 7), kRed);
}

TEST(GDCPainterPixels, ClipExcludesRightAndBottomAndEmptyRemovesIt) {
    Canvas c(12, 12);
    GDCPainter& p = *c.painter;
    p.createBrush(GColor(255, 0, 0), 5);
    p.selectBrush(5);
    p.createPen(GColor(255, 0, 0), 6);
    p.selectPen(6);
    // Keeps columns 2 to 5 and rows 2 to 4 of the much larger rectangle drawn next.
    p.setClip(GRect(GPoint(2, 2), GPoint(6, 5)));
    p.drawRectangle(GPoint(0, 0), GPoint(12, 12), true);
    EXPECT_EQ(c.inkBox(), QRect(QPoint(2, 2), QPoint(5, 4)));
    p.setClip(GRect());
    p.drawRectangle(GPoint(8, 8), GPoint(12, 12), true);
    // The ink box now spans both drawings: the clipped one starts at (2, 2), the unclipped one
    // ends at (11, 11). With the old clip still in place it would not have grown.
    EXPECT_EQ(c.inkBox(), QRect(QPoint(2, 2), QPoint(11, 11)));
}

TEST(GDCPainterText, DrawnInTheTextColourWithPersistentBackgroundMode) {
    Canvas c(80, 30);
    GDCPainter& p = *c.painter;
    // The pen and the style colour are both red, so a single red pixel would show that one of them
    // had been used for the text.
    p.createPen(GColor(255, 0, 0), 6);
    p.selectPen(6);
    GTextStyle style;
    style.textColor = GColor(255, 0, 0);  // not used: text is black
    style.transparent = false;
    style.background = GColor(0, 0, 255);
    p.drawText(L"Hx", GPoint(2, 2), style);
    const QRect blue = c.inkBox(kBlue);
    EXPECT_FALSE(blue.isEmpty()) << "opaque text fills its background";
    // The background starts exactly at the drawing point, not at the first inked pixel of a glyph.
    EXPECT_EQ(blue.topLeft(), QPoint(2, 2));
    EXPECT_FALSE(c.inkBox(kBlack).isEmpty());
    EXPECT_TRUE(c.inkBox(kRed).isEmpty()) << "neither the pen nor the style colour";
    // The mode holds after the call, and the pen is the caller's again.
    EXPECT_EQ(c.device->getDC()->backgroundMode(), Qt::OpaqueMode);
    EXPECT_EQ(c.device->getDC()->pen().color(), QColor(Qt::red));

    style.transparent = true;
    // Drawn 14 pixels lower, so a background filled by mistake would move the lower edge of the
    // blue area down.
    p.drawText(L"Hx", GPoint(2, 16), style);
    EXPECT_EQ(c.device->getDC()->backgroundMode(), Qt::TransparentMode);
    EXPECT_EQ(c.inkBox(kBlue).bottom(), blue.bottom()) << "no background the second time";
}

TEST(GDCPainterText, AmpersandIsDrawnAsItself) {
    Canvas a(60, 20), b(60, 20);
    GTextStyle style;
    a.painter->drawText(L"a&b", GPoint(0, 0), style);
    b.painter->drawText(L"ab", GPoint(0, 0), style);
    // If the ampersand were taken as a shortcut mark, the two texts would have nearly the same
    // width. The margin of 3 pixels asks for a real glyph between the letters.
    EXPECT_GT(a.inkBox().width(), b.inkBox().width() + 3);
    EXPECT_TRUE(a.inkBox().height() < 20);
}

TEST(GDCPainterText, MeasuredBoxesAlignOnThePoint) {
    Canvas c(120, 30);
    GDCPainter& p = *c.painter;
    GPoint size;
    p.getTextExtent(L"WWWW", -1, size);
    // Makes sure that the text has a real width before the bounds below are derived from it.
    ASSERT_GT(size.x(), 8);

    GTextStyle right;
    right.format = GTextStyle::RIGHT;
    // The text ends at the point: with x = 100 the last possible column is 99. The bounds leave a
    // few pixels because glyphs do not fill their measured box to the edge.
    p.drawText(L"WWWW", GPoint(100, 2), right);
    QRect box = c.inkBox();
    EXPECT_LE(box.right(), 99);
    EXPECT_GE(box.right(), 95);
    EXPECT_GE(box.left(), 100 - size.x() - 1);

    Canvas m(120, 30);
    GTextStyle centre;
    centre.format = GTextStyle::CENTER;
    // Here the point is the middle of the text, so the ink should lie around column 60, with 2
    // pixels of tolerance.
    m.painter->drawText(L"WWWW", GPoint(60, 2), centre);
    box = m.inkBox();
    EXPECT_NEAR(box.center().x(), 60, 2);
}

TEST(GDCPainterText, FixedBoxClipsAndLabelEndsWithEllipsis) {
    Canvas c(200, 20);
    GDCPainter& p = *c.painter;
    GTextStyle style;
    // From x = 10 a width of 30 allows columns 10 to 39. The label below, 40 wide, may reach
    // column 49.
    style.width = 30;
    style.height = 12;
    p.drawText(L"WWWWWWWWWWWWWWWW", GPoint(10, 2), style);
    EXPECT_LE(c.inkBox().right(), 39);
    EXPECT_GE(c.inkBox().left(), 10);

    Canvas l(200, 20);
    l.painter->drawLabel("WWWWWWWWWWWWWWWW", GPoint(10, 2), 40);
    EXPECT_LE(l.inkBox().right(), 49);
    Canvas full(200, 20);
    // A width of -1 sets no limit.
    full.painter->drawLabel("WW", GPoint(10, 2), -1);
    EXPECT_FALSE(full.inkBox().isEmpty());
}

TEST(GDCPainterText, ExtentUsesTheGivenFontAndKeepsTheCurrentOne) {
    Canvas c(10, 10);
    GDCPainter& p = *c.painter;
    EXPECT_EQ(p.createFont(GFont(true, 40, 0, "DejaVu Sans"), 1001), 1001);
    EXPECT_EQ(p.createFont(GFont(false, 10, 0, "DejaVu Sans"), 1002), 1002);
    EXPECT_EQ(p.createFont(GFont(false, 80, 0, "DejaVu Sans"), 1002), 1002);  // first wins
    p.selectFont(1002);
    GPoint big, small, current;
    // Measures with font 1001 while 1002 is current. The painter has to restore 1002 afterwards,
    // or the caller's next text would change size.
    p.getTextExtent(L"Hello", 1001, big);
    EXPECT_EQ(p.getCurrentFont(), 1002);
    // Here -1 means the current font. In the checks below, a font 1002 redefined with 80 would
    // make this extent the larger one instead of less than half.
    p.getTextExtent("Hello", -1, small);
    EXPECT_EQ(p.getCurrentFont(), 1002);
    EXPECT_GT(big.x(), 2 * small.x());
    EXPECT_GT(big.y(), 2 * small.y());
    // Empty text has no width but still the line height of the font, so it can be used to find the
    // height of a line.
    p.getTextExtent(L"", -1, current);
    EXPECT_EQ(current.x(), 0);
    EXPECT_EQ(current.y(), small.y());
    // Non-ASCII text measures through the same path.
    GPoint accents;
    p.getTextExtent("Grégorien", -1, accents);
    EXPECT_GT(accents.x(), small.x());
}

TEST(GDCPainterText, SelectingAFontSetsItWhateverTheDeviceContextHoldsNow) {
    // Two painters over one window device context, e.g. a view's scene and
    // another drawing of the same paint, each with its own font 1001.
    QImage surface(40, 40, QImage::Format_RGB32);
    QPainter dc(&surface);
    GDCDevice device(&dc, nullptr);
    GDCPainter big(&device), small(&device);
    big.createFont(GFont(false, 30, 0, "DejaVu Sans"), 1001);
    small.createFont(GFont(false, 8, 0, "DejaVu Sans"), 1001);
    GPoint bigSize, smallSize, again;
    big.selectFont(1001);
    big.getTextExtent(L"M", -1, bigSize);
    small.selectFont(1001);
    small.getTextExtent(L"M", -1, smallSize);
    ASSERT_LT(smallSize.y(), bigSize.y());
    // This painter already has 1001 as its current id, yet the shared device context now holds the
    // font of the other painter. Skipping the call because the id is unchanged would measure with
    // the wrong font.
    big.selectFont(1001);
    big.getTextExtent(L"M", -1, again);
    EXPECT_EQ(again, bigSize);

    // The device context begun anew on another surface starts with its
    // default font.
    dc.end();
    QImage other(40, 40, QImage::Format_RGB32);
    // QPainter::begin() resets the font, while the painter still remembers 1001 as selected.
    // Selecting it must therefore set it again.
    dc.begin(&other);
    big.selectFont(1001);
    big.getTextExtent(L"M", -1, again);
    EXPECT_EQ(again, bigSize);
    dc.end();
}

TEST(GDCPainterText, TextPartlyOnTheSurfaceIsDrawn) {
    struct Case {
        int x, y;
        std::uint32_t format;
        bool shown;
    };
    GPoint size;
    {
        // The positions below depend on the size of the text, so it is measured first on a
        // separate canvas.
        Canvas probe(10, 10);
        probe.painter->getTextExtent(L"WWWW", -1, size);
    }
    // The surface is 80 by 30. Left-aligned text at minus half its width still shows its right
    // half, while at 81 it starts beyond the edge. Right-aligned text at 80 plus half its width
    // shows its left half, and at -1 it ends before column 0. Centred text at 85 reaches back onto
    // the surface, so testing the point alone would wrongly drop it.
    for (const Case& k :
         {Case{-size.x() / 2, 2, GTextStyle::LEFT, true}, Case{81, 2, GTextStyle::LEFT, false},
          Case{80 + size.x() / 2, 2, GTextStyle::RIGHT, true},
          Case{-1, 2, GTextStyle::RIGHT, false}, Case{85, 2, GTextStyle::CENTER, true},
          Case{10, -size.y() / 2, GTextStyle::LEFT, true}, Case{10, 31, GTextStyle::LEFT, false}}) {
        SCOPED_TRACE(std::to_string(k.x) + "," + std::to_string(k.y));
        Canvas c(80, 30);
        GTextStyle style;
        style.format = k.format;
        c.painter->drawText(L"WWWW", GPoint(k.x, k.y), style);
        EXPECT_EQ(!c.inkBox().isEmpty(), k.shown);
    }
}

TEST(GDCPainterPixels, DottedPenLeavesGaps) {
    Canvas c(20, 3);
    GDCPainter& p = *c.painter;
    p.createPen(GPenStyle(GColor(0, 0, 0), true), 12);
    p.selectPen(12);
    p.drawLine(GPoint(0, 1), GPoint(20, 1));
    int inked = 0;
    for (int x = 0; x < 20; ++x)
        inked += c.ink(x, 1) ? 1 : 0;
    // Both bounds are loose because the exact pattern depends on the pen style: 5 to 15 of the 20
    // pixels must be inked, which rules out a missing line as well as a solid one.
    EXPECT_GT(inked, 4);
    EXPECT_LT(inked, 16);
}

TEST(GDCPainterText, FontOfADescription) {
    GFont f;
    // The four leading marks are bold, italic, underline and strike-out, with * for on. The part
    // before the dot does not reach the family name, and the height -14 gives a pixel size of 14.
    f.parse("**-*modern.DejaVu Sans Mono+-14+0");
    const QFont q = GDCPainter::toQFont(f);
    EXPECT_TRUE(q.bold());
    EXPECT_TRUE(q.italic());
    EXPECT_FALSE(q.underline());
    EXPECT_TRUE(q.strikeOut());
    EXPECT_EQ(q.pixelSize(), 14);
    EXPECT_EQ(q.family(), QString("DejaVu Sans Mono"));
}

// Painting measures each label; the same labels painted again, elsewhere
// and on another device, give the same pixels as the first time.
TEST(GDCPainterText, LabelsPaintedAgainElsewhereKeepTheirPixels) {
    // A width or height of -1 leaves that side to be measured from the text. The list mixes fixed,
    // half-fixed and measured boxes, since these find their position and size in different ways.
    struct Label {
        const wchar_t* text;
        int width, height;
        std::uint32_t format;
        bool opaque;
    };
    const Label labels[] = {
        {L"Louis XVI (1754-1793)", 60, 14, GTextStyle::END_ELLIPSIS, true},
        {L"Révolution", -1, -1, GTextStyle::LEFT, true},
        {L"MDCCLXXXIX", -1, -1, GTextStyle::CENTER, false},
        {L"1789", -1, 13, GTextStyle::RIGHT, true},
        {L"Marie-Antoinette d'Autriche", 45, -1, GTextStyle::END_ELLIPSIS | GTextStyle::CENTER,
         true},
        {L"wide box", 90, 16, GTextStyle::CENTER, true},
    };
    // Draws the labels as a column, 20 pixels apart, with their points at x = 100. The offsets
    // move the whole column without changing anything else.
    auto paint = [&](Canvas& c, int dx, int dy) {
        int y = 2;
        for (const Label& l : labels) {
            GTextStyle style;
            style.width = l.width;
            style.height = l.height;
            style.format = l.format;
            style.transparent = !l.opaque;
            style.background = GColor(200, 220, 255);
            c.painter->drawText(l.text, GPoint(100 + dx, y + dy), style);
            y += 20;
        }
    };
    Canvas first(260, 140), again(260, 140), moved(260, 140);
    paint(first, 0, 0);
    paint(again, 0, 0);
    paint(moved, 13, 7);
    EXPECT_EQ(again.image(), first.image());
    // Moving by (13, 7) pushes that much over the right and lower edges, so only the common area
    // of 260 - 13 = 247 by 140 - 7 = 133 pixels is compared.
    EXPECT_EQ(moved.image().copy(13, 7, 247, 133), first.image().copy(0, 0, 247, 133));
}

// Measures are a matter of the device's resolution as well as of the font.
TEST(GDCPainterText, ExtentFollowsTheResolutionOfTheDevice) {
    // Measures on a surface of the given resolution: 3780 dots per metre are about 96 per inch,
    // 7560 twice that.
    auto extent = [](int dotsPerMeter) {
        QImage surface(40, 40, QImage::Format_RGB32);
        surface.setDotsPerMeterX(dotsPerMeter);
        surface.setDotsPerMeterY(dotsPerMeter);
        QPainter dc(&surface);
        GDCDevice device(&dc, nullptr);
        GDCPainter painter(&device);
        painter.createFont(GFont(false, -12, 0, "DejaVu Sans"), 1001);
        QFont points("DejaVu Sans");
        points.setPointSize(12);
        // A font sized in points grows in pixels with the resolution. It is set directly on the
        // device context, and the -1 below measures with what is current there.
        dc.setFont(points);
        GPoint size;
        painter.getTextExtent(L"Resolution", -1, size);
        dc.end();
        return size;
    };
    const GPoint normal = extent(3780), fine = extent(7560);
    // Doubling the resolution should roughly double the width. Asking for more than one and a half
    // times leaves room for rounding and hinting.
    EXPECT_GT(fine.x(), normal.x() * 3 / 2);
    // Measured once more after the fine device, so a result carried over from the other resolution
    // would show.
    EXPECT_EQ(extent(3780), normal);
}

}  // namespace
