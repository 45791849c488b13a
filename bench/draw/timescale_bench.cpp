// Painting the time scale band of a full-HD timeline into a QImage through the
// Qt painter, at each of the twelve levels, with the centuries band and grid.
#include <benchmark/benchmark.h>

#include <QGuiApplication>

#include <string>

#include "device/gdcdevice.h"
#include "kel/draw/gscene.h"
#include "kel/draw/gtimesc.h"
#include "kel/time/kgcal.h"
#include "kel/time/tslevel.h"
#include "../support/guiapp.h"
#include "../support/nullpainter.h"

namespace {

// The table holds functions, not levels, so only the requested level is fetched. The index must
// lie in 0 to 11.
GTimeScaleLevel* levelAt(int i) {
    GTimeScaleLevel* (*const levels[])() = {
        GTimeScaleLevel::secondLevel, GTimeScaleLevel::quarterMinuteLevel,
        GTimeScaleLevel::minuteLevel, GTimeScaleLevel::quarterHourLevel,
        GTimeScaleLevel::hourLevel,   GTimeScaleLevel::fourHourLevel,
        GTimeScaleLevel::dayLevel,    GTimeScaleLevel::tenDayLevel,
        GTimeScaleLevel::monthLevel,  GTimeScaleLevel::yearLevel,
        GTimeScaleLevel::decadeLevel, GTimeScaleLevel::centuryLevel};
    return levels[i]();
}

// Same order as the table in levelAt, as one index serves both.
const char* const kNames[] = {"second", "quarter-minute", "minute", "quarter-hour",
                              "hour",   "four-hours",     "day",    "ten-days",
                              "month",  "year",           "decade", "century"};

void BM_PaintTimeScale(benchmark::State& state) {
    ensureApp();
    GTimeScaleLevel* level = levelAt(static_cast<int>(state.range(0)));
    // The narrowest sub-division the level allows puts the most ticks on the band, which makes
    // this the dense case for each level.
    const int sf = level->getMinSubDivisionWidth();
    const int per = level->getSubDivisionsPerDivision();
    GBitmapDeviceFactory factory;
    GDeviceParams params;
    params.width = 1920;
    params.height = 1080;
    GDevice* device = factory.createDevice(params);
    // 0: the Qt painter, centuries band, grid and view background; 1: the Qt
    // painter, the axis alone; 2: no drawing at all.
    const int mode = static_cast<int>(state.range(1));
    // With the null painter the scene still runs its whole paint pass, so mode 2 shows what the
    // computing costs without the drawing.
    GScene* scene = new GScene(device, GPoint(), GPoint(1920, 1080),
                               mode == 2 ? new NullPainter : factory.createPainter(device));
    scene->setFillBackground(mode == 0);
    // The centuries band needs extra height, 50 against 30. The width of a division follows from
    // its parts, per * sf.
    auto* band = new GTimeScale(mode == 0 ? 50 : 30, 1920, per * sf, 20, per, 1080,
                                GColor(255, 204, 102), mode == 0, mode == 0, level,
                                level->getDivisionUnit(), GFont(false, 12, 0, "DejaVu Sans"));
    AbstractKelCalendar* cal = KelGregorianCalendar::getInstance();
    const KelTime first(1995, std::uint32_t(secondsOfYear(1995, 5, 12, 14, 37, 27, cal)),
                        KelDateType::DATE_TIME, KelTimeModifier::NONE, cal);
    // Rounded down to the start of a sub-division, so the band begins on a boundary: with months
    // as the unit, the 12th becomes the 1st.
    band->setFirstVisibleDate(first.getStartOf(level->getSubDivisionUnit()));
    scene->addChild(band, GPoint(), true);
    for (auto _ : state)
        scene->paint();
    const char* const modes[] = {" qt, grid, centuries, background", " qt, axis only",
                                 " no drawing"};
    state.SetLabel(std::string(kNames[state.range(0)]) + modes[mode]);
    state.counters["sf"] = sf;
    // Divided as a floating-point number to keep the fraction; a factor of 7 would give about
    // 274.3.
    state.counters["ticks"] = 1920.0 / sf;
    // Children go first, then the device is released, and the scene is deleted before the device
    // it was built on.
    scene->deleteChildren();
    factory.releaseDevice(device, 0);
    delete scene;
    delete device;
}
BENCHMARK(BM_PaintTimeScale)
    ->ArgsProduct({benchmark::CreateDenseRange(0, 11, 1), {0, 1, 2}})
    ->Unit(benchmark::kMicrosecond);

}  // namespace
