// Object-kind codes of identities, their base kinds and class ids, and the
// kind words of the database and workspace files.
#pragma once

#include <cstdint>
#include <string>

class KelObjectKind {
public:
    enum Code : std::int32_t {
        NONE = 0,
        ANY = 1,
        ANY_NONE = 2,
        DB = 3,
        EVENT = 4,
        EVENT_LUID = 5,
        PERSON = 6,
        LOCATION = 7,
        GIS = 8,
        PICTURE = 9,
        WORK = 10,
        RELATION = 11,
        PRSREF = 12,
        WRKREF = 13,
        LOCREF = 14,
        EVREF = 15,
        GISREF = 16,
        PICREF = 17,
        // 18 is not used by any object and has no name.
        LOCFOLDER = 19,
        PRSFOLDER = 20,
        EVFOLDER = 21,
        GISFOLDER = 22,
        PICFOLDER = 23,
    };

    KelObjectKind() = delete;

    // The kind an item stands for; codes outside the table are their own base.
    static std::int32_t baseKind(std::int32_t kind);
    static bool isBaseKind(std::int32_t kind) { return baseKind(kind) == kind; }
    // Key of a database's class table; 0 for kinds without a class.
    static std::int32_t classId(std::int32_t kind);
    // "EVENT", "ANY-NONE", ...; null for 18 and codes outside the table.
    static const char* name(std::int32_t kind);
    // The name, or the decimal code when there is none.
    static std::string toDisplayText(std::int32_t kind);
};

// Class ids: the keys of a database's class table and what getClassId
// answers, as the files store them.
class KelClassId {
public:
    enum Code : std::int32_t {
        NONE = 0,
        EVENT = 2,
        PERSON = 3,
        LOCATION = 4,
        MOBJECT = 5,
        WORK = 6,
        RELATION = 7,
        GIS = 8,
    };

    KelClassId() = delete;
};

// "event" 4, "location" 7, "mobject" 9, "person" 6, "work" 10, "relation" 11,
// "gt" 8, "any" 1, "any-none" 2, "database" 3; any other text 0.
std::int32_t kindFromText(const std::string& text);
// The kind words that files write; "" for DB, EVENT_LUID, RELATION and the
// kinds above WORK.
std::string kindToText(std::int32_t kind);
// The kind word of a class id of the class table; "" for unknown ids.
std::string classIdToText(std::int32_t classId);
