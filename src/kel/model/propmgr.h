// The property manager: the registry of what properties mean (definitions,
// the vocabulary and criteria of filters, object kinds and classes) and the
// table that gives every registered name an id.
#pragma once

#include "kel/model/classinfo.h"
#include "kel/model/propdef.h"
#include "kel/model/property.h"

#include <map>
#include <set>
#include <unordered_map>
#include <string>
#include <utility>
#include <vector>

class QyOstream;

class KelPropertyManager {
public:
    using TagMap = std::map<std::string, KelPropertyTag>;
    using NameMap = std::map<int, std::string>;
    using FolderMap = std::map<std::string, std::vector<std::string>>;  // algorithm -> operations
    using FolderPair = std::pair<int, int>;  // (operation id, algorithm id)
    using LabelList = std::vector<std::wstring>;
    using IdList = std::vector<int>;

    KelPropertyManager() = default;

    // The process-wide manager, created empty on first use.
    static KelPropertyManager* instance();
    static void destroyInstance();

    // Clears the manager and reads the definitions file (or the
    // "property-manager" element of a database or workspace file). True, and
    // the path kept, when the file was read to its end.
    bool load(const std::string& path);
    // Empties everything but the object classes, the id counter, path and
    // version, so ids given after a reload continue from the old counter.
    void clear();

    const std::string& getPath() const { return m_path; }
    void setVersion(const std::string& v) { m_version = v; }
    const std::string& getVersion() const { return m_version; }
    KelPropertyTable& getPropertyTable() { return m_definitions; }
    const KelPropertyTable& getPropertyTable() const { return m_definitions; }
    const NameMap& getNames() const { return m_names; }
    int getNextId() const { return m_nextId; }

    // Records the name (prefixed with the new id and "::" when qualified)
    // under a new id.
    int newId(const std::string& name, bool qualified);
    // The recorded name, "" when absent.
    const std::string& getName(int id) const;
    // The first id, in id order, recorded under the name; 0 when none.
    int findId(const std::string& name) const;
    // The first id, in id order, of a value key whose local part is the name,
    // whatever its owner; 0 when none.
    int findIdByLocalName(const std::string& localName, int owner = 0) const;
    // The value of that local name under which a sub-enumeration of the
    // definition hangs: a value of its super property; any value of that
    // name only when the definition has no known super property.
    int resolveParentValue(const KelPropertyDefinition& def, const std::string& parentLocal) const;
    // "property::value", or "super::parent::value" for a sub-enumeration
    // value, from the names this manager records.
    void getQualifiedName(std::string& text, int id) const;

    // Vocabulary of the filter criteria and the object kinds offered.
    void addOperation(const std::string& name);
    void addAlgorithm(const std::string& name);
    void addObjectKind(const std::string& name);
    KelPropertyTag& getOperation(const std::string& name) { return m_operations[name]; }
    KelPropertyTag& getAlgorithm(const std::string& name) { return m_algorithms[name]; }
    KelPropertyTag& getObjectKind(const std::string& name) { return m_objectKinds[name]; }
    const TagMap& getOperations() const { return m_operations; }
    const TagMap& getAlgorithms() const { return m_algorithms; }
    const TagMap& getObjectKinds() const { return m_objectKinds; }
    void listObjectKinds(LabelList& labels, int language, IdList& ids) const;

    void setPropertyClass(const std::string& kindName, const KelClassInfo& info);
    KelClassInfo& getPropertyClass(const std::string& kindName) {
        return m_propertyClasses[kindName];
    }
    const std::map<std::string, KelClassInfo>& getPropertyClasses() const {
        return m_propertyClasses;
    }

    // Criteria: per property class, the operations allowed with each algorithm.
    FolderMap& getFolders(const std::string& className) { return m_folders[className]; }
    const std::map<std::string, FolderMap>& getAllFolders() const { return m_folders; }
    int addFolder(const std::string& className, const std::string& algorithm,
                  const std::string& operation);
    int getFolderKey(const std::string& algorithm, const std::string& operation) const;
    void getFolderPair(int key, FolderPair& pair) const;
    void getFolderLabel(std::wstring& label, int key, int language) const;
    LabelList listFolders(const std::string& className, int language, IdList& keys) const;

    const KelMLString& getPropertyLabels(const std::string& name) const;
    // The first definition, in name order, whose super property is pid.
    int findChildId(int pid) const;
    void listProperties(int group, int language, LabelList& labels, IdList& ids, bool clear);

    // Merges the definitions of another manager, logging the report.
    void merge(const KelPropertyManager& other);
    // Reports every difference and changes nothing.
    bool compare(const KelPropertyManager& other, std::wstring& report) const;
    bool mergeWithReport(const KelPropertyManager& other, bool apply, bool keepExisting,
                         std::wstring& report);
    // Adds a definition of another manager under the name that manager records
    // for it; the definition and its values get fresh ids here.
    void addDefinitionFrom(const KelPropertyDefinition& def, const KelPropertyManager& other);
    void addDefinition(const std::string& name, const KelPropertyDefinition& def,
                       const NameMap& otherNames);
    static void appendLabels(std::wstring& report, const KelMLString& labels);

private:
    friend QyOstream& operator<<(QyOstream& os, const KelPropertyManager& manager);

    void recordName(int id, const std::string& name);
    void forgetName(int id);
    // The first id recorded under the name that is a value of the definition.
    int findValueOf(const KelPropertyDefinition& def, int owner,
                    const std::string& localName) const;
    // The same among the values listed under (objectKind, parentKind).
    int findValueOf(const KelPropertyDefinition& def, int owner, const std::string& localName,
                    int objectKind, int parentKind) const;
    bool mergeDefinition(const std::string& name, const KelPropertyDefinition& def,
                         const KelPropertyManager& other, bool apply, bool keepExisting,
                         std::wstring& report);

    int m_nextId = 0;
    std::string m_path;
    std::string m_version;
    KelPropertyTable m_definitions;
    TagMap m_operations;
    TagMap m_algorithms;
    TagMap m_objectKinds;
    std::map<std::string, KelClassInfo> m_propertyClasses;
    std::map<std::string, FolderMap> m_folders;
    std::map<int, FolderPair> m_folderPairs;
    std::map<FolderPair, int> m_folderKeys;
    NameMap m_names;
    // Lookups by name and by local value name without scanning the table.
    std::unordered_map<std::string, std::set<int>> m_byName;
    std::unordered_map<std::string, std::set<int>> m_byLocalName;

    static KelPropertyManager* s_singleton;
};

QyOstream& operator<<(QyOstream& os, const KelPropertyManager& manager);
