/*
 * Draws timeline objects in passes: a bar paints its connectors, shadow, qualifier marks and body
 * in pass 0 and its label in pass 1, a marker uses pass 0 alone. createResources must run before
 * draw, because it sets the brush id that fills the bar's body. The black pen and the label font
 * are selected but not created here; GEventMap creates the font under the same id, 1002. A bar
 * keeps the identity of its object, not a pointer, and looks it up when painting and when hit.
 */
#include "kel/draw/gevbar.h"

#include <algorithm>

#include "kel/draw/gpainter.h"
#include "kel/draw/gpixel.h"
#include "kel/draw/gscene.h"
#include "kel/draw/gstyle.h"
#include "kel/model/kobject.h"

namespace {

using gpixel::at;

}  // namespace

GEventBar::GEventBar(const GDrawContext& context, int height, int width, int hiddenStart, int kind,
                     const KelUIdent& identity, const std::wstring& name, const std::wstring& text,
                     std::uint32_t labelFormat, int linkDistance, int childRows,
                     const GColor& color, int penId)
    : context(context),
      height(height),
      width(width),
      hiddenStart(hiddenStart),
      linkDistance(linkDistance),
      childRows(childRows),
      kind(kind),
      penId(penId),
      color(color),
      name(name),
      text(text),
      identity(identity),
      labelFormat(labelFormat) {}

// Tips, boxes and shadow reach outside these bounds; an end tip, for instance, lies height / 2
// pixels beyond the width.
GPoint GEventBar::getBounds(GPoint& topLeft, GPoint& bottomRight) {
    topLeft = GPoint(0, 0);
    bottomRight = GPoint(width, height);
    return bottomRight;
}

void GEventBar::createResources(GScene& scene) {
    scene.createPen(GPenStyle(GColor(178, 178, 178), false), SHADOW_PEN);
    scene.createBrush(GColor(178, 178, 178), SHADOW_BRUSH);
    scene.createBrush(GColor(0, 204, 153), SELECTION_BRUSH);
    scene.createPen(GPenStyle(GColor(111, 111, 111), true), DOTTED_PEN);
    scene.createPen(GPenStyle(GColor(102, 204, 255), false), BLUE_PEN);
    // An undefined colour gives 0: the bar is drawn as an outline.
    brushId = scene.createBrush(color, -1);
}

void GEventBar::draw(GScene& scene, const GPoint& origin, int pass) {
    // Widened to long long because (h - 1) * childRows can exceed an int in a long expanded list.
    const long long w = width, h = height, h2 = height / 2;
    if (pass == 0) {
        // An object that is no longer open gets no shape; the label of pass 1 does not depend on
        // this lookup.
        KelObject* object = context.lookUp(identity);
        if (!object) return;
        if (linkDistance != -1) {
            scene.selectPen(DOTTED_PEN);
            scene.drawLine(at(origin, -static_cast<long long>(linkDistance), h2),
                           at(origin, 0, h2));
        }
        // The table makes the height one more than the row pitch, so h - 1 steps down whole rows:
        // with height 21 and 3 child rows the line runs from y 21 to 20 * 3 + 10 = 70, the middle
        // of the third row below.
        if (childRows != 0) {
            scene.selectPen(DOTTED_PEN);
            scene.drawLine(at(origin, 0, h), at(origin, 0, (h - 1) * childRows + h2));
        }
        const EventTime when = object->getShownWhen();
        const KelTimeModifier endQ = when.endPoint().getModifier();
        const KelTimeModifier startQ = when.startPoint().getModifier();
        const bool endTip = endQ == KelTimeModifier::AFTER || endQ == KelTimeModifier::OPEN;
        const bool startTip = startQ == KelTimeModifier::BEFORE;

        if (kind == PLAIN || kind == SELECTED) {
            scene.selectBrush(SHADOW_BRUSH);
            scene.selectPen(SHADOW_PEN);
            GPointList shadow{at(origin, 3, 6), at(origin, w + 3, 6)};
            if (endTip || endQ == KelTimeModifier::FROM)
                shadow.push_back(at(origin, w + h2 + 3, h2 + 4));
            shadow.push_back(at(origin, w + 3, h + 3));
            shadow.push_back(at(origin, 3, h + 3));
            if (startTip) shadow.push_back(at(origin, 3 - h2, h2 + 4));
            scene.drawPolygon(shadow);
        }

        // Selected before the ABOUT boxes, so that these share the fill and outline of the body.
        scene.selectBrush(brushId);
        scene.selectPen(kind == RELATION_TARGET ? DOTTED_PEN : BLACK_PEN);
        if (startQ == KelTimeModifier::ABOUT)
            scene.drawRectangle(at(origin, -4, 3), at(origin, -1, h + 1), true);
        if (endQ == KelTimeModifier::ABOUT)
            scene.drawRectangle(at(origin, w + 2, 3), at(origin, w + 5, h + 1), true);
        // The corners go round in order, and a tip has to be pushed between the two corners of its
        // side, or the outline would cross itself.
        GPointList body{at(origin, 0, 3), at(origin, w, 3)};
        if (endTip) body.push_back(at(origin, w + h2, h2 + 1));
        body.push_back(at(origin, w, h));
        body.push_back(at(origin, 0, h));
        if (startTip) body.push_back(at(origin, -h2, h2 + 1));
        body.push_back(at(origin, 0, 3));
        scene.drawPolygon(body);

        if (kind == SELECTED && w != 0) {
            // A fixed inset of 6 would turn the rectangle inside out on a bar narrower than 12
            // pixels, so it shrinks there: w = 8 gives d = 3 and a rectangle from 3 to 5.
            long long d = 6;
            if (w < 3)
                d = 0;
            else if (w < 12)
                d = w / 2 - 1;
            scene.selectPen(BLACK_PEN);
            scene.selectBrush(SELECTION_BRUSH);
            scene.drawRectangle(at(origin, d, d), at(origin, w - d, h + 2 - d), true);
        }
        return;
    }
    if (pass != 1) return;
    GTextStyle style;
    style.format = labelFormat;
    if (labelFormat & GTextStyle::END_ELLIPSIS) style.width = gpixel::clamp(w - hiddenStart - 2);
    // hiddenStart shifts the label to the pane's edge: a bar placed at x = -30 with 30 pixels
    // hidden has its label at -30 + 30 + 2 = 2.
    const long long x = labelFormat == GTextStyle::RIGHT ? hiddenStart - 2LL : hiddenStart + 2LL;
    scene.selectFont(LABEL_FONT);
    scene.drawText(hiddenStart != 0 ? L"< " + name : name, at(origin, x, 3), style);
    scene.selectPen(penId);
}

void GEventBar::collectAreas(int depth, const GPoint& origin, GAreaCollector& collector) {
    collector.addArea(depth, at(origin, 0, 2), at(origin, width, height), identity, name, text);
}

// The point is relative to the bar's top left corner. The edges themselves and the tips outside
// the width do not count as hits, and the handler gets a null object when the identity is not
// open.
bool GEventBar::hitTest(const GPoint& point, int action, GHitHandler& handler) {
    if (!identity.isSet()) return false;
    if (!(0 < point.x() && point.x() < width && 0 < point.y() && point.y() < height)) return false;
    handler.onHit(this, action, 0, context.lookUp(identity));
    return true;
}

GEventMarker::GEventMarker(const GDrawContext& context, int barHeight, int width, int top,
                           int earWidth, int shape, int selected, int penId, int brushId)
    : context(context),
      barHeight(barHeight),
      width(width),
      top(top),
      earWidth(earWidth),
      shape(shape),
      selected(selected),
      penId(penId),
      brushId(brushId) {}

void GEventMarker::createResources(GScene& scene) {
    const GColor colour = context.colour(penId);
    scene.createPen(GPenStyle(colour, false), penId);
    scene.createBrush(colour, brushId);
    scene.createPen(GPenStyle(GColor(255, 0, 0), false), SELECTION_PEN);
}

// At a row height of 20 the table passes 8 for barHeight, top and earWidth: the bar fills y 8 to
// 16 and the ears rise from it to y 0.
void GEventMarker::draw(GScene& scene, const GPoint& origin, int pass) {
    if (pass != 0) return;
    const long long w = width;
    scene.selectBrush(brushId);
    scene.selectPen(penId);
    scene.drawRectangle(at(origin, 0, top), at(origin, w, top + barHeight), true);
    if (selected) {
        scene.selectPen(SELECTION_PEN);
        scene.drawRectangle(at(origin, 6, top + 3), at(origin, w - 6, top + barHeight - 3), true);
    }
    scene.selectPen(penId);
    if (shape == 0 || shape == 2)
        scene.drawPolygon(
            GPointList{at(origin, 0, 0), at(origin, 0, top), at(origin, earWidth, top)});
    if (shape == 0 || shape == 1)
        scene.drawPolygon(GPointList{at(origin, w - 1, 0), at(origin, w - 1, top),
                                     at(origin, w - 1 - earWidth, top)});
}
