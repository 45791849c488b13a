// The event tree as it was made of lists and maps (a heap node per item,
// per child and per position): the reference that the tests hold the
// event tree's answers to.
#pragma once

#include <cstdint>
#include <list>
#include <map>
#include <set>
#include <utility>
#include <vector>

#include "kel/model/kident.h"

class AbstractKelFilter;
class ListTree;
class KelDatabase;
class KelObject;
class QyOstream;

// One node; the object it shows belongs to its database.
class ListTreeItem {
public:
    ListTreeItem() = default;
    ListTreeItem(int id, KelObject* data, ListTree* tree) : id(id), data(data), tree(tree) {}
    virtual ~ListTreeItem();

    int getId() const { return id; }
    int getPid() const { return pid; }
    void setPid(int value) { pid = value; }
    KelObject* getData() const { return data; }
    bool isExpanded() const { return exp; }
    void setExpanded(bool value) { exp = value; }
    void toggleExpanded() { exp = !exp; }
    const std::list<int>& getChilds() const { return childs; }
    int getChildCount() const { return static_cast<int>(childs.size()); }
    bool hasChildren() const { return !childs.empty(); }
    const std::map<int, int>& getPositions() const { return cpos; }
    const std::map<int, int>& getSequence() const { return seq; }
    ListTree* getTree() const { return tree; }
    bool isClean() const { return clean; }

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
    friend class ListTree;

    // addChild without setting the child's parent.
    void appendChild(int childId);

    bool exp = false;
    int id = 0;
    int pid = 0;
    KelObject* data = nullptr;
    std::list<int> childs;
    std::map<int, int> cpos;
    std::map<int, int> seq;
    ListTree* tree = nullptr;
    bool clean = false;
};

QyOstream& operator<<(QyOstream& out, const ListTreeItem& item);

// The tree owns its items, not the objects; its owner rebuilds it when
// objects are deleted.
class ListTree {
public:
    using ItemMap = std::map<int, ListTreeItem>;

    ListTree();
    ListTree(const ListTree&) = delete;
    ListTree& operator=(const ListTree&) = delete;
    virtual ~ListTree();

    int addItem(KelObject* object, bool attachToRoot);
    // Adds a top-level object that has no parent and a defined time, and the
    // filter accepts, with its descendants.
    void insertObject(KelObject* object, KelDatabase* provider, AbstractKelFilter* filter);
    // insertObject of each object in order; then the first object of each
    // loop of parents that no item reaches (a broken file) is added at the
    // top too, and the top-level items follow the order of the objects.
    void insertObjects(const std::vector<KelObject*>& objects, KelDatabase* provider,
                       AbstractKelFilter* filter);
    // Adds below the item the objects that the identity aggregates and the
    // relations of its event and person links, recursively; an object
    // already on the path from the top-level item is not added again, and
    // references whose database is not open are passed over.
    void insertChildren(const KelUIdent& uid, int parentId, KelDatabase* provider,
                        AbstractKelFilter* filter);
    bool deleteItem(int id);
    void clearItem(int id);
    void clear();

    // A shared empty item (id 0, no object) when the id is absent.
    ListTreeItem& getItem(int id);
    const ListTreeItem& getItem(int id) const;
    ListTreeItem& getRoot() { return root; }
    const ListTreeItem& getRoot() const { return root; }
    const ItemMap& getItems() const { return items; }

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
    friend QyOstream& operator<<(QyOstream& out, const ListTree& tree);

    void insertChildren(const KelUIdent& uid, int parentId, KelDatabase* provider,
                        std::set<KelUIdent>& path);
    // A new item as the last child of parent (none: unattached).
    ListTreeItem& addItemBelow(KelObject* object, ListTreeItem* parent);
    void eraseItem(int id);
    void slowVisibleItems(std::vector<int>& out) const;

    ItemMap items;
    ListTreeItem root;
    ListTreeItem empty;
    // The items by the identity of their object: sorted pairs made at the
    // first lookup (a removed item's id becomes 0), and the items added
    // after it.
    mutable std::vector<std::pair<KelUIdent, int>> index;
    mutable std::map<KelUIdent, std::vector<int>> laterItems;
    mutable bool indexed = false;
};

QyOstream& operator<<(QyOstream& out, const ListTree& tree);
