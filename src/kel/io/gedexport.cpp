#include "kel/io/gedmap.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <deque>
#include <iterator>
#include <set>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "kel/io/geddate.h"
#include "kel/io/gedwrite.h"
#include "kel/model/dbinst.h"
#include "kel/model/kapp.h"
#include "kel/model/kperson.h"
#include "kel/model/propmgr.h"
#include "kel/time/eventtime.h"
#include "kel/time/kcal.h"
#include "kel/time/kgcal.h"
#include "qycore/messenger.h"
#include "qycore/qyio.h"
#include "qycore/qystring.h"
#include "qycore/qyxml.h"

namespace {

int language() {
    return KelApplication::instance()->getCurrentLanguage();
}

// Read in place: the export asks several properties of every object.
const std::string& propertyText(const KelObject* object, const std::string& name) {
    static const std::string none;
    const KelPropertyMap& map = object->getProperties().getMap();
    auto it = map.find(name);
    return it == map.end() ? none : it->second.getConstValue().getText();
}

void setProperty(KelObject* object, const std::string& name, const std::string& text,
                 bool readonly = false, bool persistent = true) {
    object->getProperties().set(name, KelPropertyValue(QyValue(text), readonly, persistent, false),
                                true);
}

// The shared set of one or two values. Imported objects carry a handful of
// such sets (the class and sub-class of every birth, of every parent link),
// so a database holds each of them once. unshared receives the set when a
// file has given too many.
const KelPropertySet& sharedSet(std::string_view name, std::string_view text,
                                std::string_view name2, std::string_view text2, bool fromFile,
                                KelPropertySet& unshared) {
    struct Entry {
        std::string name, text, name2, text2;
        KelPropertySet values;
        std::size_t hash;
    };
    // A few dozen entries at most (a file may hold any number of
    // occupations), found through a small open-addressing index. The sets of
    // fixed values always find room, whatever the files held before. Entries
    // never move, so that the fixed ones can be kept by address.
    constexpr std::size_t kMostSets = 64;
    thread_local std::deque<Entry> sets;
    thread_local std::vector<std::uint32_t> index;  // entry number + 1; 0 free
    thread_local std::size_t setsFromFiles = 0;
    // The values tell the sets apart; the names only by their lengths.
    std::size_t hash = name.size() * 31 + name2.size();
    for (std::string_view part : {text, text2}) {
        hash = (hash ^ part.size()) * 0x100000001B3u;
        for (char c : part)
            hash = (hash ^ static_cast<unsigned char>(c)) * 0x100000001B3u;
    }
    hash ^= hash >> 32;
    std::size_t free = 0;
    if (!index.empty()) {
        const std::size_t mask = index.size() - 1;
        for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
            if (index[i] == 0) {
                free = i;
                break;
            }
            const Entry& e = sets[index[i] - 1];
            if (e.hash == hash && e.text == text && e.text2 == text2 && e.name == name &&
                e.name2 == name2)
                return e.values;
        }
    }
    unshared.set(std::string(name),
                 KelPropertyValue(QyValue(std::string(text)), false, true, false), true);
    if (!name2.empty())
        unshared.set(std::string(name2),
                     KelPropertyValue(QyValue(std::string(text2)), false, true, false), true);
    if (fromFile && setsFromFiles >= kMostSets) return unshared;
    sets.push_back({std::string(name), std::string(text), std::string(name2), std::string(text2),
                    std::move(unshared), hash});
    if (fromFile) ++setsFromFiles;
    if (4 * sets.size() > index.size()) {
        // Made again at a quarter full at most.
        index.assign(std::bit_ceil(std::max<std::size_t>(256, 8 * sets.size())), 0);
        const std::size_t mask = index.size() - 1;
        for (std::size_t n = 0; n < sets.size(); ++n) {
            std::size_t i = sets[n].hash & mask;
            while (index[i] != 0)
                i = (i + 1) & mask;
            index[i] = static_cast<std::uint32_t>(n + 1);
        }
    } else {
        index[free] = static_cast<std::uint32_t>(sets.size());
    }
    return sets.back().values;
}

// Sets the values of a shared set, as a set() of each would: an object
// without properties shares the set.
void applySet(KelObject* object, const KelPropertySet& values) {
    KelPropertySet& properties = object->getProperties();
    if (properties.getMap().empty()) {
        properties = values;
        return;
    }
    for (const auto& [n, value] : values.getMap())
        properties.set(n, value, true);
}

void setSharedProperties(KelObject* object, std::string_view name, std::string_view text,
                         std::string_view name2 = {}, std::string_view text2 = {},
                         bool fromFile = false) {
    KelPropertySet unshared;
    applySet(object, sharedSet(name, text, name2, text2, fromFile, unshared));
}

// The sets of fixed values the import gives most objects, each looked up
// once per thread.
enum FixedSet : std::size_t {
    kBirth,
    kDeath,
    kTitle,
    kMarriage,
    kEngagement,
    kTogether,
    kChild,
    kAdopted,
    kFoster,
    kSealing,
    kMale,
    kFemale,
    kUndetermined,
    kFixedSets
};

void setFixedProperties(KelObject* object, FixedSet which) {
    struct Values {
        const char *name, *text, *name2, *text2;
    };
    static constexpr Values values[kFixedSets] = {
        {"class", "life", "sub-class", "birth"},
        {"class", "life", "sub-class", "death"},
        {"class", "monarchy", "sub-class", "other"},
        {"class", "civil", "sub-class", "mariage"},
        {"class", "civil", "sub-class", "engagement"},
        {"class", "civil", "sub-class", "concubinage"},
        {"class", "genealogy", "sub-class", "child"},
        {"class", "genealogy", "sub-class", "adopted"},
        {"class", "genealogy", "sub-class", "foster"},
        {"class", "genealogy", "sub-class", "sealing"},
        {"gender", "male", "", ""},
        {"gender", "female", "", ""},
        {"gender", "undetermined", "", ""},
    };
    thread_local const KelPropertySet* known[kFixedSets] = {};
    if (!known[which]) {
        const Values& v = values[which];
        KelPropertySet unused;  // a set of fixed values is always kept
        known[which] = &sharedSet(v.name, v.text, v.name2, v.text2, false, unused);
    }
    applySet(object, *known[which]);
}

// The labels of a "sub-class" value in every language, first letters upper-cased.
KelMLString subClassLabels(const char* value) {
    KelMLString labels;
    const KelPropertyDefinition* def =
        KelPropertyManager::instance()->getPropertyTable().find("sub-class");
    if (!def) return labels;
    const int id = def->findValueIdByName(value);
    if (id == 0) return labels;
    labels = def->getValueLabelsConst(id);
    labels.transformTexts([](const std::wstring& s) { return toUpperFirstW(s); });
    return labels;
}

// Adds a reference held by source to an object of the database and returns
// the stored reference (with its relation id for a link). A link's relation
// takes the target's time only when timed; relation, when not null, gets it.
const KelReference& addLocalReference(KelDatabaseInstance* db, KelObject* source, std::int32_t kind,
                                      KelObject* target, std::int32_t ckind, bool timed = true,
                                      KelObject** relation = nullptr) {
    const KelReference& stored = db->addReferenceTo(
        source->getLid(), KelReference(db->getName(), kind, target->getOid().getId(), ckind),
        target, timed, relation);
    // Also outside the group of open databases, where the reference cannot
    // resolve its target.
    if (ckind == KelReference::AGG) target->setPoid(source->getOid());
    return stored;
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
        return nullptr;
    }
}

}  // namespace

// ---- import ----

namespace {
// GEDCOM's M, F and U; some programs write them in lower case.
const char* genderOf(const std::wstring& sex) {
    std::wstring_view s = sex;
    while (!s.empty() && (s.front() == L' ' || s.front() == L'\t'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == L' ' || s.back() == L'\t'))
        s.remove_suffix(1);
    if (s == L"M" || s == L"m") return "male";
    if (s == L"F" || s == L"f") return "female";
    return "undetermined";
}
}  // namespace

bool KelGedcomXrefIndex::numberOf(std::string_view xref, std::size_t& number) {
    // Up to nine digits: no overflow, and "@I01@" stays another identifier.
    if (xref.size() < 4 || xref.size() > 12 || xref[0] != '@' || xref[1] != 'I' ||
        xref.back() != '@' || xref[2] == '0')
        return false;
    std::size_t n = 0;
    for (std::size_t i = 2; i + 1 < xref.size(); ++i) {
        const char c = xref[i];
        if (c < '0' || c > '9') return false;
        n = n * 10 + static_cast<std::size_t>(c - '0');
    }
    number = n;
    return true;
}

void KelGedcomXrefIndex::set(std::string_view xref, KelObject* object) {
    std::size_t n = 0;
    if (numberOf(xref, n)) {
        // The vector grows with the identifiers stored, never with a
        // number alone.
        if (n >= dense.size() && n < 2 * denseCount + 1024)
            dense.resize(std::max(n + 1, dense.size() + dense.size() / 2));
        if (n < dense.size()) {
            if (!dense[n]) ++denseCount;
            dense[n] = object;
            return;
        }
    }
    others[std::string(xref)] = object;
}

KelObject* KelGedcomXrefIndex::find(std::string_view xref) const {
    std::size_t n = 0;
    // A slot set after the number was hashed holds the later object.
    if (numberOf(xref, n) && n < dense.size() && dense[n]) return dense[n];
    if (others.empty()) return nullptr;
    auto it = others.find(std::string(xref));
    return it == others.end() ? nullptr : it->second;
}

void KelGedcomXrefIndex::prefetch(std::string_view xref) const {
    std::size_t n = 0;
    if (numberOf(xref, n) && n < dense.size()) __builtin_prefetch(&dense[n]);
}

KelGedcomIndividualMapper::KelGedcomIndividualMapper(KelDatabaseInstance* database,
                                                     bool keepSurnameSlashes)
    : database(database),
      birthLabel(subClassLabels("birth")),
      deathLabel(subClassLabels("death")),
      keepSurnameSlashes(keepSurnameSlashes) {}

const KelMLString& KelGedcomNameCache::get(int language, std::wstring_view text) {
    if (2 * (used + 1) > slots.size()) grow();
    std::size_t hash = static_cast<std::size_t>(language) * 0x9E3779B97F4A7C15u;
    for (wchar_t c : text)
        hash = (hash ^ static_cast<std::size_t>(c)) * 0x100000001B3u;
    hash ^= hash >> 32;
    const std::size_t mask = slots.size() - 1;
    for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
        Slot& slot = slots[i];
        if (slot.names.getTexts().empty()) {
            slot.hash = hash;
            slot.names.setText(text, language);
            ++used;
            return slot.names;
        }
        if (slot.hash == hash) {
            const auto& only = slot.names.getTexts().front();
            if (only.first == language && only.second == text) return slot.names;
        }
    }
}

void KelGedcomNameCache::grow() {
    std::vector<Slot> old(std::max<std::size_t>(64, 2 * slots.size()));
    old.swap(slots);
    const std::size_t mask = slots.size() - 1;
    for (Slot& slot : old) {
        if (slot.names.getTexts().empty()) continue;
        std::size_t i = slot.hash & mask;
        while (!slots[i].names.getTexts().empty())
            i = (i + 1) & mask;
        slots[i] = std::move(slot);
    }
}

void KelGedcomIndividualMapper::fields(const KelGedcomFields& record) {
    if (!person) return;
    std::wstring_view name = record.get(KelGedcomFields::NAME);
    while (!name.empty() && (name.front() == L' ' || name.front() == L'\t'))
        name.remove_prefix(1);
    while (!name.empty() && (name.back() == L' ' || name.back() == L'\t'))
        name.remove_suffix(1);
    if (!keepSurnameSlashes && name.find(L'/') != std::wstring_view::npos) {
        scratch.assign(name);
        scratch.erase(std::remove(scratch.begin(), scratch.end(), L'/'), scratch.end());
        name = scratch;
    }
    const int lang = language();
    // A person made by the import has no names yet; an empty name shares the
    // empty texts as before.
    if (!name.empty() && person->getNames().getTexts().empty())
        person->setNames(names.get(lang, name));
    else
        person->setName(lang, name);
    person->setComment(lang, record.get(KelGedcomFields::NOTE));
    const char* gender = genderOf(record.get(KelGedcomFields::SEX));
    // Persons of one gender and occupation share their values.
    if (held.size() == 1 && !held.front().first.empty() && held.front().first != "gender") {
        setSharedProperties(person, "gender", gender, held.front().first, held.front().second,
                            true);
    } else {
        for (const auto& [key, text] : held)
            setProperty(person, key, text);
        setFixedProperties(person, gender[0] == 'm'   ? kMale
                                   : gender[0] == 'f' ? kFemale
                                                      : kUndetermined);
    }
    held.clear();
}

void KelGedcomIndividualMapper::setPerson(KelObject* value) {
    person = value;
    held.clear();
}

void KelGedcomIndividualMapper::property(const std::string& name, const std::wstring& value) {
    if (!person) return;
    // Set with the gender at the end of the record; a later value replaces
    // an earlier one, as a set would.
    std::string text = QyXml::wideToUtf8(value);
    for (auto& [key, old] : held)
        if (key == name) {
            old = std::move(text);
            return;
        }
    held.emplace_back(name, std::move(text));
}

KelObject* KelGedcomIndividualMapper::placeLocation(const std::wstring& place) {
    // A place seen before: its nearest part, whose containers were made with it.
    if (auto known = wholePlaces.find(place); known != wholePlaces.end()) {
        KelObject* location = database->getLocations().find(known->second);
        if (location && location->getOid().isSet()) return location;
    }
    // The parts, from the widest (the last) to the nearest, without the
    // blanks around them.
    const auto blank = [](wchar_t c) { return c == L' ' || c == L'\t'; };
    KelObject* container = nullptr;
    const std::uint32_t dbid = database->getDbid();
    std::pair<std::uint32_t, std::wstring> key;
    std::size_t end = place.size();
    for (;;) {
        const std::size_t comma = end == 0 ? std::wstring::npos : place.rfind(L',', end - 1);
        std::size_t from = comma == std::wstring::npos ? 0 : comma + 1;
        std::size_t to = end;
        while (from < to && blank(place[from]))
            ++from;
        while (to > from && blank(place[to - 1]))
            --to;
        if (from < to) {
            key.first = container ? container->getOid().getId() : 0;
            key.second.assign(place, from, to - from);
            auto it = places.find(key);
            KelObject* location = nullptr;
            if (it != places.end()) location = database->getLocations().find(it->second);
            if (!location || !location->getOid().isSet()) {
                location =
                    database->createObject(KelUIdent(dbid, KelLIdent(0, KelObjectKind::LOCATION)));
                location->setName(getLanguageId("en"), key.second);
                places[key] = location->getOid().getId();
                if (container)
                    addLocalReference(database, container, KelReference::LOC, location,
                                      KelReference::AGG);
            }
            container = location;
        }
        if (comma == std::wstring::npos) break;
        end = comma;
    }
    if (container) wholePlaces[place] = container->getOid().getId();
    return container;
}

void KelGedcomIndividualMapper::event(const std::string& tag, const KelGedcomFields& record) {
    if (!person) return;
    const std::uint32_t dbid = database->getDbid();
    KelObject* event = database->createObject(KelUIdent(dbid, KelLIdent(0, KelObjectKind::EVENT)));
    const char* subClass = tag == "BIRT" ? "birth" : tag == "DEAT" ? "death" : nullptr;
    if (tag == "TITL") {
        event->setName(language(), toUpperFirstW(record.get(KelGedcomFields::NAME)));
        setFixedProperties(event, kTitle);
    } else if (!subClass) {
        event->setName(language(), toUpperFirstW(record.get(KelGedcomFields::NAME)));
    }
    if (subClass) {
        event->setNames(tag == "BIRT" ? birthLabel : deathLabel);
        setFixedProperties(event, tag == "BIRT" ? kBirth : kDeath);
    }
    if (!record.get(KelGedcomFields::NOTE).empty())
        event->setComment(language(), record.get(KelGedcomFields::NOTE));
    if (!record.get(KelGedcomFields::PLACE).empty())
        if (KelObject* location = placeLocation(record.get(KelGedcomFields::PLACE)))
            addLocalReference(database, event, KelReference::LOC, location, KelReference::LINK);
    setTimeFromGedcom(event, record);
    addLocalReference(database, person, KelReference::EVENT, event, KelReference::AGG);
}

KelGedcomMapper::KelGedcomMapper(KelDatabaseInstance* database, bool keepSurnameSlashes)
    : database(database), individualMapper(database, keepSurnameSlashes) {}

void KelGedcomMapper::begin() {
    setProperty(database, "format", "GEDCOM (5.5)", true, false);
}

void KelGedcomMapper::end() {
    // The family lines that waited for their persons.
    std::vector<Pending> waiting;
    waiting.swap(pending);
    for (const Pending& p : waiting) {
        if (p.isChild)
            applyChild(p.family, p.husband, p.wife, p.child);
        else
            applyFamilyEvent(p.husband, p.wife, p.child, p.fields);
    }
    // A husband or wife that no record of the file is.
    for (const auto& [family, husband, wife] : unresolved)
        if (!findPerson(husband) || !findPerson(wife)) uncoupled.push_back(family);
    unresolved.clear();
    if (!uncoupled.empty()) {
        // One report for the file, naming the first few.
        std::string text = std::to_string(uncoupled.size()) +
                           (uncoupled.size() == 1 ? " family" : " families") +
                           " of the GEDCOM file name a marriage or an engagement without both "
                           "husband and wife; those events were not read:";
        constexpr std::size_t kNamed = 10;
        for (std::size_t i = 0; i < uncoupled.size() && i < kNamed; ++i)
            text += " " + uncoupled[i];
        if (uncoupled.size() > kNamed)
            text += " and " + std::to_string(uncoupled.size() - kNamed) + " more";
        text += ".";
        uncoupled.clear();
        KelMessenger::instance()->warning(text);
    }
}

void KelGedcomMapper::header(const KelGedcomFields& record) {
    const std::string old = database->getName();
    const std::string name = QyXml::wideToUtf8(record.get(KelGedcomFields::NAME));
    database->setName(name);
    // References made before a late header carry the old name.
    if (old != name && !database->getReferenceTable().empty())
        database->renameDatabaseInReferences(old, name);
    database->KelObject::setName(language(), record.get(KelGedcomFields::NAME));
    std::wstring created = record.get(KelGedcomFields::DATE);
    if (!record.get(KelGedcomFields::TIME).empty())
        created += L" " + record.get(KelGedcomFields::TIME);
    setProperty(database, "creation date", QyXml::wideToUtf8(created));
    setProperty(database, "source", QyXml::wideToUtf8(record.get(KelGedcomFields::SOURCE)), true,
                false);
    setProperty(database, "charset", QyXml::wideToUtf8(record.get(KelGedcomFields::CHARSET)), true,
                false);
    setProperty(database, "dest", QyXml::wideToUtf8(record.get(KelGedcomFields::DEST)));
}

void KelGedcomMapper::submitter(const std::string&, const KelGedcomFields& record) {
    setProperty(database, "author", QyXml::wideToUtf8(record.get(KelGedcomFields::NAME)));
}

KelGedcomIndividualHandler* KelGedcomMapper::newIndividual(const std::string& identifier) {
    KelObject* person =
        database->createObject(KelUIdent(database->getDbid(), KelLIdent(0, KelObjectKind::PERSON)));
    individuals.set(identifier, person);
    person->setAutoSize(true, false);
    individualMapper.setPerson(person);
    return &individualMapper;
}

void KelGedcomMapper::familyPersons(const std::vector<std::string_view>& xrefs) {
    // A family's persons lie anywhere in a large database: the loads of
    // each step go out together instead of one after the other.
    for (std::string_view xref : xrefs)
        individuals.prefetch(xref);
    prepared.clear();
    for (std::string_view xref : xrefs)
        if (KelObject* person = individuals.find(xref)) {
            __builtin_prefetch(person);
            prepared.push_back(person);
        }
    const KelReferenceTable& refs = database->getReferenceTable();
    const KelReferenceTable& back = database->getReverseReferenceTable();
    for (KelObject* person : prepared) {
        refs.prefetchSlot(person->getLid());
        back.prefetchSlot(person->getLid());
    }
    for (KelObject* person : prepared) {
        refs.prefetchEntry(person->getLid());
        back.prefetchEntry(person->getLid());
    }
}

void KelGedcomMapper::familyEnd(const std::string& family, const std::string& husband,
                                const std::string& wife, std::size_t, std::size_t events) {
    // A person is never his own spouse: such a couple is no couple.
    if (events == 0) {
        if (!husband.empty() && !wife.empty() && husband != wife)
            familyEvent(husband, wife, std::string(), {});
    } else if (husband.empty() || wife.empty() || husband == wife) {
        uncoupled.push_back(family);
    } else if (!findPerson(husband) || !findPerson(wife)) {
        unresolved.push_back({family, husband, wife});
    }
}

KelObject* KelGedcomMapper::findPerson(const std::string& xref) const {
    if (xref.empty()) return nullptr;
    return individuals.find(xref);
}

void KelGedcomMapper::familyEvent(const std::string& husband, const std::string& wife,
                                  const std::string& tag, const KelGedcomFields& fields) {
    KelObject* h = findPerson(husband);
    KelObject* w = findPerson(wife);
    if ((husband.empty() || h) && (wife.empty() || w))
        applyFamilyEvent(h, w, tag, fields);
    else
        pending.push_back({false, std::string(), husband, wife, tag, fields});
}

void KelGedcomMapper::applyFamilyEvent(const std::string& husband, const std::string& wife,
                                       const std::string& tag, const KelGedcomFields& fields) {
    applyFamilyEvent(findPerson(husband), findPerson(wife), tag, fields);
}

void KelGedcomMapper::applyFamilyEvent(KelObject* h, KelObject* w, const std::string& tag,
                                       const KelGedcomFields& fields) {
    if (!h || !w || h == w) return;
    // The relation of a couple has the time of its record only.
    const bool couple = tag == "MARR" || tag == "ENGA";
    // A family of two without either event: they stay a couple.
    const bool together = tag.empty();
    KelObject* relation = nullptr;
    addLocalReference(database, h, KelReference::PERSON, w, KelReference::LINK,
                      !couple && !together, &relation);
    if (together && relation) setFixedProperties(relation, kTogether);
    if (!couple || !relation) return;
    setFixedProperties(relation, tag == "MARR" ? kMarriage : kEngagement);
    setTimeFromGedcom(relation, fields);
}

void KelGedcomMapper::adoption(const std::string& individual, const std::string& family,
                               const std::string& adopter, const KelGedcomFields& fields) {
    KelGedcomAdoption& entry = adoptions[individual][family];
    entry.side = adopter == "HUSB" ? 1 : adopter == "WIFE" ? 2 : 3;
    entry.record = fields;
}

void KelGedcomMapper::pedigree(const std::string& individual, const std::string& family,
                               const std::string& word) {
    std::string lower;
    for (char c : word)
        lower += static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
    pedigrees[individual][family] = lower;
}

void KelGedcomMapper::child(const std::string& family, const std::string& husband,
                            const std::string& wife, const std::string& child,
                            const KelGedcomFields&) {
    if (child.empty()) return;
    KelObject* c = findPerson(child);
    KelObject* h = findPerson(husband);
    KelObject* w = findPerson(wife);
    if (c && (husband.empty() || h) && (wife.empty() || w))
        applyChild(family, h, w, child, c);
    else
        pending.push_back({true, family, husband, wife, child, KelGedcomFields()});
}

void KelGedcomMapper::applyChild(const std::string& family, const std::string& husband,
                                 const std::string& wife, const std::string& child) {
    applyChild(family, findPerson(husband), findPerson(wife), child, findPerson(child));
}

void KelGedcomMapper::applyChild(const std::string& family, KelObject* h, KelObject* w,
                                 const std::string& child, KelObject* c) {
    if (!c) return;
    static const KelGedcomAdoption none;
    const KelGedcomAdoption* entry = &none;
    auto a = adoptions.find(child);
    if (a != adoptions.end()) {
        auto f = a->second.find(family);
        if (f != a->second.end()) entry = &f->second;
    }
    std::string word;
    auto p = pedigrees.find(child);
    if (p != pedigrees.end()) {
        auto f = p->second.find(family);
        if (f != p->second.end()) word = f->second;
    }
    const bool otherTie = word == "adopted" || word == "foster" || word == "sealing";
    auto subClass = [&](int side) -> std::string {
        if (entry->side == side || entry->side == 3)
            return word == "foster" || word == "sealing" ? word : "adopted";
        // An adoption by the other parent alone: this one is the parent by birth.
        if (entry->side != 0) return "child";
        return otherTie ? word : "child";
    };
    if (h) linkParentChild(database, h, c, subClass(1), entry->record);
    // A husband named as the wife too is one parent.
    if (w && w != h) linkParentChild(database, w, c, subClass(2), entry->record);
}

void linkParentChild(KelDatabaseInstance* database, KelObject* parent, KelObject* child,
                     const std::string& subClass, const KelGedcomFields& record) {
    KelObject* relation = nullptr;
    addLocalReference(database, parent, KelReference::PERSON, child, KelReference::LINK, false,
                      &relation);
    if (!relation) return;
    if (subClass == "child")
        setFixedProperties(relation, kChild);
    else if (subClass == "adopted")
        setFixedProperties(relation, kAdopted);
    else if (subClass == "foster")
        setFixedProperties(relation, kFoster);
    else if (subClass == "sealing")
        setFixedProperties(relation, kSealing);
    else
        setSharedProperties(relation, "class", "genealogy", "sub-class", subClass);
    setTimeFromGedcom(relation, record);
}

bool setTimeFromGedcom(KelObject* object, const KelGedcomFields& record) {
    const std::wstring& name = record.get(KelGedcomFields::CALENDAR);
    AbstractKelCalendar* calendar = KelGregorianCalendar::getInstance();
    if (!name.empty()) {
        // A date in a calendar the system does not have would land on a
        // wrong day: such an object keeps no time.
        if (name != L"julian" && name != L"french") return false;
        calendar = KelCalendar::get(name == L"julian" ? "julian" : "french");
    }
    const std::wstring& first = record.get(KelGedcomFields::DATE);
    if (first.find_first_not_of(L" \t") == std::wstring::npos) return true;
    const std::wstring& q = record.get(KelGedcomFields::QUALIFIER);
    const KelTimeModifier modifier = q.empty()      ? KelTimeModifier::NONE
                                     : q == L"FROM" ? KelTimeModifier::FROM
                                     : q == L"TO"   ? KelTimeModifier::TO
                                     : q == L"AFT"  ? KelTimeModifier::AFTER
                                     : q == L"BEF"  ? KelTimeModifier::BEFORE
                                                    : KelTimeModifier::ABOUT;
    const KelTime start =
        parseGedcomDate(first, modifier, calendar, record.get(KelGedcomFields::TIME));
    // A date that does not read (a date phrase) gives no time.
    if (!start.isDefined()) return true;
    const std::wstring& second = record.get(KelGedcomFields::DATE2);
    if (second.empty()) {
        object->setWhen(EventTime(start));
        return true;
    }
    KelTime end;
    if (second == L"death") {
        end.setModifier(KelTimeModifier::DEATH);
    } else {
        end = parseGedcomDate(second, modifier, calendar);
        if (!end.isDefined()) {
            object->setWhen(EventTime(start));
            return true;
        }
    }
    object->setWhen(EventTime(KelTimeInterval(start, end)));
    return true;
}

bool importGedcom(KelDatabaseInstance& database, const std::string& path, bool keepSurnameSlashes) {
    QyTraceScope trace("importGedcom", __FILE__, __LINE__, QyLevel::INTERNAL0);
    // A file without a header names no database, and references into a
    // database without a name resolve to nothing: it is named as the header
    // would name it.
    if (database.getName().empty()) database.setName(path);
    KelGedcomMapper mapper(&database, keepSurnameSlashes);
    return readGedcom(path, &mapper);
}

// ---- export ----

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
    bool french = false;
    if (calendar != KelGregorianCalendar::getInstance()) {
        const std::string key = calendar->getKey();
        french = key == "french";
        if (key == "julian")
            put("@#DJULIAN@ ");
        else if (french)
            put("@#DFRENCH R@ ");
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
    if (type >= 21) timeText = QyXml::wideToUtf8(t.format("HH24:MI"));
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
            date = "BET ";
            date += da;
            date += " AND ";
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

// The names of location and of the locations that contain it.
void placeText(KelDatabaseInstance* db, KelObject* location, std::wstring& place) {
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

// The sex written for the person: an absent gender counts as a man's.
char sexOf(const KelObject* person) {
    const std::string& gender = propertyText(person, "gender");
    return gender == "female" ? 'F' : gender == "undetermined" ? 'U' : 'M';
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
            all.push_back(Person{id, oid.getId(), person, oid.getKind(), sexOf(person)});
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
    std::vector<Person>& persons() { return all; }

private:
    static constexpr std::uint32_t kNone = 0xFFFFFFFFu;
    std::vector<Person> all;
    std::vector<std::uint32_t> slots;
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
        for (const auto& [id, relation] : store) {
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
        }
    }
    // The relations that make a child of a person.
    std::size_t childTies() const { return children; }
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
    KelObject* datedObject(std::uint32_t id) const {
        auto it =
            std::lower_bound(dated.begin(), dated.end(), id,
                             [](const auto& entry, std::uint32_t n) { return entry.first < n; });
        return it != dated.end() && it->first == id ? it->second : nullptr;
    }

private:
    std::vector<Classes> answers;
    std::vector<std::uint16_t> codes;  // by id: 1 + index into answers; 0 none
    std::vector<std::pair<std::uint32_t, std::uint16_t>> far;  // ids past the array, ascending
    std::vector<std::pair<std::uint32_t, KelObject*>> dated;   // ascending
    std::size_t children = 0;
};

// Hints for a walk through the reference lists of many objects, in two
// steps ahead of use: the list itself far ahead, and its first entries,
// which the list names, once the list is likely in cache.
constexpr std::size_t kListFar = 16;
constexpr std::size_t kListNear = 8;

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
    Exporter(KelDatabaseInstance& db, KelGedcomWriter& writer)
        : db(db),
          writer(writer),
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
    void collectFamilies(std::vector<Person*>& children);
    void parentsOf(const Person* child);
    bool isCouple(const Person* a, const Person* b) const {
        return std::binary_search(couples.begin(), couples.end(), pairKey(a->id, b->id));
    }
    void addFamilies(const Person* child);
    // Hands the families of the child to the writer.
    void writeFamilies(const Person* child);
    template <class Events>
    void writeIndividuals(Events& events);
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
    const KelReferenceTable& forward;
    const KelReferenceTable& reverse;
    std::string dbName;
    std::uint32_t lastDbNumber = 0xFFFFFFFFu;  // none yet
    bool lastLocal = false;
    ClassCache classes;
    PersonTable persons;
    RelationTable relations;
    // The candidates of the child at position k from firstCandidate[k] on.
    std::vector<Candidate> candidates;
    std::vector<std::uint32_t> firstCandidate;
    // The couples as (first id, second id), both ways, sorted once all are known.
    std::vector<std::uint64_t> couples;
    // Many events share a place: its lines once per location id.
    std::unordered_map<std::uint32_t, std::string> places;
    // Scratch of addFamilies, kept from one child to the next.
    std::vector<ParentTie> ties;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> seen;
    std::unordered_set<std::uint64_t> seenMany;
    std::vector<std::uint64_t> forwardTies;  // (parent, relation) of the child's candidates
    std::vector<bool> paired;
    std::vector<std::pair<std::uint64_t, std::uint32_t>> byParent;
    struct Family {
        Person* first;
        Person* second;
        int pedigree;
        int adopter;
        KelObject* relation;
    };
    std::vector<Family> families;
};

void Exporter::index() {
    dbName = db.getName();
    const auto& personStore = db.getObjectClass(3).getObjectMap();
    persons.fill(personStore);
    const std::vector<Person>& all = persons.persons();
    writer.expectIndividuals(all.size(), all.empty() ? 0 : all.back().id);
    const KelObjectClass* relationClass = nullptr;
    try {
        relationClass = &static_cast<const KelDatabaseInstance&>(db).getObjectClass(7);
    } catch (...) {
    }
    if (relationClass) relations.fill(relationClass->getObjectMap(), classes);
}

void Exporter::collectFamilies(std::vector<Person*>& children) {
    std::vector<Person>& all = persons.persons();
    std::string date, time;
    firstCandidate.assign(all.size(), kNoCandidate);
    candidates.reserve(relations.childTies());
    children.reserve(all.size());
    for (std::size_t i = 0; i < all.size(); ++i) {
        prefetchLists(forward, i, all.size(), [&](std::size_t k) { return all[k].lid(); });
        Person& person = all[i];
        for (const KelReference& ref : listOf(forward, person.lid())) {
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
                writer.addCouple(husband->id, wife->id, tag, date, time);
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
            forwardTies.push_back(pairKey(candidates[c].parent, candidates[c].relid));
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
        if (many) {
            if (!std::binary_search(forwardTies.begin(), forwardTies.end(),
                                    pairKey(key.first, key.second)))
                continue;
        } else {
            std::uint32_t c = firstCandidate[k];
            while (c != kNoCandidate &&
                   (candidates[c].parent != back.getId() || candidates[c].relid != back.getRelId()))
                c = candidates[c].next;
            if (c == kNoCandidate) continue;
        }
        const int pedigree = relations.classesOf(back.getRelId())->pedigree;
        ties.push_back(
            {parent, pedigree, pedigree != 0 ? relations.datedObject(back.getRelId()) : nullptr});
    }
    // Clearing walks every bucket: only after a child that filled them.
    if (many) seenMany.clear();
}

void Exporter::addFamilies(const Person* child) {
    parentsOf(child);
    families.clear();
    const std::size_t count = ties.size();
    auto add = [&](Person* a, Person* b, int pedigree, int adopter, KelObject* relation) {
        if (!firstIsFather(a, b)) std::swap(a, b);
        families.push_back({a, b, pedigree, adopter, relation});
    };
    // Most children: one parent, or two of the same kind of tie, which make
    // one family whether they are a couple or not.
    if (count == 1 ||
        (count == 2 && ties[0].pedigree == ties[1].pedigree && ties[0].parent != ties[1].parent)) {
        add(ties[0].parent, count == 2 ? ties[1].parent : nullptr, ties[0].pedigree, 3,
            ties[0].relation);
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
            add(x.parent, other, x.pedigree, 3, x.relation);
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
                    *single = {a, b, x.pedigree, a == x.parent ? 1 : 2, x.relation};
                    continue;
                }
            }
            if (!waiting) {
                waiting = &x;
            } else if (waiting->parent == x.parent) {
                add(waiting->parent, nullptr, pedigree, 3, waiting->relation);
                waiting = &x;
            } else {
                add(waiting->parent, x.parent, pedigree, 3, waiting->relation);
                waiting = nullptr;
            }
        }
        if (waiting) add(waiting->parent, nullptr, pedigree, 3, waiting->relation);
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
                        child->number, date, time, f.pedigree, f.adopter);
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
                if (location) placeText(&db, location, text);
                if (!text.empty()) it->second = writer.lineBytes(2, "PLAC", text);
            }
            return it->second;
        }
    return none;
}

template <class Events>
void Exporter::writeIndividuals(Events& events) {
    const int lg = language();
    std::string date, time;
    std::wstring copy;
    static const std::wstring male = L"M", female = L"F", undetermined = L"U";
    const std::vector<Person>& all = persons.persons();
    for (std::size_t i = 0; i < all.size(); ++i) {
        prefetchLists(forward, i, all.size(), [&](std::size_t k) { return all[k].lid(); });
        if (i + kListNear < all.size()) __builtin_prefetch(all[i + kListNear].object);
        const Person& person = all[i];
        const std::uint32_t id = person.id;
        const std::wstring& sex = person.sex == 'F'   ? female
                                  : person.sex == 'U' ? undetermined
                                                      : male;
        writer.writeIndividual(id, nameOf(person.object, lg, copy), sex);
        for (const KelReference& ref : listOf(forward, person.lid())) {
            if (ref.getCKind() != KelReference::AGG) continue;
            KelObject* event = nullptr;
            if (ref.getKind() == KelReference::EVENT)
                event = isLocal(ref) ? events.find(ref.getId()) : nullptr;
            else
                event = resolveLocal(&db, ref);
            if (!event) continue;
            const Classes& kind = classes.of(event);
            const bool birth = kind.birth, death = kind.death, title = kind.title;
            if (!birth && !death && !title) continue;
            objectDateChars(event, date, time);
            if (title) {
                writer.writeTitle(id, nameOf(event, lg, copy), date, time);
                continue;
            }
            writer.writeEventLines(birth ? "BIRT" : "DEAT", date, time, placeOf(event));
        }
        const KelPropertyMap& properties = person.object->getProperties().getMap();
        static const std::string occupationKey = "occupation";
        auto occupation = properties.find(occupationKey);
        if (occupation != properties.end())
            writer.writeOccupation(id,
                                   std::string_view(occupation->second.getConstValue().getText()));
        writer.writeAdoptions(id);
        writer.writeFamilyLinks(id);
    }
}

void Exporter::run() {
    index();
    // Families: the couples first, then the children with their parents.
    std::vector<Person*> children;
    collectFamilies(children);
    // The reverse lists lie all over memory: asked for ahead.
    for (std::size_t i = 0; i < children.size(); ++i) {
        prefetchLists(reverse, i, children.size(),
                      [&](std::size_t k) { return children[k]->lid(); });
        addFamilies(children[i]);
    }
    EventCursor<std::remove_cvref_t<decltype(db.getEvents())>> events(db.getEvents());
    writeIndividuals(events);
    writer.writeFamilies();
}

}  // namespace

bool exportGedcom(KelDatabaseInstance& database, const std::string& path) {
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
        Exporter(database, writer).run();
    }
    if (!writer.close()) {
        KelMessenger::instance()->error("Cannot write the GEDCOM file " + path + " (" +
                                        writer.getError() + ").");
        return false;
    }
    return true;
}
