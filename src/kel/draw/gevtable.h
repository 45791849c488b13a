// GEventTable: the rows of a timeline view, one per visible tree item, each
// with a bar at the position and width of the object's time; and the two
// conversions of times into pixels that the table and the period bands share.
#pragma once

#include <map>

#include "kel/draw/gcontext.h"
#include "kel/draw/gobject.h"
#include "kel/time/ktime.h"

class AbstractKelCalendar;
class AbstractKelTree;
class EventTime;
class GTimeScaleLevel;
class KelObject;
class KelOVCache;
class KelTreeItem;

// The object's length in pixels, at least 4.
int eventSpanToPixel(const KelObject* object, KelTimeUnit unit, int sdw, GTimeScaleLevel* level);
// The object's start relative to the visible range's start, negative before it.
int eventStartToPixel(const KelObject* object, const EventTime* range, KelTimeUnit unit, int sdw,
                      GTimeScaleLevel* level);

class GEventTable : public GComposite {
public:
    // A tree that is the cache's own is walked through the cache's row
    // index, so that only the visible rows (and the ancestors of the first
    // one, for its connector) cost anything. The names are in the context's
    // language; the bar of its selection is drawn selected.
    GEventTable(const GDrawContext& context, KelOVCache* cache, AbstractKelTree* tree, int firstRow,
                int visibleRowCount, const EventTime* range, GTimeScaleLevel* level,
                KelTimeUnit subDivisionUnit, int sdw, int rowHeight, int width, int* layoutMode,
                bool label, AbstractKelCalendar* calendar);

    int getRowHeight() const { return rowHeight; }

private:
    struct Layout;
    void layOut(Layout& layout, const KelTreeItem& item, int i);

    int rowHeight;
};
