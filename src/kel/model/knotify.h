// Change notifications: the record that every change of the model posts and
// the dispatcher that hands the queued records to the listeners.
#pragma once

#include <cstdint>
#include <list>
#include <vector>

#include "kel/model/kident.h"

class QyOstream;

class KelNotification {
public:
    enum Op : std::int32_t {
        NONE = 0,
        CREATE = 1,
        DELETE = 2,
        ADD = 3,
        REMOVE = 4,
        LINK = 5,
        UNLINK = 6,
        MODIFIED = 7,
        MODIFIED_REFERENCES = 8,
        SAVE = 9,
        STATE_CHANGED = 10,
        RELOAD = 11,
        SELECT = 12,
        AUTOSIZE = 13,
        SORT = 14,
        REDRAW_EVV = 15,
        REDRAW_TRV = 16,
        REDRAW_GIV = 17,
        REDRAW_GEV = 18,
        RESET_VIEWS = 19,
        RESET_EVV = 20,
        MODIFIED_LG = 21,
        ALL = 22,
    };

    KelNotification() = default;
    KelNotification(const std::int32_t& op, const KelUIdent& id, const KelUIdent& pid = KelUIdent(),
                    bool ref = true)
        : id(id), pid(pid), op(op), ref(ref) {}

    const KelUIdent& getId() const { return id; }
    const KelUIdent& getPid() const { return pid; }
    std::int32_t getOp() const { return op; }
    bool getRef() const { return ref; }

    // "CREATE", ...; null for a code outside the table.
    static const char* opName(std::int32_t op);

private:
    KelUIdent id;
    KelUIdent pid;
    std::int32_t op = NONE;
    bool ref = true;
};

QyOstream& operator<<(QyOstream& out, const KelNotification& notification);

using KelNotificationQueue = std::list<KelNotification>;

// The notification bus of one application model. Listeners are not owned.
// Listeners may add and remove listeners (themselves included) from inside
// their update: a removed listener is not called again, an appended one is
// reached by the running dispatch.
class KelNotifier {
public:
    KelNotifier();
    KelNotifier(const KelNotifier&) = delete;
    KelNotifier& operator=(const KelNotifier&) = delete;
    virtual ~KelNotifier();

    // Dropped while a dispatch is running.
    void post(const KelNotification& notification);
    // Hands the current queue to every listener but the sender, then starts
    // a new queue. Nothing while dispatching, suspended or with no queue.
    // An exception from a listener ends the dispatch (the queue is dropped)
    // and passes on to the caller.
    void dispatch(KelListener* sender = nullptr);
    void postAndDispatch(const KelNotification& notification, KelListener* sender = nullptr);

    void suspend() { suspended = true; }
    void resume() { suspended = false; }
    bool isSuspended() const { return suspended; }
    bool isDispatching() const { return dispatching; }

    // Empty the current queue without delivering it. During a dispatch the
    // queue being delivered stays as it is until the dispatch ends.
    void discardPending();
    void clearQueue() { discardPending(); }
    void resetQueue();
    const KelNotificationQueue& getQueue() const { return queues.back(); }

    void addListener(KelListener* listener, bool atEnd = true);
    // Erases the first entry equal to the pointer; nothing when absent.
    void removeListener(KelListener* listener);
    std::size_t getListenerCount() const;
    void clearAll();

private:
    void endDispatch();
    void compactListeners();

    std::list<KelNotificationQueue> queues;
    bool dispatching = false;
    bool suspended = false;
    // Removed entries become null while a dispatch walks the list, so that
    // the walk's position stays valid; they are erased when it ends.
    std::vector<KelListener*> listeners;
    std::size_t walkPosition = 0;
    bool resetPending = false;
};
