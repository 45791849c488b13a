/*
 * Writes a GEDCOM file through a memory buffer that goes to the output file in blocks, and close()
 * either commits that file or discards it. Persons are written as they come, while couples and
 * children are collected in arrays whose entries are linked by index. writeFamilies() turns those
 * into FAM records, numbered from one by their place in m_families. A person's family links are
 * read from the same arrays, so couples and children have to be added before the person's links
 * are written. writeFamilies() belongs after the last person, since it points only to persons
 * already marked as written.
 */
#include "kel/io/gedwrite.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstring>

#include "qycore/qyio.h"
#include "qycore/qyxml.h"

// Codes 1 to 3 turn back into the same words in pedigreeText(). Any other text, the empty one
// included, gives 0, which is written as "birth".
int pedigreeCode(const std::string& subClass) {
    if (subClass == "adopted") return 1;
    if (subClass == "foster") return 2;
    if (subClass == "sealing") return 3;
    return 0;
}

namespace {

std::string_view pedigreeWord(int code) {
    switch (code) {
        case 1:
            return "adopted";
        case 2:
            return "foster";
        case 3:
            return "sealing";
        default:
            // GEDCOM's word for a child by birth.
            return "birth";
    }
}

// The word under the FAMC of an ADOP event that tells which parent adopted. Any code but 1 and 2
// counts as both.
std::string_view adopterWord(int code) {
    switch (code) {
        case 1:
            return "HUSB";
        case 2:
            return "WIFE";
        default:
            return "BOTH";
    }
}

}  // namespace

std::string pedigreeText(int code) {
    return std::string(pedigreeWord(code));
}

std::string adopterTag(int code) {
    return std::string(adopterWord(code));
}

namespace {

std::string number(std::uint32_t n) {
    // The largest value, 4294967295, takes ten digits and the closing zero, so 16 bytes are
    // enough.
    char text[16];
    std::snprintf(text, sizeof text, "%u", n);
    return text;
}

// The cast comes first because wchar_t can be signed: a negative value becomes a very large one
// and fails the range test.
bool isScalar(wchar_t w) {
    const auto c = static_cast<char32_t>(w);
    return c <= 0x10FFFF && (c < 0xD800 || c > 0xDFFF);
}

// One character in UTF-8; U+FFFD for what is no character.
char* putUtf8(char* out, wchar_t w) {
    // Writes up to four bytes without a check, so the caller reserves four for each character.
    // U+00E9 gives C3 A9: 0xE9 >> 6 is 3, and its low six bits are 0x29.
    char32_t c = static_cast<char32_t>(w);
    if (!isScalar(w)) c = 0xFFFD;
    if (c < 0x80) {
        *out++ = static_cast<char>(c);
    } else if (c < 0x800) {
        *out++ = static_cast<char>(0xC0 | (c >> 6));
        *out++ = static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        *out++ = static_cast<char>(0xE0 | (c >> 12));
        *out++ = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        *out++ = static_cast<char>(0x80 | (c & 0x3F));
    } else {
        *out++ = static_cast<char>(0xF0 | (c >> 18));
        *out++ = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        *out++ = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        *out++ = static_cast<char>(0x80 | (c & 0x3F));
    }
    return out;
}

bool isContinuation(char c) {
    return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

// A cut of s at c that splits no UTF-8 sequence and no "@@", and that
// leaves no blank at either side when one can be found close by: other
// programs drop such blanks when they join CONC lines.
std::size_t cutAt(const std::string& s, std::size_t c) {
    // Tells whether a cut before s[k] is allowed. The end of the text is, the start is not, as a
    // cut there would take nothing.
    auto valid = [&](std::size_t k) {
        if (k == 0 || k >= s.size()) return k == s.size();
        if (isContinuation(s[k])) return false;
        std::size_t run = 0;
        // An odd run of "@" before the cut means that it falls inside a pair. In "a@@b" a cut at 2
        // has one before it and is refused, one at 3 has two and is allowed.
        while (run < k && s[k - 1 - run] == '@')
            ++run;
        return run % 2 == 0;
    };
    std::size_t hard = c;
    // Stops at 1 even when that is no valid cut, so that the caller's loop moves on with each
    // piece.
    while (hard > 1 && !valid(hard))
        --hard;
    // Tries 32 places at most, from the hard cut backwards. A text with blanks at all of them is
    // cut at the hard place.
    for (std::size_t k = hard; k > 1 && hard - k < 32; --k)
        if (valid(k) && s[k - 1] != ' ' && s[k] != ' ') return k;
    return hard;
}

}  // namespace

KelGedcomWriter::KelGedcomWriter(const std::string& path) : m_path(path), m_file(path) {
    if (!m_file.isOpen()) {
        fail("cannot create a file beside " + path);
        return;
    }
    // Lines are added until the flush mark is passed, and the 4096 bytes beyond it take the line
    // that passes it, so that most lines need no growth.
    m_buffer.resize(kFlushAt + 4096);
}

KelGedcomWriter::~KelGedcomWriter() = default;

// Only the first failure is kept, since later ones tend to follow from it. The file's own error
// text is added when it has an error code.
void KelGedcomWriter::fail(const std::string& what) {
    if (m_failed) return;
    m_failed = true;
    m_error = what + (m_file.errorCode() ? ": " + m_file.error() : std::string());
}

char* KelGedcomWriter::moreRoom(std::size_t n) {
    // Outside a capture this empties the buffer, so the new bytes start at its front. Either step
    // can make pointers from an earlier call useless, so a line reserves all its room at once.
    flush();
    // While capturing, the buffer only grows: by half again at least.
    if (m_used + n > m_buffer.size())
        m_buffer.resize(m_capturing ? std::max(m_used + n, m_buffer.size() * 3 / 2) : m_used + n);
    return m_buffer.data() + m_used;
}

// After a failure the bytes are dropped but m_used still returns to zero, so callers can go on
// writing without checks and the buffer does not grow. In a capture nothing may leave the buffer,
// which is then the result.
void KelGedcomWriter::flush() {
    if (m_capturing) return;
    if (!m_failed && !m_file.write(m_buffer.data(), m_used)) fail("cannot write " + m_path);
    m_used = 0;
}

// A second call returns the first one's result and adds no second trailer. The trailer has to go
// through flush() before the commit, or the end of the file would be lost.
bool KelGedcomWriter::close() {
    if (m_closed) return !m_failed;
    m_closed = true;
    put("0 TRLR");
    flush();
    // One failed write anywhere before is enough to prevent the commit, so a partial file never
    // takes the place of the one at the path.
    if (!m_failed && !m_file.commit()) fail("cannot replace " + m_path);
    if (m_failed) {
        m_file.discard();
        return false;
    }
    return true;
}

void KelGedcomWriter::writeLine(int level, std::string_view head, std::wstring_view value,
                                bool text) {
    // Most values are short plain text: one line, encoded straight into
    // the buffer and kept when it turns out plain and short enough. An "@"
    // is plain where it is not doubled.
    if (level >= 0 && level <= 9 && value.size() < maxLine && head.size() < maxLine) {
        // Room for the worst case: digit, blank, tag, blank, four bytes a character and the line
        // end. NAME with five characters reserves 2 + 4 + 1 + 20 + 2 = 29 bytes.
        char* const start = room(2 + head.size() + 1 + 4 * value.size() + 2);
        char* p = start;
        *p++ = static_cast<char>('0' + level);
        *p++ = ' ';
        std::memcpy(p, head.data(), head.size());
        p += head.size();
        bool plain = true;
        if (!value.empty()) {
            *p++ = ' ';
            for (wchar_t c : value) {
                // m_used has not moved yet, so the bytes copied so far count for nothing and the
                // general way below writes over them. A tab also ends up there, where it is kept.
                if (c < 0x20 || (c == L'@' && text)) {
                    plain = false;
                    break;
                }
                if (c < 0x80)
                    *p++ = static_cast<char>(c);
                else
                    p = putUtf8(p, c);
            }
        }
        // The limit counts bytes with the line end, which are known only now: a value with few
        // characters can still be too long in UTF-8.
        if (plain && static_cast<std::size_t>(p - start) + 2 <= maxLine) {
            *p++ = '\r';
            *p++ = '\n';
            m_used += static_cast<std::size_t>(p - start);
            if (m_used >= kFlushAt) flush();
            return;
        }
    }
    // From here on any level, length and content is handled: first the value is split at its line
    // breaks, then each part is cut into pieces that fit.
    std::string prefix = number(static_cast<std::uint32_t>(level)) + " ";
    prefix += head;
    // Line breaks of the value: CR LF, CR or LF.
    std::vector<std::wstring> parts(1);
    for (std::size_t i = 0; i < value.size(); ++i) {
        const wchar_t c = value[i];
        if (c == L'\r' || c == L'\n') {
            // CR LF is one break. Without this skip it would give an empty line between the two
            // parts.
            if (c == L'\r' && i + 1 < value.size() && value[i + 1] == L'\n') ++i;
            parts.emplace_back();
        } else if (c >= 0x20 || c == L'\t') {
            // Other control characters have no place in a GEDCOM line.
            parts.back() += c;
        }
    }
    // Both kinds of line go one level below the first line, not below each other. A level 1 NOTE
    // of "a", an empty line and "b" becomes "1 NOTE a", "2 CONT", "2 CONT b".
    const std::string cont = number(static_cast<std::uint32_t>(level + 1)) + " CONT";
    const std::string conc = number(static_cast<std::uint32_t>(level + 1)) + " CONC";
    for (std::size_t p = 0; p < parts.size(); ++p) {
        std::string s = QyXml::wideToUtf8(parts[p]);
        // Doubling comes before the cutting, so that the added characters count toward the line
        // length and cutAt() can keep the pairs whole.
        if (text && s.find('@') != std::string::npos) {
            std::string doubled;
            doubled.reserve(s.size() + 8);
            for (char c : s) {
                doubled += c;
                if (c == '@') doubled += '@';
            }
            s.swap(doubled);
        }
        const std::string& lead = p == 0 ? prefix : cont;
        std::size_t pos = 0;
        bool first = true;
        // Runs once even for an empty part, which must leave its line to keep the blank line of
        // the text. The first piece gets the tag or CONT, the later ones CONC.
        do {
            const std::string& h = first ? lead : conc;
            // What the line end, the head and the blank after it leave for the value. The name
            // hides the method room() within this loop.
            const std::size_t room = maxLine - 2 - h.size() - 1;
            std::size_t take = s.size() - pos;
            if (take > room) {
                // One byte more than fits, because cutAt() looks at the character after the cut as
                // well as the one before it.
                const std::string rest = s.substr(pos, room + 1);
                take = cutAt(rest, room);
            }
            // An empty part is written without a blank after its tag.
            if (take == 0 && pos == s.size())
                put(h);
            else
                put(h + " " + s.substr(pos, take));
            pos += take;
            first = false;
        } while (pos < s.size());
    }
}

std::string KelGedcomWriter::lineBytes(int level, std::string_view head, const std::wstring& value,
                                       bool text) {
    // The lines go to a buffer of their own that is never flushed; the
    // writer's own comes back whatever happens.
    struct Capture {
        // Restoring in a destructor covers an exception while the line is built, which would
        // otherwise leave the writer in capture mode with its pending bytes lost.
        KelGedcomWriter& w;
        std::vector<char> saved;
        std::size_t used;
        Capture(KelGedcomWriter& w, std::size_t size) : w(w), saved(size), used(w.m_used) {
            saved.swap(w.m_buffer);
            w.m_used = 0;
            w.m_capturing = true;
        }
        ~Capture() {
            saved.swap(w.m_buffer);
            w.m_used = used;
            w.m_capturing = false;
        }
    } capture(*this, 64 + 4 * value.size());
    writeLine(level, head, value, text);
    // The string is built before the destructor of capture runs, so it copies the captured bytes
    // and not those of the restored buffer.
    return std::string(m_buffer.data(), m_used);
}

void KelGedcomWriter::writeLine(int level, std::string_view head, std::string_view value,
                                bool text) {
    // Copied while checked; kept when plain.
    if (level >= 0 && level <= 9 &&
        2 + head.size() + (value.empty() ? 0 : 1 + value.size()) + 2 <= maxLine) {
        // UTF-8 is copied byte for byte, so the length was known before the copy and needs no
        // second test after it, unlike in the wide form.
        char* const start = room(2 + head.size() + 1 + value.size() + 2);
        char* p = start;
        *p++ = static_cast<char>('0' + level);
        *p++ = ' ';
        p = copyShort(p, head);
        bool plain = true;
        if (!value.empty()) {
            *p++ = ' ';
            for (char c : value) {
                // Without the cast the bytes of non-ASCII characters would be negative where char
                // is signed, and would pass for control characters.
                if (static_cast<unsigned char>(c) < 0x20 || (c == '@' && text)) {
                    plain = false;
                    break;
                }
                *p++ = c;
            }
        }
        if (plain) {
            *p++ = '\r';
            *p++ = '\n';
            m_used += static_cast<std::size_t>(p - start);
            if (m_used >= kFlushAt) flush();
            return;
        }
    }
    // Line breaks, doubled "@" and long values are left to the wide form, which starts the line
    // anew, as m_used was not moved.
    writeLine(level, head, QyXml::utf8ToWide(value), text);
}

void KelGedcomWriter::writeHeader(const std::wstring& date, const std::wstring& time,
                                  const std::wstring& source, const std::wstring& submitter) {
    put("0 HEAD");
    writeLine(1, "SOUR", source, false);
    put("2 VERS 1.3");
    put("2 NAME ZO-RAK Razezira 1.0.5.0");
    put("2 CORP Tarnel Software");
    put("1 DEST ANY");
    if (!date.empty()) {
        writeLine(1, "DATE", date, false);
        // TIME stands under DATE, so a time without a date is left out.
        if (!time.empty()) writeLine(2, "TIME", time, false);
    }
    // GEDCOM 5.5 wants a submitter: without an author its name stays empty.
    put("1 SUBM @X1@");
    put("1 GEDC");
    put("2 VERS 5.5");
    put("2 FORM LINEAGE-LINKED");
    put("1 CHAR UTF-8");
    // The record that the SUBM pointer of the header names, so the two identifiers must stay the
    // same.
    put("0 @X1@ SUBM");
    writeLine(1, "NAME", submitter);
}

// The mark set here lets writeFamilies() point to the person, so a person without this call is
// left out of the HUSB, WIFE and CHIL lines. Id 130 sets bit 2 of word 2, since 130 = 2 * 64 + 2.
void KelGedcomWriter::writeIndividual(std::uint32_t id, std::wstring_view name,
                                      const std::wstring& sex) {
    // The ids of the array have their mark in a bit set: the families look
    // them up in no particular order.
    if (id < m_direct.size())
        m_writtenBits[id >> 6] |= std::uint64_t(1) << (id & 63);
    else
        addPerson(id).written = true;
    putPointer("0 ", 'I', id, " INDI");
    if (!name.empty()) writeLine(1, "NAME", name);
    // The usual one-letter sexes as writeLine() writes them.
    if (sex.size() == 1 && sex[0] > L' ' && sex[0] < 0x7F && sex[0] != L'@') {
        // Six bytes of "1 SEX ", the letter and the line end make nine.
        char* p = room(9);
        std::memcpy(p, "1 SEX ", 6);
        p[6] = static_cast<char>(sex[0]);
        p[7] = '\r';
        p[8] = '\n';
        m_used += 9;
        if (m_used >= kFlushAt) flush();
        return;
    }
    // Longer texts and the characters excluded above come here. An empty sex gives a bare "1 SEX"
    // line.
    writeLine(1, "SEX", sex, false);
}

void KelGedcomWriter::writeOccupation(std::uint32_t, const std::wstring& text) {
    writeLine(1, "OCCU", text);
}

void KelGedcomWriter::writeOccupation(std::uint32_t id, std::string_view text) {
    // ASCII reads the same in either form; other text is decoded as before.
    if (std::all_of(text.begin(), text.end(),
                    [](char c) { return static_cast<unsigned char>(c) < 0x80; }))
        writeLine(1, "OCCU", text);
    else
        writeOccupation(id, QyXml::utf8ToWide(text));
}

void KelGedcomWriter::writeBirth(std::uint32_t id, std::string_view date, std::string_view time,
                                 const std::wstring& place) {
    writeEvent(id, "BIRT", date, time, place);
}

void KelGedcomWriter::writeDeath(std::uint32_t id, std::string_view date, std::string_view time,
                                 const std::wstring& place) {
    writeEvent(id, "DEAT", date, time, place);
}

// Without a date the line reads "1 BIRT Y", GEDCOM's way to say that the event took place though
// its date is not known. A place can still follow it.
void KelGedcomWriter::writeEvent(std::uint32_t, std::string_view tag, std::string_view date,
                                 std::string_view time, const std::wstring& place) {
    append("1 ");
    append(tag);
    put(date.empty() ? " Y" : "");
    writeDate(date, time);
    writePlace(place);
}

// placeLines goes into the file as it is, so it must consist of whole lines with their levels and
// line ends, as lineBytes() returns them. A caller can thus encode a place once and use it for
// many events.
void KelGedcomWriter::writeEventLines(std::string_view tag, std::string_view date,
                                      std::string_view time, std::string_view placeLines) {
    append("1 ");
    append(tag);
    put(date.empty() ? " Y" : "");
    writeDate(date, time);
    if (!placeLines.empty()) {
        append(placeLines);
        if (m_used >= kFlushAt) flush();
    }
}

void KelGedcomWriter::writeTitle(std::uint32_t, std::wstring_view title, std::string_view date,
                                 std::string_view time, std::string_view placeLines) {
    writeLine(1, "TITL", title);
    writeDate(date, time);
    if (!placeLines.empty()) {
        append(placeLines);
        if (m_used >= kFlushAt) flush();
    }
}

// A time without a date is dropped, as it would have no line to stand under.
void KelGedcomWriter::writeDate(std::string_view date, std::string_view time, int level) {
    if (date.empty()) return;
    writeLine(level, "DATE", date, false);
    // Under the DATE, where GEDCOM readers look for a time.
    if (!time.empty()) writeLine(level + 1, "TIME", time, false);
}

void KelGedcomWriter::writePlace(const std::wstring& place) {
    if (!place.empty()) writeLine(2, "PLAC", place);
}

namespace {

// The highest bits of the 64-bit product give the slot. For 1024 slots the shift is 54, which
// leaves ten bits, 0 to 1023.
std::size_t slotOf(std::uint32_t id, int shift) {
    return static_cast<std::size_t>((id * 0x9E3779B97F4A7C15ull) >> shift);
}

}  // namespace

void KelGedcomWriter::expectIndividuals(std::size_t count, std::uint32_t largest) {
    // Has an effect only before the first person. Persons already in the hash table would be
    // hidden by the array, because findPerson() looks there first.
    if (!m_persons.empty() || !m_direct.empty()) return;
    // The array is used when the ids are dense enough. For 1000 persons the limit is 3024: a
    // largest id of 3000 gets the array, one of 3100 leaves all to the hash table.
    if (largest <= 2 * count + 1024) {
        m_direct.resize(static_cast<std::size_t>(largest) + 1);
        m_writtenBits.assign(m_direct.size() / 64 + 1, 0);
    }
    // Guesses that save regrowth and set no limit, as the arrays grow when there is more.
    m_childLinks.reserve(count);
    m_familyChildren.reserve(count);
    m_spouseLinks.reserve(count);
    m_families.reserve(count / 2);
}

// A slot of the array that was never added to reads as a person in no
// family and without a record, as an absent one does.
const KelGedcomWriter::Person* KelGedcomWriter::findPerson(std::uint32_t id) const {
    if (id < m_direct.size()) return &m_direct[id];
    if (m_personSlots.empty()) return nullptr;
    const std::size_t mask = m_personSlots.size() - 1;
    // Goes on from slot to slot until the id or an empty slot turns up. addPerson() keeps half the
    // slots empty, so the loop ends for an absent id too.
    for (std::size_t i = slotOf(id, m_slotShift);; i = (i + 1) & mask) {
        const auto& [key, index] = m_personSlots[i];
        // The index, not the key, marks an empty slot, since 0 can be an id. Indices are therefore
        // stored one higher than they are.
        if (index == 0) return nullptr;
        if (key == id) return &m_persons[index - 1];
    }
}

KelGedcomWriter::Person* KelGedcomWriter::findPerson(std::uint32_t id) {
    return const_cast<Person*>(static_cast<const KelGedcomWriter*>(this)->findPerson(id));
}

KelGedcomWriter::Person& KelGedcomWriter::addPerson(std::uint32_t id) {
    if (id < m_direct.size()) return m_direct[id];
    if (Person* person = findPerson(id)) return *person;
    // At most half full.
    if (2 * (m_persons.size() + 1) > m_personSlots.size()) {
        // The size stays a power of two, which the mask and the shift rely on. With 1024 slots the
        // 513th person doubles them, as 2 * 513 is more than 1024.
        std::size_t size = m_personSlots.empty() ? 1024 : 2 * m_personSlots.size();
        int bits = 0;
        while ((std::size_t(1) << bits) < size)
            ++bits;
        QyLargeVector<std::pair<std::uint32_t, std::uint32_t>> old(size);
        // After the swap old holds the former slots and the member the new empty ones.
        old.swap(m_personSlots);
        m_slotShift = 64 - bits;
        const std::size_t mask = size - 1;
        // Each entry gets a new slot because the shift has changed. The persons themselves stay
        // where they are, only their indices are filed again.
        for (const auto& [key, index] : old) {
            if (index == 0) continue;
            std::size_t i = slotOf(key, m_slotShift);
            while (m_personSlots[i].second != 0)
                i = (i + 1) & mask;
            m_personSlots[i] = {key, index};
        }
    }
    const std::size_t mask = m_personSlots.size() - 1;
    std::size_t i = slotOf(id, m_slotShift);
    while (m_personSlots[i].second != 0)
        i = (i + 1) & mask;
    m_persons.emplace_back();
    // The size after the insertion is the index plus one, as findPerson() expects it.
    m_personSlots[i] = {id, static_cast<std::uint32_t>(m_persons.size())};
    return m_persons.back();
}

// Fills m_sorted with pointers to the links of one person, and leaves it empty for an unknown one.
// The result is kept until another person is asked for or addChild() declares it invalid.
void KelGedcomWriter::sortedLinks(std::uint32_t id) {
    // The adoptions and the family links of a person come one after the
    // other, with no child added in between.
    if (m_sortedValid && m_sortedFor == id) return;
    m_sortedValid = true;
    m_sortedFor = id;
    m_sorted.clear();
    const Person* person = findPerson(id);
    if (!person) return;
    // addChild() puts each link at the front, so this walk goes from the newest to the oldest and
    // the sort decides the order in the file.
    for (int k = person->firstChild; k >= 0; k = m_childLinks[k].next)
        m_sorted.push_back(&m_childLinks[k].link);
    std::sort(m_sorted.begin(), m_sorted.end(),
              [](const KelGedcomChild* a, const KelGedcomChild* b) { return *a < *b; });
}

// Each adoption becomes an event that names its family, and below that the adopting parent. The
// same link appears again in writeFamilyLinks(), as a FAMC with its PEDI word.
void KelGedcomWriter::writeAdoptions(std::uint32_t id) {
    sortedLinks(id);
    // Only an adoption is an event; a foster or sealing tie is the PEDI word
    // of its family link.
    for (const KelGedcomChild* link : m_sorted) {
        if (link->pedigree != 1) continue;
        put("1 ADOP");
        if (link->dates >= 0) {
            const auto& [date, time] = m_adoptionDates[link->dates];
            writeDate(date, time);
        }
        putPointer("2 FAMC ", 'F', static_cast<std::uint32_t>(link->family));
        append("3 ADOP ");
        put(adopterWord(link->adopter));
    }
}

void KelGedcomWriter::writeNote(int level, std::wstring_view note) {
    if (!note.empty()) writeLine(level, "NOTE", note);
}

// Writes the families known at the time of the call. A couple or child added later still gets its
// FAM record, but the person's record would lack the pointer back.
void KelGedcomWriter::writeFamilyLinks(std::uint32_t id) {
    const Person* person = findPerson(id);
    if (!person) return;
    sortedLinks(id);
    for (const KelGedcomChild* link : m_sorted) {
        putPointer("1 FAMC ", 'F', static_cast<std::uint32_t>(link->family));
        append("2 PEDI ");
        put(pedigreeWord(link->pedigree));
    }
    for (int k = person->firstSpouse; k >= 0; k = m_spouseLinks[k].next)
        putPointer("1 FAMS ", 'F', static_cast<std::uint32_t>(m_spouseLinks[k].family));
}

// Returns the number of the couple's first family, or 0 for none. An id of 0 stands for an unknown
// parent. With both unknown nothing is ever found, so addChild() makes a new family for each such
// call.
int KelGedcomWriter::findFamily(std::uint32_t husband, std::uint32_t wife) const {
    const Person* person = findPerson(husband);
    if (!person || person->firstSpouse < 0) {
        // A family of the wife alone is filed under her.
        if (husband != 0) return 0;
        person = findPerson(wife);
        if (!person || person->firstSpouse < 0) return 0;
    }
    if (person->spouseFamilies > kSearchedFamilies) {
        // The husband takes the upper 32 bits and the wife the lower. Families are filed in the
        // order made, so the first in the list is the one that the search below would find.
        auto it = m_manyCouples.find(static_cast<std::uint64_t>(husband) << 32 | wife);
        return it == m_manyCouples.end() ? 0 : it->second.families.front();
    }
    for (int k = person->firstSpouse; k >= 0; k = m_spouseLinks[k].next) {
        const int f = m_spouseLinks[k].family;
        const Family& family = m_families[f - 1];
        if (family.husband == husband && family.wife == wife) return f;
    }
    return 0;
}

// Returns null while the person has few enough families to search. To be called only for a couple
// that findFamily() has found: for another one the lookup would create an entry without families,
// and findFamily() would then read the front of an empty list.
KelGedcomWriter::Couple* KelGedcomWriter::manyCouple(std::uint32_t husband, std::uint32_t wife) {
    Person* person = findPerson(husband != 0 ? husband : wife);
    if (!person || person->spouseFamilies <= kSearchedFamilies) return nullptr;
    return &m_manyCouples[static_cast<std::uint64_t>(husband) << 32 | wife];
}

namespace {

// Code 0 stands for every other tag: it makes or finds the family but records no event.
int eventCode(std::string_view tag) {
    return tag == "MARR" ? 1 : tag == "ENGA" ? 2 : 0;
}

}  // namespace

bool KelGedcomWriter::hasEvent(const Family& family, int code) const {
    for (int k = family.firstEvent; k >= 0; k = m_familyEvents[k].next)
        if (m_familyEvents[k].code == code) return true;
    return false;
}

namespace {

// Appends node to the list of nodes that first and last (-1: none) thread
// through the array by their next indices.
template <class Node>
void appendLinked(QyLargeVector<Node>& nodes, Node node, int& first, int& last) {
    // Links are indices because they stay right when the array grows. The node has to come with
    // next at -1, as it becomes the end of its list.
    const int k = static_cast<int>(nodes.size());
    nodes.push_back(node);
    if (last >= 0)
        nodes[last].next = k;
    else
        first = k;
    last = k;
}

}  // namespace

// The three texts go one after the other into a shared string, and the event keeps their start and
// lengths. With a start of 100, a date of 10 bytes, no time and a note of 4, the note is at 110.
// writeFamilies() cuts them in this same order.
void KelGedcomWriter::addEvent(Family& family, int code, std::string_view date,
                               std::string_view time, std::string_view note) {
    FamilyEvent event{code,
                      static_cast<std::uint32_t>(m_familyTexts.size()),
                      static_cast<std::uint32_t>(date.size()),
                      static_cast<std::uint32_t>(time.size()),
                      static_cast<std::uint32_t>(note.size()),
                      -1};
    m_familyTexts += date;
    m_familyTexts += time;
    m_familyTexts += note;
    appendLinked(m_familyEvents, event, family.firstEvent, family.lastEvent);
}

// Returns the number of the family used. A family holds one event of each kind, so a couple's
// MARR, ENGA and second MARR give family 1 with the first two and family 2 with the last.
int KelGedcomWriter::addCouple(std::uint32_t husband, std::uint32_t wife, std::string_view tag,
                               std::string_view date, std::string_view time,
                               std::string_view note) {
    const int code = eventCode(tag);
    // A note of the family itself, not of one of its events.
    auto familyNote = [&](Family& family) {
        // The first such note stays, and later ones for the same family are passed over.
        if (code != 0 || note.empty() || family.noteSize != 0) return;
        family.noteAt = static_cast<std::uint32_t>(m_familyTexts.size());
        family.noteSize = static_cast<std::uint32_t>(note.size());
        m_familyTexts += note;
    };
    if (int f = findFamily(husband, wife)) {
        if (code == 0) {
            familyNote(m_families[f - 1]);
            return f;
        }
        if (Couple* couple = manyCouple(husband, wife)) {
            // Families only gain events: the first lacking one never moves back.
            std::uint32_t& k = couple->lacking[code - 1];
            while (k < couple->families.size() &&
                   hasEvent(m_families[couple->families[k] - 1], code))
                ++k;
            if (k < couple->families.size()) {
                const int g = couple->families[k];
                addEvent(m_families[g - 1], code, date, time, note);
                return g;
            }
        } else {
            // The families of the two, in the order made.
            const Person* person = findPerson(husband != 0 ? husband : wife);
            // findFamily() has just found a family under this person, so the pointer cannot be
            // null.
            for (int k = person->firstSpouse; k >= 0; k = m_spouseLinks[k].next) {
                const int g = m_spouseLinks[k].family;
                Family& family = m_families[g - 1];
                if (family.husband != husband || family.wife != wife || hasEvent(family, code))
                    continue;
                addEvent(family, code, date, time, note);
                return g;
            }
        }
    }
    // Numbers start at one, which leaves 0 free to mean no family. Hence the f - 1 wherever a
    // family is read by its number.
    const int f = static_cast<int>(m_families.size()) + 1;
    Family& family = m_families.emplace_back();
    family.husband = husband;
    family.wife = wife;
    if (code != 0) addEvent(family, code, date, time, note);
    familyNote(family);
    auto link = [&](std::uint32_t id) {
        Person& person = addPerson(id);
        appendLinked(m_spouseLinks, {f, -1}, person.firstSpouse, person.lastSpouse);
    };
    if (husband != 0) link(husband);
    // The same person on both sides is linked once, or the record would get two FAMS lines for one
    // family.
    if (wife != 0 && wife != husband) link(wife);
    // Families are looked up under the husband, or the wife alone; one with
    // many goes by the couple from then on.
    Person& key = addPerson(husband != 0 ? husband : wife);
    // At the first family over the limit the earlier ones are filed by couple. The new one is
    // already in the person's list and is filed with them, so only later families need the branch
    // below.
    if (++key.spouseFamilies == kSearchedFamilies + 1) {
        for (int k = key.firstSpouse; k >= 0; k = m_spouseLinks[k].next) {
            const int g = m_spouseLinks[k].family;
            const Family& other = m_families[g - 1];
            // The list also holds families that the person belongs to in another role. For a wife,
            // those with a husband are passed over, as they are filed under him.
            if ((husband != 0 ? other.husband : other.wife) == (husband != 0 ? husband : wife) &&
                (husband != 0 || other.husband == 0))
                m_manyCouples[static_cast<std::uint64_t>(other.husband) << 32 | other.wife]
                    .families.push_back(g);
        }
    } else if (key.spouseFamilies > kSearchedFamilies) {
        m_manyCouples[static_cast<std::uint64_t>(husband) << 32 | wife].families.push_back(f);
    }
    return f;
}

void KelGedcomWriter::addChild(std::uint32_t father, std::uint32_t mother, std::uint32_t child,
                               std::string_view date, std::string_view time, int pedigree,
                               int adopter, std::uint32_t order) {
    // m_sorted points into m_childLinks.
    m_sortedValid = false;
    int f = findFamily(father, mother);
    // The tag has code 0, so no event is made and the words given as date and time are not stored.
    if (f == 0) f = addCouple(father, mother, "UNKNOWN", "UNKNOWN", "UNKNOWN");
    // One link per (pedigree, family): the first one stays.
    Person& person = addPerson(child);
    // Two bits hold the pedigree code and the bits above them the family. For child 7, family 3
    // and foster, the lower half is 3 * 4 + 2 = 14.
    auto keyOf = [child](int family, int kind) {
        return static_cast<std::uint64_t>(child) << 32 | static_cast<std::uint64_t>(family) << 2 |
               static_cast<std::uint64_t>(kind & 3);
    };
    constexpr int kSearched = 16;  // links searched in the list; more go by key
    bool known = false;
    if (person.childLinks < kSearched) {
        for (int k = person.firstChild; k >= 0 && !known; k = m_childLinks[k].next) {
            const KelGedcomChild& link = m_childLinks[k].link;
            known = link.pedigree == pedigree && link.family == f;
        }
    } else {
        // The links already in the list must be in the set before the first lookup there. A
        // repeated link leaves the count at 16, so this can run again, which adds nothing new to a
        // set.
        if (person.childLinks == kSearched)
            for (int k = person.firstChild; k >= 0; k = m_childLinks[k].next)
                m_manyLinks.insert(
                    keyOf(m_childLinks[k].link.family, m_childLinks[k].link.pedigree));
        // The insertion fails when the key is there already, so one call both tests and files the
        // link.
        known = !m_manyLinks.insert(keyOf(f, pedigree)).second;
    }
    if (!known) {
        ++person.childLinks;
        ChildLink& added = m_childLinks.emplace_back();
        added.link.pedigree = pedigree;
        added.link.adopter = adopter;
        added.link.family = f;
        // Only an adoption writes its date.
        if (pedigree != 0) {
            added.link.dates = static_cast<int>(m_adoptionDates.size());
            // At most 63 bytes of each text are kept. Foster and sealing ties store theirs too,
            // though writeAdoptions() passes them over.
            m_adoptionDates.emplace_back(date.substr(0, 63), time.substr(0, 63));
        }
        added.next = person.firstChild;
        person.firstChild = static_cast<int>(m_childLinks.size()) - 1;
    }
    Family& family = m_families[f - 1];
    // This also runs for a link already known, since the order may be a lower one. A child is
    // listed once in a family even with two kinds of tie to it, and of the orders 5 and 2 it keeps
    // 2.
    for (int k = family.firstChild; k >= 0; k = m_familyChildren[k].next)
        if (m_familyChildren[k].child == child) {
            m_familyChildren[k].order = std::min(m_familyChildren[k].order, order);
            return;
        }
    appendLinked(m_familyChildren, {child, order, -1}, family.firstChild, family.lastChild);
}

void KelGedcomWriter::writeFamilies() {
    // Uses the same split as writeIndividual(): ids within the array have a bit, the others a flag
    // in their person.
    auto written = [&](std::uint32_t id) {
        if (id < m_direct.size()) return ((m_writtenBits[id >> 6] >> (id & 63)) & 1) != 0;
        const Person* person = findPerson(id);
        return person && person->written;
    };
    for (std::size_t i = 0; i < m_families.size(); ++i) {
        const Family& family = m_families[i];
        const auto n = static_cast<std::uint32_t>(i + 1);
        // The record is written even when none of its persons were, so that the numbers used in
        // FAMC and FAMS lines have a record.
        putPointer("0 ", 'F', n, " FAM");
        // Only pointers to records of this file.
        if (family.husband && written(family.husband)) putPointer("1 HUSB ", 'I', family.husband);
        if (family.wife && written(family.wife)) putPointer("1 WIFE ", 'I', family.wife);
        for (int k = family.firstEvent; k >= 0; k = m_familyEvents[k].next) {
            const FamilyEvent& event = m_familyEvents[k];
            // The views point into the shared string, so nothing may be added to it while they are
            // in use.
            const std::string_view date(m_familyTexts.data() + event.textAt, event.dateSize);
            const std::string_view time(date.data() + event.dateSize, event.timeSize);
            const std::string_view note(time.data() + event.timeSize, event.noteSize);
            append(event.code == 1 ? "1 MARR" : "1 ENGA");
            put(date.empty() ? " Y" : "");
            writeDate(date, time);
            if (!note.empty()) writeLine(2, "NOTE", note);
        }
        // The children in their order in the family; most come in it.
        m_listed.clear();
        bool sorted = true;
        for (int k = family.firstChild; k >= 0; k = m_familyChildren[k].next) {
            const FamilyChild& c = m_familyChildren[k];
            if (!written(c.child)) continue;
            // Equal orders count as sorted. Orders 1, 3, 2 do not, and the stable sort then leaves
            // children of equal order in the sequence in which they were added.
            sorted = sorted && (m_listed.empty() || m_listed.back().first <= c.order);
            m_listed.emplace_back(c.order, c.child);
        }
        if (!sorted)
            std::stable_sort(m_listed.begin(), m_listed.end(),
                             [](const auto& a, const auto& b) { return a.first < b.first; });
        for (const auto& [order, child] : m_listed)
            putPointer("1 CHIL ", 'I', child);
        if (family.noteSize != 0)
            writeLine(1, "NOTE",
                      std::string_view(m_familyTexts.data() + family.noteAt, family.noteSize));
    }
}
