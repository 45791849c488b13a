#include "kel/lang/kmlstr.h"

#include "kel/lang/klocale.h"
#include "qycore/qyio.h"
#include "qycore/qyregion.h"
#include "qycore/qyxml.h"

namespace {

// Texts from this many letters on take their storage on huge pages.
constexpr std::size_t kLargeText = 1u << 20;

const KelText& emptyText() {
    static const KelText empty;
    return empty;
}

const KelMLString& emptyNames() {
    static const KelMLString empty;
    return empty;
}

KelLanguageRegistry* registry = nullptr;

// The undefined id names the default language, not a language of its own.
int resolved(int language) {
    return language == KEL_UNDEFINED_LANGUAGE ? KelLocale::getDefaultLanguage() : language;
}

}  // namespace

int getFrenchLanguageId() {
    return KelLanguageRegistry::getInstance()->getFrenchId();
}
int getEnglishLanguageId() {
    return KelLanguageRegistry::getInstance()->getEnglishId();
}

int getLanguageId(const std::string& code, bool ukIsEn) {
    return KelLanguageRegistry::getInstance()->getLanguageId(
        ukIsEn && code == "uk" ? std::string("en") : code);
}

std::string getLanguageCode(int language) {
    return KelLanguageRegistry::getInstance()->getLanguageCode(language);
}

std::wstring getLanguageName(int language, int displayLanguage) {
    return std::wstring(
        KelLanguageRegistry::getInstance()->getLanguageName(language, displayLanguage, false));
}

// ---- KelMLString

const KelMLString::Texts& KelMLString::noTexts() {
    static const Texts empty;
    return empty;
}

KelMLString::KelMLString(const KelMLString& other) noexcept : shared(other.shared) {
    if (shared) shared->refs.fetch_add(1, std::memory_order_relaxed);
}

KelMLString& KelMLString::operator=(const KelMLString& other) noexcept {
    if (shared != other.shared) {
        if (other.shared) other.shared->refs.fetch_add(1, std::memory_order_relaxed);
        release();
        shared = other.shared;
    }
    return *this;
}

KelMLString& KelMLString::operator=(KelMLString&& other) noexcept {
    if (this != &other) {
        release();
        shared = other.shared;
        other.shared = nullptr;
    }
    return *this;
}

void KelMLString::release() noexcept {
    if (shared && shared->refs.fetch_sub(1, std::memory_order_acq_rel) == 1) delete shared;
    shared = nullptr;
}

KelMLString::Texts& KelMLString::own() {
    if (!shared) {
        shared = new Shared;
    } else if (shared->refs.load(std::memory_order_acquire) != 1) {
        Shared* copy = new Shared;
        copy->texts = shared->texts;
        release();
        shared = copy;
    }
    return shared->texts;
}

KelText& KelMLString::slot(int language) {
    Texts& texts = own();
    auto it = texts.begin();
    while (it != texts.end() && it->first < language)
        ++it;
    if (it != texts.end() && it->first == language) return it->second;
    return texts.emplace(it, language, KelText())->second;
}

const KelText* KelMLString::find(int language) const {
    for (const auto& [id, text] : getTexts())
        if (id == language) return &text;
    return nullptr;
}

bool KelMLString::shareEmpty(std::wstring_view text, int language) {
    if (shared || !text.empty()) return false;
    // Most objects have an empty comment: one set of texts per thread
    // serves them all.
    thread_local int lastLanguage = 0;
    thread_local KelMLString lastEmpty;
    if (!lastEmpty.shared || lastLanguage != language) {
        KelMLString fresh;
        fresh.slot(language);
        lastEmpty = std::move(fresh);
        lastLanguage = language;
    }
    *this = lastEmpty;
    return true;
}

void KelMLString::setText(std::wstring_view text, int language) {
    language = resolved(language);
    if (shareEmpty(text, language)) return;
    // text may be a view of one of these texts, which a copy of the shared
    // texts or a new language moves: it is copied first.
    KelText copy;
    if (text.size() >= kLargeText) {
        // A huge text (a note of megabytes) faults its fresh storage in by
        // huge pages.
        copy.reserve(text.size());
        qyAdviseHugePages(copy.data(), copy.capacity() * sizeof(wchar_t));
    }
    copy.assign(text);
    slot(language) = std::move(copy);
}

void KelMLString::setText(KelText&& text, int language) {
    language = resolved(language);
    if (!shareEmpty(text, language)) slot(language) = std::move(text);
}

void KelMLString::setText(std::wstring_view text, const std::string& code) {
    setText(text, ::getLanguageId(code, false));
}

std::wstring_view KelMLString::getText(int language, bool exact) const {
    const bool undefined = language == KEL_UNDEFINED_LANGUAGE;
    const int wanted = undefined ? KelLocale::getDefaultLanguage() : language;
    if (const KelText* text = find(wanted)) return *text;
    if (exact) return emptyText();
    if (!undefined) return getText(KEL_UNDEFINED_LANGUAGE, false);
    if (getTexts().empty()) return emptyText();
    return getTexts().begin()->second;
}

bool KelMLString::hasText(int language) const {
    return find(resolved(language)) != nullptr;
}

void KelMLString::getLanguageIds(std::list<int>& ids) const {
    for (const auto& [id, text] : getTexts())
        ids.push_back(id);
}

void KelMLString::transformTexts(
    const std::function<std::wstring(const std::wstring&)>& transform) {
    if (!shared) return;
    for (auto& [id, text] : own())
        text = transform(std::wstring(text));
}

QyOstream& operator<<(QyOstream& out, const KelMLString& text) {
    if (!out.isEnabled()) return out;
    for (const auto& [id, value] : text.getTexts()) {
        out << "[" << QyXml::toNarrowString(getLanguageName(id, KEL_UNDEFINED_LANGUAGE)) << ": "
            << QyXml::toNarrowString(std::wstring(value)) << "]" << endl;
    }
    return out;
}

// ---- KelLanguageRegistry

KelLanguageRegistry* KelLanguageRegistry::getInstance() {
    if (!registry) registry = new KelLanguageRegistry();
    return registry;
}

void KelLanguageRegistry::deleteInstance() {
    delete registry;
    registry = nullptr;
}

int KelLanguageRegistry::registerLanguage(const std::string& code, const std::string& isoCode,
                                          const std::string& countryCode) {
    const std::lock_guard<std::recursive_mutex> hold(guard);
    if (code.empty()) return 0;
    int id;
    const auto it = ids.find(code);
    if (it != ids.end()) {
        id = it->second;
    } else {
        id = codes.empty() ? 1 : codes.rbegin()->first + 1;
        codes[id] = code;
        ids[code] = id;
    }
    if (!isoCode.empty()) isoCodes[id] = isoCode;
    if (!countryCode.empty()) countryCodes[id] = countryCode;
    if (code == "fr") frenchId = id;
    if (code == "en") englishId = id;
    return id;
}

int KelLanguageRegistry::getLanguageId(const std::string& code) {
    const std::lock_guard<std::recursive_mutex> hold(guard);
    const auto it = ids.find(code);
    return it != ids.end() ? it->second : registerLanguage(code, "", "");
}

std::string KelLanguageRegistry::getLanguageCode(int id) const {
    const std::lock_guard<std::recursive_mutex> hold(guard);
    const auto it = codes.find(id);
    return it != codes.end() ? it->second : std::string("default");
}

std::string KelLanguageRegistry::getIsoCode(int id) const {
    const std::lock_guard<std::recursive_mutex> hold(guard);
    const auto it = isoCodes.find(id);
    return it != isoCodes.end() ? it->second : std::string();
}

std::string KelLanguageRegistry::getCountryCode(int id) const {
    const std::lock_guard<std::recursive_mutex> hold(guard);
    const auto it = countryCodes.find(id);
    return it != countryCodes.end() ? it->second : std::string();
}

void KelLanguageRegistry::setLanguageName(const int& language, const int& displayLanguage,
                                          const std::wstring& name) {
    const std::lock_guard<std::recursive_mutex> hold(guard);
    if (language == 0) return;
    names[resolved(language)].setText(name, displayLanguage);
}

const KelMLString& KelLanguageRegistry::getLanguageNames(int id) const {
    const std::lock_guard<std::recursive_mutex> hold(guard);
    const auto it = names.find(resolved(id));
    return it != names.end() ? it->second : emptyNames();
}

std::wstring_view KelLanguageRegistry::getLanguageName(int language, int displayLanguage,
                                                       bool exact) const {
    return getLanguageNames(language).getText(displayLanguage, exact);
}
