// The physical views: filter views that file every entry by one of its
// attributes (extension, size class, first letter, modification date,
// directory, owner, group, types) instead of by criteria, each made by its
// factory and filled from the directory set when it is made.
#pragma once

#include "noxcore/framework/fview.h"
#include "noxcore/framework/viewman.h"

#include <list>
#include <string>

class NoxPhysicalView : public NoxFilterView {
public:
    ~NoxPhysicalView() override;

    NoxViewKind getKind() const override { return NoxViewKind(NoxViewKind::PHYSICAL); }
    // Refused: the attribute files the entries.
    void setCriterion(const std::string& criterion) override;
    NoxPath getFolderForEntry(NoxXEntry* entry) override;
    bool getFoldersForEntry(NoxXEntry* entry, std::list<NoxPath>& paths) override;

protected:
    // Named "<className>"; without a folder function the view files nothing
    // by attribute.
    NoxPhysicalView(const char* className, NoxFolderFunction folders);

private:
    const char* m_className;
    NoxFolderFunction m_folders;
};

// The entry's extension, lower-cased unless "ExtCase" is set.
class NoxExtensionView : public NoxPhysicalView {
public:
    explicit NoxExtensionView(NoxPhysicalDirs* set);
    static bool getFolders(NoxXEntry* entry, std::list<NoxPath>& paths);
};

// The size class, from "<null>" to "more than 1Go".
class NoxSizeView : public NoxPhysicalView {
public:
    explicit NoxSizeView(NoxPhysicalDirs* set);
    static bool getFolders(NoxXEntry* entry, std::list<NoxPath>& paths);
};

// The first character of the name, lower-cased unless "NameCase" is set;
// "<hidden>" for a name that starts with a dot.
class NoxNameView : public NoxPhysicalView {
public:
    explicit NoxNameView(NoxPhysicalDirs* set);
    static bool getFolders(NoxXEntry* entry, std::list<NoxPath>& paths);
};

// Year, month name and day of the modification time.
class NoxMDateView : public NoxPhysicalView {
public:
    explicit NoxMDateView(NoxPhysicalDirs* set);
    static bool getFolders(NoxXEntry* entry, std::list<NoxPath>& paths);
};

// The entry's directory, from its first component down.
class NoxPhysView : public NoxPhysicalView {
public:
    explicit NoxPhysView(NoxPhysicalDirs* set);
    static bool getFolders(NoxXEntry* entry, std::list<NoxPath>& paths);
};

class NoxOwner : public NoxPhysicalView {
public:
    explicit NoxOwner(NoxPhysicalDirs* set);
    static bool getFolders(NoxXEntry* entry, std::list<NoxPath>& paths);
};

class NoxGroup : public NoxPhysicalView {
public:
    explicit NoxGroup(NoxPhysicalDirs* set);
    static bool getFolders(NoxXEntry* entry, std::list<NoxPath>& paths);
};

// One folder per type of the entry; a sub-type sits inside its type.
class NoxType : public NoxPhysicalView {
public:
    explicit NoxType(NoxPhysicalDirs* set);
    static bool getFolders(NoxXEntry* entry, std::list<NoxPath>& paths);
};

template <class View>
class NoxPhysicalViewFactory : public NoxViewFactory {
public:
    NoxView* create(NoxPhysicalDirs* set) override { return new View(set); }
};

using NoxSizeViewFactory = NoxPhysicalViewFactory<NoxSizeView>;
using NoxNameViewFactory = NoxPhysicalViewFactory<NoxNameView>;
using NoxExtensionViewFactory = NoxPhysicalViewFactory<NoxExtensionView>;
using NoxMDateViewFactory = NoxPhysicalViewFactory<NoxMDateView>;
using NoxPhysViewFactory = NoxPhysicalViewFactory<NoxPhysView>;
using NoxOwnerFactory = NoxPhysicalViewFactory<NoxOwner>;
using NoxGroupFactory = NoxPhysicalViewFactory<NoxGroup>;
using NoxTypeFactory = NoxPhysicalViewFactory<NoxType>;

// The eight factories under their tags: Size, Name, Ext, MTime, Location,
// Owner, Group and Type.
void registerPhysicalViewFactories(NoxViewManager* views);
