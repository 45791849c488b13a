/*
 * Stores reference lists by local identifier: a key resolves to an entry number, held in an array
 * page or in the ordered map, and the number leads to a slot in a block. Insertion of a usual kind
 * tries the array first, growing it if the id is dense enough, and falls back to the map. Growing
 * moves the map's keys that are now covered into the pages, so a key sits in one index only and a
 * lookup can stop at the array. Erased numbers are reused, while blocks and pages stay until the
 * table is cleared.
 */
#include "kel/model/reftable.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>
#include <stdexcept>
#include <tuple>

#include "kel/model/idstore.h"

namespace {

// Entry blocks and index pages: blocks of the pool.
constexpr std::size_t kPieceBytes = 32 * 1024;
static_assert(kPieceBytes <= QyPool::blockMaxSize);

void* takePiece() {
    return QyPool::allocateBlock(kPieceBytes);
}

void givePiece(void* piece) noexcept {
    QyPool::deallocateBlock(piece, kPieceBytes);
}

}  // namespace

namespace {

// An array may cover up to this many ids per entry of its kind, beyond a
// fixed allowance: four bytes per id, so at most 64 bytes per entry.
constexpr std::uint64_t kIdsPerEntry = 16;
// In ids, so a kind with no entries yet accepts ids up to 65551 (16 * 1 + 65536 of them) and sends
// id 70000 to the map.
constexpr std::uint64_t kAllowance = 65536;
constexpr std::uint64_t kLargestArray = std::uint64_t(1) << 31;

}  // namespace

KelReferenceList& KelReferenceTable::at(const KelLIdent& lid) {
    KelReferenceList* list = findList(lid);
    if (!list) throw std::out_of_range("KelReferenceTable::at");
    return *list;
}

std::pair<std::int32_t, std::uint32_t> KelReferenceTable::nextInArrays(
    std::int32_t kind, std::uint32_t id, const KelLIdent* limit) const {
    std::int32_t lastKind = kKinds - 1;
    // A limit of negative kind sorts before every array, so nothing can qualify; one of kind 24 or
    // more cuts no array short.
    if (limit) {
        if (limit->getKind() < 0) return {kKinds, 0};
        lastKind = std::min(lastKind, limit->getKind());
    }
    for (; kind <= lastKind; ++kind, id = 0) {
        const Kind& k = kinds[kind];
        std::size_t stop = k.covered();
        if (limit && kind == limit->getKind()) stop = std::min<std::size_t>(stop, limit->getId());
        for (std::size_t i = id; i < stop; ++i)
            if (k.at(static_cast<std::uint32_t>(i)) != kNone)
                return {kind, static_cast<std::uint32_t>(i)};
    }
    return {kKinds, 0};
}

std::pair<std::uint32_t, bool> KelReferenceTable::emplace(const KelLIdent& lid) {
    const std::int32_t kind = lid.getKind();
    const std::uint32_t id = lid.getId();
    if (isArrayKind(kind)) {
        if (id < kinds[kind].covered() || extend(kind, id)) {
            std::uint32_t& slot = kinds[kind].at(id);
            // The slot can be filled even just after extend(), which moves the key here if it was
            // in the map.
            if (slot != kNone) return {slot, false};
            slot = newEntry(lid);
            ++kinds[kind].entries;
            return {slot, true};
        }
    }
    auto [node, added] = sparse.try_emplace(lid, kNone);
    if (!added) return {node->second, false};
    try {
        node->second = newEntry(lid);
    } catch (...) {
        // A node left with kNone would be iterated as an entry, and entry(0) wraps round to a huge
        // index.
        sparse.erase(node);
        throw;
    }
    // Map entries count towards density too: once a kind has 279 entries, 16 * 280 + 65536 = 70016
    // admits id 70000 to the array.
    if (isArrayKind(kind)) ++kinds[kind].entries;
    return {node->second, true};
}

bool KelReferenceTable::extend(std::int32_t kind, std::uint32_t id) {
    Kind& k = kinds[kind];
    const std::uint64_t wanted = static_cast<std::uint64_t>(id) + 1;
    if (wanted > kLargestArray || wanted > kIdsPerEntry * (k.entries + 1) + kAllowance)
        return false;
    const std::size_t covered = k.covered();
    // Whole blocks' worth at a time: a kind met in id order grows by steps.
    const std::uint64_t room = std::min(kIdsPerEntry * (k.entries + 1) + kAllowance, kLargestArray);
    // Doubles the cover within the allowed room, but reaches at least id. A first id of 5 asks for
    // 1024 ids and gets one page of 8192; id 8192 then asks for 16384, two pages.
    const std::uint64_t size = std::max<std::uint64_t>(
        wanted, std::min<std::uint64_t>(room, std::max<std::uint64_t>(2 * covered, 1024)));
    const std::size_t pageCount = static_cast<std::size_t>((size + kPageSize - 1) >> kPageBits);
    // Reserved ahead so that push_back cannot throw and leak a page just taken.
    k.pages.reserve(pageCount);
    const std::size_t had = k.pages.size();
    try {
        while (k.pages.size() < pageCount) {
            auto* page = static_cast<std::uint32_t*>(takePiece());
            std::memset(page, 0, kPageSize * sizeof(std::uint32_t));  // kNone
            k.pages.push_back(page);
        }
    } catch (...) {
        // Pages that cover ids still in the map would hide them.
        while (k.pages.size() > had) {
            givePiece(k.pages.back());
            k.pages.pop_back();
        }
        throw;
    }
    // The map's entries that the array covers now move to it.
    auto node = sparse.lower_bound(KelLIdent(static_cast<std::uint32_t>(covered), kind));
    while (node != sparse.end() && node->first.getKind() == kind &&
           node->first.getId() < k.covered()) {
        k.at(node->first.getId()) = node->second;
        node = sparse.erase(node);
    }
    return true;
}

std::uint32_t KelReferenceTable::newEntry(const KelLIdent& lid) {
    static_assert(sizeof(Block) == kPieceBytes && kPageSize * sizeof(std::uint32_t) == kPieceBytes,
                  "blocks and pages are pieces of one size");
    std::uint32_t number;
    if (!freed.empty()) {
        number = freed.back();
        ::new (static_cast<void*>(entry(number))) value_type(
            std::piecewise_construct, std::forward_as_tuple(lid), std::forward_as_tuple());
        // Popped only after construction, so a constructor that throws leaves the number free.
        freed.pop_back();
    } else {
        if (used == std::numeric_limits<std::uint32_t>::max() - 1) throw std::bad_alloc();
        // True when the blocks are full, as at used = 1024 with one block. If construction then
        // throws, used is unchanged and the next call finds the block already there.
        if ((used >> kBlockBits) == blocks.size()) {
            blocks.reserve(blocks.size() + 1);
            blocks.push_back(static_cast<Block*>(takePiece()));
        }
        number = used + 1;
        ::new (static_cast<void*>(entry(number))) value_type(
            std::piecewise_construct, std::forward_as_tuple(lid), std::forward_as_tuple());
        ++used;
    }
    ++total;
    return number;
}

void KelReferenceTable::freeEntry(std::uint32_t number) noexcept {
    entry(number)->~value_type();
    --total;
    try {
        freed.push_back(number);
    } catch (...) {
        // The entry is lost to reuse, not to the table's end.
    }
}

KelReferenceTable::iterator KelReferenceTable::erase(const_iterator position) {
    // Found before anything is removed, since the step reads the position's key and map node.
    const_iterator next = std::next(position);
    const KelLIdent lid = position.key();
    const std::uint32_t number = position.number();
    if (position.kind == const_iterator::kInMap) {
        sparse.erase(position.node);
    } else {
        kinds[position.kind].at(position.id) = kNone;
    }
    if (isArrayKind(lid.getKind())) --kinds[lid.getKind()].entries;
    freeEntry(number);
    // The map's own way from a constant position to a changeable one.
    return iterator(this, next.kind, next.id, sparse.erase(next.node, next.node));
}

KelReferenceTable::size_type KelReferenceTable::erase(const KelLIdent& lid) {
    const_iterator it = std::as_const(*this).find(lid);
    if (it == cend()) return 0;
    erase(it);
    return 1;
}

void KelReferenceTable::clear() noexcept {
    for (Kind& kind : kinds) {
        for (std::uint32_t* page : kind.pages) {
            // Blocks don't record which slots are live, so the lists are destroyed through the
            // indexes, before any block is given back. Freed numbers are in neither index and are
            // not destroyed twice.
            for (std::uint32_t i = 0; i < kPageSize; ++i)
                if (page[i] != kNone) entry(page[i])->~value_type();
            givePiece(page);
        }
        kind.pages = std::vector<std::uint32_t*>();
        kind.entries = 0;
    }
    for (const auto& [lid, number] : sparse)
        entry(number)->~value_type();
    sparse.clear();
    for (Block* block : blocks)
        givePiece(block);
    blocks = std::vector<Block*>();
    freed = std::vector<std::uint32_t>();
    used = 0;
    total = 0;
}
