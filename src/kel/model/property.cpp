#include "kel/model/property.h"

#include "kel/model/propmgr.h"
#include "qycore/qyio.h"

#include <mutex>
#include <ostream>

void KelPropertyValue::getLabel(std::wstring& label, const std::string& propertyName,
                                int language) const {
    const KelPropertyDefinition& def =
        KelPropertyManager::instance()->getPropertyTable().getProperty(propertyName);
    int id = def.findValue(m_value.getText());
    if (id == 0 || !def.hasValue(id)) {
        label.clear();
        return;
    }
    label = def.getValueLabelsConst(id).getText(language, false);
}

QyOstream& operator<<(QyOstream& os, const KelPropertyTag& tag) {
    if (!os.isEnabled()) return os;
    std::lock_guard<std::recursive_mutex> lock(QYIO::mutex());
    os << "[tag: \"" << tag.getName() << "\",id: " << tag.getId() << ",";
    os << tag.getNames();
    os << "]";
    return os;
}

void KelPropertySet::add(const std::string& name, const KelPropertyValue& value) {
    if (name.empty()) return;
    m_properties.emplace(name, value);
}

void KelPropertySet::set(const std::string& name, const KelPropertyValue& value, bool create) {
    auto it = m_properties.find(name);
    if (it != m_properties.end())
        it->second = value;
    else if (create)
        m_properties.emplace(name, value);
}

void KelPropertySet::erase(const std::string& name) {
    m_properties.erase(name);
}

bool KelPropertySet::contains(const std::string& name) const {
    return m_properties.find(name) != m_properties.end();
}

bool KelPropertySet::get(const std::string& name, KelPropertyValue& out) const {
    auto it = m_properties.find(name);
    if (it == m_properties.end()) return false;
    out = it->second;
    return true;
}

std::ostream& operator<<(std::ostream& os, const KelPropertySet& set) {
    for (const auto& [name, value] : set.getMap())
        os << '[' << name << "=\"" << value.getConstValue().getText() << "\"]";
    return os;
}

QyOstream& operator<<(QyOstream& os, const KelPropertySet& set) {
    if (!os.isEnabled()) return os;
    std::lock_guard<std::recursive_mutex> lock(QYIO::mutex());
    for (const auto& [name, value] : set.getMap())
        os << "[" << name << "=\"" << value.getConstValue().getText() << "\"]";
    return os;
}
