/*
 * Builds the picture of a timeline view. resetView works out the visible time range from the
 * cache's first date, window width and scale factor, then creates the device, painter and scene
 * and puts one GEventMap into it. The map's constructor stacks its parts from top to bottom, and
 * the time scale and the table both measure from the range's start, which keeps ticks and bars
 * aligned. The layout is done once, at construction, so a changed cache needs a new scene.
 */
#include "kel/draw/gevmap.h"

#include <algorithm>
#include <mutex>
#include <utility>

#include "kel/draw/gdevice.h"
#include "kel/draw/gevtable.h"
#include "kel/draw/glabel.h"
#include "kel/draw/gperiod.h"
#include "kel/draw/gpixel.h"
#include "kel/draw/gscene.h"
#include "kel/draw/gtimesc.h"
#include "kel/model/ktree.h"
#include "kel/model/ovcache.h"
#include "kel/time/eventtime.h"
#include "kel/time/tslevel.h"
#include "qycore/qyio.h"
#include "qycore/qyxml.h"

namespace {

// A scale factor below 1 (a workspace file may hold one) is taken as 1; one
// above the pixel limit draws nothing more.
int scaleFactor(int sf) {
    // resetView divides the window width by this result, so it must not be 0.
    return static_cast<int>(std::clamp<long long>(sf, 1, gpixel::LIMIT));
}

}  // namespace

GEventMap::GEventMap(const GDrawContext& context, KelOVCache* cache, AbstractKelTree* tree,
                     int firstRow, int visibleRowCount, const EventTime* range,
                     GTimeScaleLevel* level, KelTimeUnit subDivisionUnit, int subDivisionWidth,
                     int width, int height, int timeScaleHeight, int rowHeight,
                     int centuryBandHeight, KelTimeUnit divisionUnit, int subDivisionsPerDivision,
                     bool grid, bool centuries, bool label, int* layoutMode,
                     AbstractKelCalendar* calendar)
    : subDivisionWidth(scaleFactor(subDivisionWidth)), subDivisionUnit(subDivisionUnit) {
    QyTraceScope trace("GEventMap::GEventMap", __FILE__, __LINE__, QyLevel::DEBUG);
    if (cache) cache->getFont(labelFont, "font-lbe");
    KelTime first;
    // The axis starts where the bars do (at the level's detail), so that a
    // tick and a bar of the same date meet.
    if (range) first = range->getStart(level ? level->getDetailUnit() : subDivisionUnit);
    QyOstream& out = *QYIO::out();
    if (out.isEnabled()) {
        std::lock_guard<std::recursive_mutex> lock(QYIO::mutex());
        out << "Sub-div unit=" << subDivisionUnit << ", vrange=";
        if (range) out << *range;
        // The time range walks every row: only worked out for the trace.
        out << ", view.trange=";
        if (cache) out << cache->getTimeRange(0);
        out << endl;
        out << "=> First visible date (" << subDivisionUnit << ")=" << first << endl;
    }
    // Without a tree the map stays without children, the time scale included.
    if (!tree) return;

    const int perDivision = std::max(1, subDivisionsPerDivision);
    GFont scaleFont;
    if (cache) cache->getFont(scaleFont, "font-tl");
    // The third argument is the width of a division: 10 subdivisions of 12 pixels make 120. The
    // parameter subDivisionWidth hides the member of that name and still holds the raw value, so
    // this-> is needed to get the clamped one.
    auto* scale = new GTimeScale(
        timeScaleHeight, width,
        static_cast<int>(std::min<long long>(
            static_cast<long long>(perDivision) * this->subDivisionWidth, gpixel::LIMIT * 64)),
        centuryBandHeight, perDivision, height, GColor(255, 204, 102), grid, centuries, level,
        divisionUnit, scaleFont);
    scale->setFirstVisibleDate(first);
    addChild(scale, GPoint(0, 0), true);

    // Nothing to lay out: the time scale stays, and a filter that lets no
    // object through says so.
    if (!tree->hasVisibleCount(1)) {
        const std::string filter = cache ? cache->getFilterName() : std::string();
        if (!filter.empty())
            addChild(
                new GLabel(L"No object matches the filter \"" + QyXml::toWideString(filter) + L"\"",
                           -1, labelFont),
                GPoint(4, timeScaleHeight + 4), true);
        return;
    }

    auto* periods = new GPeriodList(context, cache, range);
    addChild(periods, GPoint(0, cache ? cache->getTimeScaleHeight() : timeScaleHeight), true);

    auto* table = new GEventTable(context, cache, tree, firstRow, visibleRowCount, range, level,
                                  subDivisionUnit, this->subDivisionWidth, rowHeight, width,
                                  layoutMode, label, calendar);
    // The height of the bands is known only once the period list exists, so the table comes after
    // it: a 60-pixel scale and 20 pixels of bands give a top of 80.
    const int top = periods->getHeight() + timeScaleHeight;
    // The table also lays out ancestors above the first row, at negative y; the clip keeps them
    // off the bands and the scale. The extra half row leaves room for the lower edge and shadow of
    // the last bar: with top 80 and 10 rows of 20 pixels the clip ends at 80 + 200 + 10 = 290.
    table->setClip(
        GRect(GPoint(0, top),
              GPoint(width, gpixel::clamp(static_cast<long long>(top) +
                                          static_cast<long long>(visibleRowCount) * rowHeight +
                                          rowHeight / 2))));
    addChild(table, GPoint(0, top), true);
}

// The bars select font 1002 without creating it, so the map has to provide it for its children.
void GEventMap::createResources(GScene& scene) {
    scene.createFont(labelFont, LABEL_FONT);
    GComposite::createResources(scene);
}

void GEventMap::deleteResources(GScene& scene) {
    scene.deleteFont(LABEL_FONT);
    GComposite::deleteResources(scene);
}

GScene* resetView(const GDrawContext& context, KelOVCache* cache, GDeviceFactory* factory) {
    QyTraceScope trace("resetView", __FILE__, __LINE__, QyLevel::DEBUG);
    if (!cache || !factory) return nullptr;
    GDeviceParams params;
    params.width = cache->getWindowWidth();
    params.height = cache->getWindowHeight();
    GDevice* device = factory->createDevice(params);
    QyOstream& out = *QYIO::out();
    if (out.isEnabled()) {
        std::lock_guard<std::recursive_mutex> lock(QYIO::mutex());
        out << "------------------- Begin prepare event view ---------------------------"
            << " (" << __FILE__ << ":" << __LINE__ << ")" << endl;
    }

    GTimeScaleLevel* level = cache->getTimeScaleLevel();
    const KelTimeUnit unit = cache->getSubDivisionUnit();
    const int sf = scaleFactor(cache->getScaleFactor());
    const int step = level ? std::max(1, level->getSubDivisionStep()) : 1;
    // Only whole subdivisions count: 1000 pixels at 30 each hold 33, and with a step of 5 units
    // the range spans 165 units.
    const long long n = static_cast<long long>(std::max(0, params.width) / sf) * step;
    KelTime first;
    cache->getFirstDate(first);
    // An undefined first date leaves the last one undefined too. The count is capped below because
    // add() is given an int.
    KelTime last(first);
    // Refined, so that a date coarser than the unit moves by it.
    if (last.isDefined()) last.add(unit, static_cast<int>(std::min<long long>(n, 1 << 30)), true);
    const EventTime range(KelTimeInterval(first, last));
    if (out.isEnabled()) {
        std::lock_guard<std::recursive_mutex> lock(QYIO::mutex());
        out << "First date=" << first << ", Last date=" << last << ", vrange=" << range << endl;
    }

    auto* scene = new GScene(device, GPoint(0, 0), GPoint(params.width, params.height),
                             factory->createPainter(device));
    scene->setFillBackground(true);
    // The mode is read through the pointer while the table is being constructed, so a local
    // variable is enough.
    int layoutMode = cache->getLayoutMode();
    // GEventTable compares this tree with the one the const getTree() returns and takes its
    // indexed path when they are the same, hence the as_const here.
    auto* map =
        new GEventMap(context, cache, const_cast<KelEventTree*>(std::as_const(*cache).getTree()),
                      cache->getFirstRow(), cache->getVisibleRowCount(), &range, level, unit, sf,
                      params.width, params.height, cache->getTimeScaleHeight(),
                      cache->getRowHeight(), cache->getCenturyBandHeight(),
                      cache->getDivisionUnit(), cache->getSubDivisionsPerDivision(),
                      cache->getBoolProperty("grid", true), cache->getBoolProperty("cent", true),
                      cache->getBoolProperty("label", true), &layoutMode, cache->getCalendar());
    scene->addChild(map, GPoint(0, 0), true);
    if (out.isEnabled()) {
        std::lock_guard<std::recursive_mutex> lock(QYIO::mutex());
        out << "------------------- End prepare event view ---------------------------" << endl;
    }
    return scene;
}
