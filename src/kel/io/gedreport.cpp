#include "kel/io/gedreport.h"

#include <algorithm>
#include <cstdint>
#include <unordered_set>

#include "kel/io/gedread.h"
#include "kel/model/kobject.h"
#include "kel/time/eventtime.h"
#include "qycore/messenger.h"
#include "qycore/qydate.h"
#include "qycore/qyio.h"
#include "qycore/qyxml.h"

namespace {

// At most max bytes of text, cut between letters, "..." after a cut.
std::string shortened(std::string_view text, std::size_t max = 80) {
    if (text.size() <= max) return std::string(text);
    std::size_t cut = max;
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80)
        --cut;
    return std::string(text.substr(0, cut)) + "...";
}

// "10,000".
std::string thousands(std::size_t n) {
    std::string digits = std::to_string(n);
    for (std::size_t at = digits.size(); at > 3; at -= 3)
        digits.insert(digits.begin() + std::ptrdiff_t(at - 3), ',');
    return digits;
}

bool isPointer(std::wstring_view value) {
    return value.size() >= 3 && value.front() == L'@' && value.back() == L'@' && value[1] != L'@' &&
           value.find(L' ') == std::wstring_view::npos;
}

std::wstring_view trimmed(std::wstring_view text) {
    while (!text.empty() && (text.front() == L' ' || text.front() == L'\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == L' ' || text.back() == L'\t'))
        text.remove_suffix(1);
    return text;
}

}  // namespace

std::string KelGedcomReport::counted(std::size_t n, const char* one, const char* many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

// The first few texts, then how many more.
std::string KelGedcomReport::firstOf(const std::vector<std::string>& texts, std::size_t total) {
    constexpr std::size_t kNamed = 10;
    std::string out;
    for (std::size_t i = 0; i < texts.size() && i < kNamed; ++i)
        out += (i ? ", " : " ") + texts[i];
    if (total > kNamed) out += " and " + std::to_string(total - kNamed) + " more";
    return out;
}

// "2 RESI, 1 CHR": the most frequent first.
std::string KelGedcomReport::byCount(const std::map<std::string, std::size_t>& counts) {
    std::vector<std::pair<std::size_t, std::string>> sorted;
    for (const auto& [tag, n] : counts)
        sorted.emplace_back(n, tag);
    std::sort(sorted.begin(), sorted.end(), [](const auto& a, const auto& b) {
        return a.first != b.first ? a.first > b.first : a.second < b.second;
    });
    std::string out;
    for (std::size_t i = 0; i < sorted.size(); ++i)
        out += (i ? ", " : " ") + std::to_string(sorted[i].first) + " " + sorted[i].second;
    return out;
}

void KelGedcomReport::Items::add(std::string text) {
    if (texts.size() < kLogged) texts.push_back(std::move(text));
    ++total;
}

void KelGedcomReport::skipped(std::size_t line, int level, std::string_view tag,
                              std::string_view value, std::string_view record) {
    Kind& kind = level == 0 ? records : lines;
    // A line without a level number has no tag of its own.
    const bool bad = level < 0 || level > 99;
    const std::string name =
        bad || tag.empty() ? std::string("(no GEDCOM line)") : shortened(tag, 32);
    ++kind.counts[name];
    ++kind.total;
    if (kind.logged.size() >= kLogged) return;
    std::string text = "line " + std::to_string(line) + ": ";
    if (!bad) text += std::to_string(level) + " ";
    if (level == 0 && !record.empty() && record != tag) text += shortened(record, 32) + " ";
    if (!bad) text += std::string(tag);
    if (!value.empty()) text += (bad ? "" : " ") + shortened(value);
    text += level == 0 ? ", a record that the import does not read, was skipped"
                       : " was skipped with the lines under it";
    if (level != 0 && !record.empty()) text += " (in " + shortened(record, 32) + ")";
    kind.logged.emplace_back(line, std::move(text));
}

void KelGedcomReport::dateNotRead(const KelGedcomFields& fields) {
    std::string quoted(1, '"');
    quoted += shortened(fields.dateText());
    quoted += '"';
    if (dates.size() < kLogged)
        dates.emplace_back(fields.dateLine(), "line " + std::to_string(fields.dateLine()) +
                                                  ": the date " + quoted +
                                                  " could not be read and was left out");
    if (++dateCount <= 10) dateTexts.push_back(quoted);
}

void KelGedcomReport::noteMissing(std::string_view xref) {
    missingNotes.add(shortened(xref, 32));
}

void KelGedcomReport::noteLoop(std::string_view xref) {
    loopingNotes.add(shortened(xref, 32));
}

void KelGedcomReport::familyNoteNotKept(std::string_view family) {
    familyNotes.add(shortened(family, 32));
}

void KelGedcomReport::uncoupled(std::string_view family) {
    uncoupledFamilies.add(std::string(family));
}

void KelGedcomReport::endedEarly(std::size_t persons, std::size_t families, std::string_view last) {
    early = true;
    earlyPersons = persons;
    earlyFamilies = families;
    lastRecord = shortened(last, 32);
}

std::string KelGedcomReport::quoted(std::string_view text) {
    return '"' + shortened(text) + '"';
}

std::string KelGedcomReport::xrefText(std::string_view xref) {
    return shortened(xref, 32);
}

void KelGedcomReport::changed(Change kind, std::size_t line, std::string example) {
    Changes& c = changes[kind];
    if (c.logged.size() < kLogged) c.logged.emplace_back(line, std::move(example));
    ++c.total;
}

namespace {
// An interpreted date with a phrase: "INT 1850 (the year of the flood)",
// perhaps after a calendar escape.
bool hasInterpretedPhrase(std::string_view raw) {
    if (raw.size() >= 3 && raw.substr(0, 3) == "@#D") {
        const std::size_t end = raw.find('@', 3);
        if (end == std::string_view::npos) return false;
        raw.remove_prefix(end + 1);
    }
    while (!raw.empty() && raw.front() == ' ')
        raw.remove_prefix(1);
    if (raw.size() < 4 || (raw[0] != 'I' && raw[0] != 'i') || (raw[1] != 'N' && raw[1] != 'n') ||
        (raw[2] != 'T' && raw[2] != 't') || raw[3] != ' ')
        return false;
    const std::size_t open = raw.find('(');
    if (open == std::string_view::npos) return false;
    std::string_view phrase = raw.substr(open + 1);
    if (!phrase.empty() && phrase.back() == ')') phrase.remove_suffix(1);
    return phrase.find_first_not_of(' ') != std::string_view::npos;
}
}  // namespace

void KelGedcomReport::dateKept(const KelGedcomFields& fields) {
    const std::string& raw = fields.dateText();
    if (raw.empty()) return;
    const std::wstring& q = fields.get(KelGedcomFields::QUALIFIER);
    const bool uncertain = q == L"CAL" || q == L"EST";
    const bool phrase =
        (raw[0] == 'I' || raw[0] == 'i' || raw[0] == '@') && hasInterpretedPhrase(raw);
    const bool dual = fields.get(KelGedcomFields::DATE).find(L'/') != std::wstring::npos ||
                      fields.get(KelGedcomFields::DATE2).find(L'/') != std::wstring::npos;
    if (!uncertain && !phrase && !dual) return;
    const std::string example = quoted(raw);
    if (uncertain) changed(kCalculatedOrEstimated, fields.dateLine(), example);
    if (phrase) changed(kInterpretedPhrase, fields.dateLine(), example);
    if (dual) changed(kDualYear, fields.dateLine(), example);
}

void KelGedcomReport::timeKept(const KelGedcomFields& fields, const EventTime& when) {
    const std::wstring& time = fields.get(KelGedcomFields::TIME);
    if (time.find_first_not_of(L" \t") == std::wstring::npos || when.getCount() == 0) return;
    const int type = static_cast<int>(when.getFirst().getDateType());
    if (type >= static_cast<int>(KelDateType::DATE_TIME_HOUR)) return;
    const std::string example =
        quoted(QyXml::wideToUtf8(time)) + " (under " + quoted(fields.dateText()) + ")";
    changed(type == static_cast<int>(KelDateType::DATE) ? kTimeNotRead : kTimeWithoutDay,
            fields.dateLine(), example);
}

void KelGedcomReport::invalidText(std::size_t count, const std::vector<std::size_t>& at,
                                  bool more) {
    invalidCount += count;
    invalidLines.insert(invalidLines.end(), at.begin(), at.end());
    moreInvalidLines = moreInvalidLines || more;
}

bool KelGedcomReport::cutShort() const {
    for (const Changes& c : changes)
        if (c.total > c.logged.size()) return true;
    for (const Items* items : {&missingNotes, &loopingNotes, &familyNotes, &uncoupledFamilies})
        if (items->total > items->texts.size()) return true;
    return records.total > records.logged.size() || lines.total > lines.logged.size() ||
           dateCount > dates.size() || moreInvalidLines;
}

bool KelGedcomReport::empty() const {
    for (const Changes& c : changes)
        if (c.total > 0) return false;
    return !early && records.total == 0 && lines.total == 0 && dateCount == 0 &&
           missingNotes.total == 0 && loopingNotes.total == 0 && familyNotes.total == 0 &&
           uncoupledFamilies.total == 0 && invalidCount == 0;
}

std::string KelGedcomReport::tell(const std::string& path) {
    if (empty()) return std::string();
    // The lines of the log, in the order of the file's lines, and the items
    // of the message.
    std::vector<Logged> logged;
    std::vector<std::string> said;
    if (early) {
        std::string text = "ends early: " + counted(earlyPersons, "person", "persons") + " and " +
                           counted(earlyFamilies, "family", "families") +
                           " were read, and no trailer (TRLR) closes the file";
        if (!lastRecord.empty()) text += "; its last record, " + lastRecord + ", may be cut short";
        said.push_back("The file " + text + ".");
        logged.emplace_back(0, text);
    }
    if (dateCount > 0) {
        said.push_back(counted(dateCount, "date", "dates") +
                       (dateCount == 1 ? " could not be read and was left out:"
                                       : " could not be read and were left out:") +
                       firstOf(dateTexts, dateCount) + ".");
        logged.insert(logged.end(), dates.begin(), dates.end());
        if (dateCount > dates.size())
            logged.emplace_back(0, "and " + std::to_string(dateCount - dates.size()) +
                                       " more dates that could not be read, not listed");
    }
    auto addKind = [&](const Kind& kind, const char* what) {
        if (kind.total == 0) return;
        said.push_back(std::string(what) + byCount(kind.counts) + ".");
        logged.insert(logged.end(), kind.logged.begin(), kind.logged.end());
        if (kind.total > kind.logged.size())
            logged.emplace_back(0, "and " + std::to_string(kind.total - kind.logged.size()) +
                                       " more skipped lines of this kind, not listed");
    };
    addKind(records, "Records skipped:");
    addKind(lines, "Lines skipped with the lines under them:");
    auto addItems = [&](const Items& items, const std::string& what, const char* each) {
        if (items.total == 0) return;
        said.push_back(what + firstOf(items.texts, items.total) + ".");
        for (const std::string& text : items.texts)
            logged.emplace_back(0, each + text);
        if (items.total > items.texts.size())
            logged.emplace_back(0, "and " + std::to_string(items.total - items.texts.size()) +
                                       " more of this kind, not listed");
    };
    addItems(missingNotes,
             counted(missingNotes.total, "note points", "notes point") +
                 " to a NOTE record that the file does not hold:",
             "a note points to a NOTE record that the file does not hold: ");
    addItems(loopingNotes,
             counted(loopingNotes.total, "note points", "notes point") +
                 " to NOTE records that point to one another and hold no text:",
             "a note points to NOTE records that point to one another: ");
    addItems(familyNotes,
             counted(familyNotes.total, "note of a family", "notes of families") +
                 (familyNotes.total == 1 ? " without a couple to hold it was left out:"
                                         : " without a couple to hold them were left out:"),
             "a note of a family without a couple was left out: ");
    addItems(uncoupledFamilies,
             counted(uncoupledFamilies.total, "family", "families") +
                 (uncoupledFamilies.total == 1
                      ? " of the GEDCOM file names a marriage or an engagement without both "
                        "husband and wife; those events were not read:"
                      : " of the GEDCOM file name a marriage or an engagement without both "
                        "husband and wife; those events were not read:"),
             "a marriage or an engagement without both husband and wife was not read: ");
    struct ChangeText {
        const char *one, *many, *each, *more;
    };
    static constexpr ChangeText changeTexts[kChanges] = {
        {"date marked calculated (CAL) or estimated (EST) was kept as an approximate date "
         "(ABT), the only uncertain date the model has:",
         "dates marked calculated (CAL) or estimated (EST) were kept as approximate dates "
         "(ABT), the only uncertain date the model has:",
         "was kept as an approximate date (ABT)", "dates marked calculated or estimated"},
        {"interpreted date (INT) was kept without its phrase:",
         "interpreted dates (INT) were kept without their phrases:", "was kept without its phrase",
         "interpreted dates with phrases"},
        {"date with a dual year was kept with its year counted from the first of January:",
         "dates with a dual year were kept with their years counted from the first of January:",
         "was kept with its year counted from the first of January", "dates with a dual year"},
        {"occupation was replaced by a later occupation of the same person and left out:",
         "occupations were replaced by later occupations of the same persons and left out:",
         "was replaced by a later occupation of the same person and left out",
         "replaced occupations"},
        {"place of a marriage or an engagement was left out, as the model keeps no place for "
         "a couple:",
         "places of marriages or engagements were left out, as the model keeps no place for "
         "a couple:",
         "was left out, as the model keeps no place for a couple",
         "places of marriages or engagements"},
        {"family names children but no husband or wife that the file holds; the model keeps no "
         "family of its own, so the family was left out and its children were kept without it:",
         "families name children but no husband or wife that the file holds; the model keeps "
         "no family of its own, so the families were left out and their children were kept "
         "without them:",
         "names children but no husband or wife that the file holds; the family was left out "
         "and its children were kept without it",
         "families without parents"},
        {"time of day (TIME) could not be read and was left out:",
         "times of day (TIME) could not be read and were left out:",
         "could not be read and was left out", "times of day that could not be read"},
        {"time of day (TIME) stands under a date without a day and was left out:",
         "times of day (TIME) stand under dates without a day and were left out:",
         "stands under a date without a day and was left out", "times under dates without a day"},
        {"NOTE record that nothing the import keeps points to was left out:",
         "NOTE records that nothing the import keeps points to were left out:",
         "is a NOTE record that nothing the import keeps points to; it was left out",
         "NOTE records that nothing points to"},
        {"family of one spouse and no child was left out, as the model keeps no family of its "
         "own:",
         "families of one spouse and no child were left out, as the model keeps no family of "
         "its own:",
         "has one spouse and no child; the family was left out", "families of one spouse"},
        {"place with empty parts was kept without the positions of its parts, as the model "
         "keeps each part as a location inside the next:",
         "places with empty parts were kept without the positions of their parts, as the model "
         "keeps each part as a location inside the next:",
         "has empty parts; its parts were kept without their positions", "places with empty parts"},
        {"character set (CHAR) is not one the import knows; the file was read in another:",
         "character sets (CHAR) are not ones the import knows; the file was read in others:",
         "is not a character set the import knows", "unknown character sets"},
        {"byte that the ANSEL character set leaves undefined was replaced by the replacement "
         "character U+FFFD:",
         "bytes that the ANSEL character set leaves undefined were replaced by the replacement "
         "character U+FFFD:",
         "is a byte that ANSEL leaves undefined; it was replaced by U+FFFD",
         "bytes that ANSEL leaves undefined"},
    };
    for (int k = 0; k < kChanges; ++k) {
        const Changes& c = changes[k];
        if (c.total == 0) continue;
        std::vector<std::string> examples;
        for (std::size_t i = 0; i < c.logged.size() && i < 10; ++i)
            examples.push_back(c.logged[i].second);
        said.push_back(std::to_string(c.total) + " " +
                       (c.total == 1 ? changeTexts[k].one : changeTexts[k].many) +
                       firstOf(examples, c.total) + ".");
        for (const auto& [line, example] : c.logged)
            logged.emplace_back(line, (line ? "line " + std::to_string(line) + ": " : "") +
                                          example + " " + changeTexts[k].each);
        if (c.total > c.logged.size())
            logged.emplace_back(0, "and " + std::to_string(c.total - c.logged.size()) + " more " +
                                       changeTexts[k].more + ", not listed");
    }
    if (invalidCount > 0) {
        constexpr std::size_t kNamed = 10;
        std::string where;
        for (std::size_t i = 0; i < invalidLines.size() && i < kNamed; ++i)
            where += (i ? ", " : " ") + std::to_string(invalidLines[i]);
        if (invalidLines.size() > kNamed || moreInvalidLines) where += " and others";
        said.push_back(counted(invalidCount, "character that was", "characters that were") +
                       " not valid UTF-8 " + (invalidCount == 1 ? "was" : "were") +
                       " replaced by the replacement character U+FFFD, first on the line" +
                       (invalidLines.size() == 1 && !moreInvalidLines ? "" : "s") + where + ".");
        for (std::size_t line : invalidLines)
            logged.emplace_back(line, "line " + std::to_string(line) +
                                          ": characters that were not valid UTF-8 were "
                                          "replaced by U+FFFD");
        if (moreInvalidLines)
            logged.emplace_back(0,
                                "more lines with characters that were not valid UTF-8, "
                                "not listed");
    }
    // What is about no line of its own comes last.
    std::stable_sort(logged.begin(), logged.end(), [](const Logged& a, const Logged& b) {
        return (a.first ? a.first : SIZE_MAX) < (b.first ? b.first : SIZE_MAX);
    });
    for (const auto& [number, line] : logged)
        *QYIO::log() << QyDateTime(false) << ": The GEDCOM file " << path << ", " << line << endl;
    std::string text = summaryHead(path);
    for (const std::string& item : said)
        text += "\n- " + item;
    text += cutShort() ? "\nThe log lists the first " + thousands(kLogged) + " of each kind."
                       : std::string("\nThe log lists each of them.");
    KelMessenger::instance()->warning(text);
    return text;
}

void KelGedcomNotes::record(const std::string& xref, const std::wstring& text, bool pointer) {
    texts[xref] = {text, pointer, false};
}

void KelGedcomNotes::point(KelObject* object, const std::wstring& list) {
    std::size_t at = 0;
    while (at < list.size()) {
        const std::size_t end = std::min(list.find(L' ', at), list.size());
        if (end > at) pointers.emplace_back(object, QyXml::wideToUtf8(list.substr(at, end - at)));
        at = end + 1;
    }
}

void KelGedcomNotes::resolve(int language, KelGedcomReport& report) {
    std::unordered_set<std::string> seen;
    for (const auto& [object, xref] : pointers) {
        // A record that is only a pointer stands for the record it points to.
        const std::wstring* text = nullptr;
        std::string at = xref;
        seen.clear();
        for (;;) {
            auto it = texts.find(at);
            if (it == texts.end()) {
                report.noteMissing(at);
                break;
            }
            it->second.used = true;
            if (!seen.insert(at).second) {
                report.noteLoop(xref);
                break;
            }
            const std::wstring_view body = trimmed(it->second.text);
            if (!it->second.pointer || !isPointer(body)) {
                text = &it->second.text;
                break;
            }
            at = QyXml::wideToUtf8(body);
        }
        if (!text || text->empty()) continue;
        std::wstring comment(object->getComments().getText(language, true));
        if (!comment.empty()) comment += L'\n';
        comment += *text;
        object->setComment(language, comment);
    }
    std::vector<std::string> unused;
    for (const auto& [xref, note] : texts)
        if (!note.used) unused.push_back(xref);
    std::sort(unused.begin(), unused.end());
    for (const std::string& xref : unused)
        report.changed(KelGedcomReport::kUnreferencedNote, 0, KelGedcomReport::xrefText(xref));
    pointers.clear();
    texts.clear();
}

namespace {
constexpr std::string_view kSummaryStart = "The GEDCOM file ";
constexpr std::string_view kSummaryEnd = " was read, but not all of it was kept:";
}  // namespace

std::string KelGedcomReport::summaryHead(const std::string& path) {
    return std::string(kSummaryStart) + path + std::string(kSummaryEnd);
}

bool KelGedcomReport::isSummary(std::string_view text) {
    return text.substr(0, kSummaryStart.size()) == kSummaryStart &&
           text.find(kSummaryEnd) != std::string_view::npos;
}
