// Storage of megabytes advised to huge pages, when the heap runs out.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <new>
#include <string>

#include "failingnew.h"
#include "kel/lang/klocale.h"
#include "kel/lang/kmlstr.h"
#include "kel/model/kref.h"
#include "qycore/qyregion.h"

namespace {

constexpr std::size_t kMB = 1024 * 1024;

// The growth that fails throws std::bad_alloc before it changes anything:
// what was held is kept whole and the same growth works once memory is back.
TEST(QyHugePageMemoryTest, FailedLargeGrowthKeepsWhatWasHeld) {
    QyLargeVector<std::uint64_t> numbers(1000);
    for (std::size_t i = 0; i < numbers.size(); ++i)
        numbers[i] = i * 7;
    KelMLString text;
    const int fr = getLanguageId("fr");
    text.setText(L"old", fr);
    const std::wstring huge((1u << 20) + 3, L'h');
    KelReferenceList refs;
    // Full at a capacity whose doubling takes megabytes.
    const std::uint32_t full = 1u << 19;
    for (std::uint32_t i = 0; i < full; ++i)
        refs.emplace_back("", 3, i, 1);
    struct Case {
        const char* what;
        std::function<void()> grow;
        std::function<bool()> kept;
    } cases[] = {
        {"large vector", [&] { numbers.reserve(8 * kMB); },
         [&] {
             if (numbers.size() != 1000) return false;
             for (std::size_t i = 0; i < numbers.size(); ++i)
                 if (numbers[i] != i * 7) return false;
             return true;
         }},
        {"text of megabytes", [&] { text.setText(huge, fr); },
         [&] { return text.getText(fr) == L"old"; }},
        {"reference list of megabytes", [&] { refs.emplace_back("", 3, full, 1); },
         [&] { return refs.size() == full && refs.back().getId() == full - 1; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        bool threw = false;
        memfail::failEvery = true;
        try {
            c.grow();
        } catch (const std::bad_alloc&) {
            threw = true;
        }
        memfail::failEvery = false;
        EXPECT_TRUE(threw);
        EXPECT_TRUE(c.kept());
        EXPECT_NO_THROW(c.grow());
    }
    EXPECT_GE(numbers.capacity(), 8 * kMB);
    EXPECT_TRUE(text.getText(fr) == huge);
    EXPECT_EQ(refs.size(), full + 1);
    EXPECT_EQ(refs.back().getId(), full);
}

}  // namespace
