// GDCPainter: the painter over the device context (a QPainter) of a
// GDCDevice. It keeps the device-context rules the drawing code relies on:
// a line omits its end point; rectangles, ellipses and clip rectangles
// exclude their right and bottom edges; text is drawn in the text colour
// (black), not the pen's; the background mode holds until changed; "&" is
// drawn as itself.
#pragma once

#include <QBrush>
#include <QFont>
#include <QPen>

#include <map>
#include <optional>

#include "kel/draw/gpainter.h"

class GDevice;
class GDCDevice;
class QPainter;

class GDCPainter : public GPainter {
public:
    explicit GDCPainter(GDevice* device);
    // Destroys every pen, brush and font; never touches the device, which
    // may have been released or destroyed by then.
    ~GDCPainter() override;
    GDCPainter(const GDCPainter&) = delete;
    GDCPainter& operator=(const GDCPainter&) = delete;

    // Null when the device has been released.
    QPainter* getDC() const;
    GDevice* getDevice() const { return m_device; }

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

    int getCurrentPen() const { return m_currentPen; }
    int getCurrentBrush() const { return m_currentBrush; }
    int getCurrentFont() const { return m_currentFont; }
    bool hasPen(int id) const { return m_pens.count(id) != 0; }
    bool hasBrush(int id) const { return m_brushes.count(id) != 0; }
    bool hasFont(int id) const { return m_fonts.count(id) != 0; }

    // The font a GFont describes, as the device context would make it.
    static QFont toQFont(const GFont& font);

private:
    // Entries 0 hold no object.
    using PenMap = std::map<int, std::optional<QPen>>;
    using BrushMap = std::map<int, std::optional<QBrush>>;
    using FontMap = std::map<int, QFont>;

    // The device context when it can draw, else null.
    QPainter* activeDC() const;
    // True when a primitive inside the box cannot reach the surface.
    bool offSurface(QPainter* dc, int left, int top, int right, int bottom) const;

    GDevice* m_device;
    PenMap m_pens;
    BrushMap m_brushes;
    FontMap m_fonts;
    int m_currentBrush = -1;
    int m_currentPen = -1;
    int m_currentFont = -1;
    // The font this painter last set on a device context, on which, and
    // what the device context held right after.
    QPainter* m_fontDC = nullptr;
    int m_fontInDC = -1;
    QFont m_fontSet;
    // The key of the font last measured, which stands for it in the
    // process-wide cache of text measures.
    const QString& fontKey(const QFont& font);
    std::optional<QFont> m_keyFont;
    QString m_fontKey;
};
