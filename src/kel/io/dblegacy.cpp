/*
 * Builds database objects from the SAX events of the two older file forms. For version 1.1,
 * startElement and endElement drive a state machine: m_state says where the reader stands and
 * m_container which top-level container it returns to after an object. An object is created at its
 * start tag, filled by its child elements and given to the database at its end tag, while its
 * links are filed in the database as they are met. The version 1.0 reader needs no states; it
 * refills one event member and adds it at the "event" end tag. In both, an interval is put
 * together from two successive "time" elements.
 */
#include "kel/io/dblegacy.h"

#include <xercesc/sax/AttributeList.hpp>

#include "kel/io/dbread.h"
#include "kel/lang/kmlstr.h"
#include "kel/model/dbinst.h"
#include "kel/model/kref.h"
#include "kel/model/mobject.h"
#include "kel/time/kgcal.h"
#include "qycore/messenger.h"
#include "qycore/qyexcept.h"
#include "qycore/qysaxh.h"
#include "qycore/qyio.h"
#include "qycore/qyxml.h"

using namespace xercesc;
using keldb::is;

namespace {

int language(AttributeList& attributes) {
    return getLanguageId(keldb::text(attributes, u"lg"), false);
}

// The interval runs from getFirst() of one time to getFirst() of the other; nothing else that the
// two times hold enters it.
KelTimeInterval rangeOf(const EventTime& first, const EventTime& second) {
    return KelTimeInterval(first.getFirst(), second.getFirst());
}

}  // namespace

int readModifierAttribute(AttributeList& attributes, const Locator* locator) {
    const int modifier = keldb::number(attributes, u"mod", locator, 1);
    // Codes 1 to 11 pass unchanged; 0, 12 or a negative number becomes 1, so the cast to
    // KelTimeModifier in readTimeElement sees no other value.
    return modifier >= 1 && modifier <= 11 ? modifier : 1;
}

// The type code selects which attributes are read: year and seconds for the dated types, a century
// number for 13. The target is assigned as a whole at the end of a case, so a number that fails
// the reading on the way leaves it untouched.
void readTimeElement(AttributeList& attributes, EventTime& target, const Locator* locator) {
    int precision = keldb::number(attributes, u"typ", locator);
    // Type 9 is folded into 23 before the switch, so both give the same kind of time.
    if (precision == 9) precision = 23;
    AbstractKelCalendar* gregorian = KelGregorianCalendar::getInstance();
    switch (precision) {
        case 4:
        case 5:
        case 8:
        case 22:
        case 23: {
            // The year may stand in "year" or in "y", and "year" wins when both are present. These
            // go through integer(), which gives 0 for an absent attribute where number() without a
            // fallback would fail the reading.
            const int year = attributes.getValue(u"year") ? keldb::integer(attributes, u"year")
                                                          : keldb::integer(attributes, u"y");
            const auto seconds = static_cast<std::uint32_t>(keldb::integer(attributes, u"sec"));
            const int modifier = readModifierAttribute(attributes, locator);
            target = EventTime(KelTime(year, seconds, KelDateType(precision),
                                       KelTimeModifier(modifier), gregorian));
            return;
        }
        // The century number takes the place of the year and the seconds stay 0: c="19" gives
        // KelTime(19, 0, DATE_CENTURY, ...). An absent "c" counts as 0.
        case 13: {
            const int century = keldb::number(attributes, u"c", locator, 0);
            const int modifier = readModifierAttribute(attributes, locator);
            target = EventTime(KelTime(century, 0, KelDateType::DATE_CENTURY,
                                       KelTimeModifier(modifier), gregorian));
            return;
        }
        default:
            QyReadReport::problem("Invalid time type: " + keldb::text(attributes, u"typ"));
            return;
    }
}

// ---- version 1.1

KelXmlEventsHandler::KelXmlEventsHandler(KelDatabaseInstance* database)
    : QySaxHandler(nullptr), m_database(database) {}

KelXmlEventsHandler::~KelXmlEventsHandler() {
    delete m_object;
}

void KelXmlEventsHandler::startObject(bool event, AttributeList& attributes) {
    auto id = keldb::objectId(keldb::number(attributes, u"id", getLocator()));
    const std::uint32_t dbid = m_database->getDbid();
    // An object without id gets its id now: its references are filed under
    // it before it is stored.
    if (id == 0) {
        // Events and locations are numbered apart from each other, so the free id is sought among
        // the objects of the same kind.
        if (event) {
            const auto& events = m_database->getEvents();
            id = kelNextFreeId(events);
        } else {
            const auto& locations = m_database->getLocations().getLocations();
            id = kelNextFreeId(locations);
        }
    }
    // Between two objects m_object is null and this frees nothing. The object created below
    // belongs to the handler until endObject or the destructor deletes it.
    delete m_object;
    if (event)
        m_object = new KelEvent(id, dbid);
    else
        m_object = new KelLogicalLocation(id, dbid);
    m_state = IN_OBJECT;
}

// Stores the finished object and goes back to the container it was found in. The class id decides
// which static_cast is valid, and the handler deletes its object after the database has been given
// it.
void KelXmlEventsHandler::endObject() {
    if (m_object) {
        if (m_object->getClassId() == KelClassId::EVENT)
            m_database->addEvent(*static_cast<KelEvent*>(m_object));
        else if (m_object->getClassId() == KelClassId::LOCATION)
            m_database->addLocation(*static_cast<KelLogicalLocation*>(m_object));
        delete m_object;
        m_object = nullptr;
    }
    m_state = m_container;
}

// Files a link under the id of the current object, which the database does not hold yet. Mind the
// order of the arguments: this method takes kind, ckind, id, name, while KelReference takes name,
// kind, id, ckind.
void KelXmlEventsHandler::addLink(std::int32_t kind, std::int32_t ckind, std::uint32_t id,
                                  const std::string& dbname) {
    if (!m_object) return;
    m_database->addReference(m_object->getLid(), KelReference(dbname, kind, id, ckind));
}

// Each case of the switch returns except IN_OBJECT, which breaks out to the code after it. That
// part may therefore use m_object without a test: startObject sets it before the state becomes
// IN_OBJECT, and endObject leaves the state when it clears it.
void KelXmlEventsHandler::startElement(const XMLCh* const name, AttributeList& attributes) {
    const Locator* locator = getLocator();
    switch (m_state) {
        case TOP:
            // The root element changes no state, so its children are looked at in TOP as well. An
            // unknown element is passed over in the same way, and a container inside it would
            // still be found.
            if (is(name, u"database")) {
                m_database->setName(keldb::text(attributes, u"name"));
            } else if (is(name, u"events")) {
                m_state = m_container = IN_EVENTS;
            } else if (is(name, u"locations")) {
                m_state = m_container = IN_LOCATIONS;
            } else if (is(name, u"mobjects")) {
                m_state = m_container = IN_PICTURES;
            } else if (is(name, u"gis")) {
                // Nothing in the shapes is read here, but they need a state of their own: in TOP,
                // an element in them named like a container would be taken for one.
                m_state = m_container = IN_SHAPES;
            } else if (is(name, u"evcontainer")) {
                m_state = IN_HIERARCHY;
            }
            return;
        case IN_EVENTS:
            if (is(name, u"event")) startObject(true, attributes);
            return;
        case IN_LOCATIONS:
            if (is(name, u"loc")) startObject(false, attributes);
            return;
        case IN_PICTURES:
            if (is(name, u"picture")) {
                // The id is kept in a member because the picture is built at its end tag, when the
                // attributes are gone and its text is complete.
                m_pictureId = keldb::objectId(keldb::number(attributes, u"id", locator, 0));
                m_text.clear();
                m_state = IN_PICTURE;
            }
            return;
        case IN_HIERARCHY:
            if (is(name, u"evm")) {
                // An absent "pid" or "cid" counts as 0 and an absent "pos" as -1.
                const int parent = keldb::number(attributes, u"pid", locator, 0);
                const int child = keldb::number(attributes, u"cid", locator, 0);
                const int position = keldb::number(attributes, u"pos", locator, -1);
                m_database->setPosition(parent, static_cast<std::uint32_t>(child), position);
            }
            return;
        case IN_OBJECT:
            break;
        case IN_OBJECT_LOCATIONS:
            if (is(name, u"loc"))
                addLink(KelReference::LOC, KelReference::LINK,
                        static_cast<std::uint32_t>(keldb::number(attributes, u"id", locator, 0)),
                        m_database->getName());
            return;
        case IN_OBJECT_PICTURES:
            // Pictures are looked up by id in the object's own database.
            if (is(name, u"mobj"))
                addLink(KelReference::MOBJ, KelReference::LINK,
                        static_cast<std::uint32_t>(keldb::number(attributes, u"id", locator, 0)),
                        std::string());
            return;
        case IN_OBJECT_REFERENCES: {
            int kind = KelReference::NONE;
            int ckind = KelReference::LINK;
            if (is(name, u"loc"))
                kind = KelReference::LOC;
            else if (is(name, u"ev"))
                kind = KelReference::EVENT;
            else if (is(name, u"child-ev")) {
                kind = KelReference::EVENT;
                ckind = KelReference::AGG;
            } else if (is(name, u"mobj"))
                kind = KelReference::MOBJ;
            // Unknown elements leave before their "id" is read, so a malformed number in one of
            // them cannot fail the reading.
            if (kind == KelReference::NONE) return;
            const auto id =
                static_cast<std::uint32_t>(keldb::number(attributes, u"id", locator, 0));
            std::string dbname = keldb::text(attributes, u"dbname");
            // A reference that names no database points into the one being read, whose name came
            // from the root element.
            if (dbname.empty()) dbname = m_database->getName();
            addLink(kind, ckind, id, dbname);
            return;
        }
        default:
            // Descriptions, pictures and shapes hold nothing that is read here.
            return;
    }

    // In an event or a location.
    if (is(name, u"name")) {
        m_object->setName(language(attributes), keldb::modelText(attributes, u"val"));
    } else if (is(name, u"desc")) {
        // A "val" attribute holds the whole text and is stored at once, even when it is empty.
        // Without it the text follows as character data and is collected until the end tag.
        if (attributes.getValue(u"val")) {
            m_object->setComment(language(attributes), keldb::modelText(attributes, u"val"));
        } else {
            // End tags carry no attributes, so the language has to be remembered until the text is
            // complete.
            m_descLanguage = language(attributes);
            m_text.clear();
            m_state = DESC_TEXT;
        }
    } else if (is(name, u"when")) {
        const std::string type = keldb::text(attributes, u"typ");
        if (type == "0" || type == "undef") {
        } else if (type == "1" || type == "punctual") {
            m_timeType = 1;
        } else if (type == "2" || type == "interval") {
            m_timeType = 2;
        } else {
            // A missing "typ" reads as an empty string and ends here too. Unlike an unknown
            // precision in readTimeElement, this stops the whole reading.
            KelMessenger::instance()->error("Unsupported time type: " + type);
            qyThrowInt(0, "no time type", type);
        }
    } else if (is(name, u"time")) {
        if (m_timeType == 2) {
            // The first "time" of an interval is just kept; the second one completes it and gives
            // the object its time. m_firstPending tells which of the two has come, and is set
            // again for the next interval.
            if (m_firstPending) {
                readTimeElement(attributes, m_first, locator);
                m_firstPending = false;
            } else {
                readTimeElement(attributes, m_second, locator);
                m_object->setWhen(EventTime(rangeOf(m_first, m_second)));
                m_firstPending = true;
            }
        } else {
            readTimeElement(attributes, m_first, locator);
            m_object->setWhen(m_first);
        }
    } else if (is(name, u"mobjects")) {
        m_state = IN_OBJECT_PICTURES;
    } else if (is(name, u"locations")) {
        m_state = IN_OBJECT_LOCATIONS;
    } else if (is(name, u"references")) {
        m_state = IN_OBJECT_REFERENCES;
    } else if (is(name, u"rgis") || is(name, u"rgt") || is(name, u"gt")) {
        // A "gt" has no database name of its own and refers to the database being read; "rgis" and
        // "rgt" may name another one in "dbname".
        const bool named = !is(name, u"gt");
        if (m_container == IN_LOCATIONS) {
            // No fallback is given, so a shape link without an id fails the reading, whereas a
            // location or picture link without one gets the id 0.
            const auto id = static_cast<std::uint32_t>(keldb::number(attributes, u"id", locator));
            std::string dbname = named ? keldb::text(attributes, u"dbname") : std::string();
            if (dbname.empty()) dbname = m_database->getName();
            addLink(KelReference::GIS, KelReference::LINK, id, dbname);
        } else if (m_container == IN_EVENTS) {
            // In an event the element is reported and dropped, and the reading goes on.
            QyReadReport::problem(named ? "rgis or rgt tag cannot be included in event."
                                        : "gt tag cannot be included in event.");
        }
    }
}

// A container or list is left at the end tag of its own name, so the end tags of the elements
// inside it change nothing.
void KelXmlEventsHandler::endElement(const XMLCh* const name) {
    switch (m_state) {
        case IN_EVENTS:
            if (is(name, u"events")) m_state = m_container = TOP;
            return;
        case IN_LOCATIONS:
            if (is(name, u"locations")) m_state = m_container = TOP;
            return;
        case IN_PICTURES:
            if (is(name, u"mobjects")) m_state = m_container = TOP;
            return;
        case IN_HIERARCHY:
            if (is(name, u"evcontainer")) m_state = m_container = TOP;
            return;
        case IN_OBJECT:
            // A "loc" that is a link in a list is closed while the list's state holds, so it does
            // not end the object here.
            if (is(name, u"event") || is(name, u"loc")) endObject();
            return;
        case DESC_TEXT: {
            // The new text is appended, without a separator, to what getText returns for the
            // language. A description given in "val" goes to setComment alone instead.
            std::wstring text(m_object->getComments().getText(m_descLanguage, true));
            text += QyXml::fromXmlTextW(m_text);
            m_object->setComment(m_descLanguage, text);
            m_text.clear();
            m_state = IN_OBJECT;
            return;
        }
        // "locations" and "mobjects" name top-level containers as well as lists in an object. The
        // state tells them apart: here the list ends and the object goes on.
        case IN_OBJECT_LOCATIONS:
            if (is(name, u"locations")) m_state = IN_OBJECT;
            return;
        case IN_OBJECT_PICTURES:
            if (is(name, u"mobjects")) m_state = IN_OBJECT;
            return;
        case IN_OBJECT_REFERENCES:
            if (is(name, u"references")) m_state = IN_OBJECT;
            return;
        case IN_SHAPES:
            // m_container keeps IN_SHAPES, which does no harm: it is read while an object is open,
            // and the container of that object has set it anew.
            if (is(name, u"gis")) m_state = TOP;
            return;
        case IN_PICTURE:
            if (is(name, u"picture")) {
                // The text is complete now, so the picture can be built. It is passed as a pointer
                // and not deleted here, unlike the events and locations.
                auto* picture =
                    new MObject(m_pictureId, m_database->getDbid(), QyXml::fromXmlText(m_text));
                m_database->getMObjects().add(picture);
                m_text.clear();
                m_state = IN_PICTURES;
            }
            return;
        default:
            return;
    }
}

// The parser may deliver one text in several calls, hence the append. Text in other states, such
// as the white space between elements, is dropped.
void KelXmlEventsHandler::characters(const XMLCh* const chars, const XMLSize_t length) {
    if (m_state == DESC_TEXT || m_state == IN_PICTURE) m_text.append(chars, length);
}

// ---- version 1.0

KelXmlEventListHandler::KelXmlEventListHandler(KelDatabaseInstance* database)
    : QySaxHandler(nullptr), m_database(database) {}

void KelXmlEventListHandler::startDocument() {
    *QYIO::out() << "Begin of document." << endl;
}

void KelXmlEventListHandler::endDocument() {
    *QYIO::out() << "EOF." << endl;
}

// This and the two methods below print a line and return; they do not throw the exception on.
void KelXmlEventListHandler::warning(const SAXParseException&) {
    *QYIO::out() << "**** WARNING ****" << endl;
}

void KelXmlEventListHandler::error(const SAXParseException&) {
    *QYIO::out() << "**** ERROR ****" << endl;
}

void KelXmlEventListHandler::fatalError(const SAXParseException&) {
    *QYIO::out() << "**** FATAL ERROR ****" << endl;
}

// Elements are told apart by name alone. The "event" start tag has to come before the names, texts
// and times of the event, since those go into whatever m_event holds.
void KelXmlEventListHandler::startElement(const XMLCh* const name, AttributeList& attributes) {
    if (is(name, u"database")) {
        m_database->setName(keldb::text(attributes, u"name"));
    } else if (is(name, u"event")) {
        const auto id = keldb::objectId(keldb::number(attributes, u"id", getLocator()));
        // The assignment replaces the whole event, so no name, text or time of the previous one is
        // carried over.
        m_event = KelEvent(id, m_database->getDbid());
    } else if (is(name, u"name")) {
        m_event.setName(language(attributes), keldb::modelText(attributes, u"val"));
    } else if (is(name, u"desc")) {
        m_event.setComment(language(attributes), keldb::modelText(attributes, u"val"));
    } else if (is(name, u"when")) {
        // Just "1" means a single time; any other value, or none, is read as an interval. No type
        // is refused here as it is in version 1.1.
        m_timeType = keldb::text(attributes, u"typ") == "1" ? 1 : 2;
    } else if (is(name, u"time")) {
        // The time is one text in "val" that EventTime parses, not separate year and second
        // attributes as in version 1.1.
        const EventTime time(keldb::text(attributes, u"val"));
        if (m_timeType == 2) {
            if (m_firstPending) {
                m_first = time;
                m_firstPending = false;
            } else {
                m_second = time;
                m_event.setWhen(EventTime(rangeOf(m_first, m_second)));
                m_firstPending = true;
            }
        } else {
            m_first = time;
            m_event.setWhen(m_first);
        }
    }
}

void KelXmlEventListHandler::endElement(const XMLCh* const name) {
    if (is(name, u"event")) m_database->addEvent(m_event);
}
