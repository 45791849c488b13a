/*
 * Lays out and paints one row of a tree. The constructor takes depth and state from the item and
 * adds the label as a child; paint then draws the expander box from these in pass 0 and leaves
 * pass 1 to GComposite. createResources has to come before paint, which selects the pen 10 made
 * there.
 */
#include "kel/draw/gtreerow.h"

#include <algorithm>
#include <string>

#include "kel/draw/gcontext.h"
#include "kel/draw/glabel.h"
#include "kel/draw/gpixel.h"
#include "kel/draw/gscene.h"
#include "kel/model/kobject.h"
#include "kel/model/ktree.h"

GTreeRow::GTreeRow(const GDrawContext& context, const KelTreeItem* item, int rowWidth,
                   const GFont& font) {
    std::wstring name;
    if (item) {
        depth = std::max(0, item->getDepth());
        state = !item->hasChildren() ? LEAF : item->isExpanded() ? EXPANDED : COLLAPSED;
        if (const KelObject* object = item->getData()) {
            name = object->getDisplayName(context.language);
            // A relation without a name of its own shows where it leads.
            if (name.empty() && object->getClassId() == KelClassId::RELATION)
                if (const KelObject* linked = object->getLinkedObject())
                    name = linked->getDisplayName();
        }
    }
    // The label gives up in width what it moves to the right: at depth 3 in a row 200 wide, it
    // starts at 50 and is 150 wide.
    const long long indent = 10LL * depth;
    label = new GLabel(name, gpixel::clamp(rowWidth - 20 - indent), font);
    addChild(label, GPoint(gpixel::clamp(indent + 20), 2), true);
}

void GTreeRow::createResources(GScene& scene) {
    GComposite::createResources(scene);
    scene.createPen(GColor(0, 0, 0), 10);
}

void GTreeRow::paint(GScene& scene, const GPoint& origin, int pass) {
    if (pass == 1) {
        GComposite::paint(scene, origin, pass);
        return;
    }
    if (pass != 0 || state == LEAF) return;
    // Must use the same step of 10 per depth as the constructor, so that the box stays left of the
    // label: at depth 2 it spans 24 to 32 and the label starts at 40.
    const long long ix = 10LL * depth;
    scene.selectPen(10);
    scene.selectBrush(-1);
    scene.drawRectangle(gpixel::at(origin, ix + 4, 4), gpixel::at(origin, ix + 12, 12), false);
    scene.drawLine(gpixel::at(origin, ix + 6, 8), gpixel::at(origin, ix + 11, 8));
    if (state == COLLAPSED)
        scene.drawLine(gpixel::at(origin, ix + 8, 6), gpixel::at(origin, ix + 8, 11));
}
