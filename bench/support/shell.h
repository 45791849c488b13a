// What the window application's benchmarks share: a private profile and
// data folder with the Qt application, dialogs answered by a script, the
// process's memory figures, and the generated files they open (a GEDCOM of
// n persons, and the database file the program saves from it).
#pragma once

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <optional>
#include <string>

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QColor>
#include <QDir>
#include <QFile>
#include <QSettings>

#include "kel/app/services.h"
#include "kel/io/dbwrite.h"
#include "kel/model/dbgroup.h"
#include "kel/model/dbinst.h"
#include "kel/model/kapp.h"
#include "kel3/app/kel3app.h"
#include "kel3/common/shellservices.h"

#include "generator.h"
#include "quiet.h"

// Open dialogs answer the path, folder dialogs the folder; the rest is
// cancelled and every question answered No.
class BenchAnswers : public KelShellServices {
public:
    QString openPath;
    QString folder;
    int messageBox(QWidget*, const QString&, const QString&, Buttons b, Icon) override {
        return b == OK ? ANSWER_OK : ANSWER_NO;
    }
    QString openFileName(QWidget*, const QString&, const QString&, int) override {
        return openPath;
    }
    QString saveFileName(QWidget*, const QString&, const QString&, const QString&, int) override {
        return QString();
    }
    QString folderName(QWidget*, const QString&, const QString&) override { return folder; }
    std::optional<QColor> colour(QWidget*, const QColor&) override { return std::nullopt; }
};

struct BenchShell {
    std::string root;
    QApplication* app = nullptr;
    QuietMessenger messenger;
    BenchAnswers answers;

    BenchShell() {
        const char* tmp = std::getenv("TMPDIR");
        root = std::string(tmp && *tmp ? tmp : "/tmp") + "/" + program_invocation_short_name + "_" +
               std::to_string(getpid());
        QDir().mkpath(QString::fromStdString(root));
        qputenv("XDG_CONFIG_HOME", (root + "/config").c_str());
        qputenv("XDG_DATA_HOME", (root + "/data").c_str());
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope,
                           QString::fromStdString(root + "/config"));
        static int argc = 1;
        static std::string name = program_invocation_short_name;
        static char* argv[] = {name.data(), nullptr};
        app = new QApplication(argc, argv);
        KelShellServices::setInstance(&answers);
    }
    ~BenchShell() {
        KelShellServices::setInstance(nullptr);
        delete app;
        QDir(QString::fromStdString(root)).removeRecursively();
    }
};

// Made on first use. main deletes it with benchShellEnd before the statics
// go: a Qt application deleted at exit outlives what it needs.
inline BenchShell*& benchShellSlot() {
    static BenchShell* shell = nullptr;
    return shell;
}
inline BenchShell& benchShell() {
    BenchShell*& shell = benchShellSlot();
    if (!shell) shell = new BenchShell;
    return *shell;
}
inline void benchShellEnd() {
    delete benchShellSlot();
    benchShellSlot() = nullptr;
}

// The main of the window benchmarks: the services go in first, as in the
// program, and the shell goes before the statics.
inline int benchShellMain(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    installKelServices();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    benchShellEnd();
    return 0;
}

// A field of /proc/self/status ("VmRSS", "VmHWM"), in MB.
inline double benchStatusMb(const char* field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    const std::string prefix = std::string(field) + ":";
    while (std::getline(status, line))
        if (line.rfind(prefix, 0) == 0) return std::atof(line.c_str() + prefix.size()) / 1024.0;
    return 0;
}

// The baseline of a window's path: the model's own open of the file, closed
// again untimed.
inline void benchModelOpens(benchmark::State& state, const std::string& path) {
    KelApplication* model = KelApplication::instance(0);
    for (auto _ : state) {
        const std::uint32_t dbid = model->openDatabase(path, nullptr, 0, false);
        state.PauseTiming();
        if (dbid == 0) state.SkipWithError("not opened");
        model->closeDatabase(dbid, true);
        state.ResumeTiming();
    }
    state.counters["peak_mb"] = benchStatusMb("VmHWM");
}

// The program started as the user starts it, with the script's answers.
inline std::unique_ptr<CKel3App> benchStartApp() {
    BenchShell& shell = benchShell();
    auto app = std::make_unique<CKel3App>();
    app->setMessenger(&shell.messenger);
    app->InitInstance({});
    return app;
}

// Where the generated files go: $KEL_BENCH_DATA when it names a folder,
// where they stay for the next run (a million persons take minutes to
// make), else the shell's temporary folder.
inline std::string benchDataFolder() {
    const char* kept = std::getenv("KEL_BENCH_DATA");
    return kept && *kept ? std::string(kept) : benchShell().root;
}

// A generated GEDCOM of n persons in the data folder, made once; empty
// when the generator is missing or fails.
inline std::string benchGedcom(long n) {
    benchShell();
    const std::string file = benchDataFolder() + "/persons" + std::to_string(n) + ".ged";
    if (QFile::exists(QString::fromStdString(file))) return file;
    return benchGenerate(n, file) ? file : std::string();
}

// The database file that the program saves from that GEDCOM, made once.
inline std::string benchDatabaseFile(long n) {
    const std::string file = benchDataFolder() + "/persons" + std::to_string(n) + ".zrk";
    if (QFile::exists(QString::fromStdString(file))) return file;
    const std::string ged = benchGedcom(n);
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
