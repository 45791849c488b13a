// The reference lists of a database by local identifier, iterated in
// identifier order (kind, then id), with the part of std::map's interface
// that the model uses. The lists sit in blocks that never move, so a list
// stays where it is until its entry is erased. They are found through an
// array by id (in pages) for each usual kind while its ids stay dense, and through an
// ordered map for any other key (an odd kind, an id far beyond the number
// of entries), so that no id in a file makes a large array.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <map>
#include <memory>
#include <type_traits>
#include <utility>
#include <vector>

#include "kel/model/kident.h"
#include "kel/model/kref.h"
#include "qycore/qypool.h"

class KelReferenceTable {
public:
    using key_type = KelLIdent;
    using mapped_type = KelReferenceList;
    using value_type = std::pair<const KelLIdent, KelReferenceList>;
    using size_type = std::size_t;

private:
    // Entry numbers by key, for the keys outside the arrays.
    using Sparse = std::map<KelLIdent, std::uint32_t, std::less<KelLIdent>,
                            QyPoolAllocator<std::pair<const KelLIdent, std::uint32_t>>>;
    // Kinds 0 to kKinds - 1 may be found through an array.
    static constexpr std::int32_t kKinds = 24;
    static constexpr std::uint32_t kBlockBits = 10;
    static constexpr std::uint32_t kBlockSize = 1u << kBlockBits;
    static constexpr std::uint32_t kPageBits = 13;
    static constexpr std::uint32_t kPageSize = 1u << kPageBits;
    static constexpr std::uint32_t kNone = 0;

    struct Block {
        alignas(value_type) unsigned char bytes[kBlockSize * sizeof(value_type)];
    };

    template <bool Const>
    class Iterator {
        using Table = std::conditional_t<Const, const KelReferenceTable, KelReferenceTable>;
        using Node = std::conditional_t<Const, Sparse::const_iterator, Sparse::iterator>;

    public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = KelReferenceTable::value_type;
        using difference_type = std::ptrdiff_t;
        using pointer = std::conditional_t<Const, const value_type*, value_type*>;
        using reference = std::conditional_t<Const, const value_type&, value_type&>;

        Iterator() = default;
        template <bool C = Const, class = std::enable_if_t<C>>
        Iterator(const Iterator<false>& other)
            : table(other.table), kind(other.kind), id(other.id), node(other.node) {}

        reference operator*() const { return *table->entry(number()); }
        pointer operator->() const { return table->entry(number()); }
        Iterator& operator++() {
            *this = table->template following<Const>(*this);
            return *this;
        }
        Iterator operator++(int) {
            Iterator old = *this;
            ++*this;
            return old;
        }
        bool operator==(const Iterator& other) const {
            return kind == other.kind && (kind == kInMap ? node == other.node : id == other.id);
        }
        bool operator!=(const Iterator& other) const { return !(*this == other); }

    private:
        friend class KelReferenceTable;
        template <bool>
        friend class Iterator;
        // kind: of an array entry; kKinds past the end; kInMap in the map.
        static constexpr std::int32_t kInMap = -1;

        Iterator(Table* table, std::int32_t kind, std::uint32_t id, Node node)
            : table(table), kind(kind), id(id), node(node) {}
        std::uint32_t number() const {
            return kind == kInMap ? node->second : table->kinds[kind].at(id);
        }
        KelLIdent key() const { return kind == kInMap ? node->first : KelLIdent(id, kind); }

        Table* table = nullptr;
        std::int32_t kind = kKinds;
        std::uint32_t id = 0;
        Node node{};
    };

public:
    using iterator = Iterator<false>;
    using const_iterator = Iterator<true>;

    KelReferenceTable() = default;
    KelReferenceTable(const KelReferenceTable&) = delete;
    KelReferenceTable& operator=(const KelReferenceTable&) = delete;
    ~KelReferenceTable() { clear(); }

    iterator begin() { return first<false>(); }
    iterator end() { return iterator(this, kKinds, 0, sparse.end()); }
    const_iterator begin() const { return first<true>(); }
    const_iterator end() const { return const_iterator(this, kKinds, 0, sparse.end()); }
    const_iterator cbegin() const { return begin(); }
    const_iterator cend() const { return end(); }

    bool empty() const { return total == 0; }
    size_type size() const { return total; }

    // The list of lid, or null.
    KelReferenceList* findList(const KelLIdent& lid) {
        const std::uint32_t n = numberOf(lid);
        return n == kNone ? nullptr : &entry(n)->second;
    }
    const KelReferenceList* findList(const KelLIdent& lid) const {
        const std::uint32_t n = numberOf(lid);
        return n == kNone ? nullptr : &entry(n)->second;
    }
    iterator find(const KelLIdent& lid) { return locate<false>(lid); }
    const_iterator find(const KelLIdent& lid) const { return locate<true>(lid); }
    size_type count(const KelLIdent& lid) const { return numberOf(lid) == kNone ? 0 : 1; }
    bool contains(const KelLIdent& lid) const { return numberOf(lid) != kNone; }
    // Throws std::out_of_range for an absent lid.
    KelReferenceList& at(const KelLIdent& lid);

    // Ask the memory for the index slot of lid, then (once that is near) for
    // its entry: a caller about to use the entries of several lids at random
    // asks for all of them first. Change nothing.
    void prefetchSlot(const KelLIdent& lid) const {
        if (inArray(lid)) __builtin_prefetch(&kinds[lid.getKind()].at(lid.getId()));
    }
    void prefetchEntry(const KelLIdent& lid) const {
        if (!inArray(lid)) return;
        const std::uint32_t n = kinds[lid.getKind()].at(lid.getId());
        if (n != kNone) __builtin_prefetch(entry(n), 1);
    }

    // The list of lid, made empty when absent.
    KelReferenceList& operator[](const KelLIdent& lid) { return entry(emplace(lid).first)->second; }

    // The entry after the erased one.
    iterator erase(const_iterator position);
    iterator erase(iterator position) { return erase(const_iterator(position)); }
    size_type erase(const KelLIdent& lid);
    void clear() noexcept;

private:
    struct Kind {
        // Entry number by id, kNone for none, in pages of kPageSize ids that
        // never move: the array grows without copying what it holds.
        std::vector<std::uint32_t*> pages;
        // Entries of the kind, in the array and in the map.
        std::size_t entries = 0;

        std::size_t covered() const { return pages.size() << kPageBits; }
        std::uint32_t& at(std::uint32_t id) const {
            return pages[id >> kPageBits][id & (kPageSize - 1)];
        }
    };

    static bool isArrayKind(std::int32_t kind) { return kind >= 0 && kind < kKinds; }
    bool inArray(const KelLIdent& lid) const {
        return isArrayKind(lid.getKind()) && lid.getId() < kinds[lid.getKind()].covered();
    }
    std::uint32_t numberOf(const KelLIdent& lid) const {
        if (inArray(lid)) return kinds[lid.getKind()].at(lid.getId());
        if (sparse.empty()) return kNone;
        auto it = sparse.find(lid);
        return it == sparse.end() ? kNone : it->second;
    }
    // Entry numbers start at 1.
    value_type* entry(std::uint32_t number) const {
        const std::uint32_t n = number - 1;
        return reinterpret_cast<value_type*>(blocks[n >> kBlockBits]->bytes) +
               (n & (kBlockSize - 1));
    }

    // The first array entry at or after (kind, id) and before limit (when
    // given), as (kind, id); kind is kKinds when there is none. The limit
    // keeps a step from a map entry to the next one from walking whole
    // arrays that lie beyond it.
    std::pair<std::int32_t, std::uint32_t> nextInArrays(std::int32_t kind, std::uint32_t id,
                                                        const KelLIdent* limit = nullptr) const;
    template <bool Const>
    Iterator<Const> first() const;
    template <bool Const>
    Iterator<Const> following(const Iterator<Const>& at) const;
    template <bool Const>
    Iterator<Const> locate(const KelLIdent& lid) const;

    // The entry number of lid and whether the entry was made.
    std::pair<std::uint32_t, bool> emplace(const KelLIdent& lid);
    // Extends the array of the kind to cover id while it stays dense enough;
    // false when id belongs in the map.
    bool extend(std::int32_t kind, std::uint32_t id);
    std::uint32_t newEntry(const KelLIdent& lid);
    void freeEntry(std::uint32_t number) noexcept;

    Kind kinds[kKinds];
    Sparse sparse;
    std::vector<Block*> blocks;
    // Entry numbers below this have been handed out; freed ones are reused.
    std::uint32_t used = 0;
    std::vector<std::uint32_t> freed;
    std::size_t total = 0;
};

template <bool Const>
KelReferenceTable::Iterator<Const> KelReferenceTable::first() const {
    using It = Iterator<Const>;
    auto* self = const_cast<typename It::Table*>(this);
    // Keys of the map with a negative kind come before every array entry.
    auto node = self->sparse.begin();
    const bool inMap = node != self->sparse.end();
    const auto [kind, id] = nextInArrays(0, 0, inMap ? &node->first : nullptr);
    if (kind == kKinds) return inMap ? It(self, It::kInMap, 0, node) : It(self, kKinds, 0, node);
    return It(self, kind, id, self->sparse.end());
}

template <bool Const>
KelReferenceTable::Iterator<Const> KelReferenceTable::following(const Iterator<Const>& at) const {
    using It = Iterator<Const>;
    auto* self = const_cast<typename It::Table*>(this);
    const KelLIdent key = at.key();
    // Worked out again from the key at each step, so that entries added
    // after it since are met, as in a map.
    typename It::Node node = self->sparse.end();
    if (at.kind == It::kInMap)
        node = std::next(at.node);
    else if (!self->sparse.empty())
        node = self->sparse.upper_bound(key);
    const bool inMap = node != self->sparse.end();
    const KelLIdent* limit = inMap ? &node->first : nullptr;
    std::pair<std::int32_t, std::uint32_t> place(kKinds, 0);
    if (key.getKind() < 0)
        place = nextInArrays(0, 0, limit);
    else if (isArrayKind(key.getKind()) && key.getId() < kinds[key.getKind()].covered())
        place = nextInArrays(key.getKind(), key.getId() + 1, limit);
    else if (isArrayKind(key.getKind()))
        place = nextInArrays(key.getKind() + 1, 0, limit);
    if (place.first == kKinds)
        return inMap ? It(self, It::kInMap, 0, node) : It(self, kKinds, 0, self->sparse.end());
    return It(self, place.first, place.second, self->sparse.end());
}

template <bool Const>
KelReferenceTable::Iterator<Const> KelReferenceTable::locate(const KelLIdent& lid) const {
    using It = Iterator<Const>;
    auto* self = const_cast<typename It::Table*>(this);
    if (inArray(lid)) {
        if (kinds[lid.getKind()].at(lid.getId()) == kNone)
            return It(self, kKinds, 0, self->sparse.end());
        return It(self, lid.getKind(), lid.getId(), self->sparse.end());
    }
    auto node = self->sparse.find(lid);
    if (node == self->sparse.end()) return It(self, kKinds, 0, node);
    return It(self, It::kInMap, 0, node);
}
