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
// go to $KEL_BENCH_DATA when it names a folder, where they stay for the
// next run; else to the shell's temporary folder.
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

#include "../support/shell.h"

namespace {

double cpuMs() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

// The peak resident size starts again from the present one.
void resetPeak() {
    std::ofstream("/proc/self/clear_refs") << "5";
}

std::string dataFolder() {
    const QByteArray kept = qgetenv("KEL_BENCH_DATA");
    return kept.isEmpty() ? benchShell().root : kept.toStdString();
}

// A generated GEDCOM of n persons; empty when it cannot be made.
std::string gedcomFile(long n) {
    benchShell();
    const std::string file = dataFolder() + "/persons" + std::to_string(n) + ".ged";
    if (QFile::exists(QString::fromStdString(file))) return file;
    return benchGenerate(n, file) ? file : std::string();
}

// The database file the program saves from that GEDCOM.
std::string databaseFile(long n) {
    const std::string file = dataFolder() + "/persons" + std::to_string(n) + ".zrk";
    if (QFile::exists(QString::fromStdString(file))) return file;
    const std::string ged = gedcomFile(n);
    if (ged.empty()) return std::string();
    auto app = benchStartApp();
    const std::uint32_t dbid = KelApplication::instance(0)->openDatabase(ged, nullptr, 0, false);
    bool written = false;
    if (dbid != 0) {
        KelDatabaseInstance& database =
            KelApplication::instance(0)->getDatabases().getDatabase(dbid);
        database.setPath(file);
        written = KelWriteDatabaseDocument(database);
    }
    app->ExitInstance();
    return written ? file : std::string();
}

std::string fileOf(benchmark::State& state, long n, bool zrk) {
    const std::string path = zrk ? databaseFile(n) : gedcomFile(n);
    if (path.empty())
        state.SkipWithError(benchGenerator().empty() ? benchGeneratorMissing() : "no data file");
    return path;
}

// Every window of the MDI area painted now.
bool paintWindows(CKel3App& app) {
    QApplication::processEvents();
    bool painted = false;
    if (CMainFrame* frame = app.getMainFrame())
        for (QMdiSubWindow* window : frame->getMdiArea()->subWindowList()) {
            window->repaint();
            if (auto* timeline = dynamic_cast<CChildFrame*>(window->widget())) {
                if (timeline->getGraphicPane()) timeline->getGraphicPane()->viewport()->repaint();
                if (timeline->getListPane()) timeline->getListPane()->viewport()->repaint();
            }
            painted = true;
        }
    return painted;
}

// File > Open of the path up to the painted timeline; false when it did not
// open.
bool fileOpen(CKel3App& app, const std::string& path) {
    benchShell().answers.openPath = QString::fromStdString(path);
    const std::size_t before = KelApplication::instance(0)->getDatabases().getDatabaseCount();
    app.commands().action(KelCmd::FILE_OPEN)->trigger();
    return paintWindows(app) &&
           KelApplication::instance(0)->getDatabases().getDatabaseCount() == before + 1;
}

void ratioCounters(benchmark::State& state, double timedMs, double baselineMs, const char* name) {
    const auto its = static_cast<double>(state.iterations());
    state.counters[name] = baselineMs / its;
    state.counters["ratio"] = baselineMs > 0 ? timedMs / baselineMs : 0;
    state.counters["peak_mb"] = benchStatusMb("VmHWM");
}

// File > Import with the file open: the dialog made, filled and painted.
// The baseline is File > Open of the file up to the painted timeline.
void BM_ImportDialogOpen(benchmark::State& state) {
    const std::string path = fileOf(state, state.range(0), state.range(1) != 0);
    if (path.empty()) return;
    resetPeak();
    double timed = 0, baseline = 0;
    int events = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto app = benchStartApp();
        double start = cpuMs();
        const bool opened = fileOpen(*app, path);
        baseline += cpuMs() - start;
        if (!opened) state.SkipWithError("not opened");
        const std::uint32_t dbid = KelApplication::instance(0)->getCurrentDbid();
        state.ResumeTiming();
        start = cpuMs();
        {
            KelImportMobjDlg dialog(KelUIdent(dbid, KelLIdent(0, KelObjectKind::DB)),
                                    app->getMainFrame());
            dialog.OnInitDialog();
            dialog.show();
            QApplication::processEvents();
            dialog.repaint();
            events = dialog.eventCombo()->count();
            dialog.reject();
        }
        timed += cpuMs() - start;
        state.PauseTiming();
        KelApplication::instance(0)->discardPending();
        app->ExitInstance();
        app.reset();
        state.ResumeTiming();
    }
    state.counters["events"] = events;
    ratioCounters(state, timed, baseline, "file_open_ms");
}

// From the program's start to the painted timeline of the file given on
// the command line. The baseline is the model's open of the same file in a
// started program, its window not yet told.
void BM_StartToPaintedTimeline(benchmark::State& state) {
    const std::string path = fileOf(state, state.range(0), state.range(1) != 0);
    if (path.empty()) return;
    BenchShell& env = benchShell();
    resetPeak();
    double timed = 0, baseline = 0;
    for (auto _ : state) {
        state.PauseTiming();
        {
            auto app = benchStartApp();
            const double start = cpuMs();
            const std::uint32_t dbid =
                KelApplication::instance(0)->openDatabase(path, nullptr, 0, false);
            baseline += cpuMs() - start;
            if (dbid == 0) state.SkipWithError("not opened");
            KelApplication::instance(0)->discardPending();
            app->ExitInstance();
        }
        state.ResumeTiming();
        const double start = cpuMs();
        auto app = std::make_unique<CKel3App>();
        app->setMessenger(&env.messenger);
        app->InitInstance({});
        app->OpenDocumentFile(QString::fromStdString(path).toStdWString());
        const bool painted = paintWindows(*app);
        timed += cpuMs() - start;
        state.PauseTiming();
        if (!painted || KelApplication::instance(0)->getDatabases().getDatabaseCount() != 1)
            state.SkipWithError("not opened");
        app->ExitInstance();
        app.reset();
        state.ResumeTiming();
    }
    state.counters["window_part_x"] = baseline > 0 ? (timed - baseline) / baseline : 0;
    ratioCounters(state, timed, baseline, "model_open_ms");
}

// File > Open of a three-person database with a database of range(0)
// persons open (opened untimed). The baseline is the same File > Open in a
// started program with nothing open.
void BM_OpenBesideLarge(benchmark::State& state) {
    const std::string large = fileOf(state, state.range(0), true);
    const std::string small = fileOf(state, 3, true);
    if (large.empty() || small.empty()) return;
    resetPeak();
    double timed = 0, baseline = 0;
    for (auto _ : state) {
        state.PauseTiming();
        {
            auto app = benchStartApp();
            const double start = cpuMs();
            const bool opened = fileOpen(*app, small);
            baseline += cpuMs() - start;
            if (!opened) state.SkipWithError("not opened alone");
            app->ExitInstance();
        }
        auto app = benchStartApp();
        if (!fileOpen(*app, large)) state.SkipWithError("large file not opened");
        state.ResumeTiming();
        const double start = cpuMs();
        const bool opened = fileOpen(*app, small);
        timed += cpuMs() - start;
        state.PauseTiming();
        if (!opened) state.SkipWithError("not opened beside");
        app->ExitInstance();
        app.reset();
        state.ResumeTiming();
    }
    ratioCounters(state, timed, baseline, "alone_ms");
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
BENCHMARK(BM_StartToPaintedTimeline)
    ->ArgNames({"n", "zrk"})
    ->Args({1000000, 0})
    ->MeasureProcessCPUTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

int main(int argc, char** argv) {
    return benchShellMain(argc, argv);
}
