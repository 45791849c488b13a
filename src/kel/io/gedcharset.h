// The character sets of GEDCOM files: what a file's header declares, and
// the conversion of the 8-bit sets to UTF-8 before the lines are read.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

enum class KelGedcomCharset {
    UTF8,   // "UTF-8", and also "ASCII", other names and no CHAR line
    ANSEL,  // "ANSEL" (ANSI Z39.47 with GEDCOM's additions)
    ANSI,   // "ANSI": Windows-1252
    IBMPC,  // "IBMPC": the code page 437 of DOS programs
};

// What the first lines of a file (UTF-8 or 8-bit text) say.
struct KelGedcomHead {
    bool empty = true;    // no line with anything but blanks
    bool record = false;  // the first line is a level-0 line, as in every GEDCOM file
    bool header = false;  // that line is "0 HEAD"
    KelGedcomCharset charset = KelGedcomCharset::UTF8;
    // The CHAR line says UTF-8, or a byte-order mark does; a file of the
    // UTF8 charset without either (ASCII, no CHAR line) may hold
    // another program's 8-bit text.
    bool utf8Declared = false;
    std::string declared;  // the value of the CHAR line; empty when none
};

// Reads the head of a file: a leading UTF-8 byte-order mark, blanks and empty
// lines are passed over; the charset is that of the HEAD record's "1 CHAR"
// line (tag and value in any case). A HEAD record longer than the text given
// keeps the charset found so far.
KelGedcomHead kelProbeGedcomHead(std::string_view text);

// What a text holds in UTF-8's terms: bytes that are no part of a UTF-8
// letter, and letters of more than one byte.
struct KelUtf8Scan {
    bool invalid = false;
    bool wide = false;
};
// Adds the text's findings to scan.
void kelScanUtf8(std::string_view text, KelUtf8Scan& scan);

// Appends the code point in UTF-8.
void kelPutUtf8(std::vector<char>& out, char32_t c);

// True when the text is valid UTF-8 and holds at least one letter of more
// than one byte: a file that says it is ANSEL or ANSI but was saved as UTF-8
// by some other program.
bool kelLooksLikeUtf8(std::string_view text);

// The text in UTF-8. ANSEL's combining marks stand before their letter and
// follow it in Unicode; the letter and its marks are composed where Unicode
// has a precomposed Latin letter (NFC), and kept combining otherwise. A mark
// before a line end stays alone. Bytes that the set does not define become
// U+FFFD.
// undefined, when given, gets the bytes that became U+FFFD: the first
// kListed with their lines, and how many there were.
struct KelUndefinedBytes {
    static constexpr std::size_t kListed = 10000;
    std::vector<std::pair<std::size_t, unsigned char>> first;  // line, byte
    std::size_t count = 0;
};
std::vector<char> kelAnselToUtf8(std::string_view text, KelUndefinedBytes* undefined = nullptr);

// Whether the reader knows the set a CHAR line names (in any case).
bool kelKnownGedcomCharset(std::string_view name);
std::vector<char> kelWindows1252ToUtf8(std::string_view text);
std::vector<char> kelCp437ToUtf8(std::string_view text);
