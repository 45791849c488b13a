// What the benchmarks of the main window share besides the shell: process
// CPU time, the peak memory started again, the generated file of a row,
// File > Open through the command up to the painted windows.
#pragma once

#include <ctime>
#include <fstream>
#include <string>

#include <benchmark/benchmark.h>

#include <QAbstractScrollArea>
#include <QAction>
#include <QApplication>
#include <QMdiArea>
#include <QMdiSubWindow>

#include "kel/model/dbgroup.h"
#include "kel/model/kapp.h"
#include "kel3/app/kel3app.h"
#include "kel3/common/commandids.h"
#include "kel3/mainframe/mainframe.h"
#include "kel3/timeline/childframe.h"
#include "kel3/timeline/kel3view.h"

#include "shell.h"

inline double benchCpuMs() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

// The peak resident size starts again from the present one.
inline void benchResetPeak() {
    std::ofstream("/proc/self/clear_refs") << "5";
}

// The generated GEDCOM of n persons, or the database file saved from it;
// empty, and the row skipped, when it cannot be made.
inline std::string benchFileOf(benchmark::State& state, long n, bool zrk) {
    const std::string path = zrk ? benchDatabaseFile(n) : benchGedcom(n);
    if (path.empty())
        state.SkipWithError(benchGenerator().empty() ? benchGeneratorMissing() : "no data file");
    return path;
}

// Every window of the MDI area painted now.
inline bool benchPaintWindows(CKel3App& app) {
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
inline bool benchFileOpen(CKel3App& app, const std::string& path) {
    benchShell().answers.openPath = QString::fromStdString(path);
    const std::size_t before = KelApplication::instance(0)->getDatabases().getDatabaseCount();
    app.commands().action(KelCmd::FILE_OPEN)->trigger();
    return benchPaintWindows(app) &&
           KelApplication::instance(0)->getDatabases().getDatabaseCount() == before + 1;
}

// The row's baseline per iteration, the ratio of the timed part to it, the
// peak memory.
inline void benchRatioCounters(benchmark::State& state, double timedMs, double baselineMs,
                               const char* name) {
    const auto its = static_cast<double>(state.iterations());
    state.counters[name] = baselineMs / its;
    state.counters["ratio"] = baselineMs > 0 ? timedMs / baselineMs : 0;
    state.counters["peak_mb"] = benchStatusMb("VmHWM");
}
