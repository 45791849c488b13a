// The genealogical view offscreen: a tree of four generations drawn centred
// on its root, clicks that select the person under the mouse, the zoom,
// the scroll bars of a tree wider than the window, the notifications that
// rebuild or clear it, and the tree saved as a picture.
#include <gtest/gtest.h>

#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QScrollBar>

#include "device/gdcdevice.h"
#include "kel/draw/ggenbox.h"
#include "kel/draw/ggentree.h"
#include "kel/draw/gscene.h"
#include "kel/model/guictx.h"
#include "kel3/views/genview.h"
#include "kel3/views/sceneholder.h"
#include "scripted.h"
#include "standinhost.h"
#include "viewfix.h"

namespace {

// Each box of the tree with its place in the tree's coordinates.
void collectBoxes(const GComposite& node, const GPoint& at, std::map<std::wstring, GPoint>& boxes) {
    for (const GComposite::Entry& e : node.getChildren()) {
        if (auto* box = dynamic_cast<GGenPersonBox*>(e.child)) {
            if (box->getPerson()) boxes.emplace(box->getPerson()->getName(), at + e.offset);
        } else if (auto* tree = dynamic_cast<GGenTree*>(e.child)) {
            collectBoxes(*tree, at + e.offset, boxes);
        }
    }
}

class GenViewTest : public ViewTest {
protected:
    void SetUp() override {
        ViewTest::SetUp();
        openFile("family.ged", kFourGenerations);
        KelGuiContext::instance()->getWorkspace().getViews().erase("gev");
        view = std::make_unique<KelGenView>(standInContext());
        view->resize(900, 700);
        view->show();
        QApplication::processEvents();
    }
    void TearDown() override { view.reset(); }
    QImage paint() { return view->getCanvas()->grab().toImage(); }
    // The window point of a person's box.
    QPoint boxAt(const std::wstring& name) {
        std::map<std::wstring, GPoint> boxes;
        collectBoxes(*view->getTree(), GPoint(), boxes);
        for (const auto& [text, at] : boxes)
            if (text.find(name) != std::wstring::npos) {
                const GPoint p = at + view->getOrigin();
                return QPoint(p.x(), p.y());
            }
        ADD_FAILURE() << "no box";
        return QPoint();
    }
    std::unique_ptr<KelGenView> view;
};

int darkPixels(const QImage& image, const QRect& area) {
    int n = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            if (image.rect().contains(x, y) && qGray(image.pixel(x, y)) < 100) ++n;
    return n;
}

}  // namespace

TEST_F(GenViewTest, FourGenerationsAreDrawnAroundTheRootAndAClickSelectsAPerson) {
    KelObject* root = person(L"Louis");
    view->setRootPerson(root->getOid());
    EXPECT_EQ(
        KelGuiContext::instance()->getWorkspace().getViews()["gev"][0].getIdentityProperty("id"),
        root->getOid());
    const QImage image = paint();
    ASSERT_NE(view->getTree(), nullptr);
    const QSize size = view->getCanvas()->size();
    // The root's box in the middle; the whole tree fits, so no scroll bars.
    EXPECT_EQ(view->getOrigin(), GPoint(size.width() / 2 - 75, size.height() / 2 - 16));
    EXPECT_TRUE(view->getHorizontalBar()->isHidden());
    EXPECT_TRUE(view->getVerticalBar()->isHidden());
    const QPoint rootBox = boxAt(L"Louis");
    EXPECT_EQ(rootBox, QPoint(size.width() / 2 - 75, size.height() / 2 - 16));
    // Grandparents two rows above, the son one row below, each drawn.
    const QPoint grandfather = boxAt(L"Pierre");
    const QPoint son = boxAt(L"Henri");
    EXPECT_LT(grandfather.y(), boxAt(L"Paul").y());
    EXPECT_LT(boxAt(L"Paul").y(), rootBox.y());
    EXPECT_GT(son.y(), rootBox.y());
    for (const QPoint& at : {rootBox, grandfather, son, boxAt(L"Anne"), boxAt(L"Jeanne")})
        EXPECT_GT(darkPixels(image, QRect(at, QSize(150, 32))), 20) << at.x() << "," << at.y();
    EXPECT_EQ(darkPixels(image, QRect(0, 0, 40, 40)), 0);

    // A click on the grandfather's box selects him; beside any box nothing.
    click(view->getCanvas(), grandfather + QPoint(20, 10));
    EXPECT_EQ(model()->getSelectedObject(), person(L"Pierre")->getOid());
    click(view->getCanvas(), QPoint(5, 5));
    EXPECT_EQ(model()->getSelectedObject(), person(L"Pierre")->getOid());

    // A right click selects and opens the object menu where the mouse is.
    QPoint menuAt;
    KelGenView::setObjectMenu([&](QWidget*, const QPoint& at) { menuAt = at; });
    click(view->getCanvas(), son + QPoint(30, 12), Qt::RightButton);
    KelGenView::setObjectMenu({});
    EXPECT_EQ(model()->getSelectedObject(), person(L"Henri")->getOid());
    EXPECT_EQ(menuAt, view->getCanvas()->mapToGlobal(son + QPoint(30, 12)));

    // The status bar shows the point with the scroll positions added.
    move(view->getCanvas(), QPoint(12, 34));
    EXPECT_EQ(view->getStatusText(), "(12,34)");
}

// A view made with a stand-in for the application asks it, not a main
// window, to show the mouse position and the object menu of a right click.
TEST_F(GenViewTest, TheStatusTextAndTheObjectMenuGoToTheHostTheViewIsMadeWith) {
    StandInHost host;
    KelGenView hosted(host, nullptr, 0, &host);
    hosted.resize(900, 700);
    hosted.show();
    hosted.setRootPerson(person(L"Louis")->getOid());
    QApplication::processEvents();

    move(hosted.getCanvas(), QPoint(12, 34));
    ASSERT_EQ(host.status.size(), 1u);
    EXPECT_EQ(host.status[0].first, KelShellHost::MESSAGE_PANE);
    EXPECT_EQ(host.status[0].second, "(12,34)");

    std::map<std::wstring, GPoint> boxes;
    collectBoxes(*hosted.getTree(), GPoint(), boxes);
    QPoint son;
    for (const auto& [text, at] : boxes)
        if (text.find(L"Henri") != std::wstring::npos) {
            const GPoint p = at + hosted.getOrigin();
            son = QPoint(p.x(), p.y()) + QPoint(30, 12);
        }
    click(hosted.getCanvas(), son, Qt::RightButton);
    ASSERT_EQ(host.menus.size(), 1u);
    EXPECT_EQ(host.menus[0].selection, KelSelection(person(L"Henri")->getOid(), KelUIdent()));
    EXPECT_EQ(host.menus[0].at, hosted.getCanvas()->mapToGlobal(son));
    EXPECT_EQ(host.menus[0].owner, hosted.window());
    EXPECT_TRUE(host.menus[0].classItems);
}

TEST_F(GenViewTest, ZoomInEnlargesZoomOutShrinksToATenthAndTheWheelZoomsOnlyWithControl) {
    view->setRootPerson(person(L"Louis")->getOid());
    paint();
    for (int i = 0; i < 40; ++i)
        view->OnZoomOut();
    EXPECT_DOUBLE_EQ(view->getScale(), 0.1);
    view->OnZoomIn();
    EXPECT_DOUBLE_EQ(view->getScale(), 0.1 * 1.1);

    const double before = view->getScale();
    wheel(view->getCanvas(), QPoint(100, 100), 120);  // no Ctrl: no zoom
    EXPECT_DOUBLE_EQ(view->getScale(), before);
    wheel(view->getCanvas(), QPoint(100, 100), 120, Qt::ControlModifier);
    EXPECT_DOUBLE_EQ(view->getScale(), before * 1.1);
    wheel(view->getCanvas(), QPoint(100, 100), -120, Qt::ControlModifier);
    EXPECT_DOUBLE_EQ(view->getScale(), before * 1.1 * 0.9);

    // "Zoom in" makes the boxes larger, "Zoom out" smaller.
    paint();
    GPoint topLeft, bottomRight;
    const GPoint start = view->getTree()->getBounds(topLeft, bottomRight);
    view->OnZoomIn();
    view->OnZoomIn();
    paint();
    const GPoint larger = view->getTree()->getBounds(topLeft, bottomRight);
    EXPECT_GT(larger.x(), start.x());
    for (int i = 0; i < 4; ++i)
        view->OnZoomOut();
    paint();
    EXPECT_LT(view->getTree()->getBounds(topLeft, bottomRight).x(), start.x());
    // Many clicks on "Zoom in" stop at ten times the size.
    for (int i = 0; i < 100; ++i)
        view->OnZoomIn();
    EXPECT_DOUBLE_EQ(view->getScale(), 10.0);
}

TEST_F(GenViewTest, ATreeWiderThanTheWindowScrollsAndKeepsTheRootInTheMiddleWhenChosen) {
    view->resize(260, 200);
    view->setRootPerson(person(L"Louis")->getOid());
    paint();
    // Once the bars have taken their room, choosing the root again.
    QApplication::processEvents();
    view->setRootPerson(person(L"Louis")->getOid());
    paint();
    QScrollBar* bar = view->getHorizontalBar();
    ASSERT_FALSE(bar->isHidden());
    ASSERT_FALSE(view->getVerticalBar()->isHidden());
    const int width = view->getCanvas()->width();
    GPoint topLeft, bottomRight;
    view->getTree()->getBounds(topLeft, bottomRight);
    const int centreX = width / 2 - 75;
    const int p1 = topLeft.x() + centreX;
    const int p2 = bottomRight.x() + centreX;
    // The bar spans the whole tree; the chosen root stays in the middle.
    EXPECT_EQ(bar->maximum() + bar->pageStep(), std::max(width, p2) - std::min(p1, 0));
    EXPECT_EQ(bar->value(), p1 < 0 ? -p1 : 0);
    EXPECT_EQ(view->getOrigin().x(), centreX);
    // Scrolled to the start, the tree's left edge is the window's.
    bar->setValue(0);
    paint();
    EXPECT_EQ(view->getOrigin().x() + topLeft.x(), 0);
    // The status bar counts from the tree's scrolled origin.
    bar->setValue(17);
    move(view->getCanvas(), QPoint(3, 4));
    EXPECT_EQ(view->getStatusText(), QString("(20,%1)").arg(4 + view->getVerticalBar()->value()));
}

TEST_F(GenViewTest, TheTreeIsLaidOutOncePerChangeAndItsSceneKeptFromPaintToPaint) {
    view->setRootPerson(person(L"Louis")->getOid());
    const QImage first = paint();
    GGenTree* tree = view->getTree();
    GScene* scene = view->getWindowScene();
    ASSERT_TRUE(tree && scene);
    EXPECT_EQ(paint(), first);
    EXPECT_EQ(view->getTree(), tree);
    EXPECT_EQ(view->getWindowScene(), scene);
    // A smaller window keeps the tree; the bars follow.
    view->resize(260, 200);
    QApplication::processEvents();
    paint();
    QApplication::processEvents();
    paint();
    EXPECT_EQ(view->getTree(), tree);
    QScrollBar* bar = view->getHorizontalBar();
    ASSERT_FALSE(bar->isHidden());
    // Scrolled, the kept scene draws what a new one draws.
    bar->setValue(bar->value() + 40);
    const QImage kept = paint();
    scene = view->getWindowScene();
    GBitmapDeviceFactory factory;
    GDeviceParams params;
    params.width = 10;
    params.height = 10;
    { KelSceneHolder other(factory, view->createScene(factory, params, true)); }
    EXPECT_EQ(view->getWindowScene(), nullptr);
    EXPECT_EQ(paint(), kept);
    EXPECT_NE(view->getWindowScene(), nullptr);
    EXPECT_EQ(view->getTree(), tree);
}

TEST_F(GenViewTest, ARootRestoredFromTheWorkspaceStartsInTheMiddle) {
    KelGuiContext::instance()->getWorkspace().getViews()["gev"][0].setIdentityProperty(
        "id", person(L"Louis")->getOid());
    view = std::make_unique<KelGenView>(standInContext());
    view->resize(260, 200);
    view->show();
    QApplication::processEvents();
    paint();
    QApplication::processEvents();
    paint();
    ASSERT_FALSE(view->getHorizontalBar()->isHidden());
    GPoint topLeft, bottomRight;
    view->getTree()->getBounds(topLeft, bottomRight);
    const int centreX = view->getCanvas()->width() / 2 - 75;
    ASSERT_LT(topLeft.x() + centreX, -75);  // the tree's left edge lies well outside
    // The bars taking their room keep the position's share: near the middle.
    EXPECT_NEAR(view->getOrigin().x(), centreX, 20);
}

TEST_F(GenViewTest, NotificationsRebuildClearOrLeaveTheTree) {
    KelObject* root = person(L"Louis");
    view->setRootPerson(root->getOid());
    paint();
    GGenTree* tree = view->getTree();
    ASSERT_NE(tree, nullptr);
    // Selecting elsewhere does not rebuild the tree.
    model()->getNotifier()->postAndDispatch(
        KelNotification(KelNotification::SELECT, person(L"Paul")->getOid()), nullptr);
    paint();
    EXPECT_EQ(view->getTree(), tree);
    // A change does; until then no click reaches the old boxes.
    model()->getNotifier()->postAndDispatch(
        KelNotification(KelNotification::MODIFIED, person(L"Paul")->getOid()), nullptr);
    EXPECT_EQ(view->getTree(), nullptr);
    click(view->getCanvas(), QPoint(view->getOrigin().x() + 20, view->getOrigin().y() + 10));
    EXPECT_FALSE(model()->getSelectedObject().isSet());
    paint();
    EXPECT_NE(view->getTree(), nullptr);
    // Deleting an object of the root's database clears the view.
    model()->getNotifier()->postAndDispatch(
        KelNotification(KelNotification::DELETE, person(L"Henri")->getOid()), nullptr);
    EXPECT_FALSE(view->getRootPerson().isSet());
    paint();
    EXPECT_EQ(view->getTree(), nullptr);

    // A closed database leaves only the background, and the view listens no
    // more once it is gone.
    view->setRootPerson(root->getOid());
    paint();
    ASSERT_NE(view->getTree(), nullptr);
    const std::uint32_t dbid = root->getOid().getDbid();
    model()->closeDatabase(dbid, true);
    model()->getNotifier()->dispatch(nullptr);
    const QImage empty = paint();
    EXPECT_EQ(view->getTree(), nullptr);
    EXPECT_EQ(darkPixels(empty, empty.rect()), 0);
    const std::size_t listeners = model()->getNotifier()->getListenerCount();
    view.reset();
    EXPECT_EQ(model()->getNotifier()->getListenerCount(), listeners - 1);
}

TEST_F(GenViewTest, TheWholeTreeIsSavedAsAPicture) {
    // Nothing without a tree.
    int saved = 0;
    KelGenView::setPictureSaver([&](GScene&) { ++saved; });
    view->OnEvExport();
    EXPECT_EQ(saved, 0);

    view->setRootPerson(person(L"Louis")->getOid());
    paint();
    GPoint topLeft, bottomRight;
    const GPoint size = view->getTree()->getBounds(topLeft, bottomRight);
    GPoint sceneSize;
    KelGenView::setPictureSaver([&](GScene& scene) { sceneSize = scene.getSize(); });
    view->OnEvExport();
    EXPECT_EQ(sceneSize, size);

    // The plain saver asks for the file; its extension chooses the format.
    KelGenView::setPictureSaver({});
    ScriptedServices services;
    services.fileAnswers = {
        QString::fromStdString(dir.file("tree.png")), QString::fromStdString(dir.file("tree.bmp")),
        QString::fromStdString(dir.file("tree.tif")), QString::fromStdString(dir.file("tree.txt"))};
    for (const char* name : {"tree.png", "tree.bmp", "tree.tif"}) {
        view->OnEvExport();
        QImageReader reader(QString::fromStdString(dir.file(name)));
        EXPECT_EQ(reader.format(), QFileInfo(name).suffix() == "tif"
                                       ? QByteArray("tiff")
                                       : QFileInfo(name).suffix().toLatin1())
            << name;
        EXPECT_EQ(reader.size(), QSize(size.x(), size.y())) << name;
    }
    EXPECT_EQ(services.files.back().defaultExt, "png");
    view->OnEvExport();
    EXPECT_FALSE(std::filesystem::exists(dir.file("tree.txt")));
    // Cancel saves nothing either.
    view->OnEvExport();
}

TEST_F(GenViewTest, ACycleInTheAncestryIsDrawnAsAFiniteTree) {
    // Ursule is Zacharie's mother and his daughter at once.
    openFile("cycle.ged",
             "0 HEAD\n1 SOUR ZORAK\n1 CHAR UTF-8\n"
             "0 @I1@ INDI\n1 NAME Zacharie /Cyc/\n1 SEX M\n"
             "0 @I2@ INDI\n1 NAME Ursule /Cyc/\n1 SEX F\n"
             "0 @F1@ FAM\n1 WIFE @I2@\n1 CHIL @I1@\n"
             "0 @F2@ FAM\n1 HUSB @I1@\n1 CHIL @I2@\n"
             "0 TRLR\n");
    KelObject* root = person(L"Zacharie");
    ASSERT_NE(root, nullptr);
    view->setRootPerson(root->getOid());
    paint();
    ASSERT_NE(view->getTree(), nullptr);
    click(view->getCanvas(), boxAt(L"Zacharie") + QPoint(20, 10));
    EXPECT_EQ(model()->getSelectedObject(), root->getOid());
}
