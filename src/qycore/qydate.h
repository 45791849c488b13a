// Wall-clock date and time of the system clock (Gregorian), local or UTC;
// the time stamp of trace and log lines.
#pragma once

#include <string>

class QyOstream;

class QyDateTime {
public:
    // true: the undefined value; false: the current local date and time.
    explicit QyDateTime(bool undefined = true);
    QyDateTime(int year, int month, int day, int hour, int minute, int second, bool utc = false);

    void setNow(bool utc);
    bool isDefined() const { return defined_; }
    bool isUtc() const { return utc_; }
    int getYear() const { return year_; }
    int getMonth() const { return month_; }
    int getDay() const { return day_; }
    int getHour() const { return hour_; }
    int getMinute() const { return minute_; }
    int getSecond() const { return second_; }

    // "YYYY.MM.DD hh:mm:ss.ssss", or "<undef>".
    std::string toString() const;

    bool operator==(const QyDateTime& o) const;
    bool operator!=(const QyDateTime& o) const { return !(*this == o); }
    bool operator>(const QyDateTime& o) const;
    bool operator<(const QyDateTime& o) const { return !(*this > o) && !(*this == o); }

private:
    int year_ = 1970;
    int month_ = 1;
    int day_ = 1;
    int hour_ = 0;
    int minute_ = 0;
    int second_ = 0;
    int subSecond_ = 0;
    bool defined_ = false;
    bool utc_ = false;
};

QyOstream& operator<<(QyOstream& os, const QyDateTime& t);
