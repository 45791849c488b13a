// The interface common to one database, the group of open databases and
// the empty database, so that views and trees work on either alike.
#pragma once

#include <cstdint>
#include <map>

#include "kel/model/kident.h"
#include "kel/model/kref.h"
#include "kel/time/eventtime.h"
#include "kel/time/ktime.h"

class GISBounds;
class KelObject;
class KelObjectClass;
class KelPositionIndex;

using KelEventIndex = std::map<std::uint32_t, KelObject*>;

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
