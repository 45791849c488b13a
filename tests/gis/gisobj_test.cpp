// Geographic objects: boxes, containers and their ownership, drawing through
// a recording painter, debug text.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "kel/gis/gisobj.h"
#include "kel/gis/gispainter.h"

namespace {

// Logs every call as one line.
class RecordingPainter : public GISPainter {
public:
    // Kept in call order. The tests compare the whole list, so an extra, missing or reordered call
    // makes them fail.
    std::vector<std::string> calls;

    // Default stream formatting drops a zero fraction, so a point built from 1 and 2 reads "(1,2)"
    // in the expected lines.
    static std::string text(const GISPoint& p) {
        std::ostringstream s;
        s << "(" << p.latitude() << "," << p.longitude() << ")";
        return s.str();
    }
    // Points follow each other with no separator and no merging, so a point passed twice shows up
    // twice.
    static std::string text(const GISPointList& points) {
        std::string s;
        for (const GISPoint& p : points)
            s += text(p);
        return s;
    }

    void drawPoint(const GISPoint& p) override { calls.push_back("point " + text(p)); }
    void drawSegment(const GISSegment& s) override {
        calls.push_back("segment " + text(s.getFirst()) + text(s.getSecond()));
    }
    // The colour index is logged last, which lets a test see the level a closed chain hands over.
    void drawPolygon(const GISPointList& points, int colourIndex) override {
        calls.push_back("polygon " + text(points) + " " + std::to_string(colourIndex));
    }
    void drawPolyline(const GISPointList& points) override {
        calls.push_back("polyline " + text(points));
    }
    void drawText(const GISText& t) override { calls.push_back("text " + text(t.getPosition())); }
    // The wide label is narrowed character by character, so expected labels must stay in ASCII. An
    // empty label leaves two blanks in a row, as in "nodelabel (3,3)  0".
    void drawNodeLabel(const GISText& t, int v) override {
        std::string label(t.getText().begin(), t.getText().end());
        calls.push_back("nodelabel " + text(t.getPosition()) + " " + label + " " +
                        std::to_string(v));
    }
    // Both conversions are constant because the log holds geographic coordinates. No expected line
    // may depend on screen positions.
    int latitudeToY(double) override { return 0; }
    int longitudeToX(double) override { return 0; }
};

// Returns a raw pointer that the caller must own, either through a unique_ptr or by adding it to a
// container with true.
GISString* lineString(std::initializer_list<GISPoint> points, std::uint32_t id = 0) {
    auto* s = new GISString();
    for (const GISPoint& p : points)
        s->addPoint(p);
    s->setId(id);
    return s;
}

// A text that counts its destructions, to see who deletes what.
struct CountedText : GISText {
    // Only a reference to the counter is kept, so the counter must be declared before, and
    // outlive, whatever owns this text.
    explicit CountedText(int& deaths) : GISText(GISPoint(1, 2), L"t"), m_deaths(deaths) {}
    ~CountedText() override { ++m_deaths; }
    int& m_deaths;
};

TEST(GisCoverage, CodesAndTexts) {
    // Unknown, empty and lower-case texts all give 0, the same code as "PO". A result of 0
    // therefore doesn't prove that the text was recognised.
    const struct {
        const char* text;
        int code;
    } codes[] = {{"PO", 0}, {"HS", 1}, {"HY", 2}, {"RD", 3}, {"RR", 4},
                 {"PP", 5}, {"", 0},   {"hy", 0}, {"XX", 0}, {"PY", 0}};
    for (const auto& c : codes)
        EXPECT_EQ(gisCoverageCode(c.text), c.code) << c.text;
    EXPECT_EQ(gisCoverageText(2), "HY");
    // -1 and 6 lie just outside the codes 0 to 5 and give an empty text instead of failing.
    EXPECT_EQ(gisCoverageText(-1), "");
    EXPECT_EQ(gisCoverageText(6), "");

    // A location's feature type becomes a drawing level in two steps.
    const int levels[][2] = {{1, 0}, {2, 2}, {3, 1}, {4, 3}, {5, 4}, {6, 5}, {7, 0}, {-1, 0}};
    // The numbering changes order on the way: type 2 ends at level 2, type 3 at level 1 and type 4
    // at level 3. Types 7 and -1 fall back to 0.
    for (const auto& l : levels)
        EXPECT_EQ(gisCoverageCode(gisFeatureTypeText(l[0])), l[1]) << l[0];

    std::ostringstream kinds;
    printGisKinds(kinds);
    EXPECT_EQ(
        kinds.str(),
        "0: NONE, 1: TEXT, 2: CHAIN(RU), 3: RING, 4: STRING(LS), 5: NODE(NE), 6: NODE LABEL(NL), "
        "7: MANIFOLD(MF)");
}

TEST(GisBounds, EmptyBoxAndGrowth) {
    GISBounds empty;
    // An undefined box still answers like a point at the origin in the next two checks, so only
    // isDefined tells it from a real box at (0,0).
    EXPECT_FALSE(empty.isDefined());
    EXPECT_TRUE(empty.isPoint());
    EXPECT_TRUE(empty.contains(GISPoint(0, 0)));

    GISBounds b;
    // Extending by an undefined box must change nothing, otherwise the origin would slip into the
    // result.
    b.extend(GISBounds());
    EXPECT_FALSE(b.isDefined());
    // The corners come in the wrong order on purpose: (3,4) and (1,2) must be sorted into minimum
    // (1,2) and maximum (3,4). The minimum also shows that the first defined box is taken as it
    // is, without the origin.
    b.extend(GISBounds(GISPoint(3, 4), GISPoint(1, 2)));
    EXPECT_TRUE(b.isDefined());
    EXPECT_EQ(b.getMin(), GISPoint(1, 2));
    EXPECT_EQ(b.getMax(), GISPoint(3, 4));
    // Each coordinate grows on its own: latitude 0 lowers the minimum, longitude 5 raises the
    // maximum, and the other two limits stay.
    b.extend(GISBounds(GISPoint(0, 5), GISPoint(0, 5)));
    EXPECT_EQ(b.getMin(), GISPoint(0, 2));
    EXPECT_EQ(b.getMax(), GISPoint(3, 5));

    // The box doubles about its centre, each side moving out by half the old size. Latitudes 10 to
    // 12 have size 2 and become 9 to 13. The second row lies away from the origin, so merely
    // scaling the coordinates would fail it.
    const struct {
        GISPoint min, max, newMin, newMax;
    } doubling[] = {
        {{0, 0}, {2, 4}, {-1, -2}, {3, 6}},
        {{10, 20}, {12, 24}, {9, 18}, {13, 26}},
    };
    for (const auto& d : doubling) {
        GISBounds box(d.min, d.max);
        box.doubleSize();
        EXPECT_EQ(box.getMin(), d.newMin);
        EXPECT_EQ(box.getMax(), d.newMax);
    }

    const GISBounds box(GISPoint(0, 0), GISPoint(2, 4));
    // Corners and edges belong to the box.
    for (GISPoint p : {GISPoint(0, 0), GISPoint(2, 4), GISPoint(0, 3), GISPoint(1, 4)})
        EXPECT_TRUE(box.contains(p));
    EXPECT_FALSE(box.contains(GISPoint(2.5, 1)));
    // Sharing a single corner already counts as intersecting.
    EXPECT_TRUE(box.intersects(GISBounds(GISPoint(2, 4), GISPoint(5, 5))));
    EXPECT_FALSE(box.intersects(GISBounds(GISPoint(2.1, 0), GISPoint(5, 5))));
    // The absolute difference is taken per coordinate, |1-3| and |5-2|, while the minus operator
    // below keeps the sign.
    EXPECT_EQ(GISPoint::absDifference(GISPoint(1, 5), GISPoint(3, 2)), GISPoint(2, 3));
    EXPECT_EQ(GISPoint(1, 5) - GISPoint(3, 2), GISPoint(-2, 3));
}

TEST(GisObjects, BoundsAndSinglePoints) {
    GISString none;
    GISBounds b;
    none.getBounds(b);
    EXPECT_FALSE(b.isDefined());
    // Without points, both ends read as (0,0), so a caller can't tell an empty string from one at
    // the origin by its ends alone.
    EXPECT_EQ(none.firstPoint(), GISPoint(0, 0));
    EXPECT_EQ(none.lastPoint(), GISPoint(0, 0));

    std::unique_ptr<GISString> one(lineString({{5, 6}}));
    EXPECT_TRUE(one->isSinglePoint());
    one->getBounds(b);
    EXPECT_TRUE(b.isDefined());
    EXPECT_TRUE(b.isPoint());

    GISContainer c;
    c.add(lineString({{1, 9}, {-2, 3}}), true);
    c.add(new GISNodeLabel(GISPoint(4, 4), 0), true);
    EXPECT_FALSE(c.isSinglePoint());
    // b still holds (5,6) from the string above. A maximum of (4,9) shows that getBounds replaces
    // the old box; extending it would have given (5,9).
    c.getBounds(b);
    EXPECT_EQ(b.getMin(), GISPoint(-2, 3));
    EXPECT_EQ(b.getMax(), GISPoint(4, 9));

    GISManifold m;
    m.add(new GISNodeLabel(GISPoint(1, 1), 0), true);
    EXPECT_TRUE(m.isSinglePoint());
    // The second object sits at the same position, yet the manifold no longer counts as a single
    // point: the number of objects matters, not only where they are.
    m.add(new GISText(GISPoint(1, 1), L"x"), true);
    EXPECT_FALSE(m.isSinglePoint());
}

TEST(GisContainer, FindOwnershipAndCopies) {
    int deaths = 0;
    {
        GISManifold m;
        m.setLabel(L"Paris");
        m.setLevel(3);
        m.setId(9);
        auto* label = new GISNodeLabel(GISPoint(48, 2), 0);
        label->setId(7);
        m.add(label, true);
        m.add(new CountedText(deaths), true);
        // An object is found only when both id and kind match; the next two checks change one of
        // them at a time.
        EXPECT_EQ(m.find(7, GIS_NODE_LABEL), label);
        EXPECT_EQ(m.find(7, GIS_STRING), nullptr);
        EXPECT_EQ(m.find(8, GIS_NODE_LABEL), nullptr);

        {
            // A copy takes label, level, id and the references to the items, but not their
            // ownership. Otherwise the same objects would be deleted twice.
            GISManifold copy(m);
            EXPECT_EQ(copy.getLabel(), L"Paris");
            EXPECT_EQ(copy.getLevel(), 3);
            EXPECT_EQ(copy.getId(), 9u);
            ASSERT_EQ(copy.getCount(), 2u);
            for (const auto& item : copy.getItems())
                EXPECT_FALSE(item.isOwned());
            std::unique_ptr<GISObject> clone(m.clone());
            EXPECT_EQ(clone->getKind(), GIS_MANIFOLD);
        }
        EXPECT_EQ(deaths, 0);  // the copies owned nothing

        GISContainer other;
        other.add(new CountedText(deaths), true);
        other = m;  // deletes what other owned, then refers to m's objects
        EXPECT_EQ(deaths, 1);
        EXPECT_EQ(other.getCount(), 2u);
    }
    // other is destroyed before m and deletes nothing, since it only referred to m's objects. The
    // second death comes from m deleting its own text.
    EXPECT_EQ(deaths, 2);

    GISContainer::Item empty(nullptr, false);
    // The exception is a plain int, so a handler for std::exception would not catch it.
    EXPECT_THROW(empty.checkedObject(), int);
    GISContainer::Item owned(nullptr, true);
    // Release reports that the item was owned and clears the flag.
    EXPECT_TRUE(owned.release());
    EXPECT_FALSE(owned.isOwned());
}

TEST(GisDrawing, WhatEachShapeAsksThePainter) {
    struct Case {
        const char* name;
        // A function rather than an object, so that each case builds its own shape and hands it
        // over to the loop below, which deletes it.
        std::function<GISObject*()> make;
        int level;
        std::vector<std::string> calls;
    };
    const std::vector<Case> cases = {
        {"line string: one segment per pair",
         [] {
             // Three points give two segments. The string has no level set and is drawn in pass 4
             // all the same.
             return lineString({{1, 1}, {2, 2}, {3, 1}});
         },
         4,
         {"segment (1,1)(2,2)", "segment (2,2)(3,1)"}},
        {"line string of one point",
         [] {
             return lineString({{1, 1}});
         },
         0,
         {}},
        {"node label at its level",
         [] {
             // A node label is drawn only when the pass equals its own level; the case after this
             // one asks for pass 4 and gets nothing.
             auto* n = new GISNodeLabel(GISPoint(5, 6), 5);
             n->setLabel(L"Lyon");
             return n;
         },
         5,
         {"nodelabel (5,6) Lyon 0"}},
        {"node label at another level", [] { return new GISNodeLabel(GISPoint(5, 6), 5); }, 4, {}},
        {"text", [] { return new GISText(GISPoint(1, 2), L"x"); }, 0, {}},
        {"chain: second string reversed",
         [] {
             // The first string ends at (2,2), which is the end of the second one, so the second
             // is walked backwards. The shared point is not merged and appears twice.
             auto* c = new GISChain();
             c->add(lineString({{1, 1}, {2, 2}}), true);
             c->add(lineString({{3, 3}, {2, 2}}), true);
             return c;
         },
         2,
         {"polyline (1,1)(2,2)(2,2)(3,3)"}},
        {"chain: closed ring with its level",
         [] {
             // The last point equals the first, (0,0), so the chain becomes a polygon and its
             // level 3 is passed as the colour index.
             auto* c = new GISChain();
             c->setLevel(3);
             c->add(lineString({{0, 0}, {0, 1}}), true);
             c->add(lineString({{0, 1}, {1, 1}, {0, 0}}), true);
             return c;
         },
         3,
         {"polygon (0,0)(0,1)(0,1)(1,1)(0,0) 3"}},
        {"chain of layer -1 hands -1",
         [] {
             auto* c = new GISChain();
             c->add(lineString({{0, 0}, {1, 0}, {0, 0}}), true);
             return c;
         },
         6,
         {"polygon (0,0)(1,0)(0,0) -1"}},
        {"chain of another layer draws in every pass",
         [] {
             // Unlike a container, a chain of level 2 isn't held back in pass 0. It is open, so it
             // becomes a polyline, which carries no level.
             auto* c = new GISChain();
             c->setLevel(2);
             c->add(lineString({{0, 0}, {1, 0}}), true);
             return c;
         },
         0,
         {"polyline (0,0)(1,0)"}},
        {"chain: items that are no line strings are passed over",
         [] {
             // The text between the two strings must not disturb the joining: the second string is
             // still matched against (2,2) and reversed.
             auto* c = new GISChain();
             c->add(new GISNodeLabel(GISPoint(9, 9), 0), true);
             c->add(lineString({{1, 1}, {2, 2}}), true);
             c->add(new GISText(GISPoint(7, 7), L"t"), true);
             c->add(lineString({{3, 3}, {2, 2}}), true);
             return c;
         },
         0,
         {"polyline (1,1)(2,2)(2,2)(3,3)"}},
        {"container of layer 2 at level 2",
         [] {
             // The container's level equals the pass, so its items are drawn in the order they
             // were added. The label must match the pass by its own level as well.
             auto* c = new GISContainer();
             c->setLevel(2);
             c->add(lineString({{1, 1}, {2, 2}}), true);
             c->add(new GISNodeLabel(GISPoint(3, 3), 2), true);
             return c;
         },
         2,
         {"segment (1,1)(2,2)", "nodelabel (3,3)  0"}},
        {"container of layer 2 at level 1",
         [] {
             // The string alone would be drawn in any of these passes; it is the manifold's level
             // 2 that keeps it out of pass 1.
             auto* c = new GISManifold();
             c->setLevel(2);
             c->add(lineString({{1, 1}, {2, 2}}), true);
             return c;
         },
         1,
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<GISObject> object(c.make());
        RecordingPainter painter;
        // The view spans all latitudes and longitudes, so no shape can be missing from the log for
        // lying outside it.
        const GISBounds view(GISPoint(-90, -180), GISPoint(90, 180));
        object->draw(painter, c.level, &view);
        EXPECT_EQ(painter.calls, c.calls);
    }
}

TEST(GisDrawing, ContainerOfLayerMinusOneDrawsInEveryPass) {
    GISContainer top;
    top.add(new GISNodeLabel(GISPoint(1, 1), 1), true);
    top.add(new GISNodeLabel(GISPoint(5, 5), 5), true);
    RecordingPainter painter;
    // The container lets all seven passes through, and each label then picks its own: pass 1 and
    // pass 5 log one call each. No view is given here, and drawing must cope with that.
    for (int level = 0; level <= 6; ++level)
        top.draw(painter, level, nullptr);
    EXPECT_EQ(painter.calls,
              (std::vector<std::string>{"nodelabel (1,1)  0", "nodelabel (5,5)  0"}));

    GISContainer broken;
    // The item is put straight into the list to get a null object in; drawing must throw instead
    // of passing over it.
    broken.getItems().emplace_back(nullptr, false);
    EXPECT_THROW(broken.draw(painter, 0, nullptr), int);
}

TEST(GisDrawing, AContainerThatHoldsItselfIsWalkedOnce) {
    GISContainer loop;
    loop.add(lineString({{1, 1}, {2, 2}}), true);
    // Added as not owned, since a container owning itself would delete itself again while being
    // destroyed.
    loop.add(&loop, false);
    RecordingPainter painter;
    // The walk must stop when it meets the same container again. One logged segment shows that the
    // string was drawn once; the bounds and the print below have to end in the same way.
    loop.draw(painter, 0, nullptr);
    EXPECT_EQ(painter.calls.size(), 1u);
    GISBounds b;
    loop.getBounds(b);
    EXPECT_EQ(b.getMax(), GISPoint(2, 2));
    std::ostringstream out;
    loop.print(out, "");
    EXPECT_FALSE(out.str().empty());
}

TEST(GisPrint, DebugText) {
    GISNodeLabel label(GISPoint(1, 2), 0);
    label.setId(12);
    std::ostringstream one;
    label.print(one, "  ");
    // The object's address differs from run to run, so it is matched as any hexadecimal number
    // while the rest of the text is fixed. Kind 6 is the node label.
    EXPECT_TRUE(std::regex_match(one.str(),
                                 std::regex(R"(  \[GIS Object \(12\) ths=0x[0-9a-f]+, kind=6\])")))
        << one.str();

    GISManifold m;
    m.setLevel(2);
    // Not owned, because the label lives on the stack.
    m.add(&label, false);
    m.getItems().emplace_back(nullptr, true);
    std::ostringstream many;
    m.print(many, "");
    // The arrow shows ownership: "->" for the borrowed label, "=>" for the null item flagged as
    // owned. "#2" counts the null item too, and nothing may follow the closing bracket.
    const std::regex form(
        R"(\[GIS Container: \[GIS Object \(0\) ths=0x[0-9a-f]+, kind=7\] layer=2, #2)"
        R"(\n  ->  \[GIS Object \(12\) ths=0x[0-9a-f]+, kind=6\])"
        R"(\n  =>null\])");
    EXPECT_TRUE(std::regex_match(many.str(), form)) << many.str();
    // Takes the null item out before the manifold is destroyed.
    m.getItems().clear();
}

}  // namespace
