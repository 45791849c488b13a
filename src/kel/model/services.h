// What the application model needs from the layers above it, which a
// program installs first in its main (installKelServices in kel/app): the
// reading of a database's file, an EXIF tag of a picture for the filters,
// and the release of what those layers keep when the models go.
#pragma once

#include <functional>
#include <string>

class AbstractKelProgressListener;
class KelDatabaseInstance;

struct KelApplicationServices {
    // Fills the database from the file of its path; false on failure.
    std::function<bool(KelDatabaseInstance&, AbstractKelProgressListener*)> readDatabase;
    // The text of a tag of the picture at the path; empty when it has none.
    std::function<std::string(const std::string& path, const std::string& tag)> exifTag;
    // Tear-down never fails: without it the models release only their own.
    std::function<void()> release;
};

// The one set of services of the process.
KelApplicationServices& kelServices();

// Raises the failure of a service used while none is installed, through the
// core's error path (a QyException NO_IMPL with its report): a database must
// never read as empty only because the program did not install its reader.
[[noreturn]] void kelServiceNotInstalled(const char* service, const char* file = __builtin_FILE(),
                                         long line = __builtin_LINE());
