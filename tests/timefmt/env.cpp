/*
 * Has each test case start with the shipped dictionaries and hands out the ids of the two
 * languages the tests switch between.
 */
#include "env.h"

#include <gtest/gtest.h>

#include "kel/lang/kdict.h"
#include "kel/lang/kmlstr.h"
#include "kel/model/kapp.h"
#include "support/shippedlanguage.h"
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
    kel_test_support::useShippedLanguage([] {
        const int en = englishLanguage();
        // The id is dropped here; the English one is returned.
        frenchLanguage();
        return en;
    });
});

}  // namespace
