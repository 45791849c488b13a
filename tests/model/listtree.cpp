#include "listtree.h"

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <map>
#include <set>
#include <sstream>
#include <tuple>
#include <unordered_set>
#include <utility>
#include <vector>

#include "kel/model/dbgroup.h"
#include "kel/model/kapp.h"
#include "kel/model/kdb.h"
#include "kel/model/kfilter.h"
#include "kel/model/kobject.h"
#include "qycore/qyexcept.h"
#include "qycore/qyio.h"

namespace {

std::string address(const void* pointer) {
    std::ostringstream text;
    text << std::hex << reinterpret_cast<std::uintptr_t>(pointer);
    return text.str();
}

}  // namespace

ListTreeItem::~ListTreeItem() = default;

void ListTreeItem::addChild(int childId) {
    appendChild(childId);
    if (tree) tree->getItem(childId).setPid(id);
}

void ListTreeItem::appendChild(int childId) {
    childs.push_back(childId);
    const int position = seq.empty() ? 0 : seq.rbegin()->first + 1;
    // New children have the highest ids and positions: the hints make a
    // build linear.
    cpos.emplace_hint(cpos.end(), childId, 0)->second = position;
    seq.emplace_hint(seq.end(), position, 0)->second = childId;
}

bool ListTreeItem::removeChild(int childId) {
    auto it = std::find(childs.begin(), childs.end(), childId);
    if (it == childs.end()) return false;
    childs.erase(it);
    auto position = cpos.find(childId);
    if (position != cpos.end()) {
        seq.erase(position->second);
        cpos.erase(position);
    }
    return true;
}

int ListTreeItem::nextChildAfter(int childId) const {
    auto position = cpos.find(childId);
    if (position == cpos.end()) return 0;
    auto next = seq.upper_bound(position->second);
    return next == seq.end() ? 0 : next->second;
}

int ListTreeItem::nextSibling() const {
    if (!tree) return 0;
    const ListTreeItem* current = this;
    // Climbs while the item is the last child of its parent item.
    for (;;) {
        const ListTreeItem& parent =
            current->pid != 0 ? tree->getItem(current->pid) : tree->getRoot();
        int next = parent.nextChildAfter(current->id);
        if (next != 0 || current->pid == 0) return next;
        if (parent.id == 0) return 0;
        current = &parent;
    }
}

int ListTreeItem::getDepth() const {
    if (!tree) return -1;
    int depth = 0;
    const ListTreeItem* current = this;
    while (current->pid != 0) {
        const ListTreeItem& parent = tree->getItem(current->pid);
        if (parent.id == 0) break;
        ++depth;
        current = &parent;
    }
    return depth;
}

int ListTreeItem::countVisibleDescendants(bool includeLast) const {
    if (!exp) return 0;
    int count = static_cast<int>(childs.size());
    if (!tree) return count;
    // An explicit stack: a crafted file can nest thousands of levels deep.
    std::vector<const ListTreeItem*> stack;
    for (auto it = childs.begin(); it != childs.end(); ++it) {
        if (!includeLast && std::next(it) == childs.end()) break;
        stack.push_back(&tree->getItem(*it));
    }
    while (!stack.empty()) {
        const ListTreeItem* item = stack.back();
        stack.pop_back();
        if (!item->exp) continue;
        count += static_cast<int>(item->childs.size());
        for (int child : item->childs)
            stack.push_back(&tree->getItem(child));
    }
    return count;
}

QyOstream& operator<<(QyOstream& out, const ListTreeItem& item) {
    if (!out.isEnabled()) return out;
    out << "[id=" << item.getId() << ", pid=" << item.getPid() << ", exp=" << item.isExpanded()
        << ", clean=" << item.isClean() << ", data=0x" << address(item.getData());
    if (item.getData()) out << " [" << item.getData()->getOid() << "]";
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

ListTree::ListTree() {
    root.exp = true;
}

ListTree::~ListTree() = default;

int ListTree::addItem(KelObject* object, bool attachToRoot) {
    return addItemBelow(object, attachToRoot ? &root : nullptr).getId();
}

ListTreeItem& ListTree::addItemBelow(KelObject* object, ListTreeItem* parent) {
    int id = items.empty() ? 1 : items.rbegin()->first + 1;
    // New ids come last: the hint makes a build linear in the items.
    ListTreeItem& item =
        items
            .emplace_hint(items.end(), std::piecewise_construct, std::forward_as_tuple(id),
                          std::forward_as_tuple(id, object, this))
            ->second;
    if (parent) {
        parent->appendChild(id);
        item.setPid(parent->getId());
    }
    if (indexed && object) laterItems[object->getOid()].push_back(id);
    return item;
}

void ListTree::insertObject(KelObject* object, KelDatabase* provider, AbstractKelFilter* filter) {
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

void ListTree::insertObjects(const std::vector<KelObject*>& objects, KelDatabase* provider,
                             AbstractKelFilter* filter) {
    bool parents = false;
    for (KelObject* object : objects) {
        insertObject(object, provider, filter);
        if (object && object->hasParent()) parents = true;
    }
    if (!parents) return;
    // Objects whose parents aggregate each other in a loop (from a broken
    // file) have no top-level ancestor and would not be shown at all: the
    // first object of each loop that no item reaches stands at the top, in
    // the place of its order.
    std::unordered_set<const KelObject*> placed;
    placed.reserve(items.size());
    for (const auto& [id, item] : items)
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
    if (!added) return;
    // The top-level items in the order of the objects.
    std::map<const KelObject*, std::vector<int>> top;
    for (int id : root.childs)
        top[getItem(id).data].push_back(id);
    root = ListTreeItem();
    root.exp = true;
    for (KelObject* object : objects) {
        auto it = top.find(object);
        if (it == top.end()) continue;
        for (int id : it->second)
            root.addChild(id);
        top.erase(it);
    }
}

void ListTree::insertChildren(const KelUIdent& uid, int parentId, KelDatabase* provider,
                              AbstractKelFilter*) {
    if (!provider || !uid.isSet()) return;
    // Most objects refer to nothing: no path to build for them.
    try {
        if (provider->getReferences(uid).empty()) return;
    } catch (...) {
        qyRethrowThreadExit();
        return;
    }
    std::set<KelUIdent> path;
    ListTreeItem& parent = getItem(parentId);
    if (parent.data) path.insert(parent.data->getOid());
    path.insert(uid);
    insertChildren(uid, parentId, provider, path);
}

void ListTree::insertChildren(const KelUIdent& uid, int parentId, KelDatabase* provider,
                              std::set<KelUIdent>& path) {
    if (!provider) return;
    // Depth first with an explicit stack: a crafted file can nest thousands
    // of levels deep. Each frame holds the references of one object and the
    // identity that it put on the path.
    struct Frame {
        KelUIdent uid;
        int item;
        KelUIdent onPath;
        std::vector<KelReference> refs;
        std::size_t next = 0;
    };
    std::vector<Frame> stack;
    auto enter = [&](const KelUIdent& id, int item, const KelUIdent& onPath) {
        Frame frame{id, item, onPath, {}};
        if (id.isSet()) {
            // A copy: adding items does not change references, but a
            // provider may hand out a list that a lookup invalidates.
            try {
                const KelReferenceList& list = provider->getReferences(id);
                frame.refs.assign(list.begin(), list.end());
            } catch (...) {
                qyRethrowThreadExit();
            }
        }
        stack.push_back(std::move(frame));
    };
    enter(uid, parentId, KelUIdent());
    while (!stack.empty()) {
        Frame& top = stack.back();
        if (top.next == top.refs.size()) {
            if (top.onPath.isSet()) path.erase(top.onPath);
            stack.pop_back();
            continue;
        }
        const KelReference& ref = top.refs[top.next++];
        KelUIdent childId;
        if (ref.getCKind() == KelReference::AGG) {
            ref.toUIdent(childId, false);
        } else if (ref.getCKind() == KelReference::LINK &&
                   (ref.getKind() == KelReference::EVENT ||
                    ref.getKind() == KelReference::PERSON)) {
            if (ref.hasNoRelation()) continue;
            // The relation object lives with the referring object.
            childId =
                KelUIdent(top.uid.getDbid(), KelLIdent(ref.getRelId(), KelObjectKind::RELATION));
        } else {
            continue;
        }
        // A reference into a database that is not open has nothing to show;
        // asking the provider for it would throw in the middle of a remap.
        if (childId.getDbid() == 0) continue;
        KelUIdent base(childId.getDbid(), KelLIdent(childId.getId(), childId.getBaseKind()));
        if (path.count(base)) continue;
        KelObject* child = nullptr;
        try {
            child = provider->getObject(childId);
        } catch (...) {
            qyRethrowThreadExit();
            child = nullptr;
        }
        if (!child || !child->getWhen().isDefined()) continue;
        const int id = addItemBelow(child, &getItem(top.item)).getId();
        path.insert(base);
        enter(child->getOid(), id, base);
    }
}

bool ListTree::deleteItem(int id) {
    *QYIO::out() << "id=" << id << endl;
    auto it = items.find(id);
    if (it == items.end()) return false;
    if (it->second.pid != 0)
        getItem(it->second.pid).removeChild(id);
    else
        root.removeChild(id);
    clearItem(id);
    eraseItem(id);
    return true;
}

void ListTree::eraseItem(int id) {
    const auto it = items.find(id);
    if (it == items.end()) return;
    if (indexed && it->second.data) {
        const KelUIdent& uid = it->second.data->getOid();
        // The ids of one object are few; a removed one is 0 (item ids start
        // at 1), so the run is searched, not bisected.
        auto at = std::lower_bound(index.begin(), index.end(), std::make_pair(uid, 0));
        while (at != index.end() && at->first == uid && at->second != id)
            ++at;
        if (at != index.end() && at->first == uid) {
            at->second = 0;
        } else {
            const auto later = laterItems.find(uid);
            if (later != laterItems.end()) {
                auto& ids = later->second;
                ids.erase(std::remove(ids.begin(), ids.end(), id), ids.end());
                if (ids.empty()) laterItems.erase(later);
            }
        }
    }
    items.erase(it);
}

void ListTree::clearItem(int id) {
    auto it = items.find(id);
    if (it == items.end()) return;
    *QYIO::out() << "id=" << id << ", " << it->second << endl;
    // The whole subtree in display order, with an explicit stack: a crafted
    // file can nest thousands of levels deep.
    std::vector<int> stack(it->second.childs.rbegin(), it->second.childs.rend());
    std::vector<int> doomed;
    while (!stack.empty()) {
        int child = stack.back();
        stack.pop_back();
        *QYIO::out() << "id=" << child << endl;
        auto found = items.find(child);
        if (found == items.end()) continue;
        *QYIO::out() << "id=" << child << ", " << found->second << endl;
        doomed.push_back(child);
        stack.insert(stack.end(), found->second.childs.rbegin(), found->second.childs.rend());
    }
    for (int child : doomed) {
        int pid = getItem(child).pid;
        if (pid != 0)
            getItem(pid).removeChild(child);
        else
            root.removeChild(child);
    }
    for (int child : doomed)
        eraseItem(child);
    ListTreeItem& item = getItem(id);
    item.childs.clear();
    item.cpos.clear();
    item.seq.clear();
}

void ListTree::clear() {
    items.clear();
    index.clear();
    laterItems.clear();
    indexed = false;
    root = ListTreeItem();
    root.exp = true;
}

ListTreeItem& ListTree::getItem(int id) {
    auto it = items.find(id);
    if (it != items.end()) return it->second;
    // Emptied at every miss, so no caller sees what another one changed.
    empty = ListTreeItem();
    return empty;
}

const ListTreeItem& ListTree::getItem(int id) const {
    static const ListTreeItem none;
    auto it = items.find(id);
    return it != items.end() ? it->second : none;
}

void ListTree::findItemIds(const KelUIdent& uid, std::list<int>& ids) const {
    ids.clear();
    if (uid.getId() == 0 && uid.getDbid() != 0) {
        ids.push_back(0);
        return;
    }
    // An edit looks up its object's items: the index of them is made at the
    // first lookup and kept up to date after it.
    if (!indexed) {
        index.clear();
        laterItems.clear();
        index.reserve(items.size());
        for (const auto& [id, item] : items)
            if (item.data) index.emplace_back(item.data->getOid(), id);
        std::sort(index.begin(), index.end());
        indexed = true;
    }
    auto at = std::lower_bound(index.begin(), index.end(), std::make_pair(uid, 0));
    for (; at != index.end() && at->first == uid; ++at)
        if (at->second != 0) ids.push_back(at->second);
    // Items added later have higher ids than all those above.
    const auto later = laterItems.find(uid);
    if (later != laterItems.end())
        ids.insert(ids.end(), later->second.begin(), later->second.end());
}

int ListTree::findItemId(const KelUIdent& uid) const {
    std::list<int> ids;
    findItemIds(uid, ids);
    return ids.empty() ? 0 : ids.front();
}

int ListTree::firstVisible() const {
    return root.childs.empty() ? 0 : root.seq.begin()->second;
}

int ListTree::nextVisible(int id) const {
    if (id == 0) return 0;
    const ListTreeItem& item = getItem(id);
    if (item.id == 0) return 0;
    if (item.exp && !item.seq.empty()) return item.seq.begin()->second;
    return item.nextSibling();
}

int ListTree::visibleAt(int n) const {
    if (n < 0) return 0;
    int id = firstVisible();
    for (int step = 0; step < n && id != 0; ++step)
        id = nextVisible(id);
    return id;
}

void ListTree::visibleItems(std::vector<int>& out) const {
    out.clear();
    // Depth first through each item's positions, without a lookup per step.
    // It takes the same path as nextVisible where the links agree (each
    // child names its parent, each child holds one position); elsewhere
    // the step by step walk decides.
    using Position = std::map<int, int>::const_iterator;
    std::vector<std::pair<const ListTreeItem*, Position>> stack;
    auto consistent = [](const ListTreeItem& item) { return item.cpos.size() == item.seq.size(); };
    if (!consistent(root)) return slowVisibleItems(out);
    stack.emplace_back(&root, root.seq.begin());
    while (!stack.empty()) {
        auto& [parent, next] = stack.back();
        if (next == parent->seq.end()) {
            stack.pop_back();
            continue;
        }
        const int id = (next++)->second;
        if (id == 0) return;
        out.push_back(id);
        auto found = items.find(id);
        if (found == items.end()) return;  // where nextVisible ends as well
        const ListTreeItem& item = found->second;
        if (item.id != id || item.pid != parent->id || !consistent(item))
            return slowVisibleItems(out);
        if (item.exp && !item.seq.empty()) stack.emplace_back(&item, item.seq.begin());
    }
}

void ListTree::slowVisibleItems(std::vector<int>& out) const {
    out.clear();
    for (int id = firstVisible(); id != 0; id = nextVisible(id))
        out.push_back(id);
}

int ListTree::countVisible(int limit) const {
    int count = 0;
    std::vector<const ListTreeItem*> stack{&root};
    while (!stack.empty()) {
        const ListTreeItem* item = stack.back();
        stack.pop_back();
        if (!item->exp) continue;
        for (int child : item->childs) {
            ++count;
            if (limit != -1 && count >= limit) return limit;
            stack.push_back(&getItem(child));
        }
    }
    return count;
}

void ListTree::collectAccepted(int id, const std::list<AbstractKelFilter*>& filters,
                               std::list<KelObject*>& out) const {
    const ListTreeItem& item = id == 0 ? root : getItem(id);
    // Depth first in childs order, with an explicit stack.
    std::vector<int> stack(item.childs.rbegin(), item.childs.rend());
    while (!stack.empty()) {
        const ListTreeItem& childItem = getItem(stack.back());
        stack.pop_back();
        for (AbstractKelFilter* filter : filters) {
            if (filter && childItem.data && filter->accept(childItem.data, true)) {
                out.push_back(childItem.data);
                break;
            }
        }
        stack.insert(stack.end(), childItem.childs.rbegin(), childItem.childs.rend());
    }
}

QyOstream& operator<<(QyOstream& out, const ListTree& tree) {
    if (!out.isEnabled()) return out;
    const std::string rule(36, '-');
    out << rule << endl << "ths=0x" << address(&tree) << ", root: " << tree.root << endl;
    for (const auto& [id, item] : tree.items)
        out << "item[" << id << "]=" << item << endl;
    out << rule << endl;
    return out;
}
