// The bound on the attributes of a start tag, kept on the bytes before the
// parser: only the attributes of one start tag count, not what comments,
// sections, instructions, values or a document type hold, and the bytes may
// come in any cuts.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include "qycore/qytagbound.h"
#include "support/tempdir.h"

namespace {

// Gives " a0="v" a1="v"" for a count of 2. The leading space lets the run follow a tag name
// directly, and the numbered names keep the attributes of one run distinct. Each run that is not
// empty begins with a0, which the first test searches for to find the tag.
std::string attributes(std::size_t count) {
    std::string text;
    for (std::size_t i = 0; i < count; ++i)
        text += " a" + std::to_string(i) + "=\"v\"";
    return text;
}

// Taken from the class, so the cases sit exactly at the bound or one over it whatever its value
// is.
const std::size_t kMax = QyTagBound::kMaxAttributes;

// Feeds the text in pieces of the given size; the bytes taken.
std::size_t taken(const std::string& text, std::size_t cut, QyTagBound& bound) {
    // The last piece is shorter when the cut does not divide the text: 10 bytes in cuts of 7 go in
    // as 7 and 3. The loop goes on after the bound is exceeded, so bytes a later feed still took
    // would be added and show up in the total.
    std::size_t total = 0;
    for (std::size_t at = 0; at < text.size(); at += cut)
        total += bound.feed(text.data() + at, std::min(cut, text.size() - at));
    return total;
}

TEST(QyTagBound, CountsTheAttributesOfOneStartTagOnly) {
    // One attribute more than allowed, the smallest tag that must be refused.
    const std::string many = "<x" + attributes(kMax + 1) + ">";
    // Three times the bound in equals signs: a counter that took them for attributes in a place
    // where they are only data would go over at once.
    const std::string equals(3 * kMax, '=');
    struct Case {
        const char* what;
        std::string text;
        // Whether it holds a tag over the bound (the last one of many
        // attributes named a0, a1, ...).
        bool over;
    };
    // A declaration and a root element, so that the tag under test is neither the first tag nor at
    // offset 0.
    const std::string head = "<?xml version=\"1.0\"?>\n<r>";
    // The case with '>' and '=' in values holds a, b and kMax - 2 more attributes, exactly the
    // bound, so one wrong count tips it over, and a '>' taken for the tag's end would leave the
    // rest unguarded. The UTF-16 texts give their length (6 and 4 bytes) because a plain literal
    // would end at its first NUL.
    const Case cases[] = {
        {"at the bound", head + "<x" + attributes(kMax) + "/></r>", false},
        {"over it", head + "text " + many + "</r>", true},
        {"over it, the first tag", many, true},
        {"with a byte order mark", "\xEF\xBB\xBF" + many, true},
        {"tags of the bound, one after another",
         head + "<x" + attributes(kMax) + "/><y" + attributes(kMax) + "></y></r>", false},
        {"values holding '>' and '='",
         head + "<x a='>" + equals + "' b=\"" + equals + "\"" + attributes(kMax - 2) + "/></r>",
         false},
        {"text holding '='", head + equals + "</r>", false},
        {"end tags", head + "</x" + equals + "></r>", false},
        {"a comment", head + "<!-- <x " + equals + " -- > -->" + many, true},
        {"a comment with a fake tag", head + "<!-- <x " + equals + " --></r>", false},
        {"a section", head + "<![CDATA[ <x " + equals + " ]] > ]]></r>", false},
        {"an instruction", head + "<?pi <x " + equals + " ? > ?></r>", false},
        {"a document type",
         "<!DOCTYPE r [ <!ENTITY e '<x " + equals + "'> <!-- ' --> <?pi ' ?> ]>" + "<r>" + many,
         true},
        {"UTF-16", std::string("\xFF\xFE<\0x\0", 6) + equals, false},
        {"UTF-16 without a mark", std::string("<\0x\0", 4) + equals, false},
    };
    for (const Case& c : cases) {
        // A cut of 1 splits every mark of several bytes, such as "<!--" or "]]>", so the state
        // must carry over between feeds. A cut of 7 splits some of them, and the last cut hands
        // over the whole text at once.
        for (const std::size_t cut : {std::size_t(1), std::size_t(7), c.text.size()}) {
            SCOPED_TRACE(std::string(c.what) + ", cut " + std::to_string(cut));
            QyTagBound bound;
            const std::size_t got = taken(c.text, cut, bound);
            // Used only for the cases over the bound. The fake tags in comments and values read
            // "<x =", so the search finds the real one.
            const std::size_t tag = c.text.rfind("<x a0=");
            if (!c.over) {
                EXPECT_FALSE(bound.exceeded());
                // A text within the bound goes through whole: no byte is held back at the end of a
                // piece or of the input.
                EXPECT_EQ(got, c.text.size());
            } else {
                EXPECT_TRUE(bound.exceeded());
                // The offset counts from the first byte ever fed, not from the current piece, and
                // includes a byte order mark: with the three bytes of the UTF-8 mark in front the
                // tag is at 3.
                EXPECT_EQ(bound.tagOffset(), tag);
                // The bytes up to the attribute over the bound go on.
                EXPECT_LT(got, c.text.size());
                // The start of the tag has gone on but no '>' of it has, so whoever gets the taken
                // bytes never sees the tag completed.
                EXPECT_GT(got, tag);
                EXPECT_EQ(c.text.substr(tag, got - tag).find('>'), std::string::npos);
            }
        }
    }
}

TEST(QyTagBound, LinesAreCountedAsTheParserCountsThem) {
    TempDir dir;
    const std::string text = "a\nb\r\nc\rd\n\ne";
    const std::string path = dir.write("lines.txt", text);
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    // ASSERT leaves the test here, since nothing below makes sense without an open file.
    ASSERT_GE(fd, 0);
    const long expected[] = {1, 1, 2, 2, 3, 3, 3, 4, 4, 5, 6};
    for (std::size_t at = 0; at < text.size(); ++at)
        EXPECT_EQ(qyLineAt(fd, at), expected[at]) << at;
    ::close(fd);
}

// Long runs of plain text and tags are scanned a block at a time: wherever
// their marks fall against the blocks and the cuts, the outcome is the one
// of the bytes fed one by one.
TEST(QyTagBound, ScanningInBlocksGivesWhatEachByteGives) {
    // Values in both kinds of quotes hold the other quote, '<' and '>', and a comment and an
    // instruction hold a fake tag. A scan that skips ahead to the wrong mark loses its place in
    // one of them.
    const std::string object =
        "<object id=\"7\"><name lg=\"fr\" val=\"a <b> 'c'\"/><desc lg='en' val='x \"y\" >'/>"
        "<!-- <x a=\"1\" --><?pi <x a=\"1\" ?><e/></object>\n";
    std::string body;
    for (int i = 0; i < 40; ++i)
        body += object;
    struct Case {
        const char* what;
        std::string tail;
        bool over;
    };
    // The last case has kMax / 2 attributes on each side of q, which makes kMax + 1 as long as
    // kMax is even. Its names a0, a1, ... occur twice, so the bound must count attributes without
    // regard to their names.
    const Case cases[] = {
        {"within the bound", "<x" + attributes(kMax) + "/></r>", false},
        {"over it", "<x" + attributes(kMax + 1) + "/></r>", true},
        {"over it, in values of both quotes",
         "<x" + attributes(kMax / 2) + std::string(" q='>'") + attributes(kMax / 2) + "/></r>",
         true},
    };
    for (const Case& c : cases)
        for (std::size_t shift = 0; shift < 70; shift += 3) {
            // The spaces move every later mark by 0, 3, 6, ... up to 69 bytes, which puts them at
            // different places within the blocks.
            const std::string text = "<r>" + std::string(shift, ' ') + body + c.tail;
            QyTagBound one;
            const std::size_t expected = taken(text, 1, one);
            // The byte-by-byte result is checked against the known outcome first. Otherwise both
            // ways could be wrong alike and still agree.
            ASSERT_EQ(one.exceeded(), c.over);
            // Pieces of 63 and 65 bytes drift by one byte for each piece against steps of 64,
            // while 64 keeps in step with them.
            for (const std::size_t cut : {std::size_t(63), std::size_t(64), std::size_t(65),
                                          std::size_t(1000), text.size()}) {
                SCOPED_TRACE(std::string(c.what) + ", shift " + std::to_string(shift) + ", cut " +
                             std::to_string(cut));
                QyTagBound bound;
                EXPECT_EQ(taken(text, cut, bound), expected);
                EXPECT_EQ(bound.exceeded(), one.exceeded());
                if (one.exceeded()) {
                    EXPECT_EQ(bound.tagOffset(), one.tagOffset());
                }
            }
        }
}

// Random documents of the marks that move the bound (tags, quotes, comments,
// sections, instructions, a document type, NULs, multi-byte UTF-8, marks of
// other encodings, tags near the bound) fed in random pieces: each gives
// what the same bytes fed one at a time give.
TEST(QyTagBound, RandomTextInRandomPiecesGivesWhatEachByteGives) {
    // Whole marks stand beside their halves ("--", "]]", "<", "!"), so that joining tokens also
    // builds broken and overlapping marks. The NUL needs the count constructor, because the
    // literal "\0" would give an empty string. The last two entries are bytes that do not form
    // valid UTF-8 by themselves.
    const std::vector<std::string> tokens = {"<",
                                             ">",
                                             "\"",
                                             "'",
                                             "/",
                                             "?",
                                             "!",
                                             "-",
                                             "[",
                                             "]",
                                             "=",
                                             " ",
                                             "\n",
                                             "x",
                                             "<x",
                                             "</x>",
                                             "<x/>",
                                             "<!--",
                                             "-->",
                                             "--",
                                             "<![CDATA[",
                                             "]]>",
                                             "]]",
                                             "<?",
                                             "?>",
                                             "<!DOCTYPE r [",
                                             "<!ENTITY e '<x a=\"1\">'>",
                                             " a=\"v\"",
                                             " a='v'",
                                             " a='>'",
                                             " b=\"'\"",
                                             "<>",
                                             "<\"",
                                             "<'",
                                             "<<",
                                             std::string(1, '\0'),
                                             "\xC3\xA9",
                                             "\xE2\x82\xAC",
                                             "\xF0\x9F\x98\x80",
                                             "\xFF",
                                             "\x80"};
    // Drawn once for each text, since a byte order mark or a NUL among the first bytes says
    // something about the encoding that it does not say further on.
    const std::vector<std::string> heads = {"",
                                            "<?xml version=\"1.0\"?>",
                                            "\xEF\xBB\xBF",
                                            "\xFE\xFF",
                                            "\xFF\xFE",
                                            std::string("<\0", 2),
                                            std::string(1, '\0'),
                                            "\x4C\x6F",
                                            "<",
                                            "<r>"};
    // A constant seed makes a failing round come back on the next run. The distribution is left to
    // the standard library, so another library may draw other texts.
    std::mt19937 random(20261218);
    // Gives 0 to n - 1. With n of 0 the upper limit would wrap round to the largest size, so n
    // must be at least 1.
    auto below = [&random](std::size_t n) {
        return std::uniform_int_distribution<std::size_t>(0, n - 1)(random);
    };
    for (int round = 0; round < 3000; ++round) {
        std::string text = heads[below(heads.size())];
        const std::size_t parts = 1 + below(120);
        for (std::size_t k = 0; k < parts; ++k) {
            // Tags near the bound are long: in one round of eight.
            switch (below(round % 8 ? 15 : 16)) {
                // A run of up to 139 equal letters, long enough to span whole blocks without a
                // mark; it may also be empty.
                case 0:
                    text += std::string(below(140), 'a' + static_cast<char>(below(26)));
                    break;
                // Reached only when round % 8 is 0: in the other rounds the draw ends at 14.
                case 15:
                    // A tag of about the bound's attributes, closed or not.
                    text += "<t" + attributes(kMax - 2 + below(5)) + (below(2) ? ">" : "");
                    break;
                default:
                    text += tokens[below(tokens.size())];
                    break;
            }
        }
        QyTagBound one;
        const std::size_t expected = taken(text, 1, one);
        std::vector<std::size_t> cuts;
        for (std::size_t at = 0; at < text.size();) {
            // Half of the pieces have 1 to 70 bytes and half 1 to 4000, so both short carry-overs
            // and long scans occur. A piece has at least one byte, or this loop would not end, and
            // the last is cut to what is left.
            const std::size_t piece = 1 + below(below(2) ? 70 : 4000);
            cuts.push_back(std::min(piece, text.size() - at));
            at += cuts.back();
        }
        QyTagBound bound;
        std::size_t got = 0, at = 0;
        for (const std::size_t piece : cuts) {
            got += bound.feed(text.data() + at, piece);
            at += piece;
        }
        // The text itself is not printed; with the constant seed the round number is enough to
        // make it again.
        SCOPED_TRACE("round " + std::to_string(round) + ", " + std::to_string(text.size()) +
                     " bytes");
        // ASSERT stops at the first differing round instead of reporting thousands that may share
        // one cause.
        ASSERT_EQ(got, expected);
        ASSERT_EQ(bound.exceeded(), one.exceeded());
        if (one.exceeded()) {
            ASSERT_EQ(bound.tagOffset(), one.tagOffset());
        }
    }
}

}  // namespace
