// A link from one model object to another, possibly in another open
// database, named by the unique name of that database.
#pragma once

#include <cstddef>
#include <cstdint>
#include <new>
#include <string>
#include <utility>

#include "kel/model/kident.h"
#include "qycore/qypool.h"

class KelObject;
class QyOstream;

class KelReference {
public:
    enum Kind : std::int32_t {
        NONE = 0,
        GIS = 1,
        LOC = 2,
        MOBJ = 3,
        EVENT = 4,
        PERSON = 5,
        WORK = 6
    };
    enum CKind : std::int32_t { AGG = 0, LINK = 1 };

    KelReference() = default;
    KelReference(const std::string& dbname, std::int32_t kind, std::uint32_t id, std::int32_t ckind)
        : dbname(intern(dbname)),
          kind(static_cast<std::int16_t>(kind)),
          ckind(static_cast<std::int16_t>(ckind)),
          id(id) {}
    // Throws the integer 0 when the identity's database is not open, and
    // after an error message when its base kind has no reference kind.
    explicit KelReference(const KelUIdent& uid, std::int32_t ckind = LINK);

    const std::string& getDbName() const { return nameOf(dbname); }
    // The number of the database name: equal names, equal numbers.
    std::uint32_t getDbNumber() const { return dbname; }
    std::int32_t getKind() const { return kind; }
    std::int32_t getCKind() const { return ckind; }
    std::uint32_t getId() const { return id; }
    std::uint32_t getRelId() const { return relid; }
    void setRelId(std::uint32_t value) { relid = value; }
    void setRelation(std::uint32_t value) { relid = value; }
    bool hasNoRelation() const { return relid == 0; }
    bool isAggregation() const { return ckind == AGG; }
    bool isDefined() const { return kind != NONE; }

    // Same database name, kind and id; ckind and relid do not count.
    bool operator==(const KelReference& other) const {
        return id == other.id && kind == other.kind && dbname == other.dbname;  // interned
    }
    bool operator!=(const KelReference& other) const { return !(*this == other); }

    void replaceDatabaseName(const std::string& oldName, const std::string& newName);
    void renameDb(const std::string& oldName, const std::string& newName) {
        replaceDatabaseName(oldName, newName);
    }

    bool isDatabaseOpen() const;
    // The dbid of the open database named dbname; 0 when none.
    std::uint32_t getDbid() const;
    // The target's object kind (base) or the matching reference object kind.
    std::int32_t objectKind(bool base) const;
    KelUIdent& toUIdent(KelUIdent& out, bool base) const;
    // The target in any open database; null when it cannot be found.
    KelObject* resolve() const;
    // The relation object qualifying the link; null when absent.
    KelObject* getRelation() const;
    KelObject* getRelationObject() const { return getRelation(); }

private:
    // Database names are kept once per process and named by their number:
    // every reference and reverse entry names its database, most often by a
    // long path. Equal names give the same number (0 for the empty name);
    // the texts are never freed.
    static std::uint32_t intern(const std::string& name);
    static const std::string& nameOf(std::uint32_t number);

    std::uint32_t dbname = 0;
    std::int16_t kind = NONE;
    std::int16_t ckind = LINK;
    std::uint32_t id = 0;
    std::uint32_t relid = 0;
};

// The reference kind of an object kind (RELATION and the others give NONE).
std::int32_t refKindOfObjectKind(std::int32_t kind);

// The references of one object in the order they were added. A database
// holds two entries (reference and reverse entry) per link and most objects
// hold one or a few: a single entry is kept in place, longer lists in one
// pooled array. Like a vector, adding to or erasing from a list moves its
// entries; other lists are not touched.
class KelReferenceList {
public:
    using value_type = KelReference;
    using size_type = std::size_t;
    using difference_type = std::ptrdiff_t;
    using reference = KelReference&;
    using const_reference = const KelReference&;
    using pointer = KelReference*;
    using const_pointer = const KelReference*;
    using iterator = KelReference*;
    using const_iterator = const KelReference*;

    KelReferenceList() noexcept = default;
    KelReferenceList(const KelReferenceList& other);
    KelReferenceList(KelReferenceList&& other) noexcept { swap(other); }
    KelReferenceList& operator=(const KelReferenceList& other);
    KelReferenceList& operator=(KelReferenceList&& other) noexcept {
        KelReferenceList(std::move(other)).swap(*this);
        return *this;
    }
    ~KelReferenceList() { release(); }

    iterator begin() noexcept { return data(); }
    iterator end() noexcept { return data() + count; }
    const_iterator begin() const noexcept { return data(); }
    const_iterator end() const noexcept { return data() + count; }
    const_iterator cbegin() const noexcept { return begin(); }
    const_iterator cend() const noexcept { return end(); }

    size_type size() const noexcept { return count; }
    bool empty() const noexcept { return count == 0; }
    KelReference& front() { return *data(); }
    const KelReference& front() const { return *data(); }
    KelReference& back() { return data()[count - 1]; }
    const KelReference& back() const { return data()[count - 1]; }

    KelReference& push_back(const KelReference& ref) {
        // ref may be an entry of this list: copied before the list grows.
        const KelReference copy = ref;
        if (count == capacity) grow();
        KelReference* stored = ::new (static_cast<void*>(data() + count)) KelReference(copy);
        ++count;
        return *stored;
    }
    template <class... Args>
    KelReference& emplace_back(Args&&... args) {
        return push_back(KelReference(std::forward<Args>(args)...));
    }
    // The entry after the erased one.
    iterator erase(const_iterator position);
    void clear() noexcept { count = 0; }
    void swap(KelReferenceList& other) noexcept;
    friend void swap(KelReferenceList& a, KelReferenceList& b) noexcept { a.swap(b); }

private:
    KelReference* data() noexcept { return capacity > 1 ? storage.heap : &storage.one; }
    const KelReference* data() const noexcept { return capacity > 1 ? storage.heap : &storage.one; }
    void grow();
    void release() noexcept;

    // The entry itself while capacity is 1, else the array.
    union Storage {
        Storage() noexcept : one() {}
        KelReference one;
        KelReference* heap;
    } storage;
    std::uint32_t count = 0;
    std::uint32_t capacity = 1;
};

QyOstream& operator<<(QyOstream& out, const KelReference& ref);
