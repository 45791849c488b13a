// A workspace file naming 1,000, 10,000 and 100,000 databases, all listed as
// unloaded, read and activated as the window application's workspace
// opening does it (the model's side of its callback), beside the reading
// of the file alone.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <string>

#include "kel/model/dbgroup.h"
#include "kel/model/guictx.h"
#include "kel/model/kapp.h"
#include "kel/model/workspace.h"
#include "qycore/qyio.h"

#include "../support/quiet.h"

namespace {

void quiet() {
    static const bool done = [] {
        for (QyOstream* s : {QYIO::out(), QYIO::err(), QYIO::log()}) {
            s->bind(nullptr);
            s->disable();
        }
        static QuietMessenger messenger;
        KelMessenger::setInstance(&messenger);
        return true;
    }();
    (void)done;
}

// Files made once per size and removed at the end of the process.
struct Files {
    std::string dir;
    std::map<int, std::string> paths;
    Files() {
        char tmpl[] = "/tmp/kelwsbenchXXXXXX";
        if (!mkdtemp(tmpl)) std::abort();
        dir = tmpl;
    }
    ~Files() {
        for (const auto& [n, path] : paths)
            std::remove(path.c_str());
        ::rmdir(dir.c_str());
    }
    const std::string& get(int n) {
        auto it = paths.find(n);
        if (it != paths.end()) return it->second;
        const std::string path = dir + "/ws" + std::to_string(n) + ".zrw";
        std::ofstream out(path);
        out << "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"no\" ?>\n"
            << "<workspace version=\"1.0\">\n  <databases>\n";
        for (int i = 1; i <= n; ++i)
            out << "    <db " << (i == n / 2 ? "active=\"true\" " : "") << "id=\"" << i
                << "\" path=\"/data/databases/history_" << i << ".zrk\" unloaded=\"true\"/>\n";
        out << "  </databases>\n  <views/>\n  <profiles/>\n  <filters/>\n</workspace>\n";
        return paths.emplace(n, path).first->second;
    }
};

Files& files() {
    static Files f;
    return f;
}

// What the window's callback hands to the model.
class ModelCallback : public AbstractKelApplicationCallback {
public:
    void resetApplication() override { KelApplication::instance()->reset(); }
    int openDatabase(const std::string& path, std::uint32_t, int*, bool unloaded, bool) override {
        KelApplication* model = KelApplication::instance();
        model->openDatabase(path, nullptr, 0, unloaded);
        return static_cast<int>(model->getCurrentDbid());
    }
    void activateDatabase(int dbid) override {
        KelApplication::instance()->setCurrentDatabase(static_cast<std::uint32_t>(dbid));
    }
    void setViewOption(const std::string&, const QyValue&) override {}
    void updateViewCache(KelOVCache&) override {}
};

void BM_ReadWorkspace(benchmark::State& state) {
    quiet();
    const std::string& path = files().get(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        KelWorkspace workspace(path);
        workspace.load(false);
        if (workspace.getDatabases().size() != static_cast<std::size_t>(state.range(0)))
            state.SkipWithError("not read");
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_ReadWorkspace)
    ->Arg(1000)
    ->Arg(10000)
    ->Arg(100000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

void BM_ActivateUnloadedWorkspace(benchmark::State& state) {
    quiet();
    const std::string& path = files().get(static_cast<int>(state.range(0)));
    ModelCallback callback;
    for (auto _ : state) {
        KelWorkspace& current = KelGuiContext::instance()->getWorkspace();
        KelWorkspace workspace(path);
        workspace.load(false);
        current = workspace;
        current.activate(callback);
        state.PauseTiming();
        if (KelApplication::instance()->getDatabases().getDatabaseCount() !=
            static_cast<std::size_t>(state.range(0)))
            state.SkipWithError("not all opened");
        KelApplication::instance()->reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_ActivateUnloadedWorkspace)
    ->Arg(1000)
    ->Arg(10000)
    ->Arg(100000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

}  // namespace
