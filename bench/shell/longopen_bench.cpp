// File > Open of a large file as the user meets it, offscreen: the longest
// gap between two events of the window's loop while the file opens (a
// timer asks for an event every 10 ms), with the file read to its end and
// with Cancel clicked 1 s in. CPU time of the open beside the model's own
// open of the same file in the same run (its loop has no event at all
// until the file is read: its gap is the whole open).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>

#include <QApplication>
#include <QPushButton>
#include <QTimer>

#include "kel/model/dbgroup.h"
#include "kel/model/kapp.h"
#include "kel3/app/kel3app.h"

#include "../support/window.h"

namespace {

using Clock = std::chrono::steady_clock;

// The longest time between two events the window's loop delivers.
class GapWatch : public QObject {
public:
    GapWatch() : last(Clock::now()) {
        qApp->installEventFilter(this);
        ticks.start(10);
    }
    ~GapWatch() override { qApp->removeEventFilter(this); }
    double longestMs() const { return longest; }

protected:
    bool eventFilter(QObject*, QEvent*) override {
        const Clock::time_point now = Clock::now();
        longest = std::max(longest, std::chrono::duration<double, std::milli>(now - last).count());
        last = now;
        return false;
    }

private:
    QTimer ticks;
    Clock::time_point last;
    double longest = 0;
};

// Cancel of the open's dialog, clicked once the given time has passed and
// the dialog shows (it shows past a short wait).
void cancelAfter(int ms, Clock::time_point& clicked) {
    const Clock::time_point due = Clock::now() + std::chrono::milliseconds(ms);
    auto* poll = new QTimer(qApp);
    QObject::connect(poll, &QTimer::timeout, [poll, due, &clicked] {
        if (Clock::now() < due) return;
        for (QWidget* top : QApplication::topLevelWidgets())
            if (top->objectName() == QStringLiteral("besidewindow") && top->isVisible())
                if (auto* cancel = top->findChild<QPushButton*>(QStringLiteral("2"))) {
                    clicked = Clock::now();
                    cancel->click();
                    poll->stop();
                    poll->deleteLater();
                    return;
                }
    });
    poll->start(20);
}

void BM_OpenEventLoopGap(benchmark::State& state) {
    const std::string path = benchFileOf(state, state.range(0), state.range(1) != 0);
    const bool cancel = state.range(2) != 0;
    if (path.empty()) return;
    double timed = 0, baseline = 0, gap = 0, baselineGap = 0, cancelEnd = 0;
    const char* failed = nullptr;
    bool cancelled = false;
    for (auto _ : state) {
        state.PauseTiming();
        {
            auto app = benchStartApp();
            GapWatch watch;
            const double start = benchCpuMs();
            const std::uint32_t dbid =
                KelApplication::instance(0)->openDatabase(path, nullptr, 0, false);
            baseline += benchCpuMs() - start;
            QApplication::processEvents();
            baselineGap = std::max(baselineGap, watch.longestMs());
            if (dbid == 0) failed = "not opened by the model";
            KelApplication::instance(0)->discardPending();
            app->ExitInstance();
        }
        auto app = benchStartApp();
        state.ResumeTiming();
        Clock::time_point clicked{};
        double start = 0;
        {
            const std::size_t before =
                KelApplication::instance(0)->getDatabases().getDatabaseCount();
            GapWatch watch;
            if (cancel) cancelAfter(1000, clicked);
            start = benchCpuMs();
            const bool opened = benchFileOpen(*app, path);
            timed += benchCpuMs() - start;
            QApplication::processEvents();
            gap = std::max(gap, watch.longestMs());
            state.PauseTiming();
            const std::size_t count =
                KelApplication::instance(0)->getDatabases().getDatabaseCount();
            // A file read before Cancel could be clicked counts as opened.
            cancelled = cancel && clicked != Clock::time_point{};
            if (cancelled && count != before) failed = "cancelled, still opened";
            if (!cancelled && !opened) failed = "not opened";
            if (cancelled)
                cancelEnd =
                    std::chrono::duration<double, std::milli>(Clock::now() - clicked).count();
        }
        KelApplication::instance(0)->discardPending();
        app->ExitInstance();
        app.reset();
        state.ResumeTiming();
    }
    if (failed) state.SkipWithError(failed);
    state.counters["longest_gap_ms"] = gap;
    state.counters["cancelled"] = cancelled ? 1 : 0;
    state.counters["model_open_gap_ms"] = baselineGap;
    if (cancelled) state.counters["cancel_to_end_ms"] = cancelEnd;
    benchRatioCounters(state, timed, baseline, "model_open_ms");
}

}  // namespace

BENCHMARK(BM_OpenEventLoopGap)
    ->ArgNames({"n", "zrk", "cancel"})
    ->ArgsProduct({{100000}, {0, 1}, {0, 1}})
    ->MeasureProcessCPUTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);
// The million-person rows last: they take minutes.
BENCHMARK(BM_OpenEventLoopGap)
    ->ArgNames({"n", "zrk", "cancel"})
    ->ArgsProduct({{1000000}, {0, 1}, {0, 1}})
    ->MeasureProcessCPUTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

int main(int argc, char** argv) {
    return benchShellMain(argc, argv);
}
