// Faulting in the pool's fresh memory ahead of its use, on a thread of its own.
#pragma once

#include <memory>

// While one lives, a thread of its own faults in the fresh memory of the
// pool's regions a few megabytes ahead of what is handed out, so that a
// thread that fills many nodes at once (the reading of a large file beside
// its scanning threads) does not wait for the zeroing of each huge page.
// What is handed out, and when, stays as it is. Where the system cannot
// fault memory in ahead, it does nothing.
class QyPoolWarmer {
public:
    QyPoolWarmer();
    ~QyPoolWarmer();
    QyPoolWarmer(const QyPoolWarmer&) = delete;
    QyPoolWarmer& operator=(const QyPoolWarmer&) = delete;

private:
    struct State;
    std::unique_ptr<State> m_state;
};
