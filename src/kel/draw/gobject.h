// GObject and GComposite: the tree of graphic objects that a view shows,
// with painting in two passes, area collection and hit testing.
#pragma once

#include <iosfwd>
#include <list>
#include <string>

#include "kel/draw/gpoint.h"

class GScene;
class GObject;
class KelObject;
struct GDrawContext;
class KelUIdent;

// Hit actions.
enum GHitAction : int { GHIT_SELECT = 0, GHIT_CONTEXT_MENU = 2, GHIT_TOOLTIP = 3 };

// Called back by the graphic that a hit test finds; object is null when the
// graphic's model object is not found.
class GHitHandler {
public:
    virtual ~GHitHandler() = default;
    virtual void onHit(GObject* hit, int action, int unused, KelObject* object) = 0;
};

// Only records the last hit; meaningful after a hit test that returned true.
class GHitCollector : public GHitHandler {
public:
    void onHit(GObject* hit, int action, int unused, KelObject* object) override {
        this->hit = hit;
        this->action = action;
        this->unused = unused;
        this->object = object;
    }

    GObject* hit = nullptr;
    int action = -1;
    int unused = 0;
    KelObject* object = nullptr;
};

// Receives the screen rectangle of every graphic that stands for a model
// object (the image maps of the HTML pages).
class GAreaCollector {
public:
    virtual ~GAreaCollector() = default;
    virtual void addArea(int depth, const GPoint& topLeft, const GPoint& bottomRight,
                         const KelUIdent& identity, const std::wstring& name,
                         const std::wstring& text) = 0;
};

// The tool-tip text of a model object in the context's language: its name,
// its ancestors, its time, its age when the time is defined, its comment and
// a terminating NUL. Nothing for no object.
void writeObjectTooltip(const GDrawContext& context, const KelObject* object, std::wostream& out);
// The same text without its terminating NUL, as a window shows it.
std::wstring objectTooltipText(const GDrawContext& context, const KelObject* object);

// One drawable element; every operation does nothing in the base.
class GObject {
public:
    virtual ~GObject() = default;
    // The box in the object's own coordinates; returns its size.
    virtual GPoint getBounds(GPoint& /*topLeft*/, GPoint& /*bottomRight*/) { return GPoint(); }
    // The target's origin in this object's coordinates.
    virtual bool findPosition(const GObject* /*target*/, GPoint& /*position*/) { return false; }
    virtual void createResources(GScene& /*scene*/) {}
    virtual void deleteResources(GScene& /*scene*/) {}
    // Pass 0 draws shapes, pass 1 what must lie over every shape (texts).
    virtual void paint(GScene& /*scene*/, const GPoint& /*origin*/, int /*pass*/) {}
    virtual void collectAreas(int /*depth*/, const GPoint& /*origin*/,
                              GAreaCollector& /*collector*/) {}
    // point is in the object's own coordinates.
    virtual bool hitTest(const GPoint& /*point*/, int /*action*/, GHitHandler& /*handler*/) {
        return false;
    }
    virtual void move(const GPoint& /*delta*/) {}
};

// A graphic object made of positioned children, visited in the order of
// adding.
class GComposite : public GObject {
public:
    struct Entry {
        GPoint offset;
        GObject* child = nullptr;
        bool owned = false;
    };
    using Entries = std::list<Entry>;

    GComposite() = default;
    ~GComposite() override;
    GComposite(const GComposite&) = delete;
    GComposite& operator=(const GComposite&) = delete;

    GPoint getBounds(GPoint& topLeft, GPoint& bottomRight) override;
    bool findPosition(const GObject* target, GPoint& position) override;
    void createResources(GScene& scene) override;
    void deleteResources(GScene& scene) override;
    void paint(GScene& scene, const GPoint& origin, int pass) override;
    void collectAreas(int depth, const GPoint& origin, GAreaCollector& collector) override;
    bool hitTest(const GPoint& point, int action, GHitHandler& handler) override;
    void move(const GPoint& delta) override;

    // The same child may be added more than once.
    virtual void addChild(GObject* child, const GPoint& offset, bool owned);
    // Removes the first entry of the child, destroying it when owned.
    virtual void removeChild(GObject* child);

    // Destroys the owned children in list order and empties the list.
    void deleteChildren();
    // The empty rectangle switches clipping off.
    void setClip(const GRect& rect) { m_clip = rect; }
    const GRect& getClip() const { return m_clip; }
    const Entries& getChildren() const { return m_children; }

protected:
    Entries m_children;
    GRect m_clip;
};
