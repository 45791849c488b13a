// The portable layer: the thread table, directory listings, processes,
// sleeping and recursive mutexes with conditions, in the shape of the POSIX
// calls the framework was written against. Names taken by POSIX live in nox::.
#pragma once

#include "qycore/qyexcept.h"

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace nox {

constexpr int THREAD_SLOTS = 100;
constexpr int DIR_SLOTS = 100;

using ThreadHandle = std::thread::native_handle_type;

// Thrown by pthread_exit to unwind the calling thread back to the table.
using ThreadExit = QyThreadExit;

// Starts start(argument) on a new thread in a free slot of the table; its
// slot index goes to *id. 0 when started, 1 when the table is full, another
// error number when the system refused the thread.
int pthread_create(int* id, const void* attributes, void* (*start)(void*), void* argument);
// The slot index of the calling thread, -1 for a thread not started here.
int pthread_self();
// Ends the calling thread and frees its slot; does not return.
[[noreturn]] void pthread_exit(int code);

// The names of a listing, one after the other in one text, and their order.
struct DirNames {
    struct Name {
        std::uint64_t key;  // the first bytes after the prefix all names share
        size_t offset;
        std::uint32_t length;
    };
    std::string text;
    std::vector<Name> order;
};

// An open listing: every entry, "." and ".." first, the others in byte order.
struct DirSlot {
    DirNames names;
    size_t next = 0;
    int index = -1;
};

DirSlot* opendir(const char* path);
// 1 and *result = &name for the next entry; 0 and *result = null at the end.
int readdir_r(DirSlot* listing, std::string& name, std::string** result);
int closedir(DirSlot* listing);

// Attributes are accepted and ignored.
struct pthread_mutexattr_t {
    int unused = 0;
};
struct pthread_condattr_t {
    int unused = 0;
};

// A recursive mutex that a condition can wait on with all its holds released.
struct RecursiveMutex {
    std::mutex guard;
    std::condition_variable freed;
    std::thread::id owner;
    int count = 0;
};
struct pthread_mutex_t {
    RecursiveMutex* impl = nullptr;
};
struct pthread_cond_t {
    std::condition_variable* impl = nullptr;
};

int pthread_mutexattr_init(pthread_mutexattr_t* attributes);
int pthread_condattr_init(pthread_condattr_t* attributes);
// Creates the mutex free; 0, or an error number.
int pthread_mutex_init(pthread_mutex_t* mutex, const pthread_mutexattr_t* attributes);
int pthread_mutex_lock(pthread_mutex_t* mutex);
// EPERM when the calling thread does not hold it.
int pthread_mutex_unlock(pthread_mutex_t* mutex);
int pthread_mutex_destroy(pthread_mutex_t* mutex);
int pthread_cond_init(pthread_cond_t* condition, const pthread_condattr_t* attributes);
int pthread_cond_destroy(pthread_cond_t* condition);
// Gives up every hold of the mutex while waiting and takes them back after.
int pthread_cond_wait(pthread_cond_t* condition, pthread_mutex_t* mutex);
int pthread_cond_signal(pthread_cond_t* condition);
int pthread_cond_broadcast(pthread_cond_t* condition);

}  // namespace nox

// The system handle of the busy slot id, or 0.
nox::ThreadHandle NoxGetThreadHandle(int id);

// Starts the program args[0] with the arguments as they are (no shell); with
// blocking set, waits until it has ended. The log file name is not used.
bool NoxCreateProcess(const char* const* args, bool blocking, const char* logFile = nullptr);

void NoxSleep(std::uint32_t seconds);
void NoxSleepMillis(std::uint32_t milliseconds);
