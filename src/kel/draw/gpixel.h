// Pixel positions of the timeline worked out in 64 bits and held inside a
// range that the painter's integers survive: objects millennia away at a
// fine level would otherwise overflow. The clip still hides them.
#pragma once

#include <algorithm>
#include <cmath>

#include "kel/draw/gpoint.h"

namespace gpixel {

inline constexpr long long LIMIT = 1LL << 20;

inline int clamp(long long v) {
    return static_cast<int>(std::clamp(v, -LIMIT, LIMIT));
}

// Truncated towards zero; NaN gives 0.
inline int clamp(double v) {
    if (std::isnan(v)) return 0;
    return static_cast<int>(std::trunc(std::clamp(v, double(-LIMIT), double(LIMIT))));
}

// A position in sub-divisions times their width. A difference of dates that
// falls short of a whole number by a rounding error counts as that number, so
// that an object and the tick of its date land on the same pixel.
inline int scaled(double units, int width) {
    if (std::isnan(units)) return 0;
    const double bounded = std::clamp(units, double(-LIMIT), double(LIMIT));
    return clamp(std::round(bounded * 65536.0) / 65536.0 * width);
}

inline GPoint at(const GPoint& origin, long long x, long long y) {
    return GPoint(clamp(origin.x() + x), clamp(origin.y() + y));
}

}  // namespace gpixel
