/*
 * Keeps the enumeration values of a property in three maps that addValue fills together: tags by
 * value id, ids by parent value, and ids by object kind and parent kind. Ids come from the
 * property manager, which records a value as "<owner>::<name>", so one local name can stand under
 * several owners. Lookups by name or key end in an id, and the listings turn ids into labels. The
 * table at the end holds whole definitions by property name.
 */
#include "kel/model/propdef.h"

#include "kel/model/kind.h"
#include "kel/model/propmgr.h"
#include "qycore/qyio.h"
#include "qycore/qystring.h"

#include <climits>
#include <mutex>

std::string makeValueKey(int owner, const std::string& name) {
    return std::to_string(owner) + "::" + name;
}

bool splitValueKey(const std::string& key, int& owner, std::string& localName) {
    std::string::size_type sep = key.find("::");
    if (sep == std::string::npos) {
        owner = 0;
        localName = key;
        return false;
    }
    // The owner as the C library reads a decimal number, saturated to int.
    long long v = 0;
    std::string::size_type i = 0;
    while (i < sep && isWhiteSpace(key[i]))
        ++i;
    bool negative = false;
    if (i < sep && (key[i] == '+' || key[i] == '-')) negative = key[i++] == '-';
    // Reading stops at the first character that is not a digit, so "12ab::x" gives owner 12 and
    // "ab::x" gives owner 0; both still return true.
    for (; i < sep && key[i] >= '0' && key[i] <= '9'; ++i) {
        v = v * 10 + (key[i] - '0');
        // Capping one above INT_MAX keeps v from overflowing on long digit runs, yet leaves
        // INT_MIN reachable: "-2147483648" holds 2147483648 here and is negated below.
        if (v > INT_MAX) v = static_cast<long long>(INT_MAX) + 1;
    }
    if (negative) v = -v;
    owner = v > INT_MAX ? INT_MAX : (v < INT_MIN ? INT_MIN : static_cast<int>(v));
    // Later separators stay in the local name: "12::a::b" gives owner 12 and "a::b".
    localName = key.substr(sep + 2);
    return true;
}

namespace {

KelPropertyManager* orSingleton(KelPropertyManager* manager) {
    return manager ? manager : KelPropertyManager::instance();
}

const KelMLString& emptyLabels() {
    static const KelMLString empty;
    return empty;
}

}  // namespace

int KelPropertyDefinition::addValue(const std::string& name, int objectKind, int parentKind,
                                    int parentValueId, KelPropertyManager* manager) {
    // In property 40, "red" with parent 0 is recorded as "40::red"; "dark" under value 41 becomes
    // "41::dark".
    int valueId = newValueId(name, parentValueId != 0 ? parentValueId : m_id, manager);
    // First-level values are filed under key 0, not under the property's id; findParentValue and
    // listValues rely on this.
    m_subEnums[parentValueId].push_back(valueId);
    if (objectKind != 0) m_enums[objectKind][parentKind].push_back(valueId);
    // The tag holds the bare local name, not the recorded key, because findValueIdByName compares
    // against it.
    m_vals[valueId] = KelPropertyTag(name, valueId);
    return valueId;
}

int KelPropertyDefinition::newValueId(const std::string& name, int owner,
                                      KelPropertyManager* manager) {
    return orSingleton(manager)->newId(makeValueKey(owner != 0 ? owner : m_id, name), false);
}

int KelPropertyDefinition::findValue(const std::string& localName) const {
    // An unset id would search for "0::<name>", which names no property, so it counts as not
    // found.
    if (m_id == 0) return 0;
    return KelPropertyManager::instance()->findId(makeValueKey(m_id, localName));
}

int KelPropertyDefinition::findValueIdByName(const std::string& localName) const {
    // Looks through values of all levels, unlike findValue, which builds its key from this
    // property's id. When two parents share a local name, the lower id wins.
    for (const auto& [valueId, tag] : m_vals)
        if (tag.getName() == localName) return valueId;
    return 0;
}

int KelPropertyDefinition::findValueByKey(const std::string& key) const {
    std::string::size_type first = key.find("::");
    if (first == std::string::npos) return 0;
    std::string::size_type second = key.find("::", first + 2);
    // Both "40::red" and "7::40::red" look up "red", while "1::2::3::x" looks up "3::x". A key
    // with no separator has already returned 0.
    std::string::size_type start = (second != std::string::npos ? second : first) + 2;
    return findValueIdByName(key.substr(start));
}

void KelPropertyDefinition::getValueName(std::string& name, int valueId) const {
    int owner = 0;
    splitValueKey(KelPropertyManager::instance()->getName(valueId), owner, name);
}

void KelPropertyDefinition::getValueKey(std::string& key, int valueId) const {
    KelPropertyManager::instance()->getQualifiedName(key, valueId);
}

void KelPropertyDefinition::getQualifiedValueName(std::string& key,
                                                  const std::string& localName) const {
    int valueId = findValueIdByName(localName);
    // An unknown name is reported through an empty key, since nothing is returned.
    if (valueId == 0) {
        key.clear();
        return;
    }
    getValueKey(key, valueId);
}

KelMLString& KelPropertyDefinition::getValueLabels(int valueId) {
    // Asking for an absent id makes hasValue true for it from then on; getValueLabelsConst reads
    // without that effect.
    return m_vals[valueId].getNames();
}

const KelMLString& KelPropertyDefinition::getValueLabelsConst(int valueId) const {
    auto it = m_vals.find(valueId);
    return it != m_vals.end() ? it->second.getNames() : emptyLabels();
}

KelPropertyDefinition::LabelList KelPropertyDefinition::listValues(int parentValueId, int language,
                                                                   IdList& ids) const {
    ids.clear();
    LabelList labels;
    // Label and id are pushed as a pair, so the same index in both results means the same value.
    auto take = [&](const IdList& list) {
        for (int v : list) {
            labels.emplace_back(getValueLabelsConst(v).getText(language, false));
            ids.push_back(v);
        }
    };
    if (parentValueId == 0) {
        // Key 0 sorts before positive parent ids, which puts the first-level values in front:
        // lists {0: 41, 42} and {41: 43} give 41, 42, 43.
        for (const auto& [parent, list] : m_subEnums)
            take(list);
    } else {
        auto it = m_subEnums.find(parentValueId);
        if (it != m_subEnums.end()) take(it->second);
    }
    return labels;
}

KelPropertyDefinition::LabelList KelPropertyDefinition::listEnumValues(int objectKind,
                                                                       int parentKind, int language,
                                                                       IdList& ids) const {
    ids.clear();
    LabelList labels;
    auto byObject = m_enums.find(objectKind);
    if (byObject == m_enums.end()) return labels;
    auto take = [&](int p) {
        auto it = byObject->second.find(p);
        if (it == byObject->second.end()) return;
        for (int v : it->second) {
            labels.emplace_back(getValueLabelsConst(v).getText(language, false));
            ids.push_back(v);
        }
    };
    // The exact parent kind comes first, then the wider lists. Nothing is merged, so a value filed
    // under two of these keys is listed twice.
    take(parentKind);
    if (parentKind != 0) take(KelObjectKind::ANY);
    take(KelObjectKind::ANY_NONE);
    return labels;
}

// The lists that listEnumValues offers: ANY_NONE for every parent kind, ANY
// only for an object that has a parent (ANY is "a parent of any kind").
bool KelPropertyDefinition::hasEnumEntry(int objectKind, int parentKind) const {
    auto byObject = m_enums.find(objectKind);
    if (byObject == m_enums.end()) return false;
    auto listed = [&](int p) {
        auto it = byObject->second.find(p);
        return it != byObject->second.end() && !it->second.empty();
    };
    // These conditions must stay in step with the lists taken in listEnumValues, so that true
    // means its result is not empty.
    return listed(parentKind) || (parentKind != 0 && listed(KelObjectKind::ANY)) ||
           listed(KelObjectKind::ANY_NONE);
}

const KelPropertyDefinition::IdList& KelPropertyDefinition::getSubValues(int parentValueId) const {
    // A parent without values yields this shared empty list, so the returned reference is valid in
    // both cases. Adding a value under the same parent can invalidate iterators into a real list.
    static const IdList empty;
    auto it = m_subEnums.find(parentValueId);
    return it != m_subEnums.end() ? it->second : empty;
}

int KelPropertyDefinition::findParentValue(int valueId, int& parentPid) const {
    for (const auto& [parent, list] : m_subEnums)
        for (int v : list)
            if (v == valueId) {
                // A first-level value also returns 0, as an unknown one does; a non-zero super
                // property is what tells the two apart.
                parentPid = m_pid;
                return parent;
            }
    parentPid = 0;
    return 0;
}

bool KelPropertyDefinition::findEnumKeys(int valueId, int& objectKind, int& parentKind) const {
    for (const auto& [o, byParent] : m_enums)
        for (const auto& [p, list] : byParent)
            for (int v : list)
                if (v == valueId) {
                    // A value filed under several pairs reports the lowest object kind, then the
                    // lowest parent kind. On false, both outputs are left untouched.
                    objectKind = o;
                    parentKind = p;
                    return true;
                }
    return false;
}

QyOstream& operator<<(QyOstream& os, const KelPropertyDefinition& def) {
    if (!os.isEnabled()) return os;
    // The mutex has to be recursive: printing a tag below locks it again on the same thread.
    std::lock_guard<std::recursive_mutex> lock(QYIO::mutex());
    os << "id: " << def.getId() << ",pid: " << def.getPid() << ",class: " << def.getClass()
       << ",kind: " << def.getKind() << ",group: " << def.getGroup() << endl;
    os << def.getNames();
    os << "-- vals --" << endl;
    for (const auto& [valueId, tag] : def.getValues())
        os << tag << endl;
    os << "-- enums --" << endl;
    for (const auto& [o, byParent] : def.getEnumerations())
        for (const auto& [p, list] : byParent) {
            os << "[" << o << "," << p << "]:";
            for (int v : list)
                os << " " << v;
            os << endl;
        }
    os << "-- sub-enums --" << endl;
    for (const auto& [parent, list] : def.getSubEnumerations()) {
        os << "[" << parent << "]:";
        for (int v : list)
            os << " " << v;
        os << endl;
    }
    return os;
}

void KelPropertyTable::add(const std::string& name, const KelPropertyDefinition& def) {
    if (name.empty()) return;
    m_definitions.emplace(name, def);
}

void KelPropertyTable::set(const std::string& name, const KelPropertyDefinition& def, bool create) {
    // An existing definition is replaced whole, labels and values included; an absent name is
    // stored only when create is true.
    auto it = m_definitions.find(name);
    if (it != m_definitions.end())
        it->second = def;
    else if (create)
        m_definitions.emplace(name, def);
}

bool KelPropertyTable::get(const std::string& name, KelPropertyDefinition& out) const {
    auto it = m_definitions.find(name);
    // When the name is absent, out keeps what it held before.
    if (it == m_definitions.end()) return false;
    out = it->second;
    return true;
}

const KelPropertyDefinition& KelPropertyTable::getProperty(const std::string& name) const {
    // The shared empty definition has id 0, so findValue on it returns 0 without asking the
    // manager.
    static const KelPropertyDefinition empty;
    auto it = m_definitions.find(name);
    return it != m_definitions.end() ? it->second : empty;
}

KelPropertyDefinition* KelPropertyTable::find(const std::string& name) {
    // Map nodes do not move, so the pointer survives later insertions and ends with erase or clear
    // of the entry.
    auto it = m_definitions.find(name);
    return it != m_definitions.end() ? &it->second : nullptr;
}

const KelPropertyDefinition* KelPropertyTable::find(const std::string& name) const {
    auto it = m_definitions.find(name);
    return it != m_definitions.end() ? &it->second : nullptr;
}

int KelPropertyTable::findIdByValue(int valueId) const {
    // Searches definition by definition, so the cost grows with the table; 0 means no definition
    // holds the value.
    for (const auto& [name, def] : m_definitions)
        if (def.hasValue(valueId)) return def.getId();
    return 0;
}
