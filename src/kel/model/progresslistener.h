// AbstractKelProgressListener: told about the objects of a database while it
// is read, by whoever opens it (the application model hands it to the file
// layer).
#pragma once

#include <cstdint>
#include <functional>

class AbstractKelProgressListener {
public:
    virtual ~AbstractKelProgressListener() = default;
    // Called with the database id and 0 for every object that is read. A
    // listener whose reading is no longer wanted ends it from here by
    // throwing QyThreadExit: the reader then keeps nothing of the file.
    virtual void progress(std::uint32_t dbid, std::int32_t count) = 0;
    // Called once when the reading is over.
    virtual void finished() {}
    // True once the reading is no longer wanted.
    virtual bool isCancelled() const { return false; }
    // Runs a change of what the window reads too (the shared definitions,
    // the database's flags) on the window's thread; here by default.
    virtual void onWindowThread(const std::function<void()>& change) { change(); }

    // The listener of the reading on this thread, for the readers that are
    // handed none (GEDCOM); null when there is none.
    static AbstractKelProgressListener*& current() {
        thread_local AbstractKelProgressListener* listener = nullptr;
        return listener;
    }
};

// Makes a listener the current one of this thread while a reading runs.
class KelCurrentProgressListener {
public:
    explicit KelCurrentProgressListener(AbstractKelProgressListener* listener)
        : previous(AbstractKelProgressListener::current()) {
        AbstractKelProgressListener::current() = listener;
    }
    ~KelCurrentProgressListener() { AbstractKelProgressListener::current() = previous; }
    KelCurrentProgressListener(const KelCurrentProgressListener&) = delete;
    KelCurrentProgressListener& operator=(const KelCurrentProgressListener&) = delete;

private:
    AbstractKelProgressListener* previous;
};

// For a reader handed no listener, once per record: tells the current
// listener of the thread, which may end the reading there.
inline void kelReadProgress() {
    if (AbstractKelProgressListener* listener = AbstractKelProgressListener::current())
        listener->progress(0, 0);
}

// A change the window must not see half-made, made where the window runs when
// the current listener of this thread reads beside it.
inline void kelOnWindowThread(const std::function<void()>& change) {
    if (AbstractKelProgressListener* listener = AbstractKelProgressListener::current())
        listener->onWindowThread(change);
    else
        change();
}
