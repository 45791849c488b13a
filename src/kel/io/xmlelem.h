// XML element writers that the database file writer and the workspace file
// writer share: property sets, multilingual names and descriptions, boolean
// attributes and the "property-manager" element of property definitions.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <xercesc/dom/DOMDocument.hpp>
#include <xercesc/dom/DOMElement.hpp>

class AbstractKelPropertySet;
class KelMLString;
class KelPropertyManager;

// Appends a "property-manager" element holding every definition of the
// manager. Exceptions of the XML library pass to the caller.
void KelWritePropertyManagerElement(const KelPropertyManager& manager, xercesc::DOMElement* parent,
                                    xercesc::DOMDocument* doc);

// The database properties that reading a database's property set gives it,
// empty when the file has none: a database file writes them the first time,
// so the next save of what was read writes the same file.
inline constexpr const char* KEL_DATABASE_TEXT_PROPERTIES[] = {"author", "version", "copyright"};

// The persistent values of a database's own set as its file holds them, in
// ascending name, with the database properties above, empty where the set
// has none.
std::vector<std::pair<std::string_view, std::string_view>> KelDatabaseFileProperties(
    const AbstractKelPropertySet& set);

// Appends a "property-set" element when the set is not empty, with one
// "property" per persistent value in ascending name; for a database's own
// set (database true) those of KelDatabaseFileProperties.
void KelWritePropertySetElement(xercesc::DOMElement* parent, const AbstractKelPropertySet& set,
                                xercesc::DOMDocument* doc, bool database = false);

// One "name" ("lg", "val") respectively "desc" ("lg", text content) element
// per language, in ascending language id.
void KelWriteNameElements(const KelMLString& texts, xercesc::DOMElement* parent,
                          xercesc::DOMDocument* doc);
void KelWriteDescElements(const KelMLString& texts, xercesc::DOMElement* parent,
                          xercesc::DOMDocument* doc);

// Sets the attribute to "true" or "false".
void KelWriteBoolAttribute(bool value, const char* name, xercesc::DOMElement* element);

// Small helpers of the writers: elements and attributes from narrow (UTF-8)
// and wide texts.
xercesc::DOMElement* KelCreateElement(xercesc::DOMDocument* doc, const char* name);
void KelSetAttribute(xercesc::DOMElement* element, const char* name, const std::string& value);
void KelSetAttribute(xercesc::DOMElement* element, const char* name, std::wstring_view value);
