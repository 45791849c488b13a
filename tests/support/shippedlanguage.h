// The shipped home and its dictionaries, with one language as the default and
// current one: the start of every test that shows texts of the dictionaries.
#pragma once

#include "kel/lang/kdict.h"
#include "kel/model/kapp.h"

namespace kel_test_support {

// The languages are registered by `registerLanguages` once the home is set,
// in the order the test needs their ids; it answers the language to use.
template <class Register>
int useShippedLanguage(Register registerLanguages) {
    KelApplication* app = KelApplication::instance(0);
    app->setHomeDir(KEL_DATA_HOME);
    const int language = registerLanguages();
    app->setDefaultLanguage(language);
    KelDictionaryRepository::getInstance()->load(language);
    app->setCurrentLanguage(language);
    return language;
}

}  // namespace kel_test_support
