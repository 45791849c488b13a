// A filter of three criteria (a like, a property and a type) over 100,000
// entries of one repository; and the reading of a filter that is a long
// chain of alternatives, beside a scan of the same text as baseline.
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
    for (QyOstream* s : {QYIO::out(), QYIO::err(), QYIO::log()})
        s->disable();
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
            Nox::getPropertyManager()
                ->getPropertyManager(name, true)
                ->set("rating", std::to_string(i % 6));
    }
    NoxFilter filter("$Name like photo_1* and rating >= 3 and $Type = image");
    long accepted = 0;
    for (auto _ : state) {
        accepted = 0;
        for (const NoxXEntry* e : entries)
            accepted += filter.match(*e) ? 1 : 0;
        benchmark::DoNotOptimize(accepted);
    }
    state.counters["accepted"] = static_cast<double>(accepted);
    state.SetItemsProcessed(state.iterations() * 100000);
    NoxXEntryRepository::deleteAll();
    Nox::shutdown();
    std::remove("/tmp/filter_bench_type.ini");
}
BENCHMARK(BM_FilterThreeCriteria)->Unit(benchmark::kMillisecond)->Repetitions(3);

std::string alternatives(long terms) {
    std::string text;
    for (long i = 0; i < terms; ++i)
        text += (i ? " or $Name = f" : "$Name = f") + std::to_string(i);
    return text;
}

// What any reader of the text pays: one look at each of its characters.
void BM_FilterChainScanBaseline(benchmark::State& state) {
    const std::string text = alternatives(state.range(0));
    for (auto _ : state) {
        long blanks = 0;
        for (const char c : text)
            blanks += c == ' ';
        benchmark::DoNotOptimize(blanks);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_FilterChainScanBaseline)
    ->Arg(2000)
    ->Arg(20000)
    ->Arg(200000)
    ->Unit(benchmark::kMillisecond);

// Reads "$Name = f0 or $Name = f1 or ..." into its tree.
void BM_FilterChainParse(benchmark::State& state) {
    for (QyOstream* s : {QYIO::out(), QYIO::err(), QYIO::log()})
        s->disable();
    const std::string text = alternatives(state.range(0));
    for (auto _ : state) {
        NoxFilter filter(text);
        benchmark::DoNotOptimize(filter.getCriterion());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_FilterChainParse)->Arg(2000)->Arg(20000)->Arg(200000)->Unit(benchmark::kMillisecond);

}  // namespace
