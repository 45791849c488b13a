/*
 * Implements threads, folder listings, mutexes, conditions and process starts on top of the C++
 * library and POSIX. Threads and listings live in fixed tables, each with its own lock and a
 * cursor that shortens the search for a free slot. A created thread runs threadStart, which calls
 * the body, turns its way of ending into an exit code and gives the slot back. A listing is read
 * and sorted completely in opendir, so readdir_r only steps through names in memory until closedir
 * returns the slot. Mutexes keep owner and hold count as plain data under a short inner lock,
 * which lets a condition wait drop all holds at once.
 */
#include "noxcore/portable.h"

#include "noxcore/noxenv.h"
#include "noxcore/noxerr.h"
#include "qycore/qyio.h"
#include "qycore/qystring.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <cxxabi.h>
#include <dirent.h>
#include <exception>
#include <spawn.h>
#include <string_view>
#include <sys/wait.h>
#include <system_error>
#include <unistd.h>

// Handed to posix_spawnp below, so a started program inherits the environment of this process.
extern char** environ;

namespace {

using IoLock = std::lock_guard<std::recursive_mutex>;

// ------------------------------------------------------------- thread table

struct ThreadSlot {
    std::thread handle;
    bool free = true;
    int id = -1;
    int exitCode = 0;
    std::thread::id systemId;
    void* argument = nullptr;
    void* (*start)(void*) = nullptr;
};

// The lock guards every slot and the cursor. The cursor is the slot given out last, where the next
// search begins.
struct ThreadTable {
    std::mutex lock;
    ThreadSlot slots[nox::THREAD_SLOTS];
    int cursor = 0;
};

// Never destroyed: threads may still be ending while the process exits.
ThreadTable& threadTable() {
    static ThreadTable* table = new ThreadTable;
    return *table;
}

// Set by threadStart for the time the body runs; -1 tells pthread_self and pthread_exit that the
// thread does not belong to the table.
thread_local int t_slot = -1;

// Runs on the ending thread itself. The exit code stays in the slot until the next thread is
// started there.
void releaseThreadSlot(int index, int code) {
    ThreadTable& table = threadTable();
    std::lock_guard<std::mutex> g(table.lock);
    ThreadSlot& slot = table.slots[index];
    slot.free = true;
    slot.id = -1;
    slot.exitCode = code;
    slot.argument = nullptr;
    slot.start = nullptr;
    slot.systemId = std::thread::id();
    // Nobody joins a table thread; the slot is ready for the next one.
    if (slot.handle.joinable()) slot.handle.detach();
    t_slot = -1;
}

// The body of every table thread. Each way out of it has to pass releaseThreadSlot exactly once,
// or the slot would stay busy for good.
void threadStart(int index) {
    ThreadTable& table = threadTable();
    void* (*start)(void*);
    void* argument;
    {
        // Waits until the creator has stored the handle.
        std::lock_guard<std::mutex> g(table.lock);
        start = table.slots[index].start;
        argument = table.slots[index].argument;
    }
    t_slot = index;
    int code = 0;
    try {
        void* result = start(argument);
        // A non-null result must point to an int that outlives the body, so not to one of its
        // local variables.
        code = result ? *static_cast<int*>(result) : 0;
    } catch (const nox::ThreadExit& e) {
        code = e.code;
    } catch (abi::__forced_unwind&) {
        // The rethrow skips the release at the end, so it happens here first.
        releaseThreadSlot(index, 0);
        throw;
    } catch (const std::exception& e) {
        NoxErrorLine() << "Nox: thread " << index << " ended by an exception: " << e.what();
    } catch (...) {
        NoxErrorLine() << "Nox: thread " << index << " ended by an exception.";
    }
    releaseThreadSlot(index, code);
}

// ------------------------------------------------------------ listing table

struct DirTable {
    std::mutex lock;
    nox::DirSlot slots[nox::DIR_SLOTS];
    int cursor = 0;
};

DirTable& dirTable() {
    static DirTable* table = new DirTable;
    return *table;
}

// The rank doubles as the index into dots in opendir, and rank plus one is the number of dots in
// the name.
int dotRank(const char* name) {
    if (name[0] == '.' && name[1] == '\0') return 0;
    if (name[0] == '.' && name[1] == '.' && name[2] == '\0') return 1;
    return 2;
}

// Lent to a slot by opendir and possibly taken back by closedir. The contents are leftovers
// between listings; only the capacity matters.
thread_local nox::DirNames t_listingBuffers;

// Buffers beyond this are not kept for the next listing.
constexpr size_t kKeptListingBytes = 16u << 20;

// Counts capacity and not size, because capacity is the memory that would stay allocated.
size_t bufferBytes(const nox::DirNames& names) {
    return names.text.capacity() + names.order.capacity() * sizeof(nox::DirNames::Name);
}

// The eight bytes of a name from a position, most significant first and
// zero past its end, so that keys compare as the bytes do.
std::uint64_t keyAt(const char* name, size_t length, size_t from) {
    std::uint64_t key = 0;
    for (size_t i = 0; i < 8; ++i) {
        const size_t at = from + i;
        // Without the unsigned cast a byte above 127 could be negative and disturb the key.
        // string_view compares char as unsigned bytes too, so both comparisons in sortNames agree.
        key = key << 8 | (at < length ? static_cast<unsigned char>(name[at]) : 0u);
    }
    return key;
}

// Byte order of the names. Names of one folder mostly share a prefix
// ("IMG_", "entry_"): the bytes right after it order most pairs as two
// numbers, and only pairs equal there compare their whole texts. A name
// holds no zero byte, so a shorter one keys below the names it begins.
// The names from the given place on are sorted.
void sortNames(nox::DirNames& names, size_t from) {
    if (names.order.size() < from + 2) return;
    const auto begin = names.order.begin() + static_cast<std::ptrdiff_t>(from);
    const char* text = names.text.data();
    const nox::DirNames::Name first = *begin;
    // Starts as the whole first name and can only shrink, down to what all names have in common.
    size_t prefix = first.length;
    for (auto it = begin; it != names.order.end(); ++it) {
        const nox::DirNames::Name& n = *it;
        const char* a = text + first.offset;
        const char* b = text + n.offset;
        size_t i = 0;
        const size_t most = std::min<size_t>(prefix, n.length);
        while (i < most && a[i] == b[i])
            ++i;
        prefix = i;
    }
    for (auto it = begin; it != names.order.end(); ++it)
        it->key = keyAt(text + it->offset, it->length, prefix);
    std::sort(begin, names.order.end(),
              [text](const nox::DirNames::Name& a, const nox::DirNames::Name& b) {
                  if (a.key != b.key) return a.key < b.key;
                  return std::string_view(text + a.offset, a.length) <
                         std::string_view(text + b.offset, b.length);
              });
}

}  // namespace

namespace nox {

int pthread_create(int* id, const void* /*attributes*/, void* (*start)(void*), void* argument) {
    ThreadTable& table = threadTable();
    int error = 0;
    std::string reason;
    {
        // Held until the handle, the system id and *id are stored. The new thread needs this lock
        // before it calls the body, so it finds all of them in place.
        std::lock_guard<std::mutex> g(table.lock);
        int found = -1;
        for (int k = 0; k < THREAD_SLOTS; ++k) {
            // The search wraps around: with the cursor at 99 of 100 slots, the second slot tried
            // is 0.
            const int index = (table.cursor + k) % THREAD_SLOTS;
            if (table.slots[index].free) {
                found = index;
                break;
            }
        }
        if (found < 0) {
            error = 1;
        } else {
            ThreadSlot& slot = table.slots[found];
            slot.free = false;
            slot.id = found;
            slot.exitCode = 0;
            slot.argument = argument;
            slot.start = start;
            try {
                // The old handle must not be joinable here, since assigning over a joinable
                // std::thread terminates the process; the detach in releaseThreadSlot sees to
                // that.
                slot.handle = std::thread(threadStart, found);
                slot.systemId = slot.handle.get_id();
                table.cursor = found;
                if (id) *id = found;
            } catch (const std::system_error& e) {
                slot.free = true;
                slot.id = -1;
                slot.argument = nullptr;
                slot.start = nullptr;
                // A zero code becomes EAGAIN, because 0 would tell the caller that the thread
                // runs.
                error = e.code().value() ? e.code().value() : EAGAIN;
                reason = e.what();
            }
        }
    }
    // Logged only after the table lock is given up, so writing the message does not hold up other
    // threads.
    if (error == 1) {
        NoxErrorLine() << "Nox: Max thread limit reached.";
    } else if (error) {
        NoxErrorLine() << "Nox: Cannot create a thread: " << reason;
    }
    return error;
}

int pthread_self() {
    return t_slot;
}

void pthread_exit(int code) {
    // The exception unwinds the stack, running destructors on the way, until threadStart or
    // NoxThread::threadProc catches it. A catch-all in between has to rethrow it.
    if (t_slot >= 0) throw ThreadExit{code};
    // A thread of its own ends the system way.
    ::pthread_exit(nullptr);
}

DirSlot* opendir(const char* path) {
    if (!path) return nullptr;
    ::DIR* dir = ::opendir(path);
    if (!dir) return nullptr;
    // A scan lists folder after folder: the thread's buffers of the last
    // listing are filled again instead of growing new ones each time.
    DirNames& names = t_listingBuffers;
    names.text.clear();
    // Two places are kept in front for "." and "..", so that they can be put there after the sort
    // without moving the other names.
    names.order.assign(2, DirNames::Name{0, 0, 0});
    bool dots[2] = {false, false};
    while (const ::dirent* entry = ::readdir(dir)) {
        const int rank = dotRank(entry->d_name);
        if (rank < 2) {
            dots[rank] = true;
            continue;
        }
        const size_t length = std::strlen(entry->d_name);
        // An offset and not a pointer, since the text may move in memory while it grows.
        names.order.push_back({0, names.text.size(), static_cast<std::uint32_t>(length)});
        names.text.append(entry->d_name, length);
    }
    ::closedir(dir);
    sortNames(names, 2);
    // Name order, so listings repeat; "." and ".." come first as they always
    // did, in the two places kept before the others.
    size_t first = 2;
    // Filled from the back: ".." goes to place 1 and "." to place 0. If only one of them was seen
    // it takes place 1, and next then starts there and passes over the unused place.
    for (int rank = 1; rank >= 0; --rank)
        if (dots[rank]) {
            const auto length = static_cast<std::uint32_t>(rank + 1);
            names.order[--first] = {0, names.text.size(), length};
            names.text.append(length, '.');
        }

    DirTable& table = dirTable();
    // Reading and sorting happened without this lock; it covers just the taking of a slot.
    std::lock_guard<std::mutex> g(table.lock);
    if (table.cursor >= DIR_SLOTS) {
        errno = EMFILE;
        return nullptr;
    }
    DirSlot& slot = table.slots[table.cursor];
    slot.index = table.cursor;
    std::swap(slot.names, names);
    slot.next = first;
    int next = table.cursor + 1;
    // Slots below the cursor are all busy, so the next free one can only lie above it.
    while (next < DIR_SLOTS && table.slots[next].index != -1)
        ++next;
    table.cursor = next;
    return &slot;
}

// Takes no lock, so one listing is to be read by one thread at a time. The name is copied into the
// caller's string and outlives closedir; a null listing reads as one at its end.
int readdir_r(DirSlot* listing, std::string& name, std::string** result) {
    if (!listing || listing->next >= listing->names.order.size()) {
        if (result) *result = nullptr;
        return 0;
    }
    const DirNames::Name& n = listing->names.order[listing->next++];
    name.assign(listing->names.text, n.offset, n.length);
    if (result) *result = &name;
    return 1;
}

int closedir(DirSlot* listing) {
    if (!listing) return 0;
    DirTable& table = dirTable();
    std::lock_guard<std::mutex> g(table.lock);
    const ptrdiff_t index = listing - table.slots;
    // A slot already closed has index -1, so a repeated close returns before it touches the
    // cursor.
    if (index < 0 || index >= DIR_SLOTS || listing->index == -1) return 0;
    listing->index = -1;
    listing->next = 0;
    // The larger buffers stay with the thread for its next listing, within
    // a bound; the others go.
    DirNames& kept = t_listingBuffers;
    DirNames& done = listing->names;
    // After the swap the slot holds the smaller buffers, and those are the ones freed below.
    if (bufferBytes(done) > bufferBytes(kept) && bufferBytes(done) <= kKeptListingBytes)
        std::swap(kept, done);
    // Swapping with empty temporaries frees the memory; clear() would keep the capacity in the
    // slot.
    DirNames().text.swap(done.text);
    std::vector<DirNames::Name>().swap(done.order);
    // Keeps the cursor at the lowest free slot, also when the table was full.
    if (index < table.cursor) table.cursor = static_cast<int>(index);
    return 0;
}

int pthread_mutexattr_init(pthread_mutexattr_t*) {
    return 0;
}

int pthread_condattr_init(pthread_condattr_t*) {
    return 0;
}

int pthread_mutex_init(pthread_mutex_t* mutex, const pthread_mutexattr_t*) {
    if (!mutex) return EINVAL;
    try {
        mutex->impl = new RecursiveMutex;
    } catch (const std::bad_alloc&) {
        return ENOMEM;
    }
    return 0;
}

// The inner guard is held only inside the call; what lasts until unlock is owner and count. While
// the thread waits, the guard is released, so the holder can get in to unlock.
int pthread_mutex_lock(pthread_mutex_t* mutex) {
    if (!mutex || !mutex->impl) return EINVAL;
    RecursiveMutex& m = *mutex->impl;
    const std::thread::id me = std::this_thread::get_id();
    std::unique_lock<std::mutex> g(m.guard);
    if (m.count > 0 && m.owner == me) {
        ++m.count;
        return 0;
    }
    m.freed.wait(g, [&] { return m.count == 0; });
    m.owner = me;
    m.count = 1;
    return 0;
}

int pthread_mutex_unlock(pthread_mutex_t* mutex) {
    if (!mutex || !mutex->impl) return EINVAL;
    RecursiveMutex& m = *mutex->impl;
    std::lock_guard<std::mutex> g(m.guard);
    if (m.count == 0 || m.owner != std::this_thread::get_id()) return EPERM;
    if (--m.count == 0) {
        m.owner = std::thread::id();
        // One waiter is enough, as only one thread can take the free mutex.
        m.freed.notify_one();
    }
    return 0;
}

int pthread_mutex_destroy(pthread_mutex_t* mutex) {
    // The guard has to be unlocked before the delete, since it is part of the object being
    // deleted; hence the inner block.
    if (!mutex || !mutex->impl) return EINVAL;
    {
        std::lock_guard<std::mutex> g(mutex->impl->guard);
        if (mutex->impl->count > 0) return EBUSY;
    }
    delete mutex->impl;
    mutex->impl = nullptr;
    return 0;
}

int pthread_cond_init(pthread_cond_t* condition, const pthread_condattr_t*) {
    if (!condition) return EINVAL;
    try {
        condition->impl = new std::condition_variable;
    } catch (const std::bad_alloc&) {
        return ENOMEM;
    }
    return 0;
}

int pthread_cond_destroy(pthread_cond_t* condition) {
    if (!condition || !condition->impl) return EINVAL;
    delete condition->impl;
    condition->impl = nullptr;
    return 0;
}

// Can return without a signal, so the caller has to test its own condition again in a loop.
// Threads waiting on one condition at the same time must all use the same mutex, as
// std::condition_variable demands.
int pthread_cond_wait(pthread_cond_t* condition, pthread_mutex_t* mutex) {
    if (!condition || !condition->impl || !mutex || !mutex->impl) return EINVAL;
    RecursiveMutex& m = *mutex->impl;
    const std::thread::id me = std::this_thread::get_id();
    std::unique_lock<std::mutex> g(m.guard);
    if (m.count == 0 || m.owner != me) return EPERM;
    // A mutex locked three times is released completely here and has count 3 again on return, so
    // the caller's unlocks still add up.
    const int holds = m.count;
    m.count = 0;
    m.owner = std::thread::id();
    m.freed.notify_one();
    // The guard is held from giving up the holds until this wait begins. A thread that locks the
    // mutex before it signals therefore cannot signal in between and be missed.
    condition->impl->wait(g);
    // Being woken is not enough: the signalling thread may still hold the mutex, so ownership is
    // taken only once the count is zero.
    m.freed.wait(g, [&] { return m.count == 0; });
    m.owner = me;
    m.count = holds;
    return 0;
}

// Does not check for the mutex and stores nothing: a signal sent while no thread waits is lost.
int pthread_cond_signal(pthread_cond_t* condition) {
    if (!condition || !condition->impl) return EINVAL;
    condition->impl->notify_one();
    return 0;
}

int pthread_cond_broadcast(pthread_cond_t* condition) {
    if (!condition || !condition->impl) return EINVAL;
    condition->impl->notify_all();
    return 0;
}

}  // namespace nox

// The handle describes the moment of the call; once the lock is given up the thread may end and
// the slot pass to another.
nox::ThreadHandle NoxGetThreadHandle(int id) {
    if (id < 0 || id >= nox::THREAD_SLOTS) return nox::ThreadHandle();
    ThreadTable& table = threadTable();
    std::lock_guard<std::mutex> g(table.lock);
    ThreadSlot& slot = table.slots[id];
    if (slot.free || !slot.handle.joinable()) return nox::ThreadHandle();
    return slot.handle.native_handle();
}

// args must end with a null pointer. The result says whether the program was launched; its exit
// status is not looked at, even when blocking.
bool NoxCreateProcess(const char* const* args, bool blocking, const char* /*logFile*/) {
    QyTraceScope scope("NoxCreateProcess", __FILE__, __LINE__, QyLevel::APP0);
    {
        // Keeps the pieces of one output line together. The block ends the lock at once, so it is
        // not held while the program is started or waited for.
        IoLock io(QYIO::mutex());
        *QYIO::out() << "blocking=\"" << (blocking ? "true" : "false") << "\" " << endl;
    }
    if (!args || !args[0]) {
        NoxErrorLine() << "Failed launching process .";
        return false;
    }
    // The joined text is only traced; the program gets the arguments as they are.
    std::string commandLine;
    for (const char* const* a = args; *a; ++a) {
        commandLine += *a;
        commandLine += ' ';
    }
    {
        IoLock io(QYIO::mutex());
        *QYIO::out() << "Creating process: " << quote(commandLine) << endl;
    }

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Only the standard streams are handed on.
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    pid_t pid = 0;
    const int rc =
        ::posix_spawnp(&pid, args[0], &actions, nullptr, const_cast<char* const*>(args), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) {
        NoxErrorLine() << "Failed launching process " << args[0] << ".";
        return false;
    }
    {
        IoLock io(QYIO::mutex());
        *QYIO::out() << "Launched with PID " << static_cast<long>(pid) << endl;
    }
    if (blocking) {
        int status = 0;
        // A signal can interrupt the wait before the program has ended, so EINTR starts it again.
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    } else {
        // Reaped in the background so no zombie stays behind.
        try {
            // The pid is captured by value because this function returns while the thread still
            // waits. The thread is not one of the table and uses no slot.
            std::thread([pid] {
                int status = 0;
                while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
                }
            }).detach();
        } catch (const std::system_error&) {
            // The process runs all the same; it is reaped when we exit.
        }
    }
    return true;
}

// Blocks just the calling thread, for at least the given time. A stop request does not shorten it,
// so a thread body that sleeps notices the request only afterwards.
void NoxSleep(std::uint32_t seconds) {
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
}

void NoxSleepMillis(std::uint32_t milliseconds) {
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}
