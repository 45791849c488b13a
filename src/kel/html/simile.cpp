// The SIMILE Razezira project of a timeline view: a data file with one
// event per dated object and the page that loads the widget over it.
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <sstream>

#include <xercesc/dom/DOM.hpp>
#include <xercesc/util/OutOfMemoryException.hpp>

#include "kel/html/htmlesc.h"
#include "kel/html/htmlmap.h"
#include "kel/io/dbwrite.h"
#include "kel/io/xmlelem.h"
#include "kel/lang/kmlstr.h"
#include "kel/model/kobject.h"
#include "kel/model/ovcache.h"
#include "kel/time/kgcal.h"
#include "qycore/messenger.h"
#include "qycore/qyexcept.h"
#include "qycore/qyio.h"
#include "qycore/qysafefile.h"
#include "qycore/qystring.h"
#include "qycore/qyxml.h"

using namespace xercesc;

const char* const KelHtmlMapper::DEFAULT_SIMILE_SCRIPT_URL =
    "https://simile.mit.edu/timeline/api/timeline-api.js";

namespace {

std::string& simileScriptUrl() {
    static std::string url = KelHtmlMapper::DEFAULT_SIMILE_SCRIPT_URL;
    return url;
}

// The widget's date parser reads "Jul 14 1789 00:00:00 GMT", in the
// calendar of the browser's dates, so the day is taken in the Gregorian one.
std::string simileDate(const KelTime& time) {
    KelTime day = time;
    day.setCalendar(KelGregorianCalendar::getInstance(), true);
    day.round(KelTimeUnit::DAY, true, true);
    const long year = std::strtol(QyXml::wideToUtf8(day.format("YYYY")).c_str(), nullptr, 10);
    if (year >= 100) return QyXml::wideToUtf8(day.format("SSM DD YYYY")) + " 00:00:00 GMT";
    // Browsers read years 0 to 99 of that form as 1900 to 1999 and no
    // negative year at all; ECMAScript's expanded ISO form they all read.
    char text[48];
    std::snprintf(text, sizeof text, "%c%06ld-%s-%sT00:00:00Z", year < 0 ? '-' : '+',
                  year < 0 ? -year : year, QyXml::wideToUtf8(day.format("MM")).c_str(),
                  QyXml::wideToUtf8(day.format("DD")).c_str());
    return text;
}

// The start of the union of the times of the cached objects and periods at
// the unit; today when nothing is dated, so that the page still opens.
KelTime bandStart(const KelOVCache& cache) {
    const KelTimeUnit unit = cache.getSubDivisionUnit();
    bool found = false;
    KelTime start;
    auto consider = [&](const KelObject* object) {
        if (!object || !object->getWhen().isDefined()) return;
        const KelTime t = object->getWhen().getStart(unit);
        if (!found || t < start) start = t;
        found = true;
    };
    for (const auto& [row, object] : cache.getObjects())
        consider(object);
    for (const auto& [time, objects] : cache.getPeriods())
        for (const KelObject* object : objects)
            consider(object);
    if (!found) start.setNow(KelDateType::DATE);
    return start;
}

// XML 1.0 cannot carry every character a model text may hold.
std::u16string xmlText(const std::wstring& text) {
    std::u16string out = QyXml::toXmlText(std::wstring_view(text));
    for (char16_t& c : out)
        if ((c < 0x20 && c != u'\t' && c != u'\n' && c != u'\r') || c == 0xFFFE || c == 0xFFFF)
            c = 0xFFFD;
    return out;
}

bool exists(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0;
}

void reportError(const std::string& text) {
    KelMessenger::instance()->error(text);
}

std::string lastComponent(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

const std::string& KelHtmlMapper::getSimileScriptUrl() {
    return simileScriptUrl();
}

void KelHtmlMapper::setSimileScriptUrl(const std::string& url) {
    simileScriptUrl() = url.empty() ? DEFAULT_SIMILE_SCRIPT_URL : url;
}

std::string getSimileDataPath(const std::string& pagePath) {
    const std::size_t slash = pagePath.rfind('/');
    const std::size_t start = slash == std::string::npos ? 0 : slash + 1;
    const std::size_t dot = pagePath.rfind('.');
    if (dot == std::string::npos || dot < start) return pagePath + ".xml";
    if (toLower(pagePath.substr(dot + 1)) == "xml") return pagePath.substr(0, dot) + "-data.xml";
    return pagePath.substr(0, dot + 1) + "xml";
}

const char* simileUnitName(int unit) {
    switch (static_cast<KelTimeUnit>(unit)) {
        case KelTimeUnit::SECOND:
            return "SECOND";
        case KelTimeUnit::MINUTE:
            return "MINUTE";
        case KelTimeUnit::HOUR:
            return "HOUR";
        case KelTimeUnit::DAY:
            return "DAY";
        case KelTimeUnit::MONTH:
            return "MONTH";
        case KelTimeUnit::YEAR:
            return "YEAR";
        case KelTimeUnit::DECADE:
            return "DECADE";
        case KelTimeUnit::CENTURY:
        case KelTimeUnit::FIFTY:
            return "CENTURY";
        case KelTimeUnit::MILLENNIUM:
            return "MILLENNIUM";
        default:
            return "YEAR";
    }
}

bool writeSimileData(const std::string& path, const KelOVCache& cache) {
    if (!QyXml::initialize()) return false;
    DOMImplementation* impl = DOMImplementationRegistry::getDOMImplementation(u"Core");
    if (!impl) {
        reportError("Requested implementation is not supported");
        return false;
    }
    if (exists(path) && !KelMessenger::instance()->ask(
                            "The file " + path + " exists already. Do you want to replace it?"))
        return false;
    const int french = getFrenchLanguageId();
    try {
        std::unique_ptr<DOMDocument, void (*)(DOMDocument*)> doc(
            impl->createDocument(nullptr, u"data", nullptr), [](DOMDocument* d) {
                if (d) d->release();
            });
        if (!doc) {
            reportError("Cannot create the XML document.");
            return false;
        }
        DOMElement* root = doc->getDocumentElement();
        for (const auto& [row, object] : cache.getObjects()) {
            if (!object || !object->getWhen().isDefined()) continue;
            const EventTime when = object->getShownWhen();
            DOMElement* event = KelCreateElement(doc.get(), "event");
            root->appendChild(event);
            KelSetAttribute(event, "start", simileDate(when.getStart(KelTimeUnit::DAY)));
            // A time of day ends on its own day; a coarser time on its last day.
            const KelTime last = when.endPoint().getFirst();
            KelSetAttribute(
                event, "end",
                simileDate(timeUnitRank(last.getDateType()) < timeUnitRank(KelTimeUnit::DAY)
                               ? last
                               : when.getEnd(KelTimeUnit::DAY)));
            KelSetAttribute(event, "title", object->getDisplayName(french));
            const std::u16string text = xmlText(object->getComment(french));
            event->appendChild(doc->createTextNode(text.c_str()));
        }
        std::string error;
        QySafeFile::removeLeftovers(path);
        if (!QyXml::saveDocument(doc.get(), path, error)) {
            reportError("Cannot create file: " + path + " (" + error + ")");
            return false;
        }
    } catch (const OutOfMemoryException&) {
        reportError("OutOfMemoryException");
        return false;
    } catch (const DOMException& e) {
        reportError("  Exception message:" + QyXml::fromXmlText(e.getMessage()));
        return false;
    } catch (...) {
        qyRethrowThreadExit();
        reportError("An error occurred creating the document");
        return false;
    }
    return true;
}

bool KelHtmlMapper::doMappingSimile(const std::string& pagePath, const KelOVCache& cache) {
    QyTraceScope trace("KelHtmlMapper::doMappingSimile", __FILE__, __LINE__, QyLevel::DEBUG);
    *QYIO::out() << "ofile=\"" << pagePath << "\"" << endl;
    if (pagePath.empty()) return false;
    const std::string dataPath = getSimileDataPath(pagePath);
    if (!writeSimileData(dataPath, cache)) {
        *QYIO::err() << "Cannot create simile sml data." << endl;
        return false;
    }
    const std::string date = jsStringEscape(simileDate(bandStart(cache)));
    const std::string upper = simileUnitName(static_cast<int>(cache.getDivisionUnit()));
    const std::string lower = simileUnitName(static_cast<int>(cache.getSubDivisionUnit()));
    std::ostringstream page;
    writeDocType(page);
    page << "<html>\n"
         << "<head>\n"
         << "<script src=\"" << htmlEscape(getSimileScriptUrl(), true)
         << "\" type=\"text/javascript\">\n"
         << "</script>\n"
         << "</head>\n"
         << "<body onload=\"onLoad();\" onresize=\"onResize();\">\n"
         << "<script type=\"text/JavaScript\">\n"
         << "<!--\n"
         << "var tl;\n"
         << "function onLoad() {\n"
         << "  var eventSource = new Timeline.DefaultEventSource();\n"
         << "  var bandInfos = [\n"
         << "    Timeline.createBandInfo({\n"
         << "        eventSource:    eventSource,\n"
         << "        date:           \"" << date << "\",\n"
         << "        width:          \"70%\", \n"
         << "        intervalUnit:   Timeline.DateTime." << upper << ", \n"
         << "        intervalPixels: 100\n"
         << "    }),\n"
         << "    Timeline.createBandInfo({\n"
         << "\t  showEventText:  false,\n"
         << "        trackHeight:    0.5,\n"
         << "        trackGap:       0.2,\n"
         << "        eventSource:    eventSource,\n"
         << "        date:           \"" << date << "\",\n"
         << "        width:          \"30%\",\n"
         << "        intervalUnit:   Timeline.DateTime." << lower << ",\n"
         << "        intervalPixels: 200\n"
         << "    })\n"
         << "  ];\n"
         << "  bandInfos[1].syncWith = 0;\n"
         << "  bandInfos[1].highlight = true;\n"
         << "\n"
         << "  tl = Timeline.create(document.getElementById(\"my-timeline\"), bandInfos);\n"
         << "  Timeline.loadXML(\"" << jsStringEscape(lastComponent(dataPath))
         << "\", function(xml, url) { eventSource.loadXML(xml, url); });\n"
         << "}\n"
         << "\n"
         << "var resizeTimerID = null;\n"
         << "function onResize() {\n"
         << "    if (resizeTimerID == null) {\n"
         << "        resizeTimerID = window.setTimeout(function() {\n"
         << "            resizeTimerID = null;\n"
         << "            tl.layout();\n"
         << "        }, 500);\n"
         << "    }\n"
         << "}\n"
         << "//-->\n"
         << "</script>\n"
         << "<div id=\"my-timeline\" style=\"height: 150px; border: 1px solid #aaa\"></div>\n"
         << "  </body>\n"
         << "</html>\n";
    const std::string text = page.str();
    std::string error;
    if (!QySafeFile::save(pagePath, text, error)) {
        reportError("Cannot create file: " + pagePath + " (" + error + ")");
        return false;
    }
    return true;
}
