// Large regions for pools of long-lived nodes: reserved at once, aligned to
// a huge page and backed by huge pages where the system allows it; touched
// only as they are used and never given back.
#pragma once

#include <cstddef>
#include <memory>
#include <vector>

// bytes should be a multiple of the huge page size (2 MB). Throws
// std::bad_alloc when no address space is left.
char* qyReserveRegion(std::size_t bytes);

// Hands out the memory of a series of regions front to back. Not
// thread-safe: callers hold their own lock. Under the address sanitizer the
// memory not yet handed out is poisoned, so a piece written past its end is
// caught.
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
    // The memory of the current region not handed out yet (both null
    // before the first region).
    char* frontier() const noexcept { return next; }
    char* regionEnd() const noexcept { return end; }

private:
    std::size_t regionBytes;
    std::size_t takenBytes = 0;
    char* next = nullptr;
    char* end = nullptr;
};

// Asks for huge pages over the whole huge pages inside a large block of the
// heap, before it is first written: its first touch then faults once per
// 2 MB instead of once per 4 KB. A block smaller than two huge pages is left
// alone; a system without them ignores the advice.
void qyAdviseHugePages(void* block, std::size_t bytes) noexcept;

// A standard allocator for large arrays made once per run of a pass (an
// export's tables): a block of megabytes is advised to huge pages before
// the container first writes it; small blocks are plain heap blocks.
template <class T>
class QyHugePageAllocator {
public:
    using value_type = T;

    QyHugePageAllocator() noexcept = default;
    template <class U>
    QyHugePageAllocator(const QyHugePageAllocator<U>&) noexcept {}

    T* allocate(std::size_t n) {
        T* block = std::allocator<T>().allocate(n);
        qyAdviseHugePages(block, n * sizeof(T));
        return block;
    }
    void deallocate(T* block, std::size_t n) noexcept { std::allocator<T>().deallocate(block, n); }

    template <class U>
    bool operator==(const QyHugePageAllocator<U>&) const noexcept {
        return true;
    }
    template <class U>
    bool operator!=(const QyHugePageAllocator<U>&) const noexcept {
        return false;
    }
};

template <class T>
using QyLargeVector = std::vector<T, QyHugePageAllocator<T>>;
