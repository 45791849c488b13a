// One frame of a full-HD timeline view: the scene assembled from the event
// cache (time scale, period lanes, the rows of the window) and painted into
// a QImage through the Qt painter, with 100,000 and 1,000,000 events in two
// open databases. Still, scrolling (rows and time move together, as when the
// view follows the rows sorted by date) and zooming (the scale factor runs
// through the year, decade and month levels).
#include <benchmark/benchmark.h>

#include <QGuiApplication>
#include <QImage>
#include <QPainter>

#include <cstdint>
#include <string>
#include <vector>

#include "device/gdcdevice.h"
#include "device/gdcpainter.h"
#include "kel/draw/gevmap.h"
#include "kel/draw/gscene.h"
#include "kel/model/dbgroup.h"
#include "kel/model/dbinst.h"
#include "kel/model/guictx.h"
#include "kel/model/kapp.h"
#include "kel/model/kevent.h"
#include "kel/model/kfilter.h"
#include "kel/model/ktree.h"
#include "kel/model/ovcache.h"
#include "kel/model/workspace.h"
#include "kel/time/eventtime.h"
#include "kel/time/tslevel.h"
#include "../support/timelinedata.h"
#include "../support/guiapp.h"

namespace {

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;
constexpr int kPeriods = 400;

void fill(int count) {
    static int filled = -1;
    if (filled == count) return;
    KelDatabaseGroup& group = KelApplication::instance()->getDatabases();
    KelOVCacheRepository::instance()->clear(true);
    group.clear();
    addTimelineEvents(group, count, kPeriods, true);
    filled = count;
}

KelOVCache& timeline() {
    KelWorkspace& ws = KelGuiContext::instance()->getWorkspace();
    ws.addView("evv", 0);
    KelWorkspaceView& entry = ws.getViews()["evv"][0];
    for (const char* name : {"period", "cperiod", "cent", "grid", "label"})
        entry.setProperty(name, QyValue(true));
    entry.setProperty("font-lbe", QyValue("----swiss.DejaVu Sans+12+0"));
    entry.setProperty("font-tl", QyValue("----swiss.DejaVu Sans+11+0"));
    entry.setProperty("rh", QyValue(20));
    entry.getObjectSkins().setColor(1, GColor(120, 170, 230));
    entry.getObjectSkins().setColor(2, GColor(90, 160, 90));
    KelOVCache& cache = KelOVCacheRepository::instance()->create(KelViewKey("evv", 0));
    static bool sorted = false;
    if (!sorted) {
        cache.setSortCriterion(KEL_SORT_DATE);
        sorted = true;
    }
    cache.setWindowSize(kWidth, kHeight);
    return cache;
}

// The view's own rebuild: the scene over the window's device context, the
// event map at the cache's margin.
void frame(KelOVCache& cache, GDCDevice& device) {
    GTimeScaleLevel* level = cache.getTimeScaleLevel();
    const int sf = cache.getScaleFactor();
    KelTime first;
    cache.getFirstDate(first);
    KelTime last(first);
    last.add(cache.getSubDivisionUnit(), (kWidth / sf) * level->getSubDivisionStep(), true);
    const EventTime range(KelTimeInterval(first, last));
    GScene scene(&device, GPoint(), GPoint(kWidth, kHeight), new GDCPainter(&device));
    scene.setFillBackground(true);
    int mode = cache.getLayoutMode();
    auto* map = new GEventMap(
        &cache, cache.getTree(), cache.getFirstRow(), cache.getVisibleRowCount(),
        &KelApplication::instance()->getSelection(), &range, level, cache.getSubDivisionUnit(), sf,
        kWidth, kHeight, cache.getTimeScaleHeight(), cache.getRowHeight(),
        cache.getCenturyBandHeight(), cache.getDivisionUnit(), cache.getSubDivisionsPerDivision(),
        true, true, true, &mode, cache.getCalendar());
    scene.addChild(map, GPoint(KelOVCache::getMargin(), 0), true);
    scene.paint();
    scene.deleteChildren();
}

// Moves the first date to just before the start of the first row's object.
void followRows(KelOVCache& cache) {
    std::vector<int> ids;
    cache.getVisibleItems(cache.getFirstRow(), 1, ids);
    if (ids.empty()) return;
    KelTime start =
        cache.getTree()->getItem(ids.front()).getData()->getWhen().getStart(KelTimeUnit::DAY);
    start.add(cache.getSubDivisionUnit(), -3, true);
    cache.updateFirstDate(start);
}

// The zoom steps: from days out to centuries and back in.
struct Zoom {
    KelTimeUnit unit;
    int sf;
};
const Zoom kZoom[] = {
    {KelTimeUnit::YEAR, 16},    {KelTimeUnit::YEAR, 30},   {KelTimeUnit::MONTH, 10},
    {KelTimeUnit::MONTH, 30},   {KelTimeUnit::DAY, 16},    {KelTimeUnit::DAY, 40},
    {KelTimeUnit::MONTH, 16},   {KelTimeUnit::YEAR, 60},   {KelTimeUnit::YEAR, 10},
    {KelTimeUnit::DECADE, 20},  {KelTimeUnit::DECADE, 60}, {KelTimeUnit::CENTURY, 16},
    {KelTimeUnit::CENTURY, 40}, {KelTimeUnit::DECADE, 30}, {KelTimeUnit::YEAR, 20},
    {KelTimeUnit::YEAR, 40}};

// range(1): 0 still, 1 scrolling, 2 zooming.
void BM_TimelineFrame(benchmark::State& state) {
    ensureApp();
    const int count = static_cast<int>(state.range(0));
    fill(count);
    KelOVCache& cache = timeline();
    cache.remap(KelApplication::instance()->getDatabases());
    cache.setTimeUnit(KelTimeUnit::YEAR);
    KelGuiContext::instance()->getWorkspace().getViews()["evv"][0].setProperty("sf", QyValue(16));
    const int rows = cache.getTreeRowCount();
    cache.setFirstRow(rows / 3);
    followRows(cache);
    QImage image(kWidth, kHeight, QImage::Format_RGB32);
    QPainter dc(&image);
    GDCDevice device(&dc, &image);
    const int motion = static_cast<int>(state.range(1));
    KelWorkspaceView& entry = KelGuiContext::instance()->getWorkspace().getViews()["evv"][0];
    std::int64_t n = 0;
    for (auto _ : state) {
        if (motion == 1) {
            cache.setFirstRow(static_cast<int>((rows / 3 + n * 37) % (rows - 60)));
            followRows(cache);
        } else if (motion == 2) {
            const Zoom& z = kZoom[n % (sizeof kZoom / sizeof kZoom[0])];
            cache.setTimeUnit(z.unit);
            entry.setProperty("sf", QyValue(z.sf));
            followRows(cache);
        }
        frame(cache, device);
        ++n;
    }
    const char* const motions[] = {"still", "scrolling", "zooming"};
    state.SetLabel(std::to_string(count) + " events, " + motions[motion]);
    state.counters["rows"] = cache.getVisibleRowCount();
}

// One still frame at each step of the zoom cycle.
void BM_TimelineAtScale(benchmark::State& state) {
    ensureApp();
    fill(static_cast<int>(state.range(0)));
    KelOVCache& cache = timeline();
    cache.remap(KelApplication::instance()->getDatabases());
    const Zoom& z = kZoom[state.range(1)];
    cache.setTimeUnit(z.unit);
    KelGuiContext::instance()->getWorkspace().getViews()["evv"][0].setProperty("sf", QyValue(z.sf));
    cache.setFirstRow(cache.getTreeRowCount() / 3);
    followRows(cache);
    QImage image(kWidth, kHeight, QImage::Format_RGB32);
    QPainter dc(&image);
    GDCDevice device(&dc, &image);
    for (auto _ : state)
        frame(cache, device);
    state.SetLabel(std::to_string(state.range(0)) + " events, level of sub-division unit " +
                   std::to_string(static_cast<int>(cache.getSubDivisionUnit())) + ", sf " +
                   std::to_string(cache.getScaleFactor()));
}

// resetView itself, over a new off-screen bitmap each time (as when a view
// is saved as a picture).
void BM_ResetViewBitmap(benchmark::State& state) {
    ensureApp();
    fill(static_cast<int>(state.range(0)));
    KelOVCache& cache = timeline();
    cache.remap(KelApplication::instance()->getDatabases());
    cache.setTimeUnit(KelTimeUnit::YEAR);
    KelGuiContext::instance()->getWorkspace().getViews()["evv"][0].setProperty("sf", QyValue(16));
    cache.setFirstRow(cache.getTreeRowCount() / 2);
    followRows(cache);
    GBitmapDeviceFactory factory;
    for (auto _ : state) {
        GScene* scene = resetView(&cache, &factory);
        scene->paint();
        scene->deleteChildren();
        GDevice* device = factory.deletePainter(scene->setPainter(nullptr));
        factory.releaseDevice(device, 0);
        delete scene;
        delete device;
    }
}

BENCHMARK(BM_TimelineFrame)
    ->ArgsProduct({{100000, 1000000}, {0, 1, 2}})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TimelineAtScale)
    ->ArgsProduct({{100000}, benchmark::CreateDenseRange(0, 15, 1)})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ResetViewBitmap)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);

}  // namespace
