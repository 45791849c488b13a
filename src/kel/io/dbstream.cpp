/*
 * Writes a database to an XML file element by element, in one pass, without building a document
 * tree for the bulk of it. The entry function at the end opens the target file, lets a stream
 * writer walk the database, and commits only after the walk has finished. Names, descriptions,
 * dates, properties and references go straight to the XML stream. The parts that have their own
 * DOM writers are built in a small temporary document, serialised, and spliced in as raw bytes
 * just before the root is closed. Content the streaming cannot reproduce raises an exception that
 * ends the walk and becomes a distinct result for the caller.
 */
#include "kel/io/dbstream.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <string_view>
#include <utility>
#include <vector>

#include <xercesc/dom/DOM.hpp>

#include "kel/gis/gisxml.h"
#include "kel/io/dbwrite.h"
#include "kel/io/xmlelem.h"
#include "kel/io/xmlstream.h"
#include "kel/lang/kmlstr.h"
#include "kel/model/dbinst.h"
#include "kel/model/kind.h"
#include "kel/model/kobject.h"
#include "kel/model/kref.h"
#include "kel/model/mobject.h"
#include "kel/model/propmgr.h"
#include "kel/time/eventtime.h"
#include "kel/time/kcal.h"
#include "qycore/messenger.h"
#include "qycore/qysafefile.h"
#include "qycore/qyxml.h"

using namespace xercesc;

namespace {

// Xerces documents are given back with release() rather than delete, so the unique_ptr below needs
// this deleter.
template <typename T>
struct Releaser {
    void operator()(T* p) const {
        if (p) p->release();
    }
};

// The children that fill(root, document) appends to a root like the
// file's, serialised by the library as they stand in the file: the bytes
// between the root's start tag and its end tag.
template <typename Fill>
std::string embedded(Fill fill) {
    DOMImplementation* impl = DOMImplementationRegistry::getDOMImplementation(u"Core");
    if (!impl) throw KelXmlUnmodelled{};
    std::unique_ptr<DOMDocument, Releaser<DOMDocument>> doc(impl->createDocument());
    if (!doc) throw KelXmlUnmodelled{};
    DOMElement* root = KelCreateElement(doc.get(), "database");
    doc->appendChild(root);
    root->setAttribute(u"xmlns", KEL_DATABASE_NAMESPACE);
    fill(root, doc.get());
    // With no children there is nothing to splice in, so serialisation and the search for the tags
    // are skipped.
    if (!root->hasChildNodes()) return std::string();

    std::string bytes;
    std::string error;
    if (!QyXml::serialize(doc.get(), bytes, error)) throw KelXmlUnmodelled{};

    const std::string_view all(bytes);
    // The search for '>' begins at the root's tag, because an XML declaration before it ends in
    // '>' too. For <database xmlns="n">, two newlines, <a/>, two newlines and the end tag, counted
    // from the root's tag, open is 19 and close is 26, so the 6 bytes from 20 on are returned: two
    // newlines and <a/>. The newlines before the end tag are left out.
    const std::size_t start = all.find("<database");
    const std::size_t open = start == std::string_view::npos ? start : all.find('>', start);
    const std::size_t close = all.rfind("\n\n</database>");
    // If the serialised text does not have the expected layout, nothing is guessed: the exception
    // makes the whole write end as UNMODELLED.
    if (open == std::string_view::npos || close == std::string_view::npos || close <= open)
        throw KelXmlUnmodelled{};
    return std::string(all.substr(open + 1, close - open - 1));
}

// Serves one write: the skip count and the word caches grow during the walk and are not reset.
// Database and stream are held by reference and must outlive it.
class DatabaseStream {
public:
    DatabaseStream(const KelDatabaseInstance& database, KelXmlStream& out)
        : m_db(database), m_out(out) {}

    void write() {
        m_out.open("database");
        m_out.attr("uname", m_db.getName());
        m_out.attr("version", std::string_view("1.3"));
        // Converted once, on the first write, and kept for later ones.
        static const std::string space = QyXml::fromXmlText(KEL_DATABASE_NAMESPACE);
        m_out.attr("xmlns", space);
        m_out.attr("zo-rak-version", std::string_view("1.1.1.2"));
        propertySet(m_db.getPropertySet(), true);
        names(m_db.getNames());
        descs(m_db.getComments());

        if (!m_db.getEvents().empty()) {
            // The groups for events, mobjects and locations are left out when their maps are
            // empty, whereas each class below gets its group even without objects.
            group("event");
            for (const auto& [id, event] : m_db.getEvents())
                if (event) object(KelLIdent(id, KelObjectKind::EVENT), *event, nullptr);
            m_out.close();
        }
        const auto& mobjects = m_db.getMObjects().getMObjects();
        if (!mobjects.empty()) {
            group("mobject");
            for (const auto& [id, mobject] : mobjects) {
                if (!mobject) continue;
                // Kept in a local so that the pointer passed on stays valid during the call; an
                // empty URL is still written as an attribute.
                const std::string url = mobject->getUrl(false);
                object(KelLIdent(id, KelObjectKind::PICTURE), *mobject, &url);
            }
            m_out.close();
        }
        const auto& locations = m_db.getLocations().getLocations();
        if (!locations.empty()) {
            group("location");
            for (const auto& [id, location] : locations)
                if (location) object(KelLIdent(id, KelObjectKind::LOCATION), *location, nullptr);
            m_out.close();
        }
        for (const auto& [classId, objectClass] : m_db.getClasses()) {
            group(classIdToText(classId));
            for (const auto& [id, object_] : objectClass.getObjectMap())
                if (object_) object(object_->getLid(), *object_, nullptr);
            m_out.close();
        }

        // The embedded elements are built by their own writers.
        m_out.raw(embedded([&](DOMElement* root, DOMDocument* doc) {
            GISWriteGisElement(m_db.getGis(), root, doc);
            KelPropertyManager definitions;
            m_db.collectSavedDefinitions(definitions);
            KelWritePropertyManagerElement(definitions, root, doc);
            definitions.clear();
            KelAppendWorkspaceElement(m_db, root, doc);
        }));
        m_out.close();
        m_out.finish();
    }

private:
    // Leaves the element open: the caller writes the objects into it and must then close it.
    void group(const std::string& word) {
        m_out.open("group");
        m_out.attr("object-type-name", word);
    }

    // An empty set writes no element at all. With database set, the entries come from
    // KelDatabaseFileProperties; otherwise only the persistent values are written, so a set
    // holding none of these leaves an empty property-set element.
    void propertySet(const AbstractKelPropertySet& set, bool database = false) {
        if (set.getMap().empty()) return;
        m_out.open("property-set");
        auto add = [&](std::string_view name, std::string_view value) {
            m_out.open("property");
            m_out.attr("name", name);
            m_out.attr("value", value);
            m_out.close();
        };
        if (database) {
            for (const auto& [name, value] : KelDatabaseFileProperties(set))
                add(name, value);
        } else {
            for (const auto& [name, value] : set.getMap())
                if (value.isPersistent()) add(name, value.getConstValue().getText());
        }
        m_out.close();
    }

    // The returned reference points into a vector that may grow at the next new language, so use
    // it before looking up another.
    const std::string& languageCode(int language) {
        // Objects use few languages: the codes are looked up once each.
        for (const auto& [id, code] : m_codes)
            if (id == language) return code;
        m_codes.emplace_back(language, getLanguageCode(language));
        return m_codes.back().second;
    }

    void names(const KelMLString& texts) {
        for (const auto& [language, text] : texts.getTexts()) {
            m_out.open("name");
            m_out.attr("lg", languageCode(language));
            m_out.attr("val", text);
            m_out.close();
        }
    }

    void descs(const KelMLString& texts) {
        for (const auto& [language, text] : texts.getTexts()) {
            m_out.open("desc");
            m_out.attr("lg", languageCode(language));
            m_out.text(text);
            m_out.close();
        }
    }

    // An OPEN or DEATH time has no date to print: it gets neither format nor text, only its
    // modifier word if that is not empty. For other times, the format attribute is the very string
    // the text was formatted with, so the two agree. A missing or Gregorian calendar is not named.
    void dateTime(const KelTime& time) {
        m_out.open("date-time");
        const KelTimeModifier modifier = time.getModifier();
        const bool open = modifier == KelTimeModifier::OPEN || modifier == KelTimeModifier::DEATH;
        const AbstractKelCalendar* calendar = time.getCalendar();
        if (calendar && !calendar->isGregorian()) m_out.attr("calendar", calendar->getKey());
        const std::string format = time.getDefaultFormat();
        if (!open) m_out.attr("format", format);
        const char* word = KelModifierWord(modifier);
        if (*word) m_out.attr("mod", std::string_view(word));
        if (!open) m_out.text(time.format(format));
        m_out.close();
    }

    void reference(const KelReference& reference) {
        m_out.open("reference");
        if (reference.isAggregation()) m_out.attr("c-kind", std::string_view("agg"));
        // Links within the database being written carry no db-uri.
        if (reference.getDbName() != m_db.getName()) m_out.attr("db-uri", reference.getDbName());
        m_out.attr("id", static_cast<long long>(reference.getId()));
        // The relation object lives in the database of the referring object;
        // for a link into another open database it may also be found there.
        if (!reference.hasNoRelation() &&
            (const_cast<KelDatabaseInstance&>(m_db).findRelation(reference) ||
             reference.getRelation()))
            m_out.attr("oid", static_cast<long long>(reference.getRelId()));
        m_out.attr("type", kindWord(reference.objectKind(true)));
        m_out.close();
    }

    // Caches words as languageCode does, and its result is just as short-lived.
    const std::string& kindWord(std::int32_t kind) {
        for (const auto& [k, word] : m_kinds)
            if (k == kind) return word;
        m_kinds.emplace_back(kind, kindToText(kind));
        return m_kinds.back().second;
    }

    // Writes one object with all its references. The references are looked up by lid, so it must
    // carry the kind that matches the object; url is null for everything but mobjects.
    void object(const KelLIdent& lid, const KelObject& object, const std::string* url) {
        // An object without id is left out, and reported once the file is
        // written (a text met later may still hand the file to the
        // document writer, which reports it itself).
        if (lid.getId() == 0) {
            ++m_skipped;
            return;
        }
        m_out.open("object");
        m_out.attr("id", static_cast<long long>(lid.getId()));
        if (url) m_out.attr("url", *url);
        // An object that is itself a reference stores only where its original is, as database name
        // and id; names, dating, descriptions and properties are not written for it.
        if (!object.isReference()) {
            names(object.getNames());
            m_out.open("dating");
            if (object.isAutoSize()) m_out.attr("auto-size", std::string_view("true"));
            if (object.isAutoSizeWithLinks())
                m_out.attr("auto-size-link", std::string_view("true"));
            const EventTime& when = object.getWhen();
            // A count of 0 writes no date-time, 1 only the start, 2 start and end. The dating
            // element is written in each case.
            if (when.getCount() >= 1) dateTime(when.startPoint().getFirst());
            if (when.getCount() == 2) dateTime(when.endPoint().getFirst());
            m_out.close();
            descs(object.getComments());
            propertySet(object.getPropertySet());
        } else {
            m_out.open("extends");
            m_out.attr("dburi", object.getLinkDbName());
            m_out.attr("rem-id", static_cast<long long>(object.getLinkId()));
            m_out.close();
        }
        for (const KelReference& ref : m_db.getReferences(lid))
            reference(ref);
        // A relation's own link follows its ordinary references as one more reference element.
        if (object.getClassId() == KelClassId::RELATION) reference(object.getLink());
        m_out.close();
    }

public:
    // Meaningful once write() has returned.
    int skipped() const { return m_skipped; }

private:
    const KelDatabaseInstance& m_db;
    KelXmlStream& m_out;
    int m_skipped = 0;
    std::vector<std::pair<int, std::string>> m_codes;
    std::vector<std::pair<std::int32_t, std::string>> m_kinds;
};

}  // namespace

KelStreamResult KelStreamDatabaseDocument(const KelDatabaseInstance& database,
                                          const std::string& path, std::string& error) {
    QySafeFile file(path);
    if (!file.isOpen()) {
        error = file.error();
        return KelStreamResult::FAILED;
    }
    int skipped = 0;
    try {
        KelXmlStream out(file);
        DatabaseStream stream(database, out);
        stream.write();
        skipped = stream.skipped();
    } catch (const KelXmlUnmodelled&) {
        // Returns without a commit and leaves error untouched, so the caller must go by the
        // result, not by the message.
        return KelStreamResult::UNMODELLED;
    } catch (const KelXmlWriteFailed& failed) {
        // The code carried by the exception is an errno value, turned into text here.
        error = std::strerror(failed.code);
        return KelStreamResult::FAILED;
    }
    // Reached only when the stream has been finished and destroyed, as it lives inside the try
    // block.
    if (!file.commit()) {
        error = file.error();
        return KelStreamResult::FAILED;
    }
    // One message for each skipped object, sent only after the commit: a write that ends as FAILED
    // or UNMODELLED reports none of them here.
    for (int i = 0; i < skipped; ++i)
        KelMessenger::instance()->error(
            "KelWriteObjectElements: Undefined object identifier. Skip the object.");
    return KelStreamResult::WRITTEN;
}
