// Any bytes as a picture file for the EXIF reader.
#include <cstdint>
#include <iostream>
#include <streambuf>
#include <string>

#include "kel/io/exif.h"
#include "support/fuzzsupport.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // The reader's lines for bad pictures would drown the fuzzer's own.
    struct Nowhere : std::streambuf {
        int overflow(int c) override { return c; }
    };
    static Nowhere nowhere;
    std::cerr.rdbuf(&nowhere);
    fuzzQuiet();
    KelExifReader::loadTagNames(std::string(KEL_DATA_HOME) + "/config/exif-tags.cfg");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    KelExifReader reader(fuzzWriteFile(data, size, ".jpg"));
    std::size_t total = 0;
    for (const auto& [name, value] : reader.getTags())
        total += name.size() + value.getText().size();
    return total == static_cast<std::size_t>(-1);
}
