// NoxThread, the base of the program's threads, and the lock table: one
// recursive lock per integer key that any thread can take by key.
#pragma once

#include <atomic>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>

// A thread started through the portable thread table. The body, begin(),
// polls isStopRequested() and ends by returning or by exit(); the owner calls
// requestStop() and waits until isStopped() before it deletes the object.
class NoxThread {
public:
    NoxThread() = default;
    // Neither stops nor waits for the thread.
    virtual ~NoxThread() = default;
    NoxThread(const NoxThread&) = delete;
    NoxThread& operator=(const NoxThread&) = delete;

    void start();
    virtual void begin() {}
    void requestStop() { m_stopRequested.store(true, std::memory_order_release); }
    bool isStopRequested() const { return m_stopRequested.load(std::memory_order_acquire); }
    // True before the first start and once the body has returned, thrown or
    // called exit().
    bool isStopped() const { return m_stopped.load(std::memory_order_acquire); }
    // Called on the thread itself: ends it; does not return. It unwinds with
    // QyThreadExit, which every catch-all of the library lets through.
    [[noreturn]] void exit();
    // The slot in the thread table, for NoxGetThreadHandle.
    int getId() const { return m_id.load(std::memory_order_acquire); }

private:
    static void* threadProc(void* self);

    std::atomic<bool> m_stopRequested{true};
    std::atomic<bool> m_stopped{true};
    std::atomic<int> m_id{-1};
};

// The process-wide table of recursive locks by key; an owner is a thread.
class NoxMutexTable {
public:
    static NoxMutexTable& instance();
    // Waits until no other thread holds the key, then holds it once more.
    void lock(int key);
    // Gives up one hold; throws the integer 0 when the key is not held.
    void unlock(int key);

private:
    struct NoxLockRecord {
        std::thread::id owner;
        int count = 0;
        std::condition_variable freed;
    };

    NoxMutexTable() = default;

    std::mutex m_lock;
    std::map<int, NoxLockRecord> m_records;
};

// The lock table by key, without the singleton.
class NoxMutex {
public:
    static void lock(int key) { NoxMutexTable::instance().lock(key); }
    static void unlock(int key) { NoxMutexTable::instance().unlock(key); }
};

// Holds a key of the lock table for a scope.
class NoxMutexLock {
public:
    explicit NoxMutexLock(int key);
    ~NoxMutexLock();
    NoxMutexLock(const NoxMutexLock&) = delete;
    NoxMutexLock& operator=(const NoxMutexLock&) = delete;

private:
    int m_key;
};
