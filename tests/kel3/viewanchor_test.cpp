// A timeline window offscreen keeps what the user looks at through a change
// of time unit (the box), the zoom buttons and the wheel: the selected
// object where it was on the screen, else the events that were in view.
// Places are measured as the event bars are drawn.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QScrollBar>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "evvmodel.h"
#include "kel/draw/gevtable.h"
#include "kel/model/dbinst.h"
#include "kel/model/kevent.h"
#include "kel/model/ovcache.h"
#include "kel/model/workspace.h"
#include "kel/time/eventtime.h"
#include "kel/time/kcal.h"
#include "kel/time/tslevel.h"
#include "kel3/app/kel3app.h"
#include "kel3/common/commandids.h"
#include "kel3/timeline/childframe.h"
#include "kel3/timeline/kel3view.h"
#include "model/modelfix.h"
#include "viewfix.h"

namespace {

using U = KelTimeUnit;

const char* unitName(U unit) {
    switch (unit) {
        case U::DAY:
            return "day";
        case U::MONTH:
            return "month";
        case U::YEAR:
            return "year";
        case U::DECADE:
            return "decade";
        case U::CENTURY:
            return "century";
        default:
            return "other";
    }
}

}  // namespace

class ViewAnchorTest : public ModelTest {
protected:
    void SetUp() override {
        ModelTest::SetUp();
        resetTimelineModel();
        a = group().createDatabase("A");
        ws().addView("evv", 0);
        entry().setProperty("sf", QyValue(12));
        cache().setTimeUnit(U::YEAR);
        cache().updateFirstDate(KelTime(1900, KelTimeModifier::NONE));
        alpha = dated(1, "[1900;1905]", L"Alpha");
        beta = dated(2, "[1950;1960]", L"Beta");
        gamma = dated(3, "[1925;1926]", L"Gamma");
        app = std::make_unique<CKel3App>();
        frame = std::make_unique<CChildFrame>(*app, 0);
        frame->resize(1000, 600);
        frame->initialUpdate();
        frame->show();
        QApplication::processEvents();
        post(KelNotification::RESET_EVV);
    }
    void TearDown() override {
        frame.reset();
        app.reset();
    }
    static KelWorkspace& ws() { return KelGuiContext::instance()->getWorkspace(); }
    static KelWorkspaceView& entry() { return ws().getViews()["evv"][0]; }
    static KelOVCache& cache() {
        return KelOVCacheRepository::instance()->create(KelViewKey("evv", 0));
    }
    KelEvent* dated(std::uint32_t id, const char* when, const wchar_t* name) {
        KelEvent* e = addEvent(a, id);
        e->setWhen(EventTime(when));
        e->setName(KEL_UNDEFINED_LANGUAGE, name);
        return e;
    }
    static void post(int op) {
        KelApplication::instance(0)->getNotifier()->postAndDispatch(
            KelNotification(op, KelUIdent()), nullptr);
    }
    // The pane starts at the year, as after a scroll.
    static void startAt(int year) {
        cache().updateFirstDate(KelTime(year, KelTimeModifier::NONE));
        post(KelNotification::REDRAW_EVV);
    }
    void choose(QComboBox* box, int index) {
        box->setCurrentIndex(index);
        emit box->activated(index);
    }
    void to(U unit) {
        QComboBox* units = frame->getTimeUnitBox();
        choose(units, units->findData(static_cast<int>(unit)));
        ASSERT_EQ(cache().getSubDivisionUnit(), unit);
    }
    void select(const KelObject* object) {
        KelApplication::instance(0)->setSelection(KelSelection(object->getOid()));
        KelApplication::instance(0)->getNotifier()->dispatch(nullptr);
    }
    static int width() { return cache().getWindowWidth(); }
    static int sf() { return cache().getScaleFactor(); }
    // Where the drawing puts the object's bar: its left end and its length,
    // against the range that the pane shows.
    static int barStart(const KelObject* object) {
        KelTime first;
        cache().getFirstDate(first);
        KelTime last(first);
        last.add(cache().getSubDivisionUnit(),
                 width() / sf() * cache().getTimeScaleLevel()->getSubDivisionStep(), true);
        const EventTime range(KelTimeInterval(first, last));
        return eventStartToPixel(object, &range, cache().getSubDivisionUnit(), sf(),
                                 cache().getTimeScaleLevel());
    }
    static bool inView(const KelObject* object) {
        const int start = barStart(object);
        const int length = eventSpanToPixel(object, cache().getSubDivisionUnit(), sf(),
                                            cache().getTimeScaleLevel());
        return start + length >= 0 && start <= width();
    }
    std::string where() const {
        KelTime first;
        cache().getFirstDate(first);
        return std::string(unitName(cache().getSubDivisionUnit())) + " from " +
               std::to_string(first.getComponent(U::YEAR));
    }

    std::uint32_t a = 0;
    KelEvent* alpha = nullptr;
    KelEvent* beta = nullptr;
    KelEvent* gamma = nullptr;
    std::unique_ptr<CKel3App> app;
    std::unique_ptr<CChildFrame> frame;
};

// After Go to Date the selected object starts at the left edge; one step of
// the box, either way, in either calendar, leaves it there.
TEST_F(ViewAnchorTest, AfterGotoDateEveryStepOfTheUnitKeepsTheSelectedObjectAtItsPlace) {
    const U chain[] = {U::CENTURY, U::DECADE, U::YEAR, U::MONTH, U::DAY};
    for (int calendar = 0; calendar < 2; ++calendar) {
        choose(frame->getCalendarBox(), calendar);
        for (std::size_t i = 0; i + 1 < std::size(chain); ++i) {
            for (const bool finer : {true, false}) {
                const U from = finer ? chain[i] : chain[i + 1];
                const U next = finer ? chain[i + 1] : chain[i];
                SCOPED_TRACE(std::string(unitName(from)) + " to " + unitName(next) +
                             (calendar ? " julian" : " gregorian"));
                to(from);
                select(alpha);
                frame->OnGotoDate();
                const int before = barStart(alpha);
                const int beforeSf = sf();
                // A date of the other calendar lands within a unit of the edge.
                ASSERT_GE(before, -sf()) << where();
                ASSERT_LE(before, sf()) << where();
                to(next);
                EXPECT_TRUE(inView(alpha)) << where();
                EXPECT_NEAR(barStart(alpha), before, std::max(beforeSf, sf()) + 1) << where();
            }
        }
    }
}

// The selected object in the middle of the pane stays there through the box,
// the zoom buttons and the wheel, and going back comes home.
TEST_F(ViewAnchorTest, TheSelectedObjectStaysAtItsPlaceThroughTheBoxTheZoomAndTheWheel) {
    startAt(1900);
    select(gamma);
    CKel3View* pane = frame->getGraphicPane();
    const int home = barStart(gamma);
    ASSERT_GT(home, width() / 4) << where();
    ASSERT_LT(home, width() * 3 / 4) << where();
    struct Step {
        const char* what;
        U unit;  // the box; OTHER: a command or the wheel
        int command;
        int wheel;
    };
    const Step steps[] = {
        {"decade", U::DECADE, 0, 0},
        {"century", U::CENTURY, 0, 0},
        {"year", U::YEAR, 0, 0},
        {"zoom in", U::NONE, KelCmd::ZOOM_IN, 0},
        {"zoom in", U::NONE, KelCmd::ZOOM_IN, 0},
        {"wheel out", U::NONE, 0, -600},
        {"wheel in", U::NONE, 0, 1200},
        {"month", U::MONTH, 0, 0},
        {"day", U::DAY, 0, 0},
        {"zoom out", U::NONE, KelCmd::ZOOM_OUT, 0},
        {"year", U::YEAR, 0, 0},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        const int before = barStart(gamma);
        // The first date starts a sub-division: a place is kept to one of
        // them, at the coarser of the two scales.
        const int beforeSf = sf();
        if (step.unit != U::NONE)
            to(step.unit);
        else if (step.command)
            EXPECT_TRUE(pane->OnCommand(step.command));
        else
            ViewTest::wheel(pane->viewport(), QPoint(100, 100), step.wheel);
        EXPECT_NEAR(barStart(gamma), before, std::max(beforeSf, sf()) + 1) << where();
        EXPECT_TRUE(inView(gamma)) << where();
    }
    EXPECT_NEAR(barStart(gamma), home, sf() + 1) << where();
}

// Without a selection the events in view stay in view: all of them while
// they fit, at least one when the pane grows too fine for them all.
TEST_F(ViewAnchorTest, WithoutASelectionTheEventsInViewStayInView) {
    startAt(1900);
    const std::vector<const KelObject*> events = {alpha, beta, gamma};
    for (const KelObject* e : events)
        ASSERT_TRUE(inView(e));
    CKel3View* pane = frame->getGraphicPane();
    for (const U unit : {U::DECADE, U::CENTURY, U::YEAR}) {
        to(unit);
        for (const KelObject* e : events)
            EXPECT_TRUE(inView(e)) << where();
    }
    for (int i = 0; i < 12; ++i) {
        EXPECT_TRUE(pane->OnCommand(KelCmd::ZOOM_OUT));
        for (const KelObject* e : events)
            EXPECT_TRUE(inView(e)) << "zoom out " << i << ": " << where();
    }
    for (int i = 0; i < 6; ++i) {
        ViewTest::wheel(pane->viewport(), QPoint(100, 100), -120);
        for (const KelObject* e : events)
            EXPECT_TRUE(inView(e)) << "wheel out " << i << ": " << where();
    }
    for (const U unit : {U::YEAR, U::MONTH, U::DAY}) {
        to(unit);
        bool any = false;
        for (const KelObject* e : events)
            any = any || inView(e);
        EXPECT_TRUE(any) << where();
    }
}
