#include "kel/model/dbgroup.h"

#include <algorithm>
#include <iterator>
#include <set>

#include "kel/model/ovcache.h"
#include "qycore/messenger.h"
#include "qycore/qyexcept.h"
#include "qycore/qyio.h"

namespace {

const char* const kRule = "------------------------------------------------";

}  // namespace

KelDatabaseGroup::~KelDatabaseGroup() {
    clear();
}

std::uint32_t KelDatabaseGroup::getEventCount() {
    rebuildEventIndex();
    return static_cast<std::uint32_t>(eventIndex.size());
}

const KelEventIndex& KelDatabaseGroup::getEventIndex() {
    rebuildEventIndex();
    return eventIndex;
}

EventTime KelDatabaseGroup::getTimeSpan(EventTime& out, const KelTimeUnit& unit) {
    rebuildEventIndex();
    out = EventTime("[?;?]");
    for (auto& [dbid, db] : databases) {
        EventTime span;
        out.merge(db.getTimeSpan(span, unit), unit);
    }
    timeSpan = out;
    return out;
}

void KelDatabaseGroup::checkEventLocations(KelPositionIndex& index, const GISBounds& bounds) {
    for (auto& [dbid, db] : databases)
        db.checkEventLocations(index, bounds);
}

const KelReferenceList& KelDatabaseGroup::getReferences(const KelUIdent& uid) const {
    return getDatabaseChecked(uid.getDbid()).getReferences(uid.getLid());
}

KelObjectClass& KelDatabaseGroup::getObjectClass(std::int32_t) {
    // Shared and kept empty: the group has no class tables of its own.
    static KelObjectClass empty;
    empty.deleteAll();
    return empty;
}

const KelObjectClass& KelDatabaseGroup::getObjectClass(std::int32_t) const {
    static const KelObjectClass empty;
    return empty;
}

std::uint32_t KelDatabaseGroup::createDatabase(const std::string& name) {
    modified = true;
    std::uint32_t dbid = databases.empty() ? 1 : databases.rbegin()->first + 1;
    auto [it, added] = databases.try_emplace(dbid, name, dbid);
    it->second.clearModified();
    it->second.group = this;
    names[name].insert(dbid);
    paths[it->second.getPath()].insert(dbid);
    return dbid;
}

std::uint32_t KelDatabaseGroup::removeDatabase(std::uint32_t dbid, bool keepUnloaded) {
    auto it = databases.find(dbid);
    if (it != databases.end()) {
        modified = true;
        // The caches point at the objects of every open database.
        if (KelOVCacheRepository::exists()) KelOVCacheRepository::instance()->clear(false);
        if (keepUnloaded) {
            it->second.clear();
            it->second.setUnloaded(true);
            it->second.clearModified();
        } else {
            unindexName(dbid, it->second.getName());
            unindex(paths, dbid, it->second.getPath());
            databases.erase(it);
        }
    }
    return databases.empty() ? 0 : databases.begin()->first;
}

KelDatabaseInstance& KelDatabaseGroup::getDatabase(std::uint32_t dbid) {
    auto it = databases.find(dbid);
    if (it == databases.end()) qyThrowInt(0, "no open database", dbid);
    return it->second;
}

const KelDatabaseInstance& KelDatabaseGroup::getDatabase(std::uint32_t dbid) const {
    auto it = databases.find(dbid);
    if (it == databases.end()) qyThrowInt(0, "no open database", dbid);
    return it->second;
}

KelDatabaseInstance& KelDatabaseGroup::getDatabaseChecked(std::uint32_t dbid) {
    auto it = databases.find(dbid);
    if (it == databases.end()) {
        KelMessenger::instance()->error("Invalid database identifier (" + std::to_string(dbid) +
                                        ").");
        qyThrowInt(0, "no open database", dbid);
    }
    return it->second;
}

const KelDatabaseInstance& KelDatabaseGroup::getDatabaseChecked(std::uint32_t dbid) const {
    return const_cast<KelDatabaseGroup*>(this)->getDatabaseChecked(dbid);
}

KelDatabaseInstance& KelDatabaseGroup::getDatabaseByName(const std::string& name) {
    std::uint32_t dbid = findDatabaseId(name);
    if (dbid == 0) qyThrowInt(0, "no open database named", name);
    return databases.find(dbid)->second;
}

const KelDatabaseInstance& KelDatabaseGroup::getDatabaseByName(const std::string& name) const {
    return const_cast<KelDatabaseGroup*>(this)->getDatabaseByName(name);
}

std::uint32_t KelDatabaseGroup::findDatabaseId(const std::string& name) const {
    auto it = names.find(name);
    return it == names.end() || it->second.empty() ? 0 : *it->second.begin();
}

void KelDatabaseGroup::unindexName(std::uint32_t dbid, const std::string& name) {
    unindex(names, dbid, name);
}

void KelDatabaseGroup::unindex(std::map<std::string, std::set<std::uint32_t>>& index,
                               std::uint32_t dbid, const std::string& key) {
    auto it = index.find(key);
    if (it == index.end()) return;
    it->second.erase(dbid);
    if (it->second.empty()) index.erase(it);
}

std::uint32_t KelDatabaseGroup::findDatabaseByPath(const std::string& path) const {
    auto it = paths.find(path);
    return it == paths.end() || it->second.empty() ? 0 : *it->second.begin();
}

void KelDatabaseGroup::databasePathChanged(std::uint32_t dbid, const std::string& oldPath,
                                           const std::string& newPath) {
    unindex(paths, dbid, oldPath);
    if (databases.count(dbid)) paths[newPath].insert(dbid);
}

void KelDatabaseGroup::databaseRenamed(std::uint32_t dbid, const std::string& oldName,
                                       const std::string& newName) {
    unindexName(dbid, oldName);
    if (databases.count(dbid)) names[newName].insert(dbid);
}

bool KelDatabaseGroup::isModified(bool databasesOnly) const {
    if (!databasesOnly && modified) return true;
    for (const auto& [dbid, db] : databases)
        if (db.isModified()) return true;
    return false;
}

void KelDatabaseGroup::clearModified() {
    modified = false;
    for (auto& [dbid, db] : databases)
        db.clearModified();
}

void KelDatabaseGroup::clear() {
    if (KelOVCacheRepository::exists()) KelOVCacheRepository::instance()->clear(false);
    databases.clear();
    names.clear();
    paths.clear();
    eventIndex.clear();
    eventRecords.clear();
    eventNumbers.clear();
    numberedFrom.clear();
    timeSpan = EventTime();
    modified = false;
}

void KelDatabaseGroup::setSortCriterion(std::int32_t code) {
    if (code != sortCriterion) {
        sortCriterion = code;
        modified = true;
    }
    rebuildEventIndex();
}

KelObject* KelDatabaseGroup::getObject(const KelUIdent& uid) {
    if (!uid.isSet()) return nullptr;
    auto it = databases.find(uid.getDbid());
    if (it == databases.end()) return nullptr;
    try {
        return it->second.getObject(uid);
    } catch (...) {
        qyRethrowThreadExit();
        return nullptr;
    }
}

KelObject* KelDatabaseGroup::lookupObject(const KelUIdent& uid) {
    if (!uid.isSet()) return nullptr;
    return getDatabaseChecked(uid.getDbid()).getObject(uid);
}

void KelDatabaseGroup::deleteObject(const KelUIdent& uid, bool removeReferences) {
    if (!uid.isSet()) return;
    KelDatabaseInstance& owner = getDatabase(uid.getDbid());
    // The other databases' references to the object go too: the next object
    // made there may get the same id and must not inherit their ties. A
    // database whose name resolves to another one is not referenced by it.
    if (removeReferences && findDatabaseId(owner.getName()) == uid.getDbid())
        for (auto& [dbid, db] : databases)
            if (dbid != uid.getDbid()) db.removeReferencesTo(owner.getName(), uid.getLid());
    owner.deleteObject(uid, removeReferences);
}

void KelDatabaseGroup::modifyObject(const KelUIdent& uid, const KelObject& object) {
    KelDatabaseInstance& db = getDatabase(uid.getDbid());
    if (uid.getKind() == KelObjectKind::EVENT) {
        if (const auto* event = dynamic_cast<const KelEvent*>(&object)) {
            db.modifyEvent(uid.getId(), *event);
            return;
        }
    }
    KelObject* found = db.getObject(uid);
    if (!found) {
        KelMessenger::instance()->error(
            "KelDatabaseInstance::modifyObject: Unsupported object kind.");
        return;
    }
    *found = object;
    db.setModified();
}

void KelDatabaseGroup::collectObjects(std::map<KelUIdent, KelObject*>& out, std::int32_t kind) {
    for (auto& [dbid, db] : databases) {
        if (kind == KelObjectKind::LOCATION || kind == KelObjectKind::ANY)
            for (auto& [id, location] : db.getLocations().getLocations())
                out[location->getOid()] = location;
        if (kind == KelObjectKind::EVENT || kind == KelObjectKind::ANY)
            for (auto& [id, event] : db.getEvents())
                out[event->getOid()] = event;
        for (auto& [classId, objectClass] : db.getClasses()) {
            if (kind != KelObjectKind::ANY && classId != KelObject::classIdOfKind(kind)) continue;
            for (auto& [id, object] : objectClass.getObjects())
                out[object->getOid()] = object;
        }
    }
}

void KelDatabaseGroup::getPictures(const KelUIdent& uid, std::list<MObject*>& pictures) {
    pictures.clear();
    if (!uid.isSet() || !hasDatabase(uid.getDbid())) return;
    getDatabase(uid.getDbid()).getPictures(uid.getLid(), pictures);
}

KelReferenceList KelDatabaseGroup::collectReferences(const KelUIdent& uid, std::int32_t kind,
                                                     bool exclude, bool recurse) {
    return getDatabaseChecked(uid.getDbid())
        .collectReferences(uid.getLid(), kind, exclude, recurse);
}

void KelDatabaseGroup::collectReverseReferences(KelReferenceList& out, const KelUIdent& uid,
                                                bool clear) const {
    if (clear) out.clear();
    for (const auto& [dbid, db] : databases)
        db.getReverseReferences(out, uid, false);
}

bool KelDatabaseGroup::renameDatabaseReferences(const std::string& oldName,
                                                const std::string& newName) {
    for (auto& [dbid, db] : databases)
        if (!db.renameDatabaseInReferences(oldName, newName)) return false;
    return true;
}

const KelDatabaseGroup::ForeignReferences& KelDatabaseGroup::foreignReferences(
    std::uint32_t dbid, KelDatabaseInstance& database) {
    ForeignReferences& held = foreignIndex[dbid];
    if (held.database == &database && held.revision == database.getRevision() &&
        held.name == database.getName())
        return held;
    held = ForeignReferences{&database, database.getRevision(), database.getName(), {}};
    const std::string& own = database.getName();
    for (const auto& [source, list] : database.getReferenceTable())
        for (const KelReference& reference : list) {
            const std::string& named = reference.getDbName();
            if (!named.empty() && named != own) held.references.emplace_back(source, reference);
        }
    return held;
}

void KelDatabaseGroup::markChangedKeepingIndex(KelDatabaseInstance& database) {
    const auto held = foreignIndex.find(database.getDbid());
    const bool current = held != foreignIndex.end() && held->second.database == &database &&
                         held->second.revision == database.getRevision();
    database.markChanged();
    if (current) held->second.revision = database.getRevision();
}

namespace {

// Calls visit(target, parent) for every object of another open database
// (of the one named into, when given) that an aggregation of the database
// holds. names tells whether any reference names that other database.
template <typename Visit>
void forAggregatedAcross(KelDatabaseGroup& group, std::uint32_t dbid,
                         const std::vector<std::pair<KelLIdent, KelReference>>& foreign,
                         const std::string* into, Visit visit, bool* names = nullptr) {
    for (const auto& [source, reference] : foreign) {
        const std::string& named = reference.getDbName();
        if (into && named != *into) continue;
        if (names) *names = true;
        if (!reference.isAggregation() || reference.getKind() == KelReference::GIS) continue;
        const std::uint32_t owner = group.findDatabaseId(reference.getDbName());
        if (owner == 0 || owner == dbid) continue;
        if (KelObject* target = group.getObject(
                KelUIdent(owner, KelLIdent(reference.getId(), reference.objectKind(true)))))
            visit(*target, KelUIdent(dbid, source));
    }
}

// Whether the object is the parent or a parent's parent of that one.
bool isAncestor(KelDatabaseGroup& group, const KelUIdent& ancestor, const KelUIdent& of) {
    std::set<KelUIdent> seen;
    for (KelUIdent at = of; at.isSet() && seen.insert(at).second;) {
        if (at == ancestor) return true;
        const KelObject* object = group.getObject(at);
        if (!object) break;
        at = object->getPoid();
    }
    return false;
}

}  // namespace

std::size_t KelDatabaseGroup::linkParentsAcross(std::uint32_t dbid) {
    const auto opened = databases.find(dbid);
    if (opened == databases.end() || opened->second.isUnloaded()) return 0;
    const std::string name = opened->second.getName();
    std::size_t set = 0;
    for (auto& [id, database] : databases) {
        if (database.isUnloaded()) continue;
        const bool own = id == dbid;  // a structured binding is not captured
        bool names = false;
        // Its own aggregations into the others, and theirs into it.
        // The visits only mark databases changed, which keeps every index.
        forAggregatedAcross(
            *this, id, foreignReferences(id, database).references, own ? nullptr : &name,
            [&](KelObject& target, const KelUIdent& parent) {
                // Its reader set its own: counted, as the tree shows the
                // target elsewhere still.
                if (target.getPoid() == parent) {
                    if (own) {
                        ++set;
                        if (hasDatabase(target.getOid().getDbid()))
                            markChangedKeepingIndex(getDatabase(target.getOid().getDbid()));
                    }
                    return;
                }
                // Files that hold each other's objects as children (an old
                // copy of one) would make a loop, and neither would show.
                if (isAncestor(*this, target.getOid(), parent)) return;
                target.setPoid(parent);
                // What was made of the target's database (a view's rows)
                // no longer holds.
                if (hasDatabase(target.getOid().getDbid()))
                    markChangedKeepingIndex(getDatabase(target.getOid().getDbid()));
                ++set;
            },
            own ? nullptr : &names);
        // Its references into the opened database reach objects now.
        if (names) markChangedKeepingIndex(database);
    }
    return set;
}

std::size_t KelDatabaseGroup::releaseParentsAcross(std::uint32_t dbid) {
    const auto leaving = databases.find(dbid);
    if (leaving == databases.end()) return 0;
    std::size_t cleared = 0;
    forAggregatedAcross(*this, dbid, foreignReferences(dbid, leaving->second).references, nullptr,
                        [&](KelObject& target, const KelUIdent& parent) {
                            if (target.getPoid() != parent) return;
                            target.setPoid(KelUIdent());
                            if (hasDatabase(target.getOid().getDbid()))
                                markChangedKeepingIndex(getDatabase(target.getOid().getDbid()));
                            ++cleared;
                        });
    foreignIndex.erase(dbid);
    return cleared;
}

std::vector<KelDatabaseGroup::NumberedFrom> KelDatabaseGroup::sources() const {
    std::vector<NumberedFrom> out;
    out.reserve(databases.size());
    for (const auto& [dbid, db] : databases)
        out.push_back(NumberedFrom{dbid, &db, db.getRevision()});
    return out;
}

bool KelDatabaseGroup::numberingHolds() const {
    std::size_t n = 0;
    const auto same = [&](std::uint32_t dbid, const KelObject* object) {
        if (n >= eventIndex.size() || n >= eventRecords.size() ||
            eventIndex.at(static_cast<std::uint32_t>(n + 1)) != object)
            return false;
        const EventRecord& r = eventRecords[n];
        if (r.dbid != dbid || !(r.oid == object->getOid())) return false;
        ++n;
        return true;
    };
    for (const auto& [dbid, db] : databases) {
        for (const auto& [id, event] : db.getEvents())
            if (!same(dbid, event)) return false;
        const auto persons = db.getClasses().find(KelClassId::PERSON);
        if (persons != db.getClasses().end())
            for (const auto& [id, person] : persons->second.getObjects())
                if (!same(dbid, person)) return false;
    }
    return n == eventIndex.size() && n == eventRecords.size();
}

void KelDatabaseGroup::rebuildEventIndex() {
    if (!isModified(false)) return;
    // A database with unsaved changes, or a new sort criterion, most often
    // leaves every object where it was: unchanged databases, or else one
    // walk, tell, and the numbering is made again only when it would come
    // out otherwise.
    std::vector<NumberedFrom> now = sources();
    if ((!numberedFrom.empty() && now == numberedFrom) || numberingHolds()) {
        numberedFrom = std::move(now);
        modified = false;
        return;
    }
    numberedFrom = std::move(now);
    eventIndex.clear();
    eventRecords.clear();
    eventNumbers.clear();
    std::size_t count = 0;
    for (auto& [dbid, db] : databases) {
        count += db.getEvents().size();
        const auto persons = db.getClasses().find(KelClassId::PERSON);
        if (persons != db.getClasses().end()) count += persons->second.getObjects().size();
    }
    eventIndex.reserve(count);
    eventRecords.reserve(count);
    eventNumbers.reserve(count);
    std::uint32_t number = 1;
    auto record = [&](std::uint32_t dbid, KelObject* object) {
        eventIndex.push_back(object);
        eventRecords.push_back(EventRecord{object->getOid(), dbid});
        eventNumbers.push_back(EventNumber{dbid, object->getOid().getId(), number});
        ++number;
    };
    const auto byId = [](const EventNumber& a, const EventNumber& b) { return a.id < b.id; };
    for (auto& [dbid, db] : databases) {
        // Events and then persons, each in id order: one merge sorts the
        // database's numbers by id, an event's ahead of a person's.
        const std::size_t first = eventNumbers.size();
        for (auto& [id, event] : db.getEvents())
            record(dbid, event);
        const std::size_t middle = eventNumbers.size();
        auto persons = db.getClasses().find(KelClassId::PERSON);
        if (persons != db.getClasses().end())
            for (auto& [id, person] : persons->second.getObjects())
                record(dbid, person);
        std::inplace_merge(eventNumbers.begin() + static_cast<std::ptrdiff_t>(first),
                           eventNumbers.begin() + static_cast<std::ptrdiff_t>(middle),
                           eventNumbers.end(), byId);
    }
    // An id given twice keeps its smallest number, which the merge put first.
    eventNumbers.erase(std::unique(eventNumbers.begin(), eventNumbers.end(),
                                   [](const EventNumber& a, const EventNumber& b) {
                                       return a.dbid == b.dbid && a.id == b.id;
                                   }),
                       eventNumbers.end());
    modified = false;
}

KelObject* KelDatabaseGroup::getEventByLuid(std::uint32_t number) const {
    // Resolved again from its identity: the object recorded at the last
    // numbering may have been deleted since.
    const EventRecord* r = record(number);
    KelObject* object = nullptr;
    if (r) object = const_cast<KelDatabaseGroup*>(this)->getObject(r->oid);
    if (!object) {
        KelMessenger::instance()->error("Invalid event identifier.");
        qyThrowInt(0, "no event of list number", number);
    }
    return object;
}

std::uint32_t KelDatabaseGroup::getLuidDbid(std::uint32_t number) const {
    const EventRecord* r = record(number);
    return r ? r->dbid : 0;
}

std::uint32_t KelDatabaseGroup::getLuidEventId(std::uint32_t number) const {
    const EventRecord* r = record(number);
    return r ? r->oid.getId() : 0;
}

std::uint32_t KelDatabaseGroup::findEventNumber(std::uint32_t dbid, std::uint32_t objectId) const {
    const auto it = std::lower_bound(
        eventNumbers.begin(), eventNumbers.end(), std::make_pair(dbid, objectId),
        [](const EventNumber& e, const std::pair<std::uint32_t, std::uint32_t>& key) {
            return std::make_pair(e.dbid, e.id) < key;
        });
    return it != eventNumbers.end() && it->dbid == dbid && it->id == objectId ? it->number : 0;
}

void KelDatabaseGroup::dump(QyOstream& out) const {
    if (!out.isEnabled()) return;
    out << kRule << endl << "Database group: sz=" << databases.size() << ":" << endl;
    for (const auto& [dbid, db] : databases)
        db.dump(out);
    out << kRule << endl << "Event map: sz=" << eventIndex.size() << endl;
    for (std::size_t i = 0; i < eventRecords.size(); ++i)
        out << "id=" << i + 1 << ",[evid=" << eventRecords[i].oid.getId()
            << ",dbid=" << eventRecords[i].dbid << "]" << endl;
}
