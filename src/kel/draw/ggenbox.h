// The graphics of the genealogical tree: the person box (a frame with the
// name and the life dates), the couple link between a person and a partner
// with a plus sign in its middle, and the child link from that plus sign
// down to the children. The links find and measure the boxes at paint time
// through the tree node that holds them, so they follow the real text width.
#pragma once

#include <list>

#include "kel/draw/gobject.h"

class GGenTree;
class GLabel;
class KelObject;
struct GDrawContext;

class GGenPersonBox : public GComposite {
public:
    // Painter ids that the tree node makes for its boxes and links.
    static constexpr int SOLID_PEN = 10;
    static constexpr int DOTTED_PEN = 12;
    static constexpr int BOX_BRUSH = 14;
    static constexpr int LINK_BRUSH = 15;

    // Box kinds: no person (nothing drawn), adopted child (dotted frame);
    // any other kind has a solid frame.
    static constexpr int EMPTY = 0;
    static constexpr int ADOPTED = 2;

    // minSize and maxSize are in pixels (already scaled); the name is in the
    // context's language.
    GGenPersonBox(const GDrawContext& context, KelObject* person, int kind, const GPoint& minSize,
                  const GPoint& maxSize, double scale);

    // The size of the drawn frame: wide enough for the texts between the
    // minimum and the maximum width, two text lines high.
    void measure(GScene& scene, int& width, int& height);
    int getNameFontId() const;
    int getKind() const { return kind; }
    KelObject* getPerson() const { return person; }
    const GLabel* getNameLabel() const { return nameLabel; }
    const GLabel* getDateLabel() const { return dateLabel; }

    // The maximum frame, as high as the last measured frame when that is
    // higher.
    GPoint getBounds(GPoint& topLeft, GPoint& bottomRight) override;
    void paint(GScene& scene, const GPoint& origin, int pass) override;
    // The whole bounds answer, also where the drawn frame is smaller.
    bool hitTest(const GPoint& point, int action, GHitHandler& handler) override;

private:
    GPoint minSize;
    GPoint maxSize;
    double scale;
    int margin = 2;
    int measuredHeight = 0;
    GLabel* nameLabel = nullptr;
    GLabel* dateLabel = nullptr;
    KelObject* person;
    int kind;
};

// The common part of the links: the box they start from and the boxes they
// lead to, none of them owned.
class GGenLink : public GObject {
public:
    GGenLink(int kind, double scale, GGenTree* tree) : kind(kind), tree(tree), scale(scale) {}

    // Sets the origin when given, then adds the target when given.
    void setEnds(GObject* origin, GObject* target);
    void addTarget(GObject* target);
    GObject* getOrigin() const { return origin; }
    // The target when there is exactly one, else null.
    GObject* getSingleTarget() const;
    const std::list<GObject*>& getTargets() const { return targets; }
    int getKind() const { return kind; }

protected:
    // The object's size as a box measures it; false when the tree does not
    // hold it.
    bool place(GScene& scene, GObject* object, GPoint& position, int& width, int& height) const;

    int kind;
    GGenTree* tree;
    GObject* origin = nullptr;
    std::list<GObject*> targets;
    double scale;
};

// Kind 0 is drawn solid, any other kind dotted. A secondary link (a later
// couple of the same person) is routed above the earlier ones.
class GGenCoupleLink : public GGenLink {
public:
    GGenCoupleLink(int kind, double scale, GGenTree* tree, bool secondary)
        : GGenLink(kind, scale, tree), secondary(secondary) {}

    // A: just right of the origin box; B: just left of the partner box (or
    // L = 10 further out without one); C: the plus sign; S: its size.
    bool computeGeometry(GScene& scene, GPoint& a, GPoint& b, GPoint& c, int& l, int& s);
    bool isSecondary() const { return secondary; }
    void paint(GScene& scene, const GPoint& origin, int pass) override;

private:
    bool secondary;
};

// Kind 1 is drawn dotted, any other kind solid.
class GGenChildLink : public GGenLink {
public:
    GGenChildLink(GGenCoupleLink* couple, int kind, double scale, GGenTree* tree)
        : GGenLink(kind, scale, tree), couple(couple) {}

    GGenCoupleLink* getCouple() const { return couple; }
    void paint(GScene& scene, const GPoint& origin, int pass) override;

private:
    GGenCoupleLink* couple;
};
