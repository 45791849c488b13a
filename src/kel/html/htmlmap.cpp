/*
 * Builds the XHTML page of a database or of one of its objects in memory and then writes it to
 * disk in one go. writeObjectPage drives the work: header, optional scene image with its area map,
 * one of three bodies (object, whole database, filtered table), footer, then writeWholeFile. The
 * bodies are put together from the static writers of KelHtmlMapper, which append to the stream
 * they are given, so the order of the calls is the order on the page. The helpers take the open
 * databases and the current language from the application singleton, and escape model texts on the
 * way out. parsePageName goes the other way and turns a page URL back into an identity.
 */
#include "kel/html/htmlmap.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <set>
#include <sstream>

#include "kel/draw/gscene.h"
#include "kel/html/htmlesc.h"
#include "kel/html/htmllink.h"
#include "kel/html/htmlnav.h"
#include "kel/lang/kdict.h"
#include "kel/model/dbgroup.h"
#include "kel/model/dbinst.h"
#include "kel/model/kapp.h"
#include "kel/model/kfilter.h"
#include "kel/model/kind.h"
#include "kel/model/kobject.h"
#include "kel/model/mobject.h"
#include "kel/model/ovcache.h"
#include "kel/model/propdef.h"
#include "kel/model/propmgr.h"
#include "kel/time/kcal.h"
#include "qycore/messenger.h"
#include "qycore/qyexcept.h"
#include "qycore/qyio.h"
#include "qycore/qysafefile.h"
#include "qycore/qystring.h"
#include "qycore/qyxml.h"

namespace {

KelApplication* app() {
    return KelApplication::instance();
}

KelDatabaseGroup& group() {
    return app()->getDatabases();
}

// Asked anew at each call, so a page follows the language that is current while it is written.
int language() {
    return app()->getCurrentLanguage();
}

// The slashes of a person's name mark the GEDCOM surname and go; in the
// name of anything else ("War 1914/1918", "AC/DC") a slash is text.
std::wstring shownName(const KelObject& object, int lang) {
    if (object.getClassId() == KelClassId::PERSON) return object.getDisplayName(lang);
    return object.getName(lang);
}

// Escaped for element content only: a double quote stays as it is, so the result must not be put
// into an attribute value.
std::string nameOf(const KelObject& object) {
    return htmlEscape(shownName(object, language()));
}

// The page's file name without a directory, escaped for an attribute. Callers put "./" before it,
// which works because the object pages link to each other within one directory.
std::string pageOf(const KelUIdent& identity) {
    return htmlEscape(getObjectPageName(identity), true);
}

// " " + time text + " (" + calendar code + ")", or "" for an undefined time.
std::string timeWithCalendar(const KelObject& object) {
    const EventTime when = object.getShownWhen();
    if (!when.isDefined()) return "";
    // A defined time may come without a calendar; the parentheses are then written empty.
    const AbstractKelCalendar* calendar = when.getCalendar();
    std::string text(1, ' ');
    text += htmlEscape(when.format());
    text += " (";
    text += htmlEscape(calendar ? calendar->getKey() : std::string());
    text += ')';
    return text;
}

// Looks the key up in the dictionary for the current language and capitalises the result. Escaping
// comes last, so that the capital is made from the real first letter and not from the "&" of a
// character reference.
std::string word(const char* key) {
    return htmlEscape(
        toUpperFirstW(KelDictionaryRepository::getInstance()->lookup(key, language())));
}

// " (" + label + ")" of the "sub-class" value, "" without a label.
std::string subClassLabel(const KelObject& object) {
    KelPropertyValue value;
    // The value holds the sub-class itself; its readable label is looked up in a second step and
    // may still be empty, in which case no bare parentheses are written.
    if (!object.getProperties().get("sub-class", value)) return "";
    std::wstring label;
    value.getLabel(label, "sub-class", language());
    if (label.empty()) return "";
    return " (" + htmlEscape(toUpperFirstW(label)) + ")";
}

// The references that the object holds itself; none when its database is
// not open (every lookup here must not fail).
const KelReferenceList& heldReferences(const KelObject& object) {
    // Static, because the function returns a reference: an empty list made in the call would be
    // gone by the time the caller reads it.
    static const KelReferenceList none;
    const KelUIdent& uid = object.getOid();
    if (!group().hasDatabase(uid.getDbid())) return none;
    return group().getDatabase(uid.getDbid()).getReferences(uid.getLid());
}

// Follows the references of one kind that the object itself holds, in their stored order. With
// aggOnly set, plain references are left out and only the parts of the object remain. References
// that do not resolve are dropped, so the result holds no null pointers.
std::list<KelObject*> referencedObjects(const KelObject& object, std::int32_t kind, bool aggOnly) {
    std::list<KelObject*> out;
    for (const KelReference& ref : heldReferences(object)) {
        if (ref.getKind() != kind || (aggOnly && !ref.isAggregation())) continue;
        if (KelObject* target = ref.resolve()) out.push_back(target);
    }
    return out;
}

std::list<MObject*> picturesOf(const KelObject& object) {
    std::list<MObject*> pictures;
    const KelUIdent& uid = object.getOid();
    // The group is asked only when the object's database is open; otherwise the list stays empty,
    // which callers treat as an object without pictures.
    if (group().hasDatabase(uid.getDbid())) group().getPictures(uid, pictures);
    return pictures;
}

// The comment with every line end written as "<br/>" and a line end.
std::string commentWithBreaks(const KelObject& object) {
    // Escaping has to come first: done after the replacement, it would turn the inserted "<br/>"
    // into visible text.
    return replaceAll(htmlEscape(object.getComment(language())), "\n", "<br/>\n");
}

// Writes one list item per object and calls itself for the aggregated children, so the nesting of
// the lists mirrors the aggregation. The path holds the objects between the root of the list and
// the current item; the caller passes it in empty and gets it back empty.
void writeObjectListItems(std::ostream& out, const std::list<KelObject*>& objects,
                          std::set<KelUIdent>& path) {
    for (KelObject* object : objects) {
        if (!object) continue;
        // A file can hold an aggregation loop: an object already on the
        // path is not entered again.
        if (!path.insert(object->getOid()).second) continue;
        out << "<li class=\"list1\"><a class=\"hstd\" href=\""
            << htmlEscape(getObjectPagePath(object->getOid()), true) << "\">" << nameOf(*object)
            << "</a>";
        if (object->getClassId() == KelClassId::WORK) out << subClassLabel(*object);
        if (object->getWhen().isDefined())
            out << ": " << htmlEscape(object->getShownWhen().format()) << "\n";
        out << "</li>\n";
        // The kind of the object selects the kind of reference that leads to its parts. For a kind
        // without such a reference the children stay empty and the recursion ends here.
        const std::int32_t kind = refKindOfObjectKind(object->getOid().getKind());
        const std::list<KelObject*> children = kind == KelReference::NONE
                                                   ? std::list<KelObject*>()
                                                   : referencedObjects(*object, kind, true);
        if (!children.empty()) {
            out << "<ul>\n";
            writeObjectListItems(out, children, path);
            out << "</ul>\n";
        }
        // Leaving the object takes it off the path again, so one that belongs to two parents is
        // listed under both; only a loop back to an object still being written is cut.
        path.erase(object->getOid());
    }
}

// Writes a section for each event that the object aggregates, then the sections of that event's
// own children one heading level deeper. Starting at level 2, a child gets h2 and a grandchild h3.
void writeParagraphsOf(std::ostream& out, const KelObject& object, int level,
                       const KelHtmlLinkList& links, std::set<KelUIdent>& path) {
    // The object itself goes on the path before its children are looked at. If A holds B and B
    // holds A, the section of B finds A on the path and skips it, so the recursion ends.
    path.insert(object.getOid());
    for (const KelReference& ref : heldReferences(object)) {
        if (!ref.isAggregation() || ref.objectKind(true) != KelObjectKind::EVENT) continue;
        KelObject* child = ref.resolve();
        if (!child || path.count(child->getOid())) continue;
        const std::string h = std::to_string(level);
        out << "<hr/>\n";
        out << "<a class=\"hstd\" href=\"./" << pageOf(child->getOid()) << "\"><h" << h << ">"
            << nameOf(*child) << timeWithCalendar(*child) << "</h" << h << "></a>\n";
        KelHtmlMapper::writeObjectPart(out, child);
        // The links go in last, on text that is already escaped, because insertLinks searches for
        // the escaped labels and steps over tags such as the inserted "<br/>". Nothing is excluded
        // here, so the comment of a child can link back to the page's own object.
        out << "<p class=\"std\">" << links.insertLinks(commentWithBreaks(*child), {}) << "</p>\n";
        writeParagraphsOf(out, *child, level + 1, links, path);
    }
    path.erase(object.getOid());
}

void writeDatabaseBody(std::ostream& out, KelDatabaseInstance& database) {
    KelHtmlMapper::writeRightList(out, database);
    // The title keeps its slashes: an imported file's title is its path, no
    // surname. Without a title the database's name stands.
    const KelObject& record = database;
    // Goes through the KelObject reference to reach the name that takes a language;
    // database.getName() further down is a different call without one.
    std::wstring title = record.getName(language());
    if (title.empty()) title = QyXml::utf8ToWide(database.getLabel());
    out << "<h1>" << htmlEscape(title) << " " << word("book") << "</h1>\n";
    out << "<p class=\"std\">";
    out << "<span class=\"std2\" style=\"font-style: italic;\">" << htmlEscape(database.getName())
        << ", zo-rak version: 1.2"
        << "</span>\n";
    const struct {
        std::int32_t kind;
        const char* key;
    } kinds[] = {{KelObjectKind::EVENT, "event"},
                 {KelObjectKind::PERSON, "person"},
                 {KelObjectKind::WORK, "work"},
                 {KelObjectKind::LOCATION, "location"}};
    // The table above fixes the order of the sections. Events are sorted by time and the other
    // kinds by name, and a kind without objects gets no heading.
    for (const auto& entry : kinds) {
        std::map<KelUIdent, KelObject*> objects;
        database.collectObjects(objects, entry.kind, true);
        std::list<KelObject*> sorted;
        if (entry.kind == KelObjectKind::EVENT)
            sortObjectsByTime(objects, sorted);
        else
            sortObjectsByName(objects, sorted);
        if (sorted.empty()) continue;
        out << "<h2>" << word(entry.key) << "(s):</h2>\n";
        KelHtmlMapper::writeObjectList(out, sorted);
    }
    out << "</p>\n";
}

std::wstring dayText(const KelTime& time) {
    // Rounding changes the time in place, so it is done on a copy.
    KelTime day = time;
    day.round(KelTimeUnit::DAY, true, true);
    return day.format("YYYY SSM. SDD");
}

void writeFilteredBody(std::ostream& out, KelDatabaseInstance& database,
                       AbstractKelBasicFilter& filter) {
    // A top-level object counts when the filter accepts it or, through the
    // filter's algorithm, one of its children.
    std::map<KelUIdent, KelObject*> candidates;
    // Candidates are keyed by identity, so an object that is met in both loops below is still
    // listed once. The events and the objects of the classes are kept in separate containers,
    // which is why both have to be walked.
    auto consider = [&](KelObject* object) {
        if (object && object->isTopLevel() && filter.accept(object, false))
            candidates[object->getOid()] = object;
    };
    for (auto& [id, event] : database.getEvents())
        consider(event);
    for (auto& [classId, objectClass] : database.getClasses())
        for (auto& [id, object] : objectClass.getObjects())
            consider(object);
    KelOVCache::ObjectMap rows;
    KelOVCache::RowMap ids;
    // Puts the candidates into rows by date. The filter takes part in the sorting, and the table
    // below follows the order of the rows map.
    sortObjectsByDate(candidates, {&filter}, rows, ids, KEL_SORT_COND_DATE);

    const KelPropertyDefinition& definition =
        KelPropertyManager::instance()->getPropertyTable().getProperty("sub-class");
    // The filter's pattern text is taken as the key of a sub-class, whose label heads the date
    // column. When the key gives 0, there is no label to show and neither table nor count is
    // written.
    const int value = definition.findValueByKey(filter.getPattern().getTextString());
    if (value == 0) return;
    out << "<table class=\"evlist\" cellspacing=\"0\" border=\"1\">\n";
    out << "<tr>"
        << "<th class=\"evlist\">#</th>"
        << "<th class=\"evlist\" style=\"text-align: left;\" nowrap=\"true\">"
        << htmlEscape(toUpperFirstW(
               std::wstring(definition.getValueLabelsConst(value).getText(language()))))
        << "</th>"
        << "<th class=\"evlist\" style=\"text-align: left;\">Description</th>"
        << "</tr>\n";
    int n = 0;
    for (const auto& [row, object] : rows) {
        ++n;
        out << "<tr>"
            << "<td>" << n << ".</td>"
            << "<td class=\"evlist\"  nowrap=\"true\">";
        // The filter is asked again, with the same arguments as in the selection, because the
        // object it returns can be a child of the row's object. The first column shows the day of
        // that accepted object, while name, time and comment in the last column are those of the
        // top-level object.
        if (KelObject* accepted = filter.accept(object, false)) {
            const EventTime when = accepted->getShownWhen();
            if (when.isDefined()) {
                out << htmlEscape(dayText(when.getStart(KelTimeUnit::DAY)));
                if (!when.isPoint())
                    out << " to " << htmlEscape(dayText(when.getEnd(KelTimeUnit::DAY)));
            }
        }
        out << "</td>"
            << "<td class=\"evlist\"><b>" << htmlEscape(shownName(*object, language())) << "</b>"
            << " " << htmlEscape(object->getShownWhen().toString()) << ": "
            << htmlEscape(object->getComment(language())) << "</td>"
            << "</tr>\n";
    }
    out << "</table>\n";
    out << "<p><b>" << n << " events.</b></p>\n";
}

// Lays out the page of one object: heading, navigation and bookmarks, the list of works, the
// comment with its pictures, and last the sections of the child events.
void writeObjectBody(std::ostream& out, const KelObject& object, const KelHtmlLinkList& links) {
    out << "<h1>" << nameOf(object) << timeWithCalendar(object) << "</h1>\n";
    KelHtmlMapper::writeObjectPart(out, &object);
    KelHtmlMapper::writeLeftList(out, &object);
    out << "<div class=\"std\" style=\"overflow: auto;\">\n";

    std::map<int, std::wstring> lines;
    tokenizeW(object.getComment(language()), L'\n', lines);
    const std::list<MObject*> pictures = picturesOf(object);
    std::size_t step = pictures.empty() ? 1 : lines.size() / pictures.size();
    if (step < 1) step = 1;
    std::string side = "right";
    auto picture = pictures.begin();
    // Takes the next picture and moves on, so it may only be called while picture is not at the
    // end. The side changes with each call, even for an entry that writeFloatingImages skips
    // because it is no image.
    auto nextPicture = [&] {
        KelHtmlMapper::writeFloatingImages(out, *picture++, side);
        side = side == "right" ? "left" : "right";
    };
    // Keeps the page from linking to itself. insertLinks compares the exclusions with the
    // unescaped UTF-8 labels, which are made from getName, so the name is taken from there and not
    // from shownName, which can drop slashes.
    const std::list<std::string> exclude{QyXml::wideToUtf8(object.getName(language()))};
    std::size_t i = 0;
    for (const auto& [index, line] : lines) {
        if (picture != pictures.end() && i % step == 0) nextPicture();
        out << "<p class=\"std\">" << links.insertLinks(htmlEscape(line), exclude) << "</p>\n";
        ++i;
    }
    // Pictures that found no line, for instance under an empty comment, follow at the end.
    while (picture != pictures.end())
        nextPicture();
    out << "</div>\n";
    KelHtmlMapper::writeParagraphs(out, &object, 2, links);
}

// Replaces the file with the text once it is written in full: empty, else
// the reason of the call that failed.
std::string writeWholeFile(const std::string& path, const std::string& text) {
    QySafeFile file(path);
    file.write(text);
    return file.commit(false) ? std::string() : file.error();
}

}  // namespace

// One mapper for the whole program, made at the first call.
KelHtmlMapper& KelHtmlMapper::shared() {
    static KelHtmlMapper mapper;
    return mapper;
}

// Reads names such as "ev_db3id17.htm": the prefix "ev_" gives the kind EVENT, then come database
// 3 and object 17. A directory in front is ignored. The identity is reset first, so a name that
// does not fit leaves a default one behind.
void KelHtmlMapper::parsePageName(KelUIdent& identity, const std::string& url) const {
    identity = KelUIdent();
    const std::size_t slash = url.rfind('/');
    const std::string s = slash == std::string::npos ? url : url.substr(slash + 1);
    // Guarantees that pos = 3 lies within the text, which compare needs; pos then moves only over
    // characters that matched.
    if (s.size() < 3) return;
    static const std::map<std::string, std::int32_t> kinds{{"ev_", KelObjectKind::EVENT},
                                                           {"lc_", KelObjectKind::LOCATION},
                                                           {"pr_", KelObjectKind::PERSON},
                                                           {"wk_", KelObjectKind::WORK},
                                                           {"db_", KelObjectKind::DB}};
    const auto kind = kinds.find(s.substr(0, 3));
    if (kind == kinds.end()) return;
    std::size_t pos = 3;
    // Steps over the given text if it stands at pos, and otherwise leaves pos where it is.
    auto literal = [&](const char* text) {
        const std::size_t n = std::strlen(text);
        if (s.compare(pos, n, text) != 0) return false;
        pos += n;
        return true;
    };
    // Decimal digits that fit in 32 bits; false for none or too many.
    auto number = [&](std::uint32_t& value) {
        std::uint64_t v = 0;
        const std::size_t start = pos;
        while (pos < s.size() && s[pos] >= '0' && s[pos] <= '9') {
            v = v * 10 + static_cast<std::uint64_t>(s[pos] - '0');
            // Tested after each digit, so the 64-bit sum cannot overflow however long the number
            // is: 4294967295 passes, 4294967296 is refused.
            if (v > 0xFFFFFFFFu) return false;
            ++pos;
        }
        value = static_cast<std::uint32_t>(v);
        return pos > start;
    };
    std::uint32_t dbid = 0, id = 0;
    // The order of the tests is the order in the name, as each one moves pos on for the next, and
    // the first failure stops the chain. Text behind ".htm" is not looked at, so ".html" is
    // accepted as well.
    if (!literal("db") || !number(dbid) || !literal("id") || !number(id) || !literal(".htm"))
        return;
    identity = KelUIdent(dbid, KelLIdent(id, kind->second));
}

void KelHtmlMapper::writeObjectPage(const KelUIdent& identity, GScene* scene,
                                    AbstractKelBasicFilter* filter, const KelHtmlLinkList& links) {
    QyTraceScope trace("KelHtmlMapper::writeObjectPage", __FILE__, __LINE__, QyLevel::DEBUG);
    KelDatabaseInstance& database = group().getDatabase(identity.getDbid());
    const std::string path = getObjectPagePath(identity);
    // An identity that has no page name has no page, so nothing is written.
    if (getObjectPageName(identity).empty()) return;
    KelObject* object = nullptr;
    // From here on a null object stands for the page of the database itself. An identity that
    // names an object which cannot be found ends the call instead, before any file is touched.
    if (identity.isSet() && identity.getKind() != KelObjectKind::DB) {
        object = group().getObject(identity);
        if (!object) return;
    }
    // The page is collected in memory, so the file is written only after every part has been
    // produced.
    std::ostringstream page;
    writeHeader(page, object);
    if (scene) {
        // The scene is painted before its image is saved and its areas are collected. The image
        // goes beside the page, under the page's path with ".png" added.
        scene->paint();
        scene->saveImage((path + ".png").c_str(), 3);
        writeImageMap(page, scene, "evview");
    }
    // The filter matters only for the page of a database, and the links only for the page of an
    // object.
    if (!object) {
        if (filter)
            writeFilteredBody(page, database, *filter);
        else
            writeDatabaseBody(page, database);
    } else {
        writeObjectBody(page, *object, links);
    }
    writeFooter(page);
    if (const std::string error = writeWholeFile(path, page.str()); !error.empty())
        KelMessenger::instance()->error("Cannot create file on local disk: " + path + ": " + error);
}

// Has to be the first output of a page, since an XML declaration is allowed only at the very start
// of a document.
void KelHtmlMapper::writeDocType(std::ostream& out) {
    out << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        << "<!DOCTYPE html PUBLIC \"-//W3C//DTD XHTML 1.0 Strict//EN\"\n"
        << "\"http://www.w3.org/TR/xhtml1/DTD/xhtml1-strict.dtd\">\n";
}

void KelHtmlMapper::writeHeader(std::ostream& out, const KelObject* object) {
    writeDocType(out);
    out << "<html>\n"
        << "<head>\n"
        << "<meta http-equiv=\"content-type\" content=\"text/html;charset=utf-8\"/>\n";
    // The title uses the default language, whereas the headings in the page use the current one.
    // The page of a database passes no object and gets no title.
    if (object)
        out << "<title>Display Event "
            << htmlEscape(shownName(*object, app()->getDefaultLanguage())) << "</title>\n";
    // The relative paths expect the page in a directory that lies beside "common" and "en".
    out << "<link rel=\"stylesheet\" type=\"text/css\" href=\"../common/commonstyle.css\"/>\n"
        << "</head>\n"
        << "<body>\n"
        << "<iframe class=\"header\" src=\"../en/header.html\" frameborder=\"0\" "
           "scrolling=\"no\"></iframe>\n";
}

// Closes the body and html elements that writeHeader opened, so the two must be called as a pair.
void KelHtmlMapper::writeFooter(std::ostream& out) {
    out << "<iframe class=\"footer\" src=\"../en/footer.html\" frameborder=\"0\" "
           "scrolling=\"no\">\n"
        << "Page written by ZO-RAK Razezira."
        << " </iframe>\n"
        << "</body>\n"
        << "</html>\n";
}

void KelHtmlMapper::writeImageMap(std::ostream& out, GScene* scene, const std::string& mapName) {
    if (!scene) return;
    out << "<map id=\"" << htmlEscape(mapName, true) << "\" name=\"" << htmlEscape(mapName, true)
        << "\">\n";
    // The scene walks its own contents and calls addArea on this writer for each area, with
    // positions counted from the origin passed here.
    KelHtmlAreaWriter areas(&out);
    scene->collectAreas(0, GPoint(0, 0), areas);
    out << "</map>\n";
}

KelHtmlAreaWriter::KelHtmlAreaWriter(std::ostream* out) : out(out) {
    // addArea uses the stream without a test, so a missing one is refused when the writer is made.
    if (!out) qyThrowInt(0, "no stream for the areas");
}

void KelHtmlAreaWriter::addArea(int /*depth*/, const GPoint& topLeft, const GPoint& bottomRight,
                                const KelUIdent& identity, const std::wstring& name,
                                const std::wstring& text) {
    *out << "<area shape=\"rect\" coords=\"" << topLeft.x() << "," << topLeft.y() << ","
         << bottomRight.x() << "," << bottomRight.y() << "\" alt=\"" << htmlEscape(name, true)
         << "\" title=\"" << htmlEscape(text, true) << "\" href=\"./" << pageOf(identity)
         << "\"/>\n";
}

void KelHtmlMapper::writeRightList(std::ostream& out, const KelDatabaseInstance& database) {
    out << "<div class=\"right floating-list\">\n";
    const KelObject& record = database;
    for (const auto& [name, value] : record.getProperties().getMap())
        out << "<li class=\"list1\"><b>" << htmlEscape(name) << ": </b>"
            << htmlEscape(value.getConstValue().getText()) << "</li>\n";
    out << "</div>\n";
}

// Lists the works that belong to the object in a box at the left. The box is left out when there
// are no references, and a reference that does not resolve is passed over.
void KelHtmlMapper::writeLeftList(std::ostream& out, const KelObject* object) {
    if (!object) return;
    const KelUIdent& uid = object->getOid();
    if (!group().hasDatabase(uid.getDbid())) return;
    const KelReferenceList works =
        group()
            .getDatabase(uid.getDbid())
            .collectReferences(uid.getLid(), KelReference::WORK, false, true);
    if (works.empty()) return;
    out << "<div class=\"left floating-list\">\n";
    for (const KelReference& ref : works) {
        const KelObject* work = ref.resolve();
        if (!work) continue;
        out << "<li class=\"list1\"><b><a class=\"hstd\" href=\"./" << pageOf(work->getOid())
            << "\">" << nameOf(*work) << "</a>" << subClassLabel(*work);
        // Both branches close the bold text and the item; the colon appears only when a time
        // follows.
        if (work->getWhen().isDefined())
            out << ": </b>" << htmlEscape(work->getShownWhen().format()) << "</li>\n";
        else
            out << "</b>"
                << "</li>\n";
    }
    out << "</div>\n";
}

// Starts the recursion with an empty path, so each list cuts its loops independently of others.
void KelHtmlMapper::writeObjectList(std::ostream& out, const std::list<KelObject*>& objects) {
    std::set<KelUIdent> path;
    writeObjectListItems(out, objects, path);
}

void KelHtmlMapper::writeObjectPart(std::ostream& out, const KelObject* object) {
    if (!object) return;
    const KelUIdent& uid = object->getOid();
    out << "<span class=\"ainternal\">\n";
    // The page of a database is addressed by the local id 0 with the kind DB.
    out << "<a class=\"hstd\" href=\"./"
        << pageOf(KelUIdent(uid.getDbid(), KelLIdent(0, KelObjectKind::DB))) << "\">[Book] </a>";
    if (const KelObject* parent = object->getParent())
        out << "<a class=\"hstd\" href=\"./" << pageOf(parent->getOid())
            << "\">[Up: " << nameOf(*parent) << "]</a>\n";
    // A location gets no location link of its own; its sub-locations follow further down. The
    // database must be open before the location is looked up.
    if (object->getClassId() != KelClassId::LOCATION && group().hasDatabase(uid.getDbid())) {
        if (const KelObject* location = object->getLocation())
            out << "<a class=\"hstd\" href=\"./" << pageOf(location->getOid())
                << "\">[Location: " << nameOf(*location) << "]</a>\n";
    }
    out << "</span>\n";
    // Writes the links to all referenced objects of one kind. The references are walked twice,
    // because the paragraph may be opened only once it is known that there is at least one of the
    // kind.
    auto linkBlock = [&](std::int32_t kind, const char* before) {
        bool any = false;
        for (const KelReference& ref : heldReferences(*object))
            any = any || ref.getKind() == kind;
        if (!any) return;
        out << "<p><span class=\"ainternal\">\n";
        for (const KelReference& ref : heldReferences(*object)) {
            if (ref.getKind() != kind) continue;
            if (const KelObject* target = ref.resolve())
                out << "<a class=\"hstd\" href=\"./" << pageOf(target->getOid()) << "\">[" << before
                    << nameOf(*target) << "]</a>\n";
        }
        out << "</span></p>\n";
    };
    // For a location the references of kind LOC are shown as its sub-locations; for other objects
    // that block is left out.
    if (object->getClassId() == KelClassId::LOCATION)
        linkBlock(KelReference::LOC, "Sub-Location: ");
    linkBlock(KelReference::PERSON, "");
    const std::list<MObject*> pictures = picturesOf(*object);
    // The bookmarks are the last part, so the function can end here without them.
    if (pictures.empty()) return;
    out << "<p>\n"
        << "<b>Bookmark:</b>\n"
        << "<ul>\n";
    for (const MObject* picture : pictures) {
        const std::string url = picture->getUrl(false);
        out << " <li class=\"list1\">" << nameOf(*picture) << ": ";
        // Only the schemes a bookmark is for become links; "javascript:"
        // and the like stay text.
        if (isLinkableUrl(url))
            out << "<a class=\"hstd\" href=\"" << htmlEscape(url, true) << "\">" << htmlEscape(url)
                << "</a>";
        else
            out << htmlEscape(url);
        out << "</li>\n";
    }
    out << "</ul>"
        << "</p>\n";
}

void KelHtmlMapper::writeParagraphs(std::ostream& out, const KelObject* object, int level,
                                    const KelHtmlLinkList& links) {
    if (!object) return;
    // The path starts empty; writeParagraphsOf puts the object itself on it first.
    std::set<KelUIdent> path;
    writeParagraphsOf(out, *object, level, links, path);
}

void KelHtmlMapper::writeFloatingImages(std::ostream& out, const MObject* picture,
                                        const std::string& side) {
    if (!picture || !picture->isImage()) return;
    const std::string url = picture->getUrl(true);
    // The address must pass the same test as a bookmark; otherwise the picture is left out
    // altogether, legend included.
    if (!isLinkableUrl(url)) return;
    const std::wstring legend = picture->getComment(language());
    const std::string cls = legend.empty() ? "float: " + side + ";" : side + " legend";
    out << "<div class=\"" << htmlEscape(cls, true) << "\">\n";
    out << "<img class=\"floating " << htmlEscape(side, true) << " legend\" src=\""
        << htmlEscape(url, true) << "\" title=\"\" />\n";
    if (!legend.empty()) out << "<p class=\"legend\">" << htmlEscape(legend) << "</p>\n";
    out << "</div>\n";
}
