// GPenStyle and GTextStyle: the pen and the text box that a painter draws with.
#pragma once

#include "kel/gfx/gcolor.h"

#include <cstdint>

// A pen: dotted, or solid of width 1.
class GPenStyle {
public:
    GPenStyle() = default;
    GPenStyle(const GColor& color, bool dotted) : m_color(color), m_dotted(dotted) {}

    const GColor& getColor() const { return m_color; }
    bool isDotted() const { return m_dotted; }

private:
    GColor m_color;
    bool m_dotted = false;
};

// The box of a drawn text; a width or height of -1 means measure the text.
class GTextStyle {
public:
    // Text-drawing flags of the format field.
    static constexpr std::uint32_t LEFT = 0;
    static constexpr std::uint32_t CENTER = 1;
    static constexpr std::uint32_t RIGHT = 2;
    static constexpr std::uint32_t CALC_RECT = 0x400;
    static constexpr std::uint32_t END_ELLIPSIS = 0x8000;

    std::int32_t width = -1;
    std::int32_t height = -1;
    std::uint32_t format = 0;
    bool useViewBg = true;
    GColor background{255, 255, 255};
    GColor textColor{0, 0, 0};
    bool transparent = true;

    // Stores the colour and stops using the view's background.
    void setBackground(const GColor& color) {
        background = color;
        useViewBg = false;
    }
    bool useViewBackground() const { return useViewBg; }
};
