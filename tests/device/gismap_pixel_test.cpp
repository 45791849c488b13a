// The map of the location browser drawn on a bitmap: its colours reach the
// pixels where the projection puts the shapes.
#include <gtest/gtest.h>

#include "device/gdcpainter.h"
#include "kel/draw/gscene.h"
#include "kel/draw/gismap.h"
#include "pixels.h"

namespace {

TEST(GISMapPixels, AreasRoadsAndPlaces) {
    Canvas canvas(100, 80);
    GISString ring;
    for (const GISPoint& p :
         {GISPoint(-1, -1), GISPoint(1, -1), GISPoint(1, 1), GISPoint(-1, 1), GISPoint(-1, -1)})
        ring.addPoint(p);
    GISChain area;
    area.add(&ring, false);
    area.setLevel(3);  // colour index 3
    GISManifold heights;
    heights.setLevel(1);
    heights.add(&area, false);

    GISString road;
    road.addPoint(GISPoint(-3, -4));
    road.addPoint(GISPoint(-3, 4));
    GISManifold roads;
    roads.setLevel(3);
    roads.add(&road, false);

    GISNodeLabel town(GISPoint(2, 3), 5);
    GISContainer shown;
    shown.add(&heights, false);
    shown.add(&roads, false);
    shown.add(&town, false);

    // (0, 0) at the centre of the bitmap, 10 pixels a degree.
    GISMapDrawable map(&shown, GISBounds(), GISPoint(0, 0), GPoint(50, 40), GISPoint(), 10, false,
                       false);
    GScene scene(canvas.device, GPoint(), GPoint(100, 80), canvas.painter);
    scene.setFillBackground(true);
    scene.addChild(&map, GPoint(), false);
    scene.paint();
    scene.deleteChildren();
    scene.setPainter(nullptr);  // the canvas owns it

    EXPECT_EQ(canvas.at(2, 2), 0x8080FFu);    // the sea of the map, not the view's grey
    EXPECT_EQ(canvas.at(50, 40), 0x6DA842u);  // area colour 3 inside the ring (40..60, 30..50)
    EXPECT_EQ(canvas.at(35, 40), 0x8080FFu);
    EXPECT_EQ(canvas.at(50, 70), 0xFF0000u);  // the road in red at y 70, x 10..90
    EXPECT_EQ(canvas.at(50, 71), 0x8080FFu);
    EXPECT_EQ(canvas.at(80, 20), 0xFF8000u);  // the town: orange square 75..85, 15..25
    EXPECT_EQ(canvas.at(75, 20), 0x000000u);  // with a black outline
    EXPECT_EQ(canvas.at(88, 20), 0x8080FFu);
}

// An area whose colour index has no colour (14) is drawn in the style of its
// level, an outline, not in the colour of the area drawn before it.
TEST(GISMapPixels, AnAreaWithoutColourIsNotFilledWithTheOneBefore) {
    Canvas canvas(100, 80);
    GISString left, right;
    for (const GISPoint& p :
         {GISPoint(-1, -4), GISPoint(1, -4), GISPoint(1, -2), GISPoint(-1, -2), GISPoint(-1, -4)})
        left.addPoint(p);
    for (const GISPoint& p :
         {GISPoint(-1, 2), GISPoint(1, 2), GISPoint(1, 4), GISPoint(-1, 4), GISPoint(-1, 2)})
        right.addPoint(p);
    GISChain coloured, uncoloured;
    coloured.add(&left, false);
    coloured.setLevel(3);
    uncoloured.add(&right, false);
    uncoloured.setLevel(14);
    GISManifold heights;
    heights.setLevel(1);
    heights.add(&coloured, false);
    heights.add(&uncoloured, false);
    GISMapDrawable map(&heights, GISBounds(), GISPoint(0, 0), GPoint(50, 40), GISPoint(), 10, false,
                       false);
    GScene scene(canvas.device, GPoint(), GPoint(100, 80), canvas.painter);
    scene.addChild(&map, GPoint(), false);
    scene.paint();
    scene.deleteChildren();
    scene.setPainter(nullptr);

    EXPECT_EQ(canvas.at(20, 40), 0x6DA842u);  // colour 3 inside the left ring (10..30)
    EXPECT_EQ(canvas.at(80, 40), 0x8080FFu);  // the right ring (70..90) is not filled
    EXPECT_EQ(canvas.at(70, 40), 0x000000u);  // only outlined
}

}  // namespace
