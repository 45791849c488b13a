// GISDbInstance: the geographic data of one database, or a stand-alone
// geographic position database.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <map>
#include <string>

#include "kel/gis/gisobj.h"
#include "kel/gis/ksubdb.h"

class QyOstream;

class GISDbInstance : public KelSubDatabase {
public:
    using ManifoldMap = std::map<std::uint32_t, GISManifold>;

    GISDbInstance() = default;
    GISDbInstance(const GISDbInstance&) = delete;
    GISDbInstance& operator=(const GISDbInstance&) = delete;
    ~GISDbInstance() override;

    // Adds the "gis" element of the file to what the instance holds. On a
    // failed reading the instance is left as it was.
    bool read(const std::string& path);

    ManifoldMap& getManifolds() { return m_manifolds; }
    const ManifoldMap& getManifolds() const { return m_manifolds; }
    // The manifold of the id; an absent id first gets an empty one.
    GISManifold& getManifold(const std::uint32_t& id) { return m_manifolds[id]; }
    // The greatest id plus 1 (1 when there is none), with an empty manifold.
    std::uint32_t newManifoldId();
    // Appends the object to the container, owned.
    void addObject(GISObject* object) { m_container.add(object, true); }
    GISContainer& getContainer() { return m_container; }
    const GISContainer& getContainer() const { return m_container; }
    std::uint32_t getLastId() const { return m_lastId; }
    void setLastId(const std::uint32_t& id) { m_lastId = id; }
    // Deletes the manifolds and then every top-level object; the last id and
    // the modified flag stay.
    void clear();
    void dump(QyOstream& os) const;
    // Moves every object and manifold of other into this instance, after
    // what it holds, as a reading into this instance would add them.
    void takeContent(GISDbInstance& other);

private:
    ManifoldMap m_manifolds;
    GISContainer m_container;
    std::uint32_t m_lastId = 1;
};

std::ostream& operator<<(std::ostream& out, const GISDbInstance& gis);
