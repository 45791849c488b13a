// The scan of trees of 25,000, 50,000 and 100,000 files by a physical
// directory set beside a bare readdir+stat walk of the same tree, and the
// entry repository under 200,000 adds, removes, re-adds, a save and a load,
// with the peak memory.
#include "noxcore/framework/pdirs.h"
#include "noxcore/framework/xentryrep.h"
#include "noxcore/noxenv.h"
#include "qycore/qyio.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

void quiet() {
    // The initialiser of a local static runs once, so each benchmark can call quiet() first
    // without repeating the work. Messages would otherwise add to the measured times.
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

// Folders of 1,000 empty files each, made once per size and removed at exit.
struct Tree {
    static constexpr int FILES = 1000;
    int folders;
    std::string root;
    explicit Tree(int folders) : folders(folders) {
        // mkdtemp writes the chosen name into this buffer, so it has to be a writable array.
        char tmpl[] = "/tmp/noxtreeXXXXXX";
        if (!mkdtemp(tmpl)) std::abort();
        root = tmpl;
        for (int d = 0; d < folders; ++d) {
            const std::string dir = root + "/folder_" + std::to_string(d);
            if (::mkdir(dir.c_str(), 0755) != 0) std::abort();
            for (int f = 0; f < FILES; ++f) {
                // 7919 shares no factor with 1000, so the product modulo 1000 meets each number
                // from 0 to 999 exactly once, in scattered order: 0, 919, 838, 757. The files are
                // thus created out of name order, and none is created twice.
                const std::string p = dir + "/picture_" + std::to_string(f * 7919 % FILES) + ".jpg";
                const int fd = ::open(p.c_str(), O_CREAT | O_WRONLY, 0644);
                if (fd < 0) std::abort();
                ::close(fd);
            }
        }
    }
    ~Tree() {
        // The overload with an error code does not throw on a failed removal, which would end the
        // program from inside a destructor.
        std::error_code ec;
        std::filesystem::remove_all(root, ec);
    }
    long files() const { return static_cast<long>(folders) * FILES; }
};

// The tree of the benchmark's file count (100,000 when it has no argument).
const Tree& tree(const benchmark::State& state) {
    // Trees are kept for the whole run, so the benchmarks of one size share a tree. The map owns
    // them by pointer, and returned references stay valid when others are added.
    static std::map<long, std::unique_ptr<Tree>> trees;
    const long files = state.range(0);
    auto& t = trees[files];
    // 25,000 files become 25 folders. A count that is no multiple of 1,000 is rounded down, so
    // callers compare with files() and not with their argument.
    if (!t) t = std::make_unique<Tree>(static_cast<int>(files / Tree::FILES));
    return *t;
}

long walk(const std::string& dir) {
    long files = 0;
    ::DIR* d = ::opendir(dir.c_str());
    // An unreadable folder counts as empty; the caller notices through the wrong total.
    if (!d) return 0;
    // One buffer serves all entries of the folder, which spares an allocation for most names.
    std::string full;
    while (const dirent* e = ::readdir(d)) {
        // Leaves out only "." and "..", without which the recursion would not end; other names
        // with a leading dot are counted.
        if (e->d_name[0] == '.' &&
            (e->d_name[1] == '\0' || (e->d_name[1] == '.' && e->d_name[2] == '\0')))
            continue;
        full.assign(dir).append("/").append(e->d_name);
        struct stat st;
        if (::stat(full.c_str(), &st) != 0) continue;
        if (S_ISDIR(st.st_mode))
            files += walk(full);
        else
            ++files;
    }
    ::closedir(d);
    return files;
}

void BM_BareReaddirStatWalk(benchmark::State& state) {
    quiet();
    const Tree& t = tree(state);
    for (auto _ : state) {
        const long files = walk(t.root);
        // A walk that misses files would look fast, so the total is checked in each round.
        if (files != t.files()) state.SkipWithError("wrong count");
        benchmark::DoNotOptimize(files);
    }
    state.SetItemsProcessed(state.iterations() * t.files());
}
BENCHMARK(BM_BareReaddirStatWalk)
    ->Arg(25000)
    ->Arg(50000)
    ->Arg(100000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// A new set scans the whole tree into a fresh repository.
void BM_ScanTree(benchmark::State& state) {
    quiet();
    const Tree& t = tree(state);
    for (auto _ : state) {
        NoxPhysicalDirs set;
        set.addPhysicalDirectory(t.root, true, false);
        if (static_cast<long>(set.getEntryCount()) != t.files()) state.SkipWithError("wrong count");
        // Only the scan is to be timed. The set is emptied before the repositories go, and
        // deleting them gives the next round a fresh one.
        state.PauseTiming();
        set.clear();
        NoxXEntryRepository::deleteAll();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * t.files());
}
BENCHMARK(BM_ScanTree)
    ->Arg(25000)
    ->Arg(50000)
    ->Arg(100000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The same scan with the framework log written to a file, as the
// framework's start-up opens it.
void BM_ScanTreeLogToFile(benchmark::State& state) {
    quiet();
    const Tree& t = tree(state);
    // Lies beside the tree and not in it, so the scan does not count it as a file.
    const std::string log = t.root + ".log";
    openNoxLog(log);
    for (auto _ : state) {
        NoxPhysicalDirs set;
        set.addPhysicalDirectory(t.root, true, false);
        if (static_cast<long>(set.getEntryCount()) != t.files()) state.SkipWithError("wrong count");
        state.PauseTiming();
        set.clear();
        NoxXEntryRepository::deleteAll();
        state.ResumeTiming();
    }
    // The log is turned away from the file before its size is taken and it is removed, and later
    // benchmarks are quiet again.
    openNoxLog("/dev/null");
    state.counters["log_MB"] = double(std::filesystem::file_size(log)) / 1e6;
    std::filesystem::remove(log);
    state.SetItemsProcessed(state.iterations() * t.files());
}
BENCHMARK(BM_ScanTreeLogToFile)
    ->Arg(25000)
    ->Arg(50000)
    ->Arg(100000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// A forced re-scan of the same tree where nothing changed.
void BM_RescanUnchangedTree(benchmark::State& state) {
    quiet();
    const Tree& t = tree(state);
    NoxPhysicalDirs set;
    // The first scan is done outside the loop, so the rounds below find everything already known.
    set.addPhysicalDirectory(t.root, true, false);
    for (auto _ : state) {
        const bool changed = set.update(true, true);
        if (changed) state.SkipWithError("changed");
    }
    state.SetItemsProcessed(state.iterations() * t.files());
    set.clear();
    NoxXEntryRepository::deleteAll();
}
BENCHMARK(BM_RescanUnchangedTree)
    ->Arg(25000)
    ->Arg(50000)
    ->Arg(100000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

long peakKiB() {
    struct rusage u;
    getrusage(RUSAGE_SELF, &u);
    // On Linux this is in KiB and is the highest value since the process started. It never falls,
    // so the growth reported below is 0 if an earlier benchmark needed more.
    return u.ru_maxrss;
}

// 200,000 adds, every other one removed, 100,000 added again, saved, and
// loaded into a new repository.
void BM_RepositoryChurnSaveLoad(benchmark::State& state) {
    quiet();
    char tmpl[] = "/tmp/noxrepoXXXXXX";
    if (!mkdtemp(tmpl)) std::abort();
    const std::string dir = tmpl;
    char old[4096];
    // save() and load() are given no path, so the run takes place in a temporary working
    // directory; the old one is kept to return to.
    if (!getcwd(old, sizeof old) || chdir(dir.c_str()) != 0) std::abort();
    const long before = peakKiB();
    // The repository is filled to its table size. The later additions can therefore succeed only
    // if the places of removed entries are used again.
    constexpr std::uint32_t N = NoxXEntryRepository::TABLE_SIZE;
    std::vector<NoxXEntry*> entries(N);
    double phase[5] = {0, 0, 0, 0, 0};
    // Returns the time since t0 and moves t0 to now, so phases follow each other without a gap.
    auto lap = [](std::chrono::steady_clock::time_point& t0) {
        const auto t1 = std::chrono::steady_clock::now();
        const double ms = std::chrono::duration<double, std::milli>(t1 - t0).count();
        t0 = t1;
        return ms;
    };
    for (auto _ : state) {
        auto t0 = std::chrono::steady_clock::now();
        NoxXEntryRepository* repo = NoxXEntryRepository::getRepository("churn");
        for (std::uint32_t i = 0; i < N; ++i)
            entries[i] = repo->add("picture_" + std::to_string(i) + ".jpg", nullptr);
        phase[0] += lap(t0);
        for (std::uint32_t i = 0; i < N; i += 2)
            repo->remove(entries[i]);
        phase[1] += lap(t0);
        for (std::uint32_t i = 0; i < N / 2; ++i)
            if (!repo->add("again_" + std::to_string(i) + ".jpg", nullptr))
                state.SkipWithError("full");
        phase[2] += lap(t0);
        if (!repo->save()) state.SkipWithError("save");
        phase[3] += lap(t0);
        NoxXEntryRepository::deleteAll();
        // The result is dropped on purpose: it restarts the clock, so that deleting the
        // repositories is not charged to the load.
        lap(t0);
        NoxXEntryRepository* back = NoxXEntryRepository::getRepository("churn");
        back->load();
        // The old repository is gone, so a full end index shows that the entries came from the
        // saved file.
        if (back->getEndIndex() != N) state.SkipWithError("load");
        phase[4] += lap(t0);
        NoxXEntryRepository::deleteAll();
    }
    const char* const names[5] = {"add_200k_ms", "remove_100k_ms", "add_100k_ms", "save_ms",
                                  "load_ms"};
    for (int i = 0; i < 5; ++i)
        state.counters[names[i]] = phase[i] / static_cast<double>(state.iterations());
    state.counters["peak_KiB"] = static_cast<double>(peakKiB());
    state.counters["peak_growth_KiB"] = static_cast<double>(peakKiB() - before);
    // Back to the old directory before the temporary one is removed.
    if (chdir(old) != 0) std::abort();
    std::filesystem::remove_all(dir);
}
BENCHMARK(BM_RepositoryChurnSaveLoad)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
