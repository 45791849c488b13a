// The event cache of one view (the rows of the top-level objects of every
// open database that pass the view's filter, and its periods) and the
// process-wide repository of the caches by view key.
#pragma once

#include <cstdint>
#include <iterator>
#include <list>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "kel/model/dbgroup.h"
#include "kel/model/kident.h"
#include "kel/time/eventtime.h"
#include "kel/time/ktime.h"
#include "qycore/qyassert.h"

class AbstractKelCalendar;
class AbstractKelFilter;
class GColor;
class GFont;
class KelDatabaseGroup;
class GTimeScaleLevel;
class KelEventTree;
class KelObject;
class KelWorkspace;
class KelWorkspaceView;
class QyOstream;

// Row orders of a timeline view ("sort-criteria").
enum KelSortCriterion {
    KEL_SORT_NONE = 0,
    KEL_SORT_CONDITION = 3,
    KEL_SORT_COND_DATE = 4,
    KEL_SORT_DATE = 5
};
// The database group's order (View > Sort), followed by the views without
// a sort of their own.
enum KelGroupSortCriterion {
    KEL_GROUP_SORT_NAME = 2,
    KEL_GROUP_SORT_DATE = 5,
    KEL_GROUP_SORT_DURATION = 6,
    KEL_GROUP_SORT_DB_ORDER = 7,
    KEL_GROUP_SORT_DB_NAME = 8,
    KEL_GROUP_SORT_DB_DATE = 9,
    KEL_GROUP_SORT_DB_DURATION = 10
};
// Any text but the three names reads as "none".
int sortCriterionCode(const std::string& text);
std::string sortCriterionName(int code);
// The one test of the "period" property: "true" in any case.
bool isPeriodObject(const KelObject& object);
// Events, persons, works and relations.
bool isCacheableKind(const KelUIdent& id);

// A view type (KelViewType) and a view number.
struct KelViewKey {
    std::string type;
    int number = 0;

    KelViewKey() = default;
    KelViewKey(const std::string& type, int number) : type(type), number(number) {}
    bool operator<(const KelViewKey& o) const {
        return type != o.type ? type < o.type : number < o.number;
    }
    bool operator==(const KelViewKey& o) const { return type == o.type && number == o.number; }
};

// A value that copies share until one of them changes it.
template <class T>
class KelShared {
public:
    KelShared() : value(std::make_shared<T>()) {}
    const T& get() const { return *value; }
    // The holder's own value, copied first when shared.
    T& edit() {
        if (value.use_count() > 1) value = std::make_shared<T>(*value);
        KEL_ASSERT(value.use_count() == 1);
        return *value;
    }
    // Empty, without copying what others share.
    void clear() {
        if (value.use_count() > 1)
            value = std::make_shared<T>();
        else
            value->clear();
        KEL_ASSERT(value.use_count() == 1 && value->empty());
    }
    void share(const KelShared& other) { value = other.value; }
    bool sameAs(const KelShared& other) const { return value == other.value; }
    bool isShared() const { return value.use_count() > 1; }
    // Takes the value as the holder's own, leaving what others share.
    void replace(T own) { value = std::make_shared<T>(std::move(own)); }

private:
    std::shared_ptr<T> value;
};

// A vector that copies share until one of them changes it: a view opened
// beside another takes its million rows without copying them. Room made is
// a little more than asked, so that rows added later do not move the rest.
template <class T>
class KelSharedVector {
public:
    using const_iterator = typename std::vector<T>::const_iterator;
    std::size_t size() const { return rows.get().size(); }
    bool empty() const { return rows.get().empty(); }
    const T& operator[](std::size_t i) const { return rows.get()[i]; }
    const T& back() const { return rows.get().back(); }
    const_iterator begin() const { return rows.get().cbegin(); }
    const_iterator end() const { return rows.get().cend(); }
    const std::vector<T>& get() const { return rows.get(); }
    // The holder's own vector, copied first (with room) when shared.
    std::vector<T>& edit() {
        if (rows.isShared()) {
            std::vector<T> own;
            own.reserve(withRoom(size()));
            own.assign(begin(), end());
            rows.replace(std::move(own));
        }
        return rows.edit();
    }
    void clear() { rows.clear(); }
    void reserve(std::size_t n) { edit().reserve(withRoom(n)); }
    void push_back(const T& item) { edit().push_back(item); }
    void resize(std::size_t n) { edit().resize(n); }
    template <class It>
    void append(It first, It last) {
        std::vector<T>& own = edit();
        own.reserve(withRoom(own.size() + static_cast<std::size_t>(std::distance(first, last))));
        own.insert(own.end(), first, last);
    }

private:
    static std::size_t withRoom(std::size_t n) { return n + n / 8 + 64; }
    KelShared<std::vector<T>> rows;
};

// Objects to sort, in ascending order of their identities, each once.
using KelCandidates = std::vector<std::pair<KelUIdent, KelObject*>>;
// Whether the candidates are so, for the checks of the sorts.
bool isInIdentityOrder(const KelCandidates& candidates);

// The settings of a cache live in its view entry of the current workspace.
class KelOVCache {
public:
    using ObjectMap = std::map<int, KelObject*>;
    using RowMap = std::map<KelUIdent, int>;
    using PeriodMap = std::map<KelTime, std::list<KelObject*>>;

    KelOVCache();
    // Copies only the key.
    KelOVCache(const KelOVCache& other);
    KelOVCache& operator=(const KelOVCache&) = delete;
    ~KelOVCache();

    const KelViewKey& getViewKey() const { return viewKey; }
    void setViewKey(const KelViewKey& key);
    void reset();
    void clear();
    // Rebuilds the rows and periods from the open databases.
    void remap(KelDatabaseGroup& group);
    // How many times remap built the rows.
    std::uint64_t getBuildCount() const { return builds; }

    // The view marks the cache stale for every notification of a change.
    void markStale() { current = false; }
    // remap, unless a build would give the rows held or the same rows in
    // another order (a new sort criterion): those are kept, put in order,
    // and the view starts over as after a build. True when it built.
    bool remapWhenChanged(KelDatabaseGroup& group);
    // remapWhenChanged, except that the databases opened since the rows were
    // built add their own rows, and a cache without rows takes those of one
    // of the others of the same inputs first: the rows, their order, the
    // tree, the periods and the view's state are those a build gives, at the
    // cost of the databases opened. Only for changes that opened databases
    // and nothing else; the others must be caches marked stale on every
    // change (those of listening views), which follow the same change next:
    // those sharing the rows held let go of them, so they change in place
    // and the others take them again. True when it built.
    bool followOpenedDatabases(KelDatabaseGroup& group, const std::vector<KelOVCache*>& others);
    // What remap leaves of the view's own state, without building again:
    // the first row and every branch closed.
    void restart();

    // Whoever changes the rows or periods directly gets the time ranges
    // worked out again.
    ObjectMap& getObjects() {
        dropRanges();
        current = false;
        idRows.edit();
        return objRows.edit();
    }
    const ObjectMap& getObjects() const { return objRows.get(); }
    const RowMap& getRows() const { return idRows.get(); }
    PeriodMap& getPeriods() {
        ranges.clear();
        current = false;
        return periods;
    }
    const PeriodMap& getPeriods() const { return periods; }
    bool isPeriod(const KelUIdent& id) const { return periodIndex.count(id) != 0; }
    bool addPeriod(KelObject* object);
    bool removePeriod(const KelUIdent& id);
    bool removeObject(const KelUIdent& id);
    int nextRow() const {
        const ObjectMap& objs = objRows.get();
        return objs.empty() ? 1 : objs.rbegin()->first + 1;
    }

    // Single-object changes; they touch only that object's rows and items.
    bool add(const KelUIdent& id, const KelUIdent& pid);
    bool remove(const KelUIdent& id);
    bool remove(const KelUIdent& id, const KelUIdent& poid);
    bool update(const KelUIdent& id, const KelUIdent& pid);
    // The object is about to be freed, before the view hears of it: its rows
    // and every item of it go now (of any kind: a dated picture can stand
    // below a row), and the view's remove of it answers as that remove would
    // have.
    void forgetObject(const KelUIdent& id);
    // The database is about to close, before the view hears of it: rows a
    // build gave lose its rows, periods and items and stay those a build
    // without it gives, in their order; any others are emptied, as their
    // objects go.
    void forgetDatabase(std::uint32_t dbid);
    // forgetDatabase of each cache; those that share their rows with one
    // before them let go of them first, so that one changes them in place
    // instead of copying them; their views take its rows again (shared) as
    // after an open beside, and no cache is left sharing a view's rows it
    // no longer shows.
    static void forgetDatabase(std::uint32_t dbid, const std::vector<KelOVCache*>& caches);
    // The present rows in the view's order again, and the tree's top-level
    // items after them: nothing is built again, ids and open branches stay.
    // The rows and items are those a build in the new order gives.
    void reorderRows();
    // Keeps the first row inside the tree's rows; withRange also brings a
    // first date whose year lies outside the time range back to its edge.
    void recompute(bool withRange);

    // The span of the rows and of the periods' first points at the unit (0:
    // the sub-division unit), in the view's calendar; undefined when empty.
    // Kept until the rows or periods change, as the timeline asks for it on
    // every scroll step.
    EventTime getTimeRange(int unit) const;
    // The time range widened to whole divisions.
    EventTime getRoundedTimeRange() const;
    // The rounded range, widened to hold the first date.
    EventTime getScrollTimeRange() const;
    // Sub-divisions of the rounded range in steps of 65536; at least 1.
    int getScrollLength() const;

    void resetTree();
    // Expanding or collapsing through the tree directly needs
    // invalidateRowIndex(); setExpanded and toggleExpanded do it themselves.
    // The tree may be shared with another cache of the same rows: the
    // changeable one is the cache's own copy, so only read through the
    // const one.
    KelEventTree* getTree() { return ownTree(); }
    const KelEventTree* getTree() const { return tree.get(); }
    // Visible tree rows (all ancestors expanded).
    int getTreeRowCount() const;
    // Rows that fit below the time scale; 0 before the window has a size.
    int getWindowRowCount() const;
    int getVisibleRowCount() const;
    // The item ids of the visible rows first .. first + count - 1, from an
    // index of the display order, so a scroll step costs what it shows.
    void getVisibleItems(int first, int count, std::vector<int>& ids) const;
    // The first visible row of an item of an object of the database; -1
    // when none is shown.
    int firstRowOfDatabase(std::uint32_t dbid) const;
    // To call after changing the tree other than through the cache.
    void invalidateRowIndex() { rowIndexValid = false; }
    // Expands or collapses a tree item and keeps the row index in step; false
    // for an id that is no item.
    bool setExpanded(int item, bool expanded);
    bool toggleExpanded(int item);
    void setFirstRow(int row) {
        if (row >= 0) firstRow = row;
    }
    int getRowScrollStep() const { return 1; }
    int getLayoutMode() const { return 1; }
    int getTimeScaleBandHeight() const { return 30; }
    int getCenturyBandHeight() const { return 20; }
    static int getMargin() { return 2; }
    int getTimeScaleHeight() const;

    // Time state: the scale level and the first visible date, written back
    // into the view settings on every change.
    void saveTimeSettings();
    KelTime& getFirstDate(KelTime& out) const {
        out = firstDate;
        return out;
    }
    void updateFirstDate(const KelTime& date);
    GTimeScaleLevel* getTimeScaleLevel() const { return level; }
    KelTimeUnit getSubDivisionUnit() const;
    KelTimeUnit getDivisionUnit() const;
    int getSubDivisionsPerDivision() const;
    void setTimeUnit(const KelTimeUnit& unit);
    void setScaleFactor(int sf);

    void setWindowSize(int width, int height) {
        wsz = width;
        hsz = height;
    }
    int getWindowWidth() const { return wsz; }
    int getWindowHeight() const { return hsz; }
    int getFirstRow() const { return firstRow; }

    // The view entry of the key in the current workspace (created when absent).
    KelWorkspaceView& getViewEntry() const;
    std::string getFilterName() const;
    void setFilterName(const std::string& name);
    // The filter that "filter" names ("name" in the current workspace,
    // "name (database)" in that open database's own); null when none.
    AbstractKelFilter* getFilter() const;

    // View settings, kept in the view entry of the current workspace (or of
    // the profile the entry names, where noted).
    KelWorkspace& getSettingsWorkspace(bool current) const;
    KelWorkspaceView& getViewProperties(bool resolveProfile, bool current) const;
    bool getBoolProperty(const std::string& name, bool resolveProfile) const;
    // As above, byDefault for a view that has no such setting.
    bool getBoolProperty(const std::string& name, bool resolveProfile, bool byDefault) const;
    void setBoolProperty(const std::string& name, bool value, bool resolveProfile);
    int getSortCriterion() const;
    void setSortCriterion(const int& code);
    void collectConditionFilters(std::list<AbstractKelFilter*>& out) const;
    std::wstring getProfile() const;
    void setProfile(const std::wstring& profile, bool apply);
    // 8 .. 40 pixels; a stored value out of range reads as the nearest.
    int getRowHeight() const;
    void setRowHeight(int height);
    // At least 1 pixel per sub-division.
    int getScaleFactor() const;
    AbstractKelCalendar* getCalendar() const;
    void setCalendar(AbstractKelCalendar* calendar);
    GFont& getFont(GFont& out, const std::string& key) const;
    bool getObjectColor(KelObject* object, GColor& out) const;
    bool getPeriodColor(KelObject* object, int key, GColor& out) const;

private:
    static constexpr std::size_t kRowBlock = 256;

    // The tree, copied first when another cache shares it (without its
    // items when the caller empties it anyway).
    KelEventTree* ownTree(bool keepItems = true);
    void dropRanges() {
        ranges.clear();
        rowBlocks.clear();
        rangeRows.clear();
        rangeIds.clear();
        blockExtremes.clear();
    }
    // What remap reads besides the databases' objects.
    struct BuildInputs {
        int own = 0;
        int group = 0;
        const AbstractKelFilter* filter = nullptr;
        std::string filterText;
        std::string conditionText;
        int language = 0;
        // Each open database with its count of changes.
        std::vector<KelDatabaseGroup::NumberedFrom> databases;
        // False when a filter is of a kind that cannot be described.
        bool known = true;
        bool operator==(const BuildInputs& o) const {
            return own == o.own && group == o.group && filter == o.filter &&
                   filterText == o.filterText && conditionText == o.conditionText &&
                   language == o.language && databases == o.databases && known && o.known;
        }
    };
    BuildInputs buildInputs() const;
    // All inputs but the databases are those of the rows held, and the
    // databases are those, each unchanged, and the ones in added.
    bool builtBefore(const BuildInputs& now, std::vector<std::uint32_t>& added) const;
    // The rows, periods, tree and time ranges of the other cache.
    void copyRows(const KelOVCache& other);
    // The rows and periods of one more database, placed as a build places
    // them; false, and nothing changed, when they cannot be.
    bool addDatabaseRows(KelDatabaseGroup& group, std::uint32_t dbid, AbstractKelFilter* filter);
    // Whether the other cache holds the same rows and tree, not copies.
    bool sharesRowsWith(const KelOVCache& other) const {
        return tree && other.tree == tree && other.objRows.sameAs(objRows) &&
               other.idRows.sameAs(idRows);
    }
    // Empty, leaving the rows and tree it shared to the others.
    void letGoOfRows();
    // forgetDatabase without emptying; false, and nothing changed, when the
    // rows left would not be those of a build.
    bool dropDatabaseRows(std::uint32_t dbid);
    // The object's top-level item, 0 when it has none.
    int topItemOf(const KelObject* object) const;
    // Whether the first object comes before the second in the view's order.
    bool rowBefore(KelObject* a, KelObject* b,
                   const std::list<AbstractKelFilter*>& conditions) const;
    // clear, all but the tree, which the caller empties or builds again.
    void clearRows();
    // The rows in the order of the criterion, their maps' nodes kept; false
    // when the rows are not one per object numbered 1 .. n.
    bool reorderInPlace(int criterion);
    // The objects of the rows in identity order, which no sort changes, for
    // the merged blocks of the time range.
    void fillRangeRows() const;
    // After a change of the object's time: its block of rows is merged again.
    void refreshRows(const KelUIdent& id);
    // Rows 1 .. n, one per object, as a remap leaves them.
    bool rowsInSequence() const;
    bool oneRowPerObject() const { return objRows.get().size() == idRows.get().size(); }
    // Merges every row of the block, and reads its extremes again.
    void mergeBlock(const KelTimeUnit& unit, std::size_t block, EventTime& out) const;
    // What a time at a new unit needs to know of one block without rounding
    // every row: per calendar and precision, the earliest start and the
    // latest end before rounding, and the rows that start earlier or end
    // later than every row before them in the block of the same calendar and
    // precision. Rounding keeps the order of the times of one calendar and
    // one precision, so only those rows can move the block's merged time,
    // and a block whose extremes, rounded, do not pass the range so far
    // cannot move the range. Times for which that does not hold (open or
    // undated ones, calendars of their own, years out of the calendars'
    // reach) make the block unsound, and its rows are merged one by one.
    struct BlockExtremes {
        struct Extreme {
            KelTime time;
        };
        std::vector<Extreme> starts;
        std::vector<Extreme> ends;
        // Offsets in the block of the rows that can move its merged time.
        std::vector<std::uint8_t> deciding;
        // Rows read; 0 when the block must be read again.
        std::size_t rows = 0;
        bool sound = true;
    };
    // The block's merged time at the unit from its deciding rows alone.
    void mergeDecidingRows(const KelTimeUnit& unit, std::size_t block, EventTime& out) const;
    // Whether merging the block into the range could change it.
    bool blockCanMove(const KelTimeUnit& unit, std::size_t block, const KelTime& start,
                      const KelTime& end) const;
    void rebuildRowIndex() const;
    bool hasTopLevelItem(const KelUIdent& id) const;
    // The objects of the rows, in row order.
    std::vector<KelObject*> objectsByRow() const;
    // reorderRows without reading the build's inputs again.
    void putRowsInOrder();
    // Fills the rows from the candidates in the view's order.
    void orderRows(const KelCandidates& candidates, int criterion);
    // Whether the rows follow an order (the view's own, or the group's).
    bool isOrdered() const;
    // Puts the present rows in order again, keeping the open branches.
    void placeRows() { reorderRows(); }
    EventTime computeTimeRange(const KelTimeUnit& unit, AbstractKelCalendar* calendar) const;

    KelViewKey viewKey;
    std::uint64_t builds = 0;
    // Shared with the cache the rows were copied from until either changes.
    KelShared<ObjectMap> objRows;
    KelShared<RowMap> idRows;
    int wsz = -1;
    int hsz = -1;
    int firstRow = 0;
    GTimeScaleLevel* level = nullptr;
    KelTime firstDate;
    std::shared_ptr<KelEventTree> tree;
    PeriodMap periods;
    std::map<KelUIdent, KelObject*> periodIndex;
    // Display order of the visible items, rebuilt after a change.
    mutable KelSharedVector<int> rowIndex;
    mutable bool rowIndexValid = false;
    // Time ranges by unit code and calendar, dropped on every change of the
    // rows, the periods or an object's time.
    mutable std::map<std::pair<int, const AbstractKelCalendar*>, EventTime> ranges;
    // The merged time of each block of kRowBlock rows in identity order, by
    // unit code, while each object has one row: a sort keeps them.
    mutable std::map<int, std::vector<EventTime>> rowBlocks;
    mutable KelSharedVector<KelObject*> rangeRows;
    mutable KelSharedVector<KelUIdent> rangeIds;
    // By block, beside rowBlocks; a block whose merged time at a unit was
    // never needed holds an EventTime of count 0 there.
    mutable std::vector<BlockExtremes> blockExtremes;
    // What remove answers for the objects that forgetObject took out.
    std::map<KelUIdent, bool> forgotten;
    // The rows are what remap built from the inputs.
    bool current = false;
    BuildInputs inputs;
};

void sortObjectsByDate(const KelCandidates& candidates,
                       const std::list<AbstractKelFilter*>& conditions, KelOVCache::ObjectMap& objs,
                       KelOVCache::RowMap& oids, const int& criterion);
void sortObjectsByDate(const std::map<KelUIdent, KelObject*>& candidates,
                       const std::list<AbstractKelFilter*>& conditions, KelOVCache::ObjectMap& objs,
                       KelOVCache::RowMap& oids, const int& criterion);
void sortObjectsByCondition(const std::map<KelUIdent, KelObject*>& candidates,
                            const std::list<AbstractKelFilter*>& conditions,
                            KelOVCache::ObjectMap& objs, KelOVCache::RowMap& oids);
// The candidates' indices in row order: by start hour (with cond-date, of
// what the first matching condition gives), or by the group's sort code
// (database order for any other code); ties keep the candidates' order.
std::vector<std::size_t> dateOrder(const KelCandidates& candidates,
                                   const std::list<AbstractKelFilter*>& conditions, int criterion);
std::vector<std::size_t> groupOrder(const KelCandidates& candidates, int code);
// By the database group's sort code; database order for any other code.
void sortObjectsByGroupOrder(const KelCandidates& candidates, int code, KelOVCache::ObjectMap& objs,
                             KelOVCache::RowMap& oids);

QyOstream& operator<<(QyOstream& out, const KelOVCache& cache);

class KelOVCacheRepository {
public:
    static KelOVCacheRepository* instance();
    static void deleteInstance();
    // True once instance() made the repository.
    static bool exists() { return s_instance != nullptr; }

    // The cache of the key, created and given the key when absent.
    KelOVCache& create(const KelViewKey& key);
    // The cache of the key, or a shared empty cache; nothing is inserted.
    // Read-only, so no caller can change what the others are handed.
    const KelOVCache& get(const KelViewKey& key) const;
    bool contains(const KelViewKey& key) const { return caches.count(key) != 0; }
    // Empties every cache; with removeCaches also drops them.
    void clear(bool removeCaches);
    // The caches in key order.
    std::vector<KelOVCache*> getCaches();
    // forgetObject in every cache.
    void forgetObject(const KelUIdent& id);
    // forgetDatabase in every cache.
    void forgetDatabase(std::uint32_t dbid);

private:
    KelOVCacheRepository() = default;
    std::map<KelViewKey, KelOVCache> caches;
    // Lives with the repository: its time-scale level belongs to the
    // application model of the same run.
    KelOVCache empty;
    static KelOVCacheRepository* s_instance;
    friend QyOstream& operator<<(QyOstream& out, const KelOVCacheRepository& repository);
};

QyOstream& operator<<(QyOstream& out, const KelOVCacheRepository& repository);
