#include "kel/io/dbscan.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <string_view>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <xercesc/parsers/SAXParser.hpp>
#include <xercesc/sax/AttributeList.hpp>
#include <xercesc/sax/HandlerBase.hpp>
#include <xercesc/sax/InputSource.hpp>
#include <xercesc/sax/Locator.hpp>
#include <xercesc/sax/SAXParseException.hpp>
#include <xercesc/util/BinInputStream.hpp>
#include <xercesc/util/OutOfMemoryException.hpp>
#include <xercesc/util/SecurityManager.hpp>
#include <xercesc/util/XMLException.hpp>
#include <xercesc/util/XMLUni.hpp>

#include "qycore/messenger.h"
#include "qycore/qyassert.h"
#include "qycore/qyexcept.h"
#include "qycore/qypoolwarm.h"
#include "qycore/qysaxh.h"
#include "qycore/qytagbound.h"
#include "qycore/qyxml.h"

using namespace xercesc;

namespace {

void reportError(const std::string& text) {
    KelMessenger::instance()->error(text);
}

constexpr XMLSize_t kEntityExpansionLimit = 10000;

// The elements open where a piece other than the first starts: objects of
// a group, which is where the writer puts nearly all of a file.
constexpr std::string_view kRoot = "database";
constexpr std::string_view kPrefix = "<database><group>";
constexpr std::string_view kSuffix = "</group></database>";
constexpr int kOpenAtSplit = 2;

// The record of a piece may take this many bytes per byte of the file (the
// files the program saves take about four); a piece that would take more
// is read on one thread.
constexpr std::size_t kRecordPerByte = 12;
constexpr std::size_t kRecordSlack = 64u << 10;
// What the record of a piece takes per byte of the file, as reserved before
// its scan: the budget of the pieces in flight counts this much for a piece
// being scanned.
constexpr std::size_t kRecordEstimate = 5;
// The scanning threads at most: more do not shorten the reading, whose pace
// the handlers on the calling thread set.
constexpr unsigned kMostScanners = 4;
// The bytes of the records in flight: an eighth of the file's size within
// these bounds, in pieces of kLeastPiece to kMostPiece bytes.
constexpr std::size_t kLeastBudget = 2u << 20;
constexpr std::size_t kMostBudget = 32u << 20;
constexpr std::size_t kLeastPiece = 64u << 10;
constexpr std::size_t kMostPiece = 2u << 20;

bool isSpace(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

bool readAll(int fd, std::uint64_t at, char* to, std::size_t size) {
    while (size > 0) {
        const ssize_t n = ::pread(fd, to, size, static_cast<off_t>(at));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        to += n;
        at += static_cast<std::uint64_t>(n);
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

// A quoted value at p ("..." or '...'); p moves past it.
bool quoted(std::string_view s, std::size_t& p, std::string_view& value) {
    if (p >= s.size() || (s[p] != '"' && s[p] != '\'')) return false;
    const std::size_t end = s.find(s[p], p + 1);
    if (end == std::string_view::npos) return false;
    value = s.substr(p + 1, end - p - 1);
    p = end + 1;
    return true;
}

// name = value with optional blanks around '='.
bool pseudoAttribute(std::string_view s, std::size_t& p, std::string_view& name,
                     std::string_view& value) {
    const std::size_t start = p;
    while (p < s.size() && (std::isalnum(static_cast<unsigned char>(s[p])) || s[p] == '_' ||
                            s[p] == ':' || s[p] == '-' || s[p] == '.'))
        ++p;
    if (p == start) return false;
    name = s.substr(start, p - start);
    while (p < s.size() && isSpace(s[p]))
        ++p;
    if (p >= s.size() || s[p] != '=') return false;
    ++p;
    while (p < s.size() && isSpace(s[p]))
        ++p;
    return quoted(s, p, value);
}

bool sameLetters(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) !=
            std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

// The end of the root's start tag when the head of the file is one this
// reading vouches for: an optional UTF-8 byte order mark, an optional XML
// declaration of version 1.0 in UTF-8, blanks, and the start tag of a
// database of version 1.2 or 1.3. Anything else (a document type, comments
// or instructions before the root, another encoding) gives 0.
std::size_t rootEnd(std::string_view head) {
    std::size_t p = 0;
    if (head.substr(0, 3) == "\xEF\xBB\xBF") p = 3;
    if (head.substr(p, 5) == "<?xml" && p + 5 < head.size() && isSpace(head[p + 5])) {
        const std::size_t end = head.find("?>", p);
        if (end == std::string_view::npos) return 0;
        const std::string_view decl = head.substr(p + 5, end - p - 5);
        std::size_t q = 0;
        bool version = false;
        int order = 0;
        for (;;) {
            const std::size_t before = q;
            while (q < decl.size() && isSpace(decl[q]))
                ++q;
            if (q == decl.size()) break;
            if (q == before) return 0;
            std::string_view name, value;
            if (!pseudoAttribute(decl, q, name, value)) return 0;
            if (name == "version" && order == 0) {
                if (value != "1.0") return 0;
                version = true;
                order = 1;
            } else if (name == "encoding" && order == 1) {
                if (!sameLetters(value, "UTF-8")) return 0;
                order = 2;
            } else if (name == "standalone" && order >= 1 && order < 3) {
                order = 3;
            } else {
                return 0;
            }
        }
        if (!version) return 0;
        p = end + 2;
    }
    while (p < head.size() && isSpace(head[p]))
        ++p;
    if (head.substr(p, 1 + kRoot.size()) != "<database") return 0;
    p += 1 + kRoot.size();
    if (p >= head.size() || !isSpace(head[p])) return 0;
    bool version = false;
    for (;;) {
        while (p < head.size() && isSpace(head[p]))
            ++p;
        if (p >= head.size()) return 0;
        if (head[p] == '>') break;
        std::string_view name, value;
        if (!pseudoAttribute(head, p, name, value)) return 0;
        if (name == "version") {
            if (version || (value != "1.2" && value != "1.3")) return 0;
            version = true;
        }
    }
    return version ? p + 1 : 0;
}

// Whether the line starting at p opens an object: blanks, then "<object"
// and a blank, '>' or '/'.
bool opensObject(std::string_view s, std::size_t p) {
    while (p < s.size() && (s[p] == ' ' || s[p] == '\t'))
        ++p;
    constexpr std::string_view tag = "<object";
    if (s.substr(p, tag.size()) != tag) return false;
    p += tag.size();
    return p < s.size() && (isSpace(s[p]) || s[p] == '>' || s[p] == '/');
}

// Checks that bytes are UTF-8 as RFC 3629 has it (no overlong forms, no
// surrogates, nothing past U+10FFFF) and counts their line ends as the
// parser counts them (CR LF once, a CR or LF alone once).
class Utf8Lines {
public:
    bool feed(const unsigned char* p, std::size_t n) {
        constexpr std::uint64_t kHigh = 0x8080808080808080u;
        constexpr std::uint64_t kLow = 0x7F7F7F7F7F7F7F7Fu;
        // The bytes of w equal to c, one high bit each.
        auto equal = [](std::uint64_t w, std::uint64_t c) {
            const std::uint64_t x = w ^ c;
            return ~(((x & kLow) + kLow) | x) & kHigh;
        };
        for (std::size_t i = 0; i < n;) {
            // Eight ASCII bytes without a CR at once: nearly all of a file.
            if (m_need == 0 && !m_cr && i + 8 <= n) {
                std::uint64_t w;
                std::memcpy(&w, p + i, 8);
                if ((w & kHigh) == 0 && equal(w, 0x0D0D0D0D0D0D0D0Du) == 0) {
                    m_lines += static_cast<std::uint64_t>(
                        __builtin_popcountll(equal(w, 0x0A0A0A0A0A0A0A0Au)));
                    i += 8;
                    continue;
                }
            }
            const unsigned char b = p[i++];
            if (m_need == 0) {
                if (b < 0x80) {
                    m_lines += (b == '\r') | (b == '\n' && !m_cr);
                    m_cr = b == '\r';
                    continue;
                }
                m_cr = false;
                m_low = 0x80;
                m_high = 0xBF;
                if (b >= 0xC2 && b <= 0xDF) {
                    m_need = 1;
                } else if (b == 0xE0) {
                    m_need = 2;
                    m_low = 0xA0;
                } else if ((b >= 0xE1 && b <= 0xEC) || b == 0xEE || b == 0xEF) {
                    m_need = 2;
                } else if (b == 0xED) {
                    m_need = 2;
                    m_high = 0x9F;
                } else if (b == 0xF0) {
                    m_need = 3;
                    m_low = 0x90;
                } else if (b >= 0xF1 && b <= 0xF3) {
                    m_need = 3;
                } else if (b == 0xF4) {
                    m_need = 3;
                    m_high = 0x8F;
                } else {
                    return false;
                }
            } else {
                if (b < m_low || b > m_high) return false;
                m_low = 0x80;
                m_high = 0xBF;
                --m_need;
            }
        }
        return true;
    }
    bool complete() const { return m_need == 0; }
    std::uint64_t lines() const { return m_lines; }

private:
    int m_need = 0;
    unsigned char m_low = 0x80;
    unsigned char m_high = 0xBF;
    bool m_cr = false;
    std::uint64_t m_lines = 0;
};

constexpr std::uint64_t kNoBound = UINT64_MAX;

// Thrown on the calling thread when a piece failed for want of memory.
struct OutOfMemory {};

// The bytes a parser reads: a prefix, a stretch of the file, a suffix. A
// start tag over the bound of attributes ends them; boundAt is then where
// the tag starts in the file.
class PieceStream : public BinInputStream {
public:
    PieceStream(int fd, std::uint64_t begin, std::uint64_t end, std::string_view prefix,
                std::string_view suffix, bool& failed, std::uint64_t& boundAt)
        : m_fd(fd),
          m_begin(begin),
          m_at(begin),
          m_end(end),
          m_prefix(prefix),
          m_prefixBytes(prefix.size()),
          m_suffix(suffix),
          m_failed(failed),
          m_boundAt(boundAt) {}

    XMLFilePos curPos() const override { return m_pos; }
    const XMLCh* getContentType() const override { return nullptr; }

    XMLSize_t readBytes(XMLByte* const to, const XMLSize_t most) override {
        if (m_bound.exceeded()) return 0;
        XMLSize_t n = read(to, most);
        n = m_bound.feed(reinterpret_cast<const char*>(to), n);
        if (m_bound.exceeded())
            m_boundAt = m_begin + (m_bound.tagOffset() -
                                   std::min<std::uint64_t>(m_bound.tagOffset(), m_prefixBytes));
        m_pos += n;
        return n;
    }

private:
    XMLSize_t read(XMLByte* const to, const XMLSize_t most) {
        XMLSize_t n = 0;
        if (!m_prefix.empty()) {
            n = std::min<XMLSize_t>(most, m_prefix.size());
            std::memcpy(to, m_prefix.data(), n);
            m_prefix.remove_prefix(n);
        } else if (m_at < m_end) {
            n = static_cast<XMLSize_t>(std::min<std::uint64_t>(most, m_end - m_at));
            for (;;) {
                const ssize_t got = ::pread(m_fd, to, n, static_cast<off_t>(m_at));
                if (got < 0 && errno == EINTR) continue;
                if (got <= 0) {
                    // Read like the end of the input, and remembered.
                    m_failed = true;
                    m_at = m_end;
                    return 0;
                }
                n = static_cast<XMLSize_t>(got);
                break;
            }
            m_at += n;
        } else if (!m_suffix.empty()) {
            n = std::min<XMLSize_t>(most, m_suffix.size());
            std::memcpy(to, m_suffix.data(), n);
            m_suffix.remove_prefix(n);
        }
        return n;
    }

    int m_fd;
    std::uint64_t m_begin;
    std::uint64_t m_at;
    std::uint64_t m_end;
    std::string_view m_prefix;
    std::size_t m_prefixBytes;
    std::string_view m_suffix;
    bool& m_failed;
    std::uint64_t& m_boundAt;
    QyTagBound m_bound;
    XMLFilePos m_pos = 0;
};

class PieceSource : public InputSource {
public:
    PieceSource(const XMLCh* systemId, int fd, std::uint64_t begin, std::uint64_t end,
                std::string_view prefix, std::string_view suffix)
        : m_fd(fd), m_begin(begin), m_end(end), m_prefix(prefix), m_suffix(suffix) {
        setSystemId(systemId);
    }
    BinInputStream* makeStream() const override {
        return new PieceStream(m_fd, m_begin, m_end, m_prefix, m_suffix, m_failed, m_boundAt);
    }
    bool failed() const { return m_failed; }
    // Where a start tag over the bound of attributes starts; kNoBound when
    // none was met.
    std::uint64_t boundAt() const { return m_boundAt; }

private:
    int m_fd;
    std::uint64_t m_begin;
    std::uint64_t m_end;
    std::string_view m_prefix;
    std::string_view m_suffix;
    mutable bool m_failed = false;
    mutable std::uint64_t m_boundAt = kNoBound;
};

// A parser set up as the one-thread reading sets up its own.
struct PieceParser {
    SecurityManager security;
    SAXParser parser;
    PieceParser() {
        security.setEntityExpansionLimit(kEntityExpansionLimit);
        parser.setValidationScheme(SAXParser::Val_Never);
        parser.setDoNamespaces(false);
        parser.setDoSchema(false);
        parser.setLoadExternalDTD(false);
        parser.setDisableDefaultEntityResolution(true);
        parser.setSecurityManager(&security);
    }
};

// The locator the handlers are given: the position in the file of the event
// being handed over.
class FileLocator : public Locator {
public:
    const XMLCh* getPublicId() const override { return m_hasPublic ? m_public.c_str() : nullptr; }
    const XMLCh* getSystemId() const override { return m_hasSystem ? m_system.c_str() : nullptr; }
    XMLFileLoc getLineNumber() const override { return m_line; }
    XMLFileLoc getColumnNumber() const override { return m_column; }

    void setIds(const Locator& from) {
        m_hasPublic = from.getPublicId() != nullptr;
        m_public = m_hasPublic ? from.getPublicId() : u"";
        m_hasSystem = from.getSystemId() != nullptr;
        m_system = m_hasSystem ? from.getSystemId() : u"";
    }
    void at(XMLFileLoc line, XMLFileLoc column) {
        m_line = line;
        m_column = column;
    }

private:
    std::u16string m_public;
    std::u16string m_system;
    bool m_hasPublic = false;
    bool m_hasSystem = false;
    XMLFileLoc m_line = 0;
    XMLFileLoc m_column = 0;
};

// One recorded parser event; its texts are in the piece's text.
struct Event {
    enum Kind : std::uint8_t { START, END, CHARS, BLANKS, INSTRUCTION };
    Kind kind;
    // Attributes of a start tag.
    std::uint32_t count;
    XMLFileLoc line;
    XMLFileLoc column;
    // Where the texts start: a name (and per attribute a name and a value),
    // a target and its data, each ended by 0; the characters, length units.
    std::size_t at;
    // The characters' length; of a start tag, where its attributes' marks
    // start in the piece's marks.
    std::size_t length;
};

// The texts of a piece's events, one after another. A text ended by 0 is
// copied in one pass that finds its end as it goes.
class Units {
public:
    std::size_t size() const { return m_size; }
    std::size_t capacity() const { return m_capacity; }
    const XMLCh* data() const { return m_data.get(); }
    void clear() { m_size = 0; }
    void reserve(std::size_t units) {
        if (units > m_capacity) grow(units);
    }
    void append(const XMLCh* from, std::size_t units) {
        if (m_capacity - m_size < units) grow(m_size + units);
        std::memcpy(m_data.get() + m_size, from, units * sizeof(XMLCh));
        m_size += units;
        KEL_ASSERT(m_size <= m_capacity);
    }
    // The text and its terminator; a null text as an empty one.
    void appendTerminated(const XMLCh* from) {
        if (!from) {
            append(u"", 1);
            return;
        }
        for (;;) {
            XMLCh* to = m_data.get() + m_size;
            XMLCh* const end = m_data.get() + m_capacity;
            while (to != end)
                if ((*to++ = *from++) == 0) {
                    m_size = static_cast<std::size_t>(to - m_data.get());
                    return;
                }
            // Out of room: what was copied stays, the rest follows.
            m_size = m_capacity;
            grow(m_capacity + 1);
        }
    }

private:
    void grow(std::size_t units) {
        const std::size_t capacity = std::max(units, 2 * m_capacity);
        std::unique_ptr<XMLCh[]> fresh(new XMLCh[capacity]);
        if (m_size) std::memcpy(fresh.get(), m_data.get(), m_size * sizeof(XMLCh));
        m_data = std::move(fresh);
        m_capacity = capacity;
    }

    std::unique_ptr<XMLCh[]> m_data;
    std::size_t m_size = 0;
    std::size_t m_capacity = 0;
};

struct Piece {
    std::uint64_t begin = 0;
    std::uint64_t end = 0;
    std::uint64_t lineEnds = 0;
    bool checked = false;
    enum State { WAITING, SCANNING, DONE, FAILED };
    State state = WAITING;
    Units text;
    std::vector<Event> events;
    // Per attribute of a start tag, where its name and its value start,
    // from the tag's own start: the calling thread then walks no text to
    // find them.
    std::vector<std::uint32_t> marks;
    // Its scan failed for want of memory.
    bool outOfMemory = false;
    // Where the parser was at the end of the document.
    XMLFileLoc endLine = 0;
    XMLFileLoc endColumn = 0;

    // Whether the texts and marks of a recorded event lie inside the record.
    bool holds(const Event& event) const {
        switch (event.kind) {
            case Event::CHARS:
            case Event::BLANKS:
                return event.at <= text.size() && event.length <= text.size() - event.at;
            case Event::START:
                if (event.at >= text.size() || event.length > marks.size() ||
                    2 * std::size_t{event.count} > marks.size() - event.length)
                    return false;
                for (std::size_t m = 0; m < 2 * std::size_t{event.count}; ++m)
                    if (marks[event.length + m] >= text.size() - event.at) return false;
                return true;
            default:
                return event.at < text.size();
        }
    }
};

// Records what the parser of a piece reports, without the start tags of its
// prefix; any report of an error fails the piece.
class Recorder : public HandlerBase {
public:
    // Thrown when the record outgrows its bound.
    struct TooLarge {};

    // At most bound bytes of record: a stretch of tiny elements records many
    // times its size, which the one-thread reading never holds.
    Recorder(Piece& piece, int skipped, std::size_t bound)
        : m_piece(piece), m_skipped(skipped), m_bound(bound) {}

    void setDocumentLocator(const Locator* const locator) override { m_locator = locator; }

    void startElement(const XMLCh* const name, AttributeList& attributes) override {
        if (m_skipped > 0) {
            --m_skipped;
            return;
        }
        const std::size_t at = m_piece.text.size();
        const std::size_t marks = m_piece.marks.size();
        put(name);
        const XMLSize_t count = attributes.getLength();
        for (XMLSize_t i = 0; i < count; ++i) {
            mark(at);
            put(attributes.getName(i));
            mark(at);
            put(attributes.getValue(i));
        }
        add(Event::START, static_cast<std::uint32_t>(count), at, marks);
    }
    void endElement(const XMLCh* const name) override {
        const std::size_t at = m_piece.text.size();
        put(name);
        add(Event::END, 0, at, 0);
    }
    void characters(const XMLCh* const chars, const XMLSize_t length) override {
        const std::size_t at = m_piece.text.size();
        m_piece.text.append(chars, length);
        add(Event::CHARS, 0, at, length);
    }
    void ignorableWhitespace(const XMLCh* const chars, const XMLSize_t length) override {
        const std::size_t at = m_piece.text.size();
        m_piece.text.append(chars, length);
        add(Event::BLANKS, 0, at, length);
    }
    void processingInstruction(const XMLCh* const target, const XMLCh* const data) override {
        const std::size_t at = m_piece.text.size();
        put(target);
        put(data);
        add(Event::INSTRUCTION, 0, at, 0);
    }
    void endDocument() override {
        if (!m_locator) return;
        m_piece.endLine = m_locator->getLineNumber();
        m_piece.endColumn = m_locator->getColumnNumber();
    }
    void warning(const SAXParseException&) override { m_failed = true; }
    void error(const SAXParseException&) override { m_failed = true; }
    void fatalError(const SAXParseException&) override { m_failed = true; }

    bool failed() const { return m_failed; }
    // The ids the locator gave at the first event; null before one.
    const Locator* ids() const { return m_haveIds ? &m_ids : nullptr; }

private:
    void mark(std::size_t tag) {
        const std::size_t offset = m_piece.text.size() - tag;
        // A tag of more units than a mark holds is left to the one-thread
        // reading.
        if (offset > UINT32_MAX) throw TooLarge{};
        m_piece.marks.push_back(static_cast<std::uint32_t>(offset));
    }
    void put(const XMLCh* s) { m_piece.text.appendTerminated(s); }
    void add(Event::Kind kind, std::uint32_t count, std::size_t at, std::size_t length) {
        XMLFileLoc line = 0, column = 0;
        if (m_locator) {
            line = m_locator->getLineNumber();
            column = m_locator->getColumnNumber();
            if (!m_haveIds) {
                m_ids.setIds(*m_locator);
                m_haveIds = true;
            }
        }
        m_piece.events.push_back({kind, count, line, column, at, length});
        if (m_piece.events.size() * sizeof(Event) + m_piece.text.size() * sizeof(XMLCh) +
                m_piece.marks.size() * sizeof(std::uint32_t) >
            m_bound)
            throw TooLarge{};
    }

    Piece& m_piece;
    int m_skipped;
    std::size_t m_bound;
    const Locator* m_locator = nullptr;
    bool m_failed = false;
    FileLocator m_ids;
    bool m_haveIds = false;
};

// The attributes of a recorded start tag.
class RecordedAttributes : public AttributeList {
public:
    // The tag's texts and its count attributes' marks (a name's, then a
    // value's), both kept by the piece while the handler reads them.
    void set(const XMLCh* tag, const std::uint32_t* marks, std::size_t count) {
        m_tag = tag;
        m_marks = marks;
        m_count = count;
    }

    XMLSize_t getLength() const override { return m_count; }
    const XMLCh* getName(const XMLSize_t index) const override {
        return index < m_count ? m_tag + m_marks[2 * index] : nullptr;
    }
    const XMLCh* getType(const XMLSize_t index) const override {
        return index < m_count ? XMLUni::fgCDATAString : nullptr;
    }
    const XMLCh* getValue(const XMLSize_t index) const override {
        return index < m_count ? m_tag + m_marks[2 * index + 1] : nullptr;
    }
    const XMLCh* getType(const XMLCh* const name) const override {
        return find(name) ? XMLUni::fgCDATAString : nullptr;
    }
    const XMLCh* getValue(const XMLCh* const name) const override { return find(name); }
    const XMLCh* getValue(const char* const name) const override {
        if (!name) return nullptr;
        const QyXmlString wide(name);
        return find(wide.xmlForm());
    }

private:
    const XMLCh* find(const XMLCh* name) const {
        if (!name) return nullptr;
        const std::u16string_view key(name);
        for (std::size_t i = 0; i < m_count; ++i)
            if (key == getName(i)) return getValue(i);
        return nullptr;
    }

    const XMLCh* m_tag = nullptr;
    const std::uint32_t* m_marks = nullptr;
    std::size_t m_count = 0;
};

// Hands events to a handler at their positions. Characters at the end of a
// piece are held and joined to those at the start of the next, which the
// one-thread parser hands over in one piece.
class Sink {
public:
    FileLocator locator;
    HandlerBase* target = nullptr;

    void start(const XMLCh* name, AttributeList& attributes, XMLFileLoc line, XMLFileLoc column) {
        flush();
        locator.at(line, column);
        target->startElement(name, attributes);
    }
    void end(const XMLCh* name, XMLFileLoc line, XMLFileLoc column) {
        flush();
        locator.at(line, column);
        target->endElement(name);
    }
    void characters(const XMLCh* chars, XMLSize_t length, XMLFileLoc line, XMLFileLoc column) {
        if (m_held) {
            m_pending.append(chars, length);
            m_held = false;
            locator.at(line, column);
            target->characters(m_pending.data(), m_pending.size());
            m_pending.clear();
            return;
        }
        locator.at(line, column);
        target->characters(chars, length);
    }
    void hold(const XMLCh* chars, XMLSize_t length, XMLFileLoc line, XMLFileLoc column) {
        // Only a piece's last event is held, and the next piece starts with a tag.
        KEL_ASSERT(!m_held);
        m_pending.append(chars, length);
        m_held = true;
        m_line = line;
        m_column = column;
    }
    void blanks(const XMLCh* chars, XMLSize_t length, XMLFileLoc line, XMLFileLoc column) {
        flush();
        locator.at(line, column);
        target->ignorableWhitespace(chars, length);
    }
    void instruction(const XMLCh* name, const XMLCh* data, XMLFileLoc line, XMLFileLoc column) {
        flush();
        locator.at(line, column);
        target->processingInstruction(name, data);
    }
    void endDocument(XMLFileLoc line, XMLFileLoc column) {
        flush();
        locator.at(line, column);
        target->endDocument();
    }
    // Hands over held characters now. A piece starts with blanks before a
    // tag, so the one-thread parser has handed them over before it meets
    // anything wrong in that tag.
    void flush() {
        if (!m_held) return;
        m_held = false;
        locator.at(m_line, m_column);
        target->characters(m_pending.data(), m_pending.size());
        m_pending.clear();
    }

private:
    std::u16string m_pending;
    bool m_held = false;
    XMLFileLoc m_line = 0;
    XMLFileLoc m_column = 0;
};

// The file position of a position in the parse of a piece that starts at
// the given line after a prefix of the given length.
struct Mapping {
    XMLFileLoc firstLine = 1;
    XMLFileLoc prefix = 0;
    XMLFileLoc line(XMLFileLoc l) const { return firstLine + l - 1; }
    XMLFileLoc column(XMLFileLoc l, XMLFileLoc c) const {
        return l == 1 && c > prefix ? c - prefix : c;
    }
};

// The reading on from a piece that failed, on the calling thread: the
// parser's events go to the handler as they come, at their file positions.
class Continuation : public HandlerBase {
public:
    Continuation(Sink& sink, Mapping mapping, int skipped)
        : m_sink(sink), m_mapping(mapping), m_skipped(skipped) {}

    void setDocumentLocator(const Locator* const locator) override { m_locator = locator; }
    void startElement(const XMLCh* const name, AttributeList& attributes) override {
        if (m_skipped > 0) {
            --m_skipped;
            return;
        }
        m_sink.start(name, attributes, line(), column());
    }
    void endElement(const XMLCh* const name) override { m_sink.end(name, line(), column()); }
    void characters(const XMLCh* const chars, const XMLSize_t length) override {
        m_sink.characters(chars, length, line(), column());
    }
    void ignorableWhitespace(const XMLCh* const chars, const XMLSize_t length) override {
        m_sink.blanks(chars, length, line(), column());
    }
    void processingInstruction(const XMLCh* const target, const XMLCh* const data) override {
        m_sink.instruction(target, data, line(), column());
    }
    void endDocument() override { m_sink.endDocument(line(), column()); }

    // The handler finds the locator where the error is, as the parser's
    // own locator is then.
    void warning(const SAXParseException& e) override {
        m_sink.flush();
        const SAXParseException here = mapped(e);
        m_sink.locator.at(here.getLineNumber(), here.getColumnNumber());
        m_sink.target->warning(here);
    }
    void error(const SAXParseException& e) override {
        m_sink.flush();
        const SAXParseException here = mapped(e);
        m_sink.locator.at(here.getLineNumber(), here.getColumnNumber());
        m_sink.target->error(here);
    }
    void fatalError(const SAXParseException& e) override {
        m_sink.flush();
        const SAXParseException here = mapped(e);
        m_sink.locator.at(here.getLineNumber(), here.getColumnNumber());
        if (!m_fatal) {
            m_fatal = true;
            m_fatalLine = static_cast<long>(here.getLineNumber());
            m_fatalMessage = QyXml::fromXmlText(here.getMessage());
        }
        m_sink.target->fatalError(here);
    }

    bool hadFatal() const { return m_fatal; }
    long fatalLine() const { return m_fatalLine; }
    const std::string& fatalMessage() const { return m_fatalMessage; }

private:
    XMLFileLoc line() const { return m_mapping.line(m_locator ? m_locator->getLineNumber() : 0); }
    XMLFileLoc column() const {
        return m_locator
                   ? m_mapping.column(m_locator->getLineNumber(), m_locator->getColumnNumber())
                   : 0;
    }
    SAXParseException mapped(const SAXParseException& e) const {
        const XMLFileLoc l = e.getLineNumber();
        return SAXParseException(e.getMessage(), e.getPublicId(), e.getSystemId(),
                                 m_mapping.line(l), m_mapping.column(l, e.getColumnNumber()));
    }

    Sink& m_sink;
    Mapping m_mapping;
    int m_skipped;
    const Locator* m_locator = nullptr;
    bool m_fatal = false;
    long m_fatalLine = 0;
    std::string m_fatalMessage;
};

// The scanning threads: each takes the next piece while the records of the
// pieces taken and not yet handed over stay within a budget of bytes, so
// that the memory in flight does not grow with the threads. The piece that
// is handed over next is always taken.
class Scanners {
public:
    Scanners(int fd, const XMLCh* systemId, std::vector<Piece>& pieces, unsigned threads,
             std::size_t budget)
        : m_fd(fd),
          m_systemId(systemId),
          m_pieces(pieces),
          m_budget(budget),
          m_held(pieces.size(), 0) {
        // Fewer threads than asked still read; none leaves the reading to
        // one thread. Memory for a thread can fail as its start can.
        try {
            m_threads.reserve(threads);
            for (unsigned i = 0; i < threads; ++i)
                m_threads.emplace_back([this] { run(); });
        } catch (...) {
        }
    }
    bool started() const { return !m_threads.empty(); }
    ~Scanners() { stop(); }
    Scanners(const Scanners&) = delete;
    Scanners& operator=(const Scanners&) = delete;

    // Waits for the piece; false when it failed.
    bool wait(std::size_t index) {
        std::unique_lock<std::mutex> lock(m_mutex);
        // The pieces are handed over in the file's order.
        KEL_ASSERT(index == m_handed && index < m_pieces.size());
        m_ready.wait(lock, [&] { return m_pieces[index].state >= Piece::DONE; });
        return m_pieces[index].state == Piece::DONE;
    }
    // Whether a piece that failed did so for want of memory.
    bool outOfMemory(std::size_t index) {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_pieces[index].outOfMemory;
    }
    // The piece was handed over: its events go, the window moves on.
    void release(std::size_t index) {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            Piece& piece = m_pieces[index];
            KEL_ASSERT(index == m_handed && piece.state == Piece::DONE);
            KEL_ASSERT(heldInWindow() == m_inFlight && m_held[index] <= m_inFlight);
            m_inFlight -= m_held[index];
            m_held[index] = 0;
            // Kept for a later piece: fresh memory costs its faults again.
            piece.text.clear();
            piece.events.clear();
            piece.marks.clear();
            m_spareTexts.push_back(std::move(piece.text));
            m_spareEvents.push_back(std::move(piece.events));
            m_spareMarks.push_back(std::move(piece.marks));
            piece.text = {};
            piece.events = {};
            piece.marks = {};
            m_handed = index + 1;
        }
        m_room.notify_all();
    }
    void stop() {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_stop = true;
        }
        m_room.notify_all();
        for (std::thread& t : m_threads)
            if (t.joinable()) t.join();
        m_threads.clear();
    }
    // The ids the parser's locator gives, from the first piece.
    const Locator* firstLocator() const { return m_firstLocator.get(); }

private:
    void run() {
        std::unique_ptr<PieceParser> parser;
        try {
            parser = std::make_unique<PieceParser>();
        } catch (...) {
        }
        for (;;) {
            std::size_t index = 0;
            {
                std::unique_lock<std::mutex> lock(m_mutex);
                m_room.wait(lock, [&] {
                    return m_stop || m_next >= m_pieces.size() || m_next == m_handed ||
                           m_inFlight + estimate(m_next) <= m_budget;
                });
                if (m_stop || m_next >= m_pieces.size()) return;
                index = m_next++;
                m_held[index] = estimate(index);
                m_inFlight += m_held[index];
                Piece& piece = m_pieces[index];
                // Taken once, while within the budget unless it is the next
                // to be handed over.
                KEL_ASSERT(piece.state == Piece::WAITING && m_held[index] > 0);
                KEL_ASSERT(index == m_handed || m_inFlight <= m_budget);
                piece.state = Piece::SCANNING;
                if (!m_spareTexts.empty()) {
                    piece.text = std::move(m_spareTexts.back());
                    m_spareTexts.pop_back();
                }
                if (!m_spareEvents.empty()) {
                    piece.events = std::move(m_spareEvents.back());
                    m_spareEvents.pop_back();
                }
                if (!m_spareMarks.empty()) {
                    piece.marks = std::move(m_spareMarks.back());
                    m_spareMarks.pop_back();
                }
                // A record kept for reuse comes empty.
                KEL_ASSERT(piece.text.size() == 0 && piece.events.empty() && piece.marks.empty());
            }
            const bool ok = parser && scan(*parser, index);
            if (!parser) m_pieces[index].outOfMemory = true;
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                Piece& piece = m_pieces[index];
                KEL_ASSERT(piece.state == Piece::SCANNING);
                piece.state = ok ? Piece::DONE : Piece::FAILED;
                // A record larger than its estimate holds back the next ones.
                const std::size_t bytes = recordBytes(piece);
                if (bytes > m_held[index]) {
                    m_inFlight += bytes - m_held[index];
                    m_held[index] = bytes;
                }
            }
            m_ready.notify_all();
        }
    }

    std::size_t estimate(std::size_t index) const {
        const Piece& piece = m_pieces[index];
        return kRecordEstimate * static_cast<std::size_t>(piece.end - piece.begin);
    }
    // The bytes counted for the pieces taken and not handed over yet.
    std::size_t heldInWindow() const {
        std::size_t sum = 0;
        for (std::size_t i = m_handed; i < m_next; ++i)
            sum += m_held[i];
        return sum;
    }
    static std::size_t recordBytes(const Piece& piece) {
        return piece.text.capacity() * sizeof(XMLCh) + piece.events.capacity() * sizeof(Event) +
               piece.marks.capacity() * sizeof(std::uint32_t);
    }

    bool scan(PieceParser& p, std::size_t index) {
        Piece& piece = m_pieces[index];
        const bool first = index == 0;
        const bool last = index + 1 == m_pieces.size();
        try {
            // The text of a piece is at most a unit per byte; its events
            // seldom more than one per twenty bytes, its marks one per eight.
            const auto bytes = static_cast<std::size_t>(piece.end - piece.begin);
            piece.text.reserve(bytes);
            piece.events.reserve(bytes / 20);
            piece.marks.reserve(bytes / 8);
            Recorder recorder(piece, first ? 0 : kOpenAtSplit,
                              kRecordPerByte * bytes + kRecordSlack);
            p.parser.setDocumentHandler(&recorder);
            p.parser.setErrorHandler(&recorder);
            PieceSource source(m_systemId, m_fd, piece.begin, piece.end,
                               first ? std::string_view() : kPrefix,
                               last ? std::string_view() : kSuffix);
            p.parser.parse(source);
            if (recorder.failed() || source.failed() || source.boundAt() != kNoBound) return false;
            if (first && recorder.ids()) {
                auto ids = std::make_unique<FileLocator>();
                ids->setIds(*recorder.ids());
                m_firstLocator = std::move(ids);
            }
            if (!last) {
                // The end tags of the suffix.
                if (piece.events.size() < kOpenAtSplit) return false;
                for (int i = 0; i < kOpenAtSplit; ++i) {
                    if (piece.events.back().kind != Event::END) return false;
                    piece.events.pop_back();
                }
            }
            return true;
        } catch (const std::bad_alloc&) {
            piece.outOfMemory = true;
            return false;
        } catch (const OutOfMemoryException&) {
            piece.outOfMemory = true;
            return false;
        } catch (...) {
            return false;
        }
    }

    int m_fd;
    const XMLCh* m_systemId;
    std::vector<Piece>& m_pieces;
    std::size_t m_budget;
    // The bytes counted for each piece taken and not handed over, and their sum.
    std::vector<std::size_t> m_held;
    std::size_t m_inFlight = 0;
    std::vector<std::thread> m_threads;
    std::mutex m_mutex;
    std::condition_variable m_room;
    std::condition_variable m_ready;
    std::size_t m_next = 0;
    std::size_t m_handed = 0;
    bool m_stop = false;
    std::unique_ptr<FileLocator> m_firstLocator;
    std::vector<Units> m_spareTexts;
    std::vector<std::vector<Event>> m_spareEvents;
    std::vector<std::vector<std::uint32_t>> m_spareMarks;
};

// Checks the pieces' bytes and counts their line ends, on the threads.
bool checkPieces(int fd, std::vector<Piece>& pieces, unsigned threads) {
    std::atomic<std::size_t> next{0};
    std::atomic<bool> bad{false};
    auto checkAll = [&] {
        std::vector<unsigned char> buffer(256u << 10);
        for (;;) {
            const std::size_t index = next++;
            if (index >= pieces.size() || bad) return;
            Piece& piece = pieces[index];
            Utf8Lines check;
            for (std::uint64_t at = piece.begin; at < piece.end;) {
                const std::size_t n = static_cast<std::size_t>(
                    std::min<std::uint64_t>(buffer.size(), piece.end - at));
                if (!readAll(fd, at, reinterpret_cast<char*>(buffer.data()), n) ||
                    !check.feed(buffer.data(), n)) {
                    bad = true;
                    return;
                }
                at += n;
            }
            if (!check.complete()) {
                bad = true;
                return;
            }
            piece.lineEnds = check.lines();
            piece.checked = true;
        }
    };
    // An exception must not leave a thread's body: the process would end.
    auto run = [&] {
        try {
            checkAll();
        } catch (...) {
            bad = true;
        }
    };
    std::vector<std::thread> pool;
    try {
        for (unsigned i = 1; i < threads; ++i)
            pool.emplace_back(run);
        run();
    } catch (...) {
        bad = true;
    }
    for (std::thread& t : pool)
        t.join();
    return !bad;
}

// The pieces of the file: the first from its start, each other from the
// start of a line that opens an object, the last to the file's end. Empty
// when the file is not one to scan this way.
std::vector<Piece> planPieces(int fd, std::uint64_t size, std::size_t pieceBytes) {
    std::vector<Piece> pieces;
    std::string head(static_cast<std::size_t>(std::min<std::uint64_t>(size, 64u << 10)), '\0');
    if (!readAll(fd, 0, head.data(), head.size())) return pieces;
    const std::size_t start = rootEnd(head);
    if (start == 0) return pieces;
    const std::uint64_t count =
        std::max<std::uint64_t>(1, size / std::max<std::size_t>(1, pieceBytes));
    std::vector<std::uint64_t> splits;
    std::string window;
    for (std::uint64_t i = 1; i < count; ++i) {
        std::uint64_t at = std::max<std::uint64_t>(size * i / count, start);
        if (!splits.empty()) at = std::max(at, splits.back() + 1);
        if (at >= size) break;
        window.resize(static_cast<std::size_t>(std::min<std::uint64_t>(size - at, 64u << 10)));
        if (!readAll(fd, at, window.data(), window.size())) return {};
        for (std::size_t nl = window.find('\n'); nl != std::string::npos;
             nl = window.find('\n', nl + 1))
            if (opensObject(window, nl + 1) && at + nl + 1 < size) {
                splits.push_back(at + nl + 1);
                break;
            }
    }
    if (splits.empty()) return pieces;
    pieces.resize(splits.size() + 1);
    std::uint64_t begin = 0;
    for (std::size_t i = 0; i < splits.size(); ++i) {
        pieces[i].begin = begin;
        pieces[i].end = begin = splits[i];
    }
    pieces.back().begin = begin;
    pieces.back().end = size;
    // The pieces cover the file from its start to its end, each non-empty.
    KEL_ASSERT(
        pieces.front().begin == 0 &&
        std::all_of(pieces.begin(), pieces.end(), [](const Piece& p) { return p.begin < p.end; }) &&
        std::adjacent_find(pieces.begin(), pieces.end(), [](const Piece& a, const Piece& b) {
            return a.end != b.begin;
        }) == pieces.end());
    return pieces;
}

struct OpenFile {
    int fd = -1;
    ~OpenFile() {
        if (fd >= 0) ::close(fd);
    }
};

}  // namespace

unsigned KelDatabaseScan::quotaCpus(const std::string& cgroups, const std::string& root) {
    auto slurp = [](const std::string& file) {
        std::ifstream in(file);
        std::string text;
        std::getline(in, text);
        return text;
    };
    // The CPUs of quota over period, at least one; 0 for none set.
    auto cpusOf = [](long long quota, long long period) -> unsigned {
        if (quota <= 0 || period <= 0) return 0;
        return static_cast<unsigned>(std::max<long long>(1, (quota + period / 2) / period));
    };
    unsigned least = 0;
    auto take = [&](unsigned cpus) {
        if (cpus && (!least || cpus < least)) least = cpus;
    };
    // The quota of a group and of each group above it.
    auto walk = [&](std::string dir, const std::string& top, auto&& read) {
        for (;;) {
            take(read(dir));
            if (dir.size() <= top.size()) break;
            dir.resize(dir.find_last_of('/'));
        }
    };
    std::istringstream lines(cgroups);
    std::string line;
    while (std::getline(lines, line)) {
        const std::size_t first = line.find(':');
        const std::size_t second = first == std::string::npos ? first : line.find(':', first + 1);
        if (second == std::string::npos) continue;
        const std::string controllers = line.substr(first + 1, second - first - 1);
        std::string group = line.substr(second + 1);
        while (!group.empty() && group.back() == '/')
            group.pop_back();
        if (line.compare(0, first, "0") == 0 && controllers.empty()) {
            walk(root + group, root, [&](const std::string& dir) -> unsigned {
                std::istringstream max(slurp(dir + "/cpu.max"));
                std::string quota;
                long long period = 0;
                if (!(max >> quota >> period) || quota == "max") return 0;
                return cpusOf(std::atoll(quota.c_str()), period);
            });
            continue;
        }
        std::istringstream names(controllers);
        std::string name;
        bool cpu = false;
        while (std::getline(names, name, ','))
            cpu |= name == "cpu";
        if (!cpu) continue;
        for (const char* mount : {"/cpu,cpuacct", "/cpu", "/cpuacct,cpu"}) {
            const std::string top = root + mount;
            if (!std::filesystem::is_directory(top)) continue;
            // In a namespace of its own the group is the mount's root.
            const std::string dir = std::filesystem::is_directory(top + group) ? top + group : top;
            walk(dir, top, [&](const std::string& at) {
                return cpusOf(std::atoll(slurp(at + "/cpu.cfs_quota_us").c_str()),
                              std::atoll(slurp(at + "/cpu.cfs_period_us").c_str()));
            });
            break;
        }
    }
    return least;
}

unsigned KelDatabaseScan::usableCpus() {
    unsigned cpus = 0;
    for (int count = 1024; count <= (1 << 16) && cpus == 0; count *= 4) {
        cpu_set_t* set = CPU_ALLOC(count);
        if (!set) break;
        const std::size_t bytes = CPU_ALLOC_SIZE(count);
        const bool got = ::sched_getaffinity(0, bytes, set) == 0;
        // A set too small for the kernel's mask is refused with EINVAL.
        const bool larger = !got && errno == EINVAL;
        if (got) cpus = static_cast<unsigned>(CPU_COUNT_S(bytes, set));
        CPU_FREE(set);
        if (!larger) break;
    }
    if (cpus == 0) cpus = std::max(1u, std::thread::hardware_concurrency());
    std::ifstream in("/proc/self/cgroup");
    const std::string cgroups((std::istreambuf_iterator<char>(in)),
                              std::istreambuf_iterator<char>());
    const unsigned quota = quotaCpus(cgroups, "/sys/fs/cgroup");
    return quota ? std::min(cpus, quota) : cpus;
}

KelDatabaseScan::Options& KelDatabaseScan::defaults() {
    static Options options;
    return options;
}

bool KelDatabaseScan::parseFile(const std::string& path, void* user, QySaxHandlerFactory& factory,
                                std::int32_t extra, const Options& options, Outcome* outcome) {
    if (outcome) *outcome = Outcome();
    auto oneThread = [&] { return QyXml::parseFile(path, user, factory, extra, true); };
    // The calling thread hands the events over while the others scan; past
    // a few scanners it is the one that sets the pace.
    const unsigned cpus = usableCpus();
    unsigned threads = options.threads;
    if (threads == 0) {
        // On two CPUs a scanner and the calling thread cost more than they
        // save: the reading is no faster than on one thread, often slower.
        if (cpus < 3) return oneThread();
        threads = std::min(cpus - 1, kMostScanners);
    } else if (threads < 2) {
        return oneThread();
    }
    // A limit of the address space counts what the threads reserve beside
    // the little they use (their stacks, the allocator's arenas), and keeps
    // it after them: the reading could fail where one thread reads the
    // file, and its reading again from the start would lack that room. A
    // limit of the data segment counts the same writable mappings.
    for (const auto resource : {RLIMIT_AS, RLIMIT_DATA}) {
        rlimit space{};
        if (::getrlimit(resource, &space) == 0 && space.rlim_cur != RLIM_INFINITY)
            return oneThread();
    }

    OpenFile file;
    // Non-blocking, so that a named pipe cannot hang the open; it is left
    // to the one-thread reading, which refuses it.
    file.fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    struct stat st;
    if (file.fd < 0 || ::fstat(file.fd, &st) != 0 || !S_ISREG(st.st_mode)) return oneThread();
    const auto size = static_cast<std::uint64_t>(st.st_size);
    if (size < options.minBytes || !QyXml::initialize()) return oneThread();
    // The records in flight stay a share of what the model of the file takes,
    // in pieces small enough that each scanner has a few of them.
    const std::size_t budget = options.inFlightBytes
                                   ? options.inFlightBytes
                                   : std::clamp<std::size_t>(static_cast<std::size_t>(size / 8),
                                                             kLeastBudget, kMostBudget);
    const std::size_t pieceBytes =
        options.pieceBytes
            ? options.pieceBytes
            : std::clamp(budget / (kRecordEstimate * 2 * static_cast<std::size_t>(threads)),
                         kLeastPiece, kMostPiece);
    std::vector<Piece> pieces = planPieces(file.fd, size, pieceBytes);
    if (pieces.size() < 2 || !checkPieces(file.fd, pieces, threads)) return oneThread();
    // The lines of each piece's start are counted from all of them.
    KEL_ASSERT(std::all_of(pieces.begin(), pieces.end(), [](const Piece& p) { return p.checked; }));

    if (outcome) {
        outcome->parallel = true;
        outcome->pieces = pieces.size();
        outcome->threads = threads;
    }
    // From here on, as QyXml::parseFile reads a file.
    std::optional<QyReadReport> report;
    QySaxHandler* handler = nullptr;
    const QyXmlString systemId(path);
    Sink sink;
    bool result = false;
    bool unread = false;
    bool restart = false;
    // Where an outer reading's report stands: memory may run out before this
    // reading opens its own.
    QyReadReport::Mark reportMark = QyReadReport::mark();
    // The reading on from a piece that failed, on this thread.
    std::unique_ptr<PieceSource> rest;
    // A tag over the bound ended that reading: it is what is told.
    auto fail = [&](const std::string& text) {
        if (rest && rest->boundAt() != kNoBound)
            reportError(QyXml::syntaxErrorText(std::max(1L, qyLineAt(file.fd, rest->boundAt())),
                                               QyTagBound::message(), path));
        else
            reportError(text);
    };
    try {
        // The handlers on this thread fill the model's nodes; their memory
        // is faulted in ahead on another, where a CPU is left for it.
        std::optional<QyPoolWarmer> warmer;
        if (cpus > threads + 1) warmer.emplace();
        Scanners scanners(file.fd, systemId.xmlForm(), pieces, threads, budget);
        if (!scanners.started() || !scanners.wait(0)) {
            // Nothing handed over yet: the one-thread reading tells why.
            scanners.stop();
            if (outcome) *outcome = Outcome();
            return oneThread();
        }
        // The problems the handlers meet are told once, after the reading.
        report.emplace();
        handler = factory.createHandler(user, nullptr, extra);
        if (scanners.firstLocator()) sink.locator.setIds(*scanners.firstLocator());
        // The line of each piece's start.
        std::vector<XMLFileLoc> firstLines(pieces.size(), 1);
        for (std::size_t i = 1; i < pieces.size(); ++i)
            firstLines[i] = firstLines[i - 1] + pieces[i - 1].lineEnds;
        RecordedAttributes attributes;
        // Hands the piece's events over; with toRoot only those up to the
        // first start tag.
        auto replay = [&](std::size_t index, bool toRoot) {
            const Piece& piece = pieces[index];
            const Mapping m{firstLines[index], index == 0 ? 0 : kPrefix.size()};
            const bool last = index + 1 == pieces.size();
            for (std::size_t e = 0; e < piece.events.size(); ++e) {
                const Event& event = piece.events[e];
                KEL_ASSERT(piece.holds(event));
                const XMLCh* text = piece.text.data() + event.at;
                const XMLFileLoc line = m.line(event.line);
                const XMLFileLoc column = m.column(event.line, event.column);
                switch (event.kind) {
                    case Event::START: {
                        attributes.set(text, piece.marks.data() + event.length, event.count);
                        sink.start(text, attributes, line, column);
                        if (toRoot) return;
                        break;
                    }
                    case Event::END:
                        sink.end(text, line, column);
                        break;
                    case Event::CHARS:
                        if (!last && e + 1 == piece.events.size())
                            sink.hold(text, event.length, line, column);
                        else
                            sink.characters(text, event.length, line, column);
                        break;
                    case Event::BLANKS:
                        sink.blanks(text, event.length, line, column);
                        break;
                    case Event::INSTRUCTION:
                        sink.instruction(text, text + std::char_traits<XMLCh>::length(text) + 1,
                                         line, column);
                        break;
                }
            }
        };
        static HandlerBase nothing;
        sink.target = &nothing;
        if (handler) {
            // The first pass ends at the root's start tag.
            sink.target = handler;
            handler->resetDocument();
            handler->setDocumentLocator(&sink.locator);
            // The parser's locator is at the document's start then.
            sink.locator.at(1, 1);
            handler->startDocument();
            replay(0, true);
            if (!handler->isDone()) {
                scanners.stop();
                factory.releaseHandler(handler);
                handler = nullptr;
                report.reset();
                if (outcome) *outcome = Outcome();
                return oneThread();
            }
            sink.target = handler->getNextHandler();
        }
        sink.target->resetDocument();
        sink.target->setDocumentLocator(&sink.locator);
        sink.locator.at(1, 1);
        sink.target->startDocument();
        replay(0, false);
        scanners.release(0);
        std::size_t failedAt = 0;
        for (std::size_t i = 1; i < pieces.size(); ++i) {
            if (!scanners.wait(i)) {
                if (scanners.outOfMemory(i)) throw OutOfMemory{};
                failedAt = i;
                break;
            }
            replay(i, false);
            scanners.release(i);
        }
        scanners.stop();
        if (failedAt == 0) {
            const Piece& last = pieces.back();
            const Mapping m{firstLines.back(), kPrefix.size()};
            sink.endDocument(m.line(last.endLine), m.column(last.endLine, last.endColumn));
            result = true;
        } else {
            // The piece failed: its start is known good, so from there on
            // the file is read on one thread, as it is read whole.
            if (outcome) outcome->continued = true;
            Continuation on(sink, Mapping{firstLines[failedAt], kPrefix.size()}, kOpenAtSplit);
            PieceParser p;
            p.parser.setDocumentHandler(&on);
            p.parser.setErrorHandler(&on);
            rest =
                std::make_unique<PieceSource>(systemId.xmlForm(), file.fd, pieces[failedAt].begin,
                                              size, kPrefix, std::string_view());
            p.parser.parse(*rest);
            if (on.hadFatal() || rest->boundAt() != kNoBound) {
                fail(QyXml::syntaxErrorText(on.fatalLine(), on.fatalMessage(), path));
                result = false;
            } else {
                result = true;
            }
            unread = rest->failed();
        }
    } catch (const XMLException& e) {
        fail(QyXml::libraryErrorText(e.getType(), e.getMessage(), path));
        result = false;
    } catch (const SAXParseException& e) {
        fail(QyXml::syntaxErrorText(static_cast<long>(e.getLineNumber()),
                                    QyXml::fromXmlText(e.getMessage()), path));
        result = false;
    } catch (const OutOfMemoryException&) {
        restart = true;
    } catch (const std::bad_alloc&) {
        restart = true;
    } catch (const OutOfMemory&) {
        restart = true;
    } catch (const QyThreadExit&) {
        factory.releaseHandler(handler);
        throw;
    } catch (...) {
        qyRethrowThreadExit();
        fail(QyXml::invalidFormatText(path));
        result = false;
    }
    if (restart) {
        // Memory ran out somewhere, maybe only for what the threads held: the
        // file is read again on one thread, with nothing of this reading
        // left and none of its problems told.
        factory.releaseHandler(handler);
        handler = nullptr;
        QyReadReport::rollBack(reportMark);
        report.reset();
        std::vector<Piece>().swap(pieces);
        if (!factory.restart(user)) {
            reportError(QyXml::outOfMemoryText());
            return false;
        }
        if (outcome) {
            *outcome = Outcome();
            outcome->restarted = true;
        }
        return oneThread();
    }
    if (result && unread) {
        fail(QyXml::unreadText(path));
        result = false;
    }
    factory.releaseHandler(handler);
    return result;
}
