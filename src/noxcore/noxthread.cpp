/*
 * Runs objects as threads and keeps recursive locks that are found by integer key. start() hands
 * the object to the thread table, whose new thread enters threadProc and calls begin(); the two
 * atomic flags carry the stop request one way and the end of the body the other. The lock table
 * guards its records with one mutex and lets waiters sleep on the condition of their own key.
 */
#include "noxcore/noxthread.h"

#include "noxcore/portable.h"
#include "noxcore/noxerr.h"
#include "qycore/qyexcept.h"
#include "qycore/qyio.h"

#include <cxxabi.h>
#include <exception>
#include <system_error>

// ---------------------------------------------------------------- NoxThread

void NoxThread::start() {
    if (!isStopped()) {
        NoxErrorLine() << "The thread is already running.";
        return;
    }
    // Both flags are cleared before the thread exists: a short body could otherwise end first and
    // have its stopped mark overwritten.
    m_stopRequested.store(false, std::memory_order_release);
    m_stopped.store(false, std::memory_order_release);
    int id = -1;
    const int r = nox::pthread_create(&id, nullptr, &NoxThread::threadProc, this);
    if (r != 0) {
        {
            NoxErrorLine() << "Failed thread creation. ret=" << r
                           << ",err=" << std::generic_category().message(r);
        }
        m_stopRequested.store(true, std::memory_order_release);
        m_stopped.store(true, std::memory_order_release);
        return;
    }
    m_id.store(id, std::memory_order_release);
}

void* NoxThread::threadProc(void* self) {
    NoxThread* thread = static_cast<NoxThread*>(self);
    thread->m_id.store(nox::pthread_self(), std::memory_order_release);
    // The body ends here however it ends, so the owner never waits forever.
    try {
        thread->begin();
    } catch (const nox::ThreadExit&) {
    } catch (abi::__forced_unwind&) {
        thread->m_stopped.store(true, std::memory_order_release);
        throw;
    } catch (const std::exception& e) {
        NoxErrorLine() << "Thread body failed: " << e.what();
    } catch (...) {
        NoxErrorLine() << "Thread body failed.";
    }
    // The last touch of the object: the owner may delete it from now on.
    thread->m_stopped.store(true, std::memory_order_release);
    // The slot is released only after this return, so it can still be busy for a moment when
    // isStopped() is already true.
    return nullptr;
}

void NoxThread::exit() {
    nox::pthread_exit(0);
}

// ------------------------------------------------------------ NoxMutexTable

NoxMutexTable& NoxMutexTable::instance() {
    // Never destroyed: threads may still take keys while the process exits.
    static NoxMutexTable* table = new NoxMutexTable;
    return *table;
}

void NoxMutexTable::lock(int key) {
    const std::thread::id me = std::this_thread::get_id();
    std::unique_lock<std::mutex> g(m_lock);
    // Records are never erased and map nodes do not move, so the reference stays valid while the
    // wait gives up m_lock.
    NoxLockRecord& record = m_records[key];
    if (record.count != 0 && record.owner == me) {
        ++record.count;
        return;
    }
    record.freed.wait(g, [&] { return record.count == 0; });
    record.owner = me;
    record.count = 1;
}

void NoxMutexTable::unlock(int key) {
    const std::thread::id me = std::this_thread::get_id();
    std::unique_lock<std::mutex> g(m_lock);
    const auto it = m_records.find(key);
    if (it == m_records.end()) {
        // A key never locked gets its record, held and given up at once.
        m_records[key];
        return;
    }
    NoxLockRecord& record = it->second;
    // Holds are counted: a key locked twice needs two unlocks before another thread gets it, and a
    // third one throws here.
    if (record.count == 0) qyThrowInt(0, "no hold of lock key", key);
    if (record.owner != me) return;
    if (--record.count == 0) {
        record.owner = std::thread::id();
        record.freed.notify_one();
    }
}

// ------------------------------------------------------------- NoxMutexLock

NoxMutexLock::NoxMutexLock(int key) : m_key(key) {
    NoxMutex::lock(key);
}

NoxMutexLock::~NoxMutexLock() {
    // An exception leaving a destructor would terminate the process, so the throw of unlock ends
    // as a log line.
    try {
        NoxMutex::unlock(m_key);
    } catch (...) {
        NoxErrorLine() << "Lock " << m_key << " was not held at scope end.";
    }
}
