// The tag bound on arbitrary bytes: fed in pieces that the first bytes choose,
// it takes what it takes of the same bytes fed one at a time.
#include "qycore/qytagbound.h"

#include <cstdint>
#include <cstdlib>

namespace {

struct Outcome {
    std::size_t taken = 0;
    bool exceeded = false;
    std::uint64_t tagOffset = 0;
};

// Pieces of sizes cycled from sizes[0..count), one piece of all when count
// is 0, and each byte alone without sizes.
Outcome feed(const std::uint8_t* data, std::size_t size, const std::uint8_t* sizes,
             std::size_t count) {
    QyTagBound bound;
    Outcome out;
    for (std::size_t at = 0, k = 0; at < size; ++k) {
        std::size_t piece = !sizes ? 1 : count ? 1 + sizes[k % count] * 8u + k % 7 : size;
        if (piece > size - at) piece = size - at;
        out.taken += bound.feed(reinterpret_cast<const char*>(data) + at, piece);
        at += piece;
    }
    out.exceeded = bound.exceeded();
    if (out.exceeded) out.tagOffset = bound.tagOffset();
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::size_t count = data[0] % 8;
    if (size < 1 + count) return 0;
    const std::uint8_t* text = data + 1 + count;
    const std::size_t length = size - 1 - count;
    const Outcome one = feed(text, length, nullptr, 0);
    const Outcome pieces = feed(text, length, data + 1, count);
    if (one.taken != pieces.taken || one.exceeded != pieces.exceeded ||
        one.tagOffset != pieces.tagOffset)
        std::abort();
    if (!one.exceeded && one.taken != length) std::abort();
    return 0;
}
