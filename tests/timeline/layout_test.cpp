// The timeline's layout: pixel conversions, the event table's rows, nesting
// and extra bars, the period lanes and their shades, the event map and the
// scene of resetView, and the rows of the list mode.
#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "kel/draw/gdevice.h"
#include "kel/draw/gevbar.h"
#include "kel/draw/gevmap.h"
#include "kel/draw/gevtable.h"
#include "kel/draw/ggenbox.h"
#include "kel/draw/gobject.h"
#include "kel/draw/glabel.h"
#include "kel/draw/gperiod.h"
#include "kel/draw/gpixel.h"
#include "kel/draw/gstyle.h"
#include "kel/draw/gtimesc.h"
#include "kel/draw/gtreerow.h"
#include "kel/model/kfilter.h"
#include "kel/model/ktree.h"
#include "kel/time/kgcal.h"
#include "qycore/qyio.h"
#include "timeline/timelinefix.h"

namespace {

// One bar as the table or a lane placed it.
struct Placed {
    // The position is relative to the table or lane. A link of -1 means no line to a parent; other
    // values are the distance in pixels from the point where the parent's connector starts.
    int x, y, width, kind, link, childRows;
    std::string name;
    bool operator==(const Placed&) const = default;
};

// GoogleTest prints the compared values through this operator; without it a failed comparison
// would show raw bytes.
std::ostream& operator<<(std::ostream& out, const Placed& p) {
    return out << "{" << p.x << "," << p.y << " w" << p.width << " k" << p.kind << " l" << p.link
               << " c" << p.childRows << " " << p.name << "}";
}

std::vector<Placed> placed(const GComposite& composite) {
    std::vector<Placed> out;
    // Children that are not event bars are skipped, and the drawing order is kept. The index in
    // the result matches barAt as long as the composite holds bars alone.
    for (const GComposite::Entry& e : composite.getChildren())
        if (auto* bar = dynamic_cast<GEventBar*>(e.child))
            out.push_back(Placed{e.offset.x(), e.offset.y(), bar->getWidth(), bar->getKind(),
                                 bar->getLinkDistance(), bar->getChildRows(),
                                 RecordingPainter::narrow(bar->getName())});
    return out;
}

// Counts all children, not just bars, and gives null if the child at that place is of another
// type. The index must be smaller than the number of children, as nothing checks it.
const GEventBar* barAt(const GComposite& composite, std::size_t index) {
    auto it = composite.getChildren().begin();
    std::advance(it, index);
    return dynamic_cast<const GEventBar*>(it->child);
}

// Builds a filter with one criterion on the event's name. The pattern takes * as a wildcard, so
// "*War*" matches a name with that word anywhere in it.
KelOFilterHandle nameFilter(const std::wstring& pattern) {
    auto filter = std::make_shared<KelOFilter>(true, true);
    KelPattern p;
    p.setText(pattern);
    filter->addCriterion(
        KelBasicFilter::create("strict", "event.name", KelOperation::byName("like"), p));
    return filter;
}

// Both end years belong to the interval, so years(1900, 1983) covers 84 years.
EventTime years(int from, int to) {
    return EventTime(
        KelTimeInterval(KelTime(from, KelTimeModifier::NONE), KelTime(to, KelTimeModifier::NONE)));
}

// The visible range that resetView gives the cache.
EventTime rangeOf(KelOVCache& c) {
    KelTime first;
    c.getFirstDate(first);
    // The last date starts as a copy of the first and moves on by the number of subdivisions that
    // fit into the window: 1000 px at 12 px a year give 83 whole years, so 1900 leads to 1983. The
    // level's step is applied after the division, for levels whose columns span several units.
    KelTime last(first);
    last.add(
        c.getSubDivisionUnit(),
        (c.getWindowWidth() / c.getScaleFactor()) * c.getTimeScaleLevel()->getSubDivisionStep(),
        true);
    return EventTime(KelTimeInterval(first, last));
}

// Offers a tree that a test fills by hand, apart from the one the cache builds, and a range that
// the tables and lanes receive by address. The range has to stay valid as long as they use it.
class LayoutTest : public TimelineTest {
protected:
    // A parent of 0 puts the item at the top level. Any other value must be an id returned earlier
    // by this function; the new item is then created on its own and attached to that parent.
    int item(KelObject* o, int parent = 0) {
        if (parent == 0) return tree.addItem(o, true);
        const int id = tree.addItem(o, false);
        tree.getItem(parent).addChild(id);
        return id;
    }
    // An item with children starts collapsed, and its children take up no rows until this is
    // called.
    void expand(int id) { tree.getItem(id).setExpanded(true); }
    // A table at the year level from 1900 to 1983, 12 px a year, 20 px rows.
    std::unique_ptr<GEventTable> table(KelOVCache* c, AbstractKelTree* t, int firstRow = 0,
                                       int rows = 20, bool label = true, int sdw = 12) {
        // The fixed arguments set what the expected values are built on: a view of 1000 px, rows
        // of 20 px and the year level. With 12 px a year, an event in year y starts at (y - 1900)
        // * 12.
        int mode = 1;
        return std::make_unique<GEventTable>(
            drawContext(), c, t, firstRow, rows, &range, GTimeScaleLevel::yearLevel(),
            KelTimeUnit::YEAR, sdw, 20, 1000, &mode, label, KelGregorianCalendar::getInstance());
    }

    KelEventTree tree;
    EventTime range = years(1900, 1983);
};

TEST_F(LayoutTest, PixelConversionsAndTheirGuards) {
    KelEvent* e = dated(a, 1, "1905");
    GTimeScaleLevel* year = GTimeScaleLevel::yearLevel();
    // A single year fills one column of 12 px. The start counts columns from 1900: 1905 is at 5 *
    // 12 = 60, and 1890, before the range, at -120.
    EXPECT_EQ(eventSpanToPixel(e, KelTimeUnit::YEAR, 12, year), 12);
    EXPECT_EQ(eventStartToPixel(e, &range, KelTimeUnit::YEAR, 12, year), 60);
    EXPECT_EQ(eventStartToPixel(dated(a, 2, "1890"), &range, KelTimeUnit::YEAR, 12, year), -120);
    // A day at the century level is at least 4 px wide.
    KelEvent* day = dated(a, 3, "14/07/1789");
    GTimeScaleLevel* century = GTimeScaleLevel::centuryLevel();
    // At 16 px a century a day is far less than one pixel, so without the minimum the bar could
    // not be seen.
    EXPECT_EQ(eventSpanToPixel(day, century->getSubDivisionUnit(), 16, century), 4);
    // A scale factor below 1 is taken as 1.
    for (int sf : {0, -5, -2147483647}) {
        SCOPED_TRACE(sf);
        // With 1 px a year the results can be read as years: 1905 starts at 5, and 1900 to 1949
        // covers 50 with both ends included.
        EXPECT_EQ(eventStartToPixel(e, &range, KelTimeUnit::YEAR, sf, year), 5);
        EXPECT_EQ(eventSpanToPixel(dated(a, 4, "[1900;1949]"), KelTimeUnit::YEAR, sf, year), 50);
    }
    // Millennia away at the second level: held at the pixel limit.
    GTimeScaleLevel* second = GTimeScaleLevel::secondLevel();
    // The range starts some 5900 years after this event. At 64 px a second that is about 10^13
    // pixels, far more than a 32-bit int can hold, so the value has to be limited before it is
    // converted.
    EXPECT_EQ(eventStartToPixel(dated(a, 5, "-4000"), &range, KelTimeUnit::SECOND, 64, second),
              -gpixel::LIMIT);
    EXPECT_EQ(eventStartToPixel(dated(a, 6, "9000"), &range, KelTimeUnit::SECOND, 64, second),
              gpixel::LIMIT);
    EXPECT_EQ(eventSpanToPixel(dated(a, 7, "[-4000;9000]"), KelTimeUnit::SECOND, 64, second),
              gpixel::LIMIT);
}

TEST_F(LayoutTest, SpansOfEveryPrecision) {
    // Builds the same kind of instant at a chosen precision. The date type alone decides whether
    // it counts as a second, an hour, a day or a whole month, and so how wide its bar gets.
    auto at = [](KelDateType type, int month, int day, int hour) {
        return KelTime(1789, std::uint32_t(secondsOfYear(1789, month, day, hour, 0, 0)), type,
                       KelTimeModifier::NONE, nullptr);
    };
    struct Case {
        const char* name;
        EventTime when;
        // 10 px a day; the end is the start of its last hour (the day
        // level's detail), so a day covers 23/24 of its column.
        int dayLevelWidth;
        // Years are drawn at full width, unlike days at the day level, and a century gives 100 *
        // 12 = 1200. Shorter spans fall back to the minimum of 4 px.
        int yearLevelWidth;  // 12 px a year
    };
    // At 10 px a day the last hour is missing from each span, and the fraction is dropped: a day
    // gives 9.58, so 9; July gives 309.58, so 309; the three days give 29.58, so 29. The hour and
    // the second would come out almost empty and get the minimum of 4.
    const Case cases[] = {
        {"second", EventTime(at(KelDateType::DATE_TIME, 7, 14, 10)), 4, 4},
        {"hour", EventTime(at(KelDateType::DATE_TIME_HOUR, 7, 14, 10)), 4, 4},
        {"day", EventTime(at(KelDateType::DATE, 7, 14, 0)), 9, 4},
        {"month", EventTime(at(KelDateType::DATE_MONTH, 7, 1, 0)), 309, 4},
        {"year", EventTime(KelTime(1789, KelTimeModifier::NONE)), 3649, 12},
        {"century", EventTime("XVIII"), 365239, 1200},
        {"three days",
         EventTime(
             KelTimeInterval(at(KelDateType::DATE, 7, 14, 0), at(KelDateType::DATE, 7, 16, 0))),
         29, 4},
    };
    std::uint32_t id = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        KelEvent* e = dated(a, ++id, "1789");
        e->setWhen(c.when);
        // One of the times is parsed from the text "XVIII". Should that fail, the test stops here
        // and does not compare the widths of an undefined time.
        ASSERT_TRUE(e->getWhen().isDefined());
        GTimeScaleLevel* day = GTimeScaleLevel::dayLevel();
        EXPECT_EQ(eventSpanToPixel(e, day->getSubDivisionUnit(), 10, day), c.dayLevelWidth);
        GTimeScaleLevel* year = GTimeScaleLevel::yearLevel();
        EXPECT_EQ(eventSpanToPixel(e, year->getSubDivisionUnit(), 12, year), c.yearLevelWidth);
    }
}

TEST_F(LayoutTest, RowsOutOfRangeAndNesting) {
    item(dated(a, 1, "1905", L"Peace"));
    // Expanded parents take a row even when they have no bar themselves, so the child lands in row
    // 2 at y = 2 * 20 + 2 = 42. Its link of 34 is its own start at 24 less the connector's start
    // at -10.
    const int before = item(dated(a, 2, "[1850;1860]", L"Before"));
    item(dated(a, 3, "1902", L"Child"), before);
    expand(before);
    // The child starts at 150 * 12 = 1800 and connects from the view's right edge at 1000, which
    // gives a link of 800.
    const int after = item(dated(a, 4, "2100", L"After"));
    item(dated(a, 5, "2050", L"Late child"), after);
    expand(after);
    item(dated(a, 6, "1980", L"Right"));
    item(addEvent(a, 7));  // no time: no bar, its row stays empty
    item(dated(a, 8, "1950", L"Last"));
    // The eight rows keep their places whether or not they hold a bar: the last one is row 7, at y
    // = 7 * 20 + 2 = 142, although it is just the fifth bar.
    auto t = table(nullptr, &tree);
    // Ended before the range: no bar, children connect from x = -10; starts
    // after it: no bar, children from the view's width; a nested event right
    // of the view keeps its bar; near the right end the label goes left.
    EXPECT_EQ(placed(*t), (std::vector<Placed>{{60, 2, 12, 0, -1, 0, "Peace"},
                                               {24, 42, 12, 0, 34, 0, "Child"},
                                               {1800, 82, 12, 0, 800, 0, "Late child"},
                                               {960, 102, 12, 0, -1, 0, "Right"},
                                               {600, 142, 12, 0, -1, 0, "Last"}}));
    EXPECT_EQ(barAt(*t, 0)->getLabelFormat(), GTextStyle::LEFT);
    EXPECT_EQ(barAt(*t, 0)->getText(), L"Peace 1905");
    // A label to the right of this bar would lie outside the view, so it is turned to the left.
    // The same goes for the next bar, which starts at 960 of 1000 px, while the one at 600 still
    // has room.
    EXPECT_EQ(barAt(*t, 2)->getLabelFormat(), GTextStyle::RIGHT);
    EXPECT_EQ(barAt(*t, 3)->getLabelFormat(), GTextStyle::RIGHT);
    EXPECT_EQ(barAt(*t, 4)->getLabelFormat(), GTextStyle::LEFT);
    // A bar is one pixel higher than its 20 px row.
    EXPECT_EQ(barAt(*t, 0)->getHeight(), 21);
    EXPECT_EQ(barAt(*t, 0)->getPenId(), 10);

    // Only the visible rows: rows 3 and 4 from the first row 3.
    auto part = table(nullptr, &tree, 3, 2);
    // The offsets count from the first visible row: row 4 is one row below row 3, so y = 20 + 2 =
    // 22. Row 3 itself holds the event of 2100, which has no bar.
    EXPECT_EQ(placed(*part), (std::vector<Placed>{{1800, 22, 12, 0, 800, 0, "Late child"}}));

    // Label off: no texts.
    auto bare = table(nullptr, &tree, 0, 20, false);
    EXPECT_EQ(barAt(*bare, 0)->getName(), L"");
    EXPECT_EQ(barAt(*bare, 0)->getText(), L"");
}

// A bar that starts left of the pane and reaches into it has its label
// drawn whole from the pane's left edge, as a period's is.
TEST_F(LayoutTest, LabelOfABarFromLeftOfThePaneStartsAtTheEdge) {
    item(dated(a, 1, "[1890;1920]", L"Louise Simon"));
    // Ends before the range and gets no bar, but still takes row 1. The third event is therefore
    // the second bar and sits in row 2.
    item(dated(a, 2, "[1850;1860]", L"Before"));
    item(dated(a, 3, "1905", L"Inside"));
    auto t = table(nullptr, &tree);
    ASSERT_EQ(placed(*t).size(), 2u);
    // The bar keeps its true start of -10 * 12 = -120. The part outside the view is passed on
    // separately as the hidden start, so that the label can move without changing the bar.
    EXPECT_EQ(placed(*t)[0].x, -120);
    EXPECT_EQ(barAt(*t, 0)->getHiddenStart(), 120);
    EXPECT_EQ(barAt(*t, 1)->getHiddenStart(), 0);
    t->createResources(*scene);
    painter->clear();
    t->paint(*scene, GPoint(), 1);
    const auto texts = painter->only("drawText");
    ASSERT_EQ(texts.size(), 2u);
    // The comparison stops before the width, so that text and position are checked and the
    // remaining arguments are left open. The label is at -120 + 120 + 2 = 2, and the one inside
    // the range at 60 + 2 = 62.
    EXPECT_EQ(texts[0].substr(0, texts[0].find(" w=")), "drawText \"< Louise Simon\" (2,5)");
    EXPECT_EQ(texts[1].substr(0, texts[1].find(" w=")), "drawText \"Inside\" (62,45)");
}

TEST_F(LayoutTest, ParentAboveTheFirstRowConnectsIntoTheView) {
    // Rows 0-3 leaves, row 4 a parent whose child is row 5; the same through
    // the cache's row index and through the plain walk of the tree.
    for (std::uint32_t id = 1; id <= 4; ++id)
        dated(a, id, "1901");
    dated(a, 5, "1910", L"Parent");
    dated(a, 6, "1920", L"Child");
    dated(a, 7, "1930", L"Next");
    refer(a, 5, 6, KelReference::AGG);
    KelOVCache& c = cache();
    yearView();
    // The cache fills its tree from the databases at this point, so all events and references have
    // to exist before it.
    c.remap(group());
    KelEventTree* cacheTree = c.getTree();
    const int parent = cacheTree->findItemId(ev(a, 5));
    // An id of 0 means that the event was not found; going on with it would expand the wrong item
    // or none.
    ASSERT_NE(parent, 0);
    cacheTree->getItem(parent).setExpanded(true);
    // The cache remembers which item is in which row. Expanding an item through the tree does not
    // tell the cache, so the index has to be dropped, or the table would work with the old rows.
    c.invalidateRowIndex();
    // The child is listed under its parent alone. A second entry at the top level would make eight
    // rows and shift the expected positions.
    ASSERT_EQ(c.getTreeRowCount(), 7);
    // The parent is in row 4, one above the first row shown, so its y is -20 + 2 = -18. It is kept
    // for its connector: without the bar, the child's line of 240 - 120 = 120 px would start from
    // nothing.
    const std::vector<Placed> expected{{120, -18, 12, 0, -1, 1, "Parent"},
                                       {240, 2, 12, 0, 120, 0, "Child"},
                                       {360, 22, 12, 0, -1, 0, "Next"}};
    EXPECT_EQ(placed(*table(&c, cacheTree, 5, 3)), expected);       // the row index
    EXPECT_EQ(placed(*table(nullptr, cacheTree, 5, 3)), expected);  // the walk
    // Collapsed, the connector goes.
    cacheTree->getItem(parent).setExpanded(false);
    // Collapsing changes the rows as well. The child's row goes, and the next event moves up from
    // row 6 to row 5.
    c.invalidateRowIndex();
    EXPECT_EQ(
        placed(*table(&c, cacheTree, 4, 3)),
        (std::vector<Placed>{{120, 2, 12, 0, -1, 0, "Parent"}, {360, 22, 12, 0, -1, 0, "Next"}}));
}

TEST_F(LayoutTest, SelectionRelationTargetsAndSkinMatches) {
    // The same event hangs under two parents, so its identity alone cannot tell the two rows
    // apart.
    KelEvent* shared = dated(a, 3, "1910", L"Shared");
    const int one = item(dated(a, 1, "1900", L"One"));
    item(shared, one);
    expand(one);
    const int two = item(dated(a, 2, "1901", L"Two"));
    item(shared, two);
    expand(two);
    // Selected under its second parent only (a reference kind reads as its base kind).
    KelApplication::instance()->setSelection(KelSelection(ev(a, 3), ev(a, 2)));
    auto t = table(nullptr, &tree);
    const auto bars = placed(*t);
    ASSERT_EQ(bars.size(), 4u);
    // The rows are One, Shared, Two, Shared. The selection names the object together with its
    // parent, so the bar under One stays plain and the one under Two is marked.
    EXPECT_EQ(bars[1].kind, GEventBar::PLAIN);
    EXPECT_EQ(bars[3].kind, GEventBar::SELECTED);
    EXPECT_EQ(bars[0].childRows, 1);

    // A relation shows its target in its row, dotted, without colour; a
    // target without a time has no place.
    tree.clear();
    // The targets are in the other database, so the link has to be followed by the database's name
    // and not just by the event's number.
    dated(b, 9, "1930", L"Target");
    addEvent(b, 10);
    auto* relation = new KelObject(20, KelUIdent(a, KelLIdent(20, KelObjectKind::RELATION)));
    relation->setWhen(EventTime("1920"));
    relation->setName(KEL_UNDEFINED_LANGUAGE, L"Rel");
    relation->setLink(KelReference("B", KelReference::EVENT, 9, KelReference::LINK));
    db(a).addObject(relation);
    // The same relation, but its target has no date. The relation still gets its own bar, and the
    // target is left out.
    auto* timeless = new KelObject(21, KelUIdent(a, KelLIdent(21, KelObjectKind::RELATION)));
    timeless->setWhen(EventTime("1925"));
    timeless->setName(KEL_UNDEFINED_LANGUAGE, L"Rel2");
    timeless->setLink(KelReference("B", KelReference::EVENT, 10, KelReference::LINK));
    db(a).addObject(timeless);
    // The class follows from the kind in the identity. If it were not a relation, the table would
    // not look for a target and the test would fail for another reason.
    ASSERT_EQ(relation->getClassId(), KelClassId::RELATION);
    item(relation);
    item(timeless);
    auto r = table(nullptr, &tree);
    // The target of 1930 is at 30 * 12 = 360 in the same row as its relation, with y = 2 for both.
    // Kind 3 is RELATION_TARGET, and it carries no name of its own.
    EXPECT_EQ(placed(*r), (std::vector<Placed>{{240, 2, 12, 0, -1, 0, "Rel"},
                                               {360, 2, 12, 3, -1, 0, ""},
                                               {300, 22, 12, 0, -1, 0, "Rel2"}}));
    EXPECT_EQ(barAt(*r, 1)->getPenId(), 12);
    EXPECT_FALSE(barAt(*r, 1)->getColor().isDefined());
    EXPECT_EQ(barAt(*r, 1)->getIdentity(), ev(b, 9));

    // A skin's filter finds objects below the row, expanded or not.
    tree.clear();
    // The skin refers to the filter by its name, so the filter is registered in the workspace
    // under the same name first.
    ws().setFilter("skin", nameFilter(L"*skin*"));
    entry().addSkin("skin", GColor(0, 255, 0));
    const int owner = item(dated(a, 30, "1900", L"Owner"));
    item(dated(a, 31, "1940", L"skin one"), owner);
    item(addEvent(a, 32), owner);
    // Its name matches the filter too, but without a time it has no position, so it must not add a
    // bar.
    db(a).getEvent(32).setName(KEL_UNDEFINED_LANGUAGE, L"skin without time");
    KelOVCache& c = cache();
    // The tree is filled by hand while the skins come from the cache, so this table is given both.
    // The owner stays collapsed.
    auto s = table(&c, &tree);
    // The match of 1940 is at 40 * 12 = 480 in the owner's row. Kind 2 is SKIN_MATCH; its colour
    // is the skin's.
    EXPECT_EQ(placed(*s),
              (std::vector<Placed>{{0, 2, 12, 0, -1, 0, "Owner"}, {480, 2, 12, 2, -1, 0, ""}}));
    EXPECT_EQ(barAt(*s, 1)->getColor(), GColor(0, 255, 0));
}

TEST_F(LayoutTest, FarAwayEventsStayInTheSafeRange) {
    // A range of one year at the second level leaves the events thousands of years outside it,
    // which would overflow an int if it were converted without a limit.
    range = EventTime(KelTime(2000, KelTimeModifier::NONE));
    const int top = item(dated(a, 1, "[-5000;5000]", L"Long"));
    item(dated(a, 2, "-4000", L"Old"), top);
    item(dated(a, 3, "4000", L"Far"), top);
    expand(top);
    int mode = 1;
    GEventTable t(unselectedContext(), nullptr, &tree, 0, 10, &range,
                  GTimeScaleLevel::secondLevel(), KelTimeUnit::SECOND, 64, 20, 1000, &mode, true,
                  nullptr);
    for (const Placed& p : placed(t)) {
        SCOPED_TRACE(p.name);
        // Widened before std::abs, because the absolute value of the smallest int does not fit
        // into an int.
        EXPECT_LE(std::abs(static_cast<long long>(p.x)), gpixel::LIMIT);
        EXPECT_LE(std::abs(static_cast<long long>(p.width)), gpixel::LIMIT);
        // A link is the difference of two positions. Each lies within the limit on its own side of
        // zero, so the distance can be twice as large.
        EXPECT_LE(std::abs(static_cast<long long>(p.link)), 2 * gpixel::LIMIT);
    }
    ASSERT_EQ(placed(t).size(), 3u);
    EXPECT_EQ(placed(t)[1].x, -gpixel::LIMIT);
    // Painted, every point handed to the painter is inside the range too.
    t.createResources(*scene);
    // The positions are inside the limit, but painting adds offsets and margins to them, so the
    // points handed to the painter are checked again.
    painter->clear();
    t.paint(*scene, GPoint(0, 0), 0);
    t.paint(*scene, GPoint(0, 0), 1);
    // The text holds the first digits of the largest and smallest 32-bit int. Finding them in a
    // call would mean that a coordinate had reached the end of the type's range.
    for (const std::string& call : painter->calls)
        EXPECT_EQ(call.find("2147483"), std::string::npos) << call;
}

class PeriodTest : public LayoutTest {
protected:
    void SetUp() override {
        // The base fixture has to be set up first, since the view and the entry's properties are
        // changed on what it creates.
        LayoutTest::SetUp();
        yearView();
        entry().setProperty("period", QyValue(true));
        // The period lanes take their shades from this colour, so the expected ramps in the tests
        // begin with the same value.
        entry().getObjectSkins().setColor(2, base);
    }
    // Maps the group again on each call, so that objects and properties changed in between take
    // effect. The range is derived from the cache afterwards, so that lanes and view agree. It is
    // stored in the fixture because the list is given its address.
    std::unique_ptr<GPeriodList> periods() {
        KelOVCache& c = cache();
        c.remap(group());
        range = rangeOf(c);
        return std::make_unique<GPeriodList>(drawContext(), &c, &range);
    }
    // Gives the colours in drawing order. The cast is unchecked, so it must be used on lanes that
    // hold nothing but event bars.
    std::vector<GColor> colours(const GComposite& lane) {
        std::vector<GColor> out;
        for (const GComposite::Entry& e : lane.getChildren())
            out.push_back(static_cast<GEventBar*>(e.child)->getColor());
        return out;
    }
    GColor base{40, 80, 160};
};

TEST_F(PeriodTest, LanesTakeTheFirstFreeOne) {
    // 1900 to 1910 counts 11 years, so the bar is 132 px wide. The period from 1905 overlaps it at
    // x = 60 and needs a second lane, while the one from 1920 starts at 240 and fits behind it in
    // the first.
    markPeriod(dated(a, 1, "[1900;1910]", L"First"));
    markPeriod(dated(b, 1, "[1905;1915]", L"Second"));
    markPeriod(dated(a, 2, "[1920;1930]", L"Third"));
    auto list = periods();
    ASSERT_EQ(list->getBands().size(), 2u);
    const GPeriodBand& one = *list->getBands().front();
    const GPeriodBand& two = *list->getBands().back();
    EXPECT_EQ(placed(one), (std::vector<Placed>{{0, 0, 132, 0, -1, 0, "First"},
                                                {240, 0, 132, 0, -1, 0, "Third"}}));
    EXPECT_EQ(placed(two), (std::vector<Placed>{{60, 0, 132, 0, -1, 0, "Second"}}));
    // Two lanes of one row each, 20 px high, so the second one starts at y = 20.
    EXPECT_EQ(list->getHeight(), 40);
    EXPECT_EQ(list->getChildren().back().offset, GPoint(0, 20));
    EXPECT_EQ(barAt(one, 0)->getLabelFormat(), GTextStyle::END_ELLIPSIS);
    EXPECT_EQ(barAt(one, 0)->getText(), L"First [1900;1910]");
    // A period without references has a ramp of one shade: its own colour.
    EXPECT_EQ(colours(one), (std::vector<GColor>{base, base}));

    // "period" off: no lanes.
    entry().setProperty("period", QyValue(false));
    // The list that was built before keeps its lanes; the changed property shows in a new one.
    auto none = periods();
    EXPECT_EQ(none->getHeight(), 0);
    EXPECT_TRUE(none->getChildren().empty());
}

TEST_F(PeriodTest, ReferencedObjectsTakeTheNextShades) {
    markPeriod(dated(a, 1, "[1900;1950]", L"Reign"));
    dated(a, 2, "1910", L"King (of all)");
    addEvent(a, 3);  // no time
    dated(a, 4, "1930", L"Queen");
    refer(a, 1, 2, KelReference::LINK);
    refer(a, 1, 3, KelReference::LINK);
    refer(a, 1, 4, KelReference::LINK);
    refer(a, 1, 99, KelReference::LINK);  // does not resolve
    // The ramp has one shade for the period and one for each of the three references that resolve.
    // The missing object 99 is not counted, or every shade would be a different one. Each next()
    // moves the ramp on, so the order of these calls matters.
    GColorRamp ramp(base, 4);
    const GColor shade0 = ramp.current(), shade1 = ramp.next(), shade2 = ramp.next(),
                 shade3 = ramp.next();

    // Without "cperiod": the period alone, one row, still four shades.
    auto alone = periods();
    const GPeriodBand& lane = *alone->getBands().front();
    EXPECT_EQ(lane.getRows(), 1);
    EXPECT_EQ(colours(lane), (std::vector<GColor>{shade0}));

    // With it, the objects below in the next shades; the one without a time
    // is left out but takes its shade.
    entry().setProperty("cperiod", QyValue(true));
    auto list = periods();
    const GPeriodBand& both = *list->getBands().front();
    EXPECT_EQ(both.getRows(), 2);
    EXPECT_EQ(list->getHeight(), 40);
    // The period covers 51 years, so 51 * 12 = 612 px. Its objects share the second row at y = 20,
    // each at its own date. The name is cut before the parenthesis, and the space in front of it
    // stays.
    EXPECT_EQ(placed(both), (std::vector<Placed>{{0, 0, 612, 0, -1, 0, "Reign"},
                                                 {120, 20, 12, 0, -1, 0, "King "},
                                                 {360, 20, 12, 0, -1, 0, "Queen"}}));
    EXPECT_EQ(colours(both), (std::vector<GColor>{shade0, shade1, shade3}));
    // Makes sure that the check above has a meaning: if these shades were equal, a wrongly
    // assigned one would not be noticed.
    EXPECT_NE(shade2, shade3);
    EXPECT_EQ(barAt(both, 1)->getText(), L"");
}

TEST_F(PeriodTest, StartLeftOfTheViewAndLanesGrowingLater) {
    // With 10 px a year, 1895 is at -50. The property has to be set before periods() maps the
    // group and derives the range.
    entry().setProperty("sf", QyValue(10));
    entry().setProperty("cperiod", QyValue(true));
    markPeriod(dated(a, 1, "[1895;1920]", L"Early"));
    markPeriod(dated(a, 2, "[1900;1905]", L"Overlapping"));
    markPeriod(dated(a, 3, "[1930;1940]", L"Later"));
    dated(a, 4, "1935");
    refer(a, 3, 4, KelReference::LINK);
    auto list = periods();
    // The period of 1930 begins after the first one has ended in 1920, so it goes back to the
    // first lane and two are enough.
    ASSERT_EQ(list->getBands().size(), 2u);
    const GPeriodBand& first = *list->getBands().front();
    const GEventBar* early = barAt(first, 0);
    EXPECT_EQ(list->getChildren().front().child, &first);
    EXPECT_EQ(placed(first).front().x, -50);
    EXPECT_EQ(early->getHiddenStart(), 50);
    // The first lane got a second row after the second lane was placed:
    // the second lane moves below it.
    EXPECT_EQ(first.getRows(), 2);
    // The first lane now takes 2 * 20 = 40 px, which is where the second one starts. Its single
    // row brings the total to 60.
    EXPECT_EQ(list->getChildren().back().offset, GPoint(0, 40));
    EXPECT_EQ(list->getHeight(), 60);
}

class MapTest : public LayoutTest {};

// Devices and painters of the recording painter, for resetView.
class RecordingFactory : public GDeviceFactory {
public:
    // Saving an image does nothing here. The parameters are kept in the device, so that a test
    // could look at what was asked for.
    struct Device : GDevice {
        void saveImage(const char*, int) override {}
        GDeviceParams params;
    };
    // Remembers the newest painter, so that a test can read its calls. The pointer does not own it
    // and is valid until that painter is deleted.
    GPainter* createPainter(GDevice*) override { return last = new RecordingPainter; }
    GDevice* createDevice(const GDeviceParams& params) override {
        // The devices are held by pointer, so their addresses stay the same when the vector grows.
        // They live as long as the factory, and releasing one has no effect; the factory is
        // therefore declared before the scene and outlives it.
        devices.push_back(std::make_unique<Device>());
        devices.back()->params = params;
        return devices.back().get();
    }
    // The painter was created with new above and is deleted here. Null is returned because the
    // device stays with the factory.
    GDevice* deletePainter(GPainter* painter) override {
        delete painter;
        return nullptr;
    }
    void releaseDevice(GDevice*, int) override {}
    RecordingPainter* last = nullptr;
    std::vector<std::unique_ptr<Device>> devices;
};

TEST_F(MapTest, ResetViewBuildsTheWholeScene) {
    dated(a, 1, "1905", L"Peace");
    dated(b, 1, "1983", L"Last visible");
    dated(b, 2, "1984", L"Past the right end");
    markPeriod(dated(a, 2, "[1900;1910]", L"Reign"));
    entry().setProperty("period", QyValue(true));
    entry().setProperty("cent", QyValue(true));
    entry().setProperty("label", QyValue(true));
    KelOVCache& c = cache();
    yearView(1000, 300);
    // Follows the view settings, the events and the properties, so that the cache takes all of
    // them into account before resetView reads it.
    c.remap(group());
    RecordingFactory factory;
    std::unique_ptr<GScene> s(resetView(drawContext(), &c, &factory));
    ASSERT_TRUE(s);
    EXPECT_TRUE(s->isFillBackground());
    EXPECT_EQ(s->getSize(), GPoint(1000, 300));
    ASSERT_EQ(s->getChildren().size(), 1u);
    auto* map = dynamic_cast<GEventMap*>(s->getChildren().front().child);
    ASSERT_NE(map, nullptr);
    EXPECT_EQ(factory.last->font(GEventMap::LABEL_FONT), map->getLabelFont().toString());
    // Time scale, periods below its 50 px, the table below both, clipped.
    const auto& parts = map->getChildren();
    // The order of the parts is the order in which they are painted. The iterator below moves on
    // inside the checks, so these cannot be reordered.
    ASSERT_EQ(parts.size(), 3u);
    auto it = parts.begin();
    auto* scale = dynamic_cast<GTimeScale*>(it->child);
    ASSERT_NE(scale, nullptr);
    EXPECT_EQ(scale->getFirstVisibleDate().getYear(), 1900);
    EXPECT_EQ(scale->getSubDivisionWidth(), 12);
    EXPECT_EQ((++it)->offset, GPoint(0, 50));
    auto* table = dynamic_cast<GEventTable*>((++it)->child);
    ASSERT_NE(table, nullptr);
    // The time scale takes 50 px, and the single period lane adds 20, so the table starts at 70.
    EXPECT_EQ(it->offset, GPoint(0, 70));
    // Two rows visible: the clip ends half a row below them.
    EXPECT_EQ(table->getClip().topLeft(), GPoint(0, 70));
    EXPECT_EQ(table->getClip().bottomRight(), GPoint(1000, 70 + 3 * 20 + 10));
    // 1000 / 12 = 83 years: 1983 is in the range, 1984 is not.
    EXPECT_EQ(placed(*table), (std::vector<Placed>{{60, 2, 12, 0, -1, 0, "Peace"},
                                                   {996, 22, 12, 0, -1, 0, "Last visible"}}));

    // Painted: the background, then the band, the period and the rows.
    factory.last->clear();
    // Painting runs through both passes, background and bars as well as labels, and the calls land
    // in the factory's painter.
    s->paint();
    EXPECT_EQ(factory.last->calls.front(), "selectBrush -1");
    const auto texts = factory.last->only("drawText \"");
    EXPECT_NE(std::find_if(texts.begin(), texts.end(),
                           [](const std::string& t) { return t.find("Peace") != t.npos; }),
              texts.end());
    // The painter must be given the same rectangle as the table reports: from y = 70 down to 70 +
    // 3 * 20 + 10 = 140.
    EXPECT_NE(std::find(factory.last->calls.begin(), factory.last->calls.end(),
                        "setClip (0,70)(1000,140)"),
              factory.last->calls.end());
    s->deleteChildren();
}

TEST_F(MapTest, TraceLinesOfTheAssembly) {
    dated(a, 1, "1905", L"Peace");
    KelOVCache& c = cache();
    yearView(400, 200);
    c.remap(group());
    std::ostringstream buf;
    // The output is global, so it is set up, bound to the buffer and opened for debug lines before
    // the view is built; otherwise the lines would be lost.
    QYIO::init(true, true, "", "", "", false);
    QYIO::out()->bind(&buf);
    QYIO::out()->setThreshold(QyLevel::DEBUG);
    RecordingFactory factory;
    std::unique_ptr<GScene> s(resetView(drawContext(), &c, &factory));
    // Closed before the text is read, and before the buffer that it writes to goes out of scope.
    QYIO::close();
    const std::string text = buf.str();
    // Each fragment is looked up on its own. The test asks that it appears, not in which order.
    for (const char* line : {"Begin prepare event view", "First date=", ", Last date=",
                             "view.trange=", "=> First visible date (", "Sub-div size in pixels=12",
                             "\"Peace\"", ",posy (pixels)=60", "End prepare event view"})
        EXPECT_NE(text.find(line), std::string::npos) << line;
}

// With no row to show the time scale stays; a filter that lets nothing
// through says so under it.
TEST_F(MapTest, EmptyTreeKeepsTheTimeScaleAndNamesTheFilter) {
    KelOVCache& c = cache();
    yearView(400, 200);
    c.remap(group());
    RecordingFactory factory;
    std::unique_ptr<GScene> s(resetView(drawContext(), &c, &factory));
    auto* map = dynamic_cast<GEventMap*>(s->getChildren().front().child);
    ASSERT_NE(map, nullptr);
    // No events exist yet, so there are neither rows nor lanes, and no filter is set that could
    // explain it with a message.
    ASSERT_EQ(map->getChildren().size(), 1u);
    EXPECT_NE(dynamic_cast<GTimeScale*>(map->getChildren().front().child), nullptr);

    dated(a, 1, "1905", L"Peace");
    // The filter is stored in the workspace, chosen in the cache by its name, and applied when the
    // group is mapped again. The event is called Peace, so the pattern leaves no row.
    ws().setFilter("Nothing", nameFilter(L"*War*"));
    c.setFilterName("Nothing");
    c.remap(group());
    // The new scene is built before the old one is dropped, so factory.last is the new scene's
    // painter when its calls are read below.
    s.reset(resetView(drawContext(), &c, &factory));
    map = dynamic_cast<GEventMap*>(s->getChildren().front().child);
    ASSERT_NE(map, nullptr);
    ASSERT_EQ(map->getChildren().size(), 2u);
    EXPECT_NE(dynamic_cast<GTimeScale*>(map->getChildren().front().child), nullptr);
    auto* label = dynamic_cast<GLabel*>(map->getChildren().back().child);
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->getText(), L"No object matches the filter \"Nothing\"");
    factory.last->clear();
    s->paint();
    EXPECT_FALSE(factory.last->only("drawLine").empty()) << "the axis is drawn";
    int mode = 1;
    // Without a tree the map stays empty, unlike the empty tree above, which still shows the time
    // scale.
    GEventMap none(unselectedContext(), &c, nullptr, 0, 10, &range, GTimeScaleLevel::yearLevel(),
                   KelTimeUnit::YEAR, 12, 400, 200, 30, 20, 20, KelTimeUnit::DECADE, 10, false,
                   false, true, &mode, nullptr);
    EXPECT_TRUE(none.getChildren().empty());
}

TEST_F(MapTest, ScaleFactorBelowOneIsOne) {
    item(dated(a, 1, "1905", L"Peace"));
    int mode = 1;
    // Draws the same map at a given scale factor and returns the calls. They are copied before the
    // resources are deleted, and the deletion lets the next run start from the same scene, so that
    // whole lists can be compared.
    auto draw = [&](int sf) {
        GEventMap map(unselectedContext(), &cache(), &tree, 0, 10, &range,
                      GTimeScaleLevel::yearLevel(), KelTimeUnit::YEAR, sf, 400, 200, 30, 20, 20,
                      KelTimeUnit::DECADE, 10, true, false, true, &mode, nullptr);
        EXPECT_EQ(map.getSubDivisionWidth(), 1);
        map.createResources(*scene);
        painter->clear();
        map.paint(*scene, GPoint(0, 0), 0);
        map.paint(*scene, GPoint(0, 0), 1);
        std::vector<std::string> calls = painter->calls;
        map.deleteResources(*scene);
        return calls;
    };
    const auto one = draw(1);
    // Rules out that the comparisons below succeed because nothing was drawn at all.
    EXPECT_FALSE(one.empty());
    EXPECT_EQ(draw(0), one);
    EXPECT_EQ(draw(-5), one);
}

TEST_F(LayoutTest, TreeRowsOfTheListMode) {
    GFont font(false, 14, 6, "DejaVu Sans");
    // Three levels deep, with just the top item expanded, so the rows cover all three states:
    // expanded, collapsed and leaf.
    const int top = item(dated(a, 1, "1900", L"Top"));
    const int middle = item(dated(a, 2, "1901", L"Middle"), top);
    const int leaf = item(dated(a, 3, "1902", L"Leaf"), middle);
    expand(top);

    GTreeRow leafRow(drawContext(), &tree.getItem(leaf), 300, font);
    EXPECT_EQ(leafRow.getState(), GTreeRow::LEAF);
    EXPECT_EQ(leafRow.getDepth(), 2);
    // The label starts at 40 for a depth of 2 and takes what is left of the row: 300 - 40 = 260.
    EXPECT_EQ(leafRow.getChildren().front().offset, GPoint(40, 2));
    EXPECT_EQ(leafRow.getLabel()->getWidth(), 260);
    leafRow.createResources(*scene);
    EXPECT_EQ(painter->pen(10), "RGB(0,0,0)");
    // A font id of -1 means that no font was created for the label.
    EXPECT_NE(leafRow.getLabel()->getFontId(), -1);
    painter->clear();
    leafRow.paint(*scene, GPoint(0, 100), 0);
    // Pass 0 draws the box with the sign. A leaf has none, so it draws nothing until the label's
    // pass.
    EXPECT_TRUE(painter->calls.empty());
    leafRow.paint(*scene, GPoint(0, 100), 1);
    EXPECT_EQ(painter->only("drawLabel"),
              (std::vector<std::string>{"drawLabel \"Leaf\" (40,102) 260"}));

    // Expanded: a minus in an 8 px box; collapsed: a plus.
    GTreeRow topRow(drawContext(), &tree.getItem(top), 300, font);
    EXPECT_EQ(topRow.getState(), GTreeRow::EXPANDED);
    painter->clear();
    topRow.paint(*scene, GPoint(0, 0), 0);
    EXPECT_EQ(painter->calls,
              (std::vector<std::string>{"selectPen 10", "selectBrush -1",
                                        "drawRectangle (4,4)(12,12)", "drawLine (6,8)(11,8)"}));
    GTreeRow middleRow(drawContext(), &tree.getItem(middle), 300, font);
    EXPECT_EQ(middleRow.getState(), GTreeRow::COLLAPSED);
    painter->clear();
    middleRow.paint(*scene, GPoint(0, 0), 0);
    // One level deeper the box moves 10 px to the right, from 4 to 14. The plus is the same
    // horizontal line as the minus with a vertical one across it. Asking for calls with "draw"
    // leaves out the pen and brush selections.
    EXPECT_EQ(painter->only("draw"),
              (std::vector<std::string>{"drawRectangle (14,4)(22,12)", "drawLine (16,8)(21,8)",
                                        "drawLine (18,6)(18,11)"}));

    // A relation without a name shows its linked object's; unresolved, nothing.
    auto* relation = new KelObject(20, KelUIdent(a, KelLIdent(20, KelObjectKind::RELATION)));
    relation->setLink(KelReference("A", KelReference::EVENT, 2, KelReference::LINK));
    db(a).addObject(relation);
    GTreeRow linked(drawContext(), &tree.getItem(item(relation)), 300, font);
    EXPECT_EQ(linked.getLabel()->getText(), L"Middle");
    auto* lost = new KelObject(21, KelUIdent(a, KelLIdent(21, KelObjectKind::RELATION)));
    // Event 77 does not exist, so the link leads nowhere and the label has to stay empty.
    lost->setLink(KelReference("A", KelReference::EVENT, 77, KelReference::LINK));
    db(a).addObject(lost);
    GTreeRow empty(drawContext(), &tree.getItem(item(lost)), 300, font);
    EXPECT_EQ(empty.getLabel()->getText(), L"");
}

// A GEDCOM name keeps its surname's slashes in the database; the bar, its
// tool tip and the list's row show the display name.
TEST_F(LayoutTest, NamesAreShownWithoutSurnameSlashes) {
    GFont font(false, 14, 6, "DejaVu Sans");
    KelEvent* person = dated(a, 1, "1910", L"Louise /Simon/");
    item(person);
    auto* relation = new KelObject(20, KelUIdent(a, KelLIdent(20, KelObjectKind::RELATION)));
    // The relation has no name, so its row falls back to the linked person's. That path has to
    // clean the name as well.
    relation->setLink(KelReference("A", KelReference::EVENT, 1, KelReference::LINK));
    db(a).addObject(relation);
    const int row = item(relation);
    auto t = table(nullptr, &tree);
    const std::wstring tip = objectTooltipText(drawContext(), person);
    // Gathers the text from each place, so that one loop checks them all and a failure says which
    // one was wrong. In the tool tip the name ends at the first colon.
    const std::vector<std::pair<std::string, std::wstring>> shown = {
        {"bar", barAt(*t, 0)->getName()},
        {"tool tip", tip.substr(0, tip.find(L':'))},
        {"row of a relation without name",
         GTreeRow(drawContext(), &tree.getItem(row), 300, font).getLabel()->getText()},
    };
    for (const auto& [where, text] : shown)
        EXPECT_EQ(text, L"Louise Simon") << where;
    // The slashes are removed for display only; the stored name must still have them.
    EXPECT_EQ(person->getName(KEL_UNDEFINED_LANGUAGE), L"Louise /Simon/");
}

// Every drawing names its objects in its context's language, also where the
// application's current language is another one.
TEST_F(PeriodTest, DrawingsNameObjectsInTheContextsLanguage) {
    const int en = getLanguageId("en", false);
    const int fr = getLanguageId("fr", false);
    // With one and the same id the second name would replace the first, and the test could not
    // tell the two languages apart.
    ASSERT_NE(en, fr);
    ASSERT_EQ(KelApplication::instance(0)->getCurrentLanguage(), en);
    KelEvent* peace = dated(a, 1, "[1905;1906]");
    peace->setName(en, L"Peace");
    peace->setName(fr, L"Paix");
    // Marked as a period and added to the tree, so the same event appears in a lane and in a row.
    markPeriod(peace);
    const int row = item(peace);
    // A changed copy: the application stays in English, so a drawing that asked the application
    // for the language would show "Peace".
    GDrawContext french = drawContext();
    french.language = fr;

    KelOVCache& c = cache();
    c.remap(group());
    range = rangeOf(c);
    GPeriodList lanes(french, &c, &range);
    ASSERT_EQ(lanes.getBands().size(), 1u);
    int mode = 1;
    GEventTable rows(french, nullptr, &tree, 0, 20, &range, GTimeScaleLevel::yearLevel(),
                     KelTimeUnit::YEAR, 12, 20, 1000, &mode, true,
                     KelGregorianCalendar::getInstance());
    const std::wstring tip = objectTooltipText(french, peace);
    const GFont font(false, 14, 6, "DejaVu Sans");
    // The person box is a drawing of another kind, but it takes its name from the same context.
    GGenPersonBox box(french, peace, 1, GPoint(60, 32), GPoint(150, 32), 1.0);
    const std::vector<std::pair<std::string, std::wstring>> shown = {
        {"period bar", barAt(*lanes.getBands().front(), 0)->getName()},
        {"event bar", barAt(rows, 0)->getName()},
        {"tool tip", tip.substr(0, tip.find(L':'))},
        {"list row", GTreeRow(french, &tree.getItem(row), 300, font).getLabel()->getText()},
        {"person box", box.getNameLabel()->getText()},
    };
    for (const auto& [where, text] : shown)
        EXPECT_EQ(text, L"Paix") << where;
    // The application's language is the context's when a view builds it.
    EXPECT_EQ(objectTooltipText(drawContext(), peace).substr(0, 5), L"Peace");
}

}  // namespace
