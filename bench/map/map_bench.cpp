// Painting the location browser's map of 1,000,000 vertices on a full-HD
// bitmap at three zoom levels: the whole world, a region and a town.
#include <benchmark/benchmark.h>

#include <QGuiApplication>

#include <cmath>
#include <memory>
#include <random>
#include <string>

#include "device/gdcdevice.h"
#include "device/gdcpainter.h"
#include "kel/draw/gscene.h"
#include "kel/gis/gisdb.h"
#include "kel/draw/gismap.h"
#include "../support/guiapp.h"
#include "../support/nullpainter.h"

namespace {

constexpr int kStringPoints = 100;
constexpr int kPlaces = 10000;
constexpr int kRoads = 5000;   // line strings, level 3 and 4
constexpr int kRings = 2900;   // closed chains, level 1
constexpr int kRivers = 2000;  // open chains, level 2
constexpr int kPerArea = 10;   // shapes of one location's area

// A geographic database of 1,000,000 vertices spread over the inhabited
// latitudes, and the browser's container of the areas that refer to them.
struct World {
    GISDbInstance gis;
    GISContainer shown;
    std::size_t vertices = 0;

    World() {
        std::mt19937 random(11);
        std::uniform_real_distribution<double> lat(-60, 70), lon(-180, 180), step(-0.02, 0.02);
        std::uint32_t nextId = 1, nextArea = 1;
        GISManifold* area = nullptr;
        int inArea = 0, areaLevel = -2;
        auto place = [&](GISObject* shape, int level) {
            shape->setId(nextId++);
            gis.addObject(shape);
            if (!area || inArea == kPerArea || areaLevel != level) {
                area = &gis.getManifold(nextArea);
                area->setId(nextArea++);
                area->setLevel(level);
                shown.add(area, false);
                inArea = 0;
                areaLevel = level;
            }
            area->add(shape, false);
            ++inArea;
        };
        auto walk = [&](GISString& s) {
            GISPoint p(lat(random), lon(random));
            for (int i = 0; i < kStringPoints; ++i) {
                s.addPoint(p);
                p = GISPoint(p.latitude() + step(random), p.longitude() + step(random));
            }
            vertices += kStringPoints;
        };
        for (int i = 0; i < kRoads; ++i) {
            auto* s = new GISString;
            walk(*s);
            place(s, i % 2 ? 4 : 3);
        }
        for (int i = 0; i < kRings + kRivers; ++i) {
            auto* s = new GISString;
            s->setId(nextId++);
            if (i < kRings) {
                // A ring of 99 points about a centre, closed by the 100th.
                const GISPoint c(lat(random), lon(random));
                const double r = 0.05 + 0.3 * std::abs(step(random)) / 0.02;
                for (int k = 0; k < kStringPoints - 1; ++k) {
                    const double a = 2 * M_PI * k / (kStringPoints - 1);
                    s->addPoint(
                        GISPoint(c.latitude() + r * std::sin(a), c.longitude() + r * std::cos(a)));
                }
                s->addPoint(s->getPoints().front());
                vertices += kStringPoints;
            } else {
                walk(*s);
            }
            gis.addObject(s);
            auto* chain = new GISChain;
            chain->add(s, false);
            chain->setLevel(i < kRings ? i % 14 : -1);
            place(chain, i < kRings ? 1 : 2);
        }
        for (int i = 0; i < kPlaces; ++i) {
            auto* town = new GISNodeLabel(GISPoint(lat(random), lon(random)), 5);
            town->setLabel(L"Place " + std::to_wstring(i));
            place(town, 5);
            ++vertices;
        }
    }
};

World& world() {
    static World w;
    return w;
}

// range(0): pixels per degree; range(1): 1 through the Qt painter on a
// 1920 x 1080 bitmap, 0 through a painter that draws nothing.
void BM_PaintMap(benchmark::State& state) {
    ensureApp();
    World& w = world();
    const int scale = static_cast<int>(state.range(0));
    const bool qt = state.range(1) != 0;
    GBitmapDeviceFactory factory;
    GDeviceParams params;
    params.width = 1920;
    params.height = 1080;
    GDevice* device = factory.createDevice(params);
    NullPainter* null = qt ? nullptr : new NullPainter;
    GPainter* painter = qt ? factory.createPainter(device) : null;
    auto scene = std::make_unique<GScene>(device, GPoint(), GPoint(1920, 1080), painter);
    scene->setFillBackground(true);
    // Centred on western Europe.
    GISMapDrawable map(&w.shown, GISBounds(), GISPoint(46, 5), GPoint(960, 540), GISPoint(1, 1),
                       scale, false, false);
    scene->addChild(&map, GPoint(), false);
    for (auto _ : state)
        scene->paint();
    state.counters["vertices"] = static_cast<double>(w.vertices);
    state.counters["scale"] = scale;
    scene->deleteChildren();
    if (qt) {
        scene->setPainter(nullptr);
        factory.releaseDevice(factory.deletePainter(painter), 0);
    }
    scene.reset();
    delete device;
}
BENCHMARK(BM_PaintMap)
    ->ArgNames({"scale", "qt"})
    ->Args({5, 1})
    ->Args({50, 1})
    ->Args({1000, 1})
    ->Args({5, 0})
    ->Args({50, 0})
    ->Args({1000, 0})
    ->Unit(benchmark::kMillisecond);

}  // namespace
