// The open databases of the application by database id, answering the
// database interface for all of them, with a global numbering of their
// events and persons and the system-wide lookup of objects by identity.
#pragma once

#include <cstdint>
#include <list>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "kel/model/dbinst.h"
#include "kel/model/kdb.h"

class QyOstream;

// Lookups come in three strengths: getObject and findDatabaseId never throw;
// getDatabase and getDatabaseByName throw the integer 0; getDatabaseChecked
// and the interface operations built on it (KelDatabase::getObject,
// getReferences) show "Invalid database identifier (n)." first. Callers on
// the user-interface side check first or use the non-throwing forms.
class KelDatabaseGroup : public KelDatabase {
public:
    using DatabaseMap = std::map<std::uint32_t, KelDatabaseInstance>;

    KelDatabaseGroup() = default;
    KelDatabaseGroup(const KelDatabaseGroup&) = delete;
    KelDatabaseGroup& operator=(const KelDatabaseGroup&) = delete;
    ~KelDatabaseGroup() override;

    // KelDatabase
    std::uint32_t getEventCount() override;
    const KelEventIndex& getEventIndex() override;
    EventTime getTimeSpan(EventTime& out, const KelTimeUnit& unit) override;
    bool isModified() const override { return isModified(false); }
    void checkEventLocations(KelPositionIndex& index, const GISBounds& bounds) override;
    const KelReferenceList& getReferences(const KelUIdent& uid) const override;
    // A shared empty class, whatever the id.
    KelObjectClass& getObjectClass(std::int32_t classId) override;
    const KelObjectClass& getObjectClass(std::int32_t classId) const override;

    std::uint32_t createDatabase(const std::string& name);
    // Returns the smallest remaining dbid, 0 for none. With keepUnloaded the
    // database stays, emptied and marked unloaded; a dbid that is not open
    // changes nothing.
    std::uint32_t removeDatabase(std::uint32_t dbid, bool keepUnloaded);
    // Throw the integer 0 when no such database is open.
    KelDatabaseInstance& getDatabase(std::uint32_t dbid);
    const KelDatabaseInstance& getDatabase(std::uint32_t dbid) const;
    KelDatabaseInstance& getDatabaseChecked(std::uint32_t dbid);
    const KelDatabaseInstance& getDatabaseChecked(std::uint32_t dbid) const;
    KelDatabaseInstance& getDatabaseByName(const std::string& name);
    const KelDatabaseInstance& getDatabaseByName(const std::string& name) const;
    // 0 when no open database has the name.
    std::uint32_t findDatabaseId(const std::string& name) const;
    bool hasDatabaseNamed(const std::string& name) const { return findDatabaseId(name) != 0; }
    // The smallest dbid of an open database with that file path, 0 for none.
    std::uint32_t findDatabaseByPath(const std::string& path) const;
    bool hasDatabase(std::uint32_t dbid) const { return databases.count(dbid) != 0; }
    std::size_t getDatabaseCount() const { return databases.size(); }
    DatabaseMap& getDatabaseMap() { return databases; }
    const DatabaseMap& getDatabaseMap() const { return databases; }

    bool isModified(bool databasesOnly) const;
    void clearModified();
    void clear();
    std::int32_t getSortCriterion() const { return sortCriterion; }
    void setSortCriterion(std::int32_t code);

    // The object in any open database; 0 when the identity is not set or
    // cannot be found. Never throws.
    KelObject* getObject(const KelUIdent& uid);
    // Both throw the integer 0 when the database is not open. With
    // removeReferences, every open database's references to the object go.
    void deleteObject(const KelUIdent& uid, bool removeReferences);
    void modifyObject(const KelUIdent& uid, const KelObject& object);
    void collectObjects(std::map<KelUIdent, KelObject*>& out, std::int32_t kind);
    void getPictures(const KelUIdent& uid, std::list<MObject*>& pictures);
    // Shows "Invalid database identifier (n)." and throws the integer 0 when
    // the identity's database is not open.
    KelReferenceList collectReferences(const KelUIdent& uid, std::int32_t kind, bool exclude,
                                       bool recurse);
    // The reverse entries that every open database files under the lid.
    void collectReverseReferences(KelReferenceList& out, const KelUIdent& uid, bool clear) const;
    bool renameDatabaseReferences(const std::string& oldName, const std::string& newName);
    // An object aggregated by an object of another database has its parent
    // there. A database reads only the parents it holds itself and those
    // of databases open before it: once read, it takes the others' too.
    // Both answer how many parents they set or cleared.
    std::size_t linkParentsAcross(std::uint32_t dbid);
    // Before the database goes: the objects of others it holds lose it as
    // their parent and stand at the top of their own database again.
    std::size_t releaseParentsAcross(std::uint32_t dbid);

    void rebuildEventIndex();
    // Shows "Invalid event identifier." and throws the integer 0 for a
    // number without record. The list is not rebuilt first.
    KelObject* getEventByLuid(std::uint32_t number) const;
    std::uint32_t getLuidDbid(std::uint32_t number) const;
    std::uint32_t getLuidEventId(std::uint32_t number) const;
    std::uint32_t findEventNumber(std::uint32_t dbid, std::uint32_t objectId) const;

    void dump(QyOstream& out) const;

    // An open database with its count of changes: what numbers, rows and
    // other things made of the open databases are made from.
    struct NumberedFrom {
        std::uint32_t dbid;
        const KelDatabaseInstance* database;
        std::uint64_t revision;
        bool operator==(const NumberedFrom& o) const {
            return dbid == o.dbid && database == o.database && revision == o.revision;
        }
    };
    // Each open database, in dbid order.
    std::vector<NumberedFrom> sources() const;

protected:
    KelObject* lookupObject(const KelUIdent& uid) override;

private:
    friend class KelDatabaseInstance;
    void databaseRenamed(std::uint32_t dbid, const std::string& oldName,
                         const std::string& newName);
    void unindexName(std::uint32_t dbid, const std::string& name);
    void databasePathChanged(std::uint32_t dbid, const std::string& oldPath,
                             const std::string& newPath);
    static void unindex(std::map<std::string, std::set<std::uint32_t>>& index, std::uint32_t dbid,
                        const std::string& key);

    // The references of a database that name another database, in the order
    // of its reference table, as they stood at its change mark and under its
    // name: an open beside others reads those, not every reference of every
    // database open. Made again when the database changed.
    struct ForeignReferences {
        const KelDatabaseInstance* database = nullptr;
        std::uint64_t revision = 0;
        std::string name;
        std::vector<std::pair<KelLIdent, KelReference>> references;
    };
    const ForeignReferences& foreignReferences(std::uint32_t dbid, KelDatabaseInstance& database);
    // A new change mark for a database that the index of its references
    // follows: the mark says nothing of its references.
    void markChangedKeepingIndex(KelDatabaseInstance& database);
    std::map<std::uint32_t, ForeignReferences> foreignIndex;

    // Whether numbering the databases again would give the list it holds.
    bool numberingHolds() const;
    // The sources as the list was numbered.
    std::vector<NumberedFrom> numberedFrom;

    // The record of each number, from 1: the object's identity, as numbered,
    // and the dbid of its database.
    struct EventRecord {
        KelUIdent oid;
        std::uint32_t dbid = 0;
    };
    const EventRecord* record(std::uint32_t number) const {
        return number >= 1 && number <= eventRecords.size() ? &eventRecords[number - 1] : nullptr;
    }

    DatabaseMap databases;
    KelEventIndex eventIndex;
    std::vector<EventRecord> eventRecords;
    // The reverse of the index: (dbid, object id) to the smallest number,
    // sorted by dbid and id. An event and a person may share an id.
    struct EventNumber {
        std::uint32_t dbid;
        std::uint32_t id;
        std::uint32_t number;
    };
    std::vector<EventNumber> eventNumbers;
    EventTime timeSpan;
    bool modified = true;
    std::int32_t sortCriterion = 7;
    // Databases by unique name, so that references resolve without walking
    // every open database.
    std::map<std::string, std::set<std::uint32_t>> names;
    // And by file path, so that opening the databases of a workspace does
    // not compare each path with every open one.
    std::map<std::string, std::set<std::uint32_t>> paths;
};
