// QyValue: a value held as text, with conversions to numbers, booleans,
// characters and keys; its input operator is the token reader of the
// framework's text files.
#pragma once

#include "qycore/qykey.h"

#include <iosfwd>
#include <string>

class QyOstream;

class QyValue {
public:
    QyValue() = default;
    QyValue(const std::string& text) : m_text(text) {}
    QyValue(const char* text) : m_text(text ? text : "") {}
    QyValue(int v);
    QyValue(long v);
    QyValue(double v);
    // A white-space character gives the empty text.
    QyValue(char c);
    QyValue(bool b) : m_text(b ? "true" : "false") {}
    // The key's number alone.
    QyValue(const QyKey& key) : m_text(key.toString(false)) {}

    const std::string& getText() const { return m_text; }
    std::string toString() const { return m_text; }
    bool isEmpty() const { return m_text.empty(); }

    // The decimal number at the start of the text (blanks skipped), 0 when
    // there is none.
    int toInt() const;
    long toLong() const;
    double toDouble() const;
    // The first character that is not white space, or '\0'.
    char toChar() const;
    // True for exactly "true" or "TRUE".
    bool toBool() const;
    // "space:number" or "number"; the all-zero key when it holds neither.
    QyKey toKey() const;
    // The text with its backslash escapes decoded (unescapeText).
    std::string getUnescaped() const;

    bool operator==(const QyValue& other) const { return m_text == other.m_text; }
    bool operator!=(const QyValue& other) const { return m_text != other.m_text; }

private:
    friend std::istream& operator>>(std::istream& is, QyValue& value);

    std::string m_text;
};

QyOstream& operator<<(QyOstream& os, const QyValue& value);
std::ostream& operator<<(std::ostream& os, const QyValue& value);

// Reads one token: a word, or a text in double quotes that may hold blanks
// and backslash-escaped quotes (kept as they are). A quote that is not closed
// on its line is reported and gives the empty token; reading then goes on
// right after it. At the end of input the token is empty and the stream fails.
std::istream& operator>>(std::istream& is, QyValue& value);

// Every line end becomes the two characters "\n".
std::string escapeNewlines(const std::string& text);
// "\n", "\t" and "\b" become their characters, a backslash before any other
// character stands for that character; a trailing backslash stays.
std::string unescapeText(const std::string& text);
