/*
 * Feeds small GEDCOM texts to readGedcom and compares the handler calls that come back, in order,
 * with an expected list of text lines. Most tests go through readText, which writes the text to a
 * temp file and reads it with a RecordingHandler, and then through body, which checks the begin
 * and end calls and strips them. One handler object plays both the file's and the individual's
 * role, so its log shows how the two kinds of calls interleave. Failures of the read are checked
 * by return value, log and messenger; the field container and the date format helper are called
 * directly near the end.
 */
#include "kel/io/gedread.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>

#include <string>
#include <vector>

#include "qycore/qyxml.h"
#include "support/recmessenger.h"
#include "support/tempdir.h"

using namespace std::string_literals;

namespace {

// "{5:1850,8:ABT}": the present fields in code order, texts in UTF-8; the
// header's path (code 1) is left out so that the tables need no temp path.
std::string dump(const KelGedcomFields& f, bool withPath = true) {
    std::string out = "{";
    // codes() lists a field that is present but empty, so such a field prints as "5:" while an
    // absent one prints nothing. The tables rely on this difference: "{5:}" and "{}" are two
    // results.
    for (int code : f.codes()) {
        if (!withPath && code == KelGedcomFields::NAME) continue;
        // The size is tested instead of the loop position because code 1 may have been skipped; a
        // longer string than "{" means that a field stands before this one.
        if (out.size() > 1) out += ",";
        out += std::to_string(code) + ":" + QyXml::wideToUtf8(f.get(code));
    }
    return out + "}";
}

// Records every call as one line of text.
class RecordingHandler : public KelGedcomHandler, public KelGedcomIndividualHandler {
public:
    // Calls of both base interfaces go into this one list, so comparing it checks their order as
    // well as their content.
    std::vector<std::string> log;
    // Kept apart because header() leaves the path out of its log line; HeaderPathIsField1 compares
    // it.
    std::wstring headerPath;
    int cancelAfter = -1;  // records read before isCancelled answers true
    // When set, newIndividual still logs its call but answers null, which tells the reader to pass
    // over the content of the record.
    bool noIndividualHandler = false;

    void begin() override { log.push_back("begin"); }
    void end() override { log.push_back("end"); }
    void submitter(const std::string& id, const KelGedcomFields& f) override {
        log.push_back("submitter " + id + " " + dump(f));
    }
    KelGedcomIndividualHandler* newIndividual(const std::string& id) override {
        log.push_back("individual " + id);
        // Answering this object sends the event, property and fields calls of the person to the
        // same log as the calls of the records.
        return noIndividualHandler ? nullptr : this;
    }
    void header(const KelGedcomFields& f) override {
        headerPath = f.get(KelGedcomFields::NAME);
        log.push_back("header " + dump(f, false));
    }
    void familyEvent(const std::string& h, const std::string& w, const std::string& tag,
                     const KelGedcomFields& f) override {
        log.push_back("familyEvent " + h + " " + w + " " + tag + " " + dump(f));
    }
    // The brackets round the parents keep an unknown one visible: a family with a wife alone logs
    // "child @F2@ [] [@I2@] @I4@ {}".
    void child(const std::string& fam, const std::string& h, const std::string& w,
               const std::string& c, const KelGedcomFields& f) override {
        log.push_back("child " + fam + " [" + h + "] [" + w + "] " + c + " " + dump(f));
    }
    void adoption(const std::string& id, const std::string& fam, const std::string& adopter,
                  const KelGedcomFields& f) override {
        log.push_back("adoption " + id + " " + fam + " " + adopter + " " + dump(f));
    }
    // Counts down by one for each question and answers true once, when it finds 0. With 1 the
    // first answer is false and leaves 0, the second is true and leaves -1; from then on, as with
    // the default of -1, the first test fails and nothing is decremented.
    bool isCancelled() override { return cancelAfter >= 0 && cancelAfter-- == 0; }

    void event(const std::string& tag, const KelGedcomFields& f) override {
        log.push_back("event " + tag + " " + dump(f));
    }
    void fields(const KelGedcomFields& f) override { log.push_back("fields " + dump(f)); }
    void property(const std::string& name, const std::wstring& value) override {
        log.push_back("property " + name + "=" + QyXml::wideToUtf8(value));
    }
};

// The outcome of one readGedcom call: its return value and a copy of the handler's log.
struct Read {
    bool ok;
    std::vector<std::string> log;
};

// The handler is taken by value: each call starts from its own copy, and the caller finds the log
// in the result, not in the object passed in. A class derived from RecordingHandler would be
// sliced to its base here and lose its overrides, so tests with such a handler call readGedcom
// themselves.
Read readText(const std::string& text, RecordingHandler handler = {}) {
    TempDir dir;
    const std::string path = dir.write("in.ged", text);
    const bool ok = readGedcom(path, &handler);
    return {ok, handler.log};
}

// The calls between begin and end, which must both be there.
std::vector<std::string> body(const Read& r) {
    // Non-fatal checks, because gtest's ASSERT macros return without a value and do not compile in
    // a function that returns one. After a failure the test goes on with what was logged.
    EXPECT_TRUE(r.ok);
    // The size comes first: front() and back() on an empty log would be undefined, and a lone
    // entry cannot be both begin and end.
    if (r.log.size() < 2 || r.log.front() != "begin" || r.log.back() != "end") {
        ADD_FAILURE() << "no begin/end";
        // The whole log goes back, so the caller's comparison then prints what did arrive.
        return r.log;
    }
    // A log of just begin and end gives an empty list, which is what the cases with {} as their
    // expected lines ask for.
    return {r.log.begin() + 1, r.log.end() - 1};
}

using Lines = std::vector<std::string>;

// One row of a table. The text is a std::string and not a char pointer so that it can hold NUL
// bytes; expected leaves out begin and end, which body has removed.
struct Case {
    const char* name;
    std::string text;
    Lines expected;
};

// ---- line splitting ----

TEST(GedcomLines, LineEndsMarksAndBadLines) {
    // The fields line stands last although NAME and SEX come first in the text: events are
    // reported as they end, the person's own fields when the record ends.
    const Lines person = {"individual @I1@", "event BIRT {5:1850,12:Paris}", "fields {1:Ann,10:F}"};
    const std::string lf = "0 @I1@ INDI\n1 NAME Ann\n1 SEX F\n1 BIRT\n2 DATE 1850\n2 PLAC Paris\n";
    // Rewrites the LF text with another line end. Since nothing but the line ends differs, the
    // first rows must all give the same calls.
    auto with = [&](const std::string& eol) {
        std::string t = lf;
        std::string out;
        for (char c : t)
            c == '\n' ? out += eol : out += c;
        return out;
    };
    // In the short lines, a bare "2 DATE" sets field 5 to an empty text, while "2 DATE BET" sets
    // none and leaves DEAT with {}. "0 @I2@" has no tag and starts no person. HUSB and CHIL
    // without values still give a child call with empty identifiers, but MARR gives no
    // familyEvent, as there are no two spouses.
    const Case cases[] = {
        {"LF", lf, person},
        {"CR LF", with("\r\n"), person},
        {"CR", with("\r"), person},
        {"byte-order mark", "\xEF\xBB\xBF" + with("\r\n"), person},
        {"no line end on the last line", lf.substr(0, lf.size() - 1), person},
        {"empty and blank lines",
         "\n\r\n0 @I1@ INDI\n\n1 NAME Ann\n   \n\t\n1 SEX F\n1 BIRT\n\n2 DATE 1850\n\n2 PLAC "
         "Paris\n\n",
         person},
        {"blanks before the level",
         "0 @I1@ INDI\n  1 NAME Ann\n\t1 SEX F\n 1 BIRT\n  2 DATE 1850\n 2 PLAC Paris\n", person},
        // A line that has no level is passed over like a subordinate line.
        {"lines without level",
         "0 @I1@ INDI\nx garbage\n1 NAME Ann\n\x80\x81\n1 SEX F\n1 BIRT\n-1 BAD\n2 DATE 1850\n100 "
         "FOO\n1X "
         "BAR\n2 PLAC Paris\n",
         person},
        // Levels of two digits are deeper than 2; they do not end the event.
        {"two-digit levels",
         "0 @I1@ INDI\n1 NAME Ann\n1 SEX F\n1 BIRT\n2 DATE 1850\n3 _X a\n10 DATE 1900\n12 PLAC "
         "X\n99 "
         "NAME Bob\n2 PLAC Paris\n",
         person},
        {"level 10 record content is skipped",
         "0 @I1@ INDI\n10 NAME Bob\n",
         {"individual @I1@", "fields {}"}},
        // Short lines: every column is bounded.
        {"short lines",
         "0\n0 @I1@ INDI\n1\n1 NAME\n1 SEX\n1 BIRT\n2 DATE\n2 PLAC\n2 NOTE\n1 TITL\n1 OCCU\n1 "
         "DEAT\n2 DATE "
         "BET\n0 @\n0 @I2@\n0 FAM\n1 HUSB\n1 CHIL\n1 MARR\n2 DATE FROM\n2 DATE TO\n2 DATE @#D\n",
         {"individual @I1@", "event BIRT {5:,11:,12:}", "event TITL {1:,6:death}",
          "property occupation=", "event DEAT {}", "fields {1:,10:}", "child  [] []  {}"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(body(readText(c.text)), c.expected);
    }
}

// The NAME after the long note and the second person show that reading goes on at the right byte
// once the long lines are done. The text also mixes LF with CR LF and has no end on its last line.
TEST(GedcomLines, LongLinesAreReadWhole) {
    // Longer than any fixed buffer: the read buffer grows.
    for (std::size_t size : {32768u, 32769u, 100000u, (3u << 20) + 7}) {
        SCOPED_TRACE(size);
        const std::string note(size, 'n');
        const Read r = readText("0 @I1@ INDI\n1 NOTE " + note + "\r\n2 CONC " + note +
                                "\r\n1 NAME Ann\r\n0 @I2@ INDI\r\n1 NAME Bob");
        // Checked fatally, because the next lines index up to 3.
        ASSERT_EQ(body(r).size(), 4u);
        EXPECT_EQ(body(r)[1], "fields {1:Ann,11:" + note + note + "}");
        EXPECT_EQ(body(r)[3], "fields {1:Bob}");
    }
}

TEST(GedcomLines, HugeContinuedNotesAreJoinedWhole) {
    // Megabytes of CONC and CONT lines: the joined text grows on storage of
    // its own many times over, and keeps every line, blank, "@" and letter.
    std::string file = "0 @I1@ INDI\n1 NOTE start\n";
    std::string note = "start";
    // Builds the file and the expected note side by side. Every seventh line, starting with i = 0,
    // is a CONT and puts a line break before its text; the others join on directly, so the note
    // begins "start", line break, "a@b é0a@b é1". The file has "@@" where the note has "@".
    for (int i = 0; i < 300000; ++i) {
        const bool cont = i % 7 == 0;
        file += cont ? "2 CONT " : "2 CONC ";
        file += "a@@b \xC3\xA9" + std::to_string(i) + "\n";
        note += cont ? "\n" : "";
        note += "a@b \xC3\xA9" + std::to_string(i);
    }
    file += "1 NAME Ann\n0 @I2@ INDI\n1 NAME Bob\n";
    // Makes sure that the note really exceeds 3 MiB; a shorter loop or line would otherwise turn
    // this into a small test without notice.
    ASSERT_GT(note.size(), 3u << 20);
    const Lines got = body(readText(file));
    ASSERT_EQ(got.size(), 4u);
    // Compared inside EXPECT_TRUE, because EXPECT_EQ would print both texts of several megabytes
    // on a failure.
    EXPECT_TRUE(got[1] == "fields {1:Ann,11:" + note + "}");
    EXPECT_EQ(got[3], "fields {1:Bob}");
}

// The test meets the border only while fill equals the number of bytes the reader takes in at
// once; if that size changes, fill has to follow it.
TEST(GedcomLines, CrAtTheEndOfTheReadBuffer) {
    // A CR LF whose LF is read by the next fill of the buffer ends one line.
    const std::size_t fill = 1 << 20;
    std::string head = "0 @I1@ INDI\n1 NOTE ";
    // The head has 19 bytes, so 1048576 - 19 - 1 = 1048556 letters put the CR at index 1048575,
    // the last byte of the first fill, and the LF at index 1048576, the first byte of the next.
    std::string text = head + std::string(fill - head.size() - 1, 'a') + "\r\n1 NAME Ann\n";
    ASSERT_EQ(text[fill - 1], '\r');
    const Lines got = body(readText(text));
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[1], "fields {1:Ann,11:" + std::string(fill - head.size() - 1, 'a') + "}");
    EXPECT_EQ(got[1].find('\n'), std::string::npos);
}

// ---- records ----

TEST(GedcomRecords, Individuals) {
    // A TITL without an end date gets "death" as field 6, also when it has a start date; a range
    // fills both fields. The "Y" of DEAT is not reported. One blank after CONC is the separator
    // and further ones are text, so "CONC  France" adds " France". Literals are broken after some
    // \x escapes because a following letter such as the "b" of "bec" would be read as another hex
    // digit.
    const Case cases[] = {
        {"events, properties and fields in file order",
         "0 @I1@ INDI\n1 NAME Jean /Lef\xC3\xA8vre/\n1 SEX M\n1 BIRT\n2 DATE 7 FEB 1500\n2 PLAC "
         "Qu\xC3\xA9"
         "bec, Canada\n1 OCCU marchand\n1 DEAT Y\n2 DATE ABT 1560\n2 NOTE died\n3 CONT of age\n1 "
         "NOTE A\n2 "
         "CONT B\n2 CONC C\n1 FAMS @F1@\n",
         {"individual @I1@", "event BIRT {5:7 FEB 1500,12:Québec, Canada}",
          "property occupation=marchand", "event DEAT {5:1560,8:ABT,11:died\nof age}",
          "fields {1:Jean /Lefèvre/,10:M,11:A\nBC}"}},
        {"title with a date and with a range",
         "0 @I1@ INDI\n1 TITL King of \xC3\x9F\n2 DATE 1643\n1 TITL Duke\n2 DATE BET 1600 AND "
         "1610\n1 "
         "TITL Count\n",
         {"individual @I1@", "event TITL {1:King of ß,5:1643,6:death}",
          "event TITL {1:Duke,5:1600,6:1610}", "event TITL {1:Count,6:death}", "fields {}"}},
        {"continued places and a doubled @",
         "0 @I1@ INDI\n1 NAME a@@b.org\n1 BIRT\n2 PLAC Paris,\n3 CONC  France\n3 SOUR @S1@\n3 CONT "
         "Europe@@\n",
         {"individual @I1@", "event BIRT {12:Paris, France\nEurope@}", "fields {1:a@b.org}"}},
        {"leading blanks of a CONC are kept",
         "0 @I1@ INDI\n1 NOTE one\n2 CONC   two \n",
         {"individual @I1@", "fields {11:one  two }"}},
        {"unknown tags and their lines are skipped",
         "0 @I1@ INDI\n1 _UID 123\n2 NAME Bob\n1 RESI\n2 DATE 1900\n1 NAME Ann\n1 CHR\n2 DATE "
         "1850\n",
         {"individual @I1@", "fields {1:Ann}"}},
        {"CJK and a bad byte",
         "0 @I1@ INDI\n1 NAME \xE5\xB1\xB1\xE7\x94\xB0 \xFF\n",
         {"individual @I1@", "fields {1:山田 \xEF\xBF\xBD}"}},
    };
    // The trace puts the name of the row into each failure message, as the line number is the same
    // for the whole table.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(body(readText(c.text)), c.expected);
    }
}

// Looks at the wide strings themselves; the other tests see them after dump has turned them back
// into UTF-8.
TEST(GedcomRecords, NonAsciiTextsAreCodePoints) {
    // These overrides replace the logging ones and keep just the two texts. The handler has to
    // reach readGedcom by pointer, since readText would slice it.
    struct Handler : RecordingHandler {
        std::wstring name, place;
        void fields(const KelGedcomFields& f) override { name = f.get(KelGedcomFields::NAME); }
        void event(const std::string&, const KelGedcomFields& f) override {
            place = f.get(KelGedcomFields::PLACE);
        }
    } h;
    TempDir dir;
    const std::string path = dir.write("in.ged",
                                       "0 @I1@ INDI\n1 NAME Gr\xC3\xA9gorien \xE5\xB1\xB1\n1 "
                                       "BIRT\n2 PLAC F\xC3\xA9vrier \xF0\x9F\x98\x80\n");
    ASSERT_TRUE(readGedcom(path, &h));
    EXPECT_EQ(h.name, L"Gr\u00e9gorien \u5c71");
    EXPECT_EQ(h.place, L"F\u00e9vrier \U0001F600");
}

TEST(GedcomRecords, Dates) {
    struct DateCase {
        const char* value;
        const char* fields;
    };
    // The qualifier goes to field 8 and the calendar, in lower case, to field 9, where Gregorian
    // is left unset. BET sets no qualifier but FROM does, so a period can be told from a range.
    // "BET 1850" has no AND and gives no field at all, whereas "BET 1850 AND" counts as a range
    // whose end, field 6, is present and empty.
    const DateCase cases[] = {
        {"1850", "{5:1850}"},
        {"ABT 1850", "{5:1850,8:ABT}"},
        {"CAL 12 MAR 1850", "{5:12 MAR 1850,8:CAL}"},
        {"EST 1850", "{5:1850,8:EST}"},
        {"BEF 1850", "{5:1850,8:BEF}"},
        {"AFT JUN 1850", "{5:JUN 1850,8:AFT}"},
        {"BET 1850 AND 1860", "{5:1850,6:1860}"},
        {"FROM 1850 TO 1860", "{5:1850,6:1860,8:FROM}"},
        {"FROM 1850", "{5:1850,8:FROM}"},
        {"TO 1860", "{5:1860,8:TO}"},
        {"@#DJULIAN@ 12 MAR 1700", "{5:12 MAR 1700,9:julian}"},
        {"@#DGREGORIAN@ 12 MAR 1700", "{5:12 MAR 1700}"},
        {"@#DFRENCH R@ 1 VEND 1", "{5:1 VEND 1,9:french}"},
        {"@#DHEBREW@ 5600", "{5:5600,9:hebrew}"},
        {"@#DROMAN@ 100", "{5:100,9:roman}"},
        {"@#DUNKNOWN@ 7", "{5:7,9:unknown}"},
        {"@#DJULIAN@ ABT 1700", "{5:1700,8:ABT,9:julian}"},
        {"@#DJULIAN@ BET 1700 AND 1710", "{5:1700,6:1710,9:julian}"},
        {"@#DJULIAN@", "{5:,9:julian}"},
        {"BET 1850", "{}"},
        {"BET 1850 AND", "{5:1850,6:}"},
        {"BET", "{}"},
        {"FROM", "{5:,8:FROM}"},
        {"TO", "{5:,8:TO}"},
        {"ABT", "{5:,8:ABT}"},
        {"", "{5:}"},
        {"UNKNOWN", "{5:UNKNOWN}"},
    };
    for (const DateCase& c : cases) {
        SCOPED_TRACE(c.value);
        // The empty value gets a line without the blank after DATE, so that this row tests a tag
        // with no value and not one with an empty value behind a separator.
        const std::string line = *c.value ? std::string("2 DATE ") + c.value : "2 DATE";
        const Lines got = body(readText("0 @I1@ INDI\n1 BIRT\n" + line + "\n"));
        // Three calls are expected even where the date is dropped: the individual, the BIRT event
        // and the closing fields.
        ASSERT_EQ(got.size(), 3u);
        EXPECT_EQ(got[1], std::string("event BIRT ") + c.fields);
    }
}

// Escapes after the qualifier and inside each date of a range, as GEDCOM
// writes them and as the own export writes a Julian range.
TEST(GedcomRecords, CalendarEscapesInsideTheDate) {
    struct DateCase {
        const char* value;
        const char* fields;
    };
    // There is one calendar field for both dates of a range, so an escape in front of the first
    // date alone still marks the whole: "BET @#DJULIAN@ 12 MAR 1700 AND 1710" gives julian once.
    // INT and the phrase in brackets after its date are dropped, but a phrase that stands alone is
    // kept as the text of the date.
    const DateCase cases[] = {
        {"ABT @#DJULIAN@ 1700", "{5:1700,8:ABT,9:julian}"},
        {"BEF @#DHEBREW@ 5600", "{5:5600,8:BEF,9:hebrew}"},
        {"BET @#DJULIAN@ 1700 AND @#DJULIAN@ 1710", "{5:1700,6:1710,9:julian}"},
        {"BET @#DJULIAN@ 12 MAR 1700 AND 1710", "{5:12 MAR 1700,6:1710,9:julian}"},
        {"FROM @#DFRENCH R@ 1 VEND 1 TO @#DFRENCH R@ 3 VEND 2",
         "{5:1 VEND 1,6:3 VEND 2,8:FROM,9:french}"},
        {"FROM @#DJULIAN@ 1700", "{5:1700,8:FROM,9:julian}"},
        {"TO @#DGREGORIAN@ 1700", "{5:1700,8:TO}"},
        {"INT 1850 (in the year of the flood)", "{5:1850}"},
        {"INT @#DJULIAN@ 12 MAR 1700 (Lady Day)", "{5:12 MAR 1700,9:julian}"},
        {"INT 1850", "{5:1850}"},
        {"(in the year of the flood)", "{5:(in the year of the flood)}"},
    };
    for (const DateCase& c : cases) {
        SCOPED_TRACE(c.value);
        const Lines got =
            body(readText(std::string("0 @I1@ INDI\n1 BIRT\n2 DATE ") + c.value + "\n"));
        ASSERT_EQ(got.size(), 3u);
        EXPECT_EQ(got[1], std::string("event BIRT ") + c.fields);
    }
}

// Records as other genealogy programs write them.
TEST(GedcomRecords, OtherProgramsFiles) {
    // The first NAME that has a value holds, so an empty one does not block the next. Note
    // pointers collect in field 16, each followed by a blank, and never mix with the note text of
    // field 11; a value that starts with "@@" is text. The last row needs the s suffix: a plain
    // literal would end at its NUL byte when made into a std::string.
    const Case cases[] = {
        {"first NAME is the preferred one, its parts and citations are skipped",
         "0 @I1@ INDI\r\n1 NAME Marie /Dupont/\r\n2 GIVN Marie\r\n2 SURN Dupont\r\n2 SOUR "
         "@S1@\r\n3 PAGE "
         "p. 12\r\n1 NAME Marie /Martin/\r\n2 TYPE married\r\n1 SEX F\r\n1 _UID 0A1B\r\n1 "
         "BIRT\r\n2 DATE 1700\r\n"
         "2 PLAC Lyon\r\n2 SOUR @S1@\r\n3 PAGE 4\r\n3 DATA\r\n4 TEXT born\r\n1 FAMS @F1@\r\n1 FAMC "
         "@F2@\r\n",
         {"individual @I1@", "event BIRT {5:1700,12:Lyon}", "fields {1:Marie /Dupont/,10:F}"}},
        {"an empty NAME with its parts gives way to a later NAME",
         "0 @I1@ INDI\n1 NAME\n2 GIVN Ann\n1 NAME Ann /Lee/\n1 NAME Annie\n",
         {"individual @I1@", "fields {1:Ann /Lee/}"}},
        {"NOTE pointers are no note text: they name the records whose text the handler gets",
         "0 @I1@ INDI\n1 NOTE @N1@\n1 BIRT\n2 NOTE @N2@\n2 DATE 1700\n0 @N1@ NOTE A note\n1 CONC  "
         "record\n"
         "0 @N2@ NOTE\n1 CONT x\n",
         {"individual @I1@", "event BIRT {5:1700,16:@N2@ }", "fields {16:@N1@ }"}},
        {"a note that starts with a doubled @ is text",
         "0 @I1@ INDI\n1 NOTE @@home@@\n",
         {"individual @I1@", "fields {11:@home@}"}},
        {"long names, titles and occupations are continued",
         "0 @I1@ INDI\n1 NAME Jean de la Tr\n2 CONC \xC3\xA9moille /Dupont/\n2 SURN Dupont\n1 TITL "
         "Duc "
         "de\n2 CONC  Bourgogne\n2 DATE 1700\n1 OCCU mar\n2 CONC chand\n2 CONT de vin\n",
         {"individual @I1@", "event TITL {1:Duc de Bourgogne,5:1700,6:death}",
          "property occupation=marchand\nde vin", "fields {1:Jean de la Trémoille /Dupont/}"}},
        {"continued submitter name",
         "0 @X1@ SUBM\n1 NAME Anne\n2 CONC -Marie\n",
         {"submitter @X1@ {1:Anne-Marie}"}},
        {"NUL bytes and a file that ends inside a record",
         "0 @I1@ INDI\n1 NAME A\0B\n1 BI"s,
         {"individual @I1@", "fields {1:A\0B}"s}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(body(readText(c.text)), c.expected);
    }
}

TEST(GedcomRecords, TimeUnderDate) {
    // TIME belongs to the DATE line above it, and the unknown line at its level changes nothing;
    // PLAC, one level up, is again part of the event. The expected list is in parentheses because
    // the preprocessor would split the macro's arguments at the commas inside the braces.
    EXPECT_EQ(
        body(readText("0 @I1@ INDI\n1 BIRT\n2 DATE 1 JAN 1900\n3 TIME 10:30\n3 _X y\n2 PLAC P\n")),
        (Lines{"individual @I1@", "event BIRT {5:1 JAN 1900,7:10:30,12:P}", "fields {}"}));
    // Half a range is no date; its TIME goes with it.
    EXPECT_EQ(body(readText("0 @I1@ INDI\n1 BIRT\n2 DATE BET 1900\n3 TIME 10:30\n2 PLAC P\n")),
              (Lines{"individual @I1@", "event BIRT {12:P}", "fields {}"}));
}

TEST(GedcomRecords, Families) {
    // Spouses may follow the events and children in the file, so the calls wait until the spouses
    // are known and then come in file order. A child carries the fields of the nearest event
    // before it: I5 stands before MARR and gets {}, I3 gets 1850 and I4, after ENGA, gets 1849. An
    // event needs both spouses to be reported, but its fields reach the child even when the wife
    // is missing.
    const Case cases[] = {
        {"children and event with both spouses",
         "0 @F1@ FAM\n1 HUSB @I1@\n1 WIFE @I2@\n1 MARR\n2 DATE 1850\n2 PLAC Lyon\n1 CHIL @I3@\n1 "
         "CHIL @I4@\n",
         {"familyEvent @I1@ @I2@ MARR {5:1850,12:Lyon}",
          "child @F1@ [@I1@] [@I2@] @I3@ {5:1850,12:Lyon}",
          "child @F1@ [@I1@] [@I2@] @I4@ {5:1850,12:Lyon}"}},
        {"children before the spouses keep their parents",
         "0 @F1@ FAM\n1 CHIL @I3@\n1 HUSB @I1@\n1 CHIL @I4@\n1 WIFE @I2@\n",
         {"child @F1@ [@I1@] [@I2@] @I3@ {}", "child @F1@ [@I1@] [@I2@] @I4@ {}"}},
        {"event before the spouses",
         "0 @F1@ FAM\n1 MARR\n2 DATE 1850\n1 HUSB @I1@\n1 WIFE @I2@\n",
         {"familyEvent @I1@ @I2@ MARR {5:1850}"}},
        {"a second event does not replace the first",
         "0 @F1@ FAM\n1 ENGA\n2 DATE 1849\n1 MARR\n2 DATE 1850\n1 HUSB @I1@\n1 WIFE @I2@\n",
         {"familyEvent @I1@ @I2@ ENGA {5:1849}", "familyEvent @I1@ @I2@ MARR {5:1850}"}},
        {"a child gets the fields of the event before it",
         "0 @F1@ FAM\n1 CHIL @I5@\n1 MARR\n2 DATE 1850\n1 CHIL @I3@\n1 ENGA\n2 DATE 1849\n1 CHIL "
         "@I4@\n1 HUSB "
         "@I1@\n1 WIFE @I2@\n",
         {"child @F1@ [@I1@] [@I2@] @I5@ {}", "familyEvent @I1@ @I2@ MARR {5:1850}",
          "child @F1@ [@I1@] [@I2@] @I3@ {5:1850}", "familyEvent @I1@ @I2@ ENGA {5:1849}",
          "child @F1@ [@I1@] [@I2@] @I4@ {5:1849}"}},
        {"no event without a wife",
         "0 @F1@ FAM\n1 HUSB @I1@\n1 MARR\n2 DATE 1850\n1 CHIL @I3@\n",
         {"child @F1@ [@I1@] [] @I3@ {5:1850}"}},
        {"the last HUSB holds",
         "0 @F1@ FAM\n1 HUSB @I1@\n1 WIFE @I2@\n1 HUSB @I5@ \n1 MARR\n",
         {"familyEvent @I5@ @I2@ MARR {}"}},
        {"two families",
         "0 @F1@ FAM\n1 HUSB @I1@\n1 CHIL @I3@\n0 @F2@ FAM\n1 WIFE @I2@\n1 CHIL @I4@\n",
         {"child @F1@ [@I1@] [] @I3@ {}", "child @F2@ [] [@I2@] @I4@ {}"}},
        {"other tags of a family are skipped",
         "0 @F1@ FAM\n1 HUSB @I1@\n1 WIFE @I2@\n1 DIV\n2 DATE 1870\n1 UNKNOWN\n2 DATE UNKNOWN\n2 "
         "TIME UNKNOWN\n",
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(body(readText(c.text)), c.expected);
    }
}

TEST(GedcomRecords, Adoptions) {
    // An adoption takes three nested lines: ADOP, FAMC under it and ADOP directly under that. The
    // "4 ADOP HUSB" below _X is too deep, so WIFE from the next level 3 line holds. A DATE after
    // FAMC still arrives, so the call has to wait for the end of the event. Where the inner ADOP
    // is missing, nothing is reported, not even as a plain event.
    const Case cases[] = {
        {"adoption by the husband",
         "0 @I3@ INDI\n1 ADOP\n2 DATE 1860\n2 FAMC @F1@\n3 ADOP HUSB\n1 NAME C\n",
         {"individual @I3@", "adoption @I3@ @F1@ HUSB {5:1860}", "fields {1:C}"}},
        {"the date after the FAMC line",
         "0 @I3@ INDI\n1 ADOP\n2 FAMC @F1@\n3 ADOP BOTH\n2 DATE 1860\n",
         {"individual @I3@", "adoption @I3@ @F1@ BOTH {5:1860}", "fields {}"}},
        {"ADOP after another line under FAMC",
         "0 @I3@ INDI\n1 ADOP\n2 FAMC @F1@\n3 _X y\n4 ADOP HUSB\n3 ADOP WIFE\n",
         {"individual @I3@", "adoption @I3@ @F1@ WIFE {}", "fields {}"}},
        {"FAMC without ADOP",
         "0 @I3@ INDI\n1 ADOP\n2 FAMC @F1@\n2 DATE 1860\n",
         {"individual @I3@", "fields {}"}},
        {"FAMC of the individual is no adoption",
         "0 @I3@ INDI\n1 FAMC @F1@\n2 PEDI adopted\n2 ADOP BOTH\n",
         {"individual @I3@", "fields {}"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(body(readText(c.text)), c.expected);
    }
}

TEST(GedcomRecords, HeaderSubmitterAndSkippedRecords) {
    // Lines one level down are taken up only where they are known: TIME under DATE becomes field
    // 7, but VERS under SOUR and GEDC and NAME under SUBM leave no trace, and GEDC itself is a
    // present, empty field 13. NOTE records make no call of their own. The trailer does not stop
    // the reading.
    const Case cases[] = {
        {"header",
         "0 HEAD\n1 SOUR GEN\n2 VERS 1.0\n1 DEST ANY\n1 DATE 15 DEC 2026\n2 TIME 07:10\n1 SUBM "
         "@X1@\n2 NAME "
         "Me\n1 GEDC\n2 VERS 5.5\n1 CHAR UTF-8\n",
         {"header {2:GEN,3:@X1@,5:15 DEC 2026,7:07:10,13:,14:UTF-8,15:ANY}"}},
        {"submitter",
         "0 @U1@ SUBM\n1 NAME Gen\n1 SEX F\n1 NOTE n\n2 CONT m\n1 ADDR x\n",
         {"submitter @U1@ {1:Gen,10:F,11:n\nm}"}},
        {"records that are not read",
         "0 @N1@ NOTE text\n1 CONT more\n0 @S1@ SOUR\n1 NAME s\n0 @R1@ REPO\n1 NAME r\n0 @O1@ "
         "OBJE\n1 "
         "FILE f\n0 @X@ _CUSTOM\n1 NAME x\n1 CHIL @I1@\n0 TRLR\n",
         {}},
        {"records after the trailer are read",
         "0 TRLR\n0 @I1@ INDI\n1 NAME Ann\n",
         {"individual @I1@", "fields {1:Ann}"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(body(readText(c.text)), c.expected);
    }
}

TEST(GedcomRecords, HeaderPathIsField1) {
    TempDir dir;
    // The name has a letter outside ASCII, so a path that was widened byte by byte instead of
    // decoded as UTF-8 would differ.
    const std::string path = dir.write("Gr\xC3\xA9gorien.ged", "0 HEAD\n1 SOUR X\n");
    RecordingHandler h;
    ASSERT_TRUE(readGedcom(path, &h));
    EXPECT_EQ(h.headerPath, QyXml::utf8ToWide(path));
}

// What the system's own export writes reads back.
TEST(GedcomRecords, OwnExport) {
    // Family F2 has an UNKNOWN event, which is skipped, so its child gets {} and no familyEvent
    // appears; its wife @I0@ is passed on as written, although no such record exists. I3 is a
    // child of both families and is reported once for each. The CONC line joins without a blank,
    // hence "line two@xcontinued".
    const std::string text =
        "0 HEAD\r\n1 SOUR ZORAK\r\n2 VERS 1.3\r\n2 NAME ZO-RAK Razezira 1.0.5.0\r\n2 CORP Tarnel "
        "Software\r\n1 DEST ANY\r\n1 DATE 15 DEC 2026\r\n2 TIME 07:10\r\n1 SUBM @X1@\r\n1 "
        "GEDC\r\n2 VERS "
        "5.5\r\n2 FORM LINEAGE-LINKED\r\n1 CHAR UTF-8\r\n0 @X1@ SUBM\r\n1 NAME Anne\r\n"
        "0 @I1@ INDI\r\n1 NAME Louis /Bourbon/\r\n1 SEX M\r\n1 BIRT\r\n2 DATE @#DJULIAN@ 12 MAR "
        "1700\r\n2 "
        "TIME 10:30\r\n2 PLAC Paris,France,\r\n1 DEAT Y\r\n2 PLAC Versailles,\r\n1 TITL King\r\n2 "
        "DATE BET "
        "1715 AND 1774\r\n1 OCCU roi\r\n1 FAMS @F1@\r\n"
        "0 @I2@ INDI\r\n1 NAME Marie\r\n1 SEX F\r\n1 NOTE line one\r\n2 CONT line two@@x\r\n2 CONC "
        "continued\r\n1 FAMS @F1@\r\n"
        "0 @I3@ INDI\r\n1 NAME Child\r\n1 SEX U\r\n1 ADOP\r\n2 DATE 1760\r\n2 FAMC @F1@\r\n3 ADOP "
        "BOTH\r\n1 FAMC @F1@\r\n2 PEDI adopted\r\n1 FAMC @F2@\r\n2 PEDI child\r\n"
        "0 @F1@ FAM\r\n1 HUSB @I1@\r\n1 WIFE @I2@\r\n1 MARR\r\n2 DATE 1725\r\n2 TIME 12:00\r\n1 "
        "CHIL "
        "@I3@\r\n0 @F2@ FAM\r\n1 HUSB @I1@\r\n1 WIFE @I0@\r\n1 UNKNOWN\r\n2 DATE UNKNOWN\r\n2 TIME "
        "UNKNOWN\r\n1 CHIL @I3@\r\n0 TRLR\r\n";
    EXPECT_EQ(body(readText(text)),
              (Lines{"header {2:ZORAK,3:@X1@,5:15 DEC 2026,7:07:10,13:,14:UTF-8,15:ANY}",
                     "submitter @X1@ {1:Anne}", "individual @I1@",
                     "event BIRT {5:12 MAR 1700,7:10:30,9:julian,12:Paris,France,}",
                     "event DEAT {12:Versailles,}", "event TITL {1:King,5:1715,6:1774}",
                     "property occupation=roi", "fields {1:Louis /Bourbon/,10:M}",
                     "individual @I2@", "fields {1:Marie,10:F,11:line one\nline two@xcontinued}",
                     "individual @I3@", "adoption @I3@ @F1@ BOTH {5:1760}", "fields {1:Child,10:U}",
                     "familyEvent @I1@ @I2@ MARR {5:1725,7:12:00}",
                     "child @F1@ [@I1@] [@I2@] @I3@ {5:1725,7:12:00}",
                     "child @F2@ [@I1@] [@I0@] @I3@ {}"}));
}

// ---- failures ----

TEST(GedcomRead, FilesThatCannotBeOpened) {
    TempDir dir;
    // The reason is the system's where the open failed.
    const std::pair<std::string, std::string> cases[] = {
        {dir.file("missing.ged"), std::strerror(ENOENT)},
        {dir.str(), "not a regular file"},
        {std::string(), std::strerror(ENOENT)},
    };
    for (const auto& [path, why] : cases) {
        SCOPED_TRACE(path);
        // A new messenger for each path, so that the count of one below belongs to this read
        // alone.
        RecordingMessenger messenger;
        RecordingHandler h;
        EXPECT_FALSE(readGedcom(path, &h));
        // Not even begin may be called: a handler hears nothing of a file that could not be
        // opened.
        EXPECT_TRUE(h.log.empty());
        ASSERT_EQ(messenger.errors.size(), 1u);
        EXPECT_EQ(messenger.errors[0], "Cannot open the GEDCOM file " + path + ": " + why + ".");
    }
}

TEST(GedcomRead, NoHandler) {
    TempDir dir;
    RecordingMessenger messenger;
    // Without a handler the read fails quietly: the result is false, but no message is given,
    // unlike for a file that cannot be opened.
    EXPECT_FALSE(readGedcom(dir.write("a.ged", "0 HEAD\n"), nullptr));
    EXPECT_TRUE(messenger.errors.empty());
}

TEST(GedcomRead, CancelStopsWithoutEnd) {
    RecordingHandler h;
    // The first question is answered no, so I1 is read, and the second yes, which stops before I2.
    // The log is compared directly because body demands an end call, and a cancelled read makes
    // none.
    h.cancelAfter = 1;
    const Read r = readText("0 @I1@ INDI\n1 NAME A\n0 @I2@ INDI\n1 NAME B\n", h);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.log, (Lines{"begin", "individual @I1@", "fields {1:A}"}));
}

TEST(GedcomRead, NoIndividualHandler) {
    RecordingHandler h;
    // With a null answer the events, properties and fields of the person are dropped, and the
    // reader must still find the next record.
    h.noIndividualHandler = true;
    const Read r = readText(
        "0 @I1@ INDI\n1 NAME A\n1 BIRT\n2 DATE 1850\n1 OCCU x\n1 TITL t\n0 @I2@ INDI\n", h);
    EXPECT_EQ(body(r), (Lines{"individual @I1@", "individual @I2@"}));
}

TEST(GedcomRead, HandlerExceptionPassesThrough) {
    struct Throwing : RecordingHandler {
        // An int is thrown because a handler for std::exception would not catch it; EXPECT_THROW
        // also checks that the same type comes out.
        void header(const KelGedcomFields&) override { throw 7; }
    } h;
    TempDir dir;
    const std::string path = dir.write("a.ged", "0 HEAD\n1 SOUR X\n0 TRLR\n");
    EXPECT_THROW(readGedcom(path, &h), int);
}

// ---- helpers ----

TEST(GedcomFields, PresentEmptyAndCleared) {
    KelGedcomFields f;
    EXPECT_TRUE(f.empty());
    // Setting an empty text makes the field present. get() cannot show this, since it gives an
    // empty text for an absent field too, so has() is what tells the two apart.
    f.set(KelGedcomFields::DATE, L"");
    EXPECT_TRUE(f.has(KelGedcomFields::DATE));
    EXPECT_FALSE(f.has(KelGedcomFields::TIME));
    f.setUtf8(KelGedcomFields::PLACE, "x");
    f.appendUtf8(KelGedcomFields::PLACE, "\xC3\xA9");
    EXPECT_EQ(f.get(KelGedcomFields::PLACE), L"x\u00e9");
    EXPECT_EQ(f.codes(), (std::vector<int>{5, 12}));
    f.clear();
    EXPECT_TRUE(f.empty());
    EXPECT_EQ(f.get(KelGedcomFields::PLACE), L"");
    // The first append after clear() must start from nothing: the result is "y", with nothing left
    // of the earlier "xé".
    f.appendUtf8(KelGedcomFields::PLACE, "y");
    EXPECT_EQ(f.get(KelGedcomFields::PLACE), L"y");
    // Codes outside the table are not stored.
    f.set(99, L"z");
    // Codes above and below the valid range are both ignored without an error, and reading one
    // back gives an empty text.
    f.set(-1, L"z");
    EXPECT_EQ(f.get(99), L"");
    EXPECT_EQ(f.codes(), (std::vector<int>{12}));
}

TEST(GedcomDateFormat, ByBlanks) {
    // The format follows from the number of blanks alone: none gives the year, one gives month and
    // year, two or more the full date. The words are not checked, so "1 2 3 4" has the same format
    // as "12 MAR 1850", and an empty text counts as a year.
    const std::pair<const char*, const char*> cases[] = {
        {"1850", "YYYY"},          {"", "YYYY"},
        {"MAR 1850", "SM YYYY"},   {"12 MAR 1850", "DD SM YYYY"},
        {"1 2 3 4", "DD SM YYYY"},
    };
    for (const auto& [text, format] : cases)
        EXPECT_EQ(gedcomDateFormat(text), format) << text;
}

}  // namespace

// Lines of every length around the blocks the line ends are searched in,
// with bytes next to CR and LF, each line end, the last line without one.
TEST(GedcomLines, LinesOfEveryLengthEndWhereTheyEnd) {
    // 0x0b and 0x0c lie between LF (0x0a) and CR (0x0d), 0x0e follows CR, and 0x1a differs from LF
    // in one bit, so a search that matches too loosely would cut the name there. The literal is
    // split after \x1a because the "a" behind it would be taken as a hex digit.
    const std::string pattern =
        "\x0b\x0c\x0e\x1a"
        "abcdefghijklmnopqrstuvwxyz0123456789ABCDEFGHIJ";
    for (const std::string eol : {"\n", "\r\n", "\r"}) {
        SCOPED_TRACE(eol.size() == 2 ? "CR LF" : eol == "\r" ? "CR" : "LF");
        std::string text;
        Lines expected;
        // Growing by one byte per person also shifts where the later lines start, so line ends
        // fall on many different offsets. Length 0 leaves a NAME with an empty value, which is
        // reported as a present field: "fields {1:}".
        for (std::size_t len = 0; len <= 40; ++len) {
            const std::string name = pattern.substr(0, len);
            text += "0 @I" + std::to_string(len) + "@ INDI" + eol + "1 NAME " + name + eol;
            expected.push_back("individual @I" + std::to_string(len) + "@");
            expected.push_back("fields {1:" + name + "}");
        }
        // The last name is the whole pattern of 50 bytes and ends with the file, so here the
        // search has to stop at the end of the data and not at a line end.
        text += "0 @I99@ INDI" + eol + "1 NAME " + pattern;
        expected.push_back("individual @I99@");
        expected.push_back("fields {1:" + pattern + "}");
        EXPECT_EQ(body(readText(text)), expected);
    }
}
