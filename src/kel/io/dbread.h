// Reading database files: the attribute readers that every database and
// workspace reader shares, the version handler that picks the reader of the
// file's version, and the handler factory of the two-pass reading.
#pragma once

#include <cstdint>
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <xercesc/sax/AttributeList.hpp>

#include "kel/lang/kmlstr.h"
#include "qycore/qysaxh.h"

class AbstractKelCalendar;
class AbstractKelProgressListener;
class KelDatabaseInstance;
class KelDatabaseHandlerFactory;
class KelTime;
enum class KelTimeModifier : std::uint8_t;

// Decimal as the C library reads an int (blanks, a sign, digits up to the
// first other character; no digits give 0); a value beyond the int range
// saturates. found is false, and the result 0, for an absent attribute.
std::int32_t readIntAttribute(xercesc::AttributeList& attributes, const char* name, bool& found);
// True exactly for "true"; found is false for an absent attribute.
bool readBoolAttribute(xercesc::AttributeList& attributes, const char* name, bool& found);

namespace keldb {

// The attribute forms of the database readers (names are ASCII literals).
std::string text(xercesc::AttributeList& attributes, const char16_t* name);
// A name or a comment, in the model's own storage.
KelText modelText(xercesc::AttributeList& attributes, const char16_t* name);
std::int32_t integer(xercesc::AttributeList& attributes, const char16_t* name);
// An XML Schema double truncated toward zero (the special values give 0,
// values beyond the int range saturate). An absent or malformed number
// gives the default when the reader has one; without one the reading
// stops with a parse error that names the line.
std::int32_t number(xercesc::AttributeList& attributes, const char16_t* name,
                    const xercesc::Locator* locator, const std::int32_t* fallback = nullptr);
inline std::int32_t number(xercesc::AttributeList& attributes, const char16_t* name,
                           const xercesc::Locator* locator, std::int32_t fallback) {
    return number(attributes, name, locator, &fallback);
}
// The id of an object read from a file: a negative one counts as absent, so
// that the store gives the next free id (ids stay below 2^31 and the next
// free id never wraps to 0).
inline std::uint32_t objectId(std::int32_t value) {
    return value < 0 ? 0u : static_cast<std::uint32_t>(value);
}
// An object id over the whole range the stores and the writer use (unsigned
// 32-bit, decimal in the manner of integer above). A negative, absent or
// larger or malformed one gives 0, so that the store gives the next free id: an id
// clamped into the range could make two objects one.
std::uint32_t unsignedId(const XMLCh* value);
// The id of a reference's target in the number form, over the same range;
// outside it, 0: the reference names no object rather than another one.
std::uint32_t referenceId(const XMLCh* value, const char16_t* name,
                          const xercesc::Locator* locator);
// Whether an element name is the ASCII name. Inline: the readers ask it for
// every element they meet.
inline bool is(const XMLCh* name, std::u16string_view expected) {
    if (!name) return false;
    // A shorter name stops at its terminator; a name ends at its first NUL,
    // so an expected text holding one matches none.
    for (const char16_t c : expected) {
        if (c == 0 || *name != c) return false;
        ++name;
    }
    return *name == 0;
}
// The same for a literal: its length is known where it is compared, so the
// comparison is unrolled.
template <std::size_t N>
inline bool is(const XMLCh* name, const char16_t (&expected)[N]) {
    if (!name) return false;
    for (std::size_t i = 0; i + 1 < N; ++i)
        if (expected[i] == 0 || name[i] != expected[i]) return false;
    return name[N - 1] == 0;
}
// The values of several attributes, found in one walk over the element's
// attributes (each lookup by name walks them all): values[i] is the value of
// the first attribute named names[i], null when there is none.
// Inline, so that the names are known where they are compared.
template <std::size_t N>
inline void find(xercesc::AttributeList& attributes, const std::u16string_view (&names)[N],
                 const XMLCh* (&values)[N]) {
    for (const XMLCh*& value : values)
        value = nullptr;
    const XMLSize_t count = attributes.getLength();
    for (XMLSize_t a = 0; a < count; ++a) {
        const XMLCh* name = attributes.getName(a);
        for (std::size_t k = 0; k < N; ++k)
            if (!values[k] && is(name, names[k])) {
                values[k] = attributes.getValue(a);
                break;
            }
    }
}
// The forms above, of a value already found (null for an absent attribute).
std::string text(const XMLCh* value);
// Into a text whose storage is kept from one call to the next.
void assign(std::string& out, const XMLCh* value);
void assign(std::string& out, std::u16string_view value);
std::wstring wide(const XMLCh* value);
std::wstring wide(std::u16string_view value);
KelText modelText(const XMLCh* value);
void appendWide(KelText& out, std::u16string_view value);
std::int32_t integer(const XMLCh* value);
bool boolean(const XMLCh* value);
std::int32_t number(const XMLCh* value, const char16_t* name, const xercesc::Locator* locator,
                    const std::int32_t* fallback = nullptr);
// The layouts of the times the writer writes: the date type that the format
// "ADYYYY" (4), "ADYYYY/MM" (5) or "ADYYYY/MM/DD" (8) gives, 0 for any
// other format.
int timeLayout(const XMLCh* format);
// Reads a time text of such a layout when it has the written shape (plain
// digits, a year other than 0, month and day in their ranges) into out, as
// KelTime's own reading of the format would; false, and out untouched, for
// any other text, which is then left to that reading.
bool readWrittenTime(std::u16string_view text, int layout, KelTimeModifier modifier,
                     AbstractKelCalendar* calendar, KelTime& out);
// Throws the library's parse exception with the locator's line.
[[noreturn]] void fail(const xercesc::Locator* locator, const std::string& message);

}  // namespace keldb

// The readers of elements embedded in a database file ("gis",
// "property-manager", "workspace") fed from the content pass, so that they
// need no pass of their own. Each receives the document's start with the
// root's start tag, the subtrees of its element, and the root's end tag with
// the document's end. The readers are not owned.
class KelEmbeddedReaders {
public:
    // A later reader of the same element replaces the earlier one.
    void set(const std::u16string& element, xercesc::DocumentHandler* handler);
    bool empty() const { return m_readers.empty(); }
    // The readers given, in the order of their elements.
    std::vector<xercesc::DocumentHandler*> handlers() const;

    void startRoot(const XMLCh* name, xercesc::AttributeList& attributes);
    void endRoot(const XMLCh* name);
    // Starts the reading of an element, a child of the root, by its reader.
    // False when no reader takes it.
    bool open(const XMLCh* name, xercesc::AttributeList& attributes);
    // Whether a reader is inside its element. Inline: the content readers
    // ask it for every event.
    bool isActive() const { return m_active != 0; }
    // Forgets the elements that a reading stopped halfway left open.
    void reset();
    // Hand an event to the readers that are inside their element.
    void startElement(const XMLCh* name, xercesc::AttributeList& attributes);
    void endElement(const XMLCh* name);
    void characters(const XMLCh* chars, XMLSize_t length);

private:
    struct Reader {
        std::u16string element;
        xercesc::DocumentHandler* handler;
        // Open elements of its name in the subtree being read.
        std::int32_t depth;
    };
    // The readers inside their element, counted: m_active keeps this count.
    int activeReaders() const;
    std::vector<Reader> m_readers;
    int m_active = 0;
};

// First pass: checks the root "database" and its "version" and names the
// content handler of that version.
class KelDatabaseVersionHandler : public QySaxHandler {
public:
    KelDatabaseVersionHandler(KelDatabaseInstance* database, xercesc::SAXParser* parser,
                              AbstractKelProgressListener* listener,
                              KelDatabaseHandlerFactory* factory = nullptr);

    void startElement(const XMLCh* const name, xercesc::AttributeList& attributes) override;

private:
    KelDatabaseInstance* m_database;
    AbstractKelProgressListener* m_listener;
    KelDatabaseHandlerFactory* m_factory;
};

// The handler factory of database files; the user argument of the reading
// is the database.
class KelDatabaseHandlerFactory : public QySaxHandlerFactory {
public:
    explicit KelDatabaseHandlerFactory(AbstractKelProgressListener* listener = nullptr)
        : m_listener(listener) {}
    QySaxHandler* createHandler(void* user, xercesc::SAXParser* parser,
                                std::int32_t extra) override;
    void releaseHandler(QySaxHandler* handler) override { delete handler; }

    // A reader of an embedded element ("gis", "property-manager",
    // "workspace") that reads it in the content pass, in files of every
    // version, instead of a pass of its own (see KelEmbeddedReaders). Files
    // of versions 1.2 and 1.3 hand over the root's children only: their
    // reader skips the subtrees it does not read. Files of older versions,
    // whose readers skip nothing, give the reader every event of the file.
    void setDelegate(const std::u16string& element, xercesc::DocumentHandler* handler) {
        m_delegates.set(element, handler);
    }
    const KelEmbeddedReaders& getDelegates() const { return m_delegates; }
    // What undoes the delegates' part of a reading that is done again from
    // the file's start (they may be replaced by setDelegate then); false
    // when it cannot be undone.
    void setRestart(std::function<bool()> restart) { m_restart = std::move(restart); }
    // Empties the database as a failed reading leaves it and lets the
    // delegates undo their part.
    bool restart(void* user) override;

    // Set when the reading stored objects under other ids than the file
    // gives them (duplicate ids): what was read differs from the file.
    void setRenumbered() { m_renumbered = true; }
    bool hasRenumbered() const { return m_renumbered; }

private:
    AbstractKelProgressListener* m_listener;
    KelEmbeddedReaders m_delegates;
    bool m_renumbered = false;
    std::function<bool()> m_restart;
    // The database's name when its reading started.
    std::string m_name;
};

// Reads the content of a database file (any version) into the database. On
// any failure (the reason is reported) the database is emptied, keeps the
// name it had, its modified flags are cleared and the result is false: a
// file that was only partly read must never be taken as read, or the next
// save would replace it with the part.
bool KelReadDatabaseContent(KelDatabaseInstance& database, const std::string& path,
                            AbstractKelProgressListener* listener = nullptr);
bool KelReadDatabaseContent(KelDatabaseInstance& database, const std::string& path,
                            KelDatabaseHandlerFactory& factory,
                            AbstractKelProgressListener* listener);
