// The objects of one store by id, iterated in ascending id, with the part
// of std::map's interface that the model uses. The ids the model hands out
// are dense from 1: those entries sit in blocks of slots indexed by id,
// allocated as ids reach them, which never move, so an entry stays where it
// is until it is erased. A file may hold any ids: one far beyond the number
// of entries goes to an ordered map instead, so that no id in a file makes a
// large array. Every key of the map lies beyond the blocks; when the blocks
// grow to cover some of them (the store has become dense enough), those
// entries move into the blocks, and iterators and references to them no
// longer hold.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <map>
#include <memory>
#include <new>
#include <stdexcept>
#include <type_traits>
#include <utility>
#include <vector>

#include "qycore/qypool.h"

template <class T>
class KelIdStore {
    static_assert(std::is_pointer_v<T>, "the store holds pointers; it owns nothing");

public:
    using key_type = std::uint32_t;
    using mapped_type = T;
    using value_type = std::pair<const std::uint32_t, T>;
    using size_type = std::size_t;
    using difference_type = std::ptrdiff_t;

private:
    using Sparse = std::map<key_type, T, std::less<key_type>, QyPoolAllocator<value_type>>;
    static constexpr std::uint32_t kBlockBits = 8;
    static constexpr std::uint32_t kBlockSize = 1u << kBlockBits;
    static constexpr std::uint32_t kMask = kBlockSize - 1;
    static constexpr std::uint32_t kWords = kBlockSize / 64;
    // The blocks may cover up to this many ids per entry beyond a fixed
    // allowance, and never more than kLargestCover ids: a slot is 16 bytes,
    // so a file of sparse ids costs at most about 64 bytes per entry.
    static constexpr std::uint64_t kIdsPerEntry = 4;
    static constexpr std::uint64_t kAllowance = 65536;
    static constexpr std::uint64_t kLargestCover = std::uint64_t(1) << 31;
    static constexpr std::uint64_t kNone = ~std::uint64_t(0);

    struct Block {
        static void* operator new(std::size_t size) { return QyPool::allocateBlock(size); }
        static void operator delete(void* pointer, std::size_t size) noexcept {
            QyPool::deallocateBlock(pointer, size);
        }

        std::uint64_t bits[kWords] = {};
        std::uint32_t count = 0;
        // Slots are made as entries come: a fresh block is not cleared.
        alignas(value_type) unsigned char bytes[kBlockSize * sizeof(value_type)];

        bool has(std::uint32_t i) const { return (bits[i >> 6] >> (i & 63)) & 1; }
        value_type* slot(std::uint32_t i) {
            return std::launder(reinterpret_cast<value_type*>(bytes + i * sizeof(value_type)));
        }
        const value_type* slot(std::uint32_t i) const {
            return std::launder(
                reinterpret_cast<const value_type*>(bytes + i * sizeof(value_type)));
        }
    };

    template <bool Const>
    class Iterator {
        using Store = std::conditional_t<Const, const KelIdStore, KelIdStore>;
        using Node =
            std::conditional_t<Const, typename Sparse::const_iterator, typename Sparse::iterator>;

    public:
        using iterator_category = std::bidirectional_iterator_tag;
        using value_type = KelIdStore::value_type;
        using difference_type = std::ptrdiff_t;
        using pointer = std::conditional_t<Const, const value_type*, value_type*>;
        using reference = std::conditional_t<Const, const value_type&, value_type&>;

        Iterator() = default;
        template <bool C = Const, class = std::enable_if_t<C>>
        Iterator(const Iterator<false>& other)
            : store(other.store), id(other.id), inMap(other.inMap), node(other.node) {}

        reference operator*() const {
            return inMap ? *node : *store->blocks[id >> kBlockBits]->slot(id & kMask);
        }
        pointer operator->() const { return &**this; }
        Iterator& operator++() {
            *this = store->template after<Const>(*this);
            return *this;
        }
        Iterator operator++(int) {
            Iterator old = *this;
            ++*this;
            return old;
        }
        Iterator& operator--() {
            *this = store->template before<Const>(*this);
            return *this;
        }
        Iterator operator--(int) {
            Iterator old = *this;
            --*this;
            return old;
        }
        bool operator==(const Iterator& other) const {
            return inMap == other.inMap && (inMap ? node == other.node : id == other.id);
        }
        bool operator!=(const Iterator& other) const { return !(*this == other); }

    private:
        friend class KelIdStore;
        template <bool>
        friend class Iterator;

        // An entry of the blocks.
        Iterator(Store* store, std::uint32_t id) : store(store), id(id), inMap(false) {}
        // An entry of the map, or the end.
        Iterator(Store* store, Node node) : store(store), node(node) {}

        Store* store = nullptr;
        std::uint32_t id = 0;
        bool inMap = true;
        Node node{};
    };

public:
    using iterator = Iterator<false>;
    using const_iterator = Iterator<true>;
    using reverse_iterator = std::reverse_iterator<iterator>;
    using const_reverse_iterator = std::reverse_iterator<const_iterator>;

    KelIdStore() = default;
    KelIdStore(const KelIdStore&) = delete;
    KelIdStore& operator=(const KelIdStore&) = delete;

    iterator begin() { return first<false>(); }
    const_iterator begin() const { return first<true>(); }
    iterator end() { return iterator(this, sparse.end()); }
    const_iterator end() const { return const_iterator(this, sparse.end()); }
    const_iterator cbegin() const { return begin(); }
    const_iterator cend() const { return end(); }
    reverse_iterator rbegin() { return reverse_iterator(end()); }
    const_reverse_iterator rbegin() const { return const_reverse_iterator(end()); }
    reverse_iterator rend() { return reverse_iterator(begin()); }
    const_reverse_iterator rend() const { return const_reverse_iterator(begin()); }

    bool empty() const { return total == 0; }
    size_type size() const { return total; }

    // The value stored under id, or null when there is no entry.
    T* findValue(key_type id) { return const_cast<T*>(std::as_const(*this).findValue(id)); }
    const T* findValue(key_type id) const {
        if (id < covered()) {
            const Block* block = blocks[id >> kBlockBits].get();
            return block && block->has(id & kMask) ? &block->slot(id & kMask)->second : nullptr;
        }
        if (sparse.empty()) return nullptr;
        auto node = sparse.find(id);
        return node == sparse.end() ? nullptr : &node->second;
    }
    iterator find(key_type id) { return locate<false>(id); }
    const_iterator find(key_type id) const { return locate<true>(id); }
    size_type count(key_type id) const { return findValue(id) ? 1 : 0; }
    bool contains(key_type id) const { return findValue(id) != nullptr; }
    // Throws std::out_of_range for an absent id.
    T& at(key_type id) {
        T* value = findValue(id);
        if (!value) throw std::out_of_range("KelIdStore::at");
        return *value;
    }
    const T& at(key_type id) const {
        const T* value = findValue(id);
        if (!value) throw std::out_of_range("KelIdStore::at");
        return *value;
    }
    iterator lower_bound(key_type id) { return bound<false>(std::uint64_t(id)); }
    const_iterator lower_bound(key_type id) const { return bound<true>(std::uint64_t(id)); }
    iterator upper_bound(key_type id) { return bound<false>(std::uint64_t(id) + 1); }
    const_iterator upper_bound(key_type id) const { return bound<true>(std::uint64_t(id) + 1); }

    // The value of id, null when the entry is made.
    T& operator[](key_type id) {
        if (id < covered() || extend(id)) return place(id, T()).first->second;
        auto [node, made] = sparse.try_emplace(id, T());
        if (made) ++total;
        return node->second;
    }
    // A present entry keeps its value.
    std::pair<iterator, bool> try_emplace(key_type id, T value = T()) {
        if (id < covered() || extend(id)) return {iterator(this, id), place(id, value).second};
        auto [node, made] = sparse.try_emplace(id, value);
        if (made) ++total;
        return {iterator(this, node), made};
    }
    std::pair<iterator, bool> emplace(key_type id, T value) { return try_emplace(id, value); }
    std::pair<iterator, bool> insert(const value_type& entry) {
        return try_emplace(entry.first, entry.second);
    }
    // The place is found from the id alone.
    iterator emplace_hint(const_iterator, key_type id, T value) {
        return try_emplace(id, value).first;
    }

    // The entry after the erased one.
    iterator erase(const_iterator position) {
        if (position.inMap) {
            --total;
            return iterator(this, sparse.erase(position.node));
        }
        iterator next = after<false>(iterator(this, position.id));
        unplace(position.id);
        return next;
    }
    iterator erase(iterator position) { return erase(const_iterator(position)); }
    size_type erase(key_type id) {
        if (id < covered()) {
            const Block* block = blocks[id >> kBlockBits].get();
            if (!block || !block->has(id & kMask)) return 0;
            unplace(id);
            return 1;
        }
        const size_type erased = sparse.erase(id);
        total -= erased;
        return erased;
    }
    void clear() noexcept {
        blocks = std::vector<std::unique_ptr<Block>>();
        sparse.clear();
        total = 0;
        inBlocks = 0;
        low = high = 0;
        top = 0;
    }

private:
    std::uint64_t covered() const { return std::uint64_t(blocks.size()) << kBlockBits; }
    static bool unused(const std::unique_ptr<Block>& block) { return !block || block->count == 0; }

    // The smallest id of the blocks at or after from; kNone when none.
    std::uint64_t nextInBlocks(std::uint64_t from) const {
        std::size_t b = static_cast<std::size_t>(from >> kBlockBits);
        std::uint32_t i = static_cast<std::uint32_t>(from & kMask);
        if (b < low) b = low, i = 0;
        for (; b < high; ++b, i = 0) {
            const Block* block = blocks[b].get();
            if (!block || block->count == 0) continue;
            for (std::uint32_t w = i >> 6; w < kWords; ++w) {
                std::uint64_t bits = block->bits[w];
                if (w == i >> 6) bits &= ~std::uint64_t(0) << (i & 63);
                if (bits)
                    return (std::uint64_t(b) << kBlockBits) + w * 64 +
                           static_cast<std::uint32_t>(std::countr_zero(bits));
            }
        }
        return kNone;
    }
    // The largest id of the blocks below before; kNone when none.
    std::uint64_t previousInBlocks(std::uint64_t before) const {
        if (before == 0 || inBlocks == 0) return kNone;
        std::uint64_t last = before - 1;
        if (last >= std::uint64_t(high) << kBlockBits)
            last = (std::uint64_t(high) << kBlockBits) - 1;
        std::size_t b = static_cast<std::size_t>(last >> kBlockBits);
        std::uint32_t i = static_cast<std::uint32_t>(last & kMask);
        for (; b + 1 > low; --b, i = kMask) {
            const Block* block = blocks[b].get();
            if (block && block->count != 0) {
                for (std::uint32_t w = (i >> 6) + 1; w-- > 0;) {
                    std::uint64_t bits = block->bits[w];
                    if (w == i >> 6 && (i & 63) != 63)
                        bits &= (std::uint64_t(1) << ((i & 63) + 1)) - 1;
                    if (bits)
                        return (std::uint64_t(b) << kBlockBits) + w * 64 + 63 -
                               static_cast<std::uint32_t>(std::countl_zero(bits));
                }
            }
            if (b == 0) break;
        }
        return kNone;
    }

    template <bool Const>
    Iterator<Const> inBlocksOrMap(std::uint64_t id) const {
        using It = Iterator<Const>;
        auto* self = const_cast<typename It::Store*>(this);
        if (id != kNone) return It(self, static_cast<std::uint32_t>(id));
        return It(self, self->sparse.begin());
    }
    template <bool Const>
    Iterator<Const> first() const {
        return inBlocksOrMap<Const>(nextInBlocks(0));
    }
    template <bool Const>
    Iterator<Const> after(const Iterator<Const>& at) const {
        using It = Iterator<Const>;
        if (at.inMap) return It(at.store, std::next(at.node));
        // Looked up afresh, so that entries added behind it since are met;
        // most steps stay within one word of the bits.
        const std::uint32_t next = at.id + 1;
        const std::uint32_t i = next & kMask;
        if (i != 0) {
            const std::uint64_t bits = blocks[at.id >> kBlockBits]->bits[i >> 6] >> (i & 63);
            if (bits)
                return It(at.store, next + static_cast<std::uint32_t>(std::countr_zero(bits)));
        }
        return inBlocksOrMap<Const>(nextInBlocks(std::uint64_t(at.id) + 1));
    }
    template <bool Const>
    Iterator<Const> before(const Iterator<Const>& at) const {
        using It = Iterator<Const>;
        if (at.inMap && at.node != at.store->sparse.begin())
            return It(at.store, std::prev(at.node));
        if (at.inMap) return It(at.store, top);
        return It(at.store, static_cast<std::uint32_t>(previousInBlocks(at.id)));
    }
    template <bool Const>
    Iterator<Const> locate(key_type id) const {
        using It = Iterator<Const>;
        auto* self = const_cast<typename It::Store*>(this);
        if (id < covered()) {
            const Block* block = blocks[id >> kBlockBits].get();
            if (block && block->has(id & kMask)) return It(self, id);
            return It(self, self->sparse.end());
        }
        if (sparse.empty()) return It(self, self->sparse.end());
        return It(self, self->sparse.find(id));
    }
    template <bool Const>
    Iterator<Const> bound(std::uint64_t id) const {
        using It = Iterator<Const>;
        auto* self = const_cast<typename It::Store*>(this);
        if (id < covered()) return inBlocksOrMap<Const>(nextInBlocks(id));
        if (id > 0xffffffffu) return It(self, self->sparse.end());
        return It(self, self->sparse.lower_bound(static_cast<key_type>(id)));
    }

    // The entry of id, inside the blocks, and whether it was made.
    std::pair<value_type*, bool> place(key_type id, T value) {
        std::unique_ptr<Block>& block = blocks[id >> kBlockBits];
        if (!block) block.reset(new Block);
        const std::uint32_t i = id & kMask;
        if (block->has(i)) return {block->slot(i), false};
        value_type* entry =
            ::new (static_cast<void*>(block->bytes + i * sizeof(value_type))) value_type(id, value);
        block->bits[i >> 6] |= std::uint64_t(1) << (i & 63);
        ++block->count;
        const std::size_t b = id >> kBlockBits;
        if (inBlocks == 0) {
            low = b;
            high = b + 1;
            top = id;
        } else {
            if (b < low) low = b;
            if (b >= high) high = b + 1;
            if (id > top) top = id;
        }
        ++inBlocks;
        ++total;
        return {entry, true};
    }
    // Drops the entry of id, which is in the blocks.
    void unplace(key_type id) noexcept {
        Block& block = *blocks[id >> kBlockBits];
        const std::uint32_t i = id & kMask;
        block.bits[i >> 6] &= ~(std::uint64_t(1) << (i & 63));
        --block.count;
        --inBlocks;
        --total;
        if (inBlocks == 0) {
            low = high = 0;
            top = 0;
            return;
        }
        if (block.count == 0) {
            while (unused(blocks[low]))
                ++low;
            while (unused(blocks[high - 1]))
                --high;
        }
        if (id == top) top = static_cast<std::uint32_t>(previousInBlocks(id));
    }
    // Makes the blocks cover id while the store stays dense enough, taking
    // over the entries of the map that they then cover; false when id
    // belongs in the map.
    bool extend(key_type id) {
        const std::uint64_t wanted = std::uint64_t(id) + 1;
        if (wanted > kLargestCover || wanted > kIdsPerEntry * (total + 1) + kAllowance)
            return false;
        const std::size_t had = blocks.size();
        const std::size_t count = static_cast<std::size_t>((wanted + kMask) >> kBlockBits);
        blocks.resize(count);
        const std::uint64_t limit = covered();
        try {
            // Blocks first, so that moving entries cannot fail half way.
            for (auto node = sparse.begin(); node != sparse.end() && node->first < limit; ++node)
                if (!blocks[node->first >> kBlockBits])
                    blocks[node->first >> kBlockBits].reset(new Block);
        } catch (...) {
            blocks.resize(had);
            throw;
        }
        while (!sparse.empty() && sparse.begin()->first < limit) {
            place(sparse.begin()->first, sparse.begin()->second);
            --total;
            sparse.erase(sparse.begin());
        }
        return true;
    }

    std::vector<std::unique_ptr<Block>> blocks;
    Sparse sparse;
    std::size_t total = 0;
    // Entries in the blocks, the range of blocks that holds them and their
    // largest id.
    std::size_t inBlocks = 0;
    std::size_t low = 0;
    std::size_t high = 0;
    std::uint32_t top = 0;
};
