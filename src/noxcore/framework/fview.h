// NoxFilterView: a view that files every entry of a directory set into the
// folders whose filters accept it, the deepest accepting ones, and the rest
// into "<unmatched>"; an optional sorter adds one folder per extension or
// size class. NoxFilterFolder is its folder: a folder with a filter.
#pragma once

#include "noxcore/framework/filter.h"
#include "noxcore/framework/uview.h"

#include <list>
#include <string>

class NoxPhysicalDirs;
class NoxXEntry;

// Empties the list and adds the folder paths of an entry; true when it did.
using NoxFolderFunction = bool (*)(NoxXEntry* entry, std::list<NoxPath>& paths);

// The path of the folder of that name right below a folder: "." and the name.
NoxPath noxFolderPath(const std::string& name);

class NoxFilterFolder : public NoxViewFolder {
public:
    // Without a criterion the folder accepts no entry.
    explicit NoxFilterFolder(const std::string& name);
    ~NoxFilterFolder() override;

    NoxViewFolder* createFolder(const std::string& name) override;
    std::string getCriterion() const override { return m_filter.toString(); }
    void setCriterion(const std::string& criterion) override { m_filter.reset(criterion); }
    std::string getSorter() const override { return std::string(); }
    void setSorter(const std::string& /*tag*/) override {}
    // This folder's path with the first accepting sub-folder's below it, or
    // the null path when this folder does not accept the entry.
    NoxPath getFolderForEntry(NoxXEntry* entry) override;
    // Appends the paths of the deepest accepting folders of this branch,
    // counted from the parent of this folder.
    bool getFoldersForEntry(NoxXEntry* entry, std::list<NoxPath>& paths) override;

    const NoxFilter& getFilter() const { return m_filter; }

private:
    bool accepts(NoxXEntry* entry) const;

    NoxFilter m_filter;
};

class NoxFilterView : public NoxUserView {
public:
    NoxFilterView(const std::string& tag, NoxPhysicalDirs* set);
    ~NoxFilterView() override;

    NoxViewKind getKind() const override { return NoxViewKind(NoxViewKind::FILTER); }
    NoxViewFolder* createFolder(const std::string& name) override;
    std::string getCriterion() const override { return m_filter.toString(); }
    void setCriterion(const std::string& criterion) override;
    std::string getSorter() const override { return m_sorterTag; }
    // "<ext>" or "<size>"; any other tag leaves the view without a sorter.
    void setSorter(const std::string& tag) override;
    NoxPath getFolderForEntry(NoxXEntry* entry) override;
    bool getFoldersForEntry(NoxXEntry* entry, std::list<NoxPath>& paths) override;

    // Files every entry of the set again; the folders stay.
    void update(NoxPhysicalDirs* set) override;
    void remapEntry(NoxXEntry* entry) override;
    void mapEntry(NoxXEntry* entry) override;

    const NoxFilter& getFilter() const { return m_filter; }

private:
    NoxFilter m_filter;
    std::string m_sorterTag = "<none>";
    NoxFolderFunction m_sorter = nullptr;
};
