/*
 * Looks up a key in the context's dictionaries and capitalises the word found.
 */
#include "kel3/common/uitext.h"

#include "kel/lang/kdict.h"
#include "kel3/common/windowcontext.h"

QString dictionaryWord(const KelWindowContext& context, const std::string& key, int language) {
    return QString::fromStdWString(toUpperFirstW(context.dictionaries().lookup(key, language)));
}
