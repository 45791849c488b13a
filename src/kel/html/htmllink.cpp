#include "kel/html/htmllink.h"

#include <algorithm>
#include <vector>

#include "kel/html/htmlesc.h"
#include "kel/html/htmlnav.h"
#include "kel/model/dbinst.h"
#include "kel/model/kapp.h"
#include "qycore/qyxml.h"

void KelHtmlLinkList::addTopLevelObjects(KelDatabaseInstance& database) {
    const int language = KelApplication::instance()->getCurrentLanguage();
    for (const auto& [id, event] : database.getEvents()) {
        if (!event || !event->isTopLevel()) continue;
        emplace_back(QyXml::wideToUtf8(event->getName(language)),
                     getObjectPageName(event->getOid()));
    }
}

namespace {

enum Zone : char { TEXT = 0, MARKUP = 1, REFERENCE = 2 };

// Where a match may lie: TEXT is running text (and the "&" that starts a
// character reference), MARKUP a tag or the whole of an anchor, REFERENCE
// the rest of a character reference.
void classify(const std::string& text, std::vector<char>& zones) {
    zones.assign(text.size(), TEXT);
    std::size_t i = 0;
    while (i < text.size()) {
        if (text[i] == '<') {
            std::size_t end = text.find('>', i);
            end = end == std::string::npos ? text.size() : end + 1;
            // An anchor covers its content up to its end tag.
            if (text.compare(i, 3, "<a ") == 0 || text.compare(i, 3, "<a>") == 0) {
                const std::size_t close = text.find("</a>", end);
                end = close == std::string::npos ? text.size() : close + 4;
            }
            std::fill(zones.begin() + i, zones.begin() + end, MARKUP);
            i = end;
        } else if (text[i] == '&') {
            std::size_t end = text.find(';', i);
            end = end == std::string::npos ? i + 1 : end + 1;
            std::fill(zones.begin() + i + 1, zones.begin() + end, REFERENCE);
            i = end;
        } else {
            ++i;
        }
    }
}

}  // namespace

std::string KelHtmlLinkList::insertLinks(const std::string& text,
                                         const std::list<std::string>& exclude) const {
    std::string out = text;
    std::vector<char> zones;
    bool fresh = false;
    for (const KelHtmlLink& link : *this) {
        if (link.getLabel().empty()) continue;
        if (std::find(exclude.begin(), exclude.end(), link.getLabel()) != exclude.end()) continue;
        const std::string label = htmlEscape(link.getLabel());
        std::size_t pos = out.find(label);
        if (pos == std::string::npos) continue;
        const std::string anchor =
            "<a href=\"" + htmlEscape(link.getPage(), true) + "\">" + label + "</a>";
        if (!fresh) {
            classify(out, zones);
            fresh = true;
        }
        while (pos != std::string::npos) {
            const std::size_t end = pos + label.size();
            bool inText = zones[pos] == TEXT && (end == out.size() || zones[end] != REFERENCE);
            for (std::size_t k = pos; inText && k < end; ++k)
                inText = zones[k] != MARKUP;
            if (!inText) {
                pos = out.find(label, pos + 1);
                continue;
            }
            out.replace(pos, label.size(), anchor);
            zones.erase(zones.begin() + pos, zones.begin() + end);
            zones.insert(zones.begin() + pos, anchor.size(), MARKUP);
            pos = out.find(label, pos + anchor.size());
        }
    }
    return out;
}
