/*
 * Lays out a family tree as nested nodes, each holding one person's box and, around it, the nodes
 * of relatives and the links to them. A node builds itself completely in its constructor: first
 * the box, then the descendants in the row below, then the ancestors in the row above, and last
 * its bounds, which the enclosing node needs to place it. The nodes of one build share a node
 * budget, a record of the lines already laid out and the held links, reached through pointers that
 * are valid only during construction. Painting later skips nodes outside the scene by those stored
 * bounds, and the links look up box positions through the node.
 */
#include "kel/draw/ggentree.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <tuple>
#include <vector>

#include "kel/draw/gcontext.h"
#include "kel/draw/ggenbox.h"
#include "kel/draw/gscene.h"
#include "kel/model/kobject.h"
#include "kel/model/kperson.h"
#include "qycore/qyio.h"
#include "qycore/qyxml.h"

namespace {

int px(long long v) {
    return static_cast<int>(std::clamp<long long>(v, INT32_MIN, INT32_MAX));
}

// A node's bounds while the tree is built: those kept when it was built.
GPoint keptSize(const GGenTree* node, GPoint* topLeft = nullptr) {
    // Needed by callers that place the node by its left edge, which lies left of the node's origin
    // when relatives reach further left than the box.
    if (topLeft) *topLeft = node->getBuiltTopLeft();
    return node->getBuiltSize();
}

// The name for the trace, converted only when the trace is on.
std::string traceName(const GDrawContext& context, const KelObject* person) {
    if (!person || !QYIO::out()->isEnabled()) return std::string();
    return QyXml::toNarrowString(person->getName(context.language));
}

}  // namespace

// Builds the root. The budget starts one short of MAX_NODES because the root itself counts, and
// both depths are capped here, so the inner nodes can take theirs as given.
GGenTree::GGenTree(const GDrawContext& context, const KelPersonLink& link, const GPoint& minBoxSize,
                   const GPoint& maxBoxSize, int rowDistance, int parentDepth, int childDepth,
                   double scale)
    : rowDistance(rowDistance), minBoxSize(minBoxSize), maxBoxSize(maxBoxSize), scale(scale) {
    std::size_t left = MAX_NODES - 1;
    Expanded shown;
    KelHeldLinks held;
    nodesLeft = &left;
    expanded = &shown;
    heldLinks = &held;
    this->context = &context;
    build(link, std::min(parentDepth, MAX_DEPTH), std::min(childDepth, MAX_DEPTH));
    // The pointers lead to locals of this constructor and must not outlive it.
    nodesLeft = nullptr;
    expanded = nullptr;
    heldLinks = nullptr;
    this->context = nullptr;
}

// Builds an inner node on the root's budget, record and held links. The caller has already paid
// for the node through takeNode.
GGenTree::GGenTree(const GDrawContext& context, const KelPersonLink& link, const GPoint& minBoxSize,
                   const GPoint& maxBoxSize, int rowDistance, int parentDepth, int childDepth,
                   double scale, std::size_t& left, Expanded& shown, KelHeldLinks& held)
    : rowDistance(rowDistance),
      minBoxSize(minBoxSize),
      maxBoxSize(maxBoxSize),
      scale(scale),
      nodesLeft(&left),
      expanded(&shown),
      heldLinks(&held),
      context(&context) {
    build(link, parentDepth, childDepth);
    nodesLeft = nullptr;
    expanded = nullptr;
    heldLinks = nullptr;
    this->context = nullptr;
}

// The budget is shared by reference, so a node taken deep in one branch is gone for the others.
// After construction nodesLeft is null and the answer is false.
bool GGenTree::takeNode() {
    if (!nodesLeft || *nodesLeft == 0) return false;
    --*nodesLeft;
    return true;
}

// A link without a person leaves the node empty, and getFirstChild then gives null.
void GGenTree::build(const KelPersonLink& link, int parentDepth, int childDepth) {
    QyTraceScope trace("GGenTree::GGenTree", __FILE__, __LINE__, QyLevel::INTERNAL1);
    KelObject* person = link.getPerson();
    if (!person) return;
    *QYIO::out() << "o.name=" << traceName(*context, person) << endl;
    *QYIO::out() << "insert object in view" << endl;
    // The member sizes stay unscaled because they are handed on to the inner nodes, which scale
    // them for themselves.
    GPoint a = minBoxSize, b = maxBoxSize;
    a.scale(scale);
    b.scale(scale);
    auto* box = new GGenPersonBox(*context, person, link.getKind(), a, b, scale);
    // The box must be the first child: getFirstChild and findPosition take the front entry for the
    // person's box.
    addChild(box, GPoint(), true);
    // A line met again is laid out only where it reaches further than before.
    const auto reachesFurther = [&](bool down, int depth) {
        if (!expanded) return true;
        // Descendants and ancestors are recorded apart, by the number of generations still to go.
        // A person laid out downwards with depth 2 gets just a box when met again with 2 or 1, but
        // a full layout with 3.
        const auto [it, first] = expanded->try_emplace({person, down}, depth);
        if (first) return true;
        if (depth <= it->second) return false;
        it->second = depth;
        return true;
    };
    // Descendants come first and so have first claim on the node budget.
    if (childDepth > 0 && reachesFurther(true, childDepth)) buildChildren(person, box, childDepth);
    if (parentDepth > 0 && reachesFurther(false, parentDepth))
        recurseParents(person, box, parentDepth);
    // Has to follow the relatives, since their extent is part of the bounds.
    keepBuiltBounds();
}

void GGenTree::keepBuiltBounds() {
    // As GComposite::getBounds, with the inner nodes' kept bounds.
    GPoint topLeft, bottomRight;
    // The union starts from (0, 0), so the node's own origin is part of it. Inner nodes finished
    // their bounds in their own constructors, so one level is looked at here and not the whole
    // subtree. Boxes are not measured yet and count with their maximum frame.
    for (const Entry& e : m_children) {
        GPoint tl, br;
        if (auto* node = dynamic_cast<GGenTree*>(e.child)) {
            tl = node->builtTopLeft;
            br = node->builtTopLeft + node->builtSize;
        } else {
            e.child->getBounds(tl, br);
        }
        tl = tl + e.offset;
        br = br + e.offset;
        topLeft = GPoint(std::min(topLeft.x(), tl.x()), std::min(topLeft.y(), tl.y()));
        bottomRight = GPoint(std::max(bottomRight.x(), br.x()), std::max(bottomRight.y(), br.y()));
    }
    builtTopLeft = topLeft;
    builtSize = bottomRight - topLeft;
}

// Boxes and links select these pens and brushes by id, so they must exist in a scene before the
// tree is painted there.
void GGenTree::createResources(GScene& scene) {
    scene.createPen(GColor(0, 0, 0), GGenPersonBox::SOLID_PEN);
    scene.createBrush(GColor(255, 255, 255), GGenPersonBox::BOX_BRUSH);
    scene.createBrush(GColor(234, 234, 234), GGenPersonBox::LINK_BRUSH);
    scene.createPen(GPenStyle(GColor(0, 0, 0), true), GGenPersonBox::DOTTED_PEN);
    GComposite::createResources(scene);
}

GObject* GGenTree::getFirstChild() const {
    return m_children.empty() ? nullptr : m_children.front().child;
}

// Links ask for positions on each paint, so the direct children and the boxes of the inner nodes
// are kept in a map, filled on the first request. An inner node at (120, 60) with its box at (0,
// 0) gives (120, 60) for that box. Anything deeper goes to the base class's search.
bool GGenTree::findPosition(const GObject* target, GPoint& position) {
    if (positions.empty() && !m_children.empty()) {
        // In the order of the search, the first place found wins.
        for (const Entry& e : m_children) {
            positions.try_emplace(e.child, e.offset);
            if (auto* node = dynamic_cast<GGenTree*>(e.child))
                if (!node->m_children.empty())
                    positions.try_emplace(node->m_children.front().child,
                                          e.offset + node->m_children.front().offset);
        }
    }
    const auto found = positions.find(target);
    if (found == positions.end()) return GComposite::findPosition(target, position);
    position = found->second;
    return true;
}

void GGenTree::addChild(GObject* child, const GPoint& offset, bool owned) {
    // The map holds copies of the children's offsets, so whatever changes the children or their
    // offsets has to empty it; the next findPosition fills it again.
    positions.clear();
    GComposite::addChild(child, offset, owned);
}

void GGenTree::removeChild(GObject* child) {
    positions.clear();
    GComposite::removeChild(child);
}

void GGenTree::move(const GPoint& delta) {
    positions.clear();
    GComposite::move(delta);
}

void GGenTree::paint(GScene& scene, const GPoint& origin, int pass) {
    // Lines leave a box by less than a row: a secondary couple's line rises
    // above it, a measured frame reaches below the maximum one. Worked out
    // in 64 bits: a huge zoom reaches the ends of the painter's integers.
    const long long margin =
        std::llabs(static_cast<long long>(gdetail::truncate(rowDistance * scale))) + 1;
    // The margin widens the test on all four sides: with a row distance of 80 and a scale of 0.5
    // it is 41 pixels.
    const auto outside = [&](const GPoint& at, const GPoint& corner, const GPoint& size) {
        const long long x1 = static_cast<long long>(at.x()) + corner.x();
        const long long y1 = static_cast<long long>(at.y()) + corner.y();
        const long long x2 = x1 + size.x();
        const long long y2 = y1 + size.y();
        return std::max(x1, x2) + margin < 0 || std::max(y1, y2) + margin < 0 ||
               std::min(x1, x2) - margin > scene.getWidth() ||
               std::min(y1, y2) - margin > scene.getHeight();
    };
    const bool clipped = !m_clip.isEmpty();
    if (clipped) scene.setClip(m_clip);
    // A node outside the scene is skipped with its whole subtree. Links are passed on untested,
    // because a line can cross the scene while the boxes at its ends lie outside.
    for (Entry& e : m_children) {
        const GPoint at = e.offset + origin;
        if (auto* node = dynamic_cast<GGenTree*>(e.child)) {
            if (outside(at, node->builtTopLeft, node->builtSize)) continue;
        } else if (dynamic_cast<GGenPersonBox*>(e.child)) {
            GPoint topLeft, bottomRight;
            e.child->getBounds(topLeft, bottomRight);
            if (outside(at, topLeft, bottomRight - topLeft)) continue;
        }
        e.child->paint(scene, at, pass);
    }
    if (clipped) scene.setClip(GRect());
}

// Measures the boxes of the whole subtree, also those that paint would skip, so that their bounds
// and hit tests know the real frame height.
void GGenTree::measureBoxes(GScene& scene) {
    for (const Entry& e : m_children) {
        if (auto* box = dynamic_cast<GGenPersonBox*>(e.child)) {
            int width = 0, height = 0;
            box->measure(scene, width, height);
        } else if (auto* node = dynamic_cast<GGenTree*>(e.child)) {
            node->measureBoxes(scene);
        }
    }
}

// Works in two steps: the children of all couples are gathered into one flat list, with counts
// telling how many entries belong to each group, and then the groups are placed from left to
// right.
void GGenTree::buildChildren(KelObject* person, GGenPersonBox* box, int childDepth) {
    GPoint b = maxBoxSize;
    b.scale(scale);
    GPoint a = minBoxSize;
    a.scale(scale);
    const long long gap = gdetail::truncate(30 * scale);
    const long long row = gdetail::truncate(rowDistance * scale);

    std::list<KelObject*> couples;
    KelPerson::getCouples(person, couples, heldLinks);
    // Nodes in this list belong to nobody until addChild takes them over, and an entry's node may
    // be null.
    Kids kids;
    std::list<int> counts;
    for (KelObject* partner : couples)
        recurseChilds(person, box, partner, kids, {}, counts, childDepth);
    // The children with somebody who is not a partner, or with nobody known.
    recurseChilds(person, box, nullptr, kids, couples, counts, childDepth);

    auto it = kids.begin();
    bool placed = false;
    long long x = 0;
    bool first = true;
    std::size_t group = 0;
    for (int n : counts) {
        long long width = 0;
        // A second iterator adds up the group's width ahead of placing, as the partner box goes
        // over the middle of its children.
        auto scan = it;
        for (int k = 0; k < n && scan != kids.end(); ++k, ++scan)
            if (scan->node) width += keptSize(scan->node).x() + gap;
        if (width == 0) width = b.x() + gap;
        if (!placed) {
            // Puts the first partner one gap to the right of the person. With a box width of 150,
            // a gap of 30 and two children 150 wide, width is 2 * 180 = 360, x is 180 - 180 = 0
            // and the partner stands at 0 + 180 = 180. The next group starts at 360 + 30 = 390.
            x = b.x() + gap - width / 2;
            placed = true;
        }
        // The group's first entry names the partner. Without one the box gets kind 0: it is not
        // drawn, but the couple link still has an end to lead to.
        KelObject* other = it != kids.end() ? it->other : nullptr;
        auto* partnerBox = new GGenPersonBox(*context, other, other ? 1 : 0, a, b, scale);
        addChild(partnerBox, GPoint(px(x + width / 2), 0), true);
        // Groups past the known couples get a dotted line, and each group after the first is
        // routed above the row.
        auto* coupleLink = new GGenCoupleLink(group < couples.size() ? 0 : 1, scale, this, !first);
        coupleLink->setEnds(box, partnerBox);
        // Links are added at offset zero so that their coordinates are the node's own, the same
        // ones findPosition answers in.
        addChild(coupleLink, GPoint(), true);
        first = false;
        auto* childLink = new GGenChildLink(coupleLink, 0, scale, this);
        addChild(childLink, GPoint(), true);
        long long cx = x;
        for (int k = 0; k < n && it != kids.end(); ++k, ++it) {
            if (!it->node) continue;
            GPoint topLeft;
            const GPoint size = keptSize(it->node, &topLeft);
            // Shifts the node so that the left edge of its subtree falls on cx: with cx = 200 and
            // a left edge at -50 it is placed at 250.
            addChild(it->node, GPoint(px(cx - topLeft.x()), px(row)), true);
            // The line leads to the child's box, not to its node, whose bounds take in the
            // descendants as well.
            childLink->addTarget(it->node->getFirstChild());
            cx += size.x() + gap;
        }
        // A group without children holds a single placeholder entry, which has to be passed or the
        // next group would start on it.
        if (n == 0 && it != kids.end()) ++it;
        x += width + gap;
        ++group;
    }
    // Entries that no count covers would have no place; they are not shown.
    for (; it != kids.end(); ++it)
        delete it->node;
}

// Appends one partner's children to kids. A null partner stands for the children outside the
// listed couples, which leaveOut names.
void GGenTree::recurseChilds(KelObject* person, GGenPersonBox* /*box*/, KelObject* partner,
                             Kids& kids, std::list<KelObject*> leaveOut, std::list<int>& counts,
                             int depth) {
    QyTraceScope trace("GGenTree::recurseChilds", __FILE__, __LINE__, QyLevel::INTERNAL1);
    *QYIO::out() << "depth=\"" << depth << "\"" << endl;
    KelPerson::CoupleList entries;
    KelPerson::getChildRelations(person, partner, entries, leaveOut, counts, heldLinks);
    if (entries.empty()) {
        // The couple's group keeps its place without children.
        if (partner) kids.push_back({partner, nullptr});
        return;
    }
    for (const auto& [other, child] : entries) {
        // Past the most nodes the child keeps its place in the group unshown.
        GGenTree* node = takeNode()
                             ? new GGenTree(*context, child, minBoxSize, maxBoxSize, rowDistance, 0,
                                            depth - 1, scale, *nodesLeft, *expanded, *heldLinks)
                             : nullptr;
        // Child nodes are built with a parent depth of 0, so a descendant does not bring its own
        // ancestors into the picture.
        kids.push_back({other, node});
    }
}

// Builds a node for each known parent first, as the row can be centred only when the total width
// is known, and then places the pairs from left to right.
void GGenTree::recurseParents(KelObject* person, GGenPersonBox* box, int depth) {
    QyTraceScope trace("GGenTree::recurseParents", __FILE__, __LINE__, QyLevel::INTERNAL1);
    const long long gap17 = gdetail::truncate(17 * scale);
    if (depth == 0 || !person || !box) return;
    *QYIO::out() << "o.name=" << traceName(*context, person) << endl;
    KelPerson::CoupleList pairs;
    KelPerson::getParentRelations(person, pairs, heldLinks);
    std::list<GGenTree*> nodes;
    // (first parent's node, second parent's node or null, relation code)
    std::vector<std::tuple<GGenTree*, GGenTree*, int>> rows;
    long long total = 0;
    for (const auto& [first, link] : pairs) {
        GPoint size1, size2;
        GGenTree* left = createParentNode(first, depth, nodes, size1);
        GGenTree* right = createParentNode(link.getPerson(), depth, nodes, size2);
        total += static_cast<long long>(size1.x()) + size2.x() + gap17;
        // A lone parent is moved to the left place, because the couple link below starts from left
        // without a check; a pair with neither gets no row.
        if (!left && right) std::swap(left, right);
        if (left) rows.emplace_back(left, right, link.getKind());
    }
    // Centres the parents over the person's box. With a box width of 150 and two parents 150 wide,
    // total is 150 + 150 + 17 = 317 and the row starts at 75 - 158 = -83; the second parent
    // follows at 84 and ends at 234.
    GPoint pos(gdetail::truncate(maxBoxSize.x() * scale / 2.0 + static_cast<double>(-total / 2)),
               gdetail::truncate(-rowDistance * scale));
    long long x = pos.x();
    for (const auto& [left, right, code] : rows) {
        auto* coupleLink = new GGenCoupleLink(0, scale, this, false);
        // Each parent's whole line of ancestors is packed, not just its box:
        // a line that reaches further left must not run into its neighbour.
        for (GGenTree* node : {left, right}) {
            if (!node) continue;
            GPoint topLeft;
            const GPoint size = keptSize(node, &topLeft);
            addChild(node, GPoint(px(x - topLeft.x()), pos.y()), true);
            x += size.x() + gap17;
        }
        // With one parent the link has no target and draws its short form, with the plus sign
        // beside the box.
        coupleLink->setEnds(left->getFirstChild(), right ? right->getFirstChild() : nullptr);
        addChild(coupleLink, GPoint(), true);
        // Relation code 1 gives a solid line down to the person, any other code a dotted one.
        auto* childLink = new GGenChildLink(coupleLink, code != 1 ? 1 : 0, scale, this);
        childLink->addTarget(box);
        addChild(childLink, GPoint(), true);
    }
}

GGenTree* GGenTree::createParentNode(KelObject* parent, int depth, std::list<GGenTree*>& nodes,
                                     GPoint& size) {
    // The order matters: an unknown parent is turned away before a node is taken from the budget.
    // size then keeps the caller's value, zero in recurseParents.
    if (!parent || !takeNode()) return nullptr;
    // A child depth of 0 keeps the siblings of the person, and those of each ancestor, out of the
    // tree.
    auto* node = new GGenTree(*context, KelPersonLink(parent, 1), minBoxSize, maxBoxSize,
                              rowDistance, depth - 1, 0, scale, *nodesLeft, *expanded, *heldLinks);
    size = keptSize(node);
    *QYIO::out() << "rel=\"" << traceName(*context, parent) << "\",dim.x=" << size.x()
                 << ",dim.y=" << size.y() << endl;
    nodes.push_back(node);
    return node;
}
