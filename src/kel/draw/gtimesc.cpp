#include "kel/draw/gtimesc.h"

#include <algorithm>
#include <cmath>

#include "kel/draw/gscene.h"
#include "kel/draw/gstyle.h"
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

void GTimeScale::draw(GScene& scene, const GPoint& origin, int pass) {
    if (pass != 0) return;
    QyTraceScope trace("GTimeScale::draw", __FILE__, __LINE__, QyLevel::DEBUG);
    const long long H = m_height, W = m_width, C = m_centuryBandHeight, T = m_tickLength;
    const long long B = m_centuries ? H - C : H;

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
    if (!m_level || m_firstVisibleDate.getDateType() == KelDateType::NONE) return;

    const KelTimeUnit subUnit = m_level->getSubDivisionUnit();
    const int subStep = std::max(1, m_level->getSubDivisionStep());
    const int divisionStep = m_level->getDivisionStep();
    // A date coarser than the ticks (a century at the decade level) does not
    // move by them: it starts at the first tick of its period.
    KelTime first(m_firstVisibleDate);
    // The axis steps through plain dates: "..." would sort after every tick.
    first.setModifier(KelTimeModifier::NONE);
    if (timeUnitRank(first.getDateType()) > timeUnitRank(subUnit))
        first = first.getStartOf(subUnit);
    KelTime R(first);
    R.round(m_divisionUnit, true, false);

    // Short of a whole sub-division by a rounding error counts as the whole.
    const double raw = first.difference(R, subUnit);
    const float d = std::isfinite(raw) ? static_cast<float>(std::clamp(raw, -1e30, 1e30)) : 0.0f;
    const double snapped = std::round(static_cast<double>(d) * 65536.0) / 65536.0;
    const double bounded =
        std::isfinite(snapped)
            ? std::clamp(std::floor(snapped), -double(PIXEL_LIMIT), double(PIXEL_LIMIT))
            : 0.0;
    const long long offset = static_cast<long long>(bounded);
    const long long offsetPx = (offset / subStep) * m_subDivisionWidth;

    QyOstream& out = *QYIO::out();
    if (out.isEnabled()) {
        std::lock_guard<std::recursive_mutex> lock(QYIO::mutex());
        out << "Division unit=" << m_divisionUnit << ",Sub-div unit=" << subUnit << endl;
        out << "First round division=" << R << endl;
        out << "First visible division=" << first << endl;
        out << "Offset between first round division and first visible division=" << offset
            << " (val=" << d << ")" << endl;
        out << "Sub-division unit (pixels)=" << m_subDivisionWidth << ",sub-div step=" << subStep
            << " => Offset in pixels=" << offsetPx << endl;
    }

    const bool decades = m_divisionUnit == KelTimeUnit::DECADE;
    const bool days = subUnit == KelTimeUnit::DAY;
    const long long y0 = C / 2 + 5;
    long long centuryMark = 0;
    long long x = -offsetPx;
    for (;;) {
        if (x > W) break;
        const long long n = std::max(1, m_level->subDivisionsIn(R));
        const long long e = x + n * m_subDivisionWidth;
        KelTime next(R);
        next.add(m_divisionUnit, divisionStep, false);
        const long long lx = std::max(x + 1, 0LL);
        const long long rx = std::min(e - 1, W);
        const int boxWidth = px(std::max(0LL, rx - lx));
        if (e > 0) {
            scene.selectFont(-1);
            scene.drawLine(at(origin, e - 1, y0), at(origin, e - 1, y0 + 3));
            scene.drawLine(at(origin, x + 1, y0), at(origin, x + 1, y0 + 3));
            scene.drawLine(at(origin, x + 1, y0), at(origin, e - 1, y0));

            // Before year 1 a decade is named after its end; from year 1 on
            // after the round year before it (1901 to 1910 is "1900").
            KelTime L(R);
            if (decades && L.getYear() < 0) {
                L.add(m_divisionUnit, 1, false);
                if (L.getYear() == 1) L.add(KelTimeUnit::YEAR, -1, false);
            }
            if (decades && L.getYear() > 1) L.add(KelTimeUnit::YEAR, -1, false);
            GTextStyle style;
            style.width = boxWidth;
            style.format = GTextStyle::CENTER;
            scene.drawText(L.format(m_level->getDivisionFormat()), at(origin, lx, 0), style);

            if (m_centuries) {
                if (R.isRound(KelTimeUnit::CENTURY)) {
                    if (x < 0) {
                        centuryMark = 0;
                    } else {
                        scene.selectPen(BLACK_PEN);
                        scene.drawLine(at(origin, x, B - 1), at(origin, x, H));
                        KelTime ended(R);
                        ended.round(KelTimeUnit::CENTURY, true, true);
                        ended.add(KelTimeUnit::CENTURY, -1, false);
                        const long long mid = centuryMark + (std::min(x, W) - centuryMark) / 2;
                        scene.drawText(ended.format("CC"), at(origin, mid, H - C + 1),
                                       measuredCentred());
                        centuryMark = x;
                    }
                }
                if (e > W) {
                    const long long mid = centuryMark + (W - centuryMark) / 2;
                    scene.drawText(toRoman(R.getCentury()).c_str(), at(origin, mid, H - C + 1),
                                   measuredCentred());
                    centuryMark = W;
                }
            }
        }

        scene.selectFont(LABEL_FONT);
        KelTime S(R);
        // The French year holds thirteen months, more than the nominal twelve.
        const long long ticks = std::max<long long>(m_subDivisionsPerDivision, n);
        for (long long j = 0; j < ticks; ++j) {
            const long long sx = x + j * m_subDivisionWidth;
            if (sx > W) break;
            // A tick past the division's end belongs to the next one (the
            // short months at the ten-day level, the French complementary days).
            if (j > 0 && !(S < next)) break;
            if (sx >= 0) {
                scene.drawLine(at(origin, sx, B - 1), at(origin, sx, B - 1 - T));
                GTextStyle style;
                style.width = boxWidth;
                scene.drawText(S.format(m_level->getSubDivisionFormat()), at(origin, sx + 1, B - T),
                               style);
                // Days keep their shade when the view scrolls; floored, so that
                // two days around Julian day 0 do not share one.
                const double jd = days ? S.toJulianDay() : 0.0;
                const long long parity = days && std::isfinite(jd) && std::fabs(jd) < 9e15
                                             ? static_cast<long long>(std::floor(jd))
                                             : j;
                if (m_grid && parity % 2 != 0) {
                    scene.selectPen(GRID_PEN);
                    scene.selectBrush(GRID_BRUSH);
                    scene.drawRectangle(at(origin, sx, H + 1),
                                        at(origin, sx + m_subDivisionWidth, H + m_windowHeight),
                                        true);
                    scene.selectPen(BLACK_PEN);
                }
            }
            if (m_divisionUnit == KelTimeUnit::MONTH &&
                S.getDay() == daysInMonth(S.getYear(), S.getMonth(), S.getCalendar()))
                break;
            S.add(subUnit, subStep, false);
        }

        R = next;
        x = e;
    }
    scene.selectFont(-1);
}
