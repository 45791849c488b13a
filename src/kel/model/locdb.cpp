/*
 * Keeps the locations of one database in a map from id to heap object and frees them on
 * replacement, removal and destruction. Both add forms end in the same map slot, so an id has one
 * owned object at most. The changes made by add, remove, modify and clear mark the store modified,
 * while remove and modify leave it untouched when the id is absent.
 */
#include "kel/model/locdb.h"

#include "qycore/qyio.h"

namespace {

const KelLogicalLocation& emptyLocation() {
    static const KelLogicalLocation empty;
    return empty;
}

}  // namespace

KelLocationDatabase::~KelLocationDatabase() {
    for (auto& [id, location] : locations)
        delete location;
}

std::uint32_t KelLocationDatabase::add(KelLogicalLocation* location) {
    if (!location) return 0;
    if (!location->getOid().isSet())
        location->setOid(KelUIdent(dbid, KelLIdent(nextId(), KelObjectKind::LOCATION)));
    std::uint32_t id = location->getOid().getId();
    KelLogicalLocation*& slot = locations[id];
    // A new id leaves the slot null, which delete accepts. Adding the stored pointer again must
    // not free it, or the map would keep a dangling pointer.
    if (slot != location) delete slot;
    slot = location;
    setModified();
    return id;
}

// The id is written into the caller's object before the copy is made, so both carry it and add
// finds it set.
std::uint32_t KelLocationDatabase::addCopy(KelLogicalLocation& location) {
    if (!location.getOid().isSet())
        location.setOid(KelUIdent(dbid, KelLIdent(nextId(), KelObjectKind::LOCATION)));
    return add(new KelLogicalLocation(location));
}

bool KelLocationDatabase::remove(std::uint32_t id) {
    auto it = locations.find(id);
    if (it == locations.end()) return false;
    delete it->second;
    locations.erase(it);
    setModified();
    return true;
}

void KelLocationDatabase::modify(std::uint32_t id, const KelLogicalLocation& location) {
    auto it = locations.find(id);
    if (it == locations.end()) return;
    *it->second = location;
    setModified();
}

const KelLogicalLocation* KelLocationDatabase::find(std::uint32_t id) const {
    auto it = locations.find(id);
    return it != locations.end() ? it->second : &emptyLocation();
}

KelLogicalLocation* KelLocationDatabase::find(std::uint32_t id) {
    auto it = locations.find(id);
    if (it != locations.end()) return it->second;
    absent = emptyLocation();
    return &absent;
}

void KelLocationDatabase::collectPositions(KelPositionIndex& index, const GISBounds& bounds) const {
    for (const auto& [id, location] : locations) {
        GISPoint point;
        // The bounds are tested only after getPosition succeeds, so a location without a position
        // is skipped and its point is not read.
        if (location->getPosition(point) && bounds.contains(point))
            index.add(KelPointPosition(location, point));
    }
}

void KelLocationDatabase::clear() {
    for (auto& [id, location] : locations)
        delete location;
    locations.clear();
    setModified();
}

QyOstream& operator<<(QyOstream& out, const KelLocationDatabase& store) {
    if (!out.isEnabled()) return out;
    out << "Location database: db id=" << store.getDbid() << endl;
    out << "Locations sz=" << store.getLocations().size() << endl;
    for (const auto& [id, location] : store.getLocations())
        out << "id=" << id << "," << *location << endl;
    return out;
}
