#include "kel3/common/uitext.h"

#include "kel/lang/kdict.h"

QString dictionaryWord(const std::string& key, int language) {
    return QString::fromStdWString(
        toUpperFirstW(KelDictionaryRepository::getInstance()->lookup(key, language)));
}
