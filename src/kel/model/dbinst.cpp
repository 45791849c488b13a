#include "kel/model/dbinst.h"

#include "kel/model/dbgroup.h"
#include "kel/model/kapp.h"
#include "kel/time/ktime.h"
#include "noxcore/noxenv.h"
#include "noxcore/noxpath.h"
#include "qycore/messenger.h"
#include "qycore/qyio.h"
#include "qycore/qyxml.h"

namespace {

const char* const kRule = "---------------------------------------";

const KelReferenceList& emptyReferences() {
    static const KelReferenceList empty;
    return empty;
}

KelUIdent databaseIdentity(std::uint32_t dbid) {
    return KelUIdent(dbid, KelLIdent(dbid, KelObjectKind::DB));
}

std::string propertyText(const KelPropertySet& props, const std::string& name) {
    KelPropertyValue value;
    return props.get(name, value) ? value.getConstValue().getText() : std::string();
}

}  // namespace

KelDatabase::~KelDatabase() = default;

KelDatabaseInstance::KelDatabaseInstance() {
    initDefaultClasses();
}

KelDatabaseInstance::KelDatabaseInstance(const std::string& name, std::uint32_t dbid)
    : KelObject(dbid, databaseIdentity(dbid)), name(name), dbid(dbid), locations(dbid) {
    initDefaultClasses();
}

KelDatabaseInstance::~KelDatabaseInstance() {
    clear();
}

void KelDatabaseInstance::initDefaultClasses() {
    struct Row {
        std::int32_t classId;
        const char* code;
        std::int32_t folder, image, selected;
        std::initializer_list<std::pair<const char*, const wchar_t*>> names;
    };
    const Row rows[] = {
        {3,
         "person",
         KelObjectKind::PRSFOLDER,
         26,
         27,
         {{"en", L"Persons"}, {"fr", L"Personnes"}, {"es", L"Personas"}}},
        {6, "work", 0, 30, 31, {{"en", L"Work"}}},
        {7, "relation", 0, -1, -1, {{"en", L"Relations"}}},
    };
    for (const Row& row : rows) {
        auto [it, added] =
            classes.try_emplace(row.classId, row.code, row.folder, row.image, row.selected);
        for (const auto& [code, text] : row.names)
            it->second.getInfo().getNames().setText(text, getLanguageId(code));
    }
    getProperties().set("format", KelPropertyValue(QyValue("ZRK (1.3)"), true, false, false), true);
}

const KelEventIndex& KelDatabaseInstance::getEventIndex() {
    static const KelEventIndex empty;
    return empty;
}

bool KelDatabaseInstance::isModified() const {
    return modified || mobjects.isModified() || locations.isModified() || gis.isModified() ||
           workspace.isModified();
}

void KelDatabaseInstance::clearModified() {
    modified = false;
    mobjects.clearModified();
    locations.clearModified();
    gis.clearModified();
    workspace.setModified(false);
}

void KelDatabaseInstance::clear() {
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
    for (auto& [id, objectClass] : classes)
        objectClass.deleteAll();
    modified = true;
}

KelObjectClass& KelDatabaseInstance::getObjectClass(std::int32_t classId) {
    auto it = classes.find(classId);
    if (it == classes.end()) throw 0;
    return it->second;
}

const KelObjectClass& KelDatabaseInstance::getObjectClass(std::int32_t classId) const {
    auto it = classes.find(classId);
    if (it == classes.end()) throw 0;
    return it->second;
}

void KelDatabaseInstance::setName(const std::string& value) {
    std::string old = name;
    name = value;
    if (group) group->databaseRenamed(dbid, old, name);
    setModified();
}

void KelDatabaseInstance::setPath(const std::string& value) {
    if (!path.empty() && path != value) {
        NoxUrl oldUrl(toFileUrl(path));
        NoxUrl newUrl(toFileUrl(value));
        mobjects.rebase(oldUrl.getParentUrl().toString(), newUrl.getParentUrl().toString());
    }
    path = value;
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

void KelDatabaseInstance::setFormat(const std::string& format) {
    const char* text = format == "ZRK"      ? "ZRK (1.3)"
                       : format == "GEDCOM" ? "GEDCOM (5.5)"
                                            : nullptr;
    if (!text) return;
    getProperties().set("format", KelPropertyValue(QyValue(text), true, false, false), false);
}

void KelDatabaseInstance::stampModification() {
    if (!isModified()) return;
    KelTime now;
    now.setNow(KelDateType::DATE_TIME);
    std::string text = QyXml::wideToUtf8(now.format("YYYY/MM/DD HH24:MI:SS"));
    getProperties().set("last modification date",
                        KelPropertyValue(QyValue(text), true, true, false), true);
}

KelEvent& KelDatabaseInstance::getEvent(std::uint32_t id) {
    auto it = events.find(id);
    if (it == events.end()) throw 0;
    return *it->second;
}

const KelEvent& KelDatabaseInstance::getEvent(std::uint32_t id) const {
    auto it = events.find(id);
    if (it == events.end()) throw 0;
    return *it->second;
}

KelObject* KelDatabaseInstance::getObject(const KelUIdent& uid) {
    if (!uid.isSet()) return nullptr;
    switch (uid.getBaseKind()) {
        case KelObjectKind::EVENT:
            return &getEvent(uid.getId());
        case KelObjectKind::LOCATION:
            return locations.find(uid.getId());
        case KelObjectKind::PICTURE: {
            MObject* object = mobjects.find(uid.getId());
            return object->getOid().isSet() ? object : nullptr;
        }
        default: {
            auto it = classes.find(KelObject::classIdOfKind(uid.getBaseKind()));
            return it == classes.end() ? nullptr : it->second.find(uid.getLid());
        }
    }
}

std::uint32_t KelDatabaseInstance::addObject(KelObject* object) {
    std::int32_t classId = object->getClassId();
    if (classId == 2 || classId == 4 || classId == 8) return 0;
    if (classId == 5) return mobjects.add(static_cast<MObject*>(object));
    std::uint32_t id = getObjectClass(classId).add(object);
    if (id != 0) setModified();
    return id;
}

std::uint32_t KelDatabaseInstance::addLocation(KelLogicalLocation& location) {
    return locations.addCopy(location);
}

std::uint32_t KelDatabaseInstance::addEvent(KelEvent& event) {
    if (!event.getOid().isSet()) {
        std::uint32_t id = events.empty() ? 1 : events.rbegin()->first + 1;
        event.setOid(KelUIdent(dbid, KelLIdent(id, KelObjectKind::EVENT)));
    }
    std::uint32_t id = event.getOid().getId();
    // Copied before the replaced event goes: the argument may be that event.
    auto* copy = new KelEvent(event);
    KelEvent*& slot = events[id];
    delete slot;
    slot = copy;
    setModified();
    return id;
}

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
    if (removeRefs) removeReferences(uid.getLid());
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
            getObjectClass(KelObject::classIdOfKind(uid.getKind())).remove(uid.getId());
            setModified();
            break;
    }
}

EventTime KelDatabaseInstance::getTimeSpan(EventTime& out, const KelTimeUnit& unit) {
    out = EventTime("[?;?]");
    for (const auto& [id, event] : events)
        out.merge(event->getWhen(), unit);
    for (const auto& [classId, objectClass] : classes)
        for (const auto& [id, object] : objectClass.getObjects())
            out.merge(object->getWhen(), unit);
    return out;
}

void KelDatabaseInstance::checkEventLocations(KelPositionIndex& index, const GISBounds& bounds) {
    int language = KelApplication::instance()->getCurrentLanguage();
    for (const auto& [id, event] : events) {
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
    locations.collectPositions(index, bounds);
}

void KelDatabaseInstance::addReference(const KelLIdent& source, KelReference reference, bool) {
    KelObject* target = reference.resolve();
    if (reference.hasNoRelation() && reference.getCKind() == KelReference::LINK) {
        KelObject* relation =
            KelObject::createObject(KelUIdent(dbid, KelLIdent(0, KelObjectKind::RELATION)));
        if (target) {
            relation->setNames(target->getNames());
            relation->setWhen(target->getWhen());
        }
        relation->setLink(reference);
        reference.setRelId(getObjectClass(7).add(relation));
    }
    refs[source].push_back(reference);
    KelReference back(name, refKindOfObjectKind(KelObjectKind::baseKind(source.getKind())),
                      source.getId(), reference.getCKind());
    back.setRelId(reference.getRelId());
    KelUIdent targetId;
    reference.toUIdent(targetId, true);
    revRefs[targetId.getLid()].push_back(back);
    if (reference.getCKind() == KelReference::AGG && target)
        target->setPoid(KelUIdent(dbid, source));
    setModified();
}

void KelDatabaseInstance::unlinkReference(const KelLIdent& source, const KelReference& reference) {
    if (reference.getCKind() == KelReference::AGG) {
        KelUIdent targetId;
        reference.toUIdent(targetId, true);
        if (KelObject* target = KelApplication::instance()->getDatabases().getObject(targetId))
            target->setPoid(KelUIdent());
    } else if (reference.getCKind() == KelReference::LINK) {
        getObjectClass(7).remove(reference.getRelId());
    }
}

bool KelDatabaseInstance::removeReferences(const KelLIdent& target) {
    auto entry = revRefs.find(target);
    if (entry == revRefs.end()) return false;
    for (const KelReference& back : entry->second) {
        KelLIdent source(back.getId(), back.objectKind(true));
        auto list = refs.find(source);
        if (list == refs.end()) continue;
        for (auto it = list->second.begin(); it != list->second.end();) {
            if (it->getId() == target.getId() && it->objectKind(true) == target.getKind()) {
                unlinkReference(target, *it);
                it = list->second.erase(it);
            } else {
                ++it;
            }
        }
    }
    revRefs.erase(target);
    setModified();
    return true;
}

const KelReferenceList& KelDatabaseInstance::getReferences(const KelLIdent& lid) const {
    auto it = refs.find(lid);
    return it != refs.end() ? it->second : emptyReferences();
}

void KelDatabaseInstance::getPictures(const KelLIdent& lid, std::list<MObject*>& pictures) {
    pictures.clear();
    for (const KelReference& ref : getReferences(lid)) {
        if (ref.getKind() != KelReference::MOBJ) continue;
        auto it = mobjects.getMObjects().find(ref.getId());
        if (it != mobjects.getMObjects().end()) pictures.push_back(it->second);
    }
}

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
                if (it->second && target->getWhen().getFirst() < it->second->getWhen().getFirst()) {
                    at = it;
                    break;
                }
            }
        }
        sorted.insert(at, {ref, target});
    }
    if (sorted.size() == entry->second.size()) {
        entry->second.clear();
        for (const auto& [ref, target] : sorted)
            entry->second.push_back(ref);
    }
    setModified();
}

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
