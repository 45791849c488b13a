#include "kel/draw/gismap.h"

#include <cstdint>
#include <limits>

#include "kel/draw/gscene.h"

namespace {

struct PenEntry {
    int id;
    GColor colour;
    bool dotted;
};

struct BrushEntry {
    int id;
    GColor colour;
};

const PenEntry kPens[] = {
    {10, GColor(0, 0, 0), false},       {12, GColor(0, 0, 0), true},
    {120, GColor(64, 133, 217), false}, {210, GColor(255, 0, 0), false},
    {211, GColor(0, 255, 0), false},    {212, GColor(0, 0, 0), false},
};

const BrushEntry kBrushes[] = {
    {121, GColor(64, 133, 217)},
    {122, GColor(225, 207, 147)},
    {213, GColor(255, 128, 0)},
    {250, GColor(128, 128, 255)},
};

// The area colours, brush AREA_BRUSH + colour index; there is no index 14.
constexpr int AREA_BRUSH = 300;
const BrushEntry kAreas[] = {
    {300, GColor(208, 203, 108)}, {301, GColor(211, 216, 52)},  {302, GColor(145, 187, 105)},
    {303, GColor(109, 168, 66)},  {304, GColor(79, 121, 47)},   {305, GColor(39, 62, 23)},
    {306, GColor(230, 152, 81)},  {307, GColor(189, 85, 15)},   {308, GColor(156, 69, 12)},
    {309, GColor(104, 47, 9)},    {310, GColor(69, 31, 5)},     {311, GColor(100, 100, 100)},
    {312, GColor(131, 131, 131)}, {313, GColor(168, 168, 168)}, {315, GColor(199, 199, 199)},
    {316, GColor(224, 224, 224)},
};

constexpr int BLACK_PEN = 10;
constexpr int DOTTED_PEN = 12;
constexpr int BACKGROUND_BRUSH = 250;

struct LevelStyle {
    int brush;
    int pen;
};

LevelStyle levelStyle(int level) {
    switch (level) {
        case 1:
            return {0, 10};
        case 2:
            return {121, 120};
        case 3:
            return {0, 210};
        case 4:
            return {0, 211};
        case 5:
            return {213, 212};
        default:
            return {122, 10};
    }
}

// Far-off points stay at the edge of the integer range instead of wrapping
// around to the other side of the map.
std::int32_t saturate(std::int64_t v) {
    if (v > std::numeric_limits<std::int32_t>::max())
        return std::numeric_limits<std::int32_t>::max();
    if (v < std::numeric_limits<std::int32_t>::min())
        return std::numeric_limits<std::int32_t>::min();
    return static_cast<std::int32_t>(v);
}

GPoint addSaturated(const GPoint& a, const GPoint& b) {
    return GPoint(saturate(std::int64_t{a.x()} + b.x()), saturate(std::int64_t{a.y()} + b.y()));
}

bool hasAreaColour(int colourIndex) {
    for (const BrushEntry& brush : kAreas)
        if (brush.id - AREA_BRUSH == colourIndex) return true;
    return false;
}

}  // namespace

GISMapDrawable::GISMapDrawable(const GISObject* object, const GISBounds& bounds,
                               const GISPoint& origin, const GPoint& screenOrigin,
                               const GISPoint& gridStep, int scale, bool showGrid, bool showBounds)
    : m_object(object),
      m_origin(origin),
      m_bounds(bounds),
      m_gridStep(gridStep),
      m_screenOrigin(screenOrigin),
      // A zoom below one pixel a degree (a fit of the whole world into a
      // small window, or the wheel turned past it) would fold the map into
      // one point or mirror it.
      m_scale(scale < 1 ? 1 : scale),
      m_showGrid(showGrid),
      m_showBounds(showBounds) {}

void GISMapDrawable::createResources(GScene& scene) {
    for (const PenEntry& pen : kPens)
        scene.createPen(GPenStyle(pen.colour, pen.dotted), pen.id);
    for (const BrushEntry& brush : kBrushes)
        scene.createBrush(brush.colour, brush.id);
    for (const BrushEntry& brush : kAreas)
        scene.createBrush(brush.colour, brush.id);
}

void GISMapDrawable::paint(GScene& scene, const GPoint& origin, int pass) {
    if (pass != 0) return;
    m_scene = &scene;
    m_paintOrigin = origin;
    // The drawable is back outside a paint even when a shape throws.
    struct Reset {
        GISMapDrawable& map;
        ~Reset() {
            map.m_level = -1;
            map.m_scene = nullptr;
            map.m_boundDepth = 0;
        }
    } reset{*this};

    scene.selectBrush(BACKGROUND_BRUSH);
    scene.drawRectangle(origin, addSaturated(origin, scene.getSize()), true);
    scene.selectPen(BLACK_PEN);

    const auto* container = dynamic_cast<const GISContainer*>(m_object);
    if (m_showBounds && container) {
        scene.selectPen(DOTTED_PEN);
        for (const GISContainer::Item& item : container->getItems()) {
            if (!item.object()) continue;
            GISBounds box;
            item.object()->getBounds(box);
            // An empty shape has no box to outline.
            if (!box.isDefined()) continue;
            scene.drawRectangle(onScene(box.getMin()), onScene(box.getMax()), false);
        }
        scene.selectPen(BLACK_PEN);
    }

    if (!m_object) return;
    for (int level = 0; level <= MAX_LEVEL; ++level) {
        selectLevelStyle(level);
        m_level = level;
        m_object->draw(*this, level, &m_bounds);
    }
}

int GISMapDrawable::latitudeToY(double latitude) {
    return saturate(std::int64_t{gdetail::truncate(-(latitude - m_origin.latitude()) * m_scale)} +
                    m_screenOrigin.y());
}

int GISMapDrawable::longitudeToX(double longitude) {
    return saturate(std::int64_t{gdetail::truncate((longitude - m_origin.longitude()) * m_scale)} +
                    m_screenOrigin.x());
}

GPoint GISMapDrawable::toScreen(const GISPoint& point) {
    return GPoint(longitudeToX(point.longitude()), latitudeToY(point.latitude()));
}

GPoint GISMapDrawable::onScene(const GISPoint& point) {
    return addSaturated(toScreen(point), m_paintOrigin);
}

GPointList GISMapDrawable::onScene(const GISPointList& points) {
    GPointList out;
    out.reserve(points.size());
    for (const GISPoint& p : points)
        out.push_back(onScene(p));
    return out;
}

void GISMapDrawable::selectLevelStyle(int level) {
    if (!m_scene) return;
    const LevelStyle style = levelStyle(level);
    m_scene->selectBrush(style.brush);
    m_scene->selectPen(style.pen);
}

void GISMapDrawable::drawPoint(const GISPoint& point) {
    if (!m_scene) return;
    const GPoint p = onScene(point);
    m_scene->drawLine(p, addSaturated(p, GPoint(1, 1)));
}

bool GISMapDrawable::coveredLater(int level) const {
    // The pens of all levels are solid, opaque and one pixel wide, so the
    // last pass puts the line on the very pixels the earlier ones drew, and
    // what other shapes drew over it in between is drawn over again.
    return m_scene && m_boundDepth == 0 && level == m_level && m_level < MAX_LEVEL;
}

void GISMapDrawable::drawSegment(const GISSegment& segment) {
    if (!m_scene) return;
    const GPoint from = onScene(segment.getFirst());
    const GPoint to = onScene(segment.getSecond());
    // A line omits its end point: one within a pixel draws nothing.
    if (from == to) return;
    m_scene->drawLine(from, to);
}

void GISMapDrawable::drawPolygon(const GISPointList& points, int colourIndex) {
    if (!m_scene) return;
    const bool area = colourIndex != -1 && m_level == 1;
    // An index without an area colour (14 has none) keeps the level's
    // style; selecting a brush that does not exist would leave the fill of
    // whatever was drawn before.
    if (area)
        m_scene->selectBrush(hasAreaColour(colourIndex) ? AREA_BRUSH + colourIndex
                                                        : levelStyle(m_level).brush);
    m_scene->drawPolygon(onScene(points));
    // The next shape of the level gets the level's brush again, not this
    // area's colour.
    if (area) m_scene->selectBrush(levelStyle(m_level).brush);
}

void GISMapDrawable::drawPolyline(const GISPointList& points) {
    if (!m_scene) return;
    m_scene->drawPolyline(onScene(points));
}

void GISMapDrawable::drawText(const GISText& text) {
    if (!m_scene) return;
    m_scene->drawLabel(text.getText(), onScene(text.getPosition()), -1);
}

void GISMapDrawable::drawNodeLabel(const GISText& text, int) {
    if (!m_scene) return;
    const GPoint p = onScene(text.getPosition());
    m_scene->drawRectangle(addSaturated(p, GPoint(-5, -5)), addSaturated(p, GPoint(5, 5)), true);
    m_scene->drawLabel(text.getText(), addSaturated(p, GPoint(7, -8)), -1);
}
