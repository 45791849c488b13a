// NoxTypeManager: the named kinds of file entries (pictures, documents, ...)
// read from "conf/type.ini", each defined by a filter text.
#pragma once

#include "noxcore/framework/filter.h"

#include <list>
#include <map>
#include <memory>
#include <string>

class NoxXEntry;

// A named kind of entry; copying copies the sub-types too.
class NoxEntryType {
public:
    NoxEntryType() = default;
    // Without a filter text the type accepts no entry.
    explicit NoxEntryType(const std::string& name) : m_name(name) {}
    NoxEntryType(const std::string& name, const std::string& filter)
        : m_name(name), m_filter(filter) {}
    NoxEntryType(const NoxEntryType& other);
    NoxEntryType& operator=(const NoxEntryType& other);

    const std::string& getName() const { return m_name; }
    const NoxFilter& getFilter() const { return m_filter; }
    bool match(const NoxXEntry& entry) const { return m_filter.match(entry); }
    // Stores a copy under its name, replacing a sub-type of that name.
    void addSubType(const NoxEntryType& type);
    // The most specific accepting types: accepting sub-types, or this one.
    void collectTypes(const NoxXEntry& entry, std::list<std::string>& types) const;
    const std::map<std::string, std::unique_ptr<NoxEntryType>>& getSubTypes() const {
        return m_subTypes;
    }

private:
    std::string m_name;
    NoxFilter m_filter;
    std::map<std::string, std::unique_ptr<NoxEntryType>> m_subTypes;
};

class NoxTypeManager {
public:
    NoxTypeManager() = default;
    explicit NoxTypeManager(const std::string& fileName) { reset(fileName); }
    ~NoxTypeManager() { clear(); }

    void reset(const std::string& fileName);
    void clear();
    // The first top-level type that accepts the entry, or "<no-type>".
    std::string getType(const NoxXEntry& entry) const;
    void getTypes(const NoxXEntry& entry, std::list<std::string>& types) const;
    const std::string& getFileName() const { return m_file; }
    const std::map<std::string, NoxEntryType>& getEntryTypes() const { return m_types; }
    // Top-level type name to its filter's text form.
    std::map<std::string, std::string> getFilterTexts() const {
        std::map<std::string, std::string> texts;
        for (const auto& [name, type] : m_types)
            texts[name] = type.getFilter().toString();
        return texts;
    }

private:
    std::string m_file;
    std::map<std::string, NoxEntryType> m_types;
};
