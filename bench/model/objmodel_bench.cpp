// Resolving references across open databases (done at every paint and every
// filter test), looking objects up by id in a large store, and dispatching
// change notifications.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "kel/model/dbgroup.h"
#include "kel/model/kapp.h"
#include "kel/model/knotify.h"
#include "kel/model/locdb.h"
#include "kel/model/objclass.h"

namespace {

// Times reference resolution, lookups by id and notification dispatch. The resolve benchmark works
// on the application-wide database group, which fillGroup keeps between runs of the same shape;
// the others build their own stores, map or listeners and leave the group alone. Data and keys are
// made before the timed loops, from fixed seeds, so a repeated run asks for the same ids. Stores
// are filled with ids 1 to n and the keys are drawn from that same range, so each lookup is for an
// id that was added.
KelDatabaseGroup& group() {
    return KelApplication::instance()->getDatabases();
}

// Fills the group with databases of persons; skipped when it already holds
// that shape, so the larger set is built once per run.
void fillGroup(int databases, int objects) {
    static std::pair<int, int> shape{0, 0};
    // The library may call a benchmark several times per argument set while it looks for an
    // iteration count; those calls find the shape unchanged and return here. Going from {1, 1000}
    // to {10, 1000} differs and rebuilds.
    if (shape == std::make_pair(databases, objects)) return;
    group().clear();
    for (int d = 0; d < databases; ++d) {
        std::uint32_t dbid = group().createDatabase("db" + std::to_string(d));
        KelObjectClass& persons = group().getDatabase(dbid).getObjectClass(KelClassId::PERSON);
        for (int i = 1; i <= objects; ++i) {
            auto id = static_cast<std::uint32_t>(i);
            persons.add(new KelObject(id, KelUIdent(dbid, KelLIdent(id, KelObjectKind::PERSON))));
        }
    }
    shape = {databases, objects};
}

// Uses the same "db" plus number names and the same id range as fillGroup; the two must stay in
// step, or references would point at nothing.
std::vector<KelReference> randomReferences(int databases, int objects, std::size_t count) {
    std::mt19937 random(42);
    // Both bounds are included: 10 databases give db0 to db9, and ids start at 1, not 0.
    std::uniform_int_distribution<int> db(0, databases - 1);
    std::uniform_int_distribution<int> id(1, objects);
    std::vector<KelReference> refs;
    refs.reserve(count);
    for (std::size_t i = 0; i < count; ++i)
        refs.emplace_back("db" + std::to_string(db(random)), KelReference::PERSON,
                          static_cast<std::uint32_t>(id(random)), KelReference::LINK);
    return refs;
}

// One iteration is 1,000,000 resolve calls over the given databases.
void BM_ResolveMillion(benchmark::State& state) {
    const int databases = static_cast<int>(state.range(0));
    const int objects = static_cast<int>(state.range(1));
    fillGroup(databases, objects);
    // 65,536 references, a power of two, so that "& 0xffff" below wraps the index without a
    // division. A million calls go through the list about 15 times.
    const std::vector<KelReference> refs = randomReferences(databases, objects, 1 << 16);
    for (auto _ : state) {
        std::size_t found = 0;
        for (std::size_t i = 0; i < 1000000; ++i)
            found += refs[i & 0xffff].resolve() != nullptr;
        // Each resolved reference adds 1, so a single null leaves the sum below a million and the
        // run is reported as an error instead of a time.
        if (found != 1000000) state.SkipWithError("unresolved reference");
        benchmark::DoNotOptimize(found);
    }
    state.SetItemsProcessed(state.iterations() * 1000000);
}
BENCHMARK(BM_ResolveMillion)
    ->Args({1, 1000})
    ->Args({10, 1000})
    ->Args({10, 100000})
    ->Unit(benchmark::kMillisecond);

// A lookup by id in one store of n objects.
void BM_ClassLookup(benchmark::State& state) {
    const auto n = static_cast<std::uint32_t>(state.range(0));
    KelObjectClass persons("person", KelObjectKind::PRSFOLDER, 26, 27);
    for (std::uint32_t id = 1; id <= n; ++id)
        persons.add(new KelObject(id, KelUIdent(1, KelLIdent(id, KelObjectKind::PERSON))));
    // The three lookup benchmarks share seed 7, the range and the 4,096 draws, so for equal n they
    // ask for the same ids in the same order.
    std::mt19937 random(7);
    std::uniform_int_distribution<std::uint32_t> pick(1, n);
    std::vector<KelLIdent> ids;
    for (int i = 0; i < 4096; ++i)
        ids.emplace_back(pick(random), KelObjectKind::PERSON);
    // Kept across iterations: each one takes the next id, and after index 4095 the mask leads back
    // to 0. The 4096 here must match the number of ids drawn above.
    std::size_t i = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(persons.find(ids[i++ & 4095]));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ClassLookup)->Arg(1000)->Arg(100000)->Arg(1000000);

void BM_LocationLookup(benchmark::State& state) {
    const auto n = static_cast<std::uint32_t>(state.range(0));
    KelLocationDatabase locations(1);
    for (std::uint32_t id = 1; id <= n; ++id)
        locations.add(new KelLogicalLocation(id, 1));
    std::mt19937 random(7);
    std::uniform_int_distribution<std::uint32_t> pick(1, n);
    std::vector<std::uint32_t> ids;
    for (int i = 0; i < 4096; ++i)
        ids.push_back(pick(random));
    // Looking up through a const reference makes the call use the const find.
    const KelLocationDatabase& store = locations;
    std::size_t i = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(store.find(ids[i++ & 4095]));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_LocationLookup)->Arg(1000)->Arg(1000000);

// The same lookups in a bare map of pointers, for scale: at a million
// entries the cost is that of the memory, not of the store.
void BM_BareMapLookup(benchmark::State& state) {
    const auto n = static_cast<std::uint32_t>(state.range(0));
    std::map<std::uint32_t, void*> map;
    for (std::uint32_t id = 1; id <= n; ++id)
        map.emplace(id, nullptr);
    std::mt19937 random(7);
    std::uniform_int_distribution<std::uint32_t> pick(1, n);
    std::vector<std::uint32_t> ids;
    for (int i = 0; i < 4096; ++i)
        ids.push_back(pick(random));
    std::size_t i = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(map.find(ids[i++ & 4095]));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_BareMapLookup)->Arg(1000)->Arg(1000000);

class CountingListener : public KelListener {
public:
    void update(const std::list<KelNotification>& queue, KelListener*) override {
        seen += queue.size();
    }
    std::size_t seen = 0;
};

// 10,000 posts, then one dispatch to 10 listeners.
void BM_PostAndDispatch(benchmark::State& state) {
    KelNotifier notifier;
    // Sized once and not grown afterwards: the notifier is given the addresses of the elements,
    // and a reallocation would move them.
    std::vector<CountingListener> listeners(10);
    for (CountingListener& l : listeners)
        notifier.addListener(&l);
    const KelUIdent id(1, KelLIdent(5, KelObjectKind::EVENT));
    for (auto _ : state) {
        for (int i = 0; i < 10000; ++i)
            notifier.post(KelNotification(KelNotification::MODIFIED, id));
        notifier.dispatch();
    }
    // The listener added last must have seen every post: 3 iterations make 30,000. Its count is
    // never reset, so it covers all iterations.
    if (listeners.back().seen != state.iterations() * 10000)
        state.SkipWithError("lost notifications");
    // Items are posts, not deliveries; the 10 listeners do not multiply the figure.
    state.SetItemsProcessed(state.iterations() * 10000);
}
BENCHMARK(BM_PostAndDispatch)->Unit(benchmark::kMicrosecond);

}  // namespace
