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

inline GPoint at(const GPoint& origin, long long x, long long y) {
    return GPoint(clamp(origin.x() + x), clamp(origin.y() + y));
}

}  // namespace gpixel
