// GPeriodList and GPeriodBand: the periods of a view (reigns, wars, epochs)
// as lanes between the time scale and the event table; each period goes
// into the first lane where it overlaps no other, and with "cperiod" the
// objects it refers to get a second row below it.
#pragma once

#include <list>

#include "kel/draw/gcontext.h"
#include "kel/draw/gobject.h"
#include "kel/time/eventtime.h"

class KelObject;
class KelOVCache;

class GPeriodBand : public GComposite {
public:
    explicit GPeriodBand(int rowHeight) : rowHeight(rowHeight) {}

    const EventTime& getTimeRange() const { return timeRange; }
    int getHeight() const { return rows * rowHeight; }
    int getRows() const { return rows; }
    const std::list<KelObject*>& getPeriods() const { return periods; }
    // A null period or one without identity is ignored. The context names
    // the bars and finds the objects the period refers to.
    void addPeriod(const GDrawContext& context, KelObject* period, KelOVCache* cache,
                   const EventTime* range);

private:
    std::list<KelObject*> periods;
    EventTime timeRange;
    int rowHeight;
    int rows = 1;
};

class GPeriodList : public GComposite {
public:
    GPeriodList(const GDrawContext& context, KelOVCache* cache, const EventTime* range);
    // The list owns its lanes as children; the list only points to them.
    ~GPeriodList() override = default;

    int getHeight() const;
    const std::list<GPeriodBand*>& getBands() const { return bands; }

private:
    std::list<GPeriodBand*> bands;
};
