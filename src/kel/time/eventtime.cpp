#include "kel/time/eventtime.h"

#include <algorithm>
#include <cmath>

#include "kel/lang/kdict.h"
#include "kel/lang/klocale.h"
#include "kel/time/kcal.h"
#include "kel/time/kduration.h"
#include "kel/time/kformat.h"
#include "qycore/qyexcept.h"
#include "qycore/qyio.h"
#include "qycore/qystring.h"
#include "qycore/qyxml.h"

namespace {

bool isSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

// A time that holds a date, as opposed to an undefined, open or death mark.
bool hasDate(const KelTime& t) {
    return t.getDateType() != KelDateType::NONE;
}

struct Prefix {
    const char* text;
    KelTimeModifier modifier;
};

// What the reader accepts before a date; "..." and "death" stand for the
// qualifiers whose own text is empty or stands alone.
const Prefix kPrefixes[] = {{"ar.", KelTimeModifier::ABOUT},   {"beg.", KelTimeModifier::BEGIN},
                            {"mid.", KelTimeModifier::MIDDLE}, {"end.", KelTimeModifier::END},
                            {"bef.", KelTimeModifier::BEFORE}, {"aft.", KelTimeModifier::AFTER},
                            {"from.", KelTimeModifier::FROM},  {"to.", KelTimeModifier::TO},
                            {"...", KelTimeModifier::OPEN},    {"death", KelTimeModifier::DEATH}};

// The text of one point, in the form that parseEventTime reads back.
std::string pointText(const KelTime& t) {
    const KelTimeModifier m = t.getModifier();
    std::string date = QyXml::toNarrowString(t.toString(t.getDateType()));
    if (m == KelTimeModifier::DEATH) return hasDate(t) ? "death " + date : "death";
    if (m == KelTimeModifier::NONE) return date;
    const char* prefix = m == KelTimeModifier::OPEN ? "..." : timeModifierText(m);
    return std::string(prefix) + " " + date;
}

// Ranges hold points; deeper brackets are not a date.
constexpr int kMaxDepth = 2;

EventTime parseAt(const std::string& text, int depth, AbstractKelCalendar* calendar) {
    std::size_t p = 0;
    while (p < text.size() && isSpace(text[p]))
        ++p;
    if (p == text.size() || text[p] == '?') return EventTime();

    if (text[p] == '[') {
        if (depth >= kMaxDepth) return EventTime();
        std::size_t last = text.size();
        while (last > p && isSpace(text[last - 1]))
            --last;
        if (last > p + 1 && text[last - 1] == ']') --last;
        std::size_t semi = text.find(';', p);
        if (semi == std::string::npos || semi >= last) {
            KelTime t(text.substr(p + 1, last - p - 1), "ADYYYY:MM:DD HH24:MI:SS",
                      KelTimeModifier::NONE, calendar);
            return t.isDefined() ? EventTime(t) : EventTime();
        }
        EventTime a = parseAt(text.substr(p + 1, semi - p - 1), depth + 1, calendar);
        EventTime b = parseAt(text.substr(semi + 1, last - semi - 1), depth + 1, calendar);
        return EventTime(KelTimeInterval(a.getFirst(), b.getFirst()));
    }

    std::size_t wordEnd = p;
    while (wordEnd < text.size() && !isSpace(text[wordEnd]))
        ++wordEnd;
    const std::string firstWord = text.substr(p, wordEnd - p);
    KelTimeModifier modifier = KelTimeModifier::NONE;
    for (const Prefix& prefix : kPrefixes)
        if (firstWord == prefix.text) {
            modifier = prefix.modifier;
            p = wordEnd;
            while (p < text.size() && isSpace(text[p]))
                ++p;
            break;
        }
    std::size_t restEnd = text.size();
    while (restEnd > p && isSpace(text[restEnd - 1]))
        --restEnd;
    const std::string rest = text.substr(p, restEnd - p);
    if (rest.empty()) {
        // Only an open or a death mark means something without a date.
        const KelTime mark(0, 0, KelDateType::NONE, modifier, calendar);
        return mark.isDefined() ? EventTime(mark) : EventTime();
    }

    std::size_t restWordEnd = 0;
    while (restWordEnd < rest.size() && !isSpace(rest[restWordEnd]))
        ++restWordEnd;
    int century = 0;
    if (parseRomanWord(rest.substr(0, restWordEnd), century))
        return EventTime(KelTime(century, 0, KelDateType::DATE_CENTURY, modifier, calendar));

    // Text that is no date gives an undefined event time, which is written "?".
    const KelTime point(rest, guessDateFormat(rest, false, '/', ':'), modifier, calendar);
    return point.isDefined() ? EventTime(point) : EventTime();
}

}  // namespace

KelTimeInterval::KelTimeInterval(const KelTime& b, const KelTime& e) : end(e), begin(b) {}

static_assert(sizeof(EventTime) <= 40);

EventTime::EventTime(const std::string& text, AbstractKelCalendar* calendar)
    : EventTime(parseEventTime(text, calendar)) {}
EventTime::EventTime(const char* text, AbstractKelCalendar* calendar)
    : EventTime(parseEventTime(text ? text : "", calendar)) {}

const KelTime& EventTime::at(int i) const {
    if (i != 0 && i != 1) qyThrowInt(0, "no event time point", i);
    return t[i];
}

KelTime& EventTime::at(int i) {
    if (i != 0 && i != 1) qyThrowInt(0, "no event time point", i);
    return t[i];
}

KelTime& EventTime::first() {
    if (count == 1 || count == 2) return t[0];
    // Whatever an earlier caller did to it, the shared time is handed out undefined.
    static KelTime undefined;
    undefined = KelTime();
    return undefined;
}

const KelTime& EventTime::getFirst() const {
    static const KelTime undefined;
    return count == 1 || count == 2 ? t[0] : undefined;
}

KelDateType EventTime::getDateType() const {
    return count == 0 ? KelDateType::NONE : t[0].getDateType();
}
AbstractKelCalendar* EventTime::getCalendar() const {
    return t[0].getCalendar();
}
KelTimeModifier EventTime::getModifier() const {
    return getFirst().getModifier();
}

bool EventTime::isDefined() const {
    if (count == 0) return false;
    if (count == 1) return t[0].isDefined();
    return t[0].isDefined() || t[1].isDefined();
}

bool EventTime::isValid(int& reason) const {
    if (t[0].getModifier() == KelTimeModifier::OPEN) {
        reason = 3;
        return false;
    }
    // An open end (no date) cannot lie before the start.
    if (count == 2 && hasDate(t[0]) && hasDate(t[1]) && t[0] > t[1]) {
        reason = 2;
        return false;
    }
    reason = 0;
    return true;
}

bool EventTime::isPoint(const KelTimeUnit& unit) const {
    if (unit == KelTimeUnit::NONE) return count == 1;
    if (count == 1) return timeUnitRank(t[0].getDateType()) < timeUnitRank(unit);
    if (count == 2) return getDuration(unit).getComponent(unit, true) == 0;
    return true;
}

bool operator==(const EventTime& a, const EventTime& b) {
    return a.count == b.count && a.t[0] == b.t[0] && a.t[1] == b.t[1];
}

EventTime EventTime::startPoint() const {
    return EventTime(t[0].isDefined() ? t[0] : t[1]);
}

EventTime EventTime::endPoint() const {
    if (count == 2) return EventTime(t[1].isDefined() ? t[1] : t[0]);
    return EventTime(t[0].isDefined() ? t[0] : t[1]);
}

KelTime EventTime::getStart(const KelTimeUnit& unit) const {
    if (count == 0) return KelTime();
    return startPoint().getFirst().getStartOf(unit);
}

KelTime EventTime::getEnd(const KelTimeUnit& unit) const {
    if (count == 0) return KelTime();
    return endPoint().getFirst().getEndOf(unit);
}

KelTime EventTime::getDuration(const KelTimeUnit& unit) const {
    if (count == 0) return KelTime();
    // An end at the unit or widened to it is the start of its last unit, which
    // counts. It is stepped on the end, a date of the calendar: a length has
    // no month or year of its own to step through.
    KelTime end = getEnd(unit);
    const KelDateType endType = endPoint().getDateType();
    if (endType != KelDateType::NONE && timeUnitRank(unit) <= timeUnitRank(endType))
        end.add(unit, 1, false);
    return end - getStart(unit);
}

namespace {
// The ends of two ranges merged: an undefined end gives way to the other.
const KelTime& earlierStart(const KelTime& a, const KelTime& b) {
    return !a.isDefined() ? b : !b.isDefined() ? a : (b < a ? b : a);
}
const KelTime& laterEnd(const KelTime& a, const KelTime& b) {
    return !a.isDefined() ? b : !b.isDefined() ? a : (a < b ? b : a);
}
}  // namespace

void EventTime::merge(const EventTime& other, const KelTimeUnit& unit) {
    const KelTime s1 = getStart(unit), s2 = other.getStart(unit);
    const KelTime e1 = getEnd(unit), e2 = other.getEnd(unit);
    setMerged(earlierStart(s1, s2), laterEnd(e1, e2));
}

void EventTime::setMerged(const KelTime& start, const KelTime& end) {
    t[0] = start;
    if (start == end) {
        t[1] = KelTime();
        count = 1;
    } else {
        t[1] = end;
        count = 2;
    }
}

namespace {
// Equal, and of the same qualifier, which == does not compare.
bool sameTime(const KelTime& a, const KelTime& b) {
    return a == b && a.getModifier() == b.getModifier();
}
}  // namespace

EventTimeMerger::EventTimeMerger(const EventTime& range, const KelTimeUnit& unit)
    : unit(unit), range(range), start(range.getStart(unit)), end(range.getEnd(unit)) {}

void EventTimeMerger::merge(const EventTime& other) {
    const KelTime s2 = other.getStart(unit), e2 = other.getEnd(unit);
    const KelTime s = earlierStart(start, s2);
    const KelTime e = laterEnd(end, e2);
    // A merged range is made of its two ends alone: the same ends, the same
    // range.
    if (merged && sameTime(s, range.t[0]) &&
        sameTime(e, range.count == 2 ? range.t[1] : range.t[0]))
        return;
    range.setMerged(s, e);
    merged = true;
    start = range.getStart(unit);
    end = range.getEnd(unit);
}

void EventTime::round(const KelTimeUnit& unit, bool outward, bool setType) {
    if (count != 2) {
        first().round(unit, outward, setType);
        return;
    }
    t[0].round(unit, outward, setType);
    t[1].round(unit, !outward, setType);
}

void EventTime::setCalendar(AbstractKelCalendar* calendar, bool convert) {
    if (!convert || t[0].getCalendar() == calendar) return;
    if (count == 1 && int(t[0].getDateType()) >= 8) {
        t[0].setCalendar(calendar, true);
        return;
    }
    // Only what holds a date has a Julian day; the rest just changes calendar.
    auto convertTime = [calendar](KelTime time, bool toStart) {
        if (!hasDate(time)) {
            time.setCalendar(calendar, false);
            return time;
        }
        time = toStart ? time.getStartOf(KelTimeUnit::DAY) : time.getEndOf(KelTimeUnit::DAY);
        time.setCalendar(calendar, true);
        return time;
    };
    if (count == 0) {
        t[0].setCalendar(calendar, false);
        t[1].setCalendar(calendar, false);
        return;
    }
    const KelTime end = count == 2 && t[1].isDefined() ? t[1] : t[0];
    t[0] = convertTime(t[0], true);
    t[1] = convertTime(end, false);
    count = 2;
}

int EventTime::compareYear(const KelTime& time) const {
    const int y = time.getYear();
    if (y < startPoint().getFirst().getYear()) return -1;
    if (y > endPoint().getFirst().getYear()) return 1;
    return 0;
}

EventTime EventTime::overlapSpan(const EventTime& other) const {
    if (!isDefined() || !other.isDefined()) return EventTime();
    const KelTime s1 = startPoint().getFirst(), e1 = endPoint().getFirst();
    const KelTime s2 = other.startPoint().getFirst(), e2 = other.endPoint().getFirst();
    if (s1 > e2 || e1 < s2) return EventTime();
    return EventTime(KelTimeInterval(s2 < s1 ? s2 : s1, e1 < e2 ? e2 : e1));
}

std::string EventTime::toString() const {
    if (count == 1) return pointText(t[0]);
    if (count == 2) return std::string("[").append(pointText(t[0])) + ";" + pointText(t[1]) + "]";
    return "?";
}

std::wstring EventTime::format(const char* fmt) const {
    if (!fmt) return QyXml::toWideString(toString());
    if (!isDefined()) return std::wstring();
    if (count == 1) return getFirst().format(fmt);
    return L"[" + trimW(t[0].format(fmt)) + L";" + trimW(t[1].format(fmt)) + L"]";
}

QyOstream& operator<<(QyOstream& out, const EventTime& time) {
    if (out.isEnabled()) out << time.toString();
    return out;
}

EventTime parseEventTime(const std::string& text, AbstractKelCalendar* calendar) {
    return parseAt(text, 0, calendar);
}

std::string formatDuration(const KelTime& duration) {
    const int language = KelLocale::getCurrentLanguage();
    const KelDictionaryRepository* words = KelDictionaryRepository::getInstance();
    // A duration in years has no day part: it counts 0 days.
    const int days = duration.getDayIndex() < 0 ? 0 : duration.getDayIndex();
    return std::to_string(duration.getYear()) + " " +
           QyXml::toNarrowString(words->lookup("year", language)) + "(s), " + std::to_string(days) +
           " " + QyXml::toNarrowString(words->lookup("day", language)) + "(s).";
}

namespace {

// A date of one calendar as its parts; absent month and day count as 1.
struct DateParts {
    int year = 0;
    int month = 1;
    int day = 1;
    long long second = 0;  // of the day
};

DateParts partsOf(const KelTime& t) {
    DateParts p;
    p.year = t.getYear();
    int day = 0, month = 0;
    t.getCalendar()->getMonthAndDay(t, day, month);
    p.month = month > 0 ? month : 1;
    p.day = day > 0 ? day : 1;
    int hour = 0, minute = 0, second = 0;
    t.getTimeOfDay(hour, minute, second);
    p.second = std::max(hour, 0) * 3600LL + std::max(minute, 0) * 60LL + std::max(second, 0);
    return p;
}

long long dayNumber(const DateParts& p, AbstractKelCalendar* calendar) {
    const KelTime day(p.year,
                      static_cast<std::uint32_t>(dayStartSeconds(p.year, p.month, p.day, calendar)),
                      KelDateType::DATE, KelTimeModifier::NONE, calendar);
    return std::llround(calendar->toJulianDay(day));
}

// Seconds from a to b.
long long secondsBetween(const DateParts& a, const DateParts& b, AbstractKelCalendar* calendar) {
    return (dayNumber(b, calendar) - dayNumber(a, calendar)) * 86400 + b.second - a.second;
}

// The year n years after y, over the missing year 0.
int yearsAfter(int y, long long n) {
    long long r = static_cast<long long>(y) + n;
    if (y < 0 && r >= 0) ++r;
    return static_cast<int>(std::clamp<long long>(r, -KEL_NO_YEAR, KEL_NO_YEAR));
}

// The same day n years later; a day the month lacks there becomes its last.
DateParts anniversary(const DateParts& start, long long n, AbstractKelCalendar* calendar) {
    DateParts a = start;
    a.year = yearsAfter(start.year, n);
    const int days = daysInMonth(a.year, a.month, calendar);
    if (days > 0 && a.day > days) a.day = days;
    return a;
}

}  // namespace

KelTime durationOf(const EventTime& when) {
    if (!when.isDefined()) return KelTime();
    // A range with an end left open has no length (its one point is not a
    // point lasting its own unit).
    if (when.getCount() == 2 && (!hasDate(when[0]) || !hasDate(when[1]))) return KelTime();
    KelTime start = when.startPoint().getFirst();
    KelTime end = when.endPoint().getFirst();
    if (!hasDate(start) || !hasDate(end)) return KelTime();
    if (when.getCount() != 2 || start == end) {
        // A point lasts its own unit.
        end.add(static_cast<KelTimeUnit>(static_cast<int>(start.getDateType())), 1, false);
    }
    AbstractKelCalendar* calendar = start.getCalendar();
    if (end.getCalendar() != calendar) end.setCalendar(calendar, true);
    if (end < start) std::swap(start, end);
    const DateParts s = partsOf(start), e = partsOf(end);
    long long years = static_cast<long long>(e.year) - s.year;
    if (s.year < 0 && 0 < e.year) --years;
    long long rest = 0;
    for (; years >= 0; --years) {
        rest = secondsBetween(anniversary(s, years, calendar), e, calendar);
        if (rest >= 0) break;
    }
    if (years < 0) {
        years = 0;
        rest = std::max(0LL, secondsBetween(s, e, calendar));
    }
    return KelTime(static_cast<int>(std::min<long long>(years, KEL_NO_YEAR)),
                   static_cast<std::uint32_t>(std::min<long long>(rest, 366LL * 86400)),
                   KelDateType::DATE, KelTimeModifier::NONE, nullptr);
}

namespace {
KelNullTimeSource* theNullSource = nullptr;
}

KelNullTimeSource* KelNullTimeSource::getInstance() {
    if (!theNullSource) theNullSource = new KelNullTimeSource();
    return theNullSource;
}

void KelNullTimeSource::deleteInstance() {
    delete theNullSource;
    theNullSource = nullptr;
}
