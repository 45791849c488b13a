// NoxViewManager: the registry of views and of the physical-view factories,
// to which the physical directories report every added, changed and removed
// entry. Views themselves come with the views of the framework.
#pragma once

#include <iosfwd>
#include <list>
#include <map>
#include <memory>
#include <string>

class NoxPhysicalDirs;
class NoxXEntry;

// A view over the entries of a directory set, as the manager sees it.
class NoxView {
public:
    virtual ~NoxView() = default;
    virtual void mapEntry(NoxXEntry* entry) = 0;
    virtual void remapEntry(NoxXEntry* entry) = 0;
    virtual void removeEntry(NoxXEntry* entry, bool cleanup) = 0;
    virtual void dump(std::ostream& os) const = 0;
};

// Makes the physical view of one tag over a directory set.
class NoxViewFactory {
public:
    virtual ~NoxViewFactory() = default;
    virtual NoxView* create(NoxPhysicalDirs* set) = 0;
};

class NoxViewManager {
public:
    NoxViewManager() = default;
    ~NoxViewManager();
    NoxViewManager(const NoxViewManager&) = delete;
    NoxViewManager& operator=(const NoxViewManager&) = delete;

    // Takes the factory; refused (with an error line) for an empty tag, no
    // factory or a tag in use.
    bool registerFactory(const std::string& tag, NoxViewFactory* factory);
    bool hasFactory(const std::string& tag) const;
    NoxViewFactory* getFactory(const std::string& tag) const;
    void getFactoryTags(std::list<std::string>& tags) const;
    // Caches a view under its tag, taking it.
    void addView(const std::string& tag, NoxView* view);
    NoxView* findView(const std::string& tag) const;
    void deleteView(const std::string& tag);

    void mapEntryInAllViews(NoxXEntry* entry);
    void remapEntryInAllViews(NoxXEntry* entry);
    void removeFromAllView(NoxXEntry* entry, bool cleanup);

    void clearViewCache();
    void clear();
    void dump(std::ostream& os) const;

private:
    std::map<std::string, std::unique_ptr<NoxView>> m_views;
    std::map<std::string, std::unique_ptr<NoxViewFactory>> m_factories;
};
