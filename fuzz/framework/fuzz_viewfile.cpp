// The view-file reader on arbitrary bytes, with a small directory set so that
// entry records can name real entries; what the view writes must read back
// into a view that writes the same.
#include "noxcore/framework/pdirs.h"
#include "noxcore/framework/uview.h"
#include "noxcore/framework/viewman.h"
#include "noxcore/framework/nox.h"
#include "noxcore/noxenv.h"
#include "support/fuzzsupport.h"

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace {

// "/tmp/kelfuzz_views" with a few files, scanned once.
NoxPhysicalDirs* fuzzSet() {
    static NoxPhysicalDirs* set = [] {
        const std::string dir = "/tmp/kelfuzz_views";
        std::filesystem::create_directories(dir);
        for (const char* name : {"a.jpg", "b c.png", "q\"uote", "back\\"})
            std::ofstream(dir + "/" + name) << "x";
        auto* s = new NoxPhysicalDirs;
        s->addPhysicalDirectory(dir, false, false);
        return s;
    }();
    return set;
}

std::string written(NoxUserView& view) {
    std::ostringstream out;
    view.write(out);
    return out.str();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzzQuiet();
    static const bool quietLog = [] {
        openNoxLog("/dev/null");
        return true;
    }();
    (void)quietLog;
    NoxPhysicalDirs* set = fuzzSet();
    const std::string first = [&] {
        NoxUserView view("fuzz");
        std::istringstream in(std::string(reinterpret_cast<const char*>(data), size));
        view.read(in, set);
        return written(view);
    }();
    {
        NoxUserView back("fuzz");
        std::istringstream again(first);
        back.read(again, set);
        if (written(back) != first) std::abort();
    }
    // Every view that went took its records with it.
    if (Nox::getViewManager()->getIndex().size() != 0) std::abort();
    return 0;
}
