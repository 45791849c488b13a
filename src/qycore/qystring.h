// String utilities on narrow (UTF-8) and wide texts.
#pragma once

#include <map>
#include <string>

// White space as a stream and the C library skip it: blank, tab, line feed,
// carriage return, vertical tab and form feed, whatever the locale.
inline bool isWhiteSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

std::string trim(const std::string& s);
std::wstring trimW(const std::wstring& s);
std::string toLower(const std::string& s);
std::string toUpper(const std::string& s);
std::wstring toUpperW(const std::wstring& s);
std::string toUpperFirst(const std::string& s);
std::wstring toUpperFirstW(const std::wstring& s);
std::string longToString(long v);
std::string doubleToString(double v);
std::string quote(const std::string& s);
std::string unquote(const std::string& s);
// Drops every segment from an opening to the next closing character.
std::wstring removeBracketedW(const std::wstring& s, wchar_t open, wchar_t close);
std::string replaceAll(const std::string& s, const std::string& search,
                       const std::string& replacement);
std::wstring replaceAllW(const std::wstring& s, const std::wstring& search,
                         const std::wstring& replacement);
// A view or property name: 1 to 30 characters, none of " \t/\\.*?><".
bool isValidName(const std::string& name);
long toLong(const std::string& s);
double toDouble(const std::string& s);
// -1 when the text is not a Roman numeral.
int fromRoman(const std::string& s);
std::string toRoman(int n);
// The non-empty pieces between separators under keys 0, 1, ...
void tokenize(const std::string& s, char sep, std::map<int, std::string>& result);
void tokenizeW(const std::wstring& s, wchar_t sep, std::map<int, std::wstring>& result);

struct QyFindResult {
    int offset = -1;    // offset of the match, -1 when none
    int lineCount = 0;  // lines read
};
// Offset of the first match of pattern in the file from start (-1: from the
// beginning, with the line count reset), or -1.
int findInFile(const std::string& pattern, const std::string& fileName, QyFindResult& result,
               int start = -1);
bool fileExists(const char* path);
