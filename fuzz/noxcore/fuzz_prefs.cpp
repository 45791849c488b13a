// The preferences reader on arbitrary bytes; every preference that is saved
// must read back exactly.
#include "noxcore/noxenv.h"
#include "support/fuzzsupport.h"

#include <cstdint>
#include <cstdlib>
#include <map>
#include <sstream>
#include <string>

namespace {

std::map<std::string, std::string> snapshot(const NoxEnviron& env, const std::string& text) {
    // The lines as written name every saved preference once.
    std::map<std::string, std::string> out;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        const size_t blank = line.find(' ');
        const std::string name = line.substr(0, blank);
        out[name] = env.getPreference(name);
    }
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzzQuiet();
    NoxEnviron env;
    std::istringstream in(std::string(reinterpret_cast<const char*>(data), size));
    env.readPreferences(in);

    std::ostringstream written;
    env.writePreferences(written);
    NoxEnviron back;
    std::istringstream again(written.str());
    back.readPreferences(again);
    for (const auto& [name, value] : snapshot(env, written.str()))
        if (back.getPreference(name) != value || !back.hasPreferenceKey(name)) std::abort();
    return 0;
}
