// The event cache of a timeline view: remap over the open databases with the
// view's filter and skins, rows and periods, single-object changes, the tree
// of the list mode, the view settings and the repository of the caches.
#include <gtest/gtest.h>

#include <climits>
#include <functional>
#include <iterator>
#include <random>
#include <set>
#include <list>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "kel/gfx/gfont.h"
#include "kel/io/dbread.h"
#include "kel/io/dbwrite.h"
#include "kel/io/gedmap.h"
#include "kel/model/dbinst.h"
#include "kel/model/guictx.h"
#include "kel/model/ktree.h"
#include "kel/model/ovcache.h"
#include "kel/model/workspace.h"
#include "kel/time/kcal.h"
#include "kel/time/tslevel.h"
#include "model/modelfix.h"
#include "gengedcom.h"
#include "support/tempdir.h"

namespace {

KelOFilterHandle nameFilter(const std::wstring& pattern) {
    auto filter = std::make_shared<KelOFilter>(true, true);
    KelPattern p;
    p.setText(pattern);
    filter->addCriterion(
        KelBasicFilter::create("strict", "event.name", KelOperation::byName("like"), p));
    return filter;
}

KelUIdent ev(std::uint32_t dbid, std::uint32_t id) {
    return KelUIdent(dbid, KelLIdent(id, KelObjectKind::EVENT));
}

class OVCacheTest : public ModelTest {
protected:
    void SetUp() override {
        ModelTest::SetUp();
        a = group().createDatabase("A");
        b = group().createDatabase("B");
    }
    static KelWorkspace& ws() { return KelGuiContext::instance()->getWorkspace(); }
    static KelOVCache& cache(int number = 0) {
        return KelOVCacheRepository::instance()->create(KelViewKey("evv", number));
    }
    static KelWorkspaceView& entry(int number = 0) { return ws().getViews()["evv"][number]; }

    KelEvent* dated(std::uint32_t dbid, std::uint32_t id, const char* when,
                    const wchar_t* name = L"") {
        KelEvent* e = addEvent(dbid, id);
        e->setWhen(EventTime(when));
        e->setName(KEL_UNDEFINED_LANGUAGE, name);
        return e;
    }
    static void markPeriod(KelObject* object, const char* text) {
        object->getPropertySet().set("period", KelPropertyValue(QyValue(text), false, true, false),
                                     true);
    }
    void aggregate(std::uint32_t dbid, std::uint32_t parent, std::uint32_t child) {
        db(dbid).addReference(
            KelLIdent(parent, KelObjectKind::EVENT),
            KelReference(dbid == a ? "A" : "B", KelReference::EVENT, child, KelReference::AGG));
    }
    // (dbid, id) of each row in row order.
    static std::vector<std::pair<std::uint32_t, std::uint32_t>> rows(const KelOVCache& c) {
        std::vector<std::pair<std::uint32_t, std::uint32_t>> out;
        for (const auto& [row, object] : c.getObjects())
            out.emplace_back(object->getOid().getDbid(), object->getOid().getId());
        return out;
    }
    using Rows = std::vector<std::pair<std::uint32_t, std::uint32_t>>;
    std::uint32_t a = 0;
    std::uint32_t b = 0;
};

TEST_F(OVCacheTest, RemapOverTwoDatabasesWithFilterAndSkins) {
    dated(a, 2, "1900", L"guerre");
    dated(a, 1, "1950", L"paix");
    dated(b, 1, "1500", L"guerre sainte");
    addPerson(a, 1, L"Jean")->setWhen(EventTime("1920"));
    dated(a, 3, "1901", L"guerre")->setPoid(ev(a, 2));  // not top-level
    KelOVCache& c = cache();
    c.remap(group());
    // Identity order: database, kind (events before persons), id.
    EXPECT_EQ(rows(c), (Rows{{a, 1}, {a, 2}, {a, 1}, {b, 1}}));
    EXPECT_EQ(c.getObjects().at(3)->getOid().getKind(), KelObjectKind::PERSON);
    EXPECT_EQ(c.getRows().at(ev(b, 1)), 4);

    // The filter of the current workspace, then the one of database B.
    ws().setFilter("war", nameFilter(L"*guerre*"));
    c.setFilterName("war");
    c.remap(group());
    EXPECT_EQ(rows(c), (Rows{{a, 2}, {b, 1}}));
    db(b).getWorkspace().setFilter("peace", nameFilter(L"paix"));
    c.setFilterName("peace (B)");
    c.remap(group());
    EXPECT_EQ(rows(c), (Rows{{a, 1}}));
    c.setFilterName("peace (Absent)");
    EXPECT_EQ(c.getFilter(), nullptr);
    c.setFilterName("");

    // By condition: one row per skin filter that accepts, in skin order.
    ws().setFilter("holy", nameFilter(L"*sainte*"));
    entry().addSkin("holy", GColor(255, 0, 0));
    entry().addSkin("war", GColor(0, 255, 0));
    c.setSortCriterion(KEL_SORT_CONDITION);
    c.remap(group());
    EXPECT_EQ(rows(c), (Rows{{b, 1}, {b, 1}, {a, 2}}));
    EXPECT_EQ(c.getRows().at(ev(b, 1)), 2);  // the later row
    EXPECT_EQ(c.getRows().count(ev(a, 1)), 0u);

    // By date, and by the date that the first accepting skin gives.
    c.setSortCriterion(KEL_SORT_DATE);
    c.remap(group());
    EXPECT_EQ(rows(c), (Rows{{b, 1}, {a, 2}, {a, 1}, {a, 1}}));
    EXPECT_EQ(c.getTree()->countVisible(), 4);
}

TEST_F(OVCacheTest, DateOrderByHourThenIdentity) {
    auto at = [](int hour, int minute) {
        return EventTime(KelTime(1900, 120 * 86400 + hour * 3600 + minute * 60,
                                 KelDateType::DATE_TIME, KelTimeModifier::NONE, nullptr));
    };
    addEvent(a, 1)->setWhen(at(14, 10));
    addEvent(a, 2)->setWhen(at(9, 0));
    addEvent(a, 3)->setWhen(at(9, 59));
    addEvent(a, 4)->setWhen(at(9, 30));
    KelOVCache& c = cache();
    c.setSortCriterion(KEL_SORT_DATE);
    c.remap(group());
    EXPECT_EQ(rows(c), (Rows{{a, 2}, {a, 3}, {a, 4}, {a, 1}}));
}

TEST_F(OVCacheTest, PeriodsAreOneTestEverywhere) {
    for (const char* text : {"true", "TRUE", "True"}) {
        SCOPED_TRACE(text);
        group().clear();
        a = group().createDatabase("A");
        markPeriod(dated(a, 1, "1800"), text);
        dated(a, 2, "1810");
        markPeriod(addEvent(a, 3), text);  // no time: neither row nor period
        markPeriod(dated(a, 4, "1700"), "false");
        markPeriod(dated(a, 6, "1710"), "yes");  // only "true" makes a period
        markPeriod(dated(a, 7, "1720"), "1");
        KelOVCache& c = cache();
        c.remap(group());
        EXPECT_TRUE(c.isPeriod(ev(a, 1)));
        EXPECT_FALSE(c.isPeriod(ev(a, 3)));
        EXPECT_EQ(rows(c), (Rows{{a, 2}, {a, 4}, {a, 6}, {a, 7}}));
        ASSERT_EQ(c.getPeriods().size(), 1u);
        EXPECT_EQ(c.getPeriods().begin()->second.size(), 1u);

        // An update that leaves it a period keeps it there.
        EXPECT_TRUE(c.update(ev(a, 1), KelUIdent()));
        EXPECT_TRUE(c.isPeriod(ev(a, 1)));
        EXPECT_EQ(c.getRows().count(ev(a, 1)), 0u);

        // A row that becomes a period moves, and back again.
        markPeriod(group().getObject(ev(a, 2)), text);
        EXPECT_TRUE(c.update(ev(a, 2), KelUIdent()));
        EXPECT_TRUE(c.isPeriod(ev(a, 2)));
        EXPECT_EQ(c.getRows().count(ev(a, 2)), 0u);
        markPeriod(group().getObject(ev(a, 2)), "no");
        EXPECT_TRUE(c.update(ev(a, 2), KelUIdent()));
        EXPECT_FALSE(c.isPeriod(ev(a, 2)));
        EXPECT_EQ(c.getRows().at(ev(a, 2)), 5);
        EXPECT_TRUE(c.update(ev(a, 6), KelUIdent()));
        EXPECT_FALSE(c.isPeriod(ev(a, 6)));

        // add files a period the same way.
        markPeriod(dated(a, 5, "1600"), text);
        EXPECT_TRUE(c.add(ev(a, 5), KelUIdent()));
        EXPECT_TRUE(c.isPeriod(ev(a, 5)));
        EXPECT_TRUE(c.remove(ev(a, 5)));
        EXPECT_FALSE(c.isPeriod(ev(a, 5)));
        EXPECT_FALSE(c.removePeriod(ev(a, 5)));
    }
}

TEST_F(OVCacheTest, SingleObjectChangesTouchOnlyTheirRows) {
    dated(a, 1, "1800");
    dated(a, 2, "1810");
    dated(a, 3, "1820");
    KelOVCache& c = cache();
    c.remap(group());
    const KelObject* first = c.getObjects().at(1);

    EXPECT_TRUE(c.remove(ev(a, 2)));
    EXPECT_EQ(c.nextRow(), 4);
    EXPECT_EQ(c.getObjects().at(1), first);
    EXPECT_EQ(c.getRows().at(ev(a, 3)), 3);
    EXPECT_EQ(c.getTree()->countVisible(), 2);
    EXPECT_FALSE(c.remove(ev(a, 2)));

    dated(a, 4, "1790");
    EXPECT_TRUE(c.add(ev(a, 4), KelUIdent()));
    EXPECT_EQ(c.getRows().at(ev(a, 4)), 4);
    EXPECT_EQ(c.getRows().at(ev(a, 1)), 1);
    EXPECT_EQ(c.getTree()->countVisible(), 3);

    // Refused: unknown object, undefined time, a kind the cache does not hold.
    EXPECT_FALSE(c.add(ev(a, 99), KelUIdent()));
    addEvent(a, 5);
    EXPECT_FALSE(c.add(ev(a, 5), KelUIdent()));
    EXPECT_FALSE(c.add(KelUIdent(a, KelLIdent(1, KelObjectKind::LOCATION)), KelUIdent()));
    EXPECT_FALSE(c.remove(KelUIdent(a, KelLIdent(1, KelObjectKind::LOCATION))));

    // A child of a shown event comes below it; no row of its own.
    dated(a, 6, "1801")->setPoid(ev(a, 1));
    EXPECT_TRUE(c.add(ev(a, 6), ev(a, 1)));
    EXPECT_EQ(c.getRows().count(ev(a, 6)), 0u);
    const int parentItem = c.getTree()->findItemId(ev(a, 1));
    EXPECT_TRUE(c.getTree()->getItem(parentItem).isExpanded());
    EXPECT_EQ(c.getTree()->getItem(parentItem).getChildCount(), 1);
    EXPECT_TRUE(c.remove(ev(a, 6), ev(a, 1)));
    EXPECT_EQ(c.getTree()->getItem(parentItem).getChildCount(), 0);

    // A child whose parent is not shown brings the parent in instead.
    dated(a, 7, "1700");
    dated(a, 8, "1701")->setPoid(ev(a, 7));
    EXPECT_TRUE(c.add(ev(a, 8), ev(a, 7)));
    EXPECT_EQ(c.getRows().at(ev(a, 7)), 5);

    // The filter decides on update.
    ws().setFilter("early", nameFilter(L"x*"));
    db(a).getEvent(3).setName(KEL_UNDEFINED_LANGUAGE, L"x3");
    c.setFilterName("early");
    EXPECT_TRUE(c.update(ev(a, 1), KelUIdent()));
    EXPECT_EQ(c.getTree()->findItemId(ev(a, 1)), 0);
    EXPECT_EQ(c.getRows().count(ev(a, 1)), 0u);
    EXPECT_TRUE(c.update(ev(a, 3), KelUIdent()));
    EXPECT_EQ(c.getRows().at(ev(a, 3)), 3);
}

TEST_F(OVCacheTest, AddEndsOnALoopOfParents) {
    dated(a, 1, "1800")->setPoid(ev(a, 2));
    dated(a, 2, "1801")->setPoid(ev(a, 1));
    KelOVCache& c = cache();
    c.remap(group());
    EXPECT_TRUE(c.getObjects().empty());
    EXPECT_FALSE(c.add(ev(a, 1), ev(a, 2)));
    EXPECT_FALSE(c.update(ev(a, 2), ev(a, 1)));
    // Its own parent.
    dated(a, 3, "1802")->setPoid(ev(a, 3));
    EXPECT_FALSE(c.add(ev(a, 3), ev(a, 3)));
    EXPECT_TRUE(c.getObjects().empty());
    EXPECT_EQ(c.getTreeRowCount(), 0);
}

TEST_F(OVCacheTest, AddEndsOnALoopOfParentsAcrossDatabases) {
    // Each is the other's parent, one in each database.
    dated(a, 1, "1800")->setPoid(ev(b, 1));
    dated(b, 1, "1801")->setPoid(ev(a, 1));
    KelOVCache& c = cache();
    c.remap(group());
    EXPECT_TRUE(c.getObjects().empty());
    EXPECT_FALSE(c.add(ev(a, 1), ev(b, 1)));
    EXPECT_FALSE(c.update(ev(b, 1), ev(a, 1)));
    EXPECT_TRUE(c.getObjects().empty());
    EXPECT_EQ(c.getTreeRowCount(), 0);
}

TEST_F(OVCacheTest, ADeletedObjectLeavesEveryCacheBeforeItIsFreed) {
    dated(a, 1, "1800");
    dated(a, 2, "1801");
    markPeriod(dated(a, 3, "[1700;1750]"), "true");
    dated(a, 4, "1802");
    dated(a, 5, "1803")->setPoid(ev(a, 4));
    aggregate(a, 4, 5);
    // Two timelines, neither of which listens: the caches of closed views
    // stay in the repository.
    KelOVCache& first = cache(0);
    KelOVCache& second = cache(1);
    for (KelOVCache* c : {&first, &second}) {
        c->remap(group());
        ASSERT_EQ(c->getObjects().size(), 3u);
        ASSERT_NE(c->getTree()->findItemId(ev(a, 5)), 0);
    }
    KelNotifier* notifier = KelApplication::instance()->getNotifier();
    for (const KelUIdent& id : {ev(a, 1), ev(a, 3), ev(a, 5)})
        notifier->post(KelNotification(KelNotification::DELETE, id, KelUIdent(), true));
    notifier->dispatch(nullptr);

    for (KelOVCache* c : {&first, &second}) {
        EXPECT_EQ(rows(*c), (Rows{{a, 2}, {a, 4}}));
        EXPECT_TRUE(c->getPeriods().empty() || c->getPeriods().begin()->second.empty());
        for (const KelUIdent& id : {ev(a, 1), ev(a, 3), ev(a, 5)})
            EXPECT_EQ(c->getTree()->findItemId(id), 0);
    }
    // The view hears of the deletion afterwards: its remove answers as its
    // own removal would have, so that only a child's gets a full refresh.
    EXPECT_TRUE(first.remove(ev(a, 1)));
    EXPECT_TRUE(first.remove(ev(a, 3)));
    EXPECT_FALSE(first.remove(ev(a, 5)));
    // Asked again, it is the removal's answer.
    EXPECT_FALSE(first.remove(ev(a, 1)));
    // What is left is read again from the objects that live.
    second.reset();
    EXPECT_EQ(second.getTreeRowCount(), 2);
}

TEST_F(OVCacheTest, ListModeTreeNestingAndVisibleCounts) {
    dated(a, 1, "1800");
    dated(a, 2, "1801");
    dated(a, 3, "1802");
    dated(a, 4, "1803");
    aggregate(a, 1, 2);
    aggregate(a, 2, 3);
    dated(a, 5, "1900");
    KelOVCache& c = cache();
    c.remap(group());
    // Aggregated events have their owner as parent: rows 1, 4, 5 only.
    EXPECT_EQ(rows(c), (Rows{{a, 1}, {a, 4}, {a, 5}}));
    EXPECT_EQ(c.getTreeRowCount(), 3);
    KelEventTree& tree = *c.getTree();
    const int one = tree.findItemId(ev(a, 1));
    tree.getItem(one).setExpanded(true);
    c.invalidateRowIndex();
    EXPECT_EQ(c.getTreeRowCount(), 4);
    const int two = tree.getItem(one).getChilds().front();
    tree.getItem(two).setExpanded(true);
    c.invalidateRowIndex();
    EXPECT_EQ(c.getTreeRowCount(), 5);

    std::vector<int> ids;
    c.getVisibleItems(1, 3, ids);
    ASSERT_EQ(ids.size(), 3u);
    EXPECT_EQ(tree.getItem(ids[0]).getDepth(), 1);
    EXPECT_EQ(tree.getItem(ids[1]).getDepth(), 2);
    EXPECT_EQ(tree.getItem(ids[1]).getData()->getOid(), ev(a, 3));
    EXPECT_EQ(tree.getItem(ids[2]).getData()->getOid(), ev(a, 4));
    c.getVisibleItems(4, 10, ids);
    EXPECT_EQ(ids.size(), 1u);
    c.getVisibleItems(5, 10, ids);
    EXPECT_TRUE(ids.empty());
    c.getVisibleItems(-1, 10, ids);
    EXPECT_TRUE(ids.empty());
    // A collapse seen through the index once it is told.
    tree.getItem(one).setExpanded(false);
    c.invalidateRowIndex();
    c.getVisibleItems(0, 10, ids);
    EXPECT_EQ(ids.size(), 3u);
    tree.getItem(one).setExpanded(true);
    c.invalidateRowIndex();

    // Window rows: (230 - 50) / 20 = 9 with the century band.
    entry().setProperty("cent", QyValue(true));
    entry().setProperty("rh", QyValue(20));
    c.setWindowSize(400, 230);
    EXPECT_EQ(c.getWindowRowCount(), 9);
    EXPECT_EQ(c.getVisibleRowCount(), 5);
    entry().setProperty("cent", QyValue(false));
    EXPECT_EQ(c.getWindowRowCount(), 10);
    entry().setProperty("rh", QyValue(40));
    EXPECT_EQ(c.getWindowRowCount(), 5);
    c.setWindowSize(400, 110);
    EXPECT_EQ(c.getWindowRowCount(), 2);
    EXPECT_EQ(c.getVisibleRowCount(), 2);
    c.setWindowSize(400, 0);
    EXPECT_EQ(c.getWindowRowCount(), 0);
    EXPECT_EQ(c.getVisibleRowCount(), 0);

    // The first row stays inside the rows.
    c.setWindowSize(400, 110);
    c.setFirstRow(4);
    c.recompute(false);
    EXPECT_EQ(c.getFirstRow(), 3);
    c.setFirstRow(-3);
    EXPECT_EQ(c.getFirstRow(), 3);

    // A new child of a shown event is nested and its owner expanded.
    dated(a, 6, "1804")->setPoid(ev(a, 4));
    EXPECT_TRUE(c.add(ev(a, 6), ev(a, 4)));
    EXPECT_EQ(c.getTreeRowCount(), 6);
    c.getVisibleItems(0, 10, ids);
    ASSERT_EQ(ids.size(), 6u);
    EXPECT_EQ(tree.getItem(ids[4]).getData()->getOid(), ev(a, 6));
    EXPECT_EQ(tree.getItem(ids[4]).getDepth(), 1);
}

TEST_F(OVCacheTest, EveryViewSettingWithDefaultAndTextForm) {
    ws().addView("evv", 0);
    KelOVCache& c = cache();
    KelWorkspaceView& e = entry();
    EXPECT_EQ(c.getSortCriterion(), KEL_SORT_NONE);
    EXPECT_EQ(c.getScaleFactor(), 16);
    EXPECT_EQ(c.getRowHeight(), 20);
    EXPECT_EQ(c.getCalendar()->getKey(), "gregorian");
    EXPECT_EQ(e.getProperty("style").toInt(), 1);
    for (const char* name : {"grid", "cent", "label", "period", "cperiod"})
        EXPECT_TRUE(c.getBoolProperty(name, false)) << name;
    for (const char* name : {"hzoom", "vzoom", "dbcolor"})
        EXPECT_FALSE(c.getBoolProperty(name, false)) << name;
    EXPECT_EQ(c.getFilterName(), "");
    EXPECT_EQ(c.getProfile(), L"");
    GFont font;
    EXPECT_EQ(c.getFont(font, "font-lb").getFaceName(), "arial");
    EXPECT_FALSE(font.isBold());
    EXPECT_TRUE(c.getFont(font, "font-lbe").isBold());
    EXPECT_EQ(c.getFont(font, "font-tl").getFaceName(), "elite");
    EXPECT_EQ(c.getFont(font, "font-bg").getFaceName(), "papyrus");
    EXPECT_EQ(c.getTimeScaleHeight(), 50);

    // Text forms.
    const std::vector<std::pair<int, const char*>> sorts = {{KEL_SORT_NONE, "none"},
                                                            {KEL_SORT_CONDITION, "condition"},
                                                            {KEL_SORT_COND_DATE, "cond-date"},
                                                            {KEL_SORT_DATE, "date"}};
    for (const auto& [code, text] : sorts) {
        c.setSortCriterion(code);
        EXPECT_EQ(e.getProperty("sort-criteria").getText(), text);
        EXPECT_EQ(c.getSortCriterion(), code);
    }
    e.setProperty("sort-criteria", QyValue("sideways"));
    EXPECT_EQ(c.getSortCriterion(), KEL_SORT_NONE);

    // Out of range values, stored or given, become the nearest valid one.
    const std::vector<std::pair<const char*, int>> heights = {
        {"5", 8}, {"0", 8}, {"-4", 8}, {"", 8}, {"40", 40}, {"90", 40}, {"27", 27}};
    for (const auto& [stored, read] : heights) {
        e.setProperty("rh", QyValue(stored));
        EXPECT_EQ(c.getRowHeight(), read) << stored;
    }
    c.setRowHeight(50);
    EXPECT_EQ(e.getProperty("rh").getText(), "40");
    c.setRowHeight(3);
    EXPECT_EQ(e.getProperty("rh").getText(), "8");
    for (const char* stored : {"", "0", "-7"}) {
        e.setProperty("sf", QyValue(stored));
        EXPECT_EQ(c.getScaleFactor(), 1) << stored;
    }

    e.setProperty("calendar", QyValue("mayan"));
    EXPECT_EQ(c.getCalendar()->getKey(), "gregorian");
    c.setCalendar(KelCalendar::byIndex(1));
    EXPECT_EQ(e.getProperty("calendar").getText(), KelCalendar::byIndex(1)->getKey());
    EXPECT_EQ(c.getCalendar(), KelCalendar::byIndex(1));

    c.setBoolProperty("label", false, false);
    EXPECT_EQ(e.getProperty("label").getText(), "false");

    // The time state: day unit, its input format, rounded first date.
    c.setTimeUnit(KelTimeUnit::DAY);
    c.updateFirstDate(KelTime("1789/07/14", "ADYYYY/MM/DD", KelTimeModifier::NONE, nullptr));
    EXPECT_EQ(e.getProperty("tu").getText(), "8");
    EXPECT_EQ(e.getProperty("first-date-format").getText(), "ADYYYY/MM/DD");
    // The view's calendar (Julian) writes the given date in its own days.
    EXPECT_EQ(e.getProperty("first-date").getText(), "1789/07/03");
    EXPECT_EQ(c.getSubDivisionUnit(), KelTimeUnit::DAY);
    // A new cache of the entry starts where this one stands.
    KelOVCache copy(c);
    EXPECT_EQ(copy.getSubDivisionUnit(), KelTimeUnit::DAY);
    KelTime first;
    EXPECT_TRUE(copy.getFirstDate(first).isDefined());
}

TEST_F(OVCacheTest, ProfileOfAnOpenDatabase) {
    KelWorkspaceView& dark = db(b).getWorkspace().addProfile("evv", L"Dark");
    dark.setProperty("cent", QyValue(false));
    dark.setProperty("filter", QyValue("Recent"));
    dark.setProperty("sort-criteria", QyValue("date"));
    ws().addProfile("evv", L"Dark").setProperty("cent", QyValue(true));
    KelOVCache& c = cache();
    entry().setProperty("cent", QyValue(true));
    c.setProfile(L"Dark (B)", true);
    EXPECT_EQ(entry().getProperty("hzoom").getText(), "true");
    EXPECT_EQ(c.getFilterName(), "Recent (B)");
    EXPECT_EQ(c.getSortCriterion(), KEL_SORT_DATE);
    EXPECT_FALSE(c.getBoolProperty("cent", true));
    EXPECT_TRUE(c.getBoolProperty("cent", false));
    EXPECT_EQ(c.getTimeScaleHeight(), 30);
    EXPECT_EQ(&c.getSettingsWorkspace(false), &db(b).getWorkspace());
    c.setProfile(L"Dark (Closed)", false);
    EXPECT_EQ(&c.getSettingsWorkspace(false), &ws());
    EXPECT_TRUE(c.getBoolProperty("cent", true));
}

TEST_F(OVCacheTest, RepositoryCreateGetContainsClearAndKeys) {
    KelOVCacheRepository& repo = *KelOVCacheRepository::instance();
    dated(a, 1, "1800");
    KelOVCache& c = repo.create(KelViewKey("evv", 7));
    c.remap(group());
    c.setWindowSize(10, 20);
    EXPECT_EQ(&repo.create(KelViewKey("evv", 7)), &c);
    EXPECT_EQ(c.getWindowWidth(), 10);  // not reset the second time
    EXPECT_TRUE(repo.contains(KelViewKey("evv", 7)));
    EXPECT_EQ(&repo.get(KelViewKey("evv", 7)), &c);

    // The shared empty cache cannot be changed through get.
    static_assert(std::is_const_v<std::remove_reference_t<decltype(repo.get(KelViewKey()))>>);
    const KelOVCache& none = repo.get(KelViewKey("evv", 8));
    EXPECT_EQ(none.getViewKey().type, "");
    EXPECT_TRUE(none.getObjects().empty());
    EXPECT_FALSE(repo.contains(KelViewKey("evv", 8)));
    EXPECT_EQ(&repo.get(KelViewKey("gev", 1)), &none);

    // A changed key resets from the new view's settings.
    entry(9).setProperty("tu", QyValue(5));
    c.setViewKey(KelViewKey("evv", 9));
    EXPECT_EQ(c.getViewKey(), KelViewKey("evv", 9));
    EXPECT_EQ(c.getWindowWidth(), -1);
    EXPECT_EQ(c.getSubDivisionUnit(), KelTimeUnit::MONTH);
    EXPECT_LT(KelViewKey("evv", 9), KelViewKey("gev", 0));
    EXPECT_LT(KelViewKey("evv", 1), KelViewKey("evv", 2));

    const std::string text = streamText(repo);
    EXPECT_NE(text.find("key: [evv,7]"), std::string::npos);
    EXPECT_NE(text.find("objs=1 {"), std::string::npos);

    repo.clear(false);
    EXPECT_TRUE(repo.contains(KelViewKey("evv", 7)));
    EXPECT_TRUE(c.getObjects().empty());
    repo.clear(true);
    EXPECT_FALSE(repo.contains(KelViewKey("evv", 7)));
}

TEST_F(OVCacheTest, SkinColoursOfObjectsAndPeriods) {
    KelEvent* war = dated(a, 1, "1900", L"guerre");
    KelEvent* peace = dated(a, 2, "1950", L"paix");
    KelEvent* other = dated(b, 1, "1950", L"paix");
    ws().setFilter("war", nameFilter(L"*guerre*"));
    ws().setFilter("any", nameFilter(L"*"));
    KelOVCache& c = cache();
    const GColor red(255, 0, 0), blue(0, 0, 255), green(0, 128, 0), grey(90, 90, 90);
    const GColor bar(179, 155, 72), plain(102, 204, 255);
    GColor out;

    // Without "dbcolor": the view's own skins, the last that matches wins.
    entry().addSkin("war", red);
    EXPECT_TRUE(c.getObjectColor(war, out));
    EXPECT_EQ(out, red);
    EXPECT_FALSE(c.getObjectColor(peace, out));
    EXPECT_EQ(out, plain);
    EXPECT_FALSE(c.getObjectColor(nullptr, out));
    entry().addSkin("any", blue);
    EXPECT_TRUE(c.getObjectColor(war, out));
    EXPECT_EQ(out, blue);
    entry().addSkin("missing", grey);  // a skin of no filter matches nothing
    EXPECT_TRUE(c.getObjectColor(peace, out));
    EXPECT_EQ(out, blue);
    EXPECT_TRUE(c.getPeriodColor(war, 2, out));
    EXPECT_EQ(out, bar);
    entry().getObjectSkins().setColor(2, grey);
    EXPECT_TRUE(c.getPeriodColor(war, 2, out));
    EXPECT_EQ(out, grey);

    // With "dbcolor": what the view's skins do not match takes the first
    // timeline profile (by name) of the object's own database.
    entry().getObjectSkins().clear();
    entry().addSkin("war", red);
    c.setBoolProperty("dbcolor", true, false);
    EXPECT_TRUE(c.getObjectColor(war, out));
    EXPECT_EQ(out, red);
    EXPECT_FALSE(c.getObjectColor(peace, out));  // database A has no profile
    EXPECT_FALSE(c.getObjectColor(nullptr, out));
    EXPECT_FALSE(c.getPeriodColor(peace, 2, out));
    EXPECT_EQ(out, grey);
    db(a).getWorkspace().setFilter("calm", nameFilter(L"paix"));
    KelWorkspaceView& first = db(a).getWorkspace().addProfile("evv", L"Alpha");
    first.addSkin("calm", green);
    first.getObjectSkins().setColor(2, blue);
    db(a).getWorkspace().addProfile("evv", L"Omega").addSkin("calm", grey);
    EXPECT_TRUE(c.getObjectColor(peace, out));
    EXPECT_EQ(out, green);
    EXPECT_FALSE(c.getObjectColor(other, out));  // database B has none
    EXPECT_TRUE(c.getPeriodColor(peace, 2, out));
    EXPECT_EQ(out, blue);
    EXPECT_FALSE(c.getPeriodColor(other, 2, out));
    EXPECT_EQ(out, grey);
    EXPECT_FALSE(c.getPeriodColor(nullptr, 2, out));

    // "dbcolor" and the skins come through a profile the view uses.
    c.setBoolProperty("dbcolor", false, false);
    KelWorkspaceView& dark = ws().addProfile("evv", L"Dark");
    dark.setProperty("dbcolor", QyValue(true));
    dark.addSkin("any", grey);
    c.setProfile(L"Dark", false);
    EXPECT_TRUE(c.getObjectColor(peace, out));
    EXPECT_EQ(out, grey);
    EXPECT_TRUE(c.getPeriodColor(peace, 2, out));
    EXPECT_EQ(out, blue);

    // Closed, the database gives no colour of its own.
    c.setProfile(L"", false);
    c.setBoolProperty("dbcolor", true, false);
    group().removeDatabase(a, false);
    EXPECT_FALSE(c.getObjectColor(other, out));
}

TEST_F(OVCacheTest, BadSettingsFromAWorkspaceReadAsTheNearestValid) {
    struct Case {
        const char* name;
        const char* text;
    };
    const std::vector<Case> cases = {
        {"tu", "-3"},
        {"tu", "99999999999"},
        {"tu", "decade"},
        {"sf", "-16"},
        {"sf", "0"},
        {"sf", "99999999999"},
        {"sf", "sixteen"},
        {"rh", "0"},
        {"rh", "-20"},
        {"rh", "99999999999"},
        {"rh", "tall"},
        {"first-date", "yesterday"},
        {"first-date", "-0/99/99"},
        {"first-date-format", "%%%"},
        {"first-date-format", ""},
        {"calendar", "mayan"},
        {"calendar", ""},
        {"sort-criteria", "DATE"},
        {"font-lb", "+++"},
        {"font-tl", ""},
        {"profile", " ("},
        {"profile", "Dark (B"},
        {"profile", ")"},
        {"filter", " (B)"},
        {"filter", "(("},
        {"cent", "yes"},
        {"dbcolor", "1"},
    };
    dated(a, 1, "1900");
    dated(a, 2, "-44");
    for (const Case& bad : cases) {
        SCOPED_TRACE(std::string(bad.name) + "=" + bad.text);
        KelOVCacheRepository::instance()->clear(true);
        ws() = KelWorkspace();
        ws().addView("evv", 0);
        entry().setProperty("first-date-format", QyValue("ADYYYY"));
        entry().setProperty("first-date", QyValue("1850"));
        entry().setProperty(bad.name, QyValue(bad.text));
        KelOVCache& c = cache();  // reset from the entry
        c.remap(group());
        c.setWindowSize(1920, 1080);
        c.recompute(true);
        EXPECT_GE(c.getScaleFactor(), 1);
        EXPECT_GE(c.getRowHeight(), 8);
        EXPECT_LE(c.getRowHeight(), 40);
        EXPECT_GE(c.getWindowRowCount(), 0);
        EXPECT_LE(c.getWindowRowCount(), (1080 - 30) / 8);
        EXPECT_GE(c.getScrollLength(), 1);
        EXPECT_NE(c.getTimeScaleLevel(), nullptr);
        EXPECT_NE(c.getCalendar(), nullptr);
        EXPECT_EQ(c.getObjects().size(), 2u);
        GFont font;
        c.getFont(font, "font-lb");
        GColor colour;
        c.getObjectColor(c.getObjects().begin()->second, colour);
        c.setScaleFactor(32);
        EXPECT_GE(entry().getProperty("sf").toInt(), 1);
    }
    // The nearest valid value where there is one.
    entry().setProperty("tu", QyValue(-3));
    EXPECT_EQ(KelOVCache(cache()).getSubDivisionUnit(), KelTimeUnit::YEAR);
    entry().setProperty("sf", QyValue("99999999999"));
    EXPECT_EQ(cache().getScaleFactor(), INT_MAX);
    entry().setProperty("rh", QyValue("99999999999"));
    EXPECT_EQ(cache().getRowHeight(), 40);
    // Stored 0 or less, a scale factor set is at least 1 as well.
    for (int sf : {0, -5, INT_MIN}) {
        cache().setScaleFactor(sf);
        EXPECT_GE(entry().getProperty("sf").toInt(), 1) << sf;
    }
}

TEST_F(OVCacheTest, ClosingADatabaseUnderTheCache) {
    dated(a, 1, "1800");
    markPeriod(dated(b, 1, "1700"), "true");
    dated(b, 2, "1750");
    db(b).getWorkspace().setFilter("all", nameFilter(L"*"));
    KelOVCache& c = cache();
    c.setFilterName("all (B)");
    c.setProfile(L"Dark (B)", false);
    c.remap(group());
    std::vector<int> ids;
    c.getVisibleItems(0, 10, ids);
    EXPECT_EQ(ids.size(), 2u);  // the filter of database B

    // The group empties the cache before the objects go.
    group().removeDatabase(b, false);
    EXPECT_TRUE(c.getObjects().empty());
    EXPECT_TRUE(c.getPeriods().empty());
    EXPECT_EQ(c.getTreeRowCount(), 0);
    c.getVisibleItems(0, 10, ids);
    EXPECT_TRUE(ids.empty());
    EXPECT_FALSE(c.getTimeRange(0).isDefined());
    EXPECT_EQ(c.getFilter(), nullptr);
    EXPECT_EQ(&c.getSettingsWorkspace(false), &ws());
    EXPECT_FALSE(c.update(ev(b, 2), KelUIdent()));
    EXPECT_FALSE(c.remove(ev(b, 2)));
    c.remap(group());  // no filter now: database A's event
    EXPECT_EQ(rows(c), (Rows{{a, 1}}));

    // Unloaded (kept in the workspace), the same; empty databases give nothing.
    group().removeDatabase(a, true);
    EXPECT_TRUE(c.getObjects().empty());
    c.remap(group());
    EXPECT_TRUE(c.getObjects().empty());
    group().createDatabase("Empty");
    c.remap(group());
    EXPECT_TRUE(c.getObjects().empty());
    EXPECT_EQ(c.getScrollLength(), 1);
}

TEST_F(OVCacheTest, ViewsOfOtherTypesAndTheEmptyCache) {
    dated(a, 1, "1800");
    // A view type without settings of its own: defaults, no time state.
    KelOVCache& other = KelOVCacheRepository::instance()->create(KelViewKey("zzz", 3));
    other.remap(group());
    EXPECT_EQ(rows(other), (Rows{{a, 1}}));
    EXPECT_EQ(other.getRowHeight(), 8);
    EXPECT_EQ(other.getScaleFactor(), 1);
    other.setWindowSize(100, 100);
    EXPECT_EQ(other.getWindowRowCount(), (100 - 30) / 8);

    // The shared empty cache answers with defaults and leaves no entry in
    // the workspace, which would be saved with it.
    const KelOVCache& none = KelOVCacheRepository::instance()->get(KelViewKey("nope", 1));
    EXPECT_EQ(none.getRowHeight(), 8);
    EXPECT_EQ(none.getWindowRowCount(), 0);
    EXPECT_EQ(none.getScrollLength(), 1);
    EXPECT_FALSE(none.getTimeRange(0).isDefined());
    EXPECT_EQ(none.getFilter(), nullptr);
    GColor colour;
    EXPECT_FALSE(none.getObjectColor(nullptr, colour));
    none.getViewProperties(false, false).setProperty("rh", QyValue(30));
    EXPECT_EQ(none.getRowHeight(), 8);
    EXPECT_EQ(ws().getViews().count(""), 0u);
    EXPECT_EQ(ws().getViews().count("nope"), 0u);
}

TEST_F(OVCacheTest, RowsOfAnObjectGoTogetherAndAddTwiceShowsOnce) {
    dated(a, 1, "1900", L"guerre sainte");
    dated(a, 2, "1901", L"guerre");
    ws().setFilter("holy", nameFilter(L"*sainte*"));
    ws().setFilter("war", nameFilter(L"*guerre*"));
    entry().addSkin("holy", GColor(255, 0, 0));
    entry().addSkin("war", GColor(0, 255, 0));
    KelOVCache& c = cache();
    c.setSortCriterion(KEL_SORT_CONDITION);
    c.remap(group());
    ASSERT_EQ(rows(c), (Rows{{a, 1}, {a, 1}, {a, 2}}));
    EXPECT_EQ(c.getTreeRowCount(), 3);
    // Removed (deleted from its database), it leaves no row and no item.
    EXPECT_TRUE(c.remove(ev(a, 1)));
    EXPECT_EQ(rows(c), (Rows{{a, 2}}));
    EXPECT_EQ(c.getTreeRowCount(), 1);
    EXPECT_EQ(c.getTree()->findItemId(ev(a, 1)), 0);
    db(a).removeEvent(1);
    EXPECT_EQ(c.getTimeRange(static_cast<int>(KelTimeUnit::YEAR)).getFirst().getYear(), 1901);

    // Two notifications of one new object show it once.
    dated(a, 3, "1902");
    EXPECT_TRUE(c.add(ev(a, 3), KelUIdent()));
    EXPECT_TRUE(c.add(ev(a, 3), KelUIdent()));
    EXPECT_EQ(c.getTreeRowCount(), 2);
    EXPECT_TRUE(c.remove(ev(a, 3)));
    EXPECT_EQ(c.getTree()->findItemId(ev(a, 3)), 0);
}

TEST_F(OVCacheTest, ExpandingThroughTheCacheKeepsTheRowIndex) {
    dated(a, 1, "1800");
    dated(a, 2, "1801");
    dated(a, 3, "1802");
    aggregate(a, 1, 2);
    KelOVCache& c = cache();
    c.remap(group());
    std::vector<int> ids;
    c.getVisibleItems(0, 10, ids);
    ASSERT_EQ(ids.size(), 2u);
    const int one = c.getTree()->findItemId(ev(a, 1));
    EXPECT_TRUE(c.setExpanded(one, true));
    c.getVisibleItems(0, 10, ids);
    EXPECT_EQ(ids.size(), 3u);
    EXPECT_TRUE(c.toggleExpanded(one));
    c.getVisibleItems(0, 10, ids);
    EXPECT_EQ(ids.size(), 2u);
    EXPECT_EQ(c.getTreeRowCount(), 2);
    EXPECT_FALSE(c.setExpanded(0, true));
    EXPECT_FALSE(c.setExpanded(9999, true));
    EXPECT_FALSE(c.toggleExpanded(9999));
}

KelTime day(const char* text, const char* calendar = "gregorian") {
    return KelTime(text, "ADYYYY/MM/DD", KelTimeModifier::NONE, KelCalendar::get(calendar));
}

EventTime instant(int year, int dayOfYear, int hour, int minute, int second) {
    return EventTime(KelTime(year, dayOfYear * 86400 + hour * 3600 + minute * 60 + second,
                             KelDateType::DATE_TIME, KelTimeModifier::NONE, nullptr));
}

TEST_F(OVCacheTest, TimeRangesAtEachLevel) {
    struct Case {
        KelTimeUnit unit;
        std::vector<EventTime> times;
        const char* range;
        const char* rounded;
        const char* scroll;
        int length;
    };
    const std::vector<Case> cases = {
        {KelTimeUnit::CENTURY,
         {EventTime("-1200"), EventTime("1950")},
         "[-XII;XX]",
         "[-XX;XX]",
         "[-XX;XX]",
         1},
        {KelTimeUnit::DECADE, {EventTime("1905")}, "[1901;1910]", "[1901;2000]", "[1901;2000]", 1},
        // Across the year 0, which does not exist.
        {KelTimeUnit::YEAR,
         {EventTime("-500"), EventTime("30"), EventTime("1905")},
         "[-500;1905]",
         "[-500;1910]",
         "[-500;1910]",
         1},
        {KelTimeUnit::MONTH,
         {EventTime(KelTimeInterval(day("1914/08/03"), day("1918/11/11")))},
         "[08/1914;12/1918]",
         "[01/1914;01/1919]",
         "[01/1914;01/1920]",
         1},
        {KelTimeUnit::DAY,
         {EventTime(day("1789/08/04")), EventTime(day("1789/07/14"))},
         "[14/07/1789;04/08/1789]",
         "[01/07/1789;01/09/1789]",
         "[01/07/1789;01/10/1789]",
         1},
        {KelTimeUnit::HOUR,
         {EventTime(day("1900/01/01"))},
         "[01/01/1900 00;01/01/1900 23]",
         "[01/01/1900 00;02/01/1900 00]",
         "[01/01/1900 00;03/01/1900 00]",
         1},
        // 86,400 seconds are two steps of 65,536.
        {KelTimeUnit::SECOND,
         {instant(1900, 10, 23, 59, 30), instant(1900, 10, 0, 0, 0)},
         "[11/01/1900 00:00:00;11/01/1900 23:59:30]",
         "[11/01/1900 00:00:00;12/01/1900 00:00:00]",
         "[11/01/1900 00:00:00;12/01/1900 00:01:00]",
         2},
        // Eighteen million years in seconds do not fit an int.
        {KelTimeUnit::SECOND,
         {EventTime("-9000000"), EventTime("9000000")},
         "[01/01/-9000000 00:00:00;31/12/9000000 23:59:59]",
         "[01/01/-9000000 00:00:00;01/01/9000001 00:00:00]",
         "[01/01/-9000000 00:00:00;01/01/9000001 00:01:00]",
         INT_MAX},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.range);
        group().clear();
        a = group().createDatabase("A");
        std::uint32_t id = 1;
        for (const EventTime& when : test.times)
            addEvent(a, id++)->setWhen(when);
        KelOVCache& c = cache();
        c.setTimeUnit(test.unit);
        c.remap(group());
        EXPECT_EQ(streamText(c.getTimeRange(0)), test.range);
        EXPECT_EQ(streamText(c.getRoundedTimeRange()), test.rounded);
        EXPECT_EQ(streamText(c.getScrollTimeRange()), test.scroll);
        EXPECT_EQ(c.getScrollLength(), test.length);
    }
    // Another unit than the sub-division unit.
    EXPECT_EQ(streamText(cache().getTimeRange(static_cast<int>(KelTimeUnit::YEAR))),
              "[-9000000;9000000]");
}

TEST_F(OVCacheTest, TimeRangeOfRowsPeriodsAndAnEmptyCache) {
    KelOVCache& c = cache();
    c.setTimeUnit(KelTimeUnit::YEAR);
    c.remap(group());
    EXPECT_FALSE(c.getTimeRange(0).isDefined());
    EXPECT_FALSE(c.getRoundedTimeRange().isDefined());
    EXPECT_FALSE(c.getScrollTimeRange().isDefined());
    EXPECT_EQ(c.getScrollLength(), 1);
    // The scroll range holds the first date, with nothing else to hold.
    c.updateFirstDate(KelTime(1850, KelTimeModifier::NONE));
    EXPECT_EQ(streamText(c.getScrollTimeRange()), "[1850;1850]");
    c.recompute(true);
    KelTime first;
    EXPECT_EQ(streamText(c.getFirstDate(first)), "1850");

    // One row; a period counts by its first point only.
    dated(a, 1, "1905");
    markPeriod(dated(a, 2, "[1700;1990]"), "true");
    c.remap(group());
    EXPECT_EQ(streamText(c.getTimeRange(0)), "[1700;1905]");
    EXPECT_EQ(streamText(c.getScrollTimeRange()), "[1691;1910]");
    // A removed period leaves an empty list under its key, which counts no more.
    EXPECT_TRUE(c.removePeriod(ev(a, 2)));
    EXPECT_EQ(streamText(c.getTimeRange(0)), "1905");
    EXPECT_EQ(streamText(c.getScrollTimeRange()), "[1850;1910]");
    // The range follows a changed time once the cache is told of it.
    group().getObject(ev(a, 1))->setWhen(EventTime("1920"));
    EXPECT_TRUE(c.update(ev(a, 1), KelUIdent()));
    EXPECT_EQ(streamText(c.getTimeRange(0)), "1920");
    c.remove(ev(a, 1));
    EXPECT_FALSE(c.getTimeRange(0).isDefined());
}

// An edit of one row's time merges only its part of the rows again: the
// ranges after each edit are those of a cache remapped afresh, in lists
// longer than one part, and the tree still finds the items of each object.
TEST_F(OVCacheTest, RangesAndItemsFollowEditsInALongList) {
    const int count = 700;
    for (int i = 1; i <= count; ++i)
        dated(i % 2 ? a : b, static_cast<std::uint32_t>(i),
              ("[" + std::to_string(1500 + i % 300) + ";" + std::to_string(1600 + i % 250) + "]")
                  .c_str());
    KelOVCache& edited = cache(0);
    edited.setSortCriterion(KEL_SORT_DATE);
    edited.remap(group());
    const KelTimeUnit units[] = {KelTimeUnit::DAY, KelTimeUnit::MONTH, KelTimeUnit::YEAR,
                                 KelTimeUnit::CENTURY};
    auto expectFresh = [&](const char* what) {
        KelOVCache& fresh = cache(1);
        fresh.setSortCriterion(KEL_SORT_DATE);
        fresh.remap(group());
        for (KelTimeUnit unit : units)
            EXPECT_EQ(streamText(edited.getTimeRange(static_cast<int>(unit))),
                      streamText(fresh.getTimeRange(static_cast<int>(unit))))
                << what << " " << static_cast<int>(unit);
        EXPECT_EQ(edited.getScrollLength(), fresh.getScrollLength()) << what;
    };
    for (KelTimeUnit unit : units)
        edited.getTimeRange(static_cast<int>(unit));
    expectFresh("before");
    struct Edit {
        int row;
        const char* when;
    } edits[] = {{1, "[1750;1760]"}, {300, "1200"}, {count, "[1300;2100]"}, {257, "1201"},
                 {1, "1199"},        {512, "1550"}, {300, "1650"}};
    for (const Edit& e : edits) {
        KelObject* object = edited.getObjects().at(e.row);
        object->setWhen(EventTime(e.when));
        EXPECT_TRUE(edited.update(object->getOid(), KelUIdent()));
        expectFresh(e.when);
    }

    // The items of an object, as a walk of every item finds them. A new row
    // of a sorted view rebuilds the tree, so it is asked for each time.
    auto walk = [&edited](const KelUIdent& id) {
        std::list<int> ids;
        for (const auto& [item, node] : edited.getTree()->getItems())
            if (node.getData() && node.getData()->getOid() == id) ids.push_back(item);
        return ids;
    };
    std::list<int> found;
    edited.getTree()->findItemIds(ev(a, 1), found);
    EXPECT_EQ(found, walk(ev(a, 1)));
    dated(a, 9001, "1400");
    dated(a, 9002, "1401")->setPoid(ev(a, 1));
    EXPECT_TRUE(edited.add(ev(a, 9001), KelUIdent()));
    EXPECT_TRUE(edited.add(ev(a, 9002), ev(a, 1)));
    EXPECT_TRUE(edited.remove(ev(b, 2)));
    for (const KelUIdent& id : {ev(a, 1), ev(a, 9001), ev(a, 9002), ev(b, 2), ev(a, 3)}) {
        edited.getTree()->findItemIds(id, found);
        EXPECT_EQ(found, walk(id)) << id.toString();
    }
    EXPECT_TRUE(edited.remove(ev(a, 9002), ev(a, 1)));
    edited.getTree()->findItemIds(ev(a, 9002), found);
    EXPECT_TRUE(found.empty());
}

TEST_F(OVCacheTest, RecomputeBringsTheFirstDateIntoTheRange) {
    dated(a, 1, "1905");
    dated(a, 2, "1912");
    KelOVCache& c = cache();
    c.setTimeUnit(KelTimeUnit::DECADE);
    c.remap(group());
    KelTime first;
    // A new view, with no first date, starts at the start.
    EXPECT_FALSE(c.getFirstDate(first).isDefined());
    c.recompute(true);
    EXPECT_EQ(streamText(c.getFirstDate(first)), "1901");
    const std::vector<std::pair<int, const char*>> moves = {
        {2300, "2000"}, {1500, "1901"}, {1950, "1941"}, {1901, "1901"}, {-3000, "1901"}};
    for (const auto& [year, expected] : moves) {
        SCOPED_TRACE(year);
        c.updateFirstDate(KelTime(year, KelTimeModifier::NONE));
        c.recompute(true);
        EXPECT_EQ(streamText(c.getFirstDate(first)), expected);
    }
    // Before Christ, at the year level.
    dated(a, 3, "-500");
    c.setTimeUnit(KelTimeUnit::YEAR);
    c.remap(group());
    c.updateFirstDate(KelTime(-2000, KelTimeModifier::NONE));
    c.recompute(true);
    EXPECT_EQ(streamText(c.getFirstDate(first)), "-500");
    c.recompute(false);  // the rows only
    EXPECT_EQ(streamText(c.getFirstDate(first)), "-500");
}

TEST_F(OVCacheTest, TimeRangeInTheViewsCalendar) {
    // Rows of two calendars: both ends come in the view's calendar.
    dated(a, 1, "1")->setWhen(EventTime(day("1800/01/01")));
    dated(a, 2, "1")->setWhen(EventTime(day("1900/01/01", "julian")));
    KelOVCache& c = cache();
    c.setTimeUnit(KelTimeUnit::DAY);
    c.remap(group());
    EventTime range = c.getTimeRange(0);
    EXPECT_EQ(streamText(range), "[01/01/1800;13/01/1900]");
    EXPECT_EQ(range[0].getCalendar()->getKey(), "gregorian");
    EXPECT_EQ(range[1].getCalendar()->getKey(), "gregorian");
    c.setCalendar(KelCalendar::get("julian"));
    range = c.getTimeRange(0);
    EXPECT_EQ(streamText(range), "[21/12/1799;01/01/1900]");
    EXPECT_EQ(range[0].getCalendar()->getKey(), "julian");
    EXPECT_EQ(range[1].getCalendar()->getKey(), "julian");
    // 9 thermidor an II.
    group().clear();
    a = group().createDatabase("A");
    dated(a, 1, "1")->setWhen(EventTime(day("1794/07/27")));
    c.setCalendar(KelCalendar::get("french"));
    c.remap(group());
    range = c.getTimeRange(0);
    EXPECT_EQ(range.getFirst().getCalendar()->getKey(), "french");
    EXPECT_EQ(range.getFirst().getYear(), 2);
    EXPECT_EQ(range.getFirst().getMonth(), 11);
    EXPECT_EQ(range.getFirst().getDay(), 9);
}

// The first date a view saves reads back as written, whatever its calendar
// and unit: saving, resetting and saving again never moves it.
TEST_F(OVCacheTest, FirstDateReadsBackAsWritten) {
    // A date that every calendar counts, the French one too; a leap day; and
    // in the two calendars that count them, dates before the era and in the
    // last year.
    struct Row {
        const char* date;
        int calendars;
    };
    for (const Row& row :
         {Row{"1805/03/17", 4}, Row{"2000/02/29", 4}, Row{"-0044/03/15", 2}, Row{"9999/12/31", 2}})
        for (int calendar = 0; calendar < row.calendars; ++calendar) {
            const KelTime given(row.date, "ADYYYY/MM/DD", KelTimeModifier::NONE, nullptr);
            for (KelTimeUnit unit : {KelTimeUnit::DAY, KelTimeUnit::MONTH, KelTimeUnit::YEAR}) {
                KelOVCacheRepository::instance()->clear(true);
                ws() = KelWorkspace();
                KelOVCache& c = cache();
                c.setCalendar(KelCalendar::byIndex(calendar));
                c.setTimeUnit(unit);
                c.updateFirstDate(given);
                c.saveTimeSettings();
                const std::string written = entry().getProperty("first-date").getText();
                const std::string context = KelCalendar::byIndex(calendar)->getKey() + " " +
                                            std::to_string(static_cast<int>(unit)) + " " + written;
                EXPECT_FALSE(written.empty()) << context;
                for (int round = 0; round < 2; ++round) {
                    c.reset();
                    c.saveTimeSettings();
                    EXPECT_EQ(entry().getProperty("first-date").getText(), written) << context;
                    EXPECT_EQ(entry().getProperty("tu").getText(),
                              std::to_string(static_cast<int>(unit)))
                        << context;
                }
                // The given date written by itself reads back the same way.
                c.updateFirstDate(given);
                const std::string unrounded = entry().getProperty("first-date").getText();
                c.reset();
                KelTime first;
                c.getFirstDate(first);
                KelTime expected(given);
                expected.setCalendar(KelCalendar::byIndex(calendar), true);
                expected.round(unit, true, true);
                EXPECT_EQ(first, expected) << context << " " << unrounded;
            }
        }
}

}  // namespace

// An added row takes the place a remap would give it, in every order that
// sorts, through the view's filter, from an empty cache on, and the open or
// closed branches stay as they were.
TEST_F(OVCacheTest, AddedRowsTakeThePlaceARemapGivesThem) {
    ws().setFilter("war", nameFilter(L"*guerre*"));
    ws().setFilter("holy", nameFilter(L"*sainte*"));
    entry().addSkin("holy", GColor(255, 0, 0));
    const struct {
        int own;
        int group;
        const char* filter;
    } cases[] = {
        {KEL_SORT_DATE, KEL_GROUP_SORT_DB_ORDER, ""},
        {KEL_SORT_DATE, KEL_GROUP_SORT_DB_ORDER, "war"},
        {KEL_SORT_COND_DATE, KEL_GROUP_SORT_DB_ORDER, ""},
        {KEL_SORT_NONE, KEL_GROUP_SORT_NAME, ""},
        {KEL_SORT_NONE, KEL_GROUP_SORT_NAME, "war"},
        {KEL_SORT_NONE, KEL_GROUP_SORT_DATE, ""},
        {KEL_SORT_NONE, KEL_GROUP_SORT_DURATION, ""},
        {KEL_SORT_NONE, KEL_GROUP_SORT_DB_NAME, ""},
        {KEL_SORT_NONE, KEL_GROUP_SORT_DB_DATE, "war"},
        {KEL_SORT_NONE, KEL_GROUP_SORT_DB_DURATION, ""},
        // No order: a new row goes to the bottom until the next remap.
        {KEL_SORT_NONE, KEL_GROUP_SORT_DB_ORDER, ""},
        {KEL_SORT_NONE, 99, ""},
        {KEL_SORT_CONDITION, KEL_GROUP_SORT_NAME, ""},
    };
    const struct {
        std::uint32_t dbid;  // 0: database A, 1: B
        const char* when;
        const wchar_t* name;
    } added[] = {
        {1, "[1850;1900]", L"guerre de B"},   {0, "[1700;1701]", L"paix"},
        {0, "[1600;1650]", L"Guerre sainte"}, {1, "[1950;1951]", L"Armistice"},
        {0, "[1800;1810]", L"guerre"},        {0, "[1820;1821]", L"ancienne guerre"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.own) + "/" + std::to_string(c.group) + "/" + c.filter);
        const bool ordered =
            c.own == KEL_SORT_DATE || c.own == KEL_SORT_COND_DATE ||
            (c.own == KEL_SORT_NONE && c.group != KEL_GROUP_SORT_DB_ORDER && c.group != 99);
        for (std::uint32_t id = 1; id <= 6; ++id) {
            db(a).removeEvent(id);
            db(b).removeEvent(id);
        }
        KelOVCacheRepository::instance()->clear(true);
        group().setSortCriterion(c.group);
        KelOVCache& grown = cache(0);
        grown.setSortCriterion(c.own);
        grown.setFilterName(c.filter);
        grown.remap(group());  // an empty view
        EXPECT_TRUE(grown.getObjects().empty());
        std::uint32_t id = 0;
        for (const auto& e : added) {
            ++id;
            const std::uint32_t dbid = e.dbid ? b : a;
            dated(dbid, id, e.when, e.name);
            const bool shown = grown.add(ev(dbid, id), KelUIdent());
            if (!ordered) {
                if (shown) {
                    EXPECT_EQ(grown.getObjects().rbegin()->second->getOid(), ev(dbid, id));
                }
                continue;
            }
            KelOVCache& fresh = cache(1);
            fresh.setSortCriterion(c.own);
            fresh.setFilterName(c.filter);
            fresh.remap(group());
            ASSERT_EQ(rows(grown), rows(fresh)) << "after " << id;
            EXPECT_EQ(grown.getTreeRowCount(), fresh.getTreeRowCount());
        }
    }

    // A closed branch stays closed when a new row comes in above it.
    group().setSortCriterion(KEL_GROUP_SORT_DB_ORDER);
    KelOVCacheRepository::instance()->clear(true);
    KelOVCache& c = cache();
    c.setSortCriterion(KEL_SORT_DATE);
    c.setFilterName("");
    dated(a, 7, "1905");
    aggregate(a, 5, 7);
    c.remap(group());
    const int parent = c.getTree()->findItemId(ev(a, 5));
    ASSERT_NE(parent, 0);
    c.setExpanded(parent, false);
    const int shown = c.getTreeRowCount();
    dated(a, 8, "1000", L"guerre ancienne");
    EXPECT_TRUE(c.add(ev(a, 8), KelUIdent()));
    EXPECT_EQ(c.getObjects().at(1)->getOid(), ev(a, 8));
    EXPECT_FALSE(c.getTree()->getItem(c.getTree()->findItemId(ev(a, 5))).isExpanded());
    EXPECT_EQ(c.getTreeRowCount(), shown + 1);
}

namespace {

// The objects of the visible rows with their depth.
std::vector<std::pair<const KelObject*, int>> shownObjects(const KelOVCache& c) {
    std::vector<std::pair<const KelObject*, int>> out;
    std::vector<int> ids;
    c.getVisibleItems(0, c.getTreeRowCount(), ids);
    for (int id : ids) {
        const KelTreeItem& item = c.getTree()->getItem(id);
        out.emplace_back(item.getData(), item.getDepth());
    }
    return out;
}

// The objects whose top-level item is open.
std::set<const KelObject*> openObjects(const KelOVCache& c) {
    std::set<const KelObject*> out;
    for (int id : c.getTree()->getRoot().getChilds())
        if (c.getTree()->getItem(id).isExpanded()) out.insert(c.getTree()->getItem(id).getData());
    return out;
}

}  // namespace

// A sort in place against a build in the new order, on random databases
// (names that differ only in case, equal dates, undated rows, nested and
// shared children, persons) and with each sort criterion: the same rows,
// the same row numbers, the same visible rows with the same branches open,
// and the open branches stay open.
TEST_F(OVCacheTest, SortingInPlaceGivesTheRowsOfAFreshBuild) {
    ws().setFilter("holy", nameFilter(L"*sainte*"));
    entry().addSkin("holy", GColor(255, 0, 0));
    const wchar_t* names[] = {L"guerre",       L"Guerre", L"paix",  L"Armistice",
                              L"sainte ligue", L"zèbre",  L"Émile", L""};
    const char* dates[] = {"1850",  "[1850;1900]", "[1700;1701]", "1850",
                           "[?;?]", "[1600;1950]", "1999"};
    const struct {
        int own;
        int group;
        const char* filter;
    } cases[] = {
        {KEL_SORT_NONE, KEL_GROUP_SORT_NAME, ""},
        {KEL_SORT_NONE, KEL_GROUP_SORT_DATE, ""},
        {KEL_SORT_NONE, KEL_GROUP_SORT_DURATION, ""},
        {KEL_SORT_NONE, KEL_GROUP_SORT_DB_ORDER, ""},
        {KEL_SORT_NONE, KEL_GROUP_SORT_DB_NAME, ""},
        {KEL_SORT_NONE, KEL_GROUP_SORT_DB_DATE, ""},
        {KEL_SORT_NONE, KEL_GROUP_SORT_DB_DURATION, ""},
        {KEL_SORT_NONE, 99, ""},
        {KEL_SORT_DATE, KEL_GROUP_SORT_NAME, ""},
        {KEL_SORT_COND_DATE, KEL_GROUP_SORT_DB_ORDER, ""},
        {KEL_SORT_NONE, KEL_GROUP_SORT_NAME, "holy"},
        {KEL_SORT_DATE, KEL_GROUP_SORT_DB_ORDER, "holy"},
    };
    for (unsigned seed = 1; seed <= 3; ++seed) {
        std::mt19937 random(seed);
        group().clear();
        a = group().createDatabase("A");
        b = group().createDatabase("B");
        for (std::uint32_t dbid : {a, b}) {
            const std::uint32_t count = 40 + random() % 30;
            for (std::uint32_t id = 1; id <= count; ++id)
                dated(dbid, id, dates[random() % std::size(dates)],
                      names[random() % std::size(names)]);
            for (int r = 0; r < 25; ++r)
                aggregate(dbid, 1 + random() % count, 1 + random() % count);
            for (std::uint32_t id = 1; id <= 6; ++id) {
                KelObject* person = addPerson(dbid, 100 + id, names[random() % std::size(names)]);
                person->setWhen(EventTime(dates[random() % std::size(dates)]));
            }
        }
        for (const auto& start : cases) {
            for (const auto& c : cases) {
                if (std::string(start.filter) != c.filter) continue;
                SCOPED_TRACE(std::to_string(seed) + ": " + std::to_string(start.own) + "/" +
                             std::to_string(start.group) + " -> " + std::to_string(c.own) + "/" +
                             std::to_string(c.group) + "/" + c.filter);
                KelOVCacheRepository::instance()->clear(true);
                group().setSortCriterion(start.group);
                KelOVCache& sorted = cache(0);
                sorted.setSortCriterion(start.own);
                sorted.setFilterName(c.filter);
                sorted.remap(group());
                for (int id : sorted.getTree()->getRoot().getChilds())
                    if (random() % 3 == 0) sorted.setExpanded(id, true);
                const std::set<const KelObject*> open = openObjects(sorted);
                const EventTime range = sorted.getTimeRange(0);

                group().setSortCriterion(c.group);
                sorted.setSortCriterion(c.own);
                sorted.reorderRows();
                KelOVCache& built = cache(1);
                built.setSortCriterion(c.own);
                built.setFilterName(c.filter);
                built.remap(group());
                for (int id : built.getTree()->getRoot().getChilds())
                    if (open.count(built.getTree()->getItem(id).getData()))
                        built.setExpanded(id, true);

                ASSERT_EQ(rows(sorted), rows(built));
                EXPECT_EQ(sorted.getRows(), built.getRows());
                EXPECT_EQ(shownObjects(sorted), shownObjects(built));
                EXPECT_EQ(openObjects(sorted), open);
                EXPECT_EQ(sorted.getTreeRowCount(), built.getTreeRowCount());
                EXPECT_EQ(sorted.getTimeRange(0), range);
                EXPECT_EQ(sorted.getTimeRange(0), built.getTimeRange(0));
            }
        }
    }
    group().setSortCriterion(KEL_GROUP_SORT_DB_ORDER);
}

namespace {

// Every field of a range, qualifiers and calendars included, which == leaves
// out.
std::string exactText(const EventTime& range) {
    std::string text = std::to_string(range.getCount());
    for (int i = 0; i < 2; ++i) {
        const KelTime& t = range[i];
        text += " (" + std::to_string(t.getYearField()) + "," + std::to_string(t.getSeconds()) +
                "," + std::to_string(static_cast<int>(t.getDateType())) + "," +
                std::to_string(static_cast<int>(t.getModifier())) + "," +
                (t.isDefined() ? t.getCalendar()->getKey() : std::string("-")) + ")";
    }
    return text;
}

// Times of every calendar, precision, qualifier and era, points and ranges,
// in or out of order, some without a start or an end; narrow keeps the
// years to a few, so that many times round to the same start or end.
class RandomTimes {
public:
    RandomTimes(unsigned seed, bool narrow, bool odd) : random(seed), narrow(narrow), odd(odd) {}

    KelTime point(int trend) {
        static const char* const calendars[] = {"gregorian", "gregorian", "julian", "french",
                                                "indian"};
        AbstractKelCalendar* calendar = KelCalendar::get(calendars[random() % 5]);
        const bool french = calendar->getKey() == "french";
        int year = narrow ? 1700 + static_cast<int>(random() % 4) * 7
                          : trend + static_cast<int>(random() % 120) - 60;
        if (french) year = 1 + static_cast<int>(random() % 14);
        // Before the era; the French and Indian calendars count from their
        // year 1 on, so only odd cases go before it.
        const bool fromOne = french || calendar->getKey() == "indian";
        if (random() % 9 == 0 && (!fromOne || odd)) year = -year;
        if (odd && random() % 40 == 0) year = static_cast<int>(random() % 2) ? 5000000 : -700;
        if (year == 0) year = 1;
        static const KelTimeModifier modifiers[] = {KelTimeModifier::NONE,  KelTimeModifier::NONE,
                                                    KelTimeModifier::ABOUT, KelTimeModifier::BEFORE,
                                                    KelTimeModifier::AFTER, KelTimeModifier::FROM,
                                                    KelTimeModifier::TO,    KelTimeModifier::DEATH};
        KelTimeModifier modifier = modifiers[random() % 8];
        if (odd && random() % 60 == 0) modifier = KelTimeModifier::OPEN;
        if (odd && random() % 80 == 0) return KelTime(0, 0, KelDateType::NONE, modifier, calendar);
        const int day = static_cast<int>(random() % 360);
        const auto seconds = static_cast<std::uint32_t>(day * 86400 + random() % 86400);
        switch (random() % (odd ? 9 : 8)) {
            case 0:
            case 1:
                return KelTime(year, 0, KelDateType::DATE_YEAR, modifier, calendar);
            case 2: {
                const int month = 1 + static_cast<int>(random() % calendar->getMonthsInYear());
                return KelTime(year,
                               static_cast<std::uint32_t>(monthStartSeconds(year, month, calendar)),
                               KelDateType::DATE_MONTH, modifier, calendar);
            }
            case 3:
            case 4:
                return KelTime(year, static_cast<std::uint32_t>(day * 86400), KelDateType::DATE,
                               modifier, calendar);
            case 5:
                return KelTime(centuryOfYear(year), 0, KelDateType::DATE_CENTURY, modifier,
                               calendar);
            case 6:
                return KelTime(
                    year, seconds - seconds % 3600,
                    random() % 2 ? KelDateType::DATE_TIME_HOUR : KelDateType::DATE_TIME_MINUTE,
                    modifier, calendar);
            case 7:
                return KelTime(year, seconds, KelDateType::DATE_TIME, modifier, calendar);
            default:  // a millennium
                return KelTime(year, 0, static_cast<KelDateType>(14), modifier, calendar);
        }
    }

    EventTime when(int trend) {
        switch (random() % 10) {
            case 0:
                return EventTime(KelTimeInterval(KelTime(), point(trend)));
            case 1:
                return EventTime(KelTimeInterval(point(trend), KelTime()));
            case 2:
            case 3:
            case 4: {
                // Often in order, at times not.
                KelTime start = point(trend);
                KelTime end = point(trend + 30);
                if (random() % 5 == 0) std::swap(start, end);
                return EventTime(KelTimeInterval(start, end));
            }
            case 5:
                if (random() % 4 == 0) return EventTime();
                [[fallthrough]];
            default:
                return EventTime(point(trend));
        }
    }

    std::mt19937 random;

private:
    bool narrow;
    bool odd;
};

}  // namespace

// The sub-division units of the time scale.
const std::vector<KelTimeUnit> kScaleUnits = {
    KelTimeUnit::CENTURY, KelTimeUnit::DECADE, KelTimeUnit::YEAR,   KelTimeUnit::MONTH,
    KelTimeUnit::DAY,     KelTimeUnit::HOUR,   KelTimeUnit::MINUTE, KelTimeUnit::SECOND};

// A cache that has shown its rows at other units gives at each unit what a
// cache gives that merges every row there: the range, the rounded and
// scroll ranges, the scroll length and the first date that the range brings
// in.
void expectAsMergedAfresh(KelOVCache& walked, const std::function<KelOVCache&(KelTimeUnit)>& fresh,
                          const std::vector<KelTimeUnit>& units, const std::string& what) {
    for (KelTimeUnit unit : units) {
        SCOPED_TRACE(what + " at " + std::to_string(static_cast<int>(unit)));
        const int code = static_cast<int>(unit);
        const std::string merged = exactText(fresh(unit).getTimeRange(code));
        EXPECT_EQ(exactText(walked.getTimeRange(code)), merged);
        // As the time-unit box sets it: at the sub-division unit of the
        // unit's level, which the fresh cache merges first.
        walked.setTimeUnit(unit);
        KelOVCache& other = fresh(unit);
        EXPECT_EQ(exactText(walked.getTimeRange(0)), exactText(other.getTimeRange(0)));
        EXPECT_EQ(exactText(walked.getRoundedTimeRange()), exactText(other.getRoundedTimeRange()));
        EXPECT_EQ(exactText(walked.getScrollTimeRange()), exactText(other.getScrollTimeRange()));
        EXPECT_EQ(walked.getScrollLength(), other.getScrollLength());
        walked.updateFirstDate(KelTime(-4000, KelTimeModifier::NONE));
        other.updateFirstDate(KelTime(-4000, KelTimeModifier::NONE));
        walked.recompute(true);
        other.recompute(true);
        KelTime first, expected;
        EXPECT_EQ(exactText(EventTime(walked.getFirstDate(first))),
                  exactText(EventTime(other.getFirstDate(expected))));
    }
}

// The first use of a time unit reads only the rows that can decide the range
// there: whatever the times, it gives what a merge of every row gives, also
// after edits of single rows and in another calendar than the rows'.
TEST_F(OVCacheTest, ANewTimeUnitGivesWhatAMergeOfEveryRowGives) {
    // And two units no scale uses, which a caller may ask for.
    std::vector<KelTimeUnit> asked = kScaleUnits;
    asked.push_back(KelTimeUnit::FIFTY);
    asked.push_back(KelTimeUnit::MILLENNIUM);
    const struct {
        unsigned seed;
        bool narrow, odd, ascending;
        const char* calendar;
    } cases[] = {
        {1, false, false, true, "gregorian"}, {2, false, false, false, "gregorian"},
        {3, true, false, false, "gregorian"}, {4, true, false, true, "julian"},
        {5, false, true, true, "gregorian"},  {6, true, true, false, "french"},
        {7, false, false, true, "indian"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.seed);
        group().clear();
        a = group().createDatabase("A");
        b = group().createDatabase("B");
        RandomTimes times(c.seed, c.narrow, c.odd);
        // Six blocks of rows and part of a seventh, over two databases.
        const int count = 6 * 256 + 37;
        for (int i = 1; i <= count; ++i) {
            const int trend = c.ascending ? 1500 + i / 8 : 1700;
            addEvent(i % 7 ? a : b, static_cast<std::uint32_t>(i))->setWhen(times.when(trend));
        }
        for (std::uint32_t id = 1; id <= 3; ++id) {
            KelEvent* period = addEvent(a, 5000 + id);
            period->setWhen(times.when(1600));
            markPeriod(period, "true");
        }
        auto fresh = [&](KelTimeUnit unit) -> KelOVCache& {
            KelOVCache& merged = cache(1);
            merged.setCalendar(KelCalendar::get(c.calendar));
            merged.setTimeUnit(unit);
            merged.remap(group());
            return merged;
        };
        KelOVCache& walked = cache(0);
        walked.setCalendar(KelCalendar::get(c.calendar));
        walked.setTimeUnit(KelTimeUnit::YEAR);
        walked.remap(group());
        walked.getTimeRange(0);
        expectAsMergedAfresh(walked, fresh, asked, "opened");
        // Edits of single rows: each merges its own block again. (A range of
        // fifty-year periods, whose ends do not round to themselves, may
        // differ then from a fresh build's; no time scale uses them.)
        const KelOVCache::ObjectMap& shown = std::as_const(walked).getObjects();
        for (int edit = 0; edit < 3; ++edit) {
            const auto at = shown.find(1 + static_cast<int>(times.random() % count));
            KelObject* object = at != shown.end() ? at->second : shown.begin()->second;
            object->setWhen(edit % 2 ? times.when(1100) : times.when(2600));
            walked.update(object->getOid(), KelUIdent());
            expectAsMergedAfresh(walked, fresh, kScaleUnits, "edit " + std::to_string(edit));
        }
    }
}

// The same of a generated GEDCOM file of a few thousand persons, as
// imported and as read back from the database file saved from it, in each
// calendar of the view.
TEST_F(OVCacheTest, ANewTimeUnitOfAGeneratedFileGivesWhatAMergeOfEveryRowGives) {
    TempDir dir;
    const std::string ged = dir.file("gen.ged");
    ASSERT_EQ(gengedcom(1500, ged, 11), "");
    group().clear();
    a = group().createDatabase("gen");
    ASSERT_TRUE(importGedcom(db(a), ged));
    ASSERT_TRUE(KelWriteDatabaseDocument(db(a), nullptr, dir.file("gen.zrk")));
    b = group().createDatabase("saved");
    ASSERT_TRUE(KelReadDatabaseContent(db(b), dir.file("gen.zrk")));
    for (const char* calendar : {"gregorian", "julian", "french", "indian"}) {
        auto fresh = [&](KelTimeUnit unit) -> KelOVCache& {
            KelOVCache& merged = cache(1);
            merged.setCalendar(KelCalendar::get(calendar));
            merged.setTimeUnit(unit);
            merged.remap(group());
            return merged;
        };
        KelOVCache& walked = cache(0);
        walked.setCalendar(KelCalendar::get(calendar));
        walked.setTimeUnit(KelTimeUnit::DECADE);
        walked.remap(group());
        walked.getTimeRange(0);
        expectAsMergedAfresh(walked, fresh, kScaleUnits, calendar);
    }
}

// Times at the edges of what the calendars count: year 0, the years about
// the reach of the day counts, a century of year 0 and ranges the wrong way
// round, one in each late block of ordinary rows, give at a new unit what a
// merge of every row gives, also after a row is deleted and a database
// closed.
TEST_F(OVCacheTest, ANewTimeUnitOfTimesAtTheCalendarsEdgesGivesWhatAMergeGives) {
    AbstractKelCalendar* gregorian = KelCalendar::get("gregorian");
    AbstractKelCalendar* julian = KelCalendar::get("julian");
    AbstractKelCalendar* french = KelCalendar::get("french");
    const KelTimeModifier none = KelTimeModifier::NONE;
    const struct {
        const char* what;
        EventTime when;
    } edges[] = {
        {"year 0", EventTime(KelTime(0, 0, KelDateType::DATE_YEAR, none, gregorian))},
        {"julian year 0", EventTime(KelTime(0, 86400 * 40, KelDateType::DATE, none, julian))},
        {"century 0", EventTime(KelTime(0, 0, KelDateType::DATE_CENTURY, none, gregorian))},
        {"reach", EventTime(KelTime(1000000, 0, KelDateType::DATE_YEAR, none, gregorian))},
        {"past the reach", EventTime(KelTime(1000001, 0, KelDateType::DATE_YEAR, none, gregorian))},
        {"before the reach",
         EventTime(KelTime(-1000001, 0, KelDateType::DATE_YEAR, none, gregorian))},
        {"french year 0", EventTime(KelTime(0, 0, KelDateType::DATE_YEAR, none, french))},
        {"french before", EventTime(KelTime(-3, 0, KelDateType::DATE_MONTH, none, french))},
        {"backwards",
         EventTime(KelTimeInterval(KelTime(2400, 0, KelDateType::DATE_YEAR, none, gregorian),
                                   KelTime(-2400, 0, KelDateType::DATE_YEAR, none, gregorian)))},
    };
    for (const auto& edge : edges) {
        SCOPED_TRACE(edge.what);
        group().clear();
        a = group().createDatabase("A");
        b = group().createDatabase("B");
        const int count = 5 * 256 + 9;
        for (int i = 1; i <= count; ++i)
            addEvent(i % 5 ? a : b, static_cast<std::uint32_t>(i))
                ->setWhen(EventTime(KelTime(1800 + i % 50, 0, KelDateType::DATE_YEAR, none,
                                            i % 3 ? gregorian : julian)));
        // The odd times in late blocks, which a new unit may skip.
        for (std::uint32_t id : {701u, 1101u, 1281u})
            db(a).getEvent(id).setWhen(edge.when);
        auto fresh = [&](KelTimeUnit unit) -> KelOVCache& {
            KelOVCache& merged = cache(1);
            merged.setTimeUnit(unit);
            merged.remap(group());
            return merged;
        };
        KelOVCache& walked = cache(0);
        // The first date a view brings along is the same in both.
        auto sameFirstDate = [&] {
            for (int view : {0, 1})
                cache(view).updateFirstDate(KelTime(1800, KelTimeModifier::NONE));
        };
        sameFirstDate();
        walked.setTimeUnit(KelTimeUnit::YEAR);
        walked.remap(group());
        walked.getTimeRange(0);
        expectAsMergedAfresh(walked, fresh, kScaleUnits, "opened");
        sameFirstDate();
        walked.setTimeUnit(KelTimeUnit::YEAR);
        walked.getTimeRange(0);
        const KelUIdent gone(a, KelLIdent(1101, KelObjectKind::EVENT));
        walked.forgetObject(gone);
        group().deleteObject(gone, true);
        expectAsMergedAfresh(walked, fresh, kScaleUnits, "deleted");
        sameFirstDate();
        walked.setTimeUnit(KelTimeUnit::YEAR);
        walked.getTimeRange(0);
        group().removeDatabase(b, false);
        walked.remapWhenChanged(group());
        expectAsMergedAfresh(walked, fresh, kScaleUnits, "closed");
    }
}

namespace {

// A year of the named calendar, as the time of a row.
EventTime year(int y, const char* calendar) {
    return EventTime(
        KelTime(y, 0, KelDateType::DATE_YEAR, KelTimeModifier::NONE, KelCalendar::get(calendar)));
}

}  // namespace

// A database opened beside another in a view sorted by date, whose rows mix
// calendars with undated rows, and one whose dbid comes before the other's:
// its rows take the places a build gives them, and the visible rows are a
// build's.
TEST_F(OVCacheTest, RowsOfADatabaseOpenedBesideMixedCalendarsAndUndatedRowsAreABuilds) {
    const std::vector<EventTime> old = {year(1700, "julian"),
                                        year(1650, "gregorian"),
                                        EventTime(),
                                        year(-500, "gregorian"),
                                        EventTime(),
                                        year(1720, "julian"),
                                        year(1800, "gregorian")};
    const std::vector<EventTime> beside = {year(1600, "julian"), EventTime(),
                                           year(1710, "gregorian"), year(-600, "julian"),
                                           year(1900, "gregorian")};
    for (bool before : {false, true}) {
        SCOPED_TRACE(before);
        group().clear();
        KelOVCacheRepository::instance()->clear(true);
        group().setSortCriterion(KEL_GROUP_SORT_DB_ORDER);
        // A dbid freed by a closed database is given again to the next one.
        const std::uint32_t first = group().createDatabase("first");
        const std::uint32_t held = group().createDatabase("held");
        if (before) group().removeDatabase(first, false);
        for (std::uint32_t id = 1; id <= old.size(); ++id)
            addEvent(held, id)->setWhen(old[id - 1]);
        KelOVCache& grown = cache(0);
        grown.setSortCriterion(KEL_SORT_DATE);
        grown.remap(group());
        const std::uint32_t opened = group().createDatabase("opened");
        for (std::uint32_t id = 1; id <= beside.size(); ++id)
            addEvent(opened, id)->setWhen(beside[id - 1]);
        // Placed among the rows held, without a build.
        EXPECT_FALSE(grown.followOpenedDatabases(group(), {}));
        KelOVCache& fresh = cache(1);
        fresh.setSortCriterion(KEL_SORT_DATE);
        fresh.remap(group());
        EXPECT_EQ(rows(grown), rows(fresh));
        EXPECT_EQ(shownObjects(grown), shownObjects(fresh));
        EXPECT_EQ(exactText(grown.getTimeRange(0)), exactText(fresh.getTimeRange(0)));
    }
}

namespace {

// Every item below the root, depth first, as (object, depth): the whole
// tree, open branches or not.
std::vector<std::pair<const KelObject*, int>> wholeTree(const KelOVCache& c) {
    std::vector<std::pair<const KelObject*, int>> out;
    const KelEventTree& tree = *c.getTree();
    std::vector<std::pair<int, int>> stack;
    const auto pushChildren = [&](int id, int depth) {
        std::vector<int> childs;
        for (int child : (id == 0 ? tree.getRoot() : tree.getItem(id)).getChilds())
            childs.push_back(child);
        for (auto it = childs.rbegin(); it != childs.rend(); ++it)
            stack.emplace_back(*it, depth);
    };
    pushChildren(0, 0);
    while (!stack.empty()) {
        const auto [id, depth] = stack.back();
        stack.pop_back();
        out.emplace_back(tree.getItem(id).getData(), depth);
        pushChildren(id, depth + 1);
    }
    return out;
}

// Each list of periods by its start, as (dbid, id).
std::map<KelTime, std::vector<std::pair<std::uint32_t, std::uint32_t>>> periodIds(
    const KelOVCache& c) {
    std::map<KelTime, std::vector<std::pair<std::uint32_t, std::uint32_t>>> out;
    for (const auto& [start, list] : c.getPeriods())
        for (const KelObject* period : list)
            out[start].emplace_back(period->getOid().getDbid(), period->getOid().getId());
    return out;
}

}  // namespace

// A database closed beside others, first, middle or last, in each order of
// the rows (also after a sort in place), with a filter, rows of mixed
// calendars, undated rows, periods, persons and a child in another
// database: the rows left, their order, the whole tree, the periods and the
// time range are a build's, and no build is made; a cache that cannot tell
// is emptied and built.
TEST_F(OVCacheTest, ADatabaseClosedBesideOthersLeavesTheRowsOfABuild) {
    const std::vector<EventTime> times = {
        year(1700, "julian"),    year(1650, "gregorian"),  EventTime(),
        year(-500, "gregorian"), EventTime("1850"),        year(1720, "julian"),
        year(1800, "gregorian"), EventTime("[1600;1950]"), EventTime(),
        year(1710, "gregorian"), year(-600, "julian"),     year(1900, "gregorian")};
    const wchar_t* names[] = {L"guerre", L"Guerre",       L"paix",  L"Armistice",
                              L"zèbre",  L"sainte ligue", L"Émile", L""};
    const struct {
        int own;
        int group;
        bool sortedAfter;  // the order set after the build, by a sort in place
        const char* filter;
        bool fast;
    } cases[] = {
        {KEL_SORT_NONE, KEL_GROUP_SORT_DB_ORDER, false, "", true},
        {KEL_SORT_NONE, KEL_GROUP_SORT_NAME, false, "", true},
        {KEL_SORT_NONE, KEL_GROUP_SORT_NAME, true, "", true},
        {KEL_SORT_NONE, KEL_GROUP_SORT_DATE, true, "", true},
        {KEL_SORT_NONE, KEL_GROUP_SORT_DB_DURATION, false, "", true},
        {KEL_SORT_DATE, KEL_GROUP_SORT_DB_ORDER, false, "", true},
        {KEL_SORT_NONE, KEL_GROUP_SORT_NAME, false, "holy", true},
        {KEL_SORT_DATE, KEL_GROUP_SORT_DB_ORDER, true, "holy", true},
        // Keys by condition may be objects of the closed database.
        {KEL_SORT_COND_DATE, KEL_GROUP_SORT_DB_ORDER, false, "", false},
    };
    ws().setFilter("holy", nameFilter(L"*e*"));
    for (const auto& c : cases) {
        for (int closing = 0; closing < 3; ++closing) {
            SCOPED_TRACE(std::to_string(c.own) + "/" + std::to_string(c.group) + "/" +
                         std::to_string(c.sortedAfter) + "/" + c.filter + " closing " +
                         std::to_string(closing));
            group().clear();
            KelOVCacheRepository::instance()->clear(true);
            std::vector<std::uint32_t> dbids;
            for (const char* name : {"A", "B", "C"})
                dbids.push_back(group().createDatabase(name));
            std::size_t k = 0;
            for (std::uint32_t dbid : dbids) {
                for (std::uint32_t id = 1; id <= 9; ++id, ++k)
                    dated(dbid, id, "1800", names[k % std::size(names)])
                        ->setWhen(times[k % times.size()]);
                markPeriod(dated(dbid, 20, dbid == dbids[1] ? "1700" : "1750"), "true");
                aggregate(dbid, 1, 2);
                KelObject* person = addPerson(dbid, 30, names[(k + 3) % std::size(names)]);
                person->setWhen(times[(k + 5) % times.size()]);
            }
            // The first database's event 3 holds the last one's event 4 as
            // well.
            db(dbids[0]).addReference(KelLIdent(3, KelObjectKind::EVENT),
                                      KelReference("C", KelReference::EVENT, 4, KelReference::AGG));
            group().setSortCriterion(c.sortedAfter ? KEL_GROUP_SORT_DB_ORDER : c.group);
            KelOVCache& closed = cache(0);
            closed.setSortCriterion(c.sortedAfter ? KEL_SORT_NONE : c.own);
            closed.setFilterName(c.filter);
            closed.remap(group());
            closed.getTimeRange(0);
            if (c.sortedAfter) {
                group().setSortCriterion(c.group);
                closed.setSortCriterion(c.own);
                closed.reorderRows();
            }
            closed.getTimeRange(0);
            std::vector<int> ids;
            closed.getVisibleItems(0, closed.getTreeRowCount(), ids);
            const std::uint64_t builds = closed.getBuildCount();
            // A second view shares the rows of the first.
            KelOVCache& beside = cache(2);
            beside.setSortCriterion(c.own);
            beside.setFilterName(c.filter);
            EXPECT_FALSE(beside.followOpenedDatabases(group(), {&closed}));
            EXPECT_EQ(beside.getBuildCount(), 0u);

            group().removeDatabase(dbids[static_cast<std::size_t>(closing)], false);
            EXPECT_EQ(closed.followOpenedDatabases(group(), {}), !c.fast);
            EXPECT_EQ(closed.getBuildCount(), builds + (c.fast ? 0 : 1));
            // It takes them again from the first.
            EXPECT_FALSE(beside.followOpenedDatabases(group(), {&closed}));
            EXPECT_EQ(beside.getBuildCount(), 0u);

            KelOVCache& built = cache(1);
            built.setSortCriterion(c.own);
            built.setFilterName(c.filter);
            built.remap(group());
            for (KelOVCache* kept : {&closed, &beside}) {
                ASSERT_EQ(rows(*kept), rows(built));
                EXPECT_EQ(kept->getRows(), built.getRows());
                EXPECT_EQ(shownObjects(*kept), shownObjects(built));
                EXPECT_EQ(wholeTree(*kept), wholeTree(built));
                EXPECT_EQ(periodIds(*kept), periodIds(built));
                EXPECT_EQ(exactText(kept->getTimeRange(0)), exactText(built.getTimeRange(0)));
            }
            // A database opened next takes its places among the rows left.
            const std::uint32_t opened = group().createDatabase("D");
            for (std::uint32_t id = 1; id <= 5; ++id)
                dated(opened, id, "1800", names[(id * 3) % std::size(names)])
                    ->setWhen(times[(id * 5) % times.size()]);
            EXPECT_FALSE(closed.followOpenedDatabases(group(), {}));
            built.remap(group());
            EXPECT_EQ(rows(closed), rows(built));
            EXPECT_EQ(wholeTree(closed), wholeTree(built));
            EXPECT_EQ(exactText(closed.getTimeRange(0)), exactText(built.getTimeRange(0)));
        }
    }
    group().setSortCriterion(KEL_GROUP_SORT_DB_ORDER);
}

// The objects that a closed database held as parents across stand at the
// top again: the rows are built, not kept.
TEST_F(OVCacheTest, ADatabaseClosedThatHeldParentsAcrossBuildsTheRows) {
    dated(a, 1, "1800", L"parent");
    dated(b, 1, "1850", L"child");
    dated(b, 2, "1900", L"other");
    db(a).addReference(KelLIdent(1, KelObjectKind::EVENT),
                       KelReference("B", KelReference::EVENT, 1, KelReference::AGG));
    ASSERT_NE(group().linkParentsAcross(a), 0u);
    KelOVCache& c = cache();
    c.remap(group());
    EXPECT_EQ(rows(c), (Rows{{a, 1}, {b, 2}}));
    group().releaseParentsAcross(a);
    group().removeDatabase(a, false);
    EXPECT_TRUE(c.followOpenedDatabases(group(), {}));
    EXPECT_EQ(rows(c), (Rows{{b, 1}, {b, 2}}));
}

// A filter that reads the closed database through the rows of another (the
// place of a row, read through its database's name, or a condition tried on
// the objects a row aggregates there): those rows no longer pass, so the
// rows are those of a build, however the cache gets them.
TEST_F(OVCacheTest, ADatabaseClosedThatAFilterReadsLeavesTheRowsOfABuild) {
    const struct {
        const char* name;
        const char* algorithm;
        const char* property;
        const char* operation;
        const char* place;  // the database of the place filtered on, or none
        Rows left;
    } cases[] = {
        {"place in the closed database", "strict", "event.location", "located", "A", {}},
        {"place in the one left", "strict", "event.location", "located", "B", {{2, 1}, {2, 2}}},
        {"a condition on what a row holds", "childs", "event.name", "like", nullptr, {{2, 2}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        group().clear();
        KelOVCacheRepository::instance()->clear(true);
        const std::uint32_t first = group().createDatabase("A");
        const std::uint32_t second = group().createDatabase("B");
        ASSERT_EQ(second, 2u);
        for (const auto& [dbid, id] : Rows{{first, 1}, {second, 1}, {second, 2}}) {
            dated(dbid, id, "1800", dbid == first || id == 2 ? L"siège" : L"paix");
            if (c.place)
                db(dbid).addReference(
                    KelLIdent(id, KelObjectKind::EVENT),
                    KelReference(c.place, KelReference::LOC, 7, KelReference::LINK));
        }
        // The first of the one left holds an event of the closed one.
        dated(first, 2, "1810", L"siège");
        db(second).addReference(KelLIdent(1, KelObjectKind::EVENT),
                                KelReference("A", KelReference::EVENT, 2, KelReference::AGG));
        KelPattern pattern;
        if (c.place)
            pattern.setUIdent(
                KelUIdent(group().findDatabaseId(c.place), KelLIdent(7, KelObjectKind::LOCATION)));
        else
            pattern.setText(L"siège");
        auto filter = std::make_shared<KelOFilter>(true, true);
        filter->addCriterion(KelBasicFilter::create(c.algorithm, c.property,
                                                    KelOperation::byName(c.operation), pattern));
        ws().setFilter("here", filter);
        KelOVCache& kept = cache(0);
        kept.setFilterName("here");
        kept.remap(group());
        ASSERT_EQ(rows(kept), (Rows{{first, 1}, {second, 1}, {second, 2}}));

        group().removeDatabase(first, false);
        kept.followOpenedDatabases(group(), {});
        KelOVCache& built = cache(1);
        built.setFilterName("here");
        built.remap(group());
        EXPECT_EQ(rows(built), c.left);
        EXPECT_EQ(rows(kept), rows(built));
        EXPECT_EQ(shownObjects(kept), shownObjects(built));
    }
}

// A database closed that gives no row of its own (its rows filtered out, or
// only a period and what stands below it) can still have items below the
// rows of another: they go with it, as a build leaves none.
TEST_F(OVCacheTest, ADatabaseClosedWithoutRowsOfItsOwnTakesItsItemsBelowOthersOut) {
    const struct {
        const char* name;
        const char* filter;
        bool belowPeriod;  // the closed database's object stands below a period
    } cases[] = {
        {"filtered out", "holy", false},
        {"below a period", "", true},
    };
    ws().setFilter("holy", nameFilter(L"*e*"));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        group().clear();
        KelOVCacheRepository::instance()->clear(true);
        const std::uint32_t first = group().createDatabase("A");
        const std::uint32_t second = group().createDatabase("B");
        KelEvent* held = dated(first, 1, "1810", L"paix");
        if (c.belowPeriod) {
            markPeriod(dated(first, 2, "1800"), "true");
            held->setPoid(ev(first, 2));
        }
        dated(second, 1, "1800", L"guerre");
        dated(second, 2, "1850", L"trêve");
        db(second).addReference(KelLIdent(1, KelObjectKind::EVENT),
                                KelReference("A", KelReference::EVENT, 1, KelReference::AGG));
        KelOVCache& kept = cache(0);
        kept.setFilterName(c.filter);
        kept.remap(group());
        std::vector<int> items;
        kept.getVisibleItems(0, kept.getTreeRowCount(), items);
        ASSERT_EQ(rows(kept), (Rows{{second, 1}, {second, 2}}));
        ASSERT_EQ(wholeTree(kept).size(), 3u);

        group().removeDatabase(first, false);
        kept.followOpenedDatabases(group(), {});
        KelOVCache& built = cache(1);
        built.setFilterName(c.filter);
        built.remap(group());
        EXPECT_EQ(rows(kept), rows(built));
        EXPECT_EQ(wholeTree(kept), wholeTree(built));
        EXPECT_EQ(periodIds(kept), periodIds(built));
        EXPECT_EQ(exactText(kept.getTimeRange(0)), exactText(built.getTimeRange(0)));
    }
}
