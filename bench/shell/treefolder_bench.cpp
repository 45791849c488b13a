// The database tree's Person folder of a large database, offscreen, through
// the program's own path: the GEDCOM opened from the File menu, the folder
// opened as a click on its expand mark opens it, then the tree painted; and
// the folder scrolled from its top to its end, each page painted. BM_ModelOpen is
// the same-run baseline, the model's open of the same file. The file of n
// persons is $KEL_BENCH_DATA/persons<n>.ged when it is there (a file of a
// million persons takes long to generate), else one generated once in the
// benchmark's folder. BM_PopupMenu builds the popup menus of a right click.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>
#include <string>

#include <QAction>
#include <QApplication>
#include <QFile>
#include <QMenu>
#include <QScrollBar>
#include <QTreeWidget>

#include "kel/model/dbinst.h"
#include "kel/model/kapp.h"
#include "kel/model/knotify.h"
#include "kel3/app/kel3app.h"
#include "kel3/common/commandids.h"
#include "kel3/mainframe/databasetree.h"
#include "kel3/mainframe/mainframe.h"
#include "kel3/mainframe/treebar.h"

#include "../support/shell.h"

namespace {

std::string personsFile(benchmark::State& state) {
    const std::string name = "persons" + std::to_string(state.range(0)) + ".ged";
    if (const char* data = std::getenv("KEL_BENCH_DATA"); data && *data) {
        const std::string path = std::string(data) + "/" + name;
        if (QFile::exists(QString::fromStdString(path))) return path;
    }
    const std::string path = benchGedcom(state.range(0));
    if (path.empty())
        state.SkipWithError(benchGenerator().empty() ? benchGeneratorMissing() : "no data file");
    return path;
}

void paint(QTreeWidget* tree) {
    tree->viewport()->repaint();
    QApplication::processEvents();
}

std::unique_ptr<CKel3App> openedApp(const std::string& path) {
    BenchShell& env = benchShell();
    env.answers.openPath = QString::fromStdString(path);
    auto app = benchStartApp();
    app->getMainFrame()->resize(1000, 800);
    app->getMainFrame()->show();
    app->commands().action(KelCmd::FILE_OPEN)->trigger();
    QApplication::processEvents();
    if (KelApplication::instance(0)->getDatabases().getDatabaseCount() != 1) return nullptr;
    // The database node open, as the user opens it to reach its folders.
    QTreeWidget* tree = app->getMainFrame()->getTreeCtrl();
    if (tree->topLevelItemCount() > 0) tree->topLevelItem(0)->setExpanded(true);
    paint(tree);
    return app;
}

// The Person folder of the open database, as the tree shows it now.
QTreeWidgetItem* personFolder(CKel3App& app) {
    const auto& databases = KelApplication::instance(0)->getDatabases().getDatabaseMap();
    if (databases.empty()) return nullptr;
    const std::uint32_t dbid = databases.begin()->first;
    return app.getMainFrame()->getDatabaseTree().shownNode(
        KelSelection(KelUIdent(dbid, KelLIdent(0, KelObjectKind::PRSFOLDER))));
}

// The baseline: the model's open of the same file, closed again untimed.
void BM_ModelOpen(benchmark::State& state) {
    const std::string path = personsFile(state);
    if (path.empty()) return;
    benchModelOpens(state, path);
}

// Opening the Person folder and the first paint of the tree; the tree is
// built again, untimed, before the next pass.
void BM_ExpandPersonFolder(benchmark::State& state) {
    const std::string path = personsFile(state);
    if (path.empty()) return;
    auto app = openedApp(path);
    if (!app) {
        state.SkipWithError("not opened");
        return;
    }
    QTreeWidget* tree = app->getMainFrame()->getTreeCtrl();
    const double residentBefore = benchStatusMb("VmRSS");
    int children = 0;
    for (auto _ : state) {
        QTreeWidgetItem* folder = personFolder(*app);
        if (!folder) {
            state.SkipWithError("no Person folder");
            break;
        }
        folder->setExpanded(true);
        paint(tree);
        state.PauseTiming();
        children = folder->childCount();
        state.counters["rss_growth_mb"] = benchStatusMb("VmRSS") - residentBefore;
        KelNotifier* notifier = KelApplication::instance(0)->getNotifier();
        notifier->post(KelNotification(KelNotification::NONE, KelUIdent(), KelUIdent(), true));
        notifier->dispatch(nullptr);
        if (tree->topLevelItemCount() > 0) tree->topLevelItem(0)->setExpanded(true);
        paint(tree);
        state.ResumeTiming();
    }
    state.counters["children"] = children;
    state.counters["peak_mb"] = benchStatusMb("VmHWM");
    app->ExitInstance();
}

// The open folder scrolled to 200 places spread over it, each page painted:
// the cost of a page wherever it lies.
void BM_ScrollPersonFolder(benchmark::State& state) {
    const std::string path = personsFile(state);
    if (path.empty()) return;
    auto app = openedApp(path);
    if (!app) {
        state.SkipWithError("not opened");
        return;
    }
    QTreeWidget* tree = app->getMainFrame()->getTreeCtrl();
    QTreeWidgetItem* folder = personFolder(*app);
    if (!folder) {
        state.SkipWithError("no Person folder");
        return;
    }
    folder->setExpanded(true);
    paint(tree);
    QScrollBar* bar = tree->verticalScrollBar();
    const int step = std::max(1, bar->maximum() / 200);
    long pages = 0;
    for (auto _ : state) {
        for (int value = 0; value <= bar->maximum(); value += step) {
            bar->setValue(value);
            paint(tree);
            ++pages;
        }
    }
    if (!tree->isVisible() || bar->maximum() == 0) state.SkipWithError("the tree does not scroll");
    state.counters["pages"] = static_cast<double>(pages);
    state.counters["rows_per_page"] = bar->pageStep();
    state.counters["peak_mb"] = benchStatusMb("VmHWM");
    app->ExitInstance();
}

// The popup menu of the database node and of a person node, built as a
// right click builds them.
void BM_PopupMenu(benchmark::State& state) {
    const std::string path = personsFile(state);
    if (path.empty()) return;
    auto app = openedApp(path);
    if (!app) {
        state.SkipWithError("not opened");
        return;
    }
    const std::uint32_t dbid =
        KelApplication::instance(0)->getDatabases().getDatabaseMap().begin()->first;
    const KelSelection key =
        state.range(1) ? KelSelection(KelUIdent(dbid, KelLIdent(1, KelObjectKind::PERSON)))
                       : KelSelection(KelUIdent(dbid, KelLIdent(0, KelObjectKind::DB)));
    KelTreeBar* bar = app->getMainFrame()->getTreeBar();
    for (auto _ : state)
        benchmark::DoNotOptimize(bar->buildContextMenu(key, true));
    app->ExitInstance();
}

BENCHMARK(BM_ModelOpen)
    ->ArgName("n")
    ->Arg(100000)
    ->Arg(1000000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);
BENCHMARK(BM_ExpandPersonFolder)
    ->ArgName("n")
    ->Arg(100000)
    ->Arg(1000000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);
BENCHMARK(BM_ScrollPersonFolder)
    ->ArgName("n")
    ->Arg(100000)
    ->Arg(1000000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

BENCHMARK(BM_PopupMenu)
    ->ArgNames({"n", "person"})
    ->Args({100000, 0})
    ->Args({100000, 1})
    ->Args({1000000, 0})
    ->Args({1000000, 1})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
    return benchShellMain(argc, argv);
}
