// Writing, reading and measuring a geographic database of 1,000,000 vertices.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <unistd.h>

#include "kel/gis/gisdb.h"
#include "kel/gis/gisxml.h"

namespace {

constexpr int kStrings = 1000;
constexpr int kPointsPerString = 1000;  // 1,000,000 vertices

// Line strings joined in pairs into chains, a labelled point per string and
// manifolds over them, as a country's coast and rivers would be.
std::unique_ptr<GISDbInstance> makeDatabase() {
    auto gis = std::make_unique<GISDbInstance>();
    std::uint32_t id = 1;
    std::vector<GISString*> strings;
    // Each turn takes two ids: string s gets 2s + 1 and its label 2s + 2. The points go in before
    // the label is made, since the label sits on the string's first point.
    for (int s = 0; s < kStrings; ++s) {
        auto* str = new GISString();
        str->setId(id++);
        for (int p = 0; p < kPointsPerString; ++p)
            str->addPoint(
                GISPoint(40.0 + s * 0.01 + p * 1.234567e-5, -5.0 + p * 0.0098765432 - s * 1e-4));
        gis->addObject(str);
        strings.push_back(str);
        auto* label = new GISNodeLabel(str->firstPoint(), s % 6);
        label->setId(id++);
        label->setLabel(L"Place " + std::to_wstring(s));
        gis->addObject(label);
    }
    std::vector<GISChain*> chains;
    // The test on s + 1 keeps an odd last string out of the pairs. s is even here, so s % 4 gives
    // only levels 0 and 2. The chains take ids 2001 to 2500.
    for (int s = 0; s + 1 < kStrings; s += 2) {
        auto* chain = new GISChain();
        chain->setId(id++);
        chain->setLevel(s % 4);
        chain->add(strings[s], false);
        chain->add(strings[s + 1], false);
        gis->addObject(chain);
        chains.push_back(chain);
    }
    // Every fifth chain gets a manifold of its own, 100 in all. Their ids come from newManifoldId,
    // so id stays at 2501.
    for (std::size_t c = 0; c < chains.size(); c += 5) {
        GISManifold& m = gis->getManifold(gis->newManifoldId());
        m.setLabel(L"Area " + std::to_wstring(c));
        m.setLevel(2);
        m.add(chains[c], false);
    }
    gis->setLastId(id);
    return gis;
}

// mkstemp creates the empty file and writes its name over the X's, which reserves the name. The
// descriptor is closed because the benchmarks use the file by path; the caller removes it.
std::string tempPath() {
    char tmpl[] = "/tmp/gis_bench_XXXXXX";
    const int fd = mkstemp(tmpl);
    if (fd >= 0) close(fd);
    return tmpl;
}

void BM_WriteGis(benchmark::State& state) {
    const auto gis = makeDatabase();
    const std::string path = tempPath();
    for (auto _ : state)
        if (!GISWriteFile(*gis, path)) state.SkipWithError("write failed");
    // The flag multiplies by the iterations and divides by the measured time: three writes in 1.5
    // s give 2,000,000 vertices/s.
    state.counters["vertices/s"] = benchmark::Counter(
        double(kStrings) * kPointsPerString, benchmark::Counter::kIsIterationInvariantRate);
    std::remove(path.c_str());
}
BENCHMARK(BM_WriteGis)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_ReadGis(benchmark::State& state) {
    const std::string path = tempPath();
    // The source database is a temporary that dies at the end of this statement, so it is gone
    // before the reads start.
    GISWriteFile(*makeDatabase(), path);
    for (auto _ : state) {
        // Made anew each time so that read fills an empty instance; its destruction is part of the
        // time.
        GISDbInstance gis;
        if (!gis.read(path)) state.SkipWithError("read failed");
        benchmark::DoNotOptimize(gis.getContainer().getCount());
    }
    state.counters["vertices/s"] = benchmark::Counter(
        double(kStrings) * kPointsPerString, benchmark::Counter::kIsIterationInvariantRate);
    std::remove(path.c_str());
}
BENCHMARK(BM_ReadGis)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_Bounds(benchmark::State& state) {
    const auto gis = makeDatabase();
    for (auto _ : state) {
        GISBounds box;
        gis->getContainer().getBounds(box);
        benchmark::DoNotOptimize(box);
    }
    state.counters["vertices/s"] = benchmark::Counter(
        double(kStrings) * kPointsPerString, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_Bounds)->Unit(benchmark::kMillisecond);

}  // namespace
