/*
 * Answers what a model object can know only through other objects: parent, link target, references
 * and location, and from those its name and its time range. An object stores identities, not
 * pointers, so these lookups go through the application's database group, and a single object
 * sought that way can come back null. Walks along links or parents remember the objects they have
 * met, since the data can hold loops. autoSize writes its result into the objects, while
 * getShownWhen and the name methods leave the stored values alone.
 */
#include "kel/model/kobject.h"

#include <algorithm>
#include <set>
#include <unordered_set>
#include <vector>

#include "kel/gis/gisobj.h"
#include "kel/model/dbgroup.h"
#include "kel/model/kapp.h"
#include "kel/model/kevent.h"
#include "kel/model/mobject.h"
#include "qycore/qydate.h"
#include "qycore/qyio.h"
#include "qycore/qyxml.h"

static_assert(sizeof(KelObject) <= 120);

namespace {

KelDatabaseGroup& group() {
    return KelApplication::instance()->getDatabases();
}

}  // namespace

KelObject::~KelObject() = default;

bool KelObject::isReference() const {
    return link.getKind() != KelReference::NONE && getClassId() != KelClassId::RELATION;
}

void KelObject::getPictures(std::list<MObject*>& pictures) const {
    group().getPictures(oid, pictures);
}

KelObject* KelObject::getParent() const {
    if (!poid.isSet()) return nullptr;
    return group().getObject(poid);
}

std::wstring KelObject::getComment(int language, bool exact) const {
    return std::wstring(comment.getText(language, exact));
}

std::wstring_view KelObject::getNameView(int language, bool exact) const {
    if (!isReference()) return name.getText(language, exact);
    // Follow the chain of reference objects to its end; a chain that comes
    // back to an object already seen answers this object's own name.
    std::set<const KelObject*> seen{this};
    const KelObject* current = this;
    while (current->isReference()) {
        const KelObject* target = current->getLinkTarget();
        if (!target) break;
        if (!seen.insert(target).second) return name.getText(language, exact);
        current = target;
    }
    return current->name.getText(language, exact);
}

std::wstring KelObject::getName(int language, bool exact) const {
    return std::wstring(getNameView(language, exact));
}

void KelObject::appendDisplayName(std::wstring& out, std::wstring_view name) {
    // In runs between the marks: the tree's search reads every name.
    for (std::size_t at = 0; at < name.size();) {
        // min turns npos into the end of the text, so a last run without a mark is taken whole.
        // For "Jean /Dupont/" the marks are at 5 and 12: "Jean " and "Dupont" are appended, and at
        // becomes 13, the size, which ends the loop.
        const std::size_t mark = std::min(name.find(L'/', at), name.size());
        out.append(name.data() + at, mark - at);
        at = mark + 1;
    }
}

std::wstring KelObject::getDisplayName(int language, bool exact) const {
    const std::wstring_view text = getNameView(language, exact);
    std::wstring out;
    out.reserve(text.size());
    appendDisplayName(out, text);
    return out;
}

// Sizes this object first and its parents after it, because a parent merges the stored times of
// its targets and must see the child's new one. An object whose autoSize flag is clear keeps its
// time, but the climb goes on past it.
void KelObject::autoSize(bool parentToo, bool withLinks) {
    std::set<const KelObject*> seen;
    KelObject* current = this;
    bool links = withLinks;
    while (current && seen.insert(current).second) {
        if (current->autoSizeFlag) {
            EventTime time;
            const KelReferenceList& refs = group().getReferences(current->oid);
            for (const KelReference& ref : refs) {
                // AGG references always count. Others count only when the caller asked for links,
                // which holds for the starting object alone, or when the object's own flag says
                // so.
                if (ref.getCKind() != KelReference::AGG && !links &&
                    !current->autoSizeWithLinksFlag)
                    continue;
                if (KelObject* target = ref.resolve())
                    time.merge(target->getWhen(), KelTimeUnit::NONE);
            }
            current->when = time;
        }
        if (!parentToo) break;
        // Parents are sized with parentToo set and withLinks clear.
        links = false;
        current = current->getParent();
    }
}

namespace {

bool endsAtDeath(const EventTime& when) {
    return when.getCount() == 2 && when.at(1).getModifier() == KelTimeModifier::DEATH;
}

// The range held to the death ended at the end given, when that end is a
// date not before the range starts.
EventTime endedAt(const EventTime& when, const EventTime& end) {
    if (end.getCount() == 0 || end.getFirst().getDateType() == KelDateType::NONE) return when;
    // A parent known only up to before the start (a birth alone) gives no end.
    if (when.at(0).getDateType() != KelDateType::NONE && end.getFirst() < when.at(0)) return when;
    // A range from 1800 to death with an end of 1820 becomes 1800 to 1820; with an end of 1790 the
    // test above has already returned it unchanged. An end equal to the start is accepted.
    EventTime shown(when);
    shown.at(1) = end.getFirst();
    return shown;
}

}  // namespace

EventTime KelObject::getShownWhen() const {
    if (!endsAtDeath(when)) return when;
    // A title held to the death of an office held to the death ends with the
    // person: the chain of such parents is walked up to the first that has
    // an end of its own, then down again. A loop gives no end.
    std::vector<const KelObject*> chain{this};
    std::unordered_set<const KelObject*> seen;
    const KelObject* parent = getParent();
    bool loop = false;
    // Short chains are searched; long ones, from a damaged file, hashed.
    constexpr std::size_t kShort = 16;
    while (parent) {
        if (chain.size() <= kShort ? std::find(chain.begin(), chain.end(), parent) != chain.end()
                                   : seen.count(parent) != 0) {
            loop = true;
            break;
        }
        if (!endsAtDeath(parent->getWhen())) break;
        chain.push_back(parent);
        // The set is filled in one go when the chain reaches 17 entries, just before the loop test
        // starts to read it; from then on each new parent is added singly.
        if (chain.size() == kShort + 1)
            seen.insert(chain.begin(), chain.end());
        else if (chain.size() > kShort + 1)
            seen.insert(parent);
        parent = parent->getParent();
    }
    EventTime end = parent && !loop ? parent->getWhen().endPoint() : EventTime();
    EventTime shown;
    // Runs from the topmost range down, each shown end feeding the one below. Take a title from
    // 1800 to death, under an office from 1790 to death, under a person dated 1750 to 1820: end
    // starts at 1820, the office becomes 1790 to 1820 and the title 1800 to 1820.
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
        shown = endedAt((*it)->getWhen(), end);
        end = shown.endPoint();
    }
    return shown;
}

void KelObject::setLink(const std::string& dbname, std::uint32_t objectId) {
    // The reference kind comes from oid as it is now, so the identity must be set before the link;
    // a later setOid does not adjust it.
    link = KelReference(dbname, refKindOfObjectKind(oid.getKind()), objectId, KelReference::LINK);
}

KelObject* KelObject::getLinkTarget() const {
    std::uint32_t dbid = group().findDatabaseId(link.getDbName());
    if (dbid == 0) return nullptr;
    return group().getObject(KelUIdent(dbid, KelLIdent(link.getId(), link.objectKind(false))));
}

std::size_t KelObject::countReferences() const {
    return group().getReferences(oid).size();
}

std::size_t KelObject::countEventReferences() const {
    std::size_t count = 0;
    for (const KelReference& ref : group().getReferences(oid))
        if (ref.getKind() == KelReference::EVENT) ++count;
    return count;
}

// The first LOC reference decides: when it does not resolve, the answer is null and later ones are
// not tried.
KelObject* KelObject::getLocation() const {
    for (const KelReference& ref : group().getReferences(oid))
        if (ref.getKind() == KelReference::LOC) return ref.resolve();
    return nullptr;
}

void KelObject::sortReferences(std::int32_t criterion) const {
    *QYIO::log() << QyDateTime(false) << ": "
                 << "SORT REFERENCES " << criterion << endl;
    group().getDatabase(oid.getDbid()).sortReferences(oid.getLid(), criterion);
}

KelObject* KelObject::createObject(const KelUIdent& identity) {
    switch (identity.getKind()) {
        case KelObjectKind::EVENT:
            return new KelEvent(identity.getId(), identity.getDbid());
        case KelObjectKind::LOCATION:
            return new KelLogicalLocation(identity.getId(), identity.getDbid());
        case KelObjectKind::PICTURE:
            return new MObject(identity.getId(), identity.getDbid(), std::string());
        default:
            // Persons, works, relations and GIS objects are plain KelObjects, as are unknown
            // kinds; getClassId still tells them apart by the kind in the identity.
            return new KelObject(identity.getId(), identity);
    }
}

std::int32_t KelObject::classIdOfKind(std::int32_t kind) {
    switch (kind) {
        case KelObjectKind::EVENT:
            return KelClassId::EVENT;
        case KelObjectKind::PERSON:
            return KelClassId::PERSON;
        case KelObjectKind::LOCATION:
            return KelClassId::LOCATION;
        case KelObjectKind::PICTURE:
            return KelClassId::MOBJECT;
        case KelObjectKind::WORK:
            return KelClassId::WORK;
        case KelObjectKind::RELATION:
            return KelClassId::RELATION;
        case KelObjectKind::GIS:
            return KelClassId::GIS;
        default:
            return KelClassId::NONE;
    }
}

QyOstream& operator<<(QyOstream& out, const KelObject& object) {
    // Leaves before the texts are converted to UTF-8, work a disabled stream would waste. The name
    // printed below is the object's own, since getNames does not follow the link.
    if (!out.isEnabled()) return out;
    int language = KelApplication::instance()->getDefaultLanguage();
    out << "[id=" << object.getNumber() << ",oid=" << object.getOid()
        << ",poid=" << object.getPoid() << ",name=\""
        << QyXml::wideToUtf8(object.getNames().getText(language, false)) << "\",comment=\""
        << QyXml::wideToUtf8(object.getComments().getText(language, false)) << "\",when("
        << (object.isAutoSize() ? 1 : 0) << "," << (object.isAutoSizeWithLinks() ? 1 : 0)
        << ")=" << object.getWhen() << ",lnk=" << object.getLink() << endl
        << "props=" << object.getProperties() << "]";
    return out;
}
