// GEventMap: the graphic of a timeline view, a composite of the time scale
// at the top, the period bands below it and the event table below those;
// resetView builds the whole scene of a view's event cache on a device of a
// factory (a view saved as a picture).
#pragma once

#include "kel/gfx/gfont.h"
#include "kel/draw/gcontext.h"
#include "kel/draw/gobject.h"
#include "kel/time/ktime.h"

class AbstractKelCalendar;
class AbstractKelTree;
class EventTime;
class GDeviceFactory;
class GScene;
class GTimeScaleLevel;
class KelOVCache;

class GEventMap : public GComposite {
public:
    static constexpr int LABEL_FONT = 1002;

    GEventMap(const GDrawContext& context, KelOVCache* cache, AbstractKelTree* tree, int firstRow,
              int visibleRowCount, const EventTime* range, GTimeScaleLevel* level,
              KelTimeUnit subDivisionUnit, int subDivisionWidth, int width, int height,
              int timeScaleHeight, int rowHeight, int centuryBandHeight, KelTimeUnit divisionUnit,
              int subDivisionsPerDivision, bool grid, bool centuries, bool label, int* layoutMode,
              AbstractKelCalendar* calendar);

    void createResources(GScene& scene) override;
    void deleteResources(GScene& scene) override;

    int getSubDivisionWidth() const { return subDivisionWidth; }
    KelTimeUnit getSubDivisionUnit() const { return subDivisionUnit; }
    const GFont& getLabelFont() const { return labelFont; }

private:
    int subDivisionWidth;
    KelTimeUnit subDivisionUnit;
    GFont labelFont;
};

// A new scene owned by the caller, with its painter and device from the
// factory (see GScene for the order of freeing them).
GScene* resetView(const GDrawContext& context, KelOVCache* cache, GDeviceFactory* factory);
