// Reads arbitrary bytes as a dictionary file.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "kel/lang/kdict.h"
#include "kel/lang/kmlstr.h"
#include "kel/model/kapp.h"
#include "qycore/messenger.h"
#include "qycore/qyio.h"

namespace {

class SilentMessenger : public KelMessenger {
public:
    void message(const std::string&, QWidget*) override {}
    void warning(const std::string&, QWidget*) override {}
    void error(const std::string&, QWidget*) override {}
    bool askW(const std::wstring&, QWidget*) override { return false; }
    bool ask(const std::string&, QWidget*) override { return false; }
};

std::string scratchFile() {
    static const std::string path = "/tmp/fuzz_lang_" + std::to_string(getpid()) + "_dc.xml";
    return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static SilentMessenger messenger;
    static const bool quiet = [] {
        KelMessenger::setInstance(&messenger);
        for (QyOstream* s : {QYIO::out(), QYIO::err(), QYIO::log()}) {
            s->bind(nullptr);
            s->disable();
        }
        return true;
    }();
    (void)quiet;

    const std::string path = scratchFile();
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return 0;
    std::fwrite(data, 1, size, f);
    std::fclose(f);

    KelDictionary dictionary;
    if (dictionary.load(path)) {
        const int en = getLanguageId("en");
        dictionary.getWord("year", en);
        KelDictionary copy(dictionary);
        copy.getWord("", 0);
    }
    // Codes read from the input are registered; start afresh every time.
    KelApplication::destroyAll();
    KelLanguageRegistry::deleteInstance();
    std::remove(path.c_str());
    return 0;
}
