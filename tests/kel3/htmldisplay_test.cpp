// The HTML view offscreen: object pages written afresh and shown, links
// followed, Back, Forward and Refresh, the address box, and the addresses
// that never load in the view (databases, remote and scripted pages).
#include <gtest/gtest.h>

#include <QAction>
#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTextBlock>
#include <QTextBrowser>
#include <QTextCursor>
#include <QTextDocument>
#include <QToolBar>

#include "kel/html/htmlnav.h"
#include "kel/model/dbinst.h"
#include "kel/model/guictx.h"
#include "kel/model/knotify.h"
#include "kel3/common/commandids.h"
#include "kel3/views/htmldisplay.h"
#include "noxcore/noxpath.h"
#include "viewfix.h"
#include "standinhost.h"

namespace {

// Takes the addresses that leave the view. Each one is noted and reported as handled, so no
// browser is started and a test can compare the list in order.
class RecordingNavigation : public KelHtmlNavigation {
public:
    using KelHtmlNavigation::navigate;
    // The using declaration above keeps the base's other navigate overloads callable here, which
    // this override would otherwise hide.
    bool navigate(const std::string& url) override {
        urls.push_back(url);
        return true;
    }
    std::vector<std::string> urls;
};

class HtmlViewTest : public ViewTest {
protected:
    // The workspace belongs to a shared instance and outlives a test, so what an earlier test
    // stored under "htv" is dropped before the view is built. The recorder is set before that too,
    // ready for the first address.
    void SetUp() override {
        ViewTest::SetUp();
        KelGuiContext::instance()->getWorkspace().getViews().erase("htv");
        model()->setNavigation(1, &outside);
        view = std::make_unique<KelHtmlDisplay>(standInContext());
        view->resize(900, 600);
        view->show();
        // Lets the show and the resize take effect, so that the browser has a layout before linkAt
        // asks for positions in it.
        QApplication::processEvents();
    }
    // Destroys the view while outside and the members of the base fixture still stand.
    void TearDown() override { view.reset(); }
    QString text() const { return view->getBrowser()->toPlainText(); }
    // The point of the first link whose address ends with the text.
    QPoint linkAt(const QString& end) {
        // Walks the laid out document block by block and, in each block, fragment by fragment. A
        // link is a run of text with an anchor format, so its address is read from the format and
        // not from the HTML source.
        QTextDocument* document = view->getBrowser()->document();
        for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
            for (auto it = block.begin(); !it.atEnd(); ++it) {
                const QTextFragment fragment = it.fragment();
                // Comparing the end lets a caller give just the file name, whether the page holds
                // a relative or a full address.
                if (fragment.charFormat().isAnchor() &&
                    fragment.charFormat().anchorHref().endsWith(end)) {
                    QTextCursor cursor(document);
                    // One character into the link, so that the point lies inside its text and not
                    // on the border with the text before it.
                    cursor.setPosition(fragment.position() + 1);
                    return view->getBrowser()->cursorRect(cursor).center();
                }
            }
        }
        // This failure is not fatal: the test is marked as failed but goes on, with the point (0,
        // 0).
        ADD_FAILURE() << "no link to " << end.toStdString();
        return QPoint();
    }
    // linkAt gives viewport coordinates, so the click goes to the viewport and not to the browser
    // widget around it.
    void clickLink(const QString& end) {
        const QPoint at = linkAt(end);
        click(view->getBrowser()->viewport(), at);
    }
    // The toolbar's actions carry their command number in decimal digits as object name.
    QAction* action(int id) { return view->getToolBar()->findChild<QAction*>(QString::number(id)); }
    // Puts the address into the edit and ends it with Return. The ASSERT inside leaves just this
    // helper when it fails, not the calling test.
    void type(const QString& address) {
        QLineEdit* edit = view->getAddressBox()->lineEdit();
        edit->setText(address);
        // Where the window system delivers the key: the edit's focus proxy.
        ASSERT_EQ(edit->focusProxy(), view->getAddressBox());
        QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
        // sendEvent delivers the key before it returns, so the callers check the location right
        // after.
        QApplication::sendEvent(view->getAddressBox(), &press);
    }
    // Reads the property in which the view keeps its address between sessions, the same one the
    // last test fills by hand before initialUpdate.
    std::string storedUrl() const {
        return KelGuiContext::instance()
            ->getWorkspace()
            .getViews()["htv"][0]
            .getProperty("url")
            .toString();
    }

    // Declared before the view, so it is destroyed after it.
    RecordingNavigation outside;
    std::unique_ptr<KelHtmlDisplay> view;
};

}  // namespace

TEST_F(HtmlViewTest, ObjectPagesAreWrittenShownAndTheirLinksFollowed) {
    openFile("family.ged", kFourGenerations);
    KelObject* son = person(L"Louis");  // the father of Henri
    const std::string page = getObjectPagePath(son->getOid());
    // Shows that the file found two lines further down was written by navigateToObject and was not
    // there before.
    ASSERT_FALSE(std::filesystem::exists(page));
    view->navigateToObject(son->getOid());
    ASSERT_TRUE(std::filesystem::exists(page));
    EXPECT_EQ(view->getLocation(), toFileUrl(page, '/'));
    EXPECT_TRUE(text().contains("Louis"));
    // The index counts from 0, so the first page shown is step 0 and there is nothing to go back
    // to.
    EXPECT_EQ(view->getHistoryIndex(), 0);
    EXPECT_EQ(view->getAddressBox()->currentText().toStdString(), view->getLocation());
    EXPECT_EQ(storedUrl(), view->getLocation());
    EXPECT_FALSE(action(KelCmd::HTML_BACK)->isEnabled());

    // The son's page through the link on the father's page, written on the way.
    KelObject* child = person(L"Henri");
    const std::string childPage = getObjectPagePath(child->getOid());
    // The link is found by the file name of the child's page, which is the end of its address.
    clickLink(QString::fromStdString(getObjectPageName(child->getOid())));
    EXPECT_EQ(view->getLocation(), toFileUrl(childPage, '/'));
    EXPECT_TRUE(std::filesystem::exists(childPage));
    EXPECT_TRUE(text().contains("Henri"));
    EXPECT_EQ(view->getHistoryIndex(), 1);
    EXPECT_EQ(view->getAddressBox()->count(), 2);
    // The newest address stands on top of the box: after two pages the child's is entry 0 and the
    // father's entry 1.
    EXPECT_EQ(view->getAddressBox()->itemText(0).toStdString(), view->getLocation());

    // Back and Forward step through the pages without new history steps.
    action(KelCmd::HTML_BACK)->trigger();
    EXPECT_EQ(view->getLocation(), toFileUrl(page, '/'));
    EXPECT_EQ(view->getHistoryIndex(), 0);
    EXPECT_TRUE(action(KelCmd::HTML_FORWARD)->isEnabled());
    action(KelCmd::HTML_FORWARD)->trigger();
    EXPECT_EQ(view->getLocation(), toFileUrl(childPage, '/'));
    EXPECT_EQ(view->getHistoryIndex(), 1);
    EXPECT_FALSE(action(KelCmd::HTML_FORWARD)->isEnabled());
    // Still the two addresses from before: stepping back and forth adds no entries.
    EXPECT_EQ(view->getAddressBox()->count(), 2);

    // Refresh writes the page from the model as it is now.
    child->setName(model()->getCurrentLanguage(), L"Henri Renamed");
    // Set in the default language as well, so the page shows the new name whichever of the two
    // languages it takes.
    child->setName(model()->getDefaultLanguage(), L"Henri Renamed");
    action(KelCmd::HTML_REFRESH)->trigger();
    EXPECT_TRUE(text().contains("Henri Renamed"));
    // Refresh counts as a step of its own although the address is the same, so the index goes from
    // 1 to 2.
    EXPECT_EQ(view->getHistoryIndex(), 2);

    // An entry of the address box chosen again goes there.
    const int first = view->getAddressBox()->findText(QString::fromStdString(toFileUrl(page, '/')));
    ASSERT_GE(first, 0);
    view->getAddressBox()->setCurrentIndex(first);
    // Qt sends activated for a choice by the user and not for setCurrentIndex, so the test sends
    // it itself.
    emit view->getAddressBox()->activated(first);
    EXPECT_EQ(view->getLocation(), toFileUrl(page, '/'));

    // A page of a closed database is shown as it lies on disk.
    const std::uint32_t dbid = son->getOid().getDbid();
    model()->closeDatabase(dbid, true);
    // Delivers what the closing posted before the page is asked for again.
    model()->getNotifier()->dispatch(nullptr);
    view->navigate(toFileUrl(childPage, '/'));
    // The name comes from the file that Refresh wrote above, as the database is closed by now.
    EXPECT_TRUE(text().contains("Henri Renamed"));
}

// The pages share the links of the top-level events until the model
// changes: a rename that is notified shows on the next page, and Refresh
// reads the model afresh even when nothing was notified.
TEST_F(HtmlViewTest, PagesLinkTheTopLevelEventsAsTheyAreNow) {
    const std::uint32_t dbid = openFile("family.ged", kFourGenerations);
    KelDatabaseInstance& db = model()->getDatabases().getDatabase(dbid);
    const int language = model()->getCurrentLanguage();
    KelObject* louis = person(L"Louis");
    // The comment holds both names the event will have. The page's text thus contains either word
    // at any time, and which one is linked tells the name the page was written with.
    louis->setComment(language, L"Crowned at the Coronation, wed at the Wedding.");
    // Looks for the first free id from 1 upwards: with events 1 to 3 in the database it stops at
    // 4. Knowing the id beforehand gives the page name that the link must end with.
    std::uint32_t id = 1;
    while (db.getEvents().count(id))
        ++id;
    KelEvent event(id, dbid);
    event.setName(language, L"Coronation");
    db.addEvent(event);
    const KelUIdent eventId(dbid, KelLIdent(id, KelObjectKind::EVENT));
    const QString anchor = QString::fromStdString(getObjectPageName(eventId));
    view->navigateToObject(louis->getOid());
    EXPECT_TRUE(text().contains("Coronation"));
    // Called for its failure when the link is missing; the point is not used.
    linkAt(anchor);

    db.getObject(eventId)->setName(language, L"Wedding");
    // The notification is what makes the next page drop the shared links and read the event's new
    // name.
    model()->getNotifier()->postAndDispatch(KelNotification(KelNotification::MODIFIED, eventId));
    view->navigateToObject(louis->getOid());
    // The pointer is used again after Refresh below, which relies on the browser loading the new
    // page into the same document.
    const QTextDocument* document = view->getBrowser()->document();
    // Gives the words that carry the link to the event. The rename leaves the id and so the
    // address alone, which is why the link is found by address; an empty text means no link.
    auto linkedWord = [&] {
        for (QTextBlock block = document->begin(); block.isValid(); block = block.next())
            for (auto it = block.begin(); !it.atEnd(); ++it)
                if (it.fragment().charFormat().anchorHref().endsWith(anchor))
                    return it.fragment().text();
        return QString();
    };
    EXPECT_EQ(linkedWord(), QStringLiteral("Wedding"));

    // This rename is not notified, so it can reach the page through Refresh alone.
    db.getObject(eventId)->setName(language, L"Coronation");
    action(KelCmd::HTML_REFRESH)->trigger();
    EXPECT_EQ(linkedWord(), QStringLiteral("Coronation"));
}

TEST_F(HtmlViewTest, TypedAddressesKeepTheirCaseAndForeignAddressesLeaveTheView) {
    const std::string upper = dir.write("Pages/Notes.HTM",
                                        "<html><body><p>Upper case page</p>"
                                        "<a href=\"https://example.org/a%20b?q=1\">out</a> "
                                        "<a href=\"Script.htm\">script</a> "
                                        "<a href=\"mailto:someone@example.org\">mail</a>"
                                        "</body></html>");
    dir.write("Pages/Script.htm", "<html><body><SCRIPT>alert(1)</SCRIPT>x</body></html>");
    // The folder and the file have capitals in their names, so a box that changed the case would
    // miss the file where file names are case sensitive.
    type(QString::fromStdString(toFileUrl(upper, '/')));
    EXPECT_EQ(view->getLocation(), toFileUrl(upper, '/'));
    EXPECT_TRUE(text().contains("Upper case page"));
    // A plain path works as well.
    type(QString::fromStdString(upper));
    EXPECT_EQ(view->getLocation(), toFileUrl(upper, '/'));
    // The file URL and the plain path lead to one address, so the box holds it once.
    EXPECT_EQ(view->getAddressBox()->count(), 1);
    const int steps = view->getHistoryIndex();

    // Remote and scripted pages go to the web browser; the view stays.
    clickLink("a%20b?q=1");
    ASSERT_EQ(outside.urls.size(), 1u);
    // The escaped blank and the query arrive as the page wrote them, neither decoded nor escaped
    // again.
    EXPECT_EQ(outside.urls[0], "https://example.org/a%20b?q=1");
    clickLink("Script.htm");
    ASSERT_EQ(outside.urls.size(), 2u);
    // The relative link is resolved against the folder of the page shown before it is handed on.
    EXPECT_EQ(outside.urls[1], toFileUrl(dir.file("Pages/Script.htm"), '/'));
    // Of the three links just the mail one ends in this text; the web address ends in its query.
    clickLink("example.org");  // mailto: neither shown nor started
    EXPECT_EQ(outside.urls.size(), 2u);
    EXPECT_EQ(view->getLocation(), toFileUrl(upper, '/'));
    EXPECT_EQ(view->getHistoryIndex(), steps);

    // A missing page changes nothing.
    view->navigate(toFileUrl(dir.file("Pages/none.htm"), '/'));
    EXPECT_EQ(view->getLocation(), toFileUrl(upper, '/'));
}

TEST_F(HtmlViewTest, TheStoredAddressIsShownAgainButNeverOpensAnythingByItself) {
    const std::string page = dir.write("start.htm", "<html><body><p>Stored page</p></body></html>");
    KelGuiContext::instance()->getWorkspace().getViews()["htv"][0].setProperty(
        "url", QyValue(toFileUrl(page, '/')));
    view->initialUpdate();
    EXPECT_TRUE(text().contains("Stored page"));

    const std::string database = dir.write("stored.zrk", "<database/>");
    // A remote page and a database file: followed as links they would leave the view or open a
    // database, but as stored addresses they must do neither.
    for (const std::string& url : {std::string("https://example.org/"), toFileUrl(database, '/')}) {
        KelGuiContext::instance()->getWorkspace().getViews()["htv"][0].setProperty("url",
                                                                                   QyValue(url));
        view->initialUpdate();
    }
    EXPECT_TRUE(outside.urls.empty());
    EXPECT_EQ(model()->getDatabases().getDatabaseCount(), 0u);
    // The view still shows the page from the first initialUpdate, although the stored property now
    // names the database.
    EXPECT_EQ(view->getLocation(), toFileUrl(page, '/'));
}
