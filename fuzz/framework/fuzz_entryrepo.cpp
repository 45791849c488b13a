// The entry repository reader on arbitrary bytes: the first four bytes give
// the length of the text file, the rest is the data file. The table must keep
// its invariants, a restore must hold, and a save must read back the same.
#include "noxcore/framework/pdirs.h"
#include "noxcore/framework/xentryrep.h"
#include "support/fuzzsupport.h"

#include "noxcore/noxenv.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>

namespace {

void checkTable(NoxXEntryRepository* repo) {
    const std::uint32_t end = repo->getEndIndex();
    const std::uint32_t firstFree = repo->getFirstFree();
    if (end > NoxXEntryRepository::TABLE_SIZE || firstFree > NoxXEntryRepository::TABLE_SIZE)
        std::abort();
    if (end > 0 && repo->getEntry(end - 1)->isFree()) std::abort();
    for (std::uint32_t i = 0; i < firstFree; ++i)
        if (repo->getEntry(i)->isFree()) std::abort();
    if (firstFree < NoxXEntryRepository::TABLE_SIZE && !repo->getEntry(firstFree)->isFree())
        std::abort();
    for (std::uint32_t i = end; i < end + 64 && i < NoxXEntryRepository::TABLE_SIZE; ++i)
        if (!repo->getEntry(i)->isFree()) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzzQuiet();
    static const bool quietLog = [] {
        openNoxLog("/dev/null");
        return true;
    }();
    (void)quietLog;
    if (size < 4) return 0;
    const std::uint32_t length = (data[0] | data[1] << 8 | data[2] << 16 | data[3] << 24) % size;
    const std::string bytes(reinterpret_cast<const char*>(data) + 4, size - 4);
    const std::string textPart = bytes.substr(0, length);
    const std::string dataPart = bytes.substr(std::min<size_t>(length, bytes.size()));

    // The two tables are made once; each run starts from empty ones.
    NoxXEntryRepository* repo = NoxXEntryRepository::getRepository("");
    NoxXEntryRepository* back = NoxXEntryRepository::getRepository("again");
    repo->clear();
    back->clear();
    std::istringstream text(textPart);
    std::istringstream records(dataPart);
    repo->read(text, &records);
    checkTable(repo);

    std::ostringstream savedText, savedData;
    repo->write(savedText, savedData);
    std::istringstream t2(savedText.str()), d2(savedData.str());
    back->read(t2, &d2);
    checkTable(back);
    if (back->getEndIndex() != repo->getEndIndex() ||
        back->getDirectoryFlags() != repo->getDirectoryFlags())
        std::abort();
    std::ostringstream againText, againData;
    back->write(againText, againData);
    if (againData.str() != savedData.str()) std::abort();

    // Entries go to their directories and back out again.
    {
        NoxPhysicalDirs set;
        repo->restore(&set);
        const std::size_t attached = set.getEntryCount();
        set.clear();
        if (attached > NoxXEntryRepository::TABLE_SIZE) std::abort();
        checkTable(repo);
    }
    return 0;
}
