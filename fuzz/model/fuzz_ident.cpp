// Any bytes as the text form of an object identity, as workspace files and
// selections store it. What parses must write itself back unchanged.
#include <cstdlib>
#include <string>

#include "kel/model/kident.h"
#include "support/fuzzsupport.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzzQuiet();
    const std::string text(reinterpret_cast<const char*>(data), size);
    const KelUIdent parsed(text);
    const std::string written = parsed.toString();
    // DB and RELATION are read but written with an empty kind word.
    if (parsed.getKind() != KelObjectKind::NONE && !kindToText(parsed.getKind()).empty()) {
        if (KelUIdent(written) != parsed) std::abort();
    } else if (parsed.getKind() == KelObjectKind::NONE &&
               (parsed.getDbid() != 0 || parsed.getId() != 0)) {
        std::abort();
    }
    return 0;
}
