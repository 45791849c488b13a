/*
 * Turns the XML of property definitions into entries of a KelPropertyManager while the parser
 * reports one element after another. KelPropertyManager::load empties the manager and starts the
 * parse, for which the factory makes a handler bound to that manager. The handler is a state
 * machine: startElement goes down a state when it knows the child element, endElement goes back up
 * on the matching end tag, and the names, ids and kinds noted on the way down serve the elements
 * inside. Order in the file counts, since a super property or super value is looked up among what
 * has been recorded so far.
 */
#include "kel/model/propfile.h"

#include "kel/lang/kmlstr.h"
#include "kel/model/kind.h"
#include "kel/model/propmgr.h"
#include "qycore/messenger.h"
#include "qycore/qyio.h"
#include "qycore/qyxml.h"

#include <xercesc/sax/AttributeList.hpp>

#include <utility>

namespace {

// Xerces gives a null pointer for an absent attribute, and it is passed on to fromXmlText as it
// is.
std::string attribute(xercesc::AttributeList& attributes, const char* name) {
    return QyXml::fromXmlText(attributes.getValue(name));
}

// Compares the whole name and minds case, so "Property" does not match "property". The name must
// not be null, since the view is measured up to its terminating zero.
bool is(const XMLCh* name, const char16_t* text) {
    return std::u16string_view(name) == text;
}

// The kind that a written "type" names; 0 for none or an unknown word.
int kindOfType(const std::string& type) {
    // Both enumeration words give the same kind. What ties a property to another one is its
    // "super" attribute, not this word.
    static const std::pair<const char*, int> words[] = {
        {"enumeration", KelPropertyDefinition::ENUMERATION},
        {"sub-enumeration", KelPropertyDefinition::ENUMERATION},
        {"string", KelPropertyDefinition::STRING},
        {"integer", KelPropertyDefinition::INTEGER},
        {"date", KelPropertyDefinition::DATE},
        {"object", KelPropertyDefinition::OBJECT},
        {"event", KelPropertyDefinition::EVENT},
        {"location", KelPropertyDefinition::LOCATION},
        {"person", KelPropertyDefinition::PERSON},
        {"mobject", KelPropertyDefinition::MOBJECT},
        {"exif", KelPropertyDefinition::EXIF},
        {"intra", KelPropertyDefinition::INTRA},
    };
    for (const auto& [word, kind] : words)
        if (type == word) return kind;
    // With 0, startElement creates the property as an enumeration, and a nested enumeration
    // element may set that kind again; with any other result that element leaves the kind alone.
    return 0;
}

// The kind of an "enumeration": files written before relations had a word of
// their own there hold the empty text for a relation.
int enumerationKind(xercesc::AttributeList& attributes, const char* name) {
    const XMLCh* word = attributes.getValue(name);
    // Only an attribute that is present and empty means a relation. An absent one is a null
    // pointer and goes on to kindFromText, so the two cases must be told apart before the
    // conversion.
    if (word && !*word) return KelObjectKind::RELATION;
    return kindFromText(QyXml::fromXmlText(word));
}

}  // namespace

// The manager is borrowed and must outlive the handler, which writes to it during the whole parse.
KelPropertyManagerHandler::KelPropertyManagerHandler(KelPropertyManager* manager,
                                                     xercesc::SAXParser* parser)
    : QySaxHandler(parser), m_manager(manager) {}

// Looks the definition up by name on each call instead of holding a pointer. m_name changes only
// in the MANAGER state, so it still names the property while its enumerations and values are read.
// The result is null for a property element without a name, so callers have to check it.
KelPropertyDefinition* KelPropertyManagerHandler::currentProperty() {
    return m_name.empty() ? nullptr : m_manager->getPropertyTable().find(m_name);
}

// The state tells whose label this is, and m_name or m_valueId tells which one; the same "name"
// element serves operations, kinds, folders, properties and values.
void KelPropertyManagerHandler::readLabel(xercesc::AttributeList& attributes) {
    KelMLString* labels = nullptr;
    switch (m_state) {
        case OPERATION:
            labels = &m_manager->getOperation(m_name).getNames();
            break;
        case ALGORITHM:
            labels = &m_manager->getAlgorithm(m_name).getNames();
            break;
        case OBJECT_KIND:
            labels = &m_manager->getObjectKind(m_name).getNames();
            break;
        case FOLDER:
            labels = &m_manager->getPropertyClass(m_name).getNames();
            break;
        case PROPERTY:
            if (KelPropertyDefinition* def = currentProperty()) labels = &def->getNames();
            break;
        // An id of 0 means that no value was stored for the current element, so its labels have no
        // owner and are dropped.
        case VALUE:
            if (KelPropertyDefinition* def = currentProperty(); def && m_valueId != 0)
                labels = &def->getValueLabels(m_valueId);
            break;
        default:
            break;
    }
    if (!labels) return;
    int language = getLanguageId(attribute(attributes, "lg"), false);
    labels->setText(QyXml::fromXmlTextW(attributes.getValue("val")), language);
}

// Properties that are not enumerations have no list of choices, so one fixed text is stored as
// their value, under the object and parent kinds of the element. The kind given here replaces the
// one the property was created with. The 0 passed as parent value puts the text on the first
// level.
void KelPropertyManagerHandler::addPlaceholder(int kind, const char* value,
                                               xercesc::AttributeList& attributes) {
    KelPropertyDefinition* def = currentProperty();
    if (!def) return;
    def->setKind(kind);
    def->addValue(value, kindFromText(attribute(attributes, "object")),
                  kindFromText(attribute(attributes, "parent")), 0, m_manager);
}

// Unknown elements at document and manager level are skipped by startSkipping. Deeper down they
// are just ignored and the state stays, so their children are judged as if they stood directly in
// the current element.
void KelPropertyManagerHandler::startElement(const XMLCh* const tag,
                                             xercesc::AttributeList& attributes) {
    if (skipStartElement(tag)) return;
    switch (m_state) {
        case DOCUMENT:
        case ROOT:
            if (is(tag, u"database") || is(tag, u"workspace")) {
                m_state = ROOT;
            } else if (is(tag, u"property-manager")) {
                // The property manager may be the top element or sit inside a database or
                // workspace; endElement needs this to return to the right one of the two states.
                m_previousState = m_state;
                m_state = MANAGER;
                // KelPropertyManager::merge compares this version to decide whose labels win.
                m_manager->setVersion(attribute(attributes, "version"));
            } else {
                startSkipping(tag);
            }
            break;
        case MANAGER:
            m_name = attribute(attributes, "name");
            if (is(tag, u"operation")) {
                m_manager->addOperation(m_name);
                m_state = OPERATION;
            } else if (is(tag, u"algorithm")) {
                m_manager->addAlgorithm(m_name);
                m_state = ALGORITHM;
            } else if (is(tag, u"property-class")) {
                m_manager->getFolders(m_name);
                m_state = PROPERTY_CLASS;
            } else if (is(tag, u"object-kind")) {
                m_manager->addObjectKind(m_name);
                m_state = OBJECT_KIND;
            } else if (is(tag, u"folder")) {
                // A folder is known by its object kind, not by a "name". m_name is overwritten so
                // that readLabel finds the class info under the same key.
                m_name = attribute(attributes, "object");
                m_manager->setPropertyClass(m_name,
                                            KelClassInfo(m_name, kindFromText(m_name), -1, -1));
                m_state = FOLDER;
            } else if (is(tag, u"property")) {
                m_state = PROPERTY;
                // The state is entered even without a name, so that the children and the end tag
                // are still matched, but nothing is registered.
                if (m_name.empty()) break;
                auto flag = [&](const char* a) { return attribute(attributes, a) == "true"; };
                std::string group = attribute(attributes, "group");
                // For example "exif" gives 2, and an absent or unknown group gives 0.
                // listProperties selects definitions by this code.
                int groupCode = group == "prop" ? 1 : group == "exif" ? 2 : group == "ged" ? 3 : 0;
                m_typedKind = kindOfType(attribute(attributes, "type"));
                int id = m_manager->newId(m_name, false);
                m_manager->getPropertyTable().add(
                    m_name, KelPropertyDefinition(
                                id, groupCode, flag("readonly"), flag("persistent"),
                                flag("internal"), attribute(attributes, "class"),
                                m_typedKind ? m_typedKind : +KelPropertyDefinition::ENUMERATION));
                m_superName = attribute(attributes, "super");
                // The super property has to come earlier in the file: findId returns 0 for a name
                // not recorded yet, and a pid of 0 means no super property.
                if (!m_superName.empty()) currentProperty()->setPid(m_manager->findId(m_superName));
            } else {
                m_name.clear();
                startSkipping(tag);
            }
            break;
        case OPERATION:
        case ALGORITHM:
        case OBJECT_KIND:
        case FOLDER:
        case VALUE:
            if (is(tag, u"name")) readLabel(attributes);
            break;
        case PROPERTY_CLASS:
            if (is(tag, u"algorithm")) {
                // m_superName holds the algorithm here, while m_name keeps the property class.
                // Each operation inside then completes the triple for addFolder.
                m_superName = attribute(attributes, "name");
                m_state = CLASS_ALGORITHM;
            }
            break;
        case CLASS_ALGORITHM:
            if (is(tag, u"operation"))
                m_manager->addFolder(m_name, m_superName, attribute(attributes, "name"));
            break;
        case PROPERTY:
            if (is(tag, u"name")) {
                readLabel(attributes);
            } else if (is(tag, u"enumeration")) {
                // The kinds and the super value read here apply to all values inside this element,
                // so they are kept in members until the next enumeration replaces them.
                m_state = ENUMERATION;
                m_objectKind = enumerationKind(attributes, "object");
                m_parentKind = enumerationKind(attributes, "parent");
                std::string super = attribute(attributes, "super");
                KelPropertyDefinition* def = currentProperty();
                // Another property may hold a value of the same name.
                m_superValueId = super.empty() ? 0
                                 : def         ? m_manager->resolveParentValue(*def, super)
                                               : m_manager->findIdByLocalName(super);
                // A written "type" stands: a string property keeps its kind
                // although its placeholder comes back as an enumeration.
                if (def && m_typedKind == 0) def->setKind(KelPropertyDefinition::ENUMERATION);
            } else if (is(tag, u"string")) {
                addPlaceholder(KelPropertyDefinition::STRING, "<string>", attributes);
            } else if (is(tag, u"date")) {
                addPlaceholder(KelPropertyDefinition::DATE, "<date>", attributes);
            } else if (is(tag, u"object")) {
                std::string type = attribute(attributes, "type");
                int kind = type == "event"      ? KelPropertyDefinition::EVENT
                           : type == "location" ? KelPropertyDefinition::LOCATION
                           : type == "person"   ? KelPropertyDefinition::PERSON
                                                : KelPropertyDefinition::OBJECT;
                addPlaceholder(kind, "<date>", attributes);
            } else if (is(tag, u"exif")) {
                addPlaceholder(KelPropertyDefinition::EXIF, "<exif>", attributes);
            }
            break;
        case ENUMERATION:
            if (is(tag, u"value")) {
                m_state = VALUE;
                // Reset first, so that without a definition the labels that follow cannot land on
                // the value read before.
                m_valueId = 0;
                if (KelPropertyDefinition* def = currentProperty())
                    m_valueId = def->addValue(attribute(attributes, "name"), m_objectKind,
                                              m_parentKind, m_superValueId, m_manager);
            }
            break;
        default:
            break;
    }
}

// A state is left only by the end tag of the element that entered it; the end tags of "name" and
// of ignored elements change nothing.
void KelPropertyManagerHandler::endElement(const XMLCh* const tag) {
    if (skipEndElement(tag)) return;
    switch (m_state) {
        case MANAGER:
            if (is(tag, u"property-manager")) m_state = m_previousState;
            break;
        case OPERATION:
            if (is(tag, u"operation")) m_state = MANAGER;
            break;
        case ALGORITHM:
            if (is(tag, u"algorithm")) m_state = MANAGER;
            break;
        case PROPERTY_CLASS:
            if (is(tag, u"property-class")) m_state = MANAGER;
            break;
        case OBJECT_KIND:
            if (is(tag, u"object-kind")) m_state = MANAGER;
            break;
        case FOLDER:
            if (is(tag, u"folder")) m_state = MANAGER;
            break;
        case PROPERTY:
            if (is(tag, u"property")) m_state = MANAGER;
            break;
        case CLASS_ALGORITHM:
            // An algorithm inside a property class returns to that class, unlike the algorithm at
            // manager level, which shares its tag.
            if (is(tag, u"algorithm")) m_state = PROPERTY_CLASS;
            break;
        case ENUMERATION:
            if (is(tag, u"enumeration")) m_state = PROPERTY;
            break;
        case VALUE:
            if (is(tag, u"value")) m_state = ENUMERATION;
            break;
        default:
            break;
    }
}

// The user pointer must be the KelPropertyManager that load hands to parseFile, as the cast cannot
// check it.
QySaxHandler* KelPropertyManagerHandlerFactory::createHandler(void* user,
                                                              xercesc::SAXParser* parser,
                                                              std::int32_t) {
    return new KelPropertyManagerHandler(static_cast<KelPropertyManager*>(user), parser);
}

void KelPropertyManagerHandlerFactory::releaseHandler(QySaxHandler* handler) {
    delete handler;
}

bool KelPropertyManager::load(const std::string& file) {
    QyTraceScope trace("KelPropertyManager::load", __FILE__, __LINE__, QyLevel::INTERNAL0);
    // Clearing comes before any check, so a failed load does not bring the former definitions
    // back.
    clear();
    if (file.empty()) {
        KelMessenger::instance()->error("Property manager path is empty.");
        return false;
    }
    KelPropertyManagerHandlerFactory factory;
    if (!QyXml::parseFile(file, this, factory, 0, false)) {
        if (const std::string why = QyXml::missingReason(file); !why.empty())
            KelMessenger::instance()->error("Cannot open the property definitions file " + file +
                                            ": " + why);
        return false;
    }
    // Set only after a complete parse, so after a failure m_path still names the file loaded
    // before.
    m_path = file;
    return true;
}
