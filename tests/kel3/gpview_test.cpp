// The location browser offscreen: fitting an area, the history of areas,
// zoom by wheel and by dragging, the scroll bars, the coordinates of the
// mouse, a click with nothing near, a single place, notifications and the
// drawn map.
#include <gtest/gtest.h>

#include <QAction>
#include <QComboBox>
#include <QImage>
#include <QScrollBar>
#include <QToolBar>

#include "kel/gis/gisobj.h"
#include "kel/model/dbinst.h"
#include "kel/model/guictx.h"
#include "kel/model/kevent.h"
#include "kel/model/kref.h"
#include "kel3/common/commandids.h"
#include "kel3/views/gpview.h"
#include "viewfix.h"
#include "standinhost.h"

namespace {

// Runs a KelGPView through real Qt events on a canvas of known size. Most expected scales, bar
// positions and pixels below are worked out from 400 x 300, so a test that needs another size sets
// it before showing an area.
class LocBrowserTest : public ViewTest {
protected:
    void SetUp() override {
        ViewTest::SetUp();
        view = std::make_unique<KelGPView>(standInContext());
        view->show();
        setCanvasSize(400, 300);
    }
    // Resetting an empty pointer does nothing, so a test may destroy the view itself, as the one
    // that counts listeners does.
    void TearDown() override { view.reset(); }
    // Sets the size of the canvas, not of the view. The tool bar and the rest of the view around
    // the canvas take room, so their share is measured and added. Events are processed first
    // because the difference is only right once the layout has settled, and again afterwards so
    // that the resize has reached the canvas.
    void setCanvasSize(int width, int height) {
        QApplication::processEvents();
        const QSize extra = view->size() - view->getCanvas()->size();
        view->resize(width + extra.width(), height + extra.height());
        QApplication::processEvents();
        ASSERT_EQ(view->getCanvas()->size(), QSize(width, height));
    }
    // A line from the south-west to the north-east corner of the area.
    static GISContainer* diagonal(const GISBounds& area) {
        auto* container = new GISContainer();
        auto* line = new GISString();
        line->addPoint(area.getMin());
        line->addPoint(area.getMax());
        container->add(line, true);
        return container;
    }
    void show(const GISBounds& area) {
        view->showLocation(KelUIdent(7, 1, KelObjectKind::LOCATION), area, diagonal(area), true);
    }
    // Each action is found by its object name, the command number as decimal text. An unknown
    // number gives a null pointer, which the tests use unchecked.
    QAction* action(int id) { return view->getToolBar()->findChild<QAction*>(QString::number(id)); }
    QImage paint() { return view->getCanvas()->grab().toImage(); }

    std::unique_ptr<KelGPView> view;
};

// Points take the latitude first, so this runs from 40 to 70 north and from 10 west to 50 east,
// with its centre at (55, 20).
const GISBounds kFrance(GISPoint(40, -10), GISPoint(70, 50));  // 30 x 60 degrees

}  // namespace

TEST_F(LocBrowserTest, AnAreaIsFittedIntoTheWindowAndKeptInTheHistory) {
    EXPECT_EQ(view->getHistorySize(), 1u);
    EXPECT_FALSE(action(KelCmd::GP_BACK)->isEnabled());
    EXPECT_FALSE(action(KelCmd::GP_PROPERTIES)->isEnabled());
    EXPECT_EQ(view->getProjectionCombo()->currentText(), "Direct-mapping");
    EXPECT_EQ(view->getProjectionCombo()->count(), 4);

    // The first area replaces the empty entry.
    show(kFrance);
    EXPECT_EQ(view->getHistorySize(), 1u);
    EXPECT_FALSE(action(KelCmd::GP_BACK)->isEnabled());
    // 252 and 360 are the canvas of 300 and 400 pixels less 48 and 40. The quotients are 8 and 6
    // whole pixels a degree, and the smaller is taken so that both spans fit.
    EXPECT_EQ(view->getScale(), 6);  // min(252 / 30, 360 / 60)
    EXPECT_EQ(view->getGridStep(), GISPoint(10, 10));
    EXPECT_EQ(view->getCentre(), GISPoint(55, 20));
    // The bars count tenths of a degree, eastwards from longitude -180 and southwards from
    // latitude 90: (20 + 180) * 10 = 2000 and (90 - 55) * 10 = 350. The page step is the area's 60
    // degrees of longitude.
    EXPECT_EQ(view->getHorizontalBar()->value(), 2000);
    EXPECT_EQ(view->getHorizontalBar()->pageStep(), 600);
    EXPECT_EQ(view->getVerticalBar()->value(), 350);

    const GISBounds small(GISPoint(45, 2), GISPoint(47, 6));
    show(small);
    EXPECT_EQ(view->getHistorySize(), 2u);
    EXPECT_EQ(view->getGridStep(), GISPoint(1, 1));
    EXPECT_TRUE(action(KelCmd::GP_BACK)->isEnabled());
    EXPECT_FALSE(action(KelCmd::GP_FORWARD)->isEnabled());

    // Back moves the position but keeps the newer entry, which is why Forward becomes available.
    action(KelCmd::GP_BACK)->trigger();
    EXPECT_EQ(view->getScale(), 6);
    EXPECT_TRUE(action(KelCmd::GP_FORWARD)->isEnabled());
    EXPECT_FALSE(action(KelCmd::GP_BACK)->isEnabled());
    // Called directly because triggering a disabled action would not reach the view. Positions
    // count from the newest entry at 0, so 1 is the oldest of two.
    view->OnBack();  // at the oldest entry: nothing
    EXPECT_EQ(view->getHistoryPosition(), 1u);

    // Enlarging after Back drops the newer entry.
    action(KelCmd::GP_ENLARGE)->trigger();
    // The small area is dropped and the enlarged one added in front of the first, so the size is 2
    // again and the position 0.
    EXPECT_EQ(view->getHistorySize(), 2u);
    EXPECT_EQ(view->getHistoryPosition(), 0u);
    EXPECT_FALSE(action(KelCmd::GP_FORWARD)->isEnabled());
    // The span doubles from 30 to 60 degrees of latitude. With 120 of longitude the fit is min(252
    // / 60, 360 / 120), thus 3.
    EXPECT_EQ(view->getCurrentBounds().getLatitudeSpan(), 60);
    EXPECT_EQ(view->getScale(), 3);
    view->OnForward();  // at the newest entry: nothing
    EXPECT_EQ(view->getHistoryPosition(), 0u);
}

TEST_F(LocBrowserTest, WheelAndDragZoomAndAClickWithNothingNearDoesNothing) {
    setCanvasSize(800, 400);
    show(kFrance);
    const int scale = view->getScale();
    wheel(view->getCanvas(), QPoint(10, 10), 120);
    EXPECT_EQ(view->getScale(), scale + 2);
    EXPECT_TRUE(view->isRenderPending());
    // Never below one pixel a degree.
    for (int i = 0; i < 20; ++i)
        wheel(view->getCanvas(), QPoint(10, 10), -120);
    EXPECT_EQ(view->getScale(), 1);
    view->OnBack();
    // Fits the area again, so the drag starts from min(352 / 30, 760 / 60) = 11 pixels a degree
    // and not from the 1 the wheel left.
    show(kFrance);
    paint();

    // A drag from (100,100) to (140,120) with the window's aspect 2 spans
    // (60,80) to (140,120).
    const GISPoint northWest(view->yToLatitude(80), view->xToLongitude(60));
    const GISPoint southEast(view->yToLatitude(120), view->xToLongitude(140));
    const std::size_t entries = view->getHistorySize();
    mouse(view->getCanvas(), QEvent::MouseButtonPress, QPoint(100, 100), Qt::LeftButton,
          Qt::LeftButton);
    move(view->getCanvas(), QPoint(100, 100), Qt::LeftButton);
    move(view->getCanvas(), QPoint(140, 120), Qt::LeftButton);
    EXPECT_TRUE(view->isDragging());
    const QImage dragged = paint();
    // The line crosses the start point.
    EXPECT_LT(qGray(dragged.pixel(100, 100)), 80);
    // This point is 10 right and 5 down from (60,80), so it lies on the rectangle's diagonal, on
    // the side of the start point away from the mouse.
    EXPECT_LT(qGray(dragged.pixel(70, 85)), 80);
    mouse(view->getCanvas(), QEvent::MouseButtonRelease, QPoint(140, 120), Qt::LeftButton,
          Qt::NoButton);
    EXPECT_FALSE(view->isDragging());
    EXPECT_EQ(view->getHistorySize(), entries + 1);
    // The north-west corner has the larger latitude but the smaller longitude, so the bounds have
    // to be put together coordinate by coordinate.
    EXPECT_EQ(view->getCurrentBounds().getMin(), GISPoint::minimum(northWest, southEast));
    EXPECT_EQ(view->getCurrentBounds().getMax(), GISPoint::maximum(northWest, southEast));
    const GISBounds& zoomed = view->getCurrentBounds();
    EXPECT_EQ(view->getScale(), std::min(static_cast<int>(352 / zoomed.getLatitudeSpan()),
                                         static_cast<int>(760 / zoomed.getLongitudeSpan())));

    // A click without a drag, with no place near: nothing changes.
    const GISBounds before = view->getCurrentBounds();
    click(view->getCanvas(), QPoint(300, 200));
    EXPECT_EQ(view->getHistorySize(), entries + 1);
    EXPECT_EQ(view->getCurrentBounds().getMin(), before.getMin());
    EXPECT_FALSE(view->getHoverLocation().isSet());

    // A drag straight across still gives an area with a height.
    mouse(view->getCanvas(), QEvent::MouseButtonPress, QPoint(200, 200), Qt::LeftButton,
          Qt::LeftButton);
    move(view->getCanvas(), QPoint(200, 200), Qt::LeftButton);
    // Both ends have y 200, so the height cannot come from the mouse. A span of zero would leave
    // the fit nothing to divide by.
    move(view->getCanvas(), QPoint(260, 200), Qt::LeftButton);
    mouse(view->getCanvas(), QEvent::MouseButtonRelease, QPoint(260, 200), Qt::LeftButton,
          Qt::NoButton);
    EXPECT_GT(view->getCurrentBounds().getLatitudeSpan(), 0);
    EXPECT_GE(view->getScale(), 1);
}

TEST_F(LocBrowserTest, ScrollBarsMoveTheCentreAndTheMapIsRenderedWhenTheScrollEnds) {
    show(kFrance);
    paint();
    // Taken after a paint, so the first rendering is already counted.
    const int renders = view->getRenderCount();
    QScrollBar* bar = view->getHorizontalBar();
    bar->setSliderDown(true);
    bar->setSliderPosition(1800);  // thumb tracking
    // 1800 tenths of a degree east of -180 is longitude 0.
    EXPECT_EQ(view->getCentre().longitude(), 0);
    paint();
    EXPECT_EQ(view->getRenderCount(), renders);  // the old image, shifted
    bar->setSliderDown(false);                   // released: the end of the scroll
    paint();
    EXPECT_EQ(view->getRenderCount(), renders + 1);

    view->getVerticalBar()->triggerAction(QAbstractSlider::SliderSingleStepAdd);
    // One step is a tenth of a degree southwards: the bar goes from 350 to 351 and the latitude
    // from 55 to 54.9.
    EXPECT_DOUBLE_EQ(view->getCentre().latitude(), 90 - 351 / 10.0);
    view->getVerticalBar()->triggerAction(QAbstractSlider::SliderPageStepSub);
    paint();
    // The single step and the page step share one paint and so cost one rendering together.
    EXPECT_EQ(view->getRenderCount(), renders + 2);
}

TEST_F(LocBrowserTest, TheStatusBarShowsHemispheresAndASinglePlaceGetsASpan) {
    setCanvasSize(400, 300);
    show(GISBounds(GISPoint(-34.9, 17.4), GISPoint(-32.9, 19.4)));
    move(view->getCanvas(), QPoint(200, 150));
    // The middle of the canvas is the middle of the area, (-33.9, 18.4). The letter carries the
    // sign, so the number has no minus.
    EXPECT_EQ(view->getStatusText(), QString::fromUtf8("S 33.9\u00B0,E 18.4\u00B0"));
    move(view->getCanvas(), QPoint(0, 0));
    EXPECT_TRUE(view->getStatusText().startsWith("S "));

    show(GISBounds(GISPoint(48.85, 2.35), GISPoint(48.85, 2.35)));
    EXPECT_EQ(view->getCentre(), GISPoint(48.85, 2.35));
    EXPECT_GE(view->getScale(), 1);
    // Equal corners span nothing, so the area is widened to MIN_SPAN about the place. The height
    // limits the scale, and the tolerance of 1 allows for cutting it to a whole number.
    EXPECT_NEAR(view->getScale(), 252 / KelGPView::MIN_SPAN, 1);
    move(view->getCanvas(), QPoint(200, 150));
    EXPECT_EQ(view->getStatusText(), QString::fromUtf8("N 48.85\u00B0,E 2.35\u00B0"));
    const QImage image = paint();
    EXPECT_FALSE(image.isNull());
}

TEST_F(LocBrowserTest, TheMapIsDrawnWithItsGridAndDeletingTheDatabaseLetsGo) {
    const std::uint32_t shown = openFile("a.ged", kFourGenerations);
    // Both databases hold the same family, so only the database id tells the shown one's
    // notifications from the other's.
    const std::uint32_t other = openFile("b.ged", kFourGenerations);
    view->showLocation(KelUIdent(shown, 1, KelObjectKind::LOCATION), kFrance, diagonal(kFrance),
                       true);
    const QImage image = paint();
    // The diagonal runs through the centre; grid lines every 10 degrees.
    int dark = 0;
    for (int d = -3; d <= 3; ++d)
        for (int e = -3; e <= 3; ++e)
            if (qGray(image.pixel(200 + d, 150 + e)) < 128) ++dark;
    EXPECT_GT(dark, 0);
    // Ten degrees west of the centre at 6 pixels a degree is x = 140. Of the 43 points sampled
    // down that column, more than 20 must be darker than 230.
    const int gridX = 200 + (10 - 20) * 6;  // longitude 10
    int grey = 0;
    for (int y = 0; y < 300; y += 7)
        if (qGray(image.pixel(gridX, y)) < 230) ++grey;
    EXPECT_GT(grey, 20);

    model()->getNotifier()->postAndDispatch(
        KelNotification(KelNotification::REDRAW_GIV, KelUIdent()), nullptr);
    EXPECT_TRUE(view->isRenderPending());
    // Another database's deletion changes nothing; the shown one's lets go.
    model()->closeDatabase(other, true);
    model()->getNotifier()->dispatch(nullptr);
    EXPECT_NE(view->getObject(), nullptr);
    model()->closeDatabase(shown, true);
    model()->getNotifier()->dispatch(nullptr);
    EXPECT_EQ(view->getObject(), nullptr);
    EXPECT_FALSE(view->getLocation().isSet());
    const QImage empty = paint();
    // With the object gone neither line nor grid crosses the middle, which then looks like a point
    // near the corner.
    EXPECT_EQ(empty.pixel(200, 150), empty.pixel(10, 10));

    const std::size_t listeners = model()->getNotifier()->getListenerCount();
    view.reset();
    EXPECT_EQ(model()->getNotifier()->getListenerCount(), listeners - 1);
}

TEST_F(LocBrowserTest, APlaceUnderTheMouseIsFoundWithinFourPixels) {
    const std::uint32_t dbid = model()->getDatabases().createDatabase("Places");
    KelDatabaseInstance& db = model()->getDatabases().getDatabase(dbid);
    KelLogicalLocation fresh;
    fresh.setName(KEL_UNDEFINED_LANGUAGE, L"Paris");
    // The tests need the database's own location with the id it was given there, not the local one
    // it was added from.
    KelLogicalLocation* paris = db.getLocations().find(db.addLocation(fresh));
    ASSERT_NE(paris, nullptr);
    db.addReference(paris->getLid(),
                    KelReference("Places", KelReference::GIS,
                                 paris->setPosition(GISPoint(48.85, 2.35)), KelReference::AGG));
    view->showLocation(paris->getOid(), kFrance, diagonal(kFrance), true);
    paint();
    // Scale 6 about (55, 20) in 400 x 300: Paris at (95, 186).
    move(view->getCanvas(), QPoint(97, 188));
    EXPECT_EQ(view->getHoverLocation(), paris->getOid());
    move(view->getCanvas(), QPoint(150, 120));
    EXPECT_FALSE(view->getHoverLocation().isSet());

    // Shown without a location, the map outlives the database; the place
    // under the mouse goes with it.
    view->showLocation(KelUIdent(), kFrance, diagonal(kFrance), true);
    paint();
    move(view->getCanvas(), QPoint(97, 188));
    EXPECT_EQ(view->getHoverLocation(), paris->getOid());
    // The pointer paris leads into this database and must not be used from here on.
    model()->closeDatabase(dbid, true);
    model()->getNotifier()->dispatch(nullptr);
    ASSERT_NE(view->getObject(), nullptr);
    EXPECT_FALSE(view->getHoverLocation().isSet());
    // Moves over the old spot again: the search must find nothing now, rather than bring back a
    // place of the closed database.
    move(view->getCanvas(), QPoint(96, 187));
    EXPECT_FALSE(view->getHoverLocation().isSet());
    paint();
}
