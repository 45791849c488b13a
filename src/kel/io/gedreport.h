// What a GEDCOM import did not keep, told once at its end, and the notes of
// NOTE records, which the objects that point to them get at the end.
#pragma once

#include <cstddef>
#include <map>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

class EventTime;
class KelGedcomFields;
class KelObject;

class KelGedcomReport {
public:
    // The warning's first line, by which a workspace restore knows the
    // summary the user saw at the import.
    static std::string summaryHead(const std::string& path);
    static bool isSummary(std::string_view text);

    // A line passed over with the lines under it (the reader's callback).
    void skipped(std::size_t line, int level, std::string_view tag, std::string_view value,
                 std::string_view record);
    // A DATE whose text gave no time, or only part of it.
    void dateNotRead(const KelGedcomFields& fields);
    void noteMissing(std::string_view xref);
    void noteLoop(std::string_view xref);
    // A family note with no couple of the family to hold it.
    void familyNoteNotKept(std::string_view family);
    // A family whose marriage or engagement names no couple.
    void uncoupled(std::string_view family);
    void endedEarly(std::size_t persons, std::size_t families, std::string_view lastRecord);

    // What the model keeps in another form than the file's, or leaves out
    // because it has no place for it.
    enum Change {
        kCalculatedOrEstimated,  // CAL and EST became ABT
        kInterpretedPhrase,      // INT's phrase
        kDualYear,               // 1750/51 became 1751
        kReplacedOccupation,     // an OCCU replaced by a later one
        kFamilyPlace,            // the PLAC of a MARR or ENGA
        kParentless,             // a family with children and no parent
        kTimeNotRead,            // a TIME that gives no time of day
        kTimeWithoutDay,         // a TIME under a date without a day
        kUnreferencedNote,       // a NOTE record that nothing points to
        kLoneSpouse,             // a family of one spouse and no child
        kPlaceParts,             // a place with empty parts
        kCharset,                // a CHAR the reader does not know
        kUndefinedAnsel,         // bytes that ANSEL leaves undefined
        kChanges
    };
    // example: what the message and the log quote; line: its line, 0 when
    // unknown.
    void changed(Change kind, std::size_t line, std::string example);
    // Counts more changes of the kind whose examples are not kept.
    void changedUnlisted(Change kind, std::size_t count) { changes[kind].total += count; }
    // A text of the file as an example quotes it, cut when it is long.
    static std::string quoted(std::string_view text);
    // A cross-reference as an example names it, cut when it is long.
    static std::string xrefText(std::string_view xref);
    // How the summaries of GEDCOM files put what they tell: "3 dates",
    // " a, b and 4 more" after the first ten, " 2 RESI, 1 CHR" most first.
    static std::string counted(std::size_t n, const char* one, const char* many);
    static std::string firstOf(const std::vector<std::string>& texts, std::size_t total);
    static std::string byCount(const std::map<std::string, std::size_t>& counts);
    // The changes to a date that was read.
    void dateKept(const KelGedcomFields& fields);
    // A TIME of the fields that the time read from them does not hold.
    void timeKept(const KelGedcomFields& fields, const EventTime& when);
    // Characters of the texts that were no valid UTF-8, replaced by U+FFFD.
    // lines: the first of those that had them; more: others had them too.
    void invalidText(std::size_t count, const std::vector<std::size_t>& lines, bool more);

    bool empty() const;
    // Whether the log leaves items of some kind out.
    bool cutShort() const;
    // One warning through the messenger that says what was not kept, with
    // each item in the log; nothing when everything was kept. Returns the
    // warning, empty when there was none.
    std::string tell(const std::string& path);

    // Items listed in the log, of each kind; a hostile file of millions of
    // such lines gets the count of the others.
    static constexpr std::size_t kLogged = 10000;

private:
    // A line of the log with the number of the file's line it is about.
    using Logged = std::pair<std::size_t, std::string>;
    struct Kind {
        std::map<std::string, std::size_t> counts;  // by tag
        std::vector<Logged> logged;
        std::size_t total = 0;
    };
    struct Items {
        std::vector<std::string> texts;  // the first kLogged
        std::size_t total = 0;
        void add(std::string text);
    };
    Kind records, lines;
    Items missingNotes, loopingNotes, familyNotes, uncoupledFamilies;
    struct Changes {
        std::vector<Logged> logged;  // the first kLogged
        std::size_t total = 0;
    };
    Changes changes[kChanges];
    std::size_t invalidCount = 0;
    std::vector<std::size_t> invalidLines;
    bool moreInvalidLines = false;
    std::vector<Logged> dates;  // the first kLogged
    std::size_t dateCount = 0;
    std::vector<std::string> dateTexts;  // the first few, quoted, for the message
    bool early = false;
    std::size_t earlyPersons = 0, earlyFamilies = 0;
    std::string lastRecord;
};

class KelGedcomNotes {
public:
    // A NOTE record; a later record of the same identifier replaces it.
    // pointer: its text was written as a pointer to another record.
    void record(const std::string& xref, const std::wstring& text, bool pointer);
    // The pointers of a NOTEREF field, for the object's comment.
    void point(KelObject* object, const std::wstring& pointers);
    // Appends to each comment, in the language, the texts of the records it
    // points to, after what it holds, each on a line of its own. A record
    // whose whole text is a pointer stands for the record it points to.
    void resolve(int language, KelGedcomReport& report);

private:
    // A record's text, whether it was written as a pointer, and whether a
    // pointer reached it.
    struct Note {
        std::wstring text;
        bool pointer = false;
        bool used = false;
    };
    std::unordered_map<std::string, Note> texts;
    std::vector<std::pair<KelObject*, std::string>> pointers;
};
