// The text helpers of the window code: the application model, its open
// databases, current workspace and language, wide texts as Qt strings and
// dictionary words with a capital.
#pragma once

#include <cstdint>
#include <string>

#include <QString>

#include "kel/lang/kdict.h"
#include "kel/model/dbinst.h"
#include "kel/model/guictx.h"
#include "kel/model/kapp.h"
#include "kel/model/workspace.h"
#include "qycore/qystring.h"

inline KelApplication* model() {
    return KelApplication::instance(0);
}

// The open database of the id; null when it is not open.
inline KelDatabaseInstance* openDatabase(std::uint32_t dbid) {
    KelDatabaseGroup& group = model()->getDatabases();
    return dbid != 0 && group.hasDatabase(dbid) ? &group.getDatabase(dbid) : nullptr;
}

inline KelWorkspace& currentWorkspace() {
    return KelGuiContext::instance()->getWorkspace();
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
