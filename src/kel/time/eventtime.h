#pragma once

#include <string>

#include "kel/time/ktime.h"

class QyOstream;

// The two ends from which a range is built.
class KelTimeInterval {
public:
    KelTimeInterval(const KelTime& begin, const KelTime& end);

    KelTime end;
    KelTime begin;
};

// The time of a model object: undefined, a point or a range of two points.
class EventTime {
public:
    EventTime() : count(0) {}
    EventTime(const KelTime& point) : t{point, KelTime()}, count(1) {}
    EventTime(const KelTimeInterval& interval) : t{interval.begin, interval.end}, count(2) {}
    EventTime(const EventTime& other) = default;
    // Reads free text (parseEventTime), in the given calendar (null: Gregorian).
    explicit EventTime(const std::string& text, AbstractKelCalendar* calendar = nullptr);
    explicit EventTime(const char* text, AbstractKelCalendar* calendar = nullptr);
    ~EventTime() { count = 0; }
    EventTime& operator=(const EventTime& other) = default;

    int getCount() const { return count; }
    // Index 0 or 1; any other index throws the integer 0.
    const KelTime& at(int i) const;
    KelTime& at(int i);
    const KelTime& operator[](int i) const { return at(i); }
    KelTime& operator[](int i) { return at(i); }
    // t[0] of a point or a range, otherwise an undefined time.
    KelTime& first();
    const KelTime& getFirst() const;

    KelDateType getDateType() const;
    AbstractKelCalendar* getCalendar() const;
    KelTimeModifier getModifier() const;
    bool isDefined() const;
    // reason 3: the start is open (qualifier 8); 2: the range ends before it starts.
    bool isValid(int& reason) const;
    bool isPoint(const KelTimeUnit& unit = KelTimeUnit::NONE) const;

    EventTime startPoint() const;
    EventTime endPoint() const;
    KelTime getStart(const KelTimeUnit& unit) const;
    KelTime getEnd(const KelTimeUnit& unit) const;
    KelTime getDuration(const KelTimeUnit& unit) const;
    void merge(const EventTime& other, const KelTimeUnit& unit);
    void round(const KelTimeUnit& unit, bool outward, bool setType);
    void setCalendar(AbstractKelCalendar* calendar, bool convert);
    int compareYear(const KelTime& time) const;
    // The span of both when they overlap (touching ends do), else undefined.
    EventTime overlapSpan(const EventTime& other) const;

    std::string toString() const;
    std::wstring format(const char* format = nullptr) const;

    friend bool operator==(const EventTime& a, const EventTime& b);

private:
    friend class EventTimeMerger;
    // What merge leaves: a point when both ends are one time.
    void setMerged(const KelTime& start, const KelTime& end);

    KelTime t[2];
    int count;
};

// merge of one time after another into a range, giving the range merge
// would. Each time is rounded once at the unit, not four times: the range
// so far is rounded again only when it changed.
class EventTimeMerger {
public:
    EventTimeMerger(const EventTime& range, const KelTimeUnit& unit);
    void merge(const EventTime& other);
    const EventTime& get() const { return range; }

private:
    KelTimeUnit unit;
    EventTime range;
    // The range's own start and end at the unit.
    KelTime start;
    KelTime end;
    bool merged = false;
};

bool operator==(const EventTime& a, const EventTime& b);
inline bool operator!=(const EventTime& a, const EventTime& b) {
    return !(a == b);
}
QyOstream& operator<<(QyOstream& out, const EventTime& time);

// Reads a point, a range "[a;b]", a Roman century or a date in digits, each
// optionally after a qualifier ("ar.", "bef.", ...), as a date of the given
// calendar (null: Gregorian); never throws.
EventTime parseEventTime(const std::string& text, AbstractKelCalendar* calendar = nullptr);

// "n year(s), m day(s)." in the current language.
std::string formatDuration(const KelTime& duration);

// An empty source of times, kept as a singleton until the application ends.
class KelNullTimeSource {
public:
    static KelNullTimeSource* getInstance();
    static void deleteInstance();

private:
    KelNullTimeSource() = default;
};
