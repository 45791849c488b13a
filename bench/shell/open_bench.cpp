// Opening files as the user meets it, offscreen, each row beside a baseline
// measured in the same iteration (process CPU time, so both count alike):
// - the Import Pictures dialog of File > Import up to its painted window,
//   beside the window's own File > Open of the file up to the painted
//   timeline;
// - the start of the program up to the painted timeline of a GEDCOM, beside
//   the model's own open of that file in a freshly started program;
// - File > Open of a database of three persons while a large one is open,
//   beside the same open in a program where nothing else is open;
// - File > Close of that database beside the large one, beside the same
//   close with nothing else open;
// - that File > Open again after a close of the first one beside, or after
//   View > Sort by name or by date, beside the same open alone;
// - View > Sort by name and by date of the large database, beside the
//   model's own open of its file.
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

// The model's open of path in a freshly started program, its window not
// yet told: the CPU milliseconds it took.
double benchModelOpenMs(benchmark::State& state, const std::string& path) {
    auto app = benchStartApp();
    const double start = benchCpuMs();
    const std::uint32_t dbid = KelApplication::instance(0)->openDatabase(path, nullptr, 0, false);
    const double ms = benchCpuMs() - start;
    if (dbid == 0) state.SkipWithError("not opened");
    KelApplication::instance(0)->discardPending();
    app->ExitInstance();
    return ms;
}

// File > Open of path in a started program with nothing else open: the CPU
// milliseconds it took.
double benchOpenAloneMs(benchmark::State& state, const std::string& path) {
    auto app = benchStartApp();
    const double start = benchCpuMs();
    const bool opened = benchFileOpen(*app, path);
    const double ms = benchCpuMs() - start;
    if (!opened) state.SkipWithError("not opened alone");
    app->ExitInstance();
    return ms;
}

// Times step (false when it failed) in the started app, then shuts the app
// down untimed: the CPU milliseconds step took.
template <class Step>
double benchTimedStep(benchmark::State& state, std::unique_ptr<CKel3App>& app, const char* error,
                      Step step) {
    state.ResumeTiming();
    const double start = benchCpuMs();
    const bool ok = step();
    const double ms = benchCpuMs() - start;
    state.PauseTiming();
    if (!ok) state.SkipWithError(error);
    app->ExitInstance();
    app.reset();
    state.ResumeTiming();
    return ms;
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
        baseline += benchModelOpenMs(state, path);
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

// File > Open of the three-person database with a database of range(0)
// persons open, after before(app, small) untimed, beside the same File >
// Open with nothing else open.
template <class Before>
void benchOpenBeside(benchmark::State& state, Before before) {
    const std::string large = benchFileOf(state, state.range(0), true);
    const std::string small = benchFileOf(state, 3, true);
    if (large.empty() || small.empty()) return;
    benchResetPeak();
    double timed = 0, baseline = 0;
    for (auto _ : state) {
        state.PauseTiming();
        baseline += benchOpenAloneMs(state, small);
        auto app = benchStartApp();
        if (!benchFileOpen(*app, large)) state.SkipWithError("large file not opened");
        before(*app, small);
        timed += benchTimedStep(state, app, "not opened beside",
                                [&] { return benchFileOpen(*app, small); });
    }
    benchRatioCounters(state, timed, baseline, "alone_ms");
}

// File > Open of a three-person database with a database of range(0)
// persons open (opened untimed). The baseline is the same File > Open in a
// started program with nothing open.
void BM_OpenBesideLarge(benchmark::State& state) {
    benchOpenBeside(state, [](CKel3App&, const std::string&) {});
}

// Answers Yes: File > Close asks before it closes the active database.
class YesMessenger : public QuietMessenger {
public:
    bool askW(const std::wstring&) override { return true; }
    bool ask(const std::string&) override { return true; }
};

// File > Close of the active database up to the painted windows; false
// when it stayed open.
bool benchFileClose(CKel3App& app) {
    YesMessenger yes;
    const std::size_t before = KelApplication::instance(0)->getDatabases().getDatabaseCount();
    KelMessenger* previous = KelMessenger::setInstance(&yes);
    app.commands().action(KelCmd::FILE_CLOSE)->trigger();
    KelMessenger::setInstance(previous);
    benchPaintWindows(app);
    return KelApplication::instance(0)->getDatabases().getDatabaseCount() + 1 == before;
}

// File > Close of the three-person database opened beside one of range(0)
// persons. The baseline is the same close with nothing else open.
void BM_CloseBesideLarge(benchmark::State& state) {
    const std::string large = benchFileOf(state, state.range(0), true);
    const std::string small = benchFileOf(state, 3, true);
    if (large.empty() || small.empty()) return;
    benchResetPeak();
    double timed = 0, baseline = 0;
    for (auto _ : state) {
        state.PauseTiming();
        {
            auto app = benchStartApp();
            if (!benchFileOpen(*app, small)) state.SkipWithError("not opened alone");
            const double start = benchCpuMs();
            const bool closed = benchFileClose(*app);
            baseline += benchCpuMs() - start;
            if (!closed) state.SkipWithError("not closed alone");
            app->ExitInstance();
        }
        auto app = benchStartApp();
        if (!benchFileOpen(*app, large) || !benchFileOpen(*app, small))
            state.SkipWithError("not opened beside");
        timed +=
            benchTimedStep(state, app, "not closed beside", [&] { return benchFileClose(*app); });
    }
    benchRatioCounters(state, timed, baseline, "alone_ms");
}

// What comes before the timed open of the three-person database beside the
// large one: 0 a File > Close of it opened beside first, 1 View > Sort by
// name, 2 View > Sort by date.
void benchBefore(CKel3App& app, const std::string& small, long what) {
    if (what == 0) {
        benchFileOpen(app, small);
        benchFileClose(app);
    } else {
        app.commands().action(what == 1 ? KelCmd::SORT_BY_NAME : KelCmd::SORT_BY_DATE)->trigger();
        benchPaintWindows(app);
    }
}

// File > Open of a three-person database beside one of range(0) persons,
// after what range(1) names (benchBefore). The baseline is the same open
// with nothing else open.
void BM_OpenBesideLargeAfter(benchmark::State& state) {
    benchOpenBeside(state, [&](CKel3App& app, const std::string& small) {
        benchBefore(app, small, state.range(1));
    });
}

// View > Sort by name (range(1) 2) or by date (5) of the timeline of a
// database of range(0) persons, up to the painted window. The baseline is
// the model's open of the same file in a started program.
void BM_SortLarge(benchmark::State& state) {
    const std::string large = benchFileOf(state, state.range(0), true);
    if (large.empty()) return;
    const int command = state.range(1) == 2 ? KelCmd::SORT_BY_NAME : KelCmd::SORT_BY_DATE;
    benchResetPeak();
    double timed = 0, baseline = 0;
    for (auto _ : state) {
        state.PauseTiming();
        baseline += benchModelOpenMs(state, large);
        auto app = benchStartApp();
        if (!benchFileOpen(*app, large)) state.SkipWithError("not opened");
        timed += benchTimedStep(state, app, "", [&] {
            app->commands().action(command)->trigger();
            benchPaintWindows(*app);
            return true;
        });
    }
    benchRatioCounters(state, timed, baseline, "model_open_ms");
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
BENCHMARK(BM_CloseBesideLarge)
    ->ArgNames({"n"})
    ->Arg(100000)
    ->MeasureProcessCPUTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);
BENCHMARK(BM_OpenBesideLargeAfter)
    ->ArgNames({"n", "after"})
    ->Args({100000, 0})
    ->Args({100000, 1})
    ->Args({100000, 2})
    ->MeasureProcessCPUTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);
BENCHMARK(BM_SortLarge)
    ->ArgNames({"n", "by"})
    ->Args({100000, 2})
    ->Args({100000, 5})
    ->MeasureProcessCPUTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);
// The million-person rows last: they take minutes.
BENCHMARK(BM_CloseBesideLarge)
    ->ArgNames({"n"})
    ->Arg(1000000)
    ->MeasureProcessCPUTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2);
BENCHMARK(BM_OpenBesideLargeAfter)
    ->ArgNames({"n", "after"})
    ->Args({1000000, 0})
    ->Args({1000000, 1})
    ->Args({1000000, 2})
    ->MeasureProcessCPUTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2);
BENCHMARK(BM_SortLarge)
    ->ArgNames({"n", "by"})
    ->Args({1000000, 2})
    ->Args({1000000, 5})
    ->MeasureProcessCPUTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2);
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
