// Any bytes as a property definitions file (or a database or workspace file
// holding one); what is read is dumped, compared and merged.
#include <sstream>
#include <string>
#include <vector>

#include "kel/model/propmgr.h"
#include "support/fuzzsupport.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzzQuiet();
    const std::string& path = fuzzWriteFile(data, size);

    KelPropertyManager read;
    read.load(path);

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
