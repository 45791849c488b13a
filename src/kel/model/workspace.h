// The workspace: the user's arrangement of open databases, views, display
// profiles and named object filters, saved as a ".zrw" file and inside
// every database file.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "kel/model/kfilter.h"
#include "kel/model/wsview.h"
#include "qycore/qyvalue.h"

class KelOVCache;
class QyOstream;

// What workspace activation asks of the window application.
class AbstractKelApplicationCallback {
public:
    virtual void resetApplication() = 0;
    // Returns the id of the current database after the opening.
    virtual int openDatabase(const std::string& path, std::uint32_t dbid, int* result,
                             bool unloaded, bool newView) = 0;
    virtual void activateDatabase(int dbid) = 0;
    virtual void setViewOption(const std::string& name, const QyValue& value) = 0;
    virtual void updateViewCache(KelOVCache& cache) = 0;

protected:
    ~AbstractKelApplicationCallback() = default;
};

class KelWorkspace {
public:
    using DatabaseMap = std::map<int, std::string>;
    using UnloadedMap = std::map<int, bool>;
    using ViewMap = std::map<std::string, std::map<int, KelWorkspaceView>>;
    using ProfileMap = std::map<std::string, std::map<std::wstring, KelWorkspaceView>>;
    using FilterMap = std::map<std::string, KelOFilterHandle>;

    KelWorkspace() = default;
    explicit KelWorkspace(const std::string& path) : path(path) {}
    // Copies share the filters.
    KelWorkspace(const KelWorkspace&) = default;
    KelWorkspace& operator=(const KelWorkspace&) = default;

    const std::string& getPath() const { return path; }
    void setPath(const std::string& value) { path = value; }
    bool isModified() const { return modified; }
    void setModified(bool flag) { modified = flag; }
    bool isValid() const { return true; }

    const DatabaseMap& getDatabases() const { return databases; }
    const UnloadedMap& getUnloaded() const { return unloaded; }
    void setDatabase(int id, const std::string& dbPath, bool unloadedFlag);
    // The unloaded flags stay.
    void clearDatabases() { databases.clear(); }
    int getActiveDatabaseId() const { return activeId; }
    void setActiveDatabaseId(int id) { activeId = id; }

    ViewMap& getViews() { return views; }
    const ViewMap& getViews() const { return views; }
    // Names and types the entry; a timeline entry gets its default display
    // properties and its event cache, remapped unless build is false (the
    // cache is emptied and the caller has it built once the databases it
    // will show are there).
    KelWorkspaceView& addView(const std::string& type, int number, bool build = true);

    ProfileMap& getProfiles() { return profiles; }
    const ProfileMap& getProfilesConst() const { return profiles; }
    KelWorkspaceView& addProfile(const std::string& type, const std::wstring& name);
    void removeProfile(const std::string& type, const std::wstring& name);

    FilterMap& getFilters() { return filters; }
    const FilterMap& getFilters() const { return filters; }
    // An empty handle for an absent name; nothing is inserted.
    KelOFilterHandle getFilter(const std::string& name) const { return getFilterConst(name); }
    KelOFilterHandle getFilterConst(const std::string& name) const;
    bool hasFilter(const std::string& name) const { return filters.count(name) != 0; }
    void setFilter(const std::string& name, const KelOFilterHandle& filter);
    // Also clears the filter of every timeline view that used the name. The
    // views name a filter of a database's own workspace "name (database)";
    // give the database for such a workspace.
    void removeFilter(const std::string& name, const std::string& database = std::string());
    // The other's filters replace those of the same name.
    void mergeFilters(const KelWorkspace& other);

    // Empties databases, views and filters; profiles, unloaded flags and
    // the active id stay.
    void clear();
    void activate(AbstractKelApplicationCallback& callback);

    // The workspace file (kel/io/wsfile.cpp). load empties databases, views
    // and filters first; true when the file was read to its end.
    bool load(bool readPropertyDefinitions);
    bool save();
    // The system's reason when the last save could not write the file;
    // empty when it did or failed otherwise.
    const std::string& getSaveError() const { return saveError; }

    void dump(QyOstream& out) const;

private:
    std::string path;
    std::string saveError;
    bool modified = false;
    DatabaseMap databases;
    UnloadedMap unloaded;
    int activeId = 0;
    ViewMap views;
    ProfileMap profiles;
    FilterMap filters;
};

QyOstream& operator<<(QyOstream& out, const KelWorkspace& workspace);
