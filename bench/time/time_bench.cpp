#include <benchmark/benchmark.h>

#include "kel/time/kgcal.h"
#include "kel/time/ktime.h"

namespace {

KelTime date(int y, int m, int d, AbstractKelCalendar* cal) {
    return KelTime(y, static_cast<std::uint32_t>(dayStartSeconds(y, m, d, cal)), KelDateType::DATE,
                   KelTimeModifier::NONE, cal);
}

void LessSameCalendar(benchmark::State& state) {
    const KelTime a = date(-1200, 3, 4, KelGregorianCalendar::getInstance());
    const KelTime b =
        date(static_cast<int>(state.range(0)), 7, 8, KelGregorianCalendar::getInstance());
    for (auto _ : state)
        benchmark::DoNotOptimize(a < b);
}

void LessDifferentCalendars(benchmark::State& state) {
    const KelTime a = date(-1200, 3, 4, KelGregorianCalendar::getInstance());
    const KelTime b =
        date(static_cast<int>(state.range(0)), 7, 8, KelJulianCalendar::getInstance());
    for (auto _ : state)
        benchmark::DoNotOptimize(a < b);
}

// Across range(0) years.
void DifferenceInDays(benchmark::State& state) {
    const KelTime from = date(-1000, 2, 10, KelGregorianCalendar::getInstance());
    const KelTime to =
        date(-1000 + static_cast<int>(state.range(0)), 11, 20, KelGregorianCalendar::getInstance());
    for (auto _ : state)
        benchmark::DoNotOptimize(to.difference(from, KelTimeUnit::DAY, false));
}

// Adding range(0) days.
void AddDays(benchmark::State& state) {
    const KelTime start = date(-500, 5, 17, KelGregorianCalendar::getInstance());
    const int n = static_cast<int>(state.range(0));
    for (auto _ : state) {
        KelTime t = start;
        t.add(KelTimeUnit::DAY, n, false);
        benchmark::DoNotOptimize(t);
    }
}

}  // namespace

BENCHMARK(LessSameCalendar)->Arg(1)->Arg(2000);
BENCHMARK(LessDifferentCalendars)->Arg(1)->Arg(2000);
BENCHMARK(DifferenceInDays)->Arg(1)->Arg(30)->Arg(300)->Arg(3000);
BENCHMARK(AddDays)->Arg(1)->Arg(365)->Arg(36500)->Arg(365000);
