// GLine: the dotted frame that the location browser draws over its map, a
// rectangle between two corners in pixels relative to the paint origin.
#pragma once

#include "kel/draw/gobject.h"
#include "kel/draw/gpoint.h"

class GLine : public GObject {
public:
    GLine(const GPoint& from, const GPoint& to) : from(from), to(to) {}

    // Pen 12, black and dotted.
    void createResources(GScene& scene) override;
    void deleteResources(GScene& /*scene*/) override {}
    // Pass 0 only: the unfilled rectangle between the two corners.
    void paint(GScene& scene, const GPoint& origin, int pass) override;

    const GPoint& getFrom() const { return from; }
    const GPoint& getTo() const { return to; }

private:
    GPoint from;
    GPoint to;
};
