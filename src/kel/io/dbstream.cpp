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

// Thrown when a text holds something whose serialisation the document
// writer decides by rules of its own (control characters, texts of white
// space only, text that is not valid UTF-8); the caller then writes the
// file through the document model.
struct Unmodelled {};

// The first failure of a write to the file.
struct WriteFailed {
    int code;
};

constexpr std::size_t kFlushAt = 1 << 18;

// Emits elements as the library's pretty printer does: each start tag on
// a line of its own, two spaces per level, an empty line before each child
// of the root and before its end tag, an element without children as an
// empty-element tag, the end tag of an element whose last child is an
// element on a line of its own and right after a text otherwise.
class XmlStream {
public:
    explicit XmlStream(QySafeFile& file) : m_file(file) {
        m_out.reserve(kFlushAt + 4096);
        m_out += "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"no\" ?>";
    }

    void open(const char* name) {
        closeStartTag();
        m_lastWasElement[m_depth] = true;
        // The children of the root stand after an empty line.
        breakLine(m_depth == 1 ? "\n\n" : "\n", m_depth, true);
        m_out += '<';
        m_out += name;
        m_names[m_depth] = name;
        ++m_depth;
        m_startOpen = true;
        m_lastWasElement[m_depth] = false;
    }

    // Attributes must come in ascending order of their names.
    void attr(const char* name, std::string_view utf8) {
        beginAttr(name);
        const std::size_t start = m_out.size();
        if (!appendNarrow(utf8, true)) {
            // Read again as the document writer converts it.
            m_out.resize(start);
            appendWide(QyXml::utf8ToWide(utf8), true);
        }
        m_out += '"';
    }
    void attr(const char* name, std::wstring_view wide) {
        beginAttr(name);
        appendWide(wide, true);
        m_out += '"';
    }
    void attr(const char* name, long long value) {
        beginAttr(name);
        char digits[24];
        const int n = std::snprintf(digits, sizeof digits, "%lld", value);
        m_out.append(digits, static_cast<std::size_t>(n));
        m_out += '"';
    }

    // Texts made by the program itself (dates): anything unusual is left
    // to the document writer.
    void text(std::string_view utf8) {
        if (layoutShift(utf8) >= 0) throw Unmodelled{};
        startText();
        if (!appendNarrow(utf8, false, true)) throw Unmodelled{};
    }
    void text(std::wstring_view wide) {
        startText();
        appendWide(wide, false);
        m_shift = layoutShift(wide);
    }

    void close() {
        --m_depth;
        if (m_startOpen) {
            m_out += "/>";
            m_startOpen = false;
        } else {
            if (m_lastWasElement[m_depth + 1])
                breakLine(m_depth == 0 ? "\n\n" : "\n", m_depth, false);
            m_out += "</";
            m_out += m_names[m_depth];
            m_out += '>';
        }
        if (m_out.size() >= kFlushAt) flush();
    }

    // Bytes already serialised as children of the element open now, each
    // starting with its line break.
    void raw(std::string_view bytes) {
        if (bytes.empty()) return;
        closeStartTag();
        m_lastWasElement[m_depth] = true;
        if (m_shift >= 0) {
            // The first line break and indent are the library's own: laid
            // out again after the text that ended in white space.
            std::size_t at = bytes.find_first_not_of('\n');
            const std::size_t blanks = bytes.find_first_not_of(' ', at);
            if (at == std::string_view::npos || blanks == std::string_view::npos)
                throw Unmodelled{};
            const int level = static_cast<int>((blanks - at) / 2);
            bytes.remove_prefix(at);
            breakLine("", level, true);
            bytes.remove_prefix(blanks - at);
        }
        m_out.append(bytes);
        if (m_out.size() >= kFlushAt) flush();
    }

    void finish() {
        m_out += '\n';
        flush();
    }

private:
    static constexpr int kMaxDepth = 16;

    void closeStartTag() {
        if (m_startOpen) {
            m_out += '>';
            m_startOpen = false;
        }
    }
    void beginAttr(const char* name) {
        m_out += ' ';
        m_out += name;
        m_out += "=\"";
    }
    void startText() {
        closeStartTag();
        m_lastWasElement[m_depth] = false;
    }
    void flush() {
        if (!m_file.write(m_out.data(), m_out.size())) throw WriteFailed{m_file.errorCode()};
        m_out.clear();
    }

    // The line break and indent before a tag. After a text of white space
    // only that holds a line break, the library writes no line break before
    // the next tag (but one before the end tag of the root) and shortens its
    // indent by a level for every two characters after the text's last
    // line break.
    void breakLine(const char* lines, int level, bool start) {
        if (m_shift >= 0) {
            if (!start && level == 0) m_out += '\n';
            level = level > m_shift ? level - m_shift : 0;
            m_shift = -1;
        } else {
            m_out += lines;
        }
        m_out.append(2 * static_cast<std::size_t>(level), ' ');
    }

    // The levels that a text of white space only with a line break takes
    // off the next indent; -1 for any other text. The characters counted
    // are those after the last line feed, or after the last carriage
    // return when there is no line feed (a carriage return after a line
    // feed counts as one of them).
    template <typename S>
    static int layoutShift(const S& text) {
        bool feed = false, ret = false;
        int afterFeed = 0, afterReturn = 0;
        for (auto c : text) {
            if (c == '\n') {
                feed = true;
                afterFeed = 0;
            } else if (c == '\r') {
                ret = true;
                afterReturn = 0;
                ++afterFeed;
            } else if (c == ' ' || c == '\t') {
                ++afterFeed;
                ++afterReturn;
            } else {
                return -1;
            }
        }
        if (!feed && !ret) return -1;
        return ((feed ? afterFeed : afterReturn) + 1) / 2;
    }

    // Characters that XML can hold: no other C0 control than tab, line
    // feed and carriage return, no non-character U+FFFE/U+FFFF, surrogate
    // or value beyond Unicode. The document writer writes the others as
    // U+FFFD, as it does a malformed UTF-8 sequence.
    static constexpr const char* kReplacement = "\xEF\xBF\xBD";
    static bool plain(char32_t c) {
        if (c < 0x20) return c == '\t' || c == '\n' || c == '\r';
        if (c >= 0xD800 && c <= 0xDFFF) return false;
        if (c == 0xFFFE || c == 0xFFFF) return false;
        return c <= 0x10FFFF;
    }

    // The library's escapes: in attribute values '&', '<', '"' and the
    // white space other than blanks; in texts '&', '<', '>' and the
    // carriage return.
    void appendAscii(char c, bool attribute) {
        switch (c) {
            case '&':
                m_out += "&amp;";
                return;
            case '<':
                m_out += "&lt;";
                return;
            case '\r':
                m_out += "&#xD;";
                return;
            case '>':
                if (attribute) break;
                m_out += "&gt;";
                return;
            case '"':
                if (!attribute) break;
                m_out += "&quot;";
                return;
            case '\t':
                if (!attribute) break;
                m_out += "&#x9;";
                return;
            case '\n':
                if (!attribute) break;
                m_out += "&#xA;";
                return;
            default:
                break;
        }
        m_out += c;
    }

    // False when the text is not strict UTF-8 (or, if strict, holds a
    // character that XML cannot hold); what was appended is then to be
    // dropped.
    bool appendNarrow(std::string_view text, bool attribute, bool strict = false) {
        const auto* p = reinterpret_cast<const unsigned char*>(text.data());
        const auto* end = p + text.size();
        while (p != end) {
            const unsigned lead = *p;
            if (lead < 0x80) {
                if (plain(lead))
                    appendAscii(static_cast<char>(lead), attribute);
                else if (strict)
                    return false;
                else
                    m_out += kReplacement;
                ++p;
                continue;
            }
            // Strict UTF-8; anything else is left to the document writer.
            int more;
            char32_t c;
            if (lead >= 0xC2 && lead <= 0xDF) {
                more = 1;
                c = lead & 0x1F;
            } else if (lead >= 0xE0 && lead <= 0xEF) {
                more = 2;
                c = lead & 0x0F;
            } else if (lead >= 0xF0 && lead <= 0xF4) {
                more = 3;
                c = lead & 0x07;
            } else {
                return false;
            }
            if (end - p < more + 1) return false;
            for (int i = 1; i <= more; ++i) {
                if ((p[i] & 0xC0) != 0x80) return false;
                c = (c << 6) | (p[i] & 0x3F);
            }
            const char32_t least = more == 1 ? 0x80 : more == 2 ? 0x800 : 0x10000;
            if (c < least || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return false;
            if (plain(c))
                m_out.append(reinterpret_cast<const char*>(p), static_cast<std::size_t>(more + 1));
            else if (strict)
                return false;
            else
                m_out += kReplacement;
            p += more + 1;
        }
        return true;
    }

    void appendWide(std::wstring_view text, bool attribute) {
        for (wchar_t w : text) {
            const auto c = static_cast<char32_t>(w);
            if (!plain(c)) {
                m_out += kReplacement;
                continue;
            }
            if (c < 0x80) {
                appendAscii(static_cast<char>(c), attribute);
            } else if (c < 0x800) {
                m_out += static_cast<char>(0xC0 | (c >> 6));
                m_out += static_cast<char>(0x80 | (c & 0x3F));
            } else if (c < 0x10000) {
                m_out += static_cast<char>(0xE0 | (c >> 12));
                m_out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
                m_out += static_cast<char>(0x80 | (c & 0x3F));
            } else {
                m_out += static_cast<char>(0xF0 | (c >> 18));
                m_out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
                m_out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
                m_out += static_cast<char>(0x80 | (c & 0x3F));
            }
        }
    }

    QySafeFile& m_file;
    std::string m_out;
    int m_depth = 0;
    int m_shift = -1;  // see breakLine
    bool m_startOpen = false;
    const char* m_names[kMaxDepth] = {};
    bool m_lastWasElement[kMaxDepth + 1] = {};
};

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
    if (!impl) throw Unmodelled{};
    std::unique_ptr<DOMDocument, Releaser<DOMDocument>> doc(impl->createDocument());
    if (!doc) throw Unmodelled{};
    DOMElement* root = KelCreateElement(doc.get(), "database");
    doc->appendChild(root);
    root->setAttribute(u"xmlns", KEL_DATABASE_NAMESPACE);
    fill(root, doc.get());
    if (!root->hasChildNodes()) return std::string();

    std::string bytes;
    std::string error;
    if (!QyXml::serialize(doc.get(), bytes, error)) throw Unmodelled{};

    const std::string_view all(bytes);
    const std::size_t start = all.find("<database");
    const std::size_t open = start == std::string_view::npos ? start : all.find('>', start);
    const std::size_t close = all.rfind("\n\n</database>");
    if (open == std::string_view::npos || close == std::string_view::npos || close <= open)
        throw Unmodelled{};
    return std::string(all.substr(open + 1, close - open - 1));
}

class DatabaseStream {
public:
    DatabaseStream(const KelDatabaseInstance& database, XmlStream& out)
        : m_db(database), m_out(out) {}

    void write() {
        m_out.open("database");
        m_out.attr("uname", m_db.getName());
        m_out.attr("version", std::string_view("1.3"));
        static const std::string space = QyXml::fromXmlText(KEL_DATABASE_NAMESPACE);
        m_out.attr("xmlns", space);
        m_out.attr("zo-rak-version", std::string_view("1.1.1.2"));
        propertySet(m_db.getPropertySet(), true);
        names(m_db.getNames());
        descs(m_db.getComments());

        if (!m_db.getEvents().empty()) {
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
    void group(const std::string& word) {
        m_out.open("group");
        m_out.attr("object-type-name", word);
    }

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

    const std::string& kindWord(std::int32_t kind) {
        for (const auto& [k, word] : m_kinds)
            if (k == kind) return word;
        m_kinds.emplace_back(kind, kindToText(kind));
        return m_kinds.back().second;
    }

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
        if (!object.isReference()) {
            names(object.getNames());
            m_out.open("dating");
            if (object.isAutoSize()) m_out.attr("auto-size", std::string_view("true"));
            if (object.isAutoSizeWithLinks())
                m_out.attr("auto-size-link", std::string_view("true"));
            const EventTime& when = object.getWhen();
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
        if (object.getClassId() == KelClassId::RELATION) reference(object.getLink());
        m_out.close();
    }

public:
    int skipped() const { return m_skipped; }

private:
    const KelDatabaseInstance& m_db;
    XmlStream& m_out;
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
        XmlStream out(file);
        DatabaseStream stream(database, out);
        stream.write();
        skipped = stream.skipped();
    } catch (const Unmodelled&) {
        return KelStreamResult::UNMODELLED;
    } catch (const WriteFailed& failed) {
        error = std::strerror(failed.code);
        return KelStreamResult::FAILED;
    }
    if (!file.commit()) {
        error = file.error();
        return KelStreamResult::FAILED;
    }
    for (int i = 0; i < skipped; ++i)
        KelMessenger::instance()->error(
            "KelWriteObjectElements: Undefined object identifier. Skip the object.");
    return KelStreamResult::WRITTEN;
}
