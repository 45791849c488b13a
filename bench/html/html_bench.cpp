// Writing the HTML pages of a database of 10,000 objects (6,000 events, of
// which 2,000 top-level ones aggregate two sub-events each, 2,000 persons,
// 1,000 locations, 1,000 works), every object page with the link list of the
// top-level events as the HTML view keeps it; the database page alone; and
// the SIMILE export of the 6,000 events.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>

#include "kel/html/htmllink.h"
#include "kel/html/htmlmap.h"
#include "kel/html/htmlnav.h"
#include "kel/model/dbgroup.h"
#include "kel/model/dbinst.h"
#include "kel/model/kapp.h"
#include "kel/model/ovcache.h"
#include "kel/time/ktime.h"

namespace {

constexpr std::uint32_t kTopEvents = 2000;

KelApplication* app() {
    return KelApplication::instance();
}

// The text holds markup characters, line breaks and names of other events: comment(10) mentions
// Event 10, Event 5 and Event 17. At the ends a mention matches no event: Event 0 for i = 1, and
// Event 6001 upward from i = 5994.
std::wstring comment(std::uint32_t i) {
    return L"Event " + std::to_wstring(i) + L" happened after Event " + std::to_wstring(i / 2) +
           L" & before the <next> one.\nA second line mentions Event " + std::to_wstring(i + 7) +
           L".\nA third line.";
}

struct Fixture {
    std::string home;
    std::uint32_t dbid = 0;

    Fixture() {
        char tmpl[] = "/tmp/kelhtmlbenchXXXXXX";
        home = mkdtemp(tmpl);
        std::filesystem::create_directories(home + "/web/tmp");
        app()->setHomeDir(home);
        KelDatabaseGroup& group = app()->getDatabases();
        dbid = group.createDatabase("Bench");
        KelDatabaseInstance& db = group.getDatabase(dbid);
        const int language = app()->getCurrentLanguage();
        std::uint32_t next = 1;
        for (std::uint32_t t = 0; t < kTopEvents; ++t) {
            const std::uint32_t top = next++;
            for (std::uint32_t k = 0; k < 3; ++k) {
                // k = 0 is the top-level event, the other two are its parts: t = 0 makes 1 with 2
                // and 3, t = 1 makes 4 with 5 and 6. The parent is added first, so it is there
                // when the AGG references are hung on it.
                const std::uint32_t id = k == 0 ? top : next++;
                KelEvent event(id, dbid);
                event.setName(language, L"Event " + std::to_wstring(id));
                event.setComment(language, comment(id));
                // The first value runs from 1000 to 1899 and repeats every 900 ids, so events 1
                // and 901 get the same time.
                event.setWhen(
                    EventTime(KelTime(1000 + static_cast<int>(id % 900), 0, KelDateType::DATE,
                                      KelTimeModifier::NONE, nullptr)));
                db.addEvent(event);
                if (k > 0)
                    db.addReference(
                        KelLIdent(top, KelObjectKind::EVENT),
                        KelReference("Bench", KelReference::EVENT, id, KelReference::AGG));
            }
        }
        // Ids start at 1 again, the kind in KelLIdent telling person 5 from event 5. Person i is
        // linked from event i, so only events 1 to 2000 carry a person, top-level and sub-events
        // alike.
        for (std::uint32_t i = 1; i <= 2000; ++i) {
            auto* person = new KelObject(i, KelUIdent(dbid, KelLIdent(i, KelObjectKind::PERSON)));
            person->setName(language, L"Person " + std::to_wstring(i));
            person->setComment(language, comment(i));
            db.addObject(person);
            db.addReference(KelLIdent(i, KelObjectKind::EVENT),
                            KelReference("Bench", KelReference::PERSON, i, KelReference::LINK));
        }
        for (std::uint32_t i = 1; i <= 1000; ++i) {
            KelLogicalLocation location(i, dbid);
            location.setName(language, L"Place " + std::to_wstring(i));
            db.addLocation(location);
            auto* work = new KelObject(i, KelUIdent(dbid, KelLIdent(i, KelObjectKind::WORK)));
            work->setName(language, L"Work " + std::to_wstring(i));
            db.addObject(work);
        }
    }
    // Runs at the end of the process, as the fixture is static. The databases of the whole
    // application are cleared, not only this one, before the directory goes.
    ~Fixture() {
        app()->getDatabases().clear();
        std::filesystem::remove_all(home);
    }
};

// Built by whichever benchmark runs first, ahead of its timed loop, and shared by the others.
Fixture& fixture() {
    static Fixture f;
    return f;
}

void BM_WriteAllPages(benchmark::State& state) {
    Fixture& f = fixture();
    KelDatabaseInstance& db = app()->getDatabases().getDatabase(f.dbid);
    // objects keeps only what has a page name. Both maps hold plain pointers, so no object may
    // leave the database while the loop runs.
    std::map<KelUIdent, KelObject*> all, objects;
    db.collectObjects(all, KelObjectKind::ANY, false);
    // The relation objects of the person links have no pages.
    for (const auto& [uid, object] : all)
        if (!getObjectPageName(uid).empty()) objects[uid] = object;
    std::size_t pages = 0;
    for (auto _ : state) {
        // As the HTML view does it: the link list of the database as it is
        // now, built again after every change of the model.
        KelHtmlLinkCache links(*app()->getNotifier());
        for (const auto& [uid, object] : objects) {
            KelHtmlMapper::shared().writeObjectPage(uid, nullptr, nullptr, links.getLinks(db));
            ++pages;
        }
    }
    state.counters["objects"] = static_cast<double>(objects.size());
    state.SetItemsProcessed(static_cast<int64_t>(pages));
}
BENCHMARK(BM_WriteAllPages)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_DatabasePage(benchmark::State& state) {
    Fixture& f = fixture();
    // Stays empty, so this time has no link list in it. Id 0 with the kind DB stands for the
    // database itself.
    KelHtmlLinkList links;
    for (auto _ : state)
        KelHtmlMapper::shared().writeObjectPage(KelUIdent(f.dbid, KelLIdent(0, KelObjectKind::DB)),
                                                nullptr, nullptr, links);
}
BENCHMARK(BM_DatabasePage)->Unit(benchmark::kMillisecond);

void BM_SimileExport(benchmark::State& state) {
    Fixture& f = fixture();
    KelOVCache& cache = KelOVCacheRepository::instance()->create(KelViewKey("evv", 0));
    // Filled before the timed loop. The library may call this function several times to settle the
    // iteration count, and create and remap then run again, while the fixture is reused.
    cache.remap(app()->getDatabases());
    const std::string page = f.home + "/simile.htm";
    for (auto _ : state) {
        // Each export starts without the XML file of the one before; the removal is part of the
        // time.
        std::filesystem::remove(f.home + "/simile.xml");
        if (!KelHtmlMapper::shared().doMappingSimile(page, cache))
            state.SkipWithError("export failed");
    }
    state.counters["rows"] = static_cast<double>(cache.getObjects().size());
}
BENCHMARK(BM_SimileExport)->Unit(benchmark::kMillisecond);

}  // namespace
