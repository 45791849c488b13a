#include "kel/html/htmllink.h"

#include <algorithm>
#include <unordered_map>
#include <vector>

#include "kel/html/htmlesc.h"
#include "kel/html/htmlnav.h"
#include "kel/model/dbinst.h"
#include "kel/model/kapp.h"
#include "kel/model/knotify.h"
#include "qycore/qyxml.h"

void KelHtmlLinkList::addTopLevelObjects(KelDatabaseInstance& database) {
    index.reset();
    const int language = KelApplication::instance()->getCurrentLanguage();
    for (const auto& [id, event] : database.getEvents()) {
        if (!event || !event->isTopLevel()) continue;
        links.emplace_back(QyXml::wideToUtf8(event->getName(language)),
                           getObjectPageName(event->getOid()));
    }
}

// The escaped label and the anchor of every link, and an automaton that
// finds in one pass over a text every distinct escaped label it holds.
class KelHtmlLinkIndex {
public:
    explicit KelHtmlLinkIndex(const std::list<KelHtmlLink>& links);

    // The positions in the list of the links whose escaped label occurs in
    // the text, in list order.
    void find(const std::string& text, std::vector<std::size_t>& found) const;

    struct Link {
        const KelHtmlLink* link;
        std::string label;  // escaped
        std::string anchor;
    };
    std::vector<Link> links;

private:
    struct Node {
        std::uint32_t fail = 0;
        // The label that ends here, -1 for none, and the next node on the
        // fail chain where one ends (0 for none).
        std::int32_t label = -1;
        std::uint32_t output = 0;
    };
    std::uint32_t child(std::uint32_t node, unsigned char byte) const {
        const auto it = edges.find(key(node, byte));
        return it == edges.end() ? 0 : it->second;
    }
    static std::uint64_t key(std::uint32_t node, unsigned char byte) {
        return (static_cast<std::uint64_t>(node) << 8) | byte;
    }

    std::vector<Node> nodes;
    std::unordered_map<std::uint64_t, std::uint32_t> edges;
    // The links of each distinct escaped label, in list order.
    std::vector<std::vector<std::size_t>> linksOfLabel;
};

KelHtmlLinkIndex::KelHtmlLinkIndex(const std::list<KelHtmlLink>& list) {
    links.reserve(list.size());
    nodes.emplace_back();
    std::unordered_map<std::string, std::int32_t> labelIds;
    std::vector<std::uint32_t> rootChildren;
    for (const KelHtmlLink& link : list) {
        const std::size_t position = links.size();
        std::string label = htmlEscape(link.getLabel());
        std::string anchor =
            "<a href=\"" + htmlEscape(link.getPage(), true) + "\">" + label + "</a>";
        if (!label.empty()) {
            const auto [known, fresh] =
                labelIds.emplace(label, static_cast<std::int32_t>(linksOfLabel.size()));
            if (fresh) {
                linksOfLabel.emplace_back();
                std::uint32_t node = 0;
                for (const unsigned char byte : label) {
                    std::uint32_t next = child(node, byte);
                    if (next == 0) {
                        next = static_cast<std::uint32_t>(nodes.size());
                        nodes.emplace_back();
                        edges.emplace(key(node, byte), next);
                        if (node == 0) rootChildren.push_back(next);
                    }
                    node = next;
                }
                nodes[node].label = known->second;
            }
            linksOfLabel[static_cast<std::size_t>(known->second)].push_back(position);
        }
        links.push_back({&link, std::move(label), std::move(anchor)});
    }
    // Fail links breadth first: the children of a node are found through
    // the edge table, so collect them per node while walking.
    std::vector<std::vector<std::pair<unsigned char, std::uint32_t>>> children(nodes.size());
    for (const auto& [k, to] : edges)
        children[static_cast<std::size_t>(k >> 8)].emplace_back(
            static_cast<unsigned char>(k & 0xff), to);
    std::vector<std::uint32_t> queue(rootChildren);
    for (std::size_t head = 0; head < queue.size(); ++head) {
        const std::uint32_t node = queue[head];
        for (const auto& [byte, to] : children[node]) {
            std::uint32_t fail = nodes[node].fail;
            while (fail != 0 && child(fail, byte) == 0)
                fail = nodes[fail].fail;
            std::uint32_t target = child(fail, byte);
            if (target == to) target = 0;
            nodes[to].fail = target;
            nodes[to].output = nodes[target].label >= 0 ? target : nodes[target].output;
            queue.push_back(to);
        }
    }
}

void KelHtmlLinkIndex::find(const std::string& text, std::vector<std::size_t>& found) const {
    found.clear();
    std::vector<char> seen(linksOfLabel.size(), 0);
    std::uint32_t node = 0;
    for (const unsigned char byte : text) {
        std::uint32_t next = child(node, byte);
        while (next == 0 && node != 0) {
            node = nodes[node].fail;
            next = child(node, byte);
        }
        node = next;
        for (std::uint32_t at = nodes[node].label >= 0 ? node : nodes[node].output; at != 0;
             at = nodes[at].output) {
            const auto label = static_cast<std::size_t>(nodes[at].label);
            if (seen[label]) break;
            seen[label] = 1;
            found.insert(found.end(), linksOfLabel[label].begin(), linksOfLabel[label].end());
        }
    }
    std::sort(found.begin(), found.end());
}

const KelHtmlLinkIndex& KelHtmlLinkList::getIndex() const {
    if (!index) index = std::make_shared<const KelHtmlLinkIndex>(links);
    return *index;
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
    if (links.empty()) return out;
    // A label can only be linked where it stands in running text, and the
    // running text left between inserted anchors is always a piece of the
    // original text: the links whose labels do not occur there change
    // nothing.
    const KelHtmlLinkIndex& all = getIndex();
    std::vector<std::size_t> found;
    all.find(text, found);
    std::vector<char> zones;
    bool fresh = false;
    for (const std::size_t position : found) {
        const KelHtmlLinkIndex::Link& link = all.links[position];
        if (std::find(exclude.begin(), exclude.end(), link.link->getLabel()) != exclude.end())
            continue;
        const std::string& label = link.label;
        std::size_t pos = out.find(label);
        if (pos == std::string::npos) continue;
        const std::string& anchor = link.anchor;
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
            zones.erase(zones.begin() + static_cast<std::ptrdiff_t>(pos),
                        zones.begin() + static_cast<std::ptrdiff_t>(end));
            zones.insert(zones.begin() + static_cast<std::ptrdiff_t>(pos), anchor.size(), MARKUP);
            pos = out.find(label, pos + anchor.size());
        }
    }
    return out;
}

KelHtmlLinkCache::KelHtmlLinkCache(KelNotifier& notifier) : notifier(notifier) {
    notifier.addListener(this);
}

KelHtmlLinkCache::~KelHtmlLinkCache() {
    notifier.removeListener(this);
}

const KelHtmlLinkList& KelHtmlLinkCache::getLinks(KelDatabaseInstance& database) {
    // A change that is posted but not delivered yet counts as well.
    if (!notifier.getQueue().empty()) lists.clear();
    const int language = KelApplication::instance()->getCurrentLanguage();
    Entry& entry = lists[database.getDbid()];
    if (entry.database != &database || entry.language != language ||
        entry.events != database.getEvents().size()) {
        entry.database = &database;
        entry.language = language;
        entry.events = database.getEvents().size();
        entry.links.clear();
        entry.links.addTopLevelObjects(database);
    }
    return entry.links;
}

void KelHtmlLinkCache::update(const std::list<KelNotification>& /*queue*/,
                              KelListener* /*sender*/) {
    lists.clear();
}
