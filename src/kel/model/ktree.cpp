#include "kel/model/ktree.h"

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <map>
#include <set>
#include <sstream>
#include <unordered_map>
#include <unordered_set>
#include <functional>
#include <utility>
#include <vector>

#include "kel/model/dbgroup.h"
#include "kel/model/kapp.h"
#include "kel/model/kdb.h"
#include "kel/model/kfilter.h"
#include "kel/model/kobject.h"
#include "qycore/qyassert.h"
#include "qycore/qyexcept.h"
#include "qycore/qyio.h"

namespace {

std::string address(const void* pointer) {
    std::ostringstream text;
    text << std::hex << reinterpret_cast<std::uintptr_t>(pointer);
    return text.str();
}

std::size_t hashOf(const KelUIdent& uid) {
    std::uint64_t h =
        (static_cast<std::uint64_t>(uid.getDbid()) << 40) ^
        (static_cast<std::uint64_t>(static_cast<std::uint32_t>(uid.getKind())) << 32) ^ uid.getId();
    h ^= h >> 33;
    h *= 0xff51afd7ed558ccdULL;
    h ^= h >> 33;
    h *= 0xc4ceb9fe1a85ec53ULL;
    h ^= h >> 33;
    return static_cast<std::size_t>(h);
}

}  // namespace

KelTreeChildren::iterator& KelTreeChildren::iterator::operator++() {
    const KelTreeItem* item = tree ? tree->find(id) : nullptr;
    id = item ? item->next : 0;
    return *this;
}

KelTreeItem::~KelTreeItem() = default;

void KelTreeItem::setExpanded(bool value) {
    if (exp == value) return;
    exp = value;
    // Only the stored item counts: not the root, nor a copy taken out.
    if (holder && id > 0 && holder->find(id) == this) {
        if (value)
            ++holder->expandedItems;
        else
            --holder->expandedItems;
        KEL_ASSERT(holder->expandedItems <= holder->live);
    }
}

std::map<int, int> KelTreeItem::getPositions() const {
    std::map<int, int> out;
    if (!holder) return out;
    for (int child : getChilds())
        out[child] = holder->slot(child).position;
    return out;
}

std::map<int, int> KelTreeItem::getSequence() const {
    std::map<int, int> out;
    if (!holder) return out;
    for (int child : getChilds())
        out[holder->slot(child).position] = child;
    return out;
}

void KelTreeItem::addChild(int childId) {
    if (!holder) return;
    KelTreeItem* child = holder->find(childId);
    if (!child || child == this) return;
    holder->link(*this, *child);
    // The root has no tree and names no parent.
    if (tree) child->pid = id;
}

bool KelTreeItem::removeChild(int childId) {
    if (!holder) return false;
    KelTreeItem* child = holder->find(childId);
    if (!child || child->listedIn != id) return false;
    holder->unlink(*child);
    return true;
}

int KelTreeItem::nextChildAfter(int childId) const {
    if (!holder) return 0;
    const KelTreeItem* child = static_cast<const AbstractKelTree*>(holder)->find(childId);
    if (!child || child->listedIn != id) return 0;
    return child->next;
}

int KelTreeItem::nextSibling() const {
    if (!tree) return 0;
    const AbstractKelTree* t = tree;
    const KelTreeItem* current = this;
    // Climbs while the item is the last child of its parent item.
    for (;;) {
        const KelTreeItem& parent = current->pid != 0 ? t->getItem(current->pid) : t->getRoot();
        int next = parent.nextChildAfter(current->id);
        if (next != 0 || current->pid == 0) return next;
        if (parent.id == 0) return 0;
        current = &parent;
    }
}

int KelTreeItem::getDepth() const {
    if (!tree) return -1;
    const AbstractKelTree* t = tree;
    int depth = 0;
    const KelTreeItem* current = this;
    while (current->pid != 0) {
        const KelTreeItem& parent = t->getItem(current->pid);
        if (parent.id == 0) break;
        ++depth;
        current = &parent;
        // A loop of parents (set by hand) has no top.
        if (static_cast<std::size_t>(depth) > t->live) break;
    }
    return depth;
}

int KelTreeItem::countVisibleDescendants(bool includeLast) const {
    if (!exp) return 0;
    int count = this->count;
    if (!tree || !holder) return count;
    const AbstractKelTree* t = holder;
    // An explicit stack: a crafted file can nest thousands of levels deep.
    std::vector<const KelTreeItem*> stack;
    for (int child = first; child != 0;) {
        const KelTreeItem& item = t->slot(child);
        if (!includeLast && item.next == 0) break;
        stack.push_back(&item);
        child = item.next;
    }
    while (!stack.empty()) {
        const KelTreeItem* item = stack.back();
        stack.pop_back();
        if (!item->exp) continue;
        count += item->count;
        for (int child = item->first; child != 0; child = t->slot(child).next)
            stack.push_back(&t->slot(child));
    }
    return count;
}

QyOstream& operator<<(QyOstream& out, const KelTreeItem& item) {
    if (!out.isEnabled()) return out;
    out << "[id=" << item.getId() << ", pid=" << item.getPid() << ", exp=" << item.isExpanded()
        << ", clean=" << item.isClean() << ", data=0x" << address(item.getData());
    if (item.getData()) out << " [" << item.getUid() << "]";
    out << ", tree=0x" << address(item.getTree()) << ", childs=" << item.getChildCount() << " {";
    for (int child : item.getChilds())
        out << child << ",";
    out << "}, cpos={";
    for (const auto& [child, position] : item.getPositions())
        out << "(" << child << "," << position << "),";
    out << "}, seq={";
    for (const auto& [position, child] : item.getSequence())
        out << "(" << position << "," << child << "),";
    out << "}]";
    return out;
}

AbstractKelTree::AbstractKelTree() {
    root.exp = true;
    root.holder = this;
}

AbstractKelTree::~AbstractKelTree() = default;

KelTreeItem* AbstractKelTree::find(int id) {
    if (id <= 0 || id > top) return nullptr;
    KelTreeItem& item = slot(id);
    return item.id == id ? &item : nullptr;
}

const KelTreeItem* AbstractKelTree::find(int id) const {
    if (id <= 0 || id > top) return nullptr;
    const KelTreeItem& item = slot(id);
    return item.id == id ? &item : nullptr;
}

KelTreeItem* AbstractKelTree::listHolder(const KelTreeItem& item) {
    if (item.listedIn == KelTreeItem::kUnlisted) return nullptr;
    return item.listedIn == 0 ? &root : find(item.listedIn);
}

void AbstractKelTree::link(KelTreeItem& parent, KelTreeItem& child) {
    if (child.listedIn != KelTreeItem::kUnlisted) unlink(child);
    // Only stored items are linked, below the root or a stored item.
    KEL_ASSERT(child.id > 0 && find(child.id) == &child);
    KEL_ASSERT(&parent == &root || find(parent.id) == &parent);
    child.position = parent.last ? slot(parent.last).position + 1 : 0;
    child.prev = parent.last;
    child.next = 0;
    if (parent.last)
        slot(parent.last).next = child.id;
    else
        parent.first = child.id;
    parent.last = child.id;
    ++parent.count;
    child.listedIn = parent.id;
}

void AbstractKelTree::unlink(KelTreeItem& child) {
    KelTreeItem* parent = listHolder(child);
    // A listed item's list holder is stored, and the item stands in its list.
    KEL_ASSERT(parent || child.listedIn == KelTreeItem::kUnlisted);
    KEL_ASSERT(!parent ||
               (parent->count > 0 &&
                (child.prev ? slot(child.prev).next == child.id : parent->first == child.id) &&
                (child.next ? slot(child.next).prev == child.id : parent->last == child.id)));
    if (parent) {
        if (child.prev)
            slot(child.prev).next = child.next;
        else
            parent->first = child.next;
        if (child.next)
            slot(child.next).prev = child.prev;
        else
            parent->last = child.prev;
        --parent->count;
    }
    child.listedIn = KelTreeItem::kUnlisted;
    child.prev = child.next = 0;
}

int AbstractKelTree::addItem(KelObject* object, bool attachToRoot) {
    return addItemBelow(object, attachToRoot ? &root : nullptr).getId();
}

KelTreeItem& AbstractKelTree::addItemBelow(KelObject* object, KelTreeItem* parent) {
    const int id = top + 1;
    const std::size_t block = static_cast<std::size_t>(id) >> kBlockBits;
    while (blocks.size() <= block)
        blocks.push_back(std::make_unique<ItemSlot[]>(kBlockSize));
    slotPair(id).first = id;
    KelTreeItem& item = slot(id);
    item = KelTreeItem(id, object, this);
    if (object) item.uid = object->getOid();
    top = id;
    ++live;
    if (parent) {
        link(*parent, item);
        item.pid = parent->id;
    }
    if (object) indexItem(item);
    return item;
}

void AbstractKelTree::insertObject(KelObject* object, KelDatabase* provider,
                                   AbstractKelFilter* filter) {
    if (!object || object->hasParent() || !object->getWhen().isDefined()) return;
    if (filter && !filter->accept(object, false)) return;
    int id = addItem(object, true);
    insertChildren(object->getOid(), id, provider, filter);
}

namespace {

// The number of the loop of parents that the object stands on, 0 when its
// chain of parents ends. Every object walked is recorded, so a whole build
// walks each parent once. A loop found is reached when one of its objects
// already has an item.
int parentLoop(const KelObject* start, std::map<const KelObject*, int>& known,
               std::vector<bool>& reached, const std::unordered_set<const KelObject*>& placed) {
    std::vector<const KelObject*> walk;
    std::map<const KelObject*, std::size_t> at;
    std::size_t loopStart = 0;
    bool loop = false;
    for (const KelObject* current = start; current;) {
        if (known.count(current)) break;
        auto seen = at.find(current);
        if (seen != at.end()) {
            loop = true;
            loopStart = seen->second;
            break;
        }
        at[current] = walk.size();
        walk.push_back(current);
        current = current->hasParent() ? current->getParent() : nullptr;
    }
    int number = 0;
    if (loop) {
        number = static_cast<int>(reached.size());
        reached.push_back(false);
        for (std::size_t i = loopStart; i < walk.size(); ++i)
            if (placed.count(walk[i])) reached.back() = true;
    }
    for (std::size_t i = 0; i < walk.size(); ++i)
        known[walk[i]] = loop && i >= loopStart ? number : 0;
    return known[start];
}

}  // namespace

void AbstractKelTree::insertObjects(const std::vector<KelObject*>& objects, KelDatabase* provider,
                                    AbstractKelFilter* filter) {
    expected = std::max(expected, objects.size());
    bool parents = false;
    // The objects lie far apart in memory: each one is fetched some objects
    // before its turn.
    constexpr std::size_t kAhead = 8;
    for (std::size_t i = 0; i < objects.size(); ++i) {
        if (i + kAhead < objects.size() && objects[i + kAhead]) {
            const KelObject* next = objects[i + kAhead];
            __builtin_prefetch(next);
            __builtin_prefetch(&next->getWhen());
        }
        KelObject* object = objects[i];
        insertObject(object, provider, filter);
        if (object && object->hasParent()) parents = true;
    }
    if (!parents) return;
    // Objects whose parents aggregate each other in a loop (from a broken
    // file) have no top-level ancestor and would not be shown at all: the
    // first object of each loop that no item reaches stands at the top, in
    // the place of its order.
    std::unordered_set<const KelObject*> placed;
    placed.reserve(live);
    for (const auto& [id, item] : getItems())
        placed.insert(item.data);
    std::vector<KelObject*> rest;
    for (KelObject* object : objects)
        if (object && object->hasParent() && !placed.count(object)) rest.push_back(object);
    if (rest.empty()) return;
    std::map<const KelObject*, int> known;
    std::vector<bool> reached{true};  // loop numbers start at 1
    bool added = false;
    for (KelObject* object : rest) {
        if (placed.count(object)) continue;
        int loop = parentLoop(object, known, reached, placed);
        if (loop == 0 || reached[loop] || !object->getWhen().isDefined()) continue;
        if (filter && !filter->accept(object, false)) continue;
        reached[loop] = true;
        int id = addItem(object, true);
        insertChildren(object->getOid(), id, provider, filter);
        added = true;
    }
    if (added) orderTop(objects, true);
}

void AbstractKelTree::orderTopItems(const std::vector<KelObject*>& objects) {
    orderTop(objects, false);
}

const char* AbstractKelTree::topItemAhead(int position) const {
    constexpr int kAhead = 64;
    if (position < 0 || static_cast<std::size_t>(position) + kAhead >= topAhead.size())
        return nullptr;
    const int id = topAhead[static_cast<std::size_t>(position) + kAhead];
    if (id <= 0 || id > top) return nullptr;
    return reinterpret_cast<const char*>(&slotPair(id));
}

// After a sort the top-level items lie all over the blocks. Fetched where
// the walk is, not in a function of its own, which the compiler would take
// for one without effect and drop.
#define KEL_FETCH_TOP_AHEAD(position)                          \
    do {                                                       \
        if (const char* ahead_ = topItemAhead(position)) {     \
            __builtin_prefetch(ahead_);                        \
            __builtin_prefetch(ahead_ + sizeof(ItemSlot) - 1); \
        }                                                      \
    } while (false)

bool AbstractKelTree::placeTopItems(const std::vector<KelObject*>& rows,
                                    const std::vector<std::size_t>& newPlace) {
    if (newPlace.size() != rows.size()) return false;
    std::vector<int> placed(rows.size(), 0);
    std::size_t k = 0;
    for (int id = root.first; id != 0; id = slot(id).next) {
        KEL_FETCH_TOP_AHEAD(slot(id).position);
        const KelObject* data = slot(id).data;
        while (k < rows.size() && rows[k] != data)
            ++k;
        if (k == rows.size() || newPlace[k] >= placed.size() || placed[newPlace[k]] != 0)
            return false;
        placed[newPlace[k]] = id;
        ++k;
    }
    // Linked again in the new order with positions 0, 1, 2, ...
    placed.erase(std::remove(placed.begin(), placed.end(), 0), placed.end());
    topAhead = std::move(placed);
    root.first = root.last = 0;
    root.count = 0;
    for (std::size_t i = 0; i < topAhead.size(); ++i) {
        KEL_FETCH_TOP_AHEAD(static_cast<int>(i));
        KelTreeItem& item = slot(topAhead[i]);
        item.listedIn = KelTreeItem::kUnlisted;
        item.prev = item.next = 0;
        link(root, item);
    }
    KEL_ASSERT(root.count == static_cast<int>(topAhead.size()));
    return true;
}

int AbstractKelTree::moveTopItemsBefore(const std::vector<std::pair<int, int>>& moves,
                                        std::vector<int>& following) {
    following.clear();
    if (moves.empty()) return -1;
    for (const auto& [id, before] : moves) {
        const KelTreeItem* item = find(id);
        const KelTreeItem* next = before != 0 ? find(before) : nullptr;
        if (!item || item->listedIn != 0 || (before != 0 && (!next || next->listedIn != 0)) ||
            id == before)
            return -2;
    }
    // The positions count the items when they run 0 .. count - 1.
    const bool counted = root.count == 0 || (slot(root.first).position == 0 &&
                                             slot(root.last).position == root.count - 1);
    int first = 0;
    int firstRank = -1;
    for (const auto& [id, before] : moves) {
        KelTreeItem* item = find(id);
        KelTreeItem* next = before != 0 ? find(before) : nullptr;
        unlink(*item);
        if (!next) {
            link(root, *item);
        } else {
            // Linked in front of next, at its position for now.
            item->listedIn = 0;
            item->position = next->position;
            item->next = next->id;
            item->prev = next->prev;
            if (next->prev)
                slot(next->prev).next = item->id;
            else
                root.first = item->id;
            next->prev = item->id;
            ++root.count;
        }
        if (first == 0 || item->position < slot(first).position) {
            first = item->id;
            firstRank = counted ? item->position : -1;
        }
    }
    if (first == 0) return -1;
    // From the first moved item on, each one after its predecessor.
    int position = slot(first).prev ? slot(slot(first).prev).position + 1 : 0;
    for (int id = first; id != 0; id = slot(id).next) {
        slot(id).position = position++;
        following.push_back(id);
    }
    // The guess of the walks' order follows from the first change on.
    if (counted && firstRank >= 0 && topAhead.size() >= static_cast<std::size_t>(firstRank)) {
        topAhead.resize(static_cast<std::size_t>(firstRank));
        topAhead.insert(topAhead.end(), following.begin(), following.end());
    } else {
        topAhead.clear();
    }
    return firstRank;
}

void AbstractKelTree::itemsOfDatabase(std::uint32_t dbid, std::vector<int>& out) const {
    out.clear();
    for (const DenseTable& table : dense) {
        if (table.dbid != dbid) continue;
        for (const Chain& chain : table.chains)
            for (int at = chain.head; at != 0; at = slot(at).sameNext)
                out.push_back(at);
    }
    for (const IndexEntry& entry : index)
        if (entry.used && entry.uid.getDbid() == dbid)
            for (int at = entry.chain.head; at != 0; at = slot(at).sameNext)
                out.push_back(at);
}

bool AbstractKelTree::collapseAll() {
    if (expandedItems == 0) return false;
    expandedItems = 0;
    bool changed = false;
    for (int id = 1; id <= top; ++id) {
        ItemSlot& at = slotPair(id);
        if (at.first == id && at.second.exp) {
            at.second.exp = false;
            changed = true;
        }
    }
    return changed;
}

void AbstractKelTree::orderTop(const std::vector<KelObject*>& objects, bool grouped) {
    std::vector<int> present;
    present.reserve(static_cast<std::size_t>(root.count));
    for (int id = root.first; id != 0; id = slot(id).next)
        present.push_back(id);
    // The present top-level items by object, each object's in their order.
    using Entry = std::pair<const KelObject*, std::size_t>;
    std::vector<Entry> byObject;
    byObject.reserve(present.size());
    for (std::size_t i = 0; i < present.size(); ++i)
        byObject.emplace_back(slot(present[i]).data, i);
    const auto before = [](const Entry& a, const Entry& b) {
        if (a.first != b.first) return std::less<const KelObject*>()(a.first, b.first);
        return a.second < b.second;
    };
    std::sort(byObject.begin(), byObject.end(), before);
    std::vector<char> taken(present.size(), 0);
    std::vector<int> order;
    order.reserve(present.size());
    for (const KelObject* object : objects) {
        auto it = std::lower_bound(byObject.begin(), byObject.end(), Entry(object, 0), before);
        // One item for each time the object is named, or all at the first.
        for (; it != byObject.end() && it->first == object; ++it) {
            if (taken[it->second]) continue;
            order.push_back(present[it->second]);
            taken[it->second] = 1;
            if (!grouped) break;
        }
    }
    for (std::size_t i = 0; i < present.size(); ++i)
        if (!taken[i]) order.push_back(present[i]);
    // Linked again in the new order with positions 0, 1, 2, ...
    root.first = root.last = 0;
    root.count = 0;
    for (int id : present) {
        KelTreeItem& item = slot(id);
        item.listedIn = KelTreeItem::kUnlisted;
        item.prev = item.next = 0;
    }
    // Every top-level item once, in a new order.
    KEL_ASSERT(order.size() == present.size());
    for (int id : order)
        link(root, slot(id));
    topAhead = std::move(order);
}

void AbstractKelTree::insertChildren(const KelUIdent& uid, int parentId, KelDatabase* provider,
                                     AbstractKelFilter*) {
    if (!provider || !uid.isSet()) return;
    // Most objects refer to nothing: no path to build for them.
    try {
        if (provider->getReferences(uid).empty()) return;
    } catch (...) {
        qyRethrowThreadExit();
        return;
    }
    std::vector<KelUIdent>& path = buildPath;
    path.clear();
    const KelTreeItem& parent = getItem(parentId);
    if (parent.data) path.push_back(parent.data->getOid());
    path.push_back(uid);
    insertChildren(uid, parentId, provider, path);
}

void AbstractKelTree::insertChildren(const KelUIdent& uid, int parentId, KelDatabase* provider,
                                     std::vector<KelUIdent>& path) {
    if (!provider) return;
    // Depth first with an explicit stack: a crafted file can nest thousands
    // of levels deep. Each frame holds its part of one list of the children
    // that the references name, and whether it put its object on the path.
    // The lists are kept from one call to the next: a build allocates them
    // once.
    std::vector<BuildFrame>& stack = buildStack;
    std::vector<KelUIdent>& children = buildChildren;
    stack.clear();
    children.clear();
    // Deep paths are searched in a set, short ones in the vector.
    std::set<KelUIdent> deepPath;
    const auto onPath = [&](const KelUIdent& id) {
        if (path.size() > 32) {
            if (deepPath.empty()) deepPath.insert(path.begin(), path.end());
            return deepPath.count(id) != 0;
        }
        return std::find(path.begin(), path.end(), id) != path.end();
    };
    const auto enter = [&](const KelUIdent& id, int item, bool putOnPath) {
        const std::size_t begin = children.size();
        if (id.isSet()) {
            try {
                for (const KelReference& ref : provider->getReferences(id)) {
                    KelUIdent childId;
                    if (ref.getCKind() == KelReference::AGG) {
                        ref.toUIdent(childId, false);
                    } else if (ref.getCKind() == KelReference::LINK &&
                               (ref.getKind() == KelReference::EVENT ||
                                ref.getKind() == KelReference::PERSON)) {
                        if (ref.hasNoRelation()) continue;
                        // The relation object lives with the referring object.
                        childId = KelUIdent(id.getDbid(),
                                            KelLIdent(ref.getRelId(), KelObjectKind::RELATION));
                    } else {
                        continue;
                    }
                    // A reference into a database that is not open has
                    // nothing to show; asking the provider for it would
                    // throw in the middle of a remap.
                    if (childId.getDbid() == 0) continue;
                    children.push_back(childId);
                }
            } catch (...) {
                qyRethrowThreadExit();
            }
        }
        stack.push_back(BuildFrame{item, putOnPath, begin, begin, children.size()});
    };
    enter(uid, parentId, false);
    while (!stack.empty()) {
        BuildFrame& frame = stack.back();
        if (frame.next == frame.end) {
            children.resize(frame.begin);
            if (frame.onPath) {
                if (!deepPath.empty()) deepPath.erase(path.back());
                path.pop_back();
            }
            stack.pop_back();
            continue;
        }
        const KelUIdent childId = children[frame.next++];
        const int parentItem = frame.item;
        const KelUIdent base(childId.getDbid(), KelLIdent(childId.getId(), childId.getBaseKind()));
        if (onPath(base)) continue;
        KelObject* child = nullptr;
        try {
            child = provider->getObject(childId);
        } catch (...) {
            qyRethrowThreadExit();
            child = nullptr;
        }
        if (!child || !child->getWhen().isDefined()) continue;
        // Below an id that is no item the new item stays unattached.
        const int id = addItemBelow(child, find(parentItem)).getId();
        path.push_back(base);
        if (!deepPath.empty()) deepPath.insert(base);
        enter(child->getOid(), id, true);
    }
}

bool AbstractKelTree::deleteItem(int id) {
    *QYIO::out() << "id=" << id << endl;
    KelTreeItem* item = find(id);
    if (!item) return false;
    unlink(*item);
    clearItem(id);
    eraseItem(id);
    return true;
}

void AbstractKelTree::eraseItem(int id) {
    KelTreeItem* item = find(id);
    if (!item) return;
    unlink(*item);
    // Children left behind (set by hand) are no longer in a list.
    for (int child = item->first; child != 0;) {
        KelTreeItem& c = slot(child);
        child = c.next;
        c.listedIn = KelTreeItem::kUnlisted;
        c.prev = c.next = 0;
    }
    if (item->data) unindexItem(*item);
    KEL_ASSERT(!item->exp || expandedItems > 0);
    if (item->exp) --expandedItems;
    *item = KelTreeItem();
    slotPair(id).first = 0;
    KEL_ASSERT(live > 0);
    --live;
    while (top > 0 && slotPair(top).first != top)
        --top;
    // top is the largest id in use, and live the count of the stored items.
    KEL_ASSERT(live <= static_cast<std::size_t>(top));
}

void AbstractKelTree::clearItem(int id) {
    KelTreeItem* item = find(id);
    if (!item) return;
    *QYIO::out() << "id=" << id << ", " << *item << endl;
    // The whole subtree in display order, with an explicit stack: a crafted
    // file can nest thousands of levels deep.
    std::vector<int> stack;
    for (int child = item->last; child != 0; child = slot(child).prev)
        stack.push_back(child);
    std::vector<int> doomed;
    while (!stack.empty()) {
        int child = stack.back();
        stack.pop_back();
        *QYIO::out() << "id=" << child << endl;
        const KelTreeItem* found = find(child);
        if (!found) continue;
        *QYIO::out() << "id=" << child << ", " << *found << endl;
        doomed.push_back(child);
        for (int grandChild = found->last; grandChild != 0; grandChild = slot(grandChild).prev)
            stack.push_back(grandChild);
    }
    for (int child : doomed)
        if (KelTreeItem* c = find(child)) unlink(*c);
    for (int child : doomed)
        eraseItem(child);
}

void AbstractKelTree::clear() {
    blocks.clear();
    dense.clear();
    clearForBuild();
}

void AbstractKelTree::clearForBuild() {
    // The slots past the largest id are never read: a new item is written
    // whole over its slot.
    top = 0;
    live = 0;
    expandedItems = 0;
    // The tables by id keep their size, emptied.
    for (DenseTable& table : dense)
        std::fill(table.chains.begin(), table.chains.end(), Chain());
    lastDense = 0;
    expected = 0;
    topAhead.clear();
    index.clear();
    indexUsed = 0;
    root = KelTreeItem();
    root.exp = true;
    root.holder = this;
}

void AbstractKelTree::copyFrom(const AbstractKelTree& other) {
    if (&other == this) return;
    clearForBuild();
    const std::size_t needed =
        other.top == 0 ? 0 : (static_cast<std::size_t>(other.top) >> kBlockBits) + 1;
    while (blocks.size() < needed)
        blocks.push_back(std::make_unique<ItemSlot[]>(kBlockSize));
    // Slots past the largest id are never read.
    for (int id = 1; id <= other.top; ++id) {
        ItemSlot& at = slotPair(id);
        at = other.slotPair(id);
        if (at.second.tree == &other) at.second.tree = this;
        if (at.second.holder == &other) at.second.holder = this;
    }
    top = other.top;
    live = other.live;
    expandedItems = other.expandedItems;
    root = other.root;
    root.holder = this;
    if (root.tree == &other) root.tree = this;
    dense = other.dense;
    lastDense = other.lastDense;
    expected = other.expected;
    index = other.index;
    indexUsed = other.indexUsed;
    topAhead = other.topAhead;
    KEL_ASSERT(live <= static_cast<std::size_t>(top) && expandedItems <= live);
}

KelTreeItem& AbstractKelTree::getItem(int id) {
    if (KelTreeItem* item = find(id)) return *item;
    // Emptied at every miss, so no caller sees what another one changed.
    empty = KelTreeItem();
    return empty;
}

const KelTreeItem& AbstractKelTree::getItem(int id) const {
    static const KelTreeItem none;
    const KelTreeItem* item = find(id);
    return item ? *item : none;
}

AbstractKelTree::DenseTable* AbstractKelTree::denseTable(const KelUIdent& uid, bool create) {
    if (lastDense < dense.size() && dense[lastDense].dbid == uid.getDbid() &&
        dense[lastDense].kind == uid.getKind())
        return &dense[lastDense];
    for (std::size_t i = 0; i < dense.size(); ++i) {
        if (dense[i].dbid == uid.getDbid() && dense[i].kind == uid.getKind()) {
            lastDense = i;
            return &dense[i];
        }
    }
    if (!create) return nullptr;
    lastDense = dense.size();
    dense.push_back(DenseTable{uid.getDbid(), uid.getKind(), {}});
    return &dense.back();
}

const AbstractKelTree::DenseTable* AbstractKelTree::denseTable(const KelUIdent& uid) const {
    for (const DenseTable& table : dense)
        if (table.dbid == uid.getDbid() && table.kind == uid.getKind()) return &table;
    return nullptr;
}

bool AbstractKelTree::coverId(DenseTable& table, std::uint32_t id) {
    // A few times the items and the objects of the build: the tables stay
    // in proportion to the tree whatever ids a file holds.
    if (id >= 4 * (live + expected) + 4096) return false;
    // Doubled at least: the copies of a whole build add up to twice the
    // final table, whatever the order of the ids.
    const std::size_t before = table.chains.size();
    const std::size_t size = std::max({before * 2, std::size_t{id} + 1, std::size_t{1024}});
    table.chains.resize(size);
    // The identities that the table covers now leave the table by identity.
    if (indexUsed == 0) return true;
    for (IndexEntry& entry : index) {
        if (!entry.used || entry.chain.head == 0 || entry.uid.getDbid() != table.dbid ||
            entry.uid.getKind() != table.kind || entry.uid.getId() < before ||
            entry.uid.getId() >= size)
            continue;
        table.chains[entry.uid.getId()] = entry.chain;
        entry.chain = Chain();
    }
    return true;
}

AbstractKelTree::Chain* AbstractKelTree::chainOf(const KelUIdent& uid, bool create) {
    if (DenseTable* table = denseTable(uid, create)) {
        const std::uint32_t id = uid.getId();
        if (id < table->chains.size() || (create && coverId(*table, id))) return &table->chains[id];
    }
    IndexEntry* entry = indexEntry(uid, create);
    return entry ? &entry->chain : nullptr;
}

const AbstractKelTree::Chain* AbstractKelTree::chainOf(const KelUIdent& uid) const {
    if (const DenseTable* table = denseTable(uid)) {
        if (uid.getId() < table->chains.size()) return &table->chains[uid.getId()];
    }
    const IndexEntry* entry = indexEntry(uid);
    return entry ? &entry->chain : nullptr;
}

AbstractKelTree::IndexEntry* AbstractKelTree::indexEntry(const KelUIdent& uid, bool create) {
    if (create && (indexUsed + 1) * 2 > index.size()) growIndex();
    if (index.empty()) return nullptr;
    const std::size_t mask = index.size() - 1;
    for (std::size_t at = hashOf(uid) & mask;; at = (at + 1) & mask) {
        IndexEntry& entry = index[at];
        if (!entry.used) {
            if (!create) return nullptr;
            entry.used = true;
            entry.uid = uid;
            ++indexUsed;
            return &entry;
        }
        if (entry.uid == uid) return &entry;
    }
}

const AbstractKelTree::IndexEntry* AbstractKelTree::indexEntry(const KelUIdent& uid) const {
    if (index.empty()) return nullptr;
    const std::size_t mask = index.size() - 1;
    for (std::size_t at = hashOf(uid) & mask;; at = (at + 1) & mask) {
        const IndexEntry& entry = index[at];
        if (!entry.used) return nullptr;
        if (entry.uid == uid) return &entry;
    }
}

void AbstractKelTree::growIndex() {
    std::vector<IndexEntry> old;
    old.swap(index);
    std::size_t capacity = 16;
    while (capacity < (indexUsed + 1) * 4)
        capacity <<= 1;
    index.assign(capacity, IndexEntry());
    indexUsed = 0;
    // Identities whose items are all gone are dropped.
    for (const IndexEntry& entry : old) {
        if (!entry.used || entry.chain.head == 0) continue;
        indexEntry(entry.uid, true)->chain = entry.chain;
    }
}

void AbstractKelTree::indexItem(KelTreeItem& item) {
    Chain* chain = chainOf(item.uid, true);
    // A new item has the largest id: the chain stays in id order.
    KEL_ASSERT(item.id == top && (chain->head == 0) == (chain->tail == 0) && chain->tail < item.id);
    item.sameNext = 0;
    if (chain->head == 0)
        chain->head = item.id;
    else
        slot(chain->tail).sameNext = item.id;
    chain->tail = item.id;
}

void AbstractKelTree::unindexItem(const KelTreeItem& item) {
    Chain* chain = chainOf(item.uid, false);
    KEL_ASSERT(chain);
    if (!chain) return;
    int before = 0;
    for (int at = chain->head; at != 0; before = at, at = slot(at).sameNext) {
        if (at != item.id) continue;
        const int after = slot(at).sameNext;
        if (before)
            slot(before).sameNext = after;
        else
            chain->head = after;
        if (chain->tail == at) chain->tail = before;
        return;
    }
    // Every item of an object is in the chain of its identity.
    KEL_ASSERT(false && "an item of an object is missing from its chain");
}

void AbstractKelTree::findItemIds(const KelUIdent& uid, std::list<int>& ids) const {
    ids.clear();
    if (uid.getId() == 0 && uid.getDbid() != 0) {
        ids.push_back(0);
        return;
    }
    const Chain* chain = chainOf(uid);
    if (!chain) return;
    for (int at = chain->head; at != 0; at = slot(at).sameNext) {
        // A chain holds stored items of its identity, in id order, up to its tail.
        KEL_ASSERT(find(at) && slot(at).uid == uid &&
                   (slot(at).sameNext == 0 ? at == chain->tail : slot(at).sameNext > at));
        ids.push_back(at);
    }
}

int AbstractKelTree::findItemId(const KelUIdent& uid) const {
    if (uid.getId() == 0 && uid.getDbid() != 0) return 0;
    const Chain* chain = chainOf(uid);
    return chain ? chain->head : 0;
}

int AbstractKelTree::firstVisible() const {
    return root.first;
}

int AbstractKelTree::nextVisible(int id) const {
    if (id == 0) return 0;
    const KelTreeItem* item = find(id);
    if (!item) return 0;
    if (item->exp && item->first) return item->first;
    return item->nextSibling();
}

int AbstractKelTree::visibleAt(int n) const {
    if (n < 0) return 0;
    int id = firstVisible();
    for (int step = 0; step < n && id != 0; ++step)
        id = nextVisible(id);
    return id;
}

void AbstractKelTree::visibleItems(std::vector<int>& out) const {
    out.clear();
    // Depth first through the links, without a lookup per step. It takes
    // the same path as nextVisible where each child names the item whose
    // list holds it as its parent; elsewhere the step by step walk decides.
    std::vector<int> resume;
    for (int id = root.first;;) {
        if (id == 0) {
            if (resume.empty()) return;
            id = resume.back();
            resume.pop_back();
            continue;
        }
        const KelTreeItem& item = slot(id);
        if (item.listedIn == 0) KEL_FETCH_TOP_AHEAD(item.position);
        if (item.pid != item.listedIn) return slowVisibleItems(out);
        out.push_back(id);
        if (out.size() > live) return;  // a loop made by hand
        if (item.exp && item.first) {
            resume.push_back(item.next);
            id = item.first;
        } else {
            id = item.next;
        }
    }
}

void AbstractKelTree::slowVisibleItems(std::vector<int>& out) const {
    out.clear();
    for (int id = firstVisible(); id != 0 && out.size() <= live; id = nextVisible(id))
        out.push_back(id);
}

int AbstractKelTree::countVisible(int limit) const {
    int count = 0;
    std::vector<const KelTreeItem*> stack{&root};
    while (!stack.empty()) {
        const KelTreeItem* item = stack.back();
        stack.pop_back();
        if (!item->exp) continue;
        for (int child = item->first; child != 0; child = slot(child).next) {
            ++count;
            if (limit != -1 && count >= limit) return limit;
            stack.push_back(&slot(child));
        }
    }
    return count;
}

void AbstractKelTree::collectAccepted(int id, const std::list<AbstractKelFilter*>& filters,
                                      std::list<KelObject*>& out) const {
    const KelTreeItem& item = id == 0 ? root : getItem(id);
    if (item.holder != this) return;
    // Depth first in childs order, with an explicit stack.
    std::vector<int> stack;
    for (int child = item.last; child != 0; child = slot(child).prev)
        stack.push_back(child);
    while (!stack.empty()) {
        const KelTreeItem& childItem = slot(stack.back());
        stack.pop_back();
        for (AbstractKelFilter* filter : filters) {
            if (filter && childItem.data && filter->accept(childItem.data, true)) {
                out.push_back(childItem.data);
                break;
            }
        }
        for (int child = childItem.last; child != 0; child = slot(child).prev)
            stack.push_back(child);
    }
}

QyOstream& operator<<(QyOstream& out, const AbstractKelTree& tree) {
    if (!out.isEnabled()) return out;
    const std::string rule(36, '-');
    out << rule << endl << "ths=0x" << address(&tree) << ", root: " << tree.root << endl;
    for (const auto& [id, item] : tree.getItems())
        out << "item[" << id << "]=" << item << endl;
    out << rule << endl;
    return out;
}

KelEventTree::KelEventTree(KelDatabase* database) {
    QyTraceScope trace("KelEventTree::KelEventTree", __FILE__, __LINE__, QyLevel::APP0);
    if (!database) return;
    KelDatabaseGroup& group = KelApplication::instance()->getDatabases();
    std::vector<KelObject*> objects;
    for (const auto& [number, object] : database->getEventIndex())
        if (object) objects.push_back(group.getObject(object->getOid()));
    insertObjects(objects, database, nullptr);
}

#undef KEL_FETCH_TOP_AHEAD
