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

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "device/gdcdevice.h"
#include "device/gdcpainter.h"
#include "kel/draw/gcontext.h"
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

// Image, scene and cache window all take this size; they have to agree for a frame to fill the
// picture.
constexpr int kWidth = 1920;
constexpr int kHeight = 1080;
constexpr int kPeriods = 400;

void fill(int count) {
    // Remembers the size of the last fill, so benchmarks that run with the same event count share
    // one set of databases instead of building it again. Changes made to the events by an earlier
    // benchmark therefore stay in place.
    static int filled = -1;
    if (filled == count) return;
    KelDatabaseGroup& group = KelApplication::instance()->getDatabases();
    // The caches are emptied before the databases they were mapped from.
    KelOVCacheRepository::instance()->clear(true);
    group.clear();
    addTimelineEvents(group, count, kPeriods, true);
    filled = count;
}

KelOVCache& timeline() {
    KelWorkspace& ws = KelGuiContext::instance()->getWorkspace();
    ws.addView("evv", 0);
    // These properties belong to view 0 of "evv", and the cache created below uses the same key,
    // so the two describe one view.
    KelWorkspaceView& entry = ws.getViews()["evv"][0];
    for (const char* name : {"period", "cperiod", "cent", "grid", "label"})
        entry.setProperty(name, QyValue(true));
    entry.setProperty("font-lbe", QyValue("----swiss.DejaVu Sans+12+0"));
    entry.setProperty("font-tl", QyValue("----swiss.DejaVu Sans+11+0"));
    entry.setProperty("rh", QyValue(20));
    entry.getObjectSkins().setColor(1, GColor(120, 170, 230));
    entry.getObjectSkins().setColor(2, GColor(90, 160, 90));
    KelOVCache& cache = KelOVCacheRepository::instance()->create(KelViewKey("evv", 0));
    // The criterion is set on the first call only; a benchmark that needs a certain order later
    // has to set it itself, as BM_TimelineStep does.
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
    // Level, scale factor and first date are read anew for each frame, so whatever the caller
    // changed on the cache or the view entry takes effect here.
    GTimeScaleLevel* level = cache.getTimeScaleLevel();
    const int sf = cache.getScaleFactor();
    KelTime first;
    cache.getFirstDate(first);
    KelTime last(first);
    // The end date lies as many sub-divisions after the first as fit into the width: at a factor
    // of 16 that is 1920 / 16 = 120, times the level's step. The factor is a divisor and must not
    // be 0.
    last.add(cache.getSubDivisionUnit(), (kWidth / sf) * level->getSubDivisionStep(), true);
    const EventTime range(KelTimeInterval(first, last));
    GScene scene(&device, GPoint(), GPoint(kWidth, kHeight), new GDCPainter(&device));
    scene.setFillBackground(true);
    // A local variable because the map is given its address, as with range above. Both live until
    // the end of this function, and the map is removed before that.
    int mode = cache.getLayoutMode();
    auto* map = new GEventMap(
        GDrawContext::of(*KelApplication::instance()), &cache, cache.getTree(), cache.getFirstRow(),
        cache.getVisibleRowCount(), &range, level, cache.getSubDivisionUnit(), sf, kWidth, kHeight,
        cache.getTimeScaleHeight(), cache.getRowHeight(), cache.getCenturyBandHeight(),
        cache.getDivisionUnit(), cache.getSubDivisionsPerDivision(), true, true, true, &mode,
        cache.getCalendar());
    // The map is shifted right by the cache's margin, though it is built with the full width.
    scene.addChild(map, GPoint(KelOVCache::getMargin(), 0), true);
    scene.paint();
    scene.deleteChildren();
}

// Moves the first date to just before the start of the first row's object.
void followRows(KelOVCache& cache) {
    // Asks for a single row, the first visible one. When it yields no item the first date stays as
    // it was.
    std::vector<int> ids;
    cache.getVisibleItems(cache.getFirstRow(), 1, ids);
    if (ids.empty()) return;
    KelTime start =
        cache.getTree()->getItem(ids.front()).getData()->getWhen().getStart(KelTimeUnit::DAY);
    // Three sub-divisions of space are left before the start, so the object begins a little way in
    // from the left edge. The distance depends on the current unit, which is why callers set the
    // time unit before calling this.
    start.add(cache.getSubDivisionUnit(), -3, true);
    cache.updateFirstDate(start);
}

// The zoom steps: from days out to centuries and back in.
struct Zoom {
    KelTimeUnit unit;
    // Pixels for one sub-division, judging by how frame() divides the width by the factor; it is
    // stored as the view's "sf" property.
    int sf;
};
// BM_TimelineAtScale addresses these sixteen entries directly with its argument range 0 to 15, so
// a change of their number must be made there too. BM_TimelineFrame takes the length from the
// array.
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
    // Has to come before timeline(), because a refill clears the repository from which timeline()
    // obtains its cache.
    fill(count);
    KelOVCache& cache = timeline();
    cache.remap(KelApplication::instance()->getDatabases());
    cache.setTimeUnit(KelTimeUnit::YEAR);
    // Unit and factor live in the shared workspace and cache, so they are put back to a known
    // state in case an earlier zoom run left others behind.
    KelGuiContext::instance()->getWorkspace().getViews()["evv"][0].setProperty("sf", QyValue(16));
    const int rows = cache.getTreeRowCount();
    cache.setFirstRow(rows / 3);
    followRows(cache);
    QImage image(kWidth, kHeight, QImage::Format_RGB32);
    // The painter is declared after the image and so is destroyed first; Qt requires that a paint
    // device outlives the painter active on it.
    QPainter dc(&image);
    GDCDevice device(&dc, &image);
    const int motion = static_cast<int>(state.range(1));
    KelWorkspaceView& entry = KelGuiContext::instance()->getWorkspace().getViews()["evv"][0];
    std::int64_t n = 0;
    for (auto _ : state) {
        if (motion == 1) {
            // Starts a third of the way down and moves 37 rows a frame, wrapping so that at least
            // 60 rows remain from the first row on. With 1,000 rows the first values are 333, 370
            // and 407, and n = 17 gives 962 % 940 = 22. The row count must be above 60. As n has
            // 64 bits, the product does not overflow in long runs.
            cache.setFirstRow(static_cast<int>((rows / 3 + n * 37) % (rows - 60)));
            followRows(cache);
        } else if (motion == 2) {
            const Zoom& z = kZoom[n % (sizeof kZoom / sizeof kZoom[0])];
            // Unit and factor are both in place before followRows, which measures its lead in the
            // new sub-division unit.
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

// The steps a user takes, each timed with its frame: scroll (rows), zoom
// (the scale factor within a level), level (the time-unit box, one unit up
// or down), sort (another criterion, which remaps the cache) and edit (one
// event's time changed and the cache told of it). Reports the mean, the
// 95th percentile and the maximum of the steps, in milliseconds.
void BM_TimelineStep(benchmark::State& state) {
    ensureApp();
    const int count = static_cast<int>(state.range(0));
    fill(count);
    KelOVCache& cache = timeline();
    KelDatabaseGroup& group = KelApplication::instance()->getDatabases();
    KelWorkspaceView& entry = KelGuiContext::instance()->getWorkspace().getViews()["evv"][0];
    // The sort step may have left the cache in another order, so date order is restored before the
    // remap.
    cache.setSortCriterion(KEL_SORT_DATE);
    cache.remap(group);
    cache.setTimeUnit(KelTimeUnit::YEAR);
    entry.setProperty("sf", QyValue(16));
    const int rows = cache.getTreeRowCount();
    cache.setFirstRow(rows / 3);
    followRows(cache);
    QImage image(kWidth, kHeight, QImage::Format_RGB32);
    QPainter dc(&image);
    GDCDevice device(&dc, &image);
    // One untimed frame, so that work done only at the first painting does not fall on the first
    // measured step.
    frame(cache, device);
    const int step = static_cast<int>(state.range(1));
    // Runs up to centuries and back down, and the closing MONTH leads to DAY again at n = 8, so
    // the cycle moves one unit at a time.
    const KelTimeUnit levels[] = {KelTimeUnit::DAY,    KelTimeUnit::MONTH,   KelTimeUnit::YEAR,
                                  KelTimeUnit::DECADE, KelTimeUnit::CENTURY, KelTimeUnit::DECADE,
                                  KelTimeUnit::YEAR,   KelTimeUnit::MONTH};
    // Climbs from 16 to 60 and comes back to 20, so the wrap at n = 10 is again a small change.
    const int factors[] = {16, 20, 24, 30, 40, 60, 40, 30, 24, 20};
    // Begins with the criterion that differs from the date order set above. Each turn thus really
    // changes the order, the first one included.
    const int sorts[] = {KEL_SORT_NONE, KEL_SORT_DATE};
    std::vector<double> times;
    std::int64_t n = 0;
    for (auto _ : state) {
        // The library reports an average over the iterations, while the percentile and maximum
        // need each step alone. The interval covers the step and the frame that shows it, but not
        // the storing of the result.
        const auto start = std::chrono::steady_clock::now();
        switch (step) {
            case 0:
                cache.setFirstRow(static_cast<int>((rows / 3 + n * 37) % (rows - 60)));
                followRows(cache);
                break;
            case 1:
                entry.setProperty("sf", QyValue(factors[n % 10]));
                followRows(cache);
                break;
            case 2:
                cache.setTimeUnit(levels[n % 8]);
                followRows(cache);
                break;
            case 3:
                // The new criterion is set first, then the remap and the recompute follow, so that
                // the frame below is painted from the new order.
                cache.setSortCriterion(sorts[n % 2]);
                cache.remap(group);
                cache.recompute(false);
                break;
            default: {
                std::vector<int> ids;
                // Goes through twenty successive rows from the first visible one. A row without an
                // item changes nothing, and only the frame is timed.
                cache.getVisibleItems(cache.getFirstRow() + static_cast<int>(n % 20), 1, ids);
                if (ids.empty()) break;
                KelObject* object = cache.getTree()->getItem(ids.front()).getData();
                EventTime when = object->getWhen();
                // A copy of the time is altered and written back with setWhen, after which the
                // cache is told by object id. Even steps add a day and odd steps take one off.
                when[0].add(KelTimeUnit::DAY, n % 2 ? -1 : 1);
                object->setWhen(when);
                cache.update(object->getOid(), KelUIdent());
                break;
            }
        }
        frame(cache, device);
        times.push_back(
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                .count());
        ++n;
    }
    // The percentile below is read by position and the maximum as the last element, so both depend
    // on this order.
    std::sort(times.begin(), times.end());
    double sum = 0;
    for (double t : times)
        sum += t;
    // Without a single step there is nothing to divide by and no last element to read.
    if (!times.empty()) {
        state.counters["mean_ms"] = sum / static_cast<double>(times.size());
        // The position is rounded down: 40 steps give 40 * 95 / 100 = 38, the 39th smallest. With
        // 10 steps it is 9, which is the maximum.
        state.counters["p95_ms"] = times[std::min(times.size() - 1, times.size() * 95 / 100)];
        state.counters["max_ms"] = times.back();
    }
    const char* const steps[] = {"scroll", "zoom", "level", "sort", "edit"};
    state.SetLabel(std::to_string(count) + " events, " + steps[step]);
}

// One still frame at each step of the zoom cycle.
void BM_TimelineAtScale(benchmark::State& state) {
    ensureApp();
    fill(static_cast<int>(state.range(0)));
    KelOVCache& cache = timeline();
    cache.remap(KelApplication::instance()->getDatabases());
    // The argument is used as an index without a modulo, so it must stay within 0 to 15.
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
    // Unit and factor are read back from the cache, so the label shows what the frames were really
    // painted with.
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
    // One factory serves all iterations; the scene and its device are new each time.
    GBitmapDeviceFactory factory;
    for (auto _ : state) {
        GScene* scene = resetView(GDrawContext::of(*KelApplication::instance()), &cache, &factory);
        scene->paint();
        scene->deleteChildren();
        // The device was made inside resetView, so it is reached through the painter:
        // setPainter(nullptr) takes the painter out of the scene, and deletePainter yields the
        // device. This must happen before the scene is deleted. The teardown is part of the
        // measured time.
        GDevice* device = factory.deletePainter(scene->setPainter(nullptr));
        factory.releaseDevice(device, 0);
        delete scene;
        delete device;
    }
}

BENCHMARK(BM_TimelineFrame)
    ->ArgsProduct({{100000, 1000000}, {0, 1, 2}})
    ->Unit(benchmark::kMillisecond);
// Ten cases, two sizes by five steps; the second argument selects both the switch branch and the
// name in the label.
BENCHMARK(BM_TimelineStep)
    ->ArgsProduct({{100000, 1000000}, {0, 1, 2, 3, 4}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_TimelineAtScale)
    ->ArgsProduct({{100000}, benchmark::CreateDenseRange(0, 15, 1)})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ResetViewBitmap)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);

}  // namespace
