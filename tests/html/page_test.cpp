// The XHTML pages of a small database: every page kind well-formed and with
// its content, hostile names and URLs, aggregation loops, failures.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

#include "html/htmlfix.h"
#include "kel/draw/gscene.h"
#include "kel/html/htmllink.h"
#include "kel/html/htmlmap.h"
#include "kel/model/dbinst.h"
#include "kel/model/kfilter.h"
#include "kel/model/mobject.h"
#include "support/recpainter.h"

namespace {

// Writes XHTML pages of a small history database into a temporary home and compares their text
// with what the model holds. The fixture fills the database, its references and the link list
// before each test; a test then changes the model if it needs to, has a page written by the shared
// mapper and searches the file. Reading goes through one helper that also parses the page as XML,
// so markup that breaks the structure fails even where no text is compared. Other tests call the
// mapper's writers directly, to reach scenes, fragments and failures. Links are gathered at the
// end of set-up, so objects that a test adds later are not in the list.
KelTime day(int y, int m, int d) {
    return KelTime(std::to_string(y) + "/" + std::to_string(m) + "/" + std::to_string(d),
                   "ADYYYY/MM/DD", KelTimeModifier::NONE, nullptr);
}

// Database "Hist": the Paris Commune (event 1) with the sub-event Bloody
// Week (2) and its sub-event Last Barricade (3), an undated top-level event
// (4); Louise Michel (person 1); France (location 1) holding Paris (2); a
// work; three media objects of event 1 (an image, a text, a "javascript:"
// URL). Names and comments carry markup characters.
class PageTest : public HtmlTest {
protected:
    // The base set-up has to come first: it sets the home directory and creates "web/tmp", into
    // which the pages are written.
    void SetUp() override {
        HtmlTest::SetUp();
        dbid = group().createDatabase("Hist & <Co>");
        KelDatabaseInstance& d = db(dbid);
        // The title is set on the KelObject part and is separate from the database name. The
        // heading shows the title, the version line shows "Hist & <Co>".
        static_cast<KelObject&>(d).setName(en, L"History \"1871\"");
        d.getProperties().add("author", KelPropertyValue(QyValue("A & B <x>"), true, true, false));
        // References point to their target database by name, so the name is read back from the
        // database and not typed again.
        const std::string name = d.getName();
        // The blank line and the single line breaks matter: on its own page this comment becomes
        // three paragraphs, the blank line giving none.
        addEvent(1, L"Paris Commune",
                 EventTime(KelTimeInterval(day(1871, 3, 18), day(1871, 5, 28))),
                 L"Paris rises.\n\nThe Commune & the <army> at Bloody Week.\nThe end.");
        addEvent(2, L"Bloody Week", EventTime(day(1871, 5, 21)), L"Line one\nParis Commune again");
        addEvent(3, L"Last Barricade", EventTime(day(1871, 5, 28)), L"Rue Ramponeau");
        // Neither a time nor a comment: in the database list the entry must close right behind the
        // name, without the colon that leads a date.
        addEvent(4, L"Undated <x>", EventTime(), L"");
        // A chain, not two children of event 1, so that headings and lists have to nest two levels
        // deep.
        aggregate(1, KelReference::EVENT, 2);
        aggregate(2, KelReference::EVENT, 3);

        auto* person = new KelObject(1, KelUIdent(dbid, KelLIdent(1, KelObjectKind::PERSON)));
        person->setName(en, L"Louise Michel");
        d.addObject(person);
        KelLogicalLocation france(1, dbid), paris(2, dbid);
        france.setName(en, L"France");
        paris.setName(en, L"Paris");
        d.addLocation(france);
        d.addLocation(paris);
        d.addReference(KelLIdent(1, KelObjectKind::LOCATION),
                       KelReference(name, KelReference::LOC, 2, KelReference::AGG));
        auto* work = new KelObject(1, KelUIdent(dbid, KelLIdent(1, KelObjectKind::WORK)));
        work->setName(en, L"Le Temps des cerises");
        work->setWhen(EventTime(KelTime(1866, KelTimeModifier::NONE)));
        work->getProperties().add("sub-class",
                                  KelPropertyValue(QyValue("no-such"), false, true, false));
        d.addObject(work);

        link(1, KelReference::PERSON, 1);
        link(1, KelReference::LOC, 2);
        // The work hangs on the sub-event, so the page of event 1 can show it only by collecting
        // from its children.
        link(2, KelReference::WORK, 1);
        // The upper-case extension must still count as an image.
        auto* image = new MObject(1, dbid, "/pictures/barricade.PNG");
        image->setName(en, L"Barricade");
        image->setComment(en, L"A <legend>");
        d.addObject(image);
        auto* text = new MObject(2, dbid, "/notes/notes.txt");
        text->setName(en, L"Notes");
        d.addObject(text);
        auto* hostile = new MObject(3, dbid, "");
        // The address ends in ".png", so a test of the extension alone would take it for a picture
        // and put it into an image source.
        hostile->setUrl("javascript:alert(\"x\")//.png");
        hostile->setName(en, L"Trap");
        d.addObject(hostile);
        for (std::uint32_t id : {1u, 2u, 3u})
            link(1, KelReference::MOBJ, id);
        // Runs after the references are in place, since aggregated events are no top-level
        // objects: Bloody Week gets no entry, Paris Commune does.
        linkList.addTopLevelObjects(d);
    }

    void addEvent(std::uint32_t id, const std::wstring& name, const EventTime& when,
                  const std::wstring& comment) {
        KelEvent event(id, dbid);
        event.setName(en, name);
        event.setWhen(when);
        event.setComment(en, comment);
        db(dbid).addEvent(event);
    }
    // The source is an event whatever the target's kind. AGG makes the target a child, which nests
    // it in lists and on its parent's page; the LINK of the next helper only relates the two.
    void aggregate(std::uint32_t from, std::int32_t kind, std::uint32_t to) {
        db(dbid).addReference(KelLIdent(from, KelObjectKind::EVENT),
                              KelReference(db(dbid).getName(), kind, to, KelReference::AGG));
    }
    void link(std::uint32_t from, std::int32_t kind, std::uint32_t to) {
        db(dbid).addReference(KelLIdent(from, KelObjectKind::EVENT),
                              KelReference(db(dbid).getName(), kind, to, KelReference::LINK));
    }
    KelUIdent id(std::uint32_t n, std::int32_t kind) const {
        return KelUIdent(dbid, KelLIdent(n, kind));
    }
    // Writes the page anew at each call, so the text reflects the model as it is now. A page that
    // does not parse is recorded as a failure, but its text is still returned and the caller's
    // checks go on. The filter is borrowed and has to live until the call returns.
    std::string page(const KelUIdent& identity, AbstractKelBasicFilter* filter = nullptr) {
        KelHtmlMapper::shared().writeObjectPage(identity, nullptr, filter, linkList);
        const std::string path = getObjectPagePath(identity);
        EXPECT_TRUE(isWellFormed(path));
        return readFile(path);
    }
    std::string pageName(std::uint32_t n, std::int32_t kind) const {
        return getObjectPageName(id(n, kind));
    }

    const int en = englishId();
    std::uint32_t dbid = 0;
    KelHtmlLinkList linkList;
};

TEST_F(PageTest, DatabasePage) {
    const std::string text = page(id(0, KelObjectKind::DB));
    EXPECT_EQ(text.find("<title>"), std::string::npos);
    // Searching backwards from position 0 can match only at the very start, so this requires the
    // declaration to be the first bytes of the file.
    EXPECT_EQ(text.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                         "<!DOCTYPE html PUBLIC \"-//W3C//DTD XHTML 1.0 Strict//EN\"\n",
                         0),
              0u);
    EXPECT_NE(text.find("<meta http-equiv=\"content-type\" content=\"text/html;charset=utf-8\"/>"),
              std::string::npos);
    EXPECT_NE(
        text.find(
            "<link rel=\"stylesheet\" type=\"text/css\" href=\"../common/commonstyle.css\"/>"),
        std::string::npos);
    EXPECT_NE(text.find("<div class=\"right floating-list\">\n"
                        "<li class=\"list1\"><b>author: </b>A &amp; B &lt;x&gt;</li>\n"),
              std::string::npos);
    // Quotes stay as they are in element text, where just the ampersand and the angle brackets are
    // escaped; attribute values are another matter, see the image map.
    EXPECT_NE(text.find("<h1>History \"1871\" Book</h1>"), std::string::npos);
    EXPECT_NE(text.find(", zo-rak version: 1.2</span>"), std::string::npos);
    EXPECT_NE(text.find("Hist &amp; &lt;Co&gt;, zo-rak"), std::string::npos);
    EXPECT_NE(text.find("<h2>Event(s):</h2>"), std::string::npos);
    EXPECT_NE(text.find("<h2>Person(s):</h2>"), std::string::npos);
    EXPECT_NE(text.find("<h2>Work(s):</h2>"), std::string::npos);
    EXPECT_NE(text.find("<h2>Location(s):</h2>"), std::string::npos);
    // Top-level objects with their aggregated children nested.
    const std::string commune = "<li class=\"list1\"><a class=\"hstd\" href=\"" +
                                getObjectPagePath(id(1, KelObjectKind::EVENT)) +
                                "\">Paris Commune</a>: ";
    // The lists of this page link by the full file path, while the navigation links on object
    // pages use "./" and the bare page name.
    EXPECT_NE(text.find(commune), std::string::npos);
    // The children's list follows the closed entry of the parent instead of standing inside it.
    EXPECT_NE(text.find("</li>\n<ul>\n<li class=\"list1\"><a class=\"hstd\" href=\"" +
                        getObjectPagePath(id(2, KelObjectKind::EVENT)) + "\">Bloody Week</a>"),
              std::string::npos);
    EXPECT_NE(text.find(">Undated &lt;x&gt;</a></li>"), std::string::npos);
    // Paris belongs to France and must show up once, nested there, not a second time at the top
    // level. "Paris Commune" does not match, as its name goes on before the closing tag.
    EXPECT_EQ(countOf(text, ">Paris</a>"), 1);
    // A work whose sub-class has no label has no parentheses.
    EXPECT_NE(text.find(">Le Temps des cerises</a>: 1866\n</li>"), std::string::npos);
    EXPECT_NE(text.find("<iframe class=\"footer\""), std::string::npos);
    // Both closing lines are 8 characters with their line break, which makes 16.
    EXPECT_EQ(text.substr(text.size() - 16), "</body>\n</html>\n");
}

TEST_F(PageTest, EventPageWithLinksPicturesAndSubEvents) {
    const std::string text = page(id(1, KelObjectKind::EVENT));
    const KelObject* commune = group().getObject(id(1, KelObjectKind::EVENT));
    EXPECT_NE(text.find("<title>Display Event Paris Commune</title>"), std::string::npos);
    // The expected date comes from the model's own formatting, so this checks its place in the
    // heading and not the date format.
    EXPECT_NE(text.find("<h1>Paris Commune " + QyXml::wideToUtf8(commune->getWhen().format()) +
                        " (gregorian)</h1>"),
              std::string::npos);
    // Matching the span from start to end also proves that a top-level event has no "[Up: ...]"
    // entry between the book and the location.
    EXPECT_NE(
        text.find("<span class=\"ainternal\">\n<a class=\"hstd\" href=\"./" +
                  pageName(0, KelObjectKind::DB) + "\">[Book] </a><a class=\"hstd\" href=\"./" +
                  pageName(2, KelObjectKind::LOCATION) + "\">[Location: Paris]</a>\n</span>"),
        std::string::npos);
    EXPECT_NE(text.find("<p><span class=\"ainternal\">\n<a class=\"hstd\" href=\"./" +
                        pageName(1, KelObjectKind::PERSON) + "\">[Louise Michel]</a>\n</span></p>"),
              std::string::npos);
    // Bookmarks: the file URLs as links, the "javascript:" URL as text.
    EXPECT_NE(
        text.find(
            "<b>Bookmark:</b>\n<ul>\n <li class=\"list1\">Barricade: <a class=\"hstd\" "
            "href=\"file:///pictures/barricade.PNG\">file:///pictures/barricade.PNG</a></li>"),
        std::string::npos);
    EXPECT_NE(
        text.find(
            " <li class=\"list1\">Notes: <a class=\"hstd\" href=\"file:///notes/notes.txt\">"),
        std::string::npos);
    EXPECT_NE(text.find(" <li class=\"list1\">Trap: javascript:alert(\"x\")//.png</li>"),
              std::string::npos);
    EXPECT_EQ(text.find("href=\"javascript"), std::string::npos);
    EXPECT_EQ(text.find("src=\"javascript"), std::string::npos);
    // The works of the aggregated children.
    EXPECT_NE(
        text.find("<div class=\"left floating-list\">\n<li class=\"list1\"><b><a class=\"hstd\" "
                  "href=\"./" +
                  pageName(1, KelObjectKind::WORK) + "\">Le Temps des cerises</a>: </b>1866</li>"),
        std::string::npos);
    // Three lines, one image (the text and the trap are no floating pictures).
    EXPECT_EQ(countOf(text, "<img "), 1);
    // With a single picture the first place is right before the first paragraph, on the right
    // side. The caption is the media object's comment, not its name.
    EXPECT_NE(
        text.find(
            "<div class=\"right legend\">\n<img class=\"floating right legend\" "
            "src=\"file:///pictures/barricade.PNG\" title=\"\" />\n"
            "<p class=\"legend\">A &lt;legend&gt;</p>\n</div>\n<p class=\"std\">Paris rises.</p>"),
        std::string::npos);
    // Its own name is not linked on its page; other top-level names are.
    EXPECT_NE(text.find("<p class=\"std\">The Commune &amp; the &lt;army&gt; at Bloody Week.</p>"),
              std::string::npos);
    // Three paragraphs come from the event itself and one from each of its two sub-events. The two
    // lines of Bloody Week share a paragraph and are parted by a line break, unlike the lines of
    // the page's main event.
    EXPECT_EQ(countOf(text, "<p class=\"std\">"), 3 + 2);
    // Sub-events nest their headings.
    EXPECT_NE(text.find("<hr/>\n<a class=\"hstd\" href=\"./" + pageName(2, KelObjectKind::EVENT) +
                        "\"><h2>Bloody Week "),
              std::string::npos);
    EXPECT_NE(text.find("<h3>Last Barricade "), std::string::npos);
    // This entry belongs to the part of Bloody Week, which is written into its parent's page with
    // its own navigation.
    EXPECT_NE(text.find("[Up: Paris Commune]"), std::string::npos);
    // The ban on linking a name applies to the event whose text is written: within Bloody Week's
    // text, "Paris Commune" is linked even though the link leads to this same page.
    EXPECT_NE(text.find("<p class=\"std\">Line one<br/>\n<a href=\"" +
                        pageName(1, KelObjectKind::EVENT) + "\">Paris Commune</a> again</p>"),
              std::string::npos);
}

TEST_F(PageTest, PersonLocationAndWorkPages) {
    EXPECT_NE(page(id(1, KelObjectKind::PERSON)).find("<h1>Louise Michel</h1>"), std::string::npos);
    const std::string france = page(id(1, KelObjectKind::LOCATION));
    EXPECT_NE(france.find("<p><span class=\"ainternal\">\n<a class=\"hstd\" href=\"./" +
                          pageName(2, KelObjectKind::LOCATION) + "\">[Sub-Location: Paris]</a>"),
              std::string::npos);
    const std::string paris = page(id(2, KelObjectKind::LOCATION));
    EXPECT_NE(paris.find("[Up: France]"), std::string::npos);
    // A location's relatives appear as "Up" and "Sub-Location"; the "Location" label is for the
    // places linked to an event.
    EXPECT_EQ(paris.find("[Location:"), std::string::npos);
    const std::string work = page(id(1, KelObjectKind::WORK));
    // The span closes right behind the book link, so the event that refers to the work is not
    // listed here.
    EXPECT_NE(work.find("<span class=\"ainternal\">\n<a class=\"hstd\" href=\"./" +
                        pageName(0, KelObjectKind::DB) + "\">[Book] </a></span>\n"),
              std::string::npos);
}

TEST_F(PageTest, AbsentObjectWritesNothing) {
    RecordingMessenger messenger;
    // An identity without an object is no error: no file appears and no message is sent.
    KelHtmlMapper::shared().writeObjectPage(id(99, KelObjectKind::EVENT), nullptr, nullptr,
                                            linkList);
    EXPECT_FALSE(std::filesystem::exists(getObjectPagePath(id(99, KelObjectKind::EVENT))));
    EXPECT_TRUE(messenger.errors.empty());
}

TEST_F(PageTest, AnUnwritablePageFolderIsReportedWithThePathAndTheReason) {
    // Without the "web" folder the path does not exist; with a plain file of that name a part of
    // the path is no directory. The system reports the two differently, and the message must carry
    // the right reason.
    const struct {
        bool fileInstead;
        const char* reason;
    } cases[] = {{false, "No such file or directory"}, {true, "Not a directory"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reason);
        std::filesystem::remove_all(home.file("web"));
        if (c.fileInstead) home.write("web", "not a folder");
        // Created anew for each case, so that the count of one covers this write alone.
        RecordingMessenger messenger;
        KelHtmlMapper::shared().writeObjectPage(id(1, KelObjectKind::EVENT), nullptr, nullptr,
                                                linkList);
        ASSERT_EQ(messenger.errors.size(), 1u);
        EXPECT_EQ(messenger.errors[0], "Cannot create file on local disk: " +
                                           getObjectPagePath(id(1, KelObjectKind::EVENT)) + ": " +
                                           c.reason);
    }
}

TEST_F(PageTest, AggregationLoopsAreCutOff) {
    addEvent(5, L"Five", EventTime(), L"");
    addEvent(6, L"Six", EventTime(), L"");
    aggregate(5, KelReference::EVENT, 6);
    aggregate(6, KelReference::EVENT, 5);
    // Besides the loop between 5 and 6, event 6 contains itself. A guard that knew just the page's
    // own event would still descend from Six into Six.
    aggregate(6, KelReference::EVENT, 6);
    const std::string text = page(id(5, KelObjectKind::EVENT));
    EXPECT_EQ(countOf(text, "<h2>Six"), 1);
    // A heading of the third level would mean that Five or Six was written again below Six.
    EXPECT_EQ(countOf(text, "<h3>"), 0);

    std::ostringstream list;
    KelHtmlMapper::writeObjectList(list, {group().getObject(id(5, KelObjectKind::EVENT))});
    EXPECT_EQ(countOf(list.str(), ">Five</a>"), 1);
    EXPECT_EQ(countOf(list.str(), ">Six</a>"), 1);
    // The list items need one enclosing element, as an XML document has a single root.
    EXPECT_TRUE(isWellFormedText(home, "<ul>" + list.str() + "</ul>"));
}

TEST_F(PageTest, PicturesAreSpreadOverTheParagraphs) {
    // The expected places fit a whole-number step of lines divided by pictures, at least 1. Five
    // lines and two pictures give step 2, hence paragraphs 0 and 2; one line and three pictures
    // give paragraph 0, and the other two pictures follow the text.
    const struct {
        int lines;
        int pictures;
        std::vector<int> before;  // the paragraph each picture precedes, -1 after the last
    } cases[] = {{3, 2, {0, 1}}, {5, 2, {0, 2}}, {1, 3, {0, -1, -1}}, {0, 1, {-1}}};
    // Starts above the fixture's events, whose ids end at 4.
    std::uint32_t eventId = 10;
    for (const auto& c : cases) {
        const std::uint32_t ev = eventId++;
        KelEvent event(ev, dbid);
        std::wstring comment;
        for (int i = 0; i < c.lines; ++i)
            comment += L"line" + std::to_wstring(i) + L"\n";
        event.setName(en, L"Spread");
        event.setComment(en, comment);
        db(dbid).addEvent(event);
        std::vector<std::string> urls;
        for (int p = 0; p < c.pictures; ++p) {
            // Keeps the media ids apart across the cases: event 10 gets 1000 and 1001, event 11
            // gets 1100 and 1101.
            const std::uint32_t mid = 100 * ev + p;
            urls.push_back("file:///p/img" + std::to_string(mid) + ".jpg");
            db(dbid).addObject(new MObject(mid, dbid, "/p/img" + std::to_string(mid) + ".jpg"));
            link(ev, KelReference::MOBJ, mid);
        }
        const std::string text = page(id(ev, KelObjectKind::EVENT));
        std::string side = "right";
        for (int p = 0; p < c.pictures; ++p) {
            const std::size_t at = text.find("src=\"" + urls[p] + "\"");
            ASSERT_NE(at, std::string::npos);
            const std::string img = "<img class=\"floating " + side + " legend\" ";
            // The text directly in front of the source has to be the image tag with the expected
            // side.
            EXPECT_EQ(text.substr(at - img.size(), img.size()), img);
            EXPECT_NE(text.rfind("<div class=\"float: " + side + ";\">", at), std::string::npos);
            if (c.before[p] >= 0) {
                // Together with the next check this pins the picture between two neighbouring
                // paragraphs: for place 2 it stands after "line1" and before "line2".
                EXPECT_LT(at, text.find("<p class=\"std\">line" + std::to_string(c.before[p])));
                if (c.before[p] > 0) {
                    EXPECT_GT(at,
                              text.find("<p class=\"std\">line" + std::to_string(c.before[p] - 1)));
                }
            } else if (c.lines > 0) {
                // Place -1 means behind the last paragraph. Without lines there is nothing to
                // compare with, and finding the picture at all is the check.
                EXPECT_GT(at, text.find("<p class=\"std\">line" + std::to_string(c.lines - 1)));
            }
            // Sides alternate from picture to picture, and each page starts again on the right.
            side = side == "right" ? "left" : "right";
        }
    }
}

TEST_F(PageTest, FilteredDatabasePage) {
    // Bloody Week is the accepted child; the row shows its top-level object.
    KelObject* week = group().getObject(id(2, KelObjectKind::EVENT));
    week->getProperties().add("class", KelPropertyValue(QyValue("life"), false, true, false));
    week->getProperties().add("sub-class", KelPropertyValue(QyValue("death"), false, true, false));
    KelPattern pattern("class::life::death");
    std::unique_ptr<KelBasicFilter> filter(
        KelBasicFilter::create("childs", "sub-class", KelOperation::byName("equals"), pattern));
    const std::string text = page(id(0, KelObjectKind::DB), filter.get());
    EXPECT_NE(text.find("<table class=\"evlist\" cellspacing=\"0\" border=\"1\">"),
              std::string::npos);
    EXPECT_NE(
        text.find("<th class=\"evlist\" style=\"text-align: left;\" nowrap=\"true\">Death</th>"),
        std::string::npos);
    // The date tells which object a row takes its time from: 21 May is the start of Bloody Week,
    // while the Commune shown beside it began on 18 March.
    EXPECT_NE(text.find("<tr><td>1.</td><td class=\"evlist\"  nowrap=\"true\">1871 May. 21"),
              std::string::npos);
    EXPECT_NE(text.find("<td class=\"evlist\"><b>Paris Commune</b> "), std::string::npos);
    EXPECT_NE(text.find("<p><b>1 events.</b></p>"), std::string::npos);

    // No object has this sub-class, so the table is left out altogether, yet the page must still
    // be finished with its footer.
    std::unique_ptr<KelBasicFilter> unknown(KelBasicFilter::create(
        "childs", "sub-class", KelOperation::byName("equals"), KelPattern("sub-class::nothing")));
    const std::string empty = page(id(0, KelObjectKind::DB), unknown.get());
    EXPECT_EQ(empty.find("<table"), std::string::npos);
    EXPECT_NE(empty.find("<iframe class=\"footer\""), std::string::npos);
}

// A range held to the death shows the end of its parent on every page,
// while its stored time keeps the open end.
TEST_F(PageTest, RangesHeldToTheDeathShowTheParentsEnd) {
    KelObject* week = group().getObject(id(2, KelObjectKind::EVENT));
    // The end is given as a word instead of a date; it is resolved through the parent, Paris
    // Commune, which ends on 28 May 1871.
    week->setWhen(EventTime("[21/05/1871;death]"));
    const std::string shown = QyXml::wideToUtf8(week->getShownWhen().format());
    ASSERT_EQ(week->getShownWhen().toString(), EventTime("[21/05/1871;28/05/1871]").toString());
    // The resolved end has to reach three separate places: the event's own heading, its part
    // within the parent's page and the filtered list.
    EXPECT_NE(
        page(id(2, KelObjectKind::EVENT)).find("<h1>Bloody Week " + shown + " (gregorian)</h1>"),
        std::string::npos);
    EXPECT_NE(
        page(id(1, KelObjectKind::EVENT)).find("<h2>Bloody Week " + shown + " (gregorian)</h2>"),
        std::string::npos);
    week->getProperties().add("class", KelPropertyValue(QyValue("life"), false, true, false));
    week->getProperties().add("sub-class", KelPropertyValue(QyValue("death"), false, true, false));
    std::unique_ptr<KelBasicFilter> filter(KelBasicFilter::create(
        "childs", "sub-class", KelOperation::byName("equals"), KelPattern("class::life::death")));
    const std::string list = page(id(0, KelObjectKind::DB), filter.get());
    EXPECT_NE(list.find("1871 May. 21st to 1871 May. 28th"), std::string::npos) << list;
    // Showing the range must not write the resolved date back, or a later change of the parent's
    // end would no longer be followed.
    EXPECT_EQ(week->getWhen().toString(), EventTime("[21/05/1871;death]").toString());
}

TEST_F(PageTest, ImageMapOfAScene) {
    // A scene whose one child reports an area with hostile texts.
    class Area : public GObject {
    public:
        explicit Area(KelUIdent target) : target(target) {}
        // Reports corners relative to the given origin. The child is placed at (5,5), so they
        // become (6,7) and (35,17), the coordinates expected in the map.
        void collectAreas(int, const GPoint& origin, GAreaCollector& collector) override {
            collector.addArea(0, GPoint(origin.x() + 1, origin.y() + 2),
                              GPoint(origin.x() + 30, origin.y() + 12), target, L"a\"b", L"<t>&");
        }
        KelUIdent target;
    };
    auto* painter = new RecordingPainter;
    GScene scene(nullptr, GPoint(0, 0), GPoint(100, 50), painter);
    scene.addChild(new Area(id(1, KelObjectKind::EVENT)), GPoint(5, 5), true);
    // The page belongs to event 2 while the area points to event 1, so a link built from the
    // page's own identity would be noticed.
    KelHtmlMapper::shared().writeObjectPage(id(2, KelObjectKind::EVENT), &scene, nullptr, linkList);
    const std::string path = getObjectPagePath(id(2, KelObjectKind::EVENT));
    ASSERT_TRUE(isWellFormed(path));
    const std::string text = readFile(path);
    // Here the quote in the text has to be escaped, because it would end the attribute.
    EXPECT_NE(
        text.find("<map id=\"evview\" name=\"evview\">\n<area shape=\"rect\" coords=\"6,7,35,17\" "
                  "alt=\"a&quot;b\" title=\"&lt;t&gt;&amp;\" href=\"./" +
                  pageName(1, KelObjectKind::EVENT) + "\"/>\n</map>"),
        std::string::npos);
    EXPECT_EQ(painter->only("saveImage").size(), 1u);
    // The picture of the scene is stored beside the page, under the page's full file name with
    // ".png" added.
    EXPECT_EQ(painter->only("saveImage")[0], "saveImage " + path + ".png 3");
    // A null argument is refused by throwing a plain int, so a handler for std::exception would
    // not catch it.
    EXPECT_THROW(KelHtmlAreaWriter(nullptr), int);
}

TEST_F(PageTest, HeaderFooterAndFragmentsStayWellFormed) {
    std::ostringstream out;
    // The pieces are written in page order into one stream. The header opens elements that the
    // footer closes, so the text parses only as a whole.
    KelHtmlMapper::writeHeader(out, group().getObject(id(4, KelObjectKind::EVENT)));
    KelHtmlMapper::writeRightList(out, db(dbid));
    KelHtmlMapper::writeLeftList(out, group().getObject(id(1, KelObjectKind::EVENT)));
    KelHtmlMapper::writeObjectPart(out, group().getObject(id(1, KelObjectKind::EVENT)));
    // A null object must leave nothing behind that upsets the nesting of what is already written.
    KelHtmlMapper::writeLeftList(out, nullptr);
    KelHtmlMapper::writeObjectPart(out, nullptr);
    KelHtmlMapper::writeParagraphs(out, nullptr, 2, linkList);
    KelHtmlMapper::writeFooter(out);
    EXPECT_TRUE(isWellFormedText(home, out.str()));
    EXPECT_NE(out.str().find("<title>Display Event Undated &lt;x&gt;</title>"), std::string::npos);
    EXPECT_NE(out.str().find("<iframe class=\"header\" src=\"../en/header.html\" frameborder=\"0\" "
                             "scrolling=\"no\"></iframe>"),
              std::string::npos);
}

TEST_F(PageTest, ControlCharactersInNamesKeepThePageWellFormed) {
    group()
        .getObject(id(1, KelObjectKind::EVENT))
        ->setName(en,
                  L"Bad\x01"
                  L"name\x0b");
    // The comment takes another way into the page than the name, through the paragraphs, so it
    // gets a control character of its own.
    group()
        .getObject(id(1, KelObjectKind::EVENT))
        ->setComment(en,
                     L"x\x1f"
                     L"y");
    const std::string text = page(id(1, KelObjectKind::EVENT));
    // XML 1.0 does not allow these characters even as references; each is replaced by U+FFFD,
    // which is EF BF BD in UTF-8.
    EXPECT_NE(text.find("<h1>Bad\xef\xbf\xbdname\xef\xbf\xbd "), std::string::npos);
}

}  // namespace

namespace {

// An empty database and one of a single event: pages without lists parse.
TEST_F(HtmlTest, EmptyAndSingleObjectDatabasePagesAreWellFormed) {
    const std::uint32_t empty = group().createDatabase("Empty");
    // The sequence "]]>" may not stand unescaped in XML text, so the closing bracket has to be
    // written as a reference.
    const std::uint32_t one = group().createDatabase("One ]]> &");
    KelEvent event(1, one);
    event.setName(englishId(), L"Only ]]> \"one\"");
    db(one).addEvent(event);
    KelHtmlLinkList links;
    links.addTopLevelObjects(db(one));
    for (const KelUIdent& identity : {KelUIdent(empty, KelLIdent(0, KelObjectKind::DB)),
                                      KelUIdent(one, KelLIdent(0, KelObjectKind::DB)),
                                      KelUIdent(one, KelLIdent(1, KelObjectKind::EVENT))}) {
        KelHtmlMapper::shared().writeObjectPage(identity, nullptr, nullptr, links);
        EXPECT_TRUE(isWellFormed(getObjectPagePath(identity)));
    }
    // Without objects the section headings are left out too, not written above empty lists.
    EXPECT_EQ(
        readFile(getObjectPagePath(KelUIdent(empty, KelLIdent(0, KelObjectKind::DB)))).find("<h2>"),
        std::string::npos);
    EXPECT_NE(readFile(getObjectPagePath(KelUIdent(one, KelLIdent(1, KelObjectKind::EVENT))))
                  .find("<h1>Only ]]&gt; \"one\"</h1>"),
              std::string::npos);
}

}  // namespace

// A GEDCOM name keeps its surname's slashes in the database; the pages show
// it as the tree and the timeline do.
TEST_F(PageTest, NamesAreShownWithoutSurnameSlashes) {
    KelObject* person = db(dbid).getObject(id(1, KelObjectKind::PERSON));
    person->setName(en, L"Louise /Simon/");
    const std::string own = page(id(1, KelObjectKind::PERSON));
    EXPECT_NE(own.find("<h1>Louise Simon</h1>"), std::string::npos) << own;
    EXPECT_NE(own.find("<title>Display Event Louise Simon</title>"), std::string::npos) << own;
    // The person is linked to this event, so the name reaches the page as a navigation link and
    // must lose its slashes there as well.
    const std::string event = page(id(1, KelObjectKind::EVENT));
    EXPECT_NE(event.find("Louise Simon"), std::string::npos) << event;
    EXPECT_EQ(event.find("/Simon/"), std::string::npos) << event;
    // The slashes are dropped for display only; the stored name keeps its surname marks.
    EXPECT_EQ(person->getName(en), L"Louise /Simon/");
}

// Only a person's name has surname marks; a slash in any other name is
// part of it and stays on every page that shows the name.
TEST_F(PageTest, SlashesStayInNamesOtherThanPersons) {
    db(dbid).getObject(id(1, KelObjectKind::EVENT))->setName(en, L"War 1914/1918");
    db(dbid).getObject(id(1, KelObjectKind::WORK))->setName(en, L"AC/DC");
    db(dbid).getObject(id(2, KelObjectKind::LOCATION))->setName(en, L"Paris/Lutetia");
    // One person among the renamed objects shows that both rules hold on the same page: the
    // slashes go here and stay in the others.
    db(dbid).getObject(id(1, KelObjectKind::PERSON))->setName(en, L"Louise /Michel/");
    struct Case {
        std::uint32_t page;  // the event whose page is looked at
        const char* shown;
    };
    // Page 1 covers heading, title and location link; page 2 covers the link to the parent and the
    // list of works, which are written at other places.
    const Case cases[] = {
        {1, "<h1>War 1914/1918"},         {1, "<title>Display Event War 1914/1918</title>"},
        {1, "[Location: Paris/Lutetia]"}, {1, "[Louise Michel]"},
        {2, "[Up: War 1914/1918]"},       {2, ">AC/DC</a>"},
    };
    for (const Case& c : cases) {
        const std::string text = page(id(c.page, KelObjectKind::EVENT));
        EXPECT_NE(text.find(c.shown), std::string::npos) << c.shown << "\n" << text;
    }
    EXPECT_EQ(page(id(1, KelObjectKind::EVENT)).find("/Michel/"), std::string::npos);
}
