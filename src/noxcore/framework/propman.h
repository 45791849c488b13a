// NoxEntryProperty: the named text values the framework keeps per entry file
// name, besides the file-system attributes, and their ".prp" file.
#pragma once

#include <iosfwd>
#include <list>
#include <map>
#include <string>

class QyOstream;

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

// name=value
std::ostream& operator<<(std::ostream& os, const NoxNameValue& pair);
QyOstream& operator<<(QyOstream& os, const NoxNameValue& pair);

// The properties of one entry file.
class NoxPropertyManager {
public:
    void set(const std::string& name, const std::string& value);
    // Refuses, with an error line, a name that is there already.
    void add(const NoxNameValue& pair);
    void remove(const std::string& name);
    const NoxNameValue* get(const std::string& name) const;
    void getAll(std::list<NoxNameValue>& pairs) const;
    // Property name (as stored) to pair, in name order.
    const std::map<std::string, NoxNameValue>& getValues() const { return m_values; }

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
    const std::map<std::string, NoxPropertyManager>& getManagers() const { return m_managers; }

    // "<base name>.prp" in the current directory; false when it cannot be written.
    bool save(const std::string& baseName) const;
    // Adds what the file holds to the registry; false when it cannot be opened.
    bool load(const std::string& baseName);

    // The file's text, and its reading from any stream.
    void write(std::ostream& os) const;
    void read(std::istream& is);

private:
    std::map<std::string, NoxPropertyManager> m_managers;
};
