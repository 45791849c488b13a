// The text helpers of the window code: wide texts as Qt strings and
// dictionary words with a capital.
#pragma once

#include <string>

#include <QString>

#include "qycore/qystring.h"

class KelWindowContext;

inline QString wide(const std::wstring& text) {
    return QString::fromStdWString(text);
}

inline QString upperFirst(const std::wstring& text) {
    return QString::fromStdWString(toUpperFirstW(text));
}

// The word of the key in the language, with a capital.
QString dictionaryWord(const KelWindowContext& context, const std::string& key, int language);
