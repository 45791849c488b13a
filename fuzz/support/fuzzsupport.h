// What the fuzz targets share: silence the core's streams and messenger, and
// hand the input to a file reader through a scratch file.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "qycore/messenger.h"
#include "qycore/qyio.h"

class SilentMessenger : public KelMessenger {
public:
    void message(const std::string&) override {}
    void warning(const std::string&) override {}
    void error(const std::string&) override {}
    bool askW(const std::wstring&) override { return false; }
    bool ask(const std::string&) override { return false; }
};

// Turns the three streams off and installs a silent messenger, once.
inline void fuzzQuiet() {
    static SilentMessenger messenger;
    static const bool done = [] {
        KelMessenger::setInstance(&messenger);
        for (QyOstream* s : {QYIO::out(), QYIO::err(), QYIO::log()}) {
            s->bind(nullptr);
            s->disable();
        }
        return true;
    }();
    (void)done;
}

// A scratch file of this process, ending in `suffix`, that holds the input.
inline const std::string& fuzzWriteFile(const std::uint8_t* data, std::size_t size,
                                        const std::string& suffix = ".xml") {
    // Removed when the fuzzer process ends.
    struct Scratch {
        std::string path;
        ~Scratch() { std::remove(path.c_str()); }
    };
    static const Scratch scratch{[&] {
        const char* dir = std::getenv("TMPDIR");
        return std::string(dir && *dir ? dir : "/tmp") + "/kelfuzz_" + std::to_string(getpid()) +
               suffix;
    }()};
    const std::string& path = scratch.path;
    if (FILE* f = std::fopen(path.c_str(), "wb")) {
        std::fwrite(data, 1, size, f);
        std::fclose(f);
    }
    return path;
}
