#include "qycore/qyregion.h"

#include <linux/futex.h>
#include <pthread.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <new>

namespace {

constexpr std::size_t kHugePage = 2 * 1024 * 1024;
constexpr std::size_t kPage = 4096;
// A process that takes less than this never starts the helper.
constexpr std::size_t kStart = 4 * 1024 * 1024;
// The memory touched ahead of a frontier: a quarter of what it has taken,
// at most this much. The helper needs only to stay ahead of one thread's
// use; more would only add to the memory held.
constexpr std::size_t kMaxLead = 16 * 1024 * 1024;
constexpr unsigned kSlots = 32;

// A range ahead of a frontier, in whole huge pages. A request that finds
// every slot busy is dropped: the helper is behind, and the memory is then
// touched by its user.
struct Request {
    enum : std::uint32_t { free, filling, ready, working };
    std::atomic<std::uint32_t> state{free};
    // Written while filling, read while working.
    QyRegionFrontier* frontier = nullptr;
    char* region = nullptr;
    std::uint64_t regionOffset = 0;
    char* begin = nullptr;
    char* end = nullptr;
};

struct Helper {
    enum : int { none, running, off };
    std::atomic<int> mode{none};
    // Raised with every request; the helper sleeps on it. Futexes, not
    // mutexes: a forked child must never find a lock held by a thread it
    // does not have.
    std::atomic<std::uint32_t> signal{0};
    std::atomic<std::uint32_t> sleepers{0};
    std::atomic<std::uint32_t> cursor{0};
    // The huge page being touched, and a count raised after each one, on
    // which a frontier about to hand out that page waits.
    std::atomic<char*> busy{nullptr};
    std::atomic<std::uint32_t> touched{0};
    std::atomic<std::uint32_t> waiters{0};
    Request slots[kSlots];
};

static_assert(sizeof(std::atomic<std::uint32_t>) == sizeof(std::uint32_t));

// Never destroyed: the helper runs until the process ends. Not on the heap
// either: take is called where an empty heap must not end the process.
Helper& helper() {
    alignas(Helper) static unsigned char storage[sizeof(Helper)];
    static Helper* h = new (storage) Helper;
    return *h;
}

long futex(std::atomic<std::uint32_t>& word, int op, std::uint32_t value) {
    return ::syscall(SYS_futex, reinterpret_cast<std::uint32_t*>(&word), op, value, nullptr,
                     nullptr, 0);
}

// The child of a fork has no helper: it starts its own when it needs one.
// Requests the parent's helper had not done are left to their users.
void afterForkInChild() {
    Helper& h = helper();
    if (h.mode.load() == Helper::running) h.mode.store(Helper::none);
    h.sleepers.store(0);
    h.waiters.store(0);
    h.busy.store(nullptr);
    for (Request& r : h.slots)
        r.state.store(Request::free);
}

void* work(void*);

bool start(Helper& h) {
    int expected = Helper::none;
    if (!h.mode.compare_exchange_strong(expected, Helper::running))
        return expected == Helper::running;
    static std::atomic<bool> watched{false};
    if (!watched.exchange(true) && ::pthread_atfork(nullptr, nullptr, &afterForkInChild) != 0) {
        h.mode.store(Helper::off);
        return false;
    }
    // Signals stay with the application's threads.
    sigset_t all, previous;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &previous);
    pthread_attr_t attributes;
    bool made = false;
    if (::pthread_attr_init(&attributes) == 0) {
        pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
        pthread_t thread;
        made = ::pthread_create(&thread, &attributes, &work, nullptr) == 0;
        if (made) pthread_setname_np(thread, "qyprefault");
        pthread_attr_destroy(&attributes);
    }
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    if (!made) h.mode.store(Helper::off);
    return made;
}

bool helperAvailable() {
    Helper& h = helper();
    const int mode = h.mode.load(std::memory_order_acquire);
    return mode == Helper::running || (mode == Helper::none && start(h));
}

char* roundUp(char* p) {
    const auto address = reinterpret_cast<std::uintptr_t>(p);
    return reinterpret_cast<char*>((address + kHugePage - 1) & ~(kHugePage - 1));
}

}  // namespace

struct QyRegionHelper {
    // Touches the pages of [r.begin, r.end) that r.frontier has not handed
    // out. The page is marked busy before the frontier is looked at, and the
    // frontier marks a page handed before it looks at busy: so either the
    // helper leaves the page alone or the frontier waits until it is done.
    static void serve(Helper& h, const Request& r) {
        for (char* page = r.begin; page < r.end; page += kHugePage) {
            const std::uint64_t offset =
                r.regionOffset + static_cast<std::uint64_t>(page - r.region);
            h.busy.store(page);
            // The page the frontier enters next is left to it: touching it
            // now would only make the frontier wait. A helper behind the
            // frontier thus moves ahead of it again.
            if (r.frontier->handed.load() + kHugePage <= offset) {
                // Fresh memory reads as zero: writing zero changes nothing
                // but makes the page resident.
                for (std::size_t at = 0; at < kHugePage; at += kPage)
                    reinterpret_cast<volatile char*>(page)[at] = 0;
            }
            h.busy.store(nullptr);
            h.touched.fetch_add(1);
            if (h.waiters.load() != 0) futex(h.touched, FUTEX_WAKE_PRIVATE, INT32_MAX);
        }
    }
};

namespace {

void* work(void*) {
    Helper& h = helper();
    unsigned position = 0;
    for (;;) {
        const std::uint32_t seen = h.signal.load();
        bool found = false;
        for (unsigned i = 0; i < kSlots && !found; ++i) {
            Request& r = h.slots[(position + i) % kSlots];
            std::uint32_t expected = Request::ready;
            if (!r.state.compare_exchange_strong(expected, Request::working,
                                                 std::memory_order_acquire))
                continue;
            found = true;
            position += i + 1;
            QyRegionHelper::serve(h, r);
            r.state.store(Request::free, std::memory_order_release);
        }
        if (found) continue;
        h.sleepers.fetch_add(1);
        futex(h.signal, FUTEX_WAIT_PRIVATE, seen);
        h.sleepers.fetch_sub(1);
    }
    return nullptr;
}

// Hands a range to the helper; never blocks.
void ask(QyRegionFrontier* frontier, char* region, std::uint64_t regionOffset, char* begin,
         char* end) {
    Helper& h = helper();
    const unsigned first = h.cursor.fetch_add(1, std::memory_order_relaxed);
    for (unsigned i = 0; i < kSlots; ++i) {
        Request& r = h.slots[(first + i) % kSlots];
        std::uint32_t expected = Request::free;
        if (!r.state.compare_exchange_strong(expected, Request::filling, std::memory_order_acquire))
            continue;
        r.frontier = frontier;
        r.region = region;
        r.regionOffset = regionOffset;
        r.begin = begin;
        r.end = end;
        r.state.store(Request::ready, std::memory_order_release);
        h.signal.fetch_add(1);
        if (h.sleepers.load() != 0) futex(h.signal, FUTEX_WAKE_PRIVATE, 1);
        return;
    }
}

}  // namespace

char* qyReserveRegion(std::size_t bytes) {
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
    // A piece never spans two regions: what is left of this one is dropped.
    if (static_cast<std::size_t>(end - next) < bytes) {
        // Reserved first, so that a failure leaves the frontier as it was.
        char* fresh = spare ? spare : qyReserveRegion(regionBytes);
        if (end) regionOffset += regionBytes;
        asked = spare ? spareAsked : fresh;
        spare = spareAsked = nullptr;
        next = fresh;
        end = next + regionBytes;
    }
    char* piece = next;
    next += bytes;
    takenBytes += bytes;
    hand(next);
    lookAhead();
    return piece;
}

// Marks the huge pages up to upTo handed out, and waits while the helper
// is touching one of them.
void QyRegionFrontier::hand(char* upTo) noexcept {
    char* region = end - regionBytes;
    const std::uint64_t before = handed.load(std::memory_order_relaxed);
    const std::uint64_t after = regionOffset + static_cast<std::uint64_t>(roundUp(upTo) - region);
    if (after <= before) return;
    handed.store(after);
    Helper& h = helper();
    if (h.mode.load(std::memory_order_relaxed) == Helper::none) return;
    char* first = region + (before > regionOffset ? before - regionOffset : 0);
    char* last = region + (after - regionOffset);
    for (;;) {
        const std::uint32_t seen = h.touched.load();
        char* busy = h.busy.load();
        if (busy < first || busy >= last) return;
        h.waiters.fetch_add(1);
        futex(h.touched, FUTEX_WAIT_PRIVATE, seen);
        h.waiters.fetch_sub(1);
    }
}

void QyRegionFrontier::lookAhead() noexcept {
    if (takenBytes < kStart || !helperAvailable()) return;
    const std::size_t lead = std::min(takenBytes / 4, kMaxLead);
    const auto room = static_cast<std::size_t>(end - next);
    char* region = end - regionBytes;
    char* wanted = std::min(end, roundUp(next + std::min(lead, room)));
    const char* from = std::max(asked, roundUp(next));
    if (wanted >= from + kHugePage) {
        ask(this, region, regionOffset, const_cast<char*>(from), wanted);
        asked = wanted;
    }
    if (lead <= room) return;
    if (!spare) {
        try {
            spare = spareAsked = qyReserveRegion(regionBytes);
        } catch (const std::bad_alloc&) {
            return;
        }
    }
    char* spareWanted = std::min(spare + regionBytes, roundUp(spare + (lead - room)));
    if (spareWanted >= spareAsked + kHugePage) {
        ask(this, spare, regionOffset + regionBytes, spareAsked, spareWanted);
        spareAsked = spareWanted;
    }
}
