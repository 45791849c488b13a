/*
 * Answers questions about object kinds from one table indexed by the kind code, and translates
 * kinds and class ids to and from their file words. The table lookups share one range check, so a
 * code outside the table gets a fallback instead of a bad read. The file words are kept apart from
 * the table's display names, in a word list for reading and in switches for writing.
 */
#include "kel/model/kind.h"

#include <array>
#include <string_view>

namespace {

struct KindRow {
    const char* name;
    std::int32_t base;
    std::int32_t classId;
};

// A row's position is its kind code, so rows must keep the order of KelObjectKind::Code. Code 18
// holds its place with a null name; dropping that row would shift LOCFOLDER and all after it.
constexpr std::array<KindRow, 24> kKinds = {{
    {"NONE", 0, 0},
    {"ANY", 1, 0},
    {"ANY-NONE", 2, 0},
    {"DB", 3, 0},
    {"EVENT", 4, KelClassId::EVENT},
    {"EVENT_LUID", 4, 0},
    {"PERSON", 6, KelClassId::PERSON},
    {"LOCATION", 7, KelClassId::LOCATION},
    {"GIS", 8, KelClassId::GIS},
    {"PICTURE", 9, KelClassId::MOBJECT},
    {"WORK", 10, KelClassId::WORK},
    {"RELATION", 11, KelClassId::RELATION},
    {"PRSREF", 6, 0},
    {"WRKREF", 10, 0},
    {"LOCREF", 7, 0},
    {"EVREF", 4, 0},
    {"GISREF", 8, 0},
    {"PICREF", 9, 0},
    {nullptr, 18, 0},
    {"LOCFOLDER", 7, 0},
    {"PRSFOLDER", 6, 0},
    {"EVFOLDER", 4, 0},
    {"GISFOLDER", 8, 0},
    {"PICFOLDER", 9, 0},
}};

const KindRow* row(std::int32_t kind) {
    // The negative test must come before the cast, which would turn -1 into a huge index.
    if (kind < 0 || kind >= static_cast<std::int32_t>(kKinds.size())) return nullptr;
    return &kKinds[static_cast<std::size_t>(kind)];
}

}  // namespace

std::int32_t KelObjectKind::baseKind(std::int32_t kind) {
    const KindRow* r = row(kind);
    // LOCFOLDER (19) gives 7, the code of LOCATION; a code outside the table, such as 40, gives
    // itself.
    return r ? r->base : kind;
}

std::int32_t KelObjectKind::classId(std::int32_t kind) {
    const KindRow* r = row(kind);
    return r ? r->classId : 0;
}

const char* KelObjectKind::name(std::int32_t kind) {
    const KindRow* r = row(kind);
    // Null has two sources, a code outside the table and the unnamed row 18, so callers must test
    // the result.
    return r ? r->name : nullptr;
}

std::string KelObjectKind::toDisplayText(std::int32_t kind) {
    const char* n = name(kind);
    return n ? std::string(n) : std::to_string(kind);
}

std::int32_t kindFromText(const std::string& text) {
    static constexpr std::pair<std::string_view, std::int32_t> words[] = {
        {"event", KelObjectKind::EVENT},
        {"location", KelObjectKind::LOCATION},
        {"mobject", KelObjectKind::PICTURE},
        {"person", KelObjectKind::PERSON},
        {"work", KelObjectKind::WORK},
        {"relation", KelObjectKind::RELATION},
        {"gt", KelObjectKind::GIS},
        {"any", KelObjectKind::ANY},
        {"any-none", KelObjectKind::ANY_NONE},
        {"database", KelObjectKind::DB},
    };
    // The match is exact and case-sensitive: "gt" gives 8, "GT" gives 0. The word "none" has no
    // entry and reaches NONE through the fallback.
    for (const auto& [word, kind] : words)
        if (text == word) return kind;
    return KelObjectKind::NONE;
}

std::string kindToText(std::int32_t kind) {
    switch (kind) {
        case KelObjectKind::NONE:
            return "none";
        case KelObjectKind::ANY:
            return "any";
        case KelObjectKind::ANY_NONE:
            return "any-none";
        case KelObjectKind::EVENT:
            return "event";
        case KelObjectKind::PERSON:
            return "person";
        case KelObjectKind::LOCATION:
            return "location";
        case KelObjectKind::GIS:
            return "gt";
        case KelObjectKind::PICTURE:
            return "mobject";
        case KelObjectKind::WORK:
            return "work";
        default:
            return "";
    }
}

std::string classIdToText(std::int32_t classId) {
    // Class ids are numbered differently from kinds: 4 is LOCATION here but EVENT in kindToText,
    // so the two functions are not interchangeable.
    switch (classId) {
        case KelClassId::EVENT:
            return "event";
        case KelClassId::PERSON:
            return "person";
        case KelClassId::LOCATION:
            return "location";
        case KelClassId::MOBJECT:
            return "mobject";
        case KelClassId::WORK:
            return "work";
        case KelClassId::RELATION:
            return "relation";
        case KelClassId::GIS:
            return "gt";
        default:
            return "";
    }
}
