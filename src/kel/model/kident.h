// Object identities: the local identifier of an object inside its database,
// the identity among all open databases, the selection pair, the person link
// of the relation lists and the interface of notification listeners.
#pragma once

#include <cstdint>
#include <list>
#include <string>

#include "kel/model/kind.h"

class QyOstream;
class KelObject;
class KelNotification;

// The id for an object stored without one: the largest id of the store plus
// 1, or, when the largest id of the range is taken, the lowest free one, so
// that a new id never wraps to 0 onto another object.
template <class Store>
std::uint32_t kelNextFreeId(const Store& store) {
    if (store.empty()) return 1;
    const std::uint32_t last = store.rbegin()->first;
    if (last != UINT32_MAX) return last + 1;
    std::uint32_t id = 1;
    for (const auto& entry : store) {
        if (entry.first > id) break;
        if (entry.first == id) ++id;
    }
    return id;
}

// Kind and number of an object inside one database; 0 means not set.
class KelLIdent {
public:
    KelLIdent() = default;
    // The id comes first, the kind second.
    KelLIdent(std::uint32_t id, std::int32_t kind) : kind(kind), id(id) {}

    std::int32_t getKind() const { return kind; }
    std::uint32_t getId() const { return id; }
    bool isSet() const { return id != 0; }

    bool operator<(const KelLIdent& other) const {
        return kind != other.kind ? kind < other.kind : id < other.id;
    }
    bool operator==(const KelLIdent& other) const { return id == other.id && kind == other.kind; }
    bool operator!=(const KelLIdent& other) const { return !(*this == other); }

private:
    std::int32_t kind = KelObjectKind::NONE;
    std::uint32_t id = 0;
};

// The identity of an object among all open databases: database id and lid.
class KelUIdent {
public:
    KelUIdent() = default;
    // An EVENT_LUID identity is turned into the EVENT identity that the
    // group's event list records under the number given as id (an unknown
    // number gives an identity that is not set). Throws the integer 0, after
    // an error message, when an EVENT_LUID identity comes with a dbid.
    KelUIdent(const std::uint32_t& dbid, const std::uint32_t& id, const std::int32_t& kind);
    KelUIdent(std::uint32_t dbid, const KelLIdent& lid) : dbid(dbid), lid(lid) {}
    // Parses "dbid:kind:id"; malformed text, an unknown kind word and
    // numbers out of range give the empty identity.
    explicit KelUIdent(const std::string& text);

    std::string toString() const;

    std::uint32_t getDbid() const { return dbid; }
    const KelLIdent& getLid() const { return lid; }
    KelLIdent& getLid() { return lid; }
    std::int32_t getKind() const { return lid.getKind(); }
    std::uint32_t getId() const { return lid.getId(); }
    bool isSet() const { return lid.isSet(); }
    std::int32_t getBaseKind() const { return KelObjectKind::baseKind(lid.getKind()); }
    bool isBaseKind() const { return KelObjectKind::isBaseKind(lid.getKind()); }

    bool operator<(const KelUIdent& other) const {
        return dbid != other.dbid ? dbid < other.dbid : lid < other.lid;
    }
    bool operator==(const KelUIdent& other) const { return dbid == other.dbid && lid == other.lid; }
    bool operator!=(const KelUIdent& other) const { return !(*this == other); }

    // The object through the application's database group; 0 for an
    // identity that is not set. Throws the integer 0 when the database is
    // not open, the event is absent or the event number is unknown: callers
    // that must not fail use KelDatabaseGroup::getObject.
    KelObject* getObject() const;

private:
    std::uint32_t dbid = 0;
    KelLIdent lid;
};

QyOstream& operator<<(QyOstream& out, const KelLIdent& lid);
QyOstream& operator<<(QyOstream& out, const KelUIdent& uid);

// An object together with the parent through which it was reached.
class KelSelection {
public:
    KelSelection() = default;
    explicit KelSelection(const KelUIdent& oid) : oid(oid) {}
    KelSelection(const KelUIdent& oid, const KelUIdent& poid) : oid(oid), poid(poid) {}

    KelUIdent& getOid() { return oid; }
    const KelUIdent& getOid() const { return oid; }
    KelUIdent& getPoid() { return poid; }
    const KelUIdent& getPoid() const { return poid; }

    bool operator==(const KelSelection& other) const {
        return oid == other.oid && poid == other.poid;
    }
    bool operator!=(const KelSelection& other) const { return !(*this == other); }

private:
    KelUIdent oid;
    KelUIdent poid;
};

QyOstream& operator<<(QyOstream& out, const KelSelection& selection);

// One entry of a person-relation list: a person (not owned) and a relation
// code (children: 1 "child", 2 "adopted", 3 "foster", 4 "sealing").
class KelPersonLink {
public:
    KelPersonLink(KelObject* person, std::int32_t kind) : person(person), kind(kind) {}

    KelObject* getPerson() const { return person; }
    std::int32_t getKind() const { return kind; }

private:
    KelObject* person;
    std::int32_t kind;
};

// A receiver of change notifications.
class KelListener {
public:
    // The queue is valid only during the call; sender may be null.
    virtual void update(const std::list<KelNotification>& queue, KelListener* sender) = 0;

protected:
    KelListener() = default;
    ~KelListener() = default;
};
