/*
 * Turns the rows of an object tree into bars on a time axis. The constructor gathers the settings
 * of one run in a Layout, picks the rows to show and hands them to layOut, which adds the graphics
 * as children. A horizontal position is the time since the range's start, counted in units,
 * divided by the level's step and multiplied by the pixels of a subdivision. Rows must be laid out
 * in display order, parents before children, because a child's connector is measured from the
 * position last recorded one depth above it.
 */
#include "kel/draw/gevtable.h"

#include <algorithm>
#include <cmath>
#include <list>
#include <mutex>
#include <utility>
#include <vector>

#include "kel/gfx/gcolor.h"
#include "kel/draw/gevbar.h"
#include "kel/draw/gpixel.h"
#include "kel/draw/gstyle.h"
#include "kel/model/kapp.h"
#include "kel/model/kobject.h"
#include "kel/model/ktree.h"
#include "kel/model/ovcache.h"
#include "kel/time/eventtime.h"
#include "kel/time/tslevel.h"
#include "qycore/qyio.h"
#include "qycore/qyxml.h"

namespace {

// At least 1, because relative() divides by it.
int stepOf(const GTimeScaleLevel* level) {
    return level ? std::max(1, level->getSubDivisionStep()) : 1;
}

KelTimeUnit detailOf(const GTimeScaleLevel* level, KelTimeUnit unit) {
    return level ? level->getDetailUnit() : unit;
}

// a - b in the unit, divided by the step; NaN when either is undefined.
double relative(const KelTime& a, const KelTime& b, KelTimeUnit unit, int step,
                bool inclusive = false) {
    // NaN compares false with everything, so an undefined time does not pass the "< 0" tests of
    // layOut as out of range. With defined times, 50 years at a step of 10 give 5 subdivisions.
    if (!a.isDefined() || !b.isDefined()) return std::nan("");
    return a.difference(b, unit, inclusive) / step;
}

}  // namespace

// The width has a floor of 4 pixels so that short events stay visible: a tenth of a subdivision at
// 20 pixels would be 2 and becomes 4. A null object gets the same 4.
int eventSpanToPixel(const KelObject* object, KelTimeUnit unit, int sdw, GTimeScaleLevel* level) {
    if (!object) return 4;
    const KelTimeUnit detail = detailOf(level, unit);
    const EventTime w = object->getShownWhen();
    const double span = relative(w.getEnd(detail), w.getStart(detail), unit, stepOf(level), true);
    // The time scale takes a scale factor below 1 as 1; so must the bars.
    return std::max(4, gpixel::scaled(span, std::max(1, sdw)));
}

// The result is negative for an event that starts before the range: 10 years early, at a step of 5
// years and 20 pixels a subdivision, gives -40. A null object or range gives 0.
int eventStartToPixel(const KelObject* object, const EventTime* range, KelTimeUnit unit, int sdw,
                      GTimeScaleLevel* level) {
    if (!object || !range) return 0;
    const KelTimeUnit detail = detailOf(level, unit);
    const double start =
        relative(object->getWhen().getStart(detail), range->getStart(detail), unit, stepOf(level));
    return gpixel::scaled(start, std::max(1, sdw));
}

// The working state of one constructor run, shared by its layOut calls. It holds the context by
// reference and other inputs by plain pointer, so it must not be kept beyond that run.
struct GEventTable::Layout {
    const GDrawContext& context;
    KelOVCache* cache;
    AbstractKelTree* tree;
    int firstRow;
    const EventTime* range;
    GTimeScaleLevel* level;
    KelTimeUnit unit;
    KelTimeUnit detail;
    int step;
    int sdw;
    int width;
    int mode;
    bool label;
    AbstractKelCalendar* calendar;
    KelTime rangeStart{};
    KelTime rangeEnd{};
    int visibleWidth = 0;
    std::list<AbstractKelFilter*> skinFilters{};
    KelUIdent selected{};
    KelUIdent selectedParent{};
    int language = 0;
    // The place of the latest row at each depth; in display order the entry at depth - 1 belongs
    // to the parent of the row being laid out.
    std::map<int, GPoint> lastAtDepth{};
};

GEventTable::GEventTable(const GDrawContext& context, KelOVCache* cache, AbstractKelTree* tree,
                         int firstRow, int visibleRowCount, const EventTime* range,
                         GTimeScaleLevel* level, KelTimeUnit subDivisionUnit, int sdw,
                         int rowHeight, int width, int* layoutMode, bool label,
                         AbstractKelCalendar* calendar)
    : rowHeight(rowHeight) {
    QyTraceScope trace("GEventTable::GEventTable", __FILE__, __LINE__, QyLevel::DEBUG);
    // The braces fill the members in the order of their declaration, so a member moved or inserted
    // in Layout has to be matched here. A null layoutMode means 1, which draws bars; 0 draws
    // markers.
    Layout l{context,
             cache,
             tree,
             firstRow,
             range,
             level,
             subDivisionUnit,
             detailOf(level, subDivisionUnit),
             stepOf(level),
             std::max(1, sdw),
             width,
             layoutMode ? *layoutMode : 1,
             label,
             calendar};
    QyOstream& out = *QYIO::out();
    if (out.isEnabled()) {
        std::lock_guard<std::recursive_mutex> lock(QYIO::mutex());
        out << "Sub-division unit=" << subDivisionUnit << ", Visible time range=";
        if (range) out << *range;
        out << endl << "Sub-div size in pixels=" << l.sdw << ", Sub-div step=" << l.step << endl;
    }
    // The table stays without children when one of these is null, or when the range below has an
    // undefined end.
    if (!tree || !range || !level) return;
    l.rangeStart = range->getStart(l.detail);
    l.rangeEnd = range->getEnd(l.detail);
    if (!l.rangeStart.isDefined() || !l.rangeEnd.isDefined()) return;
    // The width in pixels that the range covers, which layOut uses to choose the side of a label:
    // 33 subdivisions of 30 pixels make 990.
    l.visibleWidth = gpixel::clamp(relative(l.rangeEnd, l.rangeStart, l.unit, l.step) * l.sdw);
    if (cache) cache->collectConditionFilters(l.skinFilters);
    if (const KelSelection* selection = context.selection) {
        const KelUIdent& s = selection->getOid();
        // Rebuilt from database, id and base kind, because layOut tests it for equality with an
        // object's getOid().
        l.selected = KelUIdent(s.getDbid(), KelLIdent(s.getId(), s.getBaseKind()));
        l.selectedParent = selection->getPoid();
    }
    l.language = context.language;

    const long long last = static_cast<long long>(firstRow) + std::max(0, visibleRowCount);
    if (cache && tree == std::as_const(*cache).getTree()) {
        // The rows from the cache's index of the display order; above the
        // first row only the ancestors of its item are laid out (at
        // negative rows), for their connectors into the visible rows.
        std::vector<int> ids;
        cache->getVisibleItems(std::max(0, firstRow), std::max(0, visibleRowCount), ids);
        if (ids.empty()) return;
        std::vector<int> ancestors;
        // Climbs from the first visible item to the root, collecting the nearest parent first.
        // More ancestors than the tree has items can only come from a cycle in the parent links,
        // which would otherwise keep the loop running for ever.
        for (int pid = tree->getItem(ids.front()).getPid();;) {
            const KelTreeItem& parent = tree->getItem(pid);
            if (parent.getId() == 0 || parent.getDepth() < 0) break;
            ancestors.push_back(pid);
            pid = parent.getPid();
            if (ancestors.size() > tree->getItems().size()) break;  // a broken tree
        }
        // Their rows, found walking back from the first row.
        std::map<int, int> rowOf;
        std::vector<int> chunk;
        // Searches backwards in blocks of 256 rows and stops once each ancestor has its row: from
        // first row 600 the blocks are 344 to 599, 88 to 343 and 0 to 87. A near parent thus costs
        // one block, not a walk from the top.
        for (int end = firstRow; end > 0 && rowOf.size() < ancestors.size();) {
            const int begin = std::max(0, end - 256);
            cache->getVisibleItems(begin, end - begin, chunk);
            for (int k = static_cast<int>(chunk.size()) - 1; k >= 0; --k)
                if (std::find(ancestors.begin(), ancestors.end(), chunk[k]) != ancestors.end())
                    rowOf.emplace(chunk[k], begin + k);
            end = begin;
        }
        // Outermost ancestor first, the reverse of how they were collected, so that each finds its
        // own parent's position in lastAtDepth.
        for (auto it = ancestors.rbegin(); it != ancestors.rend(); ++it)
            if (rowOf.count(*it)) layOut(l, tree->getItem(*it), rowOf[*it]);
        for (std::size_t k = 0; k < ids.size(); ++k)
            layOut(l, tree->getItem(ids[k]), firstRow + static_cast<int>(k));
        return;
    }
    // Any other tree is walked from its first row, with i as the row number. An item whose rows
    // end above the view is counted but not laid out: with first row 10, one at row 3 with 5 rows
    // is skipped (8 < 10), while one with 9 rows is laid out at row -7 to anchor its children's
    // connectors.
    int i = 0;
    for (int id = tree->firstVisible(); id != 0 && i < last; id = tree->nextVisible(id), ++i) {
        const KelTreeItem& item = tree->getItem(id);
        if (static_cast<long long>(i) + item.countRows(true) < firstRow) continue;
        layOut(l, item, i);
    }
}

void GEventTable::layOut(Layout& l, const KelTreeItem& item, int i) {
    KelObject* obj = item.getData();
    if (!obj) return;
    std::wstring name, text;
    if (l.label) {
        name = obj->getDisplayName(l.language);
        text = name + L" " + obj->getShownWhen().format();
    }
    // The row of an undated object stays blank; the rows below do not move up, since their y comes
    // from the row number.
    if (!obj->getWhen().isDefined()) return;
    const int row = i - l.firstRow;
    // Negative for the ancestors above the view: row 7 with first row 10 and a row height of 20
    // gives -3 * 20 + 2 = -58.
    const int y = gpixel::clamp(static_cast<long long>(row) * rowHeight + 2);

    const KelObject* parentObject = l.tree->getItem(item.getPid()).getData();
    const KelUIdent parent = parentObject ? parentObject->getOid() : KelUIdent();
    // The parent has to match too, so an object shown under two parents is marked only beneath the
    // selected one.
    const bool selected = obj->getOid() == l.selected && parent == l.selectedParent;

    // A copy, so that changing the calendar leaves the object's own time alone.
    EventTime t(obj->getShownWhen());
    if (l.calendar) t.setCalendar(l.calendar, true);
    const KelTime tStart = t.getStart(l.detail);
    const double startRel = relative(tStart, l.rangeStart, l.unit, l.step);
    const double endRel = relative(t.getEnd(l.detail), l.rangeStart, l.unit, l.step);
    const double fromEnd = relative(l.rangeEnd, tStart, l.unit, l.step);
    const int spanPx = eventSpanToPixel(obj, l.unit, l.sdw, l.level);
    const int depth = item.getDepth();

    int x = 0;
    // endRel is negative when the object ends before the range, fromEnd when it starts after it.
    // Such a row gets no bar, only a position just off the left or right side for its children to
    // link to. A nested item is drawn even so, which keeps its connector.
    if ((endRel < 0 || fromEnd < 0) && !item.isNested()) {
        x = endRel < 0 ? -10 : l.width;
    } else {
        x = gpixel::scaled(startRel, l.sdw);
        const int h = rowHeight + 1;
        if (l.mode == 0) {
            const int offset = (rowHeight - 4) / 2;
            addChild(
                new GEventMarker(l.context, offset, spanPx, offset, offset, 0, selected ? 1 : 0,
                                 KelApplication::getDatabaseColourId(obj->getOid()),
                                 KelApplication::getDatabaseColourId2(obj->getOid())),
                GPoint(x, y), true);
        } else {
            // The distance back to the parent's start: a parent at 100 and a child at 160 give 60.
            // The value -1 tells the bar to draw no connector.
            const int link =
                item.isNested()
                    ? gpixel::clamp(static_cast<long long>(x) - l.lastAtDepth[depth - 1].x())
                    : -1;
            const int childRows =
                item.isExpanded() && item.hasChildren() ? item.countRows(false) : 0;
            GColor colour;
            if (l.cache) l.cache->getObjectColor(obj, colour);
            // A bar that starts within 100 pixels of the right end gets the RIGHT format: with a
            // visible width of 990, x = 900 does and x = 890 does not.
            const std::uint32_t format = static_cast<long long>(x) + 100 > l.visibleWidth
                                             ? GTextStyle::RIGHT
                                             : GTextStyle::LEFT;
            // A bar reaching in from the left has its label drawn from the
            // pane's edge, whole, as the period bars have.
            const int hidden = x < 0 && static_cast<long long>(x) + spanPx > 0 ? -x : 0;
            addChild(
                new GEventBar(l.context, h, spanPx, hidden,
                              selected ? GEventBar::SELECTED : GEventBar::PLAIN, obj->getOid(),
                              name, text, format, link, childRows, colour, GEventBar::BLACK_PEN),
                GPoint(x, y), true);
        }
        // The target of a relation; one without a time has no place.
        if (obj->getClassId() == KelClassId::RELATION) {
            // The target is drawn on the relation's own row at the target's own time, as a dotted
            // outline: the undefined colour gives it no fill.
            if (KelObject* target = obj->getLinkTarget(); target && target->getWhen().isDefined()) {
                const double rel =
                    relative(target->getWhen().getStart(l.detail), l.rangeStart, l.unit, l.step);
                addChild(
                    new GEventBar(l.context, h, eventSpanToPixel(target, l.unit, l.sdw, l.level), 0,
                                  GEventBar::RELATION_TARGET, target->getOid(), L"", L"",
                                  GTextStyle::LEFT, -1, 0, GColor(), GEventBar::DOTTED_PEN),
                    GPoint(gpixel::scaled(rel, l.sdw), y), true);
            }
        }
        // Objects matching the condition filters are added to this same row, at their own times
        // and in their own colours, without label or connectors.
        if (!l.skinFilters.empty()) {
            std::list<KelObject*> matching;
            l.tree->collectMatching(item.getId(), l.skinFilters, matching);
            for (KelObject* o : matching) {
                if (!o || !o->getWhen().isDefined()) continue;
                GColor colour;
                if (l.cache) l.cache->getObjectColor(o, colour);
                addChild(new GEventBar(l.context, h, eventSpanToPixel(o, l.unit, l.sdw, l.level), 0,
                                       GEventBar::SKIN_MATCH, o->getOid(), L"", L"",
                                       GTextStyle::LEFT, -1, 0, colour, GEventBar::BLACK_PEN),
                         GPoint(eventStartToPixel(o, l.range, l.unit, l.sdw, l.level), y), true);
            }
        }
        QyOstream& out = *QYIO::out();
        if (out.isEnabled()) {
            std::lock_guard<std::recursive_mutex> lock(QYIO::mutex());
            out << obj->getOid().toString() << " \""
                << QyXml::toNarrowString(obj->getDisplayName(l.language)) << "\" " << obj->getWhen()
                << ",posy (pixels)=" << x << ", ev min rel position (sub-div)=" << startRel
                << ", width (Lb)=" << spanPx << endl;
        }
    }
    // Recorded for rows without a bar as well, since nested children measure their connectors from
    // it.
    l.lastAtDepth[depth] = GPoint(x, y);
}
