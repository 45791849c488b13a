#include "env.h"

#include <gtest/gtest.h>

#include "kel/lang/kdict.h"
#include "kel/lang/kmlstr.h"
#include "kel/model/kapp.h"
#include "support/teststate.h"

int englishLanguage() {
    return getLanguageId("en");
}
int frenchLanguage() {
    return getLanguageId("fr");
}

namespace {

// The shipped dictionaries, English as the default and current language.
const bool kDictionariesSetUp = kel_test_support::everyCaseStartsWith([] {
    KelApplication* app = KelApplication::instance(0);
    app->setHomeDir(KEL_DATA_HOME);
    const int en = englishLanguage();
    frenchLanguage();
    app->setDefaultLanguage(en);
    KelDictionaryRepository::getInstance()->load(en);
    app->setCurrentLanguage(en);
});

}  // namespace
