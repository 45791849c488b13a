/*
 * Connects the model's service hooks to the file layer; the repository is fetched anew on each
 * read, not captured, because release deletes that instance.
 */
#include "kel/app/services.h"

#include "kel/io/exif.h"
#include "kel/io/repository.h"
#include "kel/model/services.h"

void installKelServices() {
    KelApplicationServices& services = kelServices();
    services.readDatabase = [](KelDatabaseInstance& database,
                               AbstractKelProgressListener* progress) {
        return KelRepository::instance()->read(database, progress);
    };
    services.exifTag = getExifTagText;
    services.release = [] { KelRepository::deleteInstance(); };
}
