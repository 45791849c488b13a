// The map drawing of the location browser through the recording painter:
// projection, resources, level styles, the shapes of a geographic database,
// zoom and scroll, outlines of the shapes' boxes, and picking a map object.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "kel/draw/gscene.h"
#include "kel/gis/gisdb.h"
#include "kel/draw/gismap.h"
#include "kel/model/kevent.h"
#include "support/recmessenger.h"
#include "support/recpainter.h"
#include "support/tempdir.h"

namespace {

// The browser's map: a scene of 800 x 600 whose centre shows (45 N, 5 E)
// at 10 pixels a degree.
const GISPoint kCentre(45.0, 5.0);
const GPoint kScreenCentre(400, 300);

GISMapDrawable makeMap(const GISObject* object, int scale = 10, GISPoint centre = kCentre,
                       bool showBounds = false) {
    return GISMapDrawable(object, GISBounds(), centre, kScreenCentre, GISPoint(1, 1), scale, false,
                          showBounds);
}

// Draws what a test asks through the painter: points and texts, which no
// shape of the geographic files draws.
class Probe : public GISObject {
public:
    GISObject* clone() const override { return new Probe(*this); }
    void draw(GISPainter& painter, int level, const GISBounds*) const override {
        if (level != drawAt) return;
        painter.drawPoint(GISPoint(46, 6));
        painter.drawText(GISText(GISPoint(44, 4), L"note"));
        painter.drawPolygon({GISPoint(45, 5), GISPoint(46, 6), GISPoint(45, 5)}, colourIndex);
    }
    void getBounds(GISBounds& out) const override { out = GISBounds(); }

    int drawAt = 1;
    int colourIndex = -1;
};

class MapTest : public ::testing::Test {
protected:
    // Adds the map to the scene (its resources made), paints the scene and
    // gives the calls of the paint.
    std::vector<std::string> paint(GISMapDrawable& map, const GPoint& offset = GPoint()) {
        scene.addChild(&map, offset, false);
        painter->clear();
        scene.paint();
        std::vector<std::string> calls = painter->calls;
        scene.removeChild(&map);
        return calls;
    }
    // Reads a geographic database from a "gis" element.
    void readGis(GISDbInstance& gis, const std::string& element) {
        ASSERT_TRUE(
            gis.read(dir.write("db.zrk", "<?xml version=\"1.0\"?>\n<database version=\"1.3\">" +
                                             element + "</database>\n")));
    }

    TempDir dir;
    RecordingMessenger messenger;
    RecordingPainter* painter = new RecordingPainter;
    GScene scene{nullptr, GPoint(), GPoint(800, 600), painter};
};

// A road, an area of heights and a town, each in the area (manifold) of its
// level, as locations refer to them.
const char* kSmallMap = R"(
  <gis id="9">
    <nl id="1" la="45.5" lo="4.5" fc="PP"><name lg="fr" val="Lyon"/></nl>
    <ls id="2"><ne la="44" lo="4"/><ne la="45" lo="5"/><ne la="46" lo="5"/></ls>
    <ls id="3"><ne la="44" lo="7"/><ne la="45" lo="8"/><ne la="44" lo="8"/><ne la="44" lo="7"/></ls>
    <ru id="5" level="3"><ls id="3"/></ru>
    <gt id="1" label="roads" fc="RD"><ls id="2"/></gt>
    <gt id="2" label="heights" fc="HS"><ru id="5"/></gt>
    <gt id="3" label="places" fc="PP"><nl id="1"/></gt>
  </gis>)";

// -- projection ------------------------------------------------------------

TEST(MapProjection, TruncatesTowardZeroAroundTheCentre) {
    GISMapDrawable map(nullptr, GISBounds(), GISPoint(50, 10), GPoint(400, 300), GISPoint(), 20,
                       false, false);
    const struct {
        double degrees;
        bool latitude;
        int expected;
    } cases[] = {
        {51, true, 280},   {49.99, true, 300},  {50, true, 300},     {49, true, 320},
        {9.5, false, 390}, {10.04, false, 400}, {10.06, false, 401}, {-170, false, -3200},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.latitude ? map.latitudeToY(c.degrees) : map.longitudeToX(c.degrees), c.expected)
            << c.degrees;
    EXPECT_EQ(map.toScreen(GISPoint(51, 9.5)), GPoint(390, 280));
    EXPECT_EQ(map.getLevel(), -1);
}

// The plate carree (equirectangular) projection with the standard parallel
// at the equator: x = R (lambda - lambda0), y = R (phi - phi0), radians, for
// a sphere of R = scale * 180 / pi pixels; the screen's y runs south.
TEST(MapProjection, MatchesThePlateCarreeFormulas) {
    const double pi = std::acos(-1.0);
    const struct {
        const char* name;
        double lat, lon;
    } places[] = {
        {"Paris", 48.8566, 2.3522},     {"New York", 40.7128, -74.0060},
        {"Sydney", -33.8688, 151.2093}, {"Tokyo", 35.6762, 139.6503},
        {"Rio", -22.9068, -43.1729},    {"Reykjavik", 64.1466, -21.9426},
        {"north-west", 90, -180},       {"north-east", 90, 180},
        {"south-west", -90, -180},      {"south-east", -90, 180},
    };
    for (int scale : {1, 3, 20, 250}) {
        for (GISPoint centre :
             {GISPoint(0, 0), GISPoint(48.8566, 2.3522), GISPoint(-10.5, 100.25)}) {
            GISMapDrawable map(nullptr, GISBounds(), centre, kScreenCentre, GISPoint(), scale,
                               false, false);
            const double radius = scale * 180.0 / pi;
            for (const auto& p : places) {
                const double x = radius * (p.lon - centre.longitude()) * pi / 180.0;
                const double y = -radius * (p.lat - centre.latitude()) * pi / 180.0;
                const GPoint s = map.toScreen(GISPoint(p.lat, p.lon));
                // Whole pixels, cut toward the centre.
                EXPECT_LE(std::abs(s.x() - kScreenCentre.x()), std::abs(x) + 1e-6) << p.name;
                EXPECT_GT(std::abs(s.x() - kScreenCentre.x()), std::abs(x) - 1 - 1e-6) << p.name;
                EXPECT_LE(std::abs(s.y() - kScreenCentre.y()), std::abs(y) + 1e-6) << p.name;
                EXPECT_GT(std::abs(s.y() - kScreenCentre.y()), std::abs(y) - 1 - 1e-6) << p.name;
            }
        }
    }
    // The whole world is a 2:1 rectangle of 360 x 180 degrees; north is up.
    GISMapDrawable world(nullptr, GISBounds(), GISPoint(0, 0), kScreenCentre, GISPoint(), 2, false,
                         false);
    EXPECT_EQ(world.toScreen(GISPoint(90, -180)), GPoint(40, 120));
    EXPECT_EQ(world.toScreen(GISPoint(90, 180)), GPoint(760, 120));
    EXPECT_EQ(world.toScreen(GISPoint(-90, -180)), GPoint(40, 480));
    EXPECT_EQ(world.toScreen(GISPoint(-90, 180)), GPoint(760, 480));
    EXPECT_EQ(world.toScreen(GISPoint(0, 0)), kScreenCentre);
}

TEST(MapProjection, FarPointsStayAtTheEdgeOfTheRange) {
    GISMapDrawable map(nullptr, GISBounds(), GISPoint(0, 0), GPoint(400, 300), GISPoint(),
                       std::numeric_limits<int>::max(), false, false);
    const int lo = std::numeric_limits<int>::min(), hi = std::numeric_limits<int>::max();
    EXPECT_EQ(map.longitudeToX(180), hi);
    EXPECT_EQ(map.longitudeToX(-180), lo + 400);
    EXPECT_EQ(map.latitudeToY(-90), hi);
    EXPECT_EQ(map.latitudeToY(90), lo + 300);
    EXPECT_EQ(map.latitudeToY(std::nan("")), 300);
    EXPECT_EQ(map.longitudeToX(std::numeric_limits<double>::infinity()), hi);
}

// -- resources and styles --------------------------------------------------

TEST_F(MapTest, CreatesItsPensAndBrushes) {
    GISMapDrawable map = makeMap(nullptr);
    scene.addChild(&map, GPoint(), false);
    const struct {
        int id;
        const char* what;
    } pens[] = {{10, "RGB(0,0,0)"},    {12, "RGB(0,0,0) dotted"}, {120, "RGB(64,133,217)"},
                {210, "RGB(255,0,0)"}, {211, "RGB(0,255,0)"},     {212, "RGB(0,0,0)"}},
      brushes[] = {{121, "RGB(64,133,217)"},  {122, "RGB(225,207,147)"}, {213, "RGB(255,128,0)"},
                   {250, "RGB(128,128,255)"}, {300, "RGB(208,203,108)"}, {301, "RGB(211,216,52)"},
                   {302, "RGB(145,187,105)"}, {303, "RGB(109,168,66)"},  {304, "RGB(79,121,47)"},
                   {305, "RGB(39,62,23)"},    {306, "RGB(230,152,81)"},  {307, "RGB(189,85,15)"},
                   {308, "RGB(156,69,12)"},   {309, "RGB(104,47,9)"},    {310, "RGB(69,31,5)"},
                   {311, "RGB(100,100,100)"}, {312, "RGB(131,131,131)"}, {313, "RGB(168,168,168)"},
                   {315, "RGB(199,199,199)"}, {316, "RGB(224,224,224)"}};
    for (const auto& p : pens)
        EXPECT_EQ(painter->pen(p.id), p.what) << p.id;
    for (const auto& b : brushes)
        EXPECT_EQ(painter->brush(b.id), b.what) << b.id;
    EXPECT_EQ(painter->brush(314), "?");
    EXPECT_EQ(painter->penCount(), 2u + 6u);
    EXPECT_EQ(painter->brushCount(), 2u + 20u);
    // The brushes are the map's own ids: the scene hands none of them out by colour.
    EXPECT_EQ(scene.findBrushByColor(GColor(128, 128, 255)), -1);
    scene.removeChild(&map);
    EXPECT_EQ(painter->brushCount(), 2u + 20u);  // they stay until the painter goes
}

TEST_F(MapTest, PaintsTheBackgroundThenSevenLevelsInPassZero) {
    GISContainer empty;
    GISMapDrawable map = makeMap(&empty);
    const std::vector<std::string> expected = {
        "selectBrush 250", "drawRectangle (10,20)(810,620) filled",
        "selectPen 10",    "selectBrush 122",
        "selectPen 10",                      // 0
        "selectBrush 0",   "selectPen 10",   // 1
        "selectBrush 121", "selectPen 120",  // 2
        "selectBrush 0",   "selectPen 210",  // 3
        "selectBrush 0",   "selectPen 211",  // 4
        "selectBrush 213", "selectPen 212",  // 5
        "selectBrush 122", "selectPen 10",   // 6
    };
    EXPECT_EQ(paint(map, GPoint(10, 20)), expected);
    EXPECT_EQ(map.getLevel(), -1);

    painter->clear();
    map.paint(scene, GPoint(), 1);
    EXPECT_TRUE(painter->calls.empty());
}

TEST_F(MapTest, WithoutObjectOnlyTheBackground) {
    GISMapDrawable map = makeMap(nullptr, 10, kCentre, true);
    const std::vector<std::string> expected = {
        "selectBrush 250", "drawRectangle (0,0)(800,600) filled", "selectPen 10"};
    EXPECT_EQ(paint(map), expected);
}

// -- the shapes of a geographic database -----------------------------------

TEST_F(MapTest, AreasOfADatabaseDrawnAtTheirLevels) {
    GISDbInstance gis;
    readGis(gis, kSmallMap);
    // The browser's container refers to the areas of the shown locations.
    GISContainer shown;
    for (std::uint32_t id : {1u, 2u, 3u})
        shown.add(&gis.getManifold(id), false);
    GISMapDrawable map = makeMap(&shown);
    const std::vector<std::string> expected = {
        "selectBrush 250", "drawRectangle (0,0)(800,600) filled", "selectPen 10", "selectBrush 122",
        "selectPen 10",
        // Level 1: the ring of heights in its area colour (the chain's level, 3).
        "selectBrush 0", "selectPen 10", "selectBrush 303",
        "drawPolygon (420,310)(430,300)(430,310)(420,310)", "selectBrush 0", "selectBrush 121",
        "selectPen 120",
        // Level 3: the road, segment by segment, in red.
        "selectBrush 0", "selectPen 210", "drawLine (390,310)(400,300)",
        "drawLine (400,300)(400,290)", "selectBrush 0", "selectPen 211",
        // Level 5: the town, an orange square and its name.
        "selectBrush 213", "selectPen 212", "drawRectangle (390,290)(400,300) filled",
        "drawLabel \"Lyon\" (402,287) -1", "selectBrush 122", "selectPen 10"};
    EXPECT_EQ(paint(map), expected);
    EXPECT_TRUE(messenger.errors.empty());
}

TEST_F(MapTest, TopLevelShapesDrawAtEveryLevel) {
    GISDbInstance gis;
    readGis(gis, kSmallMap);
    GISMapDrawable map = makeMap(&gis.getContainer());
    const std::vector<std::string> calls = paint(map);

    // Line strings do not look at the level; as every pass would put them on
    // the same pixels, only the last one draws them: ls 2 and ls 3 give 5
    // segments, in the black pen of level 6. The closed chain gives a polygon
    // in each of the seven passes.
    EXPECT_EQ(painter->only("drawLine").size(), 5u);
    const auto lastStyle = std::find(calls.rbegin(), calls.rend(), "selectBrush 122");
    ASSERT_NE(lastStyle, calls.rend());
    const auto lastPass = lastStyle.base();
    EXPECT_EQ(*lastPass, "selectPen 10");
    EXPECT_EQ(std::count_if(lastPass, calls.end(),
                            [](const std::string& c) { return c.rfind("drawLine", 0) == 0; }),
              5);
    const std::vector<std::string> polygons = painter->only("drawPolygon");
    ASSERT_EQ(polygons.size(), 7u);
    for (const std::string& p : polygons)
        EXPECT_EQ(p, "drawPolygon (420,310)(430,300)(430,310)(420,310)");
    // Only at level 1 the chain takes its area colour; elsewhere the level's brush.
    std::vector<std::string> brushBeforePolygon;
    std::string brush;
    for (const std::string& c : calls) {
        if (c.rfind("selectBrush ", 0) == 0) brush = c;
        if (c.rfind("drawPolygon", 0) == 0) brushBeforePolygon.push_back(brush);
    }
    const std::vector<std::string> expectedBrushes = {
        "selectBrush 122", "selectBrush 303", "selectBrush 121", "selectBrush 0",
        "selectBrush 0",   "selectBrush 213", "selectBrush 122"};
    EXPECT_EQ(brushBeforePolygon, expectedBrushes);
    // The node label only in its own level's pass.
    EXPECT_EQ(painter->only("drawRectangle (390,290)").size(), 1u);
    EXPECT_EQ(painter->only("drawLabel").size(), 1u);
}

// A line string inside an area of one level is drawn in that level's pass,
// whatever containers lie between; one that every pass reaches, in the last.
TEST_F(MapTest, LineStringsDrawInThePassesThatReachThem) {
    GISString road;
    road.addPoint(GISPoint(44, 4));
    road.addPoint(GISPoint(45, 5));
    GISContainer loose;  // drawn at every level it is reached at
    loose.add(&road, false);
    GISManifold roads;
    roads.setLevel(3);
    roads.add(&loose, false);
    GISManifold top;  // layer -1

    const struct {
        const char* name;
        std::vector<GISObject*> shown;
        std::vector<std::string> pens;
    } cases[] = {
        {"at every level", {&road}, {"selectPen 10"}},
        {"in a loose container", {&loose}, {"selectPen 10"}},
        {"in an area of level 3", {&roads}, {"selectPen 210"}},
        {"in an area inside a container of every level", {&top}, {"selectPen 210"}},
        {"in an area and at every level", {&roads, &road}, {"selectPen 210", "selectPen 10"}},
        {"at every level and in an area", {&road, &roads}, {"selectPen 210", "selectPen 10"}},
    };
    top.add(&roads, false);
    for (const auto& c : cases) {
        GISContainer shown;
        for (GISObject* o : c.shown)
            shown.add(o, false);
        GISMapDrawable map = makeMap(&shown);
        std::vector<std::string> pens;
        std::string pen;
        for (const std::string& call : paint(map)) {
            if (call.rfind("selectPen", 0) == 0) pen = call;
            if (call == "drawLine (390,310)(400,300)") pens.push_back(pen);
        }
        EXPECT_EQ(pens, c.pens) << c.name;
    }
}

// A paint that a shape inside an area of one level ended leaves nothing of
// that area behind: the next paint draws lines of every level once again.
TEST_F(MapTest, APaintEndedInsideAnAreaLeavesNoLevelBehind) {
    GISManifold broken;
    broken.setLevel(2);
    broken.add(nullptr, false);
    GISString road;
    road.addPoint(GISPoint(44, 4));
    road.addPoint(GISPoint(45, 5));
    GISContainer shown;
    shown.add(&broken, false);
    GISMapDrawable map = makeMap(&shown);
    scene.addChild(&map, GPoint(), false);
    EXPECT_THROW(scene.paint(), int);
    scene.removeChild(&map);

    shown.getItems().clear();
    shown.add(&road, false);
    EXPECT_EQ(map.getLevel(), -1);
    paint(map);
    EXPECT_EQ(painter->only("drawLine").size(), 1u);
}

TEST_F(MapTest, ChainsJoinTheirLineStrings) {
    GISDbInstance gis;
    readGis(gis, R"(
      <gis>
        <ls id="1"><ne la="45" lo="5"/><ne la="46" lo="6"/></ls>
        <ls id="2"><ne la="44" lo="7"/><ne la="46" lo="6"/></ls>
        <ls id="3"><ne la="44" lo="7"/><ne la="45" lo="5"/></ls>
        <ls id="6"><ne la="45" lo="5"/><ne la="46" lo="6"/></ls>
        <ls id="7"><ne la="44" lo="7"/><ne la="46" lo="6"/></ls>
        <ru id="4"><ls id="1"/><ls id="2"/></ru>
        <ru id="5" level="7"><ls id="6"/><ls id="7"/><ls id="3"/></ru>
        <gt id="1" fc="HS"><ru id="4"/><ru id="5"/></gt>
      </gis>)");
    GISContainer shown;
    shown.add(&gis.getManifold(1), false);
    GISMapDrawable map = makeMap(&shown);
    paint(map);
    // The second string runs backwards from the end of the first.
    EXPECT_EQ(painter->only("drawPolyline"),
              std::vector<std::string>{"drawPolyline (400,300)(410,290)(410,290)(420,310)"});
    EXPECT_EQ(painter->only("drawPolygon"),
              std::vector<std::string>{
                  "drawPolygon (400,300)(410,290)(410,290)(420,310)(420,310)(400,300)"});
    EXPECT_EQ(painter->only("selectBrush 307").size(), 1u);
}

TEST_F(MapTest, NodeLabelSquareAndText) {
    GISContainer shown;
    GISNodeLabel town(GISPoint(46, 6), 5);
    town.setLabel(L"Bourg");
    shown.add(&town, false);
    GISMapDrawable map = makeMap(&shown);
    const std::vector<std::string> calls = paint(map, GPoint(3, 4));
    const std::vector<std::string> tail(calls.end() - 6, calls.end());
    const std::vector<std::string> expected = {"selectBrush 213",
                                               "selectPen 212",
                                               "drawRectangle (408,289)(418,299) filled",
                                               "drawLabel \"Bourg\" (420,286) -1",
                                               "selectBrush 122",
                                               "selectPen 10"};
    EXPECT_EQ(tail, expected);
}

TEST_F(MapTest, PointsTextsAndAreaColours) {
    Probe probe;
    GISMapDrawable map = makeMap(&probe);
    paint(map);
    EXPECT_EQ(painter->only("drawLine"), std::vector<std::string>{"drawLine (410,290)(411,291)"});
    EXPECT_EQ(painter->only("drawLabel"),
              std::vector<std::string>{"drawLabel \"note\" (390,310) -1"});
    // Without a colour index the level's brush fills the polygon.
    EXPECT_EQ(painter->only("selectBrush 3").size(), 0u);

    // Colour index 14 has no brush, nor have indexes outside the table: the
    // polygon keeps the level's style (no fill at level 1) instead of the
    // fill of whatever was drawn before it.
    for (int index : {14, 17, 20, -2}) {
        probe.colourIndex = index;
        const std::vector<std::string> calls = paint(map);
        auto polygon = std::find_if(calls.begin(), calls.end(), [](const std::string& c) {
            return c.rfind("drawPolygon", 0) == 0;
        });
        ASSERT_NE(polygon, calls.end());
        EXPECT_EQ(*std::prev(polygon), "selectBrush 0") << index;
        EXPECT_EQ(painter->only("selectBrush " + std::to_string(300 + index)).size(), 0u) << index;
    }
    EXPECT_EQ(painter->brush(314), "?");

    // A colour index only counts at level 1.
    probe.drawAt = 2;
    probe.colourIndex = 4;
    paint(map);
    EXPECT_TRUE(painter->only("selectBrush 304").empty());
}

TEST_F(MapTest, AnAreaColourDoesNotSpillOntoTheNextShape) {
    GISContainer shown;
    Probe coloured;
    coloured.colourIndex = 2;
    GISNodeLabel peak(GISPoint(45, 5), 1);
    shown.add(&coloured, false);
    shown.add(&peak, false);
    GISMapDrawable map = makeMap(&shown);
    const std::vector<std::string> calls = paint(map);
    std::string brushOfTheSquare;
    for (const std::string& c : calls) {
        if (c.rfind("selectBrush ", 0) == 0) brushOfTheSquare = c;
        if (c.rfind("drawRectangle (395,295)", 0) == 0) break;
    }
    // The marker of the level-1 point keeps level 1's style: no brush.
    EXPECT_EQ(brushOfTheSquare, "selectBrush 0");
}

TEST_F(MapTest, DrawingOnlyDuringAPaint) {
    GISMapDrawable map = makeMap(nullptr);
    scene.addChild(&map, GPoint(), false);
    painter->clear();
    map.drawPoint(GISPoint(45, 5));
    map.drawSegment(GISSegment(GISPoint(45, 5), GISPoint(46, 6)));
    map.drawPolygon({GISPoint(45, 5), GISPoint(45, 5)}, 1);
    map.drawPolyline({GISPoint(45, 5), GISPoint(46, 6)});
    map.drawText(GISText(GISPoint(45, 5), L"x"));
    map.drawNodeLabel(GISText(GISPoint(45, 5), L"x"), 0);
    map.selectLevelStyle(2);
    EXPECT_TRUE(painter->calls.empty());
    scene.removeChild(&map);
}

TEST_F(MapTest, AShapeThatThrowsEndsThePaint) {
    GISContainer shown;
    shown.add(nullptr, false);  // an item without shape: the model's integer 0
    GISMapDrawable map = makeMap(&shown);
    scene.addChild(&map, GPoint(), false);
    EXPECT_THROW(scene.paint(), int);
    EXPECT_EQ(map.getLevel(), -1);
    painter->clear();
    map.drawSegment(GISSegment(GISPoint(45, 5), GISPoint(46, 6)));
    EXPECT_TRUE(painter->calls.empty());
    scene.removeChild(&map);
}

// -- boxes, zoom and scroll ------------------------------------------------

TEST_F(MapTest, BoxesOfTheTopLevelShapes) {
    GISDbInstance gis;
    readGis(gis, kSmallMap);
    GISContainer shown;
    for (std::uint32_t id : {1u, 2u, 3u})
        shown.add(&gis.getManifold(id), false);
    shown.add(&gis.getManifold(gis.newManifoldId()), false);  // reserved, still empty

    GISMapDrawable plain = makeMap(&shown);
    paint(plain);
    EXPECT_EQ(std::count(painter->calls.begin(), painter->calls.end(), "selectPen 12"), 0);
    EXPECT_TRUE(painter->only("drawRectangle (391").empty());

    GISMapDrawable boxes = makeMap(&shown, 10, kCentre, true);
    const std::vector<std::string> calls = paint(boxes, GPoint(1, 2));
    const std::vector<std::string> head(calls.begin(), calls.begin() + 8);
    // South-west corner to north-east corner, dotted; the empty area has no box.
    const std::vector<std::string> expected = {"selectBrush 250",
                                               "drawRectangle (1,2)(801,602) filled",
                                               "selectPen 10",
                                               "selectPen 12",
                                               "drawRectangle (391,312)(401,292)",
                                               "drawRectangle (421,312)(431,302)",
                                               "drawRectangle (396,297)(396,297)",
                                               "selectPen 10"};
    EXPECT_EQ(head, expected);
    EXPECT_EQ(calls[8], "selectBrush 122");
}

TEST_F(MapTest, ZoomAndScroll) {
    GISDbInstance gis;
    readGis(gis, kSmallMap);
    GISContainer shown;
    shown.add(&gis.getManifold(1), false);  // the road (44,4) (45,5) (46,5)

    const struct {
        const char* name;
        int scale;
        GISPoint centre;
        const char* lines;
    } views[] = {
        {"home", 10, kCentre, "drawLine (390,310)(400,300)drawLine (400,300)(400,290)"},
        // Twice the scale: twice as far from the centre of the window.
        {"zoom in", 20, kCentre, "drawLine (380,320)(400,300)drawLine (400,300)(400,280)"},
        {"zoom out", 5, kCentre, "drawLine (395,305)(400,300)drawLine (400,300)(400,295)"},
        // The centre a degree north and two east: the map moves down and left.
        {"scroll", 10, GISPoint(46, 7), "drawLine (370,320)(380,310)drawLine (380,310)(380,300)"},
        {"scroll and zoom", 40, GISPoint(45.5, 4.5),
         "drawLine (380,360)(420,320)drawLine (420,320)(420,280)"},
    };
    for (const auto& v : views) {
        GISMapDrawable map = makeMap(&shown, v.scale, v.centre);
        paint(map);
        std::string lines;
        for (const std::string& c : painter->only("drawLine"))
            lines += c;
        EXPECT_EQ(lines, v.lines) << v.name;
    }
}

// The browser's fit of the whole world into a small window gives 0 pixels a
// degree, and its wheel can go below that; the map still runs north up and
// east right, at one pixel a degree.
TEST(MapProjection, ZoomBelowOnePixelADegreeIsOne) {
    for (int scale : {0, -1, -40, std::numeric_limits<int>::min()}) {
        GISMapDrawable map(nullptr, GISBounds(), kCentre, kScreenCentre, GISPoint(), scale, false,
                           false);
        EXPECT_EQ(map.getScale(), 1) << scale;
        EXPECT_EQ(map.toScreen(GISPoint(50, 15)), GPoint(410, 295)) << scale;
        EXPECT_EQ(map.toScreen(GISPoint(40, -5)), GPoint(390, 305)) << scale;
    }
}

TEST_F(MapTest, EmptyDatabaseDrawsTheSeaOnly) {
    GISDbInstance gis;
    readGis(gis, "<gis/>");
    EXPECT_TRUE(gis.getManifolds().empty());
    GISContainer shown;
    for (bool boxes : {false, true}) {
        GISMapDrawable map = makeMap(&shown, 10, kCentre, boxes);
        std::vector<std::string> drawn;
        for (const std::string& c : paint(map))
            if (c.rfind("draw", 0) == 0) drawn.push_back(c);
        EXPECT_EQ(drawn, std::vector<std::string>{"drawRectangle (0,0)(800,600) filled"});
    }
}

// Shapes without points, or with one, draw nothing; an empty string inside
// a chain does not break the joining of the strings around it.
TEST_F(MapTest, DegenerateShapes) {
    GISDbInstance gis;
    readGis(gis, R"(
      <gis>
        <ls id="1"/>
        <ls id="2"><ne la="45" lo="5"/></ls>
        <ls id="3"><ne la="45" lo="5"/><ne la="46" lo="6"/></ls>
        <ls id="4"/>
        <ls id="7"><ne la="44" lo="7"/><ne la="46" lo="6"/></ls>
        <ls id="8"/>
        <ru id="5"><ls id="8"/></ru>
        <ru id="6"><ls id="3"/><ls id="4"/><ls id="7"/></ru>
        <gt id="1" fc="RD"><ls id="1"/><ls id="2"/><ru id="5"/><ru id="6"/></gt>
      </gis>)");
    GISContainer shown;
    shown.add(&gis.getManifold(1), false);
    GISMapDrawable map = makeMap(&shown);
    paint(map);
    EXPECT_TRUE(painter->only("drawLine").empty());
    EXPECT_TRUE(painter->only("drawPolygon").empty());
    EXPECT_EQ(painter->only("drawPolyline"),
              std::vector<std::string>{"drawPolyline (400,300)(410,290)(410,290)(420,310)"});
}

// -- positions and picking -------------------------------------------------

TEST_F(MapTest, PickingAMapObjectByItsProjectedPosition) {
    KelLogicalLocation lyon(1, 1), grenoble(2, 1), geneva(3, 1);
    KelPositionIndex index;
    index.add(KelPointPosition(&lyon, GISPoint(45.76, 4.84)));
    index.add(KelPointPosition(&grenoble, GISPoint(45.19, 5.72)));
    index.add(KelPointPosition(&geneva, GISPoint(46.20, 6.14)));

    GISMapDrawable map = makeMap(nullptr, 100);
    // The map itself answers no hit: a click is looked up among the positions.
    GHitCollector hits;
    scene.addChild(&map, GPoint(), false);
    EXPECT_FALSE(scene.hitTest(GPoint(316, 224), GHIT_SELECT, hits));
    scene.removeChild(&map);

    index.project(map);
    std::vector<GISPoint> screen;
    for (const KelPointPosition& p : index.getPositions())
        screen.push_back(p.getPoint());
    // Screen y first, then x, in whole pixels (0.76 degrees are 75.99... pixels).
    const std::vector<GISPoint> expected = {GISPoint(225, 384), GISPoint(282, 471),
                                            GISPoint(180, 513)};
    EXPECT_EQ(screen, expected);

    const struct {
        GPoint click;
        KelObject* found;
    } clicks[] = {
        {GPoint(386, 226), &lyon},   {GPoint(470, 284), &grenoble}, {GPoint(514, 180), &geneva},
        {GPoint(519, 183), &geneva}, {GPoint(428, 250), nullptr},
    };
    for (const auto& c : clicks) {
        const GISPoint at(c.click.y(), c.click.x());
        if (c.found) {
            EXPECT_EQ(index.findNearest(at, 8).getLocation(), c.found) << c.click.x();
        } else {
            EXPECT_THROW(index.findNearest(at, 8), int);
        }
    }
}

}  // namespace
