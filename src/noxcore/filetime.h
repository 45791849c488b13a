// NoxFileTime: the modification time of a file entry, kept as the upper half
// of a count of 100-nanosecond intervals since 1601-01-01 UTC.
#pragma once

#include <cstdint>
#include <ctime>
#include <iosfwd>
#include <string>

class QyOstream;

class NoxFileTime {
public:
    static constexpr std::uint32_t INVALID = 0xFFFFFFFFu;

    // An invalid time.
    NoxFileTime() = default;
    explicit NoxFileTime(std::uint32_t upperHalf) : m_time(upperHalf) {}
    // The time of a stat() time stamp (st_mtim).
    static NoxFileTime fromTimespec(const struct timespec& t);

    bool isValid() const { return m_time != INVALID; }
    std::uint32_t getValue() const { return m_time; }
    // Compared as signed numbers, so the invalid time sorts first.
    bool operator==(const NoxFileTime& other) const { return m_time == other.m_time; }
    bool operator!=(const NoxFileTime& other) const { return m_time != other.m_time; }
    bool operator<(const NoxFileTime& other) const {
        return static_cast<std::int32_t>(m_time) < static_cast<std::int32_t>(other.m_time);
    }

    // Calendar fields in UTC; 0 for an invalid time.
    int getYear() const;
    int getMonth() const;
    int getDay() const;
    // "January" to "December"; empty for an invalid time.
    std::string getMonthName() const;
    // "YYYY/MM/DD hh:mm:ss", or "----/--/-- --:--:--" for an invalid time.
    std::string toString() const;

private:
    struct Fields {
        long long year = 0;
        int month = 0, day = 0, hour = 0, minute = 0, second = 0;
    };
    Fields breakDown() const;

    std::uint32_t m_time = INVALID;
};

std::ostream& operator<<(std::ostream& os, const NoxFileTime& t);
QyOstream& operator<<(QyOstream& os, const NoxFileTime& t);
