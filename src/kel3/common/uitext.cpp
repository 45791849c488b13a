#include "kel3/common/uitext.h"

#include "kel/lang/kdict.h"
#include "kel3/common/modelaccess.h"

QString dictionaryWord(const std::string& key) {
    return QString::fromStdWString(
        toUpperFirstW(KelDictionaryRepository::getInstance()->lookup(key, language())));
}
