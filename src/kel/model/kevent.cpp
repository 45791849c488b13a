/*
 * Resolves the map positions of events and locations and picks the nearest of a set of collected
 * positions. An event has no coordinates of its own: it follows its LOC reference to a location,
 * which follows its GIS reference to a manifold in the database's GIS part. The lookups start from
 * the current group of open databases, so an object whose database is closed has no position. The
 * position index is filled by its caller, may be projected to screen coordinates, and is then
 * searched.
 */
#include "kel/model/kevent.h"

#include "kel/gis/gispainter.h"
#include "kel/model/dbgroup.h"
#include "kel/model/kapp.h"
#include "qycore/qyexcept.h"
#include "qycore/qyio.h"
#include "qycore/qyxml.h"

namespace {

// Marks the manifold that holds a location's own point: setPosition writes this label and
// positionManifold compares with it, so both must use the same text.
const wchar_t* const kPositionLabel = L"[position]";

KelDatabaseGroup& group() {
    return KelApplication::instance()->getDatabases();
}

// The database of an object's own identity; null when it is not open.
KelDatabaseInstance* databaseOf(const KelObject& object) {
    std::uint32_t dbid = object.getOid().getDbid();
    KelDatabaseGroup& databases = group();
    return databases.hasDatabase(dbid) ? &databases.getDatabase(dbid) : nullptr;
}

// The object's references of one reference kind in its own database.
std::list<const KelReference*> referencesOfKind(const KelObject& object, std::int32_t kind) {
    std::list<const KelReference*> out;
    const KelDatabaseInstance* db = databaseOf(object);
    if (!db) return out;
    for (const KelReference& ref : db->getReferences(object.getLid()))
        if (ref.getKind() == kind) out.push_back(&ref);
    return out;
}

}  // namespace

KelEvent::~KelEvent() = default;

// Resolves the whole chain and drops the point, so the answer cannot differ from that of
// getPosition.
bool KelEvent::hasPosition() const {
    GISPoint scratch;
    return getPosition(scratch);
}

bool KelEvent::getPosition(GISPoint& point) const {
    std::list<const KelReference*> locations = referencesOfKind(*this, KelReference::LOC);
    if (locations.size() != 1) return false;
    // Needs no null check: the one reference found above came from this database.
    const KelDatabaseInstance* db = databaseOf(*this);
    const KelLogicalLocation* location = db->getLocations().find(locations.front()->getId());
    if (!location->getOid().isSet()) return false;
    return location->getPosition(point);
}

KelLogicalLocation::~KelLogicalLocation() = default;

int KelLogicalLocation::getFeatureType() const {
    KelPropertyValue value;
    if (!getProperties().get("location.ftype", value)) return 0;
    return value.getConstValue().toInt();
}

void KelLogicalLocation::setFeatureType(int code) {
    getProperties().set("location.ftype", KelPropertyValue(QyValue(code), true, true, true), true);
}

// Looks only in the location's own database. Two GIS references give null even if one of them
// names a "[position]" manifold. The id is written only on success, and the returned pointer leads
// into the manifold map itself, so changes through it change the database.
GISManifold* KelLogicalLocation::positionManifold(std::uint32_t* id) const {
    std::list<const KelReference*> gisRefs = referencesOfKind(*this, KelReference::GIS);
    if (gisRefs.size() != 1) return nullptr;
    KelDatabaseInstance* db = databaseOf(*this);
    GISDbInstance::ManifoldMap& manifolds = db->getGis().getManifolds();
    auto it = manifolds.find(gisRefs.front()->getId());
    if (it == manifolds.end() || it->second.getLabel() != kPositionLabel) return nullptr;
    if (id) *id = it->first;
    return &it->second;
}

bool KelLogicalLocation::hasPosition() const {
    return positionManifold(nullptr) != nullptr;
}

bool KelLogicalLocation::getPosition(GISPoint& point) const {
    if (!hasPosition()) return false;
    GISManifold shapes;
    // Undefined bounds switch off the box test in getManifold, so the position is found wherever
    // it lies.
    getManifold(GISBounds(), shapes);
    GISBounds bounds;
    shapes.getBounds(bounds);
    // An empty "[position]" manifold has no point to give.
    if (!bounds.isDefined()) return false;
    point = bounds.getMin();
    return true;
}

void KelLogicalLocation::getManifold(const GISBounds& bounds, GISContainer& container) const {
    QyTraceScope trace("KelLogicalLocation::getManifold", __FILE__, __LINE__, QyLevel::INTERNAL1);
    int language = KelApplication::instance()->getCurrentLanguage();
    *QYIO::out() << "name=" << QyXml::wideToUtf8(getName(language, false)) << endl;
    KelDatabaseGroup& databases = group();
    for (const KelReference* ref : referencesOfKind(*this, KelReference::GIS)) {
        // A reference into a database that is not open is passed over like
        // a missing manifold.
        std::uint32_t dbid = databases.findDatabaseId(ref->getDbName());
        // The id 0 stands for a database name that is not among the open ones.
        if (dbid == 0) continue;
        GISDbInstance::ManifoldMap& manifolds = databases.getDatabase(dbid).getGis().getManifolds();
        auto it = manifolds.find(ref->getId());
        if (it == manifolds.end()) continue;
        GISManifold& manifold = it->second;
        GISBounds box;
        manifold.getBounds(box);
        // Once bounds are given, a manifold without a defined box is left out too, as it cannot be
        // shown to lie inside.
        if (bounds.isDefined() && !(box.isDefined() && box.intersects(bounds))) continue;
        *QYIO::out() << "add GIS object:" << QyXml::wideToUtf8(manifold.getLabel()) << endl;
        // A single point is drawn under the location's name. The label is set on the database's
        // own object, not on a copy, so it stays after the call.
        if (manifold.isSinglePoint() && !manifold.getItems().empty())
            if (GISObject* first = manifold.getItems().front().object())
                first->setLabel(getName(language, false));
        container.add(&manifold, false);
    }
}

// The level of the manifold and its first object is derived from the feature type, so set the
// feature type before the position.
std::uint32_t KelLogicalLocation::setPosition(const GISPoint& point) {
    KelDatabaseInstance* db = databaseOf(*this);
    if (!db) return 0;
    int level = gisCoverageCode(gisFeatureTypeText(getFeatureType()));
    std::uint32_t id = 0;
    GISManifold* manifold = positionManifold(&id);
    if (!manifold) {
        GISDbInstance& gis = db->getGis();
        id = gis.newManifoldId();
        GISManifold& created = gis.getManifold(id);
        created.setLabel(kPositionLabel);
        created.setLevel(level);
        // Passes true where getManifold passes false: the container takes over the label created
        // here. Until the caller adds a GIS reference to the returned id, positionManifold does
        // not find this manifold and another call would create a second one.
        created.add(new GISNodeLabel(point, level), true);
        gis.setModified();
        return id;
    }
    if (manifold->getItems().empty()) return 0;
    GISObject* first = manifold->getItems().front().object();
    if (auto* label = dynamic_cast<GISNodeLabel*>(first)) label->setPosition(point);
    if (first) first->setLevel(level);
    manifold->setLevel(level);
    db->getGis().setModified();
    return id;
}

KelPosition::~KelPosition() = default;

KelObject* KelPosition::getLocation() const {
    if (!location) qyThrowInt(0, "no location of the position");
    return location;
}

KelUIdent KelPosition::getLocationOid() const {
    return getLocation()->getOid();
}

// Leaves out the square root, so compare the result with a squared radius: offsets of 3 and 4 give
// 25. The unit is that of the stored points, degrees or, after project, screen units.
double KelPointPosition::squaredDistance(const GISPoint& p) const {
    double dlat = point.latitude() - p.latitude();
    double dlon = point.longitude() - p.longitude();
    return dlat * dlat + dlon * dlon;
}

// Overwrites the points in place, with y in the latitude and x in the longitude. Run it once per
// filling, since a second run would project screen values again; findNearest then needs its point
// and radius in screen units.
void KelPositionIndex::project(GISPainter& painter) {
    for (KelPointPosition& position : points) {
        const GISPoint& p = position.getPoint();
        position.setPoint(GISPoint(static_cast<double>(painter.latitudeToY(p.latitude())),
                                   static_cast<double>(painter.longitudeToX(p.longitude()))));
    }
}

const KelPointPosition& KelPositionIndex::findNearest(const GISPoint& point, double radius) const {
    const double limit = radius * radius;
    const KelPointPosition* best = nullptr;
    double bestDistance = -1.0;
    for (const KelPointPosition& position : points) {
        double d = position.squaredDistance(point);
        // Both comparisons are strict. With radius 5 the limit is 25, so a position at offsets 3
        // and 4 is not found, and of two equally near positions the earlier one stays.
        if (d < limit && (!best || d < bestDistance)) {
            best = &position;
            bestDistance = d;
        }
    }
    if (!best) qyThrowInt(0, "no position within the radius", radius);
    return *best;
}
