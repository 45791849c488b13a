#include "qycore/qyregion.h"

#include <sys/mman.h>

#include <cstdint>
#include <new>

#include "qycore/qyassert.h"
#include "qycore/qyasan.h"

namespace {

constexpr std::size_t kHugePage = 2 * 1024 * 1024;

}  // namespace

char* qyReserveRegion(std::size_t bytes) {
    KEL_ASSERT(bytes > 0 && bytes % kHugePage == 0);
    void* raw = ::mmap(nullptr, bytes + kHugePage, PROT_READ | PROT_WRITE,
                       MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (raw == MAP_FAILED) throw std::bad_alloc();
    auto address = reinterpret_cast<std::uintptr_t>(raw);
    const std::uintptr_t aligned = (address + kHugePage - 1) & ~(kHugePage - 1);
    // Huge pages cut the page faults of a large database by the hundreds; a
    // system without them ignores the advice.
    ::madvise(reinterpret_cast<void*>(aligned), bytes, MADV_HUGEPAGE);
    return reinterpret_cast<char*>(aligned);
}

char* QyRegionFrontier::take(std::size_t bytes) {
    KEL_ASSERT(bytes <= regionBytes);
    KEL_ASSERT(next <= end);
    // A piece never spans two regions: what is left of this one is dropped.
    if (static_cast<std::size_t>(end - next) < bytes) {
        // Reserved first, so that a failure leaves the frontier as it was.
        char* fresh = qyReserveRegion(regionBytes);
        qyPoison(fresh, regionBytes);
        qyHoldsPointers(fresh, regionBytes);
        next = fresh;
        end = next + regionBytes;
    }
    char* piece = next;
    next += bytes;
    KEL_ASSERT(next <= end);
    takenBytes += bytes;
    qyUnpoison(piece, bytes);
    return piece;
}

void qyAdviseHugePages(void* block, std::size_t bytes) noexcept {
    if (!block || bytes < 2 * kHugePage) return;
    const auto start = reinterpret_cast<std::uintptr_t>(block);
    const std::uintptr_t first = (start + kHugePage - 1) & ~(kHugePage - 1);
    const std::uintptr_t last = (start + bytes) & ~(kHugePage - 1);
    if (last > first) ::madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
}
