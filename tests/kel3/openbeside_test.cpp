// File > Open of a database while another one is open: the new timeline
// shows the rows of every open database, built once; the timeline there
// before shows the new rows too; a failed open leaves the timelines as they
// were.
#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>
#include <vector>

#include <QAction>
#include <QApplication>
#include <QMdiArea>
#include <QMdiSubWindow>

#include "kel/model/dbgroup.h"
#include "kel/model/dbinst.h"
#include "kel/model/kobject.h"
#include "kel/model/ktree.h"
#include "kel/model/ovcache.h"
#include "kel3/app/commandids.h"
#include "kel3/mainframe/mainframe.h"
#include "kel3/timeline/childframe.h"
#include "kel3/timeline/kel3view.h"
#include "startedapp.h"

namespace {

// A GEDCOM of persons born a year apart from the first year on.
std::string persons(const char* surname, int n, int firstYear) {
    std::string text = "0 HEAD\n1 SOUR ZORAK\n1 CHAR UTF-8\n";
    for (int i = 1; i <= n; ++i)
        text += "0 @I" + std::to_string(i) + "@ INDI\n1 NAME P" + std::to_string(i) + " /" +
                surname + "/\n1 BIRT\n2 DATE " + std::to_string(firstYear + i) + "\n";
    return text + "0 TRLR\n";
}

// Says yes, and runs a hook while it shows an error, as a modal box lets the
// windows paint behind it.
struct BoxMessenger : RecordingMessenger {
    BoxMessenger() : RecordingMessenger(true) {}
    void error(const std::string& text) override {
        RecordingMessenger::error(text);
        if (whileShown) whileShown();
    }
    std::function<void()> whileShown;
};

class OpenBesideTest : public StartedAppTest {
protected:
    void open(const std::string& path) {
        services.fileAnswers = {QString::fromStdString(path)};
        app->commands().action(KelCmd::FILE_OPEN)->trigger();
        QApplication::processEvents();
    }
    int timelineFrames() {
        int n = 0;
        for (QMdiSubWindow* w : app->getMainFrame()->getMdiArea()->subWindowList())
            if (dynamic_cast<CChildFrame*>(w) && w->isVisible()) ++n;
        return n;
    }
    static const KelOVCache& cache(int number) {
        return KelOVCacheRepository::instance()->get(KelViewKey("evv", number));
    }
    // The objects of the view's rows, top to bottom.
    static std::vector<const KelObject*> rows(int number) {
        const KelOVCache& c = cache(number);
        std::vector<const KelObject*> out;
        if (!c.getTree()) return out;
        std::vector<int> items;
        c.getVisibleItems(0, c.getTreeRowCount(), items);
        for (int item : items)
            out.push_back(c.getTree()->getItem(item).getData());
        return out;
    }
    CChildFrame* timeline(int number) {
        for (QMdiSubWindow* w : app->getMainFrame()->getMdiArea()->subWindowList())
            if (auto* frame = dynamic_cast<CChildFrame*>(w);
                frame && frame->isVisible() && frame->getViewKey().number == number)
                return frame;
        return nullptr;
    }
    // Every object a row may point at.
    static std::set<const KelObject*> liveObjects() {
        std::set<const KelObject*> out;
        for (const auto& [dbid, db] :
             KelApplication::instance(0)->getDatabases().getDatabaseMap()) {
            for (const auto& [id, event] : db.getEvents())
                out.insert(event);
            for (const auto& [id, person] : db.getObjectClass(KelClassId::PERSON).getObjectMap())
                out.insert(person);
        }
        return out;
    }
    static std::size_t personCount() {
        std::size_t n = 0;
        for (const auto& [dbid, db] : KelApplication::instance(0)->getDatabases().getDatabaseMap())
            n += db.getObjectClass(KelClassId::PERSON).getObjectMap().size();
        return n;
    }
};

}  // namespace

TEST_F(OpenBesideTest, TheNewTimelineIsBuiltOnceWithTheRowsOfEveryDatabase) {
    const std::string large = dir.write("large.ged", persons("Large", 40, 1700));
    const std::string small = dir.write("small.ged", persons("Small", 3, 1900));
    open(large);
    ASSERT_EQ(timelineFrames(), 1);
    const std::uint64_t firstBuilds = cache(0).getBuildCount();

    open(small);
    ASSERT_EQ(KelApplication::instance(0)->getDatabases().getDatabaseCount(), 2u);
    ASSERT_EQ(timelineFrames(), 2);
    EXPECT_EQ(cache(1).getBuildCount(), 1u);
    EXPECT_EQ(cache(0).getBuildCount(), firstBuilds + 1);

    // Both show every person, in the same order.
    const std::vector<const KelObject*> shown = rows(1);
    EXPECT_EQ(shown.size(), personCount());
    EXPECT_EQ(shown.size(), 43u);
    EXPECT_EQ(rows(0), shown);
}

TEST_F(OpenBesideTest, AFailedOpenLeavesTheTimelinesAsTheyWere) {
    const std::string large = dir.write("large.ged", persons("Large", 40, 1700));
    open(large);
    const std::vector<const KelObject*> before = rows(0);
    ASSERT_EQ(before.size(), 40u);

    open(dir.file("missing.zrk"));
    EXPECT_EQ(timelineFrames(), 1);
    EXPECT_EQ(rows(0), before);

    // The next view opened shows every row as the first one does.
    open(dir.write("small.ged", persons("Small", 3, 1900)));
    EXPECT_EQ(timelineFrames(), 2);
    EXPECT_EQ(rows(1).size(), 43u);
    EXPECT_EQ(rows(1), rows(0));
}

TEST_F(OpenBesideTest, ATimelineOpenedUnderAClosedOnesNumberShowsNoneOfItsOldRows) {
    open(dir.write("large.ged", persons("Large", 40, 1700)));
    ASSERT_NE(timeline(0), nullptr);
    timeline(0)->close();
    QApplication::processEvents();
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_EQ(timelineFrames(), 0);
    // Deleted while no timeline shows them.
    BoxMessenger box;
    const KelDatabaseGroup& group = KelApplication::instance(0)->getDatabases();
    const auto& people =
        group.getDatabaseMap().begin()->second.getObjectClass(KelClassId::PERSON).getObjectMap();
    std::vector<KelUIdent> gone;
    for (const auto& [id, person] : people)
        if (gone.size() < 10) gone.push_back(person->getOid());
    for (const KelUIdent& id : gone)
        ASSERT_TRUE(app->deleteEvent(id, KelUIdent()));
    ASSERT_EQ(personCount(), 30u);

    // A broken file tells its error while it is read; the new timeline,
    // under the freed number, paints behind the box.
    int shown = 0;
    box.whileShown = [&] {
        CChildFrame* frame = timeline(0);
        if (!frame) return;
        ++shown;
        const std::set<const KelObject*> live = liveObjects();
        int stale = 0;
        for (const KelObject* row : rows(0))
            if (!live.count(row)) ++stale;
        EXPECT_EQ(stale, 0) << "rows of objects deleted before";
        if (stale == 0 && frame->getGraphicPane()) frame->getGraphicPane()->repaint();
    };
    open(dir.write("broken.zrk", "<?xml version=\"1.0\"?><kel><broken"));
    EXPECT_GT(shown, 0);
    EXPECT_FALSE(box.errors.empty());
    EXPECT_EQ(timelineFrames(), 0);

    box.whileShown = nullptr;
    open(dir.write("small.ged", persons("Small", 3, 1900)));
    ASSERT_EQ(timelineFrames(), 1);
    EXPECT_EQ(rows(0).size(), 33u);
}
