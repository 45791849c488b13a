// Property values, the named property sets of objects, views and workspaces,
// and the property tag from which definitions build their value lists.
#pragma once

#include "kel/lang/kmlstr.h"
#include "qycore/qypool.h"
#include "qycore/qyvalue.h"

#include <atomic>
#include <iosfwd>
#include <map>
#include <string>

class QyOstream;

// One property value (held as text) with its flags.
class KelPropertyValue {
public:
    KelPropertyValue() = default;
    KelPropertyValue(const QyValue& value, bool readonly, bool persistent, bool internal)
        : m_value(value), m_readonly(readonly), m_persistent(persistent), m_internal(internal) {}

    QyValue& getValue() { return m_value; }
    const QyValue& getConstValue() const { return m_value; }
    bool isReadOnly() const { return m_readonly; }
    bool isPersistent() const { return m_persistent; }
    bool isInternal() const { return m_internal; }

    // The label of this value as an enumeration value of the named property,
    // in the language (default language as fallback); empty when the value is
    // no first-level value of that property.
    void getLabel(std::wstring& label, const std::string& propertyName, int language) const;

    // The property in which a location keeps its geographic feature code.
    static bool isFeatureTypeProperty(const std::string& name) { return name == "location.ftype"; }

private:
    QyValue m_value;
    bool m_readonly = true;
    bool m_persistent = false;
    bool m_internal = false;
};

// A name with its labels and the id the property manager gave it: an
// enumeration value, an operation, an algorithm or an object kind.
class KelPropertyTag {
public:
    KelPropertyTag() = default;
    KelPropertyTag(const std::string& name, int id) : m_name(name), m_id(id) {}

    const std::string& getName() const { return m_name; }
    int getId() const { return m_id; }
    KelMLString& getNames() { return m_names; }
    const KelMLString& getNames() const { return m_names; }

private:
    std::string m_name;
    KelMLString m_names;
    int m_id = 0;
};

QyOstream& operator<<(QyOstream& os, const KelPropertyTag& tag);

using KelPropertyMap = std::map<std::string, KelPropertyValue, std::less<std::string>,
                                QyPoolAllocator<std::pair<const std::string, KelPropertyValue>>>;

// The named property values of one owner.
class AbstractKelPropertySet {
public:
    virtual ~AbstractKelPropertySet() = default;
    virtual void add(const std::string& name, const KelPropertyValue& value) = 0;
    virtual void set(const std::string& name, const KelPropertyValue& value, bool create) = 0;
    virtual void erase(const std::string& name) = 0;
    virtual bool contains(const std::string& name) const = 0;
    virtual bool get(const std::string& name, KelPropertyValue& out) const = 0;
    virtual const KelPropertyMap& getMap() const = 0;
};

// A property set over one map ordered by name; a value type. Copies share
// their map until one of them changes: many objects carry the same few
// values (the class and sub-class of every birth, of every parent link).
class KelPropertySet : public AbstractKelPropertySet {
public:
    KelPropertySet() = default;
    KelPropertySet(const KelPropertySet& other) noexcept;
    KelPropertySet(KelPropertySet&& other) noexcept : m_shared(other.m_shared) {
        other.m_shared = nullptr;
    }
    KelPropertySet& operator=(const KelPropertySet& other) noexcept;
    KelPropertySet& operator=(KelPropertySet&& other) noexcept;
    ~KelPropertySet() override { release(); }

    // Stores the value under a non-empty name that is not present yet.
    void add(const std::string& name, const KelPropertyValue& value) override;
    // Replaces a present value; inserts an absent one only when create is set.
    void set(const std::string& name, const KelPropertyValue& value, bool create) override;
    void erase(const std::string& name) override;
    bool contains(const std::string& name) const override;
    // False, and out untouched, when the name is absent.
    bool get(const std::string& name, KelPropertyValue& out) const override;
    const KelPropertyMap& getMap() const override { return m_shared ? m_shared->map : noMap(); }
    const KelPropertyMap& getProperties() const { return getMap(); }

private:
    struct Shared {
        static void* operator new(std::size_t size) { return QyPool::allocate(size); }
        static void operator delete(void* pointer, std::size_t size) noexcept {
            QyPool::deallocate(pointer, size);
        }

        std::atomic<long> refs{1};
        KelPropertyMap map;
    };

    static const KelPropertyMap& noMap();
    void release() noexcept;
    // The map of this set alone, for a change.
    KelPropertyMap& own();

    Shared* m_shared = nullptr;
};

// "[name="value"]" per entry, in name order, nothing in between.
std::ostream& operator<<(std::ostream& os, const KelPropertySet& set);
QyOstream& operator<<(QyOstream& os, const KelPropertySet& set);
