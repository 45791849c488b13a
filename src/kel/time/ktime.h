#pragma once

#include <cstdint>
#include <string>

class AbstractKelCalendar;
class QyOstream;

// Time units and precisions share one code space.
enum class KelTimeUnit : int {
    NONE = 0,
    YEAR = 4,
    MONTH = 5,
    DAY = 8,
    DECADE = 11,
    CENTURY = 13,
    MILLENNIUM = 14,
    FIFTY = 20,
    HOUR = 21,
    MINUTE = 22,
    SECOND = 23,
};

// Precision of a time; 11 (decade) and 14 (millennium) exist without a name.
enum class KelDateType : std::uint8_t {
    NONE = 0,
    DATE_YEAR = 4,
    DATE_MONTH = 5,
    DATE = 8,
    DATE_CENTURY = 13,
    DATE_TIME_HOUR = 21,
    DATE_TIME_MINUTE = 22,
    DATE_TIME = 23,
};

// Qualifier of a time ("ar.", "bef.", ...).
enum class KelTimeModifier : std::uint8_t {
    NONE = 1,
    ABOUT = 2,
    BEGIN = 3,
    MIDDLE = 4,
    END = 5,
    BEFORE = 6,
    AFTER = 7,
    OPEN = 8,
    DEATH = 9,
    FROM = 10,
    TO = 11,
};

// The year value that stands for "no year given".
inline constexpr int KEL_NO_YEAR = 9999999;

int timeUnitRank(const KelTimeUnit& unit);
int timeUnitRank(const KelDateType& type);
KelDateType dateTypeOfUnit(const KelTimeUnit& unit);
const char* timeUnitSettingName(const KelTimeUnit& unit);
const char* timeModifierText(const KelTimeModifier& modifier);

int centuryOfYear(int year);
int millenniumOfYear(int year);

// Times name their calendar by a slot of this table: one byte in each of the
// millions of times of a database instead of a pointer. The built-in
// calendars keep their slot when deleted and made again; any other calendar
// holds a free slot while it lives.
class KelCalendarSlots {
public:
    static constexpr int count = 256;
    static constexpr std::uint8_t gregorian = 0;
    static constexpr std::uint8_t julian = 1;
    static constexpr std::uint8_t french = 2;
    static constexpr std::uint8_t indian = 3;

    // The calendar now in the slot. An empty built-in slot gets its calendar
    // made again; the slot of a deleted calendar gives the Gregorian one.
    static AbstractKelCalendar* at(std::uint8_t slot) {
        AbstractKelCalendar* calendar = table[slot];
        return calendar ? calendar : refill(slot);
    }

private:
    friend class AbstractKelCalendar;

    // Throws std::length_error when every slot is held.
    static std::uint8_t take(AbstractKelCalendar* calendar);
    static void put(AbstractKelCalendar* calendar, std::uint8_t slot);
    static void release(const AbstractKelCalendar* calendar, std::uint8_t slot);
    static AbstractKelCalendar* refill(std::uint8_t slot);

    static AbstractKelCalendar* table[count];
    static int next;
};

// A point in time of the timeline: year, seconds into that year, precision,
// qualifier and the calendar in which year and seconds are counted.
class KelTime {
public:
    constexpr KelTime()
        : year(0),
          seconds(0),
          dtype(KelDateType::NONE),
          modifier(KelTimeModifier::NONE),
          calendarSlot(KelCalendarSlots::gregorian) {}
    KelTime(int year, std::uint32_t seconds, const KelDateType& type,
            const KelTimeModifier& modifier, AbstractKelCalendar* calendar);
    KelTime(int year, const KelTimeModifier& modifier);
    KelTime(int year, int n, bool dayOfYear, const KelTimeModifier& modifier,
            AbstractKelCalendar* calendar);
    KelTime(const std::string& text, const std::string& format, const KelTimeModifier& modifier,
            AbstractKelCalendar* calendar);

    // Raw fields: for a DATE_CENTURY time the year field holds the century.
    int getYearField() const { return year; }
    std::uint32_t getSeconds() const { return seconds; }
    void setYearField(int y) { year = y; }
    void setSeconds(std::uint32_t s) { seconds = s; }
    void setDateType(const KelDateType& type) { dtype = type; }

    const KelDateType& getDateType() const { return dtype; }
    AbstractKelCalendar* getCalendar() const { return KelCalendarSlots::at(calendarSlot); }
    const KelTimeModifier& getModifier() const { return modifier; }
    void setModifier(const KelTimeModifier& m) { modifier = m; }
    bool isDefined() const;

    int getYear() const;
    int getEndYear() const;
    int getCentury() const;
    int getDecade() const;
    int getDecadeOfCentury() const;
    int getAstronomicalYear() const;
    int getMonth() const;
    int getDay() const;
    int getDayOfYear() const;
    int getDayIndex() const;
    void getTimeOfDay(int& hour, int& minute, int& second) const;
    int getWeekDay() const;
    int getWeekNumber() const;
    bool isLeapYear() const;
    double toJulianDay() const;
    int getComponent(const KelTimeUnit& unit, bool start = true) const;
    double toNumber(const KelTimeUnit& unit, bool start = true) const;
    double getFraction(const KelTimeUnit& outer, const KelTimeUnit& inner) const;

    void setCalendar(AbstractKelCalendar* cal, bool convert);
    void setNow(const KelDateType& type);

    // Arithmetic in the time's own calendar, never through a year 0.
    KelTime& add(const KelTimeUnit& unit, int n, bool refine = false);
    void stepYear(int n);
    void addMonths(int n);
    void addDays(int n);
    void addHours(int n);
    KelTime& round(const KelTimeUnit& unit, bool toStart, bool setType);
    KelTime getStartOf(const KelTimeUnit& unit) const;
    KelTime getEndOf(const KelTimeUnit& unit) const;
    bool isRound(const KelTimeUnit& unit) const;
    double difference(const KelTime& other, const KelTimeUnit& unit, bool inclusive = false) const;

    // Text forms.
    std::wstring format(const std::string& format) const;
    std::wstring toString(const KelDateType& type) const;
    bool parse(const std::string& text, const std::string& format, const KelTimeModifier& modifier,
               AbstractKelCalendar* calendar);
    std::string getDefaultFormat() const;
    static std::string getInputFormat(const KelDateType& type, bool yearFirst);
    wchar_t getMonthInitial() const;

    friend bool operator==(const KelTime& a, const KelTime& b);
    friend bool operator<(const KelTime& a, const KelTime& b);

private:
    static std::uint8_t slotOf(const AbstractKelCalendar* calendar);
    // The first instant of the period of the time's own precision, at second precision.
    KelTime periodStart() const;
    KelTime fields() const;
    void moveYear(int k);
    void moveSeconds(long long s);
    void normalizeSeconds();
    void addDaysByWalk(int n);
    long long yearLength() const;

    std::int32_t year;
    std::uint32_t seconds;
    KelDateType dtype;
    KelTimeModifier modifier;
    std::uint8_t calendarSlot;
};

bool operator==(const KelTime& a, const KelTime& b);
inline bool operator!=(const KelTime& a, const KelTime& b) {
    return !(a == b);
}
bool operator<(const KelTime& a, const KelTime& b);
inline bool operator>(const KelTime& a, const KelTime& b) {
    return b < a;
}
KelTime operator-(const KelTime& a, const KelTime& b);

QyOstream& operator<<(QyOstream& out, const KelTimeUnit& unit);
QyOstream& operator<<(QyOstream& out, const KelTimeModifier& modifier);
QyOstream& operator<<(QyOstream& out, const KelTime& time);

int daysInMonth(int year, int month, AbstractKelCalendar* calendar = nullptr);
int daysThroughMonth(int year, int month, AbstractKelCalendar* calendar = nullptr);
int monthStartSeconds(int year, int month, AbstractKelCalendar* calendar = nullptr);
int dayStartSeconds(int year, int month, int day, AbstractKelCalendar* calendar = nullptr);
int dayOfYearSeconds(int dayOfYear);
int secondsOfYear(int year, int month, int day, int hour, int minute, int second,
                  AbstractKelCalendar* calendar = nullptr);
