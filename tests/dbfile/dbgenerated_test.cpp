// The database file that the program saves from a generated GEDCOM file:
// read back it saves the same bytes, markup that holds no data (comments,
// CDATA, instructions, other line ends) changes nothing, and a damaged copy
// fails at the line of the damage with the parser's or the reader's message
// and leaves the database empty. Any faster way of reading must keep this.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "kel/io/dbread.h"
#include "kel/io/dbwrite.h"
#include "kel/io/gedmap.h"
#include "kel/model/dbinst.h"
#include "gengedcom.h"
#include "support/recmessenger.h"
#include "support/tempdir.h"

namespace {

std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

std::size_t lineOf(const std::string& text, std::size_t offset) {
    std::size_t line = 1;
    for (std::size_t i = 0; i < offset; ++i)
        line += text[i] == '\n';
    return line;
}

// The start of the line of the nth object start tag of the file.
std::size_t nthObjectLine(const std::string& text, int n) {
    std::size_t at = 0;
    for (int i = 0; i <= n; ++i)
        at = text.find("<object ", at + 1);
    return text.rfind('\n', at) + 1;
}

class GeneratedDatabaseFile : public ::testing::Test {
protected:
    void SetUp() override {
        const std::string ged = dir.file("gen.ged");
        ASSERT_EQ(gengedcom(400, ged, 7), "");
        KelDatabaseInstance imported("gen", 1);
        ASSERT_TRUE(importGedcom(imported, ged));
        ASSERT_TRUE(KelWriteDatabaseDocument(imported, nullptr, dir.file("first.zrk")));
        // The file as the reader meets it: saved by the program from what it read.
        KelDatabaseInstance db("gen", 1);
        ASSERT_TRUE(KelReadDatabaseContent(db, dir.file("first.zrk")));
        ASSERT_TRUE(KelWriteDatabaseDocument(db, nullptr, dir.file("saved.zrk")));
        saved = slurp(dir.file("saved.zrk"));
        messenger.errors.clear();
    }

    // Reads the text and saves what was read; empty when it was not read
    // (the database must then be empty).
    std::string readAndSave(const std::string& text) {
        KelDatabaseInstance db("gen", 1);
        if (!KelReadDatabaseContent(db, dir.write("in.zrk", text))) {
            EXPECT_TRUE(db.getReferenceTable().empty());
            EXPECT_TRUE(db.getEvents().empty());
            return std::string();
        }
        EXPECT_TRUE(KelWriteDatabaseDocument(db, nullptr, dir.file("out.zrk")));
        return slurp(dir.file("out.zrk"));
    }

    TempDir dir;
    RecordingMessenger messenger;
    std::string saved;
};

TEST_F(GeneratedDatabaseFile, ReadBackItSavesTheSameBytes) {
    ASSERT_GT(saved.size(), 100000u);
    EXPECT_EQ(readAndSave(saved), saved);
    EXPECT_TRUE(messenger.errors.empty());
}

TEST_F(GeneratedDatabaseFile, MarkupWithoutDataChangesNothing) {
    const std::size_t at = nthObjectLine(saved, 150);
    const struct {
        const char* name;
        std::string insert;
    } cases[] = {
        {"comment", "<!-- <object id=\"1\"> </group> '\" > -->\n"},
        {"cdata", "<![CDATA[</group><object id=\"1\">]]>\n"},
        {"instruction", "<?kel </group> > ?>\n"},
        {"blanks", "  \t \n\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string text = saved;
        text.insert(at, c.insert);
        EXPECT_EQ(readAndSave(text), saved);
    }
    std::string crlf;
    for (const char ch : saved) {
        if (ch == '\n') crlf += '\r';
        crlf += ch;
    }
    EXPECT_EQ(readAndSave(crlf), saved);
    EXPECT_TRUE(messenger.errors.empty());
}

TEST_F(GeneratedDatabaseFile, ADamagedCopyFailsAtTheLineOfTheDamage) {
    const std::size_t at = nthObjectLine(saved, 200);
    const std::string line = std::to_string(lineOf(saved, at));
    const struct {
        const char* name;
        std::string insert;
        std::string message;  // the start of the first error
    } cases[] = {
        {"lt-in-attribute", "<object id=\"a<b\"/>\n", "SAX Parser error:\nline " + line + ":"},
        {"undefined-entity", "<x a=\"&nothing;\"/>\n", "SAX Parser error:\nline " + line + ":"},
        {"wrong-end-tag", "<object id=\"5\"></objekt>\n", "SAX Parser error:\nline " + line + ":"},
        {"bad-character", std::string("<x a=\"\x01\"/>\n"),
         "SAX Parser error:\nline " + line + ":"},
        {"unknown-calendar",
         "<object id=\"4000001\"><dating><date-time calendar=\"nowhere\" format=\"ADYYYY\">"
         "1900</date-time></dating></object>\n",
         "[date-time, line " + line + "], Unknown calendar: nowhere"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string text = saved;
        text.insert(at, c.insert);
        messenger.errors.clear();
        EXPECT_EQ(readAndSave(text), "");
        ASSERT_FALSE(messenger.errors.empty());
        EXPECT_EQ(messenger.errors.front().substr(0, c.message.size()), c.message)
            << messenger.errors.front();
    }
    // Cut short inside a tag: the error is at the end of what is left.
    for (const std::size_t keep : {saved.size() / 3, saved.size() / 2 + 7, saved.size() - 20}) {
        SCOPED_TRACE(keep);
        const std::string cut = saved.substr(0, keep);
        messenger.errors.clear();
        EXPECT_EQ(readAndSave(cut), "");
        ASSERT_FALSE(messenger.errors.empty());
        const std::string expected =
            "SAX Parser error:\nline " + std::to_string(lineOf(cut, cut.size())) + ":";
        EXPECT_EQ(messenger.errors.front().substr(0, expected.size()), expected)
            << messenger.errors.front();
    }
}

}  // namespace
