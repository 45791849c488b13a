#include "kel3/timeline/viewanchor.h"

#include <algorithm>
#include <cmath>
#include <map>

#include "kel/model/kapp.h"
#include "kel/model/kobject.h"
#include "kel/model/ktree.h"
#include "kel/model/ovcache.h"
#include "kel/time/eventtime.h"
#include "kel/time/tslevel.h"
#include "kel3/common/modelaccess.h"

namespace {

// The pane's scale as the drawing takes it: units, step and pixels.
struct Scale {
    KelTimeUnit unit = KelTimeUnit::YEAR;
    KelTimeUnit detail = KelTimeUnit::DAY;
    int step = 1;
    int perDivision = 1;  // detail units in one sub-division
    double sf = 1;
    int width = 0;
    KelTime first;

    explicit Scale(const KelOVCache& cache) {
        const GTimeScaleLevel* level = cache.getTimeScaleLevel();
        unit = cache.getSubDivisionUnit();
        detail = level ? level->getDetailUnit() : unit;
        step = level ? std::max(1, level->getSubDivisionStep()) : 1;
        perDivision = level ? std::max(1, level->getDetailPerSubDivision()) : 1;
        sf = std::max(1, cache.getScaleFactor());
        width = std::max(0, cache.getWindowWidth());
        cache.getFirstDate(first);
    }
    bool usable() const { return width > 0 && first.isDefined(); }
    // Pixels from the left edge, as the event bars are placed.
    double xOf(const KelTime& date) const { return date.difference(first, unit) / step * sf; }
    // The date at a pixel: whole sub-divisions, then the rest in the detail unit.
    KelTime at(double px) const {
        KelTime date(first);
        const double subs = px / sf;
        const double whole = std::floor(subs);
        date.add(unit, static_cast<int>(whole) * step, true);
        date.add(detail, static_cast<int>((subs - whole) * perDivision * step), true);
        return date;
    }
    KelTime last() const { return at(width); }
};

bool intersects(const KelTime& s, const KelTime& e, const KelTime& from, const KelTime& to) {
    return !(e < from) && !(to < s);
}

enum Side { NEAREST, AT_OR_RIGHT, AT_OR_LEFT };

// The first date that puts the date at the pixel, to the new unit's step:
// as near as it can, or never left or right of it.
void place(KelOVCache& cache, const KelTime& date, double x, Side side = NEAREST) {
    const Scale now(cache);
    if (!date.isDefined()) return;
    // Rounded and counted in the view's calendar, as the first date is.
    KelTime in(date);
    in.setCalendar(cache.getCalendar(), true);
    KelTime start(in);
    start.round(now.unit, true, true);
    // The date's offset inside its unit stays with it.
    const double inUnit = in.difference(start, now.unit);
    double units = x / now.sf * now.step - (std::isfinite(inUnit) ? inUnit : 0);
    units = std::clamp(units, -1.0e9, 1.0e9);
    const double k = side == AT_OR_RIGHT  ? std::ceil(units)
                     : side == AT_OR_LEFT ? std::floor(units)
                                          : std::round(units);
    KelTime first(in);
    first.add(now.unit, -static_cast<int>(k), true);
    if (first.isDefined()) cache.updateFirstDate(first);
}

// The view as the last change left it, with what that change kept.
struct Kept {
    KelViewAnchor anchor;
    const KelOVCache* cache = nullptr;
    KelTime first;
    KelTimeUnit unit = KelTimeUnit::YEAR;
    int sf = 0;
    int width = 0;
    KelUIdent selected;
};

std::map<KelViewKey, Kept>& keptByView() {
    static std::map<KelViewKey, Kept> kept;
    return kept;
}

bool unchanged(const KelWindowContext& context, const Kept& kept, const KelOVCache& cache) {
    KelTime first;
    cache.getFirstDate(first);
    return &cache == kept.cache && first == kept.first && cache.getSubDivisionUnit() == kept.unit &&
           cache.getScaleFactor() == kept.sf && cache.getWindowWidth() == kept.width &&
           context.model().getSelectedObject() == kept.selected;
}

}  // namespace

void KelViewAnchor::keepThrough(const KelWindowContext& context, KelOVCache& cache,
                                const std::function<void()>& change) {
    auto& kept = keptByView();
    const KelViewKey key = cache.getViewKey();
    const auto last = kept.find(key);
    const KelViewAnchor anchor = last != kept.end() && unchanged(context, last->second, cache)
                                     ? last->second.anchor
                                     : capture(context, cache);
    change();
    anchor.restore(cache);
    Kept now;
    now.anchor = anchor;
    now.cache = &cache;
    cache.getFirstDate(now.first);
    now.unit = cache.getSubDivisionUnit();
    now.sf = cache.getScaleFactor();
    now.width = cache.getWindowWidth();
    now.selected = context.model().getSelectedObject();
    kept[key] = now;
}

KelViewAnchor KelViewAnchor::capture(const KelWindowContext& context, const KelOVCache& cache) {
    KelViewAnchor anchor;
    const Scale was(cache);
    if (!was.usable()) return anchor;
    const KelTime last = was.last();
    KelApplication& model = context.model();
    const KelEventTree* tree = cache.getTree();

    // The selected object, when this view shows it and it is in view.
    const KelUIdent selected = model.getSelectedObject();
    if (selected.isSet() && tree && tree->findItemId(selected) != 0) {
        if (const KelObject* object = model.getDatabases().getObject(selected)) {
            const EventTime when = object->getWhen();
            if (when.isDefined()) {
                const KelTime s = when.getStart(was.detail);
                const KelTime e = object->getShownWhen().getEnd(was.detail);
                if (s.isDefined() && e.isDefined() && intersects(s, e, was.first, last)) {
                    anchor.kind = SELECTED;
                    // Its start, also a little before the edge (the first
                    // date starts a unit); else the edge, which it covers.
                    anchor.date = was.xOf(s) < -was.sf ? was.first : s;
                    anchor.x = was.xOf(anchor.date);
                    return anchor;
                }
            }
        }
    }

    // The middle of the pane, the fallback and the first try for events.
    anchor.kind = MIDDLE;
    anchor.x = was.width / 2.0;
    anchor.date = was.at(anchor.x);

    // The rows on the screen whose time is in view, from the cache's index
    // of the display order: what the pane shows, not every row.
    if (tree) {
        std::vector<int> items;
        cache.getVisibleItems(std::max(0, cache.getFirstRow()),
                              std::max(0, cache.getVisibleRowCount()), items);
        for (const int item : items) {
            const KelObject* object = tree->getItem(item).getData();
            if (!object) continue;
            const EventTime when = object->getShownWhen();
            if (!when.isDefined()) continue;
            KelTime s = object->getWhen().getStart(was.detail);
            KelTime e = when.getEnd(was.detail);
            if (!s.isDefined() || !e.isDefined() || !intersects(s, e, was.first, last)) continue;
            if (s < was.first) s = was.first;
            if (last < e) e = last;
            anchor.inView.push_back({s, e});
        }
    }
    if (!anchor.inView.empty()) anchor.kind = EVENTS;
    return anchor;
}

void KelViewAnchor::restore(KelOVCache& cache) const {
    if (kind == NOTHING) return;
    if (kind == SELECTED) {
        // Never a little off the edge it is near.
        place(cache, date, x, x <= Scale(cache).width / 2.0 ? AT_OR_RIGHT : AT_OR_LEFT);
        return;
    }
    place(cache, date, x);
    if (kind != EVENTS) return;
    const Scale now(cache);
    if (!now.usable()) return;
    // All of them in view when they fit, else the one nearest the middle.
    const Span* leftmost = nullptr;
    const Span* rightmost = nullptr;
    double low = 0, high = 0;
    bool anyShown = false;
    const KelTime last = now.last();
    for (const Span& span : inView) {
        const double a = now.xOf(span.start), b = now.xOf(span.end);
        if (!std::isfinite(a) || !std::isfinite(b)) continue;
        if (!leftmost || a < low) {
            leftmost = &span;
            low = a;
        }
        if (!rightmost || b > high) {
            rightmost = &span;
            high = b;
        }
        anyShown = anyShown || intersects(span.start, span.end, now.first, last);
    }
    if (!leftmost) return;
    if (high - low <= now.width) {
        if (low < 0)
            place(cache, leftmost->start, 0, AT_OR_RIGHT);
        else if (high > now.width)
            place(cache, rightmost->end, now.width, AT_OR_LEFT);
        return;
    }
    if (anyShown) return;
    // Zoomed in between them: the nearest end comes to the middle.
    const double middle = now.width / 2.0;
    const KelTime* best = nullptr;
    double distance = 0;
    for (const Span& span : inView) {
        for (const KelTime* end : {&span.start, &span.end}) {
            const double px = now.xOf(*end);
            if (std::isfinite(px) && (!best || std::abs(px - middle) < distance)) {
                distance = std::abs(px - middle);
                best = end;
            }
        }
    }
    if (best) place(cache, *best, middle);
}
