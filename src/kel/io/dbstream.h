// Writes a database file straight from the model, without building the
// document tree first. The bytes are those that the document writer
// produces (same pretty printing, escaping, attribute order); the
// embedded "gis", "property-manager" and "workspace" elements are built as
// small documents of their own and serialised at their depth.
#pragma once

#include <string>

class KelDatabaseInstance;

enum class KelStreamResult {
    WRITTEN,    // the file is in place
    FAILED,     // writing failed; error holds the reason, the target is untouched
    UNMODELLED  // a part needs the document writer (a program text it cannot
                // hold, an embedded element); nothing written
};

// Writes the database to path through a temporary file in the same
// folder, flushed and renamed over path. Exceptions of the model pass
// through (the temporary file is removed).
KelStreamResult KelStreamDatabaseDocument(const KelDatabaseInstance& database,
                                          const std::string& path, std::string& error);
