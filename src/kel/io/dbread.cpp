/*
 * Reads a database file into a database instance and holds the conversions of text, numbers and
 * times that the content handlers share. KelReadDatabaseContent runs the scan with a factory; the
 * handler it creates looks at the version in the root element and passes the events on to the
 * reader of that version. Readers of embedded elements share the same pass: beside an older reader
 * they get every content event, while the 1.2 and 1.3 reader is given them as delegates. When a
 * reading fails or restarts, the database is emptied and gets its earlier name back.
 */
#include "kel/io/dbread.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <memory>
#include <new>

#include <unistd.h>

#include <xercesc/sax/Locator.hpp>
#include <xercesc/sax/SAXParseException.hpp>

#include "kel/gis/gisxml.h"
#include "kel/io/dbdoc.h"
#include "kel/io/dblegacy.h"
#include "kel/io/dbscan.h"
#include "kel/model/dbinst.h"
#include "kel/model/progresslistener.h"
#include "kel/time/kcal.h"
#include "kel/time/ktime.h"
#include "qycore/messenger.h"
#include "qycore/qyassert.h"
#include "qycore/qyexcept.h"
#include "qycore/qyio.h"
#include "qycore/qyregion.h"
#include "qycore/qyxml.h"

using namespace xercesc;

namespace {

// The same six characters that isspace accepts in the "C" locale; a no-break space, for one, is
// not among them.
bool isBlank(char16_t c) {
    return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r' || c == u'\f' || c == u'\v';
}

// Values beyond 32 bits stop at the nearest limit instead of wrapping: 3000000000 becomes
// 2147483647.
std::int32_t saturate(long long v) {
    return static_cast<std::int32_t>(std::clamp<long long>(v, INT_MIN, INT_MAX));
}

// Reads like atoi: blanks, one sign, then digits up to the first other character. "12abc" gives 12
// and "abc" gives 0, so a caller cannot tell bad text from a zero.
std::int32_t parseInt(const XMLCh* p) {
    while (isBlank(*p))
        ++p;
    bool negative = false;
    if (*p == u'+' || *p == u'-') negative = *p++ == u'-';
    long long v = 0;
    // Digits stop counting once v exceeds INT_MAX + 1, which keeps v far from overflow however
    // long the text is. "99999999999" stops at 9999999999 and saturates to 2147483647. The limit
    // is one above INT_MAX so that -2147483648 is still read exactly.
    for (; *p >= u'0' && *p <= u'9'; ++p)
        if (v <= INT_MAX + 1LL) v = v * 10 + (*p - u'0');
    return saturate(negative ? -v : v);
}

std::u16string asciiName(const char* name) {
    std::u16string out;
    // The cast through unsigned char keeps a byte of 0x80 or more from being sign-extended into a
    // different unit.
    for (; *name; ++name)
        out.push_back(static_cast<unsigned char>(*name));
    return out;
}

}  // namespace

// Since 0 is also what absent and unreadable values give, found says whether the attribute is
// there; "abc" gives 0 with found true.
std::int32_t readIntAttribute(AttributeList& attributes, const char* name, bool& found) {
    const XMLCh* value = attributes.getValue(asciiName(name).c_str());
    found = value != nullptr;
    return value ? parseInt(value) : 0;
}

// Just the exact text "true" counts; "TRUE" or "1" gives false with found true.
bool readBoolAttribute(AttributeList& attributes, const char* name, bool& found) {
    const XMLCh* value = attributes.getValue(asciiName(name).c_str());
    found = value != nullptr;
    return value && std::u16string_view(value) == u"true";
}

namespace keldb {

std::string text(const XMLCh* value) {
    std::string out;
    assign(out, value);
    return out;
}

// Replaces what out held, so a caller can pass the same string again and reuse its storage.
void assign(std::string& out, std::u16string_view value) {
    // Nearly every value is ASCII; anything else goes the general way.
    out.resize(value.size());
    for (std::size_t i = 0; i < value.size(); ++i) {
        const char16_t c = value[i];
        // One unit outside ASCII makes the bytes written so far useless: the whole value is
        // converted again from its start.
        if (c >= 0x80) {
            out = QyXml::fromXmlText(value);
            return;
        }
        out[i] = static_cast<char>(c);
    }
}

void assign(std::string& out, const XMLCh* value) {
    assign(out, value ? std::u16string_view(value) : std::u16string_view());
}

namespace {

// Units from which a text is built on huge pages.
constexpr std::size_t kLargeText = 1u << 20;

template <class Text>
Text widen(std::u16string_view value) {
    // The scan has to come before the direct copy, which would turn the two halves of a surrogate
    // pair into two characters. A single surrogate sends the whole value through fromXmlTextW.
    for (const char16_t c : value)
        if (c >= 0xD800 && c <= 0xDFFF) return Text(std::wstring_view(QyXml::fromXmlTextW(value)));
    // Without surrogates every unit is its code point: built from the units
    // directly, without filling the text with zeros first.
    return Text(value.begin(), value.end());
}

}  // namespace

std::wstring wide(std::u16string_view value) {
    return widen<std::wstring>(value);
}

KelText modelText(const XMLCh* value) {
    const std::u16string_view units = value ? std::u16string_view(value) : std::u16string_view();
    // A huge value (a name of megabytes) takes its storage on huge pages
    // before it is written: faulting in four bytes per unit page by page
    // costs more than the whole scan of the file.
    if (units.size() < kLargeText) return widen<KelText>(units);
    // The order matters: the storage must exist before it can be advised, and the advice must come
    // before the first write touches the pages. appendWide then stays within the reserved
    // capacity, so the advised storage is the one that is filled. The limit of 1048576 units means
    // at least 4 MB at four bytes each.
    KelText text;
    text.reserve(units.size());
    qyAdviseHugePages(text.data(), text.capacity() * sizeof(wchar_t));
    appendWide(text, units);
    return text;
}

void appendWide(KelText& out, std::u16string_view value) {
    // Written in place in one pass: appending the units as a range builds a
    // temporary string first. Without surrogates every unit is its code point.
    const std::size_t start = out.size();
    out.resize(start + value.size());
    // Taken after the resize, which may have moved the storage.
    wchar_t* to = out.data() + start;
    std::uint32_t surrogates = 0;
    for (std::size_t i = 0; i < value.size(); ++i) {
        const char16_t c = value[i];
        // The mask matches 0xD800 to 0xDFFF: 0xDC01 & 0xF800 is 0xD800, while 0xE000 stays 0xE000.
        // The hits are gathered without a branch and looked at once after the loop.
        surrogates |= (c & 0xF800) == 0xD800;
        to[i] = static_cast<wchar_t>(c);
    }
    if (surrogates) {
        // Cuts off just the part written here, so the text that out held before stays, and appends
        // the converted value in its place.
        out.resize(start);
        out += QyXml::fromXmlTextW(value);
    }
}

std::wstring wide(const XMLCh* value) {
    return wide(value ? std::u16string_view(value) : std::u16string_view());
}

// The lenient reading: null and unreadable text give 0 and nothing fails. number() is the strict
// one.
std::int32_t integer(const XMLCh* value) {
    return value ? parseInt(value) : 0;
}

bool boolean(const XMLCh* value) {
    return value && std::u16string_view(value) == u"true";
}

// Reads a number that has to be valid: a fraction is cut towards zero, a value too large
// saturates, and NaN or infinity gives 0. The fallback stands in for an absent attribute and not
// for a malformed one, which fails the reading in either case.
std::int32_t number(const XMLCh* value, const char16_t* name, const Locator* locator,
                    const std::int32_t* fallback) {
    if (value) {
        // Plain digits (nearly every id) are read at once: the general
        // reading gives the same value for them.
        std::int32_t v = 0;
        // Nine digits at most, since 999999999 still fits 32 bits and needs no overflow check. The
        // text must end right after them, so "12a" and ten-digit numbers take the general way
        // below.
        int n = 0;
        while (n < 9 && value[n] >= u'0' && value[n] <= u'9')
            v = v * 10 + (value[n++] - u'0');
        if (n > 0 && value[n] == 0) return v;
    }
    double v = 0;
    if (value && gisParseCoordinate(value, v)) {
        if (std::isnan(v)) return 0;
        if (std::isinf(v)) return 0;
        // A double beyond the range of long long must not be cast, as the result is undefined; it
        // is therefore clamped to 1e18 first and then saturated. "3e9" ends as 2147483647.
        return saturate(static_cast<long long>(std::clamp(std::trunc(v), -1e18, 1e18)));
    }
    if (fallback && !value) return *fallback;
    // fail() leaves by an exception, so there is no value to return after it.
    fail(locator, std::string(value ? "invalid number " : "missing number ") +
                      QyXml::fromXmlText(name) + "=\"" + QyXml::fromXmlText(value) + "\"");
}

// Gives 0, meaning no id, for whatever is not a whole number from 1 to 4294967295: null, no
// digits, a minus sign, trailing characters or a number too large. It does not fail the reading.
std::uint32_t unsignedId(const XMLCh* value) {
    if (!value) return 0;
    const XMLCh* p = value;
    while (isBlank(*p))
        ++p;
    bool negative = false;
    if (*p == u'+' || *p == u'-') negative = *p++ == u'-';
    unsigned long long v = 0;
    const XMLCh* digits = p;
    for (; *p >= u'0' && *p <= u'9'; ++p) {
        v = v * 10 + static_cast<unsigned>(*p - u'0');
        // Tested after each digit, so v is at most 4294967295 before it is multiplied and cannot
        // overflow. 4294967295 is accepted and 4294967296 gives 0.
        if (v > UINT32_MAX) return 0;
    }
    if (p == digits) return 0;
    while (isBlank(*p))
        ++p;
    // "1e10" or "7x" is no id: read as 1 or 7 it would take another's.
    if (*p) return 0;
    return negative ? 0u : static_cast<std::uint32_t>(v);
}

// Differs from number() in its range: ids above 2147483647 are kept, so 3000000000 stays as it is.
// An absent or malformed value still fails the reading.
std::uint32_t referenceId(const XMLCh* value, const char16_t* name, const Locator* locator) {
    if (value) {
        // Plain digits, as nearly every id is written.
        std::uint32_t id = 0;
        int n = 0;
        while (n < 9 && value[n] >= u'0' && value[n] <= u'9')
            id = id * 10 + static_cast<std::uint32_t>(value[n++] - u'0');
        if (n > 0 && value[n] == 0) return id;
    }
    double v = 0;
    if (value && gisParseCoordinate(value, v)) {
        v = std::trunc(v);
        // Outside the range of ids the result is 0, not the nearest limit, since a saturated value
        // could be the id of another object. The fraction is cut before the test, so 4294967295.5
        // still passes as 4294967295.
        if (std::isnan(v) || v < 0 || v > UINT32_MAX) return 0;
        return static_cast<std::uint32_t>(v);
    }
    // Absent or malformed: as any number.
    return static_cast<std::uint32_t>(number(value, name, locator));
}

std::string text(AttributeList& attributes, const char16_t* name) {
    return text(attributes.getValue(name));
}

KelText modelText(AttributeList& attributes, const char16_t* name) {
    return modelText(attributes.getValue(name));
}

std::int32_t integer(AttributeList& attributes, const char16_t* name) {
    return integer(attributes.getValue(name));
}

std::int32_t number(AttributeList& attributes, const char16_t* name, const Locator* locator,
                    const std::int32_t* fallback) {
    return number(attributes.getValue(name), name, locator, fallback);
}

// The result is both the layout that readWrittenTime expects and the KelDateType it casts to: 4
// for a year, 5 for a month, 8 for a day. 0 means that the format is none of these and needs the
// general reading.
int timeLayout(const XMLCh* format) {
    if (is(format, u"ADYYYY/MM/DD")) return 8;
    if (is(format, u"ADYYYY")) return 4;
    if (is(format, u"ADYYYY/MM")) return 5;
    return 0;
}

// A strict reading of the three plain layouts: with layout 8, "1789/7/14" gives year 1789, month 7
// and day 14. For anything else it returns false and leaves out untouched, as out is assigned in
// one step at the end, so the caller can still try another way.
bool readWrittenTime(std::u16string_view text, int layout, KelTimeModifier modifier,
                     AbstractKelCalendar* calendar, KelTime& out) {
    const char16_t* p = text.data();
    const char16_t* const end = p + text.size();
    // A field of 1 to most digits, ended by the end of the text or a '/'.
    auto field = [&](int most, int& value) {
        int n = 0;
        value = 0;
        while (p != end && *p >= u'0' && *p <= u'9') {
            // A digit too many refuses the whole text rather than ending the field, so a month of
            // three digits is not read as two. Nine digits, the most a year may have, fit an int.
            if (++n > most) return false;
            value = value * 10 + (*p++ - u'0');
        }
        return n > 0;
    };
    auto slash = [&] { return p != end && *p++ == u'/'; };
    int year = 0;
    int month = 0;
    int day = 0;
    // No sign is accepted and the year 0 is refused, so such years are left to the caller.
    if (!field(9, year) || year == 0) return false;
    if (layout >= 5 && !(slash() && field(2, month))) return false;
    if (layout == 8 && !(slash() && field(2, day))) return false;
    // Text left over after the last field, or a layout such as 6 that passed the tests above, is
    // refused.
    if (p != end || (layout != 4 && layout != 5 && layout != 8)) return false;
    // The calendar as the time names it, as the general reading asks it.
    const KelTime start(0, 0, KelDateType::NONE, modifier, calendar);
    AbstractKelCalendar* cal = start.getCalendar();
    // The month is checked first because getDaysInMonth is asked about it on the next line.
    if (layout >= 5 && (month < 1 || month > cal->getMonthsInYear())) return false;
    if (layout == 8 && (day < 1 || day > cal->getDaysInMonth(year, month))) return false;
    // Stays 0 for a plain year. A negative start is raised to 0 below, since the cast to unsigned
    // would turn -1 into 4294967295.
    long long s = 0;
    if (layout == 8)
        s = dayStartSeconds(year, month, day, cal);
    else if (layout == 5)
        s = monthStartSeconds(year, month, cal);
    out = KelTime(year, static_cast<std::uint32_t>(s < 0 ? 0 : s), static_cast<KelDateType>(layout),
                  modifier, calendar);
    return true;
}

// Does not return. With a locator the exception carries the position in the file; without one the
// message is reported here before the throw.
void fail(const Locator* locator, const std::string& message) {
    if (!locator) {
        KelMessenger::instance()->error(message);
        qyThrowInt(0, "no position of the read failure:", message);
    }
    throw SAXParseException(QyXmlString(message).xmlForm(), *locator);
}

}  // namespace keldb

// An element has one entry, so a second call for it replaces the handler and keeps the depth. An
// entry with a null handler stays in the list but is passed over by open(), handlers() and the
// root events.
void KelEmbeddedReaders::set(const std::u16string& element, DocumentHandler* handler) {
    for (Reader& reader : m_readers)
        if (reader.element == element) {
            reader.handler = handler;
            return;
        }
    m_readers.push_back({element, handler, 0});
}

// Counts afresh from the depths; the assertions compare it with m_active, which is kept up to date
// step by step.
int KelEmbeddedReaders::activeReaders() const {
    return static_cast<int>(std::count_if(m_readers.begin(), m_readers.end(),
                                          [](const Reader& reader) { return reader.depth > 0; }));
}

// A reading that broke off inside an embedded element leaves depths above 0. Without this the next
// reading would go on feeding those readers from its start.
void KelEmbeddedReaders::reset() {
    for (Reader& reader : m_readers)
        reader.depth = 0;
    m_active = 0;
}

std::vector<DocumentHandler*> KelEmbeddedReaders::handlers() const {
    std::vector<DocumentHandler*> result;
    for (const Reader& reader : m_readers)
        if (reader.handler) result.push_back(reader.handler);
    return result;
}

// Gives the readers the start of a document and its root element, as they would see them when
// parsing by themselves. endRoot closes both in reverse order.
void KelEmbeddedReaders::startRoot(const XMLCh* name, AttributeList& attributes) {
    for (const Reader& reader : m_readers)
        if (reader.handler) {
            reader.handler->startDocument();
            reader.handler->startElement(name, attributes);
        }
}

void KelEmbeddedReaders::endRoot(const XMLCh* name) {
    for (const Reader& reader : m_readers)
        if (reader.handler) {
            reader.handler->endElement(name);
            reader.handler->endDocument();
        }
}

// Starts a reader when its element begins and no element of that reader is open yet. True means
// that the element was taken, including its start tag, which must not be sent again through
// startElement.
bool KelEmbeddedReaders::open(const XMLCh* name, AttributeList& attributes) {
    for (Reader& reader : m_readers)
        if (reader.handler && reader.depth == 0 && keldb::is(name, reader.element)) {
            reader.depth = 1;
            ++m_active;
            KEL_ASSERT(m_active == activeReaders());
            reader.handler->startElement(name, attributes);
            return true;
        }
    return false;
}

void KelEmbeddedReaders::startElement(const XMLCh* name, AttributeList& attributes) {
    for (Reader& reader : m_readers)
        if (reader.depth > 0) {
            // Counts elements of the same name nested in the open one: for a "gis" inside a "gis"
            // the depth is 2, and the inner end tag brings it back to 1 without closing the
            // reader.
            if (keldb::is(name, reader.element)) ++reader.depth;
            reader.handler->startElement(name, attributes);
        }
}

void KelEmbeddedReaders::endElement(const XMLCh* name) {
    for (Reader& reader : m_readers)
        if (reader.depth > 0) {
            // Forwarded before the depth drops, so the reader also receives the end tag of its own
            // element, matching the start tag it got from open().
            reader.handler->endElement(name);
            if (keldb::is(name, reader.element) && --reader.depth == 0) --m_active;
        }
    KEL_ASSERT(m_active == activeReaders());
}

void KelEmbeddedReaders::characters(const XMLCh* chars, XMLSize_t length) {
    for (const Reader& reader : m_readers)
        if (reader.depth > 0) reader.handler->characters(chars, length);
}

namespace {

// The content handler of an older version together with the embedded
// readers. That handler skips no subtree, so it is given every event just as
// when it reads alone; so is each reader, which then finds its element
// wherever it would find it in a reading of the file by itself.
class KelEmbeddingHandler : public HandlerBase {
public:
    // Owns the content handler but just borrows the readers, which have to outlive it. The list is
    // taken once, so handlers set later are not seen.
    KelEmbeddingHandler(std::unique_ptr<QySaxHandler> content, const KelEmbeddedReaders& readers)
        : m_content(std::move(content)), m_readers(readers.handlers()) {}

    // Here and in the events below the content handler comes first and the readers follow in the
    // order they were registered. If the content handler throws, the readers do not get that
    // event.
    void setDocumentLocator(const Locator* const locator) override {
        m_content->setDocumentLocator(locator);
        for (DocumentHandler* reader : m_readers)
            reader->setDocumentLocator(locator);
    }
    void startDocument() override {
        m_content->startDocument();
        for (DocumentHandler* reader : m_readers)
            reader->startDocument();
    }
    void endDocument() override {
        m_content->endDocument();
        for (DocumentHandler* reader : m_readers)
            reader->endDocument();
    }
    void resetDocument() override {
        m_content->resetDocument();
        for (DocumentHandler* reader : m_readers)
            reader->resetDocument();
    }

    void startElement(const XMLCh* const name, AttributeList& attributes) override {
        m_content->startElement(name, attributes);
        for (DocumentHandler* reader : m_readers)
            reader->startElement(name, attributes);
    }
    void endElement(const XMLCh* const name) override {
        m_content->endElement(name);
        for (DocumentHandler* reader : m_readers)
            reader->endElement(name);
    }
    void characters(const XMLCh* const chars, const XMLSize_t length) override {
        m_content->characters(chars, length);
        for (DocumentHandler* reader : m_readers)
            reader->characters(chars, length);
    }
    void ignorableWhitespace(const XMLCh* const chars, const XMLSize_t length) override {
        m_content->ignorableWhitespace(chars, length);
        for (DocumentHandler* reader : m_readers)
            reader->ignorableWhitespace(chars, length);
    }
    void processingInstruction(const XMLCh* const target, const XMLCh* const data) override {
        m_content->processingInstruction(target, data);
        for (DocumentHandler* reader : m_readers)
            reader->processingInstruction(target, data);
    }

    // Parse errors go to the content handler alone, so one error is not handled again by every
    // reader.
    void warning(const SAXParseException& e) override { m_content->warning(e); }
    void error(const SAXParseException& e) override { m_content->error(e); }
    void fatalError(const SAXParseException& e) override { m_content->fatalError(e); }
    void resetErrors() override { m_content->resetErrors(); }

private:
    std::unique_ptr<QySaxHandler> m_content;
    std::vector<DocumentHandler*> m_readers;
};

}  // namespace

KelDatabaseVersionHandler::KelDatabaseVersionHandler(KelDatabaseInstance* database,
                                                     SAXParser* parser,
                                                     AbstractKelProgressListener* listener,
                                                     KelDatabaseHandlerFactory* factory)
    : QySaxHandler(parser), m_database(database), m_listener(listener), m_factory(factory) {}

// Receives the root element and chooses the reader for the rest of the file. A root other than
// "database" or an unknown version is reported and stops the reading by an exception.
void KelDatabaseVersionHandler::startElement(const XMLCh* const name, AttributeList& attributes) {
    if (!keldb::is(name, u"database")) {
        KelMessenger::instance()->error("Missing zo-rak database markup.");
        qyThrowInt(0, "no database root element");
    }
    setDone();
    const std::string version = keldb::text(attributes, u"version");
    std::unique_ptr<QySaxHandler> content;
    // A file without a version attribute is read as version 1.0.
    if (version.empty() || version == "1.0") {
        content = std::make_unique<KelXmlEventListHandler>(m_database);
    } else if (version == "1.1") {
        content = std::make_unique<KelXmlEventsHandler>(m_database);
    } else if (version == "1.2" || version == "1.3") {
        // The last argument is true for 1.2 alone, because "uk" has its older meaning only there.
        // This handler feeds the embedded readers itself, so it takes them as delegates and
        // returns before the wrapping below.
        auto* handler = new KelXmlDatabaseHandler(m_database, m_listener, version == "1.2");
        setNextHandler(handler);
        if (m_factory) {
            handler->setDelegates(m_factory->getDelegates());
            handler->setFactory(m_factory);
        }
        return;
    } else {
        KelMessenger::instance()->error(getLocation(name) +
                                        ", Invalid database version: " + version);
        qyThrowInt(0, "no reader of database version", version);
    }
    // Without embedded readers the older handler is installed directly, which saves a forwarding
    // call for every event.
    if (m_factory && !m_factory->getDelegates().empty())
        setNextHandler(new KelEmbeddingHandler(std::move(content), m_factory->getDelegates()));
    else
        setNextHandler(content.release());
}

QySaxHandler* KelDatabaseHandlerFactory::createHandler(void* user, SAXParser* parser,
                                                       std::int32_t) {
    auto* database = static_cast<KelDatabaseInstance*>(user);
    // Remembered before the root element can rename the database, so that restart() can put this
    // name back.
    if (database) m_name = database->getName();
    return new KelDatabaseVersionHandler(database, parser, m_listener, this);
}

namespace {

// What a failed reading leaves: nothing of the file, the name it had.
void emptyDatabase(KelDatabaseInstance& database, const std::string& name) {
    database.clear();
    database.getNames() = KelMLString();
    database.getComments() = KelMLString();
    // Set when it differs, as the root element of the failed file may already have changed it.
    if (database.getName() != name) database.setName(name);
    // Comes last, so that the changes made above do not leave the emptied database marked as
    // modified.
    database.clearModified();
}

}  // namespace

// Prepares a second pass over the file. The callback is asked first and may refuse, in which case
// nothing has been undone yet. Otherwise the objects read so far, the depths of the embedded
// readers and the renumbering flag are dropped, since the new pass produces them again.
bool KelDatabaseHandlerFactory::restart(void* user) {
    if (m_restart && !m_restart()) return false;
    if (auto* database = static_cast<KelDatabaseInstance*>(user)) emptyDatabase(*database, m_name);
    m_delegates.reset();
    m_renumbered = false;
    return true;
}

bool KelReadDatabaseContent(KelDatabaseInstance& database, const std::string& path,
                            AbstractKelProgressListener* listener) {
    KelDatabaseHandlerFactory factory(listener);
    return KelReadDatabaseContent(database, path, factory, listener);
}

bool KelReadDatabaseContent(KelDatabaseInstance& database, const std::string& path,
                            KelDatabaseHandlerFactory& factory,
                            AbstractKelProgressListener* listener) {
    QyTraceScope trace("KelReadDatabaseContent", __FILE__, __LINE__, QyLevel::INTERNAL0);
    // Taken before the scan, because the root element sets the name given in the file.
    const std::string name = database.getName();
    bool ok = false;
    try {
        ok = KelDatabaseScan::parseFile(path, &database, factory, 0, KelDatabaseScan::defaults());
    } catch (const std::bad_alloc&) {
        KelMessenger::instance()->error(QyXml::outOfMemoryText());
        ok = false;
    } catch (...) {
        // Has to come first in this handler: what it rethrows must pass on and not be reported as
        // a bad file format.
        qyRethrowThreadExit();
        KelMessenger::instance()->error("Invalid file format.");
        ok = false;
    }
    // Adds the reason when missingReason() finds one for the path; this may follow a message
    // already reported above.
    if (!ok)
        if (const std::string why = QyXml::missingReason(path); !why.empty())
            KelMessenger::instance()->error("Cannot open the database file " + path + ": " + why);
    // Files of the older versions, and any without database properties, name
    // no format: what was read is saved as a database file of this version.
    if (ok && database.getFormat().empty())
        database.getProperties().set(
            "format", KelPropertyValue(QyValue("ZRK (1.3)"), true, false, false), true);
    // Covers a scan that returned false as well as one that threw, so a caller does not find half
    // a file in the database.
    if (!ok) emptyDatabase(database, name);
    // Told on success and on failure alike, once the database is in its final state; the outcome
    // itself is in the return value.
    if (listener) listener->finished();
    return ok;
}
