/*
 * Builds DOM subtrees in a document the caller supplies; nothing is written to disk here. Callers
 * hand in a parent element, and the writers create children through KelCreateElement, fill them
 * through the KelSetAttribute overloads and append them. Attribute and description texts pass
 * through toXmlText and then xmlSafe, so a stray control character becomes a replacement character
 * instead of failing the save. KelWritePropertyManagerElement walks the property table and nests
 * the enumeration values and their labels under each definition, while KelWritePropertySetElement
 * handles plain name and value pairs. No state is kept between calls.
 */
#include "kel/io/xmlelem.h"

#include <algorithm>
#include <memory>

#include <xercesc/dom/DOMText.hpp>

#include "kel/lang/kmlstr.h"
#include "kel/model/kind.h"
#include "kel/model/propdef.h"
#include "kel/model/propmgr.h"
#include "kel/model/property.h"
#include "qycore/qyxml.h"

using namespace xercesc;

namespace {

// Null for a group outside these four; the caller then leaves out the "group" attribute.
const char* groupText(int group) {
    switch (group) {
        case KelPropertyDefinition::GROUP_OBJECT:
            return "object";
        case KelPropertyDefinition::GROUP_PROP:
            return "prop";
        case KelPropertyDefinition::GROUP_EXIF:
            return "exif";
        case KelPropertyDefinition::GROUP_GED:
            return "ged";
        default:
            return nullptr;
    }
}

// Null for a kind without a word here, on which the caller omits "type". An enumeration is told
// from a sub-enumeration by its pid: 0 means it has no parent property.
const char* typeText(const KelPropertyDefinition& def) {
    switch (def.getKind()) {
        case KelPropertyDefinition::ENUMERATION:
            return def.getPid() == 0 ? "enumeration" : "sub-enumeration";
        case KelPropertyDefinition::STRING:
            return "string";
        case KelPropertyDefinition::INTEGER:
            return "integer";
        case KelPropertyDefinition::DATE:
            return "date";
        case KelPropertyDefinition::OBJECT:
            return "object";
        case KelPropertyDefinition::EVENT:
            return "event";
        case KelPropertyDefinition::LOCATION:
            return "location";
        case KelPropertyDefinition::PERSON:
            return "person";
        case KelPropertyDefinition::MOBJECT:
            return "mobject";
        case KelPropertyDefinition::EXIF:
            return "exif";
        case KelPropertyDefinition::INTRA:
            return "intra";
        default:
            return nullptr;
    }
}

// The kind of an enumeration in the word its reader takes back: the common
// kind words name no relation.
std::string enumerationKindText(int kind) {
    return kind == KelObjectKind::RELATION ? std::string("relation") : kindToText(kind);
}

// The part of a recorded value name after its first "::".
std::string localName(const std::string& recorded) {
    // Only the first separator counts: "a::b::c" gives "b::c", and a name without "::" is returned
    // whole.
    const std::size_t at = recorded.find("::");
    return at == std::string::npos ? recorded : recorded.substr(at + 2);
}

// Adds one "value" per id, in the order of the list. Names lose their prefix here, since the
// enclosing property element already names the definition; the labels come from the definition,
// the recorded names from the manager.
void writeValues(const KelPropertyDefinition& def, const KelPropertyManager& manager,
                 const KelPropertyDefinition::IdList& ids, DOMElement* enumeration,
                 DOMDocument* doc) {
    for (int id : ids) {
        DOMElement* value = KelCreateElement(doc, "value");
        KelSetAttribute(value, "name", localName(manager.getName(id)));
        enumeration->appendChild(value);
        KelWriteNameElements(def.getValueLabelsConst(id), value, doc);
    }
}

// Element and attribute names are short ASCII words: converted on the
// stack, as a save converts millions of them.
class Name {
public:
    // The buffer takes up to 47 characters plus the terminator. With 48 or more the loop stops at
    // index 47 while name[47] is still set, and the whole name is converted on the heap instead.
    // The byte-by-byte widening is right for ASCII only.
    explicit Name(const char* name) {
        std::size_t i = 0;
        for (; name[i] && i + 1 < sizeof m_text / sizeof m_text[0]; ++i)
            m_text[i] = static_cast<unsigned char>(name[i]);
        m_text[i] = 0;
        if (name[i]) m_long = std::make_unique<QyXmlString>(name);
    }
    // The pointer lives no longer than this object. Callers use it inside the same full expression
    // as the temporary, which keeps it valid until the library call returns.
    const XMLCh* get() const { return m_long ? m_long->xmlForm() : m_text; }

private:
    XMLCh m_text[48];
    std::unique_ptr<QyXmlString> m_long;
};

// XML 1.0 has no form for the control characters other than tab, line feed
// and carriage return, nor for U+FFFE and U+FFFF; the library refuses them,
// which would make the whole save fail. They are written as U+FFFD.
const XMLCh* xmlSafe(std::u16string& text) {
    // Replaces one code unit by one, so the length stays the same and the edit is done in place.
    // Surrogates are left as they are.
    for (char16_t& c : text)
        if ((c < 0x20 && c != u'\t' && c != u'\n' && c != u'\r') || c == 0xFFFE || c == 0xFFFF)
            c = 0xFFFD;
    // Points into the caller's string, which therefore has to be a named variable that outlives
    // the library call.
    return text.c_str();
}

}  // namespace

// The new element belongs to the document but has no place in the tree until the caller appends
// it.
DOMElement* KelCreateElement(DOMDocument* doc, const char* name) {
    return doc->createElement(Name(name).get());
}

void KelSetAttribute(DOMElement* element, const char* name, const std::string& value) {
    std::u16string text = QyXml::toXmlText(std::string_view(value));
    element->setAttribute(Name(name).get(), xmlSafe(text));
}

void KelSetAttribute(DOMElement* element, const char* name, std::wstring_view value) {
    std::u16string text = QyXml::toXmlText(value);
    element->setAttribute(Name(name).get(), xmlSafe(text));
}

void KelWriteBoolAttribute(bool value, const char* name, DOMElement* element) {
    element->setAttribute(Name(name).get(), value ? u"true" : u"false");
}

// The result holds views, not copies: use it only while the set is alive and unchanged.
std::vector<std::pair<std::string_view, std::string_view>> KelDatabaseFileProperties(
    const AbstractKelPropertySet& set) {
    std::vector<std::pair<std::string_view, std::string_view>> entries;
    // A non-persistent value is dropped here, so a non-persistent "author" counts as absent below
    // and is written empty.
    for (const auto& [name, value] : set.getMap())
        if (value.isPersistent()) entries.emplace_back(name, value.getConstValue().getText());
    // Marks the end of the sorted part. The defaults are appended behind it, out of order, so the
    // binary search must not reach them. It is an index because appending may reallocate and
    // invalidate iterators.
    const std::size_t own = entries.size();
    for (const char* name : KEL_DATABASE_TEXT_PROPERTIES) {
        const auto at =
            std::lower_bound(entries.begin(), entries.begin() + static_cast<std::ptrdiff_t>(own),
                             std::string_view(name),
                             [](const auto& entry, std::string_view n) { return entry.first < n; });
        if (at == entries.begin() + static_cast<std::ptrdiff_t>(own) || at->first != name)
            entries.emplace_back(name, std::string_view());
    }
    std::sort(entries.begin(), entries.end());
    return entries;
}

void KelWritePropertySetElement(DOMElement* parent, const AbstractKelPropertySet& set,
                                DOMDocument* doc, bool database) {
    // Tests the whole map, not just persistent values: a set with only non-persistent ones still
    // gets its element, and an empty database set gets none, not even the empty defaults.
    if (set.getMap().empty()) return;
    DOMElement* element = KelCreateElement(doc, "property-set");
    parent->appendChild(element);
    auto add = [&](const std::string& name, const std::string& value) {
        DOMElement* property = KelCreateElement(doc, "property");
        element->appendChild(property);
        KelSetAttribute(property, "name", name);
        KelSetAttribute(property, "value", value);
    };
    if (database) {
        for (const auto& [name, value] : KelDatabaseFileProperties(set))
            add(std::string(name), std::string(value));
        return;
    }
    for (const auto& [name, value] : set.getMap())
        if (value.isPersistent()) add(name, value.getConstValue().getText());
}

void KelWriteNameElements(const KelMLString& texts, DOMElement* parent, DOMDocument* doc) {
    for (const auto& [language, text] : texts.getTexts()) {
        DOMElement* element = KelCreateElement(doc, "name");
        KelSetAttribute(element, "lg", getLanguageCode(language));
        KelSetAttribute(element, "val", text);
        parent->appendChild(element);
    }
}

void KelWriteDescElements(const KelMLString& texts, DOMElement* parent, DOMDocument* doc) {
    for (const auto& [language, text] : texts.getTexts()) {
        DOMElement* element = KelCreateElement(doc, "desc");
        KelSetAttribute(element, "lg", getLanguageCode(language));
        // Text content does not go through KelSetAttribute, so the conversion and the replacement
        // of forbidden characters have to be done here.
        std::u16string content = QyXml::toXmlText(std::wstring_view(text));
        element->appendChild(doc->createTextNode(xmlSafe(content)));
        parent->appendChild(element);
    }
}

void KelWritePropertyManagerElement(const KelPropertyManager& manager, DOMElement* parent,
                                    DOMDocument* doc) {
    DOMElement* root = KelCreateElement(doc, "property-manager");
    KelSetAttribute(root, "version", std::string("1.1.1.2"));
    parent->appendChild(root);
    // Non-persistent and internal definitions are written too, with those traits as attributes,
    // unlike values in a property set.
    for (const auto& [name, def] : manager.getPropertyTable().getMap()) {
        DOMElement* property = KelCreateElement(doc, "property");
        KelSetAttribute(property, "name", name);
        KelSetAttribute(property, "class", def.getClass());
        if (const char* group = groupText(def.getGroup()))
            KelSetAttribute(property, "group", std::string(group));
        if (const char* type = typeText(def)) {
            KelSetAttribute(property, "type", std::string(type));
            // Names the parent property by its full recorded name, prefix included.
            if (def.getKind() == KelPropertyDefinition::ENUMERATION && def.getPid() != 0)
                KelSetAttribute(property, "super", manager.getName(def.getPid()));
        }
        KelWriteBoolAttribute(def.isReadOnly(), "readonly", property);
        KelWriteBoolAttribute(def.isPersistent(), "persistent", property);
        KelWriteBoolAttribute(def.isInternal(), "internal", property);
        root->appendChild(property);
        KelWriteNameElements(def.getNames(), property, doc);

        // Top-level definitions group their values by object kind and then parent kind, with one
        // "enumeration" per pair: two object kinds with three parent kinds each give six elements.
        if (def.getPid() == 0) {
            for (const auto& [objectKind, byParent] : def.getEnumerations()) {
                for (const auto& [parentKind, ids] : byParent) {
                    DOMElement* enumeration = KelCreateElement(doc, "enumeration");
                    KelSetAttribute(enumeration, "object", enumerationKindText(objectKind));
                    KelSetAttribute(enumeration, "parent", enumerationKindText(parentKind));
                    property->appendChild(enumeration);
                    writeValues(def, manager, ids, enumeration, doc);
                }
            }
        } else {
            // Sub-enumerations group their values by the parent's value instead. Here "super"
            // holds that value's local name, whereas on the property element it names the parent
            // property.
            for (const auto& [parentValue, ids] : def.getSubEnumerations()) {
                DOMElement* enumeration = KelCreateElement(doc, "enumeration");
                KelSetAttribute(enumeration, "super", localName(manager.getName(parentValue)));
                property->appendChild(enumeration);
                writeValues(def, manager, ids, enumeration, doc);
            }
        }
    }
}
