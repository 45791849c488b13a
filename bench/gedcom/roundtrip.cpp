// Writes every file that the program makes from one GEDCOM file, so that
// two builds can be compared byte for byte: the GEDCOM file opened as a user
// opens it (import and automatic times), saved as a database and exported
// as GEDCOM; that database opened again, saved and exported again.
// Usage: gedcom_roundtrip FILE.ged FOLDER
// With --open FILE, opens the file alone, as the first thing of a new
// process, and prints what the opening took: CPU ms of the open, CPU ms of
// the whole process, memory MB (heap, pool slots and blocks), persons, references and
// the bytes of the reference tables per reference (with its reverse entry);
// with $KEL_ROUNDTRIP_STATS set, the counts of the stores too.
#include <malloc.h>
#include <time.h>
#include <sys/resource.h>

#include <bit>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "kel/app/services.h"
#include "kel/io/dbwrite.h"
#include "kel/io/gedmap.h"
#include "kel/model/dbinst.h"
#include "kel/model/kapp.h"
#include "kel/model/propmgr.h"
#include "qycore/qypool.h"
#include "qycore/qyio.h"
#include "qycore/qyxml.h"

#include "../support/quiet.h"

namespace {

bool writeAll(std::uint32_t dbid, const std::string& stem) {
    KelApplication* app = KelApplication::instance();
    if (dbid == 0 || !app->getDatabases().hasDatabase(dbid)) return false;
    KelDatabaseInstance& db = app->getDatabases().getDatabase(dbid);
    if (db.isUnloaded()) return false;
    const bool ok =
        KelWriteDatabaseDocument(db, nullptr, stem + ".zrk") && exportGedcom(db, stem + ".ged");
    app->closeDatabase(dbid, true);
    return ok;
}

double cpuMs() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

int openOnly(const std::string& path) {
    const std::size_t heap = mallinfo2().uordblks;
    const std::size_t pool = QyPool::takenBytes();
    const std::size_t blocks = QyPool::takenBlockBytes();
    const double start = cpuMs();
    KelApplication* app = KelApplication::instance();
    const std::uint32_t dbid = app->openDatabase(path);
    const double open = cpuMs() - start;
    if (dbid == 0) return 1;
    const KelDatabaseInstance& db = app->getDatabases().getDatabase(dbid);
    if (db.isUnloaded()) return 1;
    const double memory = double(mallinfo2().uordblks - heap + QyPool::takenBytes() - pool +
                                 QyPool::takenBlockBytes() - blocks) /
                          1e6;
    std::size_t refs = 0;
    for (const auto& [lid, list] : db.getReferenceTable())
        refs += list.size();
    // What the references take in the two tables: an entry per object and,
    // for a list of more than one, its array (grown by doubling from two).
    double refBytes = 0;
    for (const KelReferenceTable* table : {&db.getReferenceTable(), &db.getReverseReferenceTable()})
        for (const auto& [lid, list] : *table) {
            refBytes += sizeof(KelReferenceTable::value_type);
            if (list.size() > 1)
                refBytes += double(std::bit_ceil(list.size()) * sizeof(KelReference));
        }
    std::printf("%.3f %.3f %.3f %zu %zu %.1f\n", open, cpuMs(), memory,
                db.getObjectClass(KelClassId::PERSON).getObjectMap().size(), refs,
                refs ? refBytes / double(refs) : 0);
    if (std::getenv("KEL_ROUNDTRIP_STATS")) {
        auto lists = [](const KelReferenceTable& t, const char* what) {
            std::size_t entries = 0, multi = 0, items = 0, cap = 0;
            for (const auto& [lid, list] : t) {
                ++entries;
                items += list.size();
                if (list.size() > 1) ++multi, cap += list.size();
            }
            std::printf("%s entries %zu items %zu multi %zu multiitems %zu\n", what, entries, items,
                        multi, cap);
        };
        lists(db.getReferenceTable(), "refs");
        lists(db.getReverseReferenceTable(), "revrefs");
        std::printf("events %zu persons %zu works %zu relations %zu locations %zu\n",
                    db.getEvents().size(),
                    db.getObjectClass(KelClassId::PERSON).getObjectMap().size(),
                    db.getObjectClass(KelClassId::WORK).getObjectMap().size(),
                    db.getObjectClass(KelClassId::RELATION).getObjectMap().size(),
                    db.getLocations().getLocations().size());
        std::printf(
            "sizeof object %zu event %zu ref %zu list %zu mlstring %zu time %zu props %zu\n",
            sizeof(KelObject), sizeof(KelEvent), sizeof(KelReference), sizeof(KelReferenceList),
            sizeof(KelMLString), sizeof(EventTime), sizeof(KelPropertySet));
        std::printf("heap %.1f pool %.1f\n", double(mallinfo2().uordblks - heap) / 1e6,
                    double(QyPool::takenBytes() - pool) / 1e6);
    }
    std::fflush(stdout);
    // What a user waits for ends here; the closing is not timed.
    std::_Exit(0);
}

}  // namespace

int main(int argc, char** argv) {
    const bool open = argc == 3 && std::string(argv[1]) == "--open";
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s FILE.ged FOLDER | --open FILE\n", argv[0]);
        return 2;
    }
    installKelServices();
    static QuietMessenger quiet;
    KelMessenger::setInstance(&quiet);
    for (QyOstream* s : {QYIO::out(), QYIO::err(), QYIO::log()})
        s->disable();
    QyXml::initialize();
    KelPropertyManager::instance()->load(std::string(KEL_DATA_HOME) + "/config/properties.xml");
    if (open) return openOnly(argv[2]);
    const std::string folder = argv[2];
    KelApplication* app = KelApplication::instance();
    if (!writeAll(app->openDatabase(argv[1]), folder + "/first")) return 1;
    if (!writeAll(app->openDatabase(folder + "/first.zrk"), folder + "/second")) return 1;
    return 0;
}
