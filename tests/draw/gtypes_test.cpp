/*
 * Pins down the arithmetic, text forms and defaults of the small value types used for drawing:
 * points, rectangles, colours, colour ramps, styles and fonts. The colour and font cases centre on
 * parsing, where malformed text yields a fallback value instead of an error, and on conversions
 * that must come back unchanged. The tests share no state, so each can be read and run alone.
 */
#include "kel/gfx/gcolor.h"
#include "kel/gfx/gfont.h"
#include "kel/draw/gpoint.h"
#include "kel/draw/gstyle.h"

#include <gtest/gtest.h>

#include <climits>
#include <vector>

namespace {

TEST(GPointTest, ArithmeticAndScale) {
    GPoint p(3, -4);
    p.x() += 1;
    EXPECT_EQ(p, GPoint(4, -4));
    EXPECT_EQ(GPoint(1, 2) + GPoint(10, 20), GPoint(11, 22));
    EXPECT_EQ(GPoint(1, 2) - GPoint(10, 20), GPoint(-9, -18));
    // Scaling cuts toward zero, so 3.5 becomes 3 and -3.5 becomes -3. The next case shows that a
    // product too large for int stops at INT_MAX instead of wrapping.
    EXPECT_EQ(GPoint(7, -7).scale(0.5), GPoint(3, -3));
    EXPECT_EQ(GPoint(INT_MAX, 1).scale(4.0), GPoint(INT_MAX, 4));
    EXPECT_EQ(GPoint(2, -3).negate(), GPoint(-2, 3));
    EXPECT_TRUE(GRect().isEmpty());
    // A rectangle whose corners coincide still counts as holding something; the default one does
    // not.
    EXPECT_FALSE(GRect(GPoint(5, 5), GPoint(5, 5)).isEmpty());
}

TEST(GColorTest, TextForm) {
    EXPECT_FALSE(GColor().isDefined());
    EXPECT_EQ(GColor().toString(), "RGB(0,0,0)");
    EXPECT_EQ(GColor(255, 0, 128).toString(), "RGB(255,0,128)");

    // Red and green are taken only when a comma follows and blue only when ")" follows, otherwise
    // the component is 0. So "RGB(10,20)" gives 10,0,0 and "RGB(10,20,30" gives 10,20,0. Numbers
    // outside 0 to 255 are held at the nearer end, and the prefix must be in capitals.
    const struct {
        const char* text;
        GColor color;
    } cases[] = {
        {"RGB(0,0,0)", GColor(0, 0, 0)},
        {"RGB(255,0,128)", GColor(255, 0, 128)},
        {"rgb(1,2,3)", GColor(0, 0, 0)},
        {"RGB(10,20)", GColor(10, 0, 0)},
        {"RGB(10,20,30", GColor(10, 20, 0)},
        {"RGB(7)", GColor(0, 0, 0)},
        {"RGB( 4,x,6)", GColor(4, 0, 6)},
        {"RGB(-1,300,2)", GColor(0, 255, 2)},
        {"", GColor(0, 0, 0)},
    };
    for (const auto& c : cases) {
        const GColor parsed(c.text);
        EXPECT_EQ(parsed, c.color) << c.text;
        // Even malformed text gives a defined colour, so isDefined() cannot be used to detect a
        // parse failure.
        EXPECT_TRUE(parsed.isDefined()) << c.text;
    }
    GColor c(1, 2, 3);
    c.setUndefined();
    EXPECT_EQ(c, GColor());
}

TEST(GHsvColorTest, Conversions) {
    const GHsvColor green{GColor(0, 255, 0)};
    // Hue runs on a scale of 255 rather than 360 degrees: green at 120 degrees is 120 / 360 * 255
    // = 85.
    EXPECT_NEAR(green.getHue(), 85.0f, 0.001f);
    EXPECT_FLOAT_EQ(green.getSaturation(), 255.0f);
    EXPECT_FLOAT_EQ(green.getValue(), 255.0f);
    EXPECT_EQ(green.getAlpha(), 0);
    EXPECT_EQ(green.toGColor(), GColor(0, 255, 0));

    const GHsvColor black{GColor(0, 0, 0)};
    EXPECT_EQ(black.getValue(), 0.0f);
    EXPECT_EQ(black.toGColor(), GColor(0, 0, 0));

    for (const GColor& c : {GColor(255, 0, 0), GColor(0, 0, 255), GColor(200, 100, 50),
                            GColor(10, 20, 250), GColor(128, 128, 128), GColor(255, 0, 200)})
        EXPECT_EQ(GHsvColor(c).toGColor(), c) << c.toString();

    // Components are held in range and a half rounds down.
    EXPECT_EQ(GHsvColor(0, 0, 127.5f).toGColor(), GColor(127, 127, 127));
    EXPECT_EQ(GHsvColor(0, 0, 400).toGColor(), GColor(255, 255, 255));
    // Alpha depends on how the colour was made: 255 from three components, but 0 above, where it
    // came from a GColor.
    EXPECT_EQ(GHsvColor(0, 0, 400).getAlpha(), 255);
    EXPECT_EQ(GHsvColor::withValue(GColor(100, 100, 100), 1000), GColor(255, 255, 255));
    // The saturation stops at 0, so all three channels take the value of the colour, its largest
    // channel, 200.
    EXPECT_EQ(GHsvColor::withSaturation(GColor(200, 100, 100), -255), GColor(200, 200, 200));
}

TEST(GColorRampTest, BrightensDarkensAndCycles) {
    GColorRamp bright(GColor(100, 0, 0), 4);
    std::vector<GColor> seen;
    for (int i = 0; i < 5; ++i) {
        seen.push_back(bright.current());
        bright.advance();
    }
    // Value 100 brightens by 38.75 a shade.
    EXPECT_EQ(seen[0], GColor(100, 0, 0));
    // The step is (255 - 100) / 4 = 38.75. The expected numbers match adding it to the rounded
    // shade before: 138.75 gives 139, 177.75 gives 178 and 216.75 gives 217.
    EXPECT_EQ(seen[1].red(), 139);
    EXPECT_EQ(seen[2].red(), 178);
    EXPECT_EQ(seen[3].red(), 217);
    EXPECT_EQ(seen[4], seen[0]);

    // Value 240 would brighten by 3.75, so it darkens by 60 instead.
    GColorRamp dark(GColor(240, 240, 240), 4);
    // next() advances first and then returns, so the start colour appears only on the fourth call,
    // when the ramp of four wraps.
    EXPECT_EQ(dark.next(), GColor(180, 180, 180));
    EXPECT_EQ(dark.next(), GColor(120, 120, 120));
    EXPECT_EQ(dark.next(), GColor(60, 60, 60));
    EXPECT_EQ(dark.next(), GColor(240, 240, 240));

    // A count of zero or less leaves a ramp that stays on its start colour.
    for (int n : {0, -3}) {
        GColorRamp none(GColor(1, 2, 3), n);
        EXPECT_EQ(none.current(), GColor(1, 2, 3));
        EXPECT_EQ(none.next(), GColor(1, 2, 3));
    }
}

TEST(GStyleTest, Defaults) {
    const GPenStyle pen;
    EXPECT_FALSE(pen.getColor().isDefined());
    EXPECT_FALSE(pen.isDotted());
    GTextStyle text;
    EXPECT_EQ(text.width, -1);
    EXPECT_EQ(text.height, -1);
    EXPECT_EQ(text.format, 0u);
    EXPECT_TRUE(text.useViewBackground());
    EXPECT_EQ(text.background, GColor(255, 255, 255));
    EXPECT_EQ(text.textColor, GColor(0, 0, 0));
    EXPECT_TRUE(text.transparent);
    text.setBackground(GColor(1, 2, 3));
    // Setting a background also switches off the use of the view's background; until then the
    // stored white is only a default.
    EXPECT_FALSE(text.useViewBackground());
    EXPECT_EQ(text.background, GColor(1, 2, 3));
}

TEST(GFontTest, TextForm) {
    GFont arial(true, 14, 6, "Arial");
    // Four flag characters come first, then the family, a dot, the face, the height and the width.
    // Family 0 is written as "-", which makes a fifth character before the dot.
    EXPECT_EQ(arial.toString(), "*----.Arial+14+6");

    GFont swiss;
    swiss.parse("*---swiss.Arial+14+6");
    EXPECT_TRUE(swiss.isBold());
    EXPECT_EQ(swiss.getFamily(), GFont::SWISS);
    EXPECT_EQ(swiss.getFaceName(), "Arial");
    EXPECT_EQ(swiss.getHeight(), 14);
    EXPECT_EQ(swiss.getWidth(), 6);
    EXPECT_EQ(swiss.toString(), "*---swiss.Arial+14+6");

    GFont f;
    f.parse("--*-.Courier+10+0");
    EXPECT_TRUE(f.isUnderline());
    EXPECT_FALSE(f.isBold());
    EXPECT_EQ(f.getFaceName(), "Courier");
    EXPECT_EQ(f.getHeight(), 10);
    EXPECT_EQ(f.getFamily(), 0);

    // The font still holds Courier from the parse above, so this also shows that parse() resets
    // the old values when the text is unusable.
    f.parse("*******");
    EXPECT_EQ(f, GFont());

    // Only a known family word in lower case counts: "Swiss." is dropped and leaves family 0. The
    // first dot ends the family, so "decorative.A.B" keeps the face "A.B". A height with no "+"
    // after it is not taken, so "Mono+7" gives 0.
    const struct {
        const char* text;
        const char* face;
        int family, height, width;
    } cases[] = {
        {"----roman.Times New Roman+12+0", "Times New Roman", GFont::ROMAN, 12, 0},
        {"----Verdana+9+3", "Verdana", 0, 9, 3},
        {"----Swiss.Arial+1+2", "Arial", 0, 1, 2},
        {"----modern.Mono+7", "Mono", GFont::MODERN, 0, 0},
        {"----decorative.A.B", "A.B", GFont::DECORATIVE, 0, 0},
        {"*.*.script.X+1+2", "X", GFont::SCRIPT, 1, 2},
    };
    for (const auto& c : cases) {
        f.parse(c.text);
        EXPECT_EQ(f.getFaceName(), c.face) << c.text;
        EXPECT_EQ(f.getFamily(), c.family) << c.text;
        EXPECT_EQ(f.getHeight(), c.height) << c.text;
        EXPECT_EQ(f.getWidth(), c.width) << c.text;
    }

    // Every face without "+" survives the round trip.
    for (const char* face : {"", "Arial", "Times New Roman", "A.B.C", "Gr\xc3\xa9gorien"}) {
        // A negative height is included because its sign must survive next to the "+" separator.
        GFont g(false, -3, 5, face);
        g.setBold(true);
        GFont back;
        back.parse(g.toString());
        EXPECT_EQ(back, g) << face;
    }
}

}  // namespace
