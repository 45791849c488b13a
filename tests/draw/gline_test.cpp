// The dotted frame of the location browser.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kel/draw/gline.h"
#include "kel/draw/gscene.h"
#include "support/recpainter.h"

namespace {

// The painter is created raw because the scene takes it over and destroys it, so no test here
// deletes it. It must stay declared before the scene, whose initializer reads it.
struct GLineTest : ::testing::Test {
    RecordingPainter* painter = new RecordingPainter;
    GScene scene{nullptr, GPoint(), GPoint(200, 100), painter};
};

TEST_F(GLineTest, DottedBlackPenTwelve) {
    GLine frame(GPoint(10, 20), GPoint(50, 60));
    scene.addChild(&frame, GPoint(), false);
    EXPECT_EQ(painter->calls, std::vector<std::string>{"createPen RGB(0,0,0) dotted 12 -> 12"});
    EXPECT_EQ(painter->pen(12), "RGB(0,0,0) dotted");
    painter->clear();
    scene.removeChild(&frame);
    EXPECT_TRUE(painter->calls.empty());  // the pen stays with the painter
    EXPECT_EQ(painter->pen(12), "RGB(0,0,0) dotted");

    // A pen 12 made before is kept: the first creation wins.
    auto* other = new RecordingPainter;
    GScene second(nullptr, GPoint(), GPoint(10, 10), other);
    second.createPen(GColor(1, 2, 3), 12);
    second.addChild(&frame, GPoint(), false);
    EXPECT_EQ(other->pen(12), "RGB(1,2,3)");
    second.removeChild(&frame);
}

TEST_F(GLineTest, UnfilledRectangleInPassZeroOnly) {
    // The second corner lies above the first and is not put in order: with the offset (3,4) the
    // corners reach the painter as (13,24) and (53,9).
    GLine frame(GPoint(10, 20), GPoint(50, 5));
    scene.addChild(&frame, GPoint(3, 4), false);
    scene.setFillBackground(true);
    // Drops the createPen call that addChild caused, so that only the painting is compared.
    painter->clear();
    scene.paint();
    const std::vector<std::string> expected = {"selectBrush -1", "selectPen -1",
                                               "drawRectangle (0,0)(200,100) filled",
                                               "selectPen 12", "drawRectangle (13,24)(53,9)"};
    EXPECT_EQ(painter->calls, expected);

    for (int pass : {1, 2, -1}) {
        painter->clear();
        frame.paint(scene, GPoint(), pass);
        EXPECT_TRUE(painter->calls.empty()) << pass;
    }
    // The scene is a fixture member and outlives this local frame, so the frame has to leave it
    // before the test body ends.
    scene.removeChild(&frame);
}

}  // namespace
