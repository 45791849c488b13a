// The SIMILE export of the timeline as the user starts it, offscreen: the
// timeline's tool-bar button with the page's name answered, on a generated
// GEDCOM and on the database file the program saves from it. Beside it the
// model's own open of the same file in the same process (BM_ModelOpen),
// and, in every round of the export, the database file's writer saving the
// same database: data_mb_cpu_s and zrk_mb_cpu_s are the bytes each writes
// per CPU-second, pace their ratio, so it can be read on a busy machine.
// grow_mb is the peak resident size during the step above the size before
// it, the largest of the rounds.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include <time.h>

#include <QAction>
#include <QApplication>
#include <QSettings>

#include "kel/html/htmlmap.h"
#include "kel/io/dbwrite.h"
#include "kel/model/dbgroup.h"
#include "kel/model/kapp.h"
#include "kel/model/ovcache.h"
#include "kel3/app/kel3app.h"
#include "kel3/common/commandids.h"
#include "kel3/timeline/childframe.h"

#include "../support/shell.h"

namespace {

void resetPeak() {
    std::ofstream("/proc/self/clear_refs") << "5";
}

// The CPU-seconds of the whole process: the writers run on the window's
// thread, but the XML library or Qt may take others.
double processCpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

std::string dataFile(benchmark::State& state) {
    return state.range(1) ? benchDatabaseFile(state.range(0)) : benchGedcom(state.range(0));
}

// The script's answers, with the page's name for the export's file dialog.
class ExportAnswers : public BenchAnswers {
public:
    QString page;
    QString saveFileName(QWidget*, const QString&, const QString&, const QString&, int) override {
        return page;
    }
};

// The program started without the workspace an earlier start left: only
// the file of the step is open.
std::unique_ptr<CKel3App> freshStart() {
    QSettings("Tarnel", "ZO-RAK Razezira").clear();
    return benchStartApp();
}

void BM_ModelOpen(benchmark::State& state) {
    benchShell();
    const std::string path = dataFile(state);
    if (path.empty()) return state.SkipWithError("no data file");
    double grow = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto app = freshStart();
        KelApplication* model = KelApplication::instance(0);
        const double before = benchStatusMb("VmRSS");
        resetPeak();
        state.ResumeTiming();
        const std::uint32_t dbid = model->openDatabase(path, nullptr, 0, false);
        state.PauseTiming();
        grow = std::max(grow, benchStatusMb("VmHWM") - before);
        if (dbid == 0) state.SkipWithError("not opened");
        app->ExitInstance();
        app.reset();
        state.ResumeTiming();
    }
    state.counters["individuals"] = static_cast<double>(state.range(0));
    state.counters["grow_mb"] = grow;
}

// The file opened in the window, then the export button pressed; the
// question whether to open the page in a browser is answered No.
void BM_SimileExport(benchmark::State& state) {
    BenchShell& env = benchShell();
    const std::string path = dataFile(state);
    if (path.empty()) return state.SkipWithError("no data file");
    ExportAnswers answers;
    answers.openPath = QString::fromStdString(path);
    const std::string page = env.root + "/simile.htm";
    answers.page = QString::fromStdString(page);
    KelShellServices::setInstance(&answers);
    auto app = freshStart();
    app->commands().action(KelCmd::FILE_OPEN)->trigger();
    QApplication::processEvents();
    CChildFrame* frame = app->getActiveTimelineFrame();
    QAction* button =
        frame ? frame->findChild<QAction*>(QString::number(KelCmd::SIMILE_EXPORT)) : nullptr;
    if (!button) {
        KelShellServices::setInstance(&env.answers);
        return state.SkipWithError("no timeline with an export button");
    }
    const std::size_t databases = KelApplication::instance(0)->getDatabases().getDatabaseCount();
    if (databases != 1) {
        KelShellServices::setInstance(&env.answers);
        return state.SkipWithError("not the one file open");
    }
    const std::string data = getSimileDataPath(page);
    const KelDatabaseInstance& database =
        KelApplication::instance(0)->getDatabases().getDatabaseMap().begin()->second;
    const std::string zrk = env.root + "/saved.zrk";
    double grow = 0, exportCpu = 0, zrkCpu = 0, zrkWall = 0;
    std::uintmax_t bytes = 0, zrkBytes = 0;
    for (auto _ : state) {
        state.PauseTiming();
        std::filesystem::remove(data);
        std::filesystem::remove(page);
        const double before = benchStatusMb("VmRSS");
        resetPeak();
        const double cpu = processCpuSeconds();
        state.ResumeTiming();
        button->trigger();
        state.PauseTiming();
        exportCpu += processCpuSeconds() - cpu;
        // Memory freed by an earlier round may be taken again unseen: the
        // largest growth of the rounds is the one that tells.
        grow = std::max(grow, benchStatusMb("VmHWM") - before);
        std::error_code error;
        bytes = std::filesystem::file_size(data, error);
        if (error || !std::filesystem::exists(page)) state.SkipWithError("nothing exported");
        // The baseline: the database file's writer on the same database.
        std::filesystem::remove(zrk);
        const auto wall = std::chrono::steady_clock::now();
        const double zcpu = processCpuSeconds();
        if (!KelWriteDatabaseDocument(database, nullptr, zrk)) state.SkipWithError("not saved");
        zrkCpu += processCpuSeconds() - zcpu;
        zrkWall += std::chrono::duration<double>(std::chrono::steady_clock::now() - wall).count();
        zrkBytes = std::filesystem::file_size(zrk, error);
        state.ResumeTiming();
    }
    std::filesystem::remove(zrk);
    const double rounds = static_cast<double>(state.iterations());
    const double mb = 1024.0 * 1024.0;
    state.counters["individuals"] = static_cast<double>(state.range(0));
    state.counters["grow_mb"] = grow;
    state.counters["data_mb"] = static_cast<double>(bytes) / mb;
    state.counters["zrk_mb"] = static_cast<double>(zrkBytes) / mb;
    state.counters["zrk_cpu_ms"] = zrkCpu / rounds * 1e3;
    state.counters["zrk_wall_ms"] = zrkWall / rounds * 1e3;
    const double dataPace =
        exportCpu > 0 ? static_cast<double>(bytes) * rounds / exportCpu / mb : 0;
    const double zrkPace = zrkCpu > 0 ? static_cast<double>(zrkBytes) * rounds / zrkCpu / mb : 0;
    state.counters["data_mb_cpu_s"] = dataPace;
    state.counters["zrk_mb_cpu_s"] = zrkPace;
    state.counters["pace"] = zrkPace > 0 ? dataPace / zrkPace : 0;
    state.counters["rows"] = static_cast<double>(
        KelOVCacheRepository::instance()->get(frame->getViewKey()).getObjects().size());
    app->ExitInstance();
    app.reset();
    KelShellServices::setInstance(&env.answers);
}

// range(0): persons; range(1): 0 the GEDCOM, 1 the database file saved from it.
void sizes(benchmark::internal::Benchmark* b) {
    for (long n : {100000L, 1000000L})
        for (long file : {0L, 1L})
            b->Args({n, file});
}

BENCHMARK(BM_ModelOpen)->Apply(sizes)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_SimileExport)->Apply(sizes)->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace

int main(int argc, char** argv) {
    return benchShellMain(argc, argv);
}
