/*
 * Creates views on demand, caches them by tag and tracks which folders hold which entry. A request
 * looks in the cache first, then either loads a user or filter view from its file or asks a
 * registered factory for a physical one. Changes to entries are passed to the cached views, while
 * removal goes through the index straight to the folders concerned. Methods that hold the
 * framework lock call others that take it again, and folders call back into the index meanwhile,
 * so the lock must allow re-entry by the same thread.
 */
#include "noxcore/framework/viewman.h"

#include "noxcore/framework/fview.h"
#include "noxcore/framework/fwtrace.h"
#include "noxcore/framework/pdir.h"
#include "noxcore/framework/pdirs.h"
#include "noxcore/framework/uview.h"
#include "noxcore/framework/xentry.h"
#include "noxcore/framework/nox.h"
#include "noxcore/noxenv.h"
#include "noxcore/noxthread.h"
#include "qycore/qyexcept.h"

#include <algorithm>
#include <atomic>
#include <fstream>
#include <ostream>

namespace {

// The framework's lock: the physical directories report under it from their
// update and notification threads.
constexpr int LOCK_KEY = 10;

// The manager now being destroyed, or null. It is atomic because reporting reads it without taking
// the lock.
std::atomic<NoxViewManager*> s_closing{nullptr};

// The default arguments are evaluated where notIn is called, so the error line names the caller's
// position and not this one.
void notIn(const char* file = __builtin_FILE(), long line = __builtin_LINE()) {
    NoxErrorLine(file, line) << "Not in.";
}

}  // namespace

// ------------------------------------------------------------ entry index

void NoxViewManagerImpl::addToFolder(NoxXEntry* entry, NoxViewFolder* folder) {
    // The first record of an entry creates its list. Duplicates are not filtered: a folder added
    // twice has two records and must be removed twice.
    m_records[entry].push_back(folder);
}

void NoxViewManagerImpl::removeFromFolder(NoxXEntry* entry, NoxViewFolder* folder) {
    const auto it = m_records.find(entry);
    if (it == m_records.end()) {
        notIn();
        return;
    }
    if (!forget(entry, folder)) notIn();
}

// Drops the first matching record only. The quiet form serves callers for whom a missing record is
// normal; removeFromFolder adds the error line.
bool NoxViewManagerImpl::forget(NoxXEntry* entry, NoxViewFolder* folder) {
    const auto it = m_records.find(entry);
    if (it == m_records.end()) return false;
    std::vector<NoxViewFolder*>& folders = it->second;
    const auto f = std::find(folders.begin(), folders.end(), folder);
    if (f == folders.end()) return false;
    folders.erase(f);
    // An entry without folders has no list at all. removeFromAllFolders relies on this when it
    // takes front() without a test, and size() counts correctly because of it.
    if (folders.empty()) m_records.erase(it);
    return true;
}

void NoxViewManagerImpl::removeFromAllFolders(NoxXEntry* entry) {
    QyTraceScope scope("NoxViewManagerImpl::removeFromAllFolders", __FILE__, __LINE__,
                       QyLevel::INTERNAL1);
    auto it = m_records.find(entry);
    if (it == m_records.end()) {
        notIn();
        return;
    }
    // Each round asks the first folder to give up the entry, and the folder may report back and
    // change this very list. With folders A and B, before is 2: if A's report leaves 1 record, the
    // next round takes B; if 2 are still there, A's record is erased here.
    while (it != m_records.end()) {
        NoxViewFolder* folder = it->second.front();
        const std::size_t before = it->second.size();
        folder->removeEntry(entry, false);
        // The callback may have erased the whole list, which makes the old iterator invalid, so
        // the entry is looked up again.
        it = m_records.find(entry);
        // The record goes whatever the folder did, so the walk always ends.
        if (it != m_records.end() && it->second.size() >= before) {
            it->second.erase(it->second.begin());
            if (it->second.empty()) {
                m_records.erase(it);
                it = m_records.end();
            }
        }
    }
}

// Gives a copy in recorded order, so the caller can walk it while the index changes. An entry
// without records gives an empty list.
void NoxViewManagerImpl::getFolders(NoxXEntry* entry, std::list<NoxViewFolder*>& folders) const {
    folders.clear();
    const auto it = m_records.find(entry);
    if (it != m_records.end()) folders.assign(it->second.begin(), it->second.end());
}

QyOstream& operator<<(QyOstream& os, const NoxViewManagerImpl& /*impl*/) {
    return os << "QYOSTR(NoxViewManagerImpl): Not implemented";
}

// ------------------------------------------------------------ view manager

NoxViewManager::NoxViewManager() : m_index(new NoxViewManagerImpl) {}

NoxViewManager::~NoxViewManager() {
    // The views going now report to this manager, not to a new one.
    NoxViewManager* previous = s_closing.exchange(this);
    // The views have to go here and not with the members: m_index is declared last, so it would be
    // destroyed before m_views while their folders still report to it.
    clear();
    s_closing = previous;
}

NoxViewManager* NoxViewManager::reporting() {
    if (NoxViewManager* closing = s_closing.load()) return closing;
    return Nox::getViewManager();
}

bool NoxViewManager::registerFactory(const std::string& tag, NoxViewFactory* factory) {
    QyTraceScope scope("NoxViewManager::registerFactory", __FILE__, __LINE__, QyLevel::APP1);
    noxfw::traceArgs({{"tag", tag}});
    // Ownership is taken before the checks, so a refused factory is deleted on return. The caller
    // must not use or delete the pointer after a false result.
    std::unique_ptr<NoxViewFactory> owned(factory);
    if (tag.empty()) {
        NoxErrorLine() << "Null given view tag.";
        return false;
    }
    if (!factory) {
        NoxErrorLine() << "Null given factory instance.";
        return false;
    }
    NoxMutexLock lock(LOCK_KEY);
    if (m_factories.count(tag)) {
        NoxErrorLine() << "View tag already in use: " << tag;
        return false;
    }
    m_factories[tag] = std::move(owned);
    return true;
}

// A cached view is returned whatever the other arguments say. Otherwise create with a kind that is
// not physical leads to a user or filter view, and the remaining cases go to the factory:
// create=false with an undefined kind can make a physical view but never loads a user view. The
// manager owns the result, which stays valid until the view is deleted or the cache is cleared.
NoxView* NoxViewManager::createView(const std::string& tag, bool create, NoxViewKind kind,
                                    NoxPhysicalDirs* set) {
    QyTraceScope scope("NoxViewManager::createView", __FILE__, __LINE__, QyLevel::APP1);
    noxfw::traceArgs({{"tag", tag},
                      {"create", noxfw::boolText(create)},
                      {"kind", std::to_string(kind.getCode())}});
    NoxMutexLock lock(LOCK_KEY);
    NoxView* view = nullptr;
    if (tag.empty()) {
        NoxErrorLine() << "Empty view tag.";
    } else if (NoxView* cached = findView(tag)) {
        noxfw::trace("The view is in the cache.");
        return cached;
    } else if (create && !kind.isPhysical()) {
        // Physical, user and filter views share one cache. A user view under a factory's tag would
        // be found first and hide the physical view.
        NoxViewFactory* factory = getFactory(tag);
        if (factory) {
            NoxErrorLine() << "The given view tag is reserved for the physical views: " << tag;
        } else if (!isValidViewTag(tag)) {
            noxfw::log("Not a valid view tag: ", tag);
            NoxErrorLine() << "Not a valid view tag: " << tag;
        } else {
            // An undefined kind is read from the view's file. If that gives nothing, the kind
            // stays 0 and ends in the error branch below.
            if (!kind.isDefined()) kind = getViewKind(tag);
            if (kind.getCode() == NoxViewKind::USER) {
                noxfw::trace("Create a new user view: ", tag);
                NoxUserView* user = new NoxUserView(tag);
                user->readFromFile(set);
                view = user;
                noxfw::log("Created user view: ", tag);
            } else if (kind.getCode() == NoxViewKind::FILTER) {
                noxfw::trace("Create a new filter view: ", tag);
                NoxFilterView* filter = new NoxFilterView(tag, set);
                filter->readFromFile(set);
                filter->update(set);
                view = filter;
                noxfw::log("Created filterable view: ", tag);
            } else {
                NoxErrorLine() << "Unknown view kind: " << kind.getCode();
            }
            if (view) {
                NoxEnviron* env = Nox::getEnviron();
                // The default columns are set only when the tag has none, so an existing choice
                // survives the view being loaded again.
                if (!env->hasPreference("VisibleAttributes", tag))
                    env->setPreferenceSeq("VisibleAttributes", tag, {"Name", "Ext", "Location"});
                m_views[tag].reset(view);
            }
        }
    } else if (NoxViewFactory* factory = getFactory(tag)) {
        noxfw::trace("Create the physical view for: ", tag, " ...");
        view = factory->create(set);
        // A factory may return null. Nothing is cached then, so a later request tries the factory
        // again.
        if (view) {
            m_views[tag].reset(view);
            noxfw::log("Created a physical view for: ", tag, " ...");
        }
    } else {
        NoxErrorLine() << "No factory for physical view.";
    }
    // The failing branches meet here, so each failure leaves this log line besides any error line
    // of its own.
    if (!view) noxfw::log("ERROR: ", "Cannot create view for: ", tag);
    return view;
}

NoxView* NoxViewManager::get(const std::string& tag) {
    QyTraceScope scope("NoxViewManager::get", __FILE__, __LINE__, QyLevel::APP1);
    noxfw::traceArgs({{"tag", tag}});
    if (tag.empty()) {
        NoxErrorLine() << "Given view tag is empty.";
        return nullptr;
    }
    NoxMutexLock lock(LOCK_KEY);
    if (NoxView* cached = findView(tag)) return cached;
    // For a factory's tag the kind is physical, which sends createView to the factory although
    // create is true. An undefined kind stops here with null.
    const NoxViewKind kind = getViewKind(tag);
    if (!kind.isDefined()) return nullptr;
    return createView(tag, true, kind, Nox::getPhysicalDirs());
}

// Pointers to this view or its folders obtained earlier are invalid afterwards.
void NoxViewManager::deleteView(const std::string& tag) {
    QyTraceScope scope("NoxViewManager::deleteView", __FILE__, __LINE__, QyLevel::APP1);
    noxfw::traceArgs({{"tag", tag}});
    NoxMutexLock lock(LOCK_KEY);
    const auto it = m_views.find(tag);
    if (it == m_views.end()) {
        NoxErrorLine() << "Not in.";
        return;
    }
    // Out of the cache first: its folders report to the index as it goes.
    std::unique_ptr<NoxView> view = std::move(it->second);
    m_views.erase(it);
    view.reset();
}

NoxViewKind NoxViewManager::getViewKind(const std::string& tag) {
    QyTraceScope scope("NoxViewManager::getViewKind", __FILE__, __LINE__, QyLevel::APP1);
    noxfw::traceArgs({{"tag", tag}});
    NoxMutexLock lock(LOCK_KEY);
    // The order goes from cheap to costly: registered factory, cached view, then the file. A
    // cached view answers with its own kind, so its file is not opened.
    if (hasFactory(tag)) return NoxViewKind(NoxViewKind::PHYSICAL);
    if (NoxView* cached = findView(tag)) return cached->getKind();
    // The tag names a file: it must not lead out of the views directory.
    if (!isValidViewTag(tag)) {
        NoxErrorLine() << "Not a valid view tag: " << tag;
        return NoxViewKind();
    }
    const std::string path = getViewFilePath(tag);
    noxfw::trace("Search view kind for: ", tag, ",p=", path);
    // An empty text means the file may be opened. The test comes before the open because opening a
    // FIFO, for one, would wait for a writer with the lock held.
    const std::string what = NoxNotARegularFile(path);
    if (!what.empty()) {
        NoxErrorLine() << "Cannot read the view file " << path << ": it is " << what << ".";
        return NoxViewKind();
    }
    std::ifstream in(path);
    if (!in) {
        NoxErrorLine() << "Cannot open: " << path;
        return NoxViewKind();
    }
    // The first word is read and dropped, the second is the kind letter: a file starting with "#
    // U" gives a user view. A file with fewer than two words gives the undefined kind.
    std::string hash;
    NoxViewKind kind;
    in >> hash >> kind;
    noxfw::trace(tag, " is ", kind.getCode());
    return kind;
}

// This is more than a lookup: for a tag that is neither registered nor cached it reads the view
// file, and writes an error line when that cannot be opened.
bool NoxViewManager::exists(const std::string& tag) {
    return getViewKind(tag).isDefined();
}

std::string NoxViewManager::getViewFilePath(const std::string& tag) const {
    return getViewFilePathOf(tag);
}

bool NoxViewManager::hasFactory(const std::string& tag) const {
    NoxMutexLock lock(LOCK_KEY);
    return m_factories.count(tag) != 0;
}

// The factory still belongs to the manager and lives until clear.
NoxViewFactory* NoxViewManager::getFactory(const std::string& tag) const {
    NoxMutexLock lock(LOCK_KEY);
    const auto it = m_factories.find(tag);
    return it == m_factories.end() ? nullptr : it->second.get();
}

NoxView* NoxViewManager::findView(const std::string& tag) const {
    NoxMutexLock lock(LOCK_KEY);
    const auto it = m_views.find(tag);
    return it == m_views.end() ? nullptr : it->second.get();
}

void NoxViewManager::getFactoryTags(std::list<std::string>& tags) const {
    NoxMutexLock lock(LOCK_KEY);
    tags.clear();
    for (const auto& [tag, factory] : m_factories)
        tags.push_back(tag);
}

// Lists what is on disk, not what is cached, so a tag may appear here without its view being
// loaded.
void NoxViewManager::getViewTags(std::list<std::string>& tags, bool append) {
    QyTraceScope scope("NoxViewManager::getViewTags", __FILE__, __LINE__, QyLevel::APP1);
    if (!append) tags.clear();
    NoxStandAlonePhysicalDirectory dir(NoxEnviron::getViewsDir(), false);
    try {
        dir.update(true, false);
    } catch (...) {
        // The catch-all would also swallow the unwinding of a thread that is ending, so that is
        // passed on first. After other exceptions no tags are added, but a list that was not to be
        // appended to is already empty.
        qyRethrowThreadExit();
        return;
    }
    std::list<NoxXEntry*> entries;
    dir.findEntries(entries, "*.qy", true);
    // Only the last extension is cut off: "a.b.qy" gives the tag "a.b".
    for (NoxXEntry* entry : entries)
        tags.push_back(entry->getBaseName());
}

void NoxViewManager::getModifiedViews(std::list<std::string>& tags, bool append) const {
    QyTraceScope scope("NoxViewManager::getModifiedViews", __FILE__, __LINE__, QyLevel::APP1);
    NoxMutexLock lock(LOCK_KEY);
    if (!append) tags.clear();
    for (const auto& [tag, view] : m_views) {
        // Physical views are left out even when marked modified, since they are not kept in a view
        // file.
        if (!view->getKind().isUserDefined() || !view->isModified()) continue;
        noxfw::trace(tag, " is modified.");
        tags.push_back(tag);
    }
}

NoxViewFolder* NoxViewManager::getFolder(const std::string& tag, const NoxPath& path) {
    NoxMutexLock lock(LOCK_KEY);
    // With create false, a user or filter view is found only if it is already cached; a physical
    // view is made when needed.
    NoxView* view = createView(tag, false, NoxViewKind(), Nox::getPhysicalDirs());
    if (!view) {
        NoxErrorLine() << "Unknown view tag: " << tag;
        return nullptr;
    }
    // The view is itself the root folder, so an empty path means the view.
    if (path.size() == 0) return view;
    return view->getFolder(path);
}

void NoxViewManager::addToFolder(NoxXEntry* entry, NoxViewFolder* folder) {
    NoxMutexLock lock(LOCK_KEY);
    m_index->addToFolder(entry, folder);
}

void NoxViewManager::removeFromFolder(NoxXEntry* entry, NoxViewFolder* folder) {
    NoxMutexLock lock(LOCK_KEY);
    m_index->removeFromFolder(entry, folder);
}

void NoxViewManager::forgetFromFolder(NoxXEntry* entry, NoxViewFolder* folder) {
    NoxMutexLock lock(LOCK_KEY);
    m_index->forget(entry, folder);
}

void NoxViewManager::mapEntryInAllViews(NoxXEntry* entry) {
    NoxMutexLock lock(LOCK_KEY);
    // Only cached views are told. An override must not delete a view from here, because the loop
    // is walking the map.
    for (auto& [tag, view] : m_views)
        view->mapEntry(entry);
}

void NoxViewManager::remapEntryInAllViews(NoxXEntry* entry) {
    NoxMutexLock lock(LOCK_KEY);
    for (auto& [tag, view] : m_views)
        view->remapEntry(entry);
}

void NoxViewManager::removeFromAllView(NoxXEntry* entry, bool cleanup) {
    QyTraceScope scope("NoxViewManager::removeFromAllView", __FILE__, __LINE__, QyLevel::INTERNAL0);
    noxfw::traceArgs({{"cleanup", noxfw::boolText(cleanup)}});
    NoxMutexLock lock(LOCK_KEY);
    m_index->removeFromAllFolders(entry);
    // Pruning goes over all cached physical views, so a caller that removes many entries can leave
    // it to the last call.
    if (!cleanup) return;
    // User and filter views keep folders that have become empty.
    for (auto& [tag, view] : m_views)
        if (view->getKind().isPhysical()) view->removeEmptyFolders();
}

void NoxViewManager::clearViewCache() {
    QyTraceScope scope("NoxViewManager::clearViewCache", __FILE__, __LINE__, QyLevel::APP1);
    NoxMutexLock lock(LOCK_KEY);
    while (!m_views.empty()) {
        // Each view leaves the map before it is destroyed, so a callback from its folders never
        // finds a half-destroyed view in the cache.
        std::unique_ptr<NoxView> view = std::move(m_views.begin()->second);
        m_views.erase(m_views.begin());
        view.reset();
    }
    // The index is cleared last: folders still drop their records while the views go, and removing
    // a record that is already missing writes an error line.
    m_index->clear();
}

// Unlike clearViewCache, this drops the factories too, so physical views cannot be made again
// until factories are registered anew.
void NoxViewManager::clear() {
    NoxMutexLock lock(LOCK_KEY);
    clearViewCache();
    m_factories.clear();
}

void NoxViewManager::dump(std::ostream& os) const {
    NoxMutexLock lock(LOCK_KEY);
    os << "------------------ view man -----------------------\n"
       << "factory num: " << m_factories.size() << "\n";
    int i = 0;
    for (const auto& [tag, factory] : m_factories)
        os << ++i << ") factory<key>: " << quote(tag) << "\n";
    os << "view num: " << m_views.size() << "\n";
    i = 0;
    for (const auto& [tag, view] : m_views) {
        os << ++i << ") view<key>: " << quote(tag) << "\n";
        view->dump(os);
    }
    os << std::string(52, '-') << "\n";
}
