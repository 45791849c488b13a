// Any bytes as a property definitions file (or a database or workspace file
// holding one); what is read is dumped, compared and merged.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <unistd.h>

#include "kel/model/propmgr.h"
#include "qycore/messenger.h"
#include "qycore/qyio.h"

namespace {

std::string& filePath() {
    static std::string path = [] {
        char tmpl[] = "/tmp/fuzz_propfile_XXXXXX";
        const int fd = mkstemp(tmpl);
        if (fd >= 0) close(fd);
        return std::string(tmpl);
    }();
    return path;
}

class SilentMessenger : public KelMessenger {
public:
    void message(const std::string&, QWidget*) override {}
    void warning(const std::string&, QWidget*) override {}
    void error(const std::string&, QWidget*) override {}
    bool askW(const std::wstring&, QWidget*) override { return false; }
    bool ask(const std::string&, QWidget*) override { return false; }
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    static SilentMessenger silent;
    KelMessenger::setInstance(&silent);
    QYIO::err()->disable();
    QYIO::out()->disable();
    QYIO::log()->disable();
    std::atexit([] { std::remove(filePath().c_str()); });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FILE* f = std::fopen(filePath().c_str(), "wb");
    if (!f) return 0;
    std::fwrite(data, 1, size, f);
    std::fclose(f);

    KelPropertyManager read;
    read.load(filePath());

    std::ostringstream text;
    QyOstream os;
    os.bind(&text);
    os.enable();
    os << read;

    // Into a manager whose ids overlap, then the same again: the second merge
    // must find everything in place.
    KelPropertyManager target;
    target.newId("class", false);
    target.newId(makeValueKey(1, "life"), false);
    std::wstring report;
    read.compare(target, report);
    target.mergeWithReport(read, true, false, report);
    std::wstring again;
    target.mergeWithReport(read, true, false, again);

    for (const auto& [name, def] : target.getPropertyTable().getMap()) {
        std::vector<int> ids;
        def.listValues(0, 1, ids);
        for (int id : ids) {
            std::string key;
            target.getQualifiedName(key, id);
        }
    }
    return 0;
}
