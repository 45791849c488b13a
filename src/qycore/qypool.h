// Pooled storage for the many small, long-lived nodes of the object model
// (objects, reference lists and their tables, texts by language). A
// database of a million persons holds tens of millions of them: taken one
// by one from the general heap, their first touch of fresh memory costs
// more than reading the file. The pool hands out slots of a few size
// classes from large regions backed by huge pages where the system allows
// it; a freed slot is kept for the next node of its size and the memory is
// never given back to the system. Under the address sanitizer a slot is
// usable only between allocate and deallocate, and only for the bytes
// asked for.
#pragma once

#include <cstddef>
#include <memory>
#include <new>

class QyPool {
public:
    // Slots up to this size come from the pool, larger requests from the heap.
    static constexpr std::size_t maxSize = 512;

    // Never null: throws std::bad_alloc when memory is exhausted.
    static void* allocate(std::size_t size);
    // size must be the size given to allocate.
    static void deallocate(void* pointer, std::size_t size) noexcept;
    // True in every build: under the address sanitizer too, whose builds
    // poison the slots not handed out, so that the tests run the pool.
    static bool isPooled();

    // Blocks up to this size (the entry blocks and index pages of the
    // model's tables) come from regions of their own, larger ones from the
    // heap. A freed block is kept for the next block of its size.
    static constexpr std::size_t blockMaxSize = 32 * 1024;
    static void* allocateBlock(std::size_t size);
    // size must be the size given to allocateBlock.
    static void deallocateBlock(void* block, std::size_t size) noexcept;

    // The slot size of a request, for tests.
    static std::size_t slotSize(std::size_t size);

    // The bytes the pool has taken from its regions so far, in use or kept
    // for reuse (the general heap's figures do not hold them).
    static std::size_t takenBytes();
    // The same for the regions of the blocks.
    static std::size_t takenBlockBytes();
};

// A standard allocator over the pool: nodes and small arrays come from the
// pool, larger arrays from the heap. Stateless, so containers swap and
// splice freely.
template <class T>
class QyPoolAllocator {
public:
    using value_type = T;

    QyPoolAllocator() noexcept = default;
    template <class U>
    QyPoolAllocator(const QyPoolAllocator<U>&) noexcept {}

    T* allocate(std::size_t n) {
        static_assert(alignof(T) <= 16, "pool slots are aligned to 16 bytes");
        if (pooled(n)) return static_cast<T*>(QyPool::allocate(n * sizeof(T)));
        return std::allocator<T>().allocate(n);
    }
    void deallocate(T* pointer, std::size_t n) noexcept {
        if (pooled(n))
            QyPool::deallocate(pointer, n * sizeof(T));
        else
            std::allocator<T>().deallocate(pointer, n);
    }

    template <class U>
    bool operator==(const QyPoolAllocator<U>&) const noexcept {
        return true;
    }
    template <class U>
    bool operator!=(const QyPoolAllocator<U>&) const noexcept {
        return false;
    }

private:
    static constexpr bool pooled(std::size_t n) noexcept {
        return n <= QyPool::maxSize / sizeof(T);
    }
};
