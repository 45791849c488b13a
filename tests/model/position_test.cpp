/*
 * Checks where locations and events are placed on the map and how placed things are indexed and
 * searched. A location gets its place from a manifold in the database's GIS data, reached through
 * a GIS reference; an event gets it from the location it refers to. KelPositionIndex then collects
 * the positions, projects them through a painter and finds the nearest one. The fixture's helpers
 * make a location, add references and join the two steps in placed().
 */
#include <gtest/gtest.h>

#include <vector>

#include "kel/gis/gispainter.h"
#include "kel/model/kevent.h"
#include "model/modelfix.h"
#include "support/recmessenger.h"

namespace {

// The drawing calls do nothing because projecting needs just the two conversions. They scale by 10
// and truncate, so expected coordinates can be worked out by hand.
class ScalePainter : public GISPainter {
public:
    void drawPoint(const GISPoint&) override {}
    void drawSegment(const GISSegment&) override {}
    void drawPolygon(const GISPointList&, int) override {}
    void drawPolyline(const GISPointList&) override {}
    void drawText(const GISText&) override {}
    void drawNodeLabel(const GISText&, int) override {}
    // The sign is turned because latitude grows northwards while screen rows grow downwards: 1.5
    // becomes -15.
    int latitudeToY(double latitude) override { return static_cast<int>(-latitude * 10); }
    int longitudeToX(double longitude) override { return static_cast<int>(longitude * 10); }
};

class KelPositionTest : public ModelTest {
protected:
    void SetUp() override {
        ModelTest::SetUp();
        dbid = group().createDatabase("A");
    }
    KelLogicalLocation* location(const std::wstring& name) {
        KelLogicalLocation fresh;
        fresh.setName(KEL_UNDEFINED_LANGUAGE, name);
        std::uint32_t id = db(dbid).addLocation(fresh);
        // Returns the object held by the database, looked up by its new id. The local one ends
        // with this function, so its address must not be handed out.
        return db(dbid).getLocations().find(id);
    }
    void refer(const KelObject* from, std::int32_t kind, std::uint32_t id,
               const std::string& dbname = "A") {
        db(dbid).addReference(from->getLid(), KelReference(dbname, kind, id, KelReference::AGG));
    }
    // A location placed at the point and referring to its manifold.
    KelLogicalLocation* placed(const std::wstring& name, const GISPoint& point) {
        KelLogicalLocation* place = location(name);
        // setPosition returns the id of the manifold that holds the point. The reference added
        // next is what leads from the location to that manifold when the position is read back.
        std::uint32_t manifold = place->setPosition(point);
        refer(place, KelReference::GIS, manifold);
        return place;
    }
    std::uint32_t dbid = 0;
};

TEST_F(KelPositionTest, LocationPosition) {
    KelLogicalLocation* paris = placed(L"Paris", GISPoint(48.85, 2.35));
    EXPECT_TRUE(paris->hasPosition());
    GISPoint point;
    ASSERT_TRUE(paris->getPosition(point));
    EXPECT_EQ(point, GISPoint(48.85, 2.35));
    // The node label takes the location's name.
    GISManifold& manifold = db(dbid).getGis().getManifolds().begin()->second;
    EXPECT_EQ(manifold.getLabel(), L"[position]");
    EXPECT_EQ(manifold.getItems().front().object()->getLabel(), L"Paris");
}

TEST_F(KelPositionTest, SetPositionTwiceMovesTheNodeLabel) {
    KelLogicalLocation* place = location(L"Here");
    place->setFeatureType(3);
    std::uint32_t first = place->setPosition(GISPoint(1, 2));
    ASSERT_NE(first, 0u);
    refer(place, KelReference::GIS, first);
    // The location already refers to its position manifold, so the second call moves the label
    // there and returns the same id instead of making a new manifold.
    EXPECT_EQ(place->setPosition(GISPoint(5, 6)), first);
    GISPoint point;
    ASSERT_TRUE(place->getPosition(point));
    EXPECT_EQ(point, GISPoint(5, 6));
    GISManifold& manifold = db(dbid).getGis().getManifolds().at(first);
    // The feature type decides the drawing level, and the manifold and its node label must both
    // carry it.
    int level = gisCoverageCode(gisFeatureTypeText(3));
    EXPECT_EQ(manifold.getLevel(), level);
    EXPECT_EQ(manifold.getItems().front().object()->getLevel(), level);
}

TEST_F(KelPositionTest, LocationsWithoutPosition) {
    // Three ways to have no position: a second GIS reference beside the position manifold, a
    // single reference to a manifold labelled "river", and a reference to an id that does not
    // exist.
    KelLogicalLocation* two = placed(L"Two", GISPoint(1, 1));
    std::uint32_t other = db(dbid).getGis().newManifoldId();
    db(dbid).getGis().getManifold(other).setLabel(L"river");
    refer(two, KelReference::GIS, other);
    EXPECT_FALSE(two->hasPosition());
    KelLogicalLocation* labelled = location(L"Labelled");
    refer(labelled, KelReference::GIS, other);
    EXPECT_FALSE(labelled->hasPosition());
    KelLogicalLocation* missing = location(L"Missing");
    refer(missing, KelReference::GIS, 77);
    EXPECT_FALSE(missing->hasPosition());
    // A failed getPosition must leave the caller's point as it was, so the return value has to be
    // checked before the point is used.
    GISPoint untouched(3, 3);
    EXPECT_FALSE(missing->getPosition(untouched));
    EXPECT_EQ(untouched, GISPoint(3, 3));
}

TEST_F(KelPositionTest, FeatureType) {
    KelLogicalLocation* place = location(L"x");
    EXPECT_EQ(place->getFeatureType(), 0);
    place->setFeatureType(4);
    EXPECT_EQ(place->getFeatureType(), 4);
    // The feature type is stored as an ordinary property under this name, flagged so that it is
    // saved but treated as read-only and internal.
    KelPropertyValue value;
    ASSERT_TRUE(place->getProperties().get("location.ftype", value));
    EXPECT_TRUE(value.isReadOnly());
    EXPECT_TRUE(value.isPersistent());
    EXPECT_TRUE(value.isInternal());
}

TEST_F(KelPositionTest, ManifoldsOfOtherDatabases) {
    std::uint32_t other = group().createDatabase("B");
    std::uint32_t area = db(other).getGis().newManifoldId();
    db(other).getGis().getManifold(area).setLabel(L"area");
    db(other).getGis().getManifold(area).add(new GISNodeLabel(GISPoint(10, 10), 1), true);
    KelLogicalLocation* place = location(L"Place");
    refer(place, KelReference::GIS, area, "B");
    // A database that is not open is passed over like a missing manifold.
    refer(place, KelReference::GIS, area, "Closed");
    refer(place, KelReference::GIS, 99, "B");
    GISManifold shapes;
    // Default bounds set no limit here, so the label at (10, 10) is collected. The result only
    // borrows it: the item is not owned, and the manifold in B keeps the label.
    place->getManifold(GISBounds(), shapes);
    ASSERT_EQ(shapes.getItems().size(), 1u);
    EXPECT_FALSE(shapes.getItems().front().isOwned());
    GISManifold inside;
    place->getManifold(GISBounds(GISPoint(9, 9), GISPoint(11, 11)), inside);
    EXPECT_EQ(inside.getItems().size(), 1u);
    GISManifold outside;
    place->getManifold(GISBounds(GISPoint(0, 0), GISPoint(1, 1)), outside);
    EXPECT_TRUE(outside.getItems().empty());
}

TEST_F(KelPositionTest, EventPosition) {
    KelLogicalLocation* paris = placed(L"Paris", GISPoint(48.85, 2.35));
    KelLogicalLocation* rome = placed(L"Rome", GISPoint(41.9, 12.5));
    // An event has a position when it refers to exactly one location that exists and is placed.
    // Two locations, a missing one or none at all leave it without.
    KelEvent* one = addEvent(dbid, 1);
    refer(one, KelReference::LOC, paris->getOid().getId());
    GISPoint point;
    ASSERT_TRUE(one->getPosition(point));
    EXPECT_EQ(point, GISPoint(48.85, 2.35));
    EXPECT_TRUE(one->hasPosition());
    KelEvent* two = addEvent(dbid, 2);
    refer(two, KelReference::LOC, paris->getOid().getId());
    refer(two, KelReference::LOC, rome->getOid().getId());
    EXPECT_FALSE(two->hasPosition());
    KelEvent* lost = addEvent(dbid, 3);
    refer(lost, KelReference::LOC, 50);
    EXPECT_FALSE(lost->hasPosition());
    EXPECT_FALSE(addEvent(dbid, 4)->hasPosition());

    // Set up before the check so that its error is recorded. The one complaint is about event 2;
    // events 3 and 4 pass in silence.
    RecordingMessenger messenger;
    two->setName(KEL_UNDEFINED_LANGUAGE, L"Trip");
    KelPositionIndex index;
    // The bounds span latitudes 40 to 50 and longitudes 0 to 20, which takes in both Paris and
    // Rome.
    group().checkEventLocations(index, GISBounds(GISPoint(40, 0), GISPoint(50, 20)));
    EXPECT_EQ(messenger.errors, std::vector<std::string>{"Event \"Trip\" has several location."});
    // Event 1, then the two locations.
    ASSERT_EQ(index.getPositions().size(), 3u);
    EXPECT_EQ(index.getPositions().front().getLocation(), one);
}

TEST_F(KelPositionTest, FindNearest) {
    KelObject a, b, c, d;
    KelPositionIndex index;
    index.add(KelPointPosition(&a, GISPoint(30, 0)));
    index.add(KelPointPosition(&b, GISPoint(3, 0)));
    index.add(KelPointPosition(&c, GISPoint(0, 3)));
    index.add(KelPointPosition(&d, GISPoint(5, 0)));
    // Squared distances 900, 9, 9, 25 from the origin.
    EXPECT_EQ(index.findNearest(GISPoint(0, 0), 5).getLocation(), &b);
    // The limit itself is excluded: b lies at exactly 3, and 9 is not below 9. Finding nothing is
    // reported by throwing an int.
    EXPECT_THROW(index.findNearest(GISPoint(0, 0), 3), int);
    KelPositionIndex empty;
    EXPECT_THROW(empty.findNearest(GISPoint(0, 0), 100), int);
}

TEST_F(KelPositionTest, ProjectAndPositionBasics) {
    KelObject object(1, KelUIdent(dbid, KelLIdent(1, KelObjectKind::PERSON)));
    KelPositionIndex index;
    index.add(KelPointPosition(&object, GISPoint(1.5, 2.5)));
    ScalePainter painter;
    index.project(painter);
    // Projecting replaces the stored point in place, with the row first and the column second.
    EXPECT_EQ(index.getPositions().front().getPoint(), GISPoint(-15, 25));
    EXPECT_EQ(index.getPositions().front().getLocationOid(), object.getOid());
    KelPointPosition none(nullptr, GISPoint());
    EXPECT_THROW(none.getLocation(), int);
    KelBoxPosition box(&object, GISPoint(0, 0), GISPoint(1, 1));
    // A box reports distance 0 even for a point far outside its corners.
    EXPECT_EQ(box.squaredDistance(GISPoint(50, 50)), 0.0);
}

}  // namespace
