// The three views in their frames of the running application: shown by view
// key, titled, hidden when closed with what the workspace keeps, and a link
// to a database file in the HTML view opening that database.
#include <gtest/gtest.h>

#include <QMdiArea>
#include <QMdiSubWindow>
#include <QScrollBar>
#include <QSettings>
#include <QStatusBar>
#include <QTextBlock>
#include <QTextBrowser>
#include <QTextCursor>
#include <QTextDocument>

#include "kel/io/repository.h"
#include "kel/model/dbinst.h"
#include "kel/model/guictx.h"
#include "kel3/app/kel3app.h"
#include "kel3/mainframe/mainframe.h"
#include "kel3/views/genview.h"
#include "kel3/views/gpview.h"
#include "kel3/views/htmldisplay.h"
#include "noxcore/noxpath.h"
#include "qycore/qyio.h"
#include "scripted.h"
#include "startedapp.h"
#include "support/recmessenger.h"
#include "viewfix.h"

namespace {

class ViewsAppTest : public StartedAppTest {
protected:
    static KelApplication* model() { return KelApplication::instance(0); }
    template <class Frame>
    Frame* show(const char* type) {
        app->showView(type, 0, nullptr, true, false, CKel3App::NONE);
        auto* frame = dynamic_cast<Frame*>(app->getFrame(type, 0));
        EXPECT_NE(frame, nullptr) << type;
        return frame;
    }
    int timelineFrames() {
        int n = 0;
        for (QMdiSubWindow* w : app->getMainFrame()->getMdiArea()->subWindowList())
            if (app->getViewKey(w).type == "evv") ++n;
        return n;
    }
};

}  // namespace

TEST_F(ViewsAppTest, TheViewsLiveInTheirFramesAndCloseToHidden) {
    // The location browser is there from the start.
    auto* map = dynamic_cast<KelGPClientFrm*>(app->getFrame("giv", 0));
    ASSERT_NE(map, nullptr);
    EXPECT_EQ(map->getView(), map->getMapView());
    EXPECT_EQ(map->windowTitle(), " Locator - [ - ]");

    const std::uint32_t dbid = model()->openDatabase(dir.write("family.ged", kFourGenerations));
    model()->getNotifier()->dispatch(nullptr);
    std::map<KelUIdent, KelObject*> persons;
    model()->getDatabases().collectObjects(persons, KelObjectKind::PERSON);
    KelObject* root = nullptr;
    for (const auto& [id, object] : persons)
        if (object->getName().find(L"Louis") != std::wstring::npos) root = object;
    ASSERT_NE(root, nullptr);

    auto* tree = show<KelGenClientFrm>("gev");
    ASSERT_NE(tree, nullptr);
    EXPECT_EQ(tree->getView(), tree->getGenView());
    tree->getGenView()->setRootPerson(root->getOid());
    tree->getGenView()->getCanvas()->grab();
    EXPECT_EQ(tree->defaultTitle(), "Genealogical view - ");
    EXPECT_EQ(tree->windowTitle(),
              "Genealogical view - " + QString::fromStdWString(root->getDisplayName()));
    EXPECT_TRUE(tree->windowTitle().contains("Louis"));
    // The status bar of the main window shows the mouse.
    ViewTest::move(tree->getGenView()->getCanvas(), QPoint(7, 8));
    KelGenView* view = tree->getGenView();
    EXPECT_EQ(app->getMainFrame()->statusBar()->currentMessage(),
              QString("(%1,%2)")
                  .arg(7 + view->getHorizontalBar()->value())
                  .arg(8 + view->getVerticalBar()->value()));

    tree->close();
    EXPECT_TRUE(tree->isHidden());
    const KelWorkspaceView& stored = KelGuiContext::instance()->getWorkspace().getViews()["gev"][0];
    EXPECT_TRUE(stored.isHidden());
    EXPECT_EQ(stored.getIdentityProperty("id"), root->getOid());
    EXPECT_EQ(app->getFrame("gev", 0), tree);  // hidden, not destroyed

    auto* html = show<KelHtmlClientFrm>("htv");
    ASSERT_NE(html, nullptr);
    EXPECT_EQ(html->windowTitle(), "Object Browser");
    html->getDisplay()->navigateToObject(KelUIdent(dbid, dbid, KelObjectKind::DB));
    EXPECT_EQ(html->windowTitle().toStdString(), html->getDisplay()->getLocation());
}

TEST_F(ViewsAppTest, ALinkToADatabaseFileOpensItWithANewTimeline) {
    KelDatabaseInstance db;
    db.setName("Linked");
    db.setPath(dir.file("linked.zrk"));
    ASSERT_TRUE(KelRepository::instance()->write(db, "ZRK"));
    const std::string page = dir.write(
        "links.htm",
        "<html><body><p><a href=\"linked.zrk?from=page\">the database</a></p></body></html>");
    auto* html = show<KelHtmlClientFrm>("htv");
    ASSERT_NE(html, nullptr);
    KelHtmlDisplay* display = html->getDisplay();
    display->navigate(toFileUrl(page, '/'));
    ASSERT_EQ(display->getLocation(), toFileUrl(page, '/'));
    const int timelines = timelineFrames();

    QTextDocument* document = display->getBrowser()->document();
    QTextCursor cursor(document);
    cursor.setPosition(document->begin().position() + 3);
    ViewTest::click(display->getBrowser()->viewport(),
                    display->getBrowser()->cursorRect(cursor).center());
    ASSERT_EQ(model()->getDatabases().getDatabaseCount(), 1u);
    EXPECT_EQ(model()->getCurrentDatabase()->getName(), "Linked");
    EXPECT_EQ(timelineFrames(), timelines + 1);
    EXPECT_EQ(display->getLocation(), toFileUrl(page, '/'));
    EXPECT_EQ(display->getHistoryIndex(), 0);
}

namespace {

TEST_F(ViewsAppTest, TheInternalNavigationShowsTheUrlInTheHtmlView) {
    const std::string page =
        dir.write("Page One.htm", "<html><body><p>first page</p></body></html>");
    AbstractKelHtmlNavigation* internal = model()->getNavigation(2);
    ASSERT_NE(internal, nullptr);
    ASSERT_TRUE(internal->navigate(toFileUrl(page, '/')));
    auto* html = dynamic_cast<KelHtmlClientFrm*>(app->getFrame("htv", 0));
    ASSERT_NE(html, nullptr);
    EXPECT_TRUE(html->isVisible());
    KelHtmlDisplay* display = html->getDisplay();
    EXPECT_EQ(display->getLocation(), toFileUrl(page, '/'));
    EXPECT_NE(display->getBrowser()->toPlainText().indexOf("first page"), -1);
    // A script address is refused and the page stays.
    internal->navigate("javascript:alert(1)");
    EXPECT_EQ(display->getLocation(), toFileUrl(page, '/'));
}

}  // namespace
