// Opening a database whose one period event aggregates n dated events, as
// the window application opens a file: read, then the automatic times. Each
// parent should be sized once, not once per child.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>

#include <unistd.h>

#include "kel/io/dbwrite.h"
#include "kel/model/dbinst.h"
#include "kel/model/kapp.h"
#include "kel/model/kevent.h"
#include "kel/time/eventtime.h"
#include "qycore/messenger.h"
#include "qycore/qyio.h"
#include "qycore/qyxml.h"

#include "../support/quiet.h"

namespace {

// The initialiser of a static runs the body once. The messenger is static too, as its address is
// handed out and must outlive this call.
void setUp() {
    static const bool done = [] {
        static QuietMessenger quiet;
        KelMessenger::setInstance(&quiet);
        for (QyOstream* s : {QYIO::out(), QYIO::err(), QYIO::log()})
            s->disable();
        QyXml::initialize();
        return true;
    }();
    (void)done;
}

// The file of one period event (id 1, sized from its parts) and n events,
// each a dated part of it.
const std::string& file(long n) {
    // files[n] inserts an empty string for a new size, which marks its file as not yet written.
    // References into a std::map survive later insertions, so a returned path stays valid while
    // other sizes are added.
    static std::map<long, std::string> files;
    std::string& path = files[n];
    if (!path.empty()) return path;
    setUp();
    path = (std::filesystem::temp_directory_path() /
            ("autosize" + std::to_string(getpid()) + "-" + std::to_string(n) + ".zrk"))
               .string();
    KelDatabaseInstance db("period", 1);
    KelEvent period(1, 1);
    period.setAutoSize(true, false);
    period.getProperties().add("period", KelPropertyValue(QyValue("true"), false, true, false));
    db.addEvent(period);
    // Id 1 is the period, so the parts take 2 to n + 1. For the sizes run here the second value is
    // i itself, so no two parts share a time: i = 0 gives 1000 and 0, i = 1000 gives 1000 and
    // 1000.
    for (long i = 0; i < n; ++i) {
        const auto id = static_cast<std::uint32_t>(i + 2);
        KelEvent part(id, 1);
        part.setWhen(EventTime(KelTime(1000 + int(i % 1000), std::uint32_t(i % 31536000),
                                       KelDateType::DATE, KelTimeModifier::NONE, nullptr)));
        db.addEvent(part);
        db.addReference(KelLIdent(1, KelObjectKind::EVENT),
                        KelReference("period", KelReference::EVENT, id, KelReference::AGG));
    }
    db.setPath(path);
    // path is already set, so a later call would return it as if the file had been written; hence
    // the abort.
    if (!KelWriteDatabaseDocument(db)) std::abort();
    // Registered once, after files was constructed, so the handler runs before the map is
    // destroyed and sees every size.
    static bool registered = false;
    if (!registered) {
        registered = true;
        std::atexit([] {
            for (const auto& [size, name] : files)
                std::filesystem::remove(name);
        });
    }
    return path;
}

void BM_OpenPeriodOfManyEvents(benchmark::State& state) {
    const std::string& path = file(state.range(0));
    KelApplication* app = KelApplication::instance();
    for (auto _ : state) {
        // Only the open is timed; the check for n + 1 events and the close fall in the pause.
        const std::uint32_t dbid = app->openDatabase(path);
        state.PauseTiming();
        if (dbid == 0 || app->getDatabases().getDatabase(dbid).getEvents().size() !=
                             static_cast<std::size_t>(state.range(0) + 1))
            state.SkipWithError("open failed");
        app->closeDatabase(dbid, true);
        state.ResumeTiming();
    }
}

}  // namespace

// From 5000 to 20000 the parts grow fourfold: sizing the parent once keeps the time near four
// times, sizing it per child would push it towards sixteen.
BENCHMARK(BM_OpenPeriodOfManyEvents)
    ->Arg(5000)
    ->Arg(20000)
    ->Arg(100000)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
