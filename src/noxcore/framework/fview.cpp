/*
 * Files entries into a tree of folders, each with its own filter. For every entry, mapEntry gets a
 * list of paths from getFoldersForEntry, finds or creates the folder at each path and adds the
 * entry there. The paths grow from the bottom up: a folder puts its own path before those its
 * sub-folders return. remapEntry and update build on mapEntry and hold the framework's lock around
 * it; mapEntry takes no lock itself.
 */
#include "noxcore/framework/fview.h"

#include "noxcore/framework/fwtrace.h"
#include "noxcore/framework/pdirs.h"
#include "noxcore/framework/physview.h"
#include "noxcore/framework/xentry.h"
#include "noxcore/noxenv.h"
#include "noxcore/noxthread.h"
#include "qycore/qyexcept.h"

#include <vector>

namespace {

// The framework's lock, the one the directories report under.
constexpr int LOCK_KEY = 10;

// Serves both as the path of an entry that nothing took and as the folder name that accepts()
// refuses, so the catch-all folder cannot claim entries through a filter of its own.
const char* const UNMATCHED = "<unmatched>";

void directFolders(NoxViewFolder& folder, std::list<NoxViewFolder*>& folders) {
    folder.getFolders(folders, false, true);
}

// Each path of the list behind the prefix, appended to out.
void appendBehind(const NoxPath& prefix, const std::list<NoxPath>& paths, std::list<NoxPath>& out) {
    for (const NoxPath& path : paths)
        out.push_back(prefix + path);
}

// Who holds whom in a folder tree.
struct Held {
    NoxViewFolder* folder;
    NoxXEntry* entry;
};

// The root goes in front because entries may sit directly in it. An entry filed into three folders
// gives three pairs.
void collectHeld(NoxViewFolder& root, std::vector<Held>& held) {
    std::list<NoxViewFolder*> folders;
    root.getFolders(folders, true, true);
    folders.push_front(&root);
    std::list<NoxXEntry*> entries;
    for (NoxViewFolder* folder : folders) {
        folder->getEntries(entries);
        for (NoxXEntry* entry : entries)
            held.push_back({folder, entry});
    }
}

}  // namespace

NoxPath noxFolderPath(const std::string& name) {
    NoxPath path(".");
    path.append(name);
    return path;
}

// ------------------------------------------------------------ filter folder

NoxFilterFolder::NoxFilterFolder(const std::string& name) : NoxViewFolder(name) {}

NoxFilterFolder::~NoxFilterFolder() = default;

NoxViewFolder* NoxFilterFolder::createFolder(const std::string& name) {
    if (name.empty()) {
        NoxErrorLine() << "The folder name is empty.";
        return nullptr;
    }
    return new NoxFilterFolder(name);
}

// The null test has to come first, since match takes a reference.
bool NoxFilterFolder::accepts(NoxXEntry* entry) const {
    return entry && getName() != UNMATCHED && m_filter.match(*entry);
}

// A sub-folder is asked only when its parent accepts, so filters narrow on the way down. If A
// accepts, its sub-folder B refuses and C accepts, the result is A's path joined with C's; with no
// C it is A's path alone.
NoxPath NoxFilterFolder::getFolderForEntry(NoxXEntry* entry) {
    if (!accepts(entry)) return NoxPath();
    const NoxPath own = noxFolderPath(getName());
    std::list<NoxViewFolder*> folders;
    directFolders(*this, folders);
    for (NoxViewFolder* sub : folders) {
        const NoxPath below = sub->getFolderForEntry(entry);
        if (below.size() > 0) return own + below;
    }
    return own;
}

// Returns true even for a refused entry, so callers must look at the list. If A accepts along with
// its sub-folders B and C, the list gains A with B and A with C, but not A itself. Paths already
// in the list stay.
bool NoxFilterFolder::getFoldersForEntry(NoxXEntry* entry, std::list<NoxPath>& paths) {
    if (!accepts(entry)) return true;
    const NoxPath own = noxFolderPath(getName());
    std::list<NoxViewFolder*> folders;
    directFolders(*this, folders);
    bool below = false;
    std::list<NoxPath> subPaths;
    for (NoxViewFolder* sub : folders) {
        // Filter folders append, so without this the paths of one sub-folder would be added again
        // for the next.
        subPaths.clear();
        sub->getFoldersForEntry(entry, subPaths);
        if (subPaths.empty()) continue;
        below = true;
        appendBehind(own, subPaths, paths);
    }
    // The flag is needed because paths may already hold items of the caller, so its being empty or
    // not says nothing about this branch.
    if (!below) paths.push_back(own);
    return true;
}

// ------------------------------------------------------------ filter view

NoxFilterView::NoxFilterView(const std::string& tag, NoxPhysicalDirs* /*set*/) : NoxUserView(tag) {}

NoxFilterView::~NoxFilterView() = default;

NoxViewFolder* NoxFilterView::createFolder(const std::string& name) {
    if (name.empty()) {
        NoxErrorLine() << "The folder name is empty.";
        return nullptr;
    }
    return new NoxFilterFolder(name);
}

void NoxFilterView::setCriterion(const std::string& criterion) {
    m_filter.reset(criterion);
    markModified();
}

// Tag and function pointer change together: getSorter reports the tag, while getFoldersForEntry
// goes by the pointer. An unknown tag also drops a sorter set before.
void NoxFilterView::setSorter(const std::string& tag) {
    QyTraceScope scope("NoxFilterView::setSorter", __FILE__, __LINE__, QyLevel::APP1);
    noxfw::traceArgs({{"tag", tag}});
    if (tag == "<ext>") {
        m_sorterTag = tag;
        m_sorter = &NoxExtensionView::getFolders;
        markModified();
    } else if (tag == "<size>") {
        m_sorterTag = tag;
        m_sorter = &NoxSizeView::getFolders;
        markModified();
    } else {
        m_sorterTag = "<none>";
        m_sorter = nullptr;
        NoxErrorLine() << "Unknown sorter tag.";
    }
}

// Gives one path only, from the first top-level folder that takes the entry; the sorter has no
// part in it.
NoxPath NoxFilterView::getFolderForEntry(NoxXEntry* entry) {
    std::list<NoxViewFolder*> folders;
    directFolders(*this, folders);
    for (NoxViewFolder* folder : folders) {
        const NoxPath path = folder->getFolderForEntry(entry);
        if (path.size() > 0) return path;
    }
    return NoxPath(UNMATCHED);
}

bool NoxFilterView::getFoldersForEntry(NoxXEntry* entry, std::list<NoxPath>& paths) {
    paths.clear();
    std::list<NoxViewFolder*> folders;
    directFolders(*this, folders);
    std::list<NoxPath> folderPaths;
    for (NoxViewFolder* folder : folders) {
        // Each into its own list: a plain folder empties the list it is given.
        folderPaths.clear();
        folder->getFoldersForEntry(entry, folderPaths);
        paths.splice(paths.end(), folderPaths);
    }
    // Sorter paths are added to the filter paths: an entry taken by two folders and given one path
    // by the sorter ends up in three places. The function empties its list, hence the separate
    // one.
    if (m_sorter && entry) {
        std::list<NoxPath> sorted;
        m_sorter(entry, sorted);
        paths.splice(paths.end(), sorted);
    }
    // Tested after the sorter, so an entry that no filter takes is still not unmatched when the
    // sorter gave it a path.
    if (paths.empty()) paths.push_back(NoxPath(UNMATCHED));
    return true;
}

// Only adds. An entry that is already in the view must be removed first, or it stays in folders
// that no longer accept it.
void NoxFilterView::mapEntry(NoxXEntry* entry) {
    QyTraceScope scope("NoxFilterView::mapEntry", __FILE__, __LINE__, QyLevel::INTERNAL1);
    noxfw::traceArgs({{"view", getViewName()}});
    if (!entry) {
        NoxErrorLine() << "Null passed NoxEntry instance.";
        return;
    }
    bool stored = false;
    try {
        std::list<NoxPath> paths;
        if (getFoldersForEntry(entry, paths)) {
            for (const NoxPath& path : paths) {
                if (path.size() == 0) {
                    NoxErrorLine() << "Am empty path has been returned.";
                    continue;
                }
                NoxViewFolder* folder = getFolder(path);
                if (!folder) folder = createFolderPath(path, 0);
                if (!folder) {
                    NoxErrorLine() << "Cannot create the folder path: " << path;
                    continue;
                }
                folder->addEntry(entry);
                stored = true;
            }
        }
    } catch (...) {
        qyRethrowThreadExit();
        NoxErrorLine() << "Entry: " << entry->getName()
                       << " cannot be stored into filter view: " << getViewName();
    }
    // One successful path is enough. An entry that found no place, through an empty path, a folder
    // that could not be made or an exception, goes into the folder of the empty name, so that it
    // does not vanish from the view.
    if (stored) return;
    const NoxPath empty = noxFolderPath(NoxEnviron::getEmptyName());
    NoxViewFolder* folder = getFolder(empty);
    if (!folder) folder = createFolderPath(empty, 0);
    if (!folder) {
        NoxErrorLine() << "Cannot create the folder path: " << empty;
        return;
    }
    folder->addEntry(entry);
}

void NoxFilterView::remapEntry(NoxXEntry* entry) {
    QyTraceScope scope("NoxFilterView::remapEntry", __FILE__, __LINE__, QyLevel::INTERNAL1);
    noxfw::traceArgs({{"view", getViewName()}});
    if (!entry) {
        NoxErrorLine() << "Null passed NoxEntry instance.";
        return;
    }
    // Held over both steps, so that other holders of this lock do not meet the entry while it is
    // in no folder.
    NoxMutexLock lock(LOCK_KEY);
    removeEntry(entry, true);
    mapEntry(entry);
    noxfw::log("ok. ", "Remapped entry: ", entry->getName(), " into: ", getViewName());
}

// The order matters: note what is held, clear, refill, then sweep out what was not taken again. A
// null set finds no entries and so empties the view.
void NoxFilterView::update(NoxPhysicalDirs* set) {
    QyTraceScope scope("NoxFilterView::update", __FILE__, __LINE__, QyLevel::APP1);
    noxfw::traceArgs({{"view", getViewName()}});
    NoxMutexLock lock(LOCK_KEY);
    // What the view holds now: the index keeps these records across the
    // refill, and those that are not taken again must go with it.
    std::vector<Held> before;
    collectHeld(*this, before);
    clearEntries();
    std::list<NoxXEntry*> entries;
    if (set) set->findEntries(entries, true, "", true);
    for (NoxXEntry* entry : entries)
        mapEntry(entry);
    // Pointers are compared, so another record of the same name does not count as the old one. An
    // entry that was in A and B and now matches only A is removed from B here. The old records
    // must still exist at this point, as their names are read.
    for (const Held& h : before)
        if (h.folder->findEntry(h.entry->getName()) != h.entry)
            h.folder->removeEntry(h.entry, false);
}
