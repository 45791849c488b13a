/*
 * Checks the date value as text, in comparisons, when read from the clock and when written to the
 * core stream. The constructor taking a single bool makes an undefined value for true and the
 * current local time for false, which the tests use throughout. Undefined values and the UTC flag
 * have rules of their own in the comparisons.
 */
#include "qycore/qydate.h"

#include "qycore/qyio.h"

#include <gtest/gtest.h>

#include <ctime>
#include <sstream>

// The year is filled with zeros to four places but not cut, so 5 becomes "0005" and 12345 keeps
// its five digits. The UTC flag leaves no trace in the text.
TEST(QyDateTimeTest, Text) {
    const struct {
        QyDateTime value;
        const char* text;
    } cases[] = {
        {QyDateTime(5, 1, 2, 3, 4, 6, false), "0005.01.02 03:04:06.0000"},
        {QyDateTime(2026, 3, 1, 14, 5, 9, true), "2026.03.01 14:05:09.0000"},
        {QyDateTime(12345, 12, 31, 23, 59, 59, false), "12345.12.31 23:59:59.0000"},
        {QyDateTime(-5, 1, 1, 0, 0, 0, false),
         "00-5.01.01 00:00:00.0000"},  // as a zero-filled stream writes it
        {QyDateTime(true), "<undef>"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.value.toString(), c.text);
}

TEST(QyDateTimeTest, UndefinedValue) {
    // Constructed without arguments the value is undefined too, yet its fields read as the first
    // of January 1970.
    const QyDateTime u;
    EXPECT_FALSE(u.isDefined());
    EXPECT_FALSE(u.isUtc());
    EXPECT_EQ(u.getYear(), 1970);
    EXPECT_EQ(u.getMonth(), 1);
    EXPECT_EQ(u.getDay(), 1);
    EXPECT_EQ(u.getHour() + u.getMinute() + u.getSecond(), 0);
}

TEST(QyDateTimeTest, Comparisons) {
    const QyDateTime undef(true);
    const QyDateTime a(2020, 5, 6, 7, 8, 9, false);
    EXPECT_TRUE(undef == QyDateTime(true));
    EXPECT_FALSE(undef == a);
    EXPECT_TRUE(undef != a);
    EXPECT_TRUE(undef < a) << "one undefined value is less than the other";
    EXPECT_TRUE(a < undef);
    EXPECT_FALSE(a > undef);
    EXPECT_FALSE(undef > a);
    EXPECT_TRUE(a == QyDateTime(2020, 5, 6, 7, 8, 9, true)) << "the utc flag is not compared";

    // Each field decides when the earlier ones are equal.
    const QyDateTime later[] = {
        QyDateTime(2021, 1, 1, 0, 0, 0, false), QyDateTime(2020, 6, 1, 0, 0, 0, false),
        QyDateTime(2020, 5, 7, 0, 0, 0, false), QyDateTime(2020, 5, 6, 8, 0, 0, false),
        QyDateTime(2020, 5, 6, 7, 9, 0, false), QyDateTime(2020, 5, 6, 7, 8, 10, false)};
    // Each value is ahead of a in one field and lower in a field after it, where there is one:
    // 2021-01-01 has the smaller month but is still later than 2020-05-06.
    for (const auto& l : later) {
        EXPECT_TRUE(l > a) << l.toString();
        EXPECT_TRUE(a < l) << l.toString();
        EXPECT_FALSE(a > l) << l.toString();
        EXPECT_FALSE(l < a) << l.toString();
    }
    EXPECT_FALSE(a > a);
    EXPECT_FALSE(a < a);
    // A local and a UTC value give false here even though the year alone would decide it;
    // equality, by contrast, ignores the flag.
    EXPECT_FALSE(QyDateTime(2021, 1, 1, 0, 0, 0, true) > a)
        << "local and UTC values are not ordered";
}

TEST(QyDateTimeTest, Now) {
    // Two readings in the same second are equal; retry once over a boundary.
    for (int attempt = 0; attempt < 3; ++attempt) {
        const std::time_t before = std::time(nullptr);
        const QyDateTime a(false), b(false);
        // If the second changed while the two values were read, they may differ from each other
        // and from before, so the attempt is dropped.
        if (std::time(nullptr) != before) continue;
        EXPECT_EQ(a, b);
        std::tm tm{};
        localtime_r(&before, &tm);
        // std::tm counts years from 1900 and months from 0, hence the two offsets.
        EXPECT_EQ(a.getYear(), tm.tm_year + 1900);
        EXPECT_EQ(a.getMonth(), tm.tm_mon + 1);
        EXPECT_EQ(a.getDay(), tm.tm_mday);
        EXPECT_EQ(a.getSecond(), tm.tm_sec);
        EXPECT_FALSE(a.isUtc());
        EXPECT_TRUE(a.isDefined());
        break;
    }
    QyDateTime u(true);
    // setNow() turns an undefined value into a defined one and takes the UTC flag from its
    // argument.
    u.setNow(true);
    EXPECT_TRUE(u.isUtc());
    EXPECT_TRUE(u.isDefined());
}

TEST(QyDateTimeTest, OnCoreStream) {
    std::ostringstream buf;
    QyOstream os;
    os.bind(&buf);
    os << QyDateTime(5, 1, 2, 3, 4, 6, false);
    // The stream has a target but no threshold set yet, so the text is dropped. It is not kept for
    // later either: the check below finds only what was written after setThreshold().
    EXPECT_EQ(buf.str(), "");
    os.setThreshold(QyLevel::APP0);
    os << QyDateTime(5, 1, 2, 3, 4, 6, false) << " " << QyDateTime(true);
    EXPECT_EQ(buf.str(), "0005.01.02 03:04:06.0000 <undef>");
}
