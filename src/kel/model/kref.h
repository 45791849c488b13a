// A link from one model object to another, possibly in another open
// database, named by the unique name of that database.
#pragma once

#include <cstdint>
#include <list>
#include <string>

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

// Pooled: a database holds two entries (reference and reverse entry) per link.
using KelReferenceList = std::list<KelReference, QyPoolAllocator<KelReference>>;

QyOstream& operator<<(QyOstream& out, const KelReference& ref);
