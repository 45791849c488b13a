// Keeping references consistent in large databases: removing the
// references to objects, the ancestor depth over many generations and the
// event tree of every event. Each should grow with what it touches, not with
// the size of the database times that.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "kel/model/dbgroup.h"
#include "kel/model/kapp.h"
#include "kel/model/kperson.h"
#include "kel/model/ktree.h"

namespace {

KelDatabaseGroup& group() {
    return KelApplication::instance()->getDatabases();
}

KelLIdent person(std::uint32_t id) {
    return KelLIdent(id, KelObjectKind::PERSON);
}

// One database "A" of n persons, each holding three references (one
// aggregation, two links) to other persons: 3n references.
KelDatabaseInstance& personsWithReferences(std::uint32_t n) {
    static std::uint32_t built = 0;
    if (built == n) return group().getDatabase(1);
    group().clear();
    KelDatabaseInstance& db = group().getDatabase(group().createDatabase("A"));
    KelObjectClass& persons = db.getObjectClass(KelClassId::PERSON);
    for (std::uint32_t id = 1; id <= n; ++id)
        persons.add(new KelObject(id, KelUIdent(1, person(id))));
    std::mt19937 random(11);
    std::uniform_int_distribution<std::uint32_t> pick(1, n);
    std::uint32_t relid = 1;
    for (std::uint32_t id = 1; id <= n; ++id) {
        db.addReference(person(id), KelReference("A", KelReference::PERSON, pick(random), 0));
        for (int k = 0; k < 2; ++k) {
            // A preset relid: the benchmark measures the tables, not the
            // relation objects.
            KelReference link("A", KelReference::PERSON, pick(random), KelReference::LINK);
            link.setRelId(relid++);
            db.addReference(person(id), link);
        }
    }
    built = n;
    return db;
}

// Removes the references to `count` random persons per iteration and puts
// them back outside the timing.
void BM_RemoveReferences(benchmark::State& state) {
    const auto n = static_cast<std::uint32_t>(state.range(0));
    const auto count = static_cast<std::size_t>(state.range(1));
    KelDatabaseInstance& db = personsWithReferences(n);
    std::mt19937 random(5);
    std::uniform_int_distribution<std::uint32_t> pick(1, n);
    std::size_t removed = 0;
    for (auto _ : state) {
        state.PauseTiming();
        std::vector<KelLIdent> targets;
        std::vector<std::pair<KelLIdent, KelReference>> restore;
        std::set<KelLIdent> chosen;
        while (chosen.size() < count)
            chosen.insert(person(pick(random)));
        for (const KelLIdent& target : chosen) {
            targets.push_back(target);
            auto entry = db.getReverseReferenceTable().find(target);
            if (entry == db.getReverseReferenceTable().end()) continue;
            std::set<KelLIdent> sources;
            for (const KelReference& back : entry->second)
                sources.insert(KelLIdent(back.getId(), KelObjectKind::PERSON));
            for (const KelLIdent& source : sources)
                for (const KelReference& ref : db.getReferences(source))
                    if (ref.getId() == target.getId()) restore.emplace_back(source, ref);
        }
        state.ResumeTiming();
        for (const KelLIdent& target : targets)
            db.removeReferences(target);
        state.PauseTiming();
        removed += restore.size();
        for (const auto& [source, ref] : restore)
            db.addReference(source, ref);
        state.ResumeTiming();
    }
    state.counters["refs/iter"] =
        benchmark::Counter(static_cast<double>(removed), benchmark::Counter::kAvgIterations);
}
// Fixed counts: the restoring outside the timing would otherwise dominate
// the run.
BENCHMARK(BM_RemoveReferences)
    ->Args({10000, 1})
    ->Args({100000, 1})
    ->Iterations(20000)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RemoveReferences)
    ->Args({10000, 1000})
    ->Args({100000, 1000})
    ->Iterations(200)
    ->Unit(benchmark::kMicrosecond);

// n persons in 12 generations; everyone after the first has a father and a
// mother in the generation before.
std::vector<KelObject*> pedigree(std::uint32_t n) {
    group().clear();
    KelDatabaseInstance& db = group().getDatabase(group().createDatabase("G"));
    KelObjectClass& persons = db.getObjectClass(KelClassId::PERSON);
    const std::uint32_t perGeneration = n / 12;
    std::vector<KelObject*> all;
    for (std::uint32_t id = 1; id <= perGeneration * 12; ++id) {
        auto* p = new KelObject(id, KelUIdent(1, person(id)));
        p->getProperties().set(
            "gender", KelPropertyValue(QyValue(id % 2 ? "male" : "female"), false, true, false),
            true);
        persons.add(p);
        all.push_back(p);
    }
    std::mt19937 random(3);
    std::uniform_int_distribution<std::uint32_t> pick(0, perGeneration / 2 - 1);
    for (std::uint32_t g = 1; g < 12; ++g) {
        for (std::uint32_t i = 0; i < perGeneration; ++i) {
            std::uint32_t child = g * perGeneration + i + 1;
            std::uint32_t father = (g - 1) * perGeneration + 2 * pick(random) + 1;
            for (std::uint32_t parent : {father, father + 1}) {
                db.addReference(person(parent), KelReference("G", KelReference::PERSON, child, 1));
                db.findRelation(db.getReferences(person(parent)).back())
                    ->getProperties()
                    .set("sub-class", KelPropertyValue(QyValue("child"), false, true, false), true);
            }
        }
    }
    return all;
}

void BM_AncestorDepth(benchmark::State& state) {
    const auto n = static_cast<std::uint32_t>(state.range(0));
    std::vector<KelObject*> all = pedigree(n);
    const KelObject* youngest = all.back();
    std::int32_t depth = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(depth = KelPerson::getAncestorDepth(youngest));
    if (depth != 11) state.SkipWithError("wrong depth");
    state.counters["depth"] = depth;
    // What one call touches: the distinct ancestors of the person.
    KelDatabaseInstance& db = group().getDatabase(1);
    std::set<KelLIdent> seen;
    std::vector<KelLIdent> todo{youngest->getLid()};
    while (!todo.empty()) {
        KelLIdent lid = todo.back();
        todo.pop_back();
        auto entry = db.getReverseReferenceTable().find(lid);
        if (entry == db.getReverseReferenceTable().end()) continue;
        for (const KelReference& back : entry->second)
            if (seen.insert(person(back.getId())).second) todo.push_back(person(back.getId()));
    }
    state.counters["ancestors"] = static_cast<double>(seen.size());
}
BENCHMARK(BM_AncestorDepth)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

// n events: a quarter top-level, each aggregating three others.
void BM_EventTree(benchmark::State& state) {
    const auto n = static_cast<std::uint32_t>(state.range(0));
    group().clear();
    KelDatabaseInstance& db = group().getDatabase(group().createDatabase("E"));
    for (std::uint32_t id = 1; id <= n; ++id) {
        KelEvent event(id, 1);
        event.setWhen(EventTime("1900"));
        db.addEvent(event);
    }
    for (std::uint32_t top = 1; top + 3 <= n; top += 4)
        for (std::uint32_t k = 1; k <= 3; ++k)
            db.addReference(KelLIdent(top, KelObjectKind::EVENT),
                            KelReference("E", KelReference::EVENT, top + k, 0));
    // The group numbers its events again at every request while a database
    // is modified; a loaded database is not.
    group().getEventIndex();
    group().clearModified();
    std::size_t items = 0;
    for (auto _ : state) {
        KelEventTree tree(&group());
        items = tree.getItems().size();
        benchmark::DoNotOptimize(items);
    }
    if (items != n) state.SkipWithError("wrong item count");
    state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_EventTree)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

}  // namespace
