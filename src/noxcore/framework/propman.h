// NoxEntryProperty: the named text values the framework keeps per entry file
// name, besides the file-system attributes.
#pragma once

#include <map>
#include <string>

class NoxNameValue {
public:
    NoxNameValue() = default;
    // Both texts stay empty when the name is not a valid name.
    NoxNameValue(const std::string& name, const std::string& value);
    const std::string& getName() const { return m_name; }
    std::string getValue() const { return m_value; }
    void setValue(const std::string& value) { m_value = value; }
    bool isEmpty() const { return m_name.empty(); }

private:
    std::string m_name;
    std::string m_value;
};

// The properties of one entry file.
class NoxPropertyManager {
public:
    void set(const std::string& name, const std::string& value);
    void remove(const std::string& name);
    const NoxNameValue* get(const std::string& name) const;

private:
    std::map<std::string, NoxNameValue> m_values;
};

class NoxEntryProperty {
public:
    NoxEntryProperty() = default;
    ~NoxEntryProperty() { clear(); }
    NoxEntryProperty(const NoxEntryProperty&) = delete;
    NoxEntryProperty& operator=(const NoxEntryProperty&) = delete;

    // Null, with an error line, for an empty file name; a new manager only
    // when asked to create one.
    NoxPropertyManager* getPropertyManager(const std::string& fileName, bool create);
    void removePropertyManager(const std::string& fileName);
    void clear() { m_managers.clear(); }

private:
    std::map<std::string, NoxPropertyManager> m_managers;
};
