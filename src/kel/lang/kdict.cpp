#include "kel/lang/kdict.h"

#include <xercesc/sax/AttributeList.hpp>

#include "kel/lang/kmlstr.h"
#include "kel/lang/klocale.h"
#include "qycore/messenger.h"
#include "qycore/qyio.h"
#include "qycore/qysaxh.h"
#include "qycore/qystring.h"
#include "qycore/qyxml.h"

namespace {

const std::wstring& emptyText() {
    static const std::wstring empty;
    return empty;
}

KelDictionaryRepository* repository = nullptr;

using Words = std::map<std::string, std::map<int, std::wstring>>;

bool isNamed(const XMLCh* name, const char16_t* expected) {
    return std::u16string_view(name) == expected;
}

std::wstring attributeW(xercesc::AttributeList& attributes, const char16_t* name) {
    return QyXml::fromXmlTextW(attributes.getValue(name));
}

// Reads "dictionary", "word" and "name" elements into a word table.
class KelDictionaryHandler : public QySaxHandler {
public:
    KelDictionaryHandler(xercesc::SAXParser* parser, Words* words)
        : QySaxHandler(parser), words(words) {}

    void startElement(const XMLCh* const name, xercesc::AttributeList& attributes) override {
        ++depth;
        if (state == OUTSIDE) {
            if (depth == 1 && isNamed(name, u"dictionary")) enter(IN_DICTIONARY);
        } else if (state == IN_DICTIONARY) {
            if (depth == stateDepth + 1 && isNamed(name, u"word")) {
                enter(IN_WORD);
                key = QyXml::fromXmlText(attributes.getValue(u"label"));
                store(QyXml::fromXmlText(attributes.getValue(u"lg")),
                      attributeW(attributes, u"val"));
            }
        } else if (isNamed(name, u"name") && depth == stateDepth + 1) {
            store(QyXml::fromXmlText(attributes.getValue(u"lg")), attributeW(attributes, u"val"));
        }
    }

    void endElement(const XMLCh* const) override {
        if (state != OUTSIDE && depth == stateDepth) {
            state = state == IN_WORD ? IN_DICTIONARY : OUTSIDE;
            stateDepth = state == IN_DICTIONARY ? dictionaryDepth : 0;
        }
        --depth;
    }

private:
    enum State { OUTSIDE, IN_DICTIONARY, IN_WORD };

    void enter(State s) {
        state = s;
        stateDepth = depth;
        if (s == IN_DICTIONARY) dictionaryDepth = depth;
    }

    void store(const std::string& code, const std::wstring& text) {
        if (code.empty() || text.empty()) return;
        const int language = getLanguageId(code, false);
        if (language == 0) return;
        (*words)[key][language] = text;
    }

    Words* words;
    State state = OUTSIDE;
    int depth = 0;
    int stateDepth = 0;
    int dictionaryDepth = 0;
    std::string key;
};

class KelDictionaryHandlerFactory : public QySaxHandlerFactory {
public:
    QySaxHandler* createHandler(void* user, xercesc::SAXParser* parser, std::int32_t) override {
        return new KelDictionaryHandler(parser, static_cast<Words*>(user));
    }
    void releaseHandler(QySaxHandler* handler) override { delete handler; }
};

}  // namespace

// ---- KelDictionary

KelDictionary::KelDictionary() = default;
KelDictionary::KelDictionary(const std::string& n) : name(n) {}
KelDictionary::KelDictionary(const KelDictionary& other) = default;

KelDictionary& KelDictionary::operator=(const KelDictionary& other) {
    if (this != &other) {
        name = other.name;
        words = other.words;
    }
    return *this;
}

bool KelDictionary::load(const std::string& file) {
    QyTraceScope scope("KelDictionary::load", __FILE__, __LINE__, QyLevel::INTERNAL0);
    *QYIO::out() << "fname=\"" << file << "\" " << endl;
    words.clear();
    if (const std::string why = QyXml::missingReason(file); !why.empty()) {
        *QYIO::out() << "Cannot open dictionary: \"" << file << "\"" << endl;
        KelMessenger::instance()->error("Cannot open the dictionary file " + file + ": " + why);
        return false;
    }
    // Words are taken only from a file read to its end.
    Words read;
    KelDictionaryHandlerFactory factory;
    const bool ok = QyXml::parseFile(file, &read, factory, 0, false);
    if (ok) words.swap(read);
    return ok;
}

void KelDictionary::clear() {
    words.clear();
}

void KelDictionary::addWord(int language, const std::string& key, const std::wstring& text) {
    words[key][language] = text;
}

const std::wstring& KelDictionary::getWord(const std::string& key, int language) const {
    if (language == KEL_UNDEFINED_LANGUAGE) language = KelLocale::getDefaultLanguage();
    const auto it = words.find(key);
    if (it == words.end()) return emptyText();
    const auto text = it->second.find(language);
    return text != it->second.end() ? text->second : emptyText();
}

// ---- KelDictionaryRepository

KelDictionaryRepository* KelDictionaryRepository::getInstance() {
    if (!repository) repository = new KelDictionaryRepository();
    return repository;
}

bool KelDictionaryRepository::isPlainLanguageCode(const std::string& code) {
    if (code.empty() || code.size() > 16) return false;
    for (const char c : code) {
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                           (c >= '0' && c <= '9') || c == '_' || c == '-';
        if (!plain) return false;
    }
    return true;
}

std::string KelDictionaryRepository::getDictionaryPath(int language) {
    // Without a home directory the path stays relative, not under the root.
    const std::string home = KelLocale::getHomeDir();
    const std::string file = "config/" + getLanguageCode(language) + "_dc.xml";
    if (home.empty()) return file;
    return home.back() == '/' ? home + file : home + "/" + file;
}

bool KelDictionaryRepository::load(int language) {
    const std::string code = getLanguageCode(language);
    if (!isPlainLanguageCode(code)) {
        // The code comes from workspace files and would become part of a path.
        *QYIO::out() << "Dictionary not loaded, the language code is not a plain code: \"" << code
                     << "\"" << endl;
        return false;
    }
    return dictionaries[language].load(getDictionaryPath(language));
}

void KelDictionaryRepository::unload(int language) {
    dictionaries.erase(language);
}

const std::wstring& KelDictionaryRepository::lookup(const std::string& key, int language) const {
    const int defaultLanguage = KelLocale::getDefaultLanguage();
    if (language == KEL_UNDEFINED_LANGUAGE) language = defaultLanguage;
    const auto it = dictionaries.find(language);
    if (it == dictionaries.end()) return emptyText();
    const std::wstring& word = it->second.getWord(key, language);
    if (!word.empty()) return word;
    if (language != defaultLanguage) return lookup(key, defaultLanguage);
    return emptyText();
}

const std::wstring& KelDictionaryRepository::getOrdinalSuffix(int n, int language) const {
    // English ordinals go by the last digits (21st, 112th); the other
    // languages' words mark the first numbers only (French 1er, 21e).
    const int resolved =
        language == KEL_UNDEFINED_LANGUAGE ? KelLocale::getDefaultLanguage() : language;
    if (resolved == getLanguageId("en", false)) {
        const int last = n < 0 ? -(n % 100) : n % 100;
        n = last >= 11 && last <= 13 ? last : last % 10;
    }
    switch (n) {
        case 1:
            return lookup("st", language);
        case 2:
            return lookup("nd", language);
        case 3:
            return lookup("rd", language);
        default:
            return lookup("th", language);
    }
}

void KelDictionaryRepository::clear() {
    dictionaries.clear();
}
