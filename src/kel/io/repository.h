// Reading and writing database files (database XML or GEDCOM 5.5).
#pragma once

#include <string>

#include "kel/model/dbinst.h"
#include "kel/model/emptydb.h"

class AbstractKelProgressListener;

class KelRepository {
public:
    static KelRepository* instance();
    static void deleteInstance();

    virtual bool canRead(const std::string&) { return false; }
    // Fills the database from the file of its path: GEDCOM for the extension
    // "ged" (any case), database XML otherwise; a remote (http, https) path
    // is downloaded through the application's internet session first. On
    // any failure, thrown errors included, the database is left empty, not
    // modified, not new and unloaded, and the result is false.
    virtual bool read(KelDatabaseInstance& database,
                      AbstractKelProgressListener* listener = nullptr);
    // Writes the database to its path as "ZRK" or "GEDCOM" (empty: the
    // database's own format), whole or not at all. True leaves it saved with
    // its "format" set; false leaves it modified.
    virtual bool write(KelDatabaseInstance& database, const std::string& format,
                       const void* archive = nullptr);
    // Writes a GEDCOM copy of the database to path, whole or not at all,
    // once the user agrees to what the file leaves out. The database keeps
    // its path, format and flags. False when nothing was written.
    bool writeCopy(KelDatabaseInstance& database, const std::string& path);
    // The last write or copy wrote nothing because the user did not agree
    // to what the GEDCOM file leaves out.
    bool declined() const { return m_declined; }
    virtual ~KelRepository() = default;

private:
    // What a write leaves on the database: saved, or still modified.
    static void wroteAs(KelDatabaseInstance& database, const std::string& format, bool written);
    KelRepository() = default;
    static KelRepository* s_instance;
    bool m_declined = false;
};
