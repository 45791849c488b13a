// NoxPhysicalDirectory: one directory of the file system mirrored as the file
// entries of its files; NoxStandAlonePhysicalDirectory lists one directory
// without a set and without views.
#pragma once

#include "noxcore/framework/updater.h"
#include "noxcore/framework/xentry.h"
#include "noxcore/noxpath.h"

#include <cstdint>
#include <iosfwd>
#include <list>
#include <map>
#include <string>

class NoxPhysicalDirs;
class NoxXEntryRepository;

class NoxPhysicalDirectory : public NoxUpdater {
public:
    NoxPhysicalDirectory();
    NoxPhysicalDirectory(const NoxPath& path, bool recursive, NoxPhysicalDirs* set);
    // Two directories holding the same entries would free them twice.
    NoxPhysicalDirectory(const NoxPhysicalDirectory&) = delete;
    NoxPhysicalDirectory& operator=(const NoxPhysicalDirectory&) = delete;
    // Gives every entry back to the views and the repository.
    ~NoxPhysicalDirectory() override;

    bool update(bool forceUpdate, bool recursive) override;
    NoxFileTime getMTime() override;
    virtual bool isStandAlone() const { return false; }

    // Lists the directory and brings its entries in line; true when an
    // entry was added, changed or removed. Throws the integer 0 when the
    // directory cannot be listed.
    bool updateDir(bool recursive);
    // The error number of the listing that failed in the last updateDir on
    // this thread; 0 when it did not fail that way.
    static int lastListingError();
    void clear();
    const std::string& getDirName() const { return m_name; }
    bool isRecursive() const;
    void setRecursive(bool recursive);
    NoxXEntry* findEntry(const std::string& name) const;
    std::size_t getEntryCount() const;
    void findEntries(std::list<NoxXEntry*>& entries, const std::string& pattern,
                     bool caseSensitive) const;
    void addEntry(NoxXEntry* entry);
    void removeEntry(NoxXEntry* entry);
    NoxPhysicalDirs* getSet() const { return m_set; }
    // The name of the repository that holds the entries.
    std::string getRepositoryName() const;
    NoxXEntryRepository* getRepository() const;

    void list(std::ostream& os);
    void dump(std::ostream& os);

    // Forgets the entries without freeing them: they stay in their
    // repository (a set destroyed without being cleared).
    void forgetEntries();

private:
    void clearLocked();

    std::string m_name;
    std::map<std::string, NoxXEntry*> m_entries;
    bool m_recursive = false;
    NoxPhysicalDirs* m_set = nullptr;
    std::uint64_t m_generation = 0;  // of the repositories, when entries were taken
};

std::ostream& operator<<(std::ostream& os, NoxPhysicalDirectory& dir);

class NoxStandAlonePhysicalDirectory : public NoxPhysicalDirectory {
public:
    NoxStandAlonePhysicalDirectory(const NoxPath& path, bool isRecursive);
    // Clears while still stand-alone, so the views are never told.
    ~NoxStandAlonePhysicalDirectory() override { clear(); }
    bool isStandAlone() const override;
};
