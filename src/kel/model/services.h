// What the application model needs from the layers above it, which install
// it at start (kel/app): the reading of a database's file, an EXIF tag of a
// picture for the filters, and the release of what those layers keep when
// the models go.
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
    std::function<void()> release;
};

// The one set of services of the process.
KelApplicationServices& kelServices();
