// The GEDCOM 5.5 line reader: splits a lineage-linked file into its records,
// collects the values of the tags it knows into numbered fields and hands
// them to a handler. It builds no model objects itself.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "kel/io/gedcharset.h"

// The fields of one record or event: a wide text per field code. A field
// can be present with an empty text (a tag line without value).
class KelGedcomFields {
public:
    static constexpr int NAME = 1;       // name; title text; path of the file
    static constexpr int SOURCE = 2;     // HEAD SOUR
    static constexpr int SUBMITTER = 3;  // HEAD SUBM: the submitter record of the file
    static constexpr int DATE = 5;       // date, or first date of a range
    static constexpr int DATE2 = 6;      // second date of a range; "death"
    static constexpr int TIME = 7;       // TIME under DATE
    static constexpr int QUALIFIER = 8;  // "ABT", "CAL", "EST", "BEF", "AFT", "FROM", "TO"
    static constexpr int CALENDAR = 9;   // "julian", "french", "hebrew", "roman", "unknown"
    static constexpr int SEX = 10;
    static constexpr int NOTE = 11;
    static constexpr int PLACE = 12;
    static constexpr int GEDC = 13;
    static constexpr int CHARSET = 14;
    static constexpr int DEST = 15;
    // The NOTE records that NOTE lines point to: their identifiers, each
    // followed by a blank.
    static constexpr int NOTEREF = 16;
    static constexpr int maxCode = 16;

    bool has(int code) const { return valid(code) && (m_present & (1u << code)); }
    // The text of the field; the empty text when it is absent.
    const std::wstring& get(int code) const;
    void set(int code, std::wstring_view text);
    // Sets the field from UTF-8 text, a doubled "@" read as one unless
    // undouble is false.
    void setUtf8(int code, std::string_view text, bool undouble = true);
    // Appends UTF-8 text to the field (present afterwards).
    void appendUtf8(int code, std::string_view text, bool undouble = true);
    // Cuts a present field to its first size letters.
    void truncate(int code, std::size_t size);
    void clear();
    bool empty() const { return m_present == 0; }
    // The DATE value as the file has it and the number of its line, for
    // telling which date could not be read; empty and 0 without a DATE.
    void setDateSource(std::string_view text, std::size_t line);
    const std::string& dateText() const { return m_dateText; }
    std::size_t dateLine() const { return m_dateLine; }
    // Codes of the present fields, ascending.
    std::vector<int> codes() const;

    KelGedcomFields() = default;
    KelGedcomFields(const KelGedcomFields& other) { *this = other; }
    // Copies only the present texts.
    KelGedcomFields& operator=(const KelGedcomFields& other);

private:
    static bool valid(int code) { return code >= 0 && code <= maxCode; }
    std::wstring& slot(int code);

    // Cleared texts keep their storage, so reading the next record does not
    // allocate again.
    std::array<std::wstring, maxCode + 1> m_texts;
    std::uint32_t m_present = 0;
    std::string m_dateText;
    std::size_t m_dateLine = 0;
};

// Receives the events, fields and properties of one individual record.
class KelGedcomIndividualHandler {
public:
    virtual ~KelGedcomIndividualHandler() = default;
    // tag "BIRT", "DEAT" or "TITL", with the event's level-2 fields.
    virtual void event(const std::string& tag, const KelGedcomFields& fields) = 0;
    // The level-1 fields of the finished record (NAME, SEX, NOTE).
    virtual void fields(const KelGedcomFields& fields) = 0;
    // A named property; the reader sends "occupation".
    virtual void property(const std::string& name, const std::wstring& value) = 0;
};

// The reader's callbacks, called in the order of the file.
class KelGedcomHandler {
public:
    virtual ~KelGedcomHandler() = default;
    virtual void begin() = 0;
    virtual void end() = 0;
    virtual void submitter(const std::string& identifier, const KelGedcomFields& fields) = 0;
    // The returned handler (not owned; may be null) receives the record's content.
    virtual KelGedcomIndividualHandler* newIndividual(const std::string& identifier) = 0;
    virtual void header(const KelGedcomFields& fields) = 0;
    // tag "MARR" or "ENGA"
    virtual void familyEvent(const std::string& husband, const std::string& wife,
                             const std::string& tag, const KelGedcomFields& fields) = 0;
    virtual void child(const std::string& family, const std::string& husband,
                       const std::string& wife, const std::string& child,
                       const KelGedcomFields& fields) = 0;
    // adopter: the ADOP value under FAMC, "HUSB", "WIFE" or "BOTH".
    virtual void adoption(const std::string& individual, const std::string& family,
                          const std::string& adopter, const KelGedcomFields& fields) = 0;
    // Asked before each record; true stops the reading, which then fails.
    virtual bool isCancelled() = 0;
    // The PEDI word under an individual's FAMC link ("birth", "adopted",
    // "foster", "sealing"), as other programs mark adoptions.
    virtual void pedigree(const std::string& /*individual*/, const std::string& /*family*/,
                          const std::string& /*pedigree*/) {}
    // An individual's FAMC link to the family it is a child of, before the
    // PEDI under it.
    virtual void childOf(const std::string& /*individual*/, const std::string& /*family*/) {}
    // The end of a FAM record: its husband and wife (empty when it names
    // none), how many CHIL lines and MARR or ENGA events it held, and its
    // level-1 fields (the notes of the family, which its events also got).
    virtual void familyEnd(const std::string& /*family*/, const std::string& /*husband*/,
                           const std::string& /*wife*/, std::size_t /*children*/,
                           std::size_t /*events*/, const KelGedcomFields& /*fields*/) {}
    // A NOTE record: its identifier and its text; pointer: the text is a
    // pointer to another record as written, not an escaped "@@" text.
    virtual void noteRecord(const std::string& /*identifier*/, const std::wstring& /*text*/,
                            bool /*pointer*/) {}
    // A line passed over together with the lines under it: its number, level,
    // tag and value, and the identifier (or tag) of the record it is in. The
    // header's lines and the FAMS links, which the FAM records repeat, are
    // not counted.
    virtual void skipped(std::size_t /*line*/, int /*level*/, std::string_view /*tag*/,
                         std::string_view /*value*/, std::string_view /*record*/) {}
    // The file ended without its trailer (TRLR), after the record named.
    virtual void endedEarly(const std::string& /*lastRecord*/) {}
    // The identifiers of a family's persons (husband, wife, children), before
    // its lines are handed over, so that the handler can ask the memory for
    // what it will look up. Changes nothing.
    virtual void familyPersons(const std::vector<std::string_view>& /*xrefs*/) {}
    // Before end(): how many characters of the texts read were no valid
    // UTF-8 and became U+FFFD, and the numbers of the first lines that had
    // them; more when other lines had them too.
    virtual void invalidText(std::size_t /*count*/, const std::vector<std::size_t>& /*lines*/,
                             bool /*more*/) {}
    // After begin(): the header's CHAR names a set the reader does not know,
    // and the file was read in the one named instead ("UTF-8",
    // "Windows-1252").
    virtual void charsetNotKnown(const std::string& /*declared*/, const std::string& /*readAs*/) {}
    // After begin(): bytes of an ANSEL file that the set leaves undefined,
    // read as U+FFFD.
    virtual void undefinedBytes(const KelUndefinedBytes& /*bytes*/) {}
};

// Reads the file at path into the handler. True when the file was read to
// its end; false when the handler cancels, and (after a message through the
// messenger) when the file cannot be opened or read.
bool readGedcom(const std::string& path, KelGedcomHandler* handler);

// The date format for a GEDCOM date text: by its number of blanks, none
// "YYYY", one "SM YYYY", more "DD SM YYYY".
std::string gedcomDateFormat(const std::string& text);

class KelGedcomLineSource;

// The state of one reading: the line source, the current line split into
// its parts and the fields of each level.
class KelGedcomReader {
public:
    KelGedcomReader(KelGedcomLineSource& input, KelGedcomHandler& handler);
    ~KelGedcomReader();
    KelGedcomReader(const KelGedcomReader&) = delete;
    KelGedcomReader& operator=(const KelGedcomReader&) = delete;

    // Reads every record; false when the handler cancelled or the input failed.
    bool run(const std::string& path);

private:
    struct Family;

    bool nextLine(int level);
    // Reports the current line as skipped with the lines under it.
    void skip();
    void readHeader(const std::string& path);
    void readIndividual(const std::string& identifier);
    void readIndividualEvent();
    void readTitle();
    void readEventDetails(int continued = 0);
    void readAdoption(const std::string& identifier);
    void readFamily(const std::string& identifier);
    void readSubmitter();
    // The value of the line with its CONC and CONT lines; append: a NOTE
    // after others, joined to them by a line break.
    void readText(int level, KelGedcomFields& fields, int code, bool append = false);
    // A NOTE line of a record or an event: its text, or the record it points to.
    void readNote(int level, KelGedcomFields& fields);
    void readNoteRecord(const std::string& identifier);
    void readDate(int level);

    KelGedcomHandler& m_handler;
    KelGedcomIndividualHandler* m_individual = nullptr;
    KelGedcomLineSource& m_input;
    std::string m_tag1, m_tag2, m_tag3;  // tags of the current level-1, level-2 and level-3 lines
    std::array<KelGedcomFields, 3> m_fields;
    bool m_linePending = true;
    // The level of the line last reported as skipped: lines below it go with it.
    int m_skipDepth = kNoSkip;
    static constexpr int kNoSkip = 1 << 30;
    bool m_inHeader = false;
    bool m_trailer = false;
    // The identifier, else the tag, of the current level-0 record.
    const std::string& record() const { return m_identifier.empty() ? m_recordTag : m_identifier; }
    std::string m_identifier, m_recordTag;
    std::string m_text;            // a text and its continuations, before decoding
    KelGedcomFields m_noteFields;  // of a NOTE record
    std::unique_ptr<Family> m_family;
    std::vector<std::string_view> m_persons;  // of the family being handed over
};
