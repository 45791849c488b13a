// The GEDCOM import: the mapper that builds persons, families, events and
// locations of a database from the records the reader hands it.
#include "kel/io/gedmap.h"

#include <sys/mman.h>

#include <algorithm>
#include <bit>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <deque>
#include <iterator>
#include <new>
#include <stdexcept>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "kel/io/gedcommon.h"
#include "kel/io/geddate.h"
#include "kel/io/gedloss.h"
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

using kelgedcom::language;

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

}  // namespace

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
                                                     bool keepSurnameSlashes,
                                                     KelGedcomReport* report, KelGedcomNotes* notes)
    : database(database),
      report(report),
      notes(notes),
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
        if (!slot.chars) {
            slot.names.setText(text, language);
            // The names never change while the cache holds them: their
            // characters stay where they are.
            const KelText& kept = slot.names.getTexts().front().second;
            slot.hash = hash;
            slot.chars = kept.data();
            slot.length = static_cast<std::uint32_t>(kept.size());
            slot.language = language;
            ++used;
            return slot.names;
        }
        if (slot.hash == hash && slot.language == language && slot.length == text.size() &&
            std::wmemcmp(slot.chars, text.data(), text.size()) == 0)
            return slot.names;
    }
}

void KelGedcomNameCache::grow() {
    std::vector<Slot> old(std::max<std::size_t>(64, 2 * slots.size()));
    old.swap(slots);
    const std::size_t mask = slots.size() - 1;
    for (Slot& slot : old) {
        if (!slot.chars) continue;
        std::size_t i = slot.hash & mask;
        while (slots[i].chars)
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
    if (notes && record.has(KelGedcomFields::NOTEREF))
        notes->point(person, record.get(KelGedcomFields::NOTEREF));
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

void KelGedcomIndividualMapper::setPerson(KelObject* value, const std::string& identifier) {
    person = value;
    xref = identifier;
    held.clear();
}

void KelGedcomIndividualMapper::property(const std::string& name, const std::wstring& value) {
    if (!person) return;
    // Set with the gender at the end of the record; a later value replaces
    // an earlier one, as a set would.
    std::string text = QyXml::wideToUtf8(value);
    for (auto& [key, old] : held)
        if (key == name) {
            // The model holds one value of a property.
            if (report && old != text)
                report->changed(
                    KelGedcomReport::kReplacedOccupation, 0,
                    KelGedcomReport::quoted(old) + " (" + KelGedcomReport::xrefText(xref) + ")");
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
    bool emptyPart = false;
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
        } else {
            emptyPart = true;
        }
        if (comma == std::wstring::npos) break;
        end = comma;
    }
    if (container) {
        wholePlaces[place] = container->getOid().getId();
        // The parts of a place have their positions (city, county, country):
        // one inside the next, the others lose theirs.
        if (emptyPart && report)
            report->changed(KelGedcomReport::kPlaceParts, 0,
                            KelGedcomReport::quoted(QyXml::wideToUtf8(place)));
    }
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
    if (notes && record.has(KelGedcomFields::NOTEREF))
        notes->point(event, record.get(KelGedcomFields::NOTEREF));
    if (!record.get(KelGedcomFields::PLACE).empty())
        if (KelObject* location = placeLocation(record.get(KelGedcomFields::PLACE)))
            addLocalReference(database, event, KelReference::LOC, location, KelReference::LINK);
    if (report) {
        if (setTimeFromGedcom(event, record)) {
            report->dateKept(record);
            report->timeKept(record, event->getWhen());
        } else {
            report->dateNotRead(record);
        }
    } else {
        setTimeFromGedcom(event, record);
    }
    addLocalReference(database, person, KelReference::EVENT, event, KelReference::AGG);
}

namespace {
constexpr std::uint32_t kNumberBits = 27;
constexpr std::uint32_t kNumbers = std::uint32_t{1} << kNumberBits;
}  // namespace

void* kelGedcomMapBlock(std::size_t bytes) {
    void* block =
        ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (block == MAP_FAILED) throw std::bad_alloc();
    return block;
}

void kelGedcomUnmapBlock(void* block, std::size_t bytes) noexcept {
    ::munmap(block, bytes);
}

bool KelGedcomXrefCodes::usual(const std::string& xref, std::uint32_t& code) {
    // Up to nine digits: no overflow, and "@I01@" stays another identifier.
    if (xref.size() < 4 || xref.size() > 12 || xref[0] != '@' || xref.back() != '@' ||
        xref[1] < 'A' || xref[1] > 'Z' || xref[2] == '0')
        return false;
    std::uint64_t n = 0;
    for (std::size_t i = 2; i + 1 < xref.size(); ++i) {
        const char c = xref[i];
        if (c < '0' || c > '9') return false;
        n = n * 10 + static_cast<std::uint64_t>(c - '0');
    }
    if (n >= kNumbers) return false;
    code = static_cast<std::uint32_t>(xref[1] - 'A' + 1) << kNumberBits |
           static_cast<std::uint32_t>(n);
    return true;
}

std::uint32_t KelGedcomXrefCodes::code(const std::string& xref) {
    std::uint32_t code = 0;
    if (usual(xref, code)) return code;
    const auto [it, added] = others.try_emplace(xref, static_cast<std::uint32_t>(names.size()));
    if (added) {
        if (names.size() >= kNumbers) {
            others.erase(it);
            throw std::length_error("too many record identifiers");
        }
        names.push_back(&it->first);
    }
    return it->second;
}

bool KelGedcomXrefCodes::find(const std::string& xref, std::uint32_t& code) const {
    if (usual(xref, code)) return true;
    const auto it = others.find(xref);
    if (it == others.end()) return false;
    code = it->second;
    return true;
}

std::string KelGedcomXrefCodes::xref(std::uint32_t code) const {
    const std::uint32_t letter = code >> kNumberBits;
    if (letter == 0) return *names[code];
    return '@' + std::string(1, static_cast<char>('A' + letter - 1)) +
           std::to_string(code & (kNumbers - 1)) + '@';
}

KelGedcomMapper::KelGedcomMapper(KelDatabaseInstance* database, bool keepSurnameSlashes,
                                 const std::string& path)
    : database(database),
      path(path),
      individualMapper(database, keepSurnameSlashes, &report, &notes) {}

void KelGedcomMapper::begin() {
    setProperty(database, "format", "GEDCOM (5.5)", true, false);
}

void KelGedcomMapper::linkOwnChildren() {
    // A child that only its own record links to its family is the family's
    // child all the same; without a parent it counts with the family's
    // children that nothing keeps. Each link once, in the order of its
    // first FAMC line.
    KelGedcomMappedVector<std::pair<std::uint64_t, std::uint32_t>> links;  // link, its first line
    links.reserve(childLinks.size());
    for (std::size_t i = 0; i < childLinks.size(); ++i)
        links.emplace_back(childLinks[i], static_cast<std::uint32_t>(i));
    std::sort(links.begin(), links.end());
    std::sort(childLines.begin(), childLines.end());
    std::vector<std::uint32_t> own;  // the links that no CHIL line names
    auto line = childLines.begin();
    for (std::size_t k = 0; k < links.size(); ++k) {
        if (k > 0 && links[k].first == links[k - 1].first) continue;
        while (line != childLines.end() && *line < links[k].first)
            ++line;
        if (line == childLines.end() || *line != links[k].first) own.push_back(links[k].second);
    }
    // A new vector: "= {}" would empty it and keep its memory.
    childLines = decltype(childLines)();
    std::sort(own.begin(), own.end());
    // The last FAM record of a family gives its spouses.
    std::stable_sort(spouses.begin(), spouses.end(),
                     [](const Spouses& a, const Spouses& b) { return a.family < b.family; });
    std::unordered_map<std::string, std::size_t> parentless;
    for (std::size_t i = 0; i < unknownParents.size(); ++i)
        parentless.emplace(unknownParents[i].family, i);
    for (const std::uint32_t i : own) {
        const auto familyCode = static_cast<std::uint32_t>(childLinks[i] >> 32);
        const auto it =
            std::upper_bound(spouses.begin(), spouses.end(), familyCode,
                             [](std::uint32_t f, const Spouses& s) { return f < s.family; });
        if (it == spouses.begin() || std::prev(it)->family != familyCode) continue;
        const std::string family = codes.xref(familyCode);
        const std::string child = codes.xref(static_cast<std::uint32_t>(childLinks[i]));
        const std::string husband = codes.xref(std::prev(it)->husband);
        const std::string wife = codes.xref(std::prev(it)->wife);
        if (findPerson(husband) || findPerson(wife)) {
            applyChild(family, husband, wife, child);
            continue;
        }
        const auto [at, added] = parentless.emplace(family, unknownParents.size());
        if (added) unknownParents.push_back({family, husband, wife, 0});
        ++unknownParents[at->second].children;
    }
    for (const std::string& family : loneSpouses) {
        std::uint32_t f = 0;
        const bool linked = codes.find(family, f) && [&] {
            const auto at = std::lower_bound(links.begin(), links.end(),
                                             std::make_pair(KelGedcomXrefCodes::link(f, 0), 0u));
            return at != links.end() && at->first >> 32 == f;
        }();
        if (!linked)
            report.changed(KelGedcomReport::kLoneSpouse, 0, KelGedcomReport::xrefText(family));
    }
    loneSpouses = decltype(loneSpouses)();
    childLinks = decltype(childLinks)();
    spouses = decltype(spouses)();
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
    // Before the notes: what the links took is given back first.
    linkOwnChildren();
    // No child is linked after them.
    tiedBits = decltype(tiedBits)();
    tiedCodes = decltype(tiedCodes)();
    tiedShift = 64;
    codes = KelGedcomXrefCodes();
    // A husband or wife that no record of the file is.
    for (const auto& [family, husband, wife] : unresolved)
        if (!findPerson(husband) || !findPerson(wife)) report.uncoupled(family);
    unresolved.clear();
    for (const CouplePlace& p : waitingPlaces)
        if (findPerson(p.husband) && findPerson(p.wife)) tellFamilyPlace(p.family, p.tag, p.place);
    waitingPlaces.clear();
    for (const Parents& p : unknownParents)
        if (!findPerson(p.husband) && !findPerson(p.wife))
            report.changed(KelGedcomReport::kParentless, 0,
                           KelGedcomReport::xrefText(p.family) + " (" + std::to_string(p.children) +
                               (p.children == 1 ? " child)" : " children)"));
    unknownParents.clear();
    // A header that points to no SUBM record of the file: the first one.
    if (!authorFound && otherSubmitter) setProperty(database, "author", *otherSubmitter);
    notes.resolve(language(), report);
    if (early) report.endedEarly(individualCount, familyCount, lastRecord);
    // One report for the file, at its end; a save over the file asks with it.
    KelGedcomLoss::imported(path, report.tell(path));
    report = KelGedcomReport();
}

void KelGedcomMapper::noteRecord(const std::string& identifier, const std::wstring& text,
                                 bool pointer) {
    notes.record(identifier, text, pointer);
}

void KelGedcomMapper::skipped(std::size_t line, int level, std::string_view tag,
                              std::string_view value, std::string_view record) {
    report.skipped(line, level, tag, value, record);
}

void KelGedcomMapper::invalidText(std::size_t count, const std::vector<std::size_t>& lines,
                                  bool more) {
    report.invalidText(count, lines, more);
}

void KelGedcomMapper::charsetNotKnown(const std::string& declared, const std::string& readAs) {
    report.changed(KelGedcomReport::kCharset, 0,
                   KelGedcomReport::quoted(declared) + " (read as " + readAs + ")");
}

void KelGedcomMapper::undefinedBytes(const KelUndefinedBytes& bytes) {
    static const char digits[] = "0123456789ABCDEF";
    for (const auto& [line, byte] : bytes.first)
        report.changed(KelGedcomReport::kUndefinedAnsel, line,
                       std::string("0x") + digits[byte >> 4] + digits[byte & 15]);
    report.changedUnlisted(KelGedcomReport::kUndefinedAnsel, bytes.count - bytes.first.size());
}

void KelGedcomMapper::endedEarly(const std::string& last) {
    early = true;
    lastRecord = last;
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
    headerSubmitter = QyXml::wideToUtf8(record.get(KelGedcomFields::SUBMITTER));
}

void KelGedcomMapper::submitter(const std::string& identifier, const KelGedcomFields& record) {
    // The header names the file's submitter; other SUBM records are about
    // others (earlier submitters, contributors).
    if (authorFound) return;
    const std::string name = QyXml::wideToUtf8(record.get(KelGedcomFields::NAME));
    if (!headerSubmitter.empty() && identifier != headerSubmitter) {
        if (!otherSubmitter) otherSubmitter = name;
        return;
    }
    authorFound = !headerSubmitter.empty();
    setProperty(database, "author", name);
}

KelGedcomIndividualHandler* KelGedcomMapper::newIndividual(const std::string& identifier) {
    KelObject* person =
        database->createObject(KelUIdent(database->getDbid(), KelLIdent(0, KelObjectKind::PERSON)));
    individuals.set(identifier, person);
    ++individualCount;
    person->setAutoSize(true, false);
    individualMapper.setPerson(person, identifier);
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
                                const std::string& wife, std::size_t children, std::size_t events,
                                const KelGedcomFields& fields) {
    ++familyCount;
    spouses.push_back({codes.code(family), codes.code(husband), codes.code(wife)});
    // The places of a couple whose persons the file does not hold go with
    // its events, which are told as not read.
    const bool held = findPerson(husband) && findPerson(wife);
    for (auto& [tag, place] : familyPlaces)
        if (held)
            tellFamilyPlace(family, tag, place);
        else
            waitingPlaces.push_back({family, husband, wife, std::move(tag), std::move(place)});
    familyPlaces.clear();
    // Children of nobody the file holds: known at its end.
    if (children > 0 && !findPerson(husband) && !findPerson(wife))
        unknownParents.push_back({family, husband, wife, children});
    const bool couple = !husband.empty() && !wife.empty() && husband != wife;
    // The family's notes went with its events, which only a couple keeps; a
    // couple without an event keeps them itself, and one parent alone has
    // nothing to keep them, with events or without.
    if (!couple &&
        (!fields.get(KelGedcomFields::NOTE).empty() || fields.has(KelGedcomFields::NOTEREF)))
        report.familyNoteNotKept(family);
    // One spouse without children or events is a family the model has no
    // place for.
    // Told at the end, unless a child's own record links to the family.
    if (!couple && children == 0 && events == 0 && (!husband.empty() || !wife.empty()))
        loneSpouses.push_back(family);
    // A person is never his own spouse: such a couple is no couple.
    if (events == 0) {
        if (couple) familyEvent(husband, wife, std::string(), fields);
    } else if (!couple) {
        report.uncoupled(family);
    } else if (!findPerson(husband) || !findPerson(wife)) {
        unresolved.push_back({family, husband, wife});
    }
}

void KelGedcomMapper::tellFamilyPlace(const std::string& family, const std::string& tag,
                                      const std::wstring& place) {
    report.changed(KelGedcomReport::kFamilyPlace, 0,
                   KelGedcomReport::quoted(QyXml::wideToUtf8(place)) + " (" + tag + " of " +
                       KelGedcomReport::xrefText(family) + ")");
}

KelObject* KelGedcomMapper::findPerson(const std::string& xref) const {
    if (xref.empty()) return nullptr;
    return individuals.find(xref);
}

void KelGedcomMapper::familyEvent(const std::string& husband, const std::string& wife,
                                  const std::string& tag, const KelGedcomFields& fields) {
    if (!tag.empty() && husband != wife && !fields.get(KelGedcomFields::PLACE).empty())
        familyPlaces.emplace_back(tag, fields.get(KelGedcomFields::PLACE));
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
    if (!relation) return;
    if (couple || together) {
        if (!fields.get(KelGedcomFields::NOTE).empty())
            relation->setComment(language(), fields.get(KelGedcomFields::NOTE));
        if (fields.has(KelGedcomFields::NOTEREF))
            notes.point(relation, fields.get(KelGedcomFields::NOTEREF));
    }
    if (!couple) return;
    setFixedProperties(relation, tag == "MARR" ? kMarriage : kEngagement);
    if (setTimeFromGedcom(relation, fields)) {
        report.dateKept(fields);
        report.timeKept(fields, relation->getWhen());
    } else {
        report.dateNotRead(fields);
    }
}

void KelGedcomMapper::adoption(const std::string& individual, const std::string& family,
                               const std::string& adopter, const KelGedcomFields& fields) {
    KelGedcomAdoption& entry = adoptions[individual][family];
    markTied(individual);
    entry.side = adopter == "HUSB" ? 1 : adopter == "WIFE" ? 2 : 3;
    entry.record = fields;
    EventTime when;
    if (gedcomTime(fields, when)) {
        report.dateKept(fields);
        report.timeKept(fields, when);
    } else {
        report.dateNotRead(fields);
    }
}

void KelGedcomMapper::pedigree(const std::string& individual, const std::string& family,
                               const std::string& word) {
    std::string lower;
    for (char c : word)
        lower += static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
    pedigrees[individual][family] = lower;
    markTied(individual);
}

void KelGedcomMapper::childOf(const std::string& individual, const std::string& family) {
    if (!family.empty())
        childLinks.push_back(KelGedcomXrefCodes::link(codes.code(family), codes.code(individual)));
}

void KelGedcomMapper::child(const std::string& family, const std::string& husband,
                            const std::string& wife, const std::string& child,
                            const KelGedcomFields&) {
    if (child.empty()) return;
    childLines.push_back(KelGedcomXrefCodes::link(codes.code(family), codes.code(child)));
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

namespace {
std::size_t tiedBit(std::uint32_t code, int shift) {
    return static_cast<std::size_t>((code * 0x9E3779B97F4A7C15u) >> shift);
}
}  // namespace

void KelGedcomMapper::markTied(const std::string& child) {
    const std::uint32_t code = codes.code(child);
    tiedCodes.push_back(code);
    if (16 * tiedCodes.size() > 64 * tiedBits.size()) {
        // Twice as many bits, set again from every code.
        tiedShift = std::min(tiedShift, 64 - 9) - 1;
        tiedBits.assign((std::size_t{1} << (64 - tiedShift)) / 64, 0);
        for (const std::uint32_t c : tiedCodes) {
            const std::size_t bit = tiedBit(c, tiedShift);
            tiedBits[bit / 64] |= std::uint64_t{1} << (bit % 64);
        }
        return;
    }
    const std::size_t bit = tiedBit(code, tiedShift);
    tiedBits[bit / 64] |= std::uint64_t{1} << (bit % 64);
}

bool KelGedcomMapper::mayBeTied(const std::string& child) {
    if (tiedCodes.empty()) return false;
    const std::size_t bit = tiedBit(codes.code(child), tiedShift);
    return (tiedBits[bit / 64] >> (bit % 64) & 1) != 0;
}

void KelGedcomMapper::applyChild(const std::string& family, KelObject* h, KelObject* w,
                                 const std::string& child, KelObject* c) {
    if (!c) return;
    static const KelGedcomAdoption none;
    const KelGedcomAdoption* entry = &none;
    std::string word;
    if (mayBeTied(child)) {
        auto a = adoptions.find(child);
        if (a != adoptions.end()) {
            auto f = a->second.find(family);
            if (f != a->second.end()) entry = &f->second;
        }
        auto p = pedigrees.find(child);
        if (p != pedigrees.end()) {
            auto f = p->second.find(family);
            if (f != p->second.end()) word = f->second;
        }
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

bool gedcomTime(const KelGedcomFields& record, EventTime& when) {
    when = EventTime();
    // A DATE line whose value the reader could not take apart (half a range)
    // gives no date fields, only its text.
    const bool dated = record.dateText().find_first_not_of(" \t") != std::string::npos;
    const std::wstring& name = record.get(KelGedcomFields::CALENDAR);
    AbstractKelCalendar* calendar = KelGregorianCalendar::getInstance();
    if (!name.empty()) {
        // A date in a calendar the system does not have would land on a
        // wrong day: such an object keeps no time.
        if (name != L"julian" && name != L"french") return false;
        calendar = KelCalendar::get(name == L"julian" ? "julian" : "french");
    }
    const std::wstring& first = record.get(KelGedcomFields::DATE);
    if (first.find_first_not_of(L" \t") == std::wstring::npos) return !dated;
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
    if (!start.isDefined()) return false;
    const std::wstring& second = record.get(KelGedcomFields::DATE2);
    if (second.empty()) {
        when = EventTime(start);
        return true;
    }
    KelTime end;
    if (second == L"death") {
        end.setModifier(KelTimeModifier::DEATH);
    } else {
        // A period runs from its first date to its second.
        end = parseGedcomDate(
            second, modifier == KelTimeModifier::FROM ? KelTimeModifier::TO : modifier, calendar);
        if (!end.isDefined()) {
            when = EventTime(start);
            return false;
        }
        // A range that ends before it starts is no time the model can hold.
        if (gedcomRangeBackwards(start, end)) return false;
    }
    when = EventTime(KelTimeInterval(start, end));
    return true;
}

bool setTimeFromGedcom(KelObject* object, const KelGedcomFields& record) {
    EventTime when;
    const bool read = gedcomTime(record, when);
    if (when.getCount() > 0) object->setWhen(when);
    return read;
}

bool importGedcom(KelDatabaseInstance& database, const std::string& path, bool keepSurnameSlashes) {
    QyTraceScope trace("importGedcom", __FILE__, __LINE__, QyLevel::INTERNAL0);
    // A file without a header names no database, and references into a
    // database without a name resolve to nothing: it is named as the header
    // would name it.
    if (database.getName().empty()) database.setName(path);
    KelGedcomMapper mapper(&database, keepSurnameSlashes, path);
    return readGedcom(path, &mapper);
}
