// NoxUpdater: the base of what mirrors something on disk and is brought up
// to date by time stamp; NoxUpdaterThread runs its update loop.
#pragma once

#include "noxcore/filetime.h"
#include "noxcore/noxthread.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>

using NoxUpdaterCallback = void (*)();

class NoxUpdater;

class NoxUpdaterThread : public NoxThread {
public:
    NoxUpdaterThread(NoxUpdater* updater, int period);
    void begin() override;
    // Ends the current pause at once.
    void wake();
    int getPeriod() const { return m_period; }

private:
    NoxUpdater* m_updater;
    int m_period;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_woken = false;
};

class NoxUpdater {
public:
    NoxUpdater() = default;
    // Copies only the stored time stamp.
    NoxUpdater(const NoxUpdater& other);
    NoxUpdater& operator=(const NoxUpdater& other);
    // Stops the update loop; a derived class stops it in its own destructor
    // already, before the object it updates is gone.
    virtual ~NoxUpdater();

    virtual bool update(bool forceUpdate, bool recursive) = 0;
    virtual NoxFileTime getMTime() = 0;

    bool doUpdate(bool forceUpdate, bool recursive);
    bool isUpToDate();
    void refreshMTime();
    void resetMTime();
    NoxFileTime getStoredMTime() const { return NoxFileTime(m_mtime.load()); }

    void addCallback(NoxUpdaterCallback callback);
    void removeCallback(NoxUpdaterCallback callback);
    void triggerCallbacks();
    std::size_t getCallbackCount() const;

    void beginUpdateLoop(int period);
    void stopUpdateLoop();
    bool hasUpdateLoop() const;

private:
    std::atomic<std::uint32_t> m_mtime{NoxFileTime::INVALID};
    mutable std::mutex m_mutex;  // the thread and the callbacks
    std::unique_ptr<NoxUpdaterThread> m_thread;
    std::list<NoxUpdaterCallback> m_callbacks;
};
