// KelHtmlMapper: the application's HTML exporter. It writes the XHTML page
// of a database or an object on demand, maps page URLs back to identities,
// and exports a timeline view as a SIMILE Razezira project. It holds no
// data; the fragment writers are static.
#pragma once

#include <list>
#include <ostream>
#include <string>

#include "kel/draw/gobject.h"

class AbstractKelBasicFilter;
class GScene;
class KelDatabaseInstance;
class KelHtmlLinkList;
class KelObject;
class KelOVCache;
class KelUIdent;
class MObject;

class KelHtmlMapper {
public:
    // The exporter holds no data, so the whole process shares one.
    static KelHtmlMapper& shared();

    // The identity named by the page file name at the end of a URL or path
    // (a query or fragment after ".htm" is ignored); the empty identity for
    // anything that is not a page name of getObjectPageName, numbers beyond
    // 32 bits included. Never throws.
    void parsePageName(KelUIdent& identity, const std::string& url) const;

    // Writes the page of the identity into the page folder, replacing the
    // old one only once the new page is complete: the database page (with a
    // filter, the filtered database page) or the object page. Nothing for an
    // object that does not exist; "Cannot create file on local disk: ", the
    // path and the system's reason through the messenger when the file
    // cannot be written. The identity's database must be open.
    void writeObjectPage(const KelUIdent& identity, GScene* scene, AbstractKelBasicFilter* filter,
                         const KelHtmlLinkList& links);

    // The SIMILE project: the data file beside the page (see
    // getSimileDataPath) and the page that shows it. True when both were
    // written.
    bool doMappingSimile(const std::string& pagePath, const KelOVCache& cache);

    // The page skeleton.
    static void writeDocType(std::ostream& out);
    static void writeHeader(std::ostream& out, const KelObject* object);
    static void writeFooter(std::ostream& out);
    static void writeImageMap(std::ostream& out, GScene* scene, const std::string& mapName);

    // The fragment writers; a null object writes nothing.
    static void writeRightList(std::ostream& out, const KelDatabaseInstance& database);
    static void writeLeftList(std::ostream& out, const KelObject* object);
    static void writeObjectList(std::ostream& out, const std::list<KelObject*>& objects);
    static void writeObjectPart(std::ostream& out, const KelObject* object);
    static void writeParagraphs(std::ostream& out, const KelObject* object, int level,
                                const KelHtmlLinkList& links);
    static void writeFloatingImages(std::ostream& out, const MObject* picture,
                                    const std::string& side);

    // The address of the widget's API script, a setting of the application
    // (https by default).
    static const std::string& getSimileScriptUrl();
    static void setSimileScriptUrl(const std::string& url);
    static const char* const DEFAULT_SIMILE_SCRIPT_URL;
};

// An image-map area per collected area, written to the stream.
class KelHtmlAreaWriter : public GAreaCollector {
public:
    // Throws the integer 0 without a stream.
    explicit KelHtmlAreaWriter(std::ostream* out);
    void addArea(int depth, const GPoint& topLeft, const GPoint& bottomRight,
                 const KelUIdent& identity, const std::wstring& name,
                 const std::wstring& text) override;

private:
    std::ostream* out;
};

// The data file of a SIMILE page: the page path with its extension replaced
// by "xml"; ".xml" appended when the page has none, and "-data.xml" in place
// of the extension when the page's own is already "xml", so the data file
// never overwrites the page.
std::string getSimileDataPath(const std::string& pagePath);
// The Razezira.DateTime constant of a time unit: SECOND, MINUTE, HOUR, DAY,
// MONTH, YEAR, DECADE, CENTURY, MILLENNIUM; the fifty-year unit is CENTURY
// and any other YEAR.
const char* simileUnitName(int unit);
// The data file of the cache's dated objects. An existing file is replaced
// only when the user confirms it through the messenger.
bool writeSimileData(const std::string& path, const KelOVCache& cache);
