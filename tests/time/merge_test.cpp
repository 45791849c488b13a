#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "kel/time/eventtime.h"
#include "timetestutil.h"

namespace {

KelTime qualified(KelTime t, KelTimeModifier modifier) {
    t.setModifier(modifier);
    return t;
}

// Times of every shape a database holds: undefined, points of each
// precision and calendar, ranges with an open end or start, qualifiers
// (an open time sorts last; "about" compares equal to the plain date).
std::vector<EventTime> pool() {
    return {
        EventTime(),
        EventTime("[?;?]"),
        EventTime(date(1800, 3, 5)),
        EventTime(qualified(date(1800, 3, 5), KelTimeModifier::ABOUT)),
        EventTime(monthTime(1799, 12)),
        EventTime(yearTime(1750)),
        EventTime(yearTime(-44)),
        EventTime(centuryTime(18)),
        EventTime(date(1700, 2, 28, julian())),
        EventTime(date(1900, 12, 31, julian())),
        EventTime(dateTime(1850, 7, 14, 13, 45, 10)),
        EventTime(KelTimeInterval(date(1600, 1, 1), date(1650, 6, 30))),
        EventTime(KelTimeInterval(date(1820, 5, 1), KelTime())),
        EventTime(KelTimeInterval(KelTime(), date(1910, 8, 2))),
        EventTime(KelTimeInterval(yearTime(1701), yearTime(1701))),
        EventTime(qualified(yearTime(2000), KelTimeModifier::OPEN)),
        EventTime(qualified(date(1500, 1, 1), KelTimeModifier::BEFORE)),
    };
}

void expectSame(const EventTime& a, const EventTime& b) {
    ASSERT_EQ(a.getCount(), b.getCount());
    EXPECT_TRUE(a == b) << a.toString() << " / " << b.toString();
    for (int i = 0; i < a.getCount(); ++i)
        EXPECT_EQ(a[i].getModifier(), b[i].getModifier()) << a.toString();
}

// The merger gives what merging each time in turn gives, at every unit and
// in any order, qualifiers included.
TEST(EventTimeMerger, GivesWhatMergeInTurnGives) {
    const KelTimeUnit units[] = {
        KelTimeUnit::SECOND, KelTimeUnit::HOUR,    KelTimeUnit::DAY,
        KelTimeUnit::MONTH,  KelTimeUnit::YEAR,    KelTimeUnit::DECADE,
        KelTimeUnit::FIFTY,  KelTimeUnit::CENTURY, KelTimeUnit::MILLENNIUM};
    const std::vector<EventTime> times = pool();
    std::vector<std::vector<EventTime>> orders{times, {times.rbegin(), times.rend()}};
    std::mt19937 random(53);
    for (int n = 0; n < 40; ++n) {
        std::vector<EventTime> order;
        for (int k = 0; k < 12; ++k)
            order.push_back(times[random() % times.size()]);
        orders.push_back(order);
    }
    for (const KelTimeUnit unit : units) {
        for (const EventTime& start :
             {EventTime("[?;?]"), EventTime(), EventTime(yearTime(1789))}) {
            for (const std::vector<EventTime>& order : orders) {
                EventTime expected = start;
                EventTimeMerger merger(start, unit);
                for (const EventTime& t : order) {
                    expected.merge(t, unit);
                    merger.merge(t);
                    expectSame(merger.get(), expected);
                }
            }
        }
    }
}

}  // namespace
