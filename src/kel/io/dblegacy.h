// The readers of the two older forms of the database file: version 1.1 (an
// events document with containers) and version 1.0 (a flat list of events).
#pragma once

#include <cstdint>
#include <string>

#include "kel/model/kevent.h"
#include "kel/time/eventtime.h"
#include "qycore/qysaxh.h"

class KelDatabaseInstance;
class KelObject;

// The "mod" attribute of a 1.1 "time" as a qualifier code; 1 (none) when
// absent or outside the codes.
int readModifierAttribute(xercesc::AttributeList& attributes, const xercesc::Locator* locator);
// Reads one 1.1 "time" element into the target; an unknown precision is
// reported and leaves the target as it was.
void readTimeElement(xercesc::AttributeList& attributes, EventTime& target,
                     const xercesc::Locator* locator);

class KelXmlEventsHandler : public QySaxHandler {
public:
    explicit KelXmlEventsHandler(KelDatabaseInstance* database);
    // Deletes an object whose end tag never came.
    ~KelXmlEventsHandler() override;

    void startElement(const XMLCh* const name, xercesc::AttributeList& attributes) override;
    void endElement(const XMLCh* const name) override;
    void characters(const XMLCh* const chars, const XMLSize_t length) override;
    void warning(const xercesc::SAXParseException&) override {}
    void error(const xercesc::SAXParseException&) override {}
    void fatalError(const xercesc::SAXParseException&) override {}

    enum State {
        TOP,
        IN_EVENTS,
        IN_LOCATIONS,
        IN_PICTURES,
        IN_HIERARCHY,
        IN_OBJECT,
        DESC_TEXT,
        IN_OBJECT_LOCATIONS,
        IN_OBJECT_PICTURES,
        IN_OBJECT_REFERENCES,
        IN_PICTURE,
        IN_SHAPES,
    };

private:
    void startObject(bool event, xercesc::AttributeList& attributes);
    void endObject();
    void addLink(std::int32_t kind, std::int32_t ckind, std::uint32_t id,
                 const std::string& dbname);

    KelDatabaseInstance* m_database;
    int m_state = TOP;
    int m_container = TOP;
    KelObject* m_object = nullptr;
    int m_descLanguage = 0;
    int m_timeType = 0;
    bool m_firstPending = true;
    EventTime m_first;
    EventTime m_second;
    std::uint32_t m_pictureId = 0;
    // Character data of a description or a picture, until its end tag.
    std::u16string m_text;
};

class KelXmlEventListHandler : public QySaxHandler {
public:
    explicit KelXmlEventListHandler(KelDatabaseInstance* database);

    void startDocument() override;
    void endDocument() override;
    void startElement(const XMLCh* const name, xercesc::AttributeList& attributes) override;
    void endElement(const XMLCh* const name) override;
    void warning(const xercesc::SAXParseException&) override;
    void error(const xercesc::SAXParseException&) override;
    void fatalError(const xercesc::SAXParseException&) override;

private:
    KelDatabaseInstance* m_database;
    KelEvent m_event;
    int m_timeType = 0;
    bool m_firstPending = true;
    EventTime m_first;
    EventTime m_second;
};
