/*
 * Pins the fixed mappings between object kind codes, their names, base kinds, class ids and text
 * words. One table drives the lookups that start from a code, and two shorter ones cover reading a
 * word back and turning a class id into a word. The tables share no state, so a new kind needs a
 * row in each that concerns it.
 */
#include "kel/model/kind.h"

#include <gtest/gtest.h>

namespace {

struct KindCase {
    int code;
    const char* name;  // null: printed as the number
    int base;
    // 0 where the kind has no class id of its own; it is not inherited from the base, so EVREF
    // (15) has base 4 but class id 0, not 2.
    int classId;
    const char* written;
};

TEST(KelObjectKind, TableOfCodes) {
    const KindCase cases[] = {
        {0, "NONE", 0, 0, "none"},
        {1, "ANY", 1, 0, "any"},
        {2, "ANY-NONE", 2, 0, "any-none"},
        {3, "DB", 3, 0, ""},
        {4, "EVENT", 4, 2, "event"},
        {5, "EVENT_LUID", 4, 0, ""},
        {6, "PERSON", 6, 3, "person"},
        {7, "LOCATION", 7, 4, "location"},
        {8, "GIS", 8, 8, "gt"},
        {9, "PICTURE", 9, 5, "mobject"},
        {10, "WORK", 10, 6, "work"},
        {11, "RELATION", 11, 7, ""},
        {12, "PRSREF", 6, 0, ""},
        {13, "WRKREF", 10, 0, ""},
        {14, "LOCREF", 7, 0, ""},
        {15, "EVREF", 4, 0, ""},
        {16, "GISREF", 8, 0, ""},
        {17, "PICREF", 9, 0, ""},
        {18, nullptr, 18, 0, ""},
        {19, "LOCFOLDER", 7, 0, ""},
        {20, "PRSFOLDER", 6, 0, ""},
        {21, "EVFOLDER", 4, 0, ""},
        {22, "GISFOLDER", 8, 0, ""},
        {23, "PICFOLDER", 9, 0, ""},
        {24, nullptr, 24, 0, ""},
        {-1, nullptr, -1, 0, ""},
    };
    for (const KindCase& c : cases) {
        SCOPED_TRACE(c.code);
        if (c.name) {
            // Ends the whole test on a missing name, so later rows go unchecked.
            ASSERT_NE(KelObjectKind::name(c.code), nullptr);
            EXPECT_STREQ(KelObjectKind::name(c.code), c.name);
            EXPECT_EQ(KelObjectKind::toDisplayText(c.code), c.name);
        } else {
            EXPECT_EQ(KelObjectKind::name(c.code), nullptr);
            EXPECT_EQ(KelObjectKind::toDisplayText(c.code), std::to_string(c.code));
        }
        EXPECT_EQ(KelObjectKind::baseKind(c.code), c.base);
        // Derived, not tabled: 4 is its own base, 15 maps to 4 and is not, and unnamed codes such
        // as 18 and -1 count as base kinds.
        EXPECT_EQ(KelObjectKind::isBaseKind(c.code), c.base == c.code);
        EXPECT_EQ(KelObjectKind::classId(c.code), c.classId);
        EXPECT_EQ(kindToText(c.code), c.written);
    }
}

TEST(KelObjectKind, KindWordsRead) {
    // Not the inverse of kindToText: "database" reads as 3 and "relation" as 11, yet both codes
    // are written as "". Matching is exact and case-sensitive, and unknown words give 0, just as
    // "none" does.
    const std::pair<const char*, int> cases[] = {
        {"event", 4},     {"location", 7}, {"mobject", 9}, {"person", 6},   {"work", 10},
        {"relation", 11}, {"gt", 8},       {"any", 1},     {"any-none", 2}, {"database", 3},
        {"none", 0},      {"", 0},         {"Event", 0},   {"events", 0},   {"picture", 0},
    };
    for (const auto& [text, kind] : cases)
        EXPECT_EQ(kindFromText(text), kind) << text;
}

TEST(KelObjectKind, ClassIdWords) {
    // Class ids are numbered apart from kinds: "event" is class 2 but kind 4. Ids without a word,
    // such as 9, give an empty text.
    const std::pair<int, const char*> cases[] = {
        {0, ""},        {1, ""},     {2, "event"},    {3, "person"}, {4, "location"},
        {5, "mobject"}, {6, "work"}, {7, "relation"}, {8, "gt"},     {9, ""},
    };
    for (const auto& [id, text] : cases)
        EXPECT_EQ(classIdToText(id), text) << id;
}

}  // namespace
