// Opening and saving a database of n persons, n events and 3n references,
// beside one bare SAX pass of the XML library over the same file and one
// bare DOM serialisation of the same document. The database is generated
// through the model; each figure is one run.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <thread>

#include <malloc.h>
#include <sys/resource.h>
#include <time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <xercesc/dom/DOM.hpp>
#include <xercesc/framework/LocalFileFormatTarget.hpp>
#include <xercesc/util/XMLUni.hpp>

#include "kel/gis/gisdb.h"
#include "kel/gis/gisobj.h"
#include "kel/gis/gisxml.h"
#include "kel/io/dbread.h"
#include "kel/io/dbscan.h"
#include "kel/io/dbwrite.h"
#include "kel/io/wsfile.h"
#include "kel/lang/kmlstr.h"
#include "kel/model/dbinst.h"
#include "kel/model/kapp.h"
#include "kel/model/kind.h"
#include "kel/model/propfile.h"
#include "kel/model/propmgr.h"
#include "kel/time/eventtime.h"
#include "kel/time/kgcal.h"
#include "qycore/messenger.h"
#include "qycore/qyio.h"
#include "qycore/qyxml.h"

#include "../support/barepass.h"
#include "../support/generator.h"
#include "../support/inchild.h"
#include "../support/quiet.h"

using namespace xercesc;

namespace {

// Never destroyed: the handler that removes the folder at exit runs after
// the static destructors of this file.
std::string folder() {
    static const std::string& path = *[] {
        auto* made =
            new std::string((std::filesystem::temp_directory_path() / "dbbenchXXXXXX").string());
        if (!mkdtemp(made->data())) std::abort();
        std::atexit([] { std::filesystem::remove_all(folder()); });
        return made;
    }();
    return path;
}

std::string filePath(long n) {
    return folder() + "/bench" + std::to_string(n) + ".zrk";
}

void setUp() {
    static const bool done = [] {
        static QuietMessenger quiet;
        KelMessenger::setInstance(&quiet);
        for (QyOstream* s : {QYIO::out(), QYIO::err(), QYIO::log()})
            s->disable();
        QyXml::initialize();
        KelPropertyManager::instance()->load(std::string(KEL_DATA_HOME) + "/config/properties.xml");
        return true;
    }();
    (void)done;
}

// n persons, n events, 3n references (a person's event and next person as
// links with their relation objects, and the person as part of an event).
std::unique_ptr<KelDatabaseInstance> generate(long n) {
    auto db = std::make_unique<KelDatabaseInstance>("bench", 1);
    const int fr = getLanguageId("fr");
    const int en = getLanguageId("en");
    AbstractKelCalendar* gregorian = KelGregorianCalendar::getInstance();
    db->getProperties().add("creation date",
                            KelPropertyValue(QyValue("2026/12/15 10:00:00"), true, true, false));
    for (long i = 1; i <= n; ++i) {
        auto* e = static_cast<KelEvent*>(db->createObject(
            KelUIdent(1, KelLIdent(static_cast<std::uint32_t>(i), KelObjectKind::EVENT))));
        e->setName(fr, L"Événement n° " + std::to_wstring(i));
        e->setName(en, L"Event & " + std::to_wstring(i));
        e->setWhen(
            EventTime(KelTimeInterval(KelTime(1000 + int(i % 1000), std::uint32_t(i % 31536000),
                                              KelDateType::DATE, KelTimeModifier::NONE, gregorian),
                                      KelTime(1001 + int(i % 1000), 0, KelDateType::DATE_YEAR,
                                              KelTimeModifier::ABOUT, gregorian))));
        e->setComment(en, L"A description of the event, with <markup> & an accent: é.");
        e->getProperties().add("class", KelPropertyValue(QyValue("life"), false, true, false));
        KelObject* p = db->createObject(
            KelUIdent(1, KelLIdent(static_cast<std::uint32_t>(i), KelObjectKind::PERSON)));
        p->setName(fr, L"Personne " + std::to_wstring(i));
        p->setWhen(EventTime(KelTime(1700 + int(i % 300), 0, KelDateType::DATE_YEAR,
                                     KelTimeModifier::NONE, gregorian)));
    }
    for (long i = 1; i <= n; ++i) {
        const KelLIdent person(static_cast<std::uint32_t>(i), KelObjectKind::PERSON);
        db->addReference(person, KelReference("bench", KelReference::EVENT,
                                              static_cast<std::uint32_t>(i), KelReference::LINK));
        db->addReference(person,
                         KelReference("bench", KelReference::PERSON,
                                      static_cast<std::uint32_t>(i % n + 1), KelReference::LINK));
        db->addReference(
            KelLIdent(static_cast<std::uint32_t>((i * 7) % n + 1), KelObjectKind::EVENT),
            KelReference("bench", KelReference::PERSON, static_cast<std::uint32_t>(i),
                         KelReference::AGG));
    }
    auto* line = new GISString();
    line->setId(1);
    for (int k = 0; k < 100; ++k)
        line->addPoint(GISPoint(45.0 + k * 0.01, 2.0 - k * 0.013));
    db->getGis().addObject(line);
    db->setPath(filePath(n));
    return db;
}

bool sameBytes(const std::string& a, const std::string& b) {
    std::ifstream x(a, std::ios::binary), y(b, std::ios::binary);
    return std::equal(std::istreambuf_iterator<char>(x), std::istreambuf_iterator<char>(),
                      std::istreambuf_iterator<char>(y), std::istreambuf_iterator<char>());
}

// Generates the database of size n, saves it and checks that the saved file
// holds the bytes of the document writer (unless KEL_BENCH_NO_CHECK is set,
// for measuring memory).
std::unique_ptr<KelDatabaseInstance> makeDatabase(long n) {
    setUp();
    auto db = generate(n);
    if (!KelWriteDatabaseDocument(*db)) std::abort();
    if (std::getenv("KEL_BENCH_NO_CHECK")) return db;
    DOMDocument* doc = KelBuildDatabaseDocument(*db);
    std::string error;
    const std::string other = db->getPath() + ".document";
    if (!QyXml::saveDocument(doc, other, error)) std::abort();
    doc->release();
    if (!sameBytes(db->getPath(), other)) {
        std::fprintf(stderr, "the saved file differs from the document writer's\n");
        std::abort();
    }
    std::filesystem::remove(other);
    return db;
}

// The file of size n for the reading benchmarks. It is made in a child
// process, so that the reader meets the heap of a program that has just
// started, as when a user opens a file, and not the leftovers of generating
// and serialising the database.
const std::string& file(long n) {
    static std::map<long, std::string> files;
    auto& slot = files[n];
    if (slot.empty()) {
        const std::string path = filePath(n);
        if (!std::filesystem::exists(path)) {
            std::fflush(nullptr);
            const pid_t child = fork();
            if (child < 0) std::abort();
            if (child == 0) {
                makeDatabase(n).release();
                std::_Exit(0);
            }
            int status = 0;
            if (waitpid(child, &status, 0) != child || !WIFEXITED(status) ||
                WEXITSTATUS(status) != 0)
                std::abort();
        }
        setUp();
        slot = path;
    }
    return slot;
}

// One database per size for the writing benchmarks, made in this process.
KelDatabaseInstance& database(long n) {
    static std::map<long, std::unique_ptr<KelDatabaseInstance>> dbs;
    auto& slot = dbs[n];
    if (!slot) slot = makeDatabase(n);
    return *slot;
}

void fileCounters(benchmark::State& state, const std::string& path) {
    state.counters["MB"] = double(std::filesystem::file_size(path)) / 1e6;
}

// A figure of the process's status in kB ("VmRSS:", "VmHWM:"), 0 when absent.
double residentKB(const char* name) {
    std::ifstream status("/proc/self/status");
    std::string word;
    while (status >> word)
        if (word == name) {
            double kb = 0;
            status >> kb;
            return kb;
        }
    return 0;
}

double peakResidentMB() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_maxrss) / 1024.0;
}

// The generated database with one name that holds a control character
// and one description of blanks and a line break.
KelDatabaseInstance& unusualDatabase(long n) {
    static std::map<long, std::unique_ptr<KelDatabaseInstance>> dbs;
    auto& slot = dbs[n];
    if (!slot) {
        setUp();
        slot = generate(n);
        const std::uint32_t middle = static_cast<std::uint32_t>(n / 2 + 1);
        slot->getObject(KelUIdent(1, KelLIdent(middle, KelObjectKind::EVENT)))
            ->setName(getLanguageId("en"), L"Event \x01 with a control character");
        slot->getObject(KelUIdent(1, KelLIdent(middle, KelObjectKind::PERSON)))
            ->setComment(getLanguageId("en"), L"  \n  ");
        slot->setPath(folder() + "/unusual" + std::to_string(n) + ".zrk");
    }
    return *slot;
}

void BM_BareSaxPass(benchmark::State& state) {
    const std::string path = file(state.range(0));
    for (auto _ : state)
        benchBareSaxPass(path);
    fileCounters(state, path);
}

// The version pass and the content pass, then the shapes and the property
// definitions each in a pass of its own.
void BM_OpenSeparatePasses(benchmark::State& state) {
    const std::string path = file(state.range(0));
    for (auto _ : state) {
        auto db = std::make_unique<KelDatabaseInstance>("", 2);
        if (!KelReadDatabaseContent(*db, path)) state.SkipWithError("read failed");
        db->getGis().read(path);
        KelPropertyManager definitions;
        definitions.load(path);
        state.PauseTiming();
        db.reset();
        state.ResumeTiming();
    }
    fileCounters(state, path);
}

// The version pass and one content pass that also reads the shapes, the
// definitions and the workspace, as the repository opens a file.
void BM_OpenOnePass(benchmark::State& state) {
    const std::string path = file(state.range(0));
    for (auto _ : state) {
        auto db = std::make_unique<KelDatabaseInstance>("", 2);
        KelPropertyManager definitions;
        {
            GISReadHandler10 shapes(db->getGis(), nullptr);
            KelPropertyManagerHandler defs(&definitions, nullptr);
            KelWorkspaceHandler workspace(&db->getWorkspace(), nullptr);
            KelDatabaseHandlerFactory factory;
            factory.setDelegate(u"gis", &shapes);
            factory.setDelegate(u"property-manager", &defs);
            factory.setDelegate(u"workspace", &workspace);
            if (!KelReadDatabaseContent(*db, path, factory, nullptr))
                state.SkipWithError("read failed");
        }
        state.PauseTiming();
        db.reset();
        state.ResumeTiming();
    }
    fileCounters(state, path);
}

void BM_BareDomSerialisation(benchmark::State& state) {
    KelDatabaseInstance& db = database(state.range(0));
    DOMDocument* doc = KelBuildDatabaseDocument(db);
    const std::string path = db.getPath() + ".bare";
    DOMImplementation* impl = DOMImplementationRegistry::getDOMImplementation(u"Core");
    for (auto _ : state) {
        DOMLSSerializer* writer = impl->createLSSerializer();
        writer->getDomConfig()->setParameter(XMLUni::fgDOMWRTFormatPrettyPrint, true);
        DOMLSOutput* out = impl->createLSOutput();
        LocalFileFormatTarget target(QyXmlString(path).xmlForm());
        out->setByteStream(&target);
        writer->write(doc, out);
        out->release();
        writer->release();
    }
    doc->release();
    fileCounters(state, path);
}

// Building the document alone.
void BM_BuildDocument(benchmark::State& state) {
    KelDatabaseInstance& db = database(state.range(0));
    for (auto _ : state) {
        DOMDocument* doc = KelBuildDatabaseDocument(db);
        state.PauseTiming();
        doc->release();
        state.ResumeTiming();
    }
}

// The save through the document: building it, serialising it, flushing
// it to disk and renaming.
void BM_SaveThroughDocument(benchmark::State& state) {
    KelDatabaseInstance& db = database(state.range(0));
    for (auto _ : state) {
        DOMDocument* doc = KelBuildDatabaseDocument(db);
        std::string error;
        if (!QyXml::saveDocument(doc, db.getPath(), error)) state.SkipWithError("write failed");
        doc->release();
    }
    fileCounters(state, db.getPath());
}

// The save: streamed from the model, flushed to disk and renamed.
void BM_Save(benchmark::State& state) {
    KelDatabaseInstance& db = database(state.range(0));
    for (auto _ : state)
        if (!KelWriteDatabaseDocument(db)) state.SkipWithError("write failed");
    fileCounters(state, db.getPath());
}

// The save of a database with two unusual texts, and the peak resident
// size that it adds (run first, so that no other benchmark has raised the
// peak already).
void BM_SaveUnusualTexts(benchmark::State& state) {
    KelDatabaseInstance& db = unusualDatabase(state.range(0));
    const double before = peakResidentMB();
    for (auto _ : state)
        if (!KelWriteDatabaseDocument(db)) state.SkipWithError("write failed");
    state.counters["peak_growth_MB"] = peakResidentMB() - before;
    fileCounters(state, db.getPath());
}

double cpuMs() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

// The generated GEDCOM files, by number of persons.
std::map<long, std::string>& gedcomFiles() {
    static std::map<long, std::string> files;
    return files;
}

// Whether the program, in a child process, opens ged whole and saves it as
// the database zrk.
bool savedInChild(const std::string& ged, const std::string& zrk) {
    std::fflush(nullptr);
    const pid_t child = fork();
    if (child < 0) return false;
    if (child == 0) {
        KelApplication* app = KelApplication::instance();
        const std::uint32_t dbid = app->openDatabase(ged);
        const bool ok =
            dbid != 0 && !app->getDatabases().getDatabase(dbid).isUnloaded() &&
            KelWriteDatabaseDocument(app->getDatabases().getDatabase(dbid), nullptr, zrk);
        std::_Exit(ok ? 0 : 1);
    }
    int status = 0;
    return waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The database that the program saves from a generated GEDCOM file of n
// persons (gengedcom.py n FILE 7), opened and saved in a child process.
const std::string* savedGedcom(long n) {
    static std::map<long, std::string> files;
    auto found = files.find(n);
    if (found != files.end()) return &found->second;
    // $KEL_BENCH_GEDCOM_DIR may hold the GEDCOM file made before ("N.ged").
    std::string ged = folder() + "/persons" + std::to_string(n) + ".ged";
    const std::string zrk = folder() + "/persons" + std::to_string(n) + ".zrk";
    const char* ready = std::getenv("KEL_BENCH_GEDCOM_DIR");
    if (ready && std::filesystem::exists(std::string(ready) + "/" + std::to_string(n) + ".ged")) {
        ged = std::string(ready) + "/" + std::to_string(n) + ".ged";
    } else {
        if (!benchGenerate(n, ged)) return nullptr;
    }
    setUp();
    if (!savedInChild(ged, zrk)) return nullptr;
    gedcomFiles()[n] = ged;
    return &(files[n] = zrk);
}

double wallMs() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

// CPU ms, wall ms and peak rise MB of one open of the file as the program
// opens it, in a child process; false when it failed. threads: the reader's
// scanning threads (0: as many as the process may use).
bool openInChild(const std::string& file, double (&figures)[3], unsigned threads) {
    return figuresFromChild(figures, [&](double(&out)[3]) {
        malloc_trim(0);
        std::ofstream("/proc/self/clear_refs") << "5";
        KelDatabaseScan::defaults().threads = threads;
        const double base = residentKB("VmRSS:");
        const double start = cpuMs(), startWall = wallMs();
        KelApplication* app = KelApplication::instance();
        const std::uint32_t dbid = app->openDatabase(file);
        out[0] = cpuMs() - start;
        out[1] = wallMs() - startWall;
        out[2] = (residentKB("VmHWM:") - base) / 1024.0;
        return dbid != 0 && !app->getDatabases().getDatabase(dbid).isUnloaded();
    });
}

// The open of that database as the program opens it (read and automatic
// times), in CPU time, beside a bare SAX pass of the XML library over the
// same file in the same run: open_vs_sax is the ratio of the two.
void BM_OpenSavedGedcom(benchmark::State& state) {
    const std::string* path = savedGedcom(state.range(0));
    if (!path) {
        state.SkipWithError(benchGenerator().empty() ? benchGeneratorMissing()
                                                     : "making the file failed");
        return;
    }
    KelApplication* app = KelApplication::instance();
    double sax = 0, open = 0;
    for (auto _ : state) {
        double start = cpuMs();
        benchBareSaxPass(*path);
        sax += cpuMs() - start;
        start = cpuMs();
        const std::uint32_t dbid = app->openDatabase(*path);
        const double took = cpuMs() - start;
        open += took;
        state.SetIterationTime(took / 1e3);
        if (dbid == 0 || app->getDatabases().getDatabase(dbid).isUnloaded())
            state.SkipWithError("open failed");
        if (dbid != 0) app->closeDatabase(dbid, true);
    }
    const auto runs = static_cast<double>(state.iterations());
    state.counters["sax_ms"] = sax / runs;
    state.counters["open_ms"] = open / runs;
    state.counters["open_vs_sax"] = open / sax;
    fileCounters(state, *path);
}

// The open of that database beside the open of the GEDCOM file it was saved
// from and a bare SAX pass of the database file, in the same run: CPU time,
// wall time and the rise of the peak resident set of each open. Each open
// runs in a child process, so that neither inherits memory that an earlier
// open freed (run this benchmark alone for its peaks: an open in this
// process would leave its pool to the children). zrk_vs_ged is the ratio of
// the two opens in CPU time, zrk_wall_vs_ged in wall time. The database is
// opened as the program opens it (scanned on a thread per core) and on one
// thread alone (the zrk1_ figures), in the same run.
void BM_OpenSavedGedcomBesideGedcom(benchmark::State& state) {
    const std::string* path = savedGedcom(state.range(0));
    if (!path) {
        state.SkipWithError(benchGenerator().empty() ? benchGeneratorMissing()
                                                     : "making the file failed");
        return;
    }
    const std::string ged = gedcomFiles()[state.range(0)];
    double sax = 0, zrk[3] = {}, zrk1[3] = {}, gedcom[3] = {}, zrkPeak = 0, gedPeak = 0;
    for (auto _ : state) {
        const double start = cpuMs();
        benchBareSaxPass(*path);
        sax += cpuMs() - start;
        double z[3], z1[3], g[3];
        if (!openInChild(*path, z, 0) || !openInChild(*path, z1, 1) || !openInChild(ged, g, 0)) {
            state.SkipWithError("open failed");
            return;
        }
        for (int i = 0; i < 2; ++i) {
            zrk[i] += z[i];
            zrk1[i] += z1[i];
            gedcom[i] += g[i];
        }
        zrkPeak = std::max(zrkPeak, z[2]);
        gedPeak = std::max(gedPeak, g[2]);
        state.SetIterationTime(z[0] / 1e3);
    }
    const auto runs = static_cast<double>(state.iterations());
    state.counters["sax_ms"] = sax / runs;
    state.counters["zrk_open_ms"] = zrk[0] / runs;
    state.counters["zrk_wall_ms"] = zrk[1] / runs;
    state.counters["ged_open_ms"] = gedcom[0] / runs;
    state.counters["ged_wall_ms"] = gedcom[1] / runs;
    state.counters["zrk_vs_ged"] = zrk[0] / gedcom[0];
    state.counters["zrk_wall_vs_ged"] = zrk[1] / gedcom[1];
    state.counters["zrk1_open_ms"] = zrk1[0] / runs;
    state.counters["zrk1_wall_ms"] = zrk1[1] / runs;
    state.counters["zrk1_vs_ged"] = zrk1[0] / gedcom[0];
    state.counters["zrk1_wall_vs_ged"] = zrk1[1] / gedcom[1];
    state.counters["threads"] = KelDatabaseScan::usableCpus();
    state.counters["open_vs_sax"] = zrk[0] / sax;
    state.counters["zrk_peak_rise_MB"] = zrkPeak;
    state.counters["ged_peak_rise_MB"] = gedPeak;
    fileCounters(state, *path);
}

// The open of the database saved from a generated GEDCOM file as the program
// opens it (its scanning threads from the CPUs the process may use) beside
// the open on one thread alone, each in a fresh child, in the same run: wall
// and CPU time and the rise of the peak resident set, the median of three
// runs each. Run it under taskset too: cpus tells what the process may use.
void BM_OpenThreadedBesideOneThread(benchmark::State& state) {
    const std::string* path = savedGedcom(state.range(0));
    if (!path) {
        state.SkipWithError(benchGenerator().empty() ? benchGeneratorMissing()
                                                     : "making the file failed");
        return;
    }
    constexpr int kRuns = 3;
    double all[2][3][kRuns] = {};
    for (auto _ : state) {
        for (int run = 0; run < kRuns; ++run)
            for (int one = 0; one < 2; ++one) {
                double f[3];
                if (!openInChild(*path, f, one ? 1 : 0)) {
                    state.SkipWithError("open failed");
                    return;
                }
                for (int k = 0; k < 3; ++k)
                    all[one][k][run] = f[k];
            }
        double median[2][3];
        for (int one = 0; one < 2; ++one)
            for (int k = 0; k < 3; ++k) {
                std::sort(all[one][k], all[one][k] + kRuns);
                median[one][k] = all[one][k][kRuns / 2];
            }
        state.SetIterationTime(median[0][1] / 1e3);
        state.counters["wall_ms"] = median[0][1];
        state.counters["cpu_ms"] = median[0][0];
        state.counters["peak_MB"] = median[0][2];
        state.counters["one_wall_ms"] = median[1][1];
        state.counters["one_cpu_ms"] = median[1][0];
        state.counters["one_peak_MB"] = median[1][2];
        state.counters["wall_vs_one"] = median[0][1] / median[1][1];
        state.counters["cpu_vs_one"] = median[0][0] / median[1][0];
        state.counters["peak_vs_one"] = median[0][2] / median[1][2];
    }
    state.counters["cpus"] = KelDatabaseScan::usableCpus();
    fileCounters(state, *path);
}

// A file that the reader must take or refuse whole: one object whose
// content nests as many levels as the argument (0), or one event whose
// name is a single attribute of as many MB as the argument (1), or one
// start tag of as many attributes as the argument followed by 100,000
// objects (2). CPU time and the rise of the peak resident set in a child
// process.
std::string hostileFile(int shape, long size) {
    const std::string path =
        folder() + "/hostile" + std::to_string(shape) + "_" + std::to_string(size) + ".zrk";
    if (std::filesystem::exists(path)) return path;
    std::ofstream out(path, std::ios::binary);
    out << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<database uname=\"db\" version=\"1.3\" zo-rak-version=\"1.1.1.2\">\n"
           "<group object-type-name=\"event\"><object id=\"1\">";
    if (shape == 0) {
        for (long i = 0; i < size; ++i)
            out << "<n>";
        for (long i = 0; i < size; ++i)
            out << "</n>";
    } else if (shape == 1) {
        out << "<name lg=\"en\" val=\"" << std::string(std::size_t(size) * 1000000, 'x') << "\"/>";
    } else {
        out << "</object>\n<object id=\"2\"";
        for (long i = 0; i < size; ++i)
            out << " a" << i << "=\"\"";
        out << "></object>\n";
        for (long id = 3; id < 100003; ++id)
            out << "<object id=\"" << id << "\"><name lg=\"en\" val=\"e\"/></object>\n";
        out << "<object id=\"0\">";
    }
    out << "</object></group>\n</database>\n";
    return path;
}

void BM_OpenHostileFile(benchmark::State& state) {
    setUp();
    const std::string path = hostileFile(int(state.range(0)), state.range(1));
    for (auto _ : state) {
        double figures[2] = {0, 0};
        const bool got = figuresFromChild(figures, [&](double(&out)[2]) {
            const double peak = peakResidentMB();
            const double start = cpuMs();
            KelApplication::instance()->openDatabase(path);
            out[0] = cpuMs() - start;
            out[1] = peakResidentMB() - peak;
            return true;
        });
        if (!got) {
            state.SkipWithError("open failed");
            return;
        }
        state.SetIterationTime(figures[0] / 1e3);
        state.counters["peak_rise_MB"] = figures[1];
    }
    fileCounters(state, path);
}

// The database that the program saves from $KEL_BENCH_DATA/persons<n>.ged,
// kept beside it as persons<n>.zrk for later runs. Made once, in a child,
// under a name of its own and renamed into place: other runs share the
// folder. Empty when $KEL_BENCH_DATA is not set or the file cannot be made.
std::string keptDatabase(long n) {
    const char* data = std::getenv("KEL_BENCH_DATA");
    if (!data || !*data) return std::string();
    const std::string base = std::string(data) + "/persons" + std::to_string(n);
    const std::string zrk = base + ".zrk";
    setUp();
    if (std::filesystem::exists(zrk)) return zrk;
    const std::string ged = base + ".ged";
    const std::string made = zrk + ".making" + std::to_string(::getpid());
    if (!std::filesystem::exists(ged)) {
        const std::string generated = ged + ".making" + std::to_string(::getpid());
        std::error_code error;
        if (!benchGenerate(n, generated)) return std::string();
        std::filesystem::rename(generated, ged, error);
        if (error) std::filesystem::remove(generated);
    }
    if (!savedInChild(ged, made)) {
        std::filesystem::remove(made);
        return std::string();
    }
    std::error_code error;
    std::filesystem::rename(made, zrk, error);
    if (error) std::filesystem::remove(made);
    return std::filesystem::exists(zrk) ? zrk : std::string();
}

// CPU ms, wall ms and peak rise MB of a step in a fresh child.
template <class Step>
bool stepInChild(double (&figures)[3], Step step) {
    return figuresFromChild(figures, [&](double(&out)[3]) {
        malloc_trim(0);
        std::ofstream("/proc/self/clear_refs") << "5";
        const double base = residentKB("VmRSS:");
        const double start = cpuMs(), startWall = wallMs();
        const bool ok = step();
        out[0] = cpuMs() - start;
        out[1] = wallMs() - startWall;
        out[2] = (residentKB("VmHWM:") - base) / 1024.0;
        return ok;
    });
}

// The one-thread read of the database saved from a generated GEDCOM file,
// as the repository reads it (content, shapes, definitions and workspace in
// one pass), beside a bare SAX pass of the XML library over the same file,
// and the one-thread open as the program opens it: each in a fresh child,
// alternating, the median of three runs ($KEL_BENCH_NO_OPEN leaves the open
// out). The pass is the SAX2 reader's in one call. read_vs_sax is the ratio of the
// read to the pass in CPU time (wall and peak too).
void BM_ReadOneThreadBesideSax(benchmark::State& state) {
    const std::string path = keptDatabase(state.range(0));
    if (path.empty()) {
        state.SkipWithError("no $KEL_BENCH_DATA/persons<n>.zrk, nor could it be made");
        return;
    }
    auto read = [&] {
        KelDatabaseScan::defaults().threads = 1;
        auto db = std::make_unique<KelDatabaseInstance>("", 2);
        KelPropertyManager definitions;
        GISReadHandler10 shapes(db->getGis(), nullptr);
        KelPropertyManagerHandler defs(&definitions, nullptr);
        KelWorkspaceHandler workspace(&db->getWorkspace(), nullptr);
        KelDatabaseHandlerFactory factory;
        factory.setDelegate(u"gis", &shapes);
        factory.setDelegate(u"property-manager", &defs);
        factory.setDelegate(u"workspace", &workspace);
        const bool ok = KelReadDatabaseContent(*db, path, factory, nullptr);
        // Measured to here: the child's exit frees the database.
        db.release();
        return ok;
    };
    auto open = [&] {
        KelDatabaseScan::defaults().threads = 1;
        KelApplication* app = KelApplication::instance();
        const std::uint32_t dbid = app->openDatabase(path);
        return dbid != 0 && !app->getDatabases().getDatabase(dbid).isUnloaded();
    };
    auto sax = [&] {
        benchBareSax2Pass(path);
        return true;
    };
    // The one-thread read saved again: the bytes of the file, when the read
    // lost or changed nothing.
    const std::string again = folder() + "/again" + std::to_string(state.range(0)) + ".zrk";
    auto resave = [&] {
        KelDatabaseScan::defaults().threads = 1;
        KelApplication* app = KelApplication::instance();
        const std::uint32_t dbid = app->openDatabase(path);
        return dbid != 0 &&
               KelWriteDatabaseDocument(app->getDatabases().getDatabase(dbid), nullptr, again);
    };
    constexpr int kRuns = 3;
    double all[3][3][kRuns] = {};
    for (auto _ : state) {
        for (int run = 0; run < kRuns; ++run) {
            double f[3][3] = {};
            if (!stepInChild(f[0], sax) || !stepInChild(f[1], read) ||
                (!std::getenv("KEL_BENCH_NO_OPEN") && !stepInChild(f[2], open))) {
                state.SkipWithError("read failed");
                return;
            }
            for (int w = 0; w < 3; ++w)
                for (int k = 0; k < 3; ++k)
                    all[w][k][run] = f[w][k];
        }
        double m[3][3];
        for (int w = 0; w < 3; ++w)
            for (int k = 0; k < 3; ++k) {
                std::sort(all[w][k], all[w][k] + kRuns);
                m[w][k] = all[w][k][kRuns / 2];
            }
        state.SetIterationTime(m[1][0] / 1e3);
        const char* names[3] = {"sax", "read", "open"};
        const char* figures[3] = {"_cpu_ms", "_wall_ms", "_peak_MB"};
        for (int w = 0; w < 3; ++w)
            for (int k = 0; k < 3; ++k)
                state.counters[std::string(names[w]) + figures[k]] = m[w][k];
        state.counters["read_vs_sax"] = m[1][0] / m[0][0];
        state.counters["read_wall_vs_sax"] = m[1][1] / m[0][1];
        state.counters["read_peak_vs_sax"] = m[1][2] / std::max(m[0][2], 1.0);
        state.counters["open_vs_sax"] = m[2][0] / m[0][0];
    }
    double unused[3];
    const bool saved = stepInChild(unused, resave);
    state.counters["resave_same"] = saved && sameBytes(path, again);
    if (const char* keep = std::getenv("KEL_BENCH_KEEP_RESAVE"); keep && *keep && saved)
        std::filesystem::copy_file(again, keep, std::filesystem::copy_options::overwrite_existing);
    std::filesystem::remove(again);
    fileCounters(state, path);
}

void sizes(benchmark::internal::Benchmark* b) {
    b->Arg(10000)->Arg(100000);
    if (const char* more = std::getenv("KEL_BENCH_PERSONS")) b->Arg(std::atol(more));
    b->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
}

}  // namespace

BENCHMARK(BM_SaveUnusualTexts)->Apply(sizes);
BENCHMARK(BM_OpenSavedGedcom)
    ->Arg(10000)
    ->Arg(30000)
    ->Arg(100000)
    ->Iterations(3)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenSavedGedcomBesideGedcom)
    ->Apply([](benchmark::internal::Benchmark* b) {
        b->Arg(100000);
        if (const char* more = std::getenv("KEL_BENCH_PERSONS")) b->Arg(std::atol(more));
    })
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenThreadedBesideOneThread)
    ->Arg(10000)
    ->Arg(100000)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadOneThreadBesideSax)
    ->Apply([](benchmark::internal::Benchmark* b) {
        b->Arg(100000)->Arg(1000000);
        if (const char* more = std::getenv("KEL_BENCH_PERSONS")) b->Arg(std::atol(more));
    })
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenHostileFile)
    ->Args({0, 50000})
    ->Args({0, 100000})
    ->Args({0, 200000})
    ->Args({1, 12})
    ->Args({1, 25})
    ->Args({1, 50})
    ->Args({2, 300000})
    ->Args({2, 1000000})
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BareSaxPass)->Apply(sizes);
BENCHMARK(BM_OpenSeparatePasses)->Apply(sizes);
BENCHMARK(BM_OpenOnePass)->Apply(sizes);
BENCHMARK(BM_BareDomSerialisation)->Apply(sizes);
BENCHMARK(BM_BuildDocument)->Apply(sizes);
BENCHMARK(BM_SaveThroughDocument)->Apply(sizes);
BENCHMARK(BM_Save)->Apply(sizes);
