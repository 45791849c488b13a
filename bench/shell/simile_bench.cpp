// The SIMILE export of the timeline as the user starts it, offscreen: the
// timeline's tool-bar button with the page's name answered, on a generated
// GEDCOM and on the database file the program saves from it. Beside it the
// model's own open of the same file in the same process (BM_ModelOpen),
// so the ratio can be read on a busy machine. grow_mb is the peak resident
// size during the step above the size before it, the largest of the rounds.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include <QAction>
#include <QApplication>
#include <QSettings>

#include "kel/html/htmlmap.h"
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
    double grow = 0;
    std::uintmax_t bytes = 0;
    for (auto _ : state) {
        state.PauseTiming();
        std::filesystem::remove(data);
        std::filesystem::remove(page);
        const double before = benchStatusMb("VmRSS");
        resetPeak();
        state.ResumeTiming();
        button->trigger();
        state.PauseTiming();
        // Memory freed by an earlier round may be taken again unseen: the
        // largest growth of the rounds is the one that tells.
        grow = std::max(grow, benchStatusMb("VmHWM") - before);
        std::error_code error;
        bytes = std::filesystem::file_size(data, error);
        if (error || !std::filesystem::exists(page)) state.SkipWithError("nothing exported");
        state.ResumeTiming();
    }
    state.counters["individuals"] = static_cast<double>(state.range(0));
    state.counters["grow_mb"] = grow;
    state.counters["data_mb"] = static_cast<double>(bytes) / (1024.0 * 1024.0);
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
