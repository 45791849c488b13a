// NoxTypeManager: the named kinds of file entries read from "conf/type.ini".
// Until the filter language is in, a type accepts no entry.
#pragma once

#include <list>
#include <map>
#include <string>

class NoxXEntry;

class NoxTypeManager {
public:
    NoxTypeManager() = default;
    explicit NoxTypeManager(const std::string& fileName) { reset(fileName); }

    void reset(const std::string& fileName);
    void clear();
    // The first top-level type that accepts the entry, or "<no-type>".
    std::string getType(const NoxXEntry& entry) const;
    void getTypes(const NoxXEntry& entry, std::list<std::string>& types) const;
    const std::string& getFileName() const { return m_file; }
    // Type name to filter text, as read.
    const std::map<std::string, std::string>& getFilterTexts() const { return m_filters; }

private:
    std::string m_file;
    std::map<std::string, std::string> m_filters;
};
