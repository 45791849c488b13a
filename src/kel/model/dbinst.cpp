/*
 * Keeps one open database in memory: events, pictures, locations and other objects in separate
 * stores, with two tables of references between them. refs files a reference under the object that
 * holds it and revRefs files its counterpart under the target's local identifier, so storing,
 * unlinking and deleting must change both tables together. An aggregation also sets the target's
 * parent, and a link owns a relation object kept in this database. What leads to another database
 * goes by name through the application's group, which is told here of new names and paths. Changes
 * mark the database modified, while a new revision tells the group that what it derived is stale.
 */
#include "kel/model/dbinst.h"

#include "kel/model/dbgroup.h"
#include "kel/model/kfilter.h"
#include "kel/model/propmgr.h"
#include "kel/model/kapp.h"
#include "kel/time/ktime.h"
#include "noxcore/noxenv.h"
#include "noxcore/noxpath.h"
#include "qycore/messenger.h"
#include "qycore/qyexcept.h"
#include "qycore/qyio.h"
#include "qycore/qyregion.h"
#include "qycore/qyxml.h"

#include <atomic>
#include <tuple>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace {

const char* const kRule = "---------------------------------------";

// getReferences answers by reference, so an object without entries needs a list that outlives the
// call. One constant list serves all such answers.
const KelReferenceList& emptyReferences() {
    static const KelReferenceList empty;
    return empty;
}

// The dbid stands twice, as the database and as the object's own number: database 3 gets the
// identity of object 3, kind DB, in database 3.
KelUIdent databaseIdentity(std::uint32_t dbid) {
    return KelUIdent(dbid, KelLIdent(dbid, KelObjectKind::DB));
}

// A property that is not set reads as an empty text, so callers cannot tell a missing property
// from an empty one.
std::string propertyText(const KelPropertySet& props, const std::string& name) {
    KelPropertyValue value;
    return props.get(name, value) ? value.getConstValue().getText() : std::string();
}

}  // namespace

KelDatabase::~KelDatabase() = default;

KelDatabaseInstance::KelDatabaseInstance() {
    initDefaultClasses();
}

// The base class gets the database's own identity, and the location store gets the dbid.
KelDatabaseInstance::KelDatabaseInstance(const std::string& name, std::uint32_t dbid)
    : KelObject(dbid, databaseIdentity(dbid)), name(name), dbid(dbid), locations(dbid) {
    initDefaultClasses();
}

KelDatabaseInstance::~KelDatabaseInstance() {
    // The group's map is going too: the others are not touched.
    group = nullptr;
    clear();
}

// Gives a new instance the classes that storing relies on: without RELATION, a link lacking a
// relation could not be stored, as getObjectClass would throw. Both constructors call this;
// clear() does not, but it keeps the class entries.
void KelDatabaseInstance::initDefaultClasses() {
    struct Row {
        std::int32_t classId;
        const char* code;
        std::int32_t folder, image, selected;
        std::initializer_list<std::pair<const char*, const wchar_t*>> names;
    };
    const Row rows[] = {
        {KelClassId::PERSON,
         "person",
         KelObjectKind::PRSFOLDER,
         26,
         27,
         {{"en", L"Persons"}, {"fr", L"Personnes"}, {"es", L"Personas"}}},
        {KelClassId::WORK, "work", 0, 30, 31, {{"en", L"Work"}}},
        {KelClassId::RELATION, "relation", 0, -1, -1, {{"en", L"Relations"}}},
    };
    for (const Row& row : rows) {
        // try_emplace leaves a class that is already in the map as it is; the names below are set
        // either way.
        auto [it, added] =
            classes.try_emplace(row.classId, row.code, row.folder, row.image, row.selected);
        for (const auto& [code, text] : row.names)
            it->second.getInfo().getNames().setText(text, getLanguageId(code));
    }
    getProperties().set("format", KelPropertyValue(QyValue("ZRK (1.3)"), true, false, false), true);
}

// A single database numbers no events, so this answer stays empty whatever it holds. The numbering
// is made by the group over its databases.
const KelEventIndex& KelDatabaseInstance::getEventIndex() {
    static const KelEventIndex empty;
    return empty;
}

// The stores keep flags of their own, so a change made directly in one of them counts although the
// database's own flag was never set.
bool KelDatabaseInstance::isModified() const {
    return modified || mobjects.isModified() || locations.isModified() || gis.isModified() ||
           workspace.isModified();
}

// Has to reset each flag that isModified() reads; one left set would keep the whole database
// modified. The revision is not renewed here, as the contents stay the same.
void KelDatabaseInstance::clearModified() {
    modified = false;
    mobjects.clearModified();
    locations.clearModified();
    gis.clearModified();
    workspace.setModified(false);
}

// Empties the database for another reading or for its end. Name, path, dbid, group and workspace
// stay, and so do the object classes, which lose only their objects. Pointers to events held
// elsewhere are invalid afterwards.
void KelDatabaseInstance::clear() {
    // A reading that failed half-way may have made objects of other
    // databases children of its own: they must not keep a parent that goes.
    if (group) group->releaseParentsAcross(dbid);
    // The map holds plain pointers that this database owns, so the events must be deleted before
    // the map forgets them.
    for (auto& [id, event] : events)
        delete event;
    events.clear();
    refs.clear();
    revRefs.clear();
    mobjects.clear();
    positions.clear();
    gis.clear();
    // Locations of a failed or repeated reading must not mix with new ones.
    locations.clear();
    getProperties() = KelPropertySet();
    ownDefinitions.reset();
    for (auto& [id, objectClass] : classes)
        objectClass.deleteAll();
    // The flag and the revision answer different questions: the flag whether there is something to
    // save, the revision whether things made from the earlier contents still hold.
    modified = true;
    revision = nextRevision();
}

// One counter serves all databases, so two instances do not share a revision even if a new one
// takes the address and dbid of another. The first value given is 1, which leaves 0 to mean that
// nothing was read yet, as in the group's ForeignReferences.
std::uint64_t KelDatabaseInstance::nextRevision() {
    // Databases are read on other threads too.
    static std::atomic<std::uint64_t> last{0};
    return ++last;
}

// Throws the integer 0 for an unknown class instead of adding one. Code that can do without the
// class, such as getObject and findRelation, searches the map itself.
KelObjectClass& KelDatabaseInstance::getObjectClass(std::int32_t classId) {
    auto it = classes.find(classId);
    if (it == classes.end()) qyThrowInt(0, "no object class", classId, "in database", dbid);
    return it->second;
}

const KelObjectClass& KelDatabaseInstance::getObjectClass(std::int32_t classId) const {
    auto it = classes.find(classId);
    if (it == classes.end()) qyThrowInt(0, "no object class", classId, "in database", dbid);
    return it->second;
}

// The old name is copied before it is overwritten because the group needs both: its index of
// databases by name has to drop the one and take the other.
void KelDatabaseInstance::setName(const std::string& value) {
    std::string old = name;
    name = value;
    if (group) group->databaseRenamed(dbid, old, name);
    setModified();
}

// Moving the file takes the pictures along: their addresses are rebased from the old file's folder
// to the new one's before the path is replaced. A first path, or the same path again, rebases
// nothing.
void KelDatabaseInstance::setPath(const std::string& value) {
    if (!path.empty() && path != value) {
        NoxUrl oldUrl(toFileUrl(path));
        NoxUrl newUrl(toFileUrl(value));
        mobjects.rebase(oldUrl.getParentUrl().toString(), newUrl.getParentUrl().toString());
    }
    // The group finds open databases by path, so it must hear of the old path to drop it from its
    // index as well as of the new one.
    const std::string old = path;
    path = value;
    if (group) group->databasePathChanged(dbid, old, path);
    // The property is only refreshed where it already exists; a database without it does not gain
    // one by being given a path.
    if (getProperties().contains("URL"))
        getProperties().set("URL", KelPropertyValue(QyValue(toFileUrl(path)), true, true, false),
                            false);
    setModified();
}

std::string KelDatabaseInstance::getFolderUrl() const {
    NoxUrl url(path);
    if (url.getScheme().empty()) {
        NoxPath folder = NoxPath(path, NoxEnviron::getSeparator()[0]).getParent();
        return "file://" + folder.toString('/');
    }
    return url.toString(true);
}

std::string KelDatabaseInstance::getFormat() const {
    return propertyText(getProperties(), "format");
}

std::string KelDatabaseInstance::getSource() const {
    return propertyText(getProperties(), "source");
}

// Takes the short names "ZRK" and "GEDCOM" and stores the text with the version. Anything else
// changes nothing, including what getFormat() returns: "ZRK (1.3)" matches neither name.
void KelDatabaseInstance::setFormat(const std::string& format) {
    const char* text = format == "ZRK"      ? "ZRK (1.3)"
                       : format == "GEDCOM" ? "GEDCOM (5.5)"
                                            : nullptr;
    if (!text) return;
    getProperties().set("format", KelPropertyValue(QyValue(text), true, false, false), false);
}

// Has to run before clearModified(): a database without changes returns at once and keeps its
// former date.
void KelDatabaseInstance::stampModification() {
    if (!isModified()) return;
    KelTime now;
    now.setNow(KelDateType::DATE_TIME);
    std::string text = QyXml::wideToUtf8(now.format("YYYY/MM/DD HH24:MI:SS"));
    getProperties().set("last modification date",
                        KelPropertyValue(QyValue(text), true, true, false), true);
}

// Throws the integer 0 for an unknown id and never adds a null slot, which indexing the map would
// do.
KelEvent& KelDatabaseInstance::getEvent(std::uint32_t id) {
    auto it = events.find(id);
    if (it == events.end()) qyThrowInt(0, "no event", id, "in database", dbid);
    return *it->second;
}

const KelEvent& KelDatabaseInstance::getEvent(std::uint32_t id) const {
    auto it = events.find(id);
    if (it == events.end()) qyThrowInt(0, "no event", id, "in database", dbid);
    return *it->second;
}

// Searches by kind and number only; the database part of the identity is not compared with this
// dbid, so the caller picks the right database first. An identity that is not set gives null.
KelObject* KelDatabaseInstance::getObject(const KelUIdent& uid) {
    if (!uid.isSet()) return nullptr;
    switch (uid.getBaseKind()) {
        case KelObjectKind::EVENT:
            // A missing event throws the integer 0 where a missing picture or class gives null.
            // Callers that want null for events too, such as aggregatedTarget, catch it.
            return &getEvent(uid.getId());
        case KelObjectKind::LOCATION:
            return locations.find(uid.getId());
        case KelObjectKind::PICTURE: {
            MObject* object = mobjects.find(uid.getId());
            // An object without an identity is the picture store's answer for an unknown number
            // and is turned into null here.
            return object->getOid().isSet() ? object : nullptr;
        }
        default: {
            auto it = classes.find(KelObject::classIdOfKind(uid.getBaseKind()));
            return it == classes.end() ? nullptr : it->second.find(uid.getLid());
        }
    }
}

// Files an object by its class and returns its number, 0 when it was not stored. Events and
// locations are refused because they come in through addEvent and addLocation.
std::uint32_t KelDatabaseInstance::addObject(KelObject* object) {
    std::int32_t classId = object->getClassId();
    if (classId == KelClassId::EVENT || classId == KelClassId::LOCATION ||
        classId == KelClassId::GIS)
        return 0;
    // No setModified() is needed for the flag here, since isModified() asks the picture store too.
    if (classId == KelClassId::MOBJECT) return mobjects.add(static_cast<MObject*>(object));
    std::uint32_t id = getObjectClass(classId).add(object);
    if (id != 0) setModified();
    return id;
}

std::uint32_t KelDatabaseInstance::addLocation(KelLogicalLocation& location) {
    return locations.addCopy(location);
}

// Stores a copy and leaves the caller's event with the caller. An event without identity gets the
// next free number written into the caller's object as well, so the caller can go on referring to
// it.
std::uint32_t KelDatabaseInstance::addEvent(KelEvent& event) {
    if (!event.getOid().isSet()) {
        std::uint32_t id = kelNextFreeId(events);
        event.setOid(KelUIdent(dbid, KelLIdent(id, KelObjectKind::EVENT)));
    }
    std::uint32_t id = event.getOid().getId();
    // Indexing adds a null slot for a new number, which is how a new event is told from a stored
    // one below.
    KelEvent*& slot = events[id];
    // An event already stored takes the new contents in place: caches and
    // trees keep pointers to it. Assigning an event to itself is harmless.
    if (slot)
        *slot = event;
    else
        slot = new KelEvent(event);
    // The copied contents bring their parent along, and that parent may hold no reference to this
    // event. The check needs the identity, so it comes after the copy.
    dropUntiedParent(*slot);
    setModified();
    return id;
}

// Keeps a parent only if the parent's own references say so. Event 12 of database "A" with event 5
// as parent keeps it when the list of event 5 has an aggregation naming "A", number 12 and the
// kind of an event; otherwise the event stands at the top level again.
void KelDatabaseInstance::dropUntiedParent(KelObject& object) {
    const KelUIdent& poid = object.getPoid();
    if (!poid.isSet()) return;
    const KelDatabaseInstance* holder = this;
    if (poid.getDbid() != dbid) {
        // A parent whose database is not open cannot be checked; it stays.
        if (!group || !group->hasDatabase(poid.getDbid())) return;
        // References are filed in the database of the object that holds them, so a parent
        // elsewhere is looked up in its own database. The test above matters, as getDatabase
        // throws for one that is not open.
        holder = &group->getDatabase(poid.getDbid());
    }
    const std::int32_t kind = KelObjectKind::baseKind(object.getOid().getKind());
    for (const KelReference& ref : holder->getReferences(poid.getLid()))
        if (ref.getCKind() == KelReference::AGG && ref.getDbName() == name &&
            ref.getId() == object.getOid().getId() && ref.objectKind(true) == kind)
            return;
    object.setPoid(KelUIdent());
}

// Touches neither reference table; deleteObject clears those beforehand when asked to. An unknown
// id is no error, but the database still counts as modified.
void KelDatabaseInstance::removeEvent(std::uint32_t id) {
    auto it = events.find(id);
    if (it != events.end()) {
        delete it->second;
        events.erase(it);
    }
    auto top = positions.find(0);
    if (top != positions.end()) top->second.erase(id);
    setModified();
}

// Assigns into the stored event, so pointers to it stay valid. An unknown id shows a message and
// changes nothing. Unlike addEvent, this takes the given parent without checking it.
void KelDatabaseInstance::modifyEvent(std::uint32_t id, const KelEvent& event) {
    auto it = events.find(id);
    if (it == events.end()) {
        KelMessenger::instance()->error("Invalid event identifier.");
        return;
    }
    *it->second = event;
    setModified();
}

void KelDatabaseInstance::deleteObject(const KelUIdent& uid, bool removeRefs) {
    QyTraceScope trace("KelDatabaseInstance::deleteObject", __FILE__, __LINE__, QyLevel::DEBUG);
    *QYIO::out() << "oid=" << uid << ",remove_references=" << removeRefs << endl;
    // References go while the object still exists, first those others hold to it and then those it
    // holds itself. Only this database's tables are cleared; references held in other databases
    // are the group's part.
    if (removeRefs) {
        removeReferences(uid.getLid());
        removeHeldReferences(uid.getLid());
    }
    switch (uid.getKind()) {
        case KelObjectKind::EVENT:
            removeEvent(uid.getId());
            break;
        case KelObjectKind::LOCATION:
            locations.remove(uid.getId());
            break;
        case KelObjectKind::PICTURE:
            mobjects.remove(uid.getId());
            break;
        default:
            // Removal from a class store is marked as a change of the database right here, in
            // contrast to the locations and pictures, whose stores are asked by isModified().
            getObjectClass(KelObject::classIdOfKind(uid.getKind())).remove(uid.getId());
            setModified();
            break;
    }
}

// Merges the times of the events and of the objects in the classes; locations and pictures do not
// count. The result goes both into out and to the caller.
EventTime KelDatabaseInstance::getTimeSpan(EventTime& out, const KelTimeUnit& unit) {
    EventTimeMerger span(EventTime("[?;?]"), unit);
    // The objects lie far apart in memory, and their times are what the walk
    // waits for: each time is fetched some objects before it is merged, in
    // the same order.
    constexpr std::size_t kAhead = 16;
    // A ring of the last 16 times seen. The 17th object finds the first one's time in slot 0,
    // merges it and takes the slot, so each time is merged 16 objects after its fetch was asked
    // for.
    const EventTime* ahead[kAhead] = {};
    std::size_t seen = 0;
    const auto visit = [&](const KelObject* object) {
        const EventTime* when = &object->getWhen();
        __builtin_prefetch(when);
        // A time may lie across two cache lines, so the line of its last byte is fetched as well.
        __builtin_prefetch(reinterpret_cast<const char*>(when) + sizeof(EventTime) - 1);
        const EventTime*& slot = ahead[seen % kAhead];
        if (seen >= kAhead) span.merge(*slot);
        slot = when;
        ++seen;
    };
    for (const auto& [id, event] : events)
        visit(event);
    for (const auto& [classId, objectClass] : classes)
        for (const auto& [id, object] : objectClass.getObjects())
            visit(object);
    // The times still in the ring are merged oldest first: after 20 objects the first 4 are done
    // and entries 4 to 19 follow; with only 5 objects none was merged before and all 5 follow from
    // 0.
    for (std::size_t i = seen > kAhead ? seen - kAhead : 0; i < seen; ++i)
        span.merge(*ahead[i % kAhead]);
    out = span.get();
    return out;
}

// Adds to the index the events with exactly one location whose position is known and within the
// bounds. An event without location is passed over; one with several is reported to the user and
// not placed, since no single point stands for it.
void KelDatabaseInstance::checkEventLocations(KelPositionIndex& index, const GISBounds& bounds) {
    int language = KelApplication::instance()->getCurrentLanguage();
    for (const auto& [id, event] : events) {
        // The pointers lead into the reference list itself, which holds because nothing in this
        // loop changes the list.
        std::list<const KelReference*> found;
        for (const KelReference& ref : getReferences(event->getLid()))
            if (ref.getKind() == KelReference::LOC) found.push_back(&ref);
        if (found.size() == 1) {
            const KelLogicalLocation* location = locations.find(found.front()->getId());
            GISPoint point;
            if (location->getOid().isSet() && location->getPosition(point) &&
                bounds.contains(point))
                index.add(KelPointPosition(event, point));
        } else if (found.size() > 1) {
            KelMessenger::instance()->error("Event \"" +
                                            QyXml::wideToUtf8(event->KelObject::getName(language)) +
                                            "\" has several location.");
        }
    }
    // The locations add their own positions after those of the events.
    locations.collectPositions(index, bounds);
}

// The reference is taken by value because it may be given a relation number on the way in. The
// caller's own reference does not show that number; the returned one does, and it lies in the
// table, so it is valid only while that entry stays.
const KelReference& KelDatabaseInstance::addReference(const KelLIdent& source,
                                                      KelReference reference, bool) {
    // The target is wanted only by a link that gets its relation here and by
    // an aggregation; a link with its relation (most of those a file holds)
    // spares the search of the store.
    const bool wantsTarget =
        reference.getCKind() == KelReference::AGG ||
        (reference.hasNoRelation() && reference.getCKind() == KelReference::LINK);
    return storeReference(source, reference, wantsTarget ? reference.resolve() : nullptr, true,
                          nullptr);
}

const KelReference& KelDatabaseInstance::addReferenceTo(const KelLIdent& source,
                                                        KelReference reference, KelObject* local,
                                                        bool timed, KelObject** relation) {
    // What resolve() finds, without its search of the store: the name leads
    // to this database, whose object of that identity the caller holds.
    KelObject* target = nullptr;
    const std::string& dbname = reference.getDbName();
    if (!dbname.empty()) {
        KelDatabaseGroup& databases = KelApplication::instance()->getDatabases();
        // Three outcomes: a name that is not open leaves the target null, this database's name
        // gives the caller's object, and another open database's name is resolved the usual way.
        // Comparing addresses rather than names keeps an instance the group does not hold from
        // passing for the one it does.
        const std::uint32_t found = databases.findDatabaseId(dbname);
        if (found != 0 && databases.hasDatabase(found) && &databases.getDatabase(found) == this)
            target = local;
        else if (found != 0)
            target = reference.resolve();
    }
    return storeReference(source, reference, target, timed, relation);
}

// The one place where a reference enters both tables. A link from event 5 to person 9 first gets a
// relation, say number 3; refs then holds person 9 with relation 3 under event 5, and revRefs
// holds event 5 with relation 3 under person 9.
const KelReference& KelDatabaseInstance::storeReference(const KelLIdent& source,
                                                        KelReference& reference, KelObject* target,
                                                        bool timed, KelObject** made) {
    if (made) *made = nullptr;
    // A link arriving without a relation gets a new one that starts with the target's names and,
    // if timed, its time. Without a known target the relation is stored bare.
    if (reference.hasNoRelation() && reference.getCKind() == KelReference::LINK) {
        KelObject* relation =
            KelObject::createObject(KelUIdent(dbid, KelLIdent(0, KelObjectKind::RELATION)));
        if (target) {
            relation->setNames(target->getNames());
            if (timed) relation->setWhen(target->getWhen());
        }
        relation->setLink(reference);
        // The number must be known before the reference is pushed, because the stored copy and the
        // reverse entry both carry it and are later matched by it.
        reference.setRelId(getObjectClass(KelClassId::RELATION).add(relation));
        // A reference still without relation means that the class gave no number; made then stays
        // null.
        if (made && !reference.hasNoRelation()) *made = relation;
    }
    const KelReference& stored = refs[source].push_back(reference);
    // The reverse entry names this database and the source object and repeats the kind of
    // connection. Code that looks for it later builds the same entry again, so a change here has
    // to be made there too.
    KelReference back(name, refKindOfObjectKind(KelObjectKind::baseKind(source.getKind())),
                      source.getId(), reference.getCKind());
    back.setRelId(reference.getRelId());
    // The key is the target's local identifier alone: no lookup of its database.
    revRefs[KelLIdent(reference.getId(), reference.objectKind(true))].push_back(std::move(back));
    // With an unknown target the parent is not set now; createObject finds it in the reverse table
    // when the object is made in this database later.
    if (reference.getCKind() == KelReference::AGG && target)
        target->setPoid(KelUIdent(dbid, source));
    setModified();
    return stored;
}

// Undoes what a reference brought about outside the tables: the parent for an aggregation, the
// relation object for a link. The entries themselves are the caller's to erase, afterwards, as the
// reference is read here.
void KelDatabaseInstance::unlinkReference(const KelLIdent& /*source*/,
                                          const KelReference& reference) {
    if (reference.getCKind() == KelReference::AGG) {
        KelUIdent targetId;
        reference.toUIdent(targetId, true);
        // The group's lookup does not throw, so an aggregation whose target has gone is simply
        // passed over.
        if (KelObject* target = KelApplication::instance()->getDatabases().getObject(targetId))
            target->setPoid(KelUIdent());
    } else if (reference.getCKind() == KelReference::LINK) {
        getObjectClass(KelClassId::RELATION).remove(reference.getRelId());
    }
}

bool KelDatabaseInstance::removeReferences(const KelLIdent& target) {
    return removeReferencesTo(name, target);
}

// Works in two passes: the reverse list leads to the sources, whose matching references are
// erased, and then the reverse list is cut down to the entries whose references stay. Returns true
// whenever there was a reverse list, even if nothing in it concerned the named database.
bool KelDatabaseInstance::removeReferencesTo(const std::string& dbname, const KelLIdent& target) {
    auto entry = revRefs.find(target);
    if (entry == revRefs.end()) return false;
    // The reverse entries are filed by local identifier alone, so the same
    // list also holds the entries of references to the object of that lid in
    // other databases. Only the references into the named database go.
    auto pointsHere = [&](const KelReference& ref) {
        return ref.getDbName() == dbname && ref.getId() == target.getId() &&
               ref.objectKind(true) == target.getKind();
    };
    bool changed = false;
    std::set<KelLIdent> walked;
    // (source, ckind, relid) of the references that stay, with their counts.
    std::map<std::tuple<KelLIdent, std::int32_t, std::uint32_t>, int> staying;
    // Suppose event 5 links to person 9 of "A" with relation 3 and to person 9 of "B" with
    // relation 4. Both are filed under person 9. Removing those into "A" erases the first and
    // counts the second as staying, so only the reverse entry with relation 4 is kept.
    for (const KelReference& back : entry->second) {
        KelLIdent source(back.getId(), back.objectKind(true));
        // A source occurs once per reference it has to the target, but its whole list is walked
        // the first time. A second walk would count the staying references twice.
        if (!walked.insert(source).second) continue;
        auto list = refs.find(source);
        // A reverse entry whose source holds no references gets no count, so the second pass drops
        // it.
        if (list == refs.end()) continue;
        for (auto it = list->second.begin(); it != list->second.end();) {
            if (pointsHere(*it)) {
                // The order matters: unlinking reads the reference that the next statement
                // destroys.
                unlinkReference(target, *it);
                it = list->second.erase(it);
                changed = true;
            } else {
                if (it->getId() == target.getId() && it->objectKind(true) == target.getKind())
                    ++staying[{source, it->getCKind(), it->getRelId()}];
                ++it;
            }
        }
        if (list->second.empty()) refs.erase(list);
    }
    KelReferenceList kept;
    for (const KelReference& back : entry->second) {
        auto it = staying.find(
            {KelLIdent(back.getId(), back.objectKind(true)), back.getCKind(), back.getRelId()});
        if (it == staying.end() || it->second == 0) continue;
        // Each staying reference pays for one reverse entry, so equal entries beyond that number
        // are dropped.
        --it->second;
        kept.push_back(back);
    }
    if (kept.empty())
        revRefs.erase(entry);
    else
        entry->second.swap(kept);
    // Another database's delete leaves this one unmodified when it held no
    // reference to the object.
    if (changed || dbname == name) setModified();
    return true;
}

// Gives null where there is no such object. For this database's own name the search is made
// directly here, without going through the group, and the exception for a missing event is turned
// into null.
KelObject* KelDatabaseInstance::aggregatedTarget(const KelReference& reference) {
    // The target lives in the reference's database, not necessarily in this
    // one.
    if (reference.getDbName() != name) return reference.resolve();
    try {
        return getObject(KelUIdent(dbid, KelLIdent(reference.getId(), reference.objectKind(true))));
    } catch (...) {
        qyRethrowThreadExit();
        return nullptr;
    }
}

// Removes what an object refers to, with the counterparts in the reverse table. An object without
// references changes nothing and does not mark the database.
void KelDatabaseInstance::removeHeldReferences(const KelLIdent& sourceLid) {
    const KelLIdent source = sourceLid;  // may be the key of the entry erased below
    auto list = refs.find(source);
    if (list == refs.end()) return;
    KelReferenceList held;
    // The list is taken out of the table first, so the loop runs over its own copy and does not
    // depend on the table any more.
    held.swap(list->second);
    refs.erase(list);
    const KelUIdent self(dbid, source);
    for (const KelReference& ref : held) {
        if (ref.getCKind() == KelReference::AGG) {
            KelObject* target = aggregatedTarget(ref);
            // The parent is cleared only if it still is this object; a target that has another
            // parent by now keeps it.
            if (target && target->getPoid() == self) target->setPoid(KelUIdent());
        } else if (ref.getCKind() == KelReference::LINK && !ref.hasNoRelation()) {
            getObjectClass(KelClassId::RELATION).remove(ref.getRelId());
        }
        KelReference back(name, refKindOfObjectKind(KelObjectKind::baseKind(source.getKind())),
                          source.getId(), ref.getCKind());
        auto entry = revRefs.find(KelLIdent(ref.getId(), ref.objectKind(true)));
        if (entry == revRefs.end()) continue;
        for (auto it = entry->second.begin(); it != entry->second.end(); ++it) {
            // Kind of connection and relation are compared besides the entry itself, since two
            // references between the same objects may differ in nothing else. Only one reverse
            // entry goes for each reference held.
            if (*it != back || it->getCKind() != ref.getCKind() || it->getRelId() != ref.getRelId())
                continue;
            entry->second.erase(it);
            break;
        }
        if (entry->second.empty()) revRefs.erase(entry);
    }
    setModified();
}

// Does not add an empty entry for an unknown object. The answer is the stored list itself, so a
// caller who changes references while walking it must take a copy first.
const KelReferenceList& KelDatabaseInstance::getReferences(const KelLIdent& lid) const {
    const KelReferenceList* list = refs.findList(lid);
    return list ? *list : emptyReferences();
}

// Only pictures found in this database's store are listed; unknown numbers are left out. The
// pointers stay the store's property.
void KelDatabaseInstance::getPictures(const KelLIdent& lid, std::list<MObject*>& pictures) {
    pictures.clear();
    for (const KelReference& ref : getReferences(lid)) {
        if (ref.getKind() != KelReference::MOBJ) continue;
        auto it = mobjects.getMObjects().find(ref.getId());
        if (it != mobjects.getMObjects().end()) pictures.push_back(it->second);
    }
}

// Sorts the references by the start of their targets' times and acts on criterion 5 alone; any
// other value returns without a change.
void KelDatabaseInstance::sortReferences(const KelLIdent& lid, std::int32_t criterion) {
    if (criterion != 5) return;
    auto entry = refs.find(lid);
    if (entry == refs.end()) return;
    // Insertion keeps equal start times in their previous order.
    std::list<std::pair<KelReference, KelObject*>> sorted;
    for (const KelReference& ref : entry->second) {
        KelObject* target = ref.resolve();
        auto at = sorted.end();
        if (target) {
            for (auto it = sorted.begin(); it != sorted.end(); ++it) {
                // A reference without target is appended and then passed over by the comparison,
                // so it keeps its place relative to later ones. Targets starting 1900, none, 1950,
                // 1850 end up as 1850, 1900, none, 1950.
                if (it->second && target->getWhen().getFirst() < it->second->getWhen().getFirst()) {
                    at = it;
                    break;
                }
            }
        }
        sorted.insert(at, {ref, target});
    }
    // The list is refilled in place only if all references arrived in the sorted one, so none can
    // get lost. Pointers to its former entries are invalid after this.
    if (sorted.size() == entry->second.size()) {
        entry->second.clear();
        for (const auto& [ref, target] : sorted)
            entry->second.push_back(ref);
    }
    setModified();
}

// Returns before any walk when the stream is off, since writing out the whole database would
// otherwise cost its time for nothing.
void KelDatabaseInstance::dump(QyOstream& out) const {
    if (!out.isEnabled()) return;
    out << "dbid=" << dbid << ",name=\"" << name << "\",fpath=\"" << path << "\"" << endl;
    out << "modified=" << modified << ",is_new=" << newFlag << ",is_unloaded=" << unloaded << endl;
    auto table = [&out](const char* title, const ReferenceTable& t) {
        out << title << endl << "Refs sz=" << t.size() << ":" << endl;
        for (const auto& [lid, list] : t) {
            out << "id=" << lid << ",refs sz=" << list.size() << ":" << endl;
            for (const KelReference& ref : list)
                out << "ref=" << ref << endl;
        }
    };
    table("REFS: --------------------------------", refs);
    table("REV-REFS: ------------------------------", revRefs);
    out << kRule << endl << "Events map sz=" << events.size() << endl;
    for (const auto& [id, event] : events)
        out << "id=" << id << "," << *event << endl;
    out << kRule << endl << "Positions sz=" << positions.size() << endl;
    for (const auto& [parent, children] : positions)
        for (const auto& [child, position] : children)
            out << "pid=" << parent << ",cid=" << child << ",pos=" << position << endl;
    out << mobjects << locations;
    for (const auto& [id, objectClass] : classes)
        out << "id=" << id << "," << objectClass;
    gis.dump(out);
    out << "wp ------------------------------------" << endl;
    workspace.dump(out);
}

// Removes the first reference equal to the given one and a single reverse entry for it. The answer
// tells whether the reverse entry was removed: false can also come back after the reference itself
// has gone, if it had no counterpart.
bool KelDatabaseInstance::dissociate(const KelLIdent& sourceLid, const KelReference& given) {
    // Copies: the caller may pass entries of the lists changed below.
    const KelLIdent source = sourceLid;
    const KelReference reference = given;
    QyTraceScope trace("KelDatabaseInstance::dissociate", __FILE__, __LINE__, QyLevel::APP0);
    *QYIO::out() << "UNLINK " << source << ", " << reference << endl;
    bool removed = false;
    std::uint32_t relid = 0;
    auto list = refs.find(source);
    if (list != refs.end()) {
        for (auto it = list->second.begin(); it != list->second.end(); ++it) {
            if (*it != reference) continue;
            // The relation number is saved before the entry is erased; it picks the right
            // counterpart among equal reverse entries below.
            relid = it->getRelId();
            if (it->getCKind() == KelReference::AGG) {
                KelObject* target = aggregatedTarget(*it);
                if (target && target->getPoid() == KelUIdent(dbid, source))
                    target->setPoid(KelUIdent());
            } else if (it->getCKind() == KelReference::LINK && !it->hasNoRelation()) {
                getObjectClass(KelClassId::RELATION).remove(it->getRelId());
            }
            list->second.erase(it);
            if (list->second.empty()) refs.erase(list);
            setModified();
            removed = true;
            break;
        }
    }
    KelReference back(name, refKindOfObjectKind(KelObjectKind::baseKind(source.getKind())),
                      source.getId(), reference.getCKind());
    KelLIdent targetLid(reference.getId(), reference.objectKind(true));
    auto entry = revRefs.find(targetLid);
    if (entry == revRefs.end()) return false;
    // The first equal entry is the fallback; one that also has the removed reference's relation
    // takes precedence and ends the search. With equal entries of relations 3 and 4 and relation 4
    // removed, the second is chosen.
    auto match = entry->second.end();
    // Prefer the entry of the reference just removed when equal entries of
    // several databases' objects share the list.
    for (auto it = entry->second.begin(); it != entry->second.end(); ++it) {
        if (*it != back) continue;
        if (match == entry->second.end()) match = it;
        if (removed && it->getRelId() == relid) {
            match = it;
            break;
        }
    }
    if (match == entry->second.end()) return false;
    entry->second.erase(match);
    if (entry->second.empty()) revRefs.erase(entry);
    setModified();
    return true;
}

// Returns copies, so the caller may change the tables while using them. With a kind given, exclude
// turns the choice round: only that kind without it, all but that kind with it. NONE takes
// everything.
KelReferenceList KelDatabaseInstance::collectReferences(const KelLIdent& lid, std::int32_t kind,
                                                        bool exclude, bool recurse) const {
    KelReferenceList out;
    // The start is in the set from the beginning, so an aggregation leading back to it does not
    // collect its references twice.
    std::set<KelLIdent> seen{lid};
    // Depth first, each aggregated object once: a file can hold a loop.
    auto collect = [&](auto& self, const KelLIdent& from) -> void {
        auto entry = refs.find(from);
        if (entry == refs.end()) return;
        for (const KelReference& ref : entry->second) {
            if (kind == KelReference::NONE || (ref.getKind() == kind) != exclude)
                out.push_back(ref);
            // The descent does not depend on the filter: parts are entered even if the reference
            // to them was left out. It stays within this database, as refs holds no lists for
            // objects of others.
            if (!recurse || ref.getCKind() != KelReference::AGG || ref.getDbName() != name)
                continue;
            KelLIdent target(ref.getId(), ref.objectKind(true));
            if (!seen.insert(target).second) continue;
            bool found = false;
            try {
                // getObject throws for a missing event, which counts as not found here, so the
                // references filed under an object that does not exist are not collected.
                found = const_cast<KelDatabaseInstance*>(this)->getObject(
                            KelUIdent(dbid, target)) != nullptr;
            } catch (...) {
                qyRethrowThreadExit();
            }
            if (found) self(self, target);
        }
    };
    collect(collect, lid);
    return out;
}

// Without clear the entries are added to what out already holds, which lets one list gather the
// answers of several databases. Filing goes by local identifier, so entries for objects of the
// same number and kind in other databases come along.
void KelDatabaseInstance::getReverseReferencesOfKind(KelReferenceList& out, const KelUIdent& uid,
                                                     std::int32_t kind, bool clear) const {
    if (clear) out.clear();
    auto entry = revRefs.find(uid.getLid());
    if (entry == revRefs.end()) return;
    for (const KelReference& back : entry->second)
        if (kind == KelReference::NONE || back.getKind() == kind) out.push_back(back);
}

void KelDatabaseInstance::getReferencedLocations(const KelLIdent& lid, std::list<KelObject*>& out) {
    out.clear();
    for (const KelReference& ref : getReferences(lid))
        if (ref.getKind() == KelReference::LOC) out.push_back(locations.find(ref.getId()));
}

// Relations do not know their owner, so this walks the whole reference table and stops at the
// first match. An identity that is not set means none was found.
KelLIdent KelDatabaseInstance::findRelationOwner(std::uint32_t relid) const {
    for (const auto& [lid, list] : refs)
        for (const KelReference& ref : list)
            if (ref.getRelId() == relid) return lid;
    return KelLIdent();
}

// The number is looked up here because a relation is stored with the object that refers, not with
// the target.
KelObject* KelDatabaseInstance::findRelation(const KelReference& reference) {
    if (reference.hasNoRelation()) return nullptr;
    auto it = classes.find(KelClassId::RELATION);
    if (it == classes.end()) return nullptr;
    return it->second.find(KelLIdent(reference.getRelId(), KelObjectKind::RELATION));
}

// Looks only at the references the object holds itself, not at those of its parts, and takes the
// first one to the target. An identity that is not set means there is none.
KelUIdent KelDatabaseInstance::getLinkRelation(const KelUIdent& from,
                                               const KelUIdent& target) const {
    std::int32_t kind = refKindOfObjectKind(target.getBaseKind());
    for (const KelReference& ref : collectReferences(from.getLid(), kind, false, false))
        if (ref.getDbid() == target.getDbid() && ref.getId() == target.getId())
            // The relation object lives here, with the referring object.
            return KelUIdent(dbid, KelLIdent(ref.getRelId(), KelObjectKind::RELATION));
    return KelUIdent();
}

// Answers 1 when the target is reached and 0 when it is not. 2 means that the object holds a
// reference whose database could not be determined, met before the target. Each call from outside
// starts with an empty set of visited objects.
std::int32_t KelDatabaseInstance::isReferencing(const KelUIdent& from, const KelUIdent& target,
                                                bool follow) {
    std::set<KelUIdent> visited;
    return isReferencing(from, target, follow, visited);
}

std::int32_t KelDatabaseInstance::isReferencing(const KelUIdent& from, const KelUIdent& target,
                                                bool follow, std::set<KelUIdent>& visited) {
    if (!target.isBaseKind()) return 0;
    // The references of an object of another database are that database's.
    if (from.getDbid() != 0 && from.getDbid() != dbid) {
        KelDatabaseGroup& group = KelApplication::instance()->getDatabases();
        if (!group.hasDatabase(from.getDbid())) return 0;
        return group.getDatabase(from.getDbid()).isReferencing(from, target, follow, visited);
    }
    // Marked on entry, so a loop of references is not followed round again. The set is shared by
    // the whole walk, across databases too.
    visited.insert(KelUIdent(dbid, from.getLid()));
    for (const KelReference& ref : getReferences(from.getLid())) {
        KelUIdent to;
        ref.toUIdent(to, true);
        if (to.getDbid() == 0) return 2;
        if (to == target) return 1;
        if (!follow || visited.count(to)) continue;
        try {
            KelDatabaseInstance& other =
                KelApplication::instance()->getDatabases().getDatabase(to.getDbid());
            // Only a 1 from further down ends the search; a 2 met there counts as not found, and
            // the next reference is tried.
            if (other.isReferencing(to, target, true, visited) == 1) return 1;
        } catch (...) {
            qyRethrowThreadExit();
            return 0;
        }
    }
    return 0;
}

// A name occurs in the references, in the reverse entries and in the link each object carries, so
// all three are walked. The result is true whether or not the old name was found.
bool KelDatabaseInstance::renameDatabaseInReferences(const std::string& oldName,
                                                     const std::string& newName) {
    bool renamed = false;
    // Only the two tables decide about a new change mark, since the group's index is made from
    // references and not from the links of objects.
    for (ReferenceTable* table : {&refs, &revRefs})
        for (auto& [lid, list] : *table)
            for (KelReference& ref : list)
                if (ref.getDbName() == oldName) {
                    ref.replaceDatabaseName(oldName, newName);
                    renamed = true;
                }
    for (auto& [id, event] : events)
        event->getLink().replaceDatabaseName(oldName, newName);
    for (auto& [id, object] : mobjects.getMObjects())
        object->getLink().replaceDatabaseName(oldName, newName);
    for (auto& [id, location] : locations.getLocations())
        location->getLink().replaceDatabaseName(oldName, newName);
    for (auto& [classId, objectClass] : classes)
        for (auto& [id, object] : objectClass.getObjects())
            object->getLink().replaceDatabaseName(oldName, newName);
    // What was made of its references (the group's index of those into
    // other databases) holds no longer.
    if (renamed && oldName != newName) markChanged();
    return true;
}

// Looks at the references and the objects' links but not at the reverse table, because the entries
// there are made with this database's own name.
bool KelDatabaseInstance::namesDatabase(const std::string& dbname) const {
    for (const auto& [lid, list] : refs)
        for (const KelReference& ref : list)
            if (ref.getDbName() == dbname) return true;
    auto links = [&](const auto& objects) {
        for (const auto& [id, object] : objects)
            if (object && object->getLink().getDbName() == dbname) return true;
        return false;
    };
    if (links(events) || links(mobjects.getMObjects()) || links(locations.getLocations()))
        return true;
    for (const auto& [classId, objectClass] : classes)
        if (links(objectClass.getObjects())) return true;
    return false;
}

// Makes an empty object and files it at once; the returned pointer belongs to the database's
// store. An event without identity takes the next free number, while other kinds get theirs from
// their store.
KelObject* KelDatabaseInstance::createObject(const KelUIdent& uid) {
    KelUIdent identity = uid;
    std::uint32_t newId = 0;
    KelObject* object = nullptr;
    switch (identity.getKind()) {
        case KelObjectKind::EVENT: {
            if (!identity.isSet()) {
                std::uint32_t id = kelNextFreeId(events);
                identity = KelUIdent(dbid, KelLIdent(id, KelObjectKind::EVENT));
            }
            const std::uint32_t id = identity.getId();
            KelEvent*& slot = events[id];
            // A stored event is emptied in place, so pointers to it stay valid.
            if (slot)
                *slot = KelEvent(identity.getId(), identity.getDbid());
            else
                slot = new KelEvent(identity.getId(), identity.getDbid());
            object = slot;
            break;
        }
        case KelObjectKind::LOCATION:
            object = KelObject::createObject(identity);
            newId = locations.add(static_cast<KelLogicalLocation*>(object));
            break;
        default:
            object = KelObject::createObject(identity);
            // Until the store has taken the object, nobody else owns it, so a throw for an unknown
            // class must not lose it.
            try {
                newId = addObject(object);
            } catch (...) {
                delete object;
                throw;
            }
            break;
    }
    // A number given by the store replaces the one asked for. With 0 the object keeps the identity
    // it was created with.
    if (object && newId != 0)
        object->setOid(KelUIdent(identity.getDbid(), KelLIdent(newId, identity.getKind())));
    // References may be stored before their target exists. If event 5 aggregates event 8 and event
    // 8 is made only now, the reverse entry under event 8 still names event 5, which becomes its
    // parent. The first aggregation in the list decides.
    if (object)
        if (const KelReferenceList* backs = revRefs.findList(object->getOid().getLid()))
            for (const KelReference& back : *backs) {
                if (back.getCKind() != KelReference::AGG) continue;
                KelUIdent parent;
                object->setPoid(back.toUIdent(parent, true));
                break;
            }
    setModified();
    return object;
}

// Adds to out without emptying it, so several databases can fill one map, which orders the objects
// by identity. Pictures are not among them.
void KelDatabaseInstance::collectObjects(std::map<KelUIdent, KelObject*>& out, std::int32_t kind,
                                         bool topLevelOnly) {
    auto put = [&](KelObject* object) {
        if (!topLevelOnly || !object->hasParent()) out[object->getOid()] = object;
    };
    if (kind == KelObjectKind::LOCATION || kind == KelObjectKind::ANY)
        for (auto& [id, location] : locations.getLocations())
            put(location);
    if (kind == KelObjectKind::EVENT || kind == KelObjectKind::ANY)
        for (auto& [id, event] : events)
            put(event);
    for (auto& [classId, objectClass] : classes) {
        if (kind != KelObjectKind::ANY && classId != KelObject::classIdOfKind(kind)) continue;
        for (auto& [id, object] : objectClass.getObjects())
            put(object);
    }
}

// The filter accepts an object by returning that same object; any other answer leaves it out.
// Parents are tested first, so the filter is not asked about parts when only the top level is
// wanted.
void KelDatabaseInstance::collectAcceptedObjects(std::map<KelUIdent, KelObject*>& out,
                                                 AbstractKelFilter& filter, bool topLevelOnly) {
    auto put = [&](KelObject* object) {
        if (topLevelOnly && object->hasParent()) return;
        if (filter.accept(object, false) == object) out[object->getOid()] = object;
    };
    for (auto& [id, event] : events)
        put(event);
    for (auto& [classId, objectClass] : classes)
        for (auto& [id, object] : objectClass.getObjects())
            put(object);
}

// Walks the objects depth first with a stack of its own, so deep nesting does not use up the call
// stack, and sizes an object when all its parts are done. Objects that are not auto-sized keep
// their time, but their parts are still sized.
void KelDatabaseInstance::autoSize() {
    QyTraceScope trace("KelDatabaseInstance::autoSize", __FILE__, __LINE__, QyLevel::DEBUG);
    // Sizing every object with its chain of parents sizes a parent again for
    // each of its parts. Each object is sized once instead, after the objects
    // it is sized from, which gives the same times. The order of millions
    // of objects is fresh memory: on huge pages.
    QyLargeVector<KelObject*> order;
    std::size_t count = events.size();
    for (auto& [classId, objectClass] : classes)
        count += objectClass.getObjects().size();
    order.reserve(count);
    for (auto& [id, event] : events)
        order.push_back(event);
    for (auto& [classId, objectClass] : classes)
        for (auto& [id, object] : objectClass.getObjects())
            order.push_back(object);
    KelDatabaseGroup& databases = KelApplication::instance()->getDatabases();
    // What the group would answer for this database's objects, answered
    // here without its lookups when the group holds this database.
    const bool held = databases.hasDatabase(dbid) && &databases.getDatabase(dbid) == this;
    auto referencesOf = [&](const KelObject* object) -> const KelReferenceList& {
        if (held && object->getOid().getDbid() == dbid) return getReferences(object->getLid());
        return databases.getReferences(object->getOid());
    };
    // The database of a reference's name, looked up once per name.
    std::uint32_t lastName = 0;
    // The remembered name starts as 0, which resolve() turns away beforehand, so the empty memory
    // is never taken for a result.
    std::uint32_t lastDbid = 0;
    auto resolve = [&](const KelReference& ref) -> KelObject* {
        if (ref.getDbNumber() == 0) return nullptr;
        if (ref.getDbNumber() != lastName) {
            lastName = ref.getDbNumber();
            lastDbid = databases.findDatabaseId(ref.getDbName());
        }
        if (lastDbid == 0) return nullptr;
        return databases.getObject(
            KelUIdent(lastDbid, KelLIdent(ref.getId(), ref.objectKind(true))));
    };
    // The objects an object is sized from (its aggregated ones, and linked
    // ones with its flag), in any open database, in the order of its
    // references; only those of this database are its parts.
    std::vector<KelObject*> targets;
    auto collect = [&](KelObject* object) {
        for (const KelReference& ref : referencesOf(object)) {
            if (ref.getCKind() != KelReference::AGG && !object->isAutoSizeWithLinks()) continue;
            if (KelObject* target = resolve(ref)) targets.push_back(target);
        }
    };
    // The state of an object sits in the object while this runs; every
    // object given one is listed to be cleared at the end.
    enum State : std::uint8_t { ABSENT = 0, OPEN = 1, DONE = 2 };
    std::vector<KelObject*> marked;
    // Done in a destructor so that leaving by an exception clears the states too; a state left
    // over would make the next run skip the object. marked covers parts that are not in order,
    // such as locations.
    struct Clear {
        QyLargeVector<KelObject*>& order;
        std::vector<KelObject*>& marked;
        ~Clear() {
            for (KelObject* object : order)
                object->sizingState = ABSENT;
            for (KelObject* object : marked)
                object->sizingState = ABSENT;
        }
    } clear{order, marked};
    struct Frame {
        KelObject* object;
        std::size_t begin;
        std::size_t next;
    };
    std::vector<Frame> stack;
    std::vector<KelObject*> outside;
    auto open = [&](KelObject* object) {
        const std::size_t begin = targets.size();
        collect(object);
        stack.push_back({object, begin, begin});
    };
    for (KelObject* root : order) {
        if (root->sizingState != ABSENT) continue;
        root->sizingState = OPEN;
        open(root);
        while (!stack.empty()) {
            Frame& top = stack.back();
            if (top.next < targets.size()) {
                // The position moves on before the part is opened: opening pushes onto the stack,
                // which may move its frames and leave top invalid.
                KelObject* part = targets[top.next++];
                // A target in another database is not sized here, but its present time still
                // counts in the merge below.
                if (part->getOid().getDbid() != dbid) continue;
                // A part met on the way down is a loop: its time as it stands.
                if (part->sizingState == ABSENT) {
                    part->sizingState = OPEN;
                    marked.push_back(part);
                    open(part);
                }
                continue;
            }
            KelObject* object = top.object;
            const std::size_t begin = top.begin;
            stack.pop_back();
            object->sizingState = DONE;
            if (object->isAutoSize()) {
                EventTime time;
                // By now everything from begin on belongs to this object, since finished parts
                // have cut off theirs. Without any targets the object gets a newly made,
                // empty-handed EventTime in place of its former time.
                for (std::size_t i = begin; i < targets.size(); ++i)
                    time.merge(targets[i]->getWhen(), KelTimeUnit::NONE);
                object->getWhen() = std::move(time);
            }
            targets.resize(begin);
            // A parent in another database is sized from here, with its own.
            if (KelObject* parent = object->getParent();
                parent && parent->getOid().getDbid() != dbid)
                outside.push_back(parent);
        }
    }
    // Parents elsewhere wait until all objects here have their final times, and each is sized once
    // however many parts it has in this database.
    std::unordered_set<const KelObject*> sized;
    for (KelObject* parent : outside)
        if (sized.insert(parent).second) parent->autoSize(true, false);
}

void KelDatabaseInstance::collectClassDefinitions(KelPropertyManager& target) const {
    for (const auto& [id, event] : events)
        copyClassDefinitions(*event, target);
    for (const auto& [classId, objectClass] : classes)
        for (const auto& [id, object] : objectClass.getObjects())
            copyClassDefinitions(*object, target);
}

void KelDatabaseInstance::setOwnDefinitions(std::unique_ptr<KelPropertyManager> definitions) {
    ownDefinitions = std::move(definitions);
}

// The database's own definitions are assigned, which replaces what target held, so they must come
// before the classes of the objects are added to them.
void KelDatabaseInstance::collectSavedDefinitions(KelPropertyManager& target) const {
    if (ownDefinitions) target = *ownDefinitions;
    collectClassDefinitions(target);
}

// Brings the class an object uses, with its sub-classes, from the application's definitions into
// target. Nothing happens for an object without class, a class the application does not know, or a
// target that is the application's own set.
void KelDatabaseInstance::copyClassDefinitions(const KelObject& object,
                                               KelPropertyManager& target) const {
    KelPropertyValue value;
    if (!object.getProperties().get("class", value)) return;
    const std::string className = value.getConstValue().getText();
    KelPropertyManager* global = KelPropertyManager::instance();
    if (global == &target) return;
    const KelPropertyDefinition* globalClass = global->getPropertyTable().find("class");
    const KelPropertyDefinition* globalSub = global->getPropertyTable().find("sub-class");
    if (!globalClass) return;
    KelPropertyTable& table = target.getPropertyTable();
    auto copyDefinition = [&](const std::string& name, const KelPropertyDefinition& from, int pid) {
        // Numbers are given by target and differ from the application's, so everything that refers
        // to a definition or value has to use target's own number.
        KelPropertyDefinition def(target.newId(name, false), from.getGroup(), from.isReadOnly(),
                                  from.isPersistent(), from.isInternal(), from.getClass(),
                                  from.getKind());
        def.getNames() = from.getNames();
        def.setPid(pid);
        table.add(name, def);
    };
    // The sub-class definition takes the number of the class definition as its parent, so the
    // class must be in the table first.
    if (!table.contains("class")) {
        copyDefinition("class", *globalClass, 0);
        if (globalSub) copyDefinition("sub-class", *globalSub, table.find("class")->getId());
    }
    KelPropertyDefinition* targetClass = table.find("class");
    // A class already present ends the work, sub-classes included. This keeps the call cheap when
    // many objects share a class, and leaves target's own version of it alone.
    if (!targetClass || targetClass->findValueIdByName(className) != 0) return;
    int globalValue = globalClass->findValueIdByName(className);
    if (globalValue == 0) return;
    int objectKind = 0;
    int parentKind = 0;
    globalClass->findEnumKeys(globalValue, objectKind, parentKind);
    int valueId = targetClass->addValue(className, objectKind, parentKind, 0, &target);
    targetClass->getValueLabels(valueId) = globalClass->getValueLabelsConst(globalValue);
    KelPropertyDefinition* targetSub = table.find("sub-class");
    if (!globalSub || !targetSub) return;
    for (int globalSubValue : globalSub->getSubValues(globalValue)) {
        int owner = 0;
        std::string local;
        // The name of a sub-class value is a key joining the number of its class value with the
        // plain name. Only the plain name is carried over: if the class value is 40 in the
        // application's set and 7 in target, the sub-class is added under 7.
        splitValueKey(global->getName(globalSubValue), owner, local);
        int subId = targetSub->addValue(local, 0, 0, valueId, &target);
        targetSub->getValueLabels(subId) = globalSub->getValueLabelsConst(globalSubValue);
    }
}
