/*
 * Creates the process-wide environment on demand; shutdown detaches it under the mutex but deletes
 * it outside, so its destructor may call getEnviron without deadlock.
 */
#include "noxcore/nox.h"

#include "noxcore/noxenv.h"

#include <mutex>

namespace {

std::mutex g_envMutex;
NoxEnviron* g_environ = nullptr;

}  // namespace

NoxEnviron* Nox::getEnviron() {
    std::lock_guard<std::mutex> g(g_envMutex);
    if (!g_environ) g_environ = new NoxEnviron;
    return g_environ;
}

void Nox::shutdown() {
    NoxEnviron* env;
    {
        std::lock_guard<std::mutex> g(g_envMutex);
        env = g_environ;
        g_environ = nullptr;
    }
    delete env;
}
