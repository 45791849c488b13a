// The reader of the property definitions file and of the "property-manager"
// element inside database and workspace files.
#pragma once

#include "qycore/qysaxh.h"

#include <string>

class KelPropertyDefinition;
class KelPropertyManager;

class KelPropertyManagerHandler : public QySaxHandler {
public:
    KelPropertyManagerHandler(KelPropertyManager* manager, xercesc::SAXParser* parser);

    void startElement(const XMLCh* const name, xercesc::AttributeList& attributes) override;
    void endElement(const XMLCh* const name) override;
    void warning(const xercesc::SAXParseException&) override {}
    void error(const xercesc::SAXParseException&) override {}
    // The reading routine still reports a fatal error and fails the load, so a
    // broken file is never taken as read.
    void fatalError(const xercesc::SAXParseException&) override {}

private:
    enum State {
        DOCUMENT = 0,
        ROOT = 1,
        MANAGER = 2,
        OPERATION = 3,
        ALGORITHM = 4,
        PROPERTY_CLASS = 5,
        OBJECT_KIND = 6,
        FOLDER = 7,
        PROPERTY = 8,
        CLASS_ALGORITHM = 9,
        ENUMERATION = 10,
        VALUE = 11,
    };

    KelPropertyDefinition* currentProperty();
    void addPlaceholder(int kind, const char* value, xercesc::AttributeList& attributes);
    void readLabel(xercesc::AttributeList& attributes);

    KelPropertyManager* m_manager;
    int m_state = DOCUMENT;
    int m_previousState = DOCUMENT;
    std::string m_name;
    std::string m_superName;
    int m_valueId = 0;
    int m_superValueId = 0;
    // The kind named by the property's "type"; 0 when it names none.
    int m_typedKind = 0;
    int m_objectKind = 0;
    int m_parentKind = 0;
};

class KelPropertyManagerHandlerFactory : public QySaxHandlerFactory {
public:
    QySaxHandler* createHandler(void* user, xercesc::SAXParser* parser,
                                std::int32_t extra) override;
    void releaseHandler(QySaxHandler* handler) override;
};
