// Any bytes as a GEDCOM file for the whole import (reader and mapper), then
// the export of what was read and its import again.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <unistd.h>

#include "kel/io/gedmap.h"
#include "kel/model/dbinst.h"
#include "support/fuzzsupport.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzzQuiet();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string& path = fuzzWriteFile(data, size, ".ged");
    KelDatabaseInstance db;
    if (!importGedcom(db, path, size % 2 == 0)) return 0;
    static const std::string out = path + ".out.ged";
    if (!exportGedcom(db, out)) std::abort();
    KelDatabaseInstance back;
    if (!importGedcom(back, out)) std::abort();
    // Every person has its record in the export.
    if (back.getObjectClass(KelClassId::PERSON).getObjectMap().size() !=
        db.getObjectClass(KelClassId::PERSON).getObjectMap().size())
        std::abort();
    return 0;
}
