#include <gtest/gtest.h>

#include "kel/lang/kdict.h"
#include "kel/lang/kmlstr.h"
#include "kel/model/kapp.h"
#include "kel/model/propmgr.h"
#include "qycore/qyxml.h"
#include "support/shippedlanguage.h"
#include "support/teststate.h"

int englishId() {
    return getLanguageId("en");
}

namespace {

// The shipped dictionaries and property definitions, English as the default
// and current language.
const bool kShippedSetUp = kel_test_support::everyCaseStartsWith([] {
    QyXml::initialize();
    kel_test_support::useShippedLanguage([] {
        const int en = englishId();
        getLanguageId("fr");
        return en;
    });
    KelPropertyManager::instance()->load(std::string(KEL_DATA_HOME) + "/config/properties.xml");
});

}  // namespace
