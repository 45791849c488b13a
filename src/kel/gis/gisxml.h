// The "gis" element of database and position-database files: its reader
// (version check, then the content handler) and its writers.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <xercesc/dom/DOMDocument.hpp>
#include <xercesc/dom/DOMElement.hpp>

#include "kel/gis/gisobj.h"
#include "qycore/qysaxh.h"

class GISDbInstance;

// First pass: checks the version of the first "gis" element and names the
// content handler.
class GISVersionHandler : public QySaxHandler {
public:
    GISVersionHandler(GISDbInstance& gis, xercesc::SAXParser* parser)
        : QySaxHandler(parser), m_gis(gis) {}
    void startElement(const XMLCh* const name, xercesc::AttributeList& attributes) override;

private:
    GISDbInstance& m_gis;
};

// Second pass: builds the objects of every "gis" element inside "database".
class GISReadHandler10 : public QySaxHandler {
public:
    GISReadHandler10(GISDbInstance& gis, xercesc::SAXParser* parser);
    ~GISReadHandler10() override;

    void startElement(const XMLCh* const name, xercesc::AttributeList& attributes) override;
    void endElement(const XMLCh* const name) override;
    void characters(const XMLCh* const /*chars*/, const XMLSize_t /*length*/) override {}
    void warning(const xercesc::SAXParseException& exc) override;
    void error(const xercesc::SAXParseException& exc) override;
    void fatalError(const xercesc::SAXParseException& exc) override;

    // A node label of the attributes "la", "lo", "fc" and "id"; the caller
    // takes it.
    GISNodeLabel* readNodeLabel(xercesc::AttributeList& attributes);

private:
    void traceProblem(const char* what, const xercesc::SAXParseException& exc);
    void beginNestedString(xercesc::AttributeList& attributes, GISContainer* target);
    void endNestedString();
    void attachStringReference(std::uint32_t id, GISContainer& target);
    // A chain may name a line string that comes later in the file: its place
    // in the chain is held by an empty item until the line string is read.
    void resolvePendingStrings(GISString& string);
    void dropPendingStrings();

    struct PendingString {
        GISContainer* target;
        std::size_t index;
        std::uint32_t id;
    };

    GISDbInstance& m_gis;
    GISChain* m_chain = nullptr;
    GISString* m_string = nullptr;
    GISNodeLabel* m_nodeLabel = nullptr;
    GISManifold* m_manifold = nullptr;
    std::map<std::uint32_t, GISString*> m_strings;
    std::set<std::uint32_t> m_usedStrings;
    std::map<std::uint32_t, GISChain*> m_chains;
    std::set<std::uint32_t> m_usedChains;
    std::map<std::uint32_t, GISNodeLabel*> m_nodeLabels;
    std::vector<PendingString> m_pendingStrings;
    int m_state = 0;
    int m_returnState = 0;

    // An "ls" inside a chain or a manifold: marked owned or with vertices it
    // is a line string of that container, otherwise a reference by id.
    std::unique_ptr<GISString> m_nestedString;
    std::uint32_t m_nestedStringId = 0;
    bool m_nestedStringHasVertices = false;
    bool m_nestedStringOwned = false;
    GISContainer* m_nestedStringTarget = nullptr;
    int m_nestedStringReturn = 0;
    // A "ru" inside a manifold: marked owned or with "ls" children it is a
    // chain of the manifold, otherwise a reference by id.
    std::unique_ptr<GISChain> m_nestedChain;
    bool m_nestedChainHasStrings = false;
    bool m_nestedChainOwned = false;
};

// The handler factory of GISDbInstance::read; the user object is the instance.
class GISHandlerFactory : public QySaxHandlerFactory {
public:
    QySaxHandler* createHandler(void* user, xercesc::SAXParser* parser,
                                std::int32_t extra) override;
    void releaseHandler(QySaxHandler* handler) override { delete handler; }
};

// Appends the "gis" element of the instance to the parent; always true.
bool GISWriteGisElement(const GISDbInstance& gis, xercesc::DOMElement* parent,
                        xercesc::DOMDocument* doc);
// Appends one element per object of the container; always true.
bool GISWriteObjectElements(const GISContainer& container, xercesc::DOMElement* parent,
                            xercesc::DOMDocument* doc);

// Writes a stand-alone geographic position database: a "database" root that
// holds the "gis" element. The file is replaced only when the whole write
// succeeded; a failure is reported through the messenger and gives false.
bool GISWriteFile(const GISDbInstance& gis, const std::string& path);

// Coordinates in the shortest text that reads back to the same double, and
// the XML Schema double form that the reader accepts ("INF", "-INF", "NaN"
// and decimal or exponent notation).
std::string gisCoordinateText(double value);
bool gisParseCoordinate(const XMLCh* text, double& value);
