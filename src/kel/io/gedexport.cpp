// The GEDCOM export: dates and places in GEDCOM's form, and the writing of
// a database's persons and families.
#include "kel/io/gedmap.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <set>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "kel/io/gedcommon.h"
#include "kel/io/geddate.h"
#include "kel/io/gedloss.h"
#include "kel/io/gedwrite.h"
#include "kel/model/dbinst.h"
#include "kel/model/kapp.h"
#include "kel/model/kperson.h"
#include "kel/model/propmgr.h"
#include "kel/time/eventtime.h"
#include "kel/time/kcal.h"
#include "kel/time/kgcal.h"
#include "qycore/messenger.h"
#include "qycore/qyexcept.h"
#include "qycore/qyio.h"
#include "qycore/qyregion.h"
#include "qycore/qystring.h"
#include "qycore/qyxml.h"

namespace {

using kelgedcom::language;

// Read in place: the export asks several properties of every object.
const std::string& propertyText(const KelObject* object, const std::string& name) {
    static const std::string none;
    const KelPropertyMap& map = object->getProperties().getMap();
    auto it = map.find(name);
    return it == map.end() ? none : it->second.getConstValue().getText();
}

// The object of a reference into the database itself; references into other
// databases have no record in the exported file.
KelObject* resolveLocal(KelDatabaseInstance* db, const KelReference& ref) {
    if (ref.getDbName() != db->getName()) return nullptr;
    const KelUIdent uid(db->getDbid(), KelLIdent(ref.getId(), ref.objectKind(true)));
    if (ref.getKind() == KelReference::EVENT) {
        auto it = db->getEvents().find(ref.getId());
        return it == db->getEvents().end() ? nullptr : it->second;
    }
    try {
        return db->getObject(uid);
    } catch (...) {
        qyRethrowThreadExit();
        return nullptr;
    }
}

}  // namespace

namespace {

// The texts are ASCII: they are built narrow and widened only for callers
// that want wide text.
void dateChars(const KelTime& source, std::string& date, std::string& timeText, bool qualifier) {
    date.clear();
    timeText.clear();
    if (source.getDateType() == KelDateType::NONE) return;
    KelTime t = source;
    AbstractKelCalendar* calendar = t.getCalendar();
    // Put together in place: at most a prefix, a qualifier, a day, a
    // month and a year of ten digits each.
    char text[96];
    char* p = text;
    auto put = [&p](std::string_view part) {
        std::memcpy(p, part.data(), part.size());
        p += part.size();
    };
    // The qualifier comes first and the calendar escape after it, as in
    // "ABT @#DJULIAN@ 1700".
    bool french = false;
    const char* escape = nullptr;
    if (calendar != KelGregorianCalendar::getInstance()) {
        const std::string key = calendar->getKey();
        french = key == "french";
        if (key == "julian")
            escape = "@#DJULIAN@ ";
        else if (french)
            escape = "@#DFRENCH R@ ";
        else if (!calendar->isGregorian())
            t.setCalendar(KelGregorianCalendar::getInstance(), true);
    }
    if (qualifier) {
        switch (t.getModifier()) {
            case KelTimeModifier::ABOUT:
                put("ABT ");
                break;
            case KelTimeModifier::BEFORE:
                put("BEF ");
                break;
            case KelTimeModifier::AFTER:
                put("AFT ");
                break;
            case KelTimeModifier::FROM:
                put("FROM ");
                break;
            case KelTimeModifier::TO:
                put("TO ");
                break;
            default:
                break;
        }
    }
    if (escape) put(escape);
    const int type = static_cast<int>(t.getDateType());
    const bool withMonth = type == 5 || type == 8 || type >= 21;
    const bool withDay = type == 8 || type >= 21;
    int day = 0, m = 0;
    if (withDay || withMonth) t.getCalendar()->getMonthAndDay(t, day, m);
    if (withDay) {
        p = std::to_chars(p, p + 12, day).ptr;
        *p++ = ' ';
    }
    if (withMonth) {
        const char* name = french && m >= 1 && m <= 13 ? kGedcomFrenchMonths[m - 1]
                           : m >= 1 && m <= 12         ? kGedcomMonths[m - 1]
                                                       : nullptr;
        if (name) {
            put(name);
            *p++ = ' ';
        }
    }
    const int year = t.getYear();
    p = std::to_chars(p, p + 12, year < 0 ? -static_cast<long long>(year) : year).ptr;
    if (year < 0) put(" B.C.");
    date.assign(text, p);
    // GEDCOM's TIME has seconds: a time that holds them keeps them.
    if (type >= 21) timeText = QyXml::wideToUtf8(t.format(type == 23 ? "HH24:MI:SS" : "HH24:MI"));
}

void objectDateChars(const KelObject* object, std::string& date, std::string& time) {
    date.clear();
    time.clear();
    if (!object) return;
    const EventTime& when = object->getWhen();
    if (when.getCount() == 1) {
        dateChars(when.at(0), date, time, true);
    } else if (when.getCount() == 2) {
        const KelTime& a = when.at(0);
        const KelTime& b = when.at(1);
        const bool hasA = a.getDateType() != KelDateType::NONE;
        const bool hasB = b.getDateType() != KelDateType::NONE;
        if (hasA && hasB) {
            thread_local std::string da, db, unused;
            dateChars(a, da, time, false);
            dateChars(b, db, unused, false);
            // A period (from ... to ...) is no uncertain date.
            const bool period = a.getModifier() == KelTimeModifier::FROM;
            date = period ? "FROM " : "BET ";
            date += da;
            date += period ? " TO " : " AND ";
            date += db;
        } else if (hasA) {
            // A title held to the death: its start alone.
            dateChars(a, date, time, true);
        } else if (hasB) {
            dateChars(b, date, time, true);
        }
    }
}

std::wstring widened(const std::string& text) {
    return QyXml::utf8ToWide(text);
}

}  // namespace

void gedcomDateText(const KelTime& source, std::wstring& date, std::wstring& timeText,
                    bool qualifier) {
    std::string d, t;
    dateChars(source, d, t, qualifier);
    date = widened(d);
    timeText = widened(t);
}

void gedcomObjectDate(const KelObject* object, std::wstring& date, std::wstring& time) {
    std::string d, t;
    objectDateChars(object, d, t);
    date = widened(d);
    time = widened(t);
}

namespace {

// The location that contains a location: its parent, or else the location
// it links to.
KelObject* containerOf(KelDatabaseInstance* db, const KelObject* location) {
    const KelUIdent& parent = location->getPoid();
    if (parent.isSet() && parent.getBaseKind() == KelObjectKind::LOCATION) {
        KelObject* found = db->getLocations().find(parent.getId());
        if (found->getOid().isSet()) return found;
    }
    for (const KelReference& ref : db->getReferences(location->getLid()))
        if (ref.getKind() == KelReference::LOC && ref.getCKind() == KelReference::LINK)
            return resolveLocal(db, ref);
    return nullptr;
}

// The names of location and of the locations that contain it; loss, when
// not null, hears of each location named.
void placeText(KelDatabaseInstance* db, KelObject* location, std::wstring& place,
               KelGedcomLoss* loss = nullptr) {
    place.clear();
    std::set<const KelObject*> seen;
    const int lg = language();
    while (location && seen.insert(location).second) {
        // Names stored with blanks around them (older imports) are written
        // as the import now makes them.
        const std::wstring name = location->getName(lg);
        std::size_t from = name.find_first_not_of(L" \t");
        if (from != std::wstring::npos) {
            if (!place.empty()) place += L", ";
            place.append(name, from, name.find_last_not_of(L" \t") + 1 - from);
            if (loss) loss->wroteLocation(location);
        }
        location = containerOf(db, location);
    }
}

}  // namespace

void gedcomPlaceText(KelDatabaseInstance* db, const KelObject* object, std::wstring& place) {
    place.clear();
    if (!object) return;
    KelObject* location = nullptr;
    for (const KelReference& ref : db->getReferences(object->getLid()))
        if (ref.getKind() == KelReference::LOC) {
            location = resolveLocal(db, ref);
            break;
        }
    placeText(db, location, place);
}

namespace {

// The reference list of lid in a table; an empty one when it has none.
const KelReferenceList& listOf(const KelReferenceTable& table, const KelLIdent& lid) {
    static const KelReferenceList none;
    const KelReferenceList* list = table.findList(lid);
    return list ? *list : none;
}

// The events that the persons name, looked up in the database's own store.
// A person's events mostly follow one another in the store, and so do those
// of the persons in id order: a few steps from the last one found are tried
// before a search.
template <class Store>
class EventCursor {
public:
    explicit EventCursor(const Store& store) : store(store), at(store.begin()) {}
    // Null when absent.
    KelEvent* find(std::uint32_t id) {
        for (int step = 0; step < 4 && at != store.end() && at->first <= id; ++step, ++at)
            if (at->first == id) return (at++)->second;
        auto found = store.find(id);
        if (found == store.end()) return nullptr;
        at = std::next(found);
        return found->second;
    }

private:
    const Store& store;
    typename Store::const_iterator at;
};

// What the export reads of the class and sub-class of a relation or an
// event. Imported objects share a handful of property maps, so the answer
// is kept per map: a few slots by the map's address.
struct Classes {
    bool child = false;  // "genealogy" with a sub-class of a child
    int pedigree = 0;
    const char* couple = nullptr;  // "civil": "MARR", "ENGA"; else null
    bool together = false;         // "civil" "concubinage": a couple without event
    bool genealogy = false;
    bool civil = false;
    bool birth = false, death = false, title = false;

    bool operator==(const Classes&) const = default;
};

class ClassCache {
public:
    const Classes& of(const KelObject* object) {
        const KelPropertyMap* map = &object->getProperties().getMap();
        Slot& slot = slots[(reinterpret_cast<std::uintptr_t>(map) >> 4) % kSlots];
        if (slot.map != map) {
            slot.map = map;
            slot.classes = classify(object);
        }
        return slot.classes;
    }

private:
    static Classes classify(const KelObject* object) {
        static const std::string classKey = "class", subClassKey = "sub-class";
        const std::string& cls = propertyText(object, classKey);
        const std::string& subClass = propertyText(object, subClassKey);
        Classes c;
        c.genealogy = cls == "genealogy";
        c.civil = cls == "civil";
        c.child = c.genealogy && isChildRelation(subClass);
        if (c.child) c.pedigree = pedigreeCode(subClass);
        if (c.civil)
            c.couple = subClass == "mariage" ? "MARR" : subClass == "engagement" ? "ENGA" : nullptr;
        c.together = c.civil && subClass == "concubinage";
        c.birth = subClass == "birth";
        c.death = subClass == "death";
        c.title = cls == "monarchy" && subClass == "other";
        return c;
    }

    static constexpr std::size_t kSlots = 61;
    struct Slot {
        const KelPropertyMap* map = nullptr;
        Classes classes;
    };
    Slot slots[kSlots];
};

// The name without a copy where the object stands for itself.
std::wstring_view nameOf(const KelObject* object, int language, std::wstring& copy) {
    if (!object->isReference()) return object->getNames().getText(language);
    copy = object->getName(language);
    return copy;
}

// The sex written for the person: a gender that is neither male nor female,
// or none at all, is unknown, as the import reads a missing SEX.
char sexOf(const KelObject* person) {
    const std::string& gender = propertyText(person, "gender");
    return gender == "female" ? 'F' : gender == "male" ? 'M' : 'U';
}

// What the family passes read of a person, kept here so that they need
// not visit the object itself.
struct Person {
    std::uint32_t id;
    std::uint32_t number;  // the id of the object's own identity
    KelObject* object;
    std::int32_t kind;    // of the object's own identity
    char sex;             // 'M', 'F' or 'U'
    bool listed = false;  // among the children
    // Read with the sex, while the properties are at hand; null when none.
    const std::string* occupation = nullptr;

    KelLIdent lid() const { return KelLIdent(number, kind); }
};

// The persons in id order, found by id through an array while the ids are
// dense, else by a search.
class PersonTable {
public:
    template <class Store>
    void fill(const Store& store) {
        all.reserve(store.size());
        // Any id within the array is found there; the array is made once,
        // for ids up to the largest one while they are dense.
        const std::size_t limit = 2 * store.size() + 1024;
        if (!store.empty())
            slots.assign(std::min<std::size_t>(store.rbegin()->first + std::size_t(1), limit),
                         kNone);
        constexpr int ahead = 8;
        auto next = store.begin();
        for (int k = 0; k < ahead && next != store.end(); ++k)
            ++next;
        for (const auto& [id, person] : store) {
            // The objects lie apart from one another: asked for ahead of use.
            if (next != store.end()) {
                __builtin_prefetch(next->second);
                ++next;
            }
            const KelUIdent& oid = person->getOid();
            static const std::string occupationKey = "occupation";
            const KelPropertyMap& properties = person->getProperties().getMap();
            auto occupation = properties.find(occupationKey);
            all.push_back(Person{id, oid.getId(), person, oid.getKind(), sexOf(person), false,
                                 occupation == properties.end()
                                     ? nullptr
                                     : &occupation->second.getConstValue().getText()});
            if (id < slots.size()) slots[id] = static_cast<std::uint32_t>(all.size() - 1);
        }
    }
    // Null when absent.
    Person* find(std::uint32_t id) {
        if (id < slots.size()) return slots[id] == kNone ? nullptr : &all[slots[id]];
        auto it = std::lower_bound(all.begin(), all.end(), id,
                                   [](const Person& p, std::uint32_t n) { return p.id < n; });
        return it != all.end() && it->id == id ? &*it : nullptr;
    }
    QyLargeVector<Person>& persons() { return all; }
    // Ask the memory for the slot of id, then (once that is near) for its
    // person. Change nothing.
    void prefetchSlot(std::uint32_t id) const {
        if (id < slots.size()) __builtin_prefetch(&slots[id]);
    }
    void prefetchPerson(std::uint32_t id) const {
        if (id < slots.size() && slots[id] != kNone) __builtin_prefetch(&all[slots[id]]);
    }

private:
    static constexpr std::uint32_t kNone = 0xFFFFFFFFu;
    QyLargeVector<Person> all;
    QyLargeVector<std::uint32_t> slots;
};

// What the relations say, read once in the store's order: a small code per
// relation id (into the distinct answers), and the objects of those whose
// date the file may carry.
class RelationTable {
public:
    template <class Store>
    void fill(const Store& store, ClassCache& classes) {
        const std::size_t limit = 2 * store.size() + 1024;
        // Any id within the array is found there; made once, as above.
        if (!store.empty())
            codes.assign(std::min<std::size_t>(store.rbegin()->first + std::size_t(1), limit), 0);
        // Each distinct answer once; classes.of() hands out slots that later
        // objects may take over.
        const KelPropertyMap* lastMap = nullptr;
        std::uint16_t last = 0;
        bool lastDated = false, lastChild = false;
        // Millions of relation objects: each asked for ahead of its turn,
        // the comment at its start and the properties at its end.
        constexpr int ahead = 8;
        auto next = store.begin();
        for (int k = 0; k < ahead && next != store.end(); ++k)
            ++next;
        for (const auto& [id, relation] : store) {
            if (next != store.end()) {
                __builtin_prefetch(&next->second->getComments());
                __builtin_prefetch(&next->second->getProperties());
                ++next;
            }
            const KelPropertyMap* map = &relation->getProperties().getMap();
            if (map != lastMap) {
                const Classes& c = classes.of(relation);
                auto same = std::find(answers.begin(), answers.end(), c);
                if (same == answers.end()) {
                    answers.push_back(c);
                    same = answers.end() - 1;
                }
                last = static_cast<std::uint16_t>(same - answers.begin() + 1);
                lastDated = (c.civil && c.couple) || (c.child && c.pedigree != 0);
                lastChild = c.child;
                lastMap = map;
            }
            if (lastChild) ++children;
            if (id < codes.size()) {
                codes[id] = last;
            } else {
                far.emplace_back(id, last);
            }
            if (lastDated) dated.emplace_back(id, relation);
            if (!relation->getComments().getTexts().empty()) noted.emplace_back(id, relation);
        }
    }
    // The relations that make a child of a person.
    std::size_t childTies() const { return children; }
    // Asks the memory for the code of id. Changes nothing.
    void prefetch(std::uint32_t id) const {
        if (id < codes.size()) __builtin_prefetch(&codes[id]);
    }
    // Null for an absent relation.
    const Classes* classesOf(std::uint32_t id) const {
        std::uint16_t code = 0;
        if (id < codes.size()) {
            code = codes[id];
        } else {
            auto it = std::lower_bound(far.begin(), far.end(),
                                       std::pair<std::uint32_t, std::uint16_t>(id, 0));
            if (it != far.end() && it->first == id) code = it->second;
        }
        return code ? &answers[code - 1] : nullptr;
    }
    // The object of a marriage, an engagement or a tie other than by birth.
    KelObject* datedObject(std::uint32_t id) const { return objectIn(dated, id); }
    // The object of a relation with a note.
    KelObject* notedObject(std::uint32_t id) const { return objectIn(noted, id); }

private:
    static KelObject* objectIn(const QyLargeVector<std::pair<std::uint32_t, KelObject*>>& list,
                               std::uint32_t id) {
        auto it =
            std::lower_bound(list.begin(), list.end(), id,
                             [](const auto& entry, std::uint32_t n) { return entry.first < n; });
        return it != list.end() && it->first == id ? it->second : nullptr;
    }

    std::vector<Classes> answers;
    QyLargeVector<std::uint16_t> codes;  // by id: 1 + index into answers; 0 none
    std::vector<std::pair<std::uint32_t, std::uint16_t>> far;   // ids past the array, ascending
    QyLargeVector<std::pair<std::uint32_t, KelObject*>> dated;  // ascending
    QyLargeVector<std::pair<std::uint32_t, KelObject*>> noted;  // ascending
    std::size_t children = 0;
};

// Hints for a walk through the reference lists of many objects, in two
// steps ahead of use: the list itself far ahead, and its first entries,
// which the list names, once the list is likely in cache.
constexpr std::size_t kListFar = 16;
constexpr std::size_t kListNear = 8;
// And for what the entries of a list name, once the list is near.
constexpr std::size_t kTargetsFar = 5;
constexpr std::size_t kTargetsNear = 2;

template <class LidAt>
void prefetchLists(const KelReferenceTable& table, std::size_t i, std::size_t count, LidAt lidAt) {
    if (i + kListFar < count) {
        if (const KelReferenceList* list = table.findList(lidAt(i + kListFar)))
            __builtin_prefetch(list);
    }
    if (i + kListNear < count) {
        const KelReferenceList* list = table.findList(lidAt(i + kListNear));
        if (list && !list->empty()) {
            __builtin_prefetch(&list->front());
            if (list->size() > 4) __builtin_prefetch(&list->front() + 4);
        }
    }
}

struct ParentTie {
    Person* parent;
    int pedigree;
    KelObject* relation;  // when the pedigree is not by birth
    // The place of the parent's link among all parents' links to their
    // children, in the order of the walk: a family's children follow it.
    std::uint32_t order;
};

// Father first: a man, or an undetermined person beside anyone but a man.
bool firstIsFather(const Person* a, const Person* b) {
    if (!a) return false;
    const char sa = a->sex;
    if (!b) return sa != 'F';
    const char sb = b->sex;
    return sa == 'M' || (sa == 'U' && sb != 'M') || (sa == 'F' && sb == 'F');
}

std::uint64_t pairKey(std::uint32_t a, std::uint32_t b) {
    return static_cast<std::uint64_t>(a) << 32 | b;
}

class Exporter {
public:
    Exporter(KelDatabaseInstance& db, KelGedcomWriter& writer, KelGedcomLoss* loss)
        : db(db),
          writer(writer),
          loss(loss),
          forward(db.getReferenceTable()),
          reverse(db.getReverseReferenceTable()) {}

    void run();

private:
    // A reference from a person to a person whose relation makes the target
    // a child of the source, as the child's side looks for it. The pedigree
    // follows from the relation, so any one of the same (parent, relation)
    // answers for all.
    struct Candidate {
        std::uint32_t parent;
        std::uint32_t relid;
        std::uint32_t next;  // the child's next candidate; kNoCandidate ends
    };
    static constexpr std::uint32_t kNoCandidate = 0xFFFFFFFFu;

    void index();
    template <class Events>
    void collectFamilies(QyLargeVector<Person*>& children, Events& events);
    void parentsOf(const Person* child);
    bool isCouple(const Person* a, const Person* b) const {
        return std::binary_search(couples.begin(), couples.end(), pairKey(a->id, b->id));
    }
    void addFamilies(const Person* child);
    // Hands the families of the child to the writer.
    void writeFamilies(const Person* child);
    void writeIndividuals();
    // Equal names have the same number: the name is compared once per number.
    bool isLocal(const KelReference& ref) {
        const std::uint32_t number = ref.getDbNumber();
        if (number != lastDbNumber) {
            lastDbNumber = number;
            lastLocal = ref.getDbName() == dbName;
        }
        return lastLocal;
    }
    // The lines of the event's place; empty when it has none.
    const std::string& placeOf(const KelObject* event);

    KelDatabaseInstance& db;
    KelGedcomWriter& writer;
    KelGedcomLoss* loss;  // may be null
    const KelReferenceTable& forward;
    const KelReferenceTable& reverse;
    std::string dbName;
    std::uint32_t lastDbNumber = 0xFFFFFFFFu;  // none yet
    bool lastLocal = false;
    ClassCache classes;
    PersonTable persons;
    RelationTable relations;
    // The candidates of the child at position k from firstCandidate[k] on.
    QyLargeVector<Candidate> candidates;
    QyLargeVector<std::uint32_t> firstCandidate;
    // The objects of the persons' own events, met on the one walk through
    // their lists: those of the person at position k from eventsFrom[k] on.
    QyLargeVector<KelObject*> ownEvents;
    QyLargeVector<std::uint32_t> eventsFrom;
    // The couples as (first id, second id), both ways, sorted once all are known.
    QyLargeVector<std::uint64_t> couples;
    // Many events share a place: its lines once per location id.
    std::unordered_map<std::uint32_t, std::string> places;
    // Scratch of addFamilies, kept from one child to the next.
    std::vector<ParentTie> ties;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> seen;
    std::unordered_set<std::uint64_t> seenMany;
    // (parent, relation) of the child's candidates, with the candidate's number.
    std::vector<std::pair<std::uint64_t, std::uint32_t>> forwardTies;
    std::vector<bool> paired;
    std::vector<std::pair<std::uint64_t, std::uint32_t>> byParent;
    struct Family {
        Person* first;
        Person* second;
        int pedigree;
        int adopter;
        KelObject* relation;
        std::uint32_t order;  // of the child in the family
    };
    std::vector<Family> families;
};

void Exporter::index() {
    dbName = db.getName();
    const auto& personStore = db.getObjectClass(KelClassId::PERSON).getObjectMap();
    persons.fill(personStore);
    const QyLargeVector<Person>& all = persons.persons();
    writer.expectIndividuals(all.size(), all.empty() ? 0 : all.back().id);
    const KelObjectClass* relationClass = nullptr;
    try {
        relationClass =
            &static_cast<const KelDatabaseInstance&>(db).getObjectClass(KelClassId::RELATION);
    } catch (...) {
        qyRethrowThreadExit();
    }
    if (relationClass) relations.fill(relationClass->getObjectMap(), classes);
}

template <class Events>
void Exporter::collectFamilies(QyLargeVector<Person*>& children, Events& events) {
    QyLargeVector<Person>& all = persons.persons();
    std::string date, time, note;
    firstCandidate.assign(all.size(), kNoCandidate);
    candidates.reserve(relations.childTies());
    children.reserve(all.size());
    eventsFrom.resize(all.size() + 1);
    ownEvents.reserve(2 * all.size());
    for (std::size_t i = 0; i < all.size(); ++i) {
        prefetchLists(forward, i, all.size(), [&](std::size_t k) { return all[k].lid(); });
        // Then, once a list is at hand, what its links to persons name:
        // the relation's code and the other person's slot, then the person.
        if (i + kTargetsFar < all.size())
            for (const KelReference& ref : listOf(forward, all[i + kTargetsFar].lid()))
                if (ref.getKind() == KelReference::PERSON) {
                    relations.prefetch(ref.getRelId());
                    persons.prefetchSlot(ref.getId());
                }
        if (i + kTargetsNear < all.size())
            for (const KelReference& ref : listOf(forward, all[i + kTargetsNear].lid()))
                if (ref.getKind() == KelReference::PERSON) persons.prefetchPerson(ref.getId());
        Person& person = all[i];
        eventsFrom[i] = static_cast<std::uint32_t>(ownEvents.size());
        for (const KelReference& ref : listOf(forward, person.lid())) {
            if (ref.getCKind() == KelReference::AGG) {
                KelObject* event = nullptr;
                if (ref.getKind() == KelReference::EVENT)
                    event = isLocal(ref) ? events.find(ref.getId()) : nullptr;
                else
                    event = resolveLocal(&db, ref);
                if (event) ownEvents.push_back(event);
            }
            if (ref.getKind() != KelReference::PERSON) continue;
            const bool local = isLocal(ref);
            static const Classes none;
            const Classes* related =
                ref.hasNoRelation() ? nullptr : relations.classesOf(ref.getRelId());
            const Classes& kind = related ? *related : none;
            Person* other = local ? persons.find(ref.getId()) : nullptr;
            // Only persons are asked for their parents.
            if (other && kind.child) {
                std::uint32_t& first = firstCandidate[static_cast<std::size_t>(other - all.data())];
                candidates.push_back({person.id, ref.getRelId(), first});
                first = static_cast<std::uint32_t>(candidates.size() - 1);
            }
            if (ref.getCKind() != KelReference::LINK || !other || !related) continue;
            if (kind.civil) {
                // A link of a person to himself makes no family.
                if (other == &person) continue;
                const char* tag = kind.couple;
                if (!tag && !kind.together) continue;
                if (tag) {
                    objectDateChars(relations.datedObject(ref.getRelId()), date, time);
                } else {
                    date.clear();
                    time.clear();
                    tag = "";
                }
                const Person* husband = firstIsFather(&person, other) ? &person : other;
                const Person* wife = husband == &person ? other : &person;
                note.clear();
                if (const KelObject* relation = relations.notedObject(ref.getRelId()))
                    note = QyXml::wideToUtf8(relation->getComments().getText(language()));
                writer.addCouple(husband->id, wife->id, tag, date, time, note);
                if (loss) loss->wroteRelation(ref.getRelId());
                couples.push_back(pairKey(husband->id, wife->id));
                couples.push_back(pairKey(wife->id, husband->id));
            } else if (kind.child) {
                if (!other->listed) {
                    other->listed = true;
                    children.push_back(other);
                }
            }
        }
    }
    eventsFrom[all.size()] = static_cast<std::uint32_t>(ownEvents.size());
    std::sort(couples.begin(), couples.end());
}

void Exporter::parentsOf(const Person* child) {
    ties.clear();
    const std::size_t k = static_cast<std::size_t>(child - persons.persons().data());
    const KelReferenceList& backs = listOf(reverse, child->lid());
    // A child has a few parents: short lists beat a search structure, which
    // only a child of very many links gets.
    constexpr std::size_t kShort = 16;
    const bool many = backs.size() > kShort;
    seen.clear();
    forwardTies.clear();
    if (many)
        for (std::uint32_t c = firstCandidate[k]; c != kNoCandidate; c = candidates[c].next)
            forwardTies.emplace_back(pairKey(candidates[c].parent, candidates[c].relid), c);
    std::sort(forwardTies.begin(), forwardTies.end());
    for (const KelReference& back : backs) {
        if (back.getKind() != KelReference::PERSON) continue;
        if (back.hasNoRelation() || back.getCKind() != KelReference::LINK) continue;
        const std::pair<std::uint32_t, std::uint32_t> key{back.getId(), back.getRelId()};
        if (many) {
            if (!seenMany.insert(pairKey(key.first, key.second)).second) continue;
        } else {
            if (std::find(seen.begin(), seen.end(), key) != seen.end()) continue;
            seen.push_back(key);
        }
        Person* parent = persons.find(back.getId());
        if (!parent) continue;
        // Candidates are numbered in the order the walk met them.
        std::uint32_t c = kNoCandidate;
        if (many) {
            const std::uint64_t tie = pairKey(key.first, key.second);
            auto it = std::lower_bound(forwardTies.begin(), forwardTies.end(),
                                       std::pair<std::uint64_t, std::uint32_t>(tie, 0));
            if (it == forwardTies.end() || it->first != tie) continue;
            c = it->second;
        } else {
            c = firstCandidate[k];
            while (c != kNoCandidate &&
                   (candidates[c].parent != back.getId() || candidates[c].relid != back.getRelId()))
                c = candidates[c].next;
            if (c == kNoCandidate) continue;
        }
        const int pedigree = relations.classesOf(back.getRelId())->pedigree;
        if (loss) loss->wroteRelation(back.getRelId());
        ties.push_back({parent, pedigree,
                        pedigree != 0 ? relations.datedObject(back.getRelId()) : nullptr, c});
    }
    // Clearing walks every bucket: only after a child that filled them.
    if (many) seenMany.clear();
}

void Exporter::addFamilies(const Person* child) {
    parentsOf(child);
    families.clear();
    const std::size_t count = ties.size();
    auto add = [&](Person* a, Person* b, int pedigree, int adopter, KelObject* relation,
                   std::uint32_t order) {
        if (!firstIsFather(a, b)) std::swap(a, b);
        families.push_back({a, b, pedigree, adopter, relation, order});
    };
    // Most children: one parent, or two of the same kind of tie, which make
    // one family whether they are a couple or not.
    if (count == 1 ||
        (count == 2 && ties[0].pedigree == ties[1].pedigree && ties[0].parent != ties[1].parent)) {
        add(ties[0].parent, count == 2 ? ties[1].parent : nullptr, ties[0].pedigree, 3,
            ties[0].relation, count == 2 ? std::min(ties[0].order, ties[1].order) : ties[0].order);
        writeFamilies(child);
        return;
    }
    // The parents of one kind of tie, in the order of the child's ties.
    std::stable_sort(ties.begin(), ties.end(), [](const ParentTie& a, const ParentTie& b) {
        return a.pedigree < b.pedigree;
    });
    paired.assign(count, false);
    // The unpaired ties of a parent and kind, for a child of many ties: by
    // (kind, parent id), each group in the order of the ties.
    const bool many = count > 16;
    byParent.clear();
    if (many) {
        for (std::size_t i = 0; i < count; ++i)
            byParent.push_back(
                {static_cast<std::uint64_t>(ties[i].pedigree) << 32 | ties[i].parent->id,
                 static_cast<std::uint32_t>(i)});
        std::sort(byParent.begin(), byParent.end());
    }
    // An unpaired tie of parent and kind other than tie self; count when none.
    auto unpaired = [&](const Person* parent, int pedigree, std::size_t self) {
        if (!many) {
            for (std::size_t j = 0; j < count; ++j)
                if (j != self && !paired[j] && ties[j].parent == parent &&
                    ties[j].pedigree == pedigree)
                    return j;
            return count;
        }
        const std::uint64_t key = static_cast<std::uint64_t>(pedigree) << 32 | parent->id;
        auto it = std::lower_bound(byParent.begin(), byParent.end(),
                                   std::pair<std::uint64_t, std::uint32_t>(key, 0));
        // Ties taken stay in front of their group: passed over once each
        // time the group is asked, a few at most.
        for (; it != byParent.end() && it->first == key; ++it)
            if (it->second != self && !paired[it->second]) return std::size_t(it->second);
        return count;
    };
    // The partners of a parent, in id order.
    auto partners = [&](const Person* parent) {
        const std::uint64_t low = pairKey(parent->id, 0);
        auto from = std::lower_bound(couples.begin(), couples.end(), low);
        auto to = from;
        while (to != couples.end() && (*to >> 32) == parent->id)
            ++to;
        return std::pair(from, to);
    };
    // First the two parents of one kind of tie who are a couple.
    for (std::size_t i = 0; i < count; ++i) {
        if (paired[i]) continue;
        const ParentTie& x = ties[i];
        auto [from, to] = partners(x.parent);
        for (auto p = from; p != to; ++p) {
            Person* other = persons.find(static_cast<std::uint32_t>(*p & 0xFFFFFFFFu));
            if (!other || other == x.parent) continue;
            const std::size_t j = unpaired(other, x.pedigree, i);
            if (j == count) continue;
            paired[i] = paired[j] = true;
            add(x.parent, other, x.pedigree, 3, x.relation, std::min(x.order, ties[j].order));
            break;
        }
    }
    // The others two by two in their order, never a parent with himself:
    // ties of a family without a couple of its own.
    std::size_t familiesByBirth = 0;
    for (int pedigree = 0; pedigree <= 3; ++pedigree) {
        const ParentTie* waiting = nullptr;
        for (std::size_t i = 0; i < count; ++i) {
            const ParentTie& x = ties[i];
            if (paired[i] || x.pedigree != pedigree) continue;
            if (pedigree != 0) {
                // Adopted by the partner of a parent by birth alone: one
                // family, with the adopting side named.
                auto single = std::find_if(families.begin(), families.begin() + familiesByBirth,
                                           [&](const Family& f) {
                                               Person* only = f.first ? f.first : f.second;
                                               return f.pedigree == 0 && (!f.first || !f.second) &&
                                                      only != x.parent && isCouple(only, x.parent);
                                           });
                if (single != families.begin() + familiesByBirth) {
                    Person* only = single->first ? single->first : single->second;
                    Person* a = x.parent;
                    Person* b = only;
                    if (!firstIsFather(a, b)) std::swap(a, b);
                    *single = {a,          b,
                               x.pedigree, a == x.parent ? 1 : 2,
                               x.relation, std::min(single->order, x.order)};
                    continue;
                }
            }
            if (!waiting) {
                waiting = &x;
            } else if (waiting->parent == x.parent) {
                add(waiting->parent, nullptr, pedigree, 3, waiting->relation, waiting->order);
                waiting = &x;
            } else {
                add(waiting->parent, x.parent, pedigree, 3, waiting->relation,
                    std::min(waiting->order, x.order));
                waiting = nullptr;
            }
        }
        if (waiting) add(waiting->parent, nullptr, pedigree, 3, waiting->relation, waiting->order);
        if (pedigree == 0) familiesByBirth = families.size();
    }
    writeFamilies(child);
}

void Exporter::writeFamilies(const Person* child) {
    std::string date, time;
    for (const Family& f : families) {
        date.clear();
        time.clear();
        // The writer writes the date of an adoption only.
        if (f.pedigree != 0) objectDateChars(f.relation, date, time);
        writer.addChild(f.first ? f.first->number : 0, f.second ? f.second->number : 0,
                        child->number, date, time, f.pedigree, f.adopter, f.order);
    }
}

const std::string& Exporter::placeOf(const KelObject* event) {
    static const std::string none;
    for (const KelReference& ref : listOf(forward, event->getLid()))
        if (ref.getKind() == KelReference::LOC) {
            // Only the first location counts; one of another database has
            // no text here.
            if (!isLocal(ref)) return none;
            auto [it, added] = places.try_emplace(ref.getId());
            if (added) {
                KelObject* location = resolveLocal(&db, ref);
                std::wstring text;
                if (location) placeText(&db, location, text, loss);
                if (!text.empty()) it->second = writer.lineBytes(2, "PLAC", text);
            }
            return it->second;
        }
    return none;
}

void Exporter::writeIndividuals() {
    const int lg = language();
    std::string date, time;
    std::wstring copy;
    static const std::wstring male = L"M", female = L"F", undetermined = L"U";
    const QyLargeVector<Person>& all = persons.persons();
    for (std::size_t i = 0; i < all.size(); ++i) {
        if (i + kListNear < all.size()) {
            __builtin_prefetch(all[i + kListNear].object);
            for (std::uint32_t e = eventsFrom[i + kListNear]; e < eventsFrom[i + kListNear + 1];
                 ++e)
                __builtin_prefetch(ownEvents[e]);
        }
        const Person& person = all[i];
        const std::uint32_t id = person.id;
        const std::wstring& sex = person.sex == 'F'   ? female
                                  : person.sex == 'U' ? undetermined
                                                      : male;
        writer.writeIndividual(id, nameOf(person.object, lg, copy), sex);
        for (std::uint32_t e = eventsFrom[i]; e < eventsFrom[i + 1]; ++e) {
            KelObject* event = ownEvents[e];
            const Classes& kind = classes.of(event);
            const bool birth = kind.birth, death = kind.death, title = kind.title;
            if (!birth && !death && !title) continue;
            if (loss) loss->wroteEvent(person.object, event, birth || death);
            objectDateChars(event, date, time);
            if (title)
                writer.writeTitle(id, nameOf(event, lg, copy), date, time, placeOf(event));
            else
                writer.writeEventLines(birth ? "BIRT" : "DEAT", date, time, placeOf(event));
            writer.writeNote(2, event->getComments().getText(lg));
        }
        if (person.occupation) writer.writeOccupation(id, std::string_view(*person.occupation));
        writer.writeNote(1, person.object->getComments().getText(lg));
        writer.writeAdoptions(id);
        writer.writeFamilyLinks(id);
    }
}

void Exporter::run() {
    index();
    // Families: the couples first, then the children with their parents.
    QyLargeVector<Person*> children;
    EventCursor<std::remove_cvref_t<decltype(db.getEvents())>> events(db.getEvents());
    collectFamilies(children, events);
    // The reverse lists lie all over memory: asked for ahead.
    for (std::size_t i = 0; i < children.size(); ++i) {
        prefetchLists(reverse, i, children.size(),
                      [&](std::size_t k) { return children[k]->lid(); });
        addFamilies(children[i]);
    }
    writeIndividuals();
    writer.writeFamilies();
}

}  // namespace

bool exportGedcom(KelDatabaseInstance& database, const std::string& path, KelGedcomLoss* loss) {
    QyTraceScope trace("exportGedcom", __FILE__, __LINE__, QyLevel::INTERNAL0);
    const std::wstring author = QyXml::utf8ToWide(propertyText(&database, "author"));
    std::wstring date, time;
    const std::string stamp = propertyText(&database, "last modification date");
    if (!stamp.empty()) {
        KelTime modified(stamp, "YYYY/MM/DD HH24:MI:SS", KelTimeModifier::NONE, nullptr);
        if (modified.isDefined()) {
            KelTime day = modified;
            day.setDateType(KelDateType::DATE);
            std::wstring unused;
            gedcomDateText(day, date, unused);
            time = modified.format("HH24:MI");
        }
    }
    KelGedcomWriter writer(path);
    if (writer.good()) {
        writer.writeHeader(date, time, L"ZORAK", author);
        Exporter(database, writer, loss).run();
    }
    // Declined, the file is not put in place.
    if (loss && writer.good() && !loss->accept(database, path)) return false;
    if (!writer.close()) {
        KelMessenger::instance()->error("Cannot write the GEDCOM file " + path + " (" +
                                        writer.getError() + ").");
        return false;
    }
    // What the file held beyond the database is gone with it.
    KelGedcomLoss::replaced(path);
    return true;
}
