// GColor, GHsvColor and GColorRamp: colours of the drawing code, with the
// "RGB(r,g,b)" text form that workspaces and display properties store.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// A red-green-blue colour; undefined when a component is -1.
class GColor {
public:
    // Undefined.
    GColor() = default;
    GColor(std::int32_t red, std::int32_t green, std::int32_t blue)
        : m_red(red), m_green(green), m_blue(blue) {}
    // Parses the text form (see parse).
    explicit GColor(const std::string& text) { parse(text); }

    std::int32_t red() const { return m_red; }
    std::int32_t green() const { return m_green; }
    std::int32_t blue() const { return m_blue; }
    bool isDefined() const { return m_red != -1 && m_green != -1 && m_blue != -1; }
    void setUndefined() { m_red = m_green = m_blue = -1; }

    bool operator==(const GColor& o) const {
        return m_red == o.m_red && m_green == o.m_green && m_blue == o.m_blue;
    }
    bool operator!=(const GColor& o) const { return !(*this == o); }

    // "RGB(r,g,b)"; an undefined colour writes "RGB(0,0,0)".
    std::string toString() const;
    // Reads "RGB(r,g,b)"; always gives a defined colour, black for other
    // texts, 0 for components behind a missing separator.
    void parse(const std::string& text);

private:
    std::int32_t m_red = -1;
    std::int32_t m_green = -1;
    std::int32_t m_blue = -1;
};

// A colour as hue, saturation and value, each on a 0 to 255 scale (hue 255
// stands for 360 degrees).
class GHsvColor {
public:
    GHsvColor(float hue, float saturation, float value);
    GHsvColor(std::int32_t alpha, float hue, float saturation, float value);
    explicit GHsvColor(const GColor& color);

    float getHue() const { return m_hue; }
    float getSaturation() const { return m_saturation; }
    float getValue() const { return m_value; }
    std::int32_t getAlpha() const { return m_alpha; }
    GColor toGColor() const;

    // The colour with one component changed by delta, held in 0 to 255.
    static GColor withHue(const GColor& color, float delta);
    static GColor withSaturation(const GColor& color, float delta);
    static GColor withValue(const GColor& color, float delta);

private:
    float m_hue = 0;
    float m_saturation = 0;
    float m_value = 0;
    std::int32_t m_alpha = 255;
};

// A cyclic list of n shades of one colour, brightening from the base, or
// darkening when the base is too bright for that.
class GColorRamp {
public:
    // n below 1 gives the base alone.
    GColorRamp(const GColor& base, std::int32_t n);

    const GColor& current() const { return m_colors[static_cast<size_t>(m_current)]; }
    void advance() { m_current = (m_current + 1) % static_cast<std::int32_t>(m_colors.size()); }
    const GColor& next() {
        advance();
        return current();
    }
    std::int32_t getCount() const { return m_count; }

private:
    std::vector<GColor> m_colors;
    std::int32_t m_count;
    std::int32_t m_current = 0;
};
