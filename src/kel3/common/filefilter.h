// File-dialog filters: the resources' form "Text|*.a;*.b|...||" and Qt's
// name filters "Text (*.a *.b)".
#pragma once

#include <QString>
#include <QStringList>

namespace KelFilters {
extern const char* const DATABASE;         // databases: open, save, save as
extern const char* const DATABASE_GEDCOM;  // save as of a GEDCOM database
extern const char* const WORKSPACE;
}  // namespace KelFilters

// One Qt name filter per pair; a text that already ends with its patterns
// in parentheses is kept as it is.
QStringList kelQtFilters(const QString& filter);
// The extension of a name filter's first pattern ("zrk" for "... (*.zrk)"),
// empty for "*" and "*.*".
QString kelFilterExtension(const QString& qtFilter);
// The extension a name typed without one takes under the filter: the
// default extension when the filter lists it, else the filter's first one,
// else the default.
QString kelFilterSuffix(const QString& qtFilter, const QString& defaultExt);
