// The line writer encodes short plain values straight into its buffer and
// takes values in UTF-8 as well as wide ones: each way must give the bytes
// of the general path.
#include "kel/io/gedwrite.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "qycore/qyxml.h"
#include "support/tempdir.h"

namespace {

std::string fileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The bytes a writer leaves for the lines that write() adds, the trailer
// left out.
template <class Write>
std::string written(const TempDir& dir, const std::string& name, Write write) {
    const std::string path = dir.file(name);
    KelGedcomWriter w(path);
    write(w);
    EXPECT_TRUE(w.close());
    std::string bytes = fileBytes(path);
    const std::string trailer = "0 TRLR\r\n";
    EXPECT_EQ(bytes.substr(bytes.size() - trailer.size()), trailer);
    return bytes.substr(0, bytes.size() - trailer.size());
}

std::vector<std::wstring> values() {
    std::vector<std::wstring> v = {L"",
                                   L"plain",
                                   L"Québec, Canada",
                                   L"a @ sign",
                                   L"@#DJULIAN@ 1 JAN 1600",
                                   L"two\r\nlines\rand\nmore",
                                   L"tab\there",
                                   L"\u20AC and \U0001F600",
                                   std::wstring(1, static_cast<wchar_t>(0xD800)) + L"lone",
                                   std::wstring(1, static_cast<wchar_t>(0x110000)) + L"big",
                                   L"control\x01"
                                   L"char"};
    // Around the length limit of a line, with one- to four-byte characters
    // at the cut.
    for (const wchar_t* c : {L"x", L"\u00E9", L"\u20AC", L"\U0001F600"})
        for (std::size_t n : {62, 63, 122, 245, 246, 247, 600}) {
            std::wstring s;
            while (s.size() < n)
                s += c;
            v.push_back(s);
            v.push_back(L"abc" + s);
        }
    return v;
}

TEST(GedcomWriterLines, DirectPathsGiveTheBytesOfTheGeneralOne) {
    TempDir dir;
    int k = 0;
    for (const std::wstring& value : values()) {
        SCOPED_TRACE(QyXml::wideToUtf8(value));
        for (bool text : {true, false}) {
            const std::string wide = written(dir, "w" + std::to_string(k) + ".ged",
                                             [&](auto& w) { w.writeLine(1, "NOTE", value, text); });
            // Without line breaks, control characters and at signs to double
            // a value that fits is one line of its UTF-8 bytes.
            const std::string utf8 = QyXml::wideToUtf8(value);
            const bool plain = std::none_of(value.begin(), value.end(), [&](wchar_t c) {
                return c < 0x20 || (c == L'@' && text);
            });
            const std::string line = "1 NOTE" + (value.empty() ? "" : " " + utf8) + "\r\n";
            if (plain && line.size() <= KelGedcomWriter::maxLine) {
                EXPECT_EQ(wide, line);
            }
            // Valid UTF-8 of the same text writes the same lines.
            if (utf8 == QyXml::wideToUtf8(QyXml::utf8ToWide(utf8)) &&
                QyXml::utf8ToWide(utf8) == value) {
                const std::string narrow =
                    written(dir, "n" + std::to_string(k) + ".ged",
                            [&](auto& w) { w.writeLine(1, "NOTE", std::string_view(utf8), text); });
                EXPECT_EQ(narrow, wide);
            }
            ++k;
        }
    }
}

TEST(GedcomWriterLines, PointersAndEventsBetweenBufferFlushes) {
    TempDir dir;
    // More than one buffer of lines: every line whole and in order.
    const std::string bytes = written(dir, "many.ged", [](auto& w) {
        for (std::uint32_t i = 1; i <= 20000; ++i) {
            w.writeIndividual(i, L"N\u00E9 " + std::to_wstring(i), L"F");
            w.writeBirth(i, i % 2 ? "1 JAN 1900" : "", "", L"Lyon");
        }
    });
    std::string expected;
    for (std::uint32_t i = 1; i <= 20000; ++i) {
        expected += "0 @I" + std::to_string(i) + "@ INDI\r\n1 NAME N\xC3\xA9 " + std::to_string(i) +
                    "\r\n1 SEX F\r\n";
        expected += i % 2 ? "1 BIRT\r\n2 DATE 1 JAN 1900\r\n" : "1 BIRT Y\r\n";
        expected += "2 PLAC Lyon\r\n";
    }
    EXPECT_EQ(bytes.size(), expected.size());
    EXPECT_TRUE(bytes == expected);
}

}  // namespace

namespace {

// Lines made once and written many times, and the short ways for a sex and
// an occupation, give the bytes of the general calls.
TEST(GedcomWriterLines, PreparedAndShortWaysGiveTheBytesOfTheGeneralOnes) {
    TempDir dir;
    int k = 0;
    for (const std::wstring& value : values()) {
        SCOPED_TRACE(QyXml::wideToUtf8(value));
        const std::string name = std::to_string(k++);
        const std::string general = written(dir, "g" + name + ".ged", [&](auto& w) {
            w.writeBirth(1, "1 JAN 1900", "", value);
            w.writeDeath(1, "", "", value);
        });
        const std::string prepared = written(dir, "p" + name + ".ged", [&](auto& w) {
            const std::string lines = value.empty() ? "" : w.lineBytes(2, "PLAC", value);
            w.writeEventLines("BIRT", "1 JAN 1900", "", lines);
            w.writeEventLines("DEAT", "", "", lines);
        });
        EXPECT_EQ(prepared, general);
        const std::string utf8 = QyXml::wideToUtf8(value);
        const std::string wide = written(dir, "o" + name + ".ged", [&](auto& w) {
            w.writeOccupation(1, QyXml::utf8ToWide(utf8));
        });
        const std::string narrow = written(dir, "u" + name + ".ged", [&](auto& w) {
            w.writeOccupation(1, std::string_view(utf8));
        });
        EXPECT_EQ(narrow, wide);
    }
    for (const wchar_t* sex :
         {L"M", L"F", L"U", L"", L" ", L"@", L"MF", L"\x01", L"\u00E9", L"~"}) {
        SCOPED_TRACE(QyXml::wideToUtf8(sex));
        const std::string line = written(dir, "sex.ged", [&](auto& w) {
            w.writeLine(0, "@I1@ INDI", std::string_view());
            w.writeLine(1, "SEX", std::wstring(sex), false);
        });
        const std::string individual =
            written(dir, "indi.ged", [&](auto& w) { w.writeIndividual(1, L"", sex); });
        EXPECT_EQ(individual, line);
    }
}

// The persons the writer expects by id keep their marks apart from the
// others: with or without that table, a family points to exactly the
// individuals written, at the ends of each word of marks as well.
TEST(GedcomWriterLines, ExpectedIdsPointToTheWrittenIndividualsAsOthersDo) {
    TempDir dir;
    const std::vector<std::uint32_t> ids = {0, 1, 62, 63, 64, 65, 127, 128, 200, 5000, 4294967295u};
    auto run = [&](KelGedcomWriter& w, bool expect) {
        if (expect) w.expectIndividuals(100, 200);
        for (std::size_t i = 0; i + 1 < ids.size(); ++i) {
            w.addCouple(ids[i], ids[i + 1], "MARR", "1 JAN 1900", "");
            w.addChild(ids[i], ids[i + 1], ids[(i + 3) % ids.size()], "", "", int(i % 2), 3);
        }
        // Every second person has a record.
        for (std::size_t i = 0; i < ids.size(); i += 2) {
            w.writeIndividual(ids[i], L"P", L"M");
            w.writeAdoptions(ids[i]);
            w.writeFamilyLinks(ids[i]);
        }
        w.writeFamilies();
    };
    const std::string general = written(dir, "g.ged", [&](auto& w) { run(w, false); });
    const std::string expected = written(dir, "e.ged", [&](auto& w) { run(w, true); });
    EXPECT_EQ(expected, general);
    // Only written persons are pointed to.
    EXPECT_NE(general.find("1 HUSB @I62@\r\n"), std::string::npos);
    EXPECT_EQ(general.find("@I1@"), std::string::npos);
    EXPECT_NE(general.find("1 WIFE @I64@\r\n"), std::string::npos);
    EXPECT_EQ(general.find("@I63@"), std::string::npos);
    EXPECT_NE(general.find("1 CHIL @I4294967295@\r\n"), std::string::npos);
}

}  // namespace
