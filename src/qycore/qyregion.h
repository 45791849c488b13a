// Large regions for pools of long-lived nodes: reserved at once, aligned to
// a huge page and backed by huge pages where the system allows it; touched
// only as they are used and never given back.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

// bytes should be a multiple of the huge page size (2 MB). Throws
// std::bad_alloc when no address space is left.
char* qyReserveRegion(std::size_t bytes);

// Hands out the memory of a series of regions front to back. The first
// touch of fresh memory costs more than much of the work done in it, so a
// helper thread touches the memory just ahead of the frontier before it is
// handed out: a quarter of what has been taken so far, at most 16 MB. The helper touches only
// memory not yet handed out, and a frontier about to hand out the piece the helper is touching
// waits for it. Without the helper (no thread) the memory is touched as it is used, as before; a
// forked child starts its own helper when it needs one.
//
// A frontier must live as long as the process (the helper may look at it
// at any time): keep it in storage that is never destroyed. Not
// thread-safe: callers hold their own lock, which the helper never takes.
class QyRegionFrontier {
public:
    // regionBytes: a multiple of the huge page size.
    explicit QyRegionFrontier(std::size_t regionBytes) noexcept : regionBytes(regionBytes) {}
    QyRegionFrontier(const QyRegionFrontier&) = delete;
    QyRegionFrontier& operator=(const QyRegionFrontier&) = delete;

    // bytes is at most regionBytes; sizes that divide it use the regions
    // whole. Throws std::bad_alloc when no address space is left; the
    // memory is zero-filled.
    char* take(std::size_t bytes);

    // The bytes handed out so far.
    std::size_t taken() const noexcept { return takenBytes; }

private:
    friend struct QyRegionHelper;

    void hand(char* upTo) noexcept;
    void lookAhead() noexcept;

    std::size_t regionBytes;
    std::size_t takenBytes = 0;
    char* next = nullptr;
    char* end = nullptr;
    // The offset of the current region in the series, counted over all the
    // regions taken before it.
    std::uint64_t regionOffset = 0;
    // The offset in the series up to which memory is handed out, in whole
    // huge pages; the helper touches nothing below it.
    std::atomic<std::uint64_t> handed{0};
    // Asked to be touched up to here in the current region.
    char* asked = nullptr;
    // The next region, reserved once the lead reaches past this one.
    char* spare = nullptr;
    char* spareAsked = nullptr;
};
