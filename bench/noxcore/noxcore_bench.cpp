// One compiled pattern over a million names, and listings of folders of
// 1,000, 10,000 and 100,000 entries through the portable layer beside a bare
// readdir loop over the same folder in the same run.
#include "noxcore/noxregex.h"
#include "noxcore/portable.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <map>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// Times one compiled pattern against a million names, and the listing of a folder through nox
// beside the same listing with plain readdir. Names and folders are made at first use, before the
// timed loops, and kept in statics, so later runs reuse them. Both listing benchmarks read the
// same folder for a given size, which makes their times comparable.
const std::vector<std::string>& names() {
    static const std::vector<std::string> all = [] {
        std::vector<std::string> v;
        v.reserve(1000000);
        const char* const ext[] = {".txt", ".jpg", ".tar.gz", ".txt.bak", ""};
        // Every third name starts with "notes.v", the others with "photo_", and the five endings
        // come in turn: 10 gives "photo_10.txt", 12 gives "notes.v12.tar.gz".
        for (int i = 0; i < 1000000; ++i)
            v.push_back((i % 3 ? "photo_" : "notes.v") + std::to_string(i) + ext[i % 5]);
        return v;
    }();
    return all;
}

void matchAll(benchmark::State& state, const char* pattern) {
    const NoxPattern p(pattern, true);
    const auto& all = names();
    for (auto _ : state) {
        size_t hits = 0;
        for (const std::string& n : all)
            hits += p.match(n);
        benchmark::DoNotOptimize(hits);
    }
    // Items are names tested, a million for each iteration.
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * all.size()));
}

void BM_PatternStarTxt(benchmark::State& state) {
    matchAll(state, "*.txt");
}
BENCHMARK(BM_PatternStarTxt)->Unit(benchmark::kMillisecond);

void BM_PatternMixed(benchmark::State& state) {
    // Read as a shell wildcard, this fits "photo_10.txt" and "photo_13.txt.bak" but not
    // "photo_20.txt", which has no 1 two places before the dot.
    matchAll(state, "photo_*1?.t*");
}
BENCHMARK(BM_PatternMixed)->Unit(benchmark::kMillisecond);

// A folder of empty files, made once per size and removed at exit.
struct BigFolder {
    int count;
    std::string path;

    explicit BigFolder(int count) : count(count) {
        // mkdtemp writes the final name over the six X, so this must be a writable array and not a
        // literal.
        char tmpl[] = "/tmp/noxbenchXXXXXX";
        if (!mkdtemp(tmpl)) std::abort();
        path = tmpl;
        // Creates the entries out of numerical order: for 1000 files the numbers start 0, 919,
        // 838. Each number occurs once as long as the count is not a multiple of the prime 7919; a
        // repeat would reopen an existing file and leave the folder short.
        for (int i = 0; i < count; ++i) {
            const std::string f =
                path + "/entry_" + std::to_string(static_cast<long>(i) * 7919 % count) + ".dat";
            const int fd = ::open(f.c_str(), O_CREAT | O_WRONLY, 0644);
            if (fd < 0) std::abort();
            ::close(fd);
        }
    }
    // rmdir removes only an empty folder, so the files go first. Names with a leading dot are
    // skipped, which leaves out "." and "..".
    ~BigFolder() {
        if (::DIR* d = ::opendir(path.c_str())) {
            while (const dirent* e = ::readdir(d))
                if (e->d_name[0] != '.') std::remove((path + "/" + e->d_name).c_str());
            ::closedir(d);
        }
        ::rmdir(path.c_str());
    }
};

const BigFolder& folder(int count) {
    // The static map destroys its folders at exit, which is what removes them from disk. The
    // pointers keep a BigFolder from being copied, as a copy's destructor would delete the files
    // too.
    static std::map<int, std::unique_ptr<BigFolder>> folders;
    auto& f = folders[count];
    if (!f) f = std::make_unique<BigFolder>(count);
    return *f;
}

void BM_ListNox(benchmark::State& state) {
    const BigFolder& f = folder(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        nox::DirSlot* d = nox::opendir(f.path.c_str());
        // Declared inside the loop, so the string's own allocations count as part of the listing.
        std::string name;
        std::string* result = nullptr;
        size_t n = 0;
        while (nox::readdir_r(d, name, &result))
            ++n;
        nox::closedir(d);
        // The listing includes "." and "..", so 1000 files must give 1002 entries.
        if (n != static_cast<size_t>(f.count) + 2) state.SkipWithError("wrong count");
        benchmark::DoNotOptimize(n);
    }
    state.SetItemsProcessed(state.iterations() * (f.count + 2));
}
BENCHMARK(BM_ListNox)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

void BM_ListBareReaddir(benchmark::State& state) {
    const BigFolder& f = folder(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        ::DIR* d = ::opendir(f.path.c_str());
        size_t n = 0;
        while (const dirent* e = ::readdir(d)) {
            // The bare loop has no other use for the name; this makes it read at least the first
            // character of each entry.
            benchmark::DoNotOptimize(e->d_name[0]);
            ++n;
        }
        ::closedir(d);
        if (n != static_cast<size_t>(f.count) + 2) state.SkipWithError("wrong count");
        benchmark::DoNotOptimize(n);
    }
    state.SetItemsProcessed(state.iterations() * (f.count + 2));
}
BENCHMARK(BM_ListBareReaddir)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

}  // namespace
