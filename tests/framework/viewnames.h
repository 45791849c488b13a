// What the view tests read back from folders and entry sets, by name.
#pragma once

#include "noxcore/framework/pdirs.h"
#include "noxcore/framework/vfolder.h"
#include "noxcore/framework/xentry.h"

#include <gtest/gtest.h>

#include <list>
#include <string>

// The names of a folder's entries, in its order; a missing folder fails.
inline std::list<std::string> names(const NoxViewFolder* folder) {
    std::list<std::string> out;
    if (!folder) {
        ADD_FAILURE() << "no folder";
        return out;
    }
    std::list<NoxXEntry*> entries;
    folder->getEntries(entries);
    for (NoxXEntry* e : entries)
        out.push_back(e->getName());
    return out;
}

inline std::list<std::string> names(const NoxViewFolder& folder) {
    return names(&folder);
}

// The names of the folders below folder: all of them, or the top level.
inline std::list<std::string> folderNames(NoxViewFolder& folder, bool recurse = true) {
    std::list<NoxViewFolder*> folders;
    folder.getFolders(folders, recurse, true);
    std::list<std::string> out;
    for (NoxViewFolder* f : folders)
        out.push_back(f->getName());
    return out;
}

inline std::list<std::string> topFolders(NoxViewFolder& folder) {
    return folderNames(folder, false);
}

inline NoxXEntry* entryAt(const NoxPhysicalDirs& set, const std::string& path) {
    NoxXEntry* entry = set.getEntry(NoxPath(path));
    EXPECT_NE(entry, nullptr) << path;
    return entry;
}
