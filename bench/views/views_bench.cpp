// 100,000 entries through a view of 1,000 folders and then removed: by the
// broadcasts of the view manager into a physical-like view (with the pruning
// of empty folders at each removal), and by hand into a user view, which is
// also saved to its view file.
#include "noxcore/framework/pdir.h"
#include "noxcore/framework/uview.h"
#include "noxcore/framework/viewman.h"
#include "noxcore/framework/xentryrep.h"
#include "noxcore/framework/nox.h"
#include "noxcore/noxenv.h"
#include "qycore/qyio.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

constexpr int FOLDERS = 1000;
constexpr int PER_FOLDER = 100;

void quiet() {
    static const bool done = [] {
        for (QyOstream* s : {QYIO::out(), QYIO::err(), QYIO::log()}) {
            s->bind(nullptr);
            s->disable();
        }
        openNoxLog("/dev/null");
        return true;
    }();
    (void)done;
}

// 100,000 entries of 1,000 directories that exist only in the repository.
struct Entries {
    std::vector<std::unique_ptr<NoxPhysicalDirectory>> dirs;
    std::vector<NoxXEntry*> entries;
    Entries() {
        NoxXEntryRepository* repo = NoxXEntryRepository::getRepository("0");
        for (int d = 0; d < FOLDERS; ++d) {
            dirs.emplace_back(new NoxPhysicalDirectory(
                NoxPath("/bench/folder_" + std::to_string(d)), false, nullptr));
            for (int f = 0; f < PER_FOLDER; ++f) {
                NoxXEntry* e = repo->add("picture_" + std::to_string(f * 37 % PER_FOLDER) + ".jpg",
                                         dirs.back().get());
                if (!e) std::abort();
                entries.push_back(e);
            }
        }
    }
};

const Entries& data() {
    static Entries e;
    return e;
}

// Files each entry into the folder named after its directory.
class DirectoryLikeView : public NoxView {
public:
    DirectoryLikeView() : NoxView("<Dir>") {}
    NoxViewKind getKind() const override { return NoxViewKind(NoxViewKind::PHYSICAL); }
    void mapEntry(NoxXEntry* entry) override {
        const NoxPath dir = entry->getDirPath();
        NoxViewFolder* folder = getFolder(NoxPath(dir.getLastComponent()));
        if (!folder) folder = createFolderPath(NoxPath(dir.getLastComponent()), 0);
        folder->addEntry(entry);
    }
};

class DirectoryLikeFactory : public NoxViewFactory {
public:
    NoxView* create(NoxPhysicalDirs*) override { return new DirectoryLikeView; }
};

void BM_PhysicalViewMap(benchmark::State& state) {
    quiet();
    const Entries& d = data();
    NoxViewManager* vm = Nox::getViewManager();
    vm->clear();
    vm->registerFactory("Dir", new DirectoryLikeFactory);
    for (auto _ : state) {
        NoxView* view = vm->createView("Dir", false, NoxViewKind(), nullptr);
        for (NoxXEntry* e : d.entries)
            vm->mapEntryInAllViews(e);
        state.PauseTiming();
        if (view->getFolderCount() != FOLDERS) std::abort();
        vm->deleteView("Dir");
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * static_cast<long>(d.entries.size()));
    vm->clear();
}
BENCHMARK(BM_PhysicalViewMap)->Unit(benchmark::kMillisecond);

void BM_PhysicalViewRemove(benchmark::State& state) {
    quiet();
    const Entries& d = data();
    NoxViewManager* vm = Nox::getViewManager();
    vm->clear();
    vm->registerFactory("Dir", new DirectoryLikeFactory);
    for (auto _ : state) {
        state.PauseTiming();
        NoxView* view = vm->createView("Dir", false, NoxViewKind(), nullptr);
        for (NoxXEntry* e : d.entries)
            vm->mapEntryInAllViews(e);
        state.ResumeTiming();
        // Each removal also prunes the empty folders of the physical views.
        for (NoxXEntry* e : d.entries)
            vm->removeFromAllView(e, true);
        state.PauseTiming();
        if (!view->isEmpty() || vm->getIndex().size() != 0) std::abort();
        vm->deleteView("Dir");
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * static_cast<long>(d.entries.size()));
    vm->clear();
}
BENCHMARK(BM_PhysicalViewRemove)->Unit(benchmark::kMillisecond);

void BM_UserViewAddRemove(benchmark::State& state) {
    quiet();
    const Entries& d = data();
    NoxViewManager* vm = Nox::getViewManager();
    vm->clear();
    for (auto _ : state) {
        NoxUserView view("bench");
        std::vector<NoxViewFolder*> folders;
        for (int f = 0; f < FOLDERS; ++f)
            folders.push_back(view.createFolderPath(NoxPath("./f" + std::to_string(f)), 0));
        for (std::size_t i = 0; i < d.entries.size(); ++i)
            folders[i / PER_FOLDER]->addEntry(d.entries[i]);
        for (NoxXEntry* e : d.entries)
            vm->removeFromAllView(e, false);
        if (vm->getIndex().size() != 0) std::abort();
    }
    state.SetItemsProcessed(state.iterations() * static_cast<long>(d.entries.size()));
}
BENCHMARK(BM_UserViewAddRemove)->Unit(benchmark::kMillisecond);

void BM_UserViewSave(benchmark::State& state) {
    quiet();
    const Entries& d = data();
    char tmpl[] = "/tmp/noxviewsXXXXXX";
    if (!mkdtemp(tmpl)) std::abort();
    const std::string root = tmpl;
    char old[4096];
    if (!::getcwd(old, sizeof old)) std::abort();
    std::filesystem::create_directories(root + "/conf/views");
    if (::chdir(root.c_str()) != 0) std::abort();
    {
        NoxUserView view("bench");
        for (std::size_t i = 0; i < d.entries.size(); ++i)
            view.createFolderPath(NoxPath("./folder " + std::to_string(i / PER_FOLDER)), 0)
                ->addEntry(d.entries[i]);
        for (auto _ : state)
            view.save();
        state.counters["bytes"] =
            static_cast<double>(std::filesystem::file_size(root + "/conf/views/bench.qy"));
    }
    if (::chdir(old) != 0) std::abort();
    std::filesystem::remove_all(root);
    state.SetItemsProcessed(state.iterations() * static_cast<long>(d.entries.size()));
}
BENCHMARK(BM_UserViewSave)->Unit(benchmark::kMillisecond);

}  // namespace
