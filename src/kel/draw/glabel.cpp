/*
 * Makes the label's font on a scene and keeps its id for painting and deletion.
 */
#include "kel/draw/glabel.h"

#include "kel/draw/gscene.h"

void GLabel::createResources(GScene& scene) {
    fontId = scene.createFont(font, -1);
}

void GLabel::deleteResources(GScene& scene) {
    // Without a font there is nothing to delete.
    if (fontId == -1) return;
    scene.deleteFont(fontId);
    fontId = -1;
}

void GLabel::paint(GScene& scene, const GPoint& origin, int pass) {
    if (pass != 1) return;
    scene.selectFont(fontId);
    scene.selectBrush(-1);
    scene.drawLabel(text, origin, width);
}
