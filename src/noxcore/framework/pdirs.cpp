/*
 * Manages a set of mirrored directories keyed by path text, together with the path map that names
 * them and one optional watcher thread per directory. Public calls run inside an Operation, which
 * holds the framework lock and counts nesting. Adding a directory scans it, and a recursive scan
 * calls back into the set for its sub-directories. Watchers wait for inotify events and then
 * rescan their directory under the same lock. Removing a watched directory is therefore done in
 * two stages: it leaves the set at once, but is destroyed only after its watcher has ended.
 */
#include "noxcore/framework/pdirs.h"

#include "noxcore/framework/fwtrace.h"
#include "noxcore/framework/xentryrep.h"
#include "noxcore/portable.h"

#include <cerrno>
#include <cstring>
#include <ostream>
#include <poll.h>
#include <sstream>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <unistd.h>

namespace {

// Must equal the key used by the directories: the set calls them, and they call the set, with this
// lock held.
constexpr int LOCK_KEY = 10;

// The changes that can alter what a scan of the directory finds.
constexpr std::uint32_t kWatchMask = IN_CREATE | IN_DELETE | IN_MODIFY | IN_CLOSE_WRITE |
                                     IN_MOVED_FROM | IN_MOVED_TO | IN_ATTRIB | IN_DELETE_SELF |
                                     IN_MOVE_SELF;

// Gives the spelling used for the keys of m_dirs when directories are added, restored or removed.
std::string keyOf(const std::string& dirName) {
    return NoxPath(dirName).toString();
}

}  // namespace

// --------------------------------------------------------------- Operation

// Holds the framework lock for a public operation of the set. Watchers of
// directories that left the set are stopped and joined when the outermost
// operation ends, with the lock given up (a watcher may be waiting for it),
// and only then are their directories destroyed.
class NoxPhysicalDirs::Operation {
public:
    // The cast lets const queries take part in the nesting count as well.
    explicit Operation(const NoxPhysicalDirs* set) : m_set(const_cast<NoxPhysicalDirs*>(set)) {
        NoxMutex::lock(LOCK_KEY);
        // Changed only with the lock held, so a depth above 1 means nesting within one thread and
        // not a second thread.
        ++m_set->m_depth;
    }
    // A recursive removePhysicalDirectory runs at depth 1 and its removeAllChilds at depth 2. The
    // inner end brings the depth back to 1 and leaves the waiting lists alone; the outer end
    // reaches 0 and does the joining for both.
    ~Operation() {
        if (--m_set->m_depth > 0 || (m_set->m_stopping.empty() && m_set->m_doomed.empty())) {
            NoxMutex::unlock(LOCK_KEY);
            return;
        }
        // Taken into locals while the lock is held, because another thread may start an operation
        // and fill the members again once it is released.
        auto stopping = std::move(m_set->m_stopping);
        auto doomed = std::move(m_set->m_doomed);
        m_set->m_stopping.clear();
        m_set->m_doomed.clear();
        NoxMutex::unlock(LOCK_KEY);
        for (auto& watcher : stopping)
            watcher->join();
        stopping.clear();
        // Taken again because destroying the directories touches state that the framework lock
        // guards. dropDirectory has already emptied them.
        NoxMutexLock lock(LOCK_KEY);
        doomed.clear();
    }
    Operation(const Operation&) = delete;
    Operation& operator=(const Operation&) = delete;

private:
    NoxPhysicalDirs* m_set;
};

// ------------------------------------ NoxFileSystemChangeNotificationThread

NoxFileSystemChangeNotificationThread::NoxFileSystemChangeNotificationThread(
    const std::string& dirName, NoxPhysicalDirs* set, int watchFd, int stopFd)
    : m_dirName(dirName), m_set(set), m_watchFd(watchFd), m_stopFd(stopFd) {}

// The watcher owns both descriptors, and its thread waits on them, so it must have been joined
// before it is destroyed.
NoxFileSystemChangeNotificationThread::~NoxFileSystemChangeNotificationThread() {
    if (m_watchFd >= 0 && ::close(m_watchFd) != 0)
        NoxErrorLine() << "Problem in FindCloseChangeNotification.";
    if (m_stopFd >= 0) ::close(m_stopFd);
}

// Each round waits, lets a burst settle, empties the event queue and rescans under the lock. The
// stop request is checked again after each wait, since it can arrive at any of these points.
void NoxFileSystemChangeNotificationThread::begin() {
    QyTraceScope scope("NoxFileSystemChangeNotificationThread::begin", __FILE__, __LINE__,
                       QyLevel::APP0);
    for (;;) {
        if (isStopRequested()) return;
        noxfw::trace("Entering WaitForSingleObject.");
        pollfd fds[2] = {{m_watchFd, POLLIN, 0}, {m_stopFd, POLLIN, 0}};
        // There is no time limit, so a quiet directory costs nothing; the stop descriptor is what
        // wakes the thread when it has to end.
        const int r = ::poll(fds, 2, -1);
        if (r < 0) {
            // A signal ended the wait without any event, so it simply starts again.
            if (errno == EINTR) continue;
            NoxErrorLine() << "Cannot wait for a change of " << m_dirName << ": "
                           << std::strerror(errno);
            return;
        }
        if (isStopRequested() || (fds[1].revents & POLLIN)) return;
        // A copy or a save comes as a burst of events: one scan for all.
        NoxSleepMillis(20);
        char buffer[4096];
        // The events are thrown away, as the scan itself finds out what changed. Emptying the
        // queue before the scan matters: a change made during the scan stays queued and starts
        // another round, while emptying it afterwards would lose that change. The loop ends
        // because the descriptor does not block.
        while (::read(m_watchFd, buffer, sizeof buffer) > 0) {
        }
        noxfw::trace("A change has been notified (", r, "): ", m_dirName);
        noxfw::trace("Calling FindNextChangeNotification.");
        noxfw::trace("Do update:");
        NoxMutexLock lock(LOCK_KEY);
        // The directory may have been dropped while this thread waited for the lock.
        if (isStopRequested()) return;
        // Looked up by name each time instead of keeping a pointer, so a directory that has left
        // the set is simply not found. The update is forced, because a change inside a file does
        // not alter the directory's modification time.
        if (NoxPhysicalDirectory* dir = m_set->findDirectory(m_dirName)) dir->doUpdate(true, false);
    }
}

// Only asks the thread to end; join waits for it. The request is set before the write, so the
// thread sees it as soon as it wakes.
void NoxFileSystemChangeNotificationThread::stop() {
    requestStop();
    // An eventfd takes an 8-byte number and adds it to its counter. The thread does not read it
    // back, so the descriptor stays readable and a later poll returns at once.
    const std::uint64_t one = 1;
    if (::write(m_stopFd, &one, sizeof one) < 0) {
        // The counter is full: the thread has been woken already.
    }
}

// Call it without the framework lock: the thread may be waiting for that lock and could then not
// reach its end.
void NoxFileSystemChangeNotificationThread::join() {
    while (!isStopped())
        NoxSleepMillis(1);
}

// ----------------------------------------------------------- NoxPhysicalDirs

NoxPhysicalDirs::NoxPhysicalDirs() = default;

// Follows the same order as an Operation: stop the watchers under the lock, join them without it,
// then destroy the directories under it again. The threads hold a pointer to this set, so none may
// still run when the members go.
NoxPhysicalDirs::~NoxPhysicalDirs() {
    stopUpdateLoop();
    std::vector<std::unique_ptr<NoxFileSystemChangeNotificationThread>> stopping;
    {
        NoxMutexLock lock(LOCK_KEY);
        for (auto& [name, watcher] : m_watchers) {
            // All watchers are told to stop before the first is joined, so they wind down together
            // and not one after another.
            watcher->stop();
            stopping.push_back(std::move(watcher));
        }
        m_watchers.clear();
        for (auto& watcher : m_stopping)
            stopping.push_back(std::move(watcher));
        m_stopping.clear();
    }
    for (auto& watcher : stopping)
        watcher->join();
    stopping.clear();
    NoxMutexLock lock(LOCK_KEY);
    // Directories nobody cleared leave their entries in the repository.
    for (auto& [name, dir] : m_dirs)
        dir->forgetEntries();
    m_dirs.clear();
    m_doomed.clear();
}

// Derived from the path map's file, so "./conf/main.lpm" leads to the repository "main". Replacing
// m_pathMap thus changes the repository that the directories of this set ask for.
std::string NoxPhysicalDirs::getRepositoryName() const {
    NoxMutexLock lock(LOCK_KEY);
    return NoxPathMap::getPathMapName(m_pathMap.getFileName());
}

// Returns a copy, which the caller can read without holding the lock.
NoxPathMap NoxPhysicalDirs::getPathMap() const {
    NoxMutexLock lock(LOCK_KEY);
    return m_pathMap;
}

// Needs an Operation around it, whose end joins the watcher and destroys the directory. A
// directory without a watcher is destroyed on return, and its destructor gives the entries back.
// The iterator is invalid afterwards.
void NoxPhysicalDirs::dropDirectory(DirMap::iterator it) {
    std::unique_ptr<NoxPhysicalDirectory> dir = std::move(it->second);
    // Looked up before the erase, because the key is part of the node that goes.
    const auto watcher = m_watchers.find(it->first);
    m_dirs.erase(it);
    if (watcher == m_watchers.end()) return;  // destroyed here
    watcher->second->stop();
    m_stopping.push_back(std::move(watcher->second));
    m_watchers.erase(watcher);
    // Its entries go now, while the set still names their repository; the
    // object itself waits for the end of its watcher.
    dir->clear();
    m_doomed.push_back(std::move(dir));
}

void NoxPhysicalDirs::reset(const std::string& pathMapName) {
    QyTraceScope scope("NoxPhysicalDirs::reset", __FILE__, __LINE__, QyLevel::APP0);
    Operation op(this);
    noxfw::traceArgs({{"tag", pathMapName}});
    // Comes before the new path map is set, so the old entries go back to the repository they came
    // from.
    clear();
    m_pathMap = NoxPathMap(pathMapName);
    NoxXEntryRepository* repo = NoxXEntryRepository::getRepository(pathMapName);
    repo->load();
    if (!repo->isEmpty()) {
        noxfw::trace("A backup file exist: Restore it.");
        // The directories then come from the backup, and the paths in the path map are not scanned
        // here.
        repo->restore(this);
        return;
    }
    if (!m_pathMap.hasFile()) return;
    // The paths come from the map itself, so they are added with modMap false and the file is not
    // written again.
    const std::map<NoxPath, bool> paths = m_pathMap.paths();
    for (const auto& [path, recursive] : paths)
        addPhysicalDirectory(path.toString(), recursive, false);
}

// Returns true only when the directory is new to the set; a changed recursive flag is applied but
// still gives false.
bool NoxPhysicalDirs::addPhysicalDirectory(const std::string& dirName, bool recursive,
                                           bool modMap) {
    QyTraceScope scope("NoxPhysicalDirs::addPhysicalDirectory", __FILE__, __LINE__, QyLevel::APP0);
    Operation op(this);
    noxfw::traceArgs({{"dir_name", dirName},
                      {"recursive", noxfw::boolText(recursive)},
                      {"mod_map", noxfw::boolText(modMap)}});
    if (modMap) {
        m_pathMap.add(dirName, recursive);
        m_pathMap.save();
    }
    const std::string key = keyOf(dirName);
    const auto it = m_dirs.find(key);
    if (it == m_dirs.end()) {
        noxfw::log("Adding physical directory: ", dirName, " ...");
        auto dir = std::make_unique<NoxPhysicalDirectory>(NoxPath(dirName), recursive, this);
        // A scan that throws leaves the directory out of the set.
        dir->updateDir(recursive);
        // Stored after its scan, so sub-directories enter the set before their parent: adding /a
        // with /a/b stores /a/b first. The slot is looked up anew here because the nested calls
        // have changed m_dirs.
        m_dirs[key] = std::move(dir);
        noxfw::log("ok. ", "Added physical directory: ", dirName);
        return true;
    }
    noxfw::trace("Already in.");
    NoxPhysicalDirectory* dir = it->second.get();
    // With the same flag nothing happens, not even a new scan.
    if (dir->isRecursive() != recursive) {
        if (recursive) {
            noxfw::trace("Not recursive -> recursive");
            // Set before the scan, because updateDir descends only into a directory that is itself
            // marked recursive.
            dir->setRecursive(true);
            dir->updateDir(true);
        } else {
            noxfw::trace("Recursive -> not recursive");
            // Goes by name, so directories below this one leave the set even if they were added by
            // a call of their own.
            removeAllChilds(key);
            dir->setRecursive(false);
        }
    }
    return false;
}

// False means the directory was not in the set. By then the path map has been changed if modMap
// was set, and with recursive the directories below the name are already gone.
bool NoxPhysicalDirs::removePhysicalDirectory(const std::string& dirName, bool recursive,
                                              bool modMap) {
    QyTraceScope scope("NoxPhysicalDirs::removePhysicalDirectory", __FILE__, __LINE__,
                       QyLevel::APP0);
    Operation op(this);
    noxfw::traceArgs({{"dir_name", dirName},
                      {"recursive", noxfw::boolText(recursive)},
                      {"mod_map", noxfw::boolText(modMap)}});
    if (modMap) {
        m_pathMap.remove(dirName);
        m_pathMap.save();
    }
    const std::string key = keyOf(dirName);
    if (recursive && !removeAllChilds(key)) {
        NoxErrorLine() << "Problem in remove childs.";
        return false;
    }
    const auto it = m_dirs.find(key);
    if (it == m_dirs.end()) {
        NoxErrorLine() << "Not in.";
        return false;
    }
    dropDirectory(it);
    noxfw::log("ok. Removed physical directory: ", dirName);
    return true;
}

bool NoxPhysicalDirs::removeAllChilds(const std::string& dirName) {
    QyTraceScope scope("NoxPhysicalDirs::removeAllChilds", __FILE__, __LINE__, QyLevel::INTERNAL0);
    Operation op(this);
    noxfw::traceArgs({{"dir_name", dirName}});
    // Only the names below this one: the name itself and the separator begin them.
    std::string prefix = keyOf(dirName);
    if (prefix.empty() || prefix.back() != '/') prefix += NoxEnviron::getSeparator();
    // The keys are sorted, so the names with this prefix stand side by side and the walk ends at
    // the first that lacks it. For "/a" the prefix "/a/" takes "/a/b" and "/a/b/c" but not "/ab".
    auto it = m_dirs.lower_bound(prefix);
    while (it != m_dirs.end() && it->first.compare(0, prefix.size(), prefix) == 0) {
        const std::string name = it->first;
        // Taken before the drop, which erases the current node; iterators to the other nodes of a
        // std::map stay valid.
        auto next = std::next(it);
        dropDirectory(it);
        noxfw::log("ok. Removed physical directory: ", name);
        it = next;
    }
    return true;
}

void NoxPhysicalDirs::clear() {
    QyTraceScope scope("NoxPhysicalDirs::clear", __FILE__, __LINE__, QyLevel::APP0);
    Operation op(this);
    while (!m_dirs.empty())
        dropDirectory(m_dirs.begin());
    // Last, because the directories dropped above still ask the set for the repository name. The
    // path map file on disk is not touched.
    m_pathMap = NoxPathMap();
}

// The name is compared as it stands, so it must be spelled like the key. The set keeps ownership,
// and the pointer holds good only while the caller keeps the lock, as the watcher thread does
// around its update.
NoxPhysicalDirectory* NoxPhysicalDirs::findDirectory(const std::string& name) const {
    Operation op(this);
    const auto it = m_dirs.find(name);
    return it == m_dirs.end() ? nullptr : it->second.get();
}

NoxXEntry* NoxPhysicalDirs::findEntry(const std::string& dirName, const std::string& name) const {
    Operation op(this);
    const auto it = m_dirs.find(dirName);
    return it == m_dirs.end() ? nullptr : it->second->findEntry(name);
}

void NoxPhysicalDirs::findEntries(std::list<NoxXEntry*>& entries, bool clear,
                                  const std::string& pattern, bool caseSensitive) const {
    Operation op(this);
    if (clear) entries.clear();
    for (const auto& [name, dir] : m_dirs)
        dir->findEntries(entries, pattern, caseSensitive);
}

// Splits the path into directory and file: of the three components a, b and f, the first two name
// the directory and the last the entry. A directory that is not in the set is reported along with
// the whole set; a missing file in a known directory just gives null.
NoxXEntry* NoxPhysicalDirs::getEntry(const NoxPath& path) const {
    QyTraceScope scope("NoxPhysicalDirs::getEntry", __FILE__, __LINE__, QyLevel::INTERNAL3);
    Operation op(this);
    noxfw::traceArgs({{"path", path.toString()}});
    if (path.size() <= 1) {
        NoxErrorLine() << "Invalid path (depth=1).";
        return nullptr;
    }
    const std::string dirText = path.getSubPath(0, static_cast<int>(path.size()) - 2).toString();
    const auto it = m_dirs.find(dirText);
    if (it != m_dirs.end()) return it->second->findEntry(path.getLastComponent());
    NoxErrorLine() << "No physical directory with name: " << quote(dirText);
    std::ostringstream text;
    text << *this;
    NoxErrorLine() << text.str();
    return nullptr;
}

// Rebuilds a directory from the texts and entries the repository already holds, without scanning
// the disk and without touching the path map. A directory already in the set is left alone and
// gives false.
bool NoxPhysicalDirs::restoreDirectory(std::uint32_t dirNumber, bool recursive,
                                       NoxXEntryRepository* repo) {
    if (!repo) return false;
    Operation op(this);
    const std::string* text = repo->textLocked(dirNumber);
    if (!text || text->empty()) {
        NoxErrorLine() << "No directory name for the number: " << dirNumber;
        return false;
    }
    const std::string key = keyOf(*text);
    if (m_dirs.count(key)) return false;
    auto dir = std::make_unique<NoxPhysicalDirectory>(NoxPath(*text), recursive, this);
    repo->attachEntries(dirNumber, dir.get());
    m_dirs[key] = std::move(dir);
    return true;
}

bool NoxPhysicalDirs::update(bool forceUpdate, bool recursive) {
    QyTraceScope scope("NoxPhysicalDirs::update", __FILE__, __LINE__, QyLevel::APP0);
    Operation op(this);
    const NoxLogBatch batch;
    noxfw::log("Updating the pool of physical directories.");
    bool changed = false;
    // By name, so directories added during the walk are visited too.
    for (auto it = m_dirs.begin(); it != m_dirs.end();) {
        const std::string name = it->first;
        if (it->second->doUpdate(forceUpdate, recursive)) changed = true;
        // The old iterator is not reused, as the update may have changed the set. If updating /a
        // brings in /a/b, the search for the first key after /a finds it next.
        it = m_dirs.upper_bound(name);
    }
    return changed;
}

// Gives each directory an inotify descriptor and a thread of its own, since an inotify watch does
// not reach into sub-directories. Directories added later have no watcher until this is called
// again; for those already watched, such a call adds just the callback.
void NoxPhysicalDirs::subscribeFileSystemChangeNotification(NoxUpdaterCallback callback) {
    QyTraceScope scope("NoxPhysicalDirs::subscribeFileSystemChangeNotification", __FILE__, __LINE__,
                       QyLevel::APP0);
    Operation op(this);
    for (auto& [name, dir] : m_dirs) {
        noxfw::trace("Subscribe for change notification for: ", quote(name));
        if (m_watchers.count(name)) {
            dir->addCallback(callback);
            continue;
        }
        // Must not block, because the watcher empties the queue by reading until nothing is left.
        const int watchFd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        if (watchFd < 0 || ::inotify_add_watch(watchFd, name.c_str(), kWatchMask) < 0) {
            NoxErrorLine() << "Cannot subscribe: IVALID_HANDLE_VALUE. Skip it.";
            if (watchFd >= 0) ::close(watchFd);
            continue;
        }
        const int stopFd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
        if (stopFd < 0) {
            NoxErrorLine() << "Cannot subscribe: IVALID_HANDLE_VALUE. Skip it.";
            ::close(watchFd);
            continue;
        }
        // Registered before the thread starts, so the first change it reports already finds the
        // callback.
        dir->addCallback(callback);
        auto watcher =
            std::make_unique<NoxFileSystemChangeNotificationThread>(name, this, watchFd, stopFd);
        // The thread cannot scan yet, as it needs the lock held here. If it did not start, the
        // watcher is destroyed at the end of this round, which closes both descriptors.
        watcher->start();
        // A full thread table leaves it stopped; its message is written.
        if (!watcher->isStopped()) m_watchers[name] = std::move(watcher);
    }
}

std::size_t NoxPhysicalDirs::getEntryCount() const {
    Operation op(this);
    std::size_t count = 0;
    for (const auto& [name, dir] : m_dirs)
        count += dir->getEntryCount();
    return count;
}

void NoxPhysicalDirs::removeEntry(NoxXEntry* entry) {
    Operation op(this);
    for (auto& [name, dir] : m_dirs)
        dir->removeEntry(entry);
}

// The names are copies, so the list stays usable when directories are removed later.
std::list<std::string> NoxPhysicalDirs::getDirectoryNames() const {
    Operation op(this);
    std::list<std::string> names;
    for (const auto& [name, dir] : m_dirs)
        names.push_back(name);
    return names;
}

std::size_t NoxPhysicalDirs::getWatcherCount() const {
    Operation op(this);
    return m_watchers.size();
}

void NoxPhysicalDirs::list(std::ostream& os) const {
    Operation op(this);
    for (const auto& [name, dir] : m_dirs)
        dir->list(os);
}

std::ostream& operator<<(std::ostream& os, const NoxPhysicalDirs& set) {
    // Held for the whole walk: a directory removed between the look-up and
    // its output would be written after it was freed.
    NoxMutexLock lock(LOCK_KEY);
    bool first = true;
    for (const std::string& name : set.getDirectoryNames()) {
        NoxPhysicalDirectory* dir = set.findDirectory(name);
        if (!dir) continue;
        // The line break goes between directories, so the output has none at its end and an empty
        // set writes nothing.
        if (!first) os << "\n";
        first = false;
        os << *dir;
    }
    return os;
}

void NoxPhysicalDirs::dump(std::ostream& os) const {
    Operation op(this);
    os << "------------------ pdir pool -----------------------\n";
    m_pathMap.dump(os);
    os << "pdir num: " << m_dirs.size() << "\n";
    int i = 0;
    for (const auto& [name, dir] : m_dirs) {
        os << ++i << ") pdir<key>: " << quote(name) << "\n";
        dir->dump(os);
    }
    os << std::string(52, '-') << "\n";
}
