// One filter of three conditions ("like" on the name, the kind, a date)
// over 1,000,000 events; the "like" pattern is compiled once per filter.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "kel/model/kevent.h"
#include "kel/model/kfilter.h"

namespace {

// Times a three-condition filter over a fixed list of a million events. The list is built at the
// first call and then shared; run() builds one filter before the timed loop and passes each event
// to accept(). The three benchmarks differ only in the strict flag and the "like" operation, so
// their times can be compared directly.
const std::vector<KelEvent>& events() {
    static const std::vector<KelEvent> list = [] {
        std::vector<KelEvent> out;
        out.reserve(1000000);
        const wchar_t* words[] = {L"Guerre de Cent Ans", L"Traité de Paris", L"Bataille de Rocroi",
                                  L"Paix des Dames", L"guerre des Deux-Roses"};
        for (std::uint32_t i = 1; i <= 1000000; ++i) {
            // Database 9 is not open: the aggregation walk finds nothing.
            KelEvent e(i, 9);
            // The five titles come in turn, with the number appended so that no two names are
            // equal. Only "guerre des Deux-Roses" has the pattern's word in lower case; "Guerre de
            // Cent Ans" has it with a capital, which matters where case counts.
            e.setName(KEL_UNDEFINED_LANGUAGE, words[i % 5] + std::to_wstring(i));
            // Years run from 1000 to 1999 and repeat. Event 504 becomes "guerre des Deux-Roses504"
            // in year 1504, later than the filter's 1500.
            e.setWhen(EventTime(KelTime(1000 + static_cast<int>(i % 1000), 0,
                                        KelDateType::DATE_YEAR, KelTimeModifier::NONE, nullptr)));
            out.push_back(std::move(e));
        }
        return out;
    }();
    return list;
}

std::unique_ptr<KelOFilter> threeConditions(bool strict, const char* like) {
    auto filter = std::make_unique<KelOFilter>(true, strict);
    // The criteria get the algorithm that goes with the filter's own strict flag, so both are
    // switched together.
    const char* algorithm = strict ? "strict" : "childs";
    filter->addCriterion(KelBasicFilter::create(algorithm, "event.name", KelOperation::byName(like),
                                                KelPattern("*guerre*")));
    filter->addCriterion(KelBasicFilter::create(
        algorithm, "event.kind", KelOperation::byName("equals"), KelPattern("event")));
    // This condition compares with a date, so the pattern is given a time instead of a text.
    KelPattern after;
    after.setDate(KelTime(1500, 0, KelDateType::DATE_YEAR, KelTimeModifier::NONE, nullptr));
    filter->addCriterion(KelBasicFilter::create(algorithm, "event.date.first",
                                                KelOperation::byName("after"), after));
    return filter;
}

void run(benchmark::State& state, bool strict, const char* like) {
    const auto& list = events();
    auto filter = threeConditions(strict, like);
    std::size_t accepted = 0;
    for (auto _ : state) {
        // Reset for each pass: the counter reported at the end is the number accepted in one pass,
        // not a sum that grows with the iterations.
        accepted = 0;
        for (const KelEvent& e : list)
            if (filter->accept(const_cast<KelEvent*>(&e), false)) ++accepted;
        benchmark::DoNotOptimize(accepted);
    }
    state.counters["accepted"] = static_cast<double>(accepted);
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(list.size()));
}

void BM_FilterStrictLike(benchmark::State& state) {
    run(state, true, "like");
}
void BM_FilterStrictLikeIc(benchmark::State& state) {
    run(state, true, "like-ic");
}
void BM_FilterChildsLike(benchmark::State& state) {
    run(state, false, "like");
}

BENCHMARK(BM_FilterStrictLike)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FilterStrictLikeIc)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FilterChildsLike)->Unit(benchmark::kMillisecond);

}  // namespace
