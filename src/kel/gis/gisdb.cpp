/*
 * Keeps geographic data as a top-level container and a map of manifolds by id, whose items may
 * point at objects the container owns. A reading fills a second instance and moves its content
 * here only on success. The move hands over the object pointers themselves, so references between
 * manifolds and container stay valid.
 */
#include "kel/gis/gisdb.h"

#include <ostream>

#include "kel/gis/gisxml.h"
#include "qycore/messenger.h"
#include "qycore/qyio.h"
#include "qycore/qyxml.h"

GISDbInstance::~GISDbInstance() = default;

bool GISDbInstance::read(const std::string& path) {
    QyTraceScope trace("GISDbInstance::read", __FILE__, __LINE__, QyLevel::INTERNAL0);
    // Read into a fresh instance first, so that a file that fails half-way
    // leaves nothing behind that a later save would write out.
    GISDbInstance fresh;
    // A file without a gis element sets no id, so this copy keeps the present one from falling
    // back to 1.
    fresh.m_lastId = m_lastId;
    GISHandlerFactory factory;
    if (!QyXml::parseFile(path, &fresh, factory, 0, true)) {
        if (const std::string why = QyXml::missingReason(path); !why.empty())
            KelMessenger::instance()->error("Cannot open the geographic file " + path + ": " + why);
        return false;
    }
    m_lastId = fresh.m_lastId;
    takeContent(fresh);
    return true;
}

// Each item gives up ownership before its pointer is added here, so clearing other deletes nothing
// that moved. For an id held on both sides the items are appended, while the label and level of
// other win.
void GISDbInstance::takeContent(GISDbInstance& other) {
    for (auto& [id, from] : other.m_manifolds) {
        GISManifold& to = m_manifolds[id];
        to.setId(from.getId());
        to.setLabel(from.getLabel());
        to.setLevel(from.getLevel());
        for (GISContainer::Item& item : from.getItems()) {
            const bool owned = item.release();
            to.add(item.object(), owned);
        }
    }
    other.m_manifolds.clear();
    for (GISContainer::Item& item : other.m_container.getItems()) {
        const bool owned = item.release();
        m_container.add(item.object(), owned);
    }
    other.m_container.clear();
}

std::uint32_t GISDbInstance::newManifoldId() {
    // The map is sorted, so the last key is the greatest: ids 2 and 7 give 8. After 4294967295 the
    // sum wraps to 0.
    std::uint32_t id = m_manifolds.empty() ? 1 : m_manifolds.rbegin()->first + 1;
    if (id == 0) {
        // A file took the greatest id: take the first free one instead.
        id = 1;
        while (m_manifolds.count(id))
            ++id;
    }
    m_manifolds[id];
    return id;
}

void GISDbInstance::clear() {
    m_manifolds.clear();
    m_container.clear();
}

std::ostream& operator<<(std::ostream& out, const GISDbInstance& gis) {
    printGisKinds(out) << '\n';
    out << "[GIS Database (" << gis.getLastId() << ")]" << '\n';
    out << "-- Container:" << '\n';
    gis.getContainer().print(out, std::string()) << '\n';
    out << "-- Manifolds:" << '\n';
    for (const auto& [id, manifold] : gis.getManifolds()) {
        out << "MF" << id << ": ";
        manifold.print(out, std::string()) << '\n';
    }
    return out;
}

void GISDbInstance::dump(QyOstream& os) const {
    if (!os.isEnabled()) return;
    std::lock_guard<std::recursive_mutex> lock(QYIO::mutex());
    os.getStream() << *this;
}
