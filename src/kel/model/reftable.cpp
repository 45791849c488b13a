#include "kel/model/reftable.h"

#include <algorithm>
#include <limits>
#include <new>
#include <stdexcept>
#include <tuple>

namespace {

// An array may cover up to this many ids per entry of its kind, beyond a
// fixed allowance: four bytes per id, so at most 64 bytes per entry.
constexpr std::uint64_t kIdsPerEntry = 16;
constexpr std::uint64_t kAllowance = 65536;
constexpr std::uint64_t kLargestArray = std::uint64_t(1) << 31;

}  // namespace

KelReferenceList& KelReferenceTable::at(const KelLIdent& lid) {
    KelReferenceList* list = findList(lid);
    if (!list) throw std::out_of_range("KelReferenceTable::at");
    return *list;
}

const KelReferenceList& KelReferenceTable::at(const KelLIdent& lid) const {
    const KelReferenceList* list = findList(lid);
    if (!list) throw std::out_of_range("KelReferenceTable::at");
    return *list;
}

std::pair<std::int32_t, std::uint32_t> KelReferenceTable::nextInArrays(
    std::int32_t kind, std::uint32_t id, const KelLIdent* limit) const {
    std::int32_t lastKind = kKinds - 1;
    if (limit) {
        if (limit->getKind() < 0) return {kKinds, 0};
        lastKind = std::min(lastKind, limit->getKind());
    }
    for (; kind <= lastKind; ++kind, id = 0) {
        const std::vector<std::uint32_t>& index = kinds[kind].index;
        std::size_t stop = index.size();
        if (limit && kind == limit->getKind()) stop = std::min<std::size_t>(stop, limit->getId());
        for (std::size_t i = id; i < stop; ++i)
            if (index[i] != kNone) return {kind, static_cast<std::uint32_t>(i)};
    }
    return {kKinds, 0};
}

std::pair<KelReferenceTable::iterator, bool> KelReferenceTable::try_emplace(const KelLIdent& lid) {
    const bool made = emplace(lid).second;
    return {find(lid), made};
}

std::pair<std::uint32_t, bool> KelReferenceTable::emplace(const KelLIdent& lid) {
    const std::int32_t kind = lid.getKind();
    const std::uint32_t id = lid.getId();
    if (isArrayKind(kind)) {
        std::vector<std::uint32_t>& index = kinds[kind].index;
        if (id < index.size() || extend(kind, id)) {
            std::uint32_t& slot = index[id];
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
        sparse.erase(node);
        throw;
    }
    if (isArrayKind(kind)) ++kinds[kind].entries;
    return {node->second, true};
}

bool KelReferenceTable::extend(std::int32_t kind, std::uint32_t id) {
    Kind& k = kinds[kind];
    const std::uint64_t wanted = static_cast<std::uint64_t>(id) + 1;
    if (wanted > kLargestArray || wanted > kIdsPerEntry * (k.entries + 1) + kAllowance)
        return false;
    const std::size_t covered = k.index.size();
    // Whole blocks' worth at a time: a kind met in id order grows by steps.
    const std::uint64_t room = std::min(kIdsPerEntry * (k.entries + 1) + kAllowance, kLargestArray);
    k.index.resize(std::max<std::uint64_t>(
        wanted, std::min<std::uint64_t>(room, std::max<std::uint64_t>(2 * covered, 1024))));
    // The map's entries that the array covers now move to it.
    auto node = sparse.lower_bound(KelLIdent(static_cast<std::uint32_t>(covered), kind));
    while (node != sparse.end() && node->first.getKind() == kind &&
           node->first.getId() < k.index.size()) {
        k.index[node->first.getId()] = node->second;
        node = sparse.erase(node);
    }
    return true;
}

std::uint32_t KelReferenceTable::newEntry(const KelLIdent& lid) {
    std::uint32_t number;
    if (!freed.empty()) {
        number = freed.back();
        ::new (static_cast<void*>(entry(number))) value_type(
            std::piecewise_construct, std::forward_as_tuple(lid), std::forward_as_tuple());
        freed.pop_back();
    } else {
        if (used == std::numeric_limits<std::uint32_t>::max() - 1) throw std::bad_alloc();
        if ((used >> kBlockBits) == blocks.size()) blocks.emplace_back(new Block);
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
    const_iterator next = std::next(position);
    const KelLIdent lid = position.key();
    const std::uint32_t number = position.number();
    if (position.kind == const_iterator::kInMap) {
        sparse.erase(position.node);
    } else {
        kinds[position.kind].index[position.id] = kNone;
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
        for (std::uint32_t number : kind.index)
            if (number != kNone) entry(number)->~value_type();
        kind.index = std::vector<std::uint32_t>();
        kind.entries = 0;
    }
    for (const auto& [lid, number] : sparse)
        entry(number)->~value_type();
    sparse.clear();
    blocks.clear();
    freed = std::vector<std::uint32_t>();
    used = 0;
    total = 0;
}
