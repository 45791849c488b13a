// The window application offscreen: start-up to the shown main window with
// the default home, opening a generated GEDCOM of 100,000 individuals from
// the File menu, and start-up to the painted timeline of that GEDCOM and of
// the same data saved as a database file (time, resident and peak memory).
// Questions are answered No, dialogs by a script. The Qt application and
// the private folder go before the process ends.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <cstdlib>
#include <string>

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QSettings>

#include "kel/io/dbwrite.h"
#include "kel/model/dbinst.h"
#include "kel/model/kapp.h"
#include "kel3/app/kel3app.h"
#include "kel3/common/commandids.h"
#include "kel3/common/shellservices.h"
#include "kel3/editor/locationpage.h"
#include "kel3/mainframe/mainframe.h"
#include "qycore/messenger.h"

#include "../support/shell.h"

namespace {

void BM_StartUpToShownWindow(benchmark::State& state) {
    BenchShell& env = benchShell();
    for (auto _ : state) {
        auto app = std::make_unique<CKel3App>();
        app->setMessenger(&env.messenger);
        if (!app->InitInstance({}) || !app->getMainFrame()->isVisible())
            state.SkipWithError("start-up failed");
        QApplication::processEvents();
        state.PauseTiming();
        app->ExitInstance();
        app.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_StartUpToShownWindow)->Unit(benchmark::kMillisecond)->Iterations(10);

void BM_OpenGedcomFromFileMenu(benchmark::State& state) {
    BenchShell& env = benchShell();
    const std::string path = benchGedcom(state.range(0));
    if (path.empty()) {
        state.SkipWithError(benchGenerator().empty() ? benchGeneratorMissing()
                                                     : "the GEDCOM generator failed");
        return;
    }
    env.answers.openPath = QString::fromStdString(path);
    for (auto _ : state) {
        state.PauseTiming();
        auto app = std::make_unique<CKel3App>();
        app->setMessenger(&env.messenger);
        app->InitInstance({});
        QAction* open = app->commands().action(KelCmd::FILE_OPEN);
        state.ResumeTiming();
        open->trigger();
        QApplication::processEvents();
        state.PauseTiming();
        if (KelApplication::instance(0)->getDatabases().getDatabaseCount() != 1)
            state.SkipWithError("not opened");
        app->ExitInstance();
        app.reset();
        state.ResumeTiming();
    }
    state.counters["individuals"] = static_cast<double>(state.range(0));
}
BENCHMARK(BM_OpenGedcomFromFileMenu)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(3);

// The Browse Position Database dialog on the shipped position database:
// building it up to its first listing (reading the file, the "A-C" names).
void BM_BrowsePositionFirstListing(benchmark::State& state) {
    auto app = benchStartApp();
    KelApplication* model = KelApplication::instance(0);
    const std::string before = model->getHomeDir();
    model->setHomeDir(KEL_SOURCE_DIR "/data/home");
    int listed = 0;
    for (auto _ : state) {
        KelBrowsePositionDlg dialog(*app);
        dialog.OnInitDialog();
        listed = dialog.findChild<QComboBox*>("1010")->count();
        if (listed == 0) state.SkipWithError("nothing listed");
    }
    model->setHomeDir(before);
    app->ExitInstance();
    state.counters["listed"] = listed;
}
BENCHMARK(BM_BrowsePositionFirstListing)->Unit(benchmark::kMillisecond);
// From the application object to the painted timeline of the file; range 1
// chooses the database file over the GEDCOM.
void BM_StartToPaintedTimeline(benchmark::State& state) {
    BenchShell& env = benchShell();
    const std::string path =
        state.range(1) ? benchDatabaseFile(state.range(0)) : benchGedcom(state.range(0));
    if (path.empty()) {
        state.SkipWithError("no data file");
        return;
    }
    double resident = 0;
    for (auto _ : state) {
        auto app = std::make_unique<CKel3App>();
        app->setMessenger(&env.messenger);
        app->InitInstance({});
        app->OpenDocumentFile(QString::fromStdString(path).toStdWString());
        QApplication::processEvents();
        bool painted = false;
        if (CMainFrame* frame = app->getMainFrame())
            for (QMdiSubWindow* window : frame->getMdiArea()->subWindowList()) {
                window->repaint();
                if (window->widget()) window->widget()->repaint();
                painted = true;
            }
        state.PauseTiming();
        resident = benchStatusMb("VmRSS");
        if (!painted || KelApplication::instance(0)->getDatabases().getDatabaseCount() != 1)
            state.SkipWithError("not opened");
        app->ExitInstance();
        app.reset();
        state.ResumeTiming();
    }
    state.counters["individuals"] = static_cast<double>(state.range(0));
    state.counters["rss_mb"] = resident;
    state.counters["peak_mb"] = benchStatusMb("VmHWM");
}
BENCHMARK(BM_StartToPaintedTimeline)
    ->ArgNames({"n", "zrk"})
    ->Args({100000, 0})
    ->Args({100000, 1})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
    return benchShellMain(argc, argv);
}
