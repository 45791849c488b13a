// Link insertion into the escaped paragraph texts and the link list of a
// database's top-level events.
#include <gtest/gtest.h>

#include "html/htmlfix.h"
#include "kel/html/htmllink.h"
#include "kel/html/htmlmap.h"
#include "kel/lang/kmlstr.h"
#include "kel/model/dbinst.h"
#include "kel/model/knotify.h"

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

// Labels that overlap: found after a partial match of a longer label, as a
// suffix of another, and labels that are prefixes of one another.
TEST(InsertLinks, OverlappingLabelsAreAllFound) {
    const struct {
        KelHtmlLinkList list;
        const char* text;
        const char* expected;
    } cases[] = {
        {links({{"abcd", "1.htm"}, {"bce", "2.htm"}}), "abce", "a<a href=\"2.htm\">bce</a>"},
        {links({{"hers", "1.htm"}, {"she", "2.htm"}, {"he", "3.htm"}}), "ushers he",
         "us<a href=\"1.htm\">hers</a> <a href=\"3.htm\">he</a>"},
        {links({{"Rom", "1.htm"}, {"Rome", "2.htm"}, {"Ro", "3.htm"}}), "Rome Ro",
         "<a href=\"1.htm\">Rom</a>e <a href=\"3.htm\">Ro</a>"},
        {links({{"aa", "1.htm"}}), "aaaaa", "<a href=\"1.htm\">aa</a><a href=\"1.htm\">aa</a>a"},
        // The same label twice: the second finds nothing left to link.
        {links({{"Lyon", "1.htm"}, {"Lyon", "2.htm"}}), "Lyon", "<a href=\"1.htm\">Lyon</a>"},
        // A label that first appears inside an inserted anchor only.
        {links({{"Nice", "ev_db1id1.htm"}, {"htm", "2.htm"}}), "Nice",
         "<a href=\"ev_db1id1.htm\">Nice</a>"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.list.insertLinks(c.text, {}), c.expected) << c.text;
}

// A link added after the list was used, and the copies of a used list.
TEST(InsertLinks, LinksAddedAfterUseAreApplied) {
    KelHtmlLinkList list = links({{"Lyon", "1.htm"}});
    EXPECT_EQ(list.insertLinks("Lyon Nantes", {}), "<a href=\"1.htm\">Lyon</a> Nantes");
    const KelHtmlLinkList copy = list;
    list.emplace_back("Nantes", "2.htm");
    EXPECT_EQ(list.insertLinks("Lyon Nantes", {}),
              "<a href=\"1.htm\">Lyon</a> <a href=\"2.htm\">Nantes</a>");
    EXPECT_EQ(copy.insertLinks("Lyon Nantes", {}), "<a href=\"1.htm\">Lyon</a> Nantes");
    list.clear();
    list.push_back(KelHtmlLink("Nantes", "3.htm"));
    EXPECT_EQ(list.insertLinks("Lyon Nantes", {}), "Lyon <a href=\"3.htm\">Nantes</a>");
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

// The pages of the window share one link list per database: a renamed or
// a new top-level event shows on the next page, whether its notification
// was delivered already or is still waiting, and so does a change of the
// current language.
TEST_F(HtmlTest, SharedLinksFollowTheChangesOfTheModel) {
    const std::uint32_t dbid = group().createDatabase("D");
    const int en = englishId();
    auto addEvent = [&](std::uint32_t id, const std::wstring& name) {
        KelEvent event(id, dbid);
        event.setName(en, name);
        event.setComment(en, L"Alpha met Gamma and Delta.");
        db(dbid).addEvent(event);
    };
    addEvent(1, L"Alpha");
    addEvent(2, L"Page");
    const KelUIdent pageId(dbid, KelLIdent(2, KelObjectKind::EVENT));
    const std::string alpha = "<a href=\"ev_db" + std::to_string(dbid) + "id1.htm\">";
    const std::string delta = "<a href=\"ev_db" + std::to_string(dbid) + "id3.htm\">";
    KelNotifier& notifier = *app()->getNotifier();
    KelHtmlLinkCache cache(notifier);
    auto page = [&] {
        KelHtmlMapper::shared().writeObjectPage(pageId, nullptr, nullptr, cache.getLinks(db(dbid)));
        return readFile(getObjectPagePath(pageId));
    };
    ASSERT_NE(page().find(alpha + "Alpha</a> met Gamma"), std::string::npos);

    db(dbid).getObject(KelUIdent(dbid, KelLIdent(1, KelObjectKind::EVENT)))->setName(en, L"Gamma");
    notifier.postAndDispatch(KelNotification(KelNotification::MODIFIED,
                                             KelUIdent(dbid, KelLIdent(1, KelObjectKind::EVENT))));
    EXPECT_NE(page().find("Alpha met " + alpha + "Gamma</a>"), std::string::npos);

    addEvent(3, L"Delta");
    notifier.post(KelNotification(KelNotification::CREATE,
                                  KelUIdent(dbid, KelLIdent(3, KelObjectKind::EVENT))));
    EXPECT_NE(page().find(delta + "Delta</a>"), std::string::npos);
    notifier.dispatch();
    EXPECT_NE(page().find(delta + "Delta</a>"), std::string::npos);

    const int fr = KelLanguageRegistry::getInstance()->registerLanguage("fr", "fr", "FR");
    db(dbid).getObject(KelUIdent(dbid, KelLIdent(3, KelObjectKind::EVENT)))->setName(fr, L"met");
    const int previous = app()->getCurrentLanguage();
    app()->setCurrentLanguage(fr);
    const std::string french = page();
    app()->setCurrentLanguage(previous);
    EXPECT_NE(french.find(delta + "met</a>"), std::string::npos);
}

}  // namespace
