/*
 * Collects change notifications in a queue and hands the whole queue to each registered listener
 * in list order, leaving out the sender. Listeners may call back into the notifier during
 * delivery, so the dispatching flag changes what the other methods do: posts are dropped, removed
 * listeners become null slots, and queue resets are put off. When the walk ends, normally or by an
 * exception, a fresh queue is made and the null slots are taken out.
 */
#include "kel/model/knotify.h"

#include <algorithm>

#include "qycore/qyio.h"

const char* KelNotification::opName(std::int32_t op) {
    static const char* names[] = {"NONE",
                                  "CREATE",
                                  "DELETE",
                                  "ADD",
                                  "REMOVE",
                                  "LINK",
                                  "UNLINK",
                                  "MODIFIED",
                                  "MODIFIED_REFERENCES",
                                  "SAVE",
                                  "STATE_CHANGED",
                                  "RELOAD",
                                  "SELECT",
                                  "AUTOSIZE",
                                  "SORT",
                                  "REDRAW_EVV",
                                  "REDRAW_TRV",
                                  "REDRAW_GIV",
                                  "REDRAW_GEV",
                                  "RESET_VIEWS",
                                  "RESET_EVV",
                                  "MODIFIED_LG",
                                  "ALL"};
    // ALL bounds the index, so the table needs one entry for each code up to ALL, in code order.
    return op >= 0 && op <= ALL ? names[op] : nullptr;
}

QyOstream& operator<<(QyOstream& out, const KelNotification& n) {
    if (!out.isEnabled()) return out;
    out << "[id=" << n.getId().toString() << ",pid=" << n.getPid().toString() << ",op=";
    if (const char* name = KelNotification::opName(n.getOp()))
        out << name;
    else
        out << n.getOp();
    out << ",ref=" << n.getRef() << "]";
    return out;
}

KelNotifier::KelNotifier() {
    // The other methods use queues.back() without a check, so at least one queue must exist from
    // the start.
    resetQueue();
}

KelNotifier::~KelNotifier() = default;

void KelNotifier::post(const KelNotification& notification) {
    // Appending now would change the list that the listeners are reading.
    if (dispatching) return;
    queues.back().push_back(notification);
}

void KelNotifier::dispatch(KelListener* sender) {
    // While suspended, the posted entries stay queued, and a later dispatch delivers them
    // together.
    if (dispatching || suspended || queues.back().empty()) return;
    dispatching = true;
    // The delivered queue stays alive for the whole walk, whatever the
    // listeners ask of the notifier meanwhile.
    const KelNotificationQueue& queue = queues.back();
    try {
        // The position is a member so that addListener can shift it. The size is read again at
        // each step, so a listener appended during the walk is still called in it.
        for (walkPosition = 0; walkPosition < listeners.size(); ++walkPosition) {
            KelListener* listener = listeners[walkPosition];
            if (listener && listener != sender) listener->update(queue, sender);
        }
    } catch (...) {
        // Model lookups throw the integer 0; the notifier must not stay
        // dispatching (dropping every later post) when one escapes.
        endDispatch();
        throw;
    }
    endDispatch();
}

void KelNotifier::endDispatch() {
    // Must come before resetQueue, which otherwise sees a running dispatch and returns without
    // renewing the queue.
    dispatching = false;
    resetPending = false;
    resetQueue();
    compactListeners();
}

void KelNotifier::postAndDispatch(const KelNotification& notification, KelListener* sender) {
    post(notification);
    dispatch(sender);
}

void KelNotifier::discardPending() {
    if (dispatching) {
        resetPending = true;
        return;
    }
    // Empties the queue but keeps it in place for the next post.
    queues.back().clear();
}

void KelNotifier::resetQueue() {
    if (dispatching) {
        resetPending = true;
        return;
    }
    queues.clear();
    queues.emplace_back();
}

void KelNotifier::addListener(KelListener* listener, bool atEnd) {
    if (atEnd) {
        listeners.push_back(listener);
        return;
    }
    listeners.insert(listeners.begin(), listener);
    // The walk must not call the listener it is in again.
    if (dispatching) ++walkPosition;
}

void KelNotifier::removeListener(KelListener* listener) {
    auto it = std::find(listeners.begin(), listeners.end(), listener);
    // The null test matters because slots emptied during a walk would match a null argument.
    if (it == listeners.end() || listener == nullptr) return;
    // Erasing during the walk would move the later listeners down one place and make the loop skip
    // one; endDispatch removes the slot afterwards.
    if (dispatching)
        *it = nullptr;
    else
        listeners.erase(it);
}

std::size_t KelNotifier::getListenerCount() const {
    // Slots emptied during a running walk are not counted.
    return static_cast<std::size_t>(
        std::count_if(listeners.begin(), listeners.end(), [](KelListener* l) { return l; }));
}

void KelNotifier::clearAll() {
    if (dispatching) {
        // The vector keeps its size, so the running walk passes over the null slots to its end,
        // and endDispatch then drops them.
        std::fill(listeners.begin(), listeners.end(), nullptr);
        resetPending = true;
        return;
    }
    listeners.clear();
    queues.clear();
    queues.emplace_back();
}

void KelNotifier::compactListeners() {
    listeners.erase(std::remove(listeners.begin(), listeners.end(), nullptr), listeners.end());
}
