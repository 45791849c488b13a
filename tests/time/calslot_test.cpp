/*
 * Checks how a time stays tied to its calendar through copies, deletion and re-creation of that
 * calendar, and how the limited table of calendar slots fills up and frees. ProbeCalendar supplies
 * calendars that tests can create and delete at will; it delegates its reckoning to the Gregorian
 * singleton and relabels the resulting times as its own.
 */
#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <vector>

#include "kel/time/eventtime.h"
#include "timetestutil.h"

namespace {

// A calendar made by a test: Gregorian days under its own identity.
class ProbeCalendar : public KelChristianCalendar {
public:
    ProbeCalendar() : KelChristianCalendar(L"Probe", L"Sonde") {}

    std::string getKey() const override { return "probe"; }
    int getId() const override { return 7; }
    bool isLeapYear(int year) const override { return gregorian()->isLeapYear(year); }
    int getGoldenNumber(int year) const override { return gregorian()->getGoldenNumber(year); }
    int getEpact(int year) const override { return gregorian()->getEpact(year); }
    KelTime getPaschalFullMoon(int year) const override {
        return own(gregorian()->getPaschalFullMoon(year));
    }
    double toJulianDay(const KelTime& time) const override {
        // Works on a copy relabelled as Gregorian. The flag false keeps the fields as they are; a
        // conversion would need this very method.
        KelTime g(time);
        g.setCalendar(gregorian(), false);
        return gregorian()->toJulianDay(g);
    }
    KelTime fromJulianDay(double jd) const override { return own(gregorian()->fromJulianDay(jd)); }
    bool isGregorian() const override { return false; }

private:
    // The time comes in by value, so only the copy is relabelled. The const_cast is needed because
    // the callers are const while a time takes a non-const calendar.
    KelTime own(KelTime time) const {
        time.setCalendar(const_cast<ProbeCalendar*>(this), false);
        return time;
    }
};

TEST(CalendarSlots, TimesKeepTheCalendarTheyWereGiven) {
    ProbeCalendar a, b;
    const KelTime ta = date(2000, 3, 1, &a);
    const KelTime tb = date(2000, 3, 1, &b);
    EXPECT_EQ(ta.getCalendar(), &a);
    EXPECT_EQ(tb.getCalendar(), &b);
    // Same key, id and date, yet unequal: the calendar object itself counts in the comparison.
    EXPECT_NE(ta, tb);
    EXPECT_NE(ta, date(2000, 3, 1));
    EXPECT_EQ(KelTime(ta), ta);

    const EventTime range(KelTimeInterval(ta, tb));
    EXPECT_EQ(EventTime(range).at(0).getCalendar(), &a);
    EXPECT_EQ(EventTime(range).at(1).getCalendar(), &b);

    KelTime moved = ta;
    // Passing true converts the date, but both probes count Gregorian days, so it stays 1 March.
    moved.setCalendar(&b, true);
    EXPECT_EQ(moved.getCalendar(), &b);
    EXPECT_EQ(ymd(moved), std::make_tuple(2000, 3, 1));
    EXPECT_EQ(moved, tb);
    moved.setCalendar(nullptr, false);
    EXPECT_EQ(moved.getCalendar(), gregorian());
}

TEST(CalendarSlots, TimeOfADeletedCalendarCountsInGregorian) {
    auto* probe = new ProbeCalendar();
    const KelTime t = date(1900, 2, 28, probe);
    // The time outlives its calendar here, so it must not follow a stale pointer; it keeps its
    // fields and falls back to Gregorian.
    delete probe;
    EXPECT_EQ(t.getCalendar(), gregorian());
    EXPECT_EQ(ymd(t), std::make_tuple(1900, 2, 28));
}

TEST(CalendarSlots, BuiltInTimesFollowTheCalendarMadeAgain) {
    const KelTime t = date(1600, 2, 29, julian());
    KelJulianCalendar::deleteInstance();
    // Asked before getInstance is called, so the time itself has to bring the singleton back.
    AbstractKelCalendar* again = t.getCalendar();
    EXPECT_EQ(again, KelJulianCalendar::getInstance());
    EXPECT_EQ(again->getKey(), "julian");
    EXPECT_EQ(ymd(t), std::make_tuple(1600, 2, 29));
    EXPECT_EQ(KelTime().getCalendar(), gregorian());
}

TEST(CalendarSlots, AFullTableRefusesAndAFreedSlotIsTakenAgain) {
    std::vector<std::unique_ptr<ProbeCalendar>> held;
    bool refused = false;
    for (int i = 0; i < KelCalendarSlots::count && !refused; ++i) {
        try {
            held.push_back(std::make_unique<ProbeCalendar>());
        } catch (const std::length_error&) {
            refused = true;
        }
    }
    ASSERT_TRUE(refused);
    // At least four slots are not available to probes.
    EXPECT_LE(held.size(), static_cast<std::size_t>(KelCalendarSlots::count - 4));

    const KelTime kept = date(1950, 6, 15, held.back().get());
    // Frees exactly one slot. The pointers in the vector shift, but the probes stay at their
    // addresses, so kept still belongs to the last one.
    held.erase(held.begin());
    auto fresh = std::make_unique<ProbeCalendar>();
    EXPECT_EQ(date(1950, 6, 15, fresh.get()).getCalendar(), fresh.get());
    EXPECT_EQ(kept.getCalendar(), held.back().get());
    // The fresh probe took the only free slot, so the table is full again.
    EXPECT_THROW({ ProbeCalendar extra; }, std::length_error);
}

}  // namespace
