// The text helpers of the window code: the application model, its current
// language, wide texts as Qt strings and dictionary words with a capital.
#pragma once

#include <string>

#include <QString>

#include "kel/lang/kdict.h"
#include "kel/model/kapp.h"
#include "qycore/qystring.h"

inline KelApplication* model() {
    return KelApplication::instance(0);
}

inline int language() {
    return model()->getCurrentLanguage();
}

inline QString wide(const std::wstring& text) {
    return QString::fromStdWString(text);
}

inline QString upperFirst(const std::wstring& text) {
    return QString::fromStdWString(toUpperFirstW(text));
}

// The word of the key in the current language, with a capital.
inline QString dictionaryWord(const std::string& key) {
    return QString::fromStdWString(
        toUpperFirstW(KelDictionaryRepository::getInstance()->lookup(key, language())));
}
