// Any bytes as a geographic database file; what is read is then measured,
// drawn, dumped and written back into a document.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <sstream>
#include <string>
#include <unistd.h>

#include <xercesc/dom/DOM.hpp>

#include "kel/gis/gisdb.h"
#include "kel/gis/gispainter.h"
#include "kel/gis/gisxml.h"
#include "qycore/messenger.h"
#include "qycore/qyio.h"
#include "qycore/qyxml.h"

namespace {

class SilentMessenger : public KelMessenger {
public:
    void message(const std::string&, QWidget*) override {}
    void warning(const std::string&, QWidget*) override {}
    void error(const std::string&, QWidget*) override {}
    bool askW(const std::wstring&, QWidget*) override { return false; }
    bool ask(const std::string&, QWidget*) override { return false; }
};

class CountingPainter : public GISPainter {
public:
    std::size_t n = 0;
    void drawPoint(const GISPoint&) override { ++n; }
    void drawSegment(const GISSegment&) override { ++n; }
    void drawPolygon(const GISPointList& p, int) override { n += p.size(); }
    void drawPolyline(const GISPointList& p) override { n += p.size(); }
    void drawText(const GISText&) override { ++n; }
    void drawNodeLabel(const GISText&, int) override { ++n; }
    int latitudeToY(double) override { return 0; }
    int longitudeToX(double) override { return 0; }
};

std::string& filePath() {
    static std::string path = [] {
        char tmpl[] = "/tmp/fuzz_gisxml_XXXXXX";
        const int fd = mkstemp(tmpl);
        if (fd >= 0) close(fd);
        return std::string(tmpl);
    }();
    return path;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    static SilentMessenger messenger;
    KelMessenger::setInstance(&messenger);
    QYIO::err()->disable();
    QYIO::out()->disable();
    QyXml::initialize();
    std::atexit([] { std::remove(filePath().c_str()); });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FILE* f = std::fopen(filePath().c_str(), "wb");
    if (!f) return 0;
    std::fwrite(data, 1, size, f);
    std::fclose(f);

    GISDbInstance gis;
    if (!gis.read(filePath())) return 0;
    GISBounds box;
    gis.getContainer().getBounds(box);
    CountingPainter painter;
    try {
        for (int level = 0; level <= 6; ++level) {
            gis.getContainer().draw(painter, level, &box);
            for (const auto& [id, m] : gis.getManifolds())
                m.draw(painter, level, &box);
        }
    } catch (int) {
    }
    std::ostringstream dump;
    dump << gis;

    using namespace xercesc;
    DOMImplementation* impl = DOMImplementationRegistry::getDOMImplementation(u"LS");
    std::unique_ptr<DOMDocument, void (*)(DOMDocument*)> doc(
        impl->createDocument(nullptr, u"database", nullptr), [](DOMDocument* d) { d->release(); });
    GISWriteGisElement(gis, doc->getDocumentElement(), doc.get());
    return 0;
}
