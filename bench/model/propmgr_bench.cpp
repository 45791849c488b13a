// Comparing and merging property managers, as every database opening does.
#include "kel/model/kind.h"
#include "kel/model/propmgr.h"

#include <benchmark/benchmark.h>

namespace {

// A manager with one enumeration property of n values, named from offset on,
// and a sub-property with one value under each of them.
KelPropertyManager makeManager(int n, int offset, const wchar_t* suffix) {
    const int en = getLanguageId("en");
    const int fr = getLanguageId("fr");
    KelPropertyManager m;
    int id = m.newId("genre", false);
    m.getPropertyTable().add("genre",
                             KelPropertyDefinition(id, 1, false, true, false, "enumeration", 1));
    // add() was handed a temporary, so the definition is looked up again: values and labels must
    // go into the one the table holds.
    KelPropertyDefinition& def = *m.getPropertyTable().find("genre");
    // Keeps the id of the i-th value for the sub-property, whose i-th value is attached to it
    // below.
    std::vector<int> parents;
    for (int i = 0; i < n; ++i) {
        // The offset decides how far two managers overlap: n = 1000 with offset 500 gives v500 to
        // v1499.
        std::string name = "v" + std::to_string(offset + i);
        int v = def.addValue(name, KelObjectKind::EVENT, 0, 0, &m);
        // The names are plain ASCII, so widening them character by character is enough. The suffix
        // goes into the English label only; the French one stays the same whatever the suffix.
        def.getValueLabels(v).setText(std::wstring(name.begin(), name.end()) + suffix, en);
        def.getValueLabels(v).setText(L"fr " + std::wstring(name.begin(), name.end()), fr);
        parents.push_back(v);
    }
    int sid = m.newId("sub-genre", false);
    m.getPropertyTable().add("sub-genre",
                             KelPropertyDefinition(sid, 1, false, true, false, "enumeration", 1));
    KelPropertyDefinition& sub = *m.getPropertyTable().find("sub-genre");
    // Ties the sub-property to "genre" by its id, which is why "genre" has to be made first.
    sub.setPid(id);
    for (int i = 0; i < n; ++i) {
        int v = sub.addValue("s" + std::to_string(offset + i), 0, 0, parents[i], &m);
        sub.getValueLabels(v).setText(L"sub", en);
    }
    return m;
}

void BM_CompareIdentical(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    KelPropertyManager a = makeManager(n, 0, L"");
    KelPropertyManager b = makeManager(n, 0, L"");
    for (auto _ : state) {
        // A new report for each iteration, so that neither text nor buffer space is carried over
        // from the one before.
        std::wstring report;
        benchmark::DoNotOptimize(a.compare(b, report));
    }
    state.SetComplexityN(n);
}

void BM_CompareChangedLabels(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    KelPropertyManager a = makeManager(n, 0, L"");
    // Same names and structure as the first manager; just the English labels of the "genre" values
    // differ.
    KelPropertyManager b = makeManager(n, 0, L" (new)");
    for (auto _ : state) {
        std::wstring report;
        benchmark::DoNotOptimize(a.compare(b, report));
        benchmark::DoNotOptimize(report.size());
    }
    state.SetComplexityN(n);
}

// Half of the other manager's values are new here.
void BM_MergeHalfNew(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    const KelPropertyManager a = makeManager(n, 0, L"");
    // With n = 1000 the first manager holds v0 to v999 and this one v500 to v1499: 500 values are
    // shared and 500 are new. The sub-values overlap in the same way.
    const KelPropertyManager b = makeManager(n, n / 2, L"");
    for (auto _ : state) {
        // The merge changes its target, so each iteration needs a fresh copy; a second merge into
        // the same target would no longer find half of the values new. The copy is kept out of the
        // timing.
        state.PauseTiming();
        KelPropertyManager target(a);
        state.ResumeTiming();
        std::wstring report;
        benchmark::DoNotOptimize(target.mergeWithReport(b, true, false, report));
    }
    state.SetComplexityN(n);
}

// Every definition is new: the import gives fresh ids to all values.
void BM_MergeIntoEmpty(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    const KelPropertyManager b = makeManager(n, 0, L"");
    for (auto _ : state) {
        // Starts empty each time, so no copy has to be hidden from the timing.
        KelPropertyManager target;
        std::wstring report;
        benchmark::DoNotOptimize(target.mergeWithReport(b, true, false, report));
    }
    state.SetComplexityN(n);
}

// Sizes up to 80,000 values, to show how the time grows.
void sizes(benchmark::internal::Benchmark* b) {
    for (int n : {1000, 5000, 20000, 80000})
        b->Arg(n);
    // Complexity() without an argument lets the library choose the growth curve that fits best,
    // from the n each benchmark passes to SetComplexityN.
    b->Unit(benchmark::kMillisecond)->Complexity();
}

}  // namespace

BENCHMARK(BM_CompareIdentical)->Apply(sizes);
BENCHMARK(BM_CompareChangedLabels)->Apply(sizes);
BENCHMARK(BM_MergeHalfNew)->Apply(sizes);
BENCHMARK(BM_MergeIntoEmpty)->Apply(sizes);
