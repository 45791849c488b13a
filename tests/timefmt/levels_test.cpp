/*
 * Checks the shared time scale levels against a table of expected fields, then the links between
 * them, the zooming that follows those links, and the number of subdivisions that a date's
 * division holds. Each level comes from a static accessor that returns the same object on repeated
 * calls, so its state outlives a single test. The fixture therefore links the levels before every
 * test, and the zoom tests depend on it. The last test deletes the levels and builds them up
 * again, so a level pointer must not be kept across a deletion.
 */
#include <gtest/gtest.h>

#include "env.h"
#include "kel/time/tslevel.h"

namespace {

using L = GTimeScaleLevel;
using U = KelTimeUnit;

// The row holds the accessor and not the level itself, so that the test can call it twice and
// compare the pointers. A maxWidth of -1 sets no upper limit: the month level has it and keeps a
// width of 299 in the Zoom test.
struct LevelCase {
    GTimeScaleLevel* (*level)();
    U division, subDivision, detail;
    int subs, detailPerSub, switchWidth, minWidth, maxWidth, subStep;
    const char* divisionFormat;
    const char* subDivisionFormat;
    const char* fullFormat;
};

class TimeScaleLevels : public ::testing::Test {
protected:
    void SetUp() override { L::linkLevels(); }
};

TEST_F(TimeScaleLevels, Fields) {
    const LevelCase cases[] = {
        {L::secondLevel, U::MINUTE, U::SECOND, U::SECOND, 60, 1, 150, 10, 10, 1,
         "ADYYYY/MM/DD HH24:MI", "SS", "SADYYYY MM/DD HH24:MI:SS"},
        {L::quarterMinuteLevel, U::MINUTE, U::SECOND, U::SECOND, 4, 1, 112, 28, -1, 15,
         "ADYYYY/MM/DD HH24:MI", "SS", "SADYYYY MM/DD HH24:MI:SS"},
        {L::minuteLevel, U::HOUR, U::MINUTE, U::SECOND, 60, 60, 150, 10, -1, 1, "ADYYYY/MM/DD HH24",
         "MI", "SADYYYY MM/DD HH24:MI"},
        {L::quarterHourLevel, U::HOUR, U::MINUTE, U::SECOND, 4, 60, 96, 24, -1, 15,
         "ADYYYY/MM/DD HH24", "MI", "SADYYYY MM/DD HH24:MI"},
        {L::hourLevel, U::DAY, U::HOUR, U::MINUTE, 24, 60, 40, 10, -1, 1, "ADYYYY/MM/DD", "HH24",
         "SADYYYY MM/DD HH24"},
        {L::fourHourLevel, U::DAY, U::HOUR, U::MINUTE, 6, 60, 84, 14, -1, 4, "ADYYYY/MM/DD", "HH24",
         "SADYYYY MM/DD HH24"},
        {L::dayLevel, U::MONTH, U::DAY, U::HOUR, 31, 24, 300, 10, 20, 1, "SM SADYYYY", "DD",
         "SADYYYY SDW SM SDD HH24"},
        {L::tenDayLevel, U::MONTH, U::DAY, U::HOUR, 3, 24, 72, 24, -1, 10, "SM SADYYYY", "DD",
         "SADYYYY SDW SM SDD"},
        {L::monthLevel, U::YEAR, U::MONTH, U::DAY, 12, 30, 96, 8, -1, 1, "SADYYYY", "M",
         "SADYYYY SDW SM SDD"},
        {L::yearLevel, U::DECADE, U::YEAR, U::DAY, 10, 365, 120, 12, -1, 1, "SADYYYY", "YY",
         "SADYYYY SDW SM SDD"},
        {L::decadeLevel, U::CENTURY, U::DECADE, U::MONTH, 10, 120, 160, 16, -1, 1, "ADCC", "USCDEC",
         "SCDEC dec. SADYYYY"},
        {L::centuryLevel, U::MILLENNIUM, U::CENTURY, U::YEAR, 10, 100, 160, 16, -1, 1, "ADMIL",
         "ADCC", "SADYYYY"},
    };
    for (const LevelCase& c : cases) {
        const GTimeScaleLevel* l = c.level();
        SCOPED_TRACE(c.fullFormat);
        // Callers compare levels by address, as the zoom tests do, so a second call has to return
        // the same object and not an equal copy.
        EXPECT_EQ(l, c.level());
        EXPECT_EQ(l->getDivisionUnit(), c.division);
        EXPECT_EQ(l->getSubDivisionUnit(), c.subDivision);
        EXPECT_EQ(l->getDetailUnit(), c.detail);
        EXPECT_EQ(l->getSubDivisionsPerDivision(), c.subs);
        EXPECT_EQ(l->getDetailPerSubDivision(), c.detailPerSub);
        EXPECT_EQ(l->getSwitchWidth(), c.switchWidth);
        EXPECT_EQ(l->getMinSubDivisionWidth(), c.minWidth);
        EXPECT_EQ(l->getMaxSubDivisionWidth(), c.maxWidth);
        EXPECT_EQ(l->getDivisionStep(), 1);
        EXPECT_EQ(l->getSubDivisionStep(), c.subStep);
        EXPECT_EQ(l->getDivisionFormat(), c.divisionFormat);
        EXPECT_EQ(l->getSubDivisionFormat(), c.subDivisionFormat);
        EXPECT_EQ(l->getFullFormat(), c.fullFormat);
    }
}

TEST_F(TimeScaleLevels, ZoomChain) {
    // Ordered from coarse to fine, so that the neighbours in the array are the expected links. The
    // two ends have no level beyond them and must give null.
    GTimeScaleLevel* chain[] = {L::centuryLevel(), L::decadeLevel(), L::yearLevel(),
                                L::monthLevel(), L::dayLevel()};
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(chain[i]->getCoarser(), i > 0 ? chain[i - 1] : nullptr) << i;
        EXPECT_EQ(chain[i]->getFiner(), i < 4 ? chain[i + 1] : nullptr) << i;
    }
    // These levels stay outside the chain even after linkLevels, so a zoom on them has no
    // neighbour to move to and can change the width alone.
    for (GTimeScaleLevel* l :
         {L::secondLevel(), L::quarterMinuteLevel(), L::minuteLevel(), L::quarterHourLevel(),
          L::hourLevel(), L::fourHourLevel(), L::tenDayLevel()}) {
        EXPECT_EQ(l->getFiner(), nullptr);
        EXPECT_EQ(l->getCoarser(), nullptr);
    }
}

TEST_F(TimeScaleLevels, Zoom) {
    // Zooming in moves on once the width reaches the finer level's switchWidth and starts there at
    // its minWidth: at the year level 95 stays, but 96 gives months of 8 px. Zooming out moves on
    // below the level's own minWidth and takes its own switchWidth: 7 at the month level gives
    // years of 96 px. Without a neighbour the width is held to the level's limits, so 10 at the
    // century level becomes 16.
    const struct {
        GTimeScaleLevel* (*level)();
        bool in;
        int width;
        GTimeScaleLevel* (*expected)();
        int newWidth;
    } cases[] = {
        {L::monthLevel, true, 299, L::monthLevel, 299},
        {L::monthLevel, true, 300, L::dayLevel, 10},
        {L::yearLevel, true, 95, L::yearLevel, 95},
        {L::yearLevel, true, 96, L::monthLevel, 8},
        {L::yearLevel, true, 90, L::yearLevel, 90},
        {L::centuryLevel, true, 160, L::decadeLevel, 16},
        {L::dayLevel, true, 25, L::dayLevel, 20},
        {L::dayLevel, true, 15, L::dayLevel, 15},
        {L::secondLevel, true, 500, L::secondLevel, 10},
        {L::dayLevel, false, 9, L::monthLevel, 300},
        {L::dayLevel, false, 10, L::dayLevel, 10},
        {L::monthLevel, false, 7, L::yearLevel, 96},
        {L::centuryLevel, false, 10, L::centuryLevel, 16},
        {L::hourLevel, false, 3, L::hourLevel, 10},
    };
    for (const auto& c : cases) {
        // Both zoom calls write the new width back through their argument, so each case works on a
        // copy and the failure message can still show the width it began with.
        int width = c.width;
        GTimeScaleLevel* l = c.level();
        GTimeScaleLevel* result = c.in ? l->zoomIn(width) : l->zoomOut(width);
        EXPECT_EQ(result, c.expected()) << l->getFullFormat() << " " << c.width;
        EXPECT_EQ(width, c.newWidth) << l->getFullFormat() << " " << c.width;
    }
}

TEST_F(TimeScaleLevels, SubDivisionsIn) {
    EXPECT_EQ(L::dayLevel()->subDivisionsIn(dayTime(2024, 2, 10)), 29);
    EXPECT_EQ(L::dayLevel()->subDivisionsIn(dayTime(2023, 2, 10)), 28);
    // A date that names a year but no month still needs an answer at the day level; it gets 31.
    EXPECT_EQ(L::dayLevel()->subDivisionsIn(yearTime(2023)), 31);
    // Year 3 of the French Republican calendar is a leap year, so its thirteenth month has six
    // days instead of five.
    EXPECT_EQ(L::dayLevel()->subDivisionsIn(dayTime(3, 13, 2, french())), 6);
    EXPECT_EQ(L::yearLevel()->subDivisionsIn(dayTime(2024, 2, 10)), 10);
    EXPECT_EQ(L::monthLevel()->subDivisionsIn(dayTime(2024, 2, 10)), 12);
    // The French year has its complementary days as a thirteenth month.
    EXPECT_EQ(L::monthLevel()->subDivisionsIn(dayTime(3, 13, 2, french())), 13);
    EXPECT_EQ(L::monthLevel()->subDivisionsIn(dayTime(1945, 2, 1, indian())), 12);
}

// A second application model deletes and links the levels again.
TEST_F(TimeScaleLevels, RelinkAfterDelete) {
    // The second call finds nothing left to delete and must do no harm.
    L::deleteLevels();
    L::deleteLevels();
    // Asking for a level after the deletion creates it anew, but without links; these come from
    // linkLevels alone.
    GTimeScaleLevel* fresh = L::yearLevel();
    EXPECT_EQ(fresh->getFiner(), nullptr);
    L::linkLevels();
    // Linking has to use the level that already exists. If it made another one, the pointer taken
    // before would no longer belong to the chain.
    EXPECT_EQ(L::yearLevel(), fresh);
    EXPECT_EQ(fresh->getFiner(), L::monthLevel());
    EXPECT_EQ(L::monthLevel()->getCoarser(), fresh);
    EXPECT_EQ(L::dayLevel()->getCoarser()->getCoarser(), fresh);
    int width = 300;
    // The month level was created again as well, so this shows that zooming follows the new links:
    // 300 is the day level's switchWidth.
    EXPECT_EQ(L::monthLevel()->zoomIn(width), L::dayLevel());
}

}  // namespace
