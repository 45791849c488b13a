// Deleting an object that the open views show: the timeline drops its rows,
// the other views let go of it, and nothing reads the object once freed.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <QApplication>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QTreeWidget>

#include "kel/io/repository.h"
#include "kel/model/dbgroup.h"
#include "kel/model/dbinst.h"
#include "kel/model/guictx.h"
#include "kel/model/kfilter.h"
#include "kel/model/kobject.h"
#include "kel/model/ktree.h"
#include "kel/model/ovcache.h"
#include "kel/model/property.h"
#include "kel/model/workspace.h"
#include "kel/time/eventtime.h"
#include "kel/time/kgcal.h"
#include "kel3/common/commandids.h"
#include "kel3/mainframe/databasetree.h"
#include "kel3/mainframe/mainframe.h"
#include "kel3/timeline/childframe.h"
#include "kel3/timeline/kel3view.h"
#include "kel3/views/genview.h"
#include "kel3/views/gpview.h"
#include "kel3/views/htmldisplay.h"
#include "kel3/views/viewframe.h"
#include "qycore/qyio.h"
#include "startedapp.h"

namespace {

using K = KelObjectKind;

// Two families over three generations, born and married in named places.
const char* const kFamily =
    "0 HEAD\n1 SOUR ZORAK\n1 CHAR UTF-8\n"
    "0 @I1@ INDI\n1 NAME Pierre /Martin/\n1 SEX M\n1 BIRT\n2 DATE 1801\n2 PLAC Reims\n"
    "0 @I2@ INDI\n1 NAME Anne /Roux/\n1 SEX F\n1 BIRT\n2 DATE 1805\n2 PLAC Paris\n"
    "0 @I3@ INDI\n1 NAME Paul /Martin/\n1 SEX M\n1 BIRT\n2 DATE 1830\n2 PLAC Reims\n"
    "0 @I4@ INDI\n1 NAME Marie /Blanc/\n1 SEX F\n1 BIRT\n2 DATE 1832\n2 PLAC Lyon\n"
    "0 @I5@ INDI\n1 NAME Louis /Martin/\n1 SEX M\n1 BIRT\n2 DATE 1860\n2 PLAC Paris\n"
    "0 @I6@ INDI\n1 NAME Jean /Seul/\n1 SEX M\n1 BIRT\n2 DATE 1870\n"
    "0 @F1@ FAM\n1 HUSB @I1@\n1 WIFE @I2@\n1 CHIL @I3@\n1 MARR\n2 DATE 1828\n2 PLAC Reims\n"
    "0 @F2@ FAM\n1 HUSB @I3@\n1 WIFE @I4@\n1 CHIL @I5@\n1 MARR\n2 DATE 1858\n2 PLAC Lyon\n"
    "0 TRLR\n";

// Opens a small GEDCOM family in the started program, deletes objects through the program's own
// commands and checks that the timeline caches keep none of them. Each test makes the views show
// an object, selects its node in the database tree, runs a delete command, then compares the
// cached items with the objects still in the databases. Object pointers kept across a deletion are
// only compared as addresses, never followed. Painting before and after the deletion makes the
// views read what they hold, so a pointer left behind would be used there.
class DeleteShownTest : public StartedAppTest {
protected:
    void SetUp() override {
        StartedAppTest::SetUp();
        // The answer has to be queued before the trigger, because the open command takes its file
        // name from it.
        services.fileAnswers = {QString::fromStdString(dir.write("family.ged", kFamily))};
        app->commands().action(KelCmd::FILE_OPEN)->trigger();
        QApplication::processEvents();
        messenger.answer = true;  // "contains child(s)": go on
    }
    static KelDatabaseGroup& group() { return KelApplication::instance(0)->getDatabases(); }
    // Gives read-only access to the first timeline; tests that change a cache go through the
    // repository's create() instead.
    static const KelOVCache& cache() {
        return KelOVCacheRepository::instance()->get(KelViewKey("evv", 0));
    }
    // The objects of the timeline's items, open or not.
    static std::vector<const KelObject*> items() {
        // Item 0 is passed over here and in the other walks over the tree, as 0 is also what
        // findItemId gives for an object without an item.
        std::vector<const KelObject*> out;
        if (const KelEventTree* tree = cache().getTree())
            for (const auto& [id, item] : tree->getItems())
                if (id != 0) out.push_back(item.getData());
        return out;
    }
    // The items of the cache whose objects are no longer in any database.
    static int freedItems(const KelOVCache& c) {
        // Stored pointers are looked up in the set of live ones and not followed, so an item whose
        // object is gone can be counted without reading freed memory.
        const std::set<const KelObject*> live = liveObjects();
        int n = 0;
        if (const KelEventTree* tree = c.getTree())
            for (const auto& [id, item] : tree->getItems())
                if (id != 0 && !live.count(item.getData())) ++n;
        return n;
    }
    // Needs a cache that already has a tree, as the pointer is not tested here.
    static void expandAll(KelOVCache& c) {
        for (const auto& [id, item] : c.getTree()->getItems())
            if (id != 0) c.setExpanded(id, true);
    }
    // The notification names no object and is dispatched before the call returns, so callers can
    // check the caches on the next line.
    static void post(int op) {
        KelApplication::instance(0)->getNotifier()->postAndDispatch(
            KelNotification(op, KelUIdent()), nullptr);
    }
    // Collected anew on every call; a set taken before a deletion still lists the deleted object
    // and must not be reused after it.
    static std::set<const KelObject*> liveObjects() {
        std::map<KelUIdent, KelObject*> objects;
        group().collectObjects(objects, K::ANY);
        std::set<const KelObject*> out;
        for (const auto& [id, object] : objects)
            out.insert(object);
        return out;
    }
    // Matches part of the name, with case, and returns the first hit in id order, so the text must
    // be unique within the kind. Null means that no open database has such an object.
    static KelObject* named(std::int32_t kind, const std::wstring& part) {
        std::map<KelUIdent, KelObject*> objects;
        group().collectObjects(objects, kind);
        for (const auto& [id, object] : objects)
            if (object->getName().find(part) != std::wstring::npos) return object;
        return nullptr;
    }
    QTreeWidgetItem* node(const KelUIdent& id) {
        return app->getMainFrame()->getDatabaseTree().findNode(KelSelection(id));
    }
    // The delete commands work on the tree's current item, so this comes before each of them. A
    // failed assertion leaves only this helper, not the test that called it.
    void select(const KelUIdent& id) {
        QTreeWidgetItem* item = node(id);
        ASSERT_NE(item, nullptr);
        app->getMainFrame()->getTreeCtrl()->setCurrentItem(item);
        QApplication::processEvents();
    }
    // Periods are grouped by their start, so the lists are added up: two periods with one start
    // and a third with another count as 3, not 2.
    static std::size_t periodCount() {
        std::size_t n = 0;
        for (const auto& [start, list] : cache().getPeriods())
            n += list.size();
        return n;
    }
    // Paints every view as the screen would.
    void grabViews() {
        CChildFrame* frame = timeline();
        ASSERT_NE(frame, nullptr);
        // grab() renders the widget within the call, so its paint code runs here without waiting
        // for the event loop.
        frame->getGraphicPane()->grab();
        frame->getListPane()->grab();
        // A view that is not open is skipped, so a test opens only the ones it needs.
        for (const char* type : {"gev", "giv", "htv"})
            if (KelViewFrame* view = app->getFrame(type, 0)) view->grab();
    }
    CChildFrame* timeline() {
        for (QMdiSubWindow* w : app->getMainFrame()->getMdiArea()->subWindowList())
            if (auto* frame = dynamic_cast<CChildFrame*>(w); frame && frame->isVisible())
                return frame;
        return nullptr;
    }
};

}  // namespace

// All cases run on the same databases, one after another, and nothing is restored in between. Each
// case therefore needs an object that the earlier ones left alone: Pierre must outlive the
// deletions of Paul and Louis.
TEST_F(DeleteShownTest, EveryViewLetsGoOfADeletedObjectBeforeItIsFreed) {
    const std::uint32_t dbid = group().getDatabaseMap().begin()->first;
    // A dated event at the top and one in the period lane, made as the
    // editor makes them.
    const auto created = [&](const wchar_t* name, bool period) {
        // Local id 0 lets the database assign the id, which is why the code below asks the event
        // for its getOid().
        KelObject* event =
            group().getDatabase(dbid).createObject(KelUIdent(dbid, KelLIdent(0, K::EVENT)));
        event->setName(KEL_UNDEFINED_LANGUAGE, name);
        event->setWhen(EventTime(period ? "[1840;1850]" : "1845"));
        if (period)
            event->getPropertySet().set(
                "period", KelPropertyValue(QyValue("true"), false, true, false), true);
        KelNotifier* notifier = KelApplication::instance(0)->getNotifier();
        // The timeline learns of the new event only through this notification, and it must be
        // dispatched before the caller counts the rows.
        notifier->post(
            KelNotification(KelNotification::CREATE, event->getOid(), KelUIdent(), true));
        notifier->dispatch(nullptr);
        return event;
    };
    // A person's first child event (a birth) below its row.
    const auto childOf = [&](const wchar_t* person) -> KelObject* {
        const KelEventTree* tree = cache().getTree();
        // The tree is flat: a child is found by its parent id, which has to equal the item id of
        // the person's row.
        const int row = tree->findItemId(named(K::PERSON, person)->getOid());
        for (const auto& [id, item] : tree->getItems())
            if (id != 0 && item.getPid() == row && item.getData() &&
                item.getData()->getOid().getKind() == K::EVENT)
                return item.getData();
        return nullptr;
    };
    struct Case {
        const char* what;
        std::function<KelObject*()> pick;
        int command;
        // Only the top level and the period lane are counted. An event below a person's row or a
        // location therefore takes away 0, while a period takes away 1 through periodCount().
        int rowsGone;  // top-level rows and periods
    };
    const Case cases[] = {
        {"a person without family", [&] { return named(K::PERSON, L"Seul"); },
         KelCmd::PERSON_DELETE, 1},
        {"a person with parents and children", [&] { return named(K::PERSON, L"Paul"); },
         KelCmd::PERSON_DELETE, 1},
        {"the selected person", [&] { return named(K::PERSON, L"Louis"); }, KelCmd::EVENT_DELETE,
         1},
        {"an event below a person's row", [&] { return childOf(L"Pierre"); }, KelCmd::OBJECT_DELETE,
         0},
        {"an event at the top", [&] { return created(L"Fair", false); }, KelCmd::OBJECT_DELETE, 1},
        {"a period", [&] { return created(L"Famine", true); }, KelCmd::OBJECT_DELETE, 1},
        {"a location", [&] { return named(K::LOCATION, L"Reims"); }, KelCmd::LOCATION_DELETE, 0},
    };
    app->showView("gev", 0, nullptr, true, false, CKel3App::NONE);
    auto* gen = dynamic_cast<KelGenClientFrm*>(app->getFrame("gev", 0));
    ASSERT_NE(gen, nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Picking comes before counting, as two of the cases create their object here and so add
        // the row that the deletion takes away again.
        KelObject* object = c.pick();
        ASSERT_NE(object, nullptr);
        // Copied while the object still exists; after the command only this id and the bare
        // address may be used.
        const KelUIdent id = object->getOid();
        const std::size_t rowsBefore = cache().getObjects().size() + periodCount();
        // Every view shows it, or shows what stands on it.
        if (id.getKind() == K::PERSON) gen->getGenView()->setRootPerson(id);
        // For other kinds an empty id is passed, so the location of an earlier case does not stay
        // on display.
        app->displayLocation(id.getKind() == K::LOCATION ? id : KelUIdent());
        app->displayHtmlObject(id);
        QApplication::processEvents();
        grabViews();

        select(id);
        app->commands().execute(c.command);
        // The address is searched among the live objects; the pointer itself is no longer valid
        // here.
        EXPECT_FALSE(liveObjects().count(object));
        EXPECT_EQ(node(id), nullptr);
        EXPECT_EQ(cache().getObjects().size() + periodCount(),
                  rowsBefore - static_cast<std::size_t>(c.rowsGone));
        const std::set<const KelObject*> live = liveObjects();
        for (const KelObject* item : items())
            EXPECT_TRUE(live.count(item)) << "an item of a freed object";
        EXPECT_EQ(cache().getTree()->findItemId(id), 0);
        // Paints once more after the deletion, when a view that had kept the object would read
        // freed memory.
        grabViews();
    }
    EXPECT_TRUE(messenger.errors.empty());
}

TEST_F(DeleteShownTest, TwoTimelinesOfTheirOwnOrderAndFilterLetGoOfADeletedPerson) {
    app->commands().execute(KelCmd::NEW_TIMELINE);
    QApplication::processEvents();
    KelOVCacheRepository* caches = KelOVCacheRepository::instance();
    ASSERT_TRUE(caches->contains(KelViewKey("evv", 1)));
    // The caches are changed below, so they are taken by non-const reference, after the check
    // above that the second one exists.
    KelOVCache& byDate = caches->create(KelViewKey("evv", 0));
    KelOVCache& martins = caches->create(KelViewKey("evv", 1));
    auto filter = std::make_shared<KelOFilter>(true, true);
    KelPattern pattern;
    // Matches the surname of Pierre, Paul and Louis, but not Roux, Blanc or Seul, hence the 3
    // objects expected below.
    pattern.setText(L"*Martin*");
    filter->addCriterion(
        KelBasicFilter::create("strict", "event.name", KelOperation::byName("like"), pattern));
    // The cache refers to the filter by name, so it is registered under that name before the reset
    // rebuilds the rows.
    KelGuiContext::instance()->getWorkspace().setFilter("martins", filter);
    byDate.setSortCriterion(KEL_SORT_DATE);
    martins.setFilterName("martins");
    post(KelNotification::RESET_EVV);
    ASSERT_EQ(martins.getObjects().size(), 3u);
    for (KelOVCache* c : {&byDate, &martins})
        expandAll(*c);
    std::size_t rows = byDate.getObjects().size();
    for (const wchar_t* who : {L"Paul", L"Pierre", L"Louis"}) {
        SCOPED_TRACE(testing::Message() << QString::fromWCharArray(who).toStdString());
        select(named(K::PERSON, who)->getOid());
        app->commands().execute(KelCmd::PERSON_DELETE);
        // Each person takes exactly one top-level row: from n rows the rounds expect n-1, n-2 and
        // n-3.
        EXPECT_EQ(byDate.getObjects().size(), --rows);
        for (KelOVCache* c : {&byDate, &martins})
            EXPECT_EQ(freedItems(*c), 0);
        // Paints both timelines, whereas timeline() would give only the first visible one.
        for (QMdiSubWindow* w : app->getMainFrame()->getMdiArea()->subWindowList())
            if (auto* frame = dynamic_cast<CChildFrame*>(w)) {
                frame->getGraphicPane()->grab();
                frame->getListPane()->grab();
            }
    }
    // Three matches and three deletions leave the filtered timeline without rows.
    EXPECT_TRUE(martins.getObjects().empty());
}

TEST_F(DeleteShownTest, ADatedPictureBelowARowLeavesTheTimelineBeforeItIsFreed) {
    // A picture the dating page gave a date, put below a person: the
    // timeline shows it as a row of the person's branch.
    KelObject* paul = named(K::PERSON, L"Paul");
    const std::uint32_t dbid = paul->getOid().getDbid();
    KelDatabaseInstance& db = group().getDatabase(dbid);
    KelObject* picture = db.createObject(KelUIdent(dbid, KelLIdent(0, K::PICTURE)));
    picture->setWhen(EventTime("1850"));
    // The reference makes the picture a part of Paul. No notification is sent for it, so the reset
    // below is what brings it into the timeline.
    db.addReference(paul->getLid(), KelReference(db.getName(), KelReference::MOBJ,
                                                 picture->getOid().getId(), KelReference::AGG));
    const KelUIdent id = picture->getOid();
    post(KelNotification::RESET_EVV);
    KelOVCache& shown = KelOVCacheRepository::instance()->create(KelViewKey("evv", 0));
    // Without this check the search after the deletion would also succeed for a picture that was
    // never shown.
    ASSERT_NE(shown.getTree()->findItemId(id), 0);
    expandAll(shown);
    timeline()->resize(1400, 1000);
    QApplication::processEvents();
    grabViews();

    select(id);
    // Queues the OK for the box that this delete command asks with.
    services.boxAnswers = {KelShellServices::ANSWER_OK};
    app->commands().execute(KelCmd::MOBJECT_DELETE);
    ASSERT_FALSE(liveObjects().count(picture));
    EXPECT_EQ(shown.getTree()->findItemId(id), 0);
    EXPECT_EQ(freedItems(shown), 0);
    grabViews();
}

// A parent whose child was moved in from another database: deleting the
// parent deletes that child, not the object of the same id in the parent's
// own database.
TEST_F(DeleteShownTest, DeletingAParentDeletesItsChildInTheOtherDatabase) {
    // Ids are handed out from 1 in each file: Beta has Seed 1 and Harvest 2, Alpha has Coronation
    // 1 and Treaty 2. Coronation refers to event 2 of Beta, so Harvest has to go with it;
    // following the number 2 inside Alpha would delete Treaty instead.
    const int lg = KelApplication::instance(0)->getCurrentLanguage();
    const auto write = [&](const std::string& name,
                           std::vector<std::pair<const wchar_t*, int>> events,
                           const char* childDb) {
        KelDatabaseInstance db(name, 1);
        for (auto [title, year] : events) {
            KelObject* event = db.createObject(KelUIdent(1, KelLIdent(0, K::EVENT)));
            event->setName(lg, title);
            event->setWhen(EventTime(KelTime(year, 0, KelDateType::DATE_YEAR, KelTimeModifier::NONE,
                                             KelGregorianCalendar::getInstance())));
        }
        // The first event holds the other database's second one.
        if (childDb)
            db.addReference(KelLIdent(1, K::EVENT),
                            KelReference(childDb, KelReference::EVENT, 2, KelReference::AGG));
        db.setPath(dir.file(name + ".zrk"));
        EXPECT_TRUE(KelRepository::instance()->write(db, "ZRK"));
        return db.getPath();
    };
    // Both files are written while the list is built, before the first is opened, and Beta is
    // opened ahead of Alpha, which refers to it.
    for (const std::string& path :
         {write("Beta", {{L"Seed", 1400}, {L"Harvest", 1430}}, nullptr),
          write("Alpha", {{L"Coronation", 1429}, {L"Treaty", 1440}}, "Beta")})
        app->OpenDocumentFile(QString::fromStdString(path).toStdWString());
    QApplication::processEvents();
    KelObject* coronation = named(K::EVENT, L"Coronation");
    ASSERT_NE(coronation, nullptr);
    KelObject* harvest = named(K::EVENT, L"Harvest");
    ASSERT_NE(harvest, nullptr);
    ASSERT_NE(cache().getTree()->findItemId(harvest->getOid()), 0);
    expandAll(KelOVCacheRepository::instance()->create(KelViewKey("evv", 0)));
    grabViews();

    select(coronation->getOid());
    app->commands().execute(KelCmd::OBJECT_DELETE);
    EXPECT_EQ(named(K::EVENT, L"Coronation"), nullptr);
    EXPECT_EQ(named(K::EVENT, L"Harvest"), nullptr);
    // Treaty shares its number with the deleted child and Seed shares its database, so both must
    // survive.
    EXPECT_NE(named(K::EVENT, L"Treaty"), nullptr);
    EXPECT_NE(named(K::EVENT, L"Seed"), nullptr);
    EXPECT_EQ(freedItems(cache()), 0);
    grabViews();
}
