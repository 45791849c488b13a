// 100,000 entries through a view of 1,000 folders and then removed: by the
// broadcasts of the view manager into a physical-like view (with the pruning
// of empty folders at each removal), and by hand into a user view, which is
// also saved to its view file. A view file of 50,000, 100,000 and 200,000
// entries of a scanned tree read back into a new user view.
#include "noxcore/framework/pdir.h"
#include "noxcore/framework/pdirs.h"
#include "noxcore/framework/uview.h"
#include "noxcore/framework/viewman.h"
#include "noxcore/framework/xentryrep.h"
#include "noxcore/framework/nox.h"
#include "noxcore/noxenv.h"
#include "qycore/qyio.h"

#include <benchmark/benchmark.h>

#include <fcntl.h>

#include <cstdlib>
#include <filesystem>
#include <list>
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

// A tree of 200 folders of 1,000 empty files, scanned once into a set, and
// a working folder with "conf/views"; removed at the end of the process.
struct ScannedTree {
    static constexpr int FOLDERS = 200;
    static constexpr int FILES = 1000;
    std::string root, work;
    NoxPhysicalDirs set;
    ScannedTree() {
        char tmpl[] = "/tmp/noxvftreeXXXXXX";
        if (!mkdtemp(tmpl)) std::abort();
        work = tmpl;
        root = work + "/tree";
        std::filesystem::create_directories(work + "/conf/views");
        for (int d = 0; d < FOLDERS; ++d) {
            const std::string dir = root + "/folder_" + std::to_string(d);
            std::filesystem::create_directories(dir);
            for (int f = 0; f < FILES; ++f) {
                const std::string p = dir + "/picture_" + std::to_string(f) + ".jpg";
                const int fd = ::open(p.c_str(), O_CREAT | O_WRONLY, 0644);
                if (fd < 0) std::abort();
                ::close(fd);
            }
        }
        set.addPhysicalDirectory(root, true, false);
        if (set.getEntryCount() != FOLDERS * FILES) std::abort();
    }
    ~ScannedTree() {
        set.clear();
        std::error_code ec;
        std::filesystem::remove_all(work, ec);
    }
};

ScannedTree& scannedTree() {
    static ScannedTree t;
    return t;
}

// The view file of the first n entries of the tree, 100 to a folder, written
// by the user view itself.
void BM_UserViewReadFile(benchmark::State& state) {
    quiet();
    ScannedTree& t = scannedTree();
    const int n = static_cast<int>(state.range(0));
    char old[4096];
    if (!::getcwd(old, sizeof old) || ::chdir(t.work.c_str()) != 0) std::abort();
    const std::string name = "read" + std::to_string(n);
    {
        NoxUserView view(name);
        for (int i = 0; i < n; ++i) {
            const std::string path = t.root + "/folder_" + std::to_string(i / ScannedTree::FILES) +
                                     "/picture_" + std::to_string(i % ScannedTree::FILES) + ".jpg";
            NoxXEntry* entry = t.set.getEntry(NoxPath(path));
            if (!entry) std::abort();
            view.createFolderPath(NoxPath("./album " + std::to_string(i / PER_FOLDER)), 0)
                ->addEntry(entry);
        }
        view.save();
        Nox::getViewManager()->clear();
    }
    std::size_t read = 0;
    for (auto _ : state) {
        auto view = std::make_unique<NoxUserView>(name);
        view->readFromFile(&t.set);
        state.PauseTiming();
        read = 0;
        std::list<NoxViewFolder*> folders;
        view->getFolders(folders, true, true);
        for (NoxViewFolder* folder : folders)
            read += folder->getEntryCount();
        if (read != static_cast<std::size_t>(n)) state.SkipWithError("entries lost");
        view.reset();
        state.ResumeTiming();
    }
    Nox::getViewManager()->clear();
    if (::chdir(old) != 0) std::abort();
    state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_UserViewReadFile)->Arg(50000)->Arg(100000)->Arg(200000)->Unit(benchmark::kMillisecond);

}  // namespace
