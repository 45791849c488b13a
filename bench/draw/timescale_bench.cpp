// Painting the time scale band of a full-HD timeline into a QImage through the
// Qt painter, at each of the twelve levels, with the centuries band and grid.
#include <benchmark/benchmark.h>

#include <QGuiApplication>

#include "device/gdcdevice.h"
#include "kel/draw/gscene.h"
#include "kel/draw/gtimesc.h"
#include "kel/time/kgcal.h"
#include "kel/time/tslevel.h"

namespace {

void ensureApp() {
    static QGuiApplication* app = [] {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        static int argc = 1;
        static char name[] = "timescale_bench";
        static char* argv[] = {name, nullptr};
        return new QGuiApplication(argc, argv);
    }();
    (void)app;
}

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

const char* const kNames[] = {"second", "quarter-minute", "minute", "quarter-hour",
                              "hour",   "four-hours",     "day",    "ten-days",
                              "month",  "year",           "decade", "century"};

void BM_PaintTimeScale(benchmark::State& state) {
    ensureApp();
    GTimeScaleLevel* level = levelAt(static_cast<int>(state.range(0)));
    const int sf = level->getMinSubDivisionWidth();
    const int per = level->getSubDivisionsPerDivision();
    GBitmapDeviceFactory factory;
    GDeviceParams params;
    params.width = 1920;
    params.height = 1080;
    GDevice* device = factory.createDevice(params);
    GScene* scene = new GScene(device, GPoint(), GPoint(1920, 1080), factory.createPainter(device));
    scene->setFillBackground(true);
    auto* band =
        new GTimeScale(50, 1920, per * sf, 20, per, 1080, GColor(255, 204, 102), true, true, level,
                       level->getDivisionUnit(), GFont(false, 12, 0, "DejaVu Sans"));
    AbstractKelCalendar* cal = KelGregorianCalendar::getInstance();
    const KelTime first(1995, std::uint32_t(secondsOfYear(1995, 5, 12, 14, 37, 27, cal)),
                        KelDateType::DATE_TIME, KelTimeModifier::NONE, cal);
    band->setFirstVisibleDate(first.getStartOf(level->getSubDivisionUnit()));
    scene->addChild(band, GPoint(), true);
    for (auto _ : state)
        scene->paint();
    state.SetLabel(kNames[state.range(0)]);
    state.counters["sf"] = sf;
    state.counters["ticks"] = 1920.0 / sf;
    scene->deleteChildren();
    factory.releaseDevice(device, 0);
    delete scene;
    delete device;
}
BENCHMARK(BM_PaintTimeScale)->DenseRange(0, 11)->Unit(benchmark::kMicrosecond);

}  // namespace
