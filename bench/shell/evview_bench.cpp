// The timeline window as the user meets it, offscreen: File > Open of a
// generated GEDCOM and of the database file the program saves from it up
// to the painted timeline, one change notification, View > Sort by name,
// an edit after those steps and the picture import of a folder of JPEG
// files. Each row reports CPU time and peak memory beside the model's own
// open of the same file in the same process (BM_ModelOpen), so the ratio
// can be read on a busy machine.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <QAbstractScrollArea>
#include <QAction>
#include <QApplication>
#include <QBuffer>
#include <QComboBox>
#include <QDir>
#include <QEvent>
#include <QImage>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QSettings>

#include "kel/io/dbwrite.h"
#include "kel/model/dbgroup.h"
#include "kel/model/dbinst.h"
#include "kel/model/guictx.h"
#include "kel/model/kapp.h"
#include "kel/model/kobject.h"
#include "kel/model/ktree.h"
#include "kel/model/ovcache.h"
#include "kel/model/workspace.h"
#include "kel3/app/kel3app.h"
#include "kel3/common/commandids.h"
#include "kel3/common/shellservices.h"
#include "kel3/dialogs/importmobjdlg.h"
#include "kel3/timeline/childframe.h"
#include "kel3/timeline/kel3view.h"

#include "../support/shell.h"

namespace {

// The peak resident size starts again from the present one.
void resetPeak() {
    std::ofstream("/proc/self/clear_refs") << "5";
}

double cpuMs() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

std::string dataFile(benchmark::State& state) {
    return state.range(1) ? benchDatabaseFile(state.range(0)) : benchGedcom(state.range(0));
}

// Counts the paints of the graphic pane.
class PaintCounter : public QObject {
public:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint) ++paints;
        return false;
    }
    long long paints = 0;
};

PaintCounter& paintCounter() {
    static PaintCounter counter;
    return counter;
}

CChildFrame* timelineFrame(CKel3App& app) {
    CChildFrame* frame = app.getActiveTimelineFrame();
    if (frame && frame->getGraphicPane())
        frame->getGraphicPane()->viewport()->installEventFilter(&paintCounter());
    return frame;
}

// The events are delivered and the graphic pane has painted since the step.
bool painted(CKel3App& app, long long before) {
    QApplication::processEvents();
    CChildFrame* frame = timelineFrame(app);
    if (!frame || !frame->getGraphicPane()) return false;
    if (paintCounter().paints == before) {
        frame->getGraphicPane()->viewport()->repaint();
        frame->getListPane()->viewport()->repaint();
    }
    return true;
}

void memoryCounters(benchmark::State& state) {
    state.counters["individuals"] = static_cast<double>(state.range(0));
    state.counters["peak_mb"] = benchStatusMb("VmHWM");
}

// The baseline: the model's open of the file.
void BM_ModelOpen(benchmark::State& state) {
    benchShell();
    const std::string path = dataFile(state);
    if (path.empty()) return state.SkipWithError("no data file");
    resetPeak();
    for (auto _ : state) {
        state.PauseTiming();
        auto app = benchStartApp();
        KelApplication* model = KelApplication::instance(0);
        state.ResumeTiming();
        const std::uint32_t dbid = model->openDatabase(path, nullptr, 0, false);
        state.PauseTiming();
        if (dbid == 0) state.SkipWithError("not opened");
        app->ExitInstance();
        app.reset();
        state.ResumeTiming();
    }
    memoryCounters(state);
}

// File > Open up to the painted timeline.
void BM_OpenToPaintedTimeline(benchmark::State& state) {
    BenchShell& env = benchShell();
    const std::string path = dataFile(state);
    if (path.empty()) return state.SkipWithError("no data file");
    env.answers.openPath = QString::fromStdString(path);
    resetPeak();
    for (auto _ : state) {
        state.PauseTiming();
        auto app = benchStartApp();
        QAction* open = app->commands().action(KelCmd::FILE_OPEN);
        const long long before = paintCounter().paints;
        state.ResumeTiming();
        open->trigger();
        const bool shown = painted(*app, before);
        state.PauseTiming();
        if (!shown || KelApplication::instance(0)->getDatabases().getDatabaseCount() != 1)
            state.SkipWithError("not opened");
        app->ExitInstance();
        app.reset();
        state.ResumeTiming();
    }
    memoryCounters(state);
}

// One window with the file open, kept for the steps below.
struct Opened {
    std::unique_ptr<CKel3App> app;
    long n = 0;
};

// With again, the file is opened anew in a new window.
Opened& opened(long n, bool again = false) {
    static Opened window;
    if (window.app && window.n == n && !again) return window;
    if (window.app) window.app->ExitInstance();
    window.app.reset();
    BenchShell& env = benchShell();
    env.answers.openPath = QString::fromStdString(benchGedcom(n));
    window.app = benchStartApp();
    window.n = n;
    window.app->commands().action(KelCmd::FILE_OPEN)->trigger();
    painted(*window.app, paintCounter().paints);
    return window;
}

// The object of a visible row moved by a day and the change announced as
// the object editor does, up to the painted pane; its CPU time in ms.
double editStep(Opened& w, long n) {
    const double start = cpuMs();
    const KelViewKey key = timelineFrame(*w.app)->getViewKey();
    const KelOVCache& cache = KelOVCacheRepository::instance()->get(key);
    std::vector<int> ids;
    cache.getVisibleItems(cache.getFirstRow() + static_cast<int>(n % 10), 1, ids);
    if (ids.empty()) return -1;
    KelObject* object = cache.getTree()->getItem(ids.front()).getData();
    EventTime when = object->getWhen();
    when[0].add(KelTimeUnit::DAY, n % 2 ? -1 : 1);
    object->setWhen(when);
    const long long before = paintCounter().paints;
    KelApplication::instance(0)->getNotifier()->postAndDispatch(
        KelNotification(KelNotification::MODIFIED, object->getOid(), object->getPoid()), nullptr);
    painted(*w.app, before);
    return cpuMs() - start;
}

double p95(std::vector<double> times) {
    if (times.empty()) return 0;
    std::sort(times.begin(), times.end());
    return times[std::min(times.size() - 1, times.size() * 95 / 100)];
}

// One notification posted and dispatched, up to the painted pane.
void BM_Notification(benchmark::State& state) {
    Opened& w = opened(state.range(0));
    const int op = static_cast<int>(state.range(1));
    KelNotifier* notifier = KelApplication::instance(0)->getNotifier();
    // Once untimed: what earlier rows changed is taken in, and the timed
    // ones change nothing the view shows.
    notifier->postAndDispatch(KelNotification(op, KelUIdent()), nullptr);
    painted(*w.app, paintCounter().paints);
    for (auto _ : state) {
        const long long before = paintCounter().paints;
        notifier->postAndDispatch(KelNotification(op, KelUIdent()), nullptr);
        if (!painted(*w.app, before)) state.SkipWithError("no timeline");
    }
    state.SetLabel(op == KelNotification::MODIFIED_LG  ? "MODIFIED_LG"
                   : op == KelNotification::REDRAW_GEV ? "REDRAW_GEV"
                                                       : "RESET_EVV");
    memoryCounters(state);
}

// A reset of the view (Refresh all views) after an edit (untimed): the
// rows are built again once.
void BM_ResetAfterEdit(benchmark::State& state) {
    Opened& w = opened(state.range(0));
    KelNotifier* notifier = KelApplication::instance(0)->getNotifier();
    long n = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const bool edited = editStep(w, n++) >= 0;
        const long long before = paintCounter().paints;
        state.ResumeTiming();
        notifier->postAndDispatch(KelNotification(KelNotification::RESET_EVV, KelUIdent()),
                                  nullptr);
        if (!edited || !painted(*w.app, before)) state.SkipWithError("no timeline");
    }
    memoryCounters(state);
}

// View > Sort > By Name from the menu; database order in between, not timed.
void BM_SortByName(benchmark::State& state) {
    Opened& w = opened(state.range(0));
    QAction* byName = w.app->commands().action(KelCmd::SORT_BY_NAME);
    QAction* byOrder = w.app->commands().action(KelCmd::SORT_BY_DATABASE_ORDER);
    for (auto _ : state) {
        state.PauseTiming();
        byOrder->trigger();
        painted(*w.app, paintCounter().paints);
        const long long before = paintCounter().paints;
        state.ResumeTiming();
        byName->trigger();
        if (!painted(*w.app, before)) state.SkipWithError("no timeline");
    }
    const KelOVCache& cache =
        KelOVCacheRepository::instance()->get(timelineFrame(*w.app)->getViewKey());
    state.counters["rows"] = cache.getTreeRowCount();
    memoryCounters(state);
}

// Edits after a sort: the time of a visible row's object moved by a day and
// the change announced as the object editor does; p95 and the first edit.
void BM_EditAfterSort(benchmark::State& state) {
    Opened& w = opened(state.range(0));
    w.app->commands().action(KelCmd::SORT_BY_DATE)->trigger();  // by date
    painted(*w.app, paintCounter().paints);
    KelNotifier* notifier = KelApplication::instance(0)->getNotifier();
    const KelViewKey key = timelineFrame(*w.app)->getViewKey();
    std::vector<double> times;
    long n = 0;
    for (auto _ : state) {
        const double start = cpuMs();
        const KelOVCache& cache = KelOVCacheRepository::instance()->get(key);
        std::vector<int> ids;
        cache.getVisibleItems(cache.getFirstRow() + static_cast<int>(n % 10), 1, ids);
        if (ids.empty()) {
            state.SkipWithError("no rows");
            break;
        }
        KelObject* object = cache.getTree()->getItem(ids.front()).getData();
        EventTime when = object->getWhen();
        when[0].add(KelTimeUnit::DAY, n % 2 ? -1 : 1);
        object->setWhen(when);
        const long long before = paintCounter().paints;
        notifier->postAndDispatch(
            KelNotification(KelNotification::MODIFIED, object->getOid(), object->getPoid()),
            nullptr);
        painted(*w.app, before);
        times.push_back(cpuMs() - start);
        ++n;
    }
    if (times.empty()) return;
    state.counters["first_ms"] = times.front();
    std::sort(times.begin(), times.end());
    state.counters["p95_ms"] = times[std::min(times.size() - 1, times.size() * 95 / 100)];
    memoryCounters(state);
}

// Scroll (a click on an arrow of each bar), zoom (a wheel notch's scale
// factor, redrawn), level (year and decade in turn in the time-unit box)
// and edit, one after another in the window the other rows used; p95 of
// each step in CPU time.
void BM_TimelineSteps(benchmark::State& state) {
    Opened& w = opened(state.range(0));
    CChildFrame* frame = timelineFrame(*w.app);
    if (!frame) return state.SkipWithError("no timeline");
    CKel3View* pane = frame->getGraphicPane();
    QComboBox* box = frame->getTimeUnitBox();
    const int year = box->findData(static_cast<int>(KelTimeUnit::YEAR));
    const int decade = box->findData(static_cast<int>(KelTimeUnit::DECADE));
    KelWorkspaceView& entry =
        KelGuiContext::instance()->getWorkspace().getViews()["evv"][frame->getViewKey().number];
    KelNotifier* notifier = KelApplication::instance(0)->getNotifier();
    std::vector<double> scroll, zoom, level, edit;
    long n = 0;
    const auto timed = [&](std::vector<double>& out, const auto& step) {
        const double start = cpuMs();
        const long long before = paintCounter().paints;
        step();
        painted(*w.app, before);
        out.push_back(cpuMs() - start);
    };
    for (auto _ : state) {
        const auto action =
            n % 2 ? QAbstractSlider::SliderSingleStepSub : QAbstractSlider::SliderSingleStepAdd;
        timed(scroll, [&] { pane->verticalScrollBar()->triggerAction(action); });
        timed(scroll, [&] { pane->horizontalScrollBar()->triggerAction(action); });
        timed(zoom, [&] {
            entry.setProperty("sf", QyValue(n % 2 ? 16 : 18));
            notifier->postAndDispatch(KelNotification(KelNotification::REDRAW_EVV, KelUIdent()),
                                      nullptr);
        });
        timed(level, [&] {
            const int choice = n % 2 ? year : decade;
            box->setCurrentIndex(choice);
            emit box->activated(choice);
        });
        const double e = editStep(w, n);
        if (e < 0) {
            state.SkipWithError("no rows");
            break;
        }
        edit.push_back(e);
        ++n;
    }
    state.counters["scroll_p95_ms"] = p95(scroll);
    state.counters["zoom_p95_ms"] = p95(zoom);
    state.counters["level_p95_ms"] = p95(level);
    state.counters["edit_p95_ms"] = p95(edit);
    memoryCounters(state);
}

// The first edit after File > Open, then View > Sort > By Name and the first
// edit after it, in a window opened anew. The first sort after an open also
// numbers the edited database's events again, which later sorts do not: it
// is a counter of its own, beside the edits' time.
void BM_FirstEdit(benchmark::State& state) {
    double afterOpen = 0, firstSort = 0, afterSort = 0;
    for (auto _ : state) {
        state.PauseTiming();
        Opened& w = opened(state.range(0), true);
        state.ResumeTiming();
        afterOpen = editStep(w, 0);
        state.PauseTiming();
        const double start = cpuMs();
        const long long before = paintCounter().paints;
        w.app->commands().action(KelCmd::SORT_BY_NAME)->trigger();
        const bool sorted = painted(*w.app, before);
        firstSort = cpuMs() - start;
        state.ResumeTiming();
        afterSort = editStep(w, 1);
        if (afterOpen < 0 || afterSort < 0 || !sorted) state.SkipWithError("no rows");
    }
    state.counters["after_open_ms"] = afterOpen;
    state.counters["first_sort_ms"] = firstSort;
    state.counters["after_sort_ms"] = afterSort;
    memoryCounters(state);
}

// A JPEG file with the capture time in its EXIF block.
QByteArray jpegTakenAt(const std::string& when) {
    QImage image(16, 16, QImage::Format_RGB32);
    image.fill(Qt::darkGreen);
    QByteArray plain;
    QBuffer buffer(&plain);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG");
    // Little-endian TIFF: IFD0 with the pointer to the EXIF IFD, which holds
    // DateTimeOriginal (20 characters with the terminating zero).
    QByteArray tiff;
    auto u16 = [&tiff](int v) {
        tiff.append(char(v & 0xff));
        tiff.append(char((v >> 8) & 0xff));
    };
    auto u32 = [&tiff](unsigned v) {
        for (int i = 0; i < 4; ++i)
            tiff.append(char((v >> (8 * i)) & 0xff));
    };
    tiff.append("II", 2);
    u16(42);
    u32(8);
    u16(1);  // IFD0: one entry
    u16(0x8769);
    u16(4);
    u32(1);
    u32(26);  // the EXIF IFD follows at 8 + 2 + 12 + 4
    u32(0);
    u16(1);  // EXIF IFD: one entry
    u16(0x9003);
    u16(2);
    u32(20);
    u32(44);  // the text after the IFD: 26 + 2 + 12 + 4
    u32(0);
    tiff.append(when.c_str(), 19);
    tiff.append('\0');
    QByteArray app1("Exif\0\0", 6);
    app1.append(tiff);
    QByteArray segment;
    segment.append(char(0xff));
    segment.append(char(0xe1));
    const int length = app1.size() + 2;
    segment.append(char((length >> 8) & 0xff));
    segment.append(char(length & 0xff));
    segment.append(app1);
    return plain.left(2) + segment + plain.mid(2);
}

// range(1) pictures, a different day every ten, in a folder.
std::string pictureFolder(int count) {
    const std::string folder = benchShell().root + "/pictures" + std::to_string(count);
    if (QDir(QString::fromStdString(folder)).exists()) return folder;
    QDir().mkpath(QString::fromStdString(folder));
    for (int i = 0; i < count; ++i) {
        char when[32];
        std::snprintf(when, sizeof when, "2019:%02d:%02d %02d:%02d:00", 1 + (i / 10) % 12,
                      1 + (i / 120) % 28, i % 24, i % 60);
        char name[64];
        std::snprintf(name, sizeof name, "/p%05d.jpg", i);
        QFile file(QString::fromStdString(folder + name));
        if (file.open(QIODevice::WriteOnly)) file.write(jpegTakenAt(when));
    }
    return folder;
}

// The picture import of a folder into the current database, a child event
// per day, from OK to the updated window.
void BM_PictureImport(benchmark::State& state) {
    BenchShell& env = benchShell();
    const std::string folder = pictureFolder(static_cast<int>(state.range(1)));
    const std::string path = benchGedcom(state.range(0));
    if (path.empty()) return state.SkipWithError("no data file");
    env.answers.openPath = QString::fromStdString(path);
    std::size_t pictures = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto app = benchStartApp();
        app->commands().action(KelCmd::FILE_OPEN)->trigger();
        painted(*app, paintCounter().paints);
        KelApplication* model = KelApplication::instance(0);
        const std::uint32_t dbid = model->getCurrentDbid();
        env.answers.folder = QString::fromStdString(folder);
        KelImportMobjDlg dialog(*app, KelUIdent(dbid, KelLIdent(0, KelObjectKind::DB)));
        dialog.OnInitDialog();
        dialog.findChild<QPushButton*>("1023")->click();
        dialog.findChild<QRadioButton*>(QString::number(KelImportMobjDlg::IDC_CHILD_PER_DAY))
            ->setChecked(true);
        if (QComboBox* events =
                dialog.findChild<QComboBox*>(QString::number(KelImportMobjDlg::IDC_EVENT)))
            events->setEditText(QStringLiteral("Holidays"));
        const long long before = paintCounter().paints;
        state.ResumeTiming();
        dialog.findChild<QPushButton*>("1")->click();
        model->getNotifier()->dispatch(nullptr);
        painted(*app, before);
        state.PauseTiming();
        pictures = model->getDatabases().getDatabase(dbid).getMObjects().getMObjects().size();
        app->ExitInstance();
        app.reset();
        state.ResumeTiming();
    }
    state.counters["pictures"] = static_cast<double>(pictures);
    memoryCounters(state);
}

}  // namespace

BENCHMARK(BM_ModelOpen)
    ->ArgNames({"n", "zrk"})
    ->Args({100000, 0})
    ->Args({100000, 1})
    ->Args({1000000, 0})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);
BENCHMARK(BM_OpenToPaintedTimeline)
    ->ArgNames({"n", "zrk"})
    ->Args({100000, 0})
    ->Args({100000, 1})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);
// The window steps at 100,000 and then at 1,000,000 persons, each size in
// one window that every step goes through in turn.
BENCHMARK(BM_FirstEdit)->ArgNames({"n"})->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_Notification)
    ->ArgNames({"n", "op"})
    ->Args({100000, KelNotification::MODIFIED_LG})
    ->Args({100000, KelNotification::REDRAW_GEV})
    ->Args({100000, KelNotification::RESET_EVV})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);
BENCHMARK(BM_ResetAfterEdit)
    ->ArgNames({"n"})
    ->Arg(100000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);
BENCHMARK(BM_SortByName)
    ->ArgNames({"n"})
    ->Arg(100000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);
BENCHMARK(BM_EditAfterSort)
    ->ArgNames({"n"})
    ->Arg(100000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(40);
BENCHMARK(BM_TimelineSteps)
    ->ArgNames({"n"})
    ->Arg(100000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(40);
BENCHMARK(BM_FirstEdit)
    ->ArgNames({"n"})
    ->Arg(1000000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);
BENCHMARK(BM_Notification)
    ->ArgNames({"n", "op"})
    ->Args({1000000, KelNotification::RESET_EVV})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);
BENCHMARK(BM_ResetAfterEdit)
    ->ArgNames({"n"})
    ->Arg(1000000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2);
BENCHMARK(BM_SortByName)
    ->ArgNames({"n"})
    ->Arg(1000000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);
BENCHMARK(BM_EditAfterSort)
    ->ArgNames({"n"})
    ->Arg(1000000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(40);
BENCHMARK(BM_TimelineSteps)
    ->ArgNames({"n"})
    ->Arg(1000000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(40);
BENCHMARK(BM_PictureImport)
    ->ArgNames({"n", "pictures"})
    ->Args({10000, 1000})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

int main(int argc, char** argv) {
    return benchShellMain(argc, argv);
}
