// Nox: the facade of the file-entry framework.
#pragma once

class NoxEnviron;

class Nox {
public:
    // The process-wide environment, created empty on first call.
    static NoxEnviron* getEnviron();
    // The framework's shut-down at exit; destroys the environment, so the
    // next getEnviron creates a fresh one.
    static void shutdown();
};
