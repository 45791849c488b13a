/*
 * Mirrors one directory of the file system as a sorted map from file name to entry. updateDir
 * lists the directory, walks the names and the map side by side, and adds, refreshes or removes
 * entries, telling the repository that holds them and, unless the directory stands alone, the
 * views. Sub-directories do not become entries: a recursive scan hands them to the set, which
 * scans new ones in turn on the same thread. The map holds bare pointers, so updateDir and clear
 * first compare generation numbers to learn whether the entries still exist.
 */
#include "noxcore/framework/pdir.h"

#include "noxcore/framework/fwtrace.h"
#include "noxcore/framework/pdirs.h"
#include "noxcore/framework/viewman.h"
#include "noxcore/framework/xentryrep.h"
#include "noxcore/framework/nox.h"
#include "noxcore/noxregex.h"
#include "noxcore/noxthread.h"
#include "noxcore/portable.h"
#include "qycore/qyexcept.h"

#include <algorithm>
#include <cerrno>
#include <ostream>
#include <sys/stat.h>
#include <utility>
#include <vector>

namespace {

// The same key as in the set's code, so a directory and its set share one lock. It is taken again
// by callees while a caller holds it, as in operator<< around getEntryCount, so the lock has to
// allow nesting within one thread.
constexpr int LOCK_KEY = 10;

// The directories of the walk in progress on this thread, by identity, so a
// link back to one of them is not followed again.
thread_local std::vector<std::pair<dev_t, ino_t>> t_walk;

// Kept per thread, so a scan on another thread cannot overwrite the number before the caller asks
// for it.
thread_local int t_listingError = 0;

// Keeps one directory on t_walk for as long as its scan runs. With a link /a/b/up that points to
// /a, the scan of /a/b finds the identity of /a on the walk and stops there instead of descending
// for ever. When stat fails nothing is pushed, and m_pushed keeps the destructor from popping the
// step of an outer scan.
class WalkStep {
public:
    explicit WalkStep(const std::string& dir) {
        struct stat st;
        if (::stat(dir.c_str(), &st) == 0) {
            t_walk.emplace_back(st.st_dev, st.st_ino);
            m_pushed = true;
        }
    }
    ~WalkStep() {
        if (m_pushed) t_walk.pop_back();
    }
    WalkStep(const WalkStep&) = delete;
    WalkStep& operator=(const WalkStep&) = delete;

    // Device and inode are compared together, because an inode number is unique only within its
    // device.
    static bool isOnWalk(const struct stat& st) {
        return std::find(t_walk.begin(), t_walk.end(), std::make_pair(st.st_dev, st.st_ino)) !=
               t_walk.end();
    }

private:
    bool m_pushed = false;
};

// Logs the reason with the place of the throw and then throws an int, so a handler for
// std::exception does not catch it.
[[noreturn]] void throwZero(QyThrowSite site) {
    NoxErrorLine(site.file, site.line) << site.what;
    NoxErrorLine(site.file, site.line) << "Throwing 0 exception.";
    qyThrowInt(0, site);
}

}  // namespace

NoxPhysicalDirectory::NoxPhysicalDirectory() {
    clear();
}

NoxPhysicalDirectory::NoxPhysicalDirectory(const NoxPath& path, bool recursive,
                                           NoxPhysicalDirs* set)
    : m_name(path.toString()), m_recursive(recursive), m_set(set) {
    // There are no entries yet, so this touches neither repository nor views; it resets the
    // modification time and records the current generation.
    clear();
}

int NoxPhysicalDirectory::lastListingError() {
    return t_listingError;
}

NoxPhysicalDirectory::~NoxPhysicalDirectory() {
    QyTraceScope scope("NoxPhysicalDirectory::~NoxPhysicalDirectory", __FILE__, __LINE__,
                       QyLevel::INTERNAL2);
    // Before the members go: the loop calls update on this object.
    stopUpdateLoop();
    // A stand-alone directory has been emptied by its own destructor before this runs, so for it
    // there is nothing left to give back.
    clear();
}

// With a set, the name follows the set's current path map. Entries must therefore be given back
// before that map is replaced, or they would be looked for in the wrong repository.
std::string NoxPhysicalDirectory::getRepositoryName() const {
    return m_set ? m_set->getRepositoryName() : std::string("0");
}

NoxXEntryRepository* NoxPhysicalDirectory::getRepository() const {
    return NoxXEntryRepository::getRepository(getRepositoryName());
}

bool NoxPhysicalDirectory::isRecursive() const {
    NoxMutexLock lock(LOCK_KEY);
    return m_recursive;
}

void NoxPhysicalDirectory::setRecursive(bool recursive) {
    NoxMutexLock lock(LOCK_KEY);
    m_recursive = recursive;
}

// The force flag has no effect at this level: each call does a full scan.
bool NoxPhysicalDirectory::update(bool /*forceUpdate*/, bool recursive) {
    QyTraceScope scope("NoxPhysicalDirectory::update", __FILE__, __LINE__, QyLevel::APP0);
    return updateDir(recursive);
}

// Runs in three steps: read the names, merge them into m_entries, then sweep out the entries that
// were not seen. The result speaks of this directory's own entries; a sub-directory that joins the
// set during the walk does not make it true.
bool NoxPhysicalDirectory::updateDir(bool recursive) {
    QyTraceScope scope("NoxPhysicalDirectory::updateDir", __FILE__, __LINE__, QyLevel::APP0);
    NoxMutexLock lock(LOCK_KEY);
    const NoxLogBatch batch;
    noxfw::traceArgs({{"name", m_name},
                      {"is_recursive", noxfw::boolText(m_recursive)},
                      {"recursive", noxfw::boolText(recursive)}});
    noxfw::log("Updating the physical directory: ", quote(m_name), " ...");
    // Cleared before the name is checked, so an empty name throws with 0 here and a failed open
    // throws with its errno.
    t_listingError = 0;
    if (m_name.empty()) throwZero("Bad physical directory.");
    NoxXEntryRepository* repo = getRepository();

    // The names are read at once and the listing closed, so it is closed on
    // every exit and a deep tree does not fill the table of listings.
    std::vector<std::string> items;
    {
        nox::DirSlot* listing = nox::opendir(m_name.c_str());
        if (!listing) {
            t_listingError = errno;
            throwZero("Cannot open directory");
        }
        std::string item;
        std::string* result = nullptr;
        while (nox::readdir_r(listing, item, &result) && result) {
            // Following ".." would lead a recursive walk up and out of the tree it started in.
            if (item == "." || item == "..") continue;
            items.push_back(std::move(item));
        }
        nox::closedir(listing);
    }
    // The old pointers must not be followed any more, so the map is emptied without calling the
    // repository or the views. The files then count as new below and get new entries.
    if (m_generation != NoxXEntryRepository::getGeneration()) {
        // The repository that held the entries is gone, and they with it.
        m_entries.clear();
        m_generation = NoxXEntryRepository::getGeneration();
    }
    // Lives until this function returns or throws, so the nested scans started in the loop find
    // this directory on the walk.
    WalkStep step(m_name);

    NoxViewManager* views = isStandAlone() ? nullptr : Nox::getViewManager();
    const std::size_t old = m_entries.size();
    std::size_t added = 0;
    bool changed = false;
    // Points at the keys inside m_entries, in map order. Nodes of a std::map stay in place when
    // others are inserted or erased, so the sweep below can compare addresses instead of text.
    std::vector<const std::string*> seen;
    seen.reserve(items.size());
    // The caller must ask for it, the directory must itself be recursive, and there must be a set
    // to take the sub-directories.
    const bool descend = recursive && m_recursive && m_set;
    std::string prefix = m_name;
    // The root already ends in a separator: "/" and "etc" give "/etc", not "//etc".
    if (prefix.empty() || prefix.back() != '/') prefix += NoxEnviron::getSeparator();
    std::string full;
    // The listing and the map are both in name order: one walk of each.
    auto cursor = m_entries.begin();

    // With entries a and c and the listing a, b, c: a matches and moves the cursor to c, b is
    // inserted just before c, and then c matches. The cursor does not go back, so a name out of
    // order would miss its existing entry.
    for (const std::string& item : items) {
        full.assign(prefix).append(item);
        struct stat st;
        // stat follows links, so a link to a directory is handled as a directory. A link whose
        // target is missing gives false and is still kept as a file entry, with ok telling the
        // entry that st holds nothing usable.
        const bool ok = ::stat(full.c_str(), &st) == 0;
        if (ok && S_ISDIR(st.st_mode)) {
            if (!descend) continue;
            if (WalkStep::isOnWalk(st)) {
                NoxErrorLine() << "Skipping a link back into the walk: " << full;
                continue;
            }
            try {
                // The last argument keeps directories found by a scan out of the saved path map.
                // One already in the set as recursive is not scanned again by this call.
                m_set->addPhysicalDirectory(full, true, false);
            } catch (...) {
                // Comes first because the handler catches everything: what this call rethrows must
                // leave the loop, while other failures cost just this sub-directory.
                qyRethrowThreadExit();
                NoxErrorLine() << "Cannot add the sub-directory: " << full;
            }
            continue;
        }
        if (!NoxXEntryRepository::isStorableText(item)) {
            NoxErrorLine() << "Cannot keep a file whose name holds a line end or \">\": "
                           << quote(full);
            continue;
        }
        while (cursor != m_entries.end() && cursor->first < item)
            ++cursor;
        if (cursor != m_entries.end() && cursor->first == item) {
            NoxXEntry* entry = cursor->second;
            seen.push_back(&cursor->first);
            ++cursor;
            if (entry->update(st, ok)) {
                changed = true;
                if (views) views->remapEntryInAllViews(entry);
                noxfw::trace("Updated new entry: ", item, " into: ", m_name);
                noxfw::log("ok. ", "Updated new entry: ", item, " into: ", m_name);
            }
            continue;
        }
        NoxXEntry* entry = repo->addLocked(item, this);
        if (!entry) {
            NoxErrorLine() << "Cannot allocate the entry: " << item;
            noxfw::log("Cannot allocate the entry: ", item);
            continue;
        }
        // The entry receives its file data before it is mapped, so the views do not sort in a
        // blank one.
        entry->update(st, ok);
        const auto inserted = m_entries.emplace_hint(cursor, item, entry);
        seen.push_back(&inserted->first);
        changed = true;
        ++added;
        if (views) views->mapEntryInAllViews(entry);
        noxfw::trace("Added new entry: ", item, " into: ", m_name);
        noxfw::log("ok. ", "Added new entry: ", item, " into: ", m_name);
    }
    noxfw::trace("old_num_entry=", static_cast<unsigned long>(old),
                 ",new_num_entry=", static_cast<unsigned long>(seen.size()),
                 ",new_entry_count=", static_cast<unsigned long>(added));

    // Every entry whose file was not listed goes, whatever happened above.
    if (m_entries.size() > seen.size()) {
        const std::size_t removed = m_entries.size() - seen.size();
        noxfw::trace(static_cast<unsigned long>(removed), " entries have been removed.");
        noxfw::log(removed, " entries have been removed.");
        changed = true;
        // seen holds a subset of the map's keys in the same order, so one pass is enough: with
        // entries a, b, c and seen a, c, the pointer s stands at c when b comes up, and b is
        // removed.
        auto s = seen.begin();
        for (auto it = m_entries.begin(); it != m_entries.end();) {
            if (s != seen.end() && *s == &it->first) {
                ++s;
                ++it;
                continue;
            }
            NoxXEntry* entry = it->second;
            // The views let go of the entry first, while it still exists; the repository takes it
            // back after that.
            if (views) views->removeFromAllView(entry, true);
            noxfw::log("ok. ", "Removed entry: ", it->first);
            repo->removeLocked(entry);
            it = m_entries.erase(it);
        }
    }
    refreshMTime();
    noxfw::trace("Read ", static_cast<unsigned long>(m_entries.size()), " entries.");
    return changed;
}

void NoxPhysicalDirectory::clear() {
    QyTraceScope scope("NoxPhysicalDirectory::clear", __FILE__, __LINE__, QyLevel::INTERNAL1);
    NoxMutexLock lock(LOCK_KEY);
    clearLocked();
}

// The caller holds the lock. When the generation has moved on, the entries went with their
// repository, so the pointers are just dropped. Recording the current generation at the end lets
// entries added later count as valid.
void NoxPhysicalDirectory::clearLocked() {
    resetMTime();
    if (!m_entries.empty() && m_generation == NoxXEntryRepository::getGeneration()) {
        NoxXEntryRepository* repo = getRepository();
        NoxViewManager* views = isStandAlone() ? nullptr : Nox::getViewManager();
        for (auto& [name, entry] : m_entries) {
            if (views) views->removeFromAllView(entry, true);
            repo->removeLocked(entry);
        }
    }
    m_entries.clear();
    m_generation = NoxXEntryRepository::getGeneration();
    noxfw::log("ok. ", "Cleared physical directory: ", quote(m_name));
}

// With the map empty, the clear in the destructor finds nothing to hand back.
void NoxPhysicalDirectory::forgetEntries() {
    NoxMutexLock lock(LOCK_KEY);
    m_entries.clear();
}

// Writing into an existing file leaves this time as it is. A directory that cannot be read gives a
// default time and an error line, not an exception.
NoxFileTime NoxPhysicalDirectory::getMTime() {
    QyTraceScope scope("NoxPhysicalDirectory::getMTime", __FILE__, __LINE__, QyLevel::APP0);
    struct stat st;
    // Creating, deleting and renaming a file change the modification time.
    if (m_name.empty() || ::stat(m_name.c_str(), &st) != 0) {
        NoxErrorLine() << "Cannot open directory: " << m_name;
        return NoxFileTime();
    }
    return NoxFileTime::fromTimespec(st.st_mtim);
}

// The lock ends with the call, so a caller that goes on using the pointer must hold the lock
// itself to keep the entry from being removed meanwhile.
NoxXEntry* NoxPhysicalDirectory::findEntry(const std::string& name) const {
    NoxMutexLock lock(LOCK_KEY);
    const auto it = m_entries.find(name);
    return it == m_entries.end() ? nullptr : it->second;
}

std::size_t NoxPhysicalDirectory::getEntryCount() const {
    NoxMutexLock lock(LOCK_KEY);
    return m_entries.size();
}

// Appends to the list without clearing it, and an empty pattern takes every entry. Without case
// sensitivity it is the name that is lowered here; the pattern is used as given.
void NoxPhysicalDirectory::findEntries(std::list<NoxXEntry*>& entries, const std::string& pattern,
                                       bool caseSensitive) const {
    NoxMutexLock lock(LOCK_KEY);
    const NoxPattern p(pattern, true);
    for (const auto& [name, entry] : m_entries)
        if (pattern.empty() || p.match(caseSensitive ? name : toLower(name)))
            entries.push_back(entry);
}

void NoxPhysicalDirectory::addEntry(NoxXEntry* entry) {
    if (!entry) return;
    NoxMutexLock lock(LOCK_KEY);
    m_entries[entry->getName()] = entry;
}

void NoxPhysicalDirectory::removeEntry(NoxXEntry* entry) {
    QyTraceScope scope("NoxPhysicalDirectory::removeEntry", __FILE__, __LINE__, QyLevel::INTERNAL0);
    if (!entry) {
        NoxErrorLine() << "The entry is null.";
        return;
    }
    NoxMutexLock lock(LOCK_KEY);
    // A copy, because the entry is given back to the repository before the name is traced.
    const std::string name = entry->getName();
    const auto it = m_entries.find(name);
    // The pointer is compared as well as the name, since another directory may hold a different
    // file of the same name.
    if (it == m_entries.end() || it->second != entry) {
        NoxErrorLine() << "Not in";
        return;
    }
    getRepository()->removeLocked(entry);
    m_entries.erase(it);
    noxfw::trace("Removed ", name);
}

void NoxPhysicalDirectory::list(std::ostream& os) {
    NoxMutexLock lock(LOCK_KEY);
    const char* flag = isUpToDate() ? " " : "*";
    if (m_entries.empty()) {
        os << "[" << flag << "] "
           << "-\t-\t-\t" << m_name << NoxEnviron::getSeparator() << NoxEnviron::getEmptyName()
           << "\n";
        return;
    }
    for (const auto& [name, entry] : m_entries)
        os << "[" << flag << "] " << entry->getAttribute("MTime") << "\t"
           << entry->getAttribute("Size") << "\t" << entry->getAttribute("Ext") << "\t"
           << entry->getAttribute("Name") << "\n";
}

std::ostream& operator<<(std::ostream& os, NoxPhysicalDirectory& dir) {
    NoxMutexLock lock(LOCK_KEY);
    return os << dir.getDirName() << " nb=" << dir.getEntryCount() << " ("
              << (dir.isUpToDate() ? "" : "*") << ")";
}

void NoxPhysicalDirectory::dump(std::ostream& os) {
    NoxMutexLock lock(LOCK_KEY);
    os << "------------------ pdir ----------------------------\n"
       << "name: " << quote(m_name) << ", nb: " << m_entries.size()
       << ", sa: " << noxfw::boolText(isStandAlone()) << ", rc: " << noxfw::boolText(m_recursive)
       << ", up: " << noxfw::boolText(isUpToDate()) << "\n"
       << std::string(52, '-') << "\n";
    for (const auto& [name, entry] : m_entries)
        entry->dump(os);
}

// Without a set there is nobody to take sub-directories, so a scan stays in this one directory
// even when isRecursive is true, and the entries live in the repository named "0".
NoxStandAlonePhysicalDirectory::NoxStandAlonePhysicalDirectory(const NoxPath& path,
                                                               bool isRecursive)
    : NoxPhysicalDirectory(path, isRecursive, nullptr) {
    QyTraceScope scope("NoxStandAlonePhysicalDirectory::NoxStandAlonePhysicalDirectory", __FILE__,
                       __LINE__, QyLevel::INTERNAL2);
    noxfw::traceArgs(
        {{"dir_name", path.toString()}, {"is_recursive", noxfw::boolText(isRecursive)}});
}

bool NoxStandAlonePhysicalDirectory::isStandAlone() const {
    QyTraceScope scope("NoxStandAlonePhysicalDirectory::isStandAlone", __FILE__, __LINE__,
                       QyLevel::INTERNAL3);
    return true;
}
