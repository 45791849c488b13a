// The timeline window with 100,000 events in two open databases, offscreen,
// the window 1920 x 1080: from the user's step to the painted frame of both
// panes. A scroll step is a click on an arrow of a scroll bar (rows or
// time), a zoom step a wheel notch's change of the scale factor announced
// as a redraw, a level step a choice in the time-unit box.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QEvent>
#include <QScrollBar>

#include <cstdint>
#include <memory>
#include <string>

#include "../support/timelinedata.h"
#include "kel/lang/kdict.h"
#include "kel/lang/kmlstr.h"
#include "kel/model/dbgroup.h"
#include "kel/model/dbinst.h"
#include "kel/model/guictx.h"
#include "kel/model/kapp.h"
#include "kel/model/kevent.h"
#include "kel/model/ovcache.h"
#include "kel/model/workspace.h"
#include "kel/time/eventtime.h"
#include "kel3/app/kel3app.h"
#include "kel3/timeline/childframe.h"
#include "kel3/timeline/kel3view.h"

namespace {

constexpr int kEvents = 100000;
constexpr int kPeriods = 400;

// Counts the paints of a pane's viewport.
class PaintCounter : public QObject {
public:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint) ++paints;
        return false;
    }
    long long paints = 0;
};

struct Window {
    std::unique_ptr<CKel3App> app;
    std::unique_ptr<CChildFrame> frame;
    PaintCounter graphic;
    PaintCounter list;
};

void fill() {
    KelApplication* model = KelApplication::instance(0);
    model->setHomeDir(KEL_DATA_HOME);
    const int en = getLanguageId("en", false);
    model->setDefaultLanguage(en);
    KelDictionaryRepository::getInstance()->load(en);
    model->setCurrentLanguage(en);
    KelDatabaseGroup& group = model->getDatabases();
    addTimelineEvents(group, kEvents, kPeriods, false);
}

Window& window() {
    static Window* w = [] {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        static int argc = 1;
        static char name[] = "razview_bench";
        static char* argv[] = {name, nullptr};
        new QApplication(argc, argv);
        fill();
        KelWorkspace& ws = KelGuiContext::instance()->getWorkspace();
        ws.addView("evv", 0);
        KelWorkspaceView& entry = ws.getViews()["evv"][0];
        entry.setProperty("font-lb", QyValue("----swiss.DejaVu Sans+12+0"));
        entry.setProperty("font-lbe", QyValue("----swiss.DejaVu Sans+12+0"));
        entry.setProperty("font-tl", QyValue("----swiss.DejaVu Sans+11+0"));
        entry.setProperty("sf", QyValue(16));
        auto* win = new Window;
        win->app = std::make_unique<CKel3App>();
        win->frame = std::make_unique<CChildFrame>(*win->app, 0);
        win->frame->resize(1920, 1080);
        win->frame->initialUpdate();
        win->frame->show();
        win->frame->getGraphicPane()->viewport()->installEventFilter(&win->graphic);
        win->frame->getListPane()->viewport()->installEventFilter(&win->list);
        KelOVCache& cache = KelOVCacheRepository::instance()->create(KelViewKey("evv", 0));
        cache.setSortCriterion(KEL_SORT_DATE);
        cache.setTimeUnit(KelTimeUnit::YEAR);
        KelApplication::instance(0)->getNotifier()->postAndDispatch(
            KelNotification(KelNotification::RESET_EVV, KelUIdent()), nullptr);
        cache.setFirstRow(cache.getTreeRowCount() / 3);
        KelApplication::instance(0)->getNotifier()->postAndDispatch(
            KelNotification(KelNotification::REDRAW_EVV, KelUIdent()), nullptr);
        QApplication::processEvents();
        return win;
    }();
    return *w;
}

// The step is handled and the paints it asked for are delivered.
void painted(Window& w, long long before) {
    QApplication::processEvents();
    if (w.graphic.paints == before) std::abort();
}

void report(benchmark::State& state, Window& w) {
    const QSize pane = w.frame->getGraphicPane()->viewport()->size();
    state.SetLabel(std::to_string(kEvents) + " events, graphic pane " +
                   std::to_string(pane.width()) + "x" + std::to_string(pane.height()));
    state.counters["rows"] =
        KelOVCacheRepository::instance()->get(KelViewKey("evv", 0)).getVisibleRowCount();
}

// range(0): 0 rows (vertical bar), 1 time (horizontal bar).
void BM_ScrollStep(benchmark::State& state) {
    Window& w = window();
    QScrollBar* bar = state.range(0) ? w.frame->getGraphicPane()->horizontalScrollBar()
                                     : w.frame->getGraphicPane()->verticalScrollBar();
    long long n = 0;
    for (auto _ : state) {
        const long long before = w.graphic.paints;
        // Forth and back, so the window stays in the middle of the data.
        bar->triggerAction(n++ % 2 ? QAbstractSlider::SliderSingleStepSub
                                   : QAbstractSlider::SliderSingleStepAdd);
        painted(w, before);
    }
    report(state, w);
}
BENCHMARK(BM_ScrollStep)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_ZoomStep(benchmark::State& state) {
    Window& w = window();
    KelWorkspaceView& entry = KelGuiContext::instance()->getWorkspace().getViews()["evv"][0];
    long long n = 0;
    for (auto _ : state) {
        const long long before = w.graphic.paints;
        entry.setProperty("sf", QyValue(n++ % 2 ? 16 : 18));
        KelApplication::instance(0)->getNotifier()->postAndDispatch(
            KelNotification(KelNotification::REDRAW_EVV, KelUIdent()), nullptr);
        painted(w, before);
    }
    entry.setProperty("sf", QyValue(16));
    report(state, w);
}
BENCHMARK(BM_ZoomStep)->Unit(benchmark::kMillisecond);

// Year and decade in turn, through the box.
void BM_LevelStep(benchmark::State& state) {
    Window& w = window();
    QComboBox* box = w.frame->getTimeUnitBox();
    const int year = box->findData(static_cast<int>(KelTimeUnit::YEAR));
    const int decade = box->findData(static_cast<int>(KelTimeUnit::DECADE));
    long long n = 0;
    for (auto _ : state) {
        const long long before = w.graphic.paints;
        const int entry = n++ % 2 ? year : decade;
        box->setCurrentIndex(entry);
        emit box->activated(entry);
        painted(w, before);
    }
    report(state, w);
}
BENCHMARK(BM_LevelStep)->Unit(benchmark::kMillisecond);

}  // namespace
