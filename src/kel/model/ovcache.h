// The event cache of one view (the rows of the top-level objects of every
// open database that pass the view's filter, and its periods) and the
// process-wide repository of the caches by view key.
#pragma once

#include <cstdint>
#include <list>
#include <map>
#include <string>

#include "kel/model/kident.h"
#include "kel/time/ktime.h"

class AbstractKelFilter;
class KelDatabaseGroup;
class KelObject;
class KelWorkspaceView;
class QyOstream;

// A view type ("evv", "gev", "htv", "giv", ...) and a view number.
struct KelViewKey {
    std::string type;
    int number = 0;

    KelViewKey() = default;
    KelViewKey(const std::string& type, int number) : type(type), number(number) {}
    bool operator<(const KelViewKey& o) const {
        return type != o.type ? type < o.type : number < o.number;
    }
    bool operator==(const KelViewKey& o) const { return type == o.type && number == o.number; }
};

// The settings of a cache live in its view entry of the current workspace.
class KelOVCache {
public:
    using ObjectMap = std::map<int, KelObject*>;
    using RowMap = std::map<KelUIdent, int>;
    using PeriodMap = std::map<KelTime, std::list<KelObject*>>;

    KelOVCache() { reset(); }
    // Copies only the key.
    KelOVCache(const KelOVCache& other) : viewKey(other.viewKey) { reset(); }
    KelOVCache& operator=(const KelOVCache&) = delete;

    const KelViewKey& getViewKey() const { return viewKey; }
    void setViewKey(const KelViewKey& key);
    void reset();
    void clear();
    // Rebuilds the rows and periods from the open databases.
    void remap(KelDatabaseGroup& group);

    ObjectMap& getObjects() { return objs; }
    const ObjectMap& getObjects() const { return objs; }
    const RowMap& getRows() const { return oids; }
    PeriodMap& getPeriods() { return periods; }
    bool addPeriod(KelObject* object);
    int nextRow() const { return objs.empty() ? 1 : objs.rbegin()->first + 1; }

    void setWindowSize(int width, int height) {
        wsz = width;
        hsz = height;
    }
    int getWindowWidth() const { return wsz; }
    int getWindowHeight() const { return hsz; }
    int getFirstRow() const { return firstRow; }

    // The view entry of the key in the current workspace (created when absent).
    KelWorkspaceView& getViewEntry() const;
    std::string getFilterName() const;
    void setFilterName(const std::string& name);
    // The filter that "filter" names ("name" in the current workspace,
    // "name (database)" in that open database's own); null when none.
    AbstractKelFilter* getFilter() const;

private:
    KelViewKey viewKey;
    ObjectMap objs;
    RowMap oids;
    int wsz = -1;
    int hsz = -1;
    int firstRow = 0;
    PeriodMap periods;
    std::map<KelUIdent, KelObject*> periodIndex;
};

class KelOVCacheRepository {
public:
    static KelOVCacheRepository* instance();
    static void deleteInstance();
    // True once instance() made the repository.
    static bool exists() { return s_instance != nullptr; }

    // The cache of the key, created and given the key when absent.
    KelOVCache& create(const KelViewKey& key);
    // The cache of the key, or a shared empty cache; nothing is inserted.
    KelOVCache& get(const KelViewKey& key);
    bool contains(const KelViewKey& key) const { return caches.count(key) != 0; }
    // Empties every cache; with removeCaches also drops them.
    void clear(bool removeCaches);

private:
    KelOVCacheRepository() = default;
    std::map<KelViewKey, KelOVCache> caches;
    static KelOVCacheRepository* s_instance;
};
