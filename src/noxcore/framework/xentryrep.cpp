/*
 * Keeps file entries in fixed tables, one per named repository, and moves them to and from a pair
 * of files. Texts are numbered from 1 in order of arrival and the records hold just these numbers,
 * so m_texts, m_numbers and the records must change together. Name number 0 marks a free slot;
 * m_firstFree is the slot the next entry takes, and no slot at or above m_endIndex is in use. A
 * scan adds and removes entries under the lock; after a load, restore asks the directory set to
 * rebuild its directories, and attachEntries hands a directory its records.
 */
#include "noxcore/framework/xentryrep.h"

#include "noxcore/framework/fwtrace.h"
#include "noxcore/framework/pdir.h"
#include "noxcore/framework/pathmap.h"
#include "noxcore/framework/pdirs.h"
#include "noxcore/noxthread.h"
#include "qycore/qysafefile.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The registry and the tables share this one key. Methods that hold the lock call others that take
// it again, as save does with write, so the lock has to be re-entrant.
constexpr int LOCK_KEY = 10;

using Registry = std::map<std::string, std::unique_ptr<NoxXEntryRepository>>;

std::atomic<std::uint64_t> g_generation{0};

// Allocated once and not destroyed at exit, so code that runs during static destruction can still
// reach the registry.
Registry& registry() {
    static Registry* r = new Registry;
    return *r;
}

// Lowest byte first, whatever the byte order of the machine: 200000 is 0x00030D40 and is stored as
// 40 0D 03 00.
void putWord(unsigned char* p, std::uint32_t v) {
    p[0] = static_cast<unsigned char>(v);
    p[1] = static_cast<unsigned char>(v >> 8);
    p[2] = static_cast<unsigned char>(v >> 16);
    p[3] = static_cast<unsigned char>(v >> 24);
}

// Each byte is widened before the shift; as a plain int, a top byte of 0x80 or more would be
// shifted into the sign bit.
std::uint32_t getWord(const unsigned char* p) {
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
           static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

// The end index of the text file's first line: a plain decimal number, -1
// for anything else (a sign, letters, nothing).
long long parseEndIndex(const std::string& line) {
    size_t i = 0;
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t'))
        ++i;
    const size_t first = i;
    long long n = 0;
    while (i < line.size() && line[i] >= '0' && line[i] <= '9') {
        // Further digits are skipped once n is above the limit, so n stays below about 10^12 and
        // cannot overflow. Such a number is still far above TABLE_SIZE, and read cuts it down to
        // that.
        if (n <= 100000000000LL) n = n * 10 + (line[i] - '0');
        ++i;
    }
    if (i == first) return -1;
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t' || line[i] == '\r'))
        ++i;
    // Blanks and a carriage return may follow the digits, but "12 x" gives -1.
    return i == line.size() ? n : -1;
}

// Writes the content to a temporary file beside the target and renames it.
bool writeFileAtomically(const std::string& target, const std::string& content) {
    QySafeFile file(target);
    if (!file.isOpen()) {
        NoxErrorLine() << "Cannot create the file: " << quote(target) << " " << file.error();
        return false;
    }
    if (!file.write(content) || !file.commit()) {
        NoxErrorLine() << "Cannot write the file: " << quote(target) << " " << file.error();
        return false;
    }
    return true;
}

}  // namespace

NoxXEntryRepository::NoxXEntryRepository(std::string name)
    : m_name(std::move(name)), m_table(new NoxXEntry[TABLE_SIZE]) {}

NoxXEntryRepository::~NoxXEntryRepository() = default;

NoxXEntryRepository* NoxXEntryRepository::getRepository(const std::string& name) {
    NoxMutexLock lock(LOCK_KEY);
    // The look-up itself creates an empty slot for an unknown name. The map owns the repository
    // through a pointer, so the address returned stays good while other names come and go, until
    // this one is deleted.
    std::unique_ptr<NoxXEntryRepository>& slot = registry()[name];
    if (!slot) slot.reset(new NoxXEntryRepository(name));
    return slot.get();
}

void NoxXEntryRepository::saveAll() {
    NoxMutexLock lock(LOCK_KEY);
    // The results of save are not collected: a repository that fails has logged its error, and the
    // rest are still saved.
    for (auto& [name, repo] : registry())
        if (name != "0") repo->save();
}

void NoxXEntryRepository::deleteAll() {
    NoxMutexLock lock(LOCK_KEY);
    Registry& r = registry();
    while (!r.empty()) {
        // Raised once for each repository and before its table goes, so a holder of entry pointers
        // can compare generations to learn that they may be dead.
        ++g_generation;
        r.erase(r.begin());
    }
}

std::uint64_t NoxXEntryRepository::getGeneration() {
    // Needs no lock, as the counter is atomic.
    return g_generation.load();
}

void NoxXEntryRepository::deleteRepository(const std::string& name) {
    NoxMutexLock lock(LOCK_KEY);
    if (registry().erase(name)) ++g_generation;
}

bool NoxXEntryRepository::isStorableText(const std::string& text) {
    // Two plain searches: find_first_of looks each character up in the set.
    return std::memchr(text.data(), '\n', text.size()) == nullptr &&
           std::memchr(text.data(), '>', text.size()) == nullptr;
}

// Returns the number of a text, giving a new one the next number. With two texts held, a third
// gets 3 and lands at index 2; the size must be read before the push_back for the two to agree.
// The caller holds the lock.
std::uint32_t NoxXEntryRepository::textIdLocked(const std::string& text) {
    // One look-up of the hash map for a text that is new, the scan's case.
    const auto [it, added] =
        m_numbers.try_emplace(text, static_cast<std::uint32_t>(m_texts.size() + 1));
    if (added) m_texts.push_back(text);
    return it->second;
}

// Null for 0 and for numbers past the last text. The pointer is good only while the lock is held,
// since a new text may make the vector move its strings.
const std::string* NoxXEntryRepository::textLocked(std::uint32_t number) const {
    if (number == 0 || number > m_texts.size()) return nullptr;
    return &m_texts[number - 1];
}

std::uint32_t NoxXEntryRepository::getTextId(const std::string& text) {
    NoxMutexLock lock(LOCK_KEY);
    return textIdLocked(text);
}

std::string NoxXEntryRepository::getText(std::uint32_t number) const {
    NoxMutexLock lock(LOCK_KEY);
    const std::string* text = textLocked(number);
    return text ? *text : std::string("<null>");
}

bool NoxXEntryRepository::isEmpty() const {
    NoxMutexLock lock(LOCK_KEY);
    // Looks at the records only; texts and directory flags may still be held after the last entry
    // is removed.
    return m_endIndex == 0;
}

void NoxXEntryRepository::clear() {
    NoxMutexLock lock(LOCK_KEY);
    // Slots from the end index up are free already, so the loop need not walk the whole table.
    for (std::uint32_t i = 0; i < m_endIndex; ++i)
        m_table[i] = NoxXEntry();
    m_endIndex = 0;
    m_firstFree = 0;
    m_texts.clear();
    m_numbers.clear();
    m_dirFlags.clear();
    // The remembered directory number belongs to the texts just dropped; kept, it would give the
    // next entry a number without its text.
    m_lastDir = nullptr;
}

NoxXEntry* NoxXEntryRepository::getEntry(std::uint32_t index) {
    // The table is never reallocated, so a record keeps its address for the life of the
    // repository.
    return index < TABLE_SIZE ? &m_table[index] : nullptr;
}

std::uint32_t NoxXEntryRepository::getEndIndex() const {
    NoxMutexLock lock(LOCK_KEY);
    return m_endIndex;
}

std::uint32_t NoxXEntryRepository::getFirstFree() const {
    NoxMutexLock lock(LOCK_KEY);
    return m_firstFree;
}

std::size_t NoxXEntryRepository::getTextCount() const {
    NoxMutexLock lock(LOCK_KEY);
    return m_texts.size();
}

std::map<std::uint32_t, bool> NoxXEntryRepository::getDirectoryFlags() const {
    NoxMutexLock lock(LOCK_KEY);
    return m_dirFlags;
}

std::uint32_t NoxXEntryRepository::getSlot(const NoxXEntry* entry) const {
    // Valid only for a record of this table; removeLocked checks that before it asks.
    return static_cast<std::uint32_t>(entry - m_table.get());
}

// Moves up to the next free slot, or to TABLE_SIZE when there is none. It never moves down; a
// caller that frees a lower slot must set m_firstFree back first.
void NoxXEntryRepository::advanceFirstFree() {
    while (m_firstFree < TABLE_SIZE && m_table[m_firstFree].m_nameId != 0)
        ++m_firstFree;
}

NoxXEntry* NoxXEntryRepository::add(const std::string& name, const NoxPhysicalDirectory* dir) {
    NoxMutexLock lock(LOCK_KEY);
    return addLocked(name, dir);
}

// Takes the lowest free slot and may fill a gap. With slots 0, 1 and 3 in use, the new entry goes
// to 2, m_firstFree moves past 3 to 4, and the end index stays 4. The caller holds the lock.
NoxXEntry* NoxXEntryRepository::addLocked(const std::string& name,
                                          const NoxPhysicalDirectory* dir) {
    // A line end or ">" in a text would shift every later record of the file.
    // The directory's text is checked and looked up once per directory, not
    // once per file of its scan.
    const bool sameDir = dir && dir == m_lastDir && dir->getDirName() == m_lastDirName;
    if (!isStorableText(name) || (dir && !sameDir && !isStorableText(dir->getDirName()))) {
        NoxErrorLine() << "Cannot keep an entry whose name holds a line end or \">\": "
                       << quote(dir ? dir->getDirName() + NoxEnviron::getSeparator() + name : name);
        return nullptr;
    }
    // The flag map is touched only for a change of directory or of its recursive setting. The name
    // is compared as well as the pointer, because another directory object may later live at the
    // same address.
    if (dir) {
        const bool recursive = dir->isRecursive();
        if (!sameDir) {
            m_lastDir = dir;
            m_lastDirName = dir->getDirName();
            m_lastDirId = textIdLocked(m_lastDirName);
            m_dirFlags[m_lastDirId] = recursive;
        } else if (recursive != m_lastDirRecursive) {
            m_dirFlags[m_lastDirId] = recursive;
        }
        m_lastDirRecursive = recursive;
    }
    // Checked after the directory is registered, so a directory whose files no longer fit still
    // keeps its flag.
    if (m_firstFree >= TABLE_SIZE) return nullptr;
    const std::uint32_t i = m_firstFree;
    if (i >= m_endIndex) m_endIndex = i + 1;
    m_firstFree = i + 1;
    advanceFirstFree();
    NoxXEntry& entry = m_table[i];
    // A removed record keeps its old time, size and status, as removal clears just the name
    // number; the reset keeps them out of the new entry.
    entry = NoxXEntry();
    entry.m_nameId = textIdLocked(name);
    entry.m_dirId = dir ? m_lastDirId : 0;
    entry.m_repository = this;
    return &entry;
}

void NoxXEntryRepository::remove(NoxXEntry* entry) {
    NoxMutexLock lock(LOCK_KEY);
    removeLocked(entry);
}

void NoxXEntryRepository::removeLocked(NoxXEntry* entry) {
    if (!entry) return;
    // Only a record of this table.
    const std::less<const NoxXEntry*> before;
    // std::less orders even unrelated pointers, which the built-in < does not promise.
    if (before(entry, m_table.get()) || !before(entry, m_table.get() + TABLE_SIZE)) return;
    const std::uint32_t i = getSlot(entry);
    // The texts stay: other records may use the same numbers, and dropping one would shift those
    // after it.
    m_table[i].m_nameId = 0;
    if (i < m_firstFree) m_firstFree = i;
    // Freeing the last used slot lowers the end index past the gaps below it. With the end index 5
    // and slot 3 free already, removing slot 4 brings it to 3.
    if (i + 1 == m_endIndex) {
        while (m_endIndex > 0 && m_table[m_endIndex - 1].m_nameId == 0)
            --m_endIndex;
    }
}

void NoxXEntryRepository::write(std::ostream& text, std::ostream& data) const {
    NoxMutexLock lock(LOCK_KEY);
    // The text stream holds the end index, the texts in number order up to a ">" line, then number
    // and flag pairs up to "0 0". read depends on this order, as a text's number is just its
    // position.
    text << m_endIndex << '\n';
    for (const std::string& t : m_texts)
        text << t << '\n';
    text << ">\n";
    for (const auto& [number, recursive] : m_dirFlags)
        text << number << ' ' << (recursive ? 1 : 0) << '\n';
    text << "0 0\n";

    unsigned char record[RECORD_SIZE];
    // Free slots below the end index are written too, so each record comes back in the slot it
    // had.
    for (std::uint32_t i = 0; i < m_endIndex; ++i) {
        const NoxXEntry& e = m_table[i];
        putWord(record + 0, e.m_nameId);
        putWord(record + 4, e.m_dirId);
        putWord(record + 8, e.m_reserved1);
        putWord(record + 12, e.m_mtime);
        putWord(record + 16, e.m_size);
        putWord(record + 20, e.m_reserved2);
        putWord(record + 24, static_cast<std::uint32_t>(e.m_status));
        putWord(record + 28, 0);
        data.write(reinterpret_cast<const char*>(record), RECORD_SIZE);
    }
}

bool NoxXEntryRepository::save() {
    QyTraceScope scope("NoxXEntryRepository::save", __FILE__, __LINE__, QyLevel::APP1);
    NoxMutexLock lock(LOCK_KEY);
    noxfw::traceArgs({{"name", m_name}});
    std::ostringstream text;
    std::ostringstream data;
    // Both streams are filled under one hold of the lock, so the numbers in the records match the
    // texts beside them.
    write(text, data);
    // Both files or neither: the data file is renamed first, and the text
    // file, which says how many records to read, only after it.
    const std::string textFile = m_name + ".txt";
    const std::string dataFile = m_name + ".data";
    if (!writeFileAtomically(dataFile, data.str())) return false;
    return writeFileAtomically(textFile, text.str());
}

void NoxXEntryRepository::load() {
    QyTraceScope scope("NoxXEntryRepository::load", __FILE__, __LINE__, QyLevel::APP1);
    NoxMutexLock lock(LOCK_KEY);
    noxfw::traceArgs({{"name", m_name}});
    std::ifstream text(m_name + ".txt", std::ios::in | std::ios::binary);
    // Without a text file the repository stays as it is. Without a data file, the texts and flags
    // are still read, but no records.
    if (!text) return;
    std::ifstream data(m_name + ".data", std::ios::in | std::ios::binary);
    read(text, data ? &data : nullptr);
}

void NoxXEntryRepository::read(std::istream& text, std::istream* data) {
    NoxMutexLock lock(LOCK_KEY);
    // Texts are about to be replaced by position, so the remembered directory number may soon
    // stand for another text.
    m_lastDir = nullptr;
    std::string line;
    if (!std::getline(text, line)) return;
    const long long index = parseEndIndex(line);
    if (index < 0) {
        NoxErrorLine() << "Bad entry count in the repository " << quote(m_name) << ": "
                       << quote(line);
        return;
    }
    std::uint32_t endIndex;
    if (index > static_cast<long long>(TABLE_SIZE)) {
        NoxErrorLine() << "The repository " << quote(m_name) << " lists " << index
                       << " entries; only " << TABLE_SIZE << " fit.";
        noxfw::log("WARNING: the repository ", quote(m_name), " lists ", index,
                   " entries; reading ", TABLE_SIZE, ".");
        endIndex = TABLE_SIZE;
    } else {
        endIndex = static_cast<std::uint32_t>(index);
    }

    std::uint32_t number = 0;
    while (std::getline(text, line)) {
        if (line == ">") break;
        ++number;
        if (number <= m_texts.size()) {
            const auto old = m_numbers.find(m_texts[number - 1]);
            if (old != m_numbers.end() && old->second == number) m_numbers.erase(old);
            m_texts[number - 1] = line;
        } else {
            m_texts.push_back(line);
        }
        m_numbers[line] = number;
    }
    for (;;) {
        long long dir = 0, flag = 0;
        // The pair "0 0" ends the list, as does the end of the stream or a number that does not
        // parse.
        if (!(text >> dir >> flag) || dir == 0) break;
        if (dir < 0 || dir > 0xFFFFFFFFLL) break;
        m_dirFlags[static_cast<std::uint32_t>(dir)] = flag != 0;
    }

    noxfw::trace("Gonna read ", static_cast<unsigned long>(endIndex), " entries");
    std::uint32_t read = 0;
    if (data && endIndex > 0) {
        // In pieces, so a text file that promises more than the data file
        // holds costs no more than what is there.
        constexpr std::uint32_t PIECE = 4096;
        std::vector<unsigned char> block(static_cast<size_t>(PIECE) * RECORD_SIZE);
        while (read < endIndex) {
            const std::uint32_t want = std::min(PIECE, endIndex - read);
            data->read(reinterpret_cast<char*>(block.data()),
                       static_cast<std::streamsize>(static_cast<size_t>(want) * RECORD_SIZE));
            // Whole records only; a partial one at the end of the data is left out. An end index
            // of 10000 is read as 4096, 4096 and 1808 records.
            const std::uint32_t got =
                static_cast<std::uint32_t>(static_cast<size_t>(data->gcount()) / RECORD_SIZE);
            for (std::uint32_t k = 0; k < got; ++k) {
                const unsigned char* r = block.data() + static_cast<size_t>(k) * RECORD_SIZE;
                NoxXEntry& e = m_table[read + k];
                e.m_nameId = getWord(r + 0);
                e.m_dirId = getWord(r + 4);
                e.m_reserved1 = getWord(r + 8);
                e.m_mtime = getWord(r + 12);
                e.m_size = getWord(r + 16);
                e.m_reserved2 = getWord(r + 20);
                e.m_status = static_cast<std::int32_t>(getWord(r + 24));
                // The file holds no owner, so it is set here; the name and other texts are looked
                // up through it.
                e.m_repository = this;
            }
            read += got;
            if (got < want) break;
        }
    }
    if (read < endIndex) {
        NoxErrorLine() << "The repository " << quote(m_name) << " lists " << endIndex
                       << " entries, its data file holds " << read << ".";
        noxfw::log("WARNING: the repository ", quote(m_name), " lists ", endIndex,
                   " entries, its data file holds ", read, ".");
        endIndex = read;
    }
    // Slots in use at the top of what was read set the end index.
    while (endIndex > 0 && m_table[endIndex - 1].m_nameId == 0)
        --endIndex;
    // Records are read over the present ones from slot 0, so the end index may only grow: entries
    // above those read are still in the table.
    if (endIndex > m_endIndex) m_endIndex = endIndex;
    m_firstFree = 0;
    advanceFirstFree();
}

void NoxXEntryRepository::attachEntries(std::uint32_t dirNumber, NoxPhysicalDirectory* dir) {
    if (dirNumber == 0 || !dir) return;
    NoxMutexLock lock(LOCK_KEY);
    for (std::uint32_t i = 0; i < m_endIndex; ++i) {
        NoxXEntry& e = m_table[i];
        // Skips free slots, records of other directories, and records whose name number has no
        // text.
        if (e.m_nameId == 0 || e.m_dirId != dirNumber || !textLocked(e.m_nameId)) continue;
        e.m_repository = this;
        dir->addEntry(&e);
    }
}

void NoxXEntryRepository::restore(NoxPhysicalDirs* set) {
    if (!set) return;
    NoxMutexLock lock(LOCK_KEY);
    // A copy, so the loop walks the flags as they stood even if restoreDirectory, which is handed
    // this repository, changes them.
    const std::map<std::uint32_t, bool> flags = m_dirFlags;
    for (const auto& [number, recursive] : flags)
        set->restoreDirectory(number, recursive, this);
    // Directories of the path map that added no entry yet are not in the
    // flags; without them a watched empty folder would vanish.
    const NoxPathMap map = set->getPathMap();
    for (const auto& [path, recursive] : map.paths()) {
        const std::string name = path.toString();
        if (name.empty() || set->findDirectory(name)) continue;
        // restoreDirectory takes a directory by number, so a path without one gets the next number
        // here.
        set->restoreDirectory(textIdLocked(name), recursive, this);
    }
}
