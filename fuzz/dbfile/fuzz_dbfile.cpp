// Any bytes as a database file, through the version dispatch into the
// reader of the version it names; what was read is saved, and the saved
// file must read again. An input that does not start with "<" picks a
// version by its first byte and is the body of such a file.
#include <cstdint>
#include <cstdio>
#include <string>

#include "kel/io/dbread.h"
#include "kel/io/dbwrite.h"
#include "kel/model/dbinst.h"
#include "qycore/qyxml.h"
#include "support/fuzzsupport.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzzQuiet();
    QyXml::initialize();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string text(reinterpret_cast<const char*>(data), size);
    if (!text.empty() && text[0] != '<') {
        static const char* const versions[] = {"", " version=\"1.0\"", " version=\"1.1\"",
                                               " version=\"1.2\"", " version=\"1.3\""};
        const char* version = versions[static_cast<unsigned char>(text[0]) % 5];
        text = std::string("<database uname=\"f\" name=\"f\"") + version + ">" + text.substr(1) +
               "</database>";
    }
    const std::string& path =
        fuzzWriteFile(reinterpret_cast<const std::uint8_t*>(text.data()), text.size(), ".zrk");
    KelDatabaseInstance db("fuzz", 1);
    if (!KelReadDatabaseContent(db, path)) return 0;
    db.getGis().read(path);
    // What was read is saved, and the saved file reads again.
    const std::string saved = path + ".saved.zrk";
    db.setPath(saved);
    if (!KelWriteDatabaseDocument(db)) __builtin_trap();
    KelDatabaseInstance back("fuzz", 2);
    if (!KelReadDatabaseContent(back, saved)) __builtin_trap();
    std::remove(saved.c_str());
    return 0;
}
