// One open database: its own record (a database is addressed as an object
// too), identification, object stores, reference tables, class tables and
// its embedded workspace settings.
#pragma once

#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <set>
#include <string>

#include "kel/gis/gisdb.h"
#include "kel/model/idstore.h"
#include "kel/model/kdb.h"
#include "kel/model/kevent.h"
#include "kel/model/kobject.h"
#include "kel/model/locdb.h"
#include "kel/model/mobject.h"
#include "kel/model/objclass.h"
#include "kel/model/reftable.h"
#include "kel/model/workspace.h"

class AbstractKelFilter;
class KelDatabaseGroup;
class KelPropertyManager;
class QyOstream;

// No operation posts change notifications; callers do. Not copyable: the
// stores own their objects.
class KelDatabaseInstance : public KelDatabase, public KelObject {
public:
    using ReferenceTable = KelReferenceTable;
    using EventMap = KelIdStore<KelEvent*>;
    using PositionMap = std::map<std::int32_t, std::map<std::uint32_t, std::int32_t>>;
    using ClassMap = std::map<std::int32_t, KelObjectClass>;

    KelDatabaseInstance();
    KelDatabaseInstance(const std::string& name, std::uint32_t dbid);
    KelDatabaseInstance(const KelDatabaseInstance&) = delete;
    KelDatabaseInstance& operator=(const KelDatabaseInstance&) = delete;
    ~KelDatabaseInstance() override;

    // KelDatabase
    std::uint32_t getEventCount() override { return static_cast<std::uint32_t>(events.size()); }
    // Always empty: only the group numbers events.
    const KelEventIndex& getEventIndex() override;
    EventTime getTimeSpan(EventTime& out, const KelTimeUnit& unit) override;
    bool isModified() const override;
    void checkEventLocations(KelPositionIndex& index, const GISBounds& bounds) override;
    const KelReferenceList& getReferences(const KelUIdent& uid) const override {
        return getReferences(uid.getLid());
    }
    // Throws the integer 0 for a class id without class table.
    KelObjectClass& getObjectClass(std::int32_t classId) override;
    const KelObjectClass& getObjectClass(std::int32_t classId) const override;

    // Throws the integer 0 for a kind without class table (DB, REF and
    // FOLDER kinds).
    virtual void deleteObject(const KelUIdent& uid, bool removeReferences);
    virtual void setName(const std::string& name);
    virtual void setPath(const std::string& path);
    virtual std::uint32_t addEvent(KelEvent& event);
    virtual void removeEvent(std::uint32_t id);
    virtual void modifyEvent(std::uint32_t id, const KelEvent& event);
    virtual void setModified() {
        modified = true;
        revision = nextRevision();
    }
    // Marks the changes, saved or not: what was built from the database
    // holds while the mark stays. Marks are never given twice, so a database
    // opened in place of a closed one never has the closed one's.
    std::uint64_t getRevision() const { return revision; }
    // A new mark without a modification to save: what another database's
    // open changed in what this one shows.
    void markChanged() { revision = nextRevision(); }
    virtual void clearModified();
    // Empties every store, the location store included, and the record's
    // properties; the classes stay, without objects.
    virtual void clear();

    using KelObject::setName;
    const std::string& getName() const { return name; }
    const std::uint32_t& getDbid() const { return dbid; }
    const std::string& getPath() const { return path; }
    const std::string& getLabel() const { return name.empty() ? path : name; }
    std::string getFolderUrl() const;
    std::string getFormat() const;
    std::string getSource() const;
    void setFormat(const std::string& format);
    void stampModification();

    bool isNew() const { return newFlag; }
    void setNew(bool flag) { newFlag = flag; }
    bool isUnloaded() const { return unloaded; }
    void setUnloaded(bool flag) { unloaded = flag; }

    EventMap& getEvents() { return events; }
    const EventMap& getEvents() const { return events; }
    PositionMap& getPositions() { return positions; }
    const PositionMap& getPositions() const { return positions; }
    MObjectDatabase& getMObjects() { return mobjects; }
    const MObjectDatabase& getMObjects() const { return mobjects; }
    KelLocationDatabase& getLocations() { return locations; }
    const KelLocationDatabase& getLocations() const { return locations; }
    GISDbInstance& getGis() { return gis; }
    const GISDbInstance& getGis() const { return gis; }
    ClassMap& getClasses() { return classes; }
    const ClassMap& getClasses() const { return classes; }
    KelWorkspace& getWorkspace() { return workspace; }
    const KelWorkspace& getWorkspace() const { return workspace; }
    const KelWorkspace& getWorkspaceConst() const { return workspace; }

    // Objects. getEvent throws the integer 0 for an absent id; getObject
    // does too for an absent event, answers the store's empty location (no
    // identity) for an absent location and null for other absent objects.
    KelEvent& getEvent(std::uint32_t id);
    const KelEvent& getEvent(std::uint32_t id) const;
    KelObject* getObject(const KelUIdent& uid);
    // Ownership passes to the database; 0 when refused (events, locations,
    // geographic objects). Throws the integer 0 for a kind without class.
    std::uint32_t addObject(KelObject* object);
    std::uint32_t addLocation(KelLogicalLocation& location);
    void setPosition(std::int32_t parentId, std::uint32_t childId, std::int32_t position) {
        positions[parentId][childId] = position;
    }

    // References.
    // Answers the reference as stored, with its relation id for a link.
    const KelReference& addReference(const KelLIdent& source, KelReference reference,
                                     bool flag = false);
    // As addReference, for a caller that holds the object the reference
    // names in this database (local, not null): no search for it. A link's
    // relation takes the target's time only with timed; relation, when not
    // null, receives the link's relation object (null for none).
    const KelReference& addReferenceTo(const KelLIdent& source, KelReference reference,
                                       KelObject* local, bool timed, KelObject** relation);
    bool removeReferences(const KelLIdent& target);
    const KelReferenceList& getReferences(const KelLIdent& lid) const;
    ReferenceTable& getReferenceTable() { return refs; }
    const ReferenceTable& getReferenceTable() const { return refs; }
    ReferenceTable& getReverseReferenceTable() { return revRefs; }
    const ReferenceTable& getReverseReferenceTable() const { return revRefs; }
    void getPictures(const KelLIdent& lid, std::list<MObject*>& pictures);
    // Only criterion 5 (by date) sorts: by the start of the targets' times,
    // targets that do not resolve last, equal starts in their old order.
    void sortReferences(const KelLIdent& lid, std::int32_t criterion);
    using KelObject::getPictures;

    // Removes one reference of source and its reverse entry; true when the
    // reverse entry was found.
    bool dissociate(const KelLIdent& source, const KelReference& reference);
    // The references of lid of a reference kind (0: all; with exclude, all
    // but that kind); with recurse, those of the objects it aggregates in
    // this database follow their aggregating reference, each object once.
    KelReferenceList collectReferences(const KelLIdent& lid, std::int32_t kind, bool exclude,
                                       bool recurse) const;
    void getReverseReferences(KelReferenceList& out, const KelUIdent& uid, bool clear) const {
        getReverseReferencesOfKind(out, uid, KelReference::NONE, clear);
    }
    void getReverseReferencesOfKind(KelReferenceList& out, const KelUIdent& uid, std::int32_t kind,
                                    bool clear) const;
    void getReferencedLocations(const KelLIdent& lid, std::list<KelObject*>& locations);
    // The first referring object, in lid order, with a reference of that
    // relid; the empty lid when none.
    KelLIdent findRelationOwner(std::uint32_t relid) const;
    // The relation object of a link held by an object of this database: it
    // lives in this database's relation class, also for a link into
    // another database. Null when the link has none.
    KelObject* findRelation(const KelReference& reference);
    // The identity of the relation qualifying the link from to target, in
    // this database; the empty identity when there is no such link.
    KelUIdent getLinkRelation(const KelUIdent& from, const KelUIdent& target) const;
    // 1 when from references target (with follow, through the objects it
    // references, each once), 2 at the first reference whose database is
    // not open, 0 otherwise.
    std::int32_t isReferencing(const KelUIdent& from, const KelUIdent& target, bool follow);
    bool renameDatabaseInReferences(const std::string& oldName, const std::string& newName);
    // Whether a reference or link it stores names that database.
    bool namesDatabase(const std::string& dbname) const;

    // A new object of the identity's kind, stored in the database. An object
    // that no store accepts (a GIS identity) is returned without identity
    // change and belongs to the caller, who must delete it. Throws the
    // integer 0 for kinds without class table.
    KelObject* createObject(const KelUIdent& uid);
    void collectObjects(std::map<KelUIdent, KelObject*>& out, std::int32_t kind, bool topLevelOnly);
    void collectAcceptedObjects(std::map<KelUIdent, KelObject*>& out, AbstractKelFilter& filter,
                                bool topLevelOnly);
    // Recomputes the automatic times after loading.
    void autoSize();
    // Copies into target the "class" and "sub-class" definitions and the
    // values of them that the events and class objects use, from the
    // process-wide property manager, so a saved database carries them.
    void collectClassDefinitions(KelPropertyManager& target) const;
    void copyClassDefinitions(const KelObject& object, KelPropertyManager& target) const;
    // The definitions that the database file carried, kept apart from the
    // process-wide manager so a save writes them back; null when it had none.
    const KelPropertyManager* getOwnDefinitions() const { return ownDefinitions.get(); }
    void setOwnDefinitions(std::unique_ptr<KelPropertyManager> definitions);
    // What a saved file carries: the database's own definitions, then the
    // class definitions that its objects use.
    void collectSavedDefinitions(KelPropertyManager& target) const;

    void dump(QyOstream& out) const;

protected:
    KelObject* lookupObject(const KelUIdent& uid) override { return getObject(uid); }

private:
    friend class KelDatabaseGroup;

    void initDefaultClasses();
    const KelReference& storeReference(const KelLIdent& source, KelReference& reference,
                                       KelObject* target, bool timed, KelObject** relation);
    void unlinkReference(const KelLIdent& source, const KelReference& reference);
    // The references of this database into the object target of the
    // database named dbname, as removeReferences does for this database.
    bool removeReferencesTo(const std::string& dbname, const KelLIdent& target);
    // The references that source holds, with their reverse entries: the
    // objects it aggregates lose it as parent and its links their
    // relations, so an id given again inherits none of them.
    void removeHeldReferences(const KelLIdent& source);
    // The object that an aggregation held in this database points to.
    KelObject* aggregatedTarget(const KelReference& reference);
    // Clears a parent that holds no aggregation of the object, as when a
    // copy is stored under a new id.
    void dropUntiedParent(KelObject& object);
    std::int32_t isReferencing(const KelUIdent& from, const KelUIdent& target, bool follow,
                               std::set<KelUIdent>& visited);

    ReferenceTable refs;
    ReferenceTable revRefs;
    std::string name;
    std::uint32_t dbid = 0;
    std::string path;
    bool modified = false;
    static std::uint64_t nextRevision();
    std::uint64_t revision = nextRevision();
    bool newFlag = true;
    bool unloaded = false;
    EventMap events;
    PositionMap positions;
    MObjectDatabase mobjects;
    KelLocationDatabase locations;
    GISDbInstance gis;
    ClassMap classes;
    KelWorkspace workspace;
    std::unique_ptr<KelPropertyManager> ownDefinitions;
    // The group that indexes this database by name; null outside a group.
    KelDatabaseGroup* group = nullptr;
};
