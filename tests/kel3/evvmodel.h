#pragma once
// The model state the timeline window's tests start from: English texts from
// the shipped dictionaries, nothing selected or queued, no event caches and an
// empty workspace. Answers the English language id.
#include "kel/lang/kdict.h"
#include "kel/lang/kmlstr.h"
#include "kel/model/guictx.h"
#include "kel/model/kapp.h"
#include "kel/model/ovcache.h"
#include "support/shippedlanguage.h"

inline int resetTimelineModel() {
    const int en = kel_test_support::useShippedLanguage([] { return getLanguageId("en", false); });
    KelApplication* model = KelApplication::instance(0);
    model->setSelection(KelSelection());
    model->getNotifier()->clearQueue();
    KelOVCacheRepository::instance()->clear(true);
    KelGuiContext::instance()->getWorkspace() = KelWorkspace();
    return en;
}
