// A geographic file of one line of 1,000,000 points, as the location
// browser meets it: read, drawn on a full-HD map with the whole line in view
// and written back. Beside it in the same run: a plain read of the file's
// bytes and a bare SAX pass of the XML library over it. CPU time of each
// step and the peak resident set from the start of the step.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include <malloc.h>
#include <time.h>
#include <unistd.h>

#include "device/gdcdevice.h"
#include "device/gdcpainter.h"
#include "kel/draw/gismap.h"
#include "kel/draw/gscene.h"
#include "kel/gis/gisdb.h"
#include "kel/gis/gisxml.h"
#include "qycore/qyxml.h"
#include "../support/barepass.h"
#include "../support/guiapp.h"
#include "../support/peak.h"

namespace {

double cpuMs() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

std::string tempPath() {
    char tmpl[] = "/tmp/gisline_bench_XXXXXX";
    const int fd = mkstemp(tmpl);
    if (fd >= 0) close(fd);
    return tmpl;
}

// Removed at the end of the process: the file is some 50 MB.
struct MadeFile {
    std::string path;
    ~MadeFile() {
        if (!path.empty()) std::remove(path.c_str());
    }
};

// One line string of n points winding over France, written once.
const std::string& lineFile(long n) {
    static MadeFile made;
    std::string& path = made.path;
    if (path.empty()) {
        GISDbInstance gis;
        auto* line = new GISString();
        line->setId(1);
        for (long i = 0; i < n; ++i)
            line->addPoint(GISPoint(43.0 + 8.0 * double(i) / double(n) + (i % 7) * 1.3e-4,
                                    -4.0 + 12.0 * double(i % 1000) / 1000.0 + i * 1e-9));
        gis.addObject(line);
        gis.setLastId(2);
        path = tempPath();
        if (!GISWriteFile(gis, path)) {
            std::remove(path.c_str());
            path.clear();
        }
    }
    return path;
}

void BM_LineReadDrawWrite(benchmark::State& state) {
    ensureApp();
    QyXml::initialize();
    const std::string& path = lineFile(state.range(0));
    if (path.empty()) {
        state.SkipWithError("writing the file failed");
        return;
    }
    const std::string out = tempPath();
    double plain = 0, sax = 0, read = 0, draw = 0, write = 0, peak = 0, base = 0, top = 0;
    for (auto _ : state) {
        double start = cpuMs();
        {
            std::ifstream in(path, std::ios::binary);
            const std::string bytes((std::istreambuf_iterator<char>(in)),
                                    std::istreambuf_iterator<char>());
            benchmark::DoNotOptimize(bytes.data());
        }
        plain += cpuMs() - start;
        start = cpuMs();
        benchBareSaxPass(path);
        sax += cpuMs() - start;

        // What earlier steps freed goes back to the system first, so that
        // the rise is this step's own.
        malloc_trim(0);
        base = residentMB();
        resetPeakResident();
        start = cpuMs();
        auto gis = std::make_unique<GISDbInstance>();
        if (!gis->read(path)) state.SkipWithError("read failed");
        const double afterRead = cpuMs();
        GBitmapDeviceFactory factory;
        GDeviceParams params;
        params.width = 1920;
        params.height = 1080;
        GDevice* device = factory.createDevice(params);
        GPainter* painter = factory.createPainter(device);
        {
            GScene scene(device, GPoint(), GPoint(1920, 1080), painter);
            scene.setFillBackground(true);
            GISMapDrawable map(&gis->getContainer(), GISBounds(), GISPoint(47, 2), GPoint(960, 540),
                               GISPoint(1, 1), 100, false, false);
            scene.addChild(&map, GPoint(), false);
            scene.paint();
            scene.removeChild(&map);
            scene.setPainter(nullptr);
        }
        factory.releaseDevice(factory.deletePainter(painter), 0);
        delete device;
        const double afterDraw = cpuMs();
        if (!GISWriteFile(*gis, out)) state.SkipWithError("write failed");
        const double took = cpuMs() - start;
        peak = std::max(peak, peakResidentMB() - base);
        top = std::max(top, peakResidentMB());
        read += afterRead - start;
        draw += afterDraw - afterRead;
        write += cpuMs() - afterDraw;
        state.SetIterationTime(took / 1e3);
        gis.reset();
    }
    const auto runs = double(state.iterations());
    state.counters["plain_read_ms"] = plain / runs;
    state.counters["sax_ms"] = sax / runs;
    state.counters["read_ms"] = read / runs;
    state.counters["draw_ms"] = draw / runs;
    state.counters["write_ms"] = write / runs;
    state.counters["peak_rise_MB"] = peak;
    state.counters["peak_MB"] = top;
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    state.counters["MB"] = double(in.tellg()) / 1e6;
    std::remove(out.c_str());
}
BENCHMARK(BM_LineReadDrawWrite)
    ->Arg(1000000)
    ->Iterations(2)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
