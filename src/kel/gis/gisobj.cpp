/*
 * Implements the points, boxes and shapes that a map draws one level at a time. A container passes
 * each draw, bounds or print call on to its items, and a walk guard stops the recursion when a
 * container is reached from within itself. Strings and labels hand their geometry to the
 * GISPainter, while a chain first joins its strings into one line. Ownership sits in the container
 * items: a copied container refers to the same objects without owning them, so the source must
 * outlive it unless it owned none.
 */
#include "kel/gis/gisobj.h"

#include <algorithm>
#include <cmath>
#include <ostream>

#include "kel/gis/gispainter.h"
#include "qycore/qyexcept.h"

// ---- GISPoint ----

GISPoint GISPoint::absDifference(const GISPoint& a, const GISPoint& b) {
    return GISPoint(std::fabs(a.m_latitude - b.m_latitude),
                    std::fabs(a.m_longitude - b.m_longitude));
}

GISPoint GISPoint::minimum(const GISPoint& a, const GISPoint& b) {
    return GISPoint(std::min(a.m_latitude, b.m_latitude), std::min(a.m_longitude, b.m_longitude));
}

GISPoint GISPoint::maximum(const GISPoint& a, const GISPoint& b) {
    return GISPoint(std::max(a.m_latitude, b.m_latitude), std::max(a.m_longitude, b.m_longitude));
}

// ---- GISBounds ----

GISBounds::GISBounds(const GISPoint& p1, const GISPoint& p2)
    : GISSegment(GISPoint::minimum(p1, p2), GISPoint::maximum(p1, p2)), m_empty(false) {}

bool GISBounds::contains(const GISPoint& p) const {
    return m_first.latitude() <= p.latitude() && p.latitude() <= m_second.latitude() &&
           m_first.longitude() <= p.longitude() && p.longitude() <= m_second.longitude();
}

bool GISBounds::intersects(const GISBounds& other) const {
    return other.m_first.longitude() <= m_second.longitude() &&
           other.m_second.longitude() >= m_first.longitude() &&
           other.m_first.latitude() <= m_second.latitude() &&
           other.m_second.latitude() >= m_first.latitude();
}

// An empty box holds the corners (0, 0), so it is skipped or replaced and not merged; merging it
// would pull the origin into the union.
void GISBounds::extend(const GISBounds& other) {
    if (other.m_empty) return;
    if (m_empty) {
        m_first = other.m_first;
        m_second = other.m_second;
    } else {
        m_first = GISPoint::minimum(m_first, other.m_first);
        m_second = GISPoint::maximum(m_second, other.m_second);
    }
    m_empty = false;
}

// Latitudes 10 to 14 have a span of 4 and the centre 14 - 2 = 12, so the new edges are 8 and 16.
// Both spans are read before a corner changes, since they are computed from the corners.
void GISBounds::doubleSize() {
    const double latSpan = getLatitudeSpan();
    const double lonSpan = getLongitudeSpan();
    const double cLat = m_second.latitude() - latSpan / 2;
    const double cLon = m_second.longitude() - lonSpan / 2;
    m_first = GISPoint(cLat - latSpan, cLon - lonSpan);
    m_second = GISPoint(cLat + latSpan, cLon + lonSpan);
}

// ---- GISObject ----

GISObject::~GISObject() = default;

// The result is a reference, so the empty text has to be a static that outlives the call.
const std::wstring& GISObject::getLabel() const {
    static const std::wstring empty;
    return empty;
}

std::ostream& GISObject::printBase(std::ostream& out, const std::string& indent) const {
    out.write(indent.data(), static_cast<std::streamsize>(indent.size()));
    out << "[GIS Object (" << m_id << ") ths=" << static_cast<const void*>(this)
        << ", kind=" << getKind() << "]";
    return out;
}

std::ostream& GISObject::print(std::ostream& out, const std::string& indent) const {
    return printBase(out, indent);
}

// ---- GISContainer ----

GISObject* GISContainer::Item::checkedObject() const {
    if (!m_object) qyThrowInt(0, "no object in the container item");
    return m_object;
}

bool GISContainer::Item::release() {
    const bool was = m_owned;
    m_owned = false;
    return was;
}

std::ostream& GISContainer::Item::print(std::ostream& out, const std::string& indent) const {
    out.write(indent.data(), static_cast<std::streamsize>(indent.size()));
    out << (m_owned ? "=>" : "->");
    if (m_object)
        m_object->print(out, indent);
    else
        out << "null";
    return out;
}

// The items are copied with their owned flags and then released, so one container alone deletes
// each object. The walking mark is not copied: a copy made during a walk of other starts unmarked
// and can be walked itself.
GISContainer::GISContainer(const GISContainer& other)
    : GISObject(other), m_items(other.m_items), m_layer(other.m_layer) {
    for (Item& item : m_items)
        item.release();
}

GISContainer& GISContainer::operator=(const GISContainer& other) {
    if (this == &other) return *this;
    // Copy first: other may be held by one of our own items.
    ItemList items = other.m_items;
    for (Item& item : items)
        item.release();
    // The layer and the base part with its id are also taken before clear, because clear may
    // delete other when one of our owned items holds it.
    const int layer = other.m_layer;
    GISObject::operator=(other);
    clear();
    m_items = std::move(items);
    m_layer = layer;
    return *this;
}

GISContainer::~GISContainer() {
    GISContainer::clear();
}

void GISContainer::clear() {
    // The list is emptied before the first delete, so a destructor that looks at this container
    // finds no item that is already gone.
    ItemList items;
    items.swap(m_items);
    for (Item& item : items)
        if (item.isOwned()) delete item.object();
}

void GISContainer::add(GISObject* object, bool owned) {
    m_items.emplace_back(object, owned);
}

// Kind and id are compared together, since objects of different kinds may share an id. Items
// without an object are passed over, and containers among the items are not searched inside.
GISObject* GISContainer::find(std::uint32_t id, int kind) const {
    for (const Item& item : m_items) {
        GISObject* o = item.object();
        if (o && o->getId() == id && o->getKind() == kind) return o;
    }
    return nullptr;
}

void GISContainer::draw(GISPainter& painter, int level, const GISBounds* view) const {
    if (m_layer != -1 && m_layer != level) return;
    WalkGuard guard(*this);
    if (!guard.entered) return;
    // Ends the level bound on leaving the scope, also when checkedObject throws for an empty item
    // or a shape throws while drawing. Without it the painter would go on treating later strings
    // as bound to one level. A layer of -1 tells the painter nothing.
    struct Bound {
        GISPainter& painter;
        bool bound;
        ~Bound() {
            if (bound) painter.endLevelBound();
        }
    } bound{painter, m_layer != -1};
    if (bound.bound) painter.beginLevelBound();
    for (const Item& item : m_items)
        item.checkedObject()->draw(painter, level, view);
}

void GISContainer::getBounds(GISBounds& out) const {
    out = GISBounds();
    WalkGuard guard(*this);
    if (!guard.entered) return;
    for (const Item& item : m_items) {
        if (!item.object()) continue;
        // The box is new for each item because GISNodeLabel::getBounds extends what it is given. A
        // container reached again during its own walk returns an empty box, which extend ignores.
        GISBounds box;
        item.object()->getBounds(box);
        out.extend(box);
    }
}

bool GISContainer::isSinglePoint() const {
    if (m_items.size() != 1 || !m_items.front().object()) return false;
    WalkGuard guard(*this);
    return guard.entered && m_items.front().object()->isSinglePoint();
}

std::ostream& GISContainer::print(std::ostream& out, const std::string& indent) const {
    out.write(indent.data(), static_cast<std::streamsize>(indent.size()));
    out << "[GIS Container: ";
    printBase(out, indent);
    out << " layer=" << m_layer << ", #" << m_items.size();
    WalkGuard guard(*this);
    if (guard.entered) {
        const std::string inner = indent + "  ";
        for (const Item& item : m_items) {
            out << '\n';
            item.print(out, inner);
        }
    }
    out << "]";
    return out;
}

// ---- GISChain ----

void GISChain::draw(GISPainter& painter, int /*level*/, const GISBounds* /*view*/) const {
    GISPointList points;
    GISPoint end;
    bool first = true;
    for (const Item& item : getItems()) {
        const GISObject* o = item.checkedObject();
        // Only line strings take part in the joined line.
        if (o->getKind() != GIS_STRING) continue;
        const auto* s = dynamic_cast<const GISString*>(o);
        if (!s) continue;
        const GISPointList& sp = s->getPoints();
        // An empty string has no end to join at; the chain goes on from the
        // end of the string before it.
        if (sp.empty()) continue;
        // A string whose last point equals the current end is added backwards: after (1,1)-(2,2),
        // the string (3,3)-(2,2) goes in as (2,2), (3,3) and the end becomes (3,3). Other strings
        // go in as stored, so a gap is bridged by a straight line. The comparison is exact, and
        // the first string is not turned.
        if (!first && s->lastPoint() == end) {
            points.insert(points.end(), sp.rbegin(), sp.rend());
            end = s->firstPoint();
        } else {
            points.insert(points.end(), sp.begin(), sp.end());
            end = s->lastPoint();
        }
        first = false;
    }
    if (points.empty()) return;
    // A line that ends where it began is a ring, and the chain's own level then serves as the area
    // colour; the default -1 means no colour.
    if (points.front() == points.back())
        painter.drawPolygon(points, getLevel());
    else
        painter.drawPolyline(points);
}

// ---- GISString ----

namespace {
const GISPoint& originPoint() {
    static const GISPoint origin;
    return origin;
}
}  // namespace

void GISString::draw(GISPainter& painter, int level, const GISBounds* /*view*/) const {
    // One point makes no segment, and n points make n - 1. The painter is asked before the loop,
    // so a pass that will be drawn over costs nothing per point.
    if (m_points.size() < 2 || painter.coveredLater(level)) return;
    for (std::size_t i = 1; i < m_points.size(); ++i)
        painter.drawSegment(GISSegment(m_points[i - 1], m_points[i]));
}

void GISString::getBounds(GISBounds& out) const {
    out = GISBounds();
    if (m_points.empty()) return;
    // One pass for the corners is much cheaper than a box per point.
    GISPoint lo = m_points.front(), hi = m_points.front();
    for (const GISPoint& p : m_points) {
        lo = GISPoint::minimum(lo, p);
        hi = GISPoint::maximum(hi, p);
    }
    out = GISBounds(lo, hi);
}

void GISString::copyPoints(GISPointList& out, bool clearFirst) const {
    if (clearFirst) out.clear();
    out.insert(out.end(), m_points.begin(), m_points.end());
}

const GISPoint& GISString::firstPoint() const {
    return m_points.empty() ? originPoint() : m_points.front();
}

const GISPoint& GISString::lastPoint() const {
    return m_points.empty() ? originPoint() : m_points.back();
}

// ---- GISText, GISNodeLabel ----

void GISText::getBounds(GISBounds& out) const {
    out = GISBounds(m_position, m_position);
}

void GISNodeLabel::draw(GISPainter& painter, int level, const GISBounds* /*view*/) const {
    if (level != m_level) return;
    painter.drawNodeLabel(GISText(m_position, m_label), 0);
}

// Unlike the other shapes, this one adds its point to the box it is given and does not replace it,
// so a caller who wants the label alone must pass an empty box.
void GISNodeLabel::getBounds(GISBounds& out) const {
    out.extend(GISBounds(m_position, m_position));
}

// ---- coverage codes ----

namespace {
// The position in this table is the coverage code, and the two functions below rely on its six
// entries and their order.
const char* const kCoverage[] = {"PO", "HS", "HY", "RD", "RR", "PP"};
}

int gisCoverageCode(const std::string& text) {
    for (int i = 0; i < 6; ++i)
        if (text == kCoverage[i]) return i;
    return 0;
}

std::string gisCoverageText(int code) {
    if (code < 0 || code > 5) return std::string();
    return kCoverage[code];
}

// These numbers are not coverage codes: feature type 3 gives "HS", whose coverage code is 1. Go
// through the text to get from one to the other.
std::string gisFeatureTypeText(int featureType) {
    switch (featureType) {
        case 2:
            // Hydrographical, as the shipped definitions label it: "PY" is
            // no coverage code and drew water in the land style.
            return "HY";
        case 3:
            return "HS";
        case 4:
            return "RD";
        case 5:
            return "RR";
        case 6:
            return "PP";
        default:
            return std::string();
    }
}

std::ostream& printGisKinds(std::ostream& out) {
    return out << "0: NONE, 1: TEXT, 2: CHAIN(RU), 3: RING, 4: STRING(LS), 5: NODE(NE), "
                  "6: NODE LABEL(NL), 7: MANIFOLD(MF)";
}
