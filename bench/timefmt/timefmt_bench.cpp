// Labels of the time scale are formatted at every paint; dates are read at
// every edit and load.
#include <benchmark/benchmark.h>

#include "kel/lang/kdict.h"
#include "kel/lang/kmlstr.h"
#include "kel/model/kapp.h"
#include "kel/time/eventtime.h"
#include "kel/time/kgcal.h"
#include "kel/time/ktime.h"

namespace {

void loadDictionary() {
    static bool loaded = false;
    if (loaded) return;
    KelApplication* app = KelApplication::instance(0);
    app->setHomeDir(KEL_DATA_HOME);
    const int en = getLanguageId("en");
    app->setDefaultLanguage(en);
    KelDictionaryRepository::getInstance()->load(en);
    app->setCurrentLanguage(en);
    loaded = true;
}

void BM_FormatLabel(benchmark::State& state) {
    loadDictionary();
    AbstractKelCalendar* cal = KelGregorianCalendar::getInstance();
    const KelTime t(1945, std::uint32_t(dayStartSeconds(1945, 5, 12, cal)), KelDateType::DATE,
                    KelTimeModifier::NONE, cal);
    for (auto _ : state)
        benchmark::DoNotOptimize(t.format("SADYYYY SDW SM SDD"));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_FormatLabel);

void BM_ParseWithFormat(benchmark::State& state) {
    loadDictionary();
    KelTime t;
    for (auto _ : state) {
        t.parse("12/05/1945 14:30", "DD/MM/ADYYYY HH24:MI", KelTimeModifier::NONE, nullptr);
        benchmark::DoNotOptimize(t);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ParseWithFormat);

void BM_ParseEventTime(benchmark::State& state) {
    loadDictionary();
    for (auto _ : state)
        benchmark::DoNotOptimize(parseEventTime("12/05/1945 14:30"));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ParseEventTime);

}  // namespace
