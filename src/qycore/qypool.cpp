#include "qycore/qypool.h"
#include "qycore/qyassert.h"
#include "qycore/qyasan.h"
#include "qycore/qypoolhook.h"
#include "qycore/qypoolwarm.h"
#include "qycore/qyregion.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include <sys/mman.h>

namespace {

constexpr std::size_t kStep = 16;
constexpr std::size_t kClasses = QyPool::maxSize / kStep;
// Threads take their slots in chunks of a region; regions are reserved at
// once and touched only as slots are used.
constexpr std::size_t kChunk = 256 * 1024;
constexpr std::size_t kRegion = 64 * 1024 * 1024;
// A thread hands its freed slots of one class back to all threads in
// batches of this many, so that slots freed by one thread (a database
// closed in the window's thread) serve the next reading in another.
constexpr std::size_t kBatch = 4096;
// Chunks use the regions whole and hold whole slots of every class.
static_assert(kRegion % kChunk == 0 && kChunk % kStep == 0);

struct Slot {
    Slot* next;
};

struct Batch {
    Slot* head;
    std::size_t count;
};

struct Shared {
    std::mutex mutex;
    QyRegionFrontier region{kRegion};
    std::vector<Batch> batches[kClasses];
    // The batch counts, read without the lock: a thread that allocates
    // from fresh memory would otherwise take the lock for every slot.
    std::atomic<std::size_t> available[kClasses] = {};
};

// Never destroyed: nodes may be freed by static destructors of any order.
Shared& shared() {
    static Shared* s = new Shared;
    return *s;
}

char* takeChunk() {
    Shared& s = shared();
    std::lock_guard<std::mutex> lock(s.mutex);
    char* chunk = s.region.take(kChunk);
    // Its slots are poisoned until they are handed out.
    qyPoison(chunk, kChunk);
    return chunk;
}

bool takeBatch(std::size_t index, Batch& out) {
    Shared& s = shared();
    // A batch given back at this moment may be missed: the slot then comes
    // from fresh memory.
    if (s.available[index].load(std::memory_order_relaxed) == 0) return false;
    std::lock_guard<std::mutex> lock(s.mutex);
    auto& batches = s.batches[index];
    if (batches.empty()) return false;
    out = batches.back();
    batches.pop_back();
    KEL_ASSERT(out.head && out.count > 0);
    s.available[index].store(batches.size(), std::memory_order_relaxed);
    return true;
}

void giveBatch(std::size_t index, const Batch& batch) {
    KEL_ASSERT(batch.head && batch.count >= kBatch);
    Shared& s = shared();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.batches[index].push_back(batch);
    s.available[index].store(s.batches[index].size(), std::memory_order_relaxed);
}

// Plain data, so that it needs no constructor or destructor per thread. The
// slots a thread holds when it ends stay unused.
struct Cache {
    Slot* free[kClasses];
    std::size_t count[kClasses];
    char* next[kClasses];
    char* end[kClasses];
};

thread_local Cache cache;

std::size_t classOf(std::size_t size) {
    return size == 0 ? 0 : (size - 1) / kStep;
}

}  // namespace

std::size_t QyPool::slotSize(std::size_t size) {
    return size > maxSize ? size : (classOf(size) + 1) * kStep;
}

bool QyPool::isPooled() {
    return true;
}

std::size_t QyPool::takenBytes() {
    Shared& s = shared();
    std::lock_guard<std::mutex> lock(s.mutex);
    return s.region.taken();
}

void* QyPool::allocate(std::size_t size) {
    if (size > maxSize) return ::operator new(size);
    const std::size_t index = classOf(size);
    const std::size_t bytes = (index + 1) * kStep;
    Cache& c = cache;
    if (!c.free[index]) {
        Batch batch{};
        if (takeBatch(index, batch)) {
            c.free[index] = batch.head;
            c.count[index] = batch.count;
        }
    }
    // A thread's count of a class is the length of its list of freed slots.
    KEL_ASSERT((c.free[index] == nullptr) == (c.count[index] == 0));
    if (Slot* slot = c.free[index]) {
        qyUnpoison(slot, sizeof(Slot));
        c.free[index] = slot->next;
        // Freed slots lie scattered: the next one is fetched while this
        // one is filled.
        if (slot->next) __builtin_prefetch(slot->next, 1);
        --c.count[index];
        // Only the bytes asked for are usable: the rest of the slot stays
        // poisoned.
        qyPoison(slot, bytes);
        qyUnpoison(slot, size ? size : 1);
        return slot;
    }
    if (static_cast<std::size_t>(c.end[index] - c.next[index]) < bytes) {
        c.next[index] = takeChunk();
        c.end[index] = c.next[index] + kChunk;
    }
    void* slot = c.next[index];
    c.next[index] += bytes;
    KEL_ASSERT(c.next[index] <= c.end[index]);
    qyUnpoison(slot, size ? size : 1);
    return slot;
}

void QyPool::deallocate(void* pointer, std::size_t size) noexcept {
    if (!pointer) return;
    if (size > maxSize) {
        ::operator delete(pointer);
        return;
    }
    const std::size_t index = classOf(size);
    Cache& c = cache;
    auto* slot = static_cast<Slot*>(pointer);
    // Every slot starts on the step of the classes: one that does not was
    // not handed out by the pool.
    KEL_ASSERT(reinterpret_cast<std::uintptr_t>(pointer) % kStep == 0);
#ifdef QY_ASAN
    // A slot freed twice, or never handed out, is poisoned: this read is
    // caught.
    (void)*static_cast<volatile char*>(pointer);
#endif
    // A slot of a request under 8 bytes holds its link all the same.
    qyUnpoison(slot, sizeof(Slot));
    slot->next = c.free[index];
    // A freed slot is poisoned until it is handed out again, its link too.
    qyPoison(slot, (index + 1) * kStep);
    c.free[index] = slot;
    if (++c.count[index] < kBatch) return;
    try {
        giveBatch(index, Batch{c.free[index], c.count[index]});
        c.free[index] = nullptr;
        c.count[index] = 0;
    } catch (...) {
        // Without memory for the batch list the slots stay with this thread.
    }
}

namespace {

// Entry blocks and index pages, for the tables of every database. A
// database of a million persons holds tens of megabytes of them: they come
// from regions backed by huge pages where the system allows it, whose first
// touch costs far less than that of the heap's small pages, and a table
// that lets them go keeps them for the next one, as the slots are kept.
constexpr std::size_t kBlockRegion = 32 * 1024 * 1024;

struct Blocks {
    std::mutex mutex;
    // The blocks let go, by size.
    std::vector<std::pair<std::size_t, std::vector<void*>>> spareBySize;
    QyRegionFrontier region{kBlockRegion};
};

// Never destroyed: tables may be emptied by static destructors of any order.
Blocks& blocks() {
    static Blocks* b = new Blocks;
    return *b;
}

// The sizes of blocks are rounded to this step, so every block of a region
// starts on it.
constexpr std::size_t kBlockStep = 64;

std::size_t blockSize(std::size_t size) {
    return (size + kBlockStep - 1) & ~(kBlockStep - 1);
}

}  // namespace

std::atomic<bool (*)(std::size_t)> qydetail::blockFailureHook{nullptr};

std::size_t QyPool::takenBlockBytes() {
    Blocks& b = blocks();
    std::lock_guard<std::mutex> lock(b.mutex);
    return b.region.taken();
}

void* QyPool::allocateBlock(std::size_t size) {
    size = std::max<std::size_t>(size, 1);
    const std::size_t bytes = blockSize(size);
    if (bytes > blockMaxSize) return ::operator new(size);
    if (auto* hook = qydetail::blockFailureHook.load(std::memory_order_relaxed)) [[unlikely]]
        if (hook(size)) throw std::bad_alloc();
    Blocks& b = blocks();
    std::lock_guard<std::mutex> lock(b.mutex);
    for (auto& [given, spare] : b.spareBySize) {
        if (given != bytes || spare.empty()) continue;
        void* block = spare.back();
        spare.pop_back();
        qyUnpoison(block, size);
        return block;
    }
    char* block = b.region.take(bytes);
    KEL_ASSERT(reinterpret_cast<std::uintptr_t>(block) % kBlockStep == 0);
    qyPoison(block + size, bytes - size);
    return block;
}

void QyPool::deallocateBlock(void* block, std::size_t size) noexcept {
    if (!block) return;
    size = std::max<std::size_t>(size, 1);
    const std::size_t bytes = blockSize(size);
    if (bytes > blockMaxSize) {
        ::operator delete(block);
        return;
    }
    KEL_ASSERT(reinterpret_cast<std::uintptr_t>(block) % kBlockStep == 0);
#ifdef QY_ASAN
    // A block freed twice is poisoned: this read is caught.
    (void)*static_cast<volatile char*>(block);
#endif
    Blocks& b = blocks();
    std::lock_guard<std::mutex> lock(b.mutex);
    try {
        for (auto& [given, spare] : b.spareBySize)
            if (given == bytes) {
                spare.push_back(block);
                qyPoison(block, bytes);
                return;
            }
        b.spareBySize.emplace_back(bytes, std::vector<void*>{block});
        qyPoison(block, bytes);
    } catch (...) {
        // Without memory for the list the block stays unused.
    }
}

namespace {

// How far ahead of the frontier of each kind of region memory is faulted in:
// a few hundred milliseconds of a large reading, and little unused memory
// when it ends.
constexpr std::size_t kSlotsAhead = 4u << 20;
constexpr std::size_t kBlocksAhead = 2u << 20;
constexpr std::size_t kWarmStep = 2u << 20;
constexpr std::uintptr_t kPage = 4096;

// Faults in the next step of the current region ahead of its frontier;
// done is where the warming of that region has got to. False when there
// was nothing to do; failed is set when the system refuses.
bool warmAhead(std::mutex& mutex, const QyRegionFrontier& region, std::size_t ahead, char*& done,
               bool& failed) {
    char* next = nullptr;
    char* end = nullptr;
    {
        std::lock_guard<std::mutex> lock(mutex);
        next = region.frontier();
        end = region.regionEnd();
    }
    if (!next) return false;
    const auto at = reinterpret_cast<std::uintptr_t>(next);
    const auto stop = reinterpret_cast<std::uintptr_t>(end);
    auto from = reinterpret_cast<std::uintptr_t>(done);
    // Regions never overlap: a mark outside this one is of an earlier one.
    if (from < at || from > stop) from = at;
    const std::uintptr_t target = std::min(stop, at + ahead);
    if (from >= target) {
        done = reinterpret_cast<char*>(from);
        return false;
    }
    const std::uintptr_t to = std::min(target, from + kWarmStep);
    const std::uintptr_t first = from & ~(kPage - 1);
    // Faults the pages in as a write would, without writing: a slot handed
    // out meanwhile keeps what its owner put there.
#ifdef MADV_POPULATE_WRITE
    if (::madvise(reinterpret_cast<void*>(first), to - first, MADV_POPULATE_WRITE) != 0 &&
        errno != EINTR) {
        failed = true;
        return false;
    }
#else
    (void)first;
    failed = true;
    return false;
#endif
    done = reinterpret_cast<char*>(to);
    return true;
}

}  // namespace

struct QyPoolWarmer::State {
    std::mutex mutex;
    std::condition_variable wake;
    bool stop = false;
    std::thread thread;

    void run() noexcept {
        try {
            warm();
        } catch (...) {
            // The warming stops; nothing depends on it.
        }
    }

    void warm() {
        char* slotsDone = nullptr;
        char* blocksDone = nullptr;
        bool failed = false;
        while (!failed) {
            bool worked =
                warmAhead(shared().mutex, shared().region, kSlotsAhead, slotsDone, failed);
            worked |= !failed &&
                      warmAhead(blocks().mutex, blocks().region, kBlocksAhead, blocksDone, failed);
            std::unique_lock<std::mutex> lock(mutex);
            if (stop) return;
            if (!worked) wake.wait_for(lock, std::chrono::milliseconds(1), [&] { return stop; });
            if (stop) return;
        }
    }
};

QyPoolWarmer::QyPoolWarmer() {
    try {
        auto state = std::make_unique<State>();
        state->thread = std::thread([s = state.get()] { s->run(); });
        m_state = std::move(state);
    } catch (...) {
        // Without a thread, nodes are faulted in by the thread that fills them.
    }
}

QyPoolWarmer::~QyPoolWarmer() {
    if (!m_state) return;
    {
        std::lock_guard<std::mutex> lock(m_state->mutex);
        m_state->stop = true;
    }
    m_state->wake.notify_all();
    m_state->thread.join();
}
