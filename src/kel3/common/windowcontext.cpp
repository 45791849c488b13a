/*
 * Answers a window's common questions through the virtual accessors, so a substituted model or
 * display context is honoured. Nothing is cached between calls.
 */
#include "kel3/common/windowcontext.h"

#include "kel/model/dbgroup.h"
#include "kel/model/dbinst.h"
#include "kel/model/guictx.h"
#include "kel/model/kapp.h"

KelDatabaseInstance* KelWindowContext::openedDatabase(std::uint32_t dbid) const {
    KelDatabaseGroup& group = model().getDatabases();
    // Testing hasDatabase first keeps getDatabase from being asked for an unknown id.
    return dbid != 0 && group.hasDatabase(dbid) ? &group.getDatabase(dbid) : nullptr;
}

KelWorkspace& KelWindowContext::currentWorkspace() const {
    return display().getWorkspace();
}

int KelWindowContext::language() const {
    return model().getCurrentLanguage();
}
