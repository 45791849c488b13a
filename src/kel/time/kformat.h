#pragma once

#include <string>

#include "kel/time/ktime.h"

// The characters that separate the tokens of a time format.
extern const char* const formatSeparators;

// Receives the pieces of a time format from tokenizeFormat.
class KelTimeFormatHandler {
public:
    virtual ~KelTimeFormatHandler() = default;

    // A token was refused.
    virtual void reset() = 0;
    // False stops the tokenizer.
    virtual bool onToken(const std::string& token) = 0;
    // Any separator but the blank, and the empty one after the last token.
    virtual void onSeparator(const std::string& separator) = 0;
    virtual void onBlank() = 0;
    virtual void onEnd() = 0;
};

void tokenizeFormat(const std::string& format, KelTimeFormatHandler& handler);

// Writes a time as wide text, token by token.
class KelTimeFormatter : public KelTimeFormatHandler {
public:
    explicit KelTimeFormatter(const KelTime& time);

    void reset() override {}
    bool onToken(const std::string& token) override;
    void onSeparator(const std::string& separator) override;
    void onBlank() override;
    void onEnd() override {}

    const std::wstring& getText() const { return out; }

private:
    void twoDigits(long long value);
    void padded(long long value);
    const std::wstring& word(const std::string& key) const;

    std::wstring out;
    KelTime time;
    wchar_t fill = L' ';
    int language;
};

// Reads a time from narrow text, token by token, into a target time.
class KelTimeScanner : public KelTimeFormatHandler {
public:
    KelTimeScanner(const std::string& text, KelTime& target);

    void reset() override;
    bool onToken(const std::string& token) override;
    void onSeparator(const std::string& separator) override;
    void onBlank() override;
    void onEnd() override;

private:
    void skipSpace();
    bool readInt(long long& value, int& consumed);
    std::string readWord();
    bool readCentury(int factor);
    void fail();

    std::string text;
    std::size_t pos = 0;
    KelTime& target;
    bool failed = false;
    bool hasYear = false;
    int year = KEL_NO_YEAR;
    int month = 0;
    int day = 0;
    int hour = -1;
    int minute = -1;
    int second = -1;
    int century = KEL_NO_YEAR;
};

// The value of a word that is a Roman numeral and nothing else (an optional
// leading "-" makes it negative); false for any other word and for zero.
bool parseRomanWord(const std::string& word, int& value);

// A format that reads the given date text: day or year first by the flag,
// with the time of day when the date has three parts.
std::string guessDateFormat(const std::string& text, bool yearFirst, char dateSeparator,
                            char timeSeparator);
