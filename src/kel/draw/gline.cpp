/*
 * Registers the dotted pen under a fixed id that paint selects, so createResources has to run
 * before paint.
 */
#include "kel/draw/gline.h"

#include "kel/draw/gscene.h"

namespace {
constexpr int DOTTED_PEN = 12;
}

void GLine::createResources(GScene& scene) {
    scene.createPen(GPenStyle(GColor(0, 0, 0), true), DOTTED_PEN);
}

void GLine::paint(GScene& scene, const GPoint& origin, int pass) {
    if (pass != 0) return;
    scene.selectPen(DOTTED_PEN);
    scene.drawRectangle(from + origin, to + origin, false);
}
