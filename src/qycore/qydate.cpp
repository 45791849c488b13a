/*
 * Reads the system clock into separate calendar fields, formats them as zero-filled text and
 * compares them. A value is either undefined or holds fields taken over without a range check;
 * setNow replaces the whole value at once. Comparison works on the stored fields, with no
 * conversion between local time and UTC.
 */
#include "qycore/qydate.h"

#include "qycore/qyio.h"

#include <charconv>
#include <ctime>

namespace {

// Decimal with zero fill to the left up to the width, as a string stream
// with fill '0' writes it; a wider value is written in full.
void appendPadded(std::string& out, int v, int width) {
    // An int needs at most 11 characters, sign included. With width 2, 7 gives "07" and 123 stays
    // "123".
    char buf[16];
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    const int n = static_cast<int>(r.ptr - buf);
    if (n < width) out.append(static_cast<size_t>(width - n), '0');
    out.append(buf, static_cast<size_t>(n));
}

}  // namespace

QyDateTime::QyDateTime(bool undefined) {
    if (!undefined) setNow(false);
}

QyDateTime::QyDateTime(int year, int month, int day, int hour, int minute, int second, bool utc)
    : year_(year),
      month_(month),
      day_(day),
      hour_(hour),
      minute_(minute),
      second_(second),
      subSecond_(0),
      defined_(true),
      utc_(utc) {}

void QyDateTime::setNow(bool utc) {
    const std::time_t now = std::time(nullptr);
    std::tm tm{};
    if (utc)
        gmtime_r(&now, &tm);
    else
        localtime_r(&now, &tm);
    // std::tm counts years from 1900 and months from 0, so tm_year 124 and tm_mon 0 become 2024
    // and 1.
    year_ = tm.tm_year + 1900;
    month_ = tm.tm_mon + 1;
    day_ = tm.tm_mday;
    hour_ = tm.tm_hour;
    minute_ = tm.tm_min;
    second_ = tm.tm_sec;
    subSecond_ = 0;
    utc_ = utc;
    defined_ = true;
}

std::string QyDateTime::toString() const {
    if (!defined_) return "<undef>";
    std::string s;
    s.reserve(24);
    appendPadded(s, year_, 4);
    s += '.';
    appendPadded(s, month_, 2);
    s += '.';
    appendPadded(s, day_, 2);
    s += ' ';
    appendPadded(s, hour_, 2);
    s += ':';
    appendPadded(s, minute_, 2);
    s += ':';
    appendPadded(s, second_, 2);
    s += '.';
    appendPadded(s, subSecond_, 4);
    return s;
}

bool QyDateTime::operator==(const QyDateTime& o) const {
    if (!defined_ || !o.defined_) return defined_ == o.defined_;
    return year_ == o.year_ && month_ == o.month_ && day_ == o.day_ && hour_ == o.hour_ &&
           minute_ == o.minute_ && second_ == o.second_ && subSecond_ == o.subSecond_;
}

bool QyDateTime::operator>(const QyDateTime& o) const {
    // Local and UTC values are not converted, so they are not ordered.
    if (!defined_ || !o.defined_ || utc_ != o.utc_) return false;
    const int a[] = {year_, month_, day_, hour_, minute_, second_, subSecond_};
    const int b[] = {o.year_, o.month_, o.day_, o.hour_, o.minute_, o.second_, o.subSecond_};
    // The first field that differs, from the year down, decides: month 2, day 1 is later than
    // month 1, day 31 of the same year.
    for (int i = 0; i < 7; ++i)
        if (a[i] != b[i]) return a[i] > b[i];
    return false;
}

QyOstream& operator<<(QyOstream& os, const QyDateTime& t) {
    // Tested here so that a disabled stream does not pay for the formatting.
    if (!os.isEnabled()) return os;
    return os << t.toString();
}
