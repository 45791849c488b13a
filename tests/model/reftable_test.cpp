// The reference table and list against the standard containers they
// replace: the same entries in the same order after any mix of additions
// and removals, for dense ids, ids far apart, odd kinds and huge ids.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <list>
#include <map>
#include <random>
#include <stdexcept>
#include <vector>

#include "kel/model/reftable.h"

namespace {

using Model = std::map<KelLIdent, std::vector<std::uint32_t>>;

KelReference ref(std::uint32_t id) {
    return KelReference("", KelReference::PERSON, id, KelReference::LINK);
}

std::vector<std::uint32_t> idsOf(const KelReferenceList& list) {
    std::vector<std::uint32_t> ids;
    for (const KelReference& r : list)
        ids.push_back(r.getId());
    return ids;
}

void expectSame(const KelReferenceTable& table, const Model& model) {
    ASSERT_EQ(table.size(), model.size());
    EXPECT_EQ(table.empty(), model.empty());
    auto want = model.begin();
    for (const auto& [lid, list] : table) {
        ASSERT_NE(want, model.end());
        ASSERT_EQ(lid, want->first) << lid.getKind() << ":" << lid.getId();
        EXPECT_EQ(idsOf(list), want->second);
        ++want;
    }
    EXPECT_EQ(want, model.end());
    // Each entry found, and iteration from it goes on in key order.
    for (auto it = model.begin(); it != model.end(); ++it) {
        auto found = table.find(it->first);
        ASSERT_NE(found, table.end());
        EXPECT_EQ(found->first, it->first);
        auto next = std::next(it);
        ++found;
        if (next == model.end())
            EXPECT_EQ(found, table.end());
        else
            EXPECT_EQ(found->first, next->first);
    }
}

// Keys of one shape each: dense ids in order, in random order, ids far
// apart, kinds outside the usual ones and ids near the top of the range.
KelLIdent pick(std::mt19937& random, int shape) {
    std::uniform_int_distribution<std::uint32_t> small(0, 3000);
    switch (shape) {
        case 0:
            return KelLIdent(small(random), KelObjectKind::PERSON);
        case 1:
            return KelLIdent(small(random) * 40000u, KelObjectKind::EVENT);
        case 2:
            return KelLIdent(small(random), std::uniform_int_distribution<int>(-3, 40)(random));
        default:
            return KelLIdent(std::numeric_limits<std::uint32_t>::max() - small(random) % 8,
                             KelObjectKind::LOCATION);
    }
}

TEST(KelReferenceTableTest, BehavesLikeAnOrderedMap) {
    for (int shapes : {1, 2, 4}) {
        std::mt19937 random(static_cast<unsigned>(shapes));
        KelReferenceTable table;
        Model model;
        for (int step = 0; step < 6000; ++step) {
            const KelLIdent key = pick(random, static_cast<int>(random() % shapes));
            const int what = static_cast<int>(random() % 10);
            if (what < 6) {
                table[key].push_back(ref(static_cast<std::uint32_t>(step)));
                model[key].push_back(static_cast<std::uint32_t>(step));
            } else if (what < 8) {
                EXPECT_EQ(table.erase(key), model.erase(key));
            } else if (auto it = table.find(key); it != table.end()) {
                // Erasing through an iterator gives the next entry.
                auto next = model.erase(model.find(key));
                auto after = table.erase(it);
                if (next == model.end())
                    EXPECT_EQ(after, table.end());
                else
                    EXPECT_EQ(after->first, next->first);
            }
            EXPECT_EQ(table.count(key), model.count(key));
        }
        expectSame(table, model);
        table.clear();
        EXPECT_TRUE(table.empty());
        EXPECT_EQ(table.begin(), table.end());
    }
}

// A table and its model filled side by side, one reference per key.
class KelReferenceTableWalkTest : public ::testing::Test {
protected:
    void add(std::uint32_t id, std::int32_t kind) {
        table[KelLIdent(id, kind)].push_back(ref(id));
        model[KelLIdent(id, kind)].push_back(id);
    }
    KelReferenceTable table;
    Model model;
};

TEST_F(KelReferenceTableWalkTest, StepsBetweenMapAndArrayEntries) {
    // Map entries between and around array entries: far ids of an array
    // kind, odd kinds, and array entries late in their arrays.
    add(60000, 1);
    add(3, 0);
    for (std::uint32_t n = 1; n <= 50; ++n) {
        add(4000000000u - n * 1000, 0);
        add(n, 40);
        add(n, -2);
    }
    add(65000, 1);
    add(5, 2);
    add(3000000000u, 1);
    add(1, 23);
    add(4000000000u, 23);
    expectSame(table, model);
    // Erasing through iterators from the front, all the way.
    for (auto it = table.begin(); it != table.end();) {
        ASSERT_EQ(it->first, model.begin()->first);
        model.erase(model.begin());
        it = table.erase(it);
        if (model.empty()) {
            EXPECT_EQ(it, table.end());
        }
    }
    EXPECT_TRUE(table.empty());
}

TEST_F(KelReferenceTableWalkTest, FarIdsBeforeADenseBlockStepStraightToIt) {
    // Each step from a map entry stops at the next map entry instead of
    // looking through the whole arrays behind it.
    for (std::uint32_t n = 1; n <= 2000; ++n)
        add(4000000000u - n * 1000, 0);
    for (std::uint32_t id = 60000; id < 61000; ++id)
        add(id, 1);
    add(4000000000u, 1);
    add(7, 2);
    expectSame(table, model);
}

TEST(KelReferenceTableTest, DenseKeysMoveNoList) {
    KelReferenceTable table;
    const KelReferenceList* first = &table[KelLIdent(1, KelObjectKind::PERSON)];
    table[KelLIdent(1, KelObjectKind::PERSON)].push_back(ref(7));
    for (std::uint32_t id = 2; id < 50000; ++id)
        table[KelLIdent(id, KelObjectKind::PERSON)].push_back(ref(id));
    EXPECT_EQ(&table.at(KelLIdent(1, KelObjectKind::PERSON)), first);
    EXPECT_EQ(first->front().getId(), 7u);
    EXPECT_THROW(table.at(KelLIdent(0, KelObjectKind::PERSON)), std::out_of_range);
    EXPECT_EQ(table.find(KelLIdent(50000, KelObjectKind::PERSON)), table.end());
    // An entry added behind an iterator is met by it, as in a map.
    auto it = table.find(KelLIdent(49999, KelObjectKind::PERSON));
    table[KelLIdent(4000000000u, KelObjectKind::PERSON)];
    ++it;
    ASSERT_NE(it, table.end());
    EXPECT_EQ(it->first, KelLIdent(4000000000u, KelObjectKind::PERSON));
}

TEST(KelReferenceListTest, BehavesLikeAList) {
    std::mt19937 random(3);
    KelReferenceList list;
    std::list<std::uint32_t> model;
    for (std::uint32_t step = 0; step < 3000; ++step) {
        const unsigned what = random() % 8;
        if (what < 5 || model.empty()) {
            // Also an entry of the list itself, as the list grows.
            KelReference added = model.empty() || what != 0 ? ref(step) : list.front();
            EXPECT_EQ(list.push_back(added).getId(), added.getId());
            model.push_back(added.getId());
        } else if (what < 7) {
            const auto at = random() % model.size();
            auto it = list.erase(list.begin() + at);
            auto mt = model.erase(std::next(model.begin(), static_cast<long>(at)));
            EXPECT_EQ(it == list.end(), mt == model.end());
            if (mt != model.end()) {
                EXPECT_EQ(it->getId(), *mt);
            }
        } else if (step % 97 == 0) {
            list.clear();
            model.clear();
        }
        ASSERT_EQ(list.size(), model.size());
    }
    const std::vector<std::uint32_t> want(model.begin(), model.end());
    EXPECT_EQ(idsOf(list), want);
    KelReferenceList copy = list;
    EXPECT_EQ(idsOf(copy), want);
    KelReferenceList moved = std::move(copy);
    EXPECT_EQ(idsOf(moved), want);
    KelReferenceList one;
    one.push_back(ref(5));
    swap(one, moved);
    EXPECT_EQ(idsOf(one), want);
    EXPECT_EQ(idsOf(moved), std::vector<std::uint32_t>{5});
    moved = one;
    EXPECT_EQ(idsOf(moved), want);
}

}  // namespace
