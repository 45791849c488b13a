// GPainter: the drawing interface through which every graphic of the system
// draws. Pens, brushes and fonts live in the painter and are named by ids:
// -1 names the default object and, given to a create operation, asks for a
// new id; 0 names no pen or no brush (for fonts: the device's own font).
#pragma once

#include <string>
#include <vector>

#include "kel/gfx/gcolor.h"
#include "kel/gfx/gfont.h"
#include "kel/draw/gpoint.h"
#include "kel/draw/gstyle.h"

using GPointList = std::vector<GPoint>;

class GPainter {
public:
    virtual ~GPainter() = default;

    virtual void drawLine(const GPoint& from, const GPoint& to) = 0;
    virtual void drawRectangle(const GPoint& topLeft, const GPoint& bottomRight, bool filled) = 0;
    virtual void drawEllipse(const GPoint& topLeft, const GPoint& bottomRight) = 0;
    virtual void drawPolygon(const GPointList& points) = 0;
    virtual void drawPolyline(const GPointList& points) = 0;
    virtual void drawText(const std::wstring& text, const GPoint& at, const GTextStyle& style) = 0;
    virtual void drawText(const char* text, const GPoint& at, const GTextStyle& style) = 0;
    virtual void drawLabel(const std::wstring& text, const GPoint& at, int width) = 0;
    virtual void drawLabel(const char* text, const GPoint& at, int width) = 0;
    virtual void getTextExtent(const std::wstring& text, int fontId, GPoint& size) = 0;
    virtual void getTextExtent(const char* text, int fontId, GPoint& size) = 0;
    virtual int createPen(const GPenStyle& style, int id) = 0;
    virtual int createPen(const GColor& color, int id) = 0;
    virtual int createBrush(const GColor& color, int id) = 0;
    virtual void deletePen(int id) = 0;
    virtual void deleteBrush(int id) = 0;
    virtual void selectPen(int id) = 0;
    virtual void selectBrush(int id) = 0;
    virtual int createFont(const GFont& font, int id) = 0;
    virtual void deleteFont(int id) = 0;
    // Returns the id of the font that was current before.
    virtual int selectFont(int id) = 0;
    // An empty rectangle removes the clipping.
    virtual void setClip(const GRect& rect) = 0;
    // Format codes: 0 BMP, 1 GIF, 2 JPEG, 3 PNG, 4 TIFF, 5 WMF, 6 EMF, others GIF.
    virtual void saveImage(const char* path, int format) = 0;
};

// The free id that a create operation with id -1 takes: the number of
// entries of the map, or the first larger number no entry holds. Never -1 or
// 0, which keep their meaning even after their entries were deleted.
template <class Map>
int gpainterNewId(const Map& map) {
    int id = map.size() < 1 ? 1 : static_cast<int>(map.size());
    while (map.count(id))
        ++id;
    return id;
}
