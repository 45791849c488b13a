// GScene: the root of every drawn view, a composite of graphic objects and
// at the same time the painter through which they draw. It adds a view
// background for text boxes and hands out one brush per colour.
#pragma once

#include <map>

#include "kel/draw/gobject.h"
#include "kel/draw/gpainter.h"

class GDevice;

class GScene : public GComposite, public GPainter {
public:
    // The view background, the grey of the painter's default pen and brush.
    static const GColor VIEW_BACKGROUND;

    // The painter is owned; without one the constructor throws the int 0.
    GScene(GDevice* device, const GPoint& origin, const GPoint& size, GPainter* painter);
    ~GScene() override;

    // Returns the previous painter, which the caller takes over.
    GPainter* setPainter(GPainter* painter);
    GPainter* getPainter() const { return m_painter; }
    // A scene cannot build a painter from a device: destroys its painter and
    // throws the int 0.
    void setDevice(GDevice* device);
    void setFillBackground(bool fill) { m_fillBackground = fill; }
    bool isFillBackground() const { return m_fillBackground; }
    int getWidth() const { return m_size.x(); }
    int getHeight() const { return m_size.y(); }
    const GPoint& getSize() const { return m_size; }

    // Adds the child and lets it create its resources on this scene.
    void addChild(GObject* child, const GPoint& offset, bool owned) override;
    // Lets the child delete its resources, then removes it.
    void removeChild(GObject* child) override;

    // Background (when filled), then pass 0 and pass 1 over every child.
    void paint();
    using GComposite::paint;

    // The lowest id of a brush made for a new id in that colour, -1 for none.
    int findBrushByColor(const GColor& color) const;

    void drawLine(const GPoint& from, const GPoint& to) override;
    void drawRectangle(const GPoint& topLeft, const GPoint& bottomRight, bool filled) override;
    void drawEllipse(const GPoint& topLeft, const GPoint& bottomRight) override;
    void drawPolygon(const GPointList& points) override;
    void drawPolyline(const GPointList& points) override;
    void drawText(const std::wstring& text, const GPoint& at, const GTextStyle& style) override;
    void drawText(const char* text, const GPoint& at, const GTextStyle& style) override;
    void drawLabel(const std::wstring& text, const GPoint& at, int width) override;
    void drawLabel(const char* text, const GPoint& at, int width) override;
    void getTextExtent(const std::wstring& text, int fontId, GPoint& size) override;
    void getTextExtent(const char* text, int fontId, GPoint& size) override;
    int createPen(const GPenStyle& style, int id) override;
    int createPen(const GColor& color, int id) override;
    // An undefined colour gives 0 (no brush); id -1 shares a brush of the
    // same colour.
    int createBrush(const GColor& color, int id) override;
    void deletePen(int id) override;
    void deleteBrush(int id) override;
    void selectPen(int id) override;
    void selectBrush(int id) override;
    int createFont(const GFont& font, int id) override;
    void deleteFont(int id) override;
    int selectFont(int id) override;
    void setClip(const GRect& rect) override;
    void saveImage(const char* path, int format) override;

private:
    GPoint m_size;
    Entries::iterator m_cursor;
    GPainter* m_painter = nullptr;
    bool m_fillBackground = false;
    std::map<int, GColor> m_brushColours;
};
