// Any bytes as a geographic database file; what is read is then measured,
// drawn, dumped and written back into a document.
#include <cstdint>
#include <memory>
#include <sstream>
#include <string>

#include <xercesc/dom/DOM.hpp>

#include "kel/gis/gisdb.h"
#include "kel/gis/gispainter.h"
#include "kel/gis/gisxml.h"
#include "qycore/qyxml.h"
#include "support/fuzzsupport.h"

namespace {

// Lets the drawing code run without a surface: polygons and polylines add the size of their point
// list, the other shapes add one.
class CountingPainter : public GISPainter {
public:
    std::size_t n = 0;
    void drawPoint(const GISPoint&) override { ++n; }
    void drawSegment(const GISSegment&) override { ++n; }
    void drawPolygon(const GISPointList& p, int) override { n += p.size(); }
    void drawPolyline(const GISPointList& p) override { n += p.size(); }
    void drawText(const GISText&) override { ++n; }
    void drawNodeLabel(const GISText&, int) override { ++n; }
    // Each latitude and longitude lands on pixel 0, so positions do not differ on this painter.
    int latitudeToY(double) override { return 0; }
    int longitudeToX(double) override { return 0; }
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzzQuiet();
    QyXml::initialize();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string& path = fuzzWriteFile(data, size, ".zrk");
    GISDbInstance gis;
    if (!gis.read(path)) return 0;
    GISBounds box;
    // The bounds are filled in before drawing, since every draw call below gets them, those of the
    // manifolds included.
    gis.getContainer().getBounds(box);
    CountingPainter painter;
    // An int thrown while drawing ends the loop over the levels, and the run goes on with the
    // dump; an exception of another type leaves the function.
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
    // A Xerces document is freed through release(), hence the deleter of its own.
    std::unique_ptr<DOMDocument, void (*)(DOMDocument*)> doc(
        impl->createDocument(nullptr, u"database", nullptr), [](DOMDocument* d) { d->release(); });
    // The root element exists already, because createDocument was given the name database for it.
    GISWriteGisElement(gis, doc->getDocumentElement(), doc.get());
    return 0;
}
