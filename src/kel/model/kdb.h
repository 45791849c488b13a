// The interface common to one database, the group of open databases and
// the empty database, so that views and trees work on either alike.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <stdexcept>
#include <utility>
#include <vector>

#include "kel/model/kident.h"
#include "kel/model/kref.h"
#include "kel/time/eventtime.h"
#include "kel/time/ktime.h"

class GISBounds;
class KelObject;
class KelObjectClass;
class KelPositionIndex;

// The events and persons of the databases by list number, from 1 without a
// gap: a vector, as a million map nodes made a first sort wait.
class KelEventIndex {
public:
    using value_type = std::pair<std::uint32_t, KelObject*>;

    class const_iterator {
    public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = KelEventIndex::value_type;
        using difference_type = std::ptrdiff_t;
        using pointer = void;
        using reference = value_type;

        const_iterator() = default;
        value_type operator*() const { return {static_cast<std::uint32_t>(at - first) + 1, *at}; }
        const_iterator& operator++() {
            ++at;
            return *this;
        }
        const_iterator operator++(int) {
            const_iterator was = *this;
            ++at;
            return was;
        }
        bool operator==(const const_iterator& o) const { return at == o.at; }

    private:
        friend class KelEventIndex;
        const_iterator(KelObject* const* firstArg, KelObject* const* atArg)
            : first(firstArg), at(atArg) {}
        KelObject* const* first = nullptr;
        KelObject* const* at = nullptr;
    };

    std::size_t size() const { return objects.size(); }
    bool empty() const { return objects.empty(); }
    // The object of a list number; std::out_of_range for a number not given.
    KelObject* at(std::uint32_t number) const {
        if (number < 1 || number > objects.size())
            throw std::out_of_range("no event of this list number");
        return objects[number - 1];
    }
    const_iterator begin() const { return {objects.data(), objects.data()}; }
    const_iterator end() const { return {objects.data(), objects.data() + objects.size()}; }

    void clear() { objects.clear(); }
    void reserve(std::size_t n) { objects.reserve(n); }
    // Numbers the object next.
    void push_back(KelObject* object) { objects.push_back(object); }

private:
    std::vector<KelObject*> objects;
};

class KelDatabase {
public:
    virtual ~KelDatabase();

    virtual std::uint32_t getEventCount() = 0;
    virtual const KelEventIndex& getEventIndex() = 0;
    // Answered by lookupObject; a class may hide it with a lookup of another
    // strength (the group's never throws). Through this interface it throws
    // the integer 0 for an absent event or a database that is not open.
    KelObject* getObject(const KelUIdent& uid) { return lookupObject(uid); }
    virtual EventTime getTimeSpan(EventTime& out, const KelTimeUnit& unit) = 0;
    virtual bool isModified() const = 0;
    virtual void checkEventLocations(KelPositionIndex& index, const GISBounds& bounds) = 0;
    virtual const KelReferenceList& getReferences(const KelUIdent& uid) const = 0;
    // A database throws the integer 0 for a class id without class table.
    virtual KelObjectClass& getObjectClass(std::int32_t classId) = 0;
    virtual const KelObjectClass& getObjectClass(std::int32_t classId) const = 0;

protected:
    KelDatabase() = default;
    virtual KelObject* lookupObject(const KelUIdent& uid) = 0;
};
