#include "kel/model/propfile.h"

#include "kel/lang/kmlstr.h"
#include "kel/model/kind.h"
#include "kel/model/propmgr.h"
#include "qycore/messenger.h"
#include "qycore/qyio.h"
#include "qycore/qyxml.h"

#include <xercesc/sax/AttributeList.hpp>

namespace {

std::string attribute(xercesc::AttributeList& attributes, const char* name) {
    return QyXml::fromXmlText(attributes.getValue(name));
}

bool is(const XMLCh* name, const char16_t* text) {
    return std::u16string_view(name) == text;
}

}  // namespace

KelPropertyManagerHandler::KelPropertyManagerHandler(KelPropertyManager* manager,
                                                     xercesc::SAXParser* parser)
    : QySaxHandler(parser), manager(manager) {}

KelPropertyDefinition* KelPropertyManagerHandler::currentProperty() {
    return name.empty() ? nullptr : manager->getPropertyTable().find(name);
}

void KelPropertyManagerHandler::readLabel(xercesc::AttributeList& attributes) {
    KelMLString* labels = nullptr;
    switch (state) {
        case OPERATION:
            labels = &manager->getOperation(name).getNames();
            break;
        case ALGORITHM:
            labels = &manager->getAlgorithm(name).getNames();
            break;
        case OBJECT_KIND:
            labels = &manager->getObjectKind(name).getNames();
            break;
        case FOLDER:
            labels = &manager->getPropertyClass(name).getNames();
            break;
        case PROPERTY:
            if (KelPropertyDefinition* def = currentProperty()) labels = &def->getNames();
            break;
        case VALUE:
            if (KelPropertyDefinition* def = currentProperty(); def && valueId != 0)
                labels = &def->getValueLabels(valueId);
            break;
        default:
            break;
    }
    if (!labels) return;
    int language = getLanguageId(attribute(attributes, "lg"), false);
    labels->setText(QyXml::fromXmlTextW(attributes.getValue("val")), language);
}

void KelPropertyManagerHandler::addPlaceholder(int kind, const char* value,
                                               xercesc::AttributeList& attributes) {
    KelPropertyDefinition* def = currentProperty();
    if (!def) return;
    def->setKind(kind);
    def->addValue(value, kindFromText(attribute(attributes, "object")),
                  kindFromText(attribute(attributes, "parent")), 0, manager);
}

void KelPropertyManagerHandler::startElement(const XMLCh* const tag,
                                             xercesc::AttributeList& attributes) {
    if (skipStartElement(tag)) return;
    switch (state) {
        case DOCUMENT:
        case ROOT:
            if (is(tag, u"database") || is(tag, u"workspace")) {
                state = ROOT;
            } else if (is(tag, u"property-manager")) {
                previousState = state;
                state = MANAGER;
                manager->setVersion(attribute(attributes, "version"));
            } else {
                startSkipping(tag);
            }
            break;
        case MANAGER:
            name = attribute(attributes, "name");
            if (is(tag, u"operation")) {
                manager->addOperation(name);
                state = OPERATION;
            } else if (is(tag, u"algorithm")) {
                manager->addAlgorithm(name);
                state = ALGORITHM;
            } else if (is(tag, u"property-class")) {
                manager->getFolders(name);
                state = PROPERTY_CLASS;
            } else if (is(tag, u"object-kind")) {
                manager->addObjectKind(name);
                state = OBJECT_KIND;
            } else if (is(tag, u"folder")) {
                name = attribute(attributes, "object");
                manager->setPropertyClass(name, KelClassInfo(name, kindFromText(name), -1, -1));
                state = FOLDER;
            } else if (is(tag, u"property")) {
                state = PROPERTY;
                if (name.empty()) break;
                auto flag = [&](const char* a) { return attribute(attributes, a) == "true"; };
                std::string group = attribute(attributes, "group");
                int groupCode = group == "prop" ? 1 : group == "exif" ? 2 : group == "ged" ? 3 : 0;
                int id = manager->newId(name, false);
                manager->getPropertyTable().add(
                    name, KelPropertyDefinition(id, groupCode, flag("readonly"), flag("persistent"),
                                                flag("internal"), attribute(attributes, "class"),
                                                KelPropertyDefinition::ENUMERATION));
                superName = attribute(attributes, "super");
                if (!superName.empty()) currentProperty()->setPid(manager->findId(superName));
            } else {
                name.clear();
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
                superName = attribute(attributes, "name");
                state = CLASS_ALGORITHM;
            }
            break;
        case CLASS_ALGORITHM:
            if (is(tag, u"operation"))
                manager->addFolder(name, superName, attribute(attributes, "name"));
            break;
        case PROPERTY:
            if (is(tag, u"name")) {
                readLabel(attributes);
            } else if (is(tag, u"enumeration")) {
                state = ENUMERATION;
                objectKind = kindFromText(attribute(attributes, "object"));
                parentKind = kindFromText(attribute(attributes, "parent"));
                std::string super = attribute(attributes, "super");
                superValueId = super.empty() ? 0 : manager->findIdByLocalName(super);
                if (KelPropertyDefinition* def = currentProperty())
                    def->setKind(KelPropertyDefinition::ENUMERATION);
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
                state = VALUE;
                valueId = 0;
                if (KelPropertyDefinition* def = currentProperty())
                    valueId = def->addValue(attribute(attributes, "name"), objectKind, parentKind,
                                            superValueId, manager);
            }
            break;
        default:
            break;
    }
}

void KelPropertyManagerHandler::endElement(const XMLCh* const tag) {
    if (skipEndElement(tag)) return;
    switch (state) {
        case MANAGER:
            if (is(tag, u"property-manager")) state = previousState;
            break;
        case OPERATION:
            if (is(tag, u"operation")) state = MANAGER;
            break;
        case ALGORITHM:
            if (is(tag, u"algorithm")) state = MANAGER;
            break;
        case PROPERTY_CLASS:
            if (is(tag, u"property-class")) state = MANAGER;
            break;
        case OBJECT_KIND:
            if (is(tag, u"object-kind")) state = MANAGER;
            break;
        case FOLDER:
            if (is(tag, u"folder")) state = MANAGER;
            break;
        case PROPERTY:
            if (is(tag, u"property")) state = MANAGER;
            break;
        case CLASS_ALGORITHM:
            if (is(tag, u"algorithm")) state = PROPERTY_CLASS;
            break;
        case ENUMERATION:
            if (is(tag, u"enumeration")) state = PROPERTY;
            break;
        case VALUE:
            if (is(tag, u"value")) state = ENUMERATION;
            break;
        default:
            break;
    }
}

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
    clear();
    if (file.empty()) {
        KelMessenger::instance()->error("Property manager path is empty.");
        return false;
    }
    KelPropertyManagerHandlerFactory factory;
    if (!QyXml::parseFile(file, this, factory, 0, false)) return false;
    path = file;
    return true;
}
