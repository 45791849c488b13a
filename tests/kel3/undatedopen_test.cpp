// File > Open of a database without dated objects: its timeline starts at
// the time of the rows the other open databases give, and without any at
// today, never at an undefined date that has no scale to draw or scroll.
#include <gtest/gtest.h>

#include <string>

#include <QAction>
#include <QApplication>
#include <QScrollBar>

#include "kel/model/ovcache.h"
#include "kel/model/viewtype.h"
#include "kel/time/ktime.h"
#include "kel3/common/commandids.h"
#include "kel3/mainframe/mainframe.h"
#include "kel3/timeline/childframe.h"
#include "kel3/timeline/kel3view.h"
#include "startedapp.h"

namespace {

const char* const kOneSource = "0 HEAD\n1 CHAR UTF-8\n0 @S1@ SOUR\n1 TITL Register\n0 TRLR\n";

class UndatedOpenTest : public StartedAppTest {
protected:
    void open(const std::string& path) {
        services.fileAnswers = {QString::fromStdString(path)};
        app->commands().action(KelCmd::FILE_OPEN)->trigger();
        QApplication::processEvents();
    }
    static KelTime firstDate(int number) {
        KelTime first;
        KelOVCacheRepository::instance()->get(KelViewKey("evv", number)).getFirstDate(first);
        return first;
    }
    CChildFrame* timeline(int number) {
        return dynamic_cast<CChildFrame*>(app->getFrame(KelViewType::TIMELINE, number));
    }
    // The scroll arrow to the right moves the first date.
    void expectScrolls(int number) {
        CChildFrame* frame = timeline(number);
        ASSERT_NE(frame, nullptr);
        const KelTime before = firstDate(number);
        frame->getGraphicPane()->horizontalScrollBar()->triggerAction(
            QAbstractSlider::SliderSingleStepAdd);
        QApplication::processEvents();
        EXPECT_TRUE(firstDate(number).isDefined());
        EXPECT_TRUE(before < firstDate(number));
    }
};

}  // namespace

TEST_F(UndatedOpenTest, BesideOthersItStartsWhereTheirRowsStart) {
    std::string text = "0 HEAD\n1 CHAR UTF-8\n";
    for (int i = 1; i <= 5; ++i)
        text += "0 @I" + std::to_string(i) + "@ INDI\n1 NAME P" + std::to_string(i) +
                " /Dated/\n1 BIRT\n2 DATE " + std::to_string(1700 + 20 * i) + "\n";
    open(dir.write("dated.ged", text + "0 TRLR\n"));
    const KelTime dated = firstDate(0);
    ASSERT_TRUE(dated.isDefined());

    open(dir.write("source.ged", kOneSource));
    ASSERT_NE(timeline(1), nullptr);
    const KelTime first = firstDate(1);
    ASSERT_TRUE(first.isDefined());
    EXPECT_EQ(first.getYear(), dated.getYear());
    EXPECT_TRUE(KelOVCacheRepository::instance()
                    ->get(KelViewKey("evv", 1))
                    .getScrollTimeRange()
                    .isDefined());
    expectScrolls(1);
}

TEST_F(UndatedOpenTest, AloneItStartsToday) {
    open(dir.write("source.ged", kOneSource));
    ASSERT_NE(timeline(0), nullptr);
    KelTime today;
    today.setNow(KelDateType::DATE);
    const KelTime first = firstDate(0);
    ASSERT_TRUE(first.isDefined());
    // Rounded to the start of the view's unit, which may be a decade.
    EXPECT_LE(first.getYear(), today.getYear());
    EXPECT_GT(first.getYear(), today.getYear() - 100);
}
