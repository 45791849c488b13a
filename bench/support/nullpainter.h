// A painter that takes every call and draws nothing: the cost of the drawing
// code itself. Texts measure charWidth pixels a character and lineHeight high.
#pragma once

#include <cstddef>
#include <string>

#include "kel/draw/gpainter.h"

// Folds a coordinate or a length from many of the drawing calls into one running total, and
// answers the calls that return something with values made from their arguments or its own few
// fields. No pen, brush, font or clip is kept, so calls may come in any order and selecting or
// deleting changes nothing.
class NullPainter : public GPainter {
public:
    explicit NullPainter(int charWidth = 0, int lineHeight = 0)
        : charWidth(charWidth), lineHeight(lineHeight) {}
    void drawLine(const GPoint& a, const GPoint& b) override { sink += a.x() + b.y(); }
    void drawRectangle(const GPoint& a, const GPoint&, bool) override { sink += a.x(); }
    void drawEllipse(const GPoint&, const GPoint&) override {}
    void drawPolygon(const GPointList& p) override { sink += p.size(); }
    void drawPolyline(const GPointList& p) override { sink += p.size(); }
    void drawText(const std::wstring& t, const GPoint&, const GTextStyle&) override {
        sink += t.size();
    }
    void drawText(const char*, const GPoint&, const GTextStyle&) override {}
    void drawLabel(const std::wstring& t, const GPoint&, int) override { sink += t.size(); }
    void drawLabel(const char*, const GPoint&, int) override {}
    // With charWidth 7 and lineHeight 12, a text of 4 characters measures 28 by 12; a charWidth of
    // 0 gives a default GPoint, whatever lineHeight is.
    void getTextExtent(const std::wstring& t, int, GPoint& s) override {
        s = charWidth ? GPoint(charWidth * static_cast<int>(t.size()), lineHeight) : GPoint();
    }
    void getTextExtent(const char*, int, GPoint& s) override { s = GPoint(); }
    int createPen(const GPenStyle&, int id) override { return id; }
    int createPen(const GColor&, int id) override { return id; }
    int createBrush(const GColor&, int id) override { return id; }
    void deletePen(int) override {}
    void deleteBrush(int) override {}
    void selectPen(int) override {}
    void selectBrush(int) override {}
    // An id of -1 takes the next number, 2001 first; another id comes back unchanged, and deleted
    // numbers are not reused.
    int createFont(const GFont&, int id) override { return id == -1 ? ++fonts : id; }
    void deleteFont(int) override {}
    int selectFont(int) override { return 0; }
    void setClip(const GRect&) override {}
    void saveImage(const char*, int) override {}
    // Never set back here, so it adds up over the painter's whole life.
    std::size_t sink = 0;

private:
    int charWidth;
    int lineHeight;
    int fonts = 2000;
};
