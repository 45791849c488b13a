/*
 * Turns the text of an enumeration value into its label and implements property sets that share
 * their map until one of them writes. Copying a set only raises a count on the shared block; add,
 * set and erase go through own(), which first gives the set a block that no other set holds. Reads
 * use getMap and never copy the map.
 */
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
    // The id may be recorded in the manager while this definition holds no tag for it, so both are
    // checked. An unknown property also ends here, with id 0 and an empty label.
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

KelPropertySet::KelPropertySet(const KelPropertySet& other) noexcept : m_shared(other.m_shared) {
    // Relaxed order is enough, because the set being copied already holds a reference that keeps
    // the block alive.
    if (m_shared) m_shared->refs.fetch_add(1, std::memory_order_relaxed);
}

KelPropertySet& KelPropertySet::operator=(const KelPropertySet& other) noexcept {
    // Comparing blocks rather than addresses covers self-assignment and two sets that already
    // share.
    if (m_shared != other.m_shared) {
        if (other.m_shared) other.m_shared->refs.fetch_add(1, std::memory_order_relaxed);
        release();
        m_shared = other.m_shared;
    }
    return *this;
}

KelPropertySet& KelPropertySet::operator=(KelPropertySet&& other) noexcept {
    // A self-move would otherwise release the block and then lose it. Two sets sharing one block
    // are fine: the count drops from 2 to 1 and the pointer is taken over.
    if (this != &other) {
        release();
        m_shared = other.m_shared;
        other.m_shared = nullptr;
    }
    return *this;
}

const KelPropertyMap& KelPropertySet::noMap() {
    static const KelPropertyMap empty;
    return empty;
}

void KelPropertySet::release() noexcept {
    // fetch_sub returns the count before the decrement, so 1 means this was the last holder.
    if (m_shared && m_shared->refs.fetch_sub(1, std::memory_order_acq_rel) == 1) delete m_shared;
    m_shared = nullptr;
}

KelPropertyMap& KelPropertySet::own() {
    if (!m_shared) {
        m_shared = new Shared;
    } else if (m_shared->refs.load(std::memory_order_acquire) != 1) {
        // With three holders, the writer leaves with its copy and the other two keep the old map
        // at count 2.
        Shared* copy = new Shared;
        copy->map = m_shared->map;
        release();
        m_shared = copy;
    }
    return m_shared->map;
}

void KelPropertySet::add(const std::string& name, const KelPropertyValue& value) {
    // Checked before own(), so a call that changes nothing does not copy a shared map.
    if (name.empty() || contains(name)) return;
    own().emplace(name, value);
}

void KelPropertySet::set(const std::string& name, const KelPropertyValue& value, bool create) {
    if (!create && !contains(name)) return;
    // own() must come before find: an iterator taken earlier could point into the block just left
    // behind.
    KelPropertyMap& map = own();
    auto it = map.find(name);
    if (it != map.end())
        it->second = value;
    else
        map.emplace(name, value);
}

void KelPropertySet::erase(const std::string& name) {
    if (contains(name)) own().erase(name);
}

bool KelPropertySet::contains(const std::string& name) const {
    return getMap().find(name) != getMap().end();
}

bool KelPropertySet::get(const std::string& name, KelPropertyValue& out) const {
    auto it = getMap().find(name);
    if (it == getMap().end()) return false;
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
