/*
 * Keeps the top-level graphics of a view and passes their drawing calls on to the painter it owns.
 * A child creates its resources when it is added, draws through the scene during paint, and gives
 * its resources back before it is removed or the scene ends, so the painter must outlive that last
 * step. Only text backgrounds and brushes get more than forwarding. Without a painter, drawing
 * calls do nothing.
 */
#include "kel/draw/gscene.h"

#include "qycore/qyexcept.h"
#include "qycore/qyio.h"
#include "qycore/qyxml.h"

const GColor GScene::VIEW_BACKGROUND(234, 234, 234);

GScene::GScene(GDevice* device, const GPoint& /*origin*/, const GPoint& size, GPainter* painter)
    : m_size(size), m_cursor(m_children.end()), m_painter(painter) {
    // Throws, so a scene is never constructed without a painter.
    if (!m_painter) setDevice(device);
}

GScene::~GScene() {
    // The children's ids belong to the painter, so they are released before it is deleted; the
    // base destructor destroys the owned children afterwards.
    for (Entry& e : m_children)
        e.child->deleteResources(*this);
    delete m_painter;
    m_painter = nullptr;
    m_brushColours.clear();
}

GPainter* GScene::setPainter(GPainter* painter) {
    GPainter* previous = m_painter;
    m_painter = painter;
    // The brushes recorded were the previous painter's.
    m_brushColours.clear();
    return previous;
}

void GScene::setDevice(GDevice*) {
    delete m_painter;
    // Cleared before the throw, so that a caller who catches it is left with a scene that draws
    // nothing and not with a dangling painter.
    m_painter = nullptr;
    m_brushColours.clear();
    qyThrowInt(0, "no painter for a device in the base scene");
}

void GScene::addChild(GObject* child, const GPoint& offset, bool owned) {
    // Tested here as well as in the base, because createResources is called on the child below.
    if (!child) return;
    GComposite::addChild(child, offset, owned);
    child->createResources(*this);
}

void GScene::removeChild(GObject* child) {
    for (Entry& e : m_children) {
        if (e.child != child) continue;
        // Must come first, since the base call destroys an owned child. A child that is not in the
        // list never gets here, and its resources stay untouched.
        child->deleteResources(*this);
        GComposite::removeChild(child);
        // The erase has invalidated the loop's entry, so the loop must not go on.
        return;
    }
}

void GScene::paint() {
    QyTraceScope trace("GScene::paint", __FILE__, __LINE__, QyLevel::INTERNAL2);
    if (m_fillBackground) {
        selectBrush(-1);
        selectPen(-1);
        drawRectangle(GPoint(0, 0), m_size, true);
    }
    // The passes form the outer loop, so that the texts of the first child also lie over the
    // shapes of the last.
    for (int pass = 0; pass < 2; ++pass)
        for (m_cursor = m_children.begin(); m_cursor != m_children.end(); ++m_cursor)
            m_cursor->child->paint(*this, m_cursor->offset, pass);
    m_cursor = m_children.end();
}

int GScene::findBrushByColor(const GColor& color) const {
    for (const auto& [id, c] : m_brushColours)
        if (c == color) return id;
    return -1;
}

void GScene::drawLine(const GPoint& from, const GPoint& to) {
    if (m_painter) m_painter->drawLine(from, to);
}

void GScene::drawRectangle(const GPoint& topLeft, const GPoint& bottomRight, bool filled) {
    if (m_painter) m_painter->drawRectangle(topLeft, bottomRight, filled);
}

void GScene::drawEllipse(const GPoint& topLeft, const GPoint& bottomRight) {
    if (m_painter) m_painter->drawEllipse(topLeft, bottomRight);
}

void GScene::drawPolygon(const GPointList& points) {
    if (m_painter) m_painter->drawPolygon(points);
}

void GScene::drawPolyline(const GPointList& points) {
    if (m_painter) m_painter->drawPolyline(points);
}

void GScene::drawText(const std::wstring& text, const GPoint& at, const GTextStyle& style) {
    if (!m_painter) return;
    if (m_fillBackground && style.useViewBackground()) {
        // Works on a copy, as the caller's style is const: a default style, white behind its text,
        // reaches the painter with (234, 234, 234) instead.
        GTextStyle viewStyle = style;
        viewStyle.setBackground(VIEW_BACKGROUND);
        m_painter->drawText(text, at, viewStyle);
    } else {
        m_painter->drawText(text, at, style);
    }
}

void GScene::drawText(const char* text, const GPoint& at, const GTextStyle& style) {
    drawText(QyXml::toWideString(text ? text : ""), at, style);
}

void GScene::drawLabel(const std::wstring& text, const GPoint& at, int width) {
    if (m_painter) m_painter->drawLabel(text, at, width);
}

void GScene::drawLabel(const char* text, const GPoint& at, int width) {
    drawLabel(QyXml::toWideString(text ? text : ""), at, width);
}

void GScene::getTextExtent(const std::wstring& text, int fontId, GPoint& size) {
    // Without a painter size keeps the value the caller gave it.
    if (m_painter) m_painter->getTextExtent(text, fontId, size);
}

void GScene::getTextExtent(const char* text, int fontId, GPoint& size) {
    getTextExtent(QyXml::toWideString(text ? text : ""), fontId, size);
}

int GScene::createPen(const GPenStyle& style, int id) {
    return m_painter ? m_painter->createPen(style, id) : id;
}

int GScene::createPen(const GColor& color, int id) {
    return m_painter ? m_painter->createPen(color, id) : id;
}

int GScene::createBrush(const GColor& color, int id) {
    if (!color.isDefined()) return 0;
    // Only brushes made for a new id are shared. One with a fixed id, such as those of GTimeScale,
    // is managed by its creator under that id and is not recorded. Two requests with -1 for the
    // same colour get the same id, and the second does not reach the painter.
    if (id == -1) {
        const int found = findBrushByColor(color);
        if (found != -1) return found;
    }
    if (!m_painter) return id;
    const int made = m_painter->createBrush(color, id);
    if (id == -1) m_brushColours[made] = color;
    return made;
}

void GScene::deletePen(int id) {
    if (m_painter) m_painter->deletePen(id);
}

void GScene::deleteBrush(int id) {
    // The record goes with the brush; otherwise createBrush would hand out the deleted id for that
    // colour.
    m_brushColours.erase(id);
    if (m_painter) m_painter->deleteBrush(id);
}

void GScene::selectPen(int id) {
    if (m_painter) m_painter->selectPen(id);
}

void GScene::selectBrush(int id) {
    if (m_painter) m_painter->selectBrush(id);
}

int GScene::createFont(const GFont& font, int id) {
    return m_painter ? m_painter->createFont(font, id) : id;
}

void GScene::deleteFont(int id) {
    if (m_painter) m_painter->deleteFont(id);
}

int GScene::selectFont(int id) {
    return m_painter ? m_painter->selectFont(id) : -1;
}

// Hides GComposite::setClip: called on a scene, it clips the painter at once and leaves m_clip
// unchanged.
void GScene::setClip(const GRect& rect) {
    if (m_painter) m_painter->setClip(rect);
}

void GScene::saveImage(const char* path, int format) {
    if (m_painter) m_painter->saveImage(path, format);
}
