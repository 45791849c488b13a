// NoxPhysicalDirs: a set of watched directories built from a path map or
// restored from its entry repository, with one change-notification thread
// per subscribed directory.
#pragma once

#include "noxcore/framework/pathmap.h"
#include "noxcore/framework/pdir.h"
#include "noxcore/framework/updater.h"
#include "noxcore/noxthread.h"

#include <cstdint>
#include <iosfwd>
#include <list>
#include <map>
#include <memory>
#include <string>
#include <vector>

class NoxPhysicalDirs;
class NoxXEntryRepository;

// Waits on an inotify watch of one directory and on an eventfd that stops it
// at once; each change rescans that directory of its set.
class NoxFileSystemChangeNotificationThread : public NoxThread {
public:
    // Takes both descriptors.
    NoxFileSystemChangeNotificationThread(const std::string& dirName, NoxPhysicalDirs* set,
                                          int watchFd, int stopFd);
    ~NoxFileSystemChangeNotificationThread() override;
    void begin() override;
    // Asks the thread to end and wakes it.
    void stop();
    // Waits until the body has ended.
    void join();
    const std::string& getDirName() const { return m_dirName; }

private:
    std::string m_dirName;
    NoxPhysicalDirs* m_set;
    int m_watchFd;
    int m_stopFd;
};

class NoxPhysicalDirs : public NoxUpdater {
public:
    NoxPhysicalDirs();
    // Stops the update loop and the notification threads. Directories that
    // were not cleared go, but their entries stay in their repository.
    ~NoxPhysicalDirs() override;
    NoxPhysicalDirs(const NoxPhysicalDirs&) = delete;
    NoxPhysicalDirs& operator=(const NoxPhysicalDirs&) = delete;

    void reset(const std::string& pathMapName);
    bool addPhysicalDirectory(const std::string& dirName, bool recursive, bool modMap);
    bool removePhysicalDirectory(const std::string& dirName, bool recursive, bool modMap);
    bool removeAllChilds(const std::string& dirName);
    void clear();
    NoxPhysicalDirectory* findDirectory(const std::string& name) const;
    // The entry of a file of one of the set's directories, by the
    // directory's name and the file's; none, without a message, when either
    // is unknown.
    NoxXEntry* findEntry(const std::string& dirName, const std::string& name) const;
    void findEntries(std::list<NoxXEntry*>& entries, bool clear, const std::string& pattern,
                     bool caseSensitive) const;
    NoxXEntry* getEntry(const NoxPath& path) const;
    bool restoreDirectory(std::uint32_t dirNumber, bool recursive, NoxXEntryRepository* repo);
    bool update(bool forceUpdate, bool recursive) override;
    // The set has no time stamp of its own: it is never up to date.
    NoxFileTime getMTime() override { return NoxFileTime(); }
    void subscribeFileSystemChangeNotification(NoxUpdaterCallback callback);

    NoxPathMap getPathMap() const;
    // The name of the repository of the set's directories.
    std::string getRepositoryName() const;
    std::size_t getEntryCount() const;
    void removeEntry(NoxXEntry* entry);
    std::list<std::string> getDirectoryNames() const;
    std::size_t getWatcherCount() const;
    void list(std::ostream& os) const;
    void dump(std::ostream& os) const;

private:
    class Operation;
    friend class Operation;
    using DirMap = std::map<std::string, std::unique_ptr<NoxPhysicalDirectory>>;

    // Takes the directory out of the set; with a watcher it goes when the
    // watcher has ended.
    void dropDirectory(DirMap::iterator it);

    NoxPathMap m_pathMap;
    DirMap m_dirs;
    std::map<std::string, std::unique_ptr<NoxFileSystemChangeNotificationThread>> m_watchers;
    // Waiting for the end of the outermost operation, when the lock is free.
    std::vector<std::unique_ptr<NoxFileSystemChangeNotificationThread>> m_stopping;
    std::vector<std::unique_ptr<NoxPhysicalDirectory>> m_doomed;
    int m_depth = 0;
};

std::ostream& operator<<(std::ostream& os, const NoxPhysicalDirs& set);
