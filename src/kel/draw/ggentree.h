// GGenTree: one person of the genealogical tree with, as its depths allow,
// the person's partners and the children of each couple one row below, and
// the parents one row above. Every person shown is a node of its own; a
// child node never shows its parents and a parent node never its children
// or partners, so the depths alone bound the tree, also when the data
// holds a loop (a person among its own ancestors).
#pragma once

#include <cstddef>
#include <list>
#include <map>
#include <unordered_map>
#include <utility>

#include "kel/draw/gobject.h"
#include "kel/model/kident.h"

class GGenPersonBox;
class KelObject;
struct GDrawContext;
struct KelHeldLinks;

class GGenTree : public GComposite {
public:
    // The most nodes one tree holds, and the most generations it shows each
    // way. A broken file can tie a person to itself or repeat a tie, and
    // every repetition multiplies the tree at each generation; real
    // families stay far below both.
    static constexpr std::size_t MAX_NODES = 25000;
    static constexpr int MAX_DEPTH = 500;

    // The sizes are before scaling; link's person may be null (an empty node).
    // The names are in the context's language.
    GGenTree(const GDrawContext& context, const KelPersonLink& link, const GPoint& minBoxSize,
             const GPoint& maxBoxSize, int rowDistance, int parentDepth, int childDepth,
             double scale);

    // The pens and brushes of the boxes and links, then the children's.
    void createResources(GScene& scene) override;

    // The person's own box, null for an empty node.
    GObject* getFirstChild() const;

    // The boxes and the nodes' own boxes are found without a search: the
    // links ask for them at every paint.
    bool findPosition(const GObject* target, GPoint& position) override;
    // Only what lies on the scene's surface: nodes and boxes wholly outside
    // it are passed over.
    void paint(GScene& scene, const GPoint& origin, int pass) override;
    void addChild(GObject* child, const GPoint& offset, bool owned) override;
    void removeChild(GObject* child) override;
    void move(const GPoint& delta) override;
    // Measures every person box on the scene, as painting them all would:
    // the frames' heights count in the bounds from then on.
    void measureBoxes(GScene& scene);

    int getRowDistance() const { return rowDistance; }
    const GPoint& getBuiltTopLeft() const { return builtTopLeft; }
    const GPoint& getBuiltSize() const { return builtSize; }
    double getScale() const { return scale; }

private:
    struct Kid {
        KelObject* other;  // the other parent, may be null
        GGenTree* node;    // null for the placeholder of a couple without children
    };
    using Kids = std::list<Kid>;

    // The persons whose ancestors (false) or descendants (true) are already
    // laid out, with the depth they were laid out to. Where lines of
    // ancestors meet again (cousins who marry), a person is shown at every
    // place but its lines only once, again only where they reach further, so
    // the tree grows with the persons, not with the lines through them.
    using Expanded = std::map<std::pair<const KelObject*, bool>, int>;

    // A node below the root, sharing the root's count of nodes left.
    GGenTree(const GDrawContext& context, const KelPersonLink& link, const GPoint& minBoxSize,
             const GPoint& maxBoxSize, int rowDistance, int parentDepth, int childDepth,
             double scale, std::size_t& nodesLeft, Expanded& expanded, KelHeldLinks& heldLinks);
    void build(const KelPersonLink& link, int parentDepth, int childDepth);
    // False once the tree holds its most nodes.
    bool takeNode();
    // The bounds as getBounds gives them while the tree is built (nothing
    // measured yet), each inner node's taken from when it was built rather
    // than walked again for every node above it.
    void keepBuiltBounds();
    void buildChildren(KelObject* person, GGenPersonBox* box, int childDepth);
    void recurseChilds(KelObject* person, GGenPersonBox* box, KelObject* partner, Kids& kids,
                       std::list<KelObject*> leaveOut, std::list<int>& counts, int depth);
    void recurseParents(KelObject* person, GGenPersonBox* box, int depth);
    GGenTree* createParentNode(KelObject* parent, int depth, std::list<GGenTree*>& nodes,
                               GPoint& size);

    int rowDistance;
    GPoint minBoxSize;
    GPoint maxBoxSize;
    double scale;
    std::size_t* nodesLeft = nullptr;       // only while the tree is built
    Expanded* expanded = nullptr;           // only while the tree is built
    KelHeldLinks* heldLinks = nullptr;      // only while the tree is built
    const GDrawContext* context = nullptr;  // only while the tree is built
    GPoint builtTopLeft;
    GPoint builtSize;
    // The place of each child and of each inner node's own box, made at the
    // first lookup.
    std::unordered_map<const GObject*, GPoint> positions;
};
