// A filter of three criteria (a like, a property and a type) over 100,000
// entries of one repository.
#include "noxcore/framework/filter.h"
#include "noxcore/framework/propman.h"
#include "noxcore/framework/typeman.h"
#include "noxcore/framework/xentry.h"
#include "noxcore/framework/xentryrep.h"
#include "noxcore/framework/nox.h"
#include "noxcore/noxenv.h"
#include "qycore/qyio.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

namespace {

void BM_FilterThreeCriteria(benchmark::State& state) {
    for (QyOstream* s : {QYIO::out(), QYIO::err(), QYIO::log()}) s->disable();
    openNoxLog("/dev/null");
    {
        std::ofstream types("/tmp/filter_bench_type.ini");
        types << "image \"$Ext [= jpg or $Ext [= png\"\ndoc \"$Ext = txt\"\n";
    }
    Nox::getTypeManager()->reset("/tmp/filter_bench_type.ini");
    NoxXEntryRepository* repo = NoxXEntryRepository::getRepository("bench");
    std::vector<NoxXEntry*> entries;
    const char* const exts[] = {"jpg", "png", "txt", "JPG", "bin"};
    for (int i = 0; i < 100000; ++i) {
        const std::string name = "photo_" + std::to_string(i) + "." + exts[i % 5];
        entries.push_back(repo->add(name, nullptr));
        if (i % 3 == 0)
            Nox::getPropertyManager()->getPropertyManager(name, true)->set("rating",
                                                                           std::to_string(i % 6));
    }
    NoxFilter filter("$Name like photo_1* and rating >= 3 and $Type = image");
    long accepted = 0;
    for (auto _ : state) {
        accepted = 0;
        for (const NoxXEntry* e : entries) accepted += filter.match(*e) ? 1 : 0;
        benchmark::DoNotOptimize(accepted);
    }
    state.counters["accepted"] = static_cast<double>(accepted);
    state.SetItemsProcessed(state.iterations() * 100000);
    NoxXEntryRepository::deleteAll();
    Nox::shutdown();
    std::remove("/tmp/filter_bench_type.ini");
}
BENCHMARK(BM_FilterThreeCriteria)->Unit(benchmark::kMillisecond)->Repetitions(3);

}  // namespace
