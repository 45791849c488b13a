// The SIMILE Razezira project of a timeline view: a data file with one
// event per dated object and the page that loads the widget over it.
#include <sys/stat.h>

#include <algorithm>
#include <charconv>
#include <cstring>
#include <new>
#include <sstream>
#include <string_view>

#include "kel/html/htmlesc.h"
#include "kel/html/htmlmap.h"
#include "kel/io/dbwrite.h"
#include "kel/io/xmlstream.h"
#include "kel/lang/kmlstr.h"
#include "kel/model/kobject.h"
#include "kel/model/ovcache.h"
#include "kel/time/kgcal.h"
#include "qycore/messenger.h"
#include "qycore/qyexcept.h"
#include "qycore/qyio.h"
#include "qycore/qysafefile.h"
#include "qycore/qystring.h"
#include "qycore/qyxml.h"

const char* const KelHtmlMapper::DEFAULT_SIMILE_SCRIPT_URL =
    "https://simile.mit.edu/timeline/api/timeline-api.js";

namespace {

std::string& simileScriptUrl() {
    static std::string url = KelHtmlMapper::DEFAULT_SIMILE_SCRIPT_URL;
    return url;
}

// Two digits at least, as the time formats write months and days.
char* putPadded(char* out, long long value) {
    if (value >= 0 && value < 100) {
        *out++ = static_cast<char>('0' + value / 10);
        *out++ = static_cast<char>('0' + value % 10);
        return out;
    }
    char digits[24];
    const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
    if (end - digits < 2) *out++ = '0';
    return std::copy(digits, end, out);
}

char* putText(char* out, std::string_view text) {
    return std::copy(text.begin(), text.end(), out);
}

// The day of a time in the browser's calendar, the Gregorian one; whether
// a browser's dates reach it. A browser's dates reach about 271,800 years
// either side of 1970; one event beyond them leaves the widget drawing no
// event at all.
bool gregorianDay(const KelTime& time, KelTime& day) {
    day = time;
    day.setCalendar(KelGregorianCalendar::getInstance(), true);
    const int year = day.getAstronomicalYear();
    // The start and end of a time at the day are such days already.
    if (day.getDateType() != KelDateType::DATE || day.getSeconds() % 86400 != 0)
        day.round(KelTimeUnit::DAY, true, true);
    return year > -271821 && year < 275760;
}

// The first or last day of a point, as EventTime::getStart and getEnd at the
// day give it; the months and years of the Christian calendars, most of a
// database's, without the general rounding's steps.
KelTime dayBound(const KelTime& point, bool toStart) {
    KelTime day;
    if (christianDayBound(point, toStart, day)) return day;
    return toStart ? point.getStartOf(KelTimeUnit::DAY) : point.getEndOf(KelTimeUnit::DAY);
}

bool browserHolds(const KelTime& time) {
    KelTime day;
    return gregorianDay(time, day);
}

// The widget's date parser reads "Jul 14 1789 00:00:00 GMT", in the
// calendar of the browser's dates, so the day is taken in the Gregorian one.
void appendSimileDay(std::string& text, const KelTime& day) {
    const long long year = day.getAstronomicalYear();
    const AbstractKelCalendar* calendar = day.getCalendar();
    int dayOfMonth = 0, month = 0;
    if (calendar) calendar->getMonthAndDay(day, dayOfMonth, month);
    // A time coarser than a day has no day to write.
    const bool days = timeUnitRank(day.getDateType()) <= timeUnitRank(KelTimeUnit::DAY);
    if (dayOfMonth == 0) dayOfMonth = 1;
    // The numbers and the time of day are put together in one buffer.
    char buffer[64];
    char* out = buffer;
    if (year >= 100) {
        // A calendar's abbreviation has no length bound: it goes first.
        if (calendar) text += calendar->getMonthAbbreviation(month - 1);
        *out++ = ' ';
        if (days) out = putPadded(out, dayOfMonth);
        *out++ = ' ';
        out = std::to_chars(out, buffer + sizeof buffer, year).ptr;
        out = putText(out, " 00:00:00 GMT");
        text.append(buffer, out);
        return;
    }
    // Browsers read years 0 to 99 of that form as 1900 to 1999 and no
    // negative year at all; ECMAScript's expanded ISO form they all read.
    *out++ = year < 0 ? '-' : '+';
    char digits[24];
    const auto end = std::to_chars(digits, digits + sizeof digits, year < 0 ? -year : year).ptr;
    out = std::fill_n(out, std::max<long>(0, 6 - (end - digits)), '0');
    out = std::copy(digits, end, out);
    *out++ = '-';
    out = putPadded(out, month == 0 ? 1 : month);
    *out++ = '-';
    if (days) out = putPadded(out, dayOfMonth);
    out = putText(out, "T00:00:00Z");
    text.append(buffer, out);
}

std::string simileDate(const KelTime& time) {
    KelTime day;
    gregorianDay(time, day);
    std::string text;
    text.reserve(32);
    appendSimileDay(text, day);
    return text;
}

// The date form of the last time asked again without its conversion: an
// instant ends where it starts, and rows in date order share their days.
class SimileDateMemo {
public:
    // False when a browser's dates do not reach the time.
    bool format(const KelTime& time) {
        if (filled && same(time)) return holds;
        filled = true;
        year = time.getYearField();
        seconds = time.getSeconds();
        type = time.getDateType();
        calendar = time.getCalendar();
        KelTime day;
        holds = gregorianDay(time, day);
        text.clear();
        if (holds) appendSimileDay(text, day);
        return holds;
    }
    std::string_view get() const { return text; }
    bool same(const KelTime& time) const {
        return time.getYearField() == year && time.getSeconds() == seconds &&
               time.getDateType() == type && time.getCalendar() == calendar;
    }

private:
    bool filled = false;
    bool holds = false;
    int year = 0;
    std::uint32_t seconds = 0;
    KelDateType type = KelDateType::NONE;
    const AbstractKelCalendar* calendar = nullptr;
    std::string text;
};

// The widget puts an event's title into its band as HTML but into the
// heading of the event's bubble as text, and an event's text into the
// bubble as HTML, each after it has replaced every named entity, again and
// again, by its character. Only a '<' that would open a tag there and an
// '&' that would start a reference become numeric character references,
// which it leaves alone: the browser shows them as their characters and
// runs nothing; the page has the bubble's heading read them too (see
// similePage), so that every title reads as written in both.
std::wstring_view widgetHtml(std::wstring_view text, std::wstring& buffer) {
    auto letter = [](wchar_t c) { return (c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z'); };
    auto markup = [&](wchar_t c, wchar_t next) {
        if (c == L'<') return letter(next) || next == L'/' || next == L'!' || next == L'?';
        return c == L'&' &&
               (letter(next) || (next >= L'0' && next <= L'9') || next == L'#' || next == L'_');
    };
    // Most texts hold no markup: they are handed back as they are.
    // Only a '<' or an '&' starts markup: each is searched for on its own,
    // which the library does many characters at a time.
    const std::size_t n = text.size();
    std::size_t lt = text.find(L'<'), amp = text.find(L'&');
    std::size_t at = std::min(lt, amp);
    while (at != std::wstring_view::npos && at + 1 < n && !markup(text[at], text[at + 1])) {
        if (at == lt)
            lt = text.find(L'<', at + 1);
        else
            amp = text.find(L'&', at + 1);
        at = std::min(lt, amp);
    }
    if (at == std::wstring_view::npos || at + 1 >= n) return text;
    buffer.assign(text, 0, at);
    for (std::size_t i = at; i < text.size(); ++i) {
        const wchar_t c = text[i];
        if (i + 1 < text.size() && markup(c, text[i + 1]))
            buffer += c == L'<' ? L"&#60;" : L"&#38;";
        else
            buffer += c;
    }
    return buffer;
}

// The start of the union of the times of the cached objects and periods at
// the unit; today when nothing is dated, so that the page still opens. The
// data file's walk of the rows takes the objects as it goes.
class BandStart {
public:
    explicit BandStart(const KelOVCache& cache) : unit(cache.getSubDivisionUnit()) {}
    // Objects and periods in the order of the cache.
    void consider(const KelObject* object) {
        if (!object || !object->getWhen().isDefined()) return;
        // EventTime::getStart, without the copy of the point.
        const EventTime& when = object->getWhen();
        const KelTime& a = when.at(0);
        const KelTime t = (a.isDefined() ? a : when.at(1)).getStartOf(unit);
        // A later time changes nothing: it is not converted to be checked.
        if (found && !(t < start)) return;
        if (!browserHolds(t)) return;
        start = t;
        found = true;
    }
    KelTime get(const KelOVCache& cache) {
        for (const auto& [time, objects] : cache.getPeriods())
            for (const KelObject* object : objects)
                consider(object);
        if (!found) start.setNow(KelDateType::DATE);
        return start;
    }

private:
    KelTimeUnit unit;
    bool found = false;
    KelTime start;
};

bool exists(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0;
}

// Whether two paths, their links followed, name one file.
bool sameFile(const std::string& a, const std::string& b) {
    if (a == b) return true;
    struct stat sa, sb;
    return ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
           sa.st_ino == sb.st_ino;
}

void reportError(const std::string& text) {
    KelMessenger::instance()->error(text);
}

std::string lastComponent(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

const std::string& KelHtmlMapper::getSimileScriptUrl() {
    return simileScriptUrl();
}

void KelHtmlMapper::setSimileScriptUrl(const std::string& url) {
    simileScriptUrl() = url.empty() ? DEFAULT_SIMILE_SCRIPT_URL : url;
}

std::string getSimileDataPath(const std::string& pagePath) {
    const std::size_t slash = pagePath.rfind('/');
    const std::size_t start = slash == std::string::npos ? 0 : slash + 1;
    const std::size_t dot = pagePath.rfind('.');
    if (dot == std::string::npos || dot < start) return pagePath + ".xml";
    if (toLower(pagePath.substr(dot + 1)) == "xml") return pagePath.substr(0, dot) + "-data.xml";
    return pagePath.substr(0, dot + 1) + "xml";
}

const char* simileUnitName(int unit) {
    switch (static_cast<KelTimeUnit>(unit)) {
        case KelTimeUnit::SECOND:
            return "SECOND";
        case KelTimeUnit::MINUTE:
            return "MINUTE";
        case KelTimeUnit::HOUR:
            return "HOUR";
        case KelTimeUnit::DAY:
            return "DAY";
        case KelTimeUnit::MONTH:
            return "MONTH";
        case KelTimeUnit::YEAR:
            return "YEAR";
        case KelTimeUnit::DECADE:
            return "DECADE";
        case KelTimeUnit::CENTURY:
        case KelTimeUnit::FIFTY:
            return "CENTURY";
        case KelTimeUnit::MILLENNIUM:
            return "MILLENNIUM";
        default:
            return "YEAR";
    }
}

namespace {

// What comes before the bytes of a data file: the XML library and the
// question before an existing file is replaced (the safe save itself clears
// what killed exports left). False when the export stops there.
bool prepareSimileData(const std::string& path) {
    if (!QyXml::initialize()) return false;
    if (exists(path) && !KelMessenger::instance()->ask(
                            "The file " + path + " exists already. Do you want to replace it?"))
        return false;
    return true;
}

// One "event" per dated object of the cache, in the order of its rows,
// written as it goes; false after a report.
bool fillSimileData(QySafeFile& file, const std::string& path, const KelOVCache& cache,
                    BandStart* band = nullptr) {
    if (!file.isOpen()) {
        reportError("Cannot create file: " + path + " (" + file.error() + ")");
        return false;
    }
    const int french = getFrenchLanguageId();
    try {
        KelXmlStream out(file);
        out.open("data");
        int outside = 0;
        SimileDateMemo starts, ends;
        std::wstring name, escaped;
        for (const auto& [row, object] : cache.getObjects()) {
            if (!object || !object->getWhen().isDefined()) continue;
            if (band) band->consider(object);
            const EventTime when = object->getShownWhen();
            // The points EventTime::startPoint and endPoint take, without their copies.
            const KelTime& a = when.at(0);
            const KelTime& b = when.at(1);
            const KelTime& first = a.isDefined() ? a : b;
            const KelTime& last =
                when.getCount() == 2 ? (b.isDefined() ? b : a) : (a.isDefined() ? a : b);
            // A time of day ends on its own day; a coarser time on its last day.
            const KelTime start = dayBound(first, true);
            const KelTime end = timeUnitRank(last.getDateType()) < timeUnitRank(KelTimeUnit::DAY)
                                    ? last
                                    : dayBound(last, false);
            // An instant ends on the day it starts.
            const bool held = starts.format(start);
            const bool instant = held && starts.same(end);
            if (!held || !(instant || ends.format(end))) {
                ++outside;
                continue;
            }
            out.open("event");
            out.attr("end", instant ? starts.get() : ends.get());
            out.attr("start", starts.get());
            // A name without marks is its own display name: it is not copied.
            std::wstring_view shown = object->getNameView(french);
            if (shown.find(L'/') != std::wstring_view::npos) {
                name.clear();
                KelObject::appendDisplayName(name, shown);
                shown = name;
            }
            out.attr("title", widgetHtml(shown, escaped));
            out.text(widgetHtml(object->getComments().getText(french), escaped));
            out.close();
        }
        out.close();
        out.finish();
        if (outside > 0)
            KelMessenger::instance()->warning(
                std::to_string(outside) +
                " events lie beyond the dates a web browser can show and are left out of " + path);
    } catch (const KelXmlWriteFailed& failed) {
        reportError("Cannot create file: " + path + " (" + std::strerror(failed.code) + ")");
        return false;
    } catch (const std::bad_alloc&) {
        reportError("OutOfMemoryException");
        return false;
    } catch (...) {
        qyRethrowThreadExit();
        reportError("An error occurred creating the document");
        return false;
    }
    return true;
}

}  // namespace

bool writeSimileData(const std::string& path, const KelOVCache& cache) {
    if (!prepareSimileData(path)) return false;
    QySafeFile file(path);
    if (!fillSimileData(file, path, cache)) return false;
    if (!file.commit()) {
        reportError("Cannot create file: " + path + " (" + file.error() + ")");
        return false;
    }
    return true;
}

namespace {

// The page that loads the widget over the data file.
std::string similePage(const std::string& dataPath, const KelOVCache& cache,
                       const KelTime& bandStart) {
    const std::string date = jsStringEscape(simileDate(bandStart));
    const std::string upper = simileUnitName(static_cast<int>(cache.getDivisionUnit()));
    const std::string lower = simileUnitName(static_cast<int>(cache.getSubDivisionUnit()));
    std::ostringstream page;
    KelHtmlMapper::writeDocType(page);
    page << "<html>\n"
         << "<head>\n"
         << "<script src=\"" << htmlEscape(KelHtmlMapper::getSimileScriptUrl(), true)
         << "\" type=\"text/javascript\">\n"
         << "</script>\n"
         << "</head>\n"
         << "<body onload=\"onLoad();\" onresize=\"onResize();\">\n"
         << "<script type=\"text/JavaScript\">\n"
         << "<!--\n"
         << "var tl;\n"
         << "function onLoad() {\n"
         << "  var eventSource = new Timeline.DefaultEventSource();\n"
         // The widget puts a title into its band as HTML but into the
         // heading of its bubble as text: there the two character
         // references of the data file are read as the band reads them, and
         // the heading stays text.
         << "  var theme = Timeline.ClassicTheme.create();\n"
         << "  var titleStyler = theme.event.bubble.titleStyler;\n"
         << "  theme.event.bubble.titleStyler = function(elmt) {\n"
         << "    titleStyler(elmt);\n"
         << "    elmt.textContent = elmt.textContent.replace(/\\x26#(38|60);/g,\n"
         << "      function(reference, code) { return String.fromCharCode(code); });\n"
         << "  };\n"
         << "  var bandInfos = [\n"
         << "    Timeline.createBandInfo({\n"
         << "        eventSource:    eventSource,\n"
         << "        theme:          theme,\n"
         << "        date:           \"" << date << "\",\n"
         << "        width:          \"70%\", \n"
         << "        intervalUnit:   Timeline.DateTime." << upper << ", \n"
         << "        intervalPixels: 100\n"
         << "    }),\n"
         << "    Timeline.createBandInfo({\n"
         << "\t  showEventText:  false,\n"
         << "        trackHeight:    0.5,\n"
         << "        trackGap:       0.2,\n"
         << "        eventSource:    eventSource,\n"
         << "        theme:          theme,\n"
         << "        date:           \"" << date << "\",\n"
         << "        width:          \"30%\",\n"
         << "        intervalUnit:   Timeline.DateTime." << lower << ",\n"
         << "        intervalPixels: 200\n"
         << "    })\n"
         << "  ];\n"
         << "  bandInfos[1].syncWith = 0;\n"
         << "  bandInfos[1].highlight = true;\n"
         << "\n"
         << "  tl = Timeline.create(document.getElementById(\"my-timeline\"), bandInfos);\n"
         << "  Timeline.loadXML(\"" << jsStringEscape(percentEncode(lastComponent(dataPath)))
         << "\", function(xml, url) { eventSource.loadXML(xml, url); });\n"
         << "}\n"
         << "\n"
         << "var resizeTimerID = null;\n"
         << "function onResize() {\n"
         << "    if (resizeTimerID == null) {\n"
         << "        resizeTimerID = window.setTimeout(function() {\n"
         << "            resizeTimerID = null;\n"
         << "            tl.layout();\n"
         << "        }, 500);\n"
         << "    }\n"
         << "}\n"
         << "//-->\n"
         << "</script>\n"
         << "<div id=\"my-timeline\" style=\"height: 150px; border: 1px solid #aaa\"></div>\n"
         << "  </body>\n"
         << "</html>\n";
    return page.str();
}

}  // namespace

bool KelHtmlMapper::doMappingSimile(const std::string& pagePath, const KelOVCache& cache) {
    QyTraceScope trace("KelHtmlMapper::doMappingSimile", __FILE__, __LINE__, QyLevel::DEBUG);
    *QYIO::out() << "ofile=\"" << pagePath << "\"" << endl;
    if (pagePath.empty()) return false;
    const std::string dataPath = getSimileDataPath(pagePath);
    auto dataFailed = [] {
        *QYIO::err() << "Cannot create simile sml data." << endl;
        return false;
    };
    const bool hadData = exists(dataPath);
    if (!prepareSimileData(dataPath)) return dataFailed();
    // Both files go beside their targets first and are put in place once
    // both are whole: a page that cannot be written leaves no data file of
    // this export, and an older one as it was.
    QySafeFile page(pagePath);
    auto pageFailed = [&] {
        reportError("Cannot create file: " + pagePath + " (" + page.error() + ")");
        return false;
    };
    if (!page.isOpen()) return pageFailed();
    QySafeFile data(dataPath);
    // A link can make both names one file: the page would replace the data.
    if (data.isOpen() && sameFile(data.path(), page.path())) {
        reportError("Cannot create file: " + dataPath + " (it is the page " + pagePath + ")");
        return dataFailed();
    }
    BandStart band(cache);
    if (!fillSimileData(data, dataPath, cache, &band)) return dataFailed();
    if (!page.write(similePage(dataPath, cache, band.get(cache)))) return pageFailed();
    if (!data.commit()) {
        reportError("Cannot create file: " + dataPath + " (" + data.error() + ")");
        return dataFailed();
    }
    if (!page.commit()) {
        // The data file of this export goes again; one it replaced is gone.
        if (!hadData) std::remove(data.path().c_str());
        return pageFailed();
    }
    return true;
}
