// The GEDCOM line reader's own share of an import: generated files of
// 100,000 and 1,000,000 individuals read into a handler that does nothing;
// the import and the export of generated files; a long PLAC line, a long
// note of CONC lines, a child of many parents and a man of many families.
#include <benchmark/benchmark.h>

#include <malloc.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "kel/io/gedmap.h"
#include "kel/io/gedread.h"
#include "kel/model/dbinst.h"
#include "qycore/messenger.h"
#include "qycore/qypool.h"

#include "../support/generator.h"

extern char** environ;

namespace {

class NullHandler : public KelGedcomHandler, public KelGedcomIndividualHandler {
public:
    long individuals = 0;
    void begin() override {}
    void end() override {}
    void submitter(const std::string&, const KelGedcomFields&) override {}
    KelGedcomIndividualHandler* newIndividual(const std::string&) override {
        ++individuals;
        return this;
    }
    void header(const KelGedcomFields&) override {}
    void familyEvent(const std::string&, const std::string&, const std::string&,
                     const KelGedcomFields&) override {}
    void child(const std::string&, const std::string&, const std::string&, const std::string&,
               const KelGedcomFields&) override {}
    void adoption(const std::string&, const std::string&, const std::string&,
                  const KelGedcomFields&) override {}
    bool isCancelled() override { return false; }
    void event(const std::string&, const KelGedcomFields&) override {}
    void fields(const KelGedcomFields&) override {}
    void property(const std::string&, const std::wstring&) override {}
};

// Files made once per process and removed at its end.
// $KEL_BENCH_GEDCOM_DIR may hold files made before ("N.ged", seed 7), and
// $KEL_BENCH_DATA those of the other benchmarks ("personsN.ged"), which are
// kept: making the 1,000,000 file takes minutes.
struct Files {
    std::map<long, std::string> paths;
    std::map<long, std::string> kept;
    ~Files() {
        for (const auto& [n, path] : paths)
            std::remove(path.c_str());
    }
    const std::string* get(long n) {
        auto it = paths.find(n);
        if (it != paths.end()) return &it->second;
        auto made = kept.find(n);
        if (made != kept.end()) return &made->second;
        if (const char* ready = std::getenv("KEL_BENCH_GEDCOM_DIR")) {
            const std::string path = std::string(ready) + "/" + std::to_string(n) + ".ged";
            struct stat st {};
            if (::stat(path.c_str(), &st) == 0) return &(kept[n] = path);
        }
        // The files the other benchmarks share ("personsN.ged").
        if (const char* data = std::getenv("KEL_BENCH_DATA"); data && *data) {
            const std::string path = std::string(data) + "/persons" + std::to_string(n) + ".ged";
            struct stat st {};
            if (::stat(path.c_str(), &st) == 0) return &(kept[n] = path);
        }
        const char* dir = std::getenv("TMPDIR");
        const std::string path = std::string(dir && *dir ? dir : "/tmp") + "/gedcom_bench_" +
                                 std::to_string(getpid()) + "_" + std::to_string(n) + ".ged";
        if (!benchGenerate(n, path)) return nullptr;
        return &(paths[n] = path);
    }
} files;

void BM_ReadGedcom(benchmark::State& state) {
    const std::string* path = files.get(state.range(0));
    if (!path) {
        state.SkipWithError(benchGenerator().empty() ? benchGeneratorMissing()
                                                     : "the GEDCOM generator failed");
        return;
    }
    struct stat st {};
    ::stat(path->c_str(), &st);
    long individuals = 0;
    for (auto _ : state) {
        NullHandler handler;
        if (!readGedcom(*path, &handler)) state.SkipWithError("read failed");
        individuals = handler.individuals;
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(st.st_size));
    state.SetItemsProcessed(state.iterations() * individuals);
    state.counters["individuals"] = static_cast<double>(individuals);
}

// Resident memory of the process in MB.
double residentMB() {
    long pages = 0, resident = 0;
    if (FILE* f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
        std::fclose(f);
    }
    return static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE)) / 1e6;
}

// The memory one import takes in a process that has held no database: in
// a child process, so that the slots the pool keeps from earlier runs do
// not hide it. The growth of the resident set, of the heap's share, of what
// the node pool took from its regions for slots and for blocks, and all
// three together (the model); the time of the import and of the closing
// of the database after it; the persons and references of the model.
struct ImportMemory {
    double rss = 0, heap = 0, pool = 0, blocks = 0, ms = 0, closeMs = 0;
    double persons = 0, references = 0;
    double model() const { return heap + pool + blocks; }
};

bool measureImport(const std::string& path, ImportMemory& out) {
    int fds[2];
    if (::pipe(fds) != 0) return false;
    std::fflush(nullptr);
    const pid_t child = ::fork();
    if (child < 0) return false;
    if (child == 0) {
        ::close(fds[0]);
        ImportMemory m;
        const double rss = residentMB();
        const std::size_t heap = mallinfo2().uordblks;
        const std::size_t pool = QyPool::takenBytes();
        const std::size_t blocks = QyPool::takenBlockBytes();
        const auto start = std::chrono::steady_clock::now();
        auto db = std::make_unique<KelDatabaseInstance>();
        const bool ok = importGedcom(*db, path);
        m.ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                   .count();
        m.rss = residentMB() - rss;
        m.heap = static_cast<double>(mallinfo2().uordblks - heap) / 1e6;
        m.pool = static_cast<double>(QyPool::takenBytes() - pool) / 1e6;
        m.blocks = static_cast<double>(QyPool::takenBlockBytes() - blocks) / 1e6;
        m.persons =
            static_cast<double>(db->getObjectClass(KelClassId::PERSON).getObjectMap().size());
        for (const auto& [lid, list] : db->getReferenceTable())
            m.references += static_cast<double>(list.size());
        const auto closing = std::chrono::steady_clock::now();
        db.reset();
        m.closeMs =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - closing)
                .count();
        const bool sent = ok && ::write(fds[1], &m, sizeof m) == static_cast<ssize_t>(sizeof m);
        std::_Exit(sent ? 0 : 1);
    }
    ::close(fds[1]);
    const bool read = ::read(fds[0], &out, sizeof out) == static_cast<ssize_t>(sizeof out);
    ::close(fds[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    return read && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The whole import: reader and mapper into a new database. The database is
// emptied outside the timing, so each import but the first of the process
// follows a closed database; first_import_ms is the import of the fresh
// child process, first_close_ms the closing of its database.
void BM_ImportGedcom(benchmark::State& state) {
    const std::string* path = files.get(state.range(0));
    if (!path) {
        state.SkipWithError(benchGenerator().empty() ? benchGeneratorMissing()
                                                     : "the GEDCOM generator failed");
        return;
    }
    static std::map<long, ImportMemory> memory;
    if (!memory.count(state.range(0))) {
        ImportMemory m;
        if (!measureImport(*path, m)) {
            state.SkipWithError("import failed");
            return;
        }
        memory[state.range(0)] = m;
    }
    std::size_t persons = 0;
    for (auto _ : state) {
        auto db = std::make_unique<KelDatabaseInstance>();
        if (!importGedcom(*db, *path)) state.SkipWithError("import failed");
        state.PauseTiming();
        persons = db->getObjectClass(KelClassId::PERSON).getObjectMap().size();
        db.reset();
        state.ResumeTiming();
    }
    const ImportMemory& m = memory[state.range(0)];
    state.counters["rss_MB"] = m.rss;
    state.counters["heap_MB"] = m.heap;
    state.counters["pool_MB"] = m.pool;
    state.counters["blocks_MB"] = m.blocks;
    state.counters["memory_MB"] = m.model();
    // The whole model (with the reverse entries and the relation objects)
    // over its persons and over its references. Objects are two thirds of
    // it; a 112-byte object (flags in the padding after a one-byte time
    // count) saves 8 %, but its slots straddle cache lines and the export
    // and import of 1,000,000 persons ran slower with it.
    state.counters["bytes_per_person"] = m.persons ? m.model() * 1e6 / m.persons : 0;
    state.counters["bytes_per_reference"] = m.references ? m.model() * 1e6 / m.references : 0;
    state.counters["first_import_ms"] = m.ms;
    state.counters["first_close_ms"] = m.closeMs;
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(persons));
    state.counters["persons"] = static_cast<double>(persons);
}

// The export of an imported file, to a file beside it ("N.ged.out.ged"),
// kept when $KEL_BENCH_KEEP_EXPORT is set, to compare the bytes of two builds.
void BM_ExportGedcom(benchmark::State& state) {
    const std::string* path = files.get(state.range(0));
    if (!path) {
        state.SkipWithError(benchGenerator().empty() ? benchGeneratorMissing()
                                                     : "the GEDCOM generator failed");
        return;
    }
    KelDatabaseInstance db;
    if (!importGedcom(db, *path)) {
        state.SkipWithError("import failed");
        return;
    }
    const std::string out = *path + ".out.ged";
    for (auto _ : state)
        if (!exportGedcom(db, out)) state.SkipWithError("export failed");
    struct stat st {};
    ::stat(out.c_str(), &st);
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(st.st_size));
    state.SetItemsProcessed(
        state.iterations() *
        static_cast<std::int64_t>(db.getObjectClass(KelClassId::PERSON).getObjectMap().size()));
    if (!std::getenv("KEL_BENCH_KEEP_EXPORT")) std::remove(out.c_str());
}

// What a user runs: a new process opens the file (import and automatic
// times) as its first work, through the program's own path. The time is the
// CPU time of the opening in that process (gedcom_roundtrip --open, beside
// this program); process_cpu_ms is the whole process, start-up included.
// peakMB: the peak resident set of that process; wallMs: its whole run.
struct FreshOpen {
    double openMs = 0, processMs = 0, memoryMB = 0;
    double persons = 0, refs = 0, refBytes = 0;
    double peakMB = 0, wallMs = 0;
    double userMs = 0, systemMs = 0;  // of the whole process
};

// The gedcom_roundtrip beside this program.
std::string ownRoundtrip() {
    char self[PATH_MAX];
    const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0) return {};
    const std::string exe(self, static_cast<std::size_t>(n));
    return exe.substr(0, exe.rfind('/') + 1) + "gedcom_roundtrip";
}

bool openFresh(const std::string& path, FreshOpen& out, std::string tool = ownRoundtrip()) {
    if (tool.empty()) return false;
    const auto started = std::chrono::steady_clock::now();
    int fds[2];
    if (::pipe(fds) != 0) return false;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    std::string open = "--open";
    char* argv[] = {tool.data(), open.data(), const_cast<char*>(path.c_str()), nullptr};
    pid_t child = 0;
    const int spawned = posix_spawn(&child, tool.c_str(), &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    if (spawned != 0) {
        ::close(fds[0]);
        return false;
    }
    std::string text;
    char buffer[256];
    ssize_t got;
    while ((got = ::read(fds[0], buffer, sizeof buffer)) > 0)
        text.append(buffer, static_cast<std::size_t>(got));
    ::close(fds[0]);
    int status = 0;
    rusage usage{};
    ::wait4(child, &status, 0, &usage);
    out.wallMs =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started)
            .count();
    out.peakMB = static_cast<double>(usage.ru_maxrss) / 1e3;
    auto ms = [](const timeval& t) { return double(t.tv_sec) * 1e3 + double(t.tv_usec) / 1e3; };
    out.userMs = ms(usage.ru_utime);
    out.systemMs = ms(usage.ru_stime);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return false;
    return std::sscanf(text.c_str(), "%lf %lf %lf %lf %lf %lf", &out.openMs, &out.processMs,
                       &out.memoryMB, &out.persons, &out.refs, &out.refBytes) >= 5;
}

void BM_OpenGedcomFresh(benchmark::State& state) {
    const std::string* path = files.get(state.range(0));
    if (!path) {
        state.SkipWithError(benchGenerator().empty() ? benchGeneratorMissing()
                                                     : "the GEDCOM generator failed");
        return;
    }
    FreshOpen m;
    double process = 0;
    for (auto _ : state) {
        if (!openFresh(*path, m)) {
            state.SkipWithError("open failed (is gedcom_roundtrip built?)");
            return;
        }
        state.SetIterationTime(m.openMs / 1e3);
        process += m.processMs;
    }
    state.counters["process_cpu_ms"] = process / static_cast<double>(state.iterations());
    state.counters["memory_MB"] = m.memoryMB;
    state.counters["bytes_per_person"] = m.memoryMB * 1e6 / m.persons;
    state.counters["persons"] = m.persons;
    state.counters["references"] = m.refs;
    state.counters["bytes_per_reference"] = m.refBytes;
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(m.persons));
}

// The same fresh open beside another build's (gedcom_roundtrip of the build
// $KEL_BENCH_BASELINE names, a build folder or the program itself), one
// after the other in each iteration, so that both meet the same load. The
// time is this build's open; base_* are the other's, *_ratio this build's
// over the other's (medians of the iterations). user_ms and sys_ms split
// the whole process's CPU: a machine short of free memory spends much of a
// large open's system time compacting it.
void BM_OpenGedcomBeside(benchmark::State& state) {
    const char* baseline = std::getenv("KEL_BENCH_BASELINE");
    if (!baseline || !*baseline) {
        state.SkipWithError("set KEL_BENCH_BASELINE to the build to compare with");
        return;
    }
    std::string other = baseline;
    struct stat st {};
    if (::stat(other.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
        other += "/bench/gedcom/gedcom_roundtrip";
    const std::string* path = files.get(state.range(0));
    if (!path) {
        state.SkipWithError(benchGenerator().empty() ? benchGeneratorMissing()
                                                     : "the GEDCOM generator failed");
        return;
    }
    std::vector<double> cpu, baseCpu, peak, basePeak, wall, baseWall, user, baseUser, sys, baseSys;
    FreshOpen m, b;
    for (auto _ : state) {
        // Which goes first alternates.
        const bool ownFirst = cpu.size() % 2 == 0;
        if (!openFresh(*path, ownFirst ? m : b, ownFirst ? ownRoundtrip() : other) ||
            !openFresh(*path, ownFirst ? b : m, ownFirst ? other : ownRoundtrip())) {
            state.SkipWithError("open failed (are both gedcom_roundtrip built?)");
            return;
        }
        state.SetIterationTime(m.openMs / 1e3);
        cpu.push_back(m.openMs);
        baseCpu.push_back(b.openMs);
        peak.push_back(m.peakMB);
        basePeak.push_back(b.peakMB);
        wall.push_back(m.wallMs);
        baseWall.push_back(b.wallMs);
        user.push_back(m.userMs);
        baseUser.push_back(b.userMs);
        sys.push_back(m.systemMs);
        baseSys.push_back(b.systemMs);
    }
    auto median = [](std::vector<double> v) {
        std::sort(v.begin(), v.end());
        return v.empty() ? 0.0 : v[v.size() / 2];
    };
    state.counters["cpu_ms"] = median(cpu);
    state.counters["base_cpu_ms"] = median(baseCpu);
    state.counters["cpu_ratio"] = median(cpu) / median(baseCpu);
    state.counters["wall_ms"] = median(wall);
    state.counters["base_wall_ms"] = median(baseWall);
    state.counters["peak_MB"] = median(peak);
    state.counters["base_peak_MB"] = median(basePeak);
    state.counters["peak_ratio"] = median(peak) / median(basePeak);
    // The process's time in the program and in the system (its pages).
    state.counters["user_ms"] = median(user);
    state.counters["base_user_ms"] = median(baseUser);
    state.counters["sys_ms"] = median(sys);
    state.counters["base_sys_ms"] = median(baseSys);
    state.counters["model_MB"] = m.memoryMB;
    state.counters["base_model_MB"] = b.memoryMB;
    state.counters["persons"] = m.persons;
}

// A file of its own in the temporary folder, removed at the end.
struct MadeFile {
    std::string path;
    explicit MadeFile(const std::string& name, const std::string& content) {
        const char* dir = std::getenv("TMPDIR");
        path = std::string(dir && *dir ? dir : "/tmp") + "/gedcom_bench_" +
               std::to_string(getpid()) + "_" + name;
        if (FILE* f = std::fopen(path.c_str(), "wb")) {
            std::fwrite(content.data(), 1, content.size(), f);
            std::fclose(f);
        }
    }
    ~MadeFile() { std::remove(path.c_str()); }
};

// The peak of the resident set so far, in MB.
double peakMB() {
    double kb = 0;
    if (FILE* f = std::fopen("/proc/self/status", "r")) {
        char line[256];
        while (std::fgets(line, sizeof line, f))
            if (std::sscanf(line, "VmHWM: %lf", &kb) == 1) break;
        std::fclose(f);
    }
    return kb / 1e3;
}

// One birth whose PLAC line has as many parts as the argument, each a
// place of its own ("p1, p2, ..."): the whole import, timed, and the rise
// of the peak resident set at the first run.
void BM_ImportLongPlace(benchmark::State& state) {
    const long parts = state.range(0);
    std::string place;
    for (long i = 1; i <= parts; ++i)
        place += (i > 1 ? ", p" : "p") + std::to_string(i);
    const MadeFile file(
        "place_" + std::to_string(parts) + ".ged",
        "0 HEAD\n1 CHAR UTF-8\n0 @I1@ INDI\n1 NAME A\n1 BIRT\n2 PLAC " + place + "\n0 TRLR\n");
    bool first = true;
    for (auto _ : state) {
        const double peak = first ? peakMB() : 0;
        auto db = std::make_unique<KelDatabaseInstance>();
        if (!importGedcom(*db, file.path)) state.SkipWithError("import failed");
        state.PauseTiming();
        if (first) {
            state.counters["peak_rise_MB"] = peakMB() - peak;
            state.counters["locations"] =
                static_cast<double>(db->getLocations().getLocations().size());
            first = false;
        }
        db.reset();
        state.ResumeTiming();
    }
    state.counters["line_KB"] = static_cast<double>(place.size()) / 1e3;
}

// The import of a generated file (1,000 individuals, seed 7) with one more
// individual whose note runs over as many CONC lines as the argument, of 60
// characters each; beside it the same file whose note is under a tag the
// import skips, byte for byte as long: the lines are read, not joined.
// first_import_ms: the import in a fresh process (wall time).
// Keeps what the import tells off the benchmark's output.
class QuietMessenger : public KelMessenger {
public:
    QuietMessenger() : previous(KelMessenger::setInstance(this)) {}
    ~QuietMessenger() override { KelMessenger::setInstance(previous); }
    void message(const std::string&) override {}
    void warning(const std::string&) override {}
    void error(const std::string& text) override { std::fprintf(stderr, "%s\n", text.c_str()); }
    bool askW(const std::wstring&) override { return false; }
    bool ask(const std::string&) override { return false; }

private:
    KelMessenger* previous;
};

void importWithNote(benchmark::State& state, bool joined) {
    const QuietMessenger quiet;
    const std::string* path = files.get(1000);
    if (!path) {
        state.SkipWithError(benchGenerator().empty() ? benchGeneratorMissing()
                                                     : "the GEDCOM generator failed");
        return;
    }
    std::string content;
    if (FILE* f = std::fopen(path->c_str(), "rb")) {
        char chunk[1 << 16];
        for (std::size_t n; (n = std::fread(chunk, 1, sizeof chunk, f)) > 0;)
            content.append(chunk, n);
        std::fclose(f);
    }
    const std::size_t trailer = content.rfind("0 TRLR");
    if (trailer == std::string::npos) {
        state.SkipWithError("no trailer in the generated file");
        return;
    }
    const long lines = state.range(0);
    std::string note =
        std::string("0 @C1@ INDI\n1 NAME Conc\n1 ") + (joined ? "NOTE" : "NOTX") + " A long note\n";
    const std::string text = "abcdefghij klmnopqrst uvwxyzABCD EFGHIJKLMN OPQRSTUVWX YZ012345.";
    for (long i = 0; i < lines; ++i)
        note += "2 CONC " + text.substr(0, 60) + "\n";
    content.insert(trailer, note);
    const MadeFile file(std::string(joined ? "conc_" : "skipped_") + std::to_string(lines) + ".ged",
                        content);
    // What a user waits for: the import in a process that has read nothing
    // yet, whose memory is all new to it.
    ImportMemory first;
    if (!measureImport(file.path, first)) {
        state.SkipWithError("import failed");
        return;
    }
    std::size_t persons = 0;
    for (auto _ : state) {
        auto db = std::make_unique<KelDatabaseInstance>();
        if (!importGedcom(*db, file.path)) state.SkipWithError("import failed");
        state.PauseTiming();
        persons = db->getObjectClass(KelClassId::PERSON).getObjectMap().size();
        db.reset();
        state.ResumeTiming();
    }
    state.counters["persons"] = static_cast<double>(persons);
    state.counters["file_MB"] = static_cast<double>(content.size()) / 1e6;
    state.counters["first_import_ms"] = first.ms;
}

void BM_ImportConcNote(benchmark::State& state) {
    importWithNote(state, true);
}

void BM_ImportSkippedNote(benchmark::State& state) {
    importWithNote(state, false);
}

// Imports the content once, then times its exports, items a time.
void timeExports(benchmark::State& state, const std::string& name, const std::string& content,
                 long items) {
    const MadeFile file(name, content);
    KelDatabaseInstance db;
    if (!importGedcom(db, file.path)) {
        state.SkipWithError("import failed");
        return;
    }
    const std::string out = file.path + ".out.ged";
    for (auto _ : state)
        if (!exportGedcom(db, out)) state.SkipWithError("export failed");
    std::remove(out.c_str());
    state.SetItemsProcessed(state.iterations() * items);
}

// The export of a child with as many parent links as the argument: the
// parents are couples, two by two, each with the child in its family.
void BM_ExportManyParents(benchmark::State& state) {
    const long links = state.range(0);
    std::string content = "0 HEAD\n1 CHAR UTF-8\n0 @I1@ INDI\n1 NAME Child\n";
    for (long i = 0; i < links; ++i)
        content += "0 @I" + std::to_string(i + 2) + "@ INDI\n1 NAME P\n1 SEX " +
                   (i % 2 == 0 ? "M" : "F") + "\n";
    for (long i = 0; i < links; i += 2)
        content += "0 @F" + std::to_string(i / 2 + 1) + "@ FAM\n1 HUSB @I" + std::to_string(i + 2) +
                   "@\n1 WIFE @I" + std::to_string(i + 3) + "@\n1 MARR\n2 DATE 1900\n1 CHIL @I1@\n";
    content += "0 TRLR\n";
    timeExports(state, "parents_" + std::to_string(links) + ".ged", content, links);
}

// The export of a man of as many families as the argument: with as many
// wives (argument 0) or all with one wife, married again and again (1).
void BM_ExportManyFamilies(benchmark::State& state) {
    const long families = state.range(0);
    const bool oneWife = state.range(1) != 0;
    std::string content = "0 HEAD\n1 CHAR UTF-8\n0 @I1@ INDI\n1 NAME Man\n1 SEX M\n";
    for (long i = 0; i < (oneWife ? 1 : families); ++i)
        content += "0 @W" + std::to_string(i) + "@ INDI\n1 NAME Wife\n1 SEX F\n";
    for (long i = 0; i < families; ++i)
        content += "0 @F" + std::to_string(i) + "@ FAM\n1 HUSB @I1@\n1 WIFE @W" +
                   std::to_string(oneWife ? 0 : i) + "@\n1 MARR\n2 DATE " +
                   std::to_string(1000 + i % 900) + "\n";
    content += "0 TRLR\n";
    timeExports(state, "families_" + std::to_string(families) + ".ged", content, families);
}

}  // namespace

BENCHMARK(BM_ExportManyFamilies)
    ->Args({10000, 0})
    ->Args({40000, 0})
    ->Args({10000, 1})
    ->Args({40000, 1})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ImportConcNote)->Arg(50000)->Arg(100000)->Arg(200000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ImportSkippedNote)
    ->Arg(50000)
    ->Arg(100000)
    ->Arg(200000)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ImportLongPlace)->Arg(10000)->Arg(20000)->Arg(80000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ExportManyParents)->Arg(10000)->Arg(40000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenGedcomFresh)
    ->Arg(10000)
    ->Arg(100000)
    ->Arg(1000000)
    ->Iterations(3)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenGedcomBeside)
    ->Arg(100000)
    ->Arg(1000000)
    ->Iterations(5)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ImportGedcom)->Arg(10000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ExportGedcom)->Arg(10000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadGedcom)->Arg(10000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);
