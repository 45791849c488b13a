// What a user of a large database waits for in the main window, offscreen,
// through the program's own commands, each row beside the same-run baseline
// of the model's open of the same file (process CPU time):
// - Edit > Find of a text that no node of the database tree holds: one full
//   pass over the tree and the not-found message;
// - the first choice of each entry of the timeline's time-unit box, up to
//   the repainted timeline.
// The files are the generated GEDCOM and the database file the program saves
// from it, kept in the benchmarks' data folder (benchDataFolder). Peak
// memory is the process's peak since the row began.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <string>

#include <QComboBox>
#include <QLineEdit>
#include <QTreeWidget>

#include "kel3/mainframe/finddialog.h"

#include "../support/window.h"

namespace {

double wallMs() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

// The model's open of the path in a started program, closed again: ms of
// CPU (of every thread: the database reader spreads over the cores), and
// in wall the time the user waits.
double modelOpenMs(const std::string& path, bool& opened, double& wall) {
    auto app = benchStartApp();
    KelApplication* model = KelApplication::instance(0);
    const double started = wallMs();
    const double start = benchCpuMs();
    const std::uint32_t dbid = model->openDatabase(path, nullptr, 0, false);
    const double ms = benchCpuMs() - start;
    wall += wallMs() - started;
    opened = dbid != 0;
    model->discardPending();
    app->ExitInstance();
    return ms;
}

// A started program with the file opened from the File menu; null when it
// did not open.
std::unique_ptr<CKel3App> openedApp(const std::string& path) {
    auto app = benchStartApp();
    app->getMainFrame()->resize(1200, 800);
    if (!benchFileOpen(*app, path)) {
        app->ExitInstance();
        app.reset();
    }
    return app;
}

// The end of an iteration: the peak of the row so far kept, the program
// closed, the timing resumed.
void closeRow(benchmark::State& state, std::unique_ptr<CKel3App>& app) {
    state.counters["peak_mb"] = benchStatusMb("VmHWM");
    app->ExitInstance();
    app.reset();
    state.ResumeTiming();
}

// The baseline beside the timed part, in CPU and in wall time.
void baselineCounters(benchmark::State& state, double timed, double baseline, double wall) {
    const double peak = state.counters["peak_mb"];
    benchRatioCounters(state, timed, baseline, "model_open_ms");
    state.counters["peak_mb"] = peak;
    state.counters["model_open_wall_ms"] = wall / static_cast<double>(state.iterations());
    state.counters["ratio_wall"] = wall > 0 ? timed / wall : 0;
}

CChildFrame* firstTimeline(CKel3App& app) {
    for (QMdiSubWindow* window : app.getMainFrame()->getMdiArea()->subWindowList()) {
        if (auto* timeline = dynamic_cast<CChildFrame*>(window)) return timeline;
        if (auto* timeline = dynamic_cast<CChildFrame*>(window->widget())) return timeline;
    }
    return nullptr;
}

// Edit > Find from the top of the tree for a text no node holds: a long
// one, or one of three letters, shorter than most names.
void BM_FindMissAtScale(benchmark::State& state) {
    const char* missing = state.range(2) != 0 ? "qzx" : "no such text anywhere";
    const std::string path = benchFileOf(state, state.range(0), state.range(1) != 0);
    if (path.empty()) return;
    double baseline = 0, timed = 0, wall = 0;
    for (auto _ : state) {
        state.PauseTiming();
        bool opened = false;
        baseline += modelOpenMs(path, opened, wall);
        auto app = opened ? openedApp(path) : nullptr;
        if (!app) {
            state.SkipWithError("not opened");
            break;
        }
        QTreeWidget* tree = app->getMainFrame()->getTreeCtrl();
        app->commands().action(KelCmd::EDIT_FIND)->trigger();
        KelFindDialog* dialog = app->getFindDialog();
        if (!dialog) {
            state.SkipWithError("no find dialog");
            break;
        }
        dialog->findChild<QLineEdit*>(QString::number(KelFindDialog::FIND_TEXT))->setText(missing);
        tree->setCurrentItem(nullptr);
        benchResetPeak();
        const std::size_t said = benchShell().messenger.count();
        state.ResumeTiming();
        const double start = benchCpuMs();
        dialog->findNext();
        timed += benchCpuMs() - start;
        state.PauseTiming();
        if (benchShell().messenger.count() != said + 1 || tree->currentItem())
            state.SkipWithError("found something, or said nothing");
        closeRow(state, app);
    }
    baselineCounters(state, timed, baseline, wall);
}

// Each entry of the time-unit box chosen once, as the user chooses it, up
// to the repainted timeline; slowest_ms is the slowest of those firsts.
void BM_FirstTimeUnitUse(benchmark::State& state) {
    const std::string path = benchFileOf(state, state.range(0), true);
    if (path.empty()) return;
    double baseline = 0, timed = 0, slowest = 0, wall = 0;
    int choices = 0;
    for (auto _ : state) {
        state.PauseTiming();
        bool opened = false;
        baseline += modelOpenMs(path, opened, wall);
        auto app = opened ? openedApp(path) : nullptr;
        CChildFrame* timeline = app ? firstTimeline(*app) : nullptr;
        QComboBox* units = timeline ? timeline->getTimeUnitBox() : nullptr;
        if (!units || units->count() < 2) {
            state.SkipWithError("no timeline with time units");
            break;
        }
        benchResetPeak();
        const int shown = units->currentIndex();
        state.ResumeTiming();
        for (int i = 0; i < units->count(); ++i) {
            if (i == shown) continue;
            const double start = benchCpuMs();
            units->setCurrentIndex(i);
            emit units->activated(i);
            benchPaintWindows(*app);
            const double ms = benchCpuMs() - start;
            timed += ms;
            slowest = std::max(slowest, ms);
            ++choices;
        }
        state.PauseTiming();
        closeRow(state, app);
    }
    baselineCounters(state, timed, baseline, wall);
    state.counters["slowest_ms"] = slowest / static_cast<double>(state.iterations());
    state.counters["choices"] = choices;
}

}  // namespace

BENCHMARK(BM_FindMissAtScale)
    ->ArgNames({"n", "zrk", "short"})
    ->Args({100000, 0, 0})
    ->Args({100000, 1, 0})
    ->Args({1000000, 1, 0})
    ->Args({100000, 1, 1})
    ->Args({1000000, 1, 1})
    ->MeasureProcessCPUTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);
BENCHMARK(BM_FirstTimeUnitUse)
    ->ArgNames({"n"})
    ->Arg(100000)
    ->Arg(1000000)
    ->MeasureProcessCPUTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

int main(int argc, char** argv) {
    return benchShellMain(argc, argv);
}
