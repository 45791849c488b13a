/*
 * Checks the text value QyValue: what its constructors write, how its text converts to numbers,
 * flags and keys, and how it is read from a stream as words and quoted texts. The stream tests
 * share tokens(), which reads a text to its end through either a seekable stream or PipeBuf, and
 * both must give the same words. Tests that leave a quote unclosed first create a CapturedErr, so
 * that the report lands in a string.
 */
#include "capturederr.h"

#include "qycore/qyvalue.h"

#include <gtest/gtest.h>

#include <sstream>
#include <vector>

namespace {

TEST(QyValue, ConstructorsWriteOneWord) {
    // Doubles are written with six significant digits, so 3.14159265 loses its tail. A blank
    // character gives an empty value, while blanks inside a text stay. A key writes only its first
    // number: QyKey(42, 7) gives "42".
    const struct {
        QyValue value;
        const char* text;
    } cases[] = {
        {QyValue(), ""},
        {QyValue("a b"), "a b"},
        {QyValue(std::string("x")), "x"},
        {QyValue(-7), "-7"},
        {QyValue(123456789L), "123456789"},
        {QyValue(3.14159265), "3.14159"},
        {QyValue(1e20), "1e+20"},
        {QyValue(0.5), "0.5"},
        {QyValue('q'), "q"},
        {QyValue(' '), ""},
        {QyValue('\t'), ""},
        {QyValue(true), "true"},
        {QyValue(false), "false"},
        {QyValue(QyKey(42, 7)), "42"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.value.getText(), c.text);
    EXPECT_TRUE(QyValue().isEmpty());
    EXPECT_EQ(QyValue("a"), QyValue("a"));
    EXPECT_NE(QyValue("a"), QyValue("A"));
}

TEST(QyValue, Conversions) {
    // Numbers are read in base 10 up to the first character that does not fit: "010" is 10, "0x10"
    // is 0, and "2.5e3x" is 2 as an int but 2500 as a double. Too large a value stops at the limit
    // of int. toChar gives the first character that is not blank, and toBool accepts just "true"
    // and "TRUE".
    const struct {
        const char* text;
        int i;
        double d;
        char c;
        bool b;
    } cases[] = {
        {" 42abc", 42, 42, '4', false},
        {"abc", 0, 0, 'a', false},
        {"010", 10, 10, '0', false},
        {"0x10", 0, 0, '0', false},
        {"-12", -12, -12, '-', false},
        {"+5", 5, 5, '+', false},
        {"2.5e3x", 2, 2500, '2', false},
        {"true", 0, 0, 't', true},
        {"TRUE", 0, 0, 'T', true},
        {"True", 0, 0, 'T', false},
        {"1", 1, 1, '1', false},
        {"", 0, 0, '\0', false},
        {"   ", 0, 0, '\0', false},
        {"99999999999", 2147483647, 99999999999.0, '9', false},
        {"-99999999999", -2147483647 - 1, -99999999999.0, '-', false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const QyValue v(c.text);
        EXPECT_EQ(v.toInt(), c.i);
        // The two long numbers fit a 64-bit long and come back whole, where toInt stopped at its
        // limit. Wrapping one side in std::string compares the characters, not the pointers.
        EXPECT_EQ(v.toLong(), c.text == std::string("99999999999")    ? 99999999999L
                              : c.text == std::string("-99999999999") ? -99999999999L
                                                                      : c.i);
        EXPECT_DOUBLE_EQ(v.toDouble(), c.d);
        EXPECT_EQ(v.toChar(), c.c);
        EXPECT_EQ(v.toBool(), c.b);
    }
    // The text has the numbers in the reverse order of the constructor: "7:42" is QyKey(42, 7).
    EXPECT_EQ(QyValue("7:42").toKey(), QyKey(42, 7));
    EXPECT_EQ(QyValue("42").toKey(), QyKey(42));
    EXPECT_TRUE(QyValue("").toKey().isNull());
}

TEST(QyValue, EscapesAndOutput) {
    EXPECT_EQ(unescapeText("\\n\\t"), "\n\t");
    // "\b" becomes a backspace, while the unknown escape "\x" just loses its backslash.
    EXPECT_EQ(unescapeText("a\\\\b\\\"c\\bd\\x"), "a\\b\"c\bdx");
    // A backslash with nothing after it stays.
    EXPECT_EQ(unescapeText("end\\"), "end\\");
    EXPECT_EQ(escapeNewlines("one\ntwo\n"), "one\\ntwo\\n");
    EXPECT_EQ(unescapeText(escapeNewlines("one\ntwo")), "one\ntwo");

    std::ostringstream out;
    out << QyValue("a b");
    EXPECT_EQ(out.str(), "a b");
    CapturedErr err;
    *QYIO::err() << QyValue("on");
    EXPECT_EQ(err.text(), "on");
}

// A stream buffer that cannot seek, as over a pipe.
class PipeBuf : public std::streambuf {
public:
    // The read area points into the member, not the parameter, which is gone after construction.
    // No seek function is overridden, so the base class refuses every seek, and reading ends with
    // the text.
    explicit PipeBuf(std::string text) : m_text(std::move(text)) {
        setg(m_text.data(), m_text.data(), m_text.data() + m_text.size());
    }

private:
    std::string m_text;
};

// Reads until an extraction fails; the value of the failed one is not added. A stream is built
// both ways, but only the chosen one is read.
std::vector<std::string> tokens(const std::string& text, bool* failed = nullptr,
                                bool pipe = false) {
    std::istringstream seekable(text);
    PipeBuf buf(text);
    std::istream piped(&buf);
    std::istream& in = pipe ? piped : static_cast<std::istream&>(seekable);
    std::vector<std::string> out;
    QyValue v;
    while (in >> v)
        out.push_back(v.getText());
    if (failed) *failed = in.fail();
    return out;
}

TEST(QyValueTokens, WordsAndQuotedTexts) {
    using V = std::vector<std::string>;
    // A quote opens a quoted text only at the start of a word: in "wo"rd" it is an ordinary
    // character. "" is a token of its own, though empty. Escapes stay as written until
    // getUnescaped.
    const struct {
        std::string line;
        V expected;
    } cases[] = {
        {"  key   \"a b\"  rest", {"key", "a b", "rest"}},
        {"name \"say \\\"hi\\\"\"", {"name", "say \\\"hi\\\""}},
        {"\"\" next", {"", "next"}},
        {"wo\"rd x", {"wo\"rd", "x"}},
        {"a\n\tb\n\n\"c d\"\n", {"a", "b", "c d"}},
        {"\"line one\"\n\"line two\"", {"line one", "line two"}},
        {"\"crlf\"\r\nnext\r\n", {"crlf", "next"}},
        {"", {}},
        {"   \n  ", {}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(tokens(c.line), c.expected) << c.line;
        EXPECT_EQ(tokens(c.line, nullptr, true), c.expected) << "pipe: " << c.line;
    }

    std::istringstream in("name \"say \\\"hi\\\"\"");
    QyValue v;
    in >> v >> v;
    EXPECT_EQ(v.getUnescaped(), "say \"hi\"");
}

TEST(QyValueTokens, MissingEndingQuoteIsReportedAndReadingGoesOn) {
    CapturedErr err;
    // An empty token stands in for the unclosed text, and the words after the quote are then read
    // singly.
    EXPECT_EQ(tokens("x \"open\nnext"), (std::vector<std::string>{"x", "", "open", "next"}));
    EXPECT_NE(err.text().find("Missing ending quote in line: \"open"), std::string::npos)
        << err.text();
}

TEST(QyValueTokens, WordsAfterAnUnclosedQuoteAreKeptOnAStreamThatCannotSeek) {
    using V = std::vector<std::string>;
    // The same rule must hold where the reader cannot seek back to the quote. In the second case
    // the escaped quote does not close the text, so the result is an empty token, a, \"b and c.
    const struct {
        std::string text;
        V expected;
    } cases[] = {
        {"x \"open more words\nnext", {"x", "", "open", "more", "words", "next"}},
        {"\"a \\\"b\nc", {"", "a", "\\\"b", "c"}},
        {"\"  \n\"closed\" w", {"", "closed", "w"}},
        {"\"tail", {"", "tail"}},
        {"\"", {""}},
    };
    CapturedErr err;
    for (const auto& c : cases) {
        EXPECT_EQ(tokens(c.text), c.expected) << c.text;
        bool failed = false;
        EXPECT_EQ(tokens(c.text, &failed, true), c.expected) << "pipe: " << c.text;
        EXPECT_TRUE(failed);
    }
}

TEST(QyValueTokens, LongLinesAreRead) {
    // A token far into a long line, and a long quoted token.
    const std::string longWord(5000, 'w');
    const std::string longText(3000, 't');
    // The word starts at offset 199 and runs for 5000 characters, so neither it nor the quoted
    // text may be cut at a buffer's end.
    const std::string line = std::string(199, ' ') + longWord + " \"" + longText + " x\" end\nnext";
    bool failed = false;
    EXPECT_EQ(tokens(line, &failed),
              (std::vector<std::string>{longWord, longText + " x", "end", "next"}));
    EXPECT_TRUE(failed);  // only by the end of input
}

TEST(QyValueTokens, EndOfInputGivesAnEmptyTokenAndAFailedStream) {
    std::istringstream in("only");
    QyValue v;
    EXPECT_TRUE(in >> v);
    // A leftover value shows that the failed read clears v and does not merely leave it alone.
    v = QyValue("stale");
    EXPECT_FALSE(in >> v);
    EXPECT_TRUE(v.isEmpty());
}

}  // namespace
