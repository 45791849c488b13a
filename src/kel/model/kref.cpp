/*
 * Resolves links between model objects and stores them in compact lists. A link holds the number
 * of its database's name and not a dbid: each resolution goes from number to name, asks the
 * database group for the open database of that name, and builds the target's identity from that
 * dbid, the id and the kind. New names are numbered under a mutex, while reading a name by its
 * number takes no lock. The list keeps one entry in place and moves to a pooled array beyond that,
 * copying entries as bytes.
 */
#include "kel/model/kref.h"
#include "kel/model/krefnames.h"

#include <atomic>
#include <cstring>
#include <limits>
#include <mutex>
#include <new>
#include <type_traits>
#include <unordered_set>

#include "kel/model/dbgroup.h"
#include "kel/model/kapp.h"
#include "qycore/messenger.h"
#include "qycore/qyexcept.h"
#include "qycore/qyio.h"
#include "qycore/qyregion.h"

namespace {

KelDatabaseGroup& group() {
    return KelApplication::instance()->getDatabases();
}

// The index is the Kind value, so the order must follow that enum; a kind outside 0 to 6 gives the
// empty text.
const char* kindName(std::int32_t kind) {
    static const char* names[] = {"NONE", "GIS", "LOC", "MOBJ", "EVENT", "PERSON", "WORK"};
    return kind >= 0 && kind <= 6 ? names[kind] : "";
}

}  // namespace

std::int32_t refKindOfObjectKind(std::int32_t kind) {
    switch (kind) {
        case KelObjectKind::EVENT:
            return KelReference::EVENT;
        case KelObjectKind::PERSON:
            return KelReference::PERSON;
        case KelObjectKind::LOCATION:
            return KelReference::LOC;
        case KelObjectKind::GIS:
            return KelReference::GIS;
        case KelObjectKind::PICTURE:
            return KelReference::MOBJ;
        case KelObjectKind::WORK:
            return KelReference::WORK;
        default:
            return KelReference::NONE;
    }
}

KelReference::KelReference(const KelUIdent& uid, std::int32_t ckind)
    : ckind(ckind), id(uid.getId()) {
    // A dbid of 0 leaves the name number at 0, which getDbid and resolve take as no database.
    if (uid.getDbid() != 0) dbname = intern(group().getDatabase(uid.getDbid()).getName());
    kind = refKindOfObjectKind(uid.getBaseKind());
    if (kind == NONE) {
        KelMessenger::instance()->error(
            "KelReference::KelReference(const KelUIdent& uid): not supported kind.");
        qyThrowInt(0, "no reference kind for object kind", uid.getBaseKind());
    }
}

// Changes this reference alone. The old name keeps its number in the table, so other references to
// it must each be renamed too.
void KelReference::replaceDatabaseName(const std::string& oldName, const std::string& newName) {
    if (nameOf(dbname) == oldName) dbname = intern(newName);
}

namespace {

// Names by number in chunks that never move, so that readers need no lock.
constexpr std::uint32_t kChunkBits = 12;
constexpr std::uint32_t kChunkSize = 1u << kChunkBits;
constexpr std::uint32_t kChunks = 4096;

// The mutex guards numbers and count. The chunk pointers are atomic because kelReferenceName reads
// them without the mutex.
struct NameTable {
    std::mutex mutex;
    std::unordered_map<std::string, std::uint32_t> numbers;
    std::atomic<std::string*> chunks[kChunks] = {};
    std::uint32_t count = 1;  // 0 is the empty name
};

NameTable& names() {
    // Never destroyed: references may outlive every other static.
    static NameTable* table = new NameTable;
    return *table;
}

}  // namespace

std::uint32_t kelReferenceNameCount() {
    NameTable& table = names();
    std::lock_guard<std::mutex> lock(table.mutex);
    return table.count;
}

const std::string& kelReferenceName(std::uint32_t number) {
    static const std::string empty;
    if (number == 0) return empty;
    // Number 5000 lies in chunk 1 (5000 >> 12) at slot 904 (5000 & 4095). The acquire pairs with
    // the release in intern, so a reader that sees the pointer also sees the constructed strings.
    // The number must have come from intern, or the chunk may be null.
    return names().chunks[number >> kChunkBits].load(
        std::memory_order_acquire)[number & (kChunkSize - 1)];
}

const std::string& KelReference::nameOf(std::uint32_t number) {
    return kelReferenceName(number);
}

std::uint32_t KelReference::intern(const std::string& name) {
    if (name.empty()) return 0;
    // References are made in runs for one database.
    thread_local std::uint32_t last = 0;
    // A hit costs one string comparison and no lock. A number keeps its text for good, so last
    // cannot go stale.
    if (last != 0 && nameOf(last) == name) return last;
    NameTable& table = names();
    std::lock_guard<std::mutex> lock(table.mutex);
    auto found = table.numbers.find(name);
    if (found != table.numbers.end()) return last = found->second;
    const std::uint32_t number = table.count;
    // The highest number is 4096 * 4096 - 1 = 16777215; the next new name throws before the table
    // is changed.
    if ((number >> kChunkBits) >= kChunks) throw std::bad_alloc();
    std::atomic<std::string*>& chunk = table.chunks[number >> kChunkBits];
    // Relaxed loads are enough here, since chunks are stored only under the mutex held now.
    if (!chunk.load(std::memory_order_relaxed))
        chunk.store(new std::string[kChunkSize], std::memory_order_release);
    // The text is in its slot before the number is handed out. If emplace throws, count has not
    // moved and the next new name takes this slot.
    chunk.load(std::memory_order_relaxed)[number & (kChunkSize - 1)] = name;
    table.numbers.emplace(name, number);
    ++table.count;
    return last = number;
}

bool KelReference::isDatabaseOpen() const {
    return group().hasDatabaseNamed(nameOf(dbname));
}

std::uint32_t KelReference::getDbid() const {
    if (dbname == 0) return 0;
    return group().findDatabaseId(nameOf(dbname));
}

std::int32_t KelReference::objectKind(bool base) const {
    static const std::int32_t bases[] = {KelObjectKind::NONE,     KelObjectKind::GIS,
                                         KelObjectKind::LOCATION, KelObjectKind::PICTURE,
                                         KelObjectKind::EVENT,    KelObjectKind::PERSON,
                                         KelObjectKind::WORK};
    static const std::int32_t refs[] = {
        KelObjectKind::NONE,  KelObjectKind::GISREF, KelObjectKind::LOCREF, KelObjectKind::PICREF,
        KelObjectKind::EVREF, KelObjectKind::PRSREF, KelObjectKind::WRKREF};
    // The constructor from a name does not check the kind, so values outside the tables are caught
    // here.
    if (kind < 0 || kind > 6) return KelObjectKind::NONE;
    return base ? bases[kind] : refs[kind];
}

KelUIdent& KelReference::toUIdent(KelUIdent& out, bool base) const {
    out = KelUIdent(getDbid(), KelLIdent(id, objectKind(base)));
    return out;
}

KelObject* KelReference::resolve() const {
    // Run at every paint and filter test: the application is looked up once.
    if (dbname == 0) return nullptr;
    KelDatabaseGroup& databases = group();
    std::uint32_t dbid = databases.findDatabaseId(nameOf(dbname));
    if (dbid == 0) return nullptr;
    return databases.getObject(KelUIdent(dbid, KelLIdent(id, objectKind(true))));
}

KelObject* KelReference::getRelation() const {
    std::uint32_t dbid = getDbid();
    if (dbid == 0) return nullptr;
    return group().getObject(KelUIdent(dbid, KelLIdent(relid, KelObjectKind::RELATION)));
}

QyOstream& operator<<(QyOstream& out, const KelReference& ref) {
    if (!out.isEnabled()) return out;
    const char* ckind = ref.getCKind() == KelReference::AGG    ? "AGG"
                        : ref.getCKind() == KelReference::LINK ? "LINK"
                                                               : "";
    out << "[dbname=\"" << ref.getDbName() << "\",id=" << ref.getId() << ",relid=" << ref.getRelId()
        << ",kind=" << kindName(ref.getKind()) << ",ckind=" << ckind << "]";
    return out;
}

// Copying, erasing and growing move entries with memcpy or memmove, and release runs no
// destructors. A member such as std::string in KelReference would break all of that.
static_assert(std::is_trivially_copyable_v<KelReference> &&
                  std::is_trivially_destructible_v<KelReference>,
              "reference lists copy their entries as bytes");

KelReferenceList::KelReferenceList(const KelReferenceList& other) {
    if (other.count > 1) {
        storage.heap =
            static_cast<KelReference*>(QyPool::allocate(other.count * sizeof(KelReference)));
        // Set before data() is called below, which chooses between the place inside the list and
        // the array by capacity. A list with capacity 4 but one entry left gives a copy with
        // capacity 1, its entry in place.
        capacity = other.count;
    }
    if (other.count != 0)
        std::memcpy(static_cast<void*>(data()), other.data(), other.count * sizeof(KelReference));
    count = other.count;
}

KelReferenceList& KelReferenceList::operator=(const KelReferenceList& other) {
    // The copy is made first, so a failed allocation leaves this list as it was; the temporary
    // then releases the old array.
    if (this != &other) KelReferenceList(other).swap(*this);
    return *this;
}

// The position must name an entry, not end(). Erasing index 1 of 4 moves the 2 entries behind it
// down by one; the capacity stays.
KelReferenceList::iterator KelReferenceList::erase(const_iterator position) {
    KelReference* at = data() + (position - data());
    std::memmove(static_cast<void*>(at), at + 1,
                 static_cast<std::size_t>(end() - at - 1) * sizeof(KelReference));
    --count;
    return at;
}

void KelReferenceList::swap(KelReferenceList& other) noexcept {
    std::swap(storage, other.storage);  // the entry or the array pointer, as bytes
    std::swap(count, other.count);
    std::swap(capacity, other.capacity);
}

void KelReferenceList::grow() {
    // Most lists stop at two entries (a child's parents, a person's birth
    // and death): the first array holds just two.
    const std::uint64_t wanted = 2 * static_cast<std::uint64_t>(capacity);
    // Capacities double from 1 to 2, 4 and so on; at 2^31 the next would no longer fit the 32-bit
    // field.
    if (wanted > std::numeric_limits<std::uint32_t>::max()) throw std::bad_alloc();
    const std::size_t bytes = wanted * sizeof(KelReference);
    auto* fresh = static_cast<KelReference*>(QyPool::allocate(bytes));
    // The reverse list of a place or a kind that a million events name
    // reaches megabytes: faulted in by huge pages (small lists are left be).
    qyAdviseHugePages(fresh, bytes);
    // The order matters: data() and release() still need the old capacity, and storage.heap shares
    // its bytes with the entry in place, so that entry must be copied out before the pointer is
    // written.
    if (count != 0) std::memcpy(static_cast<void*>(fresh), data(), count * sizeof(KelReference));
    release();
    storage.heap = fresh;
    capacity = static_cast<std::uint32_t>(wanted);
}

void KelReferenceList::release() noexcept {
    // The size must equal the one allocated, which is why capacity and not count is used.
    if (capacity > 1) QyPool::deallocate(storage.heap, capacity * sizeof(KelReference));
}
