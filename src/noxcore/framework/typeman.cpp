/*
 * Reads entry types and their filters from a file and finds which of them an entry matches. Types
 * sit in two levels: a name with a dot goes under the type named by the part before its first dot,
 * whatever dots follow. getType looks at the top level only, while getTypes goes down into the
 * sub-types. Both share a per-thread flag that stops a filter from starting the search again.
 */
#include "noxcore/framework/typeman.h"

#include "noxcore/framework/fwtrace.h"
#include "qycore/qyvalue.h"

#include <fstream>

NoxEntryType::NoxEntryType(const NoxEntryType& other)
    : m_name(other.m_name), m_filter(other.m_filter) {
    for (const auto& [name, type] : other.m_subTypes)
        m_subTypes[name] = std::make_unique<NoxEntryType>(*type);
}

NoxEntryType& NoxEntryType::operator=(const NoxEntryType& other) {
    if (this == &other) return *this;
    // Copied in full before any member changes, so that other may be one of this type's own
    // sub-types, which the last move destroys.
    NoxEntryType copy(other);
    m_name = std::move(copy.m_name);
    m_filter = copy.m_filter;
    m_subTypes = std::move(copy.m_subTypes);
    return *this;
}

void NoxEntryType::addSubType(const NoxEntryType& type) {
    m_subTypes[type.getName()] = std::make_unique<NoxEntryType>(type);
}

// Sub-types are asked only if this type matches, and its own name is added only if none of them
// added anything: an entry matching both "a" and "a.b" yields just "a.b".
void NoxEntryType::collectTypes(const NoxXEntry& entry, std::list<std::string>& types) const {
    if (!match(entry)) return;
    const size_t before = types.size();
    for (const auto& [name, type] : m_subTypes)
        type->collectTypes(entry, types);
    if (types.size() == before) types.push_back(m_name);
}

namespace {

// A type whose filter asks for "$Type" would ask itself again without end;
// while the types of an entry are being found, a nested question finds none.
thread_local bool t_asking = false;

// Ends by setting false, not the former value, so it may be made only after t_asking was found
// false.
struct Asking {
    Asking() { t_asking = true; }
    ~Asking() { t_asking = false; }
};

}  // namespace

void NoxTypeManager::reset(const std::string& fileName) {
    QyTraceScope scope("NoxTypeManager::reset", __FILE__, __LINE__, QyLevel::APP1);
    noxfw::traceArgs({{"file", m_file}, {"file_name", fileName}});
    if (!fileName.empty()) m_file = fileName;
    if (m_file.empty()) {
        NoxErrorLine() << "The file name is empty.";
        return;
    }
    // From here the old types are gone, even if the file then fails to open; an empty file name
    // returns earlier and keeps them.
    clear();
    std::ifstream in(m_file, std::ios::in | std::ios::binary);
    if (!in) {
        NoxErrorLine() << "Cannot open file: " << m_file;
        return;
    }
    for (;;) {
        std::string name;
        in >> name;
        QyValue filter;
        in >> filter;
        if (name.empty()) {
            if (!in) break;
            continue;
        }
        noxfw::trace("New type: ", name, " filter=", quote(filter.getText()));
        noxfw::log("New type: ", name, " filter=", quote(filter.getText()));
        const size_t dot = name.find('.');
        if (dot == std::string::npos) {
            m_types[name] = NoxEntryType(name, filter.getText());
        } else {
            const std::string top = name.substr(0, dot);
            auto it = m_types.find(top);
            if (it == m_types.end()) it = m_types.emplace(top, NoxEntryType()).first;
            it->second.addSubType(NoxEntryType(name, filter.getText()));
        }
        if (!in) break;
    }
}

void NoxTypeManager::clear() {
    m_types.clear();
}

std::string NoxTypeManager::getType(const NoxXEntry& entry) const {
    if (!t_asking) {
        Asking asking;
        for (const auto& [name, type] : m_types)
            if (type.match(entry)) return name;
    }
    return "<no-type>";
}

void NoxTypeManager::getTypes(const NoxXEntry& entry, std::list<std::string>& types) const {
    types.clear();
    if (t_asking) return;
    Asking asking;
    for (const auto& [name, type] : m_types)
        type.collectTypes(entry, types);
}
