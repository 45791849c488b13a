// The scene: two painting passes, background, shared brushes, text
// background, resources and the painter's lifetime.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kel/draw/gscene.h"
#include "support/recpainter.h"

namespace {

// Creates a pen and a brush when it joins a scene and paints a marker in
// each pass.
class Marker : public GObject {
public:
    Marker(std::string name, std::vector<std::string>& log) : name(std::move(name)), log(log) {}
    ~Marker() override { log.push_back(name + " destroyed"); }
    void createResources(GScene& scene) override {
        log.push_back(name + " create");
        // With -1 the scene picks the id, and may return that of an existing brush of the same
        // colour. The result has to be kept, as paint selects the brush by it.
        brush = scene.createBrush(GColor(10, 20, 30), -1);
    }
    void deleteResources(GScene& scene) override { log.push_back(name + " delete"); }
    void paint(GScene& scene, const GPoint& origin, int pass) override {
        log.push_back(name + " pass " + std::to_string(pass));
        scene.selectBrush(brush);
        scene.drawLine(origin, origin + GPoint(1, 0));
    }

    std::string name;
    // A reference, so the vector must outlive the marker, whose destructor adds a last entry.
    std::vector<std::string>& log;
    int brush = -1;
};

// Members are destroyed in reverse order: the scene goes first, taking the painter and the owned
// markers with it while the log still exists.
struct SceneTest : ::testing::Test {
    std::vector<std::string> log;  // outlives the scene
    RecordingPainter* painter = new RecordingPainter;
    GScene scene{nullptr, GPoint(), GPoint(640, 480), painter};
};

TEST_F(SceneTest, AllChildrenPaintPassZeroBeforePassOne) {
    scene.addChild(new Marker("a", log), GPoint(), true);
    scene.addChild(new Marker("b", log), GPoint(5, 5), true);
    // Drops the create entries written by addChild, leaving only the passes.
    log.clear();
    scene.paint();
    const std::vector<std::string> expected = {"a pass 0", "b pass 0", "a pass 1", "b pass 1"};
    EXPECT_EQ(log, expected);
    // The children share one brush of their colour.
    EXPECT_EQ(painter->only("createBrush").size(), 1u);
}

TEST_F(SceneTest, BackgroundOnlyWhenAsked) {
    // With no children and no background to fill, painting makes no painter call at all, not even
    // a select.
    scene.paint();
    EXPECT_TRUE(painter->calls.empty());
    scene.setFillBackground(true);
    EXPECT_TRUE(scene.isFillBackground());
    scene.paint();
    const std::vector<std::string> expected = {"selectBrush -1", "selectPen -1",
                                               "drawRectangle (0,0)(640,480) filled"};
    EXPECT_EQ(painter->calls, expected);
    EXPECT_EQ(scene.getWidth(), 640);
    EXPECT_EQ(scene.getHeight(), 480);
}

TEST_F(SceneTest, BrushesAreSharedByColourForNewIds) {
    const GColor red(255, 0, 0);
    struct Case {
        GColor color;
        int id;
    };
    // A default-constructed colour gets brush 0 without asking the painter, even when the caller
    // names an id such as 113.
    EXPECT_EQ(scene.createBrush(GColor(), -1), 0);
    EXPECT_EQ(scene.createBrush(GColor(), 113), 0);
    EXPECT_TRUE(painter->calls.empty());

    const int first = scene.createBrush(red, -1);
    EXPECT_EQ(scene.createBrush(red, -1), first);
    EXPECT_EQ(scene.findBrushByColor(red), first);
    EXPECT_EQ(painter->only("createBrush").size(), 1u);

    // Deleting also forgets the colour, so the next request for red has to reach the painter again
    // instead of returning a dead id.
    scene.deleteBrush(first);
    EXPECT_EQ(scene.findBrushByColor(red), -1);
    const int again = scene.createBrush(red, -1);
    EXPECT_EQ(painter->only("createBrush").size(), 2u);
    EXPECT_EQ(painter->brush(again), red.toString());

    // A caller-chosen id is not handed to others.
    const GColor blue(0, 0, 255);
    // Creating under a chosen id goes to the painter each time, even when repeated, and is not
    // entered for sharing by colour.
    EXPECT_EQ(scene.createBrush(blue, 204), 204);
    EXPECT_EQ(scene.createBrush(blue, 204), 204);
    EXPECT_EQ(scene.findBrushByColor(blue), -1);
    const int shared = scene.createBrush(blue, -1);
    EXPECT_NE(shared, 204);
    // Two for red, before and after the deletion, two for blue under 204 and one for the shared
    // blue.
    EXPECT_EQ(painter->only("createBrush").size(), 5u);
}

TEST_F(SceneTest, TextTakesTheViewBackgroundWhenTheBackgroundIsFilled) {
    GTextStyle plain;
    // This style is opaque but has no background of its own, which is the case where the scene
    // substitutes a colour once the background is filled.
    plain.transparent = false;
    GTextStyle own;
    own.setBackground(GColor(1, 2, 3));

    scene.drawText(L"a", GPoint(1, 2), plain);
    scene.setFillBackground(true);
    scene.drawText(L"b", GPoint(1, 2), plain);
    scene.drawText("c", GPoint(1, 2), plain);  // narrow text takes the same way
    // A style with its own background keeps it, filled view or not.
    scene.drawText(L"d", GPoint(1, 2), own);
    const std::vector<std::string> expected = {
        "drawText \"a\" (1,2) w=-1 h=-1 f=0 bg=RGB(255,255,255) view opaque",
        "drawText \"b\" (1,2) w=-1 h=-1 f=0 bg=RGB(234,234,234) opaque",
        "drawText \"c\" (1,2) w=-1 h=-1 f=0 bg=RGB(234,234,234) opaque",
        "drawText \"d\" (1,2) w=-1 h=-1 f=0 bg=RGB(1,2,3) transparent"};
    EXPECT_EQ(painter->calls, expected);
}

TEST_F(SceneTest, OtherOperationsForward) {
    GPoint size;
    // A caller-chosen id comes back unchanged through the scene.
    EXPECT_EQ(scene.createPen(GPenStyle(GColor(0, 0, 0), true), 12), 12);
    EXPECT_EQ(scene.createFont(GFont(true, 12, 0, "Arial"), 1001), 1001);
    EXPECT_EQ(scene.selectFont(1001), -1);
    scene.getTextExtent("abc", 1001, size);
    EXPECT_EQ(size, GPoint(18, 12));
    scene.drawLabel("x", GPoint(3, 4), 50);
    scene.setClip(GRect());
    scene.saveImage("/tmp/x.gif", 9);
    // Only the last four calls are compared; the create and select calls before them are covered
    // by their results above.
    const std::vector<std::string> tail(painter->calls.end() - 4, painter->calls.end());
    const std::vector<std::string> expected = {"getTextExtent \"abc\" 1001",
                                               "drawLabel \"x\" (3,4) 50", "setClip none",
                                               "saveImage /tmp/x.gif 9"};
    EXPECT_EQ(tail, expected);
}

TEST(Scene, LifetimeOfChildrenAndPainter) {
    std::vector<std::string> log;
    auto* painter = new RecordingPainter;
    {
        // Declared before the scene and therefore destroyed after it: the scene's destructor still
        // calls deleteResources on this child, though it doesn't own it.
        Marker kept("kept", log);
        GScene scene(nullptr, GPoint(), GPoint(10, 10), painter);
        // From here on the painter's destruction is written to the same log as the markers'
        // events, so their order can be compared.
        painter->log = &log;
        auto* owned = new Marker("owned", log);
        scene.addChild(owned, GPoint(), true);
        scene.addChild(&kept, GPoint(), false);
        log.clear();
        // The resources go first and the object after, because deleteResources is a call on the
        // child itself.
        scene.removeChild(owned);
        EXPECT_EQ(log, (std::vector<std::string>{"owned delete", "owned destroyed"}));
        auto* other = new Marker("other", log);
        scene.addChild(other, GPoint(), true);
        // Removing a child that is not owned leaves it alive, so it can join again. It then stands
        // behind the other marker, which is why its resources are deleted second at the end.
        scene.removeChild(&kept);
        scene.addChild(&kept, GPoint(), false);
        log.clear();
    }
    // Resources deleted once each, then the painter, then the owned child.
    const std::vector<std::string> expected = {"other delete", "kept delete", "painter destroyed",
                                               "other destroyed", "kept destroyed"};
    EXPECT_EQ(log, expected);
}

TEST(Scene, APainterIsRequired) {
    // The constructor refuses a null painter by throwing an int, not an exception class.
    EXPECT_THROW(GScene(nullptr, GPoint(), GPoint(1, 1), nullptr), int);
}

TEST(Scene, DetachedPainterIsTheCallersAndTheSceneStillWorks) {
    auto* painter = new RecordingPainter;
    auto* scene = new GScene(nullptr, GPoint(), GPoint(10, 10), painter);
    std::vector<std::string> log;
    scene->addChild(new Marker("m", log), GPoint(), true);
    // Empties the scene while the painter is still attached; the owned marker dies here, before
    // the log goes out of scope.
    scene->deleteChildren();
    // Returns the painter that was attached and gives it up, so deleting the scene below leaves it
    // alive for the last check and the caller must delete it.
    EXPECT_EQ(scene->setPainter(nullptr), painter);
    scene->paint();
    scene->drawLine(GPoint(), GPoint(1, 1));
    // Without a painter no brush can be made, and -1 reports that, while painting and drawing
    // simply do nothing.
    EXPECT_EQ(scene->createBrush(GColor(1, 1, 1), -1), -1);
    delete scene;
    EXPECT_EQ(painter->only("drawLine").size(), 0u);
    delete painter;
}

}  // namespace
