// Link insertion into the escaped paragraph texts and the link list of a
// database's top-level events.
#include <gtest/gtest.h>

#include "html/htmlfix.h"
#include "kel/html/htmllink.h"
#include "kel/model/dbinst.h"

namespace {

KelHtmlLinkList links(std::initializer_list<std::pair<const char*, const char*>> entries) {
    KelHtmlLinkList list;
    for (const auto& [label, page] : entries)
        list.emplace_back(label, page);
    return list;
}

TEST(InsertLinks, EarlierLinksWinAndLaterOnesMatchOnlyUnbrokenText) {
    const KelHtmlLinkList list =
        links({{"Paris", "ev_db1id3.htm"}, {"Paris Commune", "ev_db1id9.htm"}});
    EXPECT_EQ(list.insertLinks("The Paris Commune of Paris.", {}),
              "The <a href=\"ev_db1id3.htm\">Paris</a> Commune of "
              "<a href=\"ev_db1id3.htm\">Paris</a>.");
}

TEST(InsertLinks, EmptyAndExcludedLabelsAreNotApplied) {
    const KelHtmlLinkList list = links({{"", "x.htm"}, {"Lyon", "ev_db1id2.htm"}});
    EXPECT_EQ(list.insertLinks("Lyon and Lyon", {"Lyon"}), "Lyon and Lyon");
    EXPECT_EQ(list.insertLinks("Lyon", {}), "<a href=\"ev_db1id2.htm\">Lyon</a>");
    // Labels match inside longer words.
    EXPECT_EQ(list.insertLinks("Lyonnais", {}), "<a href=\"ev_db1id2.htm\">Lyon</a>nais");
}

TEST(InsertLinks, NeverInsideTagsReferencesOrInsertedAnchors) {
    const struct {
        KelHtmlLinkList list;
        const char* text;
        const char* expected;
    } cases[] = {
        // A label that occurs in an earlier anchor's target.
        {links({{"Troy", "ev_db1id1.htm"}, {"ev", "ev_db1id2.htm"}}), "Troy ev",
         "<a href=\"ev_db1id1.htm\">Troy</a> <a href=\"ev_db1id2.htm\">ev</a>"},
        // A label inside an earlier anchor's label.
        {links({{"Saint Louis", "ev_db1id1.htm"}, {"Louis", "ev_db1id2.htm"}}), "Saint Louis",
         "<a href=\"ev_db1id1.htm\">Saint Louis</a>"},
        // Inside a character reference.
        {links({{"amp", "ev_db1id1.htm"}}), "A &amp; B amp",
         "A &amp; B <a href=\"ev_db1id1.htm\">amp</a>"},
        {links({{"lt", "ev_db1id1.htm"}}), "&lt;lt&gt;",
         "&lt;<a href=\"ev_db1id1.htm\">lt</a>&gt;"},
        // Inside a tag the writers added.
        {links({{"br", "ev_db1id1.htm"}}), "a<br/>\nbr",
         "a<br/>\n<a href=\"ev_db1id1.htm\">br</a>"},
        // Labels with markup characters match in their escaped form.
        {links({{"Marks & Spencer", "ev_db1id1.htm"}}), "Marks &amp; Spencer",
         "<a href=\"ev_db1id1.htm\">Marks &amp; Spencer</a>"},
        {links({{"a <b>", "ev_db1id1.htm"}}), "a <b> a &lt;b&gt;",
         "a <b> <a href=\"ev_db1id1.htm\">a &lt;b&gt;</a>"},
        // A reference right behind a label stays whole.
        {links({{"A", "ev_db1id1.htm"}}), "A&amp;", "<a href=\"ev_db1id1.htm\">A</a>&amp;"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.list.insertLinks(c.text, {}), c.expected) << c.text;
}

TEST(InsertLinks, TwoOccurrencesAreBothLinkedAndPagesAreEscaped) {
    const KelHtmlLinkList list = links({{"Rome", "a\"b.htm"}});
    EXPECT_EQ(list.insertLinks("Rome, Rome", {}),
              "<a href=\"a&quot;b.htm\">Rome</a>, <a href=\"a&quot;b.htm\">Rome</a>");
}

TEST_F(HtmlTest, TopLevelEventsInIdOrder) {
    const std::uint32_t dbid = group().createDatabase("D");
    for (std::uint32_t id : {3u, 1u, 2u}) {
        KelEvent event(id, dbid);
        event.setName(englishId(), L"E\u00e9" + std::to_wstring(id));
        db(dbid).addEvent(event);
    }
    db(dbid).addReference(KelLIdent(1, KelObjectKind::EVENT),
                          KelReference("D", KelReference::EVENT, 2, KelReference::AGG));
    KelHtmlLinkList list;
    list.addTopLevelObjects(db(dbid));
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list.front().getLabel(),
              "E\xc3\xa9"
              "1");
    EXPECT_EQ(list.front().getPage(), "ev_db" + std::to_string(dbid) + "id1.htm");
    EXPECT_EQ(list.back().getLabel(),
              "E\xc3\xa9"
              "3");
}

}  // namespace
