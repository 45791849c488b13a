// Cost of one trace scope (entry and exit line) with the trace stream off,
// on into a null sink, and on into a file.
#include "qycore/qyio.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <fstream>
#include <iostream>
#include <ostream>
#include <streambuf>
#include <string>
#include <unistd.h>

namespace {

// Swallows everything: measures the formatting, not the disk.
class NullBuf : public std::streambuf {
protected:
    int_type overflow(int_type c) override { return traits_type::not_eof(c); }
    std::streamsize xsputn(const char*, std::streamsize n) override { return n; }
};

void scope(benchmark::State& state) {
    for (auto _ : state) {
        QyTraceScope t("KelApplication::openDatabase", __FILE__, __LINE__, 20);
        benchmark::ClobberMemory();
    }
}

void BM_TraceScopeOff(benchmark::State& state) {
    QYIO::close();
    QYIO::init(true, true, "", "", "", false);  // off, as without allLevels
    scope(state);
    QYIO::close();
}

void BM_TraceScopeSilenced(benchmark::State& state) {
    QYIO::close();
    QYIO::init(true, true, "", "", "", true);
    QYIO::out()->setThreshold(levelFromName("WARNING"));
    scope(state);
    QYIO::close();
}

void BM_TraceScopeNullSink(benchmark::State& state) {
    NullBuf buf;
    std::ostream sink(&buf);
    QYIO::close();
    QYIO::init(true, true, "", "", "", true);
    QYIO::out()->bind(&sink);
    scope(state);
    QYIO::out()->bind(&std::cout);
    QYIO::close();
}

void BM_TraceScopeFile(benchmark::State& state) {
    char dir[] = "/tmp/tracebenchXXXXXX";
    if (!mkdtemp(dir)) {
        state.SkipWithError("mkdtemp failed");
        return;
    }
    const std::string name = std::string(dir) + "/debug.trc";
    QYIO::close();
    QYIO::init(false, true, name, "", std::string(dir) + "/zo-rak.log", true);
    scope(state);
    QYIO::close();
    std::remove(name.c_str());
    std::remove((std::string(dir) + "/zo-rak.log").c_str());
    rmdir(dir);
}

void BM_TraceScopeFileThreads(benchmark::State& state) {
    static std::string dirName;
    if (state.thread_index() == 0) {
        char dir[] = "/tmp/tracebenchXXXXXX";
        dirName = mkdtemp(dir) ? dir : "/tmp";
        QYIO::close();
        QYIO::init(false, true, dirName + "/debug.trc", "", dirName + "/zo-rak.log", true);
    }
    scope(state);
    if (state.thread_index() == 0) {
        QYIO::close();
        std::remove((dirName + "/debug.trc").c_str());
        std::remove((dirName + "/zo-rak.log").c_str());
        rmdir(dirName.c_str());
    }
}

}  // namespace

BENCHMARK(BM_TraceScopeOff);
BENCHMARK(BM_TraceScopeSilenced);
BENCHMARK(BM_TraceScopeNullSink);
BENCHMARK(BM_TraceScopeFile);
BENCHMARK(BM_TraceScopeFileThreads)->Threads(4)->UseRealTime();
