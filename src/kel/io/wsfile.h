// The workspace file (".zrw", root "workspace") and the "workspace" element
// of database files: the reader that fills a KelWorkspace and the writers.
#pragma once

#include <cstdint>
#include <list>
#include <string>

#include <xercesc/dom/DOMDocument.hpp>
#include <xercesc/dom/DOMElement.hpp>

#include "qycore/qysaxh.h"

class KelWorkspace;
class KelWorkspaceView;

// Reads a workspace file, or the "workspace" child of a database file while
// it skips everything else there.
class KelWorkspaceHandler : public QySaxHandler {
public:
    KelWorkspaceHandler(KelWorkspace* workspace, xercesc::SAXParser* parser);

    void startDocument() override;
    void startElement(const XMLCh* const name, xercesc::AttributeList& attributes) override;
    void endElement(const XMLCh* const name) override;
    void warning(const xercesc::SAXParseException&) override {}
    void error(const xercesc::SAXParseException&) override {}
    void fatalError(const xercesc::SAXParseException&) override {}

private:
    enum State {
        DOCUMENT = 0,
        DATABASE = 1,
        WORKSPACE = 2,
        DATABASES = 3,
        NAVIGATIONS = 4,
        VIEWS = 5,
        PROFILES = 6,
        LANGUAGE = 7,
        FILTERS = 8,
        FILTER = 9,
        PROFILE = 11,
        TIMELINE = 12,
        LOCATION_BROWSER = 14,
        HTML_VIEW = 15,
        GENEALOGICAL_VIEW = 16,
        BAR = 17,
        MAIN = 18,
        SKINS = 19,
        PROPERTY_SET = 20,
        PROPERTY = 21,
    };

    // The start of an element in each state that has children of several
    // kinds.
    void startOutside(const XMLCh* name);
    void startInWorkspace(const XMLCh* name, xercesc::AttributeList& attributes);
    void startView(const XMLCh* name, xercesc::AttributeList& attributes);
    void startProfile(xercesc::AttributeList& attributes);
    void startInProfile(const XMLCh* name, xercesc::AttributeList& attributes);
    void startInTimeline(const XMLCh* name, xercesc::AttributeList& attributes);
    void startInView(const XMLCh* name, xercesc::AttributeList& attributes);
    void readProperty(const XMLCh* name, xercesc::AttributeList& attributes);
    void readUrl(xercesc::AttributeList& attributes);
    void readDatabase(xercesc::AttributeList& attributes);
    void readLanguage(xercesc::AttributeList& attributes);
    void readLanguageName(xercesc::AttributeList& attributes);
    void readFilter(xercesc::AttributeList& attributes);
    void readCondition(xercesc::AttributeList& attributes);
    void readGeometry(xercesc::AttributeList& attributes);
    void readColors(xercesc::AttributeList& attributes);
    // The profile while a profile is read (saved state 11), else the view.
    KelWorkspaceView& entry();
    KelWorkspaceView& view();
    void endView();

    KelWorkspace* workspace;
    int state = DOCUMENT;
    int savedState = 0;
    std::list<int> stateStack{DOCUMENT};
    std::string filterName;
    std::string viewType;
    std::wstring profileName;
    int viewNumber = 0;
    int languageId = 0;
};

// Makes one handler per reading; the user object is the workspace.
class KelWorkspaceHandlerFactory : public QySaxHandlerFactory {
public:
    QySaxHandler* createHandler(void* user, xercesc::SAXParser* parser,
                                std::int32_t extra) override;
    void releaseHandler(QySaxHandler* handler) override { delete handler; }
};

// Appends the workspace to parent: the whole file content, or, when
// embedded (inside a database file), a "workspace" element without
// attributes, "navigations" and property definitions. Always true.
bool KelWriteWorkspaceTree(const KelWorkspace& workspace, bool embedded,
                           xercesc::DOMElement* parent, xercesc::DOMDocument* doc);
// Appends the view body (geometry, properties, skins) to the element.
bool KelWriteWorkspaceView(const KelWorkspaceView& view, xercesc::DOMElement* element,
                           xercesc::DOMDocument* doc);
