// The database file writer: one open database as a version 1.3 file.
#pragma once

#include <string>

#include <xercesc/dom/DOMDocument.hpp>
#include <xercesc/dom/DOMElement.hpp>

#include "kel/time/ktime.h"

class KelDatabaseInstance;
class KelLIdent;
class KelObject;
class KelReference;
class KelTime;

// The namespace of the format, declared on the root element.
extern const char16_t* const KEL_DATABASE_NAMESPACE;

// Writes the whole database to its path. The file is replaced only when
// the document was built and written completely; on any failure the old
// file stays, the reason is reported and the result is false. A non-null
// archive (a stream of the document framework) is refused.
// The word a time qualifier is written with in database files ("" for none).
const char* KelModifierWord(KelTimeModifier modifier);

bool KelWriteDatabaseDocument(const KelDatabaseInstance& database, const void* archive = nullptr);
// The same into the file at target instead of the database's path.
bool KelWriteDatabaseDocument(const KelDatabaseInstance& database, const void* archive,
                              const std::string& target);

// Builds the document of the database (the caller releases it); null after
// a report when the XML library cannot make one.
xercesc::DOMDocument* KelBuildDatabaseDocument(const KelDatabaseInstance& database);

// Fills an "object" element; false (after a report) for an object without
// id, which is then left out.
bool KelWriteObjectElements(xercesc::DOMElement* element, const KelLIdent& lid,
                            const KelObject& object, const KelDatabaseInstance& database,
                            xercesc::DOMDocument* doc);
// A new "date-time" element, not yet attached.
xercesc::DOMElement* KelWriteDateTimeElement(xercesc::DOMDocument* doc, const KelTime& time);
// Appends one "reference" element.
void KelWriteReferenceElement(const KelReference& reference, const KelDatabaseInstance& database,
                              xercesc::DOMElement* parent, xercesc::DOMDocument* doc);

// Appends the database's own "workspace" element to the root.
void KelAppendWorkspaceElement(const KelDatabaseInstance& database, xercesc::DOMElement* root,
                               xercesc::DOMDocument* doc);
