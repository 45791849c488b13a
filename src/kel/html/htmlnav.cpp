/*
 * Turns object identities into page file names and paths, and named URL patterns into finished
 * URLs. A pattern is stored under a short name; navigating looks it up, fills in the encoded
 * arguments and hands the result to the one-argument overload, which a derived strategy overrides
 * to open it. The texts collected from an object are meant as such arguments, so their order in
 * the list decides which placeholder each one fills. Home directory and current language are read
 * from the application instance at each call, so that instance must exist first.
 */
#include "kel/html/htmlnav.h"

#include <set>
#include <vector>

#include "kel/html/htmlesc.h"
#include "kel/lang/kmlstr.h"
#include "kel/model/kapp.h"
#include "kel/model/kident.h"
#include "kel/model/kobject.h"
#include "qycore/qyio.h"
#include "qycore/qystring.h"
#include "qycore/qyxml.h"

namespace {

// A null result marks a kind without a page; getObjectPageName turns it into an empty name.
const char* pagePrefix(std::int32_t kind) {
    switch (kind) {
        case KelObjectKind::DB:
            return "db_";
        case KelObjectKind::EVENT:
            return "ev_";
        case KelObjectKind::PERSON:
            return "pr_";
        case KelObjectKind::LOCATION:
            return "lc_";
        case KelObjectKind::WORK:
            return "wk_";
        default:
            return nullptr;
    }
}

}  // namespace

std::string getObjectPageName(const KelUIdent& identity) {
    const char* prefix = pagePrefix(identity.getKind());
    if (!prefix) return "";
    return std::string(prefix) + "db" + longToString(static_cast<long>(identity.getDbid())) + "id" +
           longToString(static_cast<long>(identity.getId())) + ".htm";
}

std::string getHtmlFolder() {
    std::string home = KelApplication::instance()->getHomeDir();
    // The size test keeps back() away from an empty string and leaves a lone "/" as it is.
    while (home.size() > 1 && home.back() == '/')
        home.pop_back();
    return home + "/web";
}

std::string getHtmlTempFolder() {
    return getHtmlFolder() + "/tmp";
}

std::string getObjectPagePath(const KelUIdent& identity) {
    return getHtmlTempFolder() + "/" + getObjectPageName(identity);
}

void KelHtmlNavigation::addUrl(const std::string& shortName, const std::string& pattern) {
    urls.emplace(shortName, pattern);
}

std::string KelHtmlNavigation::buildUrl(const std::string& pattern,
                                        const std::list<std::string>& args) {
    // Arguments are encoded once up front, since a pattern may use the same one several times.
    std::vector<std::string> encoded;
    encoded.reserve(args.size());
    for (const std::string& arg : args)
        encoded.push_back(percentEncode(arg));
    std::string url;
    url.reserve(pattern.size());
    std::size_t i = 0;
    while (i < pattern.size()) {
        const char c = pattern[i];
        if (c != '$') {
            url += c;
            ++i;
            continue;
        }
        std::size_t end = i + 1;
        while (end < pattern.size() && pattern[end] >= '0' && pattern[end] <= '9')
            ++end;
        // The longest run of digits that names an argument wins.
        bool replaced = false;
        // With three arguments, "$12" first tries 12, which names none, then 1: argument 1 goes
        // in, i moves past "$1", and the next round copies "2" as plain text.
        for (std::size_t len = end - i - 1; len > 0 && !replaced; --len) {
            const std::string digits = pattern.substr(i + 1, len);
            // A leading zero rules out every length, so "$0" and "$01" stay as written. The limit
            // of nine digits keeps stoul from throwing on a long run.
            if (digits[0] == '0' || len > 9) continue;
            const std::size_t n = std::stoul(digits);
            if (n >= 1 && n <= encoded.size()) {
                url += encoded[n - 1];
                i += 1 + len;
                replaced = true;
            }
        }
        // Only the "$" is copied here; digits after it follow as ordinary characters.
        if (!replaced) {
            url += c;
            ++i;
        }
    }
    return url;
}

bool KelHtmlNavigation::navigate(const std::string& shortName, const std::list<std::string>& args) {
    QyTraceScope trace("KelHtmlNavigation::navigate", __FILE__, __LINE__, QyLevel::DEBUG);
    *QYIO::out() << "url_short_name=\"" << shortName << "\"" << endl;
    const auto it = urls.find(shortName);
    if (it == urls.end()) return true;
    // This call is virtual, and its result is dropped.
    navigate(buildUrl(it->second, args));
    return true;
}

namespace {

std::string cleanName(const KelObject& object) {
    const int language = KelApplication::instance()->getCurrentLanguage();
    // Brackets go before trimming, because removing "(north)" from "Hill (north)" leaves a
    // trailing blank.
    return QyXml::toNarrowString(trimW(removeBracketedW(object.getName(language), L'(', L')')));
}

std::string propertyText(const KelObject& object, const char* name) {
    KelPropertyValue value;
    return object.getProperties().get(name, value) ? value.getConstValue().getText()
                                                   : std::string();
}

}  // namespace

bool collectObjectClassTexts(const KelObject* object, std::list<std::string>& texts) {
    if (!object) return true;
    const std::string name = cleanName(*object);
    std::string full = name;
    const KelObject* location = nullptr;
    if (object->getClassId() == KelClassId::LOCATION) {
        location = object;
    } else if (object->getClassId() == KelClassId::RELATION) {
        const KelObject* target = object->getLinkTarget();
        if (target && target->getClassId() == KelClassId::LOCATION) location = target;
    }
    if (location) {
        // A file can make a location its own ancestor.
        std::set<KelUIdent> seen{location->getOid()};
        // insert reports false for an identity already seen, which ends the climb: A inside B
        // inside A yields "A B".
        for (const KelObject* up = location->getParent(); up && seen.insert(up->getOid()).second;
             up = up->getParent()) {
            full += ' ';
            full += cleanName(*up);
        }
    }
    texts.push_back(full);
    texts.push_back(name);
    const auto& codes = KelLanguageRegistry::getInstance()->getLanguages();
    const auto code = codes.find(KelApplication::instance()->getCurrentLanguage());
    // An unknown language still adds an empty text, so "class" and "sub-class" keep their
    // positions.
    texts.push_back(code != codes.end() ? code->second : std::string());
    texts.push_back(propertyText(*object, "class"));
    texts.push_back(propertyText(*object, "sub-class"));
    return true;
}
