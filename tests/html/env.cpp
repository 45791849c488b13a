#include <gtest/gtest.h>

#include "kel/lang/kdict.h"
#include "kel/lang/kmlstr.h"
#include "kel/model/kapp.h"
#include "kel/model/propmgr.h"
#include "qycore/qyxml.h"
#include "support/teststate.h"

int englishId() {
    return getLanguageId("en");
}

namespace {

// The shipped dictionaries and property definitions, English as the default
// and current language.
const bool kShippedSetUp = kel_test_support::everyCaseStartsWith([] {
    QyXml::initialize();
    KelApplication* app = KelApplication::instance(0);
    app->setHomeDir(KEL_DATA_HOME);
    const int en = englishId();
    getLanguageId("fr");
    app->setDefaultLanguage(en);
    KelDictionaryRepository::getInstance()->load(en);
    app->setCurrentLanguage(en);
    KelPropertyManager::instance()->load(std::string(KEL_DATA_HOME) + "/config/properties.xml");
});

}  // namespace
