#include "kel/model/ovcache.h"

#include "kel/model/dbgroup.h"
#include "kel/model/guictx.h"
#include "kel/model/kapp.h"
#include "qycore/qyio.h"
#include "qycore/qyxml.h"

void KelOVCache::setViewKey(const KelViewKey& key) {
    viewKey = key;
    reset();
}

void KelOVCache::reset() {
    wsz = -1;
    hsz = -1;
    firstRow = 0;
}

void KelOVCache::clear() {
    firstRow = 0;
    objs.clear();
    oids.clear();
    periods.clear();
    periodIndex.clear();
}

KelWorkspaceView& KelOVCache::getViewEntry() const {
    return KelGuiContext::instance()->getWorkspace().getViews()[viewKey.type][viewKey.number];
}

std::string KelOVCache::getFilterName() const {
    return getViewEntry().getProperty("filter").getText();
}

void KelOVCache::setFilterName(const std::string& name) {
    getViewEntry().setProperty("filter", QyValue(name));
}

AbstractKelFilter* KelOVCache::getFilter() const {
    std::wstring qualifier, name;
    splitQualifiedName(QyXml::toWideString(getFilterName()), qualifier, name);
    const std::string filterName = QyXml::toNarrowString(name);
    if (qualifier.empty())
        return KelGuiContext::instance()->getWorkspace().getFilterConst(filterName).get();
    KelDatabaseGroup& group = KelApplication::instance()->getDatabases();
    const std::uint32_t dbid = group.findDatabaseId(QyXml::toNarrowString(qualifier));
    if (dbid == 0) return nullptr;
    return group.getDatabase(dbid).getWorkspace().getFilterConst(filterName).get();
}

bool KelOVCache::addPeriod(KelObject* object) {
    if (!object || periodIndex.count(object->getOid())) return false;
    periods[object->getWhen().getFirst()].push_back(object);
    periodIndex[object->getOid()] = object;
    return true;
}

void KelOVCache::remap(KelDatabaseGroup& group) {
    QyTraceScope trace("KelOVCache::remap", __FILE__, __LINE__, QyLevel::INTERNAL1);
    clear();
    AbstractKelFilter* filter = getFilter();
    std::map<KelUIdent, KelObject*> candidates;
    auto isPeriod = [](const KelObject& object) {
        KelPropertyValue value;
        return object.getPropertySet().get("period", value) &&
               value.getConstValue() == QyValue("true");
    };
    for (auto& [dbid, db] : group.getDatabaseMap()) {
        for (auto& [id, event] : db.getEvents()) {
            if (!event) continue;
            if (isPeriod(*event)) {
                if (event->getWhen().isDefined()) addPeriod(event);
            } else if (event->isTopLevel() && (!filter || filter->accept(event, false))) {
                candidates[event->getOid()] = event;
            }
        }
        const auto classes = db.getClasses().find(3);
        if (classes == db.getClasses().end()) continue;
        for (auto& [id, person] : classes->second.getObjectMap()) {
            if (person && person->isTopLevel() && (!filter || filter->accept(person, false)))
                candidates[person->getOid()] = person;
        }
    }
    // Rows in identity order; the sorted orders come with the view settings.
    int row = 1;
    for (auto& [uid, object] : candidates) {
        objs[row] = object;
        oids[uid] = row;
        ++row;
    }
}

// ---------------------------------------------------------------------------

KelOVCacheRepository* KelOVCacheRepository::s_instance = nullptr;

KelOVCacheRepository* KelOVCacheRepository::instance() {
    if (!s_instance) s_instance = new KelOVCacheRepository();
    return s_instance;
}

void KelOVCacheRepository::deleteInstance() {
    if (!s_instance) return;
    s_instance->clear(true);
    delete s_instance;
    s_instance = nullptr;
}

KelOVCache& KelOVCacheRepository::create(const KelViewKey& key) {
    QyTraceScope trace("KelOVCacheRepository::create", __FILE__, __LINE__, QyLevel::INTERNAL1);
    auto it = caches.find(key);
    if (it != caches.end()) return it->second;
    KelOVCache& cache = caches[key];
    cache.setViewKey(key);
    return cache;
}

KelOVCache& KelOVCacheRepository::get(const KelViewKey& key) {
    auto it = caches.find(key);
    if (it != caches.end()) return it->second;
    static KelOVCache empty;
    return empty;
}

void KelOVCacheRepository::clear(bool removeCaches) {
    QyTraceScope trace("KelOVCacheRepository::clear", __FILE__, __LINE__, QyLevel::INTERNAL1);
    for (auto& [key, cache] : caches)
        cache.clear();
    if (removeCaches) caches.clear();
}
