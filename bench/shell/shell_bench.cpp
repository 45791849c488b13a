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
#include "kel3/kel3app.h"
#include "kel3/locationpage.h"
#include "kel3/mainfrm.h"
#include "kel3/services.h"
#include "qycore/messenger.h"

#include "../support/quiet.h"
#include "../support/generator.h"

namespace {

// Open dialogs answer the path; every other dialog is cancelled.
class Answers : public KelShellServices {
public:
    QString openPath;
    int messageBox(QWidget*, const QString&, const QString&, Buttons b, Icon) override {
        return b == OK ? ANSWER_OK : ANSWER_NO;
    }
    QString openFileName(QWidget*, const QString&, const QString&, int) override {
        return openPath;
    }
    QString saveFileName(QWidget*, const QString&, const QString&, const QString&, int) override {
        return QString();
    }
    QString folderName(QWidget*, const QString&, const QString&) override { return QString(); }
    std::optional<QColor> colour(QWidget*, const QColor&) override { return std::nullopt; }
};

// A private profile and data folder, and the Qt application.
struct Environment {
    std::string root;
    QApplication* app = nullptr;
    QuietMessenger messenger;
    Answers answers;
    Environment() {
        const char* tmp = std::getenv("TMPDIR");
        root = std::string(tmp && *tmp ? tmp : "/tmp") + "/shell_bench_" + std::to_string(getpid());
        qputenv("XDG_CONFIG_HOME", (root + "/config").c_str());
        qputenv("XDG_DATA_HOME", (root + "/data").c_str());
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope,
                           QString::fromStdString(root + "/config"));
        static int argc = 1;
        static char name[] = "shell_bench";
        static char* argv[] = {name, nullptr};
        app = new QApplication(argc, argv);
        KelShellServices::setInstance(&answers);
    }
    ~Environment() {
        KelShellServices::setInstance(nullptr);
        delete app;
        QDir(QString::fromStdString(root)).removeRecursively();
    }
};

// Made on first use, deleted by main before the statics go: a Qt
// application deleted at exit outlives what it needs.
Environment* theEnvironment = nullptr;

Environment& environment() {
    if (!theEnvironment) theEnvironment = new Environment;
    return *theEnvironment;
}

// Resident and peak resident sizes of the process, in MB.
double statusMb(const char* field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    const std::string prefix = std::string(field) + ":";
    while (std::getline(status, line))
        if (line.rfind(prefix, 0) == 0) return std::atof(line.c_str() + prefix.size()) / 1024.0;
    return 0;
}

std::string gedcom(long n) {
    static std::string path;
    if (!path.empty()) return path;
    const std::string& tool = benchGenerator();
    if (tool.empty()) return std::string();
    const std::string file = environment().root + "/persons.ged";
    QDir().mkpath(QString::fromStdString(environment().root));
    const std::string cmd =
        "python3 '" + tool + "' " + std::to_string(n) + " '" + file + "' 7 >/dev/null";
    if (std::system(cmd.c_str()) != 0) return std::string();
    return path = file;
}

void BM_StartUpToShownWindow(benchmark::State& state) {
    Environment& env = environment();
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
    Environment& env = environment();
    const std::string path = gedcom(state.range(0));
    if (path.empty()) {
        state.SkipWithError(benchGenerator().empty() ? benchGeneratorMissing()
                                                     : "gen_gedcom.py failed");
        return;
    }
    env.answers.openPath = QString::fromStdString(path);
    for (auto _ : state) {
        state.PauseTiming();
        auto app = std::make_unique<CKel3App>();
        app->setMessenger(&env.messenger);
        app->InitInstance({});
        QAction* open = app->commands().action(57601);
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
    environment();
    KelApplication* model = KelApplication::instance(0);
    const std::string before = model->getHomeDir();
    model->setHomeDir(KEL_SOURCE_DIR "/data/home");
    int listed = 0;
    for (auto _ : state) {
        KelBrowsePositionDlg dialog;
        dialog.OnInitDialog();
        listed = dialog.findChild<QComboBox*>("1010")->count();
        if (listed == 0) state.SkipWithError("nothing listed");
    }
    model->setHomeDir(before);
    state.counters["listed"] = listed;
}
BENCHMARK(BM_BrowsePositionFirstListing)->Unit(benchmark::kMillisecond);
// The GEDCOM saved once as a database file.
std::string databaseFile(long n) {
    static std::string path;
    if (!path.empty()) return path;
    const std::string ged = gedcom(n);
    if (ged.empty()) return std::string();
    Environment& env = environment();
    auto app = std::make_unique<CKel3App>();
    app->setMessenger(&env.messenger);
    app->InitInstance({});
    app->OpenDocumentFile(QString::fromStdString(ged).toStdWString());
    QApplication::processEvents();
    const std::string file = env.root + "/persons.zrk";
    bool written = false;
    for (auto& [dbid, database] : KelApplication::instance(0)->getDatabases().getDatabaseMap()) {
        database.setPath(file);
        written = KelWriteDatabaseDocument(database);
    }
    app->ExitInstance();
    app.reset();
    if (!written) return std::string();
    return path = file;
}

// From the application object to the painted timeline of the file; range 1
// chooses the database file over the GEDCOM.
void BM_StartToPaintedTimeline(benchmark::State& state) {
    Environment& env = environment();
    const std::string path = state.range(1) ? databaseFile(state.range(0)) : gedcom(state.range(0));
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
        resident = statusMb("VmRSS");
        if (!painted || KelApplication::instance(0)->getDatabases().getDatabaseCount() != 1)
            state.SkipWithError("not opened");
        app->ExitInstance();
        app.reset();
        state.ResumeTiming();
    }
    state.counters["individuals"] = static_cast<double>(state.range(0));
    state.counters["rss_mb"] = resident;
    state.counters["peak_mb"] = statusMb("VmHWM");
}
BENCHMARK(BM_StartToPaintedTimeline)
    ->ArgNames({"n", "zrk"})
    ->Args({100000, 0})
    ->Args({100000, 1})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    delete theEnvironment;
    theEnvironment = nullptr;
    return 0;
}
