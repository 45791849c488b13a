/*
 * Builds a tree of graphics by passing operations on to the children in the order they were added.
 * An entry's offset places its child inside the composite: painting and area collection add it on
 * the way down, hit testing subtracts it from the point, and bounds and position searches add it
 * to the result. Destroying children does not release what they created on a scene, so
 * deleteResources has to run while they still exist.
 */
#include "kel/draw/gobject.h"

#include <algorithm>

#include "kel/draw/gscene.h"

GComposite::~GComposite() {
    deleteChildren();
}

// Both corners start at (0, 0), so the box takes in the composite's own origin: a single child
// with the box (0, 0) to (5, 5) at offset (10, 10) gives (0, 0) to (15, 15).
GPoint GComposite::getBounds(GPoint& topLeft, GPoint& bottomRight) {
    topLeft = GPoint();
    bottomRight = GPoint();
    for (Entry& e : m_children) {
        GPoint tl, br;
        e.child->getBounds(tl, br);
        tl = tl + e.offset;
        br = br + e.offset;
        topLeft = GPoint(std::min(topLeft.x(), tl.x()), std::min(topLeft.y(), tl.y()));
        bottomRight = GPoint(std::max(bottomRight.x(), br.x()), std::max(bottomRight.y(), br.y()));
    }
    return bottomRight - topLeft;
}

bool GComposite::findPosition(const GObject* target, GPoint& position) {
    for (Entry& e : m_children) {
        if (e.child == target) {
            position = e.offset;
            return true;
        }
        // Searched with a copy, so that position keeps its value when the target is not found.
        GPoint inner = position;
        if (e.child->findPosition(target, inner)) {
            position = inner + e.offset;
            return true;
        }
    }
    return false;
}

void GComposite::createResources(GScene& scene) {
    for (Entry& e : m_children)
        e.child->createResources(scene);
}

void GComposite::deleteResources(GScene& scene) {
    for (Entry& e : m_children)
        e.child->deleteResources(scene);
}

void GComposite::paint(GScene& scene, const GPoint& origin, int pass) {
    const bool clipped = !m_clip.isEmpty();
    if (clipped) scene.setClip(m_clip);
    for (Entry& e : m_children)
        e.child->paint(scene, origin + e.offset, pass);
    if (clipped) scene.setClip(GRect());
}

void GComposite::collectAreas(int depth, const GPoint& origin, GAreaCollector& collector) {
    for (Entry& e : m_children)
        e.child->collectAreas(depth + 1, origin + e.offset, collector);
}

bool GComposite::hitTest(const GPoint& point, int action, GHitHandler& handler) {
    for (Entry& e : m_children)
        if (e.child->hitTest(point - e.offset, action, handler)) return true;
    return false;
}

// Shifting the offsets moves every child; asking the children to move as
// well would move a nested composite's content twice.
void GComposite::move(const GPoint& delta) {
    for (Entry& e : m_children)
        e.offset = e.offset + delta;
}

void GComposite::addChild(GObject* child, const GPoint& offset, bool owned) {
    if (!child) return;
    m_children.push_back(Entry{offset, child, owned});
}

void GComposite::removeChild(GObject* child) {
    auto it = std::find_if(m_children.begin(), m_children.end(),
                           [child](const Entry& e) { return e.child == child; });
    if (it == m_children.end()) return;
    // Read before the erase, which destroys the entry.
    const bool owned = it->owned;
    m_children.erase(it);
    if (owned) delete child;
}

void GComposite::deleteChildren() {
    // Taken out first, so that a child's destructor never sees a half-emptied list.
    Entries children;
    children.swap(m_children);
    for (Entry& e : children)
        if (e.owned) delete e.child;
}
