// Property definitions (group, value kind, flags, class, labels and the
// enumeration values of a property) and the table of definitions by name.
#pragma once

#include "kel/lang/kmlstr.h"
#include "kel/model/property.h"

#include <map>
#include <string>
#include <vector>

class KelPropertyManager;
class QyOstream;

// "<owner>::<name>", the recorded name of an enumeration value.
std::string makeValueKey(int owner, const std::string& name);
// Splits at the first "::": the owner read as a decimal number and the local
// name. A text without "::" gives owner 0 and the whole text; returns whether
// the text held "::".
bool splitValueKey(const std::string& key, int& owner, std::string& localName);

class KelPropertyDefinition {
public:
    // Value kinds.
    enum Kind {
        ENUMERATION = 1,
        STRING = 2,
        INTEGER = 3,
        DATE = 4,
        OBJECT = 5,
        EVENT = 6,
        LOCATION = 7,
        PERSON = 8,
        MOBJECT = 9,
        EXIF = 10,
        INTRA = 11,
    };
    // Property groups.
    enum Group { GROUP_OBJECT = 0, GROUP_PROP = 1, GROUP_EXIF = 2, GROUP_GED = 3 };

    using ValueMap = std::map<int, KelPropertyTag>;
    using IdList = std::vector<int>;
    using SubEnumMap = std::map<int, IdList>;
    using EnumMap = std::map<int, std::map<int, IdList>>;
    using LabelList = std::vector<std::wstring>;

    KelPropertyDefinition() = default;
    KelPropertyDefinition(int id, int group, bool readonly, bool persistent, bool internal,
                          const std::string& className, int kind)
        : m_group(group),
          m_kind(kind),
          m_readonly(readonly),
          m_persistent(persistent),
          m_internal(internal),
          m_className(className),
          m_id(id) {}

    int getGroup() const { return m_group; }
    void setGroup(int g) { m_group = g; }
    int getKind() const { return m_kind; }
    void setKind(int k) { m_kind = k; }
    bool isReadOnly() const { return m_readonly; }
    bool isPersistent() const { return m_persistent; }
    bool isInternal() const { return m_internal; }
    int getId() const { return m_id; }
    void setId(int i) { m_id = i; }
    int getPid() const { return m_pid; }
    void setPid(int p) { m_pid = p; }
    const std::string& getClass() const { return m_className; }
    KelMLString& getNames() { return m_names; }
    const KelMLString& getNames() const { return m_names; }
    const ValueMap& getValues() const { return m_vals; }
    const EnumMap& getEnumerations() const { return m_enums; }
    const SubEnumMap& getSubEnumerations() const { return m_subEnums; }

    // Records the value in the manager (null: the singleton) under its owner
    // (the parent value, or this property for a first-level value) and lists
    // it under its parent value and, when objectKind is not 0, under
    // (objectKind, parentKind). Returns its id.
    int addValue(const std::string& name, int objectKind, int parentKind, int parentValueId,
                 KelPropertyManager* manager);
    // Records "<owner>::<name>" with a new id; owner 0 means this property.
    int newValueId(const std::string& name, int owner, KelPropertyManager* manager);

    // The first-level value of that local name as the singleton records it.
    int findValue(const std::string& localName) const;
    // The first value, in id order, of that local name; 0 when none.
    int findValueIdByName(const std::string& localName) const;
    // The value named after the last of at most two "::" of the key.
    int findValueByKey(const std::string& key) const;
    void getValueName(std::string& name, int valueId) const;
    void getValueKey(std::string& key, int valueId) const;
    void getQualifiedValueName(std::string& key, const std::string& localName) const;

    // Creates an empty entry for an absent id.
    KelMLString& getValueLabels(int valueId);
    const KelMLString& getValueLabelsConst(int valueId) const;
    bool hasValue(int valueId) const { return m_vals.find(valueId) != m_vals.end(); }

    // Parent 0: every value, first-level values first; else the values under
    // that parent. Labels in the language, ids in the same order.
    LabelList listValues(int parentValueId, int language, IdList& ids) const;
    // The values of (objectKind, parentKind), then of (objectKind, ANY) when
    // parentKind is not 0, then of (objectKind, ANY_NONE).
    LabelList listEnumValues(int objectKind, int parentKind, int language, IdList& ids) const;
    // A non-empty list under (objectKind, parentKind), ANY or ANY_NONE.
    bool hasEnumEntry(int objectKind, int parentKind) const;
    const IdList& getSubValues(int parentValueId) const;
    // The parent value of a value (0 for a first-level or unknown value); pid
    // receives this property's super property, or 0 when the value is unknown.
    int findParentValue(int valueId, int& pid) const;
    bool findEnumKeys(int valueId, int& objectKind, int& parentKind) const;

private:
    friend class KelPropertyManager;

    int m_group = 0;
    int m_kind = 0;
    bool m_readonly = true;
    bool m_persistent = false;
    bool m_internal = false;
    std::string m_className;
    KelMLString m_names;
    int m_id = 0;
    int m_pid = 0;
    ValueMap m_vals;
    SubEnumMap m_subEnums;
    EnumMap m_enums;
};

QyOstream& operator<<(QyOstream& os, const KelPropertyDefinition& def);

// The definitions by property name.
class KelPropertyTable {
public:
    using Map = std::map<std::string, KelPropertyDefinition>;

    // Stores only under a non-empty name that is not present.
    void add(const std::string& name, const KelPropertyDefinition& def);
    void set(const std::string& name, const KelPropertyDefinition& def, bool create);
    void erase(const std::string& name) { m_definitions.erase(name); }
    bool contains(const std::string& name) const { return m_definitions.count(name) != 0; }
    bool get(const std::string& name, KelPropertyDefinition& out) const;
    // The definition, or a shared empty one when absent.
    const KelPropertyDefinition& getProperty(const std::string& name) const;
    // The stored definition, or null.
    KelPropertyDefinition* find(const std::string& name);
    const KelPropertyDefinition* find(const std::string& name) const;
    const Map& getMap() const { return m_definitions; }
    // The id of the first definition, in name order, that holds the value.
    int findIdByValue(int valueId) const;
    void clear() { m_definitions.clear(); }

private:
    Map m_definitions;
};
