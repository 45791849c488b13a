// The character sets of GEDCOM files: ANSEL and ANSI files are read into
// Unicode, saved as UTF-8 and read back unchanged; files that hold no GEDCOM
// are refused.
#include "kel/io/gedcharset.h"

#include <gtest/gtest.h>

#include <iconv.h>

#include <sstream>
#include <string>
#include <vector>

#include "kel/io/gedmap.h"
#include "kel/io/gedread.h"
#include "kel/model/dbinst.h"
#include "kel/model/kapp.h"
#include "kel/model/kobject.h"
#include "kel/model/kref.h"
#include "qycore/qyio.h"
#include "qycore/qyxml.h"
#include "support/recmessenger.h"
#include "support/tempdir.h"

namespace {

// The converter returns a vector of chars. Copying it by its iterators keeps the exact length, and
// a string lets EXPECT_EQ compare with a literal and print a readable difference. No collector for
// undefined bytes is passed here.
std::string ansel(const std::string& bytes) {
    const std::vector<char> out = kelAnselToUtf8(bytes);
    return std::string(out.begin(), out.end());
}

std::string ansi(const std::string& bytes) {
    const std::vector<char> out = kelWindows1252ToUtf8(bytes);
    return std::string(out.begin(), out.end());
}

// The same wrapper for code page 437. The input is a string with its own length, so the loop over
// the upper half can pass one raw byte at a time.
std::string ibmpc(const std::string& bytes) {
    const std::vector<char> out = kelCp437ToUtf8(bytes);
    return std::string(out.begin(), out.end());
}

// ANSEL writes a mark before its letter and Unicode writes it after, so the converter has to hold
// marks back until the letter comes. The table covers what can follow a held mark: a letter,
// another mark, a blank, a line end or the end of the text.
TEST(GedcomCharset, AnselLettersAndMarks) {
    // Literals are split where a letter from a to f follows a hex escape, since "\xF0cois" would
    // take the c into the escape. Two marks join in file order: E8 E5 u is first ü and then gains
    // the macron, U+01D6, while E5 E8 u starts from ū and gives U+1E7B. With E3 and F2 on an e
    // both orders meet in U+1EC7.
    const std::pair<const char*, const char*> cases[] = {
        {"plain ASCII\r\n", "plain ASCII\r\n"},
        // The mark before its letter; the precomposed letter where there is one.
        {"M\xE8uller", "M\u00FCller"},
        {"Fran\xF0"
         "cois",
         "Fran\u00E7ois"},
        {"\xE2"
         "e\xE1"
         "A\xE3o\xE4n\xE9"
         "C\xEA"
         "a\xEE"
         "o\xF1"
         "e\xE5u\xE6g\xE7z",
         "\u00E9\u00C0"
         "\u00F4\u00F1\u010C\u00E5\u0151\u0119\u016B\u011F\u017C"},
        // Letters of their own, GEDCOM's additions among them.
        {"\xA1\xB1\xA2\xB2\xA3\xB3\xA4\xB4\xA5\xB5\xA6\xB6\xBA\xB8\xCF\xC7",
         "\u0141\u0142\u00D8\u00F8\u0110\u0111\u00DE\u00FE\u00C6\u00E6\u0152\u0153\u00F0\u0131"
         "\u00DF\u00DF"},
        {"\xB9\xC0\xC3\xC5\xC6\xC8\xAA\xAB", "\u00A3\u00B0\u00A9\u00BF\u00A1\u20AC\u00AE\u00B1"},
        // A mark over a letter of its own, and two marks in either order.
        {"\xE2\xB2", "\u01FF"},
        {"\xE2\xAC", "\u1EDA"},
        {"\xF2\xE3"
         "e",
         "\u1EC7"},
        {"\xE3\xF2"
         "e",
         "\u1EC7"},
        {"\xE8\xE5u", "\u01D6"},
        {"\xE5\xE8u", "\u1E7B"},
        // The ligature halves stay combining, after their letters.
        {"\xEBt\xECs", "t\uFE20s\uFE21"},
        // No precomposed letter: the mark follows, combining.
        {"\xE8q", "q\u0308"},
        {"\xF0z", "z\u0327"},
        // A mark over a blank, before a line end, and at the end.
        {"\xE8 x", " \u0308x"},
        {"a\xE8\r\nb", "a\u0308\r\nb"},
        {"a\xE2", "a\u0301"},
        // Bytes that ANSEL does not define.
        {"\x80\xAF\xBB\xFC", "\uFFFD\uFFFD\uFFFD\uFFFD"},
    };
    for (const auto& [in, out] : cases)
        EXPECT_EQ(ansel(in), out) << in;
    // A long run of marks is neither lost nor slow.
    const std::string marks(100000, '\xE8');
    // One mark joins the letter as ä, two bytes in UTF-8. The other 99,999 marks stay combining as
    // U+0308, two bytes each, so the result has 2 + 199,998 = 200,000 bytes.
    EXPECT_EQ(ansel(marks + "a").size(), 2 + (marks.size() - 1) * 2);
}

// Bytes that ANSEL leaves undefined are noted on the lines the reader counts,
// whatever ends the lines.
TEST(GedcomCharset, UndefinedAnselBytesAreOnTheirLines) {
    // All three line ends must give the same numbers. CRLF has to count as one line end, or the
    // second line of the text would be reported as the third.
    for (const char* end : {"\n", "\r", "\r\n"}) {
        const std::string e = end;
        KelUndefinedBytes undefined;
        kelAnselToUtf8("0 HEAD" + e + "1 NAME \xAF" + e + e + "1 NOTE \xE2\xFC" + e, &undefined);
        ASSERT_EQ(undefined.count, 2u);
        const std::vector<std::pair<std::size_t, unsigned char>> expected = {{2, 0xAF}, {4, 0xFC}};
        EXPECT_EQ(undefined.first, expected) << (e == "\n" ? "LF" : e == "\r" ? "CR" : "CRLF");
    }
}

TEST(GedcomCharset, Windows1252) {
    // The bytes from 0x80 to 0x9F tell Windows-1252 from Latin-1, which has control codes there:
    // 0x80 must become the euro sign and 0x93 and 0x94 the curly quotes. From 0xA0 up, byte and
    // code point are equal.
    EXPECT_EQ(ansi("M\xFCller \xE9t\xE9 \x80 \x8C\x9C \x93q\x94 \x96 \xA0\xFF"),
              "M\u00FCller \u00E9t\u00E9 \u20AC \u0152\u0153 \u201Cq\u201D \u2013 \u00A0\u00FF");
    // Windows-1252 assigns no character to these five bytes. They become U+FFFD and are not passed
    // through as the control codes of the same value.
    EXPECT_EQ(ansi("\x81\x8D\x8F\x90\x9D"), "\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD");
}

// IBMPC is the code page 437 of DOS programs: every byte of the upper half
// as the C library's own converter reads it.
TEST(GedcomCharset, IbmPcIsCodePage437) {
    EXPECT_EQ(ibmpc("Jos\x82 M\x81ller"), "Jos\u00E9 M\u00FCller");
    EXPECT_EQ(ibmpc("plain @ text\t~"), "plain @ text\t~");
    const iconv_t cd = iconv_open("UTF-8", "CP437");
    // iconv_open reports failure with the value -1 cast to its handle type, not with null. The two
    // fixed expectations above have already run by then, so a system without this converter skips
    // just the byte-by-byte comparison.
    if (cd == reinterpret_cast<iconv_t>(-1)) GTEST_SKIP() << "no CP437 converter here";
    for (int b = 0x80; b <= 0xFF; ++b) {
        char in[1] = {static_cast<char>(b)};
        char out[8] = {};
        char* from = in;
        char* to = out;
        // iconv works by counts, so the one-byte input needs no terminating NUL. It advances both
        // pointers and lowers both counts as it goes, which is why they are set up afresh for each
        // byte.
        std::size_t left = 1, room = sizeof out;
        ASSERT_NE(iconv(cd, &from, &left, &to, &room), static_cast<std::size_t>(-1)) << b;
        // After the call the output pointer stands just past the last byte written, so the range
        // from out to it is exactly the converted character, whether that took two bytes or three.
        EXPECT_EQ(ibmpc(std::string(1, static_cast<char>(b))), std::string(out, to)) << b;
    }
    iconv_close(cd);
}

TEST(GedcomCharset, Utf8IsRecognised) {
    // True needs at least one multi-byte character and no invalid sequence anywhere. Plain ASCII
    // gives false because it says nothing about the encoding. In the ANSEL name, E8 would open a
    // three-byte sequence, but the u after it is no continuation byte. ED A0 80 would decode to
    // U+D800.
    const std::pair<const char*, bool> cases[] = {
        {"only ASCII", false},
        {"M\xC3\xBCller", true},
        {"\xE4\xB8\xAD \xF0\x9F\x98\x80", true},
        {"M\xE8uller", false},          // ANSEL
        {"M\xFCller", false},           // Windows-1252
        {"\xC3", false},                // cut short
        {"\xC0\xAF", false},            // too long a form
        {"\xED\xA0\x80", false},        // a surrogate
        {"\xC3\xBC then \xFC", false},  // mixed
    };
    for (const auto& [text, utf8] : cases)
        EXPECT_EQ(kelLooksLikeUtf8(text), utf8) << text;
}

TEST(GedcomCharset, TheHeadOfAFile) {
    using C = KelGedcomCharset;
    // The three flags are expected separately: empty means no more than a byte order mark, blanks
    // and line ends; record means the first line with content starts a level-0 record; header
    // means that this record is HEAD. A file can thus have a record without a header, as with INDI
    // first.
    struct Case {
        const char* what;
        std::string text;
        bool empty, record, header;
        C charset;
    } cases[] = {
        {"nothing", "", true, false, false, C::UTF8},
        {"a mark alone", "\xEF\xBB\xBF", true, false, false, C::UTF8},
        {"line ends and blanks", "\n\r\n \t\r\r\n", true, false, false, C::UTF8},
        {"ANSEL", "0 HEAD\n1 SOUR X\n1 CHAR ANSEL\n0 @I1@ INDI\n", false, true, true, C::ANSEL},
        {"ANSI in lower case, CR", "0 head\r1 char ansi \r", false, true, true, C::ANSI},
        {"UTF-8",
         "\xEF\xBB\xBF"
         "0 HEAD\r\n1 CHAR UTF-8\r\n",
         false, true, true, C::UTF8},
        {"no CHAR", "0 HEAD\n1 SOUR X\n0 TRLR\n", false, true, true, C::UTF8},
        {"IBMPC", "0 HEAD\n1 CHAR IBMPC\n", false, true, true, C::IBMPC},
        {"other names", "0 HEAD\n1 CHAR MACINTOSH\n", false, true, true, C::UTF8},
        {"CHAR under another tag", "0 HEAD\n1 SOUR X\n2 CHAR ANSEL\n", false, true, true, C::UTF8},
        {"CHAR after the header", "0 HEAD\n0 @I1@ INDI\n1 CHAR ANSEL\n", false, true, true,
         C::UTF8},
        {"a record first", "\n  0 @I1@ INDI\n1 NAME A\n", false, true, false, C::UTF8},
        {"XML", "<?xml version=\"1.0\"?>\n<database version=\"1.3\"/>\n", false, false, false,
         C::UTF8},
        {"a level-1 line first", "1 CHAR ANSEL\n0 HEAD\n", false, false, false, C::UTF8},
        {"binary", "\x89PNG\r\n\x1A\n\0\0", false, false, false, C::UTF8},
    };
    // CHAR counts just as a level-1 line inside HEAD. "2 CHAR ANSEL" below SOUR and a CHAR after
    // the first INDI both leave the charset at UTF8, which is also the result for a missing or
    // unknown name such as MACINTOSH.
    for (const Case& c : cases) {
        const KelGedcomHead head = kelProbeGedcomHead(c.text);
        EXPECT_EQ(head.empty, c.empty) << c.what;
        EXPECT_EQ(head.record, c.record) << c.what;
        EXPECT_EQ(head.header, c.header) << c.what;
        EXPECT_EQ(head.charset, c.charset) << c.what;
    }
}

// Shared ground for the tests that go through real files. GoogleTest builds a new fixture for each
// test, so the files in the directory and the recorded errors never carry over from one test to
// another. Within a test they do, and loops over cases have to allow for that.
class GedcomCharsetFile : public ::testing::Test {
protected:
    TempDir dir;
    RecordingMessenger messenger;
    // Names and notes are fetched in the application's current language, so the expected texts
    // rely on the import storing them under that same language.
    const int language = KelApplication::instance()->getCurrentLanguage();

    // "name|place|occupation" of each person, in id order (the export
    // leaves notes out).
    std::vector<std::string> persons(KelDatabaseInstance& db) {
        std::vector<std::string> out;
        for (const auto& [id, person] : db.getObjectClass(KelClassId::PERSON).getObjectMap()) {
            std::string line = QyXml::wideToUtf8(person->getName(language));
            for (const KelReference& ref : db.getReferences(person->getLid())) {
                // References of other kinds are passed over. Each event adds a field, even when
                // its place text is empty.
                if (ref.getKind() != KelReference::EVENT) continue;
                std::wstring place;
                gedcomPlaceText(&db, &db.getEvent(ref.getId()), place);
                line += "|" + QyXml::wideToUtf8(place);
            }
            KelPropertyValue occupation;
            // The occupation is appended after the places and only when the property exists. The
            // number of fields therefore varies: a person without events but with an occupation
            // gives "name|occupation".
            if (person->getProperties().get("occupation", occupation))
                line += "|" + occupation.getConstValue().getText();
            out.push_back(line);
        }
        return out;
    }

    // The database lives just for this call; the returned strings are copies and outlast it. The
    // written file stays in the directory, so a test can import it again by name. The check is an
    // EXPECT because GoogleTest's ASSERT macros cannot be used in a function that returns a value.
    std::vector<std::string> imported(const std::string& name, const std::string& content) {
        KelDatabaseInstance db;
        EXPECT_TRUE(importGedcom(db, dir.write(name, content))) << name;
        return persons(db);
    }
};

// The first person puts marked letters into a name, an occupation, a note and a place, so each of
// these paths must receive decoded text. The note's CONT line must come back as a line break. The
// second person has two marks on one letter: E3 E2 e gives ế, U+1EBF.
const char* const kAnselFile =
    "0 HEAD\r\n1 SOUR PAF\r\n1 CHAR ANSEL\r\n"
    "0 @I1@ INDI\r\n1 NAME Fran\xF0"
    "cois /M\xE8uller/\r\n1 OCCU Ma\xE3itre d'\xB5uvre\r\n"
    "1 NOTE \xA1\xF1"
    "ad\xE2z \xE9"
    "Cesk\xE1"
    "e\r\n2 CONT \xA5r\xB2 \xBA\r\n"
    "1 BIRT\r\n2 DATE 1 JAN 1850\r\n2 PLAC K\xE8oln, \xA4ingvellir\r\n"
    "0 @I2@ INDI\r\n1 NAME Nguy\xE3\xE2"
    "en /Tr\xE3\xF2"
    "e/\r\n"
    "0 TRLR\r\n";

// The second person has no event and no occupation, so the line is the name alone.
const std::vector<std::string> kAnselPersons = {
    "Fran\u00E7ois /M\u00FCller/|K\u00F6ln, \u00DEingvellir|Ma\u00EEtre d'\u00E6uvre",
    "Nguy\u1EBFn /Tr\u1EC7/",
};

TEST_F(GedcomCharsetFile, AnselFilesAreReadAndSavedAsUtf8) {
    KelDatabaseInstance db;
    ASSERT_TRUE(importGedcom(db, dir.write("ansel.ged", kAnselFile)));
    EXPECT_EQ(persons(db), kAnselPersons);
    // The object map is in id order, so begin() is the first person of the file. Notes are checked
    // here because persons() does not include them.
    EXPECT_EQ(
        db.getObjectClass(KelClassId::PERSON).getObjectMap().begin()->second->getComment(language),
        L"\u0141\u0105d\u017A \u010Cesk\u00E8\n\u00C6r\u00F8 \u00F0");
    // Saved as UTF-8, and read back the same.
    const std::string out = dir.file("out.ged");
    ASSERT_TRUE(exportGedcom(db, out));
    const std::string saved = readFile(out);
    // The header must name the encoding actually written, not the ANSEL of the source file, or the
    // next import would be told the wrong character set.
    EXPECT_NE(saved.find("\r\n1 CHAR UTF-8\r\n"), std::string::npos);
    EXPECT_NE(saved.find("1 NAME Fran\u00E7ois /M\u00FCller/\r\n"), std::string::npos);
    EXPECT_EQ(saved.find("\xEF\xBF\xBD"), std::string::npos);  // no U+FFFD
    // Reading into a fresh database makes sure that what is compared comes from the saved file and
    // not from objects of the first import.
    KelDatabaseInstance back;
    ASSERT_TRUE(importGedcom(back, out));
    EXPECT_EQ(persons(back), kAnselPersons);
    EXPECT_TRUE(messenger.errors.empty());
}

// tests/gedcom/fixtures/ibmpc.ged: a DOS program's file, read as code page
// 437, saved as UTF-8 and read back the same.
TEST_F(GedcomCharsetFile, IbmPcFilesAreCodePage437) {
    const std::vector<std::string> expected = {
        "Jos\u00E9 /M\u00FCller/|Z\u00FCrich, Schweiz",
        "\u00C5sa /\u00D6rn\u00E4s/|Stra\u00DFenbahnf\u00FChrerin",
        "Ni\u00F1o /Nu\u00F1ez/",
    };
    KelDatabaseInstance db;
    // KEL_SOURCE_DIR is a string literal from the build that joins with the path after it, so the
    // fixture is found whatever the working directory is.
    ASSERT_TRUE(importGedcom(db, KEL_SOURCE_DIR "/tests/gedcom/fixtures/ibmpc.ged"));
    EXPECT_EQ(persons(db), expected);
    // at() throws if there is no person with id 3, which fails the test rather than reading a
    // wrong entry. The note uses Greek letters, shades and box corners, which Windows-1252 does
    // not have, so a mix-up of the two sets would show.
    EXPECT_EQ(db.getObjectClass(KelClassId::PERSON).getObjectMap().at(3)->getComment(language),
              L"\u03B1 \u00DF \u0393 \u00BD \u00B2 \u00A3 \u2591\u2592\u2593 \u2554\u2550\u2557");
    const std::string out = dir.file("out.ged");
    ASSERT_TRUE(exportGedcom(db, out));
    const std::string saved = readFile(out);
    EXPECT_NE(saved.find("1 NAME Jos\u00E9 /M\u00FCller/\r\n"), std::string::npos);
    KelDatabaseInstance back;
    ASSERT_TRUE(importGedcom(back, out));
    EXPECT_EQ(persons(back), expected);
    EXPECT_TRUE(messenger.errors.empty());
}

TEST_F(GedcomCharsetFile, AnsiFilesAreWindows1252) {
    const std::string file =
        "0 HEAD\n1 CHAR ANSI\n0 @I1@ INDI\n1 NAME Jos\xE9 /M\xFCller/\n1 OCCU \x93Ma\xEEtre\x94\n"
        "1 BIRT\n2 PLAC \xC5lesund\n0 TRLR\n";
    const std::vector<std::string> expected = {
        "Jos\u00E9 /M\u00FCller/|\u00C5lesund|\u201CMa\u00EEtre\u201D"};
    EXPECT_EQ(imported("ansi.ged", file), expected);
    KelDatabaseInstance db;
    // imported() has already discarded its database, so the file it left behind is read once more
    // to have something to export.
    ASSERT_TRUE(importGedcom(db, dir.file("ansi.ged")));
    ASSERT_TRUE(exportGedcom(db, dir.file("out.ged")));
    KelDatabaseInstance back;
    ASSERT_TRUE(importGedcom(back, dir.file("out.ged")));
    EXPECT_EQ(persons(back), expected);
}

TEST_F(GedcomCharsetFile, OtherFilesKeepTheirDecoding) {
    // A file that says ANSEL but was saved as UTF-8 is read as UTF-8.
    EXPECT_EQ(imported("relabelled.ged",
                       "0 HEAD\n1 CHAR ANSEL\n0 @I1@ INDI\n1 NAME M\xC3\xBCller\n0 TRLR\n"),
              std::vector<std::string>{"M\u00FCller"});
    // The byte order mark outranks the CHAR line. Read as the declared ANSI, the bytes C3 BC would
    // become the two characters Ã¼.
    EXPECT_EQ(imported("marked.ged",
                       "\xEF\xBB\xBF"
                       "0 HEAD\n1 CHAR ANSI\n0 @I1@ INDI\n"
                       "1 NAME M\xC3\xBC\n0 TRLR\n"),
              std::vector<std::string>{"M\u00FC"});
    // UTF-8, declared or not.
    EXPECT_EQ(imported("utf8.ged", "0 HEAD\n1 CHAR UTF-8\n0 @I1@ INDI\n1 NAME \xE6\xB8\xA1\n"),
              std::vector<std::string>{"\u6E21"});
    EXPECT_EQ(imported("nochar.ged", "0 HEAD\n0 @I1@ INDI\n1 NAME \xE6\xB8\xA1\n"),
              std::vector<std::string>{"\u6E21"});
    // UTF-16 with its CHAR.
    const std::u16string wide =
        u"0 HEAD\r\n1 CHAR UNICODE\r\n0 @I1@ INDI\r\n1 NAME M\u00FCller\r\n";
    std::string bytes = "\xFF\xFE";
    // The mark FF FE announces little-endian order, so the low byte goes first: M is written as 4D
    // 00 and ü as FC 00. Appending single chars keeps the zero bytes, which would end a C string.
    for (char16_t c : wide) {
        bytes += static_cast<char>(c & 0xFF);
        bytes += static_cast<char>(c >> 8);
    }
    EXPECT_EQ(imported("utf16.ged", bytes), std::vector<std::string>{"M\u00FCller"});
}

// A file that does not say it is UTF-8 and is not: Windows-1252, said once
// in the log. A file that says UTF-8 keeps that decoding.
TEST_F(GedcomCharsetFile, UndeclaredEightBitFilesAreWindows1252) {
    // The flag tells whether the log should get the one line about falling back to Windows-1252.
    // The person count repeats the same record to make a long file.
    struct Case {
        const char* head;
        const char* name;  // the NAME value
        const char* expected;
        bool logged;
        int persons = 1;
    };
    const std::string cp1252 = "Fran\xE7ois /M\xFCller/ \x93le jeune\x94";
    const std::string utf8 = "Fran\u00E7ois /M\u00FCller/ \u201Cle jeune\u201D";
    // The entries point into the two strings above, which must stay alive and unchanged while the
    // table is used. Under IBMPC the same bytes mean other characters: E7 is τ, FC is ⁿ, and the
    // quote bytes 93 and 94 are ô and ö.
    const Case cases[] = {
        {"0 HEAD\n1 CHAR ASCII\n", cp1252.c_str(), utf8.c_str(), true},
        // IBMPC says which 8-bit set it is: code page 437, not logged.
        {"0 HEAD\n1 CHAR IBMPC\n", cp1252.c_str(),
         "Fran\u03C4ois /M\u207Fller/ \u00F4le jeune\u00F6", false},
        {"0 HEAD\n", cp1252.c_str(), utf8.c_str(), true},
        {"0 HEAD\n1 CHAR ASCII\n", utf8.c_str(), utf8.c_str(), false},
        // Past the pieces the file is checked in: letters lie across them.
        {"0 HEAD\n", utf8.c_str(), utf8.c_str(), false, 30000},
        {"0 HEAD\n", cp1252.c_str(), utf8.c_str(), true, 30000},
        {"0 HEAD\n1 CHAR ASCII\n", "Plain", "Plain", false},
        // UTF-8 text with a stray byte is no Windows-1252 text.
        {"0 HEAD\n", "M\u00FCller \xFF", "M\u00FCller \uFFFD", false},
        {"0 HEAD\n1 CHAR UTF-8\n", cp1252.c_str(),
         "Fran\uFFFDois /M\uFFFDller/ \uFFFDle jeune\uFFFD", false},
    };
    // The import writes its notes to this shared log, so it is bound to a string stream for the
    // length of the test and must be switched on to record anything.
    QyOstream* log = QYIO::log();
    std::ostringstream lines;
    log->bind(&lines);
    log->enable();
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.head) + c.name);
        // The stream is emptied for each case; otherwise the line counts below would include the
        // messages of earlier cases.
        lines.str("");
        std::string file = c.head;
        // With 30,000 persons the file passes one megabyte. The ids grow from one digit to five,
        // so the records change in length and the non-ASCII letters fall at shifting offsets.
        for (int i = 0; i < c.persons; ++i)
            file += "0 @I" + std::to_string(i + 1) + "@ INDI\n1 NAME " + c.name + "\n";
        file += "0 TRLR\n";
        const std::vector<std::string> persons = imported("eight.ged", file);
        ASSERT_EQ(persons.size(), static_cast<std::size_t>(c.persons));
        EXPECT_EQ(persons.front(), c.expected);
        // Checking the last person as well as the first shows that one decoding held for the whole
        // file and did not change partway through.
        EXPECT_EQ(persons.back(), c.expected);
        const std::string logged = lines.str();
        // Beside the characters that were replaced, which the import counts.
        const bool replaced = std::string(c.expected).find("\uFFFD") != std::string::npos;
        std::size_t told = 0;
        for (std::size_t at = logged.find("not valid UTF-8"); at != std::string::npos;
             at = logged.find("not valid UTF-8", at + 1))
            ++told;
        EXPECT_EQ(told > 0, replaced) << logged;
        // Taking away the messages about replaced characters leaves the fallback notice: exactly
        // one line when it is expected, even for 30,000 persons, and none otherwise.
        EXPECT_EQ(std::count(logged.begin(), logged.end(), '\n') - told, c.logged ? 1 : 0)
            << logged;
        if (c.logged) {
            EXPECT_NE(logged.find("Windows-1252"), std::string::npos) << logged;
        }
    }
    log->disable();
    // The stream is local to this test, so the log is turned off and bound to standard output
    // before the stream goes away.
    log->bind(&std::cout);
    EXPECT_TRUE(messenger.errors.empty());
}

TEST_F(GedcomCharsetFile, FilesWithoutGedcomAreRefused) {
    // The picture and the UTF-16 text contain zero bytes, so their strings are built with explicit
    // lengths, 16 and 6; without them the content would end at the first zero. In the plain text
    // case a record does follow, but the first line decides.
    struct Case {
        const char* what;
        std::string content;
        const char* error;  // after the path
    } cases[] = {
        {"empty", "", " is empty."},
        {"a mark alone", "\xEF\xBB\xBF", " is empty."},
        {"line ends only", "\r\n\n \n", " is empty."},
        {"a database file", "<?xml version=\"1.0\"?>\n<database version=\"1.3\">\n</database>\n",
         " is not a GEDCOM file: it does not begin with a record."},
        {"a picture", std::string("\x89PNG\r\n\x1A\n\0\0\0\rIHDR", 16),
         " is not a GEDCOM file: it does not begin with a record."},
        {"text", "Dear family,\n0 @I1@ INDI\n1 NAME A\n",
         " is not a GEDCOM file: it does not begin with a record."},
        {"UTF-16 text", std::string("\xFF\xFEh\0i\0", 6),
         " is not a GEDCOM file: it does not begin with a record."},
    };
    for (const Case& c : cases) {
        // One messenger serves all cases, so its list is cleared to let the next check count this
        // import's errors alone.
        messenger.errors.clear();
        const std::string path = dir.write("bad.ged", c.content);
        KelDatabaseInstance db;
        EXPECT_FALSE(importGedcom(db, path)) << c.what;
        // A refusal gives exactly one message. This is an ASSERT because the next check reads the
        // first entry, which must exist.
        ASSERT_EQ(messenger.errors.size(), 1u) << c.what;
        // The two refusals open differently: "The GEDCOM file", path, "is empty." against "The
        // file", path, "is not a GEDCOM file". The opening is chosen from the expected ending.
        const std::string lead = std::string(c.error).find("empty") != std::string::npos
                                     ? "The GEDCOM file "
                                     : "The file ";
        EXPECT_EQ(messenger.errors[0], lead + path + c.error) << c.what;
        EXPECT_TRUE(db.getObjectClass(KelClassId::PERSON).getObjectMap().empty()) << c.what;
    }
}

TEST_F(GedcomCharsetFile, SexInAnyCase) {
    // Just the single letters M and F, in either case, set a gender. The word "Male" is not
    // shortened to its first letter, and like an empty or unknown value it gives "undetermined".
    const std::pair<const char*, const char*> cases[] = {
        {"M", "male"},         {"m", "male"},         {"F", "female"},
        {"f", "female"},       {"U", "undetermined"}, {"u", "undetermined"},
        {"X", "undetermined"}, {"", "undetermined"},  {"Male", "undetermined"},
    };
    for (const auto& [sex, gender] : cases) {
        KelDatabaseInstance db;
        ASSERT_TRUE(importGedcom(
            db, dir.write("s.ged", std::string("0 HEAD\n0 @I1@ INDI\n1 SEX ") + sex + "\n")));
        const KelObject* person =
            db.getObjectClass(KelClassId::PERSON).getObjectMap().begin()->second;
        KelPropertyValue value;
        // The property must be present even for an empty SEX line: undetermined is a stored value,
        // not a missing one.
        ASSERT_TRUE(person->getProperties().get("gender", value)) << sex;
        EXPECT_EQ(value.getConstValue().getText(), gender) << sex;
    }
}

}  // namespace
