// The link targets whose labels are turned into links in the free text of
// the HTML pages.
#pragma once

#include <list>
#include <string>

class KelDatabaseInstance;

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

// Applied in insertion order.
class KelHtmlLinkList : public std::list<KelHtmlLink> {
public:
    // One link per top-level event of the database, in event-id order,
    // labelled with its name in the current language.
    void addTopLevelObjects(KelDatabaseInstance& database);

    // The escaped text with every occurrence of each label (in its escaped
    // form) turned into an anchor to the label's page. Only running text is
    // searched: never inside a tag, a character reference or an anchor
    // already in the text. Empty labels and the excluded ones are skipped.
    std::string insertLinks(const std::string& text, const std::list<std::string>& exclude) const;
};
