// File > Open of a database while another one is open: the new timeline
// shows the rows of every open database, built once; the timeline there
// before shows the new rows too; a failed open leaves the timelines as they
// were.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <iterator>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include <QAction>
#include <QApplication>
#include <QMdiArea>
#include <QMdiSubWindow>

#include "kel/io/repository.h"
#include "kel/model/dbgroup.h"
#include "kel/model/dbinst.h"
#include "kel/model/guictx.h"
#include "kel/model/kind.h"
#include "kel/model/kfilter.h"
#include "kel/model/workspace.h"
#include "kel/model/kobject.h"
#include "kel/model/ktree.h"
#include "kel/model/ovcache.h"
#include "kel/time/eventtime.h"
#include "kel3/common/commandids.h"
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
    // At most once: the rows of the view there before serve it.
    EXPECT_LE(cache(1).getBuildCount(), 1u);
    // That one adds the new rows to its own.
    EXPECT_EQ(cache(0).getBuildCount(), firstBuilds);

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

namespace {

// How a view orders and filters its rows when the second database opens.
struct BesideCase {
    const char* name;
    int own;
    int group;
    bool filtered;
};

// An item with its depth and whether it is open, through the whole tree.
using Shape = std::vector<std::tuple<const KelObject*, int, bool>>;

void shapeBelow(const KelEventTree& tree, const KelTreeItem& item, int depth, Shape& out) {
    for (int child : item.getChilds()) {
        const KelTreeItem& at = tree.getItem(child);
        out.emplace_back(at.getData(), depth, at.isExpanded());
        shapeBelow(tree, at, depth + 1, out);
    }
}

Shape shapeOf(const KelOVCache& cache) {
    Shape out;
    if (cache.getTree()) shapeBelow(*cache.getTree(), cache.getTree()->getRoot(), 0, out);
    return out;
}

// Checks of a view against a build of its rows.
class OpenBesideCheckTest : public OpenBesideTest {
protected:
    // Where the view stands is not compared.
    static constexpr std::uint32_t kAnyFirstRow = 0xffffffffu;
    static KelDatabaseGroup& group() { return KelApplication::instance(0)->getDatabases(); }
    // What a build of the view's rows from the open databases shows, in a
    // cache of the same settings.
    // opened: the database whose first row the new view scrolls to (0: the
    // view starts at the top, as a build leaves it).
    static void expectAsBuilt(int number, const char* when, std::uint32_t opened = 0) {
        SCOPED_TRACE(std::string(when) + ", view " + std::to_string(number));
        KelWorkspace& ws = KelGuiContext::instance()->getWorkspace();
        ws.getViews()["evv"][90] = ws.getViews()["evv"][number];
        KelOVCache& built = KelOVCacheRepository::instance()->create(KelViewKey("evv", 90));
        built.setViewKey(KelViewKey("evv", 90));
        built.setWindowSize(cache(number).getWindowWidth(), cache(number).getWindowHeight());
        built.remap(group());
        built.recompute(false);
        const KelOVCache& shown = cache(number);
        EXPECT_EQ(rows(number), rows(90));
        EXPECT_EQ(shapeOf(shown), shapeOf(built));
        EXPECT_EQ(shown.getRows(), built.getRows());
        EXPECT_EQ(shown.getObjects(), built.getObjects());
        EXPECT_EQ(shown.getPeriods(), built.getPeriods());
        int first = built.getFirstRow();
        if (opened != 0 && opened != kAnyFirstRow) {
            const std::vector<const KelObject*> all = rows(90);
            const auto at = std::find_if(all.begin(), all.end(), [opened](const KelObject* o) {
                return o && o->getOid().getDbid() == opened;
            });
            ASSERT_NE(at, all.end());
            first = static_cast<int>(at - all.begin());
            // The last rows still fill the pane.
            const int last = built.getTreeRowCount() - built.getWindowRowCount();
            if (first > last && last >= 0) first = last;
        }
        EXPECT_TRUE(shown.getTimeRange(0) == built.getTimeRange(0));
        if (opened != kAnyFirstRow) {
            EXPECT_EQ(shown.getFirstRow(), first);
            KelTime a, b;
            EXPECT_EQ(shown.getFirstDate(a), built.getFirstDate(b));
            EXPECT_TRUE(shown.getScrollTimeRange() == built.getScrollTimeRange());
            EXPECT_EQ(shown.getScrollLength(), built.getScrollLength());
        }
        ws.getViews()["evv"].erase(90);
    }
};

class OpenBesideOrderTest : public OpenBesideCheckTest,
                            public testing::WithParamInterface<BesideCase> {};

}  // namespace

// The second database's rows join those of the first in each timeline as a
// build of every row would place them, without building those again.
TEST_P(OpenBesideOrderTest, TheRowsOfTheOpenedDatabaseGoWhereABuildPutsThem) {
    const BesideCase& c = GetParam();
    // Born a year apart: the small database's persons come among the large
    // one's by date and by name.
    open(dir.write("large.ged", persons("Large", 40, 1700)));
    ASSERT_EQ(timelineFrames(), 1);
    group().setSortCriterion(c.group);
    KelOVCache& first = KelOVCacheRepository::instance()->create(KelViewKey("evv", 0));
    first.setSortCriterion(c.own);
    if (c.filtered) {
        auto some = std::make_shared<KelOFilter>(true, true);
        some->addCriterion(KelBasicFilter::create("strict", "event.name",
                                                  KelOperation::byName("like"), KelPattern("P1*")));
        KelGuiContext::instance()->getWorkspace().setFilter("some", some);
        first.setFilterName("some");
    }
    KelApplication::instance(0)->getNotifier()->postAndDispatch(
        KelNotification(KelNotification::RESET_EVV, KelUIdent()), nullptr);
    const std::size_t large = rows(0).size();
    ASSERT_GT(large, 0u);
    if (c.filtered) {
        ASSERT_LT(large, 40u) << "the filter takes some rows only";
    }
    // The user's place in the view: a branch open, scrolled down.
    if (first.getTree() && first.getTree()->getRoot().hasChildren())
        first.setExpanded(first.getTree()->getRoot().getChilds().front(), true);
    first.setFirstRow(3);
    KelTime firstDate;
    first.getFirstDate(firstDate);
    const std::uint64_t builds = first.getBuildCount();

    open(dir.write("small.ged", persons("Small", 3, 1710)));
    ASSERT_EQ(group().getDatabaseCount(), 2u);
    ASSERT_EQ(timelineFrames(), 2);
    EXPECT_EQ(cache(0).getBuildCount(), builds) << "the rows there are not built again";
    EXPECT_GT(rows(0).size(), large);
    KelTime after;
    EXPECT_EQ(cache(0).getFirstDate(after), firstDate);
    const std::uint32_t small = group().getDatabaseMap().rbegin()->first;
    expectAsBuilt(0, "opened beside");
    expectAsBuilt(1, "opened beside", small);

    // The large one closed: what stays is what a build shows.
    KelApplication* model = KelApplication::instance(0);
    ASSERT_TRUE(model->closeDatabase(group().getDatabaseMap().begin()->first, true, false));
    model->getNotifier()->dispatch(nullptr);
    QApplication::processEvents();
    ASSERT_EQ(group().getDatabaseCount(), 1u);
    expectAsBuilt(0, "one closed");
    expectAsBuilt(1, "one closed", small);
}

INSTANTIATE_TEST_SUITE_P(
    Orders, OpenBesideOrderTest,
    testing::Values(BesideCase{"identity", KEL_SORT_NONE, KEL_GROUP_SORT_DB_ORDER, false},
                    BesideCase{"filtered", KEL_SORT_NONE, KEL_GROUP_SORT_DB_ORDER, true},
                    BesideCase{"byDate", KEL_SORT_DATE, KEL_GROUP_SORT_DB_ORDER, false},
                    BesideCase{"byDateFiltered", KEL_SORT_DATE, KEL_GROUP_SORT_DB_ORDER, true},
                    BesideCase{"groupByName", KEL_SORT_NONE, KEL_GROUP_SORT_NAME, false},
                    BesideCase{"groupByDate", KEL_SORT_NONE, KEL_GROUP_SORT_DATE, false},
                    BesideCase{"groupByDuration", KEL_SORT_NONE, KEL_GROUP_SORT_DURATION, false},
                    BesideCase{"groupByDatabaseName", KEL_SORT_NONE, KEL_GROUP_SORT_DB_NAME, false},
                    BesideCase{"condDate", KEL_SORT_COND_DATE, KEL_GROUP_SORT_NAME, false}),
    [](const testing::TestParamInfo<BesideCase>& info) { return std::string(info.param.name); });

namespace {

// Two files, one of which holds an event of the other as its child.
struct AcrossCase {
    const char* name;
    bool openedHolds;  // the file opened second holds the child
};

class OpenBesideAcrossTest : public OpenBesideCheckTest,
                             public testing::WithParamInterface<AcrossCase> {
protected:
    // Events "<name> 1" and "<name> 2"; the first holds event 1 of the
    // database named by holds.
    std::string writeDatabase(const std::string& name, int firstYear, const char* holds) {
        KelDatabaseInstance db(name, 1);
        const int language = KelApplication::instance(0)->getCurrentLanguage();
        KelObject* first = nullptr;
        for (int i = 1; i <= 2; ++i) {
            KelObject* event = db.createObject(KelUIdent(1, KelLIdent(0, KelObjectKind::EVENT)));
            event->setName(language,
                           QString::fromStdString(name + " " + std::to_string(i)).toStdWString());
            const std::string year = std::to_string(firstYear + i);
            event->setWhen(EventTime(("[" + year + ";" + year + "]").c_str()));
            if (!first) first = event;
        }
        if (holds)
            db.addReference(first->getLid(),
                            KelReference(holds, KelReference::EVENT, 1, KelReference::AGG));
        db.setPath(dir.file(name + ".zrk"));
        EXPECT_TRUE(KelRepository::instance()->write(db, "ZRK"));
        return db.getPath();
    }
};

}  // namespace

// What the opened file's references change in the rows already shown (a
// child that leaves the top, or one that comes under a row) is shown as a
// build shows it.
TEST_P(OpenBesideAcrossTest, ChildrenAcrossTheFilesAreShownAsABuildShowsThem) {
    const AcrossCase& c = GetParam();
    const std::string alpha = writeDatabase("Alpha", 1900, c.openedHolds ? nullptr : "Beta");
    const std::string beta = writeDatabase("Beta", 1950, c.openedHolds ? "Alpha" : nullptr);
    open(alpha);
    ASSERT_EQ(timelineFrames(), 1);
    ASSERT_EQ(rows(0).size(), 2u);
    open(beta);
    ASSERT_EQ(group().getDatabaseCount(), 2u);
    expectAsBuilt(0, c.name);
    expectAsBuilt(1, c.name, group().findDatabaseId("Beta"));
    // One event of the four stands below another.
    EXPECT_EQ(rows(0).size(), 3u);
    EXPECT_EQ(shapeOf(cache(0)).size(), 4u);
}

INSTANTIATE_TEST_SUITE_P(Holders, OpenBesideAcrossTest,
                         testing::Values(AcrossCase{"openedHoldsAnOpenEvent", true},
                                         AcrossCase{"openHoldsAnOpenedEvent", false}),
                         [](const testing::TestParamInfo<AcrossCase>& info) {
                             return std::string(info.param.name);
                         });

namespace {

class OpenBesideMixTest : public OpenBesideCheckTest {
protected:
    // Events, periods of the same starts in every file, an undated event
    // and one that holds the next as its child.
    std::string writeMixed(const std::string& name) {
        KelDatabaseInstance db(name, 1);
        const int language = KelApplication::instance(0)->getCurrentLanguage();
        std::vector<KelObject*> made;
        for (int i = 1; i <= 8; ++i) {
            KelObject* event = db.createObject(KelUIdent(1, KelLIdent(0, KelObjectKind::EVENT)));
            event->setName(
                language,
                QString::fromStdString(name + " " + std::to_string(9 - i)).toStdWString());
            const std::string from = std::to_string(1800 + (i % 3) * 10);
            const std::string to = std::to_string(1830 + i);
            if (i != 4) event->setWhen(EventTime(("[" + from + ";" + to + "]").c_str()));
            if (i >= 7)
                event->getPropertySet().set(
                    "period", KelPropertyValue(QyValue("true"), false, true, false), true);
            made.push_back(event);
        }
        db.addReference(
            made[0]->getLid(),
            KelReference("", KelReference::EVENT, made[1]->getLid().getId(), KelReference::AGG));
        made[1]->setPoid(made[0]->getOid());
        db.setPath(dir.file(name + ".zrk"));
        EXPECT_TRUE(KelRepository::instance()->write(db, "ZRK"));
        return db.getPath();
    }
    static void setView(int number, int own, bool filtered) {
        KelOVCache& c = KelOVCacheRepository::instance()->create(KelViewKey("evv", number));
        c.setSortCriterion(own);
        c.setFilterName(filtered ? "some" : "");
    }
    void expectAll(const char* when) {
        for (int n = 0; n < 4; ++n)
            if (timeline(n)) expectAsBuilt(n, when, kAnyFirstRow);
    }
};

}  // namespace

// Timelines of other orders and filters, with periods and undated rows,
// follow a third file and the same file twice.
TEST_F(OpenBesideMixTest, EveryTimelineShowsWhatABuildShows) {
    auto some = std::make_shared<KelOFilter>(false, false);
    some->addCriterion(KelBasicFilter::create("strict", "event.name", KelOperation::byName("like"),
                                              KelPattern("*7*")));
    KelGuiContext::instance()->getWorkspace().setFilter("some", some);
    const std::string alpha = writeMixed("Alpha");
    open(alpha);
    setView(0, KEL_SORT_DATE, false);
    group().setSortCriterion(KEL_GROUP_SORT_DB_DATE);
    open(writeMixed("Beta"));
    ASSERT_EQ(timelineFrames(), 2);
    setView(1, KEL_SORT_NONE, true);
    KelApplication::instance(0)->getNotifier()->postAndDispatch(
        KelNotification(KelNotification::RESET_EVV, KelUIdent()), nullptr);
    QApplication::processEvents();
    expectAll("two");
    const std::uint64_t builds[] = {cache(0).getBuildCount(), cache(1).getBuildCount()};
    open(writeMixed("Gamma"));
    // Followed, not built again.
    EXPECT_EQ(cache(0).getBuildCount(), builds[0]);
    EXPECT_EQ(cache(1).getBuildCount(), builds[1]);
    ASSERT_EQ(timelineFrames(), 3);
    expectAll("three");
    open(alpha);
    EXPECT_EQ(group().getDatabaseCount(), 3u) << "a file open already is not read again";
    expectAll("the first twice");

    // Closed and opened again, with a timeline closed meanwhile: its cache,
    // heard of nothing since, serves no other one.
    KelApplication* model = KelApplication::instance(0);
    const std::string gamma = group().getDatabase(group().findDatabaseId("Gamma")).getPath();
    ASSERT_TRUE(model->closeDatabase(group().findDatabaseId("Gamma"), true, false));
    model->getNotifier()->dispatch(nullptr);
    QApplication::processEvents();
    ASSERT_NE(timeline(1), nullptr);
    timeline(1)->close();
    QApplication::processEvents();
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // The undated one: no item of it to trace.
    BoxMessenger box;
    const KelObject* undated = nullptr;
    for (const auto& [id, event] : group().getDatabaseByName("Alpha").getEvents())
        if (event && !event->getWhen().isDefined()) undated = event;
    ASSERT_NE(undated, nullptr);
    ASSERT_TRUE(app->deleteEvent(undated->getOid(), KelUIdent()));
    QApplication::processEvents();
    open(gamma);
    ASSERT_EQ(group().getDatabaseCount(), 3u);
    expectAll("opened again");
}

namespace {
class OpenBesideBrokenTest : public OpenBesideAcrossTest {};
}  // namespace

// A file that breaks after it moved an open database's event under its
// own leaves that event where it was.
TEST_F(OpenBesideBrokenTest, AFileThatBreaksPartwayLeavesTheOpenDatabasesObjectsInPlace) {
    open(writeDatabase("Alpha", 1900, nullptr));
    ASSERT_EQ(rows(0).size(), 2u);
    const std::vector<const KelObject*> before = rows(0);
    const std::string beta = writeDatabase("Beta", 1950, "Alpha");
    std::string text;
    {
        std::ifstream in(beta, std::ios::binary);
        text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    // Broken after the event that holds Alpha's.
    const std::size_t cut = text.find("<group object-type-name=\"person\"");
    ASSERT_NE(cut, std::string::npos);
    dir.write("Beta.zrk", text.substr(0, cut) + "<broken");
    BoxMessenger box;
    open(beta);
    EXPECT_FALSE(box.errors.empty());
    ASSERT_EQ(group().getDatabaseCount(), 1u);
    const KelObject* held = group().getDatabaseByName("Alpha").getEvents().begin()->second;
    ASSERT_NE(held, nullptr);
    EXPECT_FALSE(held->hasParent()) << "parent left in the file that was not opened";
    EXPECT_EQ(rows(0), before);
    expectAsBuilt(0, "after the broken file");
}

namespace {
class OpenBesideSharedTest : public OpenBesideAcrossTest {
protected:
    static KelOVCache& own(int number) {
        return KelOVCacheRepository::instance()->create(KelViewKey("evv", number));
    }
    // The first row's item that has children.
    static int holderItem(int number) {
        const KelOVCache& c = cache(number);
        std::vector<int> items;
        c.getVisibleItems(0, c.getTreeRowCount(), items);
        for (int item : items)
            if (c.getTree()->getItem(item).hasChildren()) return item;
        return 0;
    }
};
}  // namespace

// The timeline opened beside another takes its rows as they are: a branch
// opened, or an object deleted, in one of them changes the other only as
// it would change a timeline built on its own.
TEST_F(OpenBesideSharedTest, TimelinesOfTheSameRowsChangeOnlyTheirOwnBranches) {
    open(writeDatabase("Alpha", 1900, "Beta"));
    open(writeDatabase("Beta", 1950, nullptr));
    ASSERT_EQ(timelineFrames(), 2);
    ASSERT_EQ(rows(0), rows(1));
    ASSERT_EQ(rows(0).size(), 3u);
    const std::vector<const KelObject*> closed = rows(0);

    // Through the cache's own call.
    const int holder = holderItem(1);
    ASSERT_NE(holder, 0);
    ASSERT_TRUE(own(1).setExpanded(holder, true));
    EXPECT_EQ(rows(1).size(), 4u);
    EXPECT_EQ(rows(0), closed) << "the other timeline opened the branch too";

    // Through the tree, as a double click opens it.
    const int other = holderItem(0);
    ASSERT_NE(other, 0);
    own(0).getTree()->getItem(other).toggleExpanded();
    own(0).invalidateRowIndex();
    EXPECT_EQ(rows(0).size(), 4u);
    EXPECT_EQ(rows(1).size(), 4u);
    own(1).setExpanded(holder, false);
    EXPECT_EQ(rows(1), closed);
    EXPECT_EQ(rows(0).size(), 4u) << "closing one timeline's branch closed the other's";

    own(0).setExpanded(other, false);
    EXPECT_EQ(rows(0), closed);

    // A deleted event leaves both, whichever of them holds the tree.
    const KelObject* gone = closed.back();
    ASSERT_NE(gone, nullptr);
    BoxMessenger box;
    ASSERT_TRUE(app->deleteEvent(gone->getOid(), KelUIdent()));
    QApplication::processEvents();
    for (int n = 0; n < 2; ++n) {
        const std::vector<const KelObject*> now = rows(n);
        EXPECT_EQ(std::count(now.begin(), now.end(), gone), 0) << "timeline " << n;
        expectAsBuilt(n, "after the deletion", kAnyFirstRow);
    }
}

// References that an open database takes after it was read count when the
// database they name opens, as they would had it been read with them.
TEST_F(OpenBesideSharedTest, AReferenceAddedAfterTheOpenLinksTheDatabaseOpenedLater) {
    open(writeDatabase("Alpha", 1900, nullptr));
    ASSERT_EQ(rows(0).size(), 2u);
    KelDatabaseInstance& alpha = group().getDatabaseByName("Alpha");
    const KelObject* holder = alpha.getEvents().begin()->second;
    ASSERT_NE(holder, nullptr);
    alpha.addReference(holder->getLid(),
                       KelReference("Beta", KelReference::EVENT, 1, KelReference::AGG));
    open(writeDatabase("Beta", 1950, nullptr));
    ASSERT_EQ(group().getDatabaseCount(), 2u);
    const KelObject* held = group().getDatabaseByName("Beta").getEvents().begin()->second;
    ASSERT_NE(held, nullptr);
    EXPECT_EQ(held->getPoid(), holder->getOid());
    EXPECT_EQ(rows(0).size(), 3u);
    expectAsBuilt(0, "after the reference", kAnyFirstRow);
    expectAsBuilt(1, "after the reference", kAnyFirstRow);

    // Closed, the holder lets go of it; opened again, it holds it again.
    KelApplication* model = KelApplication::instance(0);
    const std::string beta = group().getDatabase(group().findDatabaseId("Beta")).getPath();
    ASSERT_TRUE(model->closeDatabase(group().findDatabaseId("Beta"), true, false));
    model->getNotifier()->dispatch(nullptr);
    QApplication::processEvents();
    EXPECT_EQ(rows(0).size(), 2u);
    open(beta);
    const KelObject* again = group().getDatabaseByName("Beta").getEvents().begin()->second;
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->getPoid(), holder->getOid());
    expectAsBuilt(0, "opened again", kAnyFirstRow);
}

namespace {

// Where the opened file's rows come among those shown, in which order, with
// what the user did in the timelines there before.
struct PlaceCase {
    const char* name;
    int own;
    int group;
    // The years of the opened file's events (the shown file's are 1700 ..
    // 1719, the first holding the second).
    std::vector<int> years;
    const char* filter;  // a name pattern, or null
    bool twoTimelines;   // a second timeline of the same rows is open
};

class OpenBesidePlaceTest : public OpenBesideCheckTest,
                            public testing::WithParamInterface<PlaceCase> {
protected:
    // Events named "E<year> <name>", so that their names sort as their
    // dates; with holder, the first event holds the second.
    std::string writeDated(const std::string& name, const std::vector<int>& years, bool holder) {
        KelDatabaseInstance db(name, 1);
        const int language = KelApplication::instance(0)->getCurrentLanguage();
        std::vector<KelObject*> made;
        for (int year : years) {
            KelObject* event = db.createObject(KelUIdent(1, KelLIdent(0, KelObjectKind::EVENT)));
            const std::string y = std::to_string(year);
            event->setName(language, QString::fromStdString("E" + y + " " + name).toStdWString());
            event->setWhen(EventTime(("[" + y + ";" + y + "]").c_str()));
            made.push_back(event);
        }
        if (holder && made.size() > 1) {
            db.addReference(made[0]->getLid(),
                            KelReference("", KelReference::EVENT, made[1]->getLid().getId(),
                                         KelReference::AGG));
            made[1]->setPoid(made[0]->getOid());
        }
        db.setPath(dir.file(name + ".zrk"));
        EXPECT_TRUE(KelRepository::instance()->write(db, "ZRK"));
        return db.getPath();
    }
};

}  // namespace

TEST_P(OpenBesidePlaceTest, TheTimelinesShowWhatABuildShows) {
    const PlaceCase& c = GetParam();
    std::vector<int> shownYears;
    for (int year = 1700; year < 1720; ++year)
        shownYears.push_back(year);
    open(writeDated("Large", shownYears, true));
    ASSERT_EQ(timelineFrames(), 1);
    group().setSortCriterion(c.group);
    KelOVCache& first = KelOVCacheRepository::instance()->create(KelViewKey("evv", 0));
    first.setSortCriterion(c.own);
    if (c.filter) {
        auto some = std::make_shared<KelOFilter>(true, true);
        some->addCriterion(KelBasicFilter::create(
            "strict", "event.name", KelOperation::byName("like"), KelPattern(c.filter)));
        KelGuiContext::instance()->getWorkspace().setFilter("some", some);
        first.setFilterName("some");
    }
    KelApplication::instance(0)->getNotifier()->postAndDispatch(
        KelNotification(KelNotification::RESET_EVV, KelUIdent()), nullptr);
    QApplication::processEvents();
    int opened = 1;
    if (c.twoTimelines) {
        // Of the same settings: with the view's own order and no filter it
        // shares the rows of the first.
        open(writeDated("Mid", {1709, 1790}, false));
        ASSERT_EQ(timelineFrames(), 2);
        KelOVCache& second = KelOVCacheRepository::instance()->create(KelViewKey("evv", 1));
        second.setSortCriterion(c.own);
        if (c.filter) second.setFilterName("some");
        KelApplication::instance(0)->getNotifier()->postAndDispatch(
            KelNotification(KelNotification::RESET_EVV, KelUIdent()), nullptr);
        QApplication::processEvents();
        ASSERT_EQ(rows(1), rows(0));
        opened = 2;
    }
    // The user's place: the holder's branch open, scrolled down.
    const KelEventTree* tree = first.getTree();
    ASSERT_NE(tree, nullptr);
    int holder = 0;
    for (int item : tree->getRoot().getChilds())
        if (tree->getItem(item).hasChildren()) holder = item;
    if (!c.filter) {
        ASSERT_NE(holder, 0);
    }
    if (holder) first.setExpanded(holder, true);
    first.setFirstRow(2);
    const std::uint64_t builds = first.getBuildCount();
    // The first dates as the settings hold them, which a build reads.
    std::vector<KelTime> firstDates;
    for (int n = 0; n < opened; ++n) {
        KelOVCache& view = KelOVCacheRepository::instance()->create(KelViewKey("evv", n));
        KelTime date;
        view.updateFirstDate(view.getFirstDate(date));
        firstDates.push_back(view.getFirstDate(date));
    }

    open(writeDated("Small", c.years, false));
    ASSERT_EQ(timelineFrames(), opened + 1);
    EXPECT_EQ(cache(0).getBuildCount(), builds) << "the rows there are not built again";
    for (int n = 0; n < opened; ++n) {
        KelTime date;
        EXPECT_EQ(cache(n).getFirstDate(date), firstDates[n]) << "view " << n;
    }
    const std::uint32_t small = group().findDatabaseId("Small");
    for (int n = 0; n < opened; ++n)
        expectAsBuilt(n, "the timelines there before");
    expectAsBuilt(opened, "the timeline of the opened file", small);

    // Opened beside once more: each follows again.
    open(writeDated("Last", {1600, 1710, 1900}, false));
    ASSERT_EQ(timelineFrames(), opened + 2);
    for (int n = 0; n <= opened; ++n)
        expectAsBuilt(n, "after the next open");
    expectAsBuilt(opened + 1, "the timeline of the next file", group().findDatabaseId("Last"));
}

INSTANTIATE_TEST_SUITE_P(
    Places, OpenBesidePlaceTest,
    testing::Values(
        PlaceCase{
            "identity", KEL_SORT_NONE, KEL_GROUP_SORT_DB_ORDER, {1600, 1710, 1800}, nullptr, false},
        PlaceCase{"dateBefore",
                  KEL_SORT_DATE,
                  KEL_GROUP_SORT_DB_ORDER,
                  {1600, 1601, 1602},
                  nullptr,
                  false},
        PlaceCase{"dateAfter",
                  KEL_SORT_DATE,
                  KEL_GROUP_SORT_DB_ORDER,
                  {1800, 1801, 1802},
                  nullptr,
                  false},
        PlaceCase{"dateAmongEqualDates",
                  KEL_SORT_DATE,
                  KEL_GROUP_SORT_DB_ORDER,
                  {1705, 1706, 1712},
                  nullptr,
                  false},
        PlaceCase{"dateSpread",
                  KEL_SORT_DATE,
                  KEL_GROUP_SORT_DB_ORDER,
                  {1650, 1710, 1790},
                  nullptr,
                  false},
        PlaceCase{"dateSpreadShared",
                  KEL_SORT_DATE,
                  KEL_GROUP_SORT_DB_ORDER,
                  {1650, 1710, 1790},
                  nullptr,
                  true},
        PlaceCase{"dateFiltered",
                  KEL_SORT_DATE,
                  KEL_GROUP_SORT_DB_ORDER,
                  {1650, 1715, 1851},
                  "*5*",
                  false},
        PlaceCase{"nameBefore", KEL_SORT_NONE, KEL_GROUP_SORT_NAME, {1600, 1601}, nullptr, false},
        PlaceCase{"nameSpreadShared",
                  KEL_SORT_NONE,
                  KEL_GROUP_SORT_NAME,
                  {1650, 1710, 1790},
                  nullptr,
                  true},
        PlaceCase{"nameFilteredShared",
                  KEL_SORT_NONE,
                  KEL_GROUP_SORT_NAME,
                  {1650, 1715, 1851},
                  "*5*",
                  true},
        PlaceCase{
            "databaseDate", KEL_SORT_NONE, KEL_GROUP_SORT_DB_DATE, {1600, 1710}, nullptr, true}),
    [](const testing::TestParamInfo<PlaceCase>& info) { return std::string(info.param.name); });

// A database closed beside others, first, middle or last, leaves in every
// timeline the rows a build shows, without building them again.
TEST_F(OpenBesideMixTest, ADatabaseClosedBesideOthersLeavesWhatABuildShows) {
    auto some = std::make_shared<KelOFilter>(false, true);
    some->addCriterion(KelBasicFilter::create("strict", "event.name", KelOperation::byName("like"),
                                              KelPattern("*7*")));
    KelGuiContext::instance()->getWorkspace().setFilter("some", some);
    KelApplication* model = KelApplication::instance(0);
    for (const char* closing : {"Alpha", "Beta", "Gamma"}) {
        SCOPED_TRACE(closing);
        std::vector<int> shown;
        const auto numbers = [&] {
            shown.clear();
            for (int n = 0; n < 12; ++n)
                if (timeline(n)) shown.push_back(n);
        };
        open(writeMixed("Alpha"));
        numbers();
        ASSERT_EQ(shown.size(), 1u);
        setView(shown[0], KEL_SORT_DATE, false);
        group().setSortCriterion(KEL_GROUP_SORT_NAME);
        open(writeMixed("Beta"));
        open(writeMixed("Gamma"));
        numbers();
        ASSERT_EQ(shown.size(), 3u);
        setView(shown[1], KEL_SORT_NONE, true);
        model->getNotifier()->postAndDispatch(
            KelNotification(KelNotification::RESET_EVV, KelUIdent()), nullptr);
        QApplication::processEvents();
        for (int n : shown)
            expectAsBuilt(n, "three", kAnyFirstRow);
        std::vector<std::uint64_t> builds;
        for (int n : shown)
            builds.push_back(cache(n).getBuildCount());
        ASSERT_TRUE(model->closeDatabase(group().findDatabaseId(closing), true, false));
        model->getNotifier()->dispatch(nullptr);
        QApplication::processEvents();
        ASSERT_EQ(group().getDatabaseCount(), 2u);
        for (std::size_t k = 0; k < shown.size(); ++k) {
            if (!timeline(shown[k])) continue;
            EXPECT_EQ(cache(shown[k]).getBuildCount(), builds[k]) << shown[k];
            expectAsBuilt(shown[k], "one closed", kAnyFirstRow);
        }
        // Every database and timeline closed, for the next round.
        while (group().getDatabaseCount() != 0) {
            ASSERT_TRUE(model->closeDatabase(group().getDatabaseMap().begin()->first, true, false));
            model->getNotifier()->dispatch(nullptr);
            QApplication::processEvents();
        }
        numbers();
        for (int n : shown)
            timeline(n)->close();
        QApplication::processEvents();
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        group().setSortCriterion(KEL_GROUP_SORT_DB_ORDER);
    }
}
