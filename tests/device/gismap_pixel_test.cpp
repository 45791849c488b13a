// The map of the location browser drawn on a bitmap: its colours reach the
// pixels where the projection puts the shapes.
#include <gtest/gtest.h>

#include "device/gdcpainter.h"
#include "kel/draw/gscene.h"
#include "kel/draw/gismap.h"
#include "pixels.h"

#include <cmath>
#include <functional>
#include <memory>
#include <random>
#include <vector>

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

namespace {

// The map drawn the plain way: every line string in every pass that reaches
// it, segment by segment, each one handed to the scene.
class EveryPassMap : public GISMapDrawable {
public:
    using GISMapDrawable::GISMapDrawable;
    bool coveredLater(int) const override { return false; }
    void drawSegment(const GISSegment& segment) override {
        if (scene) scene->drawLine(toScreen(segment.getFirst()), toScreen(segment.getSecond()));
    }
    GScene* scene = nullptr;
};

// The shapes of one picture, owned here; shown is what the map draws.
struct Shapes {
    std::vector<std::unique_ptr<GISObject>> owned;
    GISContainer shown;
    template <class T>
    T* make(T* object) {
        owned.emplace_back(object);
        return object;
    }
    GISString* line(const std::vector<GISPoint>& points) {
        auto* s = make(new GISString());
        for (const GISPoint& p : points)
            s->addPoint(p);
        return s;
    }
    GISManifold* area(int level) {
        auto* m = make(new GISManifold());
        m->setLevel(level);
        return m;
    }
};

// A winding line of n points, most steps well under a pixel at 100 pixels
// a degree, wandering over and past the picture.
std::vector<GISPoint> windingLine(int n, unsigned seed, double step) {
    std::mt19937 random(seed);
    std::uniform_real_distribution<double> turn(-0.6, 0.6);
    std::vector<GISPoint> points;
    double lat = 0, lon = 0, heading = 0;
    for (int i = 0; i < n; ++i) {
        points.emplace_back(lat, lon);
        heading += turn(random);
        lat += step * std::sin(heading);
        lon += step * std::cos(heading);
    }
    return points;
}

// The picture of the map on a white 320 x 240 bitmap.
QImage drawMap(GISMapDrawable& map, EveryPassMap* plain) {
    Canvas canvas(320, 240);
    GScene scene(canvas.device, GPoint(), GPoint(320, 240), canvas.painter);
    scene.setFillBackground(true);
    if (plain) plain->scene = &scene;
    scene.addChild(&map, GPoint(), false);
    scene.paint();
    scene.deleteChildren();
    scene.setPainter(nullptr);
    if (plain) plain->scene = nullptr;
    return canvas.image().copy();
}

}  // namespace

// Drawing a line string once in the last pass, and no segment within one
// pixel, gives the very picture of drawing it in every pass segment by
// segment: whatever lies between, at whichever level, is covered alike.
TEST(GISMapPixels, OnePassGivesThePictureOfEveryPass) {
    const struct {
        const char* name;
        bool showBounds;
        std::function<void(Shapes&)> build;
    } cases[] = {
        {"a dense winding line over places of two levels", false,
         [](Shapes& s) {
             const auto points = windingLine(20000, 1, 0.004);
             s.shown.add(s.line(points), false);
             for (std::size_t i = 0; i < points.size(); i += 2500)
                 s.shown.add(s.make(new GISNodeLabel(points[i], i % 5000 ? 3 : 5)), false);
         }},
        {"a road of its own level crossing a line of every level", true,
         [](Shapes& s) {
             s.shown.add(s.line(windingLine(3000, 2, 0.01)), false);
             GISManifold* roads = s.area(3);
             roads->add(s.line(windingLine(3000, 3, 0.012)), false);
             s.shown.add(roads, false);
             s.shown.add(s.make(new GISNodeLabel(GISPoint(0.1, 0.2), 4)), false);
         }},
        {"areas and rings under and over lines", true,
         [](Shapes& s) {
             GISString* ring = s.line({GISPoint(-1, -1), GISPoint(1, -1), GISPoint(1, 1),
                                       GISPoint(-1, 1), GISPoint(-1, -1)});
             auto* chain = s.make(new GISChain());
             chain->add(ring, false);
             chain->setLevel(3);
             GISManifold* heights = s.area(1);
             heights->add(chain, false);
             s.shown.add(s.line(windingLine(4000, 4, 0.003)), false);
             s.shown.add(heights, false);
             auto* open = s.make(new GISChain());
             open->add(s.line(windingLine(500, 5, 0.02)), false);
             s.shown.add(open, false);
         }},
        {"the same line at every level and inside an area of one level", false,
         [](Shapes& s) {
             GISString* line = s.line(windingLine(5000, 6, 0.005));
             auto* inner = s.make(new GISContainer());
             inner->add(line, false);
             GISManifold* rails = s.area(4);
             rails->add(inner, false);
             s.shown.add(rails, false);
             s.shown.add(s.make(new GISNodeLabel(GISPoint(0.2, 0.3), 5)), false);
             s.shown.add(line, false);
             GISManifold* water = s.area(2);
             water->add(s.line(windingLine(2000, 7, 0.01)), false);
             s.shown.add(water, false);
         }},
        {"lines between filled areas of higher levels and a ring of every level", false,
         [](Shapes& s) {
             auto ring = [&](double r, int level) {
                 auto* chain = s.make(new GISChain());
                 chain->add(s.line({GISPoint(-r, -r), GISPoint(r, -r), GISPoint(r, r),
                                    GISPoint(-r, r), GISPoint(-r, -r)}),
                            false);
                 chain->setLevel(level);
                 return chain;
             };
             s.shown.add(s.line(windingLine(4000, 9, 0.004)), false);
             for (int level : {5, 2}) {
                 GISManifold* area = s.area(level);
                 area->add(ring(0.3 + 0.2 * level, level), false);
                 s.shown.add(area, false);
             }
             // Filled in the last pass, over the line before it and under
             // the one after it.
             s.shown.add(ring(0.5, -1), false);
             s.shown.add(s.line(windingLine(4000, 10, 0.004)), false);
             s.shown.add(s.make(new GISNodeLabel(GISPoint(0.1, 0.1), 6)), false);
             s.shown.add(s.make(new GISNodeLabel(GISPoint(-0.1, 0.2), 0)), false);
         }},
        {"lines far past the picture", false,
         [](Shapes& s) {
             s.shown.add(s.line({GISPoint(0, -1e7), GISPoint(0.5, 1e7), GISPoint(-1e9, 1e9),
                                 GISPoint(0.3, 0.3), GISPoint(3, 30), GISPoint(-0.5, -40)}),
                         false);
             s.shown.add(s.line(windingLine(3000, 8, 0.05)), false);
         }},
    };
    for (const auto& c : cases) {
        Shapes shapes;
        c.build(shapes);
        GISMapDrawable map(&shapes.shown, GISBounds(), GISPoint(0, 0), GPoint(160, 120), GISPoint(),
                           100, false, c.showBounds);
        EveryPassMap plain(&shapes.shown, GISBounds(), GISPoint(0, 0), GPoint(160, 120), GISPoint(),
                           100, false, c.showBounds);
        const QImage pictures[2] = {drawMap(map, nullptr), drawMap(plain, &plain)};
        ASSERT_FALSE(pictures[0].isNull()) << c.name;
        int black = 0;
        for (int y = 0; y < pictures[1].height(); ++y)
            for (int x = 0; x < pictures[1].width(); ++x)
                black += (pictures[1].pixel(x, y) & 0xFFFFFF) == 0;
        EXPECT_GT(black, 50) << c.name;  // the lines are in the picture
        EXPECT_TRUE(pictures[0] == pictures[1]) << c.name;
    }
}
