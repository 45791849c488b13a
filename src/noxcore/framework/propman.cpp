#include "noxcore/framework/propman.h"

#include "noxcore/framework/fwtrace.h"

NoxNameValue::NoxNameValue(const std::string& name, const std::string& value) {
    if (!isValidName(name)) return;
    m_name = name;
    m_value = value;
}

void NoxPropertyManager::set(const std::string& name, const std::string& value) {
    m_values[name] = NoxNameValue(name, value);
}

void NoxPropertyManager::remove(const std::string& name) {
    m_values.erase(name);
}

const NoxNameValue* NoxPropertyManager::get(const std::string& name) const {
    const auto it = m_values.find(name);
    return it == m_values.end() ? nullptr : &it->second;
}

NoxPropertyManager* NoxEntryProperty::getPropertyManager(const std::string& fileName,
                                                         bool create) {
    if (fileName.empty()) {
        NoxErrorLine(__FILE__, __LINE__) << "The given file name is empty.";
        return nullptr;
    }
    const auto it = m_managers.find(fileName);
    if (it != m_managers.end()) return &it->second;
    return create ? &m_managers[fileName] : nullptr;
}

void NoxEntryProperty::removePropertyManager(const std::string& fileName) {
    m_managers.erase(fileName);
}
