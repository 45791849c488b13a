// The EXIF reader over a picture whose EXIF segment stands behind 300,000
// empty segments (1.8 MB), beside a plain read of the same file in the same
// run: a reader that goes to the file per segment costs seconds there.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <time.h>
#include <unistd.h>

#include "kel/io/exif.h"

namespace {

double cpuMs() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

void put16(std::string& out, unsigned v) {
    out.push_back(char(v >> 8));
    out.push_back(char(v));
}

// SOI, the empty segments (marker, length 4, two bytes), an APP1 segment
// with a big-endian IFD0 of a make and a date, and the image data.
std::string makePicture(long segments) {
    std::string out("\xFF\xD8", 2);
    for (long i = 0; i < segments; ++i)
        out.append("\xFF\xE3\x00\x04\x00\x00", 6);
    std::string tiff("MM\x00\x2A\x00\x00\x00\x08", 8);
    put16(tiff, 2);
    const std::string make("Camera", 7);
    const std::string date("2021:07:14 09:30:00", 20);
    const unsigned data = 8 + 2 + 2 * 12 + 4;
    auto entry = [&](unsigned tag, unsigned count, unsigned offset) {
        put16(tiff, tag);
        put16(tiff, 2);
        put16(tiff, count >> 16);
        put16(tiff, count & 0xFFFF);
        put16(tiff, offset >> 16);
        put16(tiff, offset & 0xFFFF);
    };
    entry(271, unsigned(make.size()), data);
    entry(306, unsigned(date.size()), data + unsigned(make.size()));
    tiff.append(4, '\0');
    tiff += make + date;
    out.append("\xFF\xE1", 2);
    put16(out, unsigned(tiff.size() + 8));
    out.append("Exif\0\0", 6);
    out += tiff;
    out.append("\xFF\xDA\x00\x02\xFF\xD9", 6);
    return out;
}

// The picture of the present size; the one before and the last are removed.
struct Picture {
    std::string path;
    long segments = -1;
    ~Picture() { drop(); }
    void drop() {
        if (!path.empty()) std::remove(path.c_str());
        path.clear();
    }
};

const std::string& picture(long segments) {
    static Picture made;
    if (made.segments != segments) {
        made.drop();
        char tmpl[] = "/tmp/exif_bench_XXXXXX";
        const int fd = mkstemp(tmpl);
        if (fd >= 0) close(fd);
        made.path = tmpl;
        std::ofstream(made.path, std::ios::binary) << makePicture(segments);
        made.segments = segments;
    }
    return made.path;
}

void BM_ReadExifBehindSegments(benchmark::State& state) {
    const std::string& path = picture(state.range(0));
    KelExifReader::freeTagNames();
    KelExifReader::loadTagNames(std::string(KEL_DATA_HOME) + "/config/exif-tags.cfg");
    double plain = 0, exif = 0;
    for (auto _ : state) {
        double start = cpuMs();
        std::ifstream in(path, std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(in)),
                                std::istreambuf_iterator<char>());
        benchmark::DoNotOptimize(bytes.data());
        plain += cpuMs() - start;
        start = cpuMs();
        KelExifReader reader(path);
        const double took = cpuMs() - start;
        exif += took;
        state.SetIterationTime(took / 1e3);
        if (reader.getTag("DateTime").getText() != "2021:07:14 09:30:00")
            state.SkipWithError("the date was not read");
    }
    const auto runs = double(state.iterations());
    state.counters["plain_read_ms"] = plain / runs;
    state.counters["exif_ms"] = exif / runs;
    state.counters["exif_vs_plain"] = exif / plain;
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    state.counters["MB"] = double(in.tellg()) / 1e6;
}
BENCHMARK(BM_ReadExifBehindSegments)
    ->Arg(30000)
    ->Arg(300000)
    ->Iterations(3)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
