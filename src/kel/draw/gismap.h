// GISMapDrawable: the graphic object of the location browser that draws a
// geographic container on a flat map, latitude and longitude scaled alike
// around a centre, level by level through the geographic painter.
#pragma once

#include "kel/draw/gobject.h"
#include "kel/draw/gpainter.h"
#include "kel/draw/gpoint.h"
#include "kel/gis/gisobj.h"
#include "kel/gis/gispainter.h"

class GISMapDrawable : public GObject, public GISPainter {
public:
    // Number of the highest level; levels 0 to MAX_LEVEL are drawn in turn.
    static constexpr int MAX_LEVEL = 6;

    // object is not owned and may be null (then only the background is drawn).
    // A scale below 1 pixel a degree is taken as 1.
    GISMapDrawable(const GISObject* object, const GISBounds& bounds, const GISPoint& origin,
                   const GPoint& screenOrigin, const GISPoint& gridStep, int scale, bool showGrid,
                   bool showBounds);

    // The map's pens and brushes, under fixed ids.
    void createResources(GScene& scene) override;
    // Draws in pass 0 only: background, the boxes when asked, then levels 0 to 6.
    void paint(GScene& scene, const GPoint& origin, int pass) override;

    // Projections; they work outside a paint too. North is up, east is right.
    int latitudeToY(double latitude) override;
    int longitudeToX(double longitude) override;
    GPoint toScreen(const GISPoint& point);

    // The drawing operations work only during a paint.
    void drawPoint(const GISPoint& point) override;
    void drawSegment(const GISSegment& segment) override;
    void drawPolygon(const GISPointList& points, int colourIndex) override;
    void drawPolyline(const GISPointList& points) override;
    void drawText(const GISText& text) override;
    void drawNodeLabel(const GISText& text, int unused) override;
    // A line string that every level reaches is drawn in the last pass only:
    // the earlier ones draw the same pixels, which it covers.
    void beginLevelBound() override { ++m_boundDepth; }
    void endLevelBound() override {
        if (m_boundDepth > 0) --m_boundDepth;
    }
    bool coveredLater(int level) const override;

    // Selects the brush and the pen of a level on the scene being painted.
    void selectLevelStyle(int level);
    // The level being drawn, -1 outside a paint.
    int getLevel() const { return m_level; }

    const GISObject* getObject() const { return m_object; }
    const GISBounds& getViewBounds() const { return m_bounds; }
    const GISPoint& getOrigin() const { return m_origin; }
    const GPoint& getScreenOrigin() const { return m_screenOrigin; }
    const GISPoint& getGridStep() const { return m_gridStep; }
    int getScale() const { return m_scale; }
    bool isShowGrid() const { return m_showGrid; }
    bool isShowBounds() const { return m_showBounds; }

private:
    // A projected point shifted by the paint's origin.
    GPoint onScene(const GISPoint& point);
    GPointList onScene(const GISPointList& points);

    const GISObject* m_object;
    GISPoint m_origin;
    GISBounds m_bounds;
    GISPoint m_gridStep;
    GPoint m_screenOrigin;
    int m_scale;
    GScene* m_scene = nullptr;
    GPoint m_paintOrigin;
    int m_level = -1;
    // How many containers bound to one level are drawing right now.
    int m_boundDepth = 0;
    bool m_showGrid;
    bool m_showBounds;
};
