// The locations of one database, owned, by id.
#pragma once

#include <cstdint>
#include <map>

#include "kel/model/kevent.h"
#include "kel/gis/ksubdb.h"

class GISBounds;
class QyOstream;

// Not copyable: it owns its locations.
class KelLocationDatabase : public KelSubDatabase {
public:
    using LocationMap = std::map<std::uint32_t, KelLogicalLocation*>;

    explicit KelLocationDatabase(std::uint32_t dbid = 0) : dbid(dbid) {}
    KelLocationDatabase(const KelLocationDatabase&) = delete;
    KelLocationDatabase& operator=(const KelLocationDatabase&) = delete;
    ~KelLocationDatabase() override;

    // Takes ownership; a location without id gets (dbid, LOCATION, next id).
    // A location stored before under the same id is deleted. 0 for null.
    std::uint32_t add(KelLogicalLocation* location);
    // Numbers the given location the same way and stores a copy.
    std::uint32_t addCopy(KelLogicalLocation& location);
    bool remove(std::uint32_t id);
    void modify(std::uint32_t id, const KelLogicalLocation& location);
    // The stored location or, for an absent id, an empty location: the
    // constant form hands out the shared one, which cannot be changed; the
    // other form a scratch one that is emptied again at every lookup.
    const KelLogicalLocation* find(std::uint32_t id) const;
    KelLogicalLocation* find(std::uint32_t id);
    LocationMap& getLocations() { return locations; }
    const LocationMap& getLocations() const { return locations; }
    std::uint32_t getDbid() const { return dbid; }
    std::uint32_t nextId() const { return kelNextFreeId(locations); }
    void collectPositions(KelPositionIndex& index, const GISBounds& bounds) const;
    // Deletes every location.
    void clear();

private:
    LocationMap locations;
    std::uint32_t dbid;
    KelLogicalLocation absent;
};

QyOstream& operator<<(QyOstream& out, const KelLocationDatabase& store);
