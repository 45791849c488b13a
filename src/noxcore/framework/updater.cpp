/*
 * Brings an object up to date when its time stamp has moved or the caller forces it, then tells
 * the registered callbacks. doUpdate compares the current stamp with the stored one, calls the
 * derived update, stores the new stamp and triggers the callbacks if something changed. An
 * optional loop thread repeats this with a pause between rounds. The keyed lock puts updates in
 * sequence, while NoxUpdater's m_mutex guards the callback list and the thread pointer and is
 * released before a callback runs.
 */
#include "noxcore/framework/updater.h"

#include "noxcore/framework/fwtrace.h"
#include "noxcore/portable.h"
#include "qycore/qyexcept.h"

#include <algorithm>
#include <chrono>
#include <vector>

namespace {

// The loop thread takes this key in begin and again inside doUpdate, so the lock has to let its
// holder enter twice.
constexpr int LOCK_KEY = 10;

}  // namespace

// --------------------------------------------------------- NoxUpdaterThread

NoxUpdaterThread::NoxUpdaterThread(NoxUpdater* updater, int period)
    : m_updater(updater), m_period(period < 0 ? 0 : period) {}

void NoxUpdaterThread::begin() {
    QyTraceScope scope("NoxUpdaterThread::begin", __FILE__, __LINE__, QyLevel::APP0);
    for (;;) {
        if (isStopRequested()) {
            noxfw::trace("Calling exit.");
            exit();
        }
        try {
            NoxMutexLock lock(LOCK_KEY);
            m_updater->doUpdate(false, true);
        } catch (...) {
            // doUpdate handles what update and the callbacks throw; an exception from its time
            // stamp check, which runs before its try block, ends up here and costs one round, not
            // the loop.
            qyRethrowThreadExit();
            NoxErrorLine() << "Exception while updating or triggering the callbacks. Continue.";
        }
        // The pause ends early when a stop is asked for.
        std::unique_lock<std::mutex> g(m_mutex);
        // The flag keeps a wake that came before the wait, and a spurious wake-up does not end the
        // pause. A period of 0, which a negative one also becomes, gives no pause.
        m_wake.wait_for(g, std::chrono::seconds(m_period), [this] { return m_woken; });
        m_woken = false;
    }
}

void NoxUpdaterThread::wake() {
    std::lock_guard<std::mutex> g(m_mutex);
    m_woken = true;
    m_wake.notify_all();
}

// --------------------------------------------------------------- NoxUpdater

NoxUpdater::NoxUpdater(const NoxUpdater& other) : m_mtime(other.m_mtime.load()) {}

// The target keeps its own callbacks and loop thread.
NoxUpdater& NoxUpdater::operator=(const NoxUpdater& other) {
    m_mtime.store(other.m_mtime.load());
    return *this;
}

NoxUpdater::~NoxUpdater() {
    // Must come before the lock: stopUpdateLoop takes m_mutex itself, and the loop may need it to
    // finish its callbacks.
    stopUpdateLoop();
    std::lock_guard<std::mutex> g(m_mutex);
    m_callbacks.clear();
}

bool NoxUpdater::doUpdate(bool forceUpdate, bool recursive) {
    QyTraceScope scope("NoxUpdater::doUpdate", __FILE__, __LINE__, QyLevel::INTERNAL0);
    noxfw::traceArgs({{"force_update", noxfw::boolText(forceUpdate)},
                      {"recursive", noxfw::boolText(recursive)}});
    NoxMutexLock lock(LOCK_KEY);
    if (!forceUpdate && isUpToDate()) {
        noxfw::trace("is up to date.");
        return false;
    }
    bool changed = false;
    try {
        changed = update(forceUpdate, recursive);
        // Stored only after update returns, so a throwing update leaves the old stamp and a later
        // call tries again. A throwing callback comes too late for that: the stamp is kept and the
        // result is still true.
        refreshMTime();
        if (changed) triggerCallbacks();
    } catch (...) {
        qyRethrowThreadExit();
        NoxErrorLine() << "Exception while updating or triggering the callbacks. Continue.";
    }
    return changed;
}

bool NoxUpdater::isUpToDate() {
    QyTraceScope scope("NoxUpdater::isUpToDate", __FILE__, __LINE__, QyLevel::APP0);
    const NoxFileTime current = getMTime();
    const NoxFileTime stored = getStoredMTime();
    noxfw::trace("Old mtime: ", stored, ", new mtime=", current);
    if (stored == current) noxfw::trace("Same time stamp.");
    // Two invalid stamps are equal but do not count as up to date, so after resetMTime the next
    // doUpdate calls update even unforced.
    return stored.isValid() && stored == current;
}

void NoxUpdater::refreshMTime() {
    m_mtime.store(getMTime().getValue());
}

void NoxUpdater::resetMTime() {
    m_mtime.store(NoxFileTime::INVALID);
}

void NoxUpdater::addCallback(NoxUpdaterCallback callback) {
    std::lock_guard<std::mutex> g(m_mutex);
    m_callbacks.push_back(callback);
}

void NoxUpdater::removeCallback(NoxUpdaterCallback callback) {
    std::lock_guard<std::mutex> g(m_mutex);
    const auto it = std::find(m_callbacks.begin(), m_callbacks.end(), callback);
    // Drops one registration: a callback added twice and removed once still runs once per trigger.
    if (it != m_callbacks.end()) m_callbacks.erase(it);
}

void NoxUpdater::triggerCallbacks() {
    std::vector<NoxUpdaterCallback> callbacks;
    {
        // Callbacks run from a copy without the mutex, so they may add or remove callbacks; such
        // changes count from the next trigger.
        std::lock_guard<std::mutex> g(m_mutex);
        callbacks.assign(m_callbacks.begin(), m_callbacks.end());
    }
    for (NoxUpdaterCallback callback : callbacks)
        if (callback) callback();
}

std::size_t NoxUpdater::getCallbackCount() const {
    std::lock_guard<std::mutex> g(m_mutex);
    return m_callbacks.size();
}

void NoxUpdater::beginUpdateLoop(int period) {
    QyTraceScope scope("NoxUpdater::beginUpdateLoop", __FILE__, __LINE__, QyLevel::INTERNAL0);
    noxfw::traceArgs({{"period", std::to_string(period)}});
    stopUpdateLoop();
    auto thread = std::make_unique<NoxUpdaterThread>(this, period);
    NoxUpdaterThread* started = thread.get();
    {
        std::lock_guard<std::mutex> g(m_mutex);
        m_thread = std::move(thread);
    }
    started->start();
}

void NoxUpdater::stopUpdateLoop() {
    QyTraceScope scope("NoxUpdater::stopUpdateLoop", __FILE__, __LINE__, QyLevel::INTERNAL0);
    std::unique_ptr<NoxUpdaterThread> thread;
    {
        std::lock_guard<std::mutex> g(m_mutex);
        if (!m_thread) return;
        // A callback or update running on the loop thread would otherwise wait here for its own
        // end.
        if (m_thread->getId() >= 0 && m_thread->getId() == nox::pthread_self() &&
            !m_thread->isStopped()) {
            NoxErrorLine() << "The update loop cannot stop itself.";
            return;
        }
        thread = std::move(m_thread);
    }
    // The request must precede the wake, or the thread could find no stop, clear the flag and
    // pause for another full period.
    thread->requestStop();
    thread->wake();
    // There is no upper limit: an update in progress is waited for, and the thread object must
    // outlive it. hasUpdateLoop already answers false meanwhile.
    while (!thread->isStopped()) {
        // Checked often, reported every 2 seconds.
        for (int i = 0; i < 2000 && !thread->isStopped(); ++i)
            NoxSleepMillis(1);
        if (!thread->isStopped()) noxfw::trace("Waiting 2 seconds for the thread to stop.");
    }
    noxfw::trace("Thread stopped.");
}

bool NoxUpdater::hasUpdateLoop() const {
    std::lock_guard<std::mutex> g(m_mutex);
    return m_thread != nullptr;
}
