// NoxViewFolder: one node of a view's virtual folder tree. It refers to file
// entries by name and owns its sub-folders; every entry it takes or gives up
// is recorded in the view manager's entry index.
#pragma once

#include "noxcore/noxpath.h"

#include <iosfwd>
#include <list>
#include <map>
#include <memory>
#include <string>
#include <unordered_set>

class NoxXEntry;

class NoxViewFolder {
public:
    explicit NoxViewFolder(const std::string& name);
    // Runs clear, so no index record outlives the folder.
    virtual ~NoxViewFolder();
    NoxViewFolder(const NoxViewFolder&) = delete;
    NoxViewFolder& operator=(const NoxViewFolder&) = delete;

    virtual bool isView() const { return false; }
    // A new folder of this folder's kind; none for an empty name.
    virtual NoxViewFolder* createFolder(const std::string& name);
    virtual void clear();
    // Forgets the entries of the whole tree without telling the index.
    virtual void clearEntries();
    virtual std::string getCriterion() const { return "true"; }
    virtual void setCriterion(const std::string& /*criterion*/) {}
    virtual std::string getSorter() const { return "<none>"; }
    virtual void setSorter(const std::string& /*tag*/) {}
    virtual NoxPath getFolderForEntry(NoxXEntry* entry);
    virtual bool getFoldersForEntry(NoxXEntry* entry, std::list<NoxPath>& paths);

    const std::string& getName() const { return m_name; }
    void addEntry(NoxXEntry* entry);
    void removeEntry(NoxXEntry* entry, bool recursive);
    // The entry stored under the name, or null.
    NoxXEntry* findEntry(const std::string& name) const;
    void getEntries(std::list<NoxXEntry*>& entries) const;
    std::size_t getEntryCount() const { return m_entries.size(); }
    std::size_t getFolderCount() const { return m_folders.size(); }
    bool isEmpty() const { return m_entries.empty() && m_folders.empty(); }
    // Takes the folder on success; on failure ownership stays with the caller.
    bool addFolder(NoxViewFolder* folder);
    bool removeFolder(const std::string& name, bool recursive);
    NoxViewFolder* getFolder(const NoxPath& path, std::size_t level = 0);
    NoxViewFolder* createFolderPath(const NoxPath& path, std::size_t level);
    void getFolders(std::list<NoxViewFolder*>& folders, bool indirect, bool clear);
    void removeEmptyFolders();

private:
    // Drops the record of an entry this folder no longer holds.
    void forgetRecord(NoxXEntry* entry);
    // This folder may have become empty: it and its ancestors are marked for
    // the next pruning.
    void markUnpruned();

    std::string m_name;
    // The folder that owns this one, while it does.
    NoxViewFolder* m_parent = nullptr;
    std::map<std::string, NoxXEntry*> m_entries;
    std::map<std::string, std::unique_ptr<NoxViewFolder>> m_folders;
    // Entries forgotten by clearEntries whose index records are still there:
    // taken again without a second record, dropped quietly on removal or
    // destruction, so the index never points at a folder that is gone.
    std::unordered_set<NoxXEntry*> m_stale;
    // Sub-folders that may be empty or hold one that may be. Every empty
    // folder and all its ancestors are marked, so pruning walks only these
    // and costs as much as the folders that changed, not the whole tree.
    std::unordered_set<NoxViewFolder*> m_unpruned;
};

std::ostream& operator<<(std::ostream& os, const NoxViewFolder& folder);
