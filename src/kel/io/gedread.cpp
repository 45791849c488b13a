#include "kel/io/gedread.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <iterator>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "kel/io/gedcharset.h"
#include "qycore/messenger.h"
#include "qycore/qydate.h"
#include "qycore/qyio.h"
#include "qycore/qyregion.h"
#include "qycore/qyxml.h"

using namespace std::string_view_literals;

// ---- fields ----

namespace {
const std::wstring& emptyText() {
    static const std::wstring empty;
    return empty;
}

// The replacement characters that decoding put in the texts of the reading
// on this thread, and the lines they came from; null outside a reading.
struct KelGedcomInvalidText {
    std::size_t count = 0;
    const std::size_t* current = nullptr;  // the number of the line being read
    std::size_t line = 0;                  // of a text decoded after its lines; 0 none
    std::vector<std::size_t> lines;
    bool more = false;  // lines past the first kLines had them too
    // As many as the log lists of every other kind.
    static constexpr std::size_t kLines = 10000;
};
thread_local KelGedcomInvalidText* t_invalidText = nullptr;

// The U+FFFD that decoding the bytes made, without those the bytes held
// themselves.
void countReplaced(std::string_view bytes, std::wstring_view decoded) {
    KelGedcomInvalidText* invalid = t_invalidText;
    if (!invalid) return;
    std::size_t made =
        static_cast<std::size_t>(std::count(decoded.begin(), decoded.end(), L'\xFFFD'));
    if (made == 0) return;
    for (std::size_t at = bytes.find("\xEF\xBF\xBD"); at != std::string_view::npos && made > 0;
         at = bytes.find("\xEF\xBF\xBD", at + 3))
        --made;
    if (made == 0) return;
    invalid->count += made;
    const std::size_t line = invalid->line ? invalid->line : *invalid->current;
    if (!invalid->lines.empty() && invalid->lines.back() == line) return;
    if (invalid->lines.size() < KelGedcomInvalidText::kLines)
        invalid->lines.push_back(line);
    else
        invalid->more = true;
}

// Decodes UTF-8 onto the end of out; plain ASCII goes straight in, so a
// cleared text is refilled without a new allocation. A doubled "@" in a line
// value stands for one "@" unless the text had them halved already.
void appendDecoded(std::wstring& out, std::string_view text, bool undouble = true) {
    const std::size_t start = out.size();
    std::size_t i = 0;
    if (text.size() <= 256) {
        // One pass: copied while the bytes are ASCII, cut back at the first other.
        out.resize(start + text.size());
        wchar_t* to = out.data() + start;
        for (; i < text.size(); ++i) {
            const auto c = static_cast<unsigned char>(text[i]);
            if (c >= 0x80) break;
            to[i] = static_cast<wchar_t>(c);
        }
        if (i < text.size()) out.resize(start + i);
    } else {
        // A long text a block at a time: written once, not cleared first.
        // A huge one (a note of many CONC lines) faults its fresh storage in
        // by huge pages.
        const std::size_t before = out.capacity();
        out.reserve(start + text.size());
        if (out.capacity() != before)
            qyAdviseHugePages(out.data() + start, (out.capacity() - start) * sizeof(wchar_t));
        wchar_t block[256];
        while (i < text.size()) {
            std::size_t n = 0;
            while (n < std::size(block) && i + n < text.size() &&
                   static_cast<unsigned char>(text[i + n]) < 0x80) {
                block[n] = static_cast<wchar_t>(static_cast<unsigned char>(text[i + n]));
                ++n;
            }
            out.append(block, n);
            i += n;
            if (n < std::size(block)) break;
        }
    }
    if (i < text.size()) {
        const std::size_t from = out.size();
        out += QyXml::utf8ToWide(text.substr(i));
        countReplaced(text.substr(i), std::wstring_view(out).substr(from));
    }
    if (!undouble || text.find("@@") == std::string_view::npos) return;
    std::size_t w = start;
    for (std::size_t r = start; r < out.size(); ++r) {
        out[w++] = out[r];
        if (out[r] == L'@' && r + 1 < out.size() && out[r + 1] == L'@') ++r;
    }
    out.resize(w);
}
}  // namespace

const std::wstring& KelGedcomFields::get(int code) const {
    return has(code) ? m_texts[code] : emptyText();
}

std::wstring& KelGedcomFields::slot(int code) {
    if (!(m_present & (1u << code))) {
        m_texts[code].clear();
        m_present |= 1u << code;
    }
    return m_texts[code];
}

void KelGedcomFields::set(int code, std::wstring_view text) {
    if (!valid(code)) return;
    slot(code).assign(text);
}

void KelGedcomFields::setUtf8(int code, std::string_view text, bool undouble) {
    if (!valid(code)) return;
    std::wstring& out = slot(code);
    out.clear();
    appendDecoded(out, text, undouble);
}

void KelGedcomFields::appendUtf8(int code, std::string_view text, bool undouble) {
    if (!valid(code)) return;
    appendDecoded(slot(code), text, undouble);
}

void KelGedcomFields::truncate(int code, std::size_t size) {
    if (has(code) && size < m_texts[code].size()) m_texts[code].resize(size);
}

void KelGedcomFields::clear() {
    m_present = 0;
    m_dateText.clear();
    m_dateLine = 0;
}

void KelGedcomFields::setDateSource(std::string_view text, std::size_t line) {
    m_dateText.assign(text);
    m_dateLine = line;
}

std::vector<int> KelGedcomFields::codes() const {
    std::vector<int> out;
    for (int c = 0; c <= maxCode; ++c)
        if (has(c)) out.push_back(c);
    return out;
}

KelGedcomFields& KelGedcomFields::operator=(const KelGedcomFields& other) {
    if (this == &other) return *this;
    m_present = other.m_present;
    for (int c = 0; c <= maxCode; ++c)
        if (has(c)) m_texts[c] = other.m_texts[c];
    m_dateText = other.m_dateText;
    m_dateLine = other.m_dateLine;
    return *this;
}

std::string gedcomDateFormat(const std::string& text) {
    std::size_t blanks = 0;
    for (char c : text)
        if (c == ' ') ++blanks;
    if (blanks == 0) return "YYYY";
    if (blanks == 1) return "SM YYYY";
    return "DD SM YYYY";
}

// ---- lines ----

// The lines of an open file, one at a time, each split into level,
// identifier, tag and value. Lines may have any length and end in CR LF, CR
// or LF; a leading byte-order mark, blanks before the level and empty lines
// are skipped. The texts stay valid until the next line is read.
class KelGedcomLineSource {
public:
    // The level of a line that does not start with a level number: deeper
    // than any real level, so that it is skipped as a subordinate line.
    static constexpr int badLine = 1000;

    // sizeHint: the file's size, so that a small file gets a small buffer.
    KelGedcomLineSource(int fd, std::size_t sizeHint)
        : m_fd(fd), m_buffer(std::clamp<std::size_t>(sizeHint + 1, 4096, 1 << 20)) {}
    // Lines of a text already in memory.
    explicit KelGedcomLineSource(std::vector<char> content)
        : m_fd(-1), m_buffer(std::move(content)), m_end(m_buffer.size()), m_eof(true) {
        if (m_buffer.empty()) m_buffer.resize(1);
    }

    // False at the end of the input or after a read error.
    bool next() {
        std::string_view line;
        while (takeLine(line))
            if (split(line)) return true;
        return false;
    }
    bool failed() const { return m_failed; }
    // The number of the current line, counted from 1 with empty lines.
    std::size_t lineNumber() const { return m_line; }
    const std::size_t& lineCounter() const { return m_line; }

    int level() const { return m_level; }
    std::string_view identifier() const { return m_identifier; }
    std::string_view tag() const { return m_tag; }
    // Everything after the tag and one blank; empty when there is none.
    std::string_view value() const { return m_value; }
    // The first word of the value (pointers such as "@I1@", "BOTH").
    std::string_view valueWord() const {
        std::size_t b = 0;
        while (b < m_value.size() && isBlank(m_value[b]))
            ++b;
        std::size_t e = b;
        while (e < m_value.size() && !isBlank(m_value[e]))
            ++e;
        return m_value.substr(b, e - b);
    }
    // The value without the blanks that end it ("1 SEX M ").
    std::string_view trimmedValue() const {
        std::string_view v = m_value;
        while (!v.empty() && isBlank(v.back()))
            v.remove_suffix(1);
        return v;
    }

private:
    static bool isBlank(char c) { return c == ' ' || c == '\t'; }
    static bool isDigit(char c) { return c >= '0' && c <= '9'; }
    // Some programs write their tags in lower case. The tag lies in the
    // source's own buffer, so it is changed in place.
    static void upperCase(std::string_view tag) {
        char* p = const_cast<char*>(tag.data());
        for (std::size_t i = 0; i < tag.size(); ++i)
            if (p[i] >= 'a' && p[i] <= 'z') p[i] = static_cast<char>(p[i] - 'a' + 'A');
    }

    // Reads more bytes behind the unread ones, moving them to the front and
    // growing the buffer when a line fills all of it. False at the end.
    bool fill() {
        if (m_eof) return false;
        if (m_begin > 0) {
            std::memmove(m_buffer.data(), m_buffer.data() + m_begin, m_end - m_begin);
            m_end -= m_begin;
            m_begin = 0;
        }
        if (m_end == m_buffer.size()) m_buffer.resize(m_buffer.size() * 2);
        for (;;) {
            const ssize_t n = ::read(m_fd, m_buffer.data() + m_end, m_buffer.size() - m_end);
            if (n > 0) {
                m_end += static_cast<std::size_t>(n);
                return true;
            }
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) m_failed = true;
            m_eof = true;
            return false;
        }
    }

    // The position of the first CR or LF in [from, to), or to.
    static std::size_t findLineEnd(const char* data, std::size_t from, std::size_t to) {
        std::size_t i = from;
#if defined(__SSE2__)
        // Sixteen bytes at a time: most lines are shorter than two blocks.
        const __m128i lf = _mm_set1_epi8('\n');
        const __m128i cr = _mm_set1_epi8('\r');
        for (; i + 16 <= to; i += 16) {
            const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i));
            const int mask = _mm_movemask_epi8(
                _mm_or_si128(_mm_cmpeq_epi8(block, lf), _mm_cmpeq_epi8(block, cr)));
            if (mask != 0) return i + static_cast<std::size_t>(__builtin_ctz(mask));
        }
#endif
        for (; i < to; ++i)
            if (data[i] == '\n' || data[i] == '\r') return i;
        return to;
    }

    bool takeLine(std::string_view& line) {
        if (m_atStart) {
            m_atStart = false;
            while (m_end - m_begin < 3 && fill()) {
            }
            if (m_end - m_begin >= 3 &&
                std::memcmp(m_buffer.data() + m_begin, "\xEF\xBB\xBF", 3) == 0)
                m_begin += 3;
        }
        std::size_t scanned = 0;  // bytes after m_begin known to hold no line end
        for (;;) {
            if (m_skipLf) {
                if (m_begin == m_end && !fill()) return false;
                m_skipLf = false;
                if (m_buffer[m_begin] == '\n') ++m_begin;
            }
            const char* data = m_buffer.data();
            const std::size_t i = findLineEnd(data, m_begin + scanned, m_end);
            if (i < m_end) {
                line = std::string_view(data + m_begin, i - m_begin);
                m_skipLf = data[i] == '\r';
                m_begin = i + 1;
                ++m_line;
                return true;
            }
            scanned = m_end - m_begin;
            if (!fill()) {
                // A last line without line end.
                if (m_begin == m_end) return false;
                line = std::string_view(m_buffer.data() + m_begin, m_end - m_begin);
                m_begin = m_end;
                ++m_line;
                return true;
            }
        }
    }

    // Splits a line; false for an empty one.
    bool split(std::string_view line) {
        const std::size_t n = line.size();
        std::size_t i = 0;
        while (i < n && isBlank(line[i]))
            ++i;
        if (i == n) return false;
        // Each cleared on its own: a chained assignment reads back what it
        // has just stored, which stalls on every line.
        m_identifier = std::string_view();
        m_tag = std::string_view();
        m_value = std::string_view();
        m_level = badLine;
        // One or two digits, then a blank or the end of the line.
        if (!isDigit(line[i])) return true;
        int level = line[i++] - '0';
        if (i < n && isDigit(line[i])) level = level * 10 + (line[i++] - '0');
        if (i < n && !isBlank(line[i])) return true;
        m_level = level;
        auto word = [&] {
            while (i < n && isBlank(line[i]))
                ++i;
            const std::size_t b = i;
            while (i < n && !isBlank(line[i]))
                ++i;
            return line.substr(b, i - b);
        };
        m_tag = word();
        if (!m_tag.empty() && m_tag.front() == '@') {
            m_identifier = m_tag;
            m_tag = word();
        }
        upperCase(m_tag);
        if (i < n) m_value = line.substr(i + 1);
        return true;
    }

    int m_fd;
    std::vector<char> m_buffer;
    std::size_t m_begin = 0, m_end = 0;
    bool m_eof = false, m_failed = false, m_skipLf = false, m_atStart = true;
    std::size_t m_line = 0;
    int m_level = badLine;
    std::string_view m_identifier, m_tag, m_value;
};

// ---- reader ----

namespace {
char upperAscii(char c) {
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

// "@N1@": a pointer to a NOTE record; "@@" starts text, and an identifier
// holds no "@" ("@N5@@" is the text "@N5@").
bool isPointer(std::string_view value) {
    return value.size() >= 3 && value.front() == '@' && value.back() == '@' &&
           value.find('@', 1) == value.size() - 1 && value.find(' ') == std::string_view::npos;
}

// Makes room for more bytes in a huge text the way the string would, but
// on storage advised to huge pages before the text is copied into it.
void growLarge(std::string& text, std::size_t more) {
    if (text.capacity() < (1u << 20) || text.size() + more <= text.capacity()) return;
    std::string grown;
    grown.reserve(std::max(2 * text.capacity(), text.size() + more));
    qyAdviseHugePages(grown.data(), grown.capacity());
    grown.assign(text);
    text.swap(grown);
}

// Appends a line value with each doubled "@" halved.
void appendUndoubled(std::string& out, std::string_view value) {
    for (std::size_t at = value.find("@@"); at != std::string_view::npos; at = value.find("@@")) {
        out.append(value.data(), at + 1);
        value.remove_prefix(at + 2);
    }
    out.append(value);
}
}  // namespace

// What a family record holds until its end: its children and events in file
// order. A child gets the level-2 fields of its time, which are those of the
// event before it (none before the first event).
struct KelGedcomReader::Family {
    struct Entry {
        bool isChild = false;
        std::string text;       // the child's identifier, or the event tag
        std::size_t event = 0;  // index + 1 in events; 0 for a child before any event
        bool repeated = false;  // a child named before in the same record
    };
    std::string husband, wife;
    std::vector<Entry> entries;
    // Kept between records, so that their texts keep their storage.
    std::vector<KelGedcomFields> events;
    std::size_t eventCount = 0;

    void reset() {
        husband.clear();
        wife.clear();
        entries.clear();
        eventCount = 0;
    }
    KelGedcomFields& addEvent() {
        if (eventCount == events.size()) events.emplace_back();
        return events[eventCount++];
    }
};

KelGedcomReader::KelGedcomReader(KelGedcomLineSource& input, KelGedcomHandler& handler)
    : m_handler(handler), m_input(input), m_family(std::make_unique<Family>()) {}

KelGedcomReader::~KelGedcomReader() = default;

bool KelGedcomReader::nextLine(int level) {
    for (;;) {
        if (m_linePending) {
            if (!m_input.next()) return false;
            // Past the lines of what was skipped.
            if (m_input.level() <= m_skipDepth) m_skipDepth = kNoSkip;
        } else {
            m_linePending = true;
        }
        const int d = m_input.level();
        if (d < level) {
            // Left for the caller that reads the shallower level.
            m_linePending = false;
            return false;
        }
        if (d == level) return true;
        // A line under one that was read, which no reader asked for.
        if (m_skipDepth == kNoSkip) skip();
    }
}

void KelGedcomReader::skip() {
    m_skipDepth = m_input.level();
    if (m_inHeader) return;
    m_handler.skipped(m_input.lineNumber(), m_input.level(), m_input.tag(), m_input.value(),
                      record());
}

bool KelGedcomReader::run(const std::string& path) {
    KelGedcomInvalidText invalid;
    invalid.current = &m_input.lineCounter();
    struct Counting {
        KelGedcomInvalidText* before;
        ~Counting() { t_invalidText = before; }
    } counting{t_invalidText};
    t_invalidText = &invalid;
    for (;;) {
        if (!nextLine(0)) {
            if (m_input.failed()) {
                KelMessenger::instance()->error("Cannot read the GEDCOM file " + path + ".");
                return false;
            }
            if (!m_trailer) m_handler.endedEarly(record());
            if (invalid.count > 0)
                m_handler.invalidText(invalid.count, invalid.lines, invalid.more);
            m_handler.end();
            return true;
        }
        if (m_handler.isCancelled()) return false;
        // Kept past the record for what the end of the file tells.
        std::string read(m_input.identifier());
        m_identifier.swap(read);
        const std::string& identifier = m_identifier;
        const std::string_view tag = m_input.tag();
        if (identifier.empty()) m_recordTag.assign(tag);
        if (tag == "INDI"sv) {
            readIndividual(identifier);
        } else if (tag == "FAM"sv) {
            readFamily(identifier);
        } else if (tag == "SUBM"sv) {
            readSubmitter();
            m_handler.submitter(identifier, m_fields[1]);
        } else if (tag == "HEAD"sv) {
            readHeader(path);
        } else if (tag == "NOTE"sv && !identifier.empty()) {
            readNoteRecord(identifier);
        } else if (tag == "TRLR"sv) {
            m_trailer = true;
        } else {
            // Skipped with its lines by the next nextLine (0).
            skip();
        }
    }
}

void KelGedcomReader::readHeader(const std::string& path) {
    for (auto& f : m_fields)
        f.clear();
    KelGedcomFields& fields = m_fields[1];
    // What the header holds besides is about the file, not its content.
    m_inHeader = true;
    while (nextLine(1)) {
        m_tag1 = m_input.tag();
        const std::string_view tag = m_input.tag();
        if (tag == "SOUR"sv)
            fields.setUtf8(KelGedcomFields::SOURCE, m_input.trimmedValue());
        else if (tag == "DEST"sv)
            fields.setUtf8(KelGedcomFields::DEST, m_input.trimmedValue());
        else if (tag == "DATE"sv)
            readDate(1);
        else if (tag == "GEDC"sv)
            fields.setUtf8(KelGedcomFields::GEDC, m_input.trimmedValue());
        else if (tag == "CHAR"sv)
            fields.setUtf8(KelGedcomFields::CHARSET, m_input.trimmedValue());
        else if (tag == "SUBM"sv)
            fields.setUtf8(KelGedcomFields::SUBMITTER, m_input.valueWord(), false);
    }
    m_inHeader = false;
    fields.set(KelGedcomFields::NAME, QyXml::utf8ToWide(path));
    m_handler.header(fields);
}

void KelGedcomReader::readIndividual(const std::string& identifier) {
    KelGedcomFields& fields = m_fields[1];
    fields.clear();
    m_individual = m_handler.newIndividual(identifier);
    while (nextLine(1)) {
        m_tag1 = m_input.tag();
        const std::string_view tag = m_input.tag();
        if (tag == "NOTE"sv) {
            readNote(1, fields);
        } else if (tag == "NAME"sv) {
            // The first name is the preferred one; later ones are other names.
            if (fields.get(KelGedcomFields::NAME).empty())
                readText(1, fields, KelGedcomFields::NAME);
            else
                skip();
        } else if (tag == "SEX"sv) {
            fields.setUtf8(KelGedcomFields::SEX, m_input.trimmedValue());
        } else if (tag == "TITL"sv) {
            readTitle();
        } else if (tag == "OCCU"sv) {
            KelGedcomFields text;
            readText(1, text, 0);
            if (m_individual) m_individual->property("occupation", text.get(0));
        } else if (tag == "ADOP"sv) {
            readAdoption(identifier);
        } else if (tag == "BIRT"sv || tag == "DEAT"sv) {
            readIndividualEvent();
        } else if (tag == "FAMC"sv) {
            const std::string family(m_input.valueWord());
            m_handler.childOf(identifier, family);
            while (nextLine(2)) {
                m_tag2 = m_input.tag();
                if (m_input.tag() == "PEDI"sv)
                    m_handler.pedigree(identifier, family, std::string(m_input.valueWord()));
                else
                    skip();
            }
        } else if (tag != "FAMS"sv) {
            // The FAM records name the spouses again.
            skip();
        }
    }
    if (m_individual) m_individual->fields(fields);
    m_individual = nullptr;
}

void KelGedcomReader::readIndividualEvent() {
    m_fields[2].clear();
    readEventDetails();
    if (m_individual) m_individual->event(m_tag1, m_fields[2]);
}

void KelGedcomReader::readTitle() {
    KelGedcomFields& fields = m_fields[2];
    fields.clear();
    fields.setUtf8(KelGedcomFields::NAME, m_input.value());
    readEventDetails(KelGedcomFields::NAME);
    // A title held to the end of the life.
    if (fields.get(KelGedcomFields::DATE2).empty()) fields.set(KelGedcomFields::DATE2, L"death");
    if (m_individual) m_individual->event("TITL", fields);
}

// The system's own export writes an event's TIME beside its DATE, not under it.
// continued: the field that CONC and CONT lines continue (the title), or 0.
void KelGedcomReader::readEventDetails(int continued) {
    KelGedcomFields& fields = m_fields[2];
    while (nextLine(2)) {
        m_tag2 = m_input.tag();
        const std::string_view tag = m_input.tag();
        if (tag == "DATE"sv) {
            readDate(2);
        } else if (tag == "TIME"sv) {
            fields.setUtf8(KelGedcomFields::TIME, m_input.trimmedValue());
        } else if (tag == "NOTE"sv) {
            readNote(2, fields);
        } else if (tag == "PLAC"sv) {
            readText(2, fields, KelGedcomFields::PLACE);
        } else if (continued && tag == "CONC"sv) {
            fields.appendUtf8(continued, m_input.value());
        } else if (continued && tag == "CONT"sv) {
            fields.appendUtf8(continued, "\n");
            fields.appendUtf8(continued, m_input.value());
        } else {
            skip();
        }
    }
}

void KelGedcomReader::readNote(int level, KelGedcomFields& fields) {
    const std::string_view value = m_input.trimmedValue();
    if (!isPointer(value)) {
        readText(level, fields, KelGedcomFields::NOTE, true);
        return;
    }
    // Given its text once the whole file is read.
    fields.appendUtf8(KelGedcomFields::NOTEREF, value);
    fields.appendUtf8(KelGedcomFields::NOTEREF, " ");
}

void KelGedcomReader::readNoteRecord(const std::string& identifier) {
    m_noteFields.clear();
    // "@@N5@@" is the text "@N5@": only the value as written tells them apart.
    const bool pointer = isPointer(m_input.trimmedValue());
    readText(0, m_noteFields, KelGedcomFields::NOTE);
    m_handler.noteRecord(identifier, m_noteFields.get(KelGedcomFields::NOTE), pointer);
    // A huge note does not keep its memory for the rest of the file.
    if (m_noteFields.get(KelGedcomFields::NOTE).capacity() > (1u << 20)) m_noteFields = {};
}

void KelGedcomReader::readAdoption(const std::string& identifier) {
    KelGedcomFields& fields = m_fields[2];
    fields.clear();
    // Reported at the end of the ADOP record, so that a DATE after the
    // FAMC line still belongs to the adoption.
    std::vector<std::pair<std::string, std::string>> links;
    while (nextLine(2)) {
        m_tag2 = m_input.tag();
        const std::string_view tag = m_input.tag();
        if (tag == "DATE"sv) {
            readDate(2);
        } else if (tag == "TIME"sv) {
            fields.setUtf8(KelGedcomFields::TIME, m_input.trimmedValue());
        } else if (tag == "FAMC"sv) {
            std::string family(m_input.valueWord());
            bool found = false;
            while (nextLine(3)) {
                m_tag3 = m_input.tag();
                const std::string_view tag = m_input.tag();
                if (!found && tag == "ADOP"sv) {
                    std::string adopter(m_input.valueWord());
                    for (char& c : adopter)
                        c = upperAscii(c);
                    links.emplace_back(std::move(family), std::move(adopter));
                    found = true;
                } else {
                    skip();
                }
            }
        } else {
            skip();
        }
    }
    for (const auto& [family, adopter] : links)
        m_handler.adoption(identifier, family, adopter, fields);
}

void KelGedcomReader::readFamily(const std::string& identifier) {
    Family& family = *m_family;
    family.reset();
    KelGedcomFields& notes = m_fields[1];
    notes.clear();
    while (nextLine(1)) {
        m_tag1 = m_input.tag();
        const std::string_view tag = m_input.tag();
        if (tag == "HUSB"sv) {
            family.husband = m_input.valueWord();
        } else if (tag == "WIFE"sv) {
            family.wife = m_input.valueWord();
        } else if (tag == "CHIL"sv) {
            family.entries.push_back({true, std::string(m_input.valueWord()), family.eventCount});
        } else if (tag == "MARR"sv || tag == "ENGA"sv) {
            m_fields[2].clear();
            readEventDetails();
            family.addEvent() = m_fields[2];
            family.entries.push_back({false, m_tag1, family.eventCount});
        } else if (tag == "NOTE"sv) {
            readNote(1, notes);
        } else {
            skip();
        }
    }
    // The notes of the family go with each of its events, before their own.
    if (notes.has(KelGedcomFields::NOTE) || notes.has(KelGedcomFields::NOTEREF)) {
        for (std::size_t i = 0; i < family.eventCount; ++i) {
            KelGedcomFields& event = family.events[i];
            for (int code : {KelGedcomFields::NOTE, KelGedcomFields::NOTEREF}) {
                if (!notes.has(code)) continue;
                std::wstring joined = notes.get(code);
                const std::wstring& own = event.get(code);
                if (code == KelGedcomFields::NOTE && !joined.empty() && !own.empty())
                    joined += L'\n';
                joined += own;
                event.set(code, joined);
            }
        }
    }
    // A child named twice is one child of the family.
    std::size_t children = 0;
    for (const Family::Entry& e : family.entries)
        children += e.isChild;
    if (children > 1 && children <= 16) {
        // A few children: compared with one another in place.
        for (std::size_t i = 1; i < family.entries.size(); ++i) {
            Family::Entry& e = family.entries[i];
            if (!e.isChild) continue;
            for (std::size_t k = 0; k < i && !e.repeated; ++k)
                e.repeated = family.entries[k].isChild && family.entries[k].text == e.text;
        }
    } else if (children > 16) {
        std::vector<std::pair<std::string_view, std::size_t>> named;
        for (std::size_t i = 0; i < family.entries.size(); ++i)
            if (family.entries[i].isChild) named.emplace_back(family.entries[i].text, i);
        std::sort(named.begin(), named.end());
        for (std::size_t i = 1; i < named.size(); ++i)
            if (named[i].first == named[i - 1].first)
                family.entries[named[i].second].repeated = true;
    }
    // Children and events get the family's final husband and wife, whatever
    // the order of the lines.
    m_persons.clear();
    if (!family.husband.empty()) m_persons.push_back(family.husband);
    if (!family.wife.empty()) m_persons.push_back(family.wife);
    for (const Family::Entry& e : family.entries)
        if (e.isChild && !e.text.empty()) m_persons.push_back(e.text);
    m_handler.familyPersons(m_persons);
    static const KelGedcomFields none;
    for (const Family::Entry& e : family.entries) {
        const KelGedcomFields& f = e.event ? family.events[e.event - 1] : none;
        if (e.isChild) {
            if (!e.repeated) m_handler.child(identifier, family.husband, family.wife, e.text, f);
        } else if (!family.husband.empty() && !family.wife.empty()) {
            m_handler.familyEvent(family.husband, family.wife, e.text, f);
        }
    }
    m_handler.familyEnd(identifier, family.husband, family.wife, children,
                        family.entries.size() - children, notes);
    // A huge family does not keep its memory for the rest of the file.
    if (family.entries.capacity() > 4096) {
        family.entries = {};
        m_persons = {};
    }
    if (family.events.size() > 64) family.events.resize(64);
}

void KelGedcomReader::readSubmitter() {
    KelGedcomFields& fields = m_fields[1];
    fields.clear();
    while (nextLine(1)) {
        m_tag1 = m_input.tag();
        const std::string_view tag = m_input.tag();
        if (tag == "NAME"sv)
            readText(1, fields, KelGedcomFields::NAME);
        else if (tag == "SEX"sv)
            fields.setUtf8(KelGedcomFields::SEX, m_input.trimmedValue());
        else if (tag == "NOTE"sv && !isPointer(m_input.trimmedValue()))
            readText(1, fields, KelGedcomFields::NOTE, true);
        else
            skip();
    }
}

void KelGedcomReader::readText(int level, KelGedcomFields& fields, int code, bool append) {
    // A NOTE after another goes on a line of its own.
    const bool joined = append && !fields.get(code).empty();
    const std::size_t start = joined ? fields.get(code).size() + 1 : 0;
    // A letter that a writer cut between the value and its first CONC reads
    // only when the bytes are joined: the value's bytes are kept for that.
    const std::string_view first = m_input.value();
    const std::size_t firstLine = m_input.lineNumber();
    const bool openTail = !first.empty() && static_cast<unsigned char>(first.back()) >= 0x80;
    // The value of an open tail is decoded again with its continuation.
    const std::size_t countedBefore = t_invalidText ? t_invalidText->count : 0;
    const std::size_t linesBefore = t_invalidText ? t_invalidText->lines.size() : 0;
    if (openTail) {
        m_text.clear();
        appendUndoubled(m_text, first);
    }
    if (joined) {
        fields.appendUtf8(code, "\n");
        fields.appendUtf8(code, m_input.value());
    } else {
        fields.setUtf8(code, m_input.value());
    }
    // Most values have no continuation and go straight into the field. The
    // lines of a continued one are joined as UTF-8 and decoded once: a note
    // of many lines grows a narrow text, not a wide one.
    bool continued = false;
    while (nextLine(level + 1)) {
        m_tag2 = m_input.tag();
        const std::string_view tag = m_input.tag();
        const bool conc = tag == "CONC"sv;
        if (conc || tag == "CONT"sv) {
            if (!continued) {
                continued = true;
                if (!openTail)
                    m_text = QyXml::wideToUtf8(std::wstring_view(fields.get(code)).substr(start));
                fields.truncate(code, start);
            }
            if (!conc) m_text += '\n';
            growLarge(m_text, m_input.value().size());
            appendUndoubled(m_text, m_input.value());
        } else {
            // Source citations and the like.
            skip();
        }
    }
    if (continued) {
        // The letters are told as those of the text's first line.
        if (t_invalidText) {
            t_invalidText->line = firstLine;
            if (openTail) {
                t_invalidText->count = countedBefore;
                t_invalidText->lines.resize(linesBefore);
            }
        }
        fields.appendUtf8(code, m_text, false);
        if (t_invalidText) t_invalidText->line = 0;
    }
    // A huge text does not keep its memory for the rest of the file.
    if (m_text.capacity() > (1u << 20)) m_text = std::string();
    // An empty note adds no line.
    if (joined && fields.get(code).size() == start) fields.truncate(code, start - 1);
}

namespace {
// Whether text begins with the upper-case prefix, in any case.
bool startsWith(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i)
        if (upperAscii(text[i]) != prefix[i]) return false;
    return true;
}

// Whether text begins with the upper-case word, in any case, followed by a
// blank or the end.
bool startsWithWord(std::string_view text, std::string_view word) {
    return startsWith(text, word) && (text.size() == word.size() || text[word.size()] == ' ');
}

// The first " AND" or " TO" (sep, upper case) that ends a word, in any case.
std::size_t findSeparator(std::string_view text, std::string_view sep) {
    for (std::size_t at = text.find(' '); at != std::string_view::npos; at = text.find(' ', at + 1))
        if (startsWithWord(text.substr(at), sep)) return at;
    return std::string_view::npos;
}

// Moves past the prefix and one blank after it.
std::string_view skipPast(std::string_view text, std::size_t count) {
    text.remove_prefix(std::min(count, text.size()));
    if (!text.empty() && text.front() == ' ') text.remove_prefix(1);
    return text;
}

struct CalendarEscape {
    std::string_view word;
    const wchar_t* calendar;  // null for the Gregorian calendar
};
constexpr CalendarEscape calendarEscapes[] = {
    {"GREGORIAN@", nullptr}, {"JULIAN@", L"julian"}, {"FRENCH R@", L"french"},
    {"HEBREW@", L"hebrew"},  {"ROMAN@", L"roman"},   {"UNKNOWN@", L"unknown"},
};

// Takes a calendar escape at the start of p into the calendar field.
std::string_view takeEscape(std::string_view p, KelGedcomFields& fields) {
    if (!startsWith(p, "@#D")) return p;
    p.remove_prefix(3);
    for (const CalendarEscape& e : calendarEscapes) {
        if (startsWith(p, e.word)) {
            if (e.calendar) fields.set(KelGedcomFields::CALENDAR, e.calendar);
            return skipPast(p, e.word.size());
        }
    }
    return p;
}

// Whether both texts begin with calendar escapes, of different calendars.
bool otherCalendars(std::string_view a, std::string_view b) {
    const auto escape = [](std::string_view p) -> const CalendarEscape* {
        if (!startsWith(p, "@#D")) return nullptr;
        for (const CalendarEscape& e : calendarEscapes)
            if (startsWith(p.substr(3), e.word)) return &e;
        return nullptr;
    };
    const CalendarEscape* first = escape(a);
    const CalendarEscape* second = escape(b);
    return first && second && first != second;
}
}  // namespace

void KelGedcomReader::readDate(int level) {
    KelGedcomFields& fields = m_fields[level];
    // The escape stands before each date, after a qualifier or range word
    // (GEDCOM's own form), or before the whole value (as older exports wrote
    // it). Keywords and months are read in any case.
    fields.setDateSource(m_input.trimmedValue(), m_input.lineNumber());
    std::string_view p = takeEscape(m_input.trimmedValue(), fields);
    // Most dates begin with the day or the year: no keyword to look for.
    const bool word = !p.empty() && upperAscii(p[0]) >= 'A' && upperAscii(p[0]) <= 'Z';
    // An interpreted date: the date, without the phrase it was read from.
    bool interpreted = false;
    if (word && startsWithWord(p, "INT")) {
        p = takeEscape(skipPast(p, 3), fields);
        interpreted = true;
    }
    // A qualifier also as other programs spell it out ("Abt.", "before").
    bool qualified = false;
    for (std::string_view qualifier : {"ABT"sv, "CAL"sv, "EST"sv, "BEF"sv, "AFT"sv}) {
        if (!word) break;
        if (!startsWith(p, qualifier)) continue;
        std::size_t end = qualifier.size();
        while (end < p.size() && p[end] != ' ' &&
               (p[end] == '.' || (upperAscii(p[end]) >= 'A' && upperAscii(p[end]) <= 'Z')))
            ++end;
        if (end < p.size() && p[end] != ' ') continue;
        fields.setUtf8(KelGedcomFields::QUALIFIER, qualifier);
        p = takeEscape(skipPast(p, end), fields);
        qualified = true;
        break;
    }
    std::string_view first = p, second;
    bool range = false;
    // A qualifier before a range or its end ("BEF FROM 1850") is no date.
    if (qualified &&
        (startsWithWord(p, "BET") || startsWithWord(p, "FROM") || startsWithWord(p, "TO")))
        return;
    if (startsWithWord(p, "BET")) {
        p = p.substr(std::min<std::size_t>(4, p.size()));
        const std::size_t sep = findSeparator(p, " AND");
        // Half a range is no date.
        if (sep == std::string_view::npos) return;
        first = p.substr(0, sep);
        second = p.substr(std::min(sep + 5, p.size()));
        range = true;
    } else if (startsWithWord(p, "FROM")) {
        p = p.substr(std::min<std::size_t>(5, p.size()));
        const std::size_t sep = findSeparator(p, " TO");
        if (sep == std::string_view::npos) {
            fields.set(KelGedcomFields::QUALIFIER, L"FROM");
            first = p;
        } else {
            // A period, told apart from BET's uncertain date by its qualifier.
            fields.set(KelGedcomFields::QUALIFIER, L"FROM");
            first = p.substr(0, sep);
            second = p.substr(std::min(sep + 4, p.size()));
            range = true;
        }
    } else if (startsWithWord(p, "TO")) {
        first = p.substr(std::min<std::size_t>(3, p.size()));
        fields.set(KelGedcomFields::QUALIFIER, L"TO");
    }
    // The field holds one calendar: a second date in another keeps its
    // escape, so it reads as no date rather than as a day of the first's.
    const bool mixed = range && otherCalendars(first, second);
    first = takeEscape(first, fields);
    if (range && !mixed) second = takeEscape(second, fields);
    if (interpreted) {
        first = first.substr(0, std::min(first.find('('), first.size()));
        while (!first.empty() && first.back() == ' ')
            first.remove_suffix(1);
    }
    fields.setUtf8(KelGedcomFields::DATE, first);
    // Taken before the TIME lines replace the line.
    if (range) fields.setUtf8(KelGedcomFields::DATE2, second);
    while (nextLine(level + 1)) {
        m_tag3 = m_input.tag();
        const std::string_view tag = m_input.tag();
        if (tag == "TIME"sv)
            fields.setUtf8(KelGedcomFields::TIME, m_input.trimmedValue());
        else
            skip();
    }
}

// ---- entry ----

namespace {
// 1 little-endian, -1 big-endian UTF-16, 0 neither: by the byte-order mark,
// or by a level digit beside a zero byte.
int utf16Order(unsigned char a, unsigned char b) {
    if (a == 0xFF && b == 0xFE) return 1;
    if (a == 0xFE && b == 0xFF) return -1;
    if (a >= '0' && a <= '9' && b == 0) return 1;
    if (a == 0 && b >= '0' && b <= '9') return -1;
    return 0;
}

bool readAll(int fd, std::vector<char>& out) {
    char chunk[1 << 16];
    for (;;) {
        const ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n > 0) {
            out.insert(out.end(), chunk, chunk + n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        return n == 0;
    }
}

// UTF-16 to UTF-8, without the byte-order mark; a lone surrogate or an odd
// last byte becomes U+FFFD.
std::vector<char> decodeUtf16(const std::vector<char>& bytes, bool little) {
    std::vector<char> out;
    out.reserve(bytes.size() / 2 + 16);
    auto unit = [&](std::size_t i) -> char32_t {
        const auto a = static_cast<unsigned char>(bytes[i]);
        const auto b = static_cast<unsigned char>(bytes[i + 1]);
        return little ? (a | (b << 8)) : ((a << 8) | b);
    };
    std::size_t i = 0;
    if (bytes.size() >= 2 && unit(0) == 0xFEFF) i = 2;
    for (; i + 1 < bytes.size(); i += 2) {
        char32_t c = unit(i);
        if (c >= 0xD800 && c < 0xDC00 && i + 3 < bytes.size()) {
            const char32_t d = unit(i + 2);
            if (d >= 0xDC00 && d < 0xE000) {
                c = 0x10000 + ((c - 0xD800) << 10) + (d - 0xDC00);
                i += 2;
            } else {
                c = 0xFFFD;
            }
        } else if (c >= 0xD800 && c < 0xE000) {
            c = 0xFFFD;
        }
        kelPutUtf8(out, c);
    }
    if (i < bytes.size()) kelPutUtf8(out, 0xFFFD);
    return out;
}
}  // namespace

namespace {
// Refuses a file that holds no GEDCOM: an empty one, or one whose first line
// is not a record (another program's file, binary data).
bool checkHead(const KelGedcomHead& head, const std::string& path) {
    if (head.empty) {
        KelMessenger::instance()->error("The GEDCOM file " + path + " is empty.");
        return false;
    }
    if (!head.record) {
        KelMessenger::instance()->error("The file " + path +
                                        " is not a GEDCOM file: it does not begin with a record.");
        return false;
    }
    return true;
}

// The first bytes of the file, enough for the header of any file.
std::string readHead(int fd) {
    std::string head(1 << 16, '\0');
    std::size_t got = 0;
    while (got < head.size()) {
        const ssize_t n = ::pread(fd, head.data() + got, head.size() - got, got);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        got += static_cast<std::size_t>(n);
    }
    head.resize(got);
    return head;
}

// Whether the file is UTF-8, read in pieces beside the line reader: it is
// unless it has bytes that are no part of a UTF-8 letter and no letter of
// more than one byte (a few bad bytes in UTF-8 text stay replacement
// characters). A read error counts as UTF-8: the reading itself reports it.
bool fileIsUtf8(int fd) {
    KelUtf8Scan scan;
    std::vector<char> chunk(1 << 20);
    std::size_t carry = 0;  // the start of a letter cut by the end of the piece
    off_t at = 0;
    for (;;) {
        const ssize_t n = ::pread(fd, chunk.data() + carry, chunk.size() - carry, at);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return true;
        if (n == 0) break;
        at += n;
        const std::size_t size = carry + static_cast<std::size_t>(n);
        std::size_t end = size;
        // A lead byte within the last three whose letter goes on past the piece.
        for (std::size_t k = size; k > 0 && size - k < 4; --k) {
            const auto c = static_cast<unsigned char>(chunk[k - 1]);
            if ((c & 0xC0) == 0x80) continue;
            const std::size_t len = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
            if (k - 1 + len > size) end = k - 1;
            break;
        }
        kelScanUtf8(std::string_view(chunk.data(), end), scan);
        if (scan.wide) return true;
        carry = size - end;
        std::memmove(chunk.data(), chunk.data() + end, carry);
    }
    kelScanUtf8(std::string_view(chunk.data(), carry), scan);
    return scan.wide || !scan.invalid;
}

// What the reading of the characters tells the handler before the lines.
struct CharsetNotice {
    std::string unknown;  // a CHAR value the reader does not know
    const char* readAs = "UTF-8";
    KelUndefinedBytes undefined;
};

// An ANSEL, ANSI or IBMPC file in UTF-8; one that another program saved as UTF-8
// without changing its header stays as it is.
std::vector<char> toUtf8(const std::vector<char>& bytes, KelGedcomCharset charset,
                         CharsetNotice& notice) {
    const std::string_view text(bytes.data(), bytes.size());
    if (text.substr(0, 3) == "\xEF\xBB\xBF" || kelLooksLikeUtf8(text)) return bytes;
    switch (charset) {
        case KelGedcomCharset::ANSEL:
            return kelAnselToUtf8(text, &notice.undefined);
        case KelGedcomCharset::IBMPC:
            return kelCp437ToUtf8(text);
        default:
            return kelWindows1252ToUtf8(text);
    }
}

bool readLines(KelGedcomLineSource& input, const std::string& path, KelGedcomHandler& handler,
               const CharsetNotice& notice = CharsetNotice()) {
    handler.begin();
    if (!notice.unknown.empty()) handler.charsetNotKnown(notice.unknown, notice.readAs);
    if (notice.undefined.count > 0) handler.undefinedBytes(notice.undefined);
    KelGedcomReader reader(input, handler);
    return reader.run(path);
}
}  // namespace

bool readGedcom(const std::string& path, KelGedcomHandler* handler) {
    QyTraceScope trace("readGedcom", __FILE__, __LINE__, QyLevel::INTERNAL0);
    if (!handler) return false;
    // Non-blocking, so that a named pipe cannot hang the open before the
    // check for a regular file refuses it.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    struct stat st;
    std::string why;
    if (fd < 0 || ::fstat(fd, &st) != 0)
        why = std::strerror(errno);
    else if (!S_ISREG(st.st_mode))
        why = "not a regular file";
    if (!why.empty()) {
        if (fd >= 0) ::close(fd);
        KelMessenger::instance()->error("Cannot open the GEDCOM file " + path + ": " + why + ".");
        return false;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
    // The file is closed also when a handler throws.
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    const std::string head = readHead(fd);
    // GEDCOM 5.5's "UNICODE" files are UTF-16: read whole and decoded.
    const int utf16 = head.size() >= 2 ? utf16Order(static_cast<unsigned char>(head[0]),
                                                    static_cast<unsigned char>(head[1]))
                                       : 0;
    if (utf16 != 0) {
        std::vector<char> bytes;
        if (!readAll(fd, bytes)) {
            KelMessenger::instance()->error("Cannot read the GEDCOM file " + path + ".");
            return false;
        }
        std::vector<char> text = decodeUtf16(bytes, utf16 > 0);
        if (!checkHead(kelProbeGedcomHead(std::string_view(text.data(), text.size())), path))
            return false;
        KelGedcomLineSource input(std::move(text));
        return readLines(input, path, *handler);
    }
    const KelGedcomHead probe = kelProbeGedcomHead(head);
    if (!checkHead(probe, path)) return false;
    CharsetNotice notice;
    if (!probe.declared.empty() && !kelKnownGedcomCharset(probe.declared))
        notice.unknown = probe.declared;
    if (probe.charset != KelGedcomCharset::UTF8) {
        std::vector<char> bytes;
        if (!readAll(fd, bytes)) {
            KelMessenger::instance()->error("Cannot read the GEDCOM file " + path + ".");
            return false;
        }
        KelGedcomLineSource input(toUtf8(bytes, probe.charset, notice));
        return readLines(input, path, *handler, notice);
    }
    // ASCII or no CHAR line: other programs write such files in
    // Windows-1252, which UTF-8 would turn into replacement characters.
    if (!probe.utf8Declared && !fileIsUtf8(fd)) {
        std::vector<char> bytes;
        if (!readAll(fd, bytes)) {
            KelMessenger::instance()->error("Cannot read the GEDCOM file " + path + ".");
            return false;
        }
        *QYIO::log() << QyDateTime(false) << ": The GEDCOM file " << path << " declares "
                     << (probe.declared.empty() ? std::string("no character set")
                                                : "the character set " + probe.declared)
                     << " and is not UTF-8: it is read as Windows-1252." << endl;
        KelGedcomLineSource input(
            kelWindows1252ToUtf8(std::string_view(bytes.data(), bytes.size())));
        notice.readAs = "Windows-1252";
        return readLines(input, path, *handler, notice);
    }
    KelGedcomLineSource input(fd, static_cast<std::size_t>(st.st_size));
    return readLines(input, path, *handler, notice);
}
