// The window code's way to the model: the application model, its open
// databases, the current workspace and language.
#pragma once

#include <cstdint>

#include "kel/model/dbgroup.h"
#include "kel/model/dbinst.h"
#include "kel/model/guictx.h"
#include "kel/model/kapp.h"
#include "kel/model/workspace.h"

inline KelApplication* model() {
    return KelApplication::instance(0);
}

// The open database of the id; null when it is not open.
inline KelDatabaseInstance* openDatabase(std::uint32_t dbid) {
    KelDatabaseGroup& group = model()->getDatabases();
    return dbid != 0 && group.hasDatabase(dbid) ? &group.getDatabase(dbid) : nullptr;
}

inline KelWorkspace& currentWorkspace() {
    return KelGuiContext::instance()->getWorkspace();
}

inline int language() {
    return model()->getCurrentLanguage();
}
