// NoxViewManager: the registry of views and of the physical-view factories.
// It caches the views by tag, keeps the entry index of the folders, and
// passes every added, changed and removed entry of the physical directories
// on to all cached views.
#pragma once

#include "noxcore/framework/view.h"

#include <iosfwd>
#include <list>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

class NoxPhysicalDirs;
class NoxViewFolder;
class NoxXEntry;
class QyOstream;

// Makes the physical view of one tag over a directory set.
class NoxViewFactory {
public:
    virtual ~NoxViewFactory() = default;
    // A new view; the caller owns it.
    virtual NoxView* create(NoxPhysicalDirs* set) = 0;
};

// For each entry, the folders that hold it, in the order they took it.
class NoxViewManagerImpl {
public:
    void addToFolder(NoxXEntry* entry, NoxViewFolder* folder);
    void removeFromFolder(NoxXEntry* entry, NoxViewFolder* folder);
    // The same without an error when there is no record; true when one went.
    bool forget(NoxXEntry* entry, NoxViewFolder* folder);
    void removeFromAllFolders(NoxXEntry* entry);
    void getFolders(NoxXEntry* entry, std::list<NoxViewFolder*>& folders) const;
    // The number of entries that have records.
    std::size_t size() const { return m_records.size(); }
    void clear() { m_records.clear(); }

private:
    std::unordered_map<NoxXEntry*, std::vector<NoxViewFolder*>> m_records;
};

QyOstream& operator<<(QyOstream& os, const NoxViewManagerImpl& impl);

class NoxViewManager {
public:
    NoxViewManager();
    ~NoxViewManager();
    NoxViewManager(const NoxViewManager&) = delete;
    NoxViewManager& operator=(const NoxViewManager&) = delete;

    // The manager whose index the folders keep: the facade's, or the one
    // whose views are going while it is destroyed.
    static NoxViewManager* reporting();

    // Takes the factory; refused (with an error line) for an empty tag, no
    // factory or a tag in use.
    bool registerFactory(const std::string& tag, NoxViewFactory* factory);
    NoxView* createView(const std::string& tag, bool create, NoxViewKind kind,
                        NoxPhysicalDirs* set);
    NoxView* get(const std::string& tag);
    void deleteView(const std::string& tag);
    NoxViewKind getViewKind(const std::string& tag);
    bool exists(const std::string& tag);
    std::string getViewFilePath(const std::string& tag) const;
    bool hasFactory(const std::string& tag) const;
    NoxViewFactory* getFactory(const std::string& tag) const;
    NoxView* findView(const std::string& tag) const;
    void getFactoryTags(std::list<std::string>& tags) const;
    // The base names of the view files in the views directory.
    void getViewTags(std::list<std::string>& tags, bool append);
    void getModifiedViews(std::list<std::string>& tags, bool append) const;
    NoxViewFolder* getFolder(const std::string& tag, const NoxPath& path);

    void addToFolder(NoxXEntry* entry, NoxViewFolder* folder);
    void removeFromFolder(NoxXEntry* entry, NoxViewFolder* folder);
    // Drops a record without an error when there is none.
    void forgetFromFolder(NoxXEntry* entry, NoxViewFolder* folder);
    NoxViewManagerImpl& getIndex() { return *m_index; }

    void mapEntryInAllViews(NoxXEntry* entry);
    void remapEntryInAllViews(NoxXEntry* entry);
    void removeFromAllView(NoxXEntry* entry, bool cleanup);

    void clearViewCache();
    void clear();
    void dump(std::ostream& os) const;

private:
    std::map<std::string, std::unique_ptr<NoxView>> m_views;
    std::map<std::string, std::unique_ptr<NoxViewFactory>> m_factories;
    std::unique_ptr<NoxViewManagerImpl> m_index;
};
