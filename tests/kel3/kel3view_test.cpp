// The timeline window offscreen: a child frame over the event cache of view
// ("evv", 0) with two open databases. Panes paint through a recording
// painter or into pixels; the scroll bars, the zoom of the time-unit box and
// the frame's boxes change the cache and the visible range.
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QScrollBar>
#include <QSplitter>
#include <QToolBar>

#include <algorithm>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "evvmodel.h"
#include "kel/draw/gdevice.h"
#include "kel/draw/gevmap.h"
#include "kel/draw/gscene.h"
#include "kel/lang/kdict.h"
#include "kel/lang/kmlstr.h"
#include "kel/model/dbinst.h"
#include "kel/model/guictx.h"
#include "kel/model/kapp.h"
#include "kel/model/kevent.h"
#include "kel/model/kfilter.h"
#include "kel/model/ktree.h"
#include "kel/model/ovcache.h"
#include "kel/model/workspace.h"
#include "kel/time/eventtime.h"
#include "kel/time/kcal.h"
#include "kel/time/tslevel.h"
#include "kel3/app/kel3app.h"
#include "kel3/common/commandids.h"
#include "kel3/common/filtercombo.h"
#include "kel3/timeline/childframe.h"
#include "kel3/timeline/kel3view.h"
#include "model/modelfix.h"
#include "support/recpainter.h"
#include "standinhost.h"

namespace {

class NullDevice : public GDevice {
public:
    void saveImage(const char*, int) override {}
};

// Painters that write every call into one log.
class RecordingFactory : public GDeviceFactory {
public:
    GPainter* createPainter(GDevice*) override {
        auto* painter = new RecordingPainter;
        painter->log = &calls;
        return painter;
    }
    GDevice* createDevice(const GDeviceParams&) override { return new NullDevice; }
    GDevice* deletePainter(GPainter* painter) override {
        delete painter;
        return nullptr;
    }
    void releaseDevice(GDevice*, int) override {}

    bool drew(const std::string& part) const {
        return std::any_of(calls.begin(), calls.end(),
                           [&](const std::string& c) { return c.find(part) != std::string::npos; });
    }
    std::vector<std::string> calls;
};

class Listener : public KelListener {
public:
    void update(const std::list<KelNotification>& queue, KelListener*) override {
        for (const KelNotification& n : queue)
            ops.push_back(n.getOp());
    }
    std::vector<int> ops;
};

}  // namespace

class RazViewTest : public ModelTest {
protected:
    void SetUp() override {
        ModelTest::SetUp();
        KelApplication* model = KelApplication::instance(0);
        en = resetTimelineModel();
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
    void TearDown() override {
        frame.reset();
        app.reset();
        KelApplication::instance(0)->getNotifier()->removeListener(&listener);
    }
    static KelWorkspace& ws() { return KelGuiContext::instance()->getWorkspace(); }
    static KelWorkspaceView& entry() { return ws().getViews()["evv"][0]; }
    static KelOVCache& cache() {
        return KelOVCacheRepository::instance()->create(KelViewKey("evv", 0));
    }
    KelEvent* dated(std::uint32_t dbid, std::uint32_t id, const char* when, const wchar_t* name) {
        KelEvent* e = addEvent(dbid, id);
        e->setWhen(EventTime(when));
        e->setName(KEL_UNDEFINED_LANGUAGE, name);
        return e;
    }
    // Events in both databases, the frame shown at 1000 x 600 and the cache
    // mapped through a reset of the view.
    void open(int events = 2) {
        dated(a, 1, "[1905;1915]", L"Alpha war");
        dated(b, 1, "[1920;1930]", L"Beta reign");
        for (int i = 2; i < events; ++i)
            dated(i % 2 ? b : a, static_cast<std::uint32_t>(i), "[1940;1942]",
                  (L"Row " + std::to_wstring(i)).c_str());
        makeFrame();
        post(KelNotification::RESET_EVV);
    }
    void makeFrame() {
        frame = std::make_unique<CChildFrame>(*app, 0);
        frame->resize(1000, 600);
        frame->initialUpdate();
        frame->show();
        QApplication::processEvents();
    }
    static void post(int op) {
        KelApplication::instance(0)->getNotifier()->postAndDispatch(
            KelNotification(op, KelUIdent()), nullptr);
    }
    QImage paintGraphic() {
        CKel3View* pane = frame->getGraphicPane();
        QImage image(pane->viewport()->size(), QImage::Format_RGB32);
        image.fill(Qt::magenta);
        pane->viewport()->render(&image);
        return image;
    }
    // The visible range as resetView works it out: first date and width.
    static int lastVisibleYear(int width) {
        KelTime first;
        cache().getFirstDate(first);
        first.add(
            cache().getSubDivisionUnit(),
            width / cache().getScaleFactor() * cache().getTimeScaleLevel()->getSubDivisionStep());
        return first.getComponent(KelTimeUnit::YEAR);
    }
    static int firstYear() {
        KelTime first;
        cache().getFirstDate(first);
        return first.getComponent(KelTimeUnit::YEAR);
    }
    void choose(QComboBox* box, int index) {
        box->setCurrentIndex(index);
        emit box->activated(index);
    }
    // The year of the date in the middle of the pane.
    static int middleYear() {
        KelTime first;
        cache().getFirstDate(first);
        first.add(cache().getSubDivisionUnit(),
                  cache().getWindowWidth() / 2 / cache().getScaleFactor() *
                      cache().getTimeScaleLevel()->getSubDivisionStep(),
                  true);
        return first.getStartOf(KelTimeUnit::YEAR).getComponent(KelTimeUnit::YEAR);
    }
    // Chooses the unit in the time-unit box, as a user does.
    void to(KelTimeUnit unit) {
        QComboBox* units = frame->getTimeUnitBox();
        choose(units, units->findData(static_cast<int>(unit)));
        ASSERT_EQ(cache().getSubDivisionUnit(), unit);
    }

    int en = 0;
    // Before the frame: the panes keep the painters of their last paint.
    RecordingFactory graphic;
    RecordingFactory list;
    std::uint32_t a = 0;
    std::uint32_t b = 0;
    Listener listener;
    std::unique_ptr<CKel3App> app;
    std::unique_ptr<CChildFrame> frame;
};

TEST_F(RazViewTest, PanesTakeListAndGraphicModeInEveryFrameAndSplitAtAFifth) {
    int left = 0, right = 0;
    CChildFrame::initialPaneWidths(1000, left, right);
    EXPECT_EQ(left, 200);
    EXPECT_EQ(right, 600);

    makeFrame();
    EXPECT_EQ(frame->getListPane()->getMode(), CKel3View::listMode);
    EXPECT_EQ(frame->getGraphicPane()->getMode(), CKel3View::graphicMode);
    auto* splitter = frame->findChild<QSplitter*>("splitter");
    ASSERT_NE(splitter, nullptr);
    EXPECT_EQ(splitter->widget(0), frame->getListPane());
    EXPECT_EQ(splitter->widget(1), frame->getGraphicPane());
    EXPECT_NEAR(splitter->sizes()[0], splitter->width() / 5, 2);
    // A second window, and a pane made on its own in between, still get
    // their modes in the right places.
    CKel3View stray(standInContext(), nullptr);
    CChildFrame second(*app, 1);
    EXPECT_FALSE(second.getListPane()->isGraphicPane());
    EXPECT_TRUE(second.getGraphicPane()->isGraphicPane());
    // Only the graphic pane has scroll bars.
    EXPECT_EQ(frame->getListPane()->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    EXPECT_EQ(frame->getGraphicPane()->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    // The cache gets the client size of the graphic pane.
    int w = 0, h = 0;
    frame->getGraphicPaneSize(w, h);
    EXPECT_EQ(cache().getWindowWidth(), w);
    EXPECT_EQ(cache().getWindowHeight(), h);
    EXPECT_GT(w, 500);
}

TEST_F(RazViewTest, PanesPaintTheRowsOfBothDatabasesThroughThePainter) {
    open();
    frame->getGraphicPane()->setDeviceFactory(&graphic);
    frame->getListPane()->setDeviceFactory(&list);
    frame->getGraphicPane()->viewport()->repaint();
    frame->getListPane()->viewport()->repaint();
    EXPECT_TRUE(graphic.drew("Alpha war")) << "A's event in the graphic pane";
    EXPECT_TRUE(graphic.drew("Beta reign")) << "B's event in the graphic pane";
    EXPECT_TRUE(list.drew("Alpha war"));
    EXPECT_TRUE(list.drew("Beta reign"));
    // The scene stays for hit tests and holds the event map at the margin.
    GScene* scene = frame->getGraphicPane()->getScene();
    ASSERT_NE(scene, nullptr);
    ASSERT_EQ(scene->getChildren().size(), 1u);
    EXPECT_NE(dynamic_cast<GEventMap*>(scene->getChildren().front().child), nullptr);
    // The list's first row is level with the first event row.
    const auto end = std::find(list.calls.begin(), list.calls.end(), "painter destroyed");
    const auto rows = std::count_if(list.calls.begin(), end, [](const std::string& c) {
        return c.rfind("draw", 0) == 0 && (c.find("Alpha war") != std::string::npos ||
                                           c.find("Beta reign") != std::string::npos);
    });
    EXPECT_EQ(rows, 2);
    EXPECT_EQ(frame->getPeriodBandHeight(), 0);

    // With "evview-debug" the diagnostic label is added.
    entry().setProperty("evview-debug", QyValue(true));
    graphic.calls.clear();
    frame->getGraphicPane()->viewport()->repaint();
    EXPECT_EQ(frame->getGraphicPane()->getScene()->getChildren().size(), 2u);
    EXPECT_TRUE(graphic.drew("draw: "));
    EXPECT_TRUE(graphic.drew("sb.min: "));
}

TEST_F(RazViewTest, GraphicPanePaintsTimeScaleAndBarsInPixels) {
    open();
    const QImage image = paintGraphic();
    // Nothing is left unpainted.
    int unpainted = 0;
    for (int y = 0; y < image.height(); y += 3)
        for (int x = 0; x < image.width(); x += 3)
            if (image.pixel(x, y) == QColor(Qt::magenta).rgb()) ++unpainted;
    EXPECT_EQ(unpainted, 0);
    // The row of A's bar (1905-1915 at 12 px a year from 1900, margin 2)
    // differs from the empty rows below.
    const int top = cache().getTimeScaleHeight();
    const int barX = 2 + 12 * 8;
    const QRgb background = image.pixel(image.width() - 5, top + 20 * 10 + 10);
    int bar = 0;
    for (int y = top; y < top + 20; ++y)
        if (image.pixel(barX, y) != background) ++bar;
    EXPECT_GT(bar, 5);
    // The time scale band is drawn over the background.
    int scale = 0;
    for (int x = 0; x < image.width(); x += 4)
        if (image.pixel(x, top / 2) != background) ++scale;
    EXPECT_GT(scale, image.width() / 8);
}

TEST_F(RazViewTest, ScrollBarsMoveTheFirstDateAndTheFirstRow) {
    open(60);
    CKel3View* pane = frame->getGraphicPane();
    QScrollBar* h = pane->horizontalScrollBar();
    QScrollBar* v = pane->verticalScrollBar();
    // Years 1900-1999 after rounding to the decade: factor 1, positions are years.
    EXPECT_EQ(cache().getScrollLength(), 1);
    EXPECT_EQ(h->minimum(), 0);
    EXPECT_GT(h->maximum(), 20);
    EXPECT_EQ(h->pageStep(), pane->viewport()->width() / 12);
    const int year = firstYear();
    const int last = lastVisibleYear(pane->viewport()->width());
    const int position = h->value();

    pane->OnHScroll(CKel3View::LINE_DOWN, 0);
    EXPECT_EQ(firstYear(), year + 1);
    EXPECT_EQ(lastVisibleYear(pane->viewport()->width()), last + 1);
    EXPECT_EQ(h->value(), position + 1);
    // Through the bar itself, as a click on its arrow does.
    h->triggerAction(QAbstractSlider::SliderSingleStepAdd);
    EXPECT_EQ(firstYear(), year + 2);
    EXPECT_EQ(h->value(), position + 2);
    h->triggerAction(QAbstractSlider::SliderSingleStepSub);
    EXPECT_EQ(firstYear(), year + 1);

    // Thumb requests put the first date at start + position.
    pane->OnHScroll(CKel3View::THUMB_TRACK, 0);
    EXPECT_EQ(h->value(), 0);
    const int start = firstYear();
    // At 0 a line or page step back is refused.
    pane->OnHScroll(CKel3View::LINE_UP, 0);
    pane->OnHScroll(CKel3View::PAGE_UP, 0);
    EXPECT_EQ(firstYear(), start);
    EXPECT_EQ(h->value(), 0);
    pane->OnHScroll(CKel3View::PAGE_DOWN, 0);
    EXPECT_EQ(h->value(), 10);
    EXPECT_EQ(firstYear(), start + 10);
    // Beyond the end: refused.
    pane->OnHScroll(CKel3View::THUMB_POSITION, h->maximum() + 1);
    EXPECT_EQ(h->value(), 10);
    // A thumb position read as a negative 16-bit value.
    EXPECT_EQ(CKel3View::thumbPosition(-1), 65535);
    EXPECT_EQ(CKel3View::thumbPosition(-65536 + 7), 7);

    // Rows: 60 rows, the window shows fewer.
    EXPECT_EQ(v->maximum(), 59);
    EXPECT_EQ(v->pageStep(), cache().getVisibleRowCount());
    pane->OnVScroll(CKel3View::LINE_DOWN, 0);
    EXPECT_EQ(cache().getFirstRow(), 1);
    EXPECT_EQ(v->value(), 1);
    v->triggerAction(QAbstractSlider::SliderPageStepAdd);
    EXPECT_EQ(cache().getFirstRow(), 11);
    pane->OnVScroll(CKel3View::PAGE_UP, 0);
    pane->OnVScroll(CKel3View::LINE_UP, 0);
    EXPECT_EQ(cache().getFirstRow(), 0);
    pane->OnVScroll(CKel3View::LINE_UP, 0);
    EXPECT_EQ(cache().getFirstRow(), 0);
    pane->OnVScroll(CKel3View::THUMB_TRACK, 100);
    EXPECT_EQ(cache().getFirstRow(), 0);
    // The list pane shows the rows from the new first row.
    pane->OnVScroll(CKel3View::THUMB_TRACK, 30);
    frame->getListPane()->setDeviceFactory(&list);
    frame->getListPane()->viewport()->repaint();
    EXPECT_FALSE(list.drew("Alpha war"));
    EXPECT_TRUE(list.drew("Row "));
}

TEST_F(RazViewTest, WideRangesScaleTheHorizontalBar) {
    // 200000 sub-divisions need a factor of 4 to stay within 16 bits.
    cache().setTimeUnit(KelTimeUnit::DAY);
    dated(a, 1, "01/01/1400", L"Early");
    dated(b, 1, "01/01/1950", L"Late");
    makeFrame();
    post(KelNotification::RESET_EVV);
    const int f = cache().getScrollLength();
    EXPECT_GT(f, 1);
    QScrollBar* h = frame->getGraphicPane()->horizontalScrollBar();
    EXPECT_LE(h->maximum(), 65536);
    EXPECT_EQ(h->pageStep(), std::max(1, frame->getGraphicPane()->viewport()->width() /
                                             cache().getScaleFactor() / f));
}

TEST_F(RazViewTest, ZoomThroughTheTimeUnitBoxAndTheScaleFactorChangesTheVisibleRange) {
    open();
    CKel3View* pane = frame->getGraphicPane();
    const int width = pane->viewport()->width();
    const int yearsShown = lastVisibleYear(width) - firstYear();
    QComboBox* units = frame->getTimeUnitBox();
    ASSERT_EQ(units->count(), 5);
    EXPECT_EQ(units->itemText(0), "Day");
    EXPECT_EQ(units->itemText(4), "Century");
    EXPECT_EQ(units->currentData().toInt(), static_cast<int>(KelTimeUnit::YEAR));

    listener.ops.clear();
    choose(units, units->findData(static_cast<int>(KelTimeUnit::DECADE)));
    EXPECT_EQ(cache().getSubDivisionUnit(), KelTimeUnit::DECADE);
    EXPECT_EQ(cache().getScaleFactor(), cache().getTimeScaleLevel()->getMinSubDivisionWidth());
    EXPECT_EQ(listener.ops, std::vector<int>{KelNotification::REDRAW_EVV});
    EXPECT_GT(lastVisibleYear(width) - firstYear(), yearsShown);
    // The bar follows the new unit.
    EXPECT_EQ(pane->horizontalScrollBar()->pageStep(), width / cache().getScaleFactor());

    // A larger scale factor shows fewer years.
    choose(units, units->findData(static_cast<int>(KelTimeUnit::YEAR)));
    const int atMin = lastVisibleYear(width) - firstYear();
    entry().setProperty("sf", QyValue(cache().getScaleFactor() * 2));
    post(KelNotification::REDRAW_EVV);
    EXPECT_LT(lastVisibleYear(width) - firstYear(), atMin);
    pane->setDeviceFactory(&graphic);
    pane->viewport()->repaint();
    EXPECT_TRUE(graphic.drew("Alpha war"));

    // A unit outside the box's five leaves the selection as it is.
    const int before = units->currentIndex();
    cache().setTimeUnit(KelTimeUnit::HOUR);
    frame->selectCurrentTimeUnit();
    EXPECT_EQ(units->currentIndex(), before);
}

// The date in the middle of the pane stays there when the time unit changes,
// also through a coarser unit and back, while the events in view stay so.
TEST_F(RazViewTest, ChangingTheTimeUnitKeepsTheDateInTheMiddle) {
    open();
    const int middle = middleYear();
    to(KelTimeUnit::DECADE);
    EXPECT_NEAR(middleYear(), middle, 10);
    to(KelTimeUnit::CENTURY);
    EXPECT_NEAR(middleYear(), middle, 100);
    to(KelTimeUnit::YEAR);
    EXPECT_NEAR(middleYear(), middle, 1);
    to(KelTimeUnit::MONTH);
    EXPECT_NEAR(middleYear(), middle, 1);
    // Days are too fine to keep both the middle and the end of Beta reign
    // (1930) in view: the event stays, its end comes to the middle.
    to(KelTimeUnit::DAY);
    EXPECT_NEAR(middleYear(), 1930, 1);
    // Once the view moved, its new middle is the one kept.
    KelTime moved(1950, KelTimeModifier::NONE);
    cache().updateFirstDate(moved);
    const int movedMiddle = middleYear();
    to(KelTimeUnit::YEAR);
    EXPECT_NEAR(middleYear(), movedMiddle, 1);
}

// Zooming moves the middle of the pane though the first date stays: the
// middle kept through the next change of unit is the one after the zoom.
TEST_F(RazViewTest, ChangingTheTimeUnitAfterAZoomKeepsTheNewMiddle) {
    open();
    to(KelTimeUnit::DECADE);
    to(KelTimeUnit::YEAR);
    const int before = middleYear();
    cache().setScaleFactor(cache().getScaleFactor() + 12);
    ASSERT_EQ(cache().getSubDivisionUnit(), KelTimeUnit::YEAR);
    const int zoomed = middleYear();
    ASSERT_GT(std::abs(zoomed - before), 2);
    to(KelTimeUnit::MONTH);
    EXPECT_NEAR(middleYear(), zoomed, 1);
}

TEST_F(RazViewTest, CalendarSortAndFilterBoxesChangeTheView) {
    ws().setFilter("Wars", KelOFilterHandle());
    db(a).getWorkspace().setFilter("Reigns", KelOFilterHandle());
    db(a).getWorkspace().setFilter("Reign", KelOFilterHandle());
    open();

    QComboBox* calendars = frame->getCalendarBox();
    ASSERT_EQ(calendars->count(), 2);
    EXPECT_EQ(calendars->itemText(0), "Gregorian");
    EXPECT_EQ(calendars->itemText(1), "Julian");
    listener.ops.clear();
    choose(calendars, 1);
    EXPECT_EQ(cache().getCalendar(), KelCalendar::byIndex(1));
    EXPECT_EQ(listener.ops, std::vector<int>{KelNotification::REDRAW_EVV});
    // A calendar the box does not offer shows the first entry.
    cache().setCalendar(KelCalendar::get("french"));
    frame->selectCurrentCalendar();
    EXPECT_EQ(calendars->currentIndex(), 0);

    QComboBox* sort = frame->getSortBox();
    ASSERT_EQ(sort->count(), 4);
    EXPECT_EQ(sort->itemText(1), "By date");
    listener.ops.clear();
    choose(sort, 1);
    EXPECT_EQ(cache().getSortCriterion(), KEL_SORT_DATE);
    EXPECT_EQ(listener.ops, std::vector<int>{KelNotification::RESET_EVV});
    for (auto [entry, code] :
         {std::pair(0, 0), std::pair(1, 5), std::pair(2, 4), std::pair(3, 3)}) {
        selectSortCriterion(sort, code);
        EXPECT_EQ(sort->currentIndex(), entry);
        EXPECT_EQ(CChildFrame::sortCodeFromCombo(sort), code);
    }

    QComboBox* filters = frame->getFilterBox();
    QStringList texts;
    for (int i = 0; i < filters->count(); ++i)
        texts << filters->itemText(i);
    EXPECT_EQ(texts, (QStringList{"<none>", "Wars", "Reign (A)", "Reigns (A)"}));
    listener.ops.clear();
    choose(filters, 3);
    EXPECT_EQ(cache().getFilterName(), "Reigns (A)");
    EXPECT_EQ(listener.ops, std::vector<int>{KelNotification::RESET_EVV});
    choose(filters, 0);
    EXPECT_EQ(cache().getFilterName(), "");
    // A name that begins another selects the first of them.
    cache().setFilterName("Reign");
    frame->refreshFilterCombo();
    EXPECT_EQ(filters->currentIndex(), 2);
    // One database: its filters unqualified, without the workspace's.
    QComboBox one;
    fillFilterCombo(standInContext(), &one, true, "A");
    EXPECT_EQ(one.count(), 3);
    EXPECT_EQ(one.itemText(1), "Reign");
}

TEST_F(RazViewTest, DamagedSettingsAndAMissingTreePaintWithoutDividingByZero) {
    // A view without a cache of its own reads the shared empty one: the
    // panes paint, and scrolling changes nothing there.
    frame = std::make_unique<CChildFrame>(*app, 5);
    frame->resize(1000, 600);
    frame->initialUpdate();
    frame->show();
    QApplication::processEvents();
    ASSERT_FALSE(KelOVCacheRepository::instance()->contains(KelViewKey("evv", 5)));
    frame->getGraphicPane()->setDeviceFactory(&graphic);
    frame->getListPane()->setDeviceFactory(&list);
    frame->getGraphicPane()->viewport()->repaint();
    frame->getListPane()->viewport()->repaint();
    ASSERT_NE(frame->getGraphicPane()->getScene(), nullptr);
    frame->getGraphicPane()->OnVScroll(CKel3View::LINE_DOWN, 0);
    frame->getGraphicPane()->OnHScroll(CKel3View::PAGE_DOWN, 0);
    EXPECT_EQ(frame->getGraphicPane()->getCache().getFirstRow(), 0);
    EXPECT_FALSE(KelOVCacheRepository::instance()->contains(KelViewKey("evv", 5)));

    EXPECT_FALSE(list.drew("drawLabel"));
    frame.reset();

    // A workspace with a scale factor and a row height of 0 or below.
    dated(a, 1, "[1905;1915]", L"Alpha war");
    makeFrame();
    post(KelNotification::RESET_EVV);
    frame->getGraphicPane()->setDeviceFactory(&graphic);
    frame->getListPane()->setDeviceFactory(&list);
    for (int bad : {0, -5}) {
        entry().setProperty("sf", QyValue(bad));
        entry().setProperty("rh", QyValue(bad));
        post(KelNotification::REDRAW_EVV);
        graphic.calls.clear();
        list.calls.clear();
        frame->getGraphicPane()->viewport()->repaint();
        frame->getListPane()->viewport()->repaint();
        frame->getGraphicPane()->OnHScroll(CKel3View::PAGE_DOWN, 0);
        EXPECT_TRUE(graphic.drew("Alpha war")) << bad;
        EXPECT_TRUE(list.drew("Alpha war")) << bad;
    }
}

// Settings a damaged workspace may hold: the view is reset from them, paints
// its rows and scrolls without a crash.
TEST_F(RazViewTest, DamagedWorkspaceSettingsAreSurvived) {
    struct Case {
        const char* key;
        const char* value;
    };
    const Case cases[] = {{"sf", "2147483647"},
                          {"sf", "-2147483648"},
                          {"rh", "1000000000"},
                          {"rh", "-1000000000"},
                          {"tu", "9999"},
                          {"tu", "-3"},
                          {"calendar", "no-such-cal"},
                          {"first-date", "not a date"},
                          {"first-date-format", "%%"},
                          {"first-date", "99999999999999999999"}};
    dated(a, 1, "[1905;1915]", L"Alpha war");
    for (const Case& c : cases) {
        ws() = KelWorkspace();
        KelOVCacheRepository::instance()->clear(true);
        entry().setProperty("first-date-format",
                            QyValue(KelTime::getInputFormat(KelDateType::DATE_YEAR, true)));
        entry().setProperty("first-date", QyValue(std::string("1900")));
        entry().setProperty(c.key, QyValue(std::string(c.value)));
        cache();
        makeFrame();
        post(KelNotification::RESET_EVV);
        frame->getGraphicPane()->setDeviceFactory(&graphic);
        frame->getListPane()->setDeviceFactory(&list);
        list.calls.clear();
        frame->getGraphicPane()->viewport()->repaint();
        frame->getListPane()->viewport()->repaint();
        for (int code : {CKel3View::LINE_DOWN, CKel3View::PAGE_DOWN})
            frame->getGraphicPane()->OnHScroll(code, 0);
        frame->getGraphicPane()->OnVScroll(CKel3View::LINE_DOWN, 0);
        frame->getGraphicPane()->viewport()->repaint();
        EXPECT_GE(cache().getScaleFactor(), 1) << c.key << "=" << c.value;
        EXPECT_GE(cache().getRowHeight(), 8) << c.key << "=" << c.value;
        EXPECT_NE(frame->getGraphicPane()->getScene(), nullptr) << c.key << "=" << c.value;
        EXPECT_TRUE(list.drew("Alpha war")) << c.key << "=" << c.value;
        frame.reset();
    }
}

// A database closed while its view is open: the rows of the other one stay,
// also when a paint comes before the notification.
TEST_F(RazViewTest, DatabaseClosedWhileTheViewIsOpen) {
    for (bool keepUnloaded : {false, true}) {
        open();
        frame->getGraphicPane()->setDeviceFactory(&graphic);
        frame->getListPane()->setDeviceFactory(&list);
        KelApplication::instance(0)->setSelection(
            KelSelection(KelUIdent(a, KelLIdent(1, KelObjectKind::EVENT))));
        // Closed (or unloaded) as the File menu does: the notification
        // reaches the view after the database has gone.
        ASSERT_TRUE(KelApplication::instance(0)->closeDatabase(a, true, keepUnloaded));
        frame->getGraphicPane()->viewport()->repaint();
        frame->getListPane()->viewport()->repaint();
        KelApplication::instance(0)->getNotifier()->dispatch(nullptr);
        graphic.calls.clear();
        list.calls.clear();
        frame->getGraphicPane()->viewport()->repaint();
        frame->getListPane()->viewport()->repaint();
        EXPECT_FALSE(list.drew("Alpha war")) << keepUnloaded;
        EXPECT_TRUE(list.drew("Beta reign")) << keepUnloaded;
        frame->getGraphicPane()->updateCaption();
        KelApplication::instance(0)->setSelection(KelSelection());
        TearDown();
        SetUp();
    }
}

TEST_F(RazViewTest, NotificationsRemapOnlyWhenTheyMust) {
    open();
    EXPECT_EQ(cache().getTreeRowCount(), 2);
    dated(a, 2, "1950", L"Gamma");
    post(KelNotification::REDRAW_EVV);
    EXPECT_EQ(cache().getTreeRowCount(), 2) << "a redraw does not remap";
    post(KelNotification::RESET_EVV);
    EXPECT_EQ(cache().getTreeRowCount(), 3);
    EXPECT_EQ(frame->getGraphicPane()->verticalScrollBar()->maximum(), 2);
    // A new database remaps.
    const std::uint32_t c = group().createDatabase("C");
    dated(c, 1, "1960", L"Delta");
    KelApplication::instance(0)->getNotifier()->postAndDispatch(
        KelNotification(KelNotification::ADD, KelUIdent(c, KelLIdent(c, KelObjectKind::DB))),
        nullptr);
    EXPECT_EQ(cache().getTreeRowCount(), 4);
    // A destroyed frame no longer listens.
    frame.reset();
    post(KelNotification::RESET_EVV);
}

TEST_F(RazViewTest, CaptionNamesTheViewAndTheSelectedObject) {
    open();
    EXPECT_EQ(frame->windowTitle(), "Timeline 1");
    KelApplication::instance(0)->setSelection(
        KelSelection(KelUIdent(a, KelLIdent(1, KelObjectKind::EVENT))));
    post(KelNotification::SELECT);
    EXPECT_TRUE(frame->windowTitle().startsWith("Timeline 1 - Alpha war: "))
        << frame->windowTitle().toStdString();
    EXPECT_TRUE(frame->windowTitle().contains("1905")) << frame->windowTitle().toStdString();
    // A selection that no open database holds adds nothing.
    KelApplication::instance(0)->setSelection(
        KelSelection(KelUIdent(a, KelLIdent(99, KelObjectKind::EVENT))));
    post(KelNotification::SELECT);
    EXPECT_EQ(frame->windowTitle(), "Timeline 1");
    // A display profile stands in brackets.
    cache().getViewEntry().setProperty("profile", QyValue("Wars"));
    post(KelNotification::SELECT);
    EXPECT_EQ(frame->windowTitle(), "Timeline [Wars] 1");
}

TEST_F(RazViewTest, GotoDateMovesTheViewToTheSelectedObject) {
    open();
    const int year = firstYear();
    frame->OnGotoDate();
    EXPECT_EQ(firstYear(), year) << "no selection: nothing";
    KelApplication::instance(0)->setSelection(
        KelSelection(KelUIdent(b, KelLIdent(99, KelObjectKind::EVENT))));
    frame->OnGotoDate();
    EXPECT_EQ(firstYear(), year) << "a selection no database holds: nothing";
    KelApplication::instance(0)->setSelection(
        KelSelection(KelUIdent(b, KelLIdent(1, KelObjectKind::EVENT))));
    KelApplication::instance(0)->getNotifier()->dispatch(nullptr);
    listener.ops.clear();
    frame->OnGotoDate();
    EXPECT_EQ(firstYear(), 1920);
    EXPECT_EQ(listener.ops, std::vector<int>{KelNotification::REDRAW_EVV});
}

TEST_F(RazViewTest, NewRowsTakeTheirSortedPlaceAndTheSortCommandsReorder) {
    open();
    const auto names = [] {
        std::vector<std::wstring> out;
        for (const auto& [row, object] : cache().getObjects())
            out.push_back(object->getName(KEL_UNDEFINED_LANGUAGE));
        return out;
    };
    cache().setSortCriterion(KEL_SORT_DATE);
    post(KelNotification::RESET_EVV);
    ASSERT_EQ(names(), (std::vector<std::wstring>{L"Alpha war", L"Beta reign"}));
    // A new event goes to its date's place at once, not to the bottom.
    dated(b, 2, "[1800;1801]", L"Zulu siege");
    KelApplication::instance(0)->getNotifier()->postAndDispatch(
        KelNotification(KelNotification::CREATE, KelUIdent(b, KelLIdent(2, KelObjectKind::EVENT))),
        nullptr);
    EXPECT_EQ(names(), (std::vector<std::wstring>{L"Zulu siege", L"Alpha war", L"Beta reign"}));
    EXPECT_EQ(cache().getTreeRowCount(), 3);

    CKel3View* pane = frame->getGraphicPane();
    ASSERT_NE(pane, nullptr);
    const struct {
        int command;
        std::vector<std::wstring> rows;
    } cases[] = {
        {KelCmd::SORT_BY_NAME, {L"Alpha war", L"Beta reign", L"Zulu siege"}},  // By Name
        {KelCmd::SORT_BY_DATE, {L"Zulu siege", L"Alpha war", L"Beta reign"}},  // By Date
        {KelCmd::SORT_BY_DATABASE_AND_NAME,
         {L"Alpha war", L"Beta reign", L"Zulu siege"}},  // By Database And Name
        {KelCmd::SORT_BY_DATABASE_ORDER,
         {L"Alpha war", L"Beta reign", L"Zulu siege"}},  // By Database Order
        {KelCmd::SORT_BY_DURATION, {L"Zulu siege", L"Alpha war", L"Beta reign"}},  // By Duration
        {KelCmd::SORT_BY_DATABASE_AND_DATE,
         {L"Alpha war", L"Zulu siege", L"Beta reign"}},  // By Database And Date
        {KelCmd::SORT_BY_DATABASE_AND_DURATION,
         {L"Alpha war", L"Zulu siege", L"Beta reign"}},  // By Database And Duration
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command);
        EXPECT_TRUE(pane->OnCommand(c.command));
        EXPECT_EQ(names(), c.rows);
        EXPECT_EQ(cache().getTreeRowCount(), 3);
    }
    // A new row in the order by name.
    dated(a, 2, "[1950;1951]", L"Armistice");
    pane->OnCommand(KelCmd::SORT_BY_NAME);
    dated(a, 3, "[1960;1961]", L"Accord");
    KelApplication::instance(0)->getNotifier()->postAndDispatch(
        KelNotification(KelNotification::CREATE, KelUIdent(a, KelLIdent(3, KelObjectKind::EVENT))),
        nullptr);
    EXPECT_EQ(names().front(), L"Accord");
}

// The rows of the visible tree items, indented by depth.
namespace {
std::vector<std::wstring> shownRows(const KelOVCache& cache) {
    std::vector<std::wstring> out;
    std::vector<int> ids;
    cache.getVisibleItems(0, cache.getTreeRowCount(), ids);
    for (int id : ids) {
        const KelTreeItem& item = cache.getTree()->getItem(id);
        out.push_back(std::wstring(static_cast<std::size_t>(item.getDepth()), L' ') +
                      item.getData()->getName(KEL_UNDEFINED_LANGUAGE));
    }
    return out;
}
}  // namespace

TEST_F(RazViewTest, OneDispatchBuildsTheRowsOnceAndOnlyWhenTheyChange) {
    // Rows in database order: no name decides them.
    group().setSortCriterion(KEL_GROUP_SORT_DB_ORDER);
    open(5);
    // Alpha war holds Row 4: an open branch that a build would close.
    db(a).addReference(KelLIdent(1, KelObjectKind::EVENT),
                       KelReference("A", KelReference::EVENT, 4, KelReference::AGG));
    post(KelNotification::RESET_EVV);
    ASSERT_TRUE(cache().setExpanded(
        cache().getTree()->findItemId(KelUIdent(a, KelLIdent(1, KelObjectKind::EVENT))), true));
    // Row 4 now has a parent: it is a row only below Alpha war.
    const std::vector<std::wstring> shown = shownRows(cache());
    ASSERT_EQ(shown.size(), 5u);
    const std::uint64_t built = cache().getBuildCount();

    // A burst as a picture import posts it: a re-sort per event and the
    // pictures under them, and one dispatch.
    KelNotifier* notifier = KelApplication::instance(0)->getNotifier();
    for (std::uint32_t i = 1; i <= 30; ++i) {
        notifier->post(KelNotification(KelNotification::ADD,
                                       KelUIdent(a, KelLIdent(i, KelObjectKind::PICTURE)),
                                       KelUIdent(a, KelLIdent(1, KelObjectKind::EVENT))));
        notifier->post(KelNotification(KelNotification::SORT,
                                       KelUIdent(a, KelLIdent(1, KelObjectKind::EVENT))));
    }
    notifier->dispatch(nullptr);
    EXPECT_EQ(cache().getBuildCount(), built + 1);
    EXPECT_EQ(cache().getTreeRowCount(), 4);

    // What changes nothing the timeline shows costs it nothing: no build,
    // and the branch opened again stays open.
    const int again =
        cache().getTree()->findItemId(KelUIdent(a, KelLIdent(1, KelObjectKind::EVENT)));
    ASSERT_TRUE(cache().setExpanded(again, true));
    for (int op :
         {KelNotification::REDRAW_GEV, KelNotification::REDRAW_TRV, KelNotification::REDRAW_GIV,
          KelNotification::SAVE, KelNotification::MODIFIED_LG, KelNotification::REDRAW_EVV}) {
        SCOPED_TRACE(op);
        post(op);
        EXPECT_EQ(cache().getBuildCount(), built + 1);
        EXPECT_EQ(shownRows(cache()), shown);
    }
    // In the order by name the language decides the rows: one build when
    // it changes.
    group().setSortCriterion(KEL_GROUP_SORT_NAME);
    KelApplication::instance(0)->setCurrentLanguage(getLanguageId("fr"));
    post(KelNotification::MODIFIED_LG);
    EXPECT_EQ(cache().getBuildCount(), built + 2);
    KelApplication::instance(0)->setCurrentLanguage(en);
    // A database opened: one build for its CREATE, ADD and the reset after.
    const std::uint32_t c = group().createDatabase("C");
    dated(c, 1, "1960", L"Delta");
    const KelUIdent database(c, KelLIdent(c, KelObjectKind::DB));
    notifier->post(KelNotification(KelNotification::CREATE, database));
    notifier->post(KelNotification(KelNotification::ADD, database));
    notifier->post(KelNotification(KelNotification::RESET_VIEWS, KelUIdent()));
    notifier->dispatch(nullptr);
    EXPECT_EQ(cache().getBuildCount(), built + 3);
    EXPECT_EQ(cache().getTreeRowCount(), 5);
}

TEST_F(RazViewTest, SortingReordersTheRowsWithoutBuildingThemAgain) {
    open(5);
    db(a).addReference(KelLIdent(1, KelObjectKind::EVENT),
                       KelReference("A", KelReference::EVENT, 4, KelReference::AGG));
    post(KelNotification::RESET_EVV);
    ASSERT_TRUE(cache().setExpanded(
        cache().getTree()->findItemId(KelUIdent(a, KelLIdent(1, KelObjectKind::EVENT))), true));
    const std::uint64_t built = cache().getBuildCount();
    CKel3View* pane = frame->getGraphicPane();
    const struct {
        int command;
        std::vector<std::wstring> rows;
    } cases[] = {
        {KelCmd::SORT_BY_NAME,
         {L"Alpha war", L" Row 4", L"Beta reign", L"Row 2", L"Row 3"}},  // name
        {KelCmd::SORT_BY_DATABASE_ORDER,
         {L"Alpha war", L" Row 4", L"Row 2", L"Beta reign", L"Row 3"}},  // order
        {KelCmd::SORT_BY_DATE,
         {L"Alpha war", L" Row 4", L"Beta reign", L"Row 2", L"Row 3"}},  // date
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command);
        EXPECT_TRUE(pane->OnCommand(c.command));
        EXPECT_EQ(shownRows(cache()), c.rows);
        EXPECT_EQ(cache().getBuildCount(), built);
    }
    // The rows are those a build in the new order gives, the branch closed.
    pane->OnCommand(KelCmd::SORT_BY_NAME);
    const std::vector<std::wstring> sorted = shownRows(cache());
    post(KelNotification::RESET_EVV);
    EXPECT_EQ(cache().getBuildCount(), built) << "a build would give the same rows";
    std::vector<std::wstring> closed = sorted;
    closed.erase(closed.begin() + 1);
    EXPECT_EQ(shownRows(cache()), closed);
}

// A reset of the view builds the rows only where a build would give other
// ones: unchanged settings keep them, a new sort order puts them in order,
// a new filter or a change of the model builds them once. Each time the
// view shows what a build shows: the first row, every branch closed.
TEST_F(RazViewTest, AResetBuildsTheRowsOnlyWhereTheyChange) {
    group().setSortCriterion(KEL_GROUP_SORT_DB_ORDER);
    dated(a, 1, "[1905;1915]", L"Alpha war");
    dated(b, 1, "[1920;1930]", L"Beta reign");
    for (std::uint32_t i = 2; i < 40; ++i)
        dated(i % 2 ? b : a, i, "[1940;1942]", (L"Row " + std::to_wstring(i)).c_str());
    db(a).addReference(KelLIdent(1, KelObjectKind::EVENT),
                       KelReference("A", KelReference::EVENT, 4, KelReference::AGG));
    makeFrame();
    post(KelNotification::RESET_EVV);
    const std::uint64_t built = cache().getBuildCount();
    const std::vector<std::wstring> closed = shownRows(cache());
    const auto openAndScroll = [this] {
        ASSERT_TRUE(cache().setExpanded(
            cache().getTree()->findItemId(KelUIdent(a, KelLIdent(1, KelObjectKind::EVENT))), true));
        cache().setFirstRow(5);
    };
    const auto asBuilt = [&](const char* when) {
        SCOPED_TRACE(when);
        KelOVCache& fresh = KelOVCacheRepository::instance()->create(KelViewKey("evv", 7));
        fresh.setSortCriterion(cache().getSortCriterion());
        fresh.setFilterName(cache().getFilterName());
        fresh.remap(group());
        EXPECT_EQ(shownRows(cache()), shownRows(fresh));
        EXPECT_EQ(cache().getFirstRow(), 0);
    };

    openAndScroll();
    post(KelNotification::RESET_EVV);
    EXPECT_EQ(cache().getBuildCount(), built) << "nothing changed: no build";
    EXPECT_EQ(shownRows(cache()), closed);
    asBuilt("unchanged");

    openAndScroll();
    cache().setSortCriterion(KEL_SORT_DATE);
    post(KelNotification::RESET_EVV);
    EXPECT_EQ(cache().getBuildCount(), built) << "a new order: the rows put in order";
    asBuilt("by date");

    {
        auto any = std::make_shared<KelOFilter>(true, true);
        KelPattern all;
        all.setText(L"*");
        any->addCriterion(
            KelBasicFilter::create("strict", "event.name", KelOperation::byName("like"), all));
        ws().setFilter("rows", any);
    }
    cache().setFilterName("rows");
    post(KelNotification::RESET_EVV);
    EXPECT_EQ(cache().getBuildCount(), built + 1) << "a new filter: one build";
    asBuilt("filtered");
    post(KelNotification::RESET_EVV);
    EXPECT_EQ(cache().getBuildCount(), built + 1);

    // A change of the model that comes in the same dispatch as the reset:
    // the reset builds the rows with it.
    dated(a, 40, "[1800;1801]", L"Zulu siege");
    KelNotifier* notifier = KelApplication::instance(0)->getNotifier();
    notifier->post(KelNotification(KelNotification::CREATE,
                                   KelUIdent(a, KelLIdent(40, KelObjectKind::EVENT))));
    notifier->post(KelNotification(KelNotification::RESET_EVV, KelUIdent()));
    notifier->dispatch(nullptr);
    EXPECT_EQ(cache().getBuildCount(), built + 2);
    asBuilt("with a new event");
    EXPECT_EQ(shownRows(cache()).front(), L"Zulu siege");
    // After an edit in an earlier dispatch, too.
    KelEvent& zulu = db(a).getEvent(40);
    zulu.setWhen(EventTime("[1990;1991]"));
    notifier->postAndDispatch(KelNotification(KelNotification::MODIFIED,
                                              KelUIdent(a, KelLIdent(40, KelObjectKind::EVENT))),
                              nullptr);
    post(KelNotification::RESET_EVV);
    EXPECT_EQ(cache().getBuildCount(), built + 3);
    asBuilt("after an edit");
    EXPECT_EQ(shownRows(cache()).back(), L"Zulu siege");
}
