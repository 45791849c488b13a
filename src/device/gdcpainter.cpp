#include "device/gdcpainter.h"

#include <QFontMetrics>
#include <QPaintDevice>
#include <QPainter>
#include <QPolygon>

#include <QHash>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <unordered_map>

#include "device/gdcdevice.h"
#include "qycore/qyxml.h"

namespace {

// Default pen and brush colour of a new painter, the grey of the views.
const QColor kDefaultGrey(234, 234, 234);
// Text is drawn in the device context's text colour, which nothing changes.
const QColor kTextColor(0, 0, 0);

QColor toQColor(const GColor& c) {
    return QColor(c.red() & 255, c.green() & 255, c.blue() & 255);
}

// A pen of width 1 that covers both end points of a line; the painter stops
// its lines one pixel early itself.
QPen makePen(const QColor& color, bool dotted) {
    QPen pen(color, 1, dotted ? Qt::DotLine : Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin);
    pen.setCosmetic(true);
    return pen;
}

long long sign(long long v) {
    return (v > 0) - (v < 0);
}

// The last pixel of the line from a to b before b: a device context never
// draws a line's end point, whichever way the line runs.
QPoint beforeEnd(const QPoint& a, const QPoint& b) {
    const long long dx = static_cast<long long>(b.x()) - a.x();
    const long long dy = static_cast<long long>(b.y()) - a.y();
    if (std::llabs(dx) >= std::llabs(dy)) {
        const long long x = b.x() - sign(dx);
        const double y = a.y() + static_cast<double>((x - a.x()) * dy) / static_cast<double>(dx);
        return QPoint(static_cast<int>(x), static_cast<int>(std::lround(y)));
    }
    const long long y = b.y() - sign(dy);
    const double x = a.x() + static_cast<double>((y - a.y()) * dx) / static_cast<double>(dy);
    return QPoint(static_cast<int>(std::lround(x)), static_cast<int>(y));
}

// Adds the line from a to b without b.
void addLine(const QPoint& a, const QPoint& b, QVector<QLine>& lines, QVector<QPoint>& points) {
    if (a == b) return;
    const QPoint last = beforeEnd(a, b);
    if (last == a)
        points.append(a);
    else
        lines.append(QLine(a, last));
}

void drawLinesAndPoints(QPainter* dc, const QVector<QLine>& lines, const QVector<QPoint>& points) {
    if (!lines.isEmpty()) dc->drawLines(lines);
    if (!points.isEmpty()) dc->drawPoints(points.data(), static_cast<int>(points.size()));
}

QPolygon toPolygon(const GPointList& points) {
    QPolygon polygon;
    polygon.reserve(static_cast<int>(points.size()));
    for (const GPoint& p : points)
        polygon.append(QPoint(p.x(), p.y()));
    return polygon;
}

// Text-drawing flags of the format field.
constexpr std::uint32_t kCenter = 0x1;
constexpr std::uint32_t kRight = 0x2;
constexpr std::uint32_t kVCenter = 0x4;
constexpr std::uint32_t kBottom = 0x8;
constexpr std::uint32_t kWordBreak = 0x10;
constexpr std::uint32_t kSingleLine = 0x20;
constexpr std::uint32_t kNoClip = 0x100;
constexpr std::uint32_t kEndEllipsis = 0x8000;

int toQtFlags(std::uint32_t format) {
    int flags = 0;
    if (format & kCenter)
        flags |= Qt::AlignHCenter;
    else if (format & kRight)
        flags |= Qt::AlignRight;
    else
        flags |= Qt::AlignLeft;
    if (format & kVCenter)
        flags |= Qt::AlignVCenter;
    else if (format & kBottom)
        flags |= Qt::AlignBottom;
    else
        flags |= Qt::AlignTop;
    if (format & kWordBreak) flags |= Qt::TextWordWrap;
    if (format & kSingleLine) flags |= Qt::TextSingleLine;
    if (format & kNoClip) flags |= Qt::TextDontClip;
    // No mnemonic flag: "&" is drawn as itself.
    return flags;
}

// What the font metrics say of a text: painting asks the same of the same
// labels on every frame, and each answer shapes the text anew. The answers
// depend only on the font, the device's resolution, the text and the box
// size (a box's position only moves its bounding rectangle), so they are
// kept per thread, up to a bound past which the cache starts again.
class TextMeasures {
public:
    TextMeasures(const QFont& font, const QString& fontKey, const QPaintDevice* device)
        : m_font(font),
          m_device(device),
          m_fontKey(fontKey),
          m_fontHash(qHash(fontKey)),
          m_dpiX(device ? device->logicalDpiX() : 0),
          m_dpiY(device ? device->logicalDpiY() : 0) {}

    int advance(const QString& text) {
        Value& v = lookup(Op::Advance, text, 0, 0, 0);
        if (!v.known) v.set(metrics().horizontalAdvance(text));
        return v.number;
    }

    QString elided(const QString& text, int width) {
        Value& v = lookup(Op::Elided, text, width, 0, 0);
        if (!v.known) v.set(metrics().elidedText(text, Qt::ElideRight, width));
        return v.text;
    }

    QRect boundingRect(const QRect& box, int flags, const QString& text) {
        Value& v = lookup(Op::Bounds, text, box.width(), box.height(), flags);
        if (!v.known)
            v.set(metrics().boundingRect(QRect(0, 0, box.width(), box.height()), flags, text));
        return v.rect.translated(box.topLeft());
    }

private:
    enum class Op : unsigned char { Advance, Elided, Bounds };
    struct Key {
        QString font;
        std::size_t fontHash;
        QString text;
        int dpiX, dpiY, width, height, flags;
        Op op;
        bool operator==(const Key&) const = default;
    };
    struct Hash {
        std::size_t operator()(const Key& k) const {
            std::size_t h = qHash(k.text, k.fontHash);
            for (int v : {k.dpiX, k.dpiY, k.width, k.height, k.flags, static_cast<int>(k.op)})
                h = h * 1000003u ^ static_cast<std::size_t>(static_cast<unsigned>(v));
            return h;
        }
    };
    struct Value {
        bool known = false;
        int number = 0;
        QRect rect;
        QString text;
        void set(int n) { number = n, known = true; }
        void set(const QRect& r) { rect = r, known = true; }
        void set(const QString& t) { text = t, known = true; }
    };
    static constexpr std::size_t kMaxEntries = 20000;

    Value& lookup(Op op, const QString& text, int width, int height, int flags) {
        thread_local std::unordered_map<Key, Value, Hash> cache;
        if (cache.size() >= kMaxEntries) cache.clear();
        return cache[Key{m_fontKey, m_fontHash, text, m_dpiX, m_dpiY, width, height, flags, op}];
    }

    const QFontMetrics& metrics() {
        if (!m_metrics) m_metrics.emplace(m_font, m_device);
        return *m_metrics;
    }

    const QFont& m_font;
    const QPaintDevice* m_device;
    const QString& m_fontKey;
    std::size_t m_fontHash;
    int m_dpiX, m_dpiY;
    std::optional<QFontMetrics> m_metrics;
};

// Selects the entry of a pen or brush table into the device context. An id
// the table does not hold leaves the context as it is and makes none (-1)
// current, but 0, the entry of no object, stays 0.
template <class Table, class Set>
void selectEntry(const Table& table, int id, int& current, QPainter* dc, Set set) {
    const auto it = table.find(id);
    if (it == table.end()) {
        current = id == 0 ? 0 : -1;
        return;
    }
    if (dc && it->second) set(*dc, *it->second);
    current = id;
}

}  // namespace

GDCPainter::GDCPainter(GDevice* device) : m_device(device) {
    m_brushes[-1] = QBrush(kDefaultGrey);
    m_brushes[0] = std::nullopt;
    m_pens[-1] = makePen(kDefaultGrey, false);
    m_pens[0] = std::nullopt;
    m_fonts[-1] = QFont();
    QPainter* dc = getDC();
    m_fonts[0] = dc ? dc->font() : QFont();
}

GDCPainter::~GDCPainter() {
    while (!m_brushes.empty())
        deleteBrush(m_brushes.begin()->first);
    while (!m_pens.empty())
        deletePen(m_pens.begin()->first);
    while (!m_fonts.empty())
        deleteFont(m_fonts.begin()->first);
}

QPainter* GDCPainter::getDC() const {
    auto* dcDevice = dynamic_cast<GDCDevice*>(m_device);
    return dcDevice ? dcDevice->getDC() : nullptr;
}

QPainter* GDCPainter::activeDC() const {
    QPainter* dc = getDC();
    return dc && dc->isActive() ? dc : nullptr;
}

bool GDCPainter::offSurface(QPainter* dc, int left, int top, int right, int bottom) const {
    // Only a quick rejection of what lies wholly outside the surface, so that
    // painting costs little for objects out of view; drawing stays the same.
    const QPaintDevice* surface = dc->device();
    if (!surface || dc->worldMatrixEnabled()) return false;
    return right < -1 || bottom < -1 || left > surface->width() + 1 || top > surface->height() + 1;
}

void GDCPainter::drawLine(const GPoint& from, const GPoint& to) {
    QPainter* dc = activeDC();
    if (!dc) return;
    if (offSurface(dc, std::min(from.x(), to.x()), std::min(from.y(), to.y()),
                   std::max(from.x(), to.x()), std::max(from.y(), to.y())))
        return;
    // As addLine, without its lists: a map draws a million of these a frame.
    const QPoint a(from.x(), from.y()), b(to.x(), to.y());
    if (a == b) return;
    const QPoint last = beforeEnd(a, b);
    if (last == a) {
        dc->drawPoints(&a, 1);
    } else {
        const QLine line(a, last);
        dc->drawLines(&line, 1);
    }
}

void GDCPainter::drawRectangle(const GPoint& topLeft, const GPoint& bottomRight, bool filled) {
    if (!filled || m_currentBrush == 0) {
        const int x1 = topLeft.x(), y1 = topLeft.y(), x2 = bottomRight.x(), y2 = bottomRight.y();
        drawPolyline(
            {GPoint(x1, y1), GPoint(x2, y1), GPoint(x2, y2), GPoint(x1, y2), GPoint(x1, y1)});
        return;
    }
    QPainter* dc = activeDC();
    if (!dc) return;
    const int left = std::min(topLeft.x(), bottomRight.x());
    const int right = std::max(topLeft.x(), bottomRight.x());
    const int top = std::min(topLeft.y(), bottomRight.y());
    const int bottom = std::max(topLeft.y(), bottomRight.y());
    if (right - left < 1 || bottom - top < 1) return;
    if (offSurface(dc, left, top, right, bottom)) return;
    // The pen's outline covers left .. right - 1, as the device context's
    // rectangle does.
    dc->drawRect(QRect(left, top, right - left - 1, bottom - top - 1));
}

void GDCPainter::drawEllipse(const GPoint& topLeft, const GPoint& bottomRight) {
    QPainter* dc = activeDC();
    if (!dc) return;
    const int left = std::min(topLeft.x(), bottomRight.x());
    const int right = std::max(topLeft.x(), bottomRight.x());
    const int top = std::min(topLeft.y(), bottomRight.y());
    const int bottom = std::max(topLeft.y(), bottomRight.y());
    if (right - left < 1 || bottom - top < 1) return;
    if (offSurface(dc, left, top, right, bottom)) return;
    // The outline covers left .. right - 1 and top .. bottom - 1: a quarter
    // pixel in from the box lands Qt's stroker on those pixels, and the clip
    // holds the few it would let through at the ends of flat ellipses.
    dc->save();
    dc->setClipRect(QRect(left, top, right - left, bottom - top), Qt::IntersectClip);
    dc->drawEllipse(QRectF(left + 0.25, top + 0.25, right - left - 0.5, bottom - top - 0.5));
    dc->restore();
}

void GDCPainter::drawPolygon(const GPointList& points) {
    if (m_currentBrush == 0) {
        drawPolyline(points);
        return;
    }
    QPainter* dc = activeDC();
    if (!dc || points.empty()) return;
    const QPolygon polygon = toPolygon(points);
    const QRect box = polygon.boundingRect();
    if (offSurface(dc, box.left(), box.top(), box.right(), box.bottom())) return;
    dc->drawPolygon(polygon);
}

void GDCPainter::drawPolyline(const GPointList& points) {
    QPainter* dc = activeDC();
    if (!dc || points.size() < 2) return;
    const QPolygon polygon = toPolygon(points);
    const QRect box = polygon.boundingRect();
    if (offSurface(dc, box.left(), box.top(), box.right(), box.bottom())) return;
    // Separate lines, each without its end point: only the last point of the
    // list stays undrawn, as in a device context.
    QVector<QLine> lines;
    QVector<QPoint> dots;
    lines.reserve(polygon.size() - 1);
    for (int i = 1; i < polygon.size(); ++i)
        addLine(polygon[i - 1], polygon[i], lines, dots);
    drawLinesAndPoints(dc, lines, dots);
}

void GDCPainter::drawText(const std::wstring& text, const GPoint& at, const GTextStyle& style) {
    QPainter* dc = activeDC();
    if (!dc) return;
    int left = at.x(), top = at.y();
    int right = at.x() + style.width, bottom = at.y() + style.height;

    // The background mode stays with the device context until changed.
    if (style.transparent) {
        dc->setBackgroundMode(Qt::TransparentMode);
    } else {
        dc->setBackgroundMode(Qt::OpaqueMode);
        dc->setBackground(QBrush(toQColor(style.background)));
    }
    // Boxes that start below or beside the surface are passed over before
    // the text is measured, which costs more than the drawing that follows.
    if (!(style.format & kNoClip) && !dc->worldMatrixEnabled() && dc->device()) {
        const int surfaceWidth = dc->device()->width(), surfaceHeight = dc->device()->height();
        if (top > surfaceHeight || (style.height != -1 && bottom < 0)) return;
        const bool leftAligned = !(style.format & (kCenter | kRight));
        if (style.width != -1
                ? (left > surfaceWidth || right < 0)
                : ((leftAligned && left > surfaceWidth) ||
                   ((style.format & kRight) && !(style.format & kCenter) && left < 0)))
            return;
    }
    const QString qtext = QString::fromStdWString(text);
    const QFont font = dc->font();
    TextMeasures measures(font, fontKey(font), dc->device());
    if (style.width == -1) {
        const int cx = measures.advance(qtext);
        right = left + cx;
        if (style.format & kRight) {
            left -= cx;
            right -= cx;
        }
        if (style.format & kCenter) {
            left -= cx / 2;
            right -= cx / 2;
        }
    }
    if (style.height == -1) {
        const QRect calc = measures.boundingRect(QRect(left, top, std::max(0, right - left), 0),
                                                 Qt::AlignLeft | Qt::AlignTop, qtext);
        bottom = top + calc.height();
    }
    if (right < left || bottom < top) return;
    const QRect box(left, top, right - left, bottom - top);
    const bool noClip = (style.format & kNoClip) != 0;
    if (!noClip && (box.isEmpty() || offSurface(dc, left, top, right, bottom))) return;

    const int flags = toQtFlags(style.format);
    QString shown = qtext;
    if ((style.format & kEndEllipsis) && measures.advance(qtext) > box.width())
        shown = measures.elided(qtext, box.width());
    if (dc->backgroundMode() == Qt::OpaqueMode) {
        QRect filled = measures.boundingRect(box, flags, shown);
        if (!noClip) filled &= box;
        dc->fillRect(filled, dc->background());
    }
    const QPen pen = dc->pen();
    const Qt::BGMode mode = dc->backgroundMode();
    dc->setBackgroundMode(Qt::TransparentMode);
    dc->setPen(QPen(kTextColor));
    dc->drawText(box, flags, shown);
    dc->setPen(pen);
    dc->setBackgroundMode(mode);
}

void GDCPainter::drawText(const char* text, const GPoint& at, const GTextStyle& style) {
    drawText(QyXml::toWideString(text ? text : ""), at, style);
}

void GDCPainter::drawLabel(const std::wstring& text, const GPoint& at, int width) {
    GTextStyle style;
    style.width = width;
    style.format = kEndEllipsis;
    style.background = GColor(234, 234, 234);
    drawText(text, at, style);
}

void GDCPainter::drawLabel(const char* text, const GPoint& at, int width) {
    drawLabel(QyXml::toWideString(text ? text : ""), at, width);
}

void GDCPainter::getTextExtent(const std::wstring& text, int fontId, GPoint& size) {
    int previous = -1;
    if (fontId != -1) previous = selectFont(fontId);
    QPainter* dc = getDC();
    const QFont font = dc                             ? dc->font()
                       : m_fonts.count(m_currentFont) ? m_fonts[m_currentFont]
                                                      : QFont();
    const QPaintDevice* device = dc ? dc->device() : nullptr;
    const QString qtext = QString::fromStdWString(text);
    size = GPoint(TextMeasures(font, fontKey(font), device).advance(qtext),
                  QFontMetrics(font, device).height());
    if (fontId != -1 && previous != -1) selectFont(previous);
}

void GDCPainter::getTextExtent(const char* text, int fontId, GPoint& size) {
    getTextExtent(QyXml::toWideString(text ? text : ""), fontId, size);
}

int GDCPainter::createPen(const GPenStyle& style, int id) {
    if (id != -1 && m_pens.count(id)) return id;
    if (id == -1) id = gpainterNewId(m_pens);
    m_pens[id] = makePen(toQColor(style.getColor()), style.isDotted());
    return id;
}

int GDCPainter::createPen(const GColor& color, int id) {
    return createPen(GPenStyle(color, false), id);
}

int GDCPainter::createBrush(const GColor& color, int id) {
    if (!color.isDefined()) return id;
    if (id != -1 && m_brushes.count(id)) return id;
    if (id == -1) id = gpainterNewId(m_brushes);
    m_brushes[id] = QBrush(toQColor(color));
    return id;
}

void GDCPainter::deletePen(int id) {
    m_pens.erase(id);
}

void GDCPainter::deleteBrush(int id) {
    m_brushes.erase(id);
}

void GDCPainter::selectPen(int id) {
    selectEntry(m_pens, id, m_currentPen, activeDC(),
                [](QPainter& dc, const QPen& pen) { dc.setPen(pen); });
}

void GDCPainter::selectBrush(int id) {
    selectEntry(m_brushes, id, m_currentBrush, activeDC(),
                [](QPainter& dc, const QBrush& brush) { dc.setBrush(brush); });
}

QFont GDCPainter::toQFont(const GFont& font) {
    QFont f;
    switch (font.getFamily()) {
        case GFont::ROMAN:
            f.setStyleHint(QFont::Serif);
            break;
        case GFont::SCRIPT:
            f.setStyleHint(QFont::Cursive);
            break;
        case GFont::SWISS:
            f.setStyleHint(QFont::SansSerif);
            break;
        case GFont::MODERN:
            f.setStyleHint(QFont::Monospace);
            break;
        case GFont::DECORATIVE:
            f.setStyleHint(QFont::Decorative);
            break;
        default:
            break;
    }
    if (!font.getFaceName().empty()) f.setFamily(QString::fromUtf8(font.getFaceName()));
    // A negative height is the character height, a positive one the cell
    // height; 0 keeps the default size.
    const int height = font.getHeight();
    if (height > 0)
        f.setPixelSize(height);
    else if (height < 0 && height > -100000)
        f.setPixelSize(-height);
    f.setWeight(font.isBold() ? QFont::Bold : QFont::Normal);
    f.setItalic(font.isItalic());
    f.setUnderline(font.isUnderline());
    f.setStrikeOut(font.isStrikeOut());
    return f;
}

int GDCPainter::createFont(const GFont& font, int id) {
    if (id != -1 && m_fonts.count(id)) return id;
    if (id == -1) id = gpainterNewId(m_fonts);
    m_fonts[id] = toQFont(font);
    if (id == m_fontInDC) m_fontDC = nullptr;
    return id;
}

void GDCPainter::deleteFont(int id) {
    // Entry 0 is a copy of the device context's own font, which stays.
    m_fonts.erase(id);
    if (id == m_fontInDC) m_fontDC = nullptr;
}

int GDCPainter::selectFont(int id) {
    const int previous = m_currentFont;
    auto it = m_fonts.find(id);
    if (it == m_fonts.end()) {
        m_currentFont = -1;
        return previous;
    }
    QPainter* dc = activeDC();
    // Setting a font on a QPainter resolves it anew each time; painting
    // selects the same font for every label. The font is set again when
    // anyone else (another painter, a new begin) has changed it since.
    if (dc && (dc != m_fontDC || id != m_fontInDC || !dc->font().isCopyOf(m_fontSet))) {
        dc->setFont(it->second);
        m_fontDC = dc;
        m_fontInDC = id;
        m_fontSet = dc->font();
    }
    m_currentFont = id;
    return previous;
}

const QString& GDCPainter::fontKey(const QFont& font) {
    // Working the key out takes longer than looking a measure up.
    if (!m_keyFont || !font.isCopyOf(*m_keyFont)) {
        m_keyFont = font;
        m_fontKey = font.key();
    }
    return m_fontKey;
}

void GDCPainter::setClip(const GRect& rect) {
    QPainter* dc = activeDC();
    if (!dc) return;
    if (rect.isEmpty()) {
        dc->setClipping(false);
        return;
    }
    const int left = std::min(rect.topLeft().x(), rect.bottomRight().x());
    const int right = std::max(rect.topLeft().x(), rect.bottomRight().x());
    const int top = std::min(rect.topLeft().y(), rect.bottomRight().y());
    const int bottom = std::max(rect.topLeft().y(), rect.bottomRight().y());
    // Right and bottom edges lie outside the region.
    dc->setClipRect(QRect(left, top, right - left, bottom - top));
}

void GDCPainter::saveImage(const char* path, int format) {
    if (m_device) m_device->saveImage(path, format);
}
