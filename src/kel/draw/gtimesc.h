// GTimeScale: the axis at the top of a timeline view. From the first visible
// date to the right edge it draws the divisions of the current level with a
// bracket and a label, the sub-divisions with a tick and a short label, and
// optionally a band that names the centuries and a grid that shades every
// other sub-division column down the view.
#pragma once

#include "kel/gfx/gcolor.h"
#include "kel/gfx/gfont.h"
#include "kel/draw/gobject.h"
#include "kel/time/ktime.h"

class GTimeScaleLevel;

class GTimeScale : public GObject {
public:
    // Painter ids of the band's resources.
    static constexpr int BAND_PEN = 201;
    static constexpr int BAND_BRUSH = 200;
    static constexpr int BLACK_PEN = 10;
    static constexpr int GREY_PEN = 203;
    static constexpr int GREY_BRUSH = 204;
    static constexpr int GRID_BRUSH = 114;
    static constexpr int GRID_PEN = 115;
    static constexpr int DOTTED_PEN = 202;
    static constexpr int LABEL_FONT = 1001;

    // Positions further out than this are drawn at this distance: the clip
    // hides them, and the painter's integers must not overflow.
    static constexpr long long PIXEL_LIMIT = 1LL << 20;

    // divisionWidth is subDivisionsPerDivision times the view's scale factor.
    GTimeScale(int height, int width, int divisionWidth, int centuryBandHeight,
               int subDivisionsPerDivision, int windowHeight, const GColor& color, bool grid,
               bool centuries, GTimeScaleLevel* level, KelTimeUnit divisionUnit, const GFont& font);

    void setFirstVisibleDate(const KelTime& date) { m_firstVisibleDate = date; }
    const KelTime& getFirstVisibleDate() const { return m_firstVisibleDate; }
    int getSubDivisionWidth() const { return m_subDivisionWidth; }
    int getHeight() const { return m_height; }

    void createResources(GScene& scene) override;
    void deleteResources(GScene& scene) override;
    void paint(GScene& scene, const GPoint& origin, int pass) override {
        draw(scene, origin, pass);
    }
    // Draws in pass 0 only, so that the event table lies over the grid.
    void draw(GScene& scene, const GPoint& origin, int pass);

private:
    struct Walk;
    struct Division;
    // The division band, the century band below it and their lines.
    void drawBands(GScene& scene, const GPoint& origin, long long bandBottom) const;
    void traceWalk(const Walk& walk, const KelTime& firstRound) const;
    // A division's bracket and its label.
    void drawDivision(const Walk& walk, const Division& division) const;
    // The century marks and names in the band below the divisions.
    void drawCenturies(Walk& walk, const Division& division) const;
    // The ticks, labels and grid columns of a division's sub-divisions.
    void drawSubDivisions(Walk& walk, const Division& division) const;

    int m_height;
    int m_width;
    int m_centuryBandHeight;
    int m_tickLength;
    int m_subDivisionsPerDivision;
    int m_subDivisionWidth;
    int m_windowHeight;
    bool m_grid;
    bool m_centuries;
    GColor m_color;
    GFont m_font;
    KelTimeUnit m_divisionUnit;
    KelTime m_firstVisibleDate;
    GTimeScaleLevel* m_level;
};
