// The position database the program ships in its home folder, read through
// the geographic reader as the Browse Position Database dialog reads it.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <string>

#include "kel/gis/gisdb.h"
#include "kel/gis/gisobj.h"
#include "kel/io/dbread.h"
#include "kel/model/dbinst.h"
#include "qycore/qyxml.h"
#include "support/recmessenger.h"

namespace {

const std::string kShipped = std::string(KEL_DATA_HOME) + "/data/gis/gns/France-fr.zrk";

TEST(ShippedPositions, FrenchPlacesAreLabelledPointsAtTheirCoordinates) {
    RecordingMessenger messenger;
    GISDbInstance gis;
    ASSERT_TRUE(gis.read(kShipped));
    EXPECT_TRUE(messenger.errors.empty());

    std::map<std::wstring, GISPoint> places;
    std::size_t labels = 0;
    for (const GISContainer::Item& item : gis.getContainer().getItems()) {
        const GISObject* object = item.object();
        ASSERT_NE(object, nullptr);
        ASSERT_EQ(object->getKind(), GIS_NODE_LABEL);
        ASSERT_FALSE(object->getLabel().empty());
        ASSERT_NE(object->getId(), 0u);
        // Each id finds its own place, as the dialog asks for it.
        ASSERT_EQ(gis.getContainer().find(object->getId(), GIS_NODE_LABEL), object);
        const GISPoint p = static_cast<const GISNodeLabel*>(object)->getPosition();
        // Metropolitan France and the overseas departments lie in these.
        ASSERT_TRUE(p.latitude() > -30 && p.latitude() < 52) << p.latitude();
        ASSERT_TRUE(p.longitude() > -65 && p.longitude() < 60) << p.longitude();
        places.emplace(object->getLabel(), p);
        ++labels;
    }
    EXPECT_GT(labels, 5000u);

    const struct {
        const wchar_t* name;
        double latitude, longitude;
    } cities[] = {
        {L"Paris", 48.85, 2.35},
        {L"Lyon", 45.75, 4.85},
        {L"Marseille", 43.30, 5.38},
        {L"\u00C9vry", 48.63, 2.44},
    };
    for (const auto& c : cities) {
        SCOPED_TRACE(QyXml::toNarrowString(c.name));
        ASSERT_EQ(places.count(c.name), 1u);
        const GISPoint& p = places.at(c.name);
        EXPECT_EQ(std::round(p.latitude() * 100) / 100, c.latitude);
        EXPECT_EQ(std::round(p.longitude() * 100) / 100, c.longitude);
    }
}

TEST(ShippedPositions, TheFileOpensAsADatabase) {
    RecordingMessenger messenger;
    KelDatabaseInstance db("France-fr", 1);
    EXPECT_TRUE(KelReadDatabaseContent(db, kShipped));
    EXPECT_TRUE(messenger.errors.empty());
    EXPECT_TRUE(db.getEvents().empty());
}

}  // namespace
