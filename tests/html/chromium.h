// Headless Chromium for the tests of the SIMILE page: where it is, the
// arguments of a run, and a run with its output and messages into files.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

inline std::string chromiumBinary() {
    for (const char* candidate : {"/usr/bin/chromium", "/usr/bin/chromium-browser"})
        if (::access(candidate, X_OK) == 0) return candidate;
    return std::string();
}

// Headless, without GPU, over a profile of its own. Chromium refuses its
// sandbox to root only, so only root goes without it.
inline std::vector<std::string> chromiumArgs(const std::string& binary,
                                             const std::string& profile) {
    std::vector<std::string> args = {binary, "--headless", "--disable-gpu", "--no-first-run",
                                     "--user-data-dir=" + profile};
    if (::geteuid() == 0) args.push_back("--no-sandbox");
    return args;
}

// Runs the program with the arguments, its standard output into the file
// and its error output into the other (or nowhere); false when it could not
// start, failed or did not end within the time.
inline bool runProgram(const std::vector<std::string>& args, const std::string& output,
                       const std::string& errors = "/dev/null") {
    std::vector<char*> argv;
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    posix_spawn_file_actions_addopen(&actions, 2, errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    pid_t pid = 0;
    const int started = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (started != 0) return false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(90);
    int status = 0;
    while (::waitpid(pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}
