// The event cache of a timeline view: remap over 100,000 and 1,000,000
// events, and what a 1920 x 1080 window shows at 10 scroll positions and 3
// zoom levels (decades, years, months at 16 pixels per sub-division).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <vector>

#include "kel/model/dbgroup.h"
#include "kel/model/dbinst.h"
#include "kel/model/guictx.h"
#include "kel/model/kapp.h"
#include "kel/model/kevent.h"
#include "kel/model/ktree.h"
#include "kel/model/ovcache.h"
#include "kel/model/workspace.h"

namespace {

// Two open databases sharing the events; dates spread over 2,000 years.
void fill(int count) {
    KelDatabaseGroup& group = KelApplication::instance()->getDatabases();
    static int filled = -1;
    if (filled == count) return;
    KelOVCacheRepository::instance()->clear(true);
    group.clear();
    const std::uint32_t dbs[2] = {group.createDatabase("A"), group.createDatabase("B")};
    for (int i = 1; i <= count; ++i) {
        const std::uint32_t dbid = dbs[i % 2];
        KelEvent e(static_cast<std::uint32_t>(i), dbid);
        const int year = 1 + static_cast<int>((static_cast<std::uint64_t>(i) * 7919) % 2000);
        const std::uint32_t seconds =
            static_cast<std::uint32_t>((i * 86400L * 37) % (365L * 86400));
        e.setWhen(
            EventTime(KelTime(year, seconds, KelDateType::DATE, KelTimeModifier::NONE, nullptr)));
        group.getDatabase(dbid).addEvent(e);
    }
    filled = count;
}

KelOVCache& timeline() {
    KelGuiContext::instance()->getWorkspace().addView("evv", 0);
    KelOVCache& cache = KelOVCacheRepository::instance()->create(KelViewKey("evv", 0));
    cache.setSortCriterion(KEL_SORT_DATE);
    cache.setWindowSize(1920, 1080);
    return cache;
}

void BM_Remap(benchmark::State& state) {
    fill(static_cast<int>(state.range(0)));
    KelOVCache& cache = timeline();
    KelDatabaseGroup& group = KelApplication::instance()->getDatabases();
    for (auto _ : state) {
        cache.remap(group);
        benchmark::DoNotOptimize(cache.getObjects().size());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

// Rows of the window from the row index, and those whose time meets the
// window's time span; the index is built once after the remap.
void BM_Visible(benchmark::State& state) {
    fill(static_cast<int>(state.range(0)));
    KelOVCache& cache = timeline();
    cache.remap(KelApplication::instance()->getDatabases());
    const KelTimeUnit units[3] = {KelTimeUnit::DECADE, KelTimeUnit::YEAR, KelTimeUnit::MONTH};
    const KelTimeUnit unit = units[state.range(1)];
    cache.setTimeUnit(unit);
    const int windowRows = cache.getWindowRowCount();
    const int span = 1920 / cache.getScaleFactor();
    const int total = cache.getTreeRowCount();
    std::vector<int> ids;
    cache.getVisibleItems(0, 1, ids);  // builds the index
    const KelEventTree& tree = *cache.getTree();
    std::int64_t rows = 0, objects = 0;
    for (auto _ : state) {
        rows = objects = 0;
        for (int step = 0; step < 10; ++step) {
            const int first = static_cast<int>(static_cast<std::int64_t>(total) * step / 10);
            cache.setFirstRow(first);
            cache.getVisibleItems(cache.getFirstRow(), windowRows, ids);
            if (ids.empty()) continue;
            KelTime start = tree.getItem(ids.front()).getData()->getWhen().getStart(unit);
            KelTime end = start;
            end.add(unit, span);
            for (int id : ids) {
                const EventTime& when = tree.getItem(id).getData()->getWhen();
                ++rows;
                if (!(when.getEnd(unit) < start) && !(end < when.getStart(unit))) ++objects;
            }
        }
        benchmark::DoNotOptimize(objects);
    }
    state.counters["rows"] = static_cast<double>(rows);
    state.counters["objects"] = static_cast<double>(objects);
}

// What the drawing and the scroll bar ask on 10 scroll steps: the ranges,
// worked out once after a change and then kept.
void BM_ScrollRange(benchmark::State& state) {
    fill(static_cast<int>(state.range(0)));
    KelOVCache& cache = timeline();
    cache.remap(KelApplication::instance()->getDatabases());
    cache.setTimeUnit(KelTimeUnit::YEAR);
    KelTime date(1000, KelTimeModifier::NONE);
    benchmark::DoNotOptimize(cache.getScrollLength());  // the one walk after the remap
    for (auto _ : state) {
        for (int step = 0; step < 10; ++step) {
            date.add(KelTimeUnit::YEAR, 1);
            cache.updateFirstDate(date);
            benchmark::DoNotOptimize(cache.getTimeRange(0));
            benchmark::DoNotOptimize(cache.getScrollTimeRange());
            benchmark::DoNotOptimize(cache.getScrollLength());
        }
    }
}

// The range after a change of one object (the first row, which holds the
// earliest time). The first edit after a remap also makes the index of the
// tree items and the merged blocks of rows, and is reported on its own.
void BM_RangeAfterUpdate(benchmark::State& state) {
    fill(static_cast<int>(state.range(0)));
    KelOVCache& cache = timeline();
    cache.remap(KelApplication::instance()->getDatabases());
    cache.setTimeUnit(KelTimeUnit::YEAR);
    const KelUIdent first = cache.getObjects().begin()->second->getOid();
    const auto start = std::chrono::steady_clock::now();
    cache.update(first, KelUIdent());
    benchmark::DoNotOptimize(cache.getScrollLength());
    state.counters["first_edit_ms"] =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    for (auto _ : state) {
        cache.update(first, KelUIdent());
        benchmark::DoNotOptimize(cache.getScrollLength());
    }
}

BENCHMARK(BM_Remap)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Visible)->ArgsProduct({{100000, 1000000}, {0, 1, 2}})->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ScrollRange)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RangeAfterUpdate)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);

}  // namespace
