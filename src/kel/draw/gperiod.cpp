#include "kel/draw/gperiod.h"

#include <algorithm>

#include "kel/gfx/gcolor.h"
#include "kel/draw/gevbar.h"
#include "kel/draw/gevtable.h"
#include "kel/draw/gpixel.h"
#include "kel/draw/gstyle.h"
#include "kel/model/dbgroup.h"
#include "kel/model/dbinst.h"
#include "kel/model/kobject.h"
#include "kel/model/ovcache.h"
#include "kel/time/tslevel.h"
#include "qycore/qystring.h"

namespace {

// The objects the period refers to, in reference order; none when its
// database is not open.
std::list<KelObject*> referencedObjects(const GDrawContext& context, const KelObject& period) {
    std::list<KelObject*> out;
    if (!context.databases) return out;
    try {
        const KelDatabaseInstance& db = context.databases->getDatabase(period.getOid().getDbid());
        for (const KelReference& ref : db.collectReferences(period.getLid(), 0, false, false))
            if (KelObject* o = ref.resolve()) out.push_back(o);
    } catch (int) {
    }
    return out;
}

// Whether a bar at x of width w shows in a view of the given width; bars
// wholly outside it are left out (there may be many periods), their lane
// and shade are kept.
bool shows(int x, int w, int viewWidth) {
    return static_cast<long long>(x) + w >= 0 && x <= viewWidth;
}

int viewWidthOf(const KelOVCache& cache, const EventTime* range) {
    GTimeScaleLevel* level = cache.getTimeScaleLevel();
    if (!range || !level) return 0;
    const KelTimeUnit detail = level->getDetailUnit();
    const KelTime a = range->getStart(detail), b = range->getEnd(detail);
    if (!a.isDefined() || !b.isDefined()) return 0;
    const double d = b.difference(a, cache.getSubDivisionUnit()) /
                     std::max(1, level->getSubDivisionStep()) * cache.getScaleFactor();
    return gpixel::clamp(d);
}

}  // namespace

void GPeriodBand::addPeriod(const GDrawContext& context, KelObject* p, KelOVCache* cache,
                            const EventTime* range) {
    if (!p || !p->getOid().isSet() || !cache) return;
    periods.push_back(p);
    const std::list<KelObject*> referenced = referencedObjects(context, *p);
    GColor base;
    cache->getPeriodColor(p, 2, base);
    // One shade for the period and one for each object; never none.
    GColorRamp ramp(base, std::max<int>(1, static_cast<int>(referenced.size()) + 1));

    const KelTimeUnit unit = cache->getSubDivisionUnit();
    const int sdw = cache->getScaleFactor();
    GTimeScaleLevel* level = cache->getTimeScaleLevel();
    const int viewWidth = viewWidthOf(*cache, range);
    const int language = context.language;

    const int width = eventSpanToPixel(p, unit, sdw, level);
    const int x = eventStartToPixel(p, range, unit, sdw, level);
    if (shows(x, width, viewWidth)) {
        const std::wstring name = p->getDisplayName(language);
        addChild(
            new GEventBar(context, rowHeight + 1, width, x < 0 ? -x : 0, GEventBar::PLAIN,
                          p->getOid(), name, name + L" " + p->getShownWhen().format(),
                          GTextStyle::END_ELLIPSIS, -1, 0, ramp.current(), GEventBar::BLACK_PEN),
            GPoint(x, 0), true);
    }
    ramp.advance();
    timeRange.merge(p->getShownWhen(), KelTimeUnit::DAY);

    if (!cache->getBoolProperty("cperiod", true)) return;
    for (KelObject* o : referenced) {
        rows = 2;
        // An object without a time has no place in the row; its shade is
        // still taken, so that the others keep theirs.
        if (o->getWhen().isDefined()) {
            const int ow = eventSpanToPixel(o, unit, sdw, level);
            const int ox = eventStartToPixel(o, range, unit, sdw, level);
            if (shows(ox, ow, viewWidth))
                addChild(new GEventBar(context, rowHeight + 1, ow, ox < 0 ? -ox : 0,
                                       GEventBar::PLAIN, o->getOid(),
                                       removeBracketedW(o->getDisplayName(language), L'(', L')'),
                                       L"", GTextStyle::END_ELLIPSIS, -1, 0, ramp.current(),
                                       GEventBar::BLACK_PEN),
                         GPoint(ox, rowHeight), true);
        }
        ramp.advance();
    }
}

GPeriodList::GPeriodList(const GDrawContext& context, KelOVCache* cache, const EventTime* range) {
    if (!cache || !cache->getBoolProperty("period", true)) return;
    const int rowHeight = cache->getRowHeight();
    // Read through the const view: the writable one drops the cache's time
    // ranges, which every paint would then work out again.
    const KelOVCache& periods = *cache;
    for (auto& [start, group] : periods.getPeriods()) {
        for (KelObject* p : group) {
            if (!p) continue;
            GPeriodBand* lane = nullptr;
            for (GPeriodBand* band : bands)
                if (!band->getTimeRange().overlapSpan(p->getWhen()).isDefined()) {
                    lane = band;
                    break;
                }
            if (!lane) {
                lane = new GPeriodBand(rowHeight);
                const int y = getHeight();
                bands.push_back(lane);
                addChild(lane, GPoint(0, y), true);
            }
            lane->addPeriod(context, p, cache, range);
        }
    }
    // A lane that got its second row after the lanes below it were placed
    // would lie over them: the lanes are stacked once all are known.
    int y = 0;
    for (Entry& e : m_children) {
        e.offset = GPoint(0, y);
        y += static_cast<GPeriodBand*>(e.child)->getHeight();
    }
}

int GPeriodList::getHeight() const {
    int height = 0;
    for (const GPeriodBand* band : bands)
        height += band->getHeight();
    return height;
}
