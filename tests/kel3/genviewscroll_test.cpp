// The genealogical view offscreen over a person with many descendants: at
// first and after every zoom the scroll bars reach the whole laid-out tree,
// the boxes of the lowest generation whole at the end of the vertical bar.
#include <gtest/gtest.h>

#include <QApplication>
#include <QScrollBar>

#include <algorithm>
#include <climits>
#include <memory>
#include <string>

#include "kel/draw/ggenbox.h"
#include "kel/draw/ggentree.h"
#include "kel/model/guictx.h"
#include "kel/model/workspace.h"
#include "kel3/views/genview.h"
#include "viewfix.h"
#include "standinhost.h"

namespace {

// A root with four children, each of whom has four, down to the fifth
// generation: 1364 descendants, 1024 of them in the lowest generation.
std::string descendantsGedcom() {
    std::string ged = "0 HEAD\n1 SOUR ZORAK\n1 CHAR UTF-8\n";
    std::string families;
    int next = 1;
    std::vector<int> generation = {next++};
    ged += "0 @I1@ INDI\n1 NAME Root /Line/\n1 SEX M\n1 BIRT\n2 DATE 1700\n";
    int family = 0;
    for (int depth = 1; depth <= 5; ++depth) {
        std::vector<int> children;
        for (const int parent : generation) {
            const int spouse = next++;
            ged += "0 @I" + std::to_string(spouse) + "@ INDI\n1 NAME Spouse" +
                   std::to_string(spouse) + " /Other/\n1 SEX F\n";
            families += "0 @F" + std::to_string(++family) + "@ FAM\n1 HUSB @I" +
                        std::to_string(parent) + "@\n1 WIFE @I" + std::to_string(spouse) + "@\n";
            for (int k = 0; k < 4; ++k) {
                const int child = next++;
                children.push_back(child);
                ged += "0 @I" + std::to_string(child) + "@ INDI\n1 NAME Gen" +
                       std::to_string(depth) + " Child" + std::to_string(child) +
                       " /Line/\n1 SEX M\n1 BIRT\n2 DATE " + std::to_string(1700 + 25 * depth) +
                       "\n";
                families += "1 CHIL @I" + std::to_string(child) + "@\n";
            }
        }
        generation = children;
    }
    return ged + families + "0 TRLR\n";
}

struct Extent {
    int left = INT_MAX, top = INT_MAX, right = INT_MIN, bottom = INT_MIN;
};

// The frames of every person box in the tree's coordinates.
void collectFrames(GComposite& node, const GPoint& at, Extent& extent) {
    for (const GComposite::Entry& e : node.getChildren()) {
        const GPoint here = at + e.offset;
        if (auto* box = dynamic_cast<GGenPersonBox*>(e.child)) {
            if (!box->getPerson()) continue;
            GPoint topLeft, bottomRight;
            box->getBounds(topLeft, bottomRight);
            extent.left = std::min(extent.left, here.x() + topLeft.x());
            extent.top = std::min(extent.top, here.y() + topLeft.y());
            extent.right = std::max(extent.right, here.x() + bottomRight.x());
            extent.bottom = std::max(extent.bottom, here.y() + bottomRight.y());
        } else if (auto* tree = dynamic_cast<GGenTree*>(e.child)) {
            collectFrames(*tree, here, extent);
        }
    }
}

}  // namespace

class GenViewScrollTest : public ViewTest {
protected:
    void SetUp() override {
        ViewTest::SetUp();
        openFile("line.ged", descendantsGedcom());
        KelGuiContext::instance()->getWorkspace().getViews().erase("gev");
        view = std::make_unique<KelGenView>(standInContext());
        // The root in the middle, its descendants reach below the window.
        view->resize(900, 400);
        view->show();
        QApplication::processEvents();
        view->setRootPerson(person(L"Root")->getOid());
        paint();
    }
    void TearDown() override { view.reset(); }
    void paint() {
        view->getCanvas()->grab();
        // The bars may have shown and taken room: paint as the window does.
        QApplication::processEvents();
        view->getCanvas()->grab();
    }
    // The boxes in window coordinates at the bars' current positions.
    Extent onScreen() {
        Extent e;
        collectFrames(*view->getTree(), GPoint(), e);
        const GPoint o = view->getOrigin();
        return {e.left + o.x(), e.top + o.y(), e.right + o.x(), e.bottom + o.y()};
    }
    // At each end of each bar the tree's edge on that side is in the window.
    void expectWholeTreeReachable(const std::string& when) {
        SCOPED_TRACE(when);
        QScrollBar* h = view->getHorizontalBar();
        QScrollBar* v = view->getVerticalBar();
        v->setValue(v->minimum());
        h->setValue(h->minimum());
        paint();
        const int w = view->getCanvas()->width();
        const int hgt = view->getCanvas()->height();
        Extent e = onScreen();
        EXPECT_GE(e.top, 0);
        EXPECT_GE(e.left, 0);
        if (e.bottom > hgt) {
            EXPECT_FALSE(v->isHidden()) << "the lower generations are out of reach";
        }
        if (e.right > w) {
            EXPECT_FALSE(h->isHidden());
        }
        v->setValue(v->maximum());
        h->setValue(h->maximum());
        paint();
        e = onScreen();
        EXPECT_LE(e.bottom, hgt) << "the lowest generation is cut";
        EXPECT_LE(e.right, w);
        if (!v->isHidden()) {
            EXPECT_GE(e.bottom, hgt - 2) << "the bar ends where the tree does";
        }
        if (!h->isHidden()) {
            EXPECT_GE(e.right, w - 2);
        }
    }
    std::unique_ptr<KelGenView> view;
};

TEST_F(GenViewScrollTest, TheBarsReachTheWholeTreeAtFirstAndAfterEveryZoom) {
    ASSERT_FALSE(view->getVerticalBar()->isHidden());
    expectWholeTreeReachable("at first");
    for (int i = 1; i <= 3; ++i) {
        view->OnZoomOut();
        paint();
        expectWholeTreeReachable("zoomed out " + std::to_string(i));
    }
    for (int i = 1; i <= 5; ++i) {
        view->OnZoomIn();
        paint();
        expectWholeTreeReachable("zoomed in " + std::to_string(i));
    }
    // The wheel with Ctrl zooms as the buttons do.
    wheel(view->getCanvas(), QPoint(100, 100), -120, Qt::ControlModifier);
    paint();
    expectWholeTreeReachable("wheel");
}
