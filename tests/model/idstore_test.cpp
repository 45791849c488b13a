// The id store against the ordered map it replaces: the same entries in the
// same order after any mix of additions and removals, for ids in order, in
// any order, far apart, near the top of the range, and for a store whose
// far entries are taken over by its blocks as it fills up.
#include <gtest/gtest.h>

#include <cstdint>
#include <iterator>
#include <limits>
#include <map>
#include <random>
#include <stdexcept>
#include <vector>

#include "kel/model/idstore.h"

namespace {

using Store = KelIdStore<int*>;
using Model = std::map<std::uint32_t, int*>;

int cells[64];

int* value(std::uint32_t n) {
    return &cells[n % 64];
}

void expectSame(const Store& store, const Model& model) {
    ASSERT_EQ(store.size(), model.size());
    EXPECT_EQ(store.empty(), model.empty());
    auto want = model.begin();
    for (const auto& [id, v] : store) {
        ASSERT_NE(want, model.end());
        ASSERT_EQ(id, want->first);
        EXPECT_EQ(v, want->second) << id;
        ++want;
    }
    EXPECT_EQ(want, model.end());
    // Backwards too, from the end.
    auto back = model.rbegin();
    for (auto it = store.rbegin(); it != store.rend(); ++it, ++back) {
        ASSERT_NE(back, model.rend());
        ASSERT_EQ(it->first, back->first);
    }
    EXPECT_EQ(back, model.rend());
    if (!model.empty()) {
        EXPECT_EQ(store.rbegin()->first, model.rbegin()->first);
    }
}

// The bounds, find and count of one id in both.
void expectSameAt(const Store& store, const Model& model, std::uint32_t id) {
    EXPECT_EQ(store.count(id), model.count(id)) << id;
    auto found = store.find(id);
    if (model.count(id)) {
        ASSERT_NE(found, store.end()) << id;
        EXPECT_EQ(found->first, id);
        EXPECT_EQ(found->second, model.at(id));
        EXPECT_EQ(store.at(id), model.at(id));
    } else {
        EXPECT_EQ(found, store.end()) << id;
        EXPECT_THROW(store.at(id), std::out_of_range);
    }
    auto lower = store.lower_bound(id);
    auto upper = store.upper_bound(id);
    auto mlower = model.lower_bound(id);
    auto mupper = model.upper_bound(id);
    EXPECT_EQ(lower == store.end(), mlower == model.end()) << id;
    if (mlower != model.end() && lower != store.end()) {
        EXPECT_EQ(lower->first, mlower->first);
    }
    EXPECT_EQ(upper == store.end(), mupper == model.end()) << id;
    if (mupper != model.end() && upper != store.end()) {
        EXPECT_EQ(upper->first, mupper->first);
    }
}

enum class Shape { inOrder, anyOrder, farApart, nearTop, mixed };

std::uint32_t pick(std::mt19937& random, Shape shape, std::uint32_t step) {
    std::uniform_int_distribution<std::uint32_t> small(0, 3000);
    switch (shape) {
        case Shape::inOrder:
            return step + 1;
        case Shape::anyOrder:
            return small(random);
        case Shape::farApart:
            return small(random) * 40000u;
        case Shape::nearTop:
            return std::numeric_limits<std::uint32_t>::max() - small(random) % 16;
        case Shape::mixed:
            break;
    }
    return pick(random, static_cast<Shape>(random() % 4), step);
}

struct Case {
    const char* what;
    Shape shape;
    int steps;
};

const Case kCases[] = {
    {"ids in order", Shape::inOrder, 5000},   {"ids in any order", Shape::anyOrder, 6000},
    {"ids far apart", Shape::farApart, 3000}, {"ids near the top", Shape::nearTop, 500},
    {"all of them", Shape::mixed, 8000},
};

TEST(KelIdStoreTest, BehavesLikeAnOrderedMap) {
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        std::mt19937 random(static_cast<unsigned>(c.steps));
        Store store;
        Model model;
        for (int step = 0; step < c.steps; ++step) {
            const std::uint32_t n = static_cast<std::uint32_t>(step);
            const std::uint32_t id = pick(random, c.shape, n);
            const int what = static_cast<int>(random() % 12);
            if (what < 3) {
                store[id] = value(n);
                model[id] = value(n);
            } else if (what < 5) {
                // A present entry keeps its value.
                auto [it, made] = store.try_emplace(id, value(n));
                auto [mt, mmade] = model.try_emplace(id, value(n));
                EXPECT_EQ(made, mmade);
                EXPECT_EQ(it->first, id);
                EXPECT_EQ(it->second, mt->second);
            } else if (what < 6) {
                EXPECT_EQ(store.emplace_hint(store.end(), id, value(n))->first, id);
                model.emplace_hint(model.end(), id, value(n));
            } else if (what < 7) {
                // Made empty, as a map's operator[] does.
                store[id];
                model[id];
            } else if (what < 9) {
                EXPECT_EQ(store.erase(id), model.erase(id));
            } else if (auto it = store.find(id); it != store.end()) {
                auto next = model.erase(model.find(id));
                auto after = store.erase(it);
                if (next == model.end())
                    EXPECT_EQ(after, store.end());
                else
                    EXPECT_EQ(after->first, next->first);
            }
            expectSameAt(store, model, id);
            if (step % 500 == 0) expectSame(store, model);
        }
        expectSame(store, model);
        for (std::uint32_t id : {0u, 1u, 2999u, 40000u, 120000000u, 4294967295u})
            expectSameAt(store, model, id);
        store.clear();
        EXPECT_TRUE(store.empty());
        EXPECT_EQ(store.begin(), store.end());
    }
}

// A store and its model filled side by side.
class KelIdStoreWalkTest : public ::testing::Test {
protected:
    void add(std::uint32_t id) {
        store[id] = value(id);
        model[id] = value(id);
    }
    Store store;
    Model model;
};

TEST_F(KelIdStoreWalkTest, ErasesWhileWalking) {
    // Every other entry dropped on the way, as a purge does, then the rest
    // from the front.
    for (std::uint32_t id : {0u, 4000000000u, 300000u, 4294967295u})
        add(id);
    for (std::uint32_t id = 1; id <= 3000; ++id)
        add(id * 3);
    expectSame(store, model);
    bool drop = false;
    for (auto it = store.begin(); it != store.end();) {
        drop = !drop;
        if (!drop) {
            ++it;
            continue;
        }
        model.erase(it->first);
        it = store.erase(it);
    }
    expectSame(store, model);
    for (auto it = store.begin(); it != store.end();) {
        ASSERT_EQ(it->first, model.begin()->first);
        model.erase(model.begin());
        it = store.erase(it);
    }
    EXPECT_TRUE(store.empty());
    EXPECT_EQ(store.begin(), store.end());
    // Usable again after being emptied.
    add(7);
    add(2);
    expectSame(store, model);
}

TEST_F(KelIdStoreWalkTest, BlocksTakeOverFarEntriesAsTheStoreFills) {
    // Far ids first, each beyond what the blocks may cover; the ids in
    // order that follow make the store dense enough to cover most of them.
    for (std::uint32_t id : {90000u, 150000u, 70000u, 2000000u, 4000000000u})
        add(id);
    expectSame(store, model);
    for (std::uint32_t id = 1; id <= 12000; ++id) {
        add(id);
        if (id % 1000 == 0) {
            expectSame(store, model);
            for (std::uint32_t far : {70000u, 89999u, 90000u, 90001u, 150000u, 2000000u})
                expectSameAt(store, model, far);
        }
    }
    expectSame(store, model);
    // The last entry still gives the next id.
    EXPECT_EQ(store.rbegin()->first, 4000000000u);
    store.erase(4000000000u);
    model.erase(4000000000u);
    EXPECT_EQ(store.rbegin()->first, 2000000u);
    expectSame(store, model);
}

TEST_F(KelIdStoreWalkTest, DenseEntriesStayWhereTheyAre) {
    add(1);
    int** first = &store[1];
    for (std::uint32_t id = 2; id < 50000; ++id)
        add(id);
    EXPECT_EQ(&store[1], first);
    EXPECT_EQ(*first, value(1));
    // An entry added behind an iterator is met by it, as in a map.
    auto it = store.find(49998);
    add(49999);
    add(4000000000u);
    ++it;
    ASSERT_NE(it, store.end());
    EXPECT_EQ(it->first, 49999u);
    ++it;
    ASSERT_NE(it, store.end());
    EXPECT_EQ(it->first, 4000000000u);
    EXPECT_EQ(++it, store.end());
    expectSame(store, model);
}

TEST(KelIdStoreTest, EmptyEntriesCount) {
    // An entry made by operator[] is there, also with a null value.
    Store store;
    EXPECT_EQ(store[5], nullptr);
    EXPECT_EQ(store.size(), 1u);
    EXPECT_EQ(store.count(5), 1u);
    EXPECT_EQ(store.count(4), 0u);
    ASSERT_NE(store.findValue(5), nullptr);
    EXPECT_EQ(*store.findValue(5), nullptr);
    EXPECT_EQ(store.findValue(4), nullptr);
    EXPECT_EQ(store.begin()->first, 5u);
    const Store& view = store;
    EXPECT_EQ(view.rbegin()->first, 5u);
    EXPECT_EQ(std::next(view.begin()), view.end());
}

}  // namespace
