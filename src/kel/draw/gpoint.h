// GPoint and GRect: integer points, sizes and rectangles of the drawing code.
#pragma once

#include <cstdint>

namespace gdetail {
// Truncates toward zero, held inside the 32-bit range (NaN gives 0).
inline std::int32_t truncate(double v) {
    if (!(v == v)) return 0;
    if (v >= 2147483647.0) return 2147483647;
    if (v <= -2147483648.0) return -2147483647 - 1;
    return static_cast<std::int32_t>(v);
}
// Two's-complement arithmetic without signed overflow.
inline std::int32_t wrap(std::uint32_t v) {
    return static_cast<std::int32_t>(v);
}
}  // namespace gdetail

// An integer point or size.
class GPoint {
public:
    GPoint() = default;
    GPoint(std::int32_t x, std::int32_t y) : m_x(x), m_y(y) {}

    std::int32_t& x() { return m_x; }
    std::int32_t& y() { return m_y; }
    std::int32_t x() const { return m_x; }
    std::int32_t y() const { return m_y; }
    void setX(std::int32_t x) { m_x = x; }
    void setY(std::int32_t y) { m_y = y; }
    // Multiplies both coordinates, truncating toward zero.
    GPoint& scale(double factor) {
        m_x = gdetail::truncate(m_x * factor);
        m_y = gdetail::truncate(m_y * factor);
        return *this;
    }
    GPoint& negate() {
        m_x = gdetail::wrap(0u - static_cast<std::uint32_t>(m_x));
        m_y = gdetail::wrap(0u - static_cast<std::uint32_t>(m_y));
        return *this;
    }

    bool operator==(const GPoint& o) const { return m_x == o.m_x && m_y == o.m_y; }
    bool operator!=(const GPoint& o) const { return !(*this == o); }

private:
    std::int32_t m_x = 0;
    std::int32_t m_y = 0;
};

inline GPoint operator+(const GPoint& a, const GPoint& b) {
    return GPoint(
        gdetail::wrap(static_cast<std::uint32_t>(a.x()) + static_cast<std::uint32_t>(b.x())),
        gdetail::wrap(static_cast<std::uint32_t>(a.y()) + static_cast<std::uint32_t>(b.y())));
}

inline GPoint operator-(const GPoint& a, const GPoint& b) {
    return GPoint(
        gdetail::wrap(static_cast<std::uint32_t>(a.x()) - static_cast<std::uint32_t>(b.x())),
        gdetail::wrap(static_cast<std::uint32_t>(a.y()) - static_cast<std::uint32_t>(b.y())));
}

// A rectangle of two corners; both at (0, 0) means "none".
class GRect {
public:
    GRect() = default;
    GRect(const GPoint& topLeft, const GPoint& bottomRight)
        : m_topLeft(topLeft), m_bottomRight(bottomRight) {}

    GPoint& topLeft() { return m_topLeft; }
    GPoint& bottomRight() { return m_bottomRight; }
    const GPoint& topLeft() const { return m_topLeft; }
    const GPoint& bottomRight() const { return m_bottomRight; }
    bool isEmpty() const { return m_topLeft == GPoint() && m_bottomRight == GPoint(); }

private:
    GPoint m_topLeft;
    GPoint m_bottomRight;
};
