/*
 * Keeps the property definitions together with the names, ids and search criteria around them, and
 * merges the definitions of another manager into its own. Operations, algorithms, object kinds,
 * properties and values share one range of ids, in which 0 means none. recordName and forgetName
 * keep the id-to-name map and its two reverse indexes in step, and the lookups depend on that. Ids
 * of two managers are unrelated, so a merge carries everything over by name: mergeWithReport puts
 * super properties first, mergeDefinition compares one definition, and addDefinition brings in a
 * missing one under new ids.
 */
#include "kel/model/propmgr.h"

#include "kel/lang/kmlstr.h"
#include "qycore/qyio.h"
#include "qycore/qyxml.h"

#include <algorithm>
#include <mutex>

KelPropertyManager* KelPropertyManager::s_singleton = nullptr;

KelPropertyManager* KelPropertyManager::instance() {
    if (!s_singleton) s_singleton = new KelPropertyManager();
    return s_singleton;
}

void KelPropertyManager::destroyInstance() {
    delete s_singleton;
    // With the pointer reset, the next instance() builds an empty manager; pointers fetched
    // earlier are dangling by then.
    s_singleton = nullptr;
}

// The name map and its two indexes mirror each other and have to be emptied together. m_nextId is
// left as it is, so numbering goes on after a clear and does not start again at 1.
void KelPropertyManager::clear() {
    m_definitions.clear();
    m_operations.clear();
    m_algorithms.clear();
    m_objectKinds.clear();
    m_folders.clear();
    m_folderPairs.clear();
    m_folderKeys.clear();
    m_names.clear();
    m_byName.clear();
    m_byLocalName.clear();
}

// ---- ids and names --------------------------------------------------------

void KelPropertyManager::forgetName(int id) {
    auto it = m_names.find(id);
    if (it == m_names.end()) return;
    // Takes the id out of one index and removes the entry once its set is empty, so names no
    // longer in use do not pile up.
    auto drop = [id](std::unordered_map<std::string, std::set<int>>& index,
                     const std::string& key) {
        auto entry = index.find(key);
        if (entry == index.end()) return;
        entry->second.erase(id);
        if (entry->second.empty()) index.erase(entry);
    };
    drop(m_byName, it->second);
    std::string::size_type sep = it->second.find("::");
    if (sep != std::string::npos) drop(m_byLocalName, it->second.substr(sep + 2));
    // Comes last, because the keys for both indexes are read from this entry.
    m_names.erase(it);
}

// The old name is forgotten first; otherwise renaming an id would leave it findable under both
// names.
void KelPropertyManager::recordName(int id, const std::string& name) {
    forgetName(id);
    m_names[id] = name;
    m_byName[name].insert(id);
    // Only the first separator counts: "a::b" is also indexed under "b", and "a::b::c" under
    // "b::c". A name without a separator gets no local entry. forgetName must cut names in the
    // same way.
    std::string::size_type sep = name.find("::");
    if (sep != std::string::npos) m_byLocalName[name.substr(sep + 2)].insert(id);
}

int KelPropertyManager::newId(const std::string& name, bool qualified) {
    // -1 marks a counter not set up yet. It then starts from the highest recorded id: with 40 as
    // the highest, the next id is 41. Without names the first id is 1, which keeps 0 free for
    // "none".
    if (m_nextId == -1) m_nextId = m_names.empty() ? 0 : m_names.rbegin()->first;
    ++m_nextId;
    // With qualified set, the new id itself becomes the owner part of the key.
    recordName(m_nextId, qualified ? makeValueKey(m_nextId, name) : name);
    return m_nextId;
}

// An unknown id gives a reference to a shared empty string. Otherwise the reference points into
// m_names, so it must not be used after the id is renamed or forgotten.
const std::string& KelPropertyManager::getName(int id) const {
    static const std::string empty;
    auto it = m_names.find(id);
    return it != m_names.end() ? it->second : empty;
}

// Several ids may carry one name; the set is ordered, so the lowest of them is returned.
int KelPropertyManager::findId(const std::string& name) const {
    auto it = m_byName.find(name);
    return it != m_byName.end() && !it->second.empty() ? *it->second.begin() : 0;
}

// The owner is not considered: if values of several properties share the local name, the lowest id
// wins. Where the property is known, resolveParentValue searches inside it instead.
int KelPropertyManager::findIdByLocalName(const std::string& localName, int) const {
    auto it = m_byLocalName.find(localName);
    return it != m_byLocalName.end() && !it->second.empty() ? *it->second.begin() : 0;
}

void KelPropertyManager::getQualifiedName(std::string& text, int id) const {
    int owner = 0;
    std::string local;
    splitValueKey(getName(id), owner, local);
    int grandOwner = 0;
    std::string parentLocal;
    splitValueKey(getName(owner), grandOwner, parentLocal);
    // An owner that has an owner itself is a parent value, and the text gets three parts: value
    // "c" under parent value "b" of property "a" gives "a::b::c". The climb stops there, so a
    // longer chain still yields three parts.
    if (grandOwner != 0)
        text = getName(grandOwner) + "::" + parentLocal + "::" + local;
    else
        text = parentLocal + "::" + local;
}

// ---- vocabulary -----------------------------------------------------------

void KelPropertyManager::addOperation(const std::string& name) {
    // The plain name goes into the common index, where addFolder and getFolderKey look up the
    // operation's id.
    m_operations[name] = KelPropertyTag(name, newId(name, false));
}

void KelPropertyManager::addAlgorithm(const std::string& name) {
    m_algorithms[name] = KelPropertyTag(name, newId(name, false));
}

void KelPropertyManager::addObjectKind(const std::string& name) {
    m_objectKinds[name] = KelPropertyTag(name, newId(name, false));
}

// The two lists run in parallel: the label and the id at one position belong to the same kind.
void KelPropertyManager::listObjectKinds(LabelList& labels, int language, IdList& ids) const {
    labels.clear();
    ids.clear();
    for (const auto& [name, tag] : m_objectKinds) {
        labels.emplace_back(tag.getNames().getText(language, false));
        ids.push_back(tag.getId());
    }
}

void KelPropertyManager::setPropertyClass(const std::string& kindName, const KelClassInfo& info) {
    m_propertyClasses[kindName] = info;
}

// ---- criteria -------------------------------------------------------------

int KelPropertyManager::addFolder(const std::string& className, const std::string& algorithm,
                                  const std::string& operation) {
    m_folders[className][algorithm].push_back(operation);
    // The operation comes first in the pair and the algorithm second; getFolderKey and
    // getFolderLabel rely on this order. Both should be registered before, since an unknown name
    // enters the pair as 0.
    FolderPair pair(findId(operation), findId(algorithm));
    auto it = m_folderKeys.find(pair);
    // Classes that use the same operation and algorithm share one key, while each class still
    // lists the operation for itself.
    if (it != m_folderKeys.end()) return it->second;
    // Keys begin at 1, because getFolderKey returns 0 for an unknown pair. After that the highest
    // key plus one is taken: with keys 1 to 4 the next is 5.
    int key = m_folderPairs.empty() ? 1 : m_folderPairs.rbegin()->first + 1;
    m_folderKeys[pair] = key;
    m_folderPairs[key] = pair;
    return key;
}

int KelPropertyManager::getFolderKey(const std::string& algorithm,
                                     const std::string& operation) const {
    auto it = m_folderKeys.find(FolderPair(findId(operation), findId(algorithm)));
    return it != m_folderKeys.end() ? it->second : 0;
}

void KelPropertyManager::getFolderPair(int key, FolderPair& pair) const {
    auto it = m_folderPairs.find(key);
    // An unknown key overwrites the caller's pair with zeros, so no old content is left in it.
    pair = it != m_folderPairs.end() ? it->second : FolderPair(0, 0);
}

void KelPropertyManager::getFolderLabel(std::wstring& label, int key, int language) const {
    label.clear();
    auto it = m_folderPairs.find(key);
    if (it == m_folderPairs.end()) return;
    // The label is that of the operation alone; two criteria that differ only in the algorithm
    // read the same and are told apart by their key.
    auto op = m_operations.find(getName(it->second.first));
    if (op != m_operations.end()) label = op->second.getNames().getText(language, false);
}

KelPropertyManager::LabelList KelPropertyManager::listFolders(const std::string& className,
                                                              int language, IdList& keys) const {
    keys.clear();
    LabelList labels;
    auto cls = m_folders.find(className);
    if (cls == m_folders.end()) return labels;
    // Operations of one algorithm come in the order in which they were added. Key and label are
    // appended together, so equal positions match.
    for (const auto& [algorithm, operationList] : cls->second)
        for (const std::string& operation : operationList) {
            int key = getFolderKey(algorithm, operation);
            std::wstring label;
            getFolderLabel(label, key, language);
            keys.push_back(key);
            labels.push_back(label);
        }
    return labels;
}

// ---- queries --------------------------------------------------------------

const KelMLString& KelPropertyManager::getPropertyLabels(const std::string& name) const {
    return m_definitions.getProperty(name).getNames();
}

int KelPropertyManager::findChildId(int pid) const {
    // Definitions without a super property have pid 0, so without this test a search for 0 would
    // return one of them as a child.
    if (pid == 0) return 0;
    for (const auto& [name, def] : m_definitions.getMap())
        if (def.getPid() == pid) return def.getId();
    return 0;
}

void KelPropertyManager::listProperties(int group, int language, LabelList& labels, IdList& ids,
                                        bool clearFirst) {
    // Without clearFirst the results are appended, which lets a caller collect several groups in
    // the same two lists.
    if (clearFirst) {
        labels.clear();
        ids.clear();
    }
    for (const auto& [name, def] : m_definitions.getMap()) {
        if (def.getGroup() != group) continue;
        // A property whose class has no search criteria is left out, even when its group matches.
        auto cls = m_folders.find(def.getClass());
        if (cls == m_folders.end() || cls->second.empty()) continue;
        labels.emplace_back(def.getNames().getText(language, false));
        ids.push_back(def.getId());
    }
}

// ---- merging --------------------------------------------------------------

void KelPropertyManager::appendLabels(std::wstring& report, const KelMLString& labels) {
    for (const auto& [language, text] : labels.getTexts())
        report += L"      (" + getLanguageName(language, KEL_UNDEFINED_LANGUAGE) + L") " +
                  std::wstring(text) + L"\n";
}

int KelPropertyManager::findValueOf(const KelPropertyDefinition& def, int owner,
                                    const std::string& localName) const {
    // Owner 0 asks for a first-level value, whose key carries the id of the property itself. With
    // property id 7, owner 0 searches under 7 and owner 12 under the parent value 12.
    auto it = m_byName.find(makeValueKey(owner != 0 ? owner : def.getId(), localName));
    if (it == m_byName.end()) return 0;
    // One key can belong to several ids, so the first one that this definition really holds is
    // taken.
    for (int id : it->second)
        if (def.hasValue(id)) return id;
    return 0;
}

int KelPropertyManager::findValueOf(const KelPropertyDefinition& def, int owner,
                                    const std::string& localName, int objectKind,
                                    int parentKind) const {
    auto it = m_byName.find(makeValueKey(owner != 0 ? owner : def.getId(), localName));
    if (it == m_byName.end()) return 0;
    // Equal keys may exist for different object kinds, so only an id from the list of exactly this
    // object and parent kind counts. A missing list means the value is absent.
    auto byObject = def.m_enums.find(objectKind);
    if (byObject == def.m_enums.end()) return 0;
    auto list = byObject->second.find(parentKind);
    if (list == byObject->second.end()) return 0;
    for (int id : it->second)
        if (std::find(list->second.begin(), list->second.end(), id) != list->second.end())
            return id;
    return 0;
}

// A parent value is looked for among the values of the super property; only a
// definition without a known super property falls back to any value of that
// local name.
int KelPropertyManager::resolveParentValue(const KelPropertyDefinition& def,
                                           const std::string& parentLocal) const {
    const KelPropertyDefinition* super =
        def.getPid() != 0 ? m_definitions.find(getName(def.getPid())) : nullptr;
    if (!super) return findIdByLocalName(parentLocal);
    // The parent is tried as a first-level value of the super property, and only then by the super
    // property's own search by name. A result of 0 leaves the value without a parent.
    int id = findValueOf(*super, 0, parentLocal);
    return id != 0 ? id : super->findValueIdByName(parentLocal);
}

void KelPropertyManager::addDefinitionFrom(const KelPropertyDefinition& def,
                                           const KelPropertyManager& other) {
    // The name recorded for the id in the other manager is used; if there is none, addDefinition
    // gets an empty name and does nothing.
    addDefinition(other.getName(def.getId()), def, other.getNames());
}

// The imported definition and its values get ids of this manager: ids of the
// other manager may already name other things here.
void KelPropertyManager::addDefinition(const std::string& name, const KelPropertyDefinition& def,
                                       const NameMap& otherNames) {
    // A definition already present is left untouched here; bringing in its differences is the task
    // of mergeDefinition.
    if (name.empty() || m_definitions.contains(name)) return;
    auto otherName = [&otherNames](int id) -> const std::string& {
        static const std::string empty;
        auto it = otherNames.find(id);
        return it != otherNames.end() ? it->second : empty;
    };

    // The copy keeps what does not depend on ids, such as flags and labels. The lists are emptied
    // because they hold ids of the other manager, and are filled again below.
    KelPropertyDefinition copy(def);
    copy.m_vals.clear();
    copy.m_subEnums.clear();
    copy.m_enums.clear();
    copy.m_pid = 0;
    if (def.m_pid != 0) {
        // The super property is translated by its name. If it is not here yet, the link becomes 0,
        // which is why mergeWithReport handles super properties first.
        const KelPropertyDefinition* super = m_definitions.find(otherName(def.m_pid));
        copy.m_pid = super ? super->getId() : 0;
    }
    // Needed before any value is assigned, since the keys of first-level values contain this id.
    copy.m_id = newId(name, false);

    // Parent of each value in the other manager (first list that holds it).
    std::map<int, int> parentOf;
    // emplace does not overwrite, so the first parent found stays when a value is in several
    // lists.
    for (const auto& [parent, list] : def.m_subEnums)
        for (int v : list)
            parentOf.emplace(v, parent);
    // Gathered from the tags and from both kinds of lists, so that a value which appears in only
    // one of them still gets an id; the loops at the end look up every list entry in newIds.
    std::set<int> all;
    for (const auto& [v, tag] : def.m_vals)
        all.insert(v);
    for (const auto& [parent, list] : def.m_subEnums)
        all.insert(list.begin(), list.end());
    for (const auto& [o, byParent] : def.m_enums)
        for (const auto& [p, list] : byParent)
            all.insert(list.begin(), list.end());

    std::map<int, int> newIds;     // other id -> id here
    std::map<int, int> newParent;  // other id -> parent value id here (0: first level)
    // Gives one value its id here, under the key of its new parent or of the property. A parent
    // from the same definition must have been assigned before, or the value falls back to the
    // first level.
    auto assign = [&](int v) {
        std::string local;
        int owner = 0;
        const std::string& recorded = otherName(v);
        // When the recorded name is no value key, the name in the tag is used, and failing that
        // the recorded text itself.
        if (!splitValueKey(recorded, owner, local)) {
            auto tag = def.m_vals.find(v);
            local = tag != def.m_vals.end() ? tag->second.getName() : recorded;
        }
        auto p = parentOf.find(v);
        int parentHere = 0;
        if (p != parentOf.end() && p->second != 0) {
            if (all.count(p->second)) {
                auto done = newIds.find(p->second);
                parentHere = done != newIds.end() ? done->second : 0;  // 0: a loop of parents
            } else {
                // The parent belongs to another definition, normally the super property, so it is
                // sought by its local name among the values known here.
                int o = 0;
                std::string parentLocal;
                splitValueKey(otherName(p->second), o, parentLocal);
                parentHere = resolveParentValue(copy, parentLocal);
            }
        }
        // With 50 as the new property id, a first-level value gets a key with owner 50; under a
        // parent that became 53 the owner is 53.
        newIds[v] = newId(makeValueKey(parentHere != 0 ? parentHere : copy.m_id, local), false);
        newParent[v] = parentHere;
    };
    // Parent values of the definition itself get their ids before their
    // children; chains are walked without recursion, whatever their length.
    for (int start : all) {
        if (newIds.count(start)) continue;
        std::vector<int> chain;
        std::set<int> onChain;
        for (int v = start;;) {
            chain.push_back(v);
            onChain.insert(v);
            auto p = parentOf.find(v);
            // The walk upwards ends at a value that has no parent, whose parent lies outside this
            // definition or has its id already, or whose parent is on the chain, which would be a
            // loop.
            if (p == parentOf.end() || p->second == 0 || !all.count(p->second) ||
                newIds.count(p->second) || onChain.count(p->second))
                break;
            v = p->second;
        }
        // Run backwards, so the topmost parent comes first. If 5 has parent 6 and 6 has parent 7,
        // the chain is 5, 6, 7 and the ids are assigned to 7, 6, 5; the outer loop then passes
        // over 6 and 7.
        for (auto it = chain.rbegin(); it != chain.rend(); ++it)
            assign(*it);
    }

    for (int v : all) {
        int id = newIds[v];
        auto tag = def.m_vals.find(v);
        std::string local;
        int owner = 0;
        // The local name is read back from the key just recorded, so tag and key agree.
        splitValueKey(getName(id), owner, local);
        KelPropertyTag& here = copy.m_vals[id] = KelPropertyTag(local, id);
        if (tag != def.m_vals.end()) here.getNames() = tag->second.getNames();
    }
    // Values are filed under their new parent, in the order of the old lists. Those whose parent
    // was not found here end up under 0 with the first-level values.
    for (const auto& [parent, list] : def.m_subEnums)
        for (int v : list)
            copy.m_subEnums[newParent[v]].push_back(newIds[v]);
    // Object and parent kinds are carried over unchanged, since they are not ids of either
    // manager; only the value ids are translated.
    for (const auto& [o, byParent] : def.m_enums)
        for (const auto& [p, list] : byParent)
            for (int v : list)
                copy.m_enums[o][p].push_back(newIds[v]);
    // Added last, when the copy is complete: the table gets a definition with its values and lists
    // already in the ids of this manager.
    m_definitions.add(name, copy);
}

// Returns whether dx differs from the definition here. The report is written in either case, but
// this manager is changed only with apply set.
bool KelPropertyManager::mergeDefinition(const std::string& name, const KelPropertyDefinition& dx,
                                         const KelPropertyManager& other, bool apply,
                                         bool keepExisting, std::wstring& report) {
    const std::wstring wname = QyXml::toWideString(name);
    KelPropertyDefinition* d = m_definitions.find(name);
    if (findId(name) == 0 || !d) {
        report += L"(new) " + wname + L" property\n";
        if (apply) addDefinition(name, dx, other.getNames());
        return true;
    }

    bool changed = false;
    bool headed = false;
    // Called before each difference, it writes the property's title once, so an unchanged property
    // leaves no text in the report.
    auto heading = [&]() {
        changed = true;
        if (!headed) report += L"(modified) " + wname + L" property\n";
        headed = true;
    };
    auto mergeLabels = [&](int id, const KelMLString& labels) {
        for (const auto& [language, text] : labels.getTexts()) {
            const KelMLString& mine = d->getValueLabelsConst(id);
            bool has = mine.hasText(language);
            // keepExisting protects only languages that already have a text. If this side has
            // English "Birth" and the other English "Born" and German "Geburt", the German is
            // added either way, while "Born" replaces "Birth" only without keepExisting.
            if (text == mine.getText(language, true) || (keepExisting && has)) continue;
            heading();
            report += std::wstring(has ? L"       (modified)" : L"       (new)") + L" (" +
                      getLanguageName(language, KEL_UNDEFINED_LANGUAGE) + L") " +
                      std::wstring(text) + L"\n";
            if (apply) d->getValueLabels(id).setText(text, language);
        }
    };
    auto localOf = [&other](int v, int& owner) {
        std::string local;
        splitValueKey(other.getName(v), owner, local);
        return local;
    };
    // The id of the other manager means nothing here, so only the local name is carried over and
    // resolved again.
    auto parentHere = [&](int otherParent) {
        int o = 0;
        return resolveParentValue(*d, localOf(otherParent, o));
    };

    // One value v of the other definition, looked for under its parent here
    // and, for an enumeration value, in the list of its object and parent
    // kind: "male" of events is not "male" of persons.
    auto mergeValue = [&](int v, const std::string& local, int parent, const wchar_t* line,
                          int objectKind, int parentKind) {
        const KelMLString& labels = dx.getValueLabelsConst(v);
        int id = objectKind != 0 ? findValueOf(*d, parent, local, objectKind, parentKind)
                                 : findValueOf(*d, parent, local);
        if (id != 0) {
            mergeLabels(id, labels);
            return;
        }
        heading();
        report += line + QyXml::toWideString(local) + L"]\n";
        appendLabels(report, labels);
        // A mere comparison ends here, with the missing value reported but not created.
        if (!apply) return;
        id = d->addValue(local, objectKind, parentKind, parent, this);
        for (const auto& [language, text] : labels.getTexts())
            d->getValueLabels(id).setText(text, language);
    };

    // A value in the enumeration lists may be in a sub-enumeration list too; this set keeps it
    // from being merged and reported twice.
    std::set<int> listed;
    for (const auto& [o, byParent] : dx.m_enums)
        for (const auto& [p, list] : byParent)
            for (int v : list) {
                listed.insert(v);
                int owner = 0;
                std::string local = localOf(v, owner);
                // The owner in the recorded key tells the level. If dx has id 30, a value owned by
                // 30 is on the first level and gets parent 0, while owner 12 is a parent value to
                // be resolved here.
                int parent = owner != 0 && owner != dx.getId() ? parentHere(owner) : 0;
                mergeValue(v, local, parent, L" + enumeration value: [", o, p);
            }
    for (const auto& [otherParent, list] : dx.m_subEnums) {
        if (otherParent == 0) continue;
        // Resolved once for the list, as all its values have the same parent.
        int parent = parentHere(otherParent);
        for (int v : list) {
            if (listed.count(v)) continue;  // already merged with the enumeration lists
            int owner = 0;
            mergeValue(v, localOf(v, owner), parent, L"   + sub-enumeration value: [", 0, 0);
        }
    }
    return changed;
}

bool KelPropertyManager::mergeWithReport(const KelPropertyManager& other, bool apply,
                                         bool keepExisting, std::wstring& report) {
    QyTraceScope trace("KelPropertyManager::mergeWithReport", __FILE__, __LINE__,
                       QyLevel::INTERNAL1);
    if (&other == this) return false;  // a manager holds all of its own definitions
    // Definitions are merged super property first, so that sub-enumeration
    // values find their parent values; the report still lists them by name.
    const auto& theirs = other.getPropertyTable().getMap();
    // The name recorded for the definition's id is preferred to its key in the table, which serves
    // only when no name is recorded.
    auto nameOf = [&other](const std::string& key, const KelPropertyDefinition& def) {
        const std::string& recorded = other.getName(def.getId());
        return recorded.empty() ? key : recorded;
    };
    // These point to the keys of the other manager's map. They stay valid because the merge writes
    // to this manager alone and a merge with itself was turned away above.
    std::vector<const std::string*> order;
    std::set<std::string> placed;
    for (const auto& [start, startDef] : theirs) {
        if (placed.count(start)) continue;
        std::vector<const std::string*> chain;
        std::set<std::string> onChain;
        // Climbs from one property to its super properties until there is none, it is unknown or
        // already placed, or a loop closes. If "a" has super "b" and "b" has super "c", the chain
        // is a, b, c and the merge order c, b, a.
        for (const std::string* key = &start;;) {
            chain.push_back(key);
            onChain.insert(*key);
            const KelPropertyDefinition& def = theirs.at(*key);
            if (def.getPid() == 0) break;
            auto super = theirs.find(other.getName(def.getPid()));
            if (super == theirs.end() || placed.count(super->first) || onChain.count(super->first))
                break;
            key = &super->first;
        }
        for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
            placed.insert(**it);
            order.push_back(*it);
        }
    }

    bool changed = false;
    // Each property writes its own piece of the report; the map sorts the pieces by key, whatever
    // order the merge took.
    std::map<std::string, std::wstring> chunks;
    for (const std::string* key : order) {
        const KelPropertyDefinition& def = theirs.at(*key);
        if (mergeDefinition(nameOf(*key, def), def, other, apply, keepExisting, chunks[*key]))
            changed = true;
    }
    for (const auto& [key, chunk] : chunks)
        report += chunk;
    return changed;
}

// True means that the other manager has something missing or different here. keepExisting is off,
// so labels that merge would leave alone because of a higher version here are reported as well.
bool KelPropertyManager::compare(const KelPropertyManager& other, std::wstring& report) const {
    // Without apply the merge only reads this manager.
    return const_cast<KelPropertyManager*>(this)->mergeWithReport(other, false, false, report);
}

void KelPropertyManager::merge(const KelPropertyManager& other) {
    QyTraceScope trace("KelPropertyManager::merge", __FILE__, __LINE__, QyLevel::INTERNAL0);
    // Existing labels are kept only if this version is strictly higher; with equal versions the
    // texts of the other manager replace them.
    bool keepExisting = m_version > other.m_version;
    std::wstring report;
    mergeWithReport(other, true, keepExisting, report);
    QyOstream& out = *QYIO::out();
    // Held while the report is written, so that output of other threads using this mutex does not
    // get in between.
    std::lock_guard<std::recursive_mutex> lock(QYIO::mutex());
    out << "Merge report:" << endl << QyXml::toNarrowString(report) << endl;
}

// ---- dump -----------------------------------------------------------------

QyOstream& operator<<(QyOstream& os, const KelPropertyManager& manager) {
    // Tested before locking, so a disabled stream costs neither the lock nor the walk through the
    // tables.
    if (!os.isEnabled()) return os;
    std::lock_guard<std::recursive_mutex> lock(QYIO::mutex());
    os << "--------- property manager --------" << endl;
    os << "path: \"" << manager.m_path << "\",version=" << manager.m_version
       << ", next_id: " << manager.m_nextId << endl;
    for (const auto& [name, def] : manager.m_definitions.getMap())
        os << "name: " << name << ": " << def;
    os << "------------ id/name ---------------" << endl;
    for (const auto& [id, name] : manager.m_names)
        os << "[" << id << ",\"" << name << "\"]" << endl;
    os << std::string(37, '-') << endl;
    return os;
}
