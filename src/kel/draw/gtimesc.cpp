#include "kel/draw/gtimesc.h"

#include <algorithm>
#include <cmath>
#include <cwctype>
#include <vector>

#include "kel/draw/gpixel.h"
#include "kel/draw/gscene.h"
#include "kel/draw/gstyle.h"
#include "kel/time/kcal.h"
#include "kel/time/tslevel.h"
#include "qycore/qyio.h"
#include "qycore/qystring.h"

namespace {

// A position as the painter's integer, far-away ones held at the limit.
int px(long long v) {
    return static_cast<int>(std::clamp(v, -GTimeScale::PIXEL_LIMIT, GTimeScale::PIXEL_LIMIT));
}

GPoint at(const GPoint& origin, long long x, long long y) {
    return GPoint(px(origin.x() + x), px(origin.y() + y));
}

GTextStyle measuredCentred() {
    GTextStyle style;
    style.format = GTextStyle::CENTER;
    return style;
}

std::wstring widen(const std::string& ascii) {
    return std::wstring(ascii.begin(), ascii.end());
}

long long textWidth(GScene& scene, const std::wstring& text, int fontId) {
    GPoint size;
    scene.getTextExtent(text, fontId, size);
    return size.x();
}

// The x of a date as the event table works out the x of an object that
// starts on it, so that a tick and a bar of the same date meet.
int scalePixel(const KelTime& t, const KelTime& origin, KelTimeUnit unit, KelTimeUnit detail,
               int step, int sdw) {
    const KelTime a =
        timeUnitRank(t.getDateType()) > timeUnitRank(detail) ? t.getStartOf(detail) : t;
    const KelTime b = timeUnitRank(origin.getDateType()) > timeUnitRank(detail)
                          ? origin.getStartOf(detail)
                          : origin;
    if (!a.isDefined() || !b.isDefined()) return 0;
    return gpixel::scaled(a.difference(b, unit) / step, sdw);
}

// The shade of a column stays with its date when the view scrolls: a day by
// its Julian day, a third of a month by the months before it (three is odd,
// so the shades alternate across months), other columns by their place.
long long gridParity(const KelTime& s, long long j, KelTimeUnit subUnit, int subStep,
                     int perDivision) {
    if (subUnit != KelTimeUnit::DAY) return j;
    if (subStep == 1) {
        const double jd = s.toJulianDay();
        return std::isfinite(jd) && std::fabs(jd) < 9e15 ? static_cast<long long>(std::floor(jd))
                                                         : j;
    }
    const AbstractKelCalendar* calendar = s.getCalendar();
    const long long months = calendar ? std::max(1, calendar->getMonthsInYear()) : 12;
    return (static_cast<long long>(s.getAstronomicalYear()) * months + s.getMonth()) *
               (perDivision | 1) +
           j;
}

// The centuries from one date up to the one before another, "XI" to "XX".
std::wstring centuriesOf(const KelTime& from, const KelTime& to) {
    KelTime last(to);
    last.add(KelTimeUnit::CENTURY, -1, false);
    const int a = from.getCentury(), b = last.getCentury();
    // Before the era both ends are BC: "X-I BC", not "-X--I".
    if (a < 0 && b < 0) return widen(toRoman(-a)) + L"-" + widen(toRoman(-b)) + L" BC";
    return widen(toRoman(a)) + L"-" + widen(toRoman(b));
}

// Shorter forms of a division label, tried in turn where it does not fit:
// "January AD 1995", "Jan AD 1995", "Jan".
std::vector<const char*> shorterFormats(const std::string& format) {
    if (format == "SM SADYYYY") return {"SSM SADYYYY", "SSM"};
    return {};
}

// True where the calendar's abbreviation of the date's month starts its
// name in the current language ("Jan", "January" or "janvier"); other
// calendars' months and some French names have none ("Jan" is not
// "Vendémiaire", "Feb" not "février").
bool hasOwnAbbreviation(const KelTime& t) {
    const std::wstring full = t.format("SM"), abbreviation = t.format("SSM");
    if (abbreviation.empty() || abbreviation.size() > full.size()) return false;
    return std::equal(abbreviation.begin(), abbreviation.end(), full.begin(),
                      [](wchar_t a, wchar_t b) { return std::towlower(a) == std::towlower(b); });
}

// A century name centred between two marks, left out when it does not fit.
void drawCentury(GScene& scene, const GPoint& origin, const std::wstring& name, long long from,
                 long long to, long long y) {
    if (textWidth(scene, name, -1) > to - from) return;
    scene.drawText(name, at(origin, from + (to - from) / 2, y), measuredCentred());
}

}  // namespace

GTimeScale::GTimeScale(int height, int width, int divisionWidth, int centuryBandHeight,
                       int subDivisionsPerDivision, int windowHeight, const GColor& color,
                       bool grid, bool centuries, GTimeScaleLevel* level, KelTimeUnit divisionUnit,
                       const GFont& font)
    : m_height(height),
      m_width(width),
      m_centuryBandHeight(centuryBandHeight),
      m_tickLength(centuryBandHeight / 2),
      m_subDivisionsPerDivision(std::max(1, subDivisionsPerDivision)),
      // A scale factor below 1 (a workspace file may hold one) is taken as 1:
      // the divisions must move right, or the loop below never ends.
      m_subDivisionWidth(std::max(1, divisionWidth / m_subDivisionsPerDivision)),
      m_windowHeight(windowHeight),
      m_grid(grid),
      m_centuries(centuries),
      m_color(color),
      m_font(font),
      m_divisionUnit(divisionUnit),
      m_level(level) {}

void GTimeScale::createResources(GScene& scene) {
    scene.createPen(GPenStyle(m_color, false), BAND_PEN);
    scene.createBrush(m_color, BAND_BRUSH);
    scene.createPen(GPenStyle(GColor(0, 0, 0), false), BLACK_PEN);
    scene.createPen(GPenStyle(GColor(178, 178, 178), false), GREY_PEN);
    scene.createBrush(GColor(178, 178, 178), GREY_BRUSH);
    scene.createBrush(GColor(221, 221, 221), GRID_BRUSH);
    scene.createPen(GPenStyle(GColor(221, 221, 221), false), GRID_PEN);
    scene.createPen(GPenStyle(GColor(111, 111, 111), true), DOTTED_PEN);
    scene.createFont(m_font, LABEL_FONT);
}

void GTimeScale::deleteResources(GScene& scene) {
    scene.deletePen(BAND_PEN);
    scene.deletePen(BLACK_PEN);
    scene.deletePen(GREY_PEN);
    scene.deletePen(DOTTED_PEN);
    scene.deletePen(GRID_PEN);
    scene.deleteBrush(GREY_BRUSH);
    scene.deleteBrush(BAND_BRUSH);
    scene.deleteBrush(GRID_BRUSH);
    scene.deleteFont(LABEL_FONT);
}

// One walk along the axis, from the first round division to the right
// edge, and what the pieces of draw share on it.
struct GTimeScale::Walk {
    GScene& scene;
    const GPoint& origin;
    long long bandBottom;  // the bottom of the divisions' band
    KelTimeUnit subUnit;
    int subStep;
    int divisionStep;
    // The first visible date, made plain and moved to its first tick.
    KelTime first;
    KelTimeUnit detail;
    int subDivisionWidth;
    // Labels are left out where they would print over another or run out of
    // their division: the end of the last sub-division label drawn.
    long long labelsFreeFrom = 0;
    // A label running on over the next sub-divisions hides their ticks.
    long long labelEnd = 0;
    long long centuryMark = 0;

    // Every tick is placed as the event table places a bar starting on its
    // date, so a month at the ten-day level is as wide as its days.
    long long xOf(const KelTime& t) const {
        return scalePixel(t, first, subUnit, detail, subStep, subDivisionWidth);
    }
};

// One division of the walk: from its date at x to the next one's at end.
struct GTimeScale::Division {
    const KelTime& date;
    const KelTime& next;
    long long x;
    long long end;
    long long left;  // the visible part of its bracket
    int boxWidth;
};

void GTimeScale::draw(GScene& scene, const GPoint& origin, int pass) {
    if (pass != 0) return;
    QyTraceScope trace("GTimeScale::draw", __FILE__, __LINE__, QyLevel::DEBUG);
    const long long H = m_height, W = m_width, C = m_centuryBandHeight;
    const long long B = m_centuries ? H - C : H;
    drawBands(scene, origin, B);
    if (!m_level || m_firstVisibleDate.getDateType() == KelDateType::NONE) return;

    Walk walk{scene,
              origin,
              B,
              m_level->getSubDivisionUnit(),
              std::max(1, m_level->getSubDivisionStep()),
              m_level->getDivisionStep(),
              m_firstVisibleDate,
              m_level->getDetailUnit(),
              m_subDivisionWidth};
    // The axis steps through plain dates: "..." would sort after every tick.
    walk.first.setModifier(KelTimeModifier::NONE);
    // A date coarser than the ticks (a century at the decade level) does not
    // move by them: it starts at the first tick of its period.
    if (timeUnitRank(walk.first.getDateType()) > timeUnitRank(walk.subUnit))
        walk.first = walk.first.getStartOf(walk.subUnit);
    KelTime R(walk.first);
    R.round(m_divisionUnit, true, false);
    traceWalk(walk, R);

    long long x = walk.xOf(R);
    for (;;) {
        if (x > W) break;
        KelTime next(R);
        next.add(m_divisionUnit, walk.divisionStep, false);
        // Far-away dates are held at the pixel limit: keep moving right.
        const long long e = std::max(static_cast<long long>(walk.xOf(next)), x + 1);
        const long long lx = std::max(x + 1, 0LL);
        const long long rx = std::min(e - 1, W);
        const Division division{R, next, x, e, lx, px(std::max(0LL, rx - lx))};
        if (e > 0) {
            drawDivision(walk, division);
            if (m_centuries) drawCenturies(walk, division);
        }
        drawSubDivisions(walk, division);
        R = next;
        x = e;
    }
    scene.selectFont(-1);
}

void GTimeScale::drawBands(GScene& scene, const GPoint& origin, long long B) const {
    const long long H = m_height, W = m_width, C = m_centuryBandHeight;
    scene.selectPen(BAND_PEN);
    scene.selectBrush(BAND_BRUSH);
    scene.drawRectangle(at(origin, 0, C), at(origin, W - 1, B - 1), true);
    if (m_centuries) {
        scene.selectPen(GREY_PEN);
        scene.selectBrush(GREY_BRUSH);
        scene.drawRectangle(at(origin, 0, B + 1), at(origin, W - 1, H - 1), true);
        scene.selectPen(BLACK_PEN);
        scene.drawLine(at(origin, 0, H - 1), at(origin, W - 1, H - 1));
    }
    scene.selectPen(BLACK_PEN);
    scene.drawLine(at(origin, 0, B - 1), at(origin, W, B - 1));
}

void GTimeScale::traceWalk(const Walk& walk, const KelTime& R) const {
    QyOstream& out = *QYIO::out();
    if (!out.isEnabled()) return;
    const double d = walk.first.difference(R, walk.subUnit);
    std::lock_guard<std::recursive_mutex> lock(QYIO::mutex());
    out << "Division unit=" << m_divisionUnit << ",Sub-div unit=" << walk.subUnit << endl;
    out << "First round division=" << R << endl;
    out << "First visible division=" << walk.first << endl;
    out << "Offset between first round division and first visible division="
        << (std::isfinite(d) ? std::floor(d) : 0.0) << " (val=" << d << ")" << endl;
    out << "Sub-division unit (pixels)=" << m_subDivisionWidth << ",sub-div step=" << walk.subStep
        << " => Offset in pixels=" << -walk.xOf(R) << endl;
}

void GTimeScale::drawDivision(const Walk& walk, const Division& division) const {
    GScene& scene = walk.scene;
    const GPoint& origin = walk.origin;
    const long long x = division.x, e = division.end;
    const long long y0 = m_centuryBandHeight / 2 + 5;
    scene.selectFont(-1);
    scene.drawLine(at(origin, e - 1, y0), at(origin, e - 1, y0 + 3));
    scene.drawLine(at(origin, x + 1, y0), at(origin, x + 1, y0 + 3));
    scene.drawLine(at(origin, x + 1, y0), at(origin, e - 1, y0));

    // Before year 1 a decade is named after its end; from year 1 on after
    // the round year before it (1901 to 1910 is "1900").
    const bool decades = m_divisionUnit == KelTimeUnit::DECADE;
    KelTime L(division.date);
    if (decades && L.getYear() < 0) {
        L.add(m_divisionUnit, 1, false);
        if (L.getYear() == 1) L.add(KelTimeUnit::YEAR, -1, false);
    }
    if (decades && L.getYear() > 1) L.add(KelTimeUnit::YEAR, -1, false);
    // Centred in the visible part of the bracket, shortened where it does
    // not fit, or left out.
    std::wstring label = L.format(m_level->getDivisionFormat());
    for (const char* shorter : shorterFormats(m_level->getDivisionFormat())) {
        if (textWidth(scene, label, -1) <= division.boxWidth || !hasOwnAbbreviation(L)) break;
        label = L.format(shorter);
    }
    if (textWidth(scene, label, -1) <= division.boxWidth) {
        GTextStyle style;
        style.width = division.boxWidth;
        style.format = GTextStyle::CENTER;
        scene.drawText(label, at(origin, division.left, 0), style);
    }
}

void GTimeScale::drawCenturies(Walk& walk, const Division& division) const {
    GScene& scene = walk.scene;
    const GPoint& origin = walk.origin;
    const long long H = m_height, W = m_width, C = m_centuryBandHeight;
    const long long x = division.x;
    const KelTime& R = division.date;
    // Divisions of several centuries: the band names the centuries of each.
    const bool millennia = timeUnitRank(m_divisionUnit) > timeUnitRank(KelTimeUnit::CENTURY);
    if (R.isRound(KelTimeUnit::CENTURY)) {
        if (x < 0) {
            walk.centuryMark = 0;
        } else {
            scene.selectPen(BLACK_PEN);
            scene.drawLine(at(origin, x, walk.bandBottom - 1), at(origin, x, H));
            std::wstring name;
            if (millennia) {
                KelTime previous(R);
                previous.add(m_divisionUnit, -walk.divisionStep, false);
                name = centuriesOf(previous, R);
            } else {
                KelTime ended(R);
                ended.round(KelTimeUnit::CENTURY, true, true);
                ended.add(KelTimeUnit::CENTURY, -1, false);
                name = ended.format("CC");
            }
            drawCentury(scene, origin, name, walk.centuryMark, std::min(x, W), H - C + 1);
            walk.centuryMark = x;
        }
    }
    if (division.end > W) {
        drawCentury(scene, origin,
                    millennia ? centuriesOf(R, division.next) : widen(toRoman(R.getCentury())),
                    walk.centuryMark, W, H - C + 1);
        walk.centuryMark = W;
    }
}

void GTimeScale::drawSubDivisions(Walk& walk, const Division& division) const {
    GScene& scene = walk.scene;
    const GPoint& origin = walk.origin;
    const long long H = m_height, W = m_width, T = m_tickLength, B = walk.bandBottom;
    const long long e = division.end;
    const KelTime& next = division.next;
    scene.selectFont(LABEL_FONT);
    KelTime S(division.date);
    long long sx = division.x;
    // The French year holds thirteen months, more than the nominal twelve.
    const long long n = std::max(1, m_level->subDivisionsIn(division.date));
    const long long ticks = std::max<long long>(m_subDivisionsPerDivision, n);
    for (long long j = 0; j < ticks; ++j) {
        if (sx > W) break;
        // A tick past the division's end belongs to the next one (the French
        // complementary days).
        if (j > 0 && !(S < next)) break;
        const bool lastOfMonth =
            m_divisionUnit == KelTimeUnit::MONTH &&
            S.getDay() == daysInMonth(S.getYear(), S.getMonth(), S.getCalendar());
        KelTime after(S);
        after.add(walk.subUnit, walk.subStep, false);
        const long long cellEnd = lastOfMonth || j + 1 >= ticks || !(after < next)
                                      ? e
                                      : std::clamp<long long>(walk.xOf(after), sx + 1, e);
        if (sx >= 0) {
            if (sx >= walk.labelEnd)
                scene.drawLine(at(origin, sx, B - 1), at(origin, sx, B - 1 - T));
            const std::wstring label = S.format(m_level->getSubDivisionFormat());
            const long long room = e - 1 - (sx + 1);
            const long long w = textWidth(scene, label, LABEL_FONT);
            if (sx + 1 >= walk.labelsFreeFrom && w <= room) {
                GTextStyle style;
                style.width = division.boxWidth;
                scene.drawText(label, at(origin, sx + 1, B - T), style);
                walk.labelEnd = sx + 1 + w;
                walk.labelsFreeFrom = walk.labelEnd + 2;
            }
            if (m_grid &&
                gridParity(S, j, walk.subUnit, walk.subStep, m_subDivisionsPerDivision) % 2 != 0) {
                scene.selectPen(GRID_PEN);
                scene.selectBrush(GRID_BRUSH);
                scene.drawRectangle(at(origin, sx, H + 1), at(origin, cellEnd, H + m_windowHeight),
                                    true);
                scene.selectPen(BLACK_PEN);
            }
        }
        if (lastOfMonth) break;
        S = after;
        sx = cellEnd;
    }
}
