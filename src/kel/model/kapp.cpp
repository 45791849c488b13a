#include "kel/model/kapp.h"

#include "kel/lang/kdict.h"
#include "kel/model/guictx.h"
#include "kel/lang/kmlstr.h"
#include "kel/time/tslevel.h"
#include "qycore/messenger.h"
#include "qycore/qydate.h"
#include "qycore/qyio.h"

std::map<std::uint32_t, KelApplication*>* KelApplication::registry = nullptr;

namespace {

void logAction(const std::string& action, int language) {
    *QYIO::log() << QyDateTime(false) << ": " << action << getLanguageCode(language) << endl;
}

}  // namespace

KelApplication::KelApplication()
    : currentLanguage(getFrenchLanguageId()), defaultLanguage(getEnglishLanguageId()) {
    GTimeScaleLevel::linkLevels();
}

KelApplication::~KelApplication() {
    databases.clear();
    clearAll();
    GTimeScaleLevel::deleteLevels();
}

KelApplication* KelApplication::instance(const std::uint32_t& id) {
    if (!registry) registry = new std::map<std::uint32_t, KelApplication*>();
    auto it = registry->find(id);
    if (it != registry->end()) return it->second;
    KelApplication* application = new KelApplication();
    (*registry)[id] = application;
    return application;
}

void KelApplication::destroyAll() {
    if (!registry) return;
    for (auto& [id, application] : *registry)
        delete application;
    delete registry;
    registry = nullptr;
}

void KelApplication::setCurrentLanguage(int language) {
    KelDictionaryRepository* dictionaries = KelDictionaryRepository::getInstance();
    if (currentLanguage != defaultLanguage) dictionaries->unload(currentLanguage);
    currentLanguage = language == KEL_UNDEFINED_LANGUAGE ? defaultLanguage : language;
    if (currentLanguage != defaultLanguage) dictionaries->load(currentLanguage);
    logAction("SET CURRENT LANGUAGE ", currentLanguage);
}

void KelApplication::setDefaultLanguage(int language) {
    defaultLanguage = language;
    logAction("SET DEFAULT LANGUAGE ", language);
}

namespace {

int navigationKind(int kind) {
    if (kind != 0) return kind;
    KelWorkspace& workspace = KelGuiContext::instance()->getWorkspace();
    return workspace.getViews()["main"][0].getProperty("ext-browser").toBool() ? 1 : 2;
}

}  // namespace

AbstractKelHtmlNavigation* KelApplication::getNavigation(int kind) {
    const auto it = navigations.find(navigationKind(kind));
    if (it == navigations.end() || !it->second) {
        KelMessenger::instance()->error("Navigation not initialized.");
        throw 0;
    }
    return it->second;
}

bool KelApplication::hasNavigation(int kind) {
    const auto it = navigations.find(navigationKind(kind));
    return it != navigations.end() && it->second;
}

AbstractKelHtmlNavigation* KelApplication::setNavigation(int kind,
                                                         AbstractKelHtmlNavigation* strategy) {
    AbstractKelHtmlNavigation* previous = nullptr;
    const auto it = navigations.find(kind);
    if (it != navigations.end()) previous = it->second;
    if (strategy)
        navigations[kind] = strategy;
    else
        navigations.erase(kind);
    return previous;
}
