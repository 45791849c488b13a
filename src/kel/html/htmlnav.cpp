#include "kel/html/htmlnav.h"

#include "qycore/qyio.h"
#include "qycore/qystring.h"

void KelHtmlNavigation::addUrl(const std::string& shortName, const std::string& pattern) {
    urls.emplace(shortName, pattern);
}

bool KelHtmlNavigation::navigate(const std::string& shortName, const std::list<std::string>& args) {
    QyTraceScope trace("KelHtmlNavigation::navigate", __FILE__, __LINE__, QyLevel::DEBUG);
    *QYIO::out() << "url_short_name=\"" << shortName << "\"" << endl;
    const auto it = urls.find(shortName);
    if (it == urls.end()) return true;
    std::string url = it->second;
    int n = 1;
    for (const std::string& arg : args) {
        url = replaceAll(url, "$" + std::to_string(n), replaceAll(arg, " ", "%20"));
        ++n;
    }
    navigate(url);
    return true;
}
