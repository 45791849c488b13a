// GLabel: a text graphic of one font, drawn over every shape (pass 1).
#pragma once

#include <string>

#include "kel/gfx/gfont.h"
#include "kel/draw/gobject.h"

class GLabel : public GObject {
public:
    // width -1 leaves the text unbounded.
    GLabel(const std::wstring& text, int width, const GFont& font)
        : text(text), width(width), font(font) {}

    const std::wstring& getText() const { return text; }
    int getWidth() const { return width; }
    const GFont& getFont() const { return font; }
    // -1 until the label has made its font on a scene.
    int getFontId() const { return fontId; }

    void createResources(GScene& scene) override;
    void deleteResources(GScene& scene) override;
    void paint(GScene& scene, const GPoint& origin, int pass) override;

private:
    std::wstring text;
    int width;
    GFont font;
    int fontId = -1;
};
