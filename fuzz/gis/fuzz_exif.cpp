// Any bytes as a picture file for the EXIF reader.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <streambuf>
#include <string>
#include <unistd.h>

#include "kel/io/exif.h"
#include "qycore/qyio.h"

namespace {
std::string& picturePath() {
    static std::string path = [] {
        char tmpl[] = "/tmp/fuzz_exif_XXXXXX";
        const int fd = mkstemp(tmpl);
        if (fd >= 0) close(fd);
        return std::string(tmpl);
    }();
    return path;
}
}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // The reader's lines for bad pictures would drown the fuzzer's own.
    struct Nowhere : std::streambuf {
        int overflow(int c) override { return c; }
    };
    static Nowhere nowhere;
    std::cerr.rdbuf(&nowhere);
    QYIO::err()->disable();
    QYIO::out()->disable();
    KelExifReader::loadTagNames(std::string(KEL_DATA_HOME) + "/config/exif-tags.cfg");
    std::atexit([] { std::remove(picturePath().c_str()); });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FILE* f = std::fopen(picturePath().c_str(), "wb");
    if (!f) return 0;
    std::fwrite(data, 1, size, f);
    std::fclose(f);
    KelExifReader reader(picturePath());
    std::size_t total = 0;
    for (const auto& [name, value] : reader.getTags())
        total += name.size() + value.getText().size();
    return total == static_cast<std::size_t>(-1);
}
