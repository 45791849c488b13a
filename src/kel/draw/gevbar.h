// GEventBar and GEventMarker: the graphic of one object on the timeline, a
// bar as long as the object's time with a shadow, qualifier tips and boxes,
// connectors to its parent and children and a label; and the marker that
// the table's unused layout mode 0 would draw instead.
#pragma once

#include <cstdint>
#include <string>

#include "kel/gfx/gcolor.h"
#include "kel/draw/gcontext.h"
#include "kel/draw/gobject.h"
#include "kel/model/kident.h"

class GEventBar : public GObject {
public:
    // Kinds of bar.
    static constexpr int PLAIN = 0;
    static constexpr int SELECTED = 1;
    static constexpr int SKIN_MATCH = 2;
    static constexpr int RELATION_TARGET = 3;

    // Painter ids every bar creates or selects.
    static constexpr int BLACK_PEN = 10;
    static constexpr int DOTTED_PEN = 12;
    static constexpr int SHADOW_PEN = 203;
    static constexpr int SHADOW_BRUSH = 204;
    static constexpr int SELECTION_BRUSH = 113;
    static constexpr int BLUE_PEN = 111;
    static constexpr int LABEL_FONT = 1002;

    // The context finds the bar's object when it paints and when it is hit.
    GEventBar(const GDrawContext& context, int height, int width, int hiddenStart, int kind,
              const KelUIdent& identity, const std::wstring& name, const std::wstring& text,
              std::uint32_t labelFormat, int linkDistance, int childRows, const GColor& color,
              int penId);

    GPoint getBounds(GPoint& topLeft, GPoint& bottomRight) override;
    void createResources(GScene& scene) override;
    void deleteResources(GScene& /*scene*/) override {}
    void paint(GScene& scene, const GPoint& origin, int pass) override {
        draw(scene, origin, pass);
    }
    void draw(GScene& scene, const GPoint& origin, int pass);
    void collectAreas(int depth, const GPoint& origin, GAreaCollector& collector) override;
    bool hitTest(const GPoint& point, int action, GHitHandler& handler) override;

    int getHeight() const { return height; }
    int getWidth() const { return width; }
    int getHiddenStart() const { return hiddenStart; }
    int getLinkDistance() const { return linkDistance; }
    int getChildRows() const { return childRows; }
    int getKind() const { return kind; }
    int getPenId() const { return penId; }
    const GColor& getColor() const { return color; }
    int getBrushId() const { return brushId; }
    const std::wstring& getName() const { return name; }
    const std::wstring& getText() const { return text; }
    const KelUIdent& getIdentity() const { return identity; }
    std::uint32_t getLabelFormat() const { return labelFormat; }

private:
    GDrawContext context;
    int height;
    int width;
    int hiddenStart;
    int linkDistance;
    int childRows;
    int kind;
    int penId;
    GColor color;
    int brushId = -1;
    std::wstring name;
    std::wstring text;
    KelUIdent identity;
    std::uint32_t labelFormat;
};

class GEventMarker : public GObject {
public:
    static constexpr int SELECTION_PEN = 102;

    // shape: 0 ears at both ends, 1 the right ear only, 2 the left ear only.
    // The pen's colour is the context's palette colour of penId.
    GEventMarker(const GDrawContext& context, int barHeight, int width, int top, int earWidth,
                 int shape, int selected, int penId, int brushId);

    void createResources(GScene& scene) override;
    void deleteResources(GScene& /*scene*/) override {}
    void paint(GScene& scene, const GPoint& origin, int pass) override {
        draw(scene, origin, pass);
    }
    void draw(GScene& scene, const GPoint& origin, int pass);

private:
    GDrawContext context;
    int barHeight;
    int width;
    int top;
    int earWidth;
    int shape;
    int selected;
    int penId;
    int brushId;
};
