// Opening files as the user meets it, offscreen, each row beside a baseline
// measured in the same iteration (process CPU time, so both count alike):
// - the Import Pictures dialog of File > Import up to its painted window,
//   beside the window's own File > Open of the file up to the painted
//   timeline;
// - the start of the program up to the painted timeline of a GEDCOM, beside
//   the model's own open of that file in a freshly started program;
// - File > Open of a database of three persons while a large one is open,
//   beside the same open in a program where nothing else is open.
// Peak memory is the process's peak since the row began. Generated files
// go to the benchmarks' data folder (benchDataFolder).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <ctime>
#include <fstream>
#include <memory>
#include <string>

#include <QAbstractScrollArea>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QMdiArea>
#include <QMdiSubWindow>

#include "kel/io/dbwrite.h"
#include "kel/model/dbgroup.h"
#include "kel/model/dbinst.h"
#include "kel/model/kapp.h"
#include "kel/model/knotify.h"
#include "kel3/app/kel3app.h"
#include "kel3/common/commandids.h"
#include "kel3/dialogs/importmobjdlg.h"
#include "kel3/mainframe/mainframe.h"
#include "kel3/timeline/childframe.h"
#include "kel3/timeline/kel3view.h"

#include "../support/window.h"

namespace {

// File > Import with the file open: the dialog made, filled and painted.
// The baseline is File > Open of the file up to the painted timeline.
void BM_ImportDialogOpen(benchmark::State& state) {
    const std::string path = benchFileOf(state, state.range(0), state.range(1) != 0);
    if (path.empty()) return;
    benchResetPeak();
    double timed = 0, baseline = 0;
    int events = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto app = benchStartApp();
        double start = benchCpuMs();
        const bool opened = benchFileOpen(*app, path);
        baseline += benchCpuMs() - start;
        if (!opened) state.SkipWithError("not opened");
        const std::uint32_t dbid = KelApplication::instance(0)->getCurrentDbid();
        state.ResumeTiming();
        start = benchCpuMs();
        {
            KelImportMobjDlg dialog(*app, KelUIdent(dbid, KelLIdent(0, KelObjectKind::DB)),
                                    app->getMainFrame());
            dialog.OnInitDialog();
            dialog.show();
            QApplication::processEvents();
            dialog.repaint();
            events = dialog.eventCombo()->count();
            dialog.reject();
        }
        timed += benchCpuMs() - start;
        state.PauseTiming();
        KelApplication::instance(0)->discardPending();
        app->ExitInstance();
        app.reset();
        state.ResumeTiming();
    }
    state.counters["events"] = events;
    benchRatioCounters(state, timed, baseline, "file_open_ms");
}

// From the program's start to the painted timeline of the file given on
// the command line. The baseline is the model's open of the same file in a
// started program, its window not yet told.
void BM_StartToPaintedTimeline(benchmark::State& state) {
    const std::string path = benchFileOf(state, state.range(0), state.range(1) != 0);
    if (path.empty()) return;
    BenchShell& env = benchShell();
    benchResetPeak();
    double timed = 0, baseline = 0;
    for (auto _ : state) {
        state.PauseTiming();
        {
            auto app = benchStartApp();
            const double start = benchCpuMs();
            const std::uint32_t dbid =
                KelApplication::instance(0)->openDatabase(path, nullptr, 0, false);
            baseline += benchCpuMs() - start;
            if (dbid == 0) state.SkipWithError("not opened");
            KelApplication::instance(0)->discardPending();
            app->ExitInstance();
        }
        state.ResumeTiming();
        const double start = benchCpuMs();
        auto app = std::make_unique<CKel3App>();
        app->setMessenger(&env.messenger);
        app->InitInstance({});
        app->OpenDocumentFile(QString::fromStdString(path).toStdWString());
        const bool painted = benchPaintWindows(*app);
        timed += benchCpuMs() - start;
        state.PauseTiming();
        if (!painted || KelApplication::instance(0)->getDatabases().getDatabaseCount() != 1)
            state.SkipWithError("not opened");
        app->ExitInstance();
        app.reset();
        state.ResumeTiming();
    }
    state.counters["window_part_x"] = baseline > 0 ? (timed - baseline) / baseline : 0;
    benchRatioCounters(state, timed, baseline, "model_open_ms");
}

// File > Open of a three-person database with a database of range(0)
// persons open (opened untimed). The baseline is the same File > Open in a
// started program with nothing open.
void BM_OpenBesideLarge(benchmark::State& state) {
    const std::string large = benchFileOf(state, state.range(0), true);
    const std::string small = benchFileOf(state, 3, true);
    if (large.empty() || small.empty()) return;
    benchResetPeak();
    double timed = 0, baseline = 0;
    for (auto _ : state) {
        state.PauseTiming();
        {
            auto app = benchStartApp();
            const double start = benchCpuMs();
            const bool opened = benchFileOpen(*app, small);
            baseline += benchCpuMs() - start;
            if (!opened) state.SkipWithError("not opened alone");
            app->ExitInstance();
        }
        auto app = benchStartApp();
        if (!benchFileOpen(*app, large)) state.SkipWithError("large file not opened");
        state.ResumeTiming();
        const double start = benchCpuMs();
        const bool opened = benchFileOpen(*app, small);
        timed += benchCpuMs() - start;
        state.PauseTiming();
        if (!opened) state.SkipWithError("not opened beside");
        app->ExitInstance();
        app.reset();
        state.ResumeTiming();
    }
    benchRatioCounters(state, timed, baseline, "alone_ms");
}

}  // namespace

BENCHMARK(BM_ImportDialogOpen)
    ->ArgNames({"n", "zrk"})
    ->Args({10000, 0})
    ->Args({30000, 0})
    ->MeasureProcessCPUTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);
BENCHMARK(BM_ImportDialogOpen)
    ->ArgNames({"n", "zrk"})
    ->Args({100000, 0})
    ->MeasureProcessCPUTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);
BENCHMARK(BM_StartToPaintedTimeline)
    ->ArgNames({"n", "zrk"})
    ->Args({100000, 0})
    ->MeasureProcessCPUTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);
BENCHMARK(BM_OpenBesideLarge)
    ->ArgNames({"n"})
    ->Arg(100000)
    ->MeasureProcessCPUTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);
// The million-person rows last: they take minutes.
BENCHMARK(BM_OpenBesideLarge)
    ->ArgNames({"n"})
    ->Arg(1000000)
    ->MeasureProcessCPUTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);
BENCHMARK(BM_StartToPaintedTimeline)
    ->ArgNames({"n", "zrk"})
    ->Args({1000000, 0})
    ->MeasureProcessCPUTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

int main(int argc, char** argv) {
    return benchShellMain(argc, argv);
}
