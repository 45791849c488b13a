#include "failingnew.h"

#include <cstdlib>
#include <new>

#include "qycore/qypoolhook.h"

namespace memfail {

std::atomic<std::size_t> failSize{0};
std::atomic<int> failAfter{0};
std::atomic<bool> failed{false};
std::atomic<bool> failEvery{false};

}  // namespace memfail

namespace {

// Counts a request down; true for the one that is to fail.
bool failsNow(std::size_t size) {
    using namespace memfail;
    if (failSize == 0 || size != failSize || failAfter.fetch_sub(1) != 0) return false;
    failSize = 0;
    failed = true;
    return true;
}

void* allocate(std::size_t size) {
    if (memfail::failEvery || failsNow(size)) throw std::bad_alloc();
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}

// The pool's blocks do not come from the heap: they are counted here too.
const bool blocksCounted = (qydetail::blockFailureHook.store(&failsNow), true);

}  // namespace

void* operator new(std::size_t size) {
    return allocate(size);
}
void* operator new[](std::size_t size) {
    return allocate(size);
}
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete[](void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}
void operator delete[](void* p, std::size_t) noexcept {
    std::free(p);
}
