// A tree of display items over model objects: the top-level objects with
// what they aggregate and the relations of their links below them, with
// expanded flags and the row walks of a row-based display.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <list>
#include <map>
#include <memory>
#include <utility>
#include <vector>

#include "kel/model/kident.h"

class AbstractKelFilter;
class AbstractKelTree;
class KelDatabase;
class KelObject;
class QyOstream;

class KelTreeItem;

// The children of an item in display order (ids), read through the tree
// that holds them.
class KelTreeChildren {
public:
    class iterator {
    public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = int;
        using difference_type = std::ptrdiff_t;
        using pointer = const int*;
        using reference = int;
        iterator() = default;
        iterator(const AbstractKelTree* tree, int id) : tree(tree), id(id) {}
        int operator*() const { return id; }
        iterator& operator++();
        iterator operator++(int) {
            iterator before = *this;
            ++*this;
            return before;
        }
        bool operator==(const iterator& o) const { return id == o.id; }
        bool operator!=(const iterator& o) const { return id != o.id; }

    private:
        const AbstractKelTree* tree = nullptr;
        int id = 0;
    };
    KelTreeChildren(const AbstractKelTree* tree, int first, int last, int count)
        : tree(tree), first(first), last(last), count(count) {}
    iterator begin() const { return iterator(tree, first); }
    iterator end() const { return iterator(tree, 0); }
    std::size_t size() const { return static_cast<std::size_t>(count); }
    bool empty() const { return count == 0; }
    int front() const { return first; }
    int back() const { return last; }

private:
    const AbstractKelTree* tree;
    int first;
    int last;
    int count;
};

// One node; the object it shows belongs to its database. Its children are
// linked through the items themselves (first and last child, next and
// previous sibling), so a tree holds no node per item or per link.
class KelTreeItem {
public:
    KelTreeItem() = default;
    KelTreeItem(int id, KelObject* data, AbstractKelTree* tree)
        : id(id), data(data), tree(tree), holder(tree) {}
    virtual ~KelTreeItem();

    int getId() const { return id; }
    int getPid() const { return pid; }
    void setPid(int value) { pid = value; }
    KelObject* getData() const { return data; }
    // The identity of the object when the item was made, known without
    // reading the object, which may be freed before the item goes.
    const KelUIdent& getUid() const { return uid; }
    bool isExpanded() const { return exp; }
    // The tree that holds the item counts its open branches.
    void setExpanded(bool value);
    void toggleExpanded() { setExpanded(!exp); }
    KelTreeChildren getChilds() const { return KelTreeChildren(holder, first, last, count); }
    int getChildCount() const { return count; }
    bool hasChildren() const { return count != 0; }
    // Child id to position and position to child id.
    std::map<int, int> getPositions() const;
    std::map<int, int> getSequence() const;
    AbstractKelTree* getTree() const { return tree; }
    bool isClean() const { return clean; }

    // Appends the item as the last child, moving it from the list it was in.
    void addChild(int childId);
    bool removeChild(int childId);
    // The child at the next position; 0 after the last or for a stranger.
    int nextChildAfter(int childId) const;
    // The item after this one and its descendants in display order; 0 at
    // the end of the tree.
    int nextSibling() const;
    // 0 for a top-level item, -1 for the root.
    int getDepth() const;
    bool hasParentItem() const { return getDepth() != 0; }
    bool isNested() const { return getDepth() > 0; }
    // 0 when collapsed; without includeLast, the last child's descendants do
    // not count (how far an item's connecting line reaches).
    int countVisibleDescendants(bool includeLast) const;
    int countRows(bool whole) const { return countVisibleDescendants(whole); }

private:
    friend class AbstractKelTree;
    friend class KelTreeChildren::iterator;

    static constexpr int kUnlisted = -1;

    bool exp = false;
    int id = 0;
    int pid = 0;
    KelObject* data = nullptr;
    AbstractKelTree* tree = nullptr;
    // The tree whose items the links name (the root's too); null for an
    // item that belongs to no tree.
    AbstractKelTree* holder = nullptr;
    int first = 0;
    int last = 0;
    int count = 0;
    // In the list of the item `listedIn` (0: the root; kUnlisted: none).
    int listedIn = kUnlisted;
    int next = 0;
    int prev = 0;
    int position = 0;
    // The identity of the object when the item was made, and the next item
    // of the same object in id order.
    KelUIdent uid;
    int sameNext = 0;
    bool clean = false;
};

QyOstream& operator<<(QyOstream& out, const KelTreeItem& item);

// The tree owns its items, not the objects; its owner rebuilds it when
// objects are deleted. Items live in blocks that never move, so a
// reference to an item stays valid until the item is deleted.
class AbstractKelTree {
public:
    // An item with its id (0 for a free slot), as a map of items holds it.
    using ItemSlot = std::pair<int, KelTreeItem>;
    // The items in id order, as (id, item) pairs.
    class ItemRange {
    public:
        class iterator {
        public:
            using iterator_category = std::forward_iterator_tag;
            using value_type = ItemSlot;
            using difference_type = std::ptrdiff_t;
            using pointer = const ItemSlot*;
            using reference = const ItemSlot&;
            iterator(const AbstractKelTree* tree, int id) : tree(tree), id(id) { skip(); }
            const ItemSlot& operator*() const { return tree->slotPair(id); }
            const ItemSlot* operator->() const { return &tree->slotPair(id); }
            iterator& operator++() {
                ++id;
                skip();
                return *this;
            }
            bool operator==(const iterator& o) const { return id == o.id; }
            bool operator!=(const iterator& o) const { return id != o.id; }

        private:
            void skip() {
                while (id <= tree->top && tree->slotPair(id).first != id)
                    ++id;
            }
            const AbstractKelTree* tree;
            int id;
        };
        explicit ItemRange(const AbstractKelTree* tree) : tree(tree) {}
        iterator begin() const { return iterator(tree, 1); }
        iterator end() const { return iterator(tree, tree->top + 1); }
        std::size_t size() const { return tree->live; }
        bool empty() const { return tree->live == 0; }

    private:
        const AbstractKelTree* tree;
    };

    AbstractKelTree();
    AbstractKelTree(const AbstractKelTree&) = delete;
    AbstractKelTree& operator=(const AbstractKelTree&) = delete;
    virtual ~AbstractKelTree();

    int addItem(KelObject* object, bool attachToRoot);
    // Adds a top-level object that has no parent and a defined time, and the
    // filter accepts, with its descendants.
    void insertObject(KelObject* object, KelDatabase* provider, AbstractKelFilter* filter);
    // insertObject of each object in order; then the first object of each
    // loop of parents that no item reaches (a broken file) is added at the
    // top too, and the top-level items follow the order of the objects.
    void insertObjects(const std::vector<KelObject*>& objects, KelDatabase* provider,
                       AbstractKelFilter* filter);
    // The top-level items in the order of the objects, one item for each
    // time an object is named, each object's items in the order they had;
    // items left over keep their order after them. Nothing else changes:
    // ids, children, expanded flags.
    void orderTopItems(const std::vector<KelObject*>& objects);
    // The top-level items, when they name the rows in their order (rows
    // without an item passed over), each item of rows[k] moved to the place
    // newPlace[k]: a sort of the top range in one pass. False, and nothing
    // changed, when an item names no row in that order.
    bool placeTopItems(const std::vector<KelObject*>& rows,
                       const std::vector<std::size_t>& newPlace);
    // Top-level items moved each before the top-level item paired with it
    // (0: to the end), in display order, the positions of the items from
    // the first moved one on numbered again after their predecessors; the
    // items from there to the end go to following. Returns the count of
    // top-level items before the first one moved when the positions count
    // the items (as a build, an order or an insert leaves them), else -1;
    // -2, and nothing moved, when a pair names no top-level item.
    int moveTopItemsBefore(const std::vector<std::pair<int, int>>& moves,
                           std::vector<int>& following);
    // The items of the objects of a database, in no particular order.
    void itemsOfDatabase(std::uint32_t dbid, std::vector<int>& out) const;
    // Every item collapsed, as a build leaves them; false when none was open.
    bool collapseAll();
    // Whether an item (not the root) is expanded, without a walk.
    bool hasExpandedItems() const { return expandedItems != 0; }
    // Adds below the item the objects that the identity aggregates and the
    // relations of its event and person links, recursively; an object
    // already on the path from the top-level item is not added again, and
    // references whose database is not open are passed over.
    void insertChildren(const KelUIdent& uid, int parentId, KelDatabase* provider,
                        AbstractKelFilter* filter);
    bool deleteItem(int id);
    void clearItem(int id);
    void clear();
    // clear, keeping the blocks of items for the build that follows: a build
    // as large as the last one writes over them instead of fresh memory.
    void clearForBuild();

    // The items, ids and expanded flags of the other tree, over the same
    // objects: a view built from the same inputs as another one copies it.
    void copyFrom(const AbstractKelTree& other);

    // A shared empty item (id 0, no object) when the id is absent.
    KelTreeItem& getItem(int id);
    const KelTreeItem& getItem(int id) const;
    KelTreeItem& getRoot() { return root; }
    const KelTreeItem& getRoot() const { return root; }
    ItemRange getItems() const { return ItemRange(this); }

    void findItemIds(const KelUIdent& uid, std::list<int>& ids) const;
    int findItemId(const KelUIdent& uid) const;

    int firstVisible() const;
    int nextVisible(int id) const;
    // Every id from firstVisible on through nextVisible, in one walk.
    void visibleItems(std::vector<int>& out) const;
    int visibleAt(int n) const;
    // Items whose ancestors are all expanded; with a limit other than -1 the
    // count stops at the limit.
    int countVisible(int limit = -1) const;
    bool hasVisibleCount(int n) const { return countVisible(n) == n; }

    // The objects below the item, expanded or not, depth first, that one of
    // the filters accepts in child mode.
    void collectAccepted(int id, const std::list<AbstractKelFilter*>& filters,
                         std::list<KelObject*>& out) const;
    void collectMatching(int id, const std::list<AbstractKelFilter*>& filters,
                         std::list<KelObject*>& out) const {
        collectAccepted(id, filters, out);
    }

private:
    friend QyOstream& operator<<(QyOstream& out, const AbstractKelTree& tree);
    friend class KelTreeItem;
    friend class KelTreeChildren::iterator;

    static constexpr int kBlockBits = 12;
    static constexpr int kBlockSize = 1 << kBlockBits;

    ItemSlot& slotPair(int id) {
        return blocks[static_cast<std::size_t>(id) >> kBlockBits][id & (kBlockSize - 1)];
    }
    const ItemSlot& slotPair(int id) const {
        return blocks[static_cast<std::size_t>(id) >> kBlockBits][id & (kBlockSize - 1)];
    }
    KelTreeItem& slot(int id) { return slotPair(id).second; }
    const KelTreeItem& slot(int id) const { return slotPair(id).second; }
    // The stored item of the id (the root for 0), or null.
    KelTreeItem* find(int id);
    const KelTreeItem* find(int id) const;
    // The list holder an item names by listedIn.
    KelTreeItem* listHolder(const KelTreeItem& item);
    void link(KelTreeItem& parent, KelTreeItem& child);
    // orderTopItems; grouped puts all items of an object at its first name.
    void orderTop(const std::vector<KelObject*>& objects, bool grouped);
    void unlink(KelTreeItem& child);
    void insertChildren(const KelUIdent& uid, int parentId, KelDatabase* provider,
                        std::vector<KelUIdent>& path);
    // Every id from firstVisible on through nextVisible, step by step.
    void slowVisibleItems(std::vector<int>& out) const;
    // A new item as the last child of parent (none: unattached).
    KelTreeItem& addItemBelow(KelObject* object, KelTreeItem* parent);
    void eraseItem(int id);

    // The items of each object: the first and last item, chained through the
    // items in id order.
    struct Chain {
        int head = 0;
        int tail = 0;
    };
    // Identities of the ids a database hands out (1, 2, 3, ...) have their
    // chain in a table by id, one per database and kind: a build of a
    // million items then touches a few megabytes, not a table of identities
    // ten times that size. An id too large for its table (a crafted file)
    // goes to an open-addressed table by identity.
    struct DenseTable {
        std::uint32_t dbid = 0;
        std::int32_t kind = 0;
        std::vector<Chain> chains;
    };
    struct IndexEntry {
        KelUIdent uid;
        Chain chain;
        bool used = false;
    };
    Chain* chainOf(const KelUIdent& uid, bool create);
    const Chain* chainOf(const KelUIdent& uid) const;
    DenseTable* denseTable(const KelUIdent& uid, bool create);
    const DenseTable* denseTable(const KelUIdent& uid) const;
    // The table made to hold the id, when that keeps it within the bound.
    bool coverId(DenseTable& table, std::uint32_t id);
    IndexEntry* indexEntry(const KelUIdent& uid, bool create);
    const IndexEntry* indexEntry(const KelUIdent& uid) const;
    void indexItem(KelTreeItem& item);
    void unindexItem(const KelTreeItem& item);
    void growIndex();

    std::vector<std::unique_ptr<ItemSlot[]>> blocks;
    int top = 0;  // the largest id in use, 0 when none
    std::size_t live = 0;
    // The stored items whose flag is set; the root does not count.
    std::size_t expandedItems = 0;
    KelTreeItem root;
    KelTreeItem empty;
    std::vector<DenseTable> dense;
    std::size_t lastDense = 0;
    // The objects of the largest build: ids up to a few times as many are
    // held in the tables by id.
    std::size_t expected = 0;
    std::vector<IndexEntry> index;
    std::size_t indexUsed = 0;

    // Kept between the calls of insertChildren.
    struct BuildFrame {
        int item;
        bool onPath;
        std::size_t begin;
        std::size_t next;
        std::size_t end;
    };
    // The top-level items in the order the last sort linked them: which
    // item a walk of the top level reads a little later, so that it is
    // fetched early. A guess, never trusted for anything else.
    std::vector<int> topAhead;
    // The item a little after the position in that order, or null.
    const char* topItemAhead(int position) const;

    std::vector<BuildFrame> buildStack;
    std::vector<KelUIdent> buildChildren;
    std::vector<KelUIdent> buildPath;
};

QyOstream& operator<<(QyOstream& out, const AbstractKelTree& tree);

// The event tree of a view or of the application model.
class KelEventTree : public AbstractKelTree {
public:
    KelEventTree() = default;
    // Every object of the database's event index (the application model
    // passes the group), looked up through the group, without filter.
    explicit KelEventTree(KelDatabase* database);
};
