/*
 * Holds a workspace's databases, views, profiles and filters, and brings a stored workspace to
 * life through the application's callback. Activation opens the stored databases first, then
 * settles the active one, then refreshes the timeline caches, because these are remapped from the
 * group of open databases. The caches sit in one shared repository, keyed by view type and number
 * but not by workspace, so two workspaces with the same view number meet in the same cache.
 * Removing a filter and activating also reach into the current workspace, which need not be this
 * one.
 */
#include "kel/model/workspace.h"

#include <mutex>

#include "kel/model/dbgroup.h"
#include "kel/model/guictx.h"
#include "kel/model/kapp.h"
#include "kel/model/ovcache.h"
#include "kel/model/viewtype.h"
#include "kel/time/tslevel.h"
#include "qycore/qydate.h"
#include "qycore/qyio.h"
#include "qycore/qyxml.h"

// Writes both maps together. Clearing the databases leaves the unloaded flags behind, so an old
// flag under a reused id would otherwise apply to the new path.
void KelWorkspace::setDatabase(int id, const std::string& dbPath, bool unloadedFlag) {
    databases[id] = dbPath;
    unloaded[id] = unloadedFlag;
    modified = true;
}

// Adding an entry that exists reuses it: a timeline view gets the defaults below again, while
// properties not named here keep their values. The modified flag is not touched.
KelWorkspaceView& KelWorkspace::addView(const std::string& type, int number, bool build) {
    KelWorkspaceView& view = views[type][number];
    view.setName(type);
    view.setType(type);
    if (type != KelViewType::TIMELINE) return view;
    // Taken from the decade level because "tu" starts at DECADE below; the two defaults have to
    // change together.
    const int sf = GTimeScaleLevel::decadeLevel()->getMinSubDivisionWidth();
    view.setProperty("sort-criteria", QyValue("none"));
    view.setProperty("tu", QyValue(static_cast<int>(KelTimeUnit::DECADE)));
    view.setProperty("sf", QyValue(sf));
    view.setProperty("style", QyValue(1));
    for (const char* flag : {"grid", "cent", "label", "period", "cperiod"})
        view.setProperty(flag, QyValue(true));
    view.setProperty("calendar", QyValue("gregorian"));
    view.setProperty("font-lb", QyValue("----roman.arial+14+6"));
    view.setProperty("font-lbe", QyValue("*---roman.arial+14+6"));
    view.setProperty("font-tl", QyValue("----roman.elite+8+4"));
    view.setProperty("font-bg", QyValue("----roman.papyrus+14+8"));
    view.setProperty("rh", QyValue(20));
    KelOVCache& cache = KelOVCacheRepository::instance()->create(KelViewKey(type, number));
    if (build) {
        cache.remap(KelApplication::instance()->getDatabases());
    } else {
        // The rows of a view closed under this number may point at objects
        // deleted since; until the caller builds it, the view shows none.
        cache.clear();
    }
    return view;
}

// The type only selects the group the profile is stored in; the profile itself is typed as a
// timeline whatever the group. A profile already stored under the name keeps its properties.
KelWorkspaceView& KelWorkspace::addProfile(const std::string& type, const std::wstring& name) {
    KelWorkspaceView& profile = profiles[type][name];
    profile.setName(QyXml::toNarrowString(name));
    profile.setType(KelViewType::TIMELINE);
    modified = true;
    return profile;
}

// An absent type or name is no error, but the workspace counts as modified even then.
void KelWorkspace::removeProfile(const std::string& type, const std::wstring& name) {
    const auto it = profiles.find(type);
    if (it != profiles.end()) it->second.erase(name);
    modified = true;
}

KelOFilterHandle KelWorkspace::getFilterConst(const std::string& name) const {
    const auto it = filters.find(name);
    return it == filters.end() ? KelOFilterHandle() : it->second;
}

void KelWorkspace::setFilter(const std::string& name, const KelOFilterHandle& filter) {
    filters[name] = filter;
    modified = true;
}

// Works in two ways. With a database, this is that database's own workspace, and the timeline
// views to clear are those of the current workspace, matched by qualified name. Without one, the
// views are this workspace's own, matched by plain name, together with their caches.
void KelWorkspace::removeFilter(const std::string& name, const std::string& database) {
    filters.erase(name);
    if (!database.empty()) {
        // The views live in the current workspace and name the filter with
        // its database; a plain name there is another workspace's filter.
        const std::string used = QyXml::toNarrowString(
            makeQualifiedName(QyXml::toWideString(database), QyXml::toWideString(name)));
        KelWorkspace& current = KelGuiContext::instance()->getWorkspace();
        const auto evv = current.views.find(KelViewType::TIMELINE);
        if (evv != current.views.end()) {
            for (auto& [number, view] : evv->second) {
                if (view.getProperty("filter").getText() != used) continue;
                view.setProperty("filter", QyValue(""));
                current.modified = true;
            }
        }
        modified = true;
        return;
    }
    const auto evv = views.find(KelViewType::TIMELINE);
    if (evv != views.end()) {
        KelOVCacheRepository* repository = KelOVCacheRepository::instance();
        for (auto& [number, view] : evv->second) {
            // The cache reads its filter from the current workspace's entry;
            // the entry of this workspace is cleared too, so a workspace
            // that is not current keeps no dangling name either.
            const KelViewKey key(KelViewType::TIMELINE, number);
            // Asked first so that no cache is created just to look for a filter name in it.
            if (repository->contains(key)) {
                KelOVCache& cache = repository->create(key);
                if (cache.getFilterName() == name) cache.setFilterName("");
            }
            if (view.getProperty("filter").getText() == name)
                view.setProperty("filter", QyValue(""));
        }
    }
    modified = true;
}

void KelWorkspace::mergeFilters(const KelWorkspace& other) {
    for (const auto& [name, filter] : other.filters)
        filters[name] = filter;
}

// The path and the modified flag stay as well.
void KelWorkspace::clear() {
    databases.clear();
    views.clear();
    filters.clear();
}

void KelWorkspace::activate(AbstractKelApplicationCallback& callback) {
    KelWorkspace& current = KelGuiContext::instance()->getWorkspace();
    // The level comes from the current workspace, before the reset below. The lookup adds an empty
    // main view 0 if there is none, and the level is then WARNING.
    const std::string level = current.getViews()[KelViewType::MAIN][0]
                                  .getProperty("app.trace-level", QyValue("WARNING"))
                                  .getText();
    *QYIO::log() << QyDateTime(false) << ": "
                 << "TRACES LEVEL " << level << endl;
    // Set before the trace scope opens, so that the tracing of the activation itself already
    // follows the new level.
    QYIO::out()->setThreshold(levelFromName(level));
    QYIO::err()->setThreshold(levelFromName(level));

    QyTraceScope trace("KelWorkspace::activate", __FILE__, __LINE__, QyLevel::APP0);
    *QYIO::out() << "ACTIVATE WORKSPACE" << endl;
    callback.resetApplication();

    KelDatabaseGroup& group = KelApplication::instance()->getDatabases();
    int newActive = 0;
    int firstOpened = 0;
    for (const auto& [id, dbPath] : databases) {
        // A database with no stored flag is opened as loaded.
        const auto flag = unloaded.find(id);
        int result = 0;
        // The stored id is not passed on, so the opened database may get another. With stored ids
        // 1, 2, 3 opened as 4, 5, 6 and 2 stored as active, 5 becomes active; if the second leaves
        // no open id, 4 does, and if none opens, 0.
        const int opened = callback.openDatabase(dbPath, 0, &result,
                                                 flag != unloaded.end() && flag->second, false);
        // A database that did not open leaves no id among the open ones.
        if (opened != 0 && group.hasDatabase(static_cast<std::uint32_t>(opened))) {
            if (firstOpened == 0) firstOpened = opened;
            if (id == activeId) newActive = opened;
        }
    }
    // Without the stored one, the first database that opened is active.
    if (newActive == 0) newActive = firstOpened;
    setActiveDatabaseId(newActive);
    callback.activateDatabase(newActive);

    const auto evv = views.find(KelViewType::TIMELINE);
    if (evv != views.end()) {
        for (const auto& [number, view] : evv->second) {
            KelOVCache& cache =
                KelOVCacheRepository::instance()->create(KelViewKey(KelViewType::TIMELINE, number));
            // Runs before the remap, so that the rows are built with whatever the application has
            // set on the cache.
            callback.updateViewCache(cache);
            cache.remap(group);
        }
    }
    // Comes last, so that a modified mark set on the group by the openings above does not remain.
    group.clearModified();
}

void KelWorkspace::dump(QyOstream& out) const {
    out << *this;
}

QyOstream& operator<<(QyOstream& out, const KelWorkspace& workspace) {
    if (!out.isEnabled()) return out;
    // The mutex has to be recursive: the operator for each view, called below, locks it again on
    // the same thread. Holding it throughout keeps the block in one piece among writers that take
    // the same lock.
    std::lock_guard<std::recursive_mutex> lock(QYIO::mutex());
    out << "WORKSPACE ------------------------------" << endl;
    out << "path=" << workspace.getPath() << ", active_dbid=" << workspace.getActiveDatabaseId()
        << ", views: " << endl;
    for (const auto& [type, numbers] : workspace.getViews()) {
        for (const auto& [number, view] : numbers) {
            out << "[" << type << "][" << number << "]" << endl;
            out << view << endl;
        }
    }
    out << "filters: " << endl;
    for (const auto& [name, filter] : workspace.getFilters())
        out << name << endl;
    out << "----------------------------------------";
    return out;
}
