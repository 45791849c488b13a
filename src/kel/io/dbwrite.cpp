/*
 * Turns an open database into its XML file. Writing first tries the streaming writer, which works
 * straight from the model; when that answers UNMODELLED, a Xerces tree is built and saved instead.
 * The tree builder lays down the root's own data, then the groups of objects, then the gis,
 * property and workspace elements. Objects pass through one shared element writer, which hands
 * their times and references to smaller writers. The XML library must be initialised before a tree
 * is built; the write function does this itself, but KelBuildDatabaseDocument leaves it to its
 * caller.
 */
#include "kel/io/dbwrite.h"

#include <memory>

#include <xercesc/dom/DOM.hpp>
#include <xercesc/util/OutOfMemoryException.hpp>

#include "kel/gis/gisxml.h"
#include "kel/io/dbstream.h"
#include "kel/io/wsfile.h"
#include "kel/io/xmlelem.h"
#include "kel/model/dbinst.h"
#include "kel/model/kind.h"
#include "kel/model/kobject.h"
#include "kel/model/kref.h"
#include "kel/model/mobject.h"
#include "kel/model/propmgr.h"
#include "kel/time/eventtime.h"
#include "kel/time/kcal.h"
#include "qycore/messenger.h"
#include "qycore/qyexcept.h"
#include "qycore/qyio.h"
#include "qycore/qystring.h"
#include "qycore/qyxml.h"

using namespace xercesc;

const char16_t* const KEL_DATABASE_NAMESPACE = u"urn:zo-rak:database";

namespace {

const char* const kCreateError = "An error occurred creating the document";

void report(const std::string& text) {
    KelMessenger::instance()->error(text);
}

// A failed write names the file and the system's reason, so the user knows
// whether the disk is full, the file read-only or the folder gone.
void reportFailure(const std::string& target, const std::string& reason) {
    *QYIO::err() << "KelWriteDatabaseDocument: " << target << ": " << reason << endl;
    report(std::string(kCreateError) + " " + target + ": " + reason);
}

std::string decimal(long long v) {
    return std::to_string(v);
}

}  // namespace

// An empty word stands for a modifier outside the list and makes KelWriteDateTimeElement leave out
// the "mod" attribute. The words are part of the file format and don't always follow the
// enumerators: ABOUT is written as "around", OPEN as "not-ended".
const char* KelModifierWord(KelTimeModifier modifier) {
    switch (modifier) {
        case KelTimeModifier::ABOUT:
            return "around";
        case KelTimeModifier::BEGIN:
            return "begin";
        case KelTimeModifier::MIDDLE:
            return "middle";
        case KelTimeModifier::END:
            return "end";
        case KelTimeModifier::BEFORE:
            return "before";
        case KelTimeModifier::AFTER:
            return "after";
        case KelTimeModifier::OPEN:
            return "not-ended";
        case KelTimeModifier::DEATH:
            return "death";
        case KelTimeModifier::FROM:
            return "from";
        case KelTimeModifier::TO:
            return "to";
        default:
            return "";
    }
}

namespace {

// The database's own workspace, in the workspace file's form without the
// parts that only a workspace file has.
void appendWorkspace(const KelDatabaseInstance& database, DOMElement* root, DOMDocument* doc) {
    KelWriteWorkspaceTree(database.getWorkspaceConst(), true, root, doc);
}

// Xerces DOM objects are freed with release(), not delete, so a unique_ptr needs this deleter to
// hold a document across early returns and exceptions.
template <typename T>
struct Releaser {
    void operator()(T* p) const {
        if (p) p->release();
    }
};

}  // namespace

// A BEFORE time gets a format, the word "before" and its formatted date. An OPEN or DEATH time
// gets neither format nor text, just its word and perhaps a calendar.
DOMElement* KelWriteDateTimeElement(DOMDocument* doc, const KelTime& time) {
    DOMElement* element = KelCreateElement(doc, "date-time");
    const std::string format = time.getDefaultFormat();
    const KelTimeModifier modifier = time.getModifier();
    const bool open = modifier == KelTimeModifier::OPEN || modifier == KelTimeModifier::DEATH;
    if (!open) KelSetAttribute(element, "format", format);
    // A missing calendar attribute means Gregorian or no calendar set; another calendar is named
    // by its key.
    const AbstractKelCalendar* calendar = time.getCalendar();
    if (calendar && !calendar->isGregorian())
        KelSetAttribute(element, "calendar", calendar->getKey());
    const std::string word = KelModifierWord(modifier);
    if (!word.empty()) KelSetAttribute(element, "mod", word);
    if (!open)
        element->appendChild(doc->createTextNode(QyXmlString(time.format(format)).xmlForm()));
    return element;
}

// Type and id are written in every case; oid, c-kind and db-uri appear just when they apply. A
// reference without db-uri therefore points into the database being written.
void KelWriteReferenceElement(const KelReference& reference, const KelDatabaseInstance& database,
                              DOMElement* parent, DOMDocument* doc) {
    DOMElement* element = KelCreateElement(doc, "reference");
    KelSetAttribute(element, "type", kindToText(reference.objectKind(true)));
    // The relation object lives in the database of the referring object;
    // for a link into another open database it may also be found there.
    if (!reference.hasNoRelation() &&
        (const_cast<KelDatabaseInstance&>(database).findRelation(reference) ||
         reference.getRelation()))
        KelSetAttribute(element, "oid", decimal(reference.getRelId()));
    if (reference.isAggregation()) KelSetAttribute(element, "c-kind", std::string("agg"));
    KelSetAttribute(element, "id", decimal(reference.getId()));
    if (reference.getDbName() != database.getName())
        KelSetAttribute(element, "db-uri", reference.getDbName());
    parent->appendChild(element);
}

// Attaching the element is left to the caller, which appends it on true and must dispose of it on
// false. The id is checked before anything is added, so a refused element gets no children here.
bool KelWriteObjectElements(DOMElement* element, const KelLIdent& lid, const KelObject& object,
                            const KelDatabaseInstance& database, DOMDocument* doc) {
    if (lid.getId() == 0) {
        report("KelWriteObjectElements: Undefined object identifier. Skip the object.");
        return false;
    }
    KelSetAttribute(element, "id", decimal(lid.getId()));
    // An object that is a reference gets no names, dating or properties in the file, just the id
    // and database name of the object it extends. Both kinds go on to write their references
    // below.
    if (!object.isReference()) {
        KelWriteNameElements(object.getNames(), element, doc);
        DOMElement* dating = KelCreateElement(doc, "dating");
        if (object.isAutoSize()) KelSetAttribute(dating, "auto-size", std::string("true"));
        if (object.isAutoSizeWithLinks())
            KelSetAttribute(dating, "auto-size-link", std::string("true"));
        // The count decides how many date-time children follow: 0 leaves an empty dating element,
        // 1 writes the start, 2 writes the start and then the end.
        const EventTime& when = object.getWhen();
        if (when.getCount() >= 1)
            dating->appendChild(KelWriteDateTimeElement(doc, when.startPoint().getFirst()));
        if (when.getCount() == 2)
            dating->appendChild(KelWriteDateTimeElement(doc, when.endPoint().getFirst()));
        element->appendChild(dating);
        KelWriteDescElements(object.getComments(), element, doc);
        KelWritePropertySetElement(element, object.getPropertySet(), doc);
    } else {
        DOMElement* extends = KelCreateElement(doc, "extends");
        KelSetAttribute(extends, "rem-id", decimal(object.getLinkId()));
        KelSetAttribute(extends, "dburi", object.getLinkDbName());
        element->appendChild(extends);
    }
    for (const KelReference& reference : database.getReferences(lid))
        KelWriteReferenceElement(reference, database, element, doc);
    // A relation also writes its link, in the same form as the references and after them, so it is
    // the object's last reference element.
    if (object.getClassId() == KelClassId::RELATION)
        KelWriteReferenceElement(object.getLink(), database, element, doc);
    return true;
}

// The order of the steps here is the order of the elements in the file. The unique_ptr owns the
// tree until the end, so an exception from the model or a helper frees it; the final release()
// passes ownership to the caller.
DOMDocument* KelBuildDatabaseDocument(const KelDatabaseInstance& database) {
    DOMImplementation* impl = DOMImplementationRegistry::getDOMImplementation(u"Core");
    if (!impl) {
        report("Requested implementation is not supported");
        return nullptr;
    }
    std::unique_ptr<DOMDocument, Releaser<DOMDocument>> doc(impl->createDocument());
    if (!doc) {
        report("Cannot create the XML document.");
        return nullptr;
    }
    DOMDocument* d = doc.get();
    // The namespace is declared on the root only, as a plain attribute: the
    // elements below belong to it without declarations of their own.
    DOMElement* root = KelCreateElement(d, "database");
    d->appendChild(root);
    root->setAttribute(u"xmlns", KEL_DATABASE_NAMESPACE);
    KelSetAttribute(root, "uname", database.getName());
    KelSetAttribute(root, "version", std::string("1.3"));
    KelSetAttribute(root, "zo-rak-version", std::string("1.1.1.2"));
    KelWritePropertySetElement(root, database.getPropertySet(), d, true);
    KelWriteNameElements(database.getNames(), root, d);
    KelWriteDescElements(database.getComments(), root, d);

    auto group = [&](const std::string& word) {
        DOMElement* g = KelCreateElement(d, "group");
        KelSetAttribute(g, "object-type-name", word);
        root->appendChild(g);
        return g;
    };
    // A refused object's element was never attached, so it is released here; otherwise it would
    // stay in the document's memory until the whole document goes.
    auto add = [&](DOMElement* g, DOMElement* object, const KelLIdent& lid, const KelObject& o) {
        if (KelWriteObjectElements(object, lid, o, database, d))
            g->appendChild(object);
        else
            object->release();
    };

    // An empty map gives no group at all, while one holding just null entries gives an empty
    // group. The same holds for mobjects and locations below.
    if (!database.getEvents().empty()) {
        DOMElement* g = group("event");
        for (const auto& [id, event] : database.getEvents())
            if (event)
                add(g, KelCreateElement(d, "object"), KelLIdent(id, KelObjectKind::EVENT), *event);
    }
    const auto& mobjects = database.getMObjects().getMObjects();
    if (!mobjects.empty()) {
        DOMElement* g = group("mobject");
        for (const auto& [id, mobject] : mobjects) {
            if (!mobject) continue;
            // The url is set before add, which may release the element.
            DOMElement* object = KelCreateElement(d, "object");
            KelSetAttribute(object, "url", mobject->getUrl(false));
            add(g, object, KelLIdent(id, KelObjectKind::PICTURE), *mobject);
        }
    }
    const auto& locations = database.getLocations().getLocations();
    if (!locations.empty()) {
        DOMElement* g = group("location");
        for (const auto& [id, location] : locations)
            if (location)
                add(g, KelCreateElement(d, "object"), KelLIdent(id, KelObjectKind::LOCATION),
                    *location);
    }
    // Unlike the groups above, each class gets its group even when it has no objects. The id comes
    // from the object's own getLid(), not from the map key.
    for (const auto& [classId, objectClass] : database.getClasses()) {
        DOMElement* g = group(classIdToText(classId));
        for (const auto& [id, object] : objectClass.getObjectMap())
            if (object) add(g, KelCreateElement(d, "object"), object->getLid(), *object);
    }

    GISWriteGisElement(database.getGis(), root, d);

    KelPropertyManager definitions;
    database.collectSavedDefinitions(definitions);
    KelWritePropertyManagerElement(definitions, root, d);
    definitions.clear();

    appendWorkspace(database, root, d);
    return doc.release();
}

bool KelWriteDatabaseDocument(const KelDatabaseInstance& database, const void* archive) {
    return KelWriteDatabaseDocument(database, archive, database.getPath());
}

// True means that one of the two writers put the file in place. Exceptions from the model are
// handled here as well, because the streaming writer lets them through.
bool KelWriteDatabaseDocument(const KelDatabaseInstance& database, const void* archive,
                              const std::string& target) {
    QyTraceScope trace("KelWriteDatabaseDocument", __FILE__, __LINE__, QyLevel::INTERNAL0);
    if (!QyXml::initialize()) {
        report(kCreateError);
        return false;
    }
    // Checked ahead of both routes, since the streaming writer also needs small documents for its
    // embedded elements.
    if (!DOMImplementationRegistry::getDOMImplementation(u"Core")) {
        report("Requested implementation is not supported");
        return false;
    }
    try {
        std::string error;
        // An archive skips the streaming route, which would write the target file before the
        // refusal below is reached.
        if (!archive) {
            // Straight from the model when every text allows it: the same
            // bytes without the document tree.
            switch (KelStreamDatabaseDocument(database, target, error)) {
                case KelStreamResult::WRITTEN:
                    return true;
                case KelStreamResult::FAILED:
                    reportFailure(target, error);
                    return false;
                // Nothing has been written yet, so the tree can take over; this break leaves just
                // the switch.
                case KelStreamResult::UNMODELLED:
                    break;
            }
        }
        std::unique_ptr<DOMDocument, Releaser<DOMDocument>> doc(KelBuildDatabaseDocument(database));
        if (!doc) return false;
        if (archive) {
            report("Saving on CArchive itf is not supported");
            qyThrowInt(0, "no saving on an archive");
        }
        if (!QyXml::saveDocument(doc.get(), target, error)) {
            reportFailure(target, error);
            return false;
        }
        return true;
    } catch (const OutOfMemoryException&) {
        report("OutOfMemoryException");
    } catch (const DOMException& e) {
        report("Error during Xerces-c Initialization.\n  Exception message:" +
               QyXml::fromXmlText(e.getMessage()));
    } catch (...) {
        // Comes before the report so that an exception it passes on leaves the function without a
        // message.
        qyRethrowThreadExit();
        report(kCreateError);
    }
    return false;
}

void KelAppendWorkspaceElement(const KelDatabaseInstance& database, DOMElement* root,
                               DOMDocument* doc) {
    appendWorkspace(database, root, doc);
}
