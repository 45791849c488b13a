// Installs into the application model what it gets from the file layer. The
// aggregate target kel links this object whole, so every program that links
// the core has the services before main.
#include "kel/io/exif.h"
#include "kel/io/repository.h"
#include "kel/model/services.h"

namespace {

bool install() {
    KelApplicationServices& services = kelServices();
    services.readDatabase = [](KelDatabaseInstance& database,
                               AbstractKelProgressListener* progress) {
        return KelRepository::instance()->read(database, progress);
    };
    services.exifTag = getExifTagText;
    services.release = [] { KelRepository::deleteInstance(); };
    return true;
}

[[maybe_unused]] const bool installed = install();

}  // namespace
