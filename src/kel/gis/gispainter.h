// The small painter through which geographic shapes draw themselves; the
// map drawing implements it by projecting degrees to pixels.
#pragma once

#include "kel/gis/gisobj.h"

class GISPainter {
public:
    virtual ~GISPainter() = default;

    virtual void drawPoint(const GISPoint& point) = 0;
    virtual void drawSegment(const GISSegment& segment) = 0;
    // A closed polygon; colourIndex picks the area colour, -1 for none.
    virtual void drawPolygon(const GISPointList& points, int colourIndex) = 0;
    virtual void drawPolyline(const GISPointList& points) = 0;
    virtual void drawText(const GISText& text) = 0;
    // A small square marker at the position and the text beside it; the
    // int is not read.
    virtual void drawNodeLabel(const GISText& text, int unused) = 0;
    virtual int latitudeToY(double latitude) = 0;
    virtual int longitudeToX(double longitude) = 0;

    // A map draws its levels in turn with opaque pens of one width, so a line
    // string that every pass reaches is covered by its own drawing in the
    // last pass; such a painter skips the earlier ones. A container bound to
    // one level tells the painter while it draws, since what it holds is
    // reached in that level's pass only.
    virtual void beginLevelBound() {}
    virtual void endLevelBound() {}
    // True when a line string reached in this pass is drawn again over the
    // same pixels later in the paint.
    virtual bool coveredLater(int /*level*/) const { return false; }
};
