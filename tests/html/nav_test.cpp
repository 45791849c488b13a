// Page names, their parsing and the URLs of named navigations.
#include <gtest/gtest.h>

#include <list>
#include <string>

#include "html/htmlfix.h"
#include "kel/html/htmlmap.h"
#include "kel/html/htmlnav.h"
#include "kel/model/dbinst.h"
#include "kel/model/kident.h"
#include "kel/model/kobject.h"

namespace {

// Checks how object identities turn into page file names and back, which texts an object offers
// for a web search, and how those texts fill the numbered places of a URL pattern. Parsing is the
// reverse of naming, so the same prefixes and number ranges appear in both groups of cases. The
// navigation tests build a small model first, collect the texts from one object and hand them to a
// navigation that stores the finished URL instead of opening it. Language matters there, because
// one of the collected texts is the code of the application's current language.
KelUIdent uid(std::uint32_t dbid, std::uint32_t id, std::int32_t kind) {
    return KelUIdent(dbid, KelLIdent(id, kind));
}

TEST_F(HtmlTest, PageNamesOfEveryKind) {
    EXPECT_EQ(getObjectPageName(uid(2, 17, KelObjectKind::EVENT)), "ev_db2id17.htm");
    EXPECT_EQ(getObjectPageName(uid(1, 5, KelObjectKind::PERSON)), "pr_db1id5.htm");
    EXPECT_EQ(getObjectPageName(uid(2, 0, KelObjectKind::DB)), "db_db2id0.htm");
    EXPECT_EQ(getObjectPageName(uid(3, 4, KelObjectKind::LOCATION)), "lc_db3id4.htm");
    // The largest 32-bit id has to come out unsigned; a signed conversion would print -1.
    EXPECT_EQ(getObjectPageName(uid(3, 4294967295u, KelObjectKind::WORK)),
              "wk_db3id4294967295.htm");
    // A picture has no page of its own and gets an empty name, so its path below is just the
    // folder with the closing slash. A path that is not empty is therefore no sign that a page
    // exists.
    EXPECT_EQ(getObjectPageName(uid(1, 2, KelObjectKind::PICTURE)), "");
    EXPECT_EQ(getHtmlFolder(), home.str() + "/web");
    EXPECT_EQ(getHtmlTempFolder(), home.str() + "/web/tmp");
    EXPECT_EQ(getObjectPagePath(uid(1, 2, KelObjectKind::PICTURE)), home.str() + "/web/tmp/");
    EXPECT_EQ(getObjectPagePath(uid(2, 17, KelObjectKind::EVENT)),
              home.str() + "/web/tmp/ev_db2id17.htm");
}

TEST(PageNameParsing, NamesPathsAndUrlsGiveTheirIdentity) {
    const KelHtmlMapper mapper;
    // Whatever stands before the last slash or behind ".htm" is ignored: "ev_db12id305.htm#top"
    // gives database 12, event 305.
    const struct {
        const char* url;
        KelUIdent expected;
    } cases[] = {
        {"/home/web/tmp/lc_db1id4.htm", uid(1, 4, KelObjectKind::LOCATION)},
        {"db_db3id0.htm", uid(3, 0, KelObjectKind::DB)},
        {"ev_db12id305.htm#top", uid(12, 305, KelObjectKind::EVENT)},
        {"file:///home/web/tmp/pr_db1id5.htm?x=1", uid(1, 5, KelObjectKind::PERSON)},
        {"wk_db4294967295id4294967295.htm", uid(4294967295u, 4294967295u, KelObjectKind::WORK)},
        {"ev_db2id17.html", uid(2, 17, KelObjectKind::EVENT)},
    };
    for (const auto& c : cases) {
        // Starts from a filled identity, so a parser that leaves its argument untouched cannot
        // pass.
        KelUIdent identity(uid(9, 9, KelObjectKind::EVENT));
        mapper.parsePageName(identity, c.url);
        EXPECT_EQ(identity, c.expected) << c.url;
    }
}

TEST(PageNameParsing, MalformedNamesGiveTheEmptyIdentityWithoutThrowing) {
    const KelHtmlMapper mapper;
    // The number 4294967296 is one past the 32-bit range and must be refused, not wrapped to 0.
    // Signs, blanks, a missing number, an upper-case prefix and a trailing slash are refused as
    // well.
    for (const char* url :
         {"index.htm", "", "ev", "ev_", "ev_.htm", "ev_x", "ev_dbid.htm", "ev_db1id.htm",
          "ev_db1id2", "ev_db1id2.ht", "ev_dbxid2.htm", "ev_db1xx2.htm", "ev_db-1id2.htm",
          "ev_db4294967296id1.htm", "ev_db1id99999999999999999999999.htm", "xx_db1id2.htm",
          "/tmp/ev_db1id2.htm/", "EV_db1id2.htm", "ev_db 1id2.htm"}) {
        KelUIdent identity(uid(9, 9, KelObjectKind::EVENT));
        EXPECT_NO_THROW(mapper.parsePageName(identity, url));
        EXPECT_EQ(identity, KelUIdent()) << url;
    }
}

// Records the URL it is asked to open.
class RecordingNavigation : public KelHtmlNavigation {
public:
    using KelHtmlNavigation::navigate;
    // Declaring this overload would hide the inherited one that takes a name and texts; the using
    // line above keeps that one callable, and it ends here with the built URL.
    bool navigate(const std::string& url) override {
        opened.push_back(url);
        return true;
    }
    std::list<std::string> opened;
};

TEST_F(HtmlTest, NavigationOfALocationWithItsRegion) {
    const std::uint32_t dbid = group().createDatabase("Geo");
    KelLogicalLocation region(1, dbid), town(2, dbid);
    region.setName(englishId(), L"Bretagne");
    town.setName(englishId(), L"  Sainte Marie (village)  ");
    db(dbid).addLocation(region);
    db(dbid).addLocation(town);
    // This reference makes the town a child of the region; without it the first text would lack
    // "Bretagne".
    db(dbid).addReference(KelLIdent(1, KelObjectKind::LOCATION),
                          KelReference("Geo", KelReference::LOC, 2, KelReference::AGG));
    KelObject* object = group().getObject(uid(dbid, 2, KelObjectKind::LOCATION));
    ASSERT_TRUE(object);
    std::list<std::string> texts;
    EXPECT_TRUE(collectObjectClassTexts(object, texts));
    // The order is fixed, as $1 to $5 count along it: name with ancestors, own name, language,
    // class, sub-class. Outer blanks and the bracketed part are gone.
    EXPECT_EQ(texts,
              (std::list<std::string>{"Sainte Marie Bretagne", "Sainte Marie", "en", "", ""}));

    RecordingNavigation navigation;
    navigation.addUrl("search", "search?q=$1&lang=$3");
    // A second pattern under the same name does not replace the first, as the opened URL shows.
    navigation.addUrl("search", "ignored");
    // The objects have English names only, so with French as current language the names stay and
    // just the third text changes to "fr".
    app()->setCurrentLanguage(getLanguageId("fr"));
    std::list<std::string> french;
    collectObjectClassTexts(object, french);
    app()->setCurrentLanguage(englishId());
    EXPECT_TRUE(navigation.navigate("search", french));
    // An unknown name still returns true but opens nothing: the list below holds one URL after two
    // calls.
    EXPECT_TRUE(navigation.navigate("absent", french));
    EXPECT_EQ(navigation.opened,
              (std::list<std::string>{"search?q=Sainte%20Marie%20Bretagne&lang=fr"}));
}

TEST_F(HtmlTest, PersonTextsLoseTheBracketedPartAndCarryTheClassification) {
    const std::uint32_t dbid = group().createDatabase("P");
    auto* person = new KelObject(1, uid(dbid, 1, KelObjectKind::PERSON));
    person->setName(englishId(), L"Louis (le Grand)");
    person->getProperties().add("class", KelPropertyValue(QyValue("monarchy"), false, true, false));
    person->getProperties().add("sub-class",
                                KelPropertyValue(QyValue("other"), false, true, false));
    db(dbid).addObject(person);
    std::list<std::string> texts;
    collectObjectClassTexts(person, texts);
    EXPECT_EQ(texts, (std::list<std::string>{"Louis", "Louis", "en", "monarchy", "other"}));
}

TEST_F(HtmlTest, LocationLoopEndsTheAncestorNames) {
    const std::uint32_t dbid = group().createDatabase("Loop");
    KelLogicalLocation a(1, dbid), b(2, dbid);
    a.setName(englishId(), L"A");
    b.setName(englishId(), L"B");
    db(dbid).addLocation(a);
    db(dbid).addLocation(b);
    KelObject* first = group().getObject(uid(dbid, 1, KelObjectKind::LOCATION));
    KelObject* second = group().getObject(uid(dbid, 2, KelObjectKind::LOCATION));
    // The two locations are each other's parent. The walk from A adds B, meets A again and has to
    // stop there.
    first->setPoid(second->getOid());
    second->setPoid(first->getOid());
    std::list<std::string> texts;
    collectObjectClassTexts(first, texts);
    EXPECT_EQ(texts.front(), "A B");
}

TEST(NavigationUrl, PlaceholdersAreReplacedOnceLongestNumberFirst) {
    // Twelve arguments give two-digit places something to hit: $10 is "j" and $12 is "L". With two
    // arguments $12 falls back to $1 followed by a plain 2, giving "a2".
    const std::list<std::string> twelve{"a", "b", "c", "d", "e", "f", "g", "h", "i", "j", "k", "L"};
    const struct {
        const char* pattern;
        std::list<std::string> args;
        const char* url;
    } cases[] = {
        {"search?q=$1&lang=$3",
         {"Sainte Marie Bretagne", "x", "fr"},
         "search?q=Sainte%20Marie%20Bretagne&lang=fr"},
        // A name holding a placeholder or URL syntax stays one argument.
        {"q=$1&p=$2", {"$2", "B"}, "q=%242&p=B"},
        {"q=$1&lang=$2",
         {"Tom & Jerry#top?x=1", "en"},
         "q=Tom%20%26%20Jerry%23top%3Fx%3D1&lang=en"},
        {"$10-$1-$12", twelve, "j-a-L"},
        {"$12", {"a", "b"}, "a2"},
        {"$0 $ $$1 $9", {"a"}, "$0 $ $a $9"},
        {"x$", {"a"}, "x$"},
        {"\xc3\x8e$1", {"\xc3\x8ele"}, "\xc3\x8e%C3%8Ele"},
    };
    // Arguments are percent-encoded byte by byte while the pattern's own text stays as it is. An
    // inserted "$2" becomes "%242" and is not replaced again.
    for (const auto& c : cases)
        EXPECT_EQ(KelHtmlNavigation::buildUrl(c.pattern, c.args), c.url) << c.pattern;
}

}  // namespace
