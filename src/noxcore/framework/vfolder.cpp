/*
 * Keeps a tree of named folders in which a folder owns its sub-folders but only points to its
 * entries. Which folder holds which entry is also recorded in the view manager, so adding,
 * removing and clearing entries must update both sides. clearEntries delays that: the records stay
 * and their entries wait in m_stale until they are added again, forgotten or cleared. Folders that
 * may be empty are marked in m_unpruned up to the top of the tree, so removeEmptyFolders visits
 * only marked branches.
 */
#include "noxcore/framework/vfolder.h"

#include "noxcore/framework/fwtrace.h"
#include "noxcore/framework/viewman.h"
#include "noxcore/framework/xentry.h"

#include <ostream>
#include <vector>

namespace {

// An error line without the source position.
template <class... Parts>
void errorText(const Parts&... parts) {
    // Held to the end of the line, so output from threads using the same mutex cannot land between
    // the parts.
    std::lock_guard<std::recursive_mutex> io(QYIO::mutex());
    QyOstream& os = *QYIO::err();
    (os << ... << parts);
    os << endl;
}

}  // namespace

NoxViewFolder::NoxViewFolder(const std::string& name) : m_name(name) {}

NoxViewFolder::~NoxViewFolder() {
    // The owner is already letting go of this folder: nothing to mark there.
    m_parent = nullptr;
    // Without a parent, the markUnpruned call at the end of clear stops at once and leaves no
    // pointer to this dying folder in the parent's set.
    NoxViewFolder::clear();
}

NoxViewFolder* NoxViewFolder::createFolder(const std::string& name) {
    if (name.empty()) {
        NoxErrorLine() << "The folder name is empty.";
        return nullptr;
    }
    return new NoxViewFolder(name);
}

void NoxViewFolder::clear() {
    if (!m_entries.empty() || !m_stale.empty()) {
        NoxViewManager* views = NoxViewManager::reporting();
        for (const auto& [name, entry] : m_entries)
            views->removeFromFolder(entry, this);
        for (NoxXEntry* entry : m_stale)
            views->forgetFromFolder(entry, this);
    }
    m_entries.clear();
    m_stale.clear();
    // Destroys the sub-folders, whose destructors drop their own records. m_unpruned holds raw
    // pointers to them and must be emptied as well.
    m_folders.clear();
    m_unpruned.clear();
    markUnpruned();
}

// Empties the whole subtree but keeps the folders and the manager's records, so refilling with the
// same entries needs no change there.
void NoxViewFolder::clearEntries() {
    for (const auto& [name, entry] : m_entries)
        m_stale.insert(entry);
    m_entries.clear();
    // A folder with sub-folders is marked through them: the recursion reaches the leaves, and
    // their marks climb past this one.
    if (m_folders.empty()) markUnpruned();
    for (auto& [name, folder] : m_folders)
        folder->clearEntries();
}

NoxPath NoxViewFolder::getFolderForEntry(NoxXEntry* /*entry*/) {
    return NoxPath();
}

bool NoxViewFolder::getFoldersForEntry(NoxXEntry* /*entry*/, std::list<NoxPath>& paths) {
    paths.clear();
    return false;
}

// Entries are keyed by name and the first one wins; a second of the same name, even the same
// object, is reported and ignored.
void NoxViewFolder::addEntry(NoxXEntry* entry) {
    if (!entry) {
        NoxErrorLine() << "Null passed NoxEntry instance.";
        return;
    }
    std::string name = entry->getName();
    // One search serves both the duplicate check and, as a hint, the insertion.
    const auto it = m_entries.lower_bound(name);
    if (it != m_entries.end() && it->first == name) {
        NoxErrorLine() << "Already got an entry with name: " << name << ",folder=" << m_name;
        return;
    }
    m_entries.emplace_hint(it, std::move(name), entry);
    // Taken again after clearEntries: its record is still there.
    if (!m_stale.empty() && m_stale.erase(entry)) return;
    NoxViewManager::reporting()->addToFolder(entry, this);
}

void NoxViewFolder::forgetRecord(NoxXEntry* entry) {
    m_stale.erase(entry);
    NoxViewManager::reporting()->forgetFromFolder(entry, this);
}

void NoxViewFolder::removeEntry(NoxXEntry* entry, bool recursive) {
    if (!entry) {
        NoxErrorLine() << "The entry is null.";
        return;
    }
    const std::string name = entry->getName();
    // The entry must still have the name it was added under, or the search misses it and its
    // pointer stays in the map.
    const auto it = m_entries.find(name);
    if (it != m_entries.end() && it->second == entry) {
        m_entries.erase(it);
        NoxViewManager::reporting()->removeFromFolder(entry, this);
        // Only marked, not removed, because the recursion below may be iterating over the parent's
        // m_folders.
        if (isEmpty()) markUnpruned();
    } else {
        // Another entry of the same name stays; a record of this one goes all
        // the same, so the index and the folder stay in step.
        if (noxfw::tracing()) {
            std::lock_guard<std::recursive_mutex> io(QYIO::mutex());
            tracePosition(*QYIO::out()) << "Not in: " << name << ",folder=" << m_name << endl;
        }
        forgetRecord(entry);
    }
    if (!recursive) return;
    for (auto& [sub, folder] : m_folders)
        folder->removeEntry(entry, true);
}

NoxXEntry* NoxViewFolder::findEntry(const std::string& name) const {
    const auto it = m_entries.find(name);
    return it == m_entries.end() ? nullptr : it->second;
}

void NoxViewFolder::getEntries(std::list<NoxXEntry*>& entries) const {
    entries.clear();
    for (const auto& [name, entry] : m_entries)
        entries.push_back(entry);
}

// On true this folder owns the argument; on false it still belongs to the caller, who has to
// delete it.
bool NoxViewFolder::addFolder(NoxViewFolder* folder) {
    if (!folder) {
        errorText("The given folder instance is null.");
        return false;
    }
    if (folder->getName().empty()) {
        errorText("The given folder name is empty.");
        return false;
    }
    const auto it = m_folders.lower_bound(folder->getName());
    if (it != m_folders.end() && it->first == folder->getName()) {
        errorText("The sub-folder name ", folder->getName(), " is already in use.");
        return false;
    }
    m_folders.emplace_hint(it, folder->getName(), std::unique_ptr<NoxViewFolder>(folder));
    folder->m_parent = this;
    // Marks set before the folder had a parent stopped at the folder itself, so they are carried
    // up now; m_parent must be set first.
    if (folder->isEmpty() || !folder->m_unpruned.empty()) folder->markUnpruned();
    return true;
}

bool NoxViewFolder::removeFolder(const std::string& name, bool recursive) {
    if (name.empty()) {
        NoxErrorLine() << "The given folder name is empty.";
        return false;
    }
    const auto it = m_folders.find(name);
    if (it == m_folders.end()) {
        NoxErrorLine() << "Not in: " << name << ",folder=" << m_name;
        return false;
    }
    // Without recursive only an empty folder goes; with it, the whole subtree is destroyed along
    // with its records.
    if (!recursive && !it->second->isEmpty()) {
        NoxErrorLine() << "Child folder is not empty.";
        return false;
    }
    // Must happen before the erase below destroys the folder, or the set would keep a dangling
    // pointer.
    m_unpruned.erase(it->second.get());
    m_folders.erase(it);
    if (isEmpty()) markUnpruned();
    return true;
}

// Returns null at the first missing component. "." steps are skipped, so "./a/b" finds b inside a,
// and an empty path gives this folder.
NoxViewFolder* NoxViewFolder::getFolder(const NoxPath& path, std::size_t level) {
    NoxViewFolder* folder = this;
    // The steps of the walk, one component at a time.
    while (level < path.size()) {
        const std::string& component = path.getComponent(static_cast<unsigned>(level));
        if (component == ".") {
            if (path.size() == 1) return folder;
            ++level;
            continue;
        }
        const auto it = folder->m_folders.find(component);
        if (it == folder->m_folders.end()) return nullptr;
        folder = it->second.get();
        ++level;
    }
    return folder;
}

// Reuses what exists: for "./a/b" with a present, only b is made. If a later step fails, folders
// made before it stay in the tree.
NoxViewFolder* NoxViewFolder::createFolderPath(const NoxPath& path, std::size_t level) {
    if (path.size() == 0) {
        NoxErrorLine() << "The given sub-folder path is empty.";
        return nullptr;
    }
    NoxViewFolder* folder = this;
    for (; level < path.size(); ++level) {
        const std::string& component = path.getComponent(static_cast<unsigned>(level));
        if (component == ".") continue;
        const auto it = folder->m_folders.find(component);
        if (it != folder->m_folders.end()) {
            folder = it->second.get();
            continue;
        }
        // The folder's own kind, so a filter view makes filter folders.
        NoxViewFolder* made = folder->createFolder(component);
        if (!made) return nullptr;
        if (!folder->addFolder(made)) {
            // addFolder refused it, so it is not owned by the tree.
            delete made;
            return nullptr;
        }
        folder = made;
    }
    return folder;
}

void NoxViewFolder::getFolders(std::list<NoxViewFolder*>& folders, bool indirect, bool clear) {
    if (clear) folders.clear();
    for (auto& [name, folder] : m_folders) {
        folders.push_back(folder.get());
        // A folder comes before its own sub-folders: a holding x, followed by b, gives a, x, b.
        // The recursive call must not clear, or it would lose what was gathered so far.
        if (indirect) folder->getFolders(folders, true, false);
    }
}

void NoxViewFolder::markUnpruned() {
    // A folder already in its parent's set has its ancestors marked too, so the climb can stop
    // there.
    for (NoxViewFolder* folder = this; folder->m_parent; folder = folder->m_parent)
        if (!folder->m_parent->m_unpruned.insert(folder).second) break;
}

void NoxViewFolder::removeEmptyFolders() {
    if (m_unpruned.empty()) return;
    // Only the marked sub-folders can be or hold an empty one. The marks are
    // taken first: pruning inside a sub-folder may mark it again.
    std::vector<NoxViewFolder*> marked(m_unpruned.begin(), m_unpruned.end());
    m_unpruned.clear();
    std::vector<std::string> empty;
    for (NoxViewFolder* folder : marked) {
        // Children are pruned before the parent is tested, so an empty chain a/b/c goes in one
        // call: c, then b, then a. The folder the call starts on stays.
        folder->removeEmptyFolders();
        if (folder->isEmpty()) empty.push_back(folder->getName());
    }
    for (const std::string& name : empty)
        removeFolder(name, true);
}

std::ostream& operator<<(std::ostream& os, const NoxViewFolder& folder) {
    return os << folder.getName();
}
