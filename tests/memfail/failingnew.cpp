#include "failingnew.h"

#include <cstdlib>
#include <new>

namespace memfail {

std::size_t failSize = 0;
int failAfter = 0;
bool failed = false;
bool failEvery = false;

}  // namespace memfail

namespace {

void* allocate(std::size_t size) {
    using namespace memfail;
    if (failEvery) throw std::bad_alloc();
    if (failSize != 0 && size == failSize && --failAfter < 0) {
        failSize = 0;
        failed = true;
        throw std::bad_alloc();
    }
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}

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
