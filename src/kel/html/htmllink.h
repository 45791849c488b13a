// The link targets whose labels are turned into links in the free text of
// the HTML pages.
#pragma once

#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <string>
#include <utility>

#include "kel/model/kident.h"

class KelDatabaseInstance;
class KelHtmlLinkIndex;
class KelNotifier;

// A label (UTF-8, unescaped) and the page file name it links to.
class KelHtmlLink {
public:
    KelHtmlLink(const std::string& label, const std::string& page) : label(label), page(page) {}

    const std::string& getLabel() const { return label; }
    const std::string& getPage() const { return page; }

private:
    std::string label;
    std::string page;
};

// Applied in insertion order. The escaped labels and anchors and a search
// index over all labels are built at the first insertLinks after a change
// and shared by copies, so that a page costs what its own text holds, not
// what the whole list holds.
class KelHtmlLinkList {
public:
    using const_iterator = std::list<KelHtmlLink>::const_iterator;

    // One link per top-level event of the database, in event-id order,
    // labelled with its name in the current language.
    void addTopLevelObjects(KelDatabaseInstance& database);

    void push_back(const KelHtmlLink& link) {
        index.reset();
        links.push_back(link);
    }
    template <typename... Args>
    KelHtmlLink& emplace_back(Args&&... args) {
        index.reset();
        return links.emplace_back(std::forward<Args>(args)...);
    }
    void clear() {
        index.reset();
        links.clear();
    }

    std::size_t size() const { return links.size(); }
    bool empty() const { return links.empty(); }
    const KelHtmlLink& front() const { return links.front(); }
    const KelHtmlLink& back() const { return links.back(); }
    const_iterator begin() const { return links.begin(); }
    const_iterator end() const { return links.end(); }

    // The escaped text with every occurrence of each label (in its escaped
    // form) turned into an anchor to the label's page. Only running text is
    // searched: never inside a tag, a character reference or an anchor
    // already in the text. Empty labels and the excluded ones are skipped.
    std::string insertLinks(const std::string& text, const std::list<std::string>& exclude) const;

private:
    const KelHtmlLinkIndex& getIndex() const;

    std::list<KelHtmlLink> links;
    mutable std::shared_ptr<const KelHtmlLinkIndex> index;
};

// The top-level link lists of the databases, built once and kept until the
// model changes: every notification delivered by the notifier, or still
// waiting in its queue, drops them, and so does a change of the current
// language or of the database behind an id.
class KelHtmlLinkCache : public KelListener {
public:
    explicit KelHtmlLinkCache(KelNotifier& notifier);
    virtual ~KelHtmlLinkCache();
    KelHtmlLinkCache(const KelHtmlLinkCache&) = delete;
    KelHtmlLinkCache& operator=(const KelHtmlLinkCache&) = delete;

    // Valid until the next call or the next notification.
    const KelHtmlLinkList& getLinks(KelDatabaseInstance& database);
    void clear() { lists.clear(); }

    void update(const std::list<KelNotification>& queue, KelListener* sender) override;

private:
    struct Entry {
        const KelDatabaseInstance* database = nullptr;
        int language = 0;
        std::size_t events = 0;
        KelHtmlLinkList links;
    };

    KelNotifier& notifier;
    std::map<std::uint32_t, Entry> lists;
};
