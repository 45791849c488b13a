#include "kel/model/ovcache.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cwctype>
#include <limits>
#include <set>
#include <unordered_map>

#include "kel/gfx/gcolor.h"
#include "kel/gfx/gfont.h"
#include "kel/model/dbgroup.h"
#include "kel/model/guictx.h"
#include "kel/model/kfilter.h"
#include "kel/model/kapp.h"
#include "kel/model/ktree.h"
#include "kel/model/viewtype.h"
#include "kel/time/kcal.h"
#include "kel/time/kgcal.h"
#include "kel/time/tslevel.h"
#include "qycore/qyexcept.h"
#include "qycore/qyio.h"
#include "qycore/qystring.h"
#include "qycore/qyxml.h"

int sortCriterionCode(const std::string& text) {
    if (text == "condition") return KEL_SORT_CONDITION;
    if (text == "cond-date") return KEL_SORT_COND_DATE;
    if (text == "date") return KEL_SORT_DATE;
    return KEL_SORT_NONE;
}

std::string sortCriterionName(int code) {
    switch (code) {
        case KEL_SORT_CONDITION:
            return "condition";
        case KEL_SORT_COND_DATE:
            return "cond-date";
        case KEL_SORT_DATE:
            return "date";
        default:
            return "none";
    }
}

bool isPeriodObject(const KelObject& object) {
    KelPropertyValue value;
    return object.getPropertySet().get("period", value) &&
           toLower(value.getConstValue().getText()) == "true";
}

bool isCacheableKind(const KelUIdent& id) {
    const auto kind = id.getKind();
    return kind == KelObjectKind::EVENT || kind == KelObjectKind::PERSON ||
           kind == KelObjectKind::WORK || kind == KelObjectKind::RELATION;
}

KelOVCache::KelOVCache() {
    reset();
}

KelOVCache::KelOVCache(const KelOVCache& other) : viewKey(other.viewKey) {
    reset();
}

KelOVCache::~KelOVCache() = default;

void KelOVCache::setViewKey(const KelViewKey& key) {
    viewKey = key;
    reset();
}

void KelOVCache::reset() {
    QyTraceScope trace("KelOVCache::reset", __FILE__, __LINE__, QyLevel::INTERNAL1);
    resetTree();
    wsz = -1;
    hsz = -1;
    firstRow = 0;
    level = GTimeScaleLevel::monthLevel();
    if (viewKey.type != KelViewType::TIMELINE) return;
    const KelWorkspaceView& entry = getViewEntry();
    const std::string format = entry.getProperty("first-date-format").getText();
    const std::string text = entry.getProperty("first-date").getText();
    // The date was written in the view's calendar, at the view's unit: it is
    // read in that calendar and rounded only once that unit applies.
    KelTime date;
    if (!format.empty() && !text.empty())
        date = KelTime(text, format, KelTimeModifier::NONE, getCalendar());
    const int unit = entry.getProperty("tu").toInt();
    *QYIO::out() << "Reset time unit with value: " << unit << endl;
    level = GTimeScaleLevel::ofUnit(static_cast<KelTimeUnit>(unit));
    if (!level) level = GTimeScaleLevel::yearLevel();
    updateFirstDate(date);
    setTimeUnit(static_cast<KelTimeUnit>(unit));
}

namespace {
void roundToStart(KelTime& time, const KelTimeUnit& unit) {
    if (time.isDefined()) time.round(unit, true, true);
}
}  // namespace

KelTimeUnit KelOVCache::getSubDivisionUnit() const {
    return level->getSubDivisionUnit();
}
KelTimeUnit KelOVCache::getDivisionUnit() const {
    return level->getDivisionUnit();
}
int KelOVCache::getSubDivisionsPerDivision() const {
    return level->getSubDivisionsPerDivision();
}

void KelOVCache::saveTimeSettings() {
    QyTraceScope trace("KelOVCache::saveTimeSettings", __FILE__, __LINE__, QyLevel::INTERNAL1);
    const KelTimeUnit unit = getSubDivisionUnit();
    const std::string format =
        KelTime::getInputFormat(static_cast<KelDateType>(static_cast<int>(unit)), true);
    KelWorkspaceView& entry = getViewEntry();
    entry.setProperty("first-date-format", QyValue(format));
    entry.setProperty("tu", QyValue(static_cast<int>(unit)));
    entry.setProperty("first-date", QyValue(firstDate.isDefined()
                                                ? QyXml::toNarrowString(firstDate.format(format))
                                                : std::string()));
}

void KelOVCache::updateFirstDate(const KelTime& date) {
    QyTraceScope trace("KelOVCache::updateFirstDate", __FILE__, __LINE__, QyLevel::INTERNAL1);
    *QYIO::out() << "fdate=" << date << endl;
    const KelTimeUnit unit = getSubDivisionUnit();
    firstDate = date;
    if (firstDate.isDefined()) firstDate.setCalendar(getCalendar(), true);
    roundToStart(firstDate, unit);
    const std::string format =
        KelTime::getInputFormat(static_cast<KelDateType>(static_cast<int>(unit)), true);
    // Written in the view's calendar, as it is read back; not rounded.
    KelTime written(date);
    if (written.isDefined()) written.setCalendar(getCalendar(), true);
    getViewEntry().setProperty(
        "first-date", QyValue(written.isDefined() ? QyXml::toNarrowString(written.format(format))
                                                  : std::string()));
}

void KelOVCache::setTimeUnit(const KelTimeUnit& unit) {
    level = GTimeScaleLevel::ofUnit(unit);
    if (!level) level = GTimeScaleLevel::yearLevel();
    roundToStart(firstDate, getSubDivisionUnit());
    saveTimeSettings();
}

void KelOVCache::setScaleFactor(int sf) {
    const int old = getScaleFactor();
    sf = std::max(1, sf);
    if (sf == old) return;
    level = sf < old ? level->zoomOut(sf) : level->zoomIn(sf);
    roundToStart(firstDate, getSubDivisionUnit());
    getViewEntry().setProperty("sf", QyValue(sf));
    saveTimeSettings();
}

void KelOVCache::clear() {
    clearRows();
    if (tree) ownTree(false)->clear();
}

KelEventTree* KelOVCache::ownTree(bool keepItems) {
    if (tree && tree.use_count() > 1) {
        auto own = std::make_shared<KelEventTree>();
        if (keepItems) own->copyFrom(*tree);
        tree = std::move(own);
        rowIndexValid = false;
    }
    // The tree another cache shares is only read: this one changes its own.
    KEL_ASSERT(!tree || tree.use_count() == 1);
    return tree.get();
}

void KelOVCache::clearRows() {
    current = false;
    firstRow = 0;
    dropRanges();
    objRows.clear();
    idRows.clear();
    periods.clear();
    periodIndex.clear();
    forgotten.clear();
    rowIndexValid = false;
}

std::vector<KelObject*> KelOVCache::objectsByRow() const {
    const ObjectMap& objs = objRows.get();
    std::vector<KelObject*> out;
    out.reserve(objs.size());
    for (const auto& [row, object] : objs)
        out.push_back(object);
    return out;
}

void KelOVCache::resetTree() {
    const std::vector<KelObject*> rows = objectsByRow();
    // Built again in place: a million items are a few hundred megabytes,
    // which a fresh tree would have the system clear page by page.
    if (tree)
        ownTree(false)->clearForBuild();
    else
        tree = std::make_shared<KelEventTree>();
    if (!rows.empty()) {
        KelDatabaseGroup& group = KelApplication::instance()->getDatabases();
        tree->insertObjects(rows, &group, getFilter());
    }
    rowIndexValid = false;
    current = false;
}

bool KelOVCache::hasTopLevelItem(const KelUIdent& id) const {
    std::list<int> items;
    tree->findItemIds(id, items);
    for (int item : items)
        if (tree->getItem(item).getDepth() == 0) return true;
    return false;
}

KelWorkspaceView& KelOVCache::getViewEntry() const {
    // A cache of no view (the repository's shared empty one) reads the
    // defaults and keeps nothing: its entry would be saved with the workspace.
    if (viewKey.type.empty()) {
        static KelWorkspaceView none;
        none = KelWorkspaceView();
        return none;
    }
    return KelGuiContext::instance()->getWorkspace().getViews()[viewKey.type][viewKey.number];
}

std::string KelOVCache::getFilterName() const {
    return getViewEntry().getProperty("filter").getText();
}

void KelOVCache::setFilterName(const std::string& name) {
    getViewEntry().setProperty("filter", QyValue(name));
}

AbstractKelFilter* KelOVCache::getFilter() const {
    std::wstring qualifier, name;
    splitQualifiedName(QyXml::toWideString(getFilterName()), qualifier, name);
    const std::string filterName = QyXml::toNarrowString(name);
    if (qualifier.empty())
        return KelGuiContext::instance()->getWorkspace().getFilterConst(filterName).get();
    KelDatabaseGroup& group = KelApplication::instance()->getDatabases();
    const std::uint32_t dbid = group.findDatabaseId(QyXml::toNarrowString(qualifier));
    if (dbid == 0) return nullptr;
    return group.getDatabase(dbid).getWorkspace().getFilterConst(filterName).get();
}

bool KelOVCache::addPeriod(KelObject* object) {
    if (!object || periodIndex.count(object->getOid())) return false;
    ranges.clear();
    current = false;
    periods[object->getWhen().getFirst()].push_back(object);
    periodIndex[object->getOid()] = object;
    return true;
}

bool KelOVCache::removePeriod(const KelUIdent& id) {
    auto it = periodIndex.find(id);
    if (it == periodIndex.end()) return false;
    KelObject* object = it->second;
    periodIndex.erase(it);
    ranges.clear();
    current = false;
    // Its time may have changed since it was filed: look in every list.
    for (auto& [start, list] : periods) {
        auto found = std::find(list.begin(), list.end(), object);
        if (found != list.end()) {
            list.erase(found);
            return true;
        }
    }
    return false;
}

bool KelOVCache::removeObject(const KelUIdent& id) {
    if (!idRows.get().count(id)) return false;
    ObjectMap& objs = objRows.edit();
    RowMap& oids = idRows.edit();
    auto it = oids.find(id);
    if (it == oids.end()) return false;
    const KelObject* object = objs[it->second];
    dropRanges();
    current = false;
    objs.erase(it->second);
    oids.erase(it);
    // After an order by condition an object can hold several rows (oids
    // names the last); none may be left to point at a deleted object.
    if (objs.size() > oids.size())
        for (auto row = objs.begin(); row != objs.end();)
            row = row->second == object ? objs.erase(row) : std::next(row);
    rowIndexValid = false;
    if (!tree) return false;
    std::list<int> items;
    tree->findItemIds(id, items);
    if (items.empty()) return false;
    // A copy keeps the ids of the items.
    ownTree();
    // Every row has its own top-level item.
    bool deleted = false;
    for (int item : items)
        if (tree->getItem(item).getId() == item && tree->getItem(item).getDepth() == 0)
            deleted = tree->deleteItem(item) || deleted;
    if (!deleted) tree->deleteItem(items.front());
    return true;
}

bool KelOVCache::add(const KelUIdent& startId, const KelUIdent& startPid) {
    QyTraceScope trace("KelOVCache::add", __FILE__, __LINE__, QyLevel::INTERNAL1);
    *QYIO::out() << "id=" << startId << ",pid=" << startPid << endl;
    KelDatabaseGroup& group = KelApplication::instance()->getDatabases();
    KelUIdent id = startId;
    KelUIdent pid = startPid;
    // A parent that is not shown is added instead; the walk up stops at an
    // object seen before, which only a loop of parents can give.
    std::set<KelUIdent> visited;
    for (;;) {
        if (!isCacheableKind(id) || !visited.insert(id).second) return false;
        current = false;
        KelObject* object = group.getObject(id);
        if (!object || !object->getWhen().isDefined()) return false;
        if (isPeriodObject(*object)) {
            addPeriod(object);
            return true;
        }
        const bool topLevel = !(pid.isSet() && pid.isBaseKind());
        AbstractKelFilter* filter = getFilter();
        if (topLevel && filter && !filter->accept(object, false)) return false;
        std::list<int> parentItems;
        if (!topLevel) tree->findItemIds(pid, parentItems);
        if (!topLevel && parentItems.empty()) {
            KelObject* parent = group.getObject(pid);
            if (!parent) return false;
            id = pid;
            pid = parent->getPoid();
            continue;
        }
        if (topLevel) {
            const bool fresh = !idRows.get().count(id);
            if (fresh) {
                dropRanges();
                const int row = nextRow();
                objRows.edit()[row] = object;
                idRows.edit()[id] = row;
            }
            // Added twice (two notifications), it would show twice and a
            // later remove would leave an item behind.
            if (!hasTopLevelItem(id)) {
                KelDatabase* provider = &group;
                ownTree()->insertObject(object, provider, filter);
            }
            // In a sorted view a new row goes to its place, not to the end.
            if (fresh && isOrdered()) placeRows();
        } else {
            ownTree();
            for (int p : parentItems) {
                const int n = tree->addItem(object, false);
                tree->getItem(p).addChild(n);
                tree->getItem(p).setExpanded(true);
            }
        }
        rowIndexValid = false;
        recompute(false);
        return true;
    }
}

bool KelOVCache::remove(const KelUIdent& id) {
    QyTraceScope trace("KelOVCache::remove", __FILE__, __LINE__, QyLevel::INTERNAL1);
    *QYIO::out() << "oid=" << id << endl;
    if (!isCacheableKind(id)) return false;
    current = false;
    const auto gone = forgotten.find(id);
    if (gone != forgotten.end()) {
        const bool removed = gone->second;
        forgotten.erase(gone);
        return removed;
    }
    if (removePeriod(id)) return true;
    return removeObject(id);
}

void KelOVCache::forgetObject(const KelUIdent& id) {
    QyTraceScope trace("KelOVCache::forgetObject", __FILE__, __LINE__, QyLevel::INTERNAL1);
    *QYIO::out() << "oid=" << id << endl;
    // Only the cacheable kinds have rows and answer the view's remove, but
    // any dated object can stand below a row (a picture an event holds).
    const bool cacheable = isCacheableKind(id);
    bool removed = false;
    if (cacheable) {
        current = false;
        removed = removePeriod(id) || removeObject(id);
    }
    // Items below other rows (an aggregated event) point at it as well; a
    // false answer still has the view build those rows again.
    if (tree) {
        std::list<int> items;
        tree->findItemIds(id, items);
        if (!items.empty()) ownTree();
        for (int item : items)
            if (tree->deleteItem(item)) {
                rowIndexValid = false;
                current = false;
            }
    }
    if (!cacheable) return;
    bool& answer = forgotten[id];
    answer = answer || removed;
}

bool KelOVCache::remove(const KelUIdent& id, const KelUIdent& poid) {
    QyTraceScope trace("KelOVCache::remove", __FILE__, __LINE__, QyLevel::INTERNAL1);
    *QYIO::out() << "oid=" << id << ",poid=" << poid << endl;
    if (!isCacheableKind(id)) return false;
    current = false;
    const int p = tree->findItemId(poid);
    const int c = tree->findItemId(id);
    if (p == 0 || c == 0) return periodIndex.count(poid) != 0;
    std::list<int> childItems, parentItems;
    tree->findItemIds(id, childItems);
    tree->findItemIds(poid, parentItems);
    if (childItems.size() != 1 || parentItems.size() != 1) return false;
    if (ownTree()->getItem(parentItems.front()).removeChild(childItems.front())) {
        tree->deleteItem(childItems.front());
        rowIndexValid = false;
        recompute(false);
    }
    return true;
}

bool KelOVCache::update(const KelUIdent& id, const KelUIdent& pid) {
    QyTraceScope trace("KelOVCache::update", __FILE__, __LINE__, QyLevel::INTERNAL1);
    *QYIO::out() << "id=" << id << ",pid=" << pid << endl;
    if (!isCacheableKind(id)) return false;
    current = false;
    // Rows keep their places, but the object's time may have changed.
    refreshRows(id);
    KelObject* object = KelApplication::instance()->getDatabases().getObject(id);
    if (!object) return false;
    const bool period = isPeriodObject(*object);
    const bool held = periodIndex.count(id) != 0;
    if (!period && held) {
        removePeriod(id);
        return add(id, pid);
    }
    if (period && !held) {
        removeObject(id);
        return add(id, pid);
    }
    if (period) return true;
    AbstractKelFilter* filter = getFilter();
    const bool accepted = !filter || filter->accept(object, false);
    const bool shown = tree->findItemId(id) != 0;
    if (accepted) {
        if (!shown) return add(id, pid);
        if (!object->getWhen().isDefined()) return pid.isSet() ? remove(id, pid) : remove(id);
        return true;
    }
    if (shown) return pid.isSet() ? remove(id, pid) : remove(id);
    return true;
}

void KelOVCache::recompute(bool withRange) {
    QyTraceScope trace("KelOVCache::recompute", __FILE__, __LINE__, QyLevel::INTERNAL1);
    if (withRange) {
        const EventTime r = getRoundedTimeRange();
        // Without rows or periods there is no range to move into, and the
        // first date stays where it is.
        if (r.isDefined()) {
            // An undefined first date (a new view) goes to the start.
            const int c = firstDate.isDefined() ? r.compareYear(firstDate) : -1;
            if (c != 0) {
                const KelTimeUnit unit = getSubDivisionUnit();
                const KelTimeUnit division = getDivisionUnit();
                EventTime r2 = getTimeRange(0);
                *QYIO::out() << "time range(" << unit << ")=" << r2 << endl;
                r2.round(division, true, true);
                *QYIO::out() << "rounded(" << division << ") time range=" << r2 << endl;
                firstDate = c == 1 ? r2.getEnd(unit) : r2.getStart(unit);
                *QYIO::out() << "First visible date(m_first_date)=" << firstDate << endl;
            }
        }
    }
    const int windowRows = getWindowRowCount();
    const int treeRows = getTreeRowCount();
    if (windowRows + firstRow >= treeRows) setFirstRow(treeRows - windowRows);
}

EventTime KelOVCache::getTimeRange(int unitCode) const {
    const KelTimeUnit unit =
        unitCode == 0 ? getSubDivisionUnit() : static_cast<KelTimeUnit>(unitCode);
    AbstractKelCalendar* calendar = getCalendar();
    const auto key =
        std::make_pair(static_cast<int>(unit), static_cast<const AbstractKelCalendar*>(calendar));
    const auto known = ranges.find(key);
    if (known != ranges.end()) return known->second;
    EventTime range = computeTimeRange(unit, calendar);
    ranges.emplace(key, range);
    return range;
}

bool KelOVCache::rowsInSequence() const {
    const ObjectMap& objs = objRows.get();
    const RowMap& oids = idRows.get();
    return objs.empty() ||
           (objs.begin()->first == 1 && objs.rbegin()->first == static_cast<int>(objs.size()) &&
            objs.size() == oids.size());
}

void KelOVCache::fillRangeRows() const {
    const ObjectMap& objs = objRows.get();
    const RowMap& oids = idRows.get();
    rangeRows.clear();
    rangeIds.clear();
    rangeRows.reserve(oids.size());
    rangeIds.reserve(oids.size());
    const bool dense = rowsInSequence();
    const std::vector<KelObject*> byRow = dense ? objectsByRow() : std::vector<KelObject*>();
    for (const auto& [uid, row] : oids) {
        KelObject* object = nullptr;
        if (dense) {
            object = byRow[static_cast<std::size_t>(row - 1)];
        } else {
            const auto it = objs.find(row);
            if (it != objs.end()) object = it->second;
        }
        if (!object) continue;
        rangeRows.push_back(object);
        rangeIds.push_back(uid);
    }
}

namespace {

// The sub-division units: a start or end rounded to one of them rounds to
// itself again, so a merge of it changes nothing.
bool roundsToItself(const KelTimeUnit& unit) {
    switch (unit) {
        case KelTimeUnit::YEAR:
        case KelTimeUnit::MONTH:
        case KelTimeUnit::DAY:
        case KelTimeUnit::DECADE:
        case KelTimeUnit::CENTURY:
        case KelTimeUnit::HOUR:
        case KelTimeUnit::MINUTE:
        case KelTimeUnit::SECOND:
            return true;
        default:
            return false;
    }
}

// The built-in calendars, whose day counts grow with their dates within the
// years below; looked up once per block.
struct DayCountingCalendars {
    const AbstractKelCalendar* both[2] = {KelCalendar::find("gregorian", nullptr),
                                          KelCalendar::find("julian", nullptr)};
    // Counted from their year 1 on.
    const AbstractKelCalendar* fromOne[2] = {KelCalendar::find("french", nullptr),
                                             KelCalendar::find("indian", nullptr)};
    static constexpr int kReach = 1000000;

    // Whether rounding keeps the order of the time among those of its own
    // calendar and precision, and the rounded ones of every such time
    // compare with each other by their day.
    bool ordered(const KelTime& t, const AbstractKelCalendar* calendar) const {
        if (t.getModifier() == KelTimeModifier::OPEN) return false;
        switch (t.getDateType()) {
            case KelDateType::NONE:
                // Undefined: no merge takes it. A death mark without a date: no day.
                return !t.isDefined();
            case KelDateType::DATE_YEAR:
            case KelDateType::DATE_MONTH:
            case KelDateType::DATE:
            case KelDateType::DATE_CENTURY:
            case KelDateType::DATE_TIME_HOUR:
            case KelDateType::DATE_TIME_MINUTE:
            case KelDateType::DATE_TIME:
                break;
            default:
                return false;
        }
        const int year = t.getYear();
        if (calendar == both[0] || calendar == both[1]) return year >= -kReach && year <= kReach;
        if (calendar == fromOne[0] || calendar == fromOne[1]) return year >= 1 && year <= kReach;
        return false;
    }
};

// The extreme of the time's kind (its precision and its calendar), made the
// time when it passes it (earlier for starts, later for ends); true when it
// did, or when the kind is new.
template <class Extremes>
bool passExtreme(Extremes& extremes, const KelTime& t, const AbstractKelCalendar* calendar,
                 bool earlier) {
    for (auto& extreme : extremes) {
        if (extreme.time.getDateType() != t.getDateType() || extreme.time.getCalendar() != calendar)
            continue;
        if (earlier ? !(t < extreme.time) : !(extreme.time < t)) return false;
        extreme.time = t;
        return true;
    }
    extremes.push_back({t});
    return true;
}

// One more row of the block, at the offset, in its extremes: its start and
// end points as startPoint and endPoint give them.
template <class Extremes>
void noteExtremes(Extremes& read, const EventTime& when, std::size_t offset,
                  const DayCountingCalendars& calendars) {
    static const KelTime undefined;
    const int count = when.getCount();
    const KelTime& start = count == 0 ? undefined : when[0].isDefined() ? when[0] : when[1];
    const KelTime& last = count == 0                          ? undefined
                          : count == 2 && when[1].isDefined() ? when[1]
                          : when[0].isDefined()               ? when[0]
                                                              : when[1];
    const AbstractKelCalendar* startCalendar = start.getCalendar();
    const AbstractKelCalendar* lastCalendar = last.getCalendar();
    read.sound = read.sound && calendars.ordered(start, startCalendar) &&
                 calendars.ordered(last, lastCalendar);
    bool deciding = offset == 0;
    if (start.isDefined())
        deciding = passExtreme(read.starts, start, startCalendar, true) || deciding;
    if (last.isDefined()) deciding = passExtreme(read.ends, last, lastCalendar, false) || deciding;
    if (deciding) read.deciding.push_back(static_cast<std::uint8_t>(offset));
    ++read.rows;
}

}  // namespace

void KelOVCache::mergeBlock(const KelTimeUnit& unit, std::size_t block, EventTime& out) const {
    if (blockExtremes.size() <= block) blockExtremes.resize(block + 1);
    BlockExtremes& read = blockExtremes[block];
    read = BlockExtremes();
    const DayCountingCalendars calendars;
    EventTimeMerger merged(EventTime("[?;?]"), unit);
    const std::size_t first = block * kRowBlock;
    const std::size_t end = std::min(rangeRows.size(), first + kRowBlock);
    for (std::size_t i = first; i < end; ++i) {
        const EventTime when = rangeRows[i]->getShownWhen();
        merged.merge(when);
        noteExtremes(read, when, i - first, calendars);
    }
    out = merged.get();
}

void KelOVCache::mergeDecidingRows(const KelTimeUnit& unit, std::size_t block,
                                   EventTime& out) const {
    EventTimeMerger merged(EventTime("[?;?]"), unit);
    const std::size_t first = block * kRowBlock;
    for (const std::uint8_t offset : blockExtremes[block].deciding)
        merged.merge(rangeRows[first + offset]->getShownWhen());
    out = merged.get();
}

bool KelOVCache::blockCanMove(const KelTimeUnit& unit, std::size_t block, const KelTime& start,
                              const KelTime& end) const {
    const BlockExtremes& extremes = blockExtremes[block];
    for (const auto& extreme : extremes.starts)
        if (!start.isDefined() || extreme.time.getStartOf(unit) < start) return true;
    for (const auto& extreme : extremes.ends)
        if (!end.isDefined() || end < extreme.time.getEndOf(unit)) return true;
    return false;
}

void KelOVCache::refreshRows(const KelUIdent& id) {
    ranges.clear();
    if (rowBlocks.empty()) return;
    // The objects of the rows and their identities, side by side in identity order.
    KEL_ASSERT(rangeRows.size() == rangeIds.size() &&
               std::is_sorted(rangeIds.begin(), rangeIds.end()));
    if (!oneRowPerObject() || rangeRows.size() != idRows.get().size()) {
        dropRanges();
        return;
    }
    const auto at = std::lower_bound(rangeIds.begin(), rangeIds.end(), id);
    if (at == rangeIds.end() || !(*at == id)) return;  // no row: no range holds its time
    const std::size_t block = static_cast<std::size_t>(at - rangeIds.begin()) / kRowBlock;
    if (block < blockExtremes.size()) blockExtremes[block].rows = 0;
    for (auto& [unit, blocks] : rowBlocks)
        if (block < blocks.size() && blocks[block].getCount() != 0)
            mergeBlock(static_cast<KelTimeUnit>(unit), block, blocks[block]);
}

EventTime KelOVCache::computeTimeRange(const KelTimeUnit& unit,
                                       AbstractKelCalendar* calendar) const {
    const ObjectMap& objs = objRows.get();
    const RowMap& oids = idRows.get();
    EventTime range("[?;?]");
    if (oneRowPerObject()) {
        // The rows in blocks in identity order, each merged once: a change
        // of one row's time merges its block again and then the blocks, and
        // a new order of the rows keeps them all. The range is the earliest
        // start and the latest end, whatever the order of the merge.
        if (rangeRows.size() != oids.size()) {
            rowBlocks.clear();
            blockExtremes.clear();
            fillRangeRows();
        }
        auto& blocks = rowBlocks[static_cast<int>(unit)];
        const std::size_t count = (rangeRows.size() + kRowBlock - 1) / kRowBlock;
        // Blocks kept for rows added after the others are merged no more.
        if (blocks.size() > count) blocks.clear();
        blocks.resize(count, EventTime());
        if (blockExtremes.size() > count) blockExtremes.resize(count);
        // A block not read since its rows changed is merged row by row and
        // read; at a unit new to a block that was read, it is merged only
        // when its extremes can move the range, and then from its deciding
        // rows alone. A skip holds while every block so far is sound.
        const bool skipping = roundsToItself(unit);
        bool sound = true;
        KelTime start, end;
        for (std::size_t b = 0; b < count; ++b) {
            EventTime& block = blocks[b];
            const std::size_t rows = std::min(rangeRows.size() - b * kRowBlock, kRowBlock);
            const bool read = b < blockExtremes.size() && blockExtremes[b].rows == rows;
            sound = sound && read && blockExtremes[b].sound;
            if (block.getCount() == 0) {
                if (!read) {
                    mergeBlock(unit, b, block);
                } else if (!skipping || !sound) {
                    mergeBlock(unit, b, block);
                } else if (b == 0 || blockCanMove(unit, b, start, end)) {
                    mergeDecidingRows(unit, b, block);
                } else {
                    continue;
                }
            }
            range.merge(block, unit);
            start = range.getStart(unit);
            end = range.getEnd(unit);
        }
    } else {
        for (const auto& [row, object] : objs)
            range.merge(object->getShownWhen(), unit);
    }
    // A list emptied by removePeriod stays under its key but holds no period.
    for (const auto& [start, list] : periods)
        if (!list.empty()) range.merge(EventTime(start), unit);
    if (!range.isDefined()) return range;
    range.setCalendar(calendar, true);
    // The conversion looks at the start's calendar only; an end that comes
    // from an object of another calendar is converted on its own.
    if (range.getCount() == 2 && range[1].isDefined() && range[1].getCalendar() != calendar)
        range[1].setCalendar(calendar, true);
    return range;
}

EventTime KelOVCache::getRoundedTimeRange() const {
    EventTime range = getTimeRange(0);
    if (range.isDefined()) range.round(getDivisionUnit(), true, false);
    return range;
}

EventTime KelOVCache::getScrollTimeRange() const {
    const EventTime r = getRoundedTimeRange();
    const bool first = firstDate.isDefined();
    if (!r.isDefined()) return first ? EventTime(KelTimeInterval(firstDate, firstDate)) : r;
    const KelTimeUnit own = static_cast<KelTimeUnit>(static_cast<int>(r.getDateType()));
    const KelTimeUnit division = getDivisionUnit();
    KelTime s = r.getStart(own);
    s.round(division, true, false);
    KelTime e = r.getEnd(own);
    e.round(division, false, false);
    if (first && firstDate < s) s = firstDate;
    if (first && firstDate > e) e = firstDate;
    return EventTime(KelTimeInterval(s, e));
}

int KelOVCache::getScrollLength() const {
    const EventTime r = getRoundedTimeRange();
    if (!r.isDefined()) return 1;
    const KelTimeUnit unit = getSubDivisionUnit();
    const double d = r.getEnd(unit).difference(r.getStart(unit), unit, false);
    const double steps = std::ceil(d / 65536.0);
    // A range of millions of years in seconds does not fit an int.
    if (!(steps >= 1)) return 1;
    if (steps >= static_cast<double>(INT_MAX)) return INT_MAX;
    return static_cast<int>(steps);
}

// From the index of the display order: a redraw asks for the count without
// walking every row again.
int KelOVCache::getTreeRowCount() const {
    if (!tree) return 0;
    if (!rowIndexValid) rebuildRowIndex();
    return static_cast<int>(rowIndex.size());
}

int KelOVCache::getTimeScaleHeight() const {
    return getBoolProperty("cent", true) ? 50 : 30;
}

int KelOVCache::getWindowRowCount() const {
    if (hsz < 1) return 0;
    return std::max(0, (hsz - getTimeScaleHeight()) / getRowHeight());
}

int KelOVCache::getVisibleRowCount() const {
    if (!tree) return 0;
    const int w = getWindowRowCount();
    return tree->hasVisibleCount(w) ? w : tree->countVisible();
}

void KelOVCache::rebuildRowIndex() const {
    rowIndex.clear();
    if (tree) tree->visibleItems(rowIndex.edit());
    rowIndexValid = true;
}

bool KelOVCache::setExpanded(int item, bool expanded) {
    if (!tree || item == 0) return false;
    const KelTreeItem& seen = std::as_const(*tree).getItem(item);
    if (seen.getId() != item) return false;
    if (seen.isExpanded() != expanded) {
        ownTree()->getItem(item).setExpanded(expanded);
        rowIndexValid = false;
    }
    return true;
}

bool KelOVCache::toggleExpanded(int item) {
    if (!tree || item == 0) return false;
    return setExpanded(item, !std::as_const(*tree).getItem(item).isExpanded());
}

void KelOVCache::getVisibleItems(int first, int count, std::vector<int>& ids) const {
    ids.clear();
    if (!rowIndexValid) rebuildRowIndex();
    if (first < 0 || count <= 0 || first >= static_cast<int>(rowIndex.size())) return;
    const auto begin = rowIndex.begin() + first;
    const auto end = rowIndex.begin() + std::min<std::size_t>(rowIndex.size(), first + count);
    ids.assign(begin, end);
}

namespace {

// The top-level objects of the database that the filter takes, as
// candidates, and its dated periods.
template <typename Period>
void collectRows(KelDatabaseInstance& db, AbstractKelFilter* filter, KelCandidates& candidates,
                 Period period) {
    for (auto& [id, event] : db.getEvents()) {
        if (!event) continue;
        if (isPeriodObject(*event)) {
            if (event->getWhen().isDefined()) period(event);
        } else if (event->isTopLevel() && (!filter || filter->accept(event, false))) {
            candidates.emplace_back(event->getOid(), event);
        }
    }
    const auto classes = db.getClasses().find(KelClassId::PERSON);
    if (classes == db.getClasses().end()) return;
    for (auto& [id, person] : classes->second.getObjectMap()) {
        if (person && person->isTopLevel() && (!filter || filter->accept(person, false)))
            candidates.emplace_back(person->getOid(), person);
    }
}

// In identity order, one object per identity, the last one seen, as a map
// would keep.
void uniqueByIdentity(KelCandidates& candidates) {
    const auto byId = [](const auto& a, const auto& b) { return a.first < b.first; };
    // The databases hand their objects out in order already, most often.
    if (!std::is_sorted(candidates.begin(), candidates.end(), byId))
        std::stable_sort(candidates.begin(), candidates.end(), byId);
    std::size_t kept = 0;
    for (std::size_t i = 0; i < candidates.size(); ++i) {
        if (kept > 0 && !(candidates[kept - 1].first < candidates[i].first))
            candidates[kept - 1] = candidates[i];
        else
            candidates[kept++] = candidates[i];
    }
    candidates.resize(kept);
}

}  // namespace

void KelOVCache::remap(KelDatabaseGroup& group) {
    QyTraceScope trace("KelOVCache::remap", __FILE__, __LINE__, QyLevel::INTERNAL1);
    ++builds;
    const int criterion = getSortCriterion();
    clearRows();
    if (tree) ownTree(false)->clearForBuild();
    AbstractKelFilter* filter = getFilter();
    // In a vector sorted once by identity: a million objects are a million
    // map nodes otherwise.
    KelCandidates candidates;
    for (auto& [dbid, db] : group.getDatabaseMap())
        collectRows(db, filter, candidates, [this](KelObject* event) { addPeriod(event); });
    uniqueByIdentity(candidates);
    orderRows(candidates, criterion);
    dropRanges();
    resetTree();
    inputs = buildInputs();
    current = true;
    // Rows 1 .. n; by condition an object may hold several.
    KEL_ASSERT(rowsInSequence() ||
               (criterion == KEL_SORT_CONDITION && objRows.get().size() >= idRows.get().size()));
}

namespace {

// The conditions of a filter as text; false for a filter of another kind.
bool describeFilter(const AbstractKelFilter* filter, std::string& out) {
    if (!filter) return true;
    const auto* named = dynamic_cast<const KelOFilter*>(filter);
    if (!named) return false;
    out += named->isMatchAll() ? "all" : "any";
    out += named->isStrict() ? ",strict" : ",childs";
    for (const AbstractKelBasicFilter* c : named->getCriteria()) {
        if (!c) continue;
        // Each part with its length, so no text can pass for two.
        for (const std::string& part : {c->getProperty(), c->getOperationName(), c->getAlgorithm(),
                                        c->getPattern().getTextString()}) {
            // Appended piece by piece: GCC 12 warns falsely (-Wrestrict) on
            // a literal added to a temporary string.
            out += '|';
            out += std::to_string(part.size());
            out += ':';
            out += part;
        }
    }
    out += ";";
    return true;
}

}  // namespace

KelOVCache::BuildInputs KelOVCache::buildInputs() const {
    BuildInputs in;
    KelApplication* model = KelApplication::instance();
    in.own = getSortCriterion();
    in.group = model->getDatabases().getSortCriterion();
    in.filter = getFilter();
    in.known = describeFilter(in.filter, in.filterText);
    if (in.own == KEL_SORT_CONDITION || in.own == KEL_SORT_COND_DATE) {
        std::list<AbstractKelFilter*> conditions;
        collectConditionFilters(conditions);
        for (const AbstractKelFilter* condition : conditions) {
            in.conditionText += std::to_string(reinterpret_cast<std::uintptr_t>(condition)) + "=";
            in.known = describeFilter(condition, in.conditionText) && in.known;
        }
    }
    in.language = model->getCurrentLanguage();
    in.databases = model->getDatabases().sources();
    return in;
}

bool KelOVCache::remapWhenChanged(KelDatabaseGroup& group) {
    if (current && tree) {
        BuildInputs now = buildInputs();
        if (now == inputs) {
            restart();
            return false;
        }
        BuildInputs other = now;
        other.own = inputs.own;
        other.group = inputs.group;
        // Rows by condition are not all the candidates: those are built.
        if (other == inputs && now.own != KEL_SORT_CONDITION && inputs.own != KEL_SORT_CONDITION) {
            putRowsInOrder();
            // Nothing a build reads changed since now was read.
            inputs = std::move(now);
            restart();
            return false;
        }
    }
    remap(group);
    return true;
}

void KelOVCache::restart() {
    firstRow = 0;
    if (!tree) return;
    // A shared tree is copied only when a branch is open.
    if (tree.use_count() > 1 && !std::as_const(*tree).hasExpandedItems()) return;
    if (ownTree()->collapseAll()) rowIndexValid = false;
    KEL_ASSERT(!tree->hasExpandedItems());
}

void KelOVCache::orderRows(const KelCandidates& candidates, int criterion) {
    ObjectMap& objs = objRows.edit();
    RowMap& oids = idRows.edit();
    std::list<AbstractKelFilter*> conditions;
    if (criterion == KEL_SORT_DATE || criterion == KEL_SORT_COND_DATE) {
        collectConditionFilters(conditions);
        sortObjectsByDate(candidates, conditions, objs, oids, criterion);
    } else if (criterion == KEL_SORT_CONDITION) {
        collectConditionFilters(conditions);
        std::map<KelUIdent, KelObject*> byId(candidates.begin(), candidates.end());
        sortObjectsByCondition(byId, conditions, objs, oids);
    } else {
        sortObjectsByGroupOrder(
            candidates, KelApplication::instance()->getDatabases().getSortCriterion(), objs, oids);
    }
}

bool KelOVCache::isOrdered() const {
    // Rows by condition show only what a condition takes: a new row waits
    // for the next remap, as before.
    const int own = getSortCriterion();
    if (own == KEL_SORT_DATE || own == KEL_SORT_COND_DATE) return true;
    if (own != KEL_SORT_NONE) return false;
    switch (KelApplication::instance()->getDatabases().getSortCriterion()) {
        case KEL_GROUP_SORT_NAME:
        case KEL_GROUP_SORT_DATE:
        case KEL_GROUP_SORT_DURATION:
        case KEL_GROUP_SORT_DB_NAME:
        case KEL_GROUP_SORT_DB_DATE:
        case KEL_GROUP_SORT_DB_DURATION:
            return true;
        default:
            return false;
    }
}

void KelOVCache::reorderRows() {
    putRowsInOrder();
    // Rows that were a build's are those of a build in the new order.
    if (current) inputs = buildInputs();
}

void KelOVCache::putRowsInOrder() {
    const int criterion = getSortCriterion();
    if (!reorderInPlace(criterion)) {
        KelCandidates candidates;
        candidates.reserve(objRows.get().size());
        for (const auto& [row, object] : objRows.get())
            candidates.emplace_back(object->getOid(), object);
        const auto byId = [](const auto& x, const auto& y) { return x.first < y.first; };
        std::sort(candidates.begin(), candidates.end(), byId);
        // An object in several rows (by condition) is one candidate.
        candidates.erase(
            std::unique(candidates.begin(), candidates.end(),
                        [](const auto& x, const auto& y) { return x.first == y.first; }),
            candidates.end());
        objRows.clear();
        idRows.clear();
        orderRows(candidates, criterion);
        dropRanges();
        rowIndexValid = false;
        if (tree) ownTree()->orderTopItems(objectsByRow());
    }
}

bool KelOVCache::reorderInPlace(int criterion) {
    if (criterion == KEL_SORT_CONDITION || objRows.get().empty() || !oneRowPerObject() ||
        !rowsInSequence())
        return false;
    ObjectMap& objs = objRows.edit();
    RowMap& oids = idRows.edit();
    const std::size_t n = objs.size();
    const std::vector<KelObject*> byRow = objectsByRow();
    // The candidates in identity order, as a build has them, with the row
    // each one holds now.
    KelCandidates candidates;
    candidates.reserve(n);
    std::vector<std::size_t> oldRow;
    oldRow.reserve(n);
    for (const auto& [uid, row] : oids) {
        if (row < 1 || static_cast<std::size_t>(row) > n) return false;
        candidates.emplace_back(uid, byRow[static_cast<std::size_t>(row - 1)]);
        oldRow.push_back(static_cast<std::size_t>(row - 1));
    }
    std::vector<std::size_t> order;
    if (criterion == KEL_SORT_DATE || criterion == KEL_SORT_COND_DATE) {
        std::list<AbstractKelFilter*> conditions;
        collectConditionFilters(conditions);
        order = dateOrder(candidates, conditions, criterion);
    } else {
        order =
            groupOrder(candidates, KelApplication::instance()->getDatabases().getSortCriterion());
    }
    // The nodes of both maps stay; only what they hold changes.
    std::vector<std::size_t> newRow(n);
    auto row = objs.begin();
    for (std::size_t k = 0; k < n; ++k, ++row) {
        row->second = candidates[order[k]].second;
        newRow[order[k]] = k;
    }
    std::size_t i = 0;
    for (auto& [uid, r] : oids)
        r = static_cast<int>(newRow[i++]) + 1;
    rowIndexValid = false;
    // The time ranges and their blocks hold for any order of the same rows.
    if (!tree) return true;
    std::vector<std::size_t> moved(n);
    for (std::size_t c = 0; c < n; ++c)
        moved[oldRow[c]] = newRow[c];
    if (!ownTree()->placeTopItems(byRow, moved)) tree->orderTopItems(objectsByRow());
    // The rows moved, none came or went.
    KEL_ASSERT(rowsInSequence() && oneRowPerObject() && objRows.get().size() == n);
    return true;
}

namespace {
KelTime startHour(KelObject* object) {
    return object->getWhen().getStart(KelTimeUnit::HOUR);
}

// Rows 1, 2, 3, ... in the order given; oids filled in identity order.
void fillRows(const KelCandidates& candidates, const std::vector<std::size_t>& order,
              KelOVCache::ObjectMap& objs, KelOVCache::RowMap& oids) {
    std::vector<int> rowOf(candidates.size());
    int row = 1;
    for (std::size_t i : order) {
        // New rows come last: the hint makes the inserts linear.
        objs.emplace_hint(objs.end(), row, candidates[i].second);
        rowOf[i] = row++;
    }
    for (std::size_t i = 0; i < candidates.size(); ++i)
        oids.emplace_hint(oids.end(), candidates[i].second->getOid(), 0)->second = rowOf[i];
}
}  // namespace

bool isInIdentityOrder(const KelCandidates& candidates) {
    return std::adjacent_find(candidates.begin(), candidates.end(),
                              [](const auto& x, const auto& y) { return !(x.first < y.first); }) ==
           candidates.end();
}

std::vector<std::size_t> dateOrder(const KelCandidates& candidates,
                                   const std::list<AbstractKelFilter*>& conditions, int criterion) {
    // Ties keep the order of the identities.
    KEL_ASSERT(isInIdentityOrder(candidates));
    // The start hour of each candidate, sorted stably: objects of the same
    // hour keep the order of their identities.
    std::vector<std::pair<KelTime, std::size_t>> keys;
    keys.reserve(candidates.size());
    for (std::size_t i = 0; i < candidates.size(); ++i) {
        KelObject* candidate = candidates[i].second;
        KelObject* keyObject = nullptr;
        if (criterion == KEL_SORT_COND_DATE) {
            for (AbstractKelFilter* condition : conditions) {
                if (condition) keyObject = condition->accept(candidate, false);
                if (keyObject) break;
            }
        }
        if (!keyObject) keyObject = candidate;
        keys.emplace_back(startHour(keyObject), i);
    }
    std::stable_sort(keys.begin(), keys.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<std::size_t> order;
    order.reserve(keys.size());
    for (const auto& [key, i] : keys)
        order.push_back(i);
    return order;
}

void sortObjectsByDate(const KelCandidates& candidates,
                       const std::list<AbstractKelFilter*>& conditions, KelOVCache::ObjectMap& objs,
                       KelOVCache::RowMap& oids, const int& criterion) {
    fillRows(candidates, dateOrder(candidates, conditions, criterion), objs, oids);
}

void sortObjectsByDate(const std::map<KelUIdent, KelObject*>& candidates,
                       const std::list<AbstractKelFilter*>& conditions, KelOVCache::ObjectMap& objs,
                       KelOVCache::RowMap& oids, const int& criterion) {
    const KelCandidates list(candidates.begin(), candidates.end());
    sortObjectsByDate(list, conditions, objs, oids, criterion);
}

namespace {

// The name the rows are ordered by, case ignored: the display name (the
// name without "/") in lower case.
void sortName(const KelObject* object, int language, std::wstring& out) {
    out.clear();
    for (wchar_t c : object->getNameView(language)) {
        if (c == L'/') continue;
        // Plain letters without the call: a million names are many letters.
        if (c < 0x80)
            out.push_back(c >= L'A' && c <= L'Z' ? static_cast<wchar_t>(c + (L'a' - L'A')) : c);
        else
            out.push_back(static_cast<wchar_t>(std::towlower(c)));
    }
}

double sortDuration(const KelObject* object) {
    try {
        const EventTime& when = object->getWhen();
        return std::fabs(when.getEnd(KelTimeUnit::HOUR)
                             .difference(when.getStart(KelTimeUnit::HOUR), KelTimeUnit::HOUR));
    } catch (...) {
        qyRethrowThreadExit();
        return 0;
    }
}

}  // namespace

std::vector<std::size_t> groupOrder(const KelCandidates& candidates, int code) {
    // Ties keep the order of the identities, and each database's run is one.
    KEL_ASSERT(isInIdentityOrder(candidates));
    const bool byDatabase = code == KEL_GROUP_SORT_DB_NAME || code == KEL_GROUP_SORT_DB_DATE ||
                            code == KEL_GROUP_SORT_DB_DURATION;
    int key = code;
    if (code == KEL_GROUP_SORT_DB_NAME) key = KEL_GROUP_SORT_NAME;
    if (code == KEL_GROUP_SORT_DB_DATE) key = KEL_GROUP_SORT_DATE;
    if (code == KEL_GROUP_SORT_DB_DURATION) key = KEL_GROUP_SORT_DURATION;
    std::vector<std::size_t> order(candidates.size());
    for (std::size_t i = 0; i < order.size(); ++i)
        order[i] = i;
    // Database order: the rows follow the identities.
    if (key != KEL_GROUP_SORT_NAME && key != KEL_GROUP_SORT_DATE && key != KEL_GROUP_SORT_DURATION)
        return order;
    if (key == KEL_GROUP_SORT_NAME) {
        // Each name once: the rows get the rank of their name among the
        // distinct names, so the sort compares numbers, and a database of
        // many namesakes sorts few texts.
        const int language = KelApplication::instance()->getCurrentLanguage();
        std::unordered_map<std::wstring, std::uint32_t> known;
        std::vector<std::wstring> names;
        std::vector<std::uint32_t> nameOf(candidates.size());
        std::wstring text;
        for (std::size_t i = 0; i < candidates.size(); ++i) {
            sortName(candidates[i].second, language, text);
            const auto [it, added] =
                known.try_emplace(text, static_cast<std::uint32_t>(names.size()));
            if (added) names.push_back(text);
            nameOf[i] = it->second;
        }
        std::vector<std::uint32_t> byName(names.size());
        for (std::uint32_t i = 0; i < byName.size(); ++i)
            byName[i] = i;
        std::sort(byName.begin(), byName.end(),
                  [&names](std::uint32_t x, std::uint32_t y) { return names[x] < names[y]; });
        std::vector<std::uint32_t> rank(names.size());
        for (std::uint32_t r = 0; r < byName.size(); ++r)
            rank[byName[r]] = r;
        // A counting sort by rank, stable, in each run of one database (the
        // candidates come in identity order, so by database): equal names
        // keep the candidates' order.
        std::vector<std::size_t> count(names.size() + 1);
        std::size_t begin = 0;
        while (begin < candidates.size()) {
            std::size_t end = candidates.size();
            if (byDatabase) {
                end = begin;
                const std::uint32_t dbid = candidates[begin].first.getDbid();
                while (end < candidates.size() && candidates[end].first.getDbid() == dbid)
                    ++end;
            }
            std::fill(count.begin(), count.end(), 0);
            for (std::size_t i = begin; i < end; ++i)
                ++count[rank[nameOf[i]] + 1];
            for (std::size_t r = 1; r < count.size(); ++r)
                count[r] += count[r - 1];
            for (std::size_t i = begin; i < end; ++i)
                order[begin + count[rank[nameOf[i]]]++] = i;
            begin = end;
        }
        return order;
    }
    // Keys made once: a date or a duration costs too much per comparison.
    struct Row {
        std::uint32_t dbid;
        KelTime start;
        double duration;
        std::size_t candidate;
    };
    std::vector<Row> keyed;
    keyed.reserve(candidates.size());
    for (const auto& [uid, object] : candidates) {
        Row row{byDatabase ? uid.getDbid() : 0, {}, 0, keyed.size()};
        if (key == KEL_GROUP_SORT_DATE) row.start = startHour(object);
        if (key == KEL_GROUP_SORT_DURATION) row.duration = sortDuration(object);
        keyed.push_back(std::move(row));
    }
    std::stable_sort(keyed.begin(), keyed.end(), [key](const Row& x, const Row& y) {
        if (x.dbid != y.dbid) return x.dbid < y.dbid;
        if (key == KEL_GROUP_SORT_DATE) return x.start < y.start;
        return x.duration < y.duration;
    });
    for (std::size_t i = 0; i < keyed.size(); ++i)
        order[i] = keyed[i].candidate;
    return order;
}

void sortObjectsByGroupOrder(const KelCandidates& candidates, int code, KelOVCache::ObjectMap& objs,
                             KelOVCache::RowMap& oids) {
    fillRows(candidates, groupOrder(candidates, code), objs, oids);
}

void sortObjectsByCondition(const std::map<KelUIdent, KelObject*>& candidates,
                            const std::list<AbstractKelFilter*>& conditions,
                            KelOVCache::ObjectMap& objs, KelOVCache::RowMap& oids) {
    std::map<int, std::map<KelTime, std::list<KelObject*>>> groups;
    int i = 0;
    for (AbstractKelFilter* condition : conditions) {
        if (condition)
            for (const auto& [uid, candidate] : candidates)
                if (KelObject* r = condition->accept(candidate, false))
                    groups[i][startHour(r)].push_back(candidate);
        ++i;
    }
    int row = 1;
    for (const auto& [index, byTime] : groups)
        for (const auto& [key, list] : byTime)
            for (KelObject* object : list) {
                objs[row] = object;
                oids[object->getOid()] = row;
                ++row;
            }
}

// ---------------------------------------------------------------------------
// Databases opened beside the rows

bool KelOVCache::builtBefore(const BuildInputs& now, std::vector<std::uint32_t>& added) const {
    added.clear();
    if (!current || !tree || !oneRowPerObject() || !rowsInSequence()) return false;
    BuildInputs other = now;
    other.databases = inputs.databases;
    if (!(other == inputs)) return false;
    std::size_t held = 0;
    for (const KelDatabaseGroup::NumberedFrom& entry : now.databases) {
        if (held < inputs.databases.size() && inputs.databases[held] == entry) {
            ++held;
            continue;
        }
        // Changed since, or read again.
        if (held < inputs.databases.size() && inputs.databases[held].dbid == entry.dbid)
            return false;
        added.push_back(entry.dbid);
    }
    // None closed.
    return held == inputs.databases.size();
}

void KelOVCache::copyRows(const KelOVCache& other) {
    // Only the rows a build gave are taken over.
    KEL_ASSERT(other.current && other.tree && other.rowsInSequence() && other.oneRowPerObject());
    // Whatever the cache kept of its own rows goes with them.
    clearRows();
    objRows.share(other.objRows);
    idRows.share(other.idRows);
    periods = other.periods;
    periodIndex = other.periodIndex;
    ranges = other.ranges;
    rowBlocks = other.rowBlocks;
    blockExtremes = other.blockExtremes;
    rangeRows = other.rangeRows;
    rangeIds = other.rangeIds;
    // Shared until either of the two changes it, and with it the order of
    // its visible items.
    tree = other.tree;
    rowIndex = other.rowIndex;
    rowIndexValid = other.rowIndexValid;
    firstRow = 0;
}

bool KelOVCache::rowBefore(KelObject* a, KelObject* b,
                           const std::list<AbstractKelFilter*>& conditions) const {
    const KelUIdent& ia = a->getOid();
    const KelUIdent& ib = b->getOid();
    // The order of dateOrder and groupOrder: their key, then the identity,
    // which the stable sorts of candidates in identity order keep for ties.
    const int own = getSortCriterion();
    const auto byTime = [](const KelTime& x, const KelTime& y, bool& decided) {
        decided = x < y || y < x;
        return x < y;
    };
    bool decided = false;
    if (own == KEL_SORT_DATE || own == KEL_SORT_COND_DATE) {
        const auto keyOf = [&](KelObject* candidate) {
            KelObject* key = nullptr;
            if (own == KEL_SORT_COND_DATE)
                for (AbstractKelFilter* condition : conditions) {
                    if (condition) key = condition->accept(candidate, false);
                    if (key) break;
                }
            return key ? key : candidate;
        };
        const bool less = byTime(startHour(keyOf(a)), startHour(keyOf(b)), decided);
        return decided ? less : ia < ib;
    }
    const int code = KelApplication::instance()->getDatabases().getSortCriterion();
    const bool byDatabase = code == KEL_GROUP_SORT_DB_NAME || code == KEL_GROUP_SORT_DB_DATE ||
                            code == KEL_GROUP_SORT_DB_DURATION;
    if (byDatabase && ia.getDbid() != ib.getDbid()) return ia.getDbid() < ib.getDbid();
    if (code == KEL_GROUP_SORT_NAME || code == KEL_GROUP_SORT_DB_NAME) {
        const int language = KelApplication::instance()->getCurrentLanguage();
        std::wstring na, nb;
        sortName(a, language, na);
        sortName(b, language, nb);
        if (na != nb) return na < nb;
    } else if (code == KEL_GROUP_SORT_DATE || code == KEL_GROUP_SORT_DB_DATE) {
        const bool less = byTime(startHour(a), startHour(b), decided);
        if (decided) return less;
    } else if (code == KEL_GROUP_SORT_DURATION || code == KEL_GROUP_SORT_DB_DURATION) {
        const double da = sortDuration(a);
        const double db = sortDuration(b);
        if (da < db || db < da) return da < db;
    }
    return ia < ib;
}

bool KelOVCache::addDatabaseRows(KelDatabaseGroup& group, std::uint32_t dbid,
                                 AbstractKelFilter* filter) {
    const int criterion = getSortCriterion();
    if (!tree || criterion == KEL_SORT_CONDITION || !oneRowPerObject() || !rowsInSequence() ||
        !group.hasDatabase(dbid))
        return false;
    KelCandidates fresh;
    std::vector<KelObject*> freshPeriods;
    collectRows(group.getDatabase(dbid), filter, fresh,
                [&freshPeriods](KelObject* event) { freshPeriods.push_back(event); });
    uniqueByIdentity(fresh);
    for (const auto& [uid, object] : fresh)
        if (idRows.get().count(uid)) return false;

    // In each list of periods of one start, the databases come in dbid order.
    for (KelObject* period : freshPeriods) {
        if (periodIndex.count(period->getOid())) continue;
        std::list<KelObject*>& list = periods[period->getWhen().getFirst()];
        const auto at = std::find_if(list.begin(), list.end(), [dbid](const KelObject* held) {
            return held->getOid().getDbid() > dbid;
        });
        list.insert(at, period);
        periodIndex[period->getOid()] = period;
    }
    ranges.clear();
    if (fresh.empty()) return true;
    ObjectMap& objs = objRows.edit();
    RowMap& oids = idRows.edit();

    // The time blocks in identity order hold when the new rows come after.
    const std::size_t n = objs.size();
    if (!rowBlocks.empty() && rangeRows.size() == n &&
        (rangeIds.empty() || rangeIds.back() < fresh.front().first)) {
        const std::size_t whole = n / kRowBlock;
        for (auto& [unit, blocks] : rowBlocks)
            if (blocks.size() > whole) blocks.resize(whole);
        for (const auto& [uid, object] : fresh) {
            rangeRows.push_back(object);
            rangeIds.push_back(uid);
        }
    } else {
        dropRanges();
    }

    std::list<AbstractKelFilter*> conditions;
    std::vector<std::size_t> order;
    if (criterion == KEL_SORT_DATE || criterion == KEL_SORT_COND_DATE) {
        collectConditionFilters(conditions);
        order = dateOrder(fresh, conditions, criterion);
    } else {
        order = groupOrder(fresh, group.getSortCriterion());
    }
    // Most often the new rows all come after the others.
    const bool after =
        n == 0 || rowBefore(objs.rbegin()->second, fresh[order.front()].second, conditions);
    // Where each new row goes among the old ones (0-based), in row order.
    std::vector<std::size_t> places(order.size(), n);
    if (!after) {
        // Before the first row that does not come before it, found by
        // halving; the new rows are in order, so each search starts at the
        // place of the one before.
        const auto oldRow = [&objs](std::size_t i) {
            return objs.find(static_cast<int>(i) + 1)->second;
        };
        std::size_t low = 0;
        for (std::size_t j = 0; j < order.size(); ++j) {
            KelObject* object = fresh[order[j]].second;
            std::size_t high = n;
            while (low < high) {
                const std::size_t mid = low + (high - low) / 2;
                if (rowBefore(oldRow(mid), object, conditions))
                    low = mid + 1;
                else
                    high = mid;
            }
            places[j] = low;
        }
    }
    // Only the rows from the first new one on change: the old ones there
    // move down, keeping the nodes of both maps.
    const std::size_t from = places.front();
    std::vector<KelObject*> moved;
    moved.reserve(n - from);
    for (auto row = objs.lower_bound(static_cast<int>(from) + 1); row != objs.end(); ++row)
        moved.push_back(row->second);
    std::vector<KelObject*> merged;
    merged.reserve(moved.size() + order.size());
    std::vector<int> newRowOfMoved(moved.size());
    std::size_t t = 0;
    const auto takeOld = [&](std::size_t until) {
        for (; t < moved.size() && from + t < until; ++t) {
            merged.push_back(moved[t]);
            newRowOfMoved[t] = static_cast<int>(from + merged.size());
        }
    };
    for (std::size_t j = 0; j < order.size(); ++j) {
        takeOld(places[j]);
        merged.push_back(fresh[order[j]].second);
        oids.emplace(fresh[order[j]].first, static_cast<int>(from + merged.size()));
    }
    takeOld(n);
    {
        auto row = objs.lower_bound(static_cast<int>(from) + 1);
        std::size_t i = 0;
        for (; row != objs.end(); ++row, ++i)
            row->second = merged[i];
        for (; i < merged.size(); ++i)
            objs.emplace_hint(objs.end(), static_cast<int>(from + i + 1), merged[i]);
    }
    if (!moved.empty()) {
        // A few rows are looked up; many are renumbered in one walk.
        if (moved.size() * 16 < n) {
            for (std::size_t i = 0; i < moved.size(); ++i)
                if (const auto at = oids.find(moved[i]->getOid()); at != oids.end())
                    at->second = newRowOfMoved[i];
        } else {
            for (auto& [uid, row] : oids)
                if (uid.getDbid() != dbid && row > static_cast<int>(from))
                    row = newRowOfMoved[static_cast<std::size_t>(row) - from - 1];
        }
    }

    KelDatabase* provider = &group;
    ownTree();
    // While no branch is open the visible rows are the top-level items: the
    // index of the display order follows them without a walk of the tree.
    bool keepIndex = rowIndexValid && !tree->hasExpandedItems() &&
                     rowIndex.size() == tree->getRoot().getChilds().size();
    std::vector<int> items(order.size(), 0);
    for (std::size_t j = 0; j < order.size(); ++j) {
        const std::size_t before = tree->getRoot().getChilds().size();
        tree->insertObject(fresh[order[j]].second, provider, filter);
        if (tree->getRoot().getChilds().size() > before)
            items[j] = tree->getRoot().getChilds().back();
    }
    if (after) {
        for (int item : items)
            if (item != 0 && keepIndex) rowIndex.push_back(item);
    } else {
        // Each new item before the item of the first old row after it.
        // Rows without an item (undated) are passed over.
        std::vector<std::pair<int, int>> moves;
        std::size_t nextAt = 0;
        int next = 0;
        bool found = false;
        for (std::size_t j = 0; j < order.size(); ++j) {
            if (items[j] == 0) continue;
            if (!found || places[j] > nextAt) {
                next = 0;
                for (nextAt = places[j]; nextAt < n; ++nextAt)
                    if ((next = topItemOf(moved[nextAt - from])) != 0) break;
                found = true;
            }
            moves.emplace_back(items[j], next);
        }
        std::vector<int> following;
        const int rank = tree->moveTopItemsBefore(moves, following);
        if (rank == -2) {
            tree->orderTopItems(objectsByRow());
            keepIndex = false;
        } else if (keepIndex && rank >= 0 && static_cast<std::size_t>(rank) <= rowIndex.size()) {
            rowIndex.resize(static_cast<std::size_t>(rank));
            rowIndex.append(following.begin(), following.end());
        } else if (!moves.empty()) {
            keepIndex = false;
        }
    }
    if (!keepIndex || rowIndex.size() != tree->getRoot().getChilds().size()) rowIndexValid = false;
    // Placed as a build places them: rows 1 .. n, one per object, and the
    // blocks of the time range over all of them.
    KEL_ASSERT(rowsInSequence() && oneRowPerObject() && objRows.get().size() == n + fresh.size());
    KEL_ASSERT(rangeRows.size() == rangeIds.size() &&
               (rowBlocks.empty() || rangeRows.size() == objRows.get().size()) &&
               std::is_sorted(rangeIds.begin(), rangeIds.end()));
    return true;
}

int KelOVCache::topItemOf(const KelObject* object) const {
    std::list<int> items;
    tree->findItemIds(object->getOid(), items);
    for (int item : items)
        if (tree->getItem(item).getPid() == 0 && tree->getItem(item).getData() == object)
            return item;
    return 0;
}

int KelOVCache::firstRowOfDatabase(std::uint32_t dbid) const {
    if (!tree) return -1;
    std::vector<int> items;
    tree->itemsOfDatabase(dbid, items);
    if (items.empty()) return -1;
    if (!rowIndexValid) rebuildRowIndex();
    const int last = *std::max_element(items.begin(), items.end());
    std::vector<char> wanted(static_cast<std::size_t>(last) + 1, 0);
    for (int item : items)
        wanted[static_cast<std::size_t>(item)] = 1;
    for (std::size_t row = 0; row < rowIndex.size(); ++row)
        if (rowIndex[row] <= last && wanted[static_cast<std::size_t>(rowIndex[row])])
            return static_cast<int>(row);
    return -1;
}

bool KelOVCache::followOpenedDatabases(KelDatabaseGroup& group,
                                       const std::vector<KelOVCache*>& others) {
    BuildInputs now = buildInputs();
    std::vector<std::uint32_t> added;
    const KelOVCache* source = nullptr;
    if (now.known && now.own != KEL_SORT_CONDITION) {
        if (builtBefore(now, added)) {
            source = this;
        } else {
            for (const KelOVCache* other : others)
                if (other && other != this && other->viewKey.type == viewKey.type &&
                    other->builtBefore(now, added)) {
                    source = other;
                    break;
                }
        }
    }
    if (!source) return remapWhenChanged(group);
    if (source != this) {
        copyRows(*source);
    } else if (!added.empty()) {
        // The others follow next and take these rows again: no copy.
        for (KelOVCache* other : others)
            if (other && other != this && sharesRowsWith(*other)) other->letGoOfRows();
    }
    AbstractKelFilter* filter = getFilter();
    for (std::uint32_t dbid : added)
        if (!addDatabaseRows(group, dbid, filter)) {
            remap(group);
            return true;
        }
    inputs = std::move(now);
    current = true;
    restart();
    // The rows a build gives: 1 .. n, one per object.
    KEL_ASSERT(rowsInSequence() && oneRowPerObject());
    return false;
}

// ---------------------------------------------------------------------------
// A database closed beside the rows

namespace {
// The first identity of the database in identity order.
KelUIdent firstOf(std::uint32_t dbid) {
    return KelUIdent(dbid, KelLIdent(0, std::numeric_limits<std::int32_t>::min()));
}
}  // namespace

void KelOVCache::forgetDatabase(std::uint32_t dbid) {
    if (!dropDatabaseRows(dbid)) clear();
}

void KelOVCache::forgetDatabase(std::uint32_t dbid, const std::vector<KelOVCache*>& caches) {
    std::vector<bool> done(caches.size(), false);
    for (std::size_t i = 0; i < caches.size(); ++i) {
        if (done[i] || !caches[i]) continue;
        KelOVCache& first = *caches[i];
        // The others holding the same rows let go of them first, so the
        // first changes them in place.
        for (std::size_t j = i + 1; j < caches.size(); ++j) {
            KelOVCache* other = caches[j];
            if (done[j] || !other || !first.sharesRowsWith(*other)) continue;
            done[j] = true;
            other->letGoOfRows();
        }
        first.forgetDatabase(dbid);
    }
}

void KelOVCache::letGoOfRows() {
    clearRows();
    tree = std::make_shared<KelEventTree>();
    rowIndex.clear();
}

bool KelOVCache::dropDatabaseRows(std::uint32_t dbid) {
    if (!current || !tree || !inputs.known || !oneRowPerObject() || !rowsInSequence()) return false;
    // Keys by condition can be objects of the database.
    if (inputs.own == KEL_SORT_CONDITION || inputs.own == KEL_SORT_COND_DATE) return false;
    // A filter that tries descendants can take a row for one in the database.
    if (inputs.filter) {
        const auto* named = dynamic_cast<const KelOFilter*>(inputs.filter);
        if (!named || !named->isStrict()) return false;
        // A place is read through its database's name, and a condition of
        // its own may try what a row holds: a row of another database placed
        // in this one, or holding one of its objects, may no longer pass.
        for (const AbstractKelBasicFilter* criterion : named->getCriteria())
            if (criterion && (criterion->getAlgorithm() != "strict" ||
                              criterion->getProperty() == "event.location"))
                return false;
    }
    // The filter goes with a database of its own.
    std::wstring qualifier, name;
    splitQualifiedName(QyXml::toWideString(getFilterName()), qualifier, name);
    if (!qualifier.empty() && KelApplication::instance()->getDatabases().findDatabaseId(
                                  QyXml::toNarrowString(qualifier)) == dbid)
        return false;
    // Nothing changed since the build, the closing database included: the
    // objects it held as parents across are released with a new revision.
    if (!(KelApplication::instance()->getDatabases().sources() == inputs.databases)) return false;
    const RowMap& held = idRows.get();
    const auto begin = held.lower_bound(firstOf(dbid));
    auto end = begin;
    std::vector<int> gone;
    for (; end != held.end() && end->first.getDbid() == dbid; ++end)
        gone.push_back(end->second);
    const std::size_t n = held.size();
    // Most of the rows going: a build of the rest costs less.
    if (gone.size() * 2 > n) return false;

    // Periods, each filed under its first point.
    for (auto at = periodIndex.lower_bound(firstOf(dbid));
         at != periodIndex.end() && at->first.getDbid() == dbid;) {
        KelObject* period = at->second;
        const auto filed = periods.find(period->getWhen().getFirst());
        if (filed != periods.end()) {
            filed->second.remove(period);
            if (filed->second.empty()) periods.erase(filed);
        }
        at = periodIndex.erase(at);
    }
    ranges.clear();
    for (auto it = forgotten.begin(); it != forgotten.end();)
        it = it->first.getDbid() == dbid ? forgotten.erase(it) : std::next(it);
    inputs.databases.erase(std::remove_if(inputs.databases.begin(), inputs.databases.end(),
                                          [dbid](const KelDatabaseGroup::NumberedFrom& entry) {
                                              return entry.dbid == dbid;
                                          }),
                           inputs.databases.end());
    // Every item of its objects goes with what stands below it: a row of
    // another database shows no child in a database not open, also when
    // the database gives no row.
    std::vector<int> items;
    std::as_const(*tree).itemsOfDatabase(dbid, items);
    // A copy keeps the ids of the items.
    if (!items.empty()) ownTree();
    bool keepIndex = rowIndexValid && !tree->hasExpandedItems() &&
                     rowIndex.size() == tree->getRoot().getChilds().size();
    std::vector<char> doomed;
    for (int item : items) {
        if (keepIndex && tree->getItem(item).getPid() == 0 && tree->getItem(item).getId() == item) {
            if (doomed.size() <= static_cast<std::size_t>(item))
                doomed.resize(static_cast<std::size_t>(item) + 1, 0);
            doomed[static_cast<std::size_t>(item)] = 1;
        }
        tree->deleteItem(item);
    }
    if (keepIndex && !doomed.empty()) {
        std::vector<int>& index = rowIndex.edit();
        index.erase(std::remove_if(index.begin(), index.end(),
                                   [&doomed](int item) {
                                       return static_cast<std::size_t>(item) < doomed.size() &&
                                              doomed[static_cast<std::size_t>(item)];
                                   }),
                    index.end());
    }
    if (!keepIndex || rowIndex.size() != tree->getRoot().getChilds().size()) rowIndexValid = false;
    if (gone.empty()) return true;

    // The time blocks in identity order hold for the rows before the
    // database's, when none come after.
    if (!rowBlocks.empty() && rangeRows.size() == n && rangeIds.size() == n) {
        const auto cut = std::lower_bound(rangeIds.begin(), rangeIds.end(), firstOf(dbid));
        const std::size_t kept = static_cast<std::size_t>(cut - rangeIds.begin());
        if (kept + gone.size() == n) {
            const std::size_t whole = kept / kRowBlock;
            for (auto& [unit, blocks] : rowBlocks)
                if (blocks.size() > whole) blocks.resize(whole);
            if (blockExtremes.size() > whole) blockExtremes.resize(whole);
            rangeRows.resize(kept);
            rangeIds.resize(kept);
        } else {
            dropRanges();
        }
    } else {
        dropRanges();
    }

    // The rows after the first one going move up, keeping the nodes of
    // both maps; the last ones go.
    std::sort(gone.begin(), gone.end());
    ObjectMap& objs = objRows.edit();
    RowMap& oids = idRows.edit();
    oids.erase(oids.lower_bound(firstOf(dbid)),
               std::find_if(oids.lower_bound(firstOf(dbid)), oids.end(),
                            [dbid](const auto& entry) { return entry.first.getDbid() != dbid; }));
    const int from = gone.front();
    std::vector<int> newRowOf(n - static_cast<std::size_t>(from) + 1, 0);
    std::vector<KelObject*> moved;
    auto write = objs.find(from);
    std::size_t g = 0;
    for (auto read = write; read != objs.end(); ++read) {
        if (g < gone.size() && read->first == gone[g]) {
            ++g;
            continue;
        }
        newRowOf[static_cast<std::size_t>(read->first - from)] = write->first;
        write->second = read->second;
        moved.push_back(read->second);
        ++write;
    }
    objs.erase(write, objs.end());
    if (!moved.empty()) {
        // A few rows are looked up; many are renumbered in one walk.
        if (moved.size() * 16 < n) {
            for (KelObject* object : moved)
                if (const auto at = oids.find(object->getOid()); at != oids.end())
                    at->second = newRowOf[static_cast<std::size_t>(at->second - from)];
        } else {
            for (auto& [uid, row] : oids)
                if (row > from) row = newRowOf[static_cast<std::size_t>(row - from)];
        }
    }

    KEL_ASSERT(rowsInSequence() && oneRowPerObject() && objRows.get().size() == n - gone.size());
    return true;
}

// ---------------------------------------------------------------------------

KelOVCacheRepository* KelOVCacheRepository::s_instance = nullptr;

KelOVCacheRepository* KelOVCacheRepository::instance() {
    if (!s_instance) s_instance = new KelOVCacheRepository();
    return s_instance;
}

void KelOVCacheRepository::deleteInstance() {
    if (!s_instance) return;
    s_instance->clear(true);
    delete s_instance;
    s_instance = nullptr;
}

KelOVCache& KelOVCacheRepository::create(const KelViewKey& key) {
    QyTraceScope trace("KelOVCacheRepository::create", __FILE__, __LINE__, QyLevel::INTERNAL1);
    auto it = caches.find(key);
    if (it != caches.end()) return it->second;
    KelOVCache& cache = caches[key];
    cache.setViewKey(key);
    return cache;
}

const KelOVCache& KelOVCacheRepository::get(const KelViewKey& key) const {
    auto it = caches.find(key);
    if (it != caches.end()) return it->second;
    return empty;
}

std::vector<KelOVCache*> KelOVCacheRepository::getCaches() {
    std::vector<KelOVCache*> out;
    for (auto& [key, cache] : caches)
        out.push_back(&cache);
    return out;
}

void KelOVCacheRepository::forgetDatabase(std::uint32_t dbid) {
    KelOVCache::forgetDatabase(dbid, getCaches());
}

void KelOVCacheRepository::forgetObject(const KelUIdent& id) {
    for (auto& [key, cache] : caches)
        cache.forgetObject(id);
}

void KelOVCacheRepository::clear(bool removeCaches) {
    QyTraceScope trace("KelOVCacheRepository::clear", __FILE__, __LINE__, QyLevel::INTERNAL1);
    for (auto& [key, cache] : caches)
        cache.clear();
    if (removeCaches) caches.clear();
}

// ---------------------------------------------------------------------------
// View settings

namespace {
KelWorkspace& currentWorkspace() {
    return KelGuiContext::instance()->getWorkspace();
}

void splitNarrow(const std::string& text, std::string& qualifier, std::wstring& name) {
    std::wstring q;
    splitQualifiedName(QyXml::toWideString(text), q, name);
    qualifier = QyXml::toNarrowString(q);
}

KelDatabaseInstance* openDatabaseNamed(const std::string& name) {
    KelDatabaseGroup& group = KelApplication::instance()->getDatabases();
    const std::uint32_t dbid = group.findDatabaseId(name);
    return dbid == 0 ? nullptr : &group.getDatabase(dbid);
}

// The first timeline profile of the object's own database, or null.
const KelWorkspaceView* databaseProfile(KelObject* object, const KelWorkspace** workspace) {
    if (!object) return nullptr;
    KelDatabaseGroup& group = KelApplication::instance()->getDatabases();
    const auto it = group.getDatabaseMap().find(object->getOid().getDbid());
    if (it == group.getDatabaseMap().end()) return nullptr;
    const KelWorkspace& ws = it->second.getWorkspaceConst();
    const auto evv = ws.getProfilesConst().find(KelViewType::TIMELINE);
    if (evv == ws.getProfilesConst().end() || evv->second.empty()) return nullptr;
    *workspace = &ws;
    return &evv->second.begin()->second;
}
}  // namespace

KelWorkspace& KelOVCache::getSettingsWorkspace(bool current) const {
    if (current) return currentWorkspace();
    std::string qualifier;
    std::wstring name;
    splitNarrow(getViewEntry().getProperty("profile").getText(), qualifier, name);
    if (qualifier.empty()) return currentWorkspace();
    KelDatabaseInstance* db = openDatabaseNamed(qualifier);
    return db ? db->getWorkspace() : currentWorkspace();
}

KelWorkspaceView& KelOVCache::getViewProperties(bool resolveProfile, bool current) const {
    KelWorkspaceView& entry = getViewEntry();
    const std::string profile = entry.getProperty("profile").getText();
    if (!resolveProfile || profile.empty()) return entry;
    std::string qualifier;
    std::wstring name;
    splitNarrow(profile, qualifier, name);
    return getSettingsWorkspace(current).getProfiles()[viewKey.type][name];
}

bool KelOVCache::getBoolProperty(const std::string& name, bool resolveProfile) const {
    return getViewProperties(resolveProfile, false).getProperty(name).toBool();
}

bool KelOVCache::getBoolProperty(const std::string& name, bool resolveProfile,
                                 bool byDefault) const {
    return getViewProperties(resolveProfile, false).getProperty(name, QyValue(byDefault)).toBool();
}

void KelOVCache::setBoolProperty(const std::string& name, bool value, bool resolveProfile) {
    getViewProperties(resolveProfile, false).setProperty(name, QyValue(value));
}

int KelOVCache::getSortCriterion() const {
    return sortCriterionCode(getViewEntry().getProperty("sort-criteria").getText());
}

void KelOVCache::setSortCriterion(const int& code) {
    getViewEntry().setProperty("sort-criteria", QyValue(sortCriterionName(code)));
}

void KelOVCache::collectConditionFilters(std::list<AbstractKelFilter*>& out) const {
    std::list<KelOFilter*> filters;
    getViewProperties(true, false)
        .getObjectSkins()
        .collectFilters(filters, getSettingsWorkspace(false));
    for (KelOFilter* filter : filters)
        out.push_back(filter);
}

std::wstring KelOVCache::getProfile() const {
    return QyXml::toWideString(getViewEntry().getProperty("profile").getText());
}

void KelOVCache::setProfile(const std::wstring& profile, bool apply) {
    KelWorkspaceView& entry = getViewEntry();
    entry.setProperty("profile", QyValue(QyXml::toNarrowString(profile)));
    entry.setProperty("hzoom", QyValue(true));
    if (!apply) return;
    std::wstring qualifier, name;
    splitQualifiedName(profile, qualifier, name);
    KelWorkspaceView& resolved = getViewProperties(true, false);
    const std::wstring filter = QyXml::toWideString(resolved.getProperty("filter").getText());
    const std::string sort = resolved.getProperty("sort-criteria").getText();
    setFilterName(QyXml::toNarrowString(makeQualifiedName(qualifier, filter)));
    setSortCriterion(sortCriterionCode(sort));
}

int KelOVCache::getRowHeight() const {
    // A stored height out of range (a hand-edited workspace) is taken as the
    // nearest valid one, so the row count never divides by zero.
    return std::clamp(getViewEntry().getProperty("rh").toInt(), 8, 40);
}

void KelOVCache::setRowHeight(int height) {
    getViewEntry().setProperty("rh", QyValue(std::clamp(height, 8, 40)));
}

int KelOVCache::getScaleFactor() const {
    return std::max(1, getViewEntry().getProperty("sf").toInt());
}

AbstractKelCalendar* KelOVCache::getCalendar() const {
    return KelCalendar::find(getViewEntry().getProperty("calendar").getText(),
                             KelGregorianCalendar::getInstance());
}

void KelOVCache::setCalendar(AbstractKelCalendar* calendar) {
    if (!calendar) return;
    getViewEntry().setProperty("calendar", QyValue(calendar->getKey()));
    if (firstDate.isDefined()) firstDate.setCalendar(calendar, true);
}

GFont& KelOVCache::getFont(GFont& out, const std::string& key) const {
    out.parse(getViewEntry().getProperty(key).getText());
    return out;
}

bool KelOVCache::getObjectColor(KelObject* object, GColor& out) const {
    const KelWorkspaceView& entry = getViewProperties(true, false);
    const KelWorkspace& ws = getSettingsWorkspace(false);
    if (!entry.getProperty("dbcolor").toBool())
        return entry.getObjectSkinsConst().getObjectColor(object, out, ws);
    if (!object) return false;
    if (entry.getObjectSkinsConst().getObjectColor(object, out, ws)) return true;
    const KelWorkspace* dbws = nullptr;
    const KelWorkspaceView* profile = databaseProfile(object, &dbws);
    if (!profile) return false;
    return profile->getObjectSkinsConst().getObjectColor(object, out, *dbws);
}

bool KelOVCache::getPeriodColor(KelObject* object, int key, GColor& out) const {
    const KelWorkspaceView& entry = getViewProperties(true, false);
    const bool dbcolor = entry.getProperty("dbcolor").toBool();
    if (dbcolor) {
        const KelWorkspace* dbws = nullptr;
        if (const KelWorkspaceView* profile = databaseProfile(object, &dbws)) {
            out = profile->getObjectSkinsConst().getColor(key);
            return true;
        }
    }
    out = entry.getObjectSkinsConst().getColor(key);
    return !dbcolor;
}

QyOstream& operator<<(QyOstream& out, const KelOVCache& cache) {
    KelTime first;
    out << "KelOVCache --------- [" << cache.getViewKey().type << "," << cache.getViewKey().number
        << "] -------------\n";
    out << "wsz=" << cache.getWindowWidth() << ", hsz=" << cache.getWindowHeight()
        << ", first_ev=" << cache.getFirstRow() << ", first_date=" << cache.getFirstDate(first)
        << "\n";
    out << "objs=" << static_cast<int>(cache.getObjects().size()) << " {";
    for (const auto& [row, object] : cache.getObjects())
        out << row << " (" << static_cast<const void*>(object) << "),";
    out << "}\n";
    out << "oids=" << static_cast<int>(cache.getRows().size()) << " {";
    for (const auto& [uid, row] : cache.getRows())
        out << uid << " (" << row << "),";
    out << "}\n";
    if (cache.getTree())
        out << *cache.getTree();
    else
        out << "tree=null";
    out << "\n" << std::string(42, '-') << "\n";
    return out;
}

QyOstream& operator<<(QyOstream& out, const KelOVCacheRepository& repository) {
    for (const auto& [key, cache] : repository.caches)
        out << "key: [" << key.type << "," << key.number << "]\n"
            << cache << std::string(42, '-') << "\n";
    return out;
}
