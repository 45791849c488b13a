// GTreeRow: one row of the timeline's list mode, an expander box indented
// by the item's depth (minus when expanded, plus when collapsed, none for a
// leaf) followed by the object's name.
#pragma once

#include "kel/gfx/gfont.h"
#include "kel/draw/gobject.h"

class GLabel;
class KelTreeItem;
struct GDrawContext;

class GTreeRow : public GComposite {
public:
    static constexpr int LEAF = 0;
    static constexpr int EXPANDED = 1;
    static constexpr int COLLAPSED = 2;

    // The name is in the context's language.
    GTreeRow(const GDrawContext& context, const KelTreeItem* item, int rowWidth, const GFont& font);

    int getState() const { return state; }
    int getDepth() const { return depth; }
    const GLabel* getLabel() const { return label; }

    void createResources(GScene& scene) override;
    void paint(GScene& scene, const GPoint& origin, int pass) override;

private:
    int state = LEAF;
    int depth = 0;
    GLabel* label = nullptr;
};
