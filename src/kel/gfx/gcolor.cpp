/*
 * Converts colours between text, red-green-blue and hue-saturation-value, and derives shades from
 * them. The with functions convert a colour to GHsvColor, shift one component, clamp it and
 * convert back, rounding to whole components. GColorRamp fills its list by repeating withValue,
 * each shade starting from the rounded one before it.
 */
#include "kel/gfx/gcolor.h"

#include "qycore/qystring.h"

#include <algorithm>
#include <cmath>

namespace {

float clamp255(float v) {
    // Only a NaN differs from itself; it becomes 0.
    if (!(v == v)) return 0;
    return std::min(255.0f, std::max(0.0f, v));
}

// Held in 0 to 255 and rounded to the nearest, a half rounding down.
std::int32_t toComponent(float v) {
    // 127.5 gives ceil(127.0) = 127, while 127.6 gives ceil(127.1) = 128.
    return static_cast<std::int32_t>(std::ceil(clamp255(v) - 0.5f));
}

std::int32_t parseComponent(const std::string& text) {
    // Clamped while still a long, so narrowing cannot wrap: 300 gives 255. A negative number gives
    // 0, so a parsed component is never the -1 that marks an undefined colour.
    const long v = toLong(text);
    return static_cast<std::int32_t>(std::min(255L, std::max(0L, v)));
}

}  // namespace

// ------------------------------------------------------------------ GColor

std::string GColor::toString() const {
    if (!isDefined()) return "RGB(0,0,0)";
    return "RGB(" + std::to_string(m_red) + "," + std::to_string(m_green) + "," +
           std::to_string(m_blue) + ")";
}

void GColor::parse(const std::string& text) {
    // Zeroed first, because each early return below keeps what has been read so far: "RGB(10,20)"
    // gives 10,0,0, as no second comma ends the green part.
    m_red = m_green = m_blue = 0;
    static const std::string prefix = "RGB(";
    if (text.compare(0, prefix.size(), prefix) != 0) return;
    const size_t c1 = text.find(',', prefix.size());
    if (c1 == std::string::npos) return;
    m_red = parseComponent(text.substr(prefix.size(), c1 - prefix.size()));
    const size_t c2 = text.find(',', c1 + 1);
    if (c2 == std::string::npos) return;
    m_green = parseComponent(text.substr(c1 + 1, c2 - c1 - 1));
    const size_t close = text.find(')', c2 + 1);
    if (close == std::string::npos) return;
    m_blue = parseComponent(text.substr(c2 + 1, close - c2 - 1));
}

// --------------------------------------------------------------- GHsvColor

GHsvColor::GHsvColor(float hue, float saturation, float value)
    : m_hue(clamp255(hue)),
      m_saturation(clamp255(saturation)),
      m_value(clamp255(value)),
      m_alpha(255) {}

// Alpha is stored as given, without the clamping of the other three.
GHsvColor::GHsvColor(std::int32_t alpha, float hue, float saturation, float value)
    : m_hue(clamp255(hue)),
      m_saturation(clamp255(saturation)),
      m_value(clamp255(value)),
      m_alpha(alpha) {}

GHsvColor::GHsvColor(const GColor& color) : m_alpha(0) {
    const float r = static_cast<float>(color.red());
    const float g = static_cast<float>(color.green());
    const float b = static_cast<float>(color.blue());
    const float max = std::max(r, std::max(g, b));
    const float min = std::min(r, std::min(g, b));
    // Black, or an undefined colour with all components at -1, keeps hue, saturation and value at
    // 0. This also keeps the division by max below from dividing by zero.
    if (max <= 0) return;
    const float delta = max - min;
    float degrees = 0;
    if (delta != 0) {
        // The largest component picks the third of the colour circle, and the other two give the
        // offset within it. Green wins ties: 255,255,0 gives 60 * (0 - 255) / 255 + 120 = 60
        // degrees.
        if (g == max)
            degrees = 60 * (b - r) / delta + 120;
        else if (b == max)
            degrees = 60 * (r - g) / delta + 240;
        else
            degrees = 60 * (g - b) / delta + (b > g ? 360 : 0);
        if (degrees < 0) degrees += 360;
    }
    // The factor is 255/360, so 120 degrees is stored as 85; toGColor applies the inverse.
    m_hue = degrees * 0.7083333f;
    m_saturation = delta / max * 255;
    m_value = max;
}

GColor GHsvColor::toGColor() const {
    // Without saturation the hue has no effect, and the result is a grey.
    if (m_saturation == 0) {
        const std::int32_t v = toComponent(m_value);
        return GColor(v, v, v);
    }
    // The largest component equals the value, the smallest is low, and the third moves between
    // them with the hue. Value 200, saturation 127.5 and hue 21.25 give delta 100, low 100 and 30
    // degrees, hence 200,150,100.
    const float delta = m_value * m_saturation / 255;
    const float low = m_value - delta;
    const float h = m_hue * 360 / 255;
    float r, g, b;
    if (h < 60) {
        r = m_value, g = low + h * delta / 60, b = low;
    } else if (h < 120) {
        r = low + (120 - h) * delta / 60, g = m_value, b = low;
    } else if (h < 180) {
        r = low, g = m_value, b = low + (h - 120) * delta / 60;
    } else if (h < 240) {
        r = low, g = low + (240 - h) * delta / 60, b = m_value;
    } else if (h < 300) {
        r = low + (h - 240) * delta / 60, g = low, b = m_value;
    } else if (h <= 360) {
        // 360 is included because the highest hue, 255, maps to it; it gives the same red as 0.
        r = m_value, g = low, b = low + (360 - h) * delta / 60;
    } else {
        r = g = b = 0;
    }
    return GColor(toComponent(r), toComponent(g), toComponent(b));
}

GColor GHsvColor::withHue(const GColor& color, float delta) {
    GHsvColor hsv(color);
    // The hue stops at the ends of its scale and does not wrap: 250 plus 10 gives 255. A grey
    // stays as it is, since its saturation is 0.
    hsv.m_hue = clamp255(hsv.m_hue + delta);
    return hsv.toGColor();
}

GColor GHsvColor::withSaturation(const GColor& color, float delta) {
    GHsvColor hsv(color);
    // A grey has hue 0, so raising its saturation tints it red.
    hsv.m_saturation = clamp255(hsv.m_saturation + delta);
    return hsv.toGColor();
}

GColor GHsvColor::withValue(const GColor& color, float delta) {
    GHsvColor hsv(color);
    hsv.m_value = clamp255(hsv.m_value + delta);
    return hsv.toGColor();
}

// -------------------------------------------------------------- GColorRamp

GColorRamp::GColorRamp(const GColor& base, std::int32_t n) : m_count(std::max<std::int32_t>(n, 0)) {
    // At least one entry, so that current has a colour to return and advance never takes a
    // remainder by zero.
    const size_t shades = m_count > 0 ? static_cast<size_t>(m_count) : 1;
    m_colors.reserve(shades);
    m_colors.push_back(base);
    if (m_count == 0) return;
    const float value = GHsvColor(base).getValue();
    // With 10 shades, a base value of 155 gives steps of +10 and ends at 245, the base being the
    // first shade. A base of 235 would give steps of only 2, so it darkens by 23.5 each time
    // instead.
    float step = (255 - value) / static_cast<float>(m_count);
    if (step < 5) step = -value / static_cast<float>(m_count);
    while (m_colors.size() < shades)
        m_colors.push_back(GHsvColor::withValue(m_colors.back(), step));
}
