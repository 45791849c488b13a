#include "qycore/qypool.h"
#include "qycore/qyasan.h"
#include "qycore/qypoolwarm.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <list>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

TEST(QyPoolTest, SlotSizes) {
    const struct {
        std::size_t request, slot;
    } cases[] = {{0, 16},    {1, 16},    {16, 16},   {17, 32},
                 {304, 304}, {305, 320}, {512, 512}, {513, 513}};
    for (const auto& c : cases)
        EXPECT_EQ(QyPool::slotSize(c.request), c.slot) << c.request;
}

// Slots are aligned, writable to their full size, distinct while held and
// taken again once freed; large requests go to the heap.
TEST(QyPoolTest, SlotsAreDistinctAlignedAndReused) {
    for (std::size_t size : {8u, 48u, 304u, 512u, 600u, 5000u}) {
        std::vector<void*> held;
        std::set<void*> seen;
        for (int i = 0; i < 20000; ++i) {
            void* p = QyPool::allocate(size);
            ASSERT_EQ(reinterpret_cast<std::uintptr_t>(p) % 16, 0u) << size;
            std::memset(p, i & 0xff, size);
            EXPECT_TRUE(seen.insert(p).second) << size;
            held.push_back(p);
        }
        for (std::size_t i = 0; i < held.size(); ++i)
            EXPECT_EQ(static_cast<unsigned char*>(held[i])[size - 1], i & 0xff) << size;
        for (void* p : held)
            QyPool::deallocate(p, size);
        if (QyPool::isPooled() && size <= QyPool::maxSize) {
            void* again = QyPool::allocate(size);
            EXPECT_TRUE(seen.count(again)) << size;
            QyPool::deallocate(again, size);
        }
    }
    QyPool::deallocate(nullptr, 16);
}

// The memory of the model is counted from what the pool took: the blocks of
// its tables too, which the heap's figures and the slots' count miss. A
// block given back and taken again takes nothing more.
TEST(QyPoolTest, BlocksAreCountedAsTaken) {
    // A size the pool has kept no block of: another one each time the test
    // runs in the process, since the block it gives back is kept.
    static std::size_t runs = 0;
    const std::size_t size = 24 * 1024 + 16 + 64 * (runs++ % 100);
    const std::size_t before = QyPool::takenBlockBytes();
    const std::size_t slots = QyPool::takenBytes();
    void* block = QyPool::allocateBlock(size);
    std::memset(block, 1, size);
    const std::size_t taken = QyPool::takenBlockBytes();
    EXPECT_GE(taken - before, size);
    EXPECT_EQ(QyPool::takenBytes(), slots);
    QyPool::deallocateBlock(block, size);
    void* again = QyPool::allocateBlock(size);
    EXPECT_EQ(QyPool::takenBlockBytes(), taken);
    QyPool::deallocateBlock(again, size);
}

// Slots freed by one thread serve the allocations of another (a database
// read in a worker and closed in the window's thread).
TEST(QyPoolTest, SlotsFreedInOneThreadServeAnother) {
    constexpr int n = 50000;
    std::vector<void*> made(n);
    std::thread producer([&] {
        for (auto& p : made)
            p = QyPool::allocate(96);
    });
    producer.join();
    for (void* p : made)
        QyPool::deallocate(p, 96);
    const std::set<void*> freed(made.begin(), made.end());
    std::size_t reused = 0;
    std::thread consumer([&] {
        std::vector<void*> again(n);
        for (auto& p : again) {
            p = QyPool::allocate(96);
            reused += freed.count(p);
        }
        for (void* p : again)
            QyPool::deallocate(p, 96);
    });
    consumer.join();
    if (QyPool::isPooled()) {
        EXPECT_GT(reused, std::size_t(n / 2));
    }
}

TEST(QyPoolTest, ContainersOverThePool) {
    std::list<std::string, QyPoolAllocator<std::string>> a{"x", std::string(100, 'y')}, b{"z"};
    a.splice(a.end(), b);
    a.swap(b);
    EXPECT_EQ(b.size(), 3u);
    EXPECT_TRUE(a.empty());
    std::map<int, std::wstring, std::less<int>, QyPoolAllocator<std::pair<const int, std::wstring>>>
        m;
    for (int i = 0; i < 1000; ++i)
        m[i % 97] += L"t";
    EXPECT_EQ(m.size(), 97u);
    EXPECT_EQ(m[0].size(), 11u);
    std::vector<int, QyPoolAllocator<int>> v(1000, 7);
    EXPECT_EQ(v[999], 7);
}

// Many threads taking and giving back slots at once.
TEST(QyPoolTest, ThreadsAtOnce) {
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([t] {
            std::vector<void*> held;
            for (int round = 0; round < 20; ++round) {
                for (int i = 0; i < 2000; ++i) {
                    void* p = QyPool::allocate(16 + 16 * ((i + t) % 8));
                    *static_cast<int*>(p) = i;
                    held.push_back(p);
                }
                for (std::size_t i = 0; i < held.size(); ++i) {
                    EXPECT_EQ(*static_cast<int*>(held[i]), static_cast<int>(i));
                    QyPool::deallocate(held[i], 16 + 16 * ((i + t) % 8));
                }
                held.clear();
            }
        });
    for (auto& thread : threads)
        thread.join();
}

// Under the address sanitizer a slot is usable only while it is held and
// only for the bytes asked for, and freed once, as a block of the heap: the
// tests of the whole program run the pool that users run and still catch a
// node used after it is freed.
// The warming thread faults in memory that is being handed out and written
// at the same time, past the end of a region into the next: every slot and
// block keeps what its owner wrote, and the warmer stops when it goes.
TEST(QyPoolTest, WarmingAheadKeepsWhatSlotsAndBlocksHold) {
    auto fill = [](std::size_t size, std::size_t bytes, unsigned seed) {
        const std::size_t count = bytes / size;
        std::vector<unsigned char*> slots(count);
        std::vector<unsigned char*> blocks(count / 64);
        for (std::size_t i = 0; i < count; ++i) {
            slots[i] = static_cast<unsigned char*>(QyPool::allocate(size));
            std::memset(slots[i], static_cast<int>((i + seed) & 0xff), size);
            if (i % 64 == 0 && i / 64 < blocks.size()) {
                auto*& block = blocks[i / 64];
                block = static_cast<unsigned char*>(QyPool::allocateBlock(4096));
                std::memset(block, static_cast<int>((i + seed + 1) & 0xff), 4096);
            }
        }
        bool same = true;
        for (std::size_t i = 0; i < count; ++i) {
            for (std::size_t k = 0; k < size; ++k)
                same = same && slots[i][k] == ((i + seed) & 0xff);
            QyPool::deallocate(slots[i], size);
        }
        for (std::size_t b = 0; b < blocks.size(); ++b) {
            for (std::size_t k = 0; k < 4096; ++k)
                same = same && blocks[b][k] == ((b * 64 + seed + 1) & 0xff);
            QyPool::deallocateBlock(blocks[b], 4096);
        }
        return same;
    };
    for (int round = 0; round < 2; ++round) {
        const QyPoolWarmer warmer;
        bool other = false;
        // More than one region of slots between the two threads.
        std::thread thread([&] { other = fill(48, 40u << 20, 7); });
        const bool own = fill(304, 40u << 20, 3);
        thread.join();
        EXPECT_TRUE(own) << round;
        EXPECT_TRUE(other) << round;
    }
}

TEST(QyPoolDeathTest, UseOfAFreedOrOverrunSlotIsCaught) {
#ifndef QY_ASAN
    GTEST_SKIP() << "needs the address sanitizer";
#else
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    ASSERT_TRUE(QyPool::isPooled());
    static volatile char sink;
    (void)sink;
    const struct {
        const char* what;
        std::size_t size, at;
        bool freed;
    } cases[] = {
        {"read after free", 48, 20, true},
        {"read of the link of a freed slot", 48, 0, true},
        {"read of a small freed slot", 4, 2, true},
        {"read past the bytes asked for", 44, 44, false},
        {"read past the slot", 48, 48, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto* p = static_cast<char*>(QyPool::allocate(c.size));
        std::memset(p, 1, c.size);
        if (c.freed) QyPool::deallocate(p, c.size);
        EXPECT_DEATH(sink = p[c.at], "use-after-poison");
        if (c.freed) {
            // Freed twice.
            EXPECT_DEATH(QyPool::deallocate(p, c.size), "use-after-poison");
        } else {
            sink = p[c.size - 1];
            QyPool::deallocate(p, c.size);
        }
    }
    // A slot taken from the freed ones is usable again.
    void* held[64];
    for (void*& p : held)
        p = QyPool::allocate(48);
    for (void* p : held)
        QyPool::deallocate(p, 48);
    for (void*& p : held) {
        p = QyPool::allocate(48);
        std::memset(p, 2, 48);
    }
    for (void* p : held)
        QyPool::deallocate(p, 48);
#endif
}

// Blocks of the model's tables likewise: kept for the next block of their
// size, usable only while held.
TEST(QyPoolDeathTest, UseOfAFreedBlockIsCaught) {
#ifndef QY_ASAN
    GTEST_SKIP() << "needs the address sanitizer";
#else
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    static volatile char sink;
    (void)sink;
    for (std::size_t size : {std::size_t(4000), QyPool::blockMaxSize}) {
        SCOPED_TRACE(size);
        auto* p = static_cast<char*>(QyPool::allocateBlock(size));
        std::memset(p, 3, size);
        if (size % 64) {
            EXPECT_DEATH(sink = p[size], "use-after-poison");
        }
        QyPool::deallocateBlock(p, size);
        EXPECT_DEATH(sink = p[size / 2], "use-after-poison");
        EXPECT_DEATH(QyPool::deallocateBlock(p, size), "use-after-poison");
        auto* again = static_cast<char*>(QyPool::allocateBlock(size));
        EXPECT_EQ(again, p);
        std::memset(again, 4, size);
        QyPool::deallocateBlock(again, size);
    }
#endif
}
