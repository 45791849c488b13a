/*
 * Rebuilds a filter box from nothing: the entry for no filter, then the current workspace's
 * filters, then those of the databases in the group's map. The entries carry text only, so a
 * choice can be told only by its text or place.
 */
#include "kel3/common/filtercombo.h"

#include <QComboBox>

#include "kel/model/dbgroup.h"
#include "kel/model/dbinst.h"
#include "kel/model/kapp.h"
#include "kel/model/kfilter.h"
#include "kel/model/workspace.h"
#include "kel3/common/modelaccess.h"
#include "qycore/qyxml.h"

void fillFilterCombo(const KelWindowContext& context, QComboBox* box, bool oneDatabase,
                     const std::string& databaseName) {
    if (!box) return;
    box->clear();
    box->addItem(QString::fromStdWString(kelNoFilterEntry));
    // With oneDatabase but no name, the workspace's filters are still listed, and the loop below
    // skips every database that has a name.
    const bool one = oneDatabase && !databaseName.empty();
    if (!one) {
        for (const auto& [name, filter] : context.currentWorkspace().getFilters())
            box->addItem(QString::fromStdString(name));
    }
    KelDatabaseGroup& group = context.model().getDatabases();
    for (const auto& [dbid, instance] : group.getDatabaseMap()) {
        const KelDatabaseInstance& database = group.getDatabase(dbid);
        if (oneDatabase && database.getName() != databaseName) continue;
        for (const auto& [name, filter] : database.getWorkspace().getFilters()) {
            // Filters of two databases may share a name; the database's name in the entry keeps
            // them apart.
            box->addItem(oneDatabase ? QString::fromStdString(name)
                                     : QString::fromStdWString(makeQualifiedName(
                                           QyXml::toWideString(database.getName()),
                                           QyXml::toWideString(name))));
        }
    }
}
