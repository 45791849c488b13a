// The GEDCOM 5.5 writer: collects the families of a database, then writes
// the header, one record per individual, the families and the trailer as
// lineage-linked lines. The file appears under its name only once it is
// complete.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "qycore/qyregion.h"
#include "qycore/qysafefile.h"

struct KelGedcomChild {
    int pedigree = 0;  // 0 "child", 1 "adopted", 2 "foster", 3 "sealing"
    int adopter = 3;   // 1 "HUSB", 2 "WIFE", 3 "BOTH"
    int family = 0;
    int dates = -1;  // an adoption's date and time in the writer's list; -1: none

    // By pedigree, then family; one entry per (pedigree, family).
    bool operator<(const KelGedcomChild& other) const {
        return pedigree != other.pedigree ? pedigree < other.pedigree : family < other.family;
    }
};

int pedigreeCode(const std::string& subClass);
std::string pedigreeText(int code);
std::string adopterTag(int code);

class KelGedcomWriter {
public:
    // Opens a temporary file beside path; nothing is written to path itself
    // before close.
    explicit KelGedcomWriter(const std::string& path);
    // Without a successful close the temporary file is removed and the
    // target stays as it was.
    ~KelGedcomWriter();
    KelGedcomWriter(const KelGedcomWriter&) = delete;
    KelGedcomWriter& operator=(const KelGedcomWriter&) = delete;

    // False once opening or writing failed.
    bool good() const { return !m_failed; }

    // Also writes the submitter record, with an empty name when there is none.
    void writeHeader(const std::wstring& date, const std::wstring& time, const std::wstring& source,
                     const std::wstring& submitter);
    void writeIndividual(std::uint32_t id, std::wstring_view name, const std::wstring& sex);
    void writeOccupation(std::uint32_t id, const std::wstring& text);
    // The same for a text in UTF-8.
    void writeOccupation(std::uint32_t id, std::string_view text);
    // Dates and times are ASCII texts.
    void writeBirth(std::uint32_t id, std::string_view date, std::string_view time,
                    const std::wstring& place);
    void writeDeath(std::uint32_t id, std::string_view date, std::string_view time,
                    const std::wstring& place);
    // placeLines: as for writeEventLines.
    void writeTitle(std::uint32_t id, std::wstring_view title, std::string_view date,
                    std::string_view time, std::string_view placeLines = {});
    void writeAdoptions(std::uint32_t id);
    void writeFamilyLinks(std::uint32_t id);
    // A note of a record (level 1) or an event (level 2), continued with
    // CONT at its line breaks and CONC within the line length; nothing for
    // an empty note.
    void writeNote(int level, std::wstring_view note);

    // A hint before the first family or individual: about count individuals
    // will come, with ids up to largest. When they are dense, those ids take
    // slots of a plain array; any other id is hashed.
    void expectIndividuals(std::size_t count, std::uint32_t largest);
    // A "MARR" or "ENGA" joins the first family of the two that has no
    // event of its kind yet, else starts a family of its own (a remarriage);
    // any other tag gives the first family of the two, made when none. note
    // (UTF-8): of the event, or of the family for another tag.
    int addCouple(std::uint32_t husband, std::uint32_t wife, std::string_view tag,
                  std::string_view date, std::string_view time, std::string_view note = {});
    // order: where the child stands among the children of the family; the
    // families list their children by it, those of equal order as added.
    void addChild(std::uint32_t father, std::uint32_t mother, std::uint32_t child,
                  std::string_view date, std::string_view time, int pedigree, int adopter,
                  std::uint32_t order = 0xFFFFFFFFu);
    int findFamily(std::uint32_t husband, std::uint32_t wife) const;
    void writeFamilies();

    // Writes the trailer and puts the file in place of the target. False,
    // with the target untouched, when anything failed.
    bool close();
    // The reason of the first failure, for the message to the user.
    const std::string& getError() const { return m_error; }

    void writeEvent(std::uint32_t id, std::string_view tag, std::string_view date,
                    std::string_view time, const std::wstring& place);
    // An event whose place lines come from lineBytes(2, "PLAC", place); none
    // when empty.
    void writeEventLines(std::string_view tag, std::string_view date, std::string_view time,
                         std::string_view placeLines);
    void writeDate(std::string_view date, std::string_view time, int level = 2);
    void writePlace(const std::wstring& place);

    // One value line, continued with CONT at line breaks and with CONC where
    // the line would grow past the limit; text values get "@" doubled.
    void writeLine(int level, std::string_view head, std::wstring_view value, bool text = true);
    // The same for a value in UTF-8.
    void writeLine(int level, std::string_view head, std::string_view value, bool text = true);
    static constexpr std::size_t maxLine = 255;  // bytes, line end included
    // The bytes that writeLine() would write, for a value written many times.
    std::string lineBytes(int level, std::string_view head, const std::wstring& value,
                          bool text = true);

private:
    // Room for n more bytes at the end of the buffer.
    char* room(std::size_t n) {
        return m_used + n <= m_buffer.size() ? m_buffer.data() + m_used : moreRoom(n);
    }
    char* moreRoom(std::size_t n);
    // Copies of at most 16 bytes, the most common, without a call.
    static char* copyShort(char* out, std::string_view text) {
        if (text.size() <= 16) {
            for (char c : text)
                *out++ = c;
            return out;
        }
        std::memcpy(out, text.data(), text.size());
        return out + text.size();
    }
    void append(std::string_view text) {
        std::memcpy(room(text.size()), text.data(), text.size());
        m_used += text.size();
    }
    void endLine() {
        char* p = room(2);
        p[0] = '\r';
        p[1] = '\n';
        m_used += 2;
        if (m_used >= kFlushAt) flush();
    }
    void put(std::string_view line) {
        char* const start = room(line.size() + 2);
        char* p = copyShort(start, line);
        *p++ = '\r';
        *p++ = '\n';
        m_used += static_cast<std::size_t>(p - start);
        if (m_used >= kFlushAt) flush();
    }
    // head, "@", prefix, n, "@", tail as one line.
    void putPointer(std::string_view head, char prefix, std::uint32_t n,
                    std::string_view tail = {}) {
        char* const start = room(head.size() + 2 + 10 + 1 + tail.size() + 2);
        char* p = copyShort(start, head);
        *p++ = '@';
        *p++ = prefix;
        p = putNumber(p, n);
        *p++ = '@';
        p = copyShort(p, tail);
        *p++ = '\r';
        *p++ = '\n';
        m_used += static_cast<std::size_t>(p - start);
        if (m_used >= kFlushAt) flush();
    }
    static char* putNumber(char* out, std::uint32_t n) {
        char digits[10];
        int k = 0;
        do {
            digits[k++] = static_cast<char>('0' + n % 10);
            n /= 10;
        } while (n != 0);
        while (k > 0)
            *out++ = digits[--k];
        return out;
    }
    void flush();
    void fail(const std::string& what);

    std::string m_path;
    QySafeFile m_file;
    bool m_failed = false;
    bool m_closed = false;
    bool m_capturing = false;  // lineBytes(): the buffer keeps all, nothing is written
    std::string m_error;
    static constexpr std::size_t kFlushAt = 1 << 18;
    std::vector<char> m_buffer;  // all of it allocated; the first m_used bytes hold lines
    std::size_t m_used = 0;

    // Families and the persons they name, looked up for every line of the
    // export: numbered slots instead of trees.
    struct Family {
        std::uint32_t husband = 0;  // 0: none
        std::uint32_t wife = 0;
        // The events in the order added: into m_familyEvents.
        int firstEvent = -1;
        int lastEvent = -1;
        // The children in the order added, each once: into m_familyChildren.
        int firstChild = -1;
        int lastChild = -1;
        // The family's own note in m_familyTexts.
        std::uint32_t noteAt = 0;
        std::uint32_t noteSize = 0;
    };
    struct FamilyEvent {
        int code;  // 1 "MARR", 2 "ENGA"
        // The date and then the time in m_familyTexts.
        std::uint32_t textAt;
        std::uint32_t dateSize;
        std::uint32_t timeSize;
        std::uint32_t noteSize;  // after the time
        int next;
    };
    struct FamilyChild {
        std::uint32_t child;
        std::uint32_t order;
        int next;
    };
    struct Person {
        int firstSpouse = -1;  // into m_spouseLinks; -1: in no family as a spouse
        int lastSpouse = -1;
        int firstChild = -1;  // into m_childLinks
        int childLinks = 0;
        int spouseFamilies = 0;  // of which the person is the husband, or the wife alone
        bool written = false;    // outside m_direct only
    };
    struct SpouseLink {
        int family;
        int next;
    };
    struct ChildLink {
        KelGedcomChild link;
        int next;
    };
    bool hasEvent(const Family& family, int code) const;
    void addEvent(Family& family, int code, std::string_view date, std::string_view time,
                  std::string_view note);
    // The person of an id; when none was added, null or an unused slot of
    // m_direct, which reads the same: in no family, without a record.
    Person* findPerson(std::uint32_t id);
    const Person* findPerson(std::uint32_t id) const;
    Person& addPerson(std::uint32_t id);
    // Fills m_sorted with the child links of a person in their order
    // (pedigree, then family).
    void sortedLinks(std::uint32_t id);

    QyLargeVector<Family> m_families;  // family n at n - 1
    QyLargeVector<FamilyEvent> m_familyEvents;
    QyLargeVector<FamilyChild> m_familyChildren;
    std::string m_familyTexts;
    QyLargeVector<Person> m_persons;
    QyLargeVector<Person> m_direct;  // by id, when expected dense; others go to m_persons
    QyLargeVector<std::uint64_t> m_writtenBits;  // by id, for the ids of m_direct
    // Open addressing: (id, index into m_persons + 1), 0 for a free slot.
    QyLargeVector<std::pair<std::uint32_t, std::uint32_t>> m_personSlots;
    int m_slotShift = 64;
    QyLargeVector<SpouseLink> m_spouseLinks;
    QyLargeVector<ChildLink> m_childLinks;
    // (child, family, pedigree) of the persons with many child links, whose
    // lists are too long to search.
    std::unordered_set<std::uint64_t> m_manyLinks;
    // The families of each couple (husband, wife) whose husband (or wife
    // alone) has too many families to search, in the order made, with the
    // first that may still lack an event of each kind.
    struct Couple {
        std::vector<int> families;
        std::uint32_t lacking[2] = {0, 0};
    };
    std::unordered_map<std::uint64_t, Couple> m_manyCouples;
    static constexpr int kSearchedFamilies = 16;  // families searched in a person's list
    // The couple of a person with many families, null when the person's
    // list is short enough to search.
    Couple* manyCouple(std::uint32_t husband, std::uint32_t wife);
    std::vector<const KelGedcomChild*> m_sorted;
    std::uint32_t m_sortedFor = 0;  // the person m_sorted holds; 0: none
    bool m_sortedValid = false;
    std::vector<std::pair<std::string, std::string>> m_adoptionDates;  // at most 63 characters
    std::vector<std::pair<std::uint32_t, std::uint32_t>> m_listed;     // (order, child) of a family
};
