// Reading a 50 MB database-like file through QyXml::parseFile with an empty
// handler, beside the bare SAX parser of the XML library on the same file;
// and files of one attribute of 12, 25 and 50 MB read both ways.
#include "qycore/messenger.h"
#include "qycore/qysaxh.h"
#include "qycore/qyxml.h"

#include <benchmark/benchmark.h>

#include <xercesc/framework/XMLPScanToken.hpp>
#include <xercesc/parsers/SAXParser.hpp>
#include <xercesc/sax/AttributeList.hpp>
#include <xercesc/sax/HandlerBase.hpp>
#include <xercesc/util/PlatformUtils.hpp>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace xercesc;

#include "../support/inchild.h"
#include "../support/quiet.h"

namespace {

// The generated file lives in a temporary folder for the run of the program.
class SampleFile {
public:
    SampleFile() {
        std::string tmpl = (std::filesystem::temp_directory_path() / "xmlbenchXXXXXX").string();
        if (!mkdtemp(tmpl.data())) std::abort();
        m_folder = tmpl;
        m_path = (m_folder / "sample.zrk").string();
        std::ofstream out(m_path, std::ios::binary);
        out << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<database version=\"1.3\" "
               "name=\"bench\">\n";
        std::size_t size = 0;
        for (long i = 0; size < 50u * 1024 * 1024; ++i) {
            std::string rec =
                "  <event id=\"" + std::to_string(i) +
                "\" kind=\"EVENT\" parent=\"DB:0\">\n"
                "    <name lg=\"fr\" val=\"Calendrier gr\xC3\xA9gorien, 15 f\xC3\xA9vrier " +
                std::to_string(1000 + i % 1000) +
                "\"/>\n"
                "    <name lg=\"en\" val=\"Gregorian calendar &amp; reform\"/>\n"
                "    <time count=\"2\" from=\"1582.10.15\" to=\"1752.09.14\" cal=\"GREGORIAN\"/>\n"
                "    <comment>Adopted in Rome &lt;1582&gt; and later in \xE6\x97\xA5\xE6\x9C\xAC; "
                "see the notes of the editor for the details.</comment>\n"
                "    <property name=\"source\" value=\"archive-" +
                std::to_string(i % 97) +
                "\"/>\n"
                "  </event>\n";
            size += rec.size();
            out << rec;
        }
        out << "</database>\n";
        m_bytes = size;
    }
    ~SampleFile() {
        std::error_code ec;
        std::filesystem::remove_all(m_folder, ec);
    }
    const std::string& path() const { return m_path; }
    std::size_t bytes() const { return m_bytes; }

private:
    std::filesystem::path m_folder;
    std::string m_path;
    std::size_t m_bytes = 0;
};

const SampleFile& sample() {
    static SampleFile file;
    return file;
}

class EmptyHandler : public QySaxHandler {
public:
    using QySaxHandler::QySaxHandler;
};

// Stops the first pass at the root and hands the file to a successor, as the
// database reader does.
class HeaderHandler : public QySaxHandler {
public:
    using QySaxHandler::QySaxHandler;
    void startElement(const XMLCh* const, AttributeList&) override {
        if (!isDone()) {
            setNextHandler(new EmptyHandler(getParser()));
            setDone();
        }
    }
};

template <class H>
class Factory : public QySaxHandlerFactory {
public:
    QySaxHandler* createHandler(void*, SAXParser* parser, std::int32_t) override {
        return new H(parser);
    }
    void releaseHandler(QySaxHandler* handler) override { delete handler; }
};

void setBytes(benchmark::State& state, int passes) {
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * passes *
                            static_cast<std::int64_t>(sample().bytes()));
}

void BM_BareSaxLoop(benchmark::State& state) {
    QyXml::initialize();
    const std::string& path = sample().path();
    for (auto _ : state) {
        SAXParser parser;
        HandlerBase handler;
        parser.setDocumentHandler(&handler);
        parser.setErrorHandler(&handler);
        XMLPScanToken token;
        bool ok = parser.parseFirst(path.c_str(), token);
        while (ok)
            ok = parser.parseNext(token);
    }
    setBytes(state, 1);
}

void BM_BareSaxParse(benchmark::State& state) {
    QyXml::initialize();
    const std::string& path = sample().path();
    for (auto _ : state) {
        SAXParser parser;
        HandlerBase handler;
        parser.setDocumentHandler(&handler);
        parser.setErrorHandler(&handler);
        parser.parse(path.c_str());
    }
    setBytes(state, 1);
}

template <class H>
void parseFileBench(benchmark::State& state, bool twoPass, int passes) {
    const std::string& path = sample().path();
    Factory<H> factory;
    for (auto _ : state)
        if (!QyXml::parseFile(path, nullptr, factory, 0, twoPass))
            state.SkipWithError("parseFile failed");
    setBytes(state, passes);
}

void BM_ParseFileOnePass(benchmark::State& state) {
    parseFileBench<EmptyHandler>(state, false, 1);
}

void BM_ParseFileTwoPasses(benchmark::State& state) {
    parseFileBench<EmptyHandler>(state, true, 2);
}

void BM_ParseFileHeaderThenSuccessor(benchmark::State& state) {
    parseFileBench<HeaderHandler>(state, true, 1);
}

// A database file of about 127 KB whose entities expand to about 1 GB of
// text: in the content (0), in one attribute (1), in a default attribute of
// a thousand elements (2); or of comments in the content (3), or a parameter
// entity of a large comment repeated through the declarations (4). The
// reading must refuse it.
std::string expandingFile(int shape) {
    const std::string big(120000, 'x');
    if (shape == 4) {
        std::string doc =
            "<?xml version=\"1.0\"?>\n<!DOCTYPE database [\n<!ENTITY % p \"<!--" + big + "-->\">\n";
        for (int i = 0; i < 9000; ++i)
            doc += "%p;";
        return doc + "]>\n<database version=\"1.3\"/>\n";
    }
    std::string doc = "<?xml version=\"1.0\"?>\n<!DOCTYPE database [\n<!ENTITY a0 \"" +
                      (shape == 3 ? "<!--" + big + "-->" : big) + "\">\n";
    for (int i = 1; i <= 3; ++i) {
        doc += "<!ENTITY a" + std::to_string(i) + " \"";
        for (int j = 0; j < 10; ++j)
            doc += "&a" + std::to_string(i - 1) + ";";
        doc += "\">\n";
    }
    std::string many;
    for (int i = 0; i < 8; ++i)
        many += "&a3;";
    std::string body;
    if (shape == 0 || shape == 3) body = "<name>" + many + "</name>";
    if (shape == 1) body = "<name val=\"" + many + "\"/>";
    if (shape == 2) {
        doc += "<!ATTLIST e val CDATA \"&a1;\">\n";
        for (int i = 0; i < 1000; ++i)
            body += "<e/>";
    }
    return doc + "]>\n<database version=\"1.3\">" + body + "</database>\n";
}

void BM_ParseFileRefusesExpandingFile(benchmark::State& state) {
    const std::filesystem::path path =
        std::filesystem::temp_directory_path() /
        ("xmlbench-expanding-" + std::to_string(state.range(0)) + ".zrk");
    const std::string content = expandingFile(static_cast<int>(state.range(0)));
    std::ofstream(path, std::ios::binary) << content;
    QuietMessenger quiet;
    KelMessenger* previous = KelMessenger::setInstance(&quiet);
    Factory<EmptyHandler> factory;
    for (auto _ : state)
        if (QyXml::parseFile(path.string(), nullptr, factory, 0, false))
            state.SkipWithError("an expanding file was read");
    KelMessenger::setInstance(previous);
    std::filesystem::remove(path);
    state.counters["file_KB"] = static_cast<double>(content.size()) / 1024.0;
}

// A database file whose one event's name is a single attribute of as many
// MB as the argument: the bare SAX parser of the library beside the reading
// routine with an empty handler, each in a child process, with the rise of
// the peak resident set.
const std::string& hugeAttributeFile(long megabytes) {
    static std::map<long, std::string> paths;
    std::string& path = paths[megabytes];
    if (!path.empty()) return path;
    path = (std::filesystem::path(sample().path()).parent_path() /
            ("attribute" + std::to_string(megabytes) + ".zrk"))
               .string();
    std::ofstream out(path, std::ios::binary);
    out << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<database uname=\"db\" version=\"1.3\">"
           "<group object-type-name=\"event\"><object id=\"1\"><name lg=\"en\" val=\""
        << std::string(static_cast<std::size_t>(megabytes) * 1000000, 'x')
        << "\"/></object></group></database>\n";
    return path;
}

long peakKiB() {
    struct rusage u;
    getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss;
}

double cpuMs() {
    struct rusage u;
    getrusage(RUSAGE_SELF, &u);
    return (u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1e3 +
           (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e3;
}

// Runs the reading in a child process; CPU milliseconds and the rise of the
// peak resident set in MB.
template <class Read>
bool inChild(Read read, double (&figures)[2]) {
    return figuresFromChild(figures, [&](double(&out)[2]) {
        const long peak = peakKiB();
        const double start = cpuMs();
        read();
        out[0] = cpuMs() - start;
        out[1] = double(peakKiB() - peak) / 1024.0;
        return true;
    });
}

void hugeAttributeBench(benchmark::State& state, bool bare) {
    QyXml::initialize();
    const std::string& path = hugeAttributeFile(state.range(0));
    for (auto _ : state) {
        double figures[2] = {0, 0};
        const bool ok = inChild(
            [&] {
                if (bare) {
                    SAXParser parser;
                    HandlerBase handler;
                    parser.setDocumentHandler(&handler);
                    parser.setErrorHandler(&handler);
                    parser.parse(path.c_str());
                } else {
                    Factory<EmptyHandler> factory;
                    QyXml::parseFile(path, nullptr, factory, 0, false);
                }
            },
            figures);
        if (!ok) {
            state.SkipWithError("the child failed");
            return;
        }
        state.SetIterationTime(figures[0] / 1e3);
        state.counters["peak_rise_MB"] = figures[1];
    }
    state.counters["file_MB"] = double(std::filesystem::file_size(path)) / 1e6;
}

void BM_BareSaxHugeAttribute(benchmark::State& state) {
    hugeAttributeBench(state, true);
}

void BM_ParseFileHugeAttribute(benchmark::State& state) {
    hugeAttributeBench(state, false);
}

}  // namespace

BENCHMARK(BM_BareSaxHugeAttribute)
    ->Arg(12)
    ->Arg(25)
    ->Arg(50)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ParseFileHugeAttribute)
    ->Arg(12)
    ->Arg(25)
    ->Arg(50)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ParseFileRefusesExpandingFile)->DenseRange(0, 4)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BareSaxLoop)->Unit(benchmark::kMillisecond)->MinTime(3.0);
BENCHMARK(BM_BareSaxParse)->Unit(benchmark::kMillisecond)->MinTime(3.0);
BENCHMARK(BM_ParseFileOnePass)->Unit(benchmark::kMillisecond)->MinTime(3.0);
BENCHMARK(BM_ParseFileTwoPasses)->Unit(benchmark::kMillisecond)->MinTime(3.0);
BENCHMARK(BM_ParseFileHeaderThenSuccessor)->Unit(benchmark::kMillisecond)->MinTime(3.0);
