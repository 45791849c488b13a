// Saving a full-HD scene in every image format; painting and hit-testing a
// scene of 100,000 graphic objects of which 1,000 lie in the visible area.
#include <benchmark/benchmark.h>

#include <QGuiApplication>
#include <QImage>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <random>
#include <string>

#include "device/gdcdevice.h"
#include "device/gdcpainter.h"
#include "device/gimagefile.h"
#include "kel/draw/gscene.h"
#include "../support/guiapp.h"

namespace {

// An event bar: a filled box in pass 0 and its label in pass 1.
class Bar : public GObject {
public:
    Bar(int w, int h, GColor colour, std::string label)
        : m_size(w, h), m_colour(colour), m_label(std::move(label)) {}
    // The box is given in the bar's own coordinates, from (0, 0) to its size; the place in the
    // scene comes from the point passed to addChild.
    GPoint getBounds(GPoint& tl, GPoint& br) override {
        tl = GPoint();
        br = m_size;
        return m_size;
    }
    // Pen 10 and font 1001 are fixed numbers that every bar shares, while the brush is asked for
    // with -1 and the number handed back is kept in m_brush. This has to run before paint, which
    // selects by these numbers.
    void createResources(GScene& scene) override {
        scene.createPen(GColor(0, 0, 0), 10);
        m_brush = scene.createBrush(m_colour, -1);
        scene.createFont(GFont(false, 12, 0, "DejaVu Sans"), 1001);
    }
    void paint(GScene& scene, const GPoint& origin, int pass) override {
        if (pass == 0) {
            scene.selectPen(10);
            scene.selectBrush(m_brush);
            scene.drawRectangle(origin, origin + m_size, true);
        } else {
            scene.selectFont(1001);
            // The text starts 2 pixels inside the box and gets 4 pixels less than its width, so a
            // bar 110 wide passes 106.
            scene.drawLabel(m_label.c_str(), origin + GPoint(2, 1), m_size.x() - 4);
        }
    }
    bool hitTest(const GPoint& p, int action, GHitHandler& handler) override {
        // The right and bottom edges are exclusive: a 110 x 16 bar accepts x from 0 to 109 and y
        // from 0 to 15.
        if (p.x() < 0 || p.y() < 0 || p.x() >= m_size.x() || p.y() >= m_size.y()) return false;
        handler.onHit(this, action, 0, nullptr);
        return true;
    }

private:
    GPoint m_size;
    GColor m_colour;
    int m_brush = -1;
    std::string m_label;
};

const GColor kColours[] = {GColor(200, 30, 40), GColor(20, 160, 60), GColor(40, 80, 200),
                           GColor(230, 200, 40), GColor(120, 120, 120)};

struct Stage {
    // The destructor still uses the factory to release the device. Device and scene are plain
    // owning pointers, so a Stage must not be copied.
    GBitmapDeviceFactory factory;
    GDevice* device;
    GScene* scene;
    std::vector<GPoint> visibleHits;

    // total bars of which visible lie on the 1920 x 1080 surface, the others
    // far to its right (a timeline scrolled to one period), in mixed order.
    Stage(int total, int visible) {
        ensureApp();
        GDeviceParams params;
        params.width = 1920;
        params.height = 1080;
        device = factory.createDevice(params);
        scene = new GScene(device, GPoint(), GPoint(1920, 1080), factory.createPainter(device));
        scene->setFillBackground(true);
        // The fixed seed gives the same positions in each run, which keeps results comparable.
        std::mt19937 random(7);
        // With 100,000 and 1,000 this is 100, so bars 0, 100, 200 and so on are shown. When the
        // division leaves a remainder, the second test below stops the surplus: 10 and 3 give 3,
        // and bar 9 stays hidden. A visible count above total would make it 0 and the modulo
        // invalid.
        const int every = visible > 0 ? total / visible : total + 1;
        for (int i = 0; i < total; ++i) {
            const bool shown = i % every == 0 && i / every < visible;
            // A shown bar starts at 1799 at most and is 110 wide, so it fits the 1920 pixels; the
            // others start at 4000 or beyond.
            const int x = shown ? static_cast<int>(random() % 1800)
                                : 4000 + static_cast<int>(random() % 2000000);
            const int y = static_cast<int>(random() % 1060);
            scene->addChild(new Bar(110, 16, kColours[i % 5], "Event " + std::to_string(i)),
                            GPoint(x, y), true);
            if (shown) visibleHits.push_back(GPoint(x + 5, y + 5));
        }
    }
    ~Stage() {
        scene->deleteChildren();
        factory.releaseDevice(device, 0);
        delete scene;
        delete device;
    }
};

void BM_PaintScene(benchmark::State& state) {
    Stage stage(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    for (auto _ : state)
        stage.scene->paint();
    state.counters["objects"] = static_cast<double>(state.range(0));
    state.counters["visible"] = static_cast<double>(state.range(1));
}
// Both cases show 1,000 bars, so the difference between them is the cost of the 99,000 outside the
// surface.
BENCHMARK(BM_PaintScene)->Args({1000, 1000})->Args({100000, 1000})->Unit(benchmark::kMillisecond);

void BM_HitTest(benchmark::State& state) {
    Stage stage(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    GHitCollector hits;
    std::size_t next = 0;
    const bool miss = state.range(2) != 0;
    for (auto _ : state) {
        // The miss point lies beyond every bar, since shown ones reach x 1908 and y 1074 at most.
        // Hits walk round the stored points, so successive iterations ask for different bars.
        const GPoint at =
            miss ? GPoint(1919, 1079) : stage.visibleHits[next++ % stage.visibleHits.size()];
        benchmark::DoNotOptimize(stage.scene->hitTest(at, GHIT_TOOLTIP, hits));
    }
    state.counters["objects"] = static_cast<double>(state.range(0));
}
BENCHMARK(BM_HitTest)
    ->Args({1000, 1000, 0})
    ->Args({100000, 1000, 0})
    ->Args({1000, 1000, 1})
    ->Args({100000, 1000, 1})
    ->Unit(benchmark::kMicrosecond);

void BM_SaveImage(benchmark::State& state) {
    Stage stage(2000, 2000);
    stage.scene->paint();
    const int format = static_cast<int>(state.range(0));
    // The position in this list is the format number given to saveImage, so it must keep step with
    // the range 0 to 6 registered below.
    const char* names[] = {"bmp", "gif", "jpg", "png", "tif", "wmf", "emf"};
    const std::string path =
        (std::filesystem::temp_directory_path() / ("draw_bench." + std::string(names[format])))
            .string();
    for (auto _ : state)
        stage.scene->saveImage(path.c_str(), format);
    // Taken from the file the last iteration left, hence before the removal.
    state.counters["bytes"] = static_cast<double>(std::filesystem::file_size(path));
    state.SetLabel(names[format]);
    std::filesystem::remove(path);
}
BENCHMARK(BM_SaveImage)->DenseRange(0, 6)->Unit(benchmark::kMillisecond);

}  // namespace
