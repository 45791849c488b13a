// Reads arbitrary bytes as a dictionary file.
#include <cstdint>
#include <cstdio>
#include <string>

#include "kel/lang/kdict.h"
#include "kel/lang/kmlstr.h"
#include "kel/model/kapp.h"
#include "support/fuzzsupport.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzzQuiet();
    const std::string& path = fuzzWriteFile(data, size, "_dc.xml");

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
