// What a user waits for in the window, offscreen, through the program's own
// commands: Edit > Find of a text no node holds over a GEDCOM of 100,000
// individuals (and the database file saved from it), the repaint of the
// genealogical tree of a large family, and the genealogical tree of a person
// with thousands of children, and File > Open Workspace of a workspace that
// names many databases not loaded. Each row reports CPU time, the resident
// and peak memory; BM_ModelOpen is the same-run baseline, the model's open
// of the same file. Run one benchmark a process for a peak of its own.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <memory>
#include <string>

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QLineEdit>
#include <QMdiArea>
#include <QSettings>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>

#include "kel/draw/gcontext.h"
#include "kel/draw/ggenbox.h"
#include "kel/draw/ggentree.h"
#include "kel/io/dbwrite.h"
#include "kel/model/dbinst.h"
#include "kel/model/kapp.h"
#include "kel/model/workspace.h"
#include "kel3/app/kel3app.h"
#include "kel3/common/commandids.h"
#include "kel3/common/shellservices.h"
#include "kel3/mainframe/finddialog.h"
#include "kel3/mainframe/mainframe.h"
#include "kel3/views/genview.h"
#include "qycore/messenger.h"
#include "qycore/qyio.h"

#include "../support/shell.h"

namespace {

// One couple with n children, none of them married.
std::string largeFamily(long n) {
    const std::string file = benchShell().root + "/family" + std::to_string(n) + ".ged";
    std::ofstream out(file);
    out << "0 HEAD\n1 GEDC\n2 VERS 5.5\n2 FORM LINEAGE-LINKED\n1 CHAR UTF-8\n";
    out << "0 @I1@ INDI\n1 NAME Jean /Martin/\n1 SEX M\n1 BIRT\n2 DATE 1800\n1 FAMS @F1@\n";
    out << "0 @I2@ INDI\n1 NAME Marie /Dubois/\n1 SEX F\n1 BIRT\n2 DATE 1802\n1 FAMS @F1@\n";
    for (long i = 0; i < n; ++i)
        out << "0 @I" << i + 3 << "@ INDI\n1 NAME Child" << i << " /Martin/\n1 SEX "
            << (i % 2 ? "F" : "M") << "\n1 BIRT\n2 DATE " << 1820 + i % 40 << "\n1 FAMC @F1@\n";
    out << "0 @F1@ FAM\n1 HUSB @I1@\n1 WIFE @I2@\n";
    for (long i = 0; i < n; ++i)
        out << "1 CHIL @I" << i + 3 << "@\n";
    out << "0 TRLR\n";
    return out ? file : std::string();
}

// The application with its main window, the file opened from the File menu.
std::unique_ptr<CKel3App> openedApp(const std::string& path) {
    BenchShell& env = benchShell();
    env.answers.openPath = QString::fromStdString(path);
    auto app = benchStartApp();
    app->commands().action(KelCmd::FILE_OPEN)->trigger();
    QApplication::processEvents();
    if (KelApplication::instance(0)->getDatabases().getDatabaseCount() != 1) app.reset();
    return app;
}

void closeApp(std::unique_ptr<CKel3App>& app) {
    if (!app) return;
    app->ExitInstance();
    app.reset();
}

std::string dataFile(benchmark::State& state) {
    const std::string path =
        state.range(1) ? benchDatabaseFile(state.range(0)) : benchGedcom(state.range(0));
    if (path.empty())
        state.SkipWithError(benchGenerator().empty() ? benchGeneratorMissing() : "no data file");
    return path;
}

std::size_t treeItems(QTreeWidget* tree) {
    std::size_t n = 0;
    for (QTreeWidgetItemIterator it(tree); *it; ++it)
        ++n;
    return n;
}

// The baseline: the model's open of the same file, closed again untimed.
void BM_ModelOpen(benchmark::State& state) {
    benchShell();
    const std::string path = dataFile(state);
    if (path.empty()) return;
    benchModelOpens(state, path);
}

// Edit > Find from the top of the tree for a text that no node holds: one
// full pass and the not-found message.
void BM_FindMiss(benchmark::State& state) {
    const std::string path = dataFile(state);
    if (path.empty()) return;
    auto app = openedApp(path);
    if (!app) {
        state.SkipWithError("not opened");
        return;
    }
    QTreeWidget* tree = app->getMainFrame()->getTreeCtrl();
    const std::size_t before = treeItems(tree);
    const double residentBefore = benchStatusMb("VmRSS");
    app->commands().action(KelCmd::EDIT_FIND)->trigger();
    KelFindDialog* dialog = app->getFindDialog();
    if (!dialog) {
        state.SkipWithError("no find dialog");
        return;
    }
    dialog->findChild<QLineEdit*>("1152")->setText("no such text anywhere");
    for (auto _ : state) {
        tree->setCurrentItem(nullptr);
        dialog->findNext();
    }
    state.counters["nodes_made"] = static_cast<double>(treeItems(tree) - before);
    state.counters["rss_growth_mb"] = benchStatusMb("VmRSS") - residentBefore;
    state.counters["peak_mb"] = benchStatusMb("VmHWM");
    closeApp(app);
}

// The number of person boxes of a tree.
std::size_t boxCount(const GComposite& node) {
    std::size_t n = 0;
    for (const GComposite::Entry& e : node.getChildren()) {
        if (auto* box = dynamic_cast<GGenPersonBox*>(e.child))
            n += box->getPerson() != nullptr;
        else if (auto* inner = dynamic_cast<GGenTree*>(e.child))
            n += boxCount(*inner);
    }
    return n;
}

// The genealogical view of the person chosen from the database tree.
KelGenView* showTree(CKel3App& app, const KelUIdent& person) {
    KelApplication::instance(0)->setSelection(KelSelection(person));
    KelApplication::instance(0)->getNotifier()->dispatch(nullptr);
    app.commands().execute(KelCmd::PERSON_DISPLAY_GENEALOGICAL_TREE);
    QApplication::processEvents();
    // The view class has no meta-object of its own: found by its type.
    KelGenView* view = nullptr;
    for (QWidget* widget : app.getMainFrame()->findChildren<QWidget*>())
        if (!view) view = dynamic_cast<KelGenView*>(widget);
    if (view && view->parentWidget()) view->parentWidget()->resize(1200, 800);
    QApplication::processEvents();
    return view;
}

// Among persons spread over the file, the one with the largest tree.
KelUIdent largestTree(std::size_t& boxes) {
    KelUIdent best;
    boxes = 0;
    for (auto& [dbid, database] : KelApplication::instance(0)->getDatabases().getDatabaseMap()) {
        long at = 0;
        for (const auto& [id, person] :
             database.getObjectClass(KelClassId::PERSON).getObjectMap()) {
            if (!person || at++ % 1500 != 0) continue;
            GGenTree tree(GDrawContext::of(*KelApplication::instance()), KelPersonLink(person, 1),
                          GPoint(150, 32), GPoint(150, 32), 80, 10, 10, 1.0);
            const std::size_t n = boxCount(tree);
            if (n > boxes) {
                boxes = n;
                best = person->getOid();
            }
        }
    }
    return best;
}

// A repaint of the genealogical view showing a large tree, the tree built
// and painted once before.
void BM_GenTreeRepaint(benchmark::State& state) {
    const std::string path = dataFile(state);
    if (path.empty()) return;
    auto app = openedApp(path);
    if (!app) {
        state.SkipWithError("not opened");
        return;
    }
    std::size_t boxes = 0;
    const KelUIdent root = largestTree(boxes);
    KelGenView* view = showTree(*app, root);
    if (!view) {
        state.SkipWithError("no genealogical view");
        closeApp(app);
        return;
    }
    view->getCanvas()->repaint();
    for (auto _ : state)
        view->getCanvas()->repaint();
    state.counters["boxes"] = static_cast<double>(view->getTree() ? boxCount(*view->getTree()) : 0);
    state.counters["peak_mb"] = benchStatusMb("VmHWM");
    closeApp(app);
}

// From Person > Display Genealogical Tree to the painted view, for the
// father of a couple with range(0) children.
void BM_GenTreeManyChildren(benchmark::State& state) {
    benchShell();
    const std::string path = largeFamily(state.range(0));
    if (path.empty()) {
        state.SkipWithError("no family file");
        return;
    }
    auto app = openedApp(path);
    if (!app) {
        state.SkipWithError("not opened");
        return;
    }
    KelUIdent father;
    for (auto& [dbid, database] : KelApplication::instance(0)->getDatabases().getDatabaseMap())
        for (const auto& [id, person] : database.getObjectClass(KelClassId::PERSON).getObjectMap())
            if (person && person->getName().find(L"Jean") != std::wstring::npos)
                father = person->getOid();
    KelGenView* view = nullptr;
    for (auto _ : state) {
        view = showTree(*app, father);
        if (!view) break;
        view->getCanvas()->repaint();
        state.PauseTiming();
        // The next pass builds the tree again.
        view->setRootPerson(KelUIdent());
        view->getCanvas()->repaint();
        state.ResumeTiming();
    }
    if (!view) state.SkipWithError("no genealogical view");
    state.counters["children"] = static_cast<double>(state.range(0));
    state.counters["peak_mb"] = benchStatusMb("VmHWM");
    closeApp(app);
}

// File > Open Workspace to the activated workspace of range(0) databases
// that are not loaded. The baseline is the model's own registration of as
// many unloaded databases, from which the workspace file is written.
void BM_OpenUnloadedWorkspace(benchmark::State& state) {
    BenchShell& env = benchShell();
    const long n = state.range(0);
    const std::string path = env.root + "/unloaded" + std::to_string(n) + ".zrw";
    double baseline = 0;
    std::size_t open = 0;
    for (auto _ : state) {
        state.PauseTiming();
        env.answers.openPath = QString::fromStdString(path);
        auto app = std::make_unique<CKel3App>();
        app->setMessenger(&env.messenger);
        app->InitInstance({});
        // The baseline in the started program, its log bound and its traces
        // filtered as the activation of a workspace filters them.
        QYIO::out()->setThreshold(QyLevel::WARNING);
        QYIO::err()->setThreshold(QyLevel::WARNING);
        KelApplication* model = KelApplication::instance(0);
        const std::clock_t started = std::clock();
        for (long i = 1; i <= n; ++i)
            model->openDatabase(env.root + "/absent/db" + std::to_string(i) + ".zrk", nullptr, 0,
                                true);
        baseline += static_cast<double>(std::clock() - started) / CLOCKS_PER_SEC;
        KelWorkspace workspace(path);
        for (const auto& [dbid, database] : model->getDatabases().getDatabaseMap())
            workspace.setDatabase(static_cast<int>(dbid), database.getPath(), true);
        workspace.setActiveDatabaseId(1);
        const bool saved = workspace.save();
        model->reset();
        if (!saved) {
            state.SkipWithError("no workspace file");
            break;
        }
        QAction* openWorkspace = app->commands().action(KelCmd::FILE_OPEN_WORKSPACE);
        state.ResumeTiming();
        openWorkspace->trigger();
        QApplication::processEvents();
        state.PauseTiming();
        open = model->getDatabases().getDatabaseCount();
        app->ExitInstance();
        app.reset();
        state.ResumeTiming();
    }
    if (open != static_cast<std::size_t>(n)) state.SkipWithError("not every database opened");
    state.counters["databases"] = static_cast<double>(n);
    state.counters["model_ms"] =
        benchmark::Counter(1000 * baseline, benchmark::Counter::kAvgIterations);
    state.counters["peak_mb"] = benchStatusMb("VmHWM");
}

BENCHMARK(BM_ModelOpen)
    ->ArgNames({"n", "zrk"})
    ->Args({100000, 0})
    ->Args({100000, 1})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);
BENCHMARK(BM_FindMiss)
    ->ArgNames({"n", "zrk"})
    ->Args({100000, 0})
    ->Args({100000, 1})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);
BENCHMARK(BM_GenTreeRepaint)
    ->ArgNames({"n", "zrk"})
    ->Args({100000, 0})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);
BENCHMARK(BM_GenTreeManyChildren)
    ->Arg(5000)
    ->Arg(20000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);
BENCHMARK(BM_OpenUnloadedWorkspace)
    ->Arg(1000)
    ->Arg(10000)
    ->Arg(100000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

}  // namespace

int main(int argc, char** argv) {
    return benchShellMain(argc, argv);
}
