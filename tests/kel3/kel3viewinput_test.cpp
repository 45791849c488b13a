// The timeline window answering the user, offscreen: clicks and drags on
// bars and rows select, double clicks expand, right clicks open the object
// menu, the wheel and the zoom commands change the scale, the status bar
// shows the date under the cursor, and the view is exported as an image in
// every format and as a SIMILE project.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QSettings>
#include <QPainter>
#include <QToolBar>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "evvmodel.h"
#include "framefixture.h"
#include "kel/draw/gobject.h"
#include "kel/draw/gscene.h"
#include "kel/html/htmlnav.h"
#include "kel/lang/kdict.h"
#include "kel/lang/kmlstr.h"
#include "kel/model/dbinst.h"
#include "kel/model/guictx.h"
#include "kel/model/kapp.h"
#include "kel/model/kevent.h"
#include "kel/model/kref.h"
#include "kel/model/ktree.h"
#include "kel/model/ovcache.h"
#include "kel/model/viewtype.h"
#include "kel/model/workspace.h"
#include "kel/time/eventtime.h"
#include "kel/time/tslevel.h"
#include "noxcore/noxpath.h"
#include "kel3/app/kel3app.h"
#include "kel3/mainframe/mainframe.h"
#include "kel3/timeline/childframe.h"
#include "kel3/timeline/kel3view.h"
#include "kel3/timeline/timelinepropertiesdlg.h"
#include "model/modelfix.h"
#include "qycore/qyio.h"
#include "scripted.h"
#include "startedapp.h"
#include "support/recmessenger.h"
#include "support/tempdir.h"
#include "viewfix.h"

namespace {

// Keeps the op codes of the notifications delivered to it, in order of arrival. The record grows
// over the whole test, so saw() answers for everything since the last ops.clear(). Tests clear it
// just before the action they want to observe.
class Listener : public KelListener {
public:
    void update(const std::list<KelNotification>& queue, KelListener*) override {
        for (const KelNotification& n : queue)
            ops.push_back(n.getOp());
    }
    bool saw(int op) const { return std::find(ops.begin(), ops.end(), op) != ops.end(); }
    std::vector<int> ops;
};

// Stands in for a browser: it keeps each address and reports success, so no real page opens. The
// using declaration below brings back the base's other navigate overloads, which the override of
// one of them would otherwise hide.
class RecordingNavigation : public KelHtmlNavigation {
public:
    bool navigate(const std::string& url) override {
        urls.push_back(url);
        return true;
    }
    using KelHtmlNavigation::navigate;
    std::vector<std::string> urls;
};

// Reads four bytes as a little-endian number, so 01 00 00 00 gives 1. Each char goes through
// uint8_t first, because a signed char above 0x7F would otherwise spread its sign into the higher
// bits. There is no bounds check: the caller must know that at + 3 lies inside the string.
std::uint32_t u32(const std::string& f, std::size_t at) {
    return std::uint8_t(f[at]) | std::uint32_t(std::uint8_t(f[at + 1])) << 8 |
           std::uint32_t(std::uint8_t(f[at + 2])) << 16 |
           std::uint32_t(std::uint8_t(f[at + 3])) << 24;
}

// The two-byte counterpart of u32, with the same precondition for at + 1. The bytes 41 01 give
// 0x41 + 256 = 321. The result is 32 bits wide, so it compares with unsigned literals without a
// sign warning.
std::uint32_t u16(const std::string& f, std::size_t at) {
    return std::uint8_t(f[at]) | std::uint32_t(std::uint8_t(f[at + 1])) << 8;
}

}  // namespace

// Fixture with two databases, a timeline view "evv" and an application object, but no window yet.
// Tests call open() themselves, because some must first install a hook or a navigation, and one
// needs a window over databases that have no events.
class RazInteractTest : public ModelTest {
protected:
    // The order matters. The view must be added before entry() can index it, and scale, row
    // height, unit and first date are set before a window reads them. The values give 12 px a year
    // and rows of 20 px from 1900 on, and the pixel arithmetic in the tests rests on them.
    void SetUp() override {
        ModelTest::SetUp();
        KelApplication* model = KelApplication::instance(0);
        resetTimelineModel();
        a = group().createDatabase("A");
        b = group().createDatabase("B");
        ws().addView("evv", 0);
        entry().setProperty("sf", QyValue(12));
        entry().setProperty("rh", QyValue(20));
        cache().setTimeUnit(KelTimeUnit::YEAR);
        cache().updateFirstDate(KelTime(1900, KelTimeModifier::NONE));
        model->getNotifier()->addListener(&listener);
        app = std::make_unique<CKel3App>();
    }
    // The two hooks are static and hold lambdas that refer to locals of the finished test, so they
    // are emptied before another test can reach them. The frame was built with a reference to the
    // application and goes first. The listener is a member of this fixture and must leave the
    // notifier before it is destroyed.
    void TearDown() override {
        CKel3View::setObjectMenu({});
        CKel3View::setPictureSaver({});
        frame.reset();
        app.reset();
        KelApplication::instance(0)->getNotifier()->removeListener(&listener);
    }
    static KelApplication* model() { return KelApplication::instance(0); }
    static KelWorkspace& ws() { return KelGuiContext::instance()->getWorkspace(); }
    // Works only after addView("evv", 0) has run, since it takes the first element of the list
    // stored under that key. Properties written here show up in the getters of cache(), which is
    // how tests set the zoom.
    static KelWorkspaceView& entry() { return ws().getViews()["evv"][0]; }
    // Although named create, the call is used as a lookup: tests set a value through one call and
    // read it through the next, so the same key must give the same cache.
    static KelOVCache& cache() {
        return KelOVCacheRepository::instance()->create(KelViewKey("evv", 0));
    }
    // The id is unique only within its database. Alpha and Beta both have id 1, and it is the
    // database that tells them apart.
    KelEvent* dated(std::uint32_t dbid, std::uint32_t id, const char* when, const wchar_t* name) {
        KelEvent* e = addEvent(dbid, id);
        e->setWhen(EventTime(when));
        e->setName(KEL_UNDEFINED_LANGUAGE, name);
        return e;
    }
    // Alpha in A and Beta in B, the frame at 1000 x 600 and the cache mapped.
    void open() {
        // The events exist before the window is built, so the reset below finds them. With the
        // default order Alpha is row 0 and Beta is row 1, and the row numbers in the tests depend
        // on that.
        alpha = dated(a, 1, "[1905;1915]", L"Alpha war");
        beta = dated(b, 1, "[1920;1930]", L"Beta reign");
        frame = std::make_unique<CChildFrame>(*app, 0);
        frame->resize(1000, 600);
        frame->initialUpdate();
        frame->show();
        // Lets Qt deliver the pending show and resize events, so that the panes have their size
        // before the rows are built and painted.
        QApplication::processEvents();
        post(KelNotification::RESET_EVV);
        paint();
    }
    // Posts and dispatches in one step, so listeners and windows have reacted when this returns
    // and a test can check the result on the next line. The empty identifier means that the
    // notification names no object.
    static void post(int op) {
        model()->getNotifier()->postAndDispatch(KelNotification(op, KelUIdent()), nullptr);
    }
    CKel3View* graphic() const { return frame->getGraphicPane(); }
    CKel3View* list() const { return frame->getListPane(); }
    // A paint of both panes: the graphic pane keeps its scene for hits.
    void paint() {
        // Rendering into an image of the viewport's size runs the paint code without a screen.
        // Call it after a change that moves or recolours objects, since barOf() searches the scene
        // left by the last paint.
        for (CKel3View* pane : {list(), graphic()}) {
            QImage image(pane->viewport()->size(), QImage::Format_RGB32);
            pane->viewport()->render(&image);
        }
    }
    // A point of the graphic pane where the object's bar is hit.
    QPoint barOf(const KelObject* object) const {
        // Before the first paint there may be no scene. The result is then (-1, -1) without a
        // reported failure, unlike the case of a scene that holds no such bar.
        GScene* scene = graphic()->getScene();
        if (!scene) return QPoint(-1, -1);
        for (int y = 0; y < scene->getHeight(); y += 4)
            for (int x = 0; x < scene->getWidth(); x += 4) {
                // A fresh collector for each point keeps an earlier hit from being taken for this
                // one. The search runs from the top down and from left to right in steps of 4 px,
                // so it returns the topmost grid point on the bar, and a bar thinner than 4 px
                // could slip through the grid.
                GHitCollector hit;
                if (scene->hitTest(GPoint(x, y), GHIT_SELECT, hit) && hit.object == object)
                    return QPoint(x, y);
            }
        ADD_FAILURE() << "no bar";
        return QPoint(-1, -1);
    }
    // The middle of list row r (counted from the first visible row).
    static QPoint rowPoint(int r) {
        // With rows of 20 px, row 1 gives a point 20 + 10 = 30 px below the time scale. Rows count
        // from the first visible one, so the same r means another object once the list is
        // scrolled.
        return QPoint(20, cache().getTimeScaleHeight() + r * cache().getRowHeight() +
                              cache().getRowHeight() / 2);
    }
    static KelSelection& selection() { return model()->getSelection(); }

    std::uint32_t a = 0, b = 0;
    // Both are null until open(). The databases own the events, so these pointers must not be used
    // once closeDatabase() has removed the owner.
    KelEvent* alpha = nullptr;
    KelEvent* beta = nullptr;
    // Declared before the application and the frame, so that it is destroyed after them.
    Listener listener;
    std::unique_ptr<CKel3App> app;
    // Declared after app because it refers to it: members are destroyed in reverse order, so the
    // frame would still go first.
    std::unique_ptr<CChildFrame> frame;
};

TEST_F(RazInteractTest, ClicksAndDragsOnBarsAndRowsSelectAndEmptyPlacesClear) {
    open();
    // A press on A's bar selects it and delivers SELECT; the caption names it.
    const QPoint bar = barOf(alpha);
    ViewTest::click(graphic()->viewport(), bar);
    EXPECT_EQ(selection(), KelSelection(alpha->getOid()));
    EXPECT_TRUE(listener.saw(KelNotification::SELECT));
    EXPECT_TRUE(frame->windowTitle().contains("Alpha war")) << frame->windowTitle().toStdString();
    // A drag over the bar to B's bar keeps the pressed selection and moves
    // no object in time.
    paint();
    const QPoint other = barOf(beta);
    // A drag is three events: the press, a move with the button held, and the release. On release
    // the held buttons are already empty, as Qt reports it, hence NoButton in the last argument.
    ViewTest::mouse(graphic()->viewport(), QEvent::MouseButtonPress, bar, Qt::LeftButton,
                    Qt::LeftButton);
    ViewTest::move(graphic()->viewport(), other, Qt::LeftButton);
    ViewTest::mouse(graphic()->viewport(), QEvent::MouseButtonRelease, other, Qt::LeftButton,
                    Qt::NoButton);
    EXPECT_EQ(selection(), KelSelection(alpha->getOid()));
    // The dates are compared as text after the same parsing, so the check does not depend on how
    // EventTime formats an interval.
    EXPECT_EQ(alpha->getWhen().toString(), EventTime("[1905;1915]").toString());
    EXPECT_EQ(beta->getWhen().toString(), EventTime("[1920;1930]").toString());
    // The time scale and the empty space right of the bars clear it.
    ViewTest::click(graphic()->viewport(), QPoint(bar.x(), 3));
    EXPECT_EQ(selection(), KelSelection());
    // Selects Alpha again first. Without this the next check would pass on a selection that was
    // already empty.
    ViewTest::click(graphic()->viewport(), bar);
    ViewTest::click(graphic()->viewport(), QPoint(990, bar.y()));
    EXPECT_EQ(selection(), KelSelection());

    // List pane: row 1 is B's event, above the rows and below the last row
    // clear the selection.
    const auto listClick = [this](const QPoint& at) { ViewTest::click(list()->viewport(), at); };
    listClick(rowPoint(1));
    EXPECT_EQ(selection(), KelSelection(beta->getOid()));
    // Two pixels above the first row is still inside the time scale, the nearest place that
    // belongs to no row.
    listClick(QPoint(20, cache().getTimeScaleHeight() - 2));
    EXPECT_EQ(selection(), KelSelection());
    listClick(rowPoint(0));
    EXPECT_EQ(selection(), KelSelection(alpha->getOid()));
    // Only two rows exist, so row 5 lies in the blank area under them.
    listClick(rowPoint(5));
    EXPECT_EQ(selection(), KelSelection());
    // Scrolled by one row, the first row shown is B's.
    cache().setFirstRow(1);
    // This is the same pixel that selected Alpha above. The first visible row is now added to the
    // row under the mouse, 0 + 1 = 1, and that is Beta.
    listClick(rowPoint(0));
    EXPECT_EQ(selection(), KelSelection(beta->getOid()));
}

TEST_F(RazInteractTest, RowFromYCountsFromBelowTheTimeScaleAndThePeriodBands) {
    open();
    const int top = cache().getTimeScaleHeight();
    const int h = cache().getRowHeight();
    struct Case {
        // A y coordinate, the height of the period bands in pixels, and the row expected, where -1
        // means no row. Each row includes its top pixel and excludes the next row's: with h = 20,
        // top + 19 is row 0 and top + 20 is row 1. A point 10 px down inside 15 px of bands has no
        // row. Row 2 is expected although the view has two rows, so callers must check the upper
        // end themselves.
        int y, bands, row;
    } cases[] = {{top - 1, 0, -1}, {top, 0, 0},        {top + h - 1, 0, 0},
                 {top + h, 0, 1},  {top + 10, 15, -1}, {top + 15 + 2 * h, 15, 2},
                 {-5, 0, -1}};
    for (const Case& c : cases)
        EXPECT_EQ(CKel3View::rowFromY(c.y, cache(), c.bands), c.row) << c.y << "," << c.bands;
}

TEST_F(RazInteractTest, DoubleClickExpandsARowAndARelationRowSelectsItsLink) {
    open();
    // Alpha links a person; the link's relation is dated, so it is a row.
    addPerson(a, 7, L"Jean");
    db(a).addReference(alpha->getLid(),
                       KelReference("A", KelReference::PERSON, 7, KelReference::LINK));
    // The reference just added is the last in the list, and its relation is the object that
    // carries the date. Without a date the relation would have no row to expand to.
    KelObject* relation = db(a).getReferences(alpha->getLid()).back().getRelation();
    ASSERT_NE(relation, nullptr);
    relation->setWhen(EventTime("[1907;1909]"));
    post(KelNotification::RESET_EVV);
    paint();
    // Alpha and Beta only: the relation stays hidden under Alpha until that row is expanded.
    ASSERT_EQ(cache().getTreeRowCount(), 2) << "collapsed";

    // Drops what the setup delivered, so that the notifications seen below come from the double
    // click.
    listener.ops.clear();
    // Only the double-click event is sent, without the press that comes first with a real mouse.
    // The handler must therefore select the row itself and cannot lean on an earlier click.
    ViewTest::mouse(list()->viewport(), QEvent::MouseButtonDblClick, rowPoint(0), Qt::LeftButton,
                    Qt::LeftButton);
    // Alpha, its relation and Beta: the relation slips in as row 1 and pushes Beta to row 2.
    EXPECT_EQ(cache().getTreeRowCount(), 3) << "expanded";
    EXPECT_EQ(selection().getOid(), alpha->getOid());
    // One dispatch delivers the selection and the redraw.
    EXPECT_TRUE(listener.saw(KelNotification::SELECT));
    EXPECT_TRUE(listener.saw(KelNotification::REDRAW_EVV));

    // Row 1 is the relation: the selection is its link under Alpha.
    ViewTest::click(list()->viewport(), rowPoint(1));
    KelUIdent link;
    // The selection of a relation row consists of two identifiers, the link and the object it
    // hangs under. The link's one has to be derived from the relation here.
    relation->getLink().toUIdent(link, false);
    EXPECT_EQ(selection(), KelSelection(link, alpha->getOid()));

    // A second double click collapses it again.
    ViewTest::mouse(list()->viewport(), QEvent::MouseButtonDblClick, rowPoint(0), Qt::LeftButton,
                    Qt::LeftButton);
    EXPECT_EQ(cache().getTreeRowCount(), 2);
}

TEST_F(RazInteractTest, RightClicksSelectAndOpenTheObjectMenuWhereTheMouseIs) {
    // Holds copies, because the references passed to the hook need not outlive the call.
    struct Opened {
        KelSelection selection;
        QPoint at;
    };
    std::vector<Opened> menus;
    // The hook takes the place of a real popup, which would wait for a user and block the test. It
    // captures locals by reference and is emptied in TearDown.
    CKel3View::setObjectMenu([&](QWidget*, const KelSelection& s, const QPoint& at) {
        menus.push_back({s, at});
    });
    open();
    const QPoint bar = barOf(beta);
    ViewTest::click(graphic()->viewport(), bar, Qt::RightButton);
    // Stops the test here if no menu came, since menus[0] would otherwise be read from an empty
    // vector.
    ASSERT_EQ(menus.size(), 1u);
    EXPECT_EQ(menus[0].selection, KelSelection(beta->getOid()));
    EXPECT_EQ(selection(), KelSelection(beta->getOid()));
    // The hook gets a screen position and not one relative to the pane, because that is what a
    // popup menu needs.
    EXPECT_EQ(menus[0].at, graphic()->viewport()->mapToGlobal(bar));
    // Nothing under the mouse: no menu, the selection stays.
    ViewTest::click(graphic()->viewport(), QPoint(990, bar.y()), Qt::RightButton);
    EXPECT_EQ(menus.size(), 1u);
    EXPECT_EQ(selection(), KelSelection(beta->getOid()));

    ViewTest::click(list()->viewport(), rowPoint(0), Qt::RightButton);
    ASSERT_EQ(menus.size(), 2u);
    EXPECT_EQ(menus[1].selection, KelSelection(alpha->getOid()));
    EXPECT_EQ(menus[1].at, list()->viewport()->mapToGlobal(rowPoint(0)));
    // Below the rows and above them no menu opens.
    ViewTest::click(list()->viewport(), rowPoint(4), Qt::RightButton);
    // Two pixels from the top is inside the time scale, above row 0.
    ViewTest::click(list()->viewport(), QPoint(20, 2), Qt::RightButton);
    EXPECT_EQ(menus.size(), 2u);
}

TEST_F(RazInteractTest, WheelAndZoomCommandsFollowTheZoomSwitches) {
    open();
    // The last two numbers are the scale factor and row height expected after starting from 30 and
    // 20. One wheel notch is 120 and moves each enabled direction by 2: up gives 32 or 22, down
    // gives 28 and 18. With both switches off even two notches change nothing.
    struct Case {
        bool hzoom, vzoom;
        int delta;
        int sf, rh;
    } cases[] = {{true, false, 120, 32, 20},
                 {false, true, 120, 30, 22},
                 {true, true, -120, 28, 18},
                 {false, false, 240, 30, 20}};
    for (const Case& c : cases) {
        // Starts each case from the same values, otherwise the steps of the earlier cases would
        // add up.
        entry().setProperty("sf", QyValue(30));
        entry().setProperty("rh", QyValue(20));
        cache().setBoolProperty("hzoom", c.hzoom, false);
        cache().setBoolProperty("vzoom", c.vzoom, false);
        listener.ops.clear();
        ViewTest::wheel(graphic()->viewport(), QPoint(100, 100), c.delta);
        EXPECT_EQ(cache().getScaleFactor(), c.sf) << c.hzoom << c.vzoom << c.delta;
        EXPECT_EQ(cache().getRowHeight(), c.rh) << c.hzoom << c.vzoom << c.delta;
        // The redraw is expected in every case, also in the last one, where neither value changes.
        EXPECT_TRUE(listener.saw(KelNotification::REDRAW_EVV));
    }
    // The wheel over the list pane zooms nothing.
    cache().setBoolProperty("hzoom", true, false);
    // With horizontal zoom switched on, an unchanged 30 shows that it is the pane that ignores the
    // wheel and not the switch.
    entry().setProperty("sf", QyValue(30));
    ViewTest::wheel(list()->viewport(), QPoint(10, 100), 120);
    EXPECT_EQ(cache().getScaleFactor(), 30);
    // Zoom in on either pane is the graphic pane's; zoom out goes back.
    EXPECT_TRUE(list()->OnCommand(KelCmd::ZOOM_IN));
    // Both panes work on the one shared scale factor, so the steps continue across them: 30 to 32
    // from the list, 34 from the graphic pane, and back to 32.
    EXPECT_EQ(cache().getScaleFactor(), 32);
    EXPECT_TRUE(graphic()->OnCommand(KelCmd::ZOOM_IN));
    EXPECT_EQ(cache().getScaleFactor(), 34);
    EXPECT_TRUE(graphic()->OnCommand(KelCmd::ZOOM_OUT));
    EXPECT_EQ(cache().getScaleFactor(), 32);
    // The tool-bar switches invert the view's own settings and their buttons.
    QAction* vzoom = frame->getToolBar()->findChild<QAction*>(QString::number(KelCmd::VZOOM));
    // Tool-bar actions carry the command number as their object name, which is how findChild finds
    // them. A null here means that the button is not in the bar.
    ASSERT_NE(vzoom, nullptr);
    const bool before = cache().getBoolProperty("vzoom", false);
    // The command and the button must end in the same setting. The command flips it once and the
    // trigger below flips it back, and after each the stored value and the check mark have to
    // agree.
    EXPECT_TRUE(list()->OnCommand(KelCmd::VZOOM));
    EXPECT_NE(cache().getBoolProperty("vzoom", false), before);
    EXPECT_EQ(vzoom->isChecked(), !before);
    vzoom->trigger();
    EXPECT_EQ(cache().getBoolProperty("vzoom", false), before);
    EXPECT_EQ(vzoom->isChecked(), before);
    EXPECT_TRUE(graphic()->OnCommand(KelCmd::HZOOM));
    // The setting was put to true further up, so one inversion makes it false.
    EXPECT_FALSE(cache().getBoolProperty("hzoom", false));
}

// A view without a stored zoom setting zooms horizontally at once; a stored
// setting keeps its value.
TEST_F(RazInteractTest, NewViewZoomsAtOnceAndStoredSwitchesKeepTheirValue) {
    open();
    // Precondition of the whole test: nothing is stored, so the zoom below runs on the default and
    // not on a saved value.
    ASSERT_TRUE(entry().getProperty("hzoom").isEmpty());
    entry().setProperty("sf", QyValue(30));
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(graphic()->OnCommand(KelCmd::ZOOM_IN));
    // Three steps of 2 from 30. One wheel notch down then gives 34.
    EXPECT_EQ(cache().getScaleFactor(), 36);
    ViewTest::wheel(graphic()->viewport(), QPoint(100, 100), -120);
    EXPECT_EQ(cache().getScaleFactor(), 34);
    // Brings the check mark in line with the setting before it is read, since no switch command
    // has run yet to do so.
    frame->updateZoomButtons();
    QAction* hzoom = frame->getToolBar()->findChild<QAction*>(QString::number(KelCmd::HZOOM));
    ASSERT_NE(hzoom, nullptr);
    EXPECT_TRUE(hzoom->isChecked());
    // The first click on the switch turns it off.
    EXPECT_TRUE(graphic()->OnCommand(KelCmd::HZOOM));
    EXPECT_FALSE(cache().getBoolProperty("hzoom", false, true));
    // The command is still accepted while horizontal zoom is off, but the scale stays at 34. The
    // return value says that the pane handled the command, not that something changed.
    EXPECT_TRUE(graphic()->OnCommand(KelCmd::ZOOM_IN));
    EXPECT_EQ(cache().getScaleFactor(), 34);
    frame->updateZoomButtons();
    EXPECT_FALSE(hzoom->isChecked());
}

TEST_F(RazInteractTest, StatusBarShowsTheDateUnderTheCursorOnlyOverTheGraphicPane) {
    open();
    // 12 px a year from the first date, 2 px margin: x = 2 + 12 * 5 + 6 is
    // the middle of the sixth year.
    model()->setCurrentDatabase(a);
    KelTime first;
    // The year is worked out from the cache's own first date, because that need not be the exact
    // 1900 passed in SetUp.
    cache().getFirstDate(first);
    const QString year = QString::number(first.getComponent(KelTimeUnit::YEAR) + 5);
    // x is 68 here: (68 - 2) / 12 = 5.5 years after the first date, so half of the sixth year has
    // passed and the month is July.
    ViewTest::move(graphic()->viewport(), QPoint(2 + 12 * 5 + 6, 100));
    const QString mid = graphic()->getStatusText();
    EXPECT_TRUE(mid.contains(year) && mid.contains("July")) << mid.toStdString();
    // x is 63 here: 61 / 12 is a little over 5.08 years, about 30 days into the same year and so
    // still January.
    ViewTest::move(graphic()->viewport(), QPoint(2 + 12 * 5 + 1, 100));
    const QString early = graphic()->getStatusText();
    EXPECT_TRUE(early.contains(year) && early.contains("January")) << early.toStdString();
    // The list pane has no time axis, so no x in it stands for a date.
    ViewTest::move(list()->viewport(), QPoint(20, 100));
    EXPECT_EQ(list()->getStatusText(), "None");
    // Without a current database the graphic pane shows no date either, although the cursor is
    // over its time axis.
    model()->setCurrentDatabase(0);
    ViewTest::move(graphic()->viewport(), QPoint(100, 100));
    EXPECT_EQ(graphic()->getStatusText(), "None");
}

TEST_F(RazInteractTest, ToolTipNamesTheObjectUnderTheCursor) {
    open();
    const QPoint bar = barOf(alpha);
    CKel3View::ToolInfo info;
    // The hit test returns the object's id, which is 1 for Alpha and for Beta alike. It is the
    // text of the tip that proves which object was found.
    EXPECT_EQ(graphic()->OnToolHitTest(bar, &info), static_cast<int>(alpha->getOid().getId()));
    EXPECT_TRUE(info.text.contains("Alpha war")) << info.text.toStdString();
    // A QString can carry a null character inside its length, and it would travel into the tip
    // unseen. This makes sure that none was copied along.
    EXPECT_FALSE(info.text.contains(QChar(0)));
    EXPECT_TRUE(info.rect.contains(bar)) << info.rect.x() << "," << info.rect.y();
    EXPECT_EQ(info.flags, 0xC0000002u);
    CKel3View::ToolInfo other;
    graphic()->OnToolHitTest(barOf(beta), &other);
    EXPECT_TRUE(other.text.contains("Beta reign"));
    // A null info is allowed: the caller can ask just for the id. -1 stands for no object.
    EXPECT_EQ(graphic()->OnToolHitTest(QPoint(990, bar.y()), nullptr), -1);
    // This row does show Alpha, yet the list pane gives no tips.
    EXPECT_EQ(list()->OnToolHitTest(rowPoint(0), nullptr), -1);
}

TEST_F(RazInteractTest, ViewCommandsSortForwardAndEndWithDatabasesOpen) {
    open();
    // Pairs each command with the sort criterion that the database group must hold afterwards.
    const std::pair<int, int> sorts[] = {{KelCmd::SORT_BY_NAME, 2},
                                         {KelCmd::SORT_BY_DATE, 5},
                                         {KelCmd::SORT_BY_DURATION, 6},
                                         {KelCmd::SORT_BY_DATABASE_ORDER, 7},
                                         {KelCmd::SORT_BY_DATABASE_AND_NAME, 8},
                                         {KelCmd::SORT_BY_DATABASE_AND_DATE, 9},
                                         {KelCmd::SORT_BY_DATABASE_AND_DURATION, 10}};
    // The menu's items, as the main frame makes them.
    for (const auto& [id, code] : sorts)
        app->commands().add(id, QString::number(code));
    for (const auto& [id, code] : sorts) {
        EXPECT_TRUE(graphic()->OnCommand(id));
        EXPECT_EQ(group().getSortCriterion(), code) << id;
        // The seven commands behave as one radio group: after each, exactly its own action is
        // checked. The inner loop looks at all seven, so a mark left on the previous one is found
        // as well.
        for (const auto& [other, unused] : sorts)
            EXPECT_EQ(app->commands().action(other)->isChecked(), other == id) << id << other;
    }
    // Sorting by database order puts B's event after A's.
    graphic()->OnCommand(KelCmd::SORT_BY_DATABASE_ORDER);
    // The rows are rebuilt and painted under the new order before the click, because the click is
    // resolved against the rows the cache holds.
    post(KelNotification::RESET_EVV);
    paint();
    ViewTest::click(list()->viewport(), rowPoint(0));
    EXPECT_EQ(selection().getOid(), alpha->getOid());

    // Database > Select leaves both databases open and in the group.
    QTimer::singleShot(0, [] {
        // Runs inside the dialog's own event loop. It had to be queued before the command, which
        // does not return until the dialog is closed.
        if (QWidget* dialog = QApplication::activeModalWidget()) dialog->close();
    });
    EXPECT_TRUE(graphic()->OnCommand(KelCmd::DATABASE_SELECT));
    EXPECT_EQ(group().getDatabaseCount(), 2u);
    // The popup's own ids are taken without action; unknown ones are not.
    EXPECT_TRUE(graphic()->OnCommand(KelCmd::FIRST_DYNAMIC_COMMAND));
    EXPECT_TRUE(graphic()->OnCommand(KelCmd::LAST_DYNAMIC_COMMAND));
    // Opening the properties is not the pane's business: false tells the caller that the command
    // is still unhandled.
    EXPECT_FALSE(graphic()->OnCommand(KelCmd::TIMELINE_PROPERTIES));
    EXPECT_FALSE(graphic()->OnCommand(1));
}

TEST_F(RazInteractTest, ImageExportWritesTheShownViewInEveryFormat) {
    TempDir dir;
    RecordingMessenger messenger;
    open();
    cache().setWindowSize(321, 123);  // the size stored, not the window's
    struct Format {
        int code;
        const char* name;
        const char* reader;  // empty: checked by its header
    } formats[] = {{0, "v.bmp", "bmp"}, {1, "v.gif", "gif"},  {2, "v.jpg", "jpeg"},
                   {3, "v.png", "png"}, {4, "v.tif", "tiff"}, {5, "v.wmf", ""},
                   {6, "v.emf", ""}};
    int saved = 0;
    // The hook replaces the question for a file name. It paints the scene once and writes the
    // seven files from that one picture, so differences between them come from the format alone.
    CKel3View::setPictureSaver([&](GScene& scene) {
        scene.paint();
        for (const Format& f : formats)
            scene.saveImage(dir.file(f.name).c_str(), f.code);
        ++saved;
    });
    graphic()->OnCommand(KelCmd::FILE_SAVE_VIEW_IMAGE);
    // Counts the hook's calls. If it never ran, the file checks below would fail without showing
    // why.
    ASSERT_EQ(saved, 1);
    // The streamed front() is evaluated only when the check fails, and then the list has an entry.
    EXPECT_TRUE(messenger.errors.empty()) << messenger.errors.front();
    QImage png;
    for (const Format& f : formats) {
        const std::string path = dir.file(f.name);
        ASSERT_TRUE(std::filesystem::exists(path)) << f.name;
        if (*f.reader) {
            QImageReader reader(QString::fromStdString(path));
            // The reader's format is empty when it cannot read the file, so this compares what was
            // really written and not only the extension.
            EXPECT_EQ(reader.format(), QByteArray(f.reader)) << f.name;
            const QImage back = reader.read();
            EXPECT_EQ(back.size(), QSize(321, 123)) << f.name;
            // Kept for the colour check after the loop, since PNG is lossless and adds no shades
            // of its own.
            if (f.code == 3) png = back;
            continue;
        }
        const std::string file = readFile(path);
        // 321 * 123 * 3 = 118449 bytes is the size of the picture at three bytes a pixel, so the
        // file must hold more than a header. It also makes the fixed offsets read below lie inside
        // the string.
        ASSERT_GT(file.size(), 321u * 123u * 3u) << f.name;
        if (f.code == 5) {
            EXPECT_EQ(u32(file, 0), 0x9AC6CDD7u);
            // The 16-bit words at 10 and 12 hold the width and the height, so the stored size must
            // have reached the header.
            EXPECT_EQ(u16(file, 10), 321u);
            EXPECT_EQ(u16(file, 12), 123u);
        } else {
            EXPECT_EQ(u32(file, 0), 1u);
            EXPECT_EQ(u32(file, 40), 0x464D4520u);
            // The header repeats the length of the file. The field is right only if it counts
            // everything written, including what follows the header.
            EXPECT_EQ(u32(file, 48), file.size());
        }
    }
    // The picture holds the time scale and A's bar, not a blank.
    ASSERT_FALSE(png.isNull());
    // Every second pixel in both directions is enough here. A blank picture gives one colour and a
    // plain frame two, so more than two means that something was drawn.
    std::set<QRgb> colours;
    for (int y = 0; y < png.height(); y += 2)
        for (int x = 0; x < png.width(); x += 2)
            colours.insert(png.pixel(x, y));
    EXPECT_GT(colours.size(), 2u);
}

TEST_F(RazInteractTest, ImageExportAsksForTheFileAndSavesByItsExtension) {
    TempDir dir;
    ScriptedServices services;
    RecordingMessenger messenger;
    open();
    // Every format the dialog lets through, "All Files" included.
    struct Case {
        const char* name;
        const char* format;
    } cases[] = {{"view.png", "png"}, {"view.JPEG", "jpeg"}, {"view.gif", "gif"},
                 {"view.bmp", "bmp"}, {"view.tif", "tiff"},  {"view.TIFF", "tiff"}};
    // The scripted dialog hands these out in order, one for each export. The mixed-case names show
    // that the extension is compared without regard to case.
    for (const Case& c : cases)
        services.fileAnswers.push_back(QString::fromStdString(dir.file(c.name)));
    const std::size_t count = std::size(cases);
    // Seven calls for six answers. The dialog finds none left on the last call and behaves as if
    // cancelled, which must still count as a dialog but write nothing and report no error.
    for (std::size_t i = 0; i <= count; ++i)  // the last one is cancelled
        graphic()->OnCommand(KelCmd::FILE_SAVE_VIEW_IMAGE);
    ASSERT_EQ(services.files.size(), count + 1);
    EXPECT_TRUE(services.files[0].save);
    for (const Case& c : cases) {
        QImageReader reader(QString::fromStdString(dir.file(c.name)));
        EXPECT_EQ(reader.format(), QByteArray(c.format)) << c.name;
        // Here the size is the one the window itself stored in the cache, as this test sets none.
        EXPECT_EQ(reader.read().size(), QSize(cache().getWindowWidth(), cache().getWindowHeight()))
            << c.name;
    }
    EXPECT_TRUE(messenger.errors.empty());

    // A name of no picture format writes nothing and says so.
    const std::string text = dir.file("view.txt");
    // Assigning replaces the list, so exactly one answer is waiting for the next export.
    services.fileAnswers = {QString::fromStdString(text)};
    graphic()->OnCommand(KelCmd::FILE_SAVE_VIEW_IMAGE);
    EXPECT_FALSE(std::filesystem::exists(text));
    ASSERT_EQ(messenger.errors.size(), 1u);
    EXPECT_NE(messenger.errors[0].find("view.txt"), std::string::npos);
}

TEST_F(RazInteractTest, SimileExportWritesTheShownViewAndOpensItOnYes) {
    TempDir dir;
    ScriptedServices services;
    // The argument makes the messenger answer yes to questions, and so the export goes on to open
    // the page.
    RecordingMessenger messenger(true);
    RecordingNavigation navigation;
    // Both navigation slots get the same recorder, so the test does not care here which of them is
    // used. The former ones are returned and are put back at the end, because the recorder dies
    // with this test.
    AbstractKelHtmlNavigation* old1 = model()->setNavigation(1, &navigation);
    AbstractKelHtmlNavigation* old2 = model()->setNavigation(2, &navigation);
    open();
    const std::string page = dir.file("project.htm");
    services.fileAnswers = {QString::fromStdString(page)};
    graphic()->OnCommand(KelCmd::SIMILE_EXPORT);
    ASSERT_EQ(services.files.size(), 1u);
    EXPECT_EQ(services.files[0].defaultExt, "htm");
    EXPECT_EQ(services.files[0].filter, "HTML Files (HTML;HTM)|*.htm;*.html|All Files (*.*)|*.*||");
    ASSERT_TRUE(std::filesystem::exists(page));
    // The page and its data are two files with the same base name: project.htm brings project.xml
    // beside it. The titles are looked for in the data file, not in the page.
    const std::string data = readFile(dir.file("project.xml"));
    EXPECT_NE(data.find("title=\"Alpha war\""), std::string::npos) << data;
    EXPECT_NE(data.find("title=\"Beta reign\""), std::string::npos);
    EXPECT_NE(data.find("start="), std::string::npos);
    ASSERT_EQ(messenger.questions.size(), 1u);
    EXPECT_EQ(messenger.questions[0], "Do you want to open URL in default browser?");
    ASSERT_EQ(navigation.urls.size(), 1u);
    // rfind with position 0 can match only at the start, so this asks whether the address begins
    // with "file:".
    EXPECT_EQ(navigation.urls[0].rfind("file:", 0), 0u) << navigation.urls[0];
    EXPECT_NE(navigation.urls[0].find("project.htm"), std::string::npos);

    // Cancelled: nothing written, nothing asked.
    std::filesystem::remove(page);
    // The single answer was used up by the first export, so this dialog counts as cancelled.
    graphic()->OnSimileExport();
    EXPECT_FALSE(std::filesystem::exists(page));
    EXPECT_EQ(messenger.questions.size(), 1u);
    // A folder that does not exist: the error, no question, no browser.
    services.fileAnswers = {QString::fromStdString(dir.file("missing/project.htm"))};
    graphic()->OnSimileExport();
    // Guards the call of back(), which needs a non-empty list.
    ASSERT_FALSE(messenger.errors.empty());
    EXPECT_EQ(messenger.errors.back(), "Cannot generate data for SIMILE web service");
    EXPECT_EQ(messenger.questions.size(), 1u);
    EXPECT_EQ(navigation.urls.size(), 1u);
    model()->setNavigation(1, old1);
    model()->setNavigation(2, old2);
}

// The names in a folder, to see that a failed export left nothing behind.
std::set<std::string> entries(const std::filesystem::path& folder) {
    // Names are relative to the folder and sorted by the set, so two snapshots compare equal
    // whatever order the file system lists them in. Subfolders and their contents are included,
    // but file contents are not compared.
    std::set<std::string> names;
    for (const auto& e : std::filesystem::recursive_directory_iterator(folder))
        names.insert(std::filesystem::relative(e.path(), folder).string());
    return names;
}

TEST_F(RazInteractTest, DatabaseSelectShowsTheSelectDatabaseDialogAndChangesNothing) {
    open();
    // Selects Beta first. With an empty selection the later check that nothing changed would prove
    // little.
    ViewTest::click(list()->viewport(), rowPoint(1));
    const KelSelection before = selection();
    for (const char* button : {"1", "2"}) {  // OK, Cancel
        SCOPED_TRACE(button);
        listener.ops.clear();
        bool seen = false;
        QString title;
        // -1 is kept if the combo box is not found, which sets a missing box apart from one that
        // is present and empty.
        int items = -1;
        QTimer::singleShot(0, [&] {
            auto* dialog = dynamic_cast<KelSelectDatabaseDlg*>(QApplication::activeModalWidget());
            // Leaves seen false if another window or none is active, and the check after the
            // command reports it.
            if (!dialog) return;
            seen = true;
            title = dialog->windowTitle();
            if (auto* box =
                    dialog->findChild<QComboBox*>(QString::number(KelSelectDatabaseDlg::DATABASE)))
                items = box->count();
            // Buttons are found by their object names. If one is missing the dialog is rejected
            // instead, since a dialog left open would keep the command from returning and hang the
            // test.
            if (auto* b = dialog->findChild<QPushButton*>(button))
                b->click();
            else
                dialog->reject();
        });
        // Blocks while the dialog is open. The queued lambda writes to title, items and seen
        // during that time, which is why it may hold references to them.
        EXPECT_TRUE(list()->OnCommand(KelCmd::DATABASE_SELECT));
        EXPECT_TRUE(seen);
        EXPECT_EQ(title, "Select Database");
        // The box is empty although two databases are open: open ones are not offered for
        // selection.
        EXPECT_EQ(items, 0);
        EXPECT_EQ(group().getDatabaseCount(), 2u);
        EXPECT_EQ(selection(), before);
        // Neither button may notify anyone, so not even a redraw is expected.
        EXPECT_TRUE(listener.ops.empty());
    }
}

TEST_F(RazInteractTest, SimileButtonIsOfferedWhileTheViewHasRowsAndItsClickExports) {
    TempDir dir;
    ScriptedServices services;
    RecordingMessenger messenger;  // no browser
    // Looks the action up anew on every call, because the test replaces the frame and the first
    // tool bar goes with it.
    const auto simile = [this] {
        return frame->getToolBar()->findChild<QAction*>(QString::number(KelCmd::SIMILE_EXPORT));
    };
    // Two databases without events: nothing to export.
    frame = std::make_unique<CChildFrame>(*app, 0);
    frame->initialUpdate();
    post(KelNotification::RESET_EVV);
    ASSERT_NE(simile(), nullptr);
    EXPECT_FALSE(simile()->isEnabled());
    // The first window is destroyed before open() adds events and builds its own.
    frame.reset();

    open();
    ASSERT_TRUE(simile()->isEnabled());
    // The real button is clicked and not the action triggered, so the way from the tool bar to the
    // export is covered too.
    auto* button = qobject_cast<QToolButton*>(frame->getToolBar()->widgetForAction(simile()));
    ASSERT_NE(button, nullptr);
    const std::string page = dir.file("clicked.htm");
    services.fileAnswers = {QString::fromStdString(page)};
    button->click();
    ASSERT_EQ(services.files.size(), 1u);
    EXPECT_EQ(services.files[0].defaultExt, "htm");
    EXPECT_TRUE(std::filesystem::exists(page));
    EXPECT_NE(readFile(dir.file("clicked.xml")).find("Alpha war"), std::string::npos);
    EXPECT_TRUE(messenger.errors.empty());

    // A closed, B unloaded: the rows are gone, so is the button.
    ASSERT_TRUE(model()->closeDatabase(a, true, false));
    // The close only queues its notifications. The window learns of the lost rows, and updates the
    // button, when they are dispatched.
    model()->getNotifier()->dispatch(nullptr);
    EXPECT_TRUE(simile()->isEnabled()) << "B's row is left";
    ASSERT_TRUE(model()->closeDatabase(b, true, true));
    model()->getNotifier()->dispatch(nullptr);
    EXPECT_FALSE(simile()->isEnabled());
    // Qt ignores click() on a disabled button, so no second file dialog appears and the count
    // stays at 1.
    button->click();
    EXPECT_EQ(services.files.size(), 1u);
}

TEST_F(RazInteractTest, SimileExportThatFailsReportsAndLeavesNoFileBehind) {
    TempDir dir;
    ScriptedServices services;
    RecordingMessenger messenger(true);
    open();
    std::filesystem::create_directories(dir.file("site"));
    dir.write("plain.txt", "x");
    // Taken after the folder and the text file are made, so both belong to the state that each
    // failed export must leave.
    const std::set<std::string> before = entries(dir.path());
    // Each page fails at another step. The first is the hard one: its data file can be written
    // before the page fails, so the export must remove it again.
    const char* const pages[] = {
        "site",             // the page is a folder: its data file was written first
        "plain.txt/p.htm",  // the folder is a file
        "missing/p.htm",    // the folder does not exist
    };
    for (const char* name : pages) {
        SCOPED_TRACE(name);
        messenger.errors.clear();
        messenger.questions.clear();
        services.fileAnswers = {QString::fromStdString(dir.file(name))};
        graphic()->OnSimileExport();
        ASSERT_FALSE(messenger.errors.empty());
        EXPECT_EQ(messenger.errors.back(), "Cannot generate data for SIMILE web service");
        EXPECT_TRUE(messenger.questions.empty());
        // An equal set shows that no new name appeared and that none of the prepared ones was
        // removed.
        EXPECT_EQ(entries(dir.path()), before);
        // The set compares names only, so the content of the file that stood in the way is checked
        // separately.
        EXPECT_EQ(readFile(dir.file("plain.txt")), "x");
    }
}

TEST_F(RazInteractTest, ImageExportWithoutAUsableSizeReportsAndWritesNothing) {
    TempDir dir;
    ScriptedServices services;
    RecordingMessenger messenger;
    open();
    // A size with a zero or negative side gets as far as the file dialog and is refused
    // afterwards. One that is too large is refused before the user is asked. 40000 x 10 has only
    // 400000 pixels, so the limit applies to each side and not just to the area.
    struct Case {
        int width, height;
        bool asks;  // the file dialog comes first
        const char* error;
    } cases[] = {{-1, -1, true, "the view has no picture to save"},
                 {0, 0, true, "the view has no picture to save"},
                 {500, 0, true, "the view has no picture to save"},
                 {100000, 100000, false, "100000 x 100000 pixels is too large"},
                 {40000, 10, false, "40000 x 10 pixels is too large"}};
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
        services.files.clear();
        messenger.errors.clear();
        // Each case gets a file name of its own, v0.png, v1.png and so on, so a file written by
        // one case cannot be mistaken for another's.
        const std::string path = dir.file("v" + std::to_string(n++) + ".png");
        services.fileAnswers = {QString::fromStdString(path)};
        cache().setWindowSize(c.width, c.height);
        graphic()->OnCommand(KelCmd::FILE_SAVE_VIEW_IMAGE);
        EXPECT_EQ(services.files.size(), c.asks ? 1u : 0u);
        // Exactly one error, so a failure is not reported twice on its way up.
        ASSERT_EQ(messenger.errors.size(), 1u);
        EXPECT_NE(messenger.errors[0].find(c.error), std::string::npos) << messenger.errors[0];
        EXPECT_FALSE(std::filesystem::exists(path));
    }
    // A picture named like a folder that exists: reported, the folder stays.
    cache().setWindowSize(200, 100);
    std::filesystem::create_directories(dir.file("pic.png"));
    services.fileAnswers = {QString::fromStdString(dir.file("pic.png"))};
    messenger.errors.clear();
    graphic()->OnCommand(KelCmd::FILE_SAVE_VIEW_IMAGE);
    EXPECT_EQ(messenger.errors.size(), 1u);
    EXPECT_TRUE(std::filesystem::is_directory(dir.file("pic.png")));
    // A leftover inside the folder would mean that the export had written a partial file there.
    EXPECT_TRUE(std::filesystem::is_empty(dir.file("pic.png")));
}

// Points far outside the rows, a pane of no size, a view without rows and a
// view whose database went before the panes painted again: the selection is
// cleared, no menu opens and nothing breaks.
TEST_F(RazInteractTest, ClicksFarOutsideEmptyOrClosedViewsClearTheSelection) {
    std::vector<KelSelection> menus;
    CKel3View::setObjectMenu(
        [&](QWidget*, const KelSelection& s, const QPoint&) { menus.push_back(s); });
    open();
    const QPoint bar = barOf(alpha);
    // Kept: the objects go with their databases.
    const KelSelection alphaOnly(alpha->getOid()), betaOnly(beta->getOid());
    // Selects Beta before each point and expects the click to remove it without putting Alpha in
    // its place. Then it sends the other mouse events to the same point, which must open no menu
    // and find no tip. The menus are checked by the caller after each round.
    const auto tryEverything = [&](const char* what, const std::vector<QPoint>& points,
                                   bool listToo = true) {
        for (CKel3View* pane : {list(), graphic()}) {
            if (pane == list() && !listToo) continue;
            for (const QPoint& p : points) {
                SCOPED_TRACE(std::string(what) + (pane == list() ? " list " : " graphic ") +
                             std::to_string(p.x()) + "," + std::to_string(p.y()));
                model()->setSelection(betaOnly);
                ViewTest::click(pane->viewport(), p);
                EXPECT_NE(selection(), alphaOnly);
                EXPECT_NE(selection(), betaOnly);
                ViewTest::click(pane->viewport(), p, Qt::RightButton);
                ViewTest::mouse(pane->viewport(), QEvent::MouseButtonDblClick, p, Qt::LeftButton,
                                Qt::LeftButton);
                ViewTest::move(pane->viewport(), p);
                ViewTest::wheel(pane->viewport(), p, 120);
                EXPECT_EQ(pane->OnToolHitTest(p, nullptr), -1);
            }
        }
    };
    // One point lies outside on both sides, one in the row column but far below, one beyond both
    // ends, and one to the right but above the top, so each coordinate is out of range alone and
    // together.
    const std::vector<QPoint> far = {{-500, -500}, {20, 100000}, {100000, 100000}, {100000, -3}};
    tryEverything("far", far);
    EXPECT_TRUE(menus.empty());
    // The double clicks above would have expanded a row if a far point had been clamped to one.
    EXPECT_EQ(cache().getTreeRowCount(), 2) << "nothing expanded";

    // A closed, before any paint: its bar in the last scene has no object.
    ASSERT_TRUE(model()->closeDatabase(a, true, false));
    model()->getNotifier()->dispatch(nullptr);
    // The graphic pane still holds the scene painted while A was open, so the old bar is hit but
    // leads to no object. The list is left out because Beta has moved up to row 0 there, as the
    // next click shows, and a click on it would rightly select it.
    tryEverything("closed", {bar}, false);
    EXPECT_TRUE(menus.empty());
    ViewTest::click(list()->viewport(), rowPoint(0));
    EXPECT_EQ(selection(), betaOnly);

    // B unloaded: no rows at all.
    ASSERT_TRUE(model()->closeDatabase(b, true, true));
    model()->getNotifier()->dispatch(nullptr);
    // Replaces the old scene, so that the points below are tried against a view painted without
    // rows.
    paint();
    tryEverything("no rows", {rowPoint(0), bar, QPoint(100, 100)});
    EXPECT_TRUE(menus.empty());

    // A graphic pane of no size.
    graphic()->viewport()->resize(0, 0);
    // The size handler is called directly as well, so the pane is told of the zero size without
    // waiting for Qt to deliver the event.
    graphic()->OnSize(0, 0);
    // A painter needs a real device, and an image of 0 x 0 would be none. One pixel is enough to
    // call OnDraw on a pane without size.
    QImage image(1, 1, QImage::Format_RGB32);
    {
        QPainter painter(&image);
        graphic()->OnDraw(&painter);
    }
    tryEverything("no size", {QPoint(0, 0), QPoint(5, 5)});
    EXPECT_TRUE(menus.empty());
}

// The timeline window inside the main window: the right click opens the
// database tree's menu for the object, and its commands act on it.
class RazPopupTest : public FrameTest {};

TEST_F(RazPopupTest, RightClickOnABarRunsTheObjectMenuOfTheTree) {
    buildModel();
    // Without a date the event would have no bar to click on.
    e1->setWhen(EventTime("[1905;1915]"));
    makeFrame();
    KelWorkspace& ws = KelGuiContext::instance()->getWorkspace();
    ws.addView("evv", 0);
    ws.getViews()["evv"][0].setProperty("sf", QyValue(12));
    KelOVCache& cache = KelOVCacheRepository::instance()->create(KelViewKey("evv", 0));
    cache.setTimeUnit(KelTimeUnit::YEAR);
    cache.updateFirstDate(KelTime(1900, KelTimeModifier::NONE));
    // Created with plain new because the MDI area's subwindow takes ownership of the widget added
    // to it. Deleting it here as well would free it twice.
    auto* timeline = new CChildFrame(*app, 0);
    frame->getMdiArea()->addSubWindow(timeline);
    timeline->resize(800, 400);
    timeline->initialUpdate();
    timeline->show();
    QApplication::processEvents();
    // The same steps as in open(): the rows are rebuilt first, then the render below creates the
    // scene that the hit test needs.
    model()->getNotifier()->postAndDispatch(
        KelNotification(KelNotification::RESET_EVV, KelUIdent()), nullptr);
    CKel3View* pane = timeline->getGraphicPane();
    QImage image(pane->viewport()->size(), QImage::Format_RGB32);
    pane->viewport()->render(&image);
    ASSERT_NE(pane->getScene(), nullptr);
    // (-1, -1) means not found. Both loops test x, so the search ends at the first hit and the
    // check after it catches a scan without one.
    QPoint onBar(-1, -1);
    for (int y = 0; y < image.height() && onBar.x() < 0; y += 4)
        for (int x = 0; x < image.width() && onBar.x() < 0; x += 4) {
            GHitCollector hit;
            if (pane->getScene()->hitTest(GPoint(x, y), GHIT_SELECT, hit) && hit.object == e1)
                onBar = QPoint(x, y);
        }
    ASSERT_GE(onBar.x(), 0);

    QStringList texts;
    QPoint shownAt;
    // Takes the place of running the popup. It records the texts and the position, and the action
    // it returns counts as the one the user picked, here the one whose object name is the number
    // of EVENT_PROPERTIES.
    bar()->menuRunner = [&](QMenu& menu, const QPoint& at) -> QAction* {
        shownAt = at;
        QAction* properties = nullptr;
        for (QAction* action : menu.actions()) {
            texts << action->text();
            if (action->objectName() == QString::number(KelCmd::EVENT_PROPERTIES))
                properties = action;
        }
        return properties;
    };
    // Must come before the click: menu, command and editor all run within it, so the answer has to
    // be waiting already.
    answerEditor("Sacre");
    ViewTest::click(pane->viewport(), onBar, Qt::RightButton);
    EXPECT_TRUE(texts.contains("&Properties...")) << texts.join(",").toStdString();
    EXPECT_EQ(shownAt, pane->viewport()->mapToGlobal(onBar));
    EXPECT_EQ(model()->getSelectedObject(), e1->getOid());
    // The new name is the proof that the command chosen in the menu acted on the object under the
    // mouse.
    EXPECT_EQ(e1->getName(en), L"Sacre");
}

// A started application: the menu's view commands go to the active
// timeline window's pane.
class RazStartedTest : public StartedAppTest {};

TEST_F(RazStartedTest, MenuViewCommandsGoToTheActiveTimelinePane) {
    CMainFrame* main = app->getMainFrame();
    ASSERT_NE(main, nullptr);
    QAction* select = app->commands().action(KelCmd::DATABASE_SELECT);
    QAction* byDate = app->commands().action(KelCmd::SORT_BY_DATE);
    ASSERT_NE(select, nullptr);
    ASSERT_NE(byDate, nullptr);
    EXPECT_EQ(select->text(), "&Select...");
    // Hides the windows the application started with, to reach a state without an active timeline.
    for (QMdiSubWindow* window : main->getMdiArea()->subWindowList())
        window->hide();
    app->commands().updateAll();
    // Hiding need not leave every start without an active timeline, so the disabled state is
    // checked only when there is none.
    if (!app->getActiveTimelineFrame()) {
        EXPECT_FALSE(select->isEnabled()) << "no timeline window";
    }

    app->OnNewTimelineView();
    // Makes the main window active explicitly and lets Qt deliver the change, since the commands
    // go to the active timeline window and no user is there to click on it.
    QApplication::setActiveWindow(main);
    QApplication::processEvents();
    CChildFrame* timeline = app->getActiveTimelineFrame();
    ASSERT_NE(timeline, nullptr);
    // The enabled states are recomputed on request, so this has to follow the change of window
    // before they are read.
    app->commands().updateAll();
    EXPECT_TRUE(select->isEnabled());
    bool seen = false;
    QTimer::singleShot(0, [&] {
        auto* dialog = dynamic_cast<KelSelectDatabaseDlg*>(QApplication::activeModalWidget());
        if (!dialog) return;
        seen = true;
        dialog->reject();
    });
    // A disabled action would ignore the trigger. The dialog would then never appear and seen
    // would stay false.
    select->trigger();
    EXPECT_TRUE(seen);
    byDate->trigger();
    // 5 is the criterion that SORT_BY_DATE sets when it is sent to the pane directly, so the way
    // through the menu ends in the same place.
    EXPECT_EQ(KelApplication::instance(0)->getDatabases().getSortCriterion(), 5);
    EXPECT_TRUE(byDate->isChecked());
}

// The project page is all script: OK to the question opens it in the
// desktop's browser, never in the HTML view, whatever "ext-browser" says.
TEST_F(RazInteractTest, SimileProjectOpensInTheDesktopsBrowserAlone) {
    TempDir dir;
    ScriptedServices services;
    RecordingMessenger messenger(true);
    // Two recorders, one for each slot, so that the test can tell which way the page was opened.
    RecordingNavigation desktop, internal;
    AbstractKelHtmlNavigation* old1 = model()->setNavigation(1, &desktop);
    AbstractKelHtmlNavigation* old2 = model()->setNavigation(2, &internal);
    open();
    KelWorkspaceView& main =
        KelGuiContext::instance()->getWorkspace().getViews()[KelViewType::MAIN][0];
    // Saved because the setting belongs to the shared main view. It is put back after the loop.
    const QyValue before = main.getProperty("ext-browser");
    for (const bool external : {false, true}) {
        SCOPED_TRACE(external ? "ext-browser true" : "ext-browser false");
        main.setProperty("ext-browser", QyValue(external));
        // Only the desktop's record is cleared between the rounds. The internal one must stay
        // empty over both.
        desktop.urls.clear();
        // A "#" or "?" in the name is no fragment or query to the browser.
        const std::string page = dir.file(external ? "b?.htm" : "a #1.htm");
        services.fileAnswers = {QString::fromStdString(page)};
        graphic()->OnSimileExport();
        ASSERT_EQ(desktop.urls.size(), 1u);
        // "a #1.htm" has to arrive as "a%20%231.htm": the space becomes %20 and the "#" %23. An
        // unescaped "#" would cut the path off at "a ", and a "?" would do the same in the second
        // round.
        EXPECT_NE(desktop.urls[0].find(external ? "/b%3F.htm" : "/a%20%231.htm"), std::string::npos)
            << desktop.urls[0];
        // Turning the address back into a path must give the very name that was chosen, so the
        // escaping loses nothing.
        EXPECT_EQ(fromFileUrl(desktop.urls[0], '/'), page);
        EXPECT_TRUE(internal.urls.empty()) << internal.urls[0];
    }
    main.setProperty("ext-browser", before);
    EXPECT_TRUE(messenger.errors.empty());
    model()->setNavigation(1, old1);
    model()->setNavigation(2, old2);
}
