// Saving a view as a picture: the format follows the chosen extension;
// showing objects on the map and as pages.
#include <gtest/gtest.h>

#include <QImageReader>
#include <QSettings>

#include "device/gdcdevice.h"
#include "kel/draw/gscene.h"
#include "kel/gis/gisobj.h"
#include "kel/model/dbinst.h"
#include "kel/model/guictx.h"
#include "kel/model/kapp.h"
#include "kel/model/kevent.h"
#include "kel/model/kfilter.h"
#include "kel/model/kref.h"
#include "kel3/app/kel3app.h"
#include "kel3/common/viewpicture.h"
#include "kel3/views/gpview.h"
#include "kel3/views/htmldisplay.h"
#include "qycore/qyio.h"
#include "scripted.h"
#include "standinhost.h"
#include "startedapp.h"
#include "support/recmessenger.h"
#include "support/tempdir.h"

// One 40 by 30 scene is saved once per case. The scripted services give the file name a user would
// choose, and the recording messenger keeps what the user would be told, so no dialog opens.
TEST(SaveViewAsPicture, TheExtensionChoosesTheFormat) {
    TempDir dir;
    ScriptedServices services;
    RecordingMessenger messenger;
    GBitmapDeviceFactory factory;
    GDeviceParams params;
    params.width = 40;
    params.height = 30;
    GDevice* device = factory.createDevice(params);
    auto* scene = new GScene(device, GPoint(), GPoint(40, 30), factory.createPainter(device));
    scene->setFillBackground(true);

    // The cases include an upper-case extension, an extension that differs from the reader's
    // format name (tif is read back as tiff) and a name with no extension.
    const struct {
        const char* name;
        const char* format;  // empty: nothing written
    } cases[] = {{"view.JPEG", "jpeg"}, {"view.png", "png"},  {"view.gif", "gif"},
                 {"view.bmp", "bmp"},   {"view.tif", "tiff"}, {"view", ""}};
    for (const auto& c : cases) {
        const std::string path = dir.file(c.name);
        services.fileAnswers = {QString::fromStdString(path)};
        saveViewAsPicture(standInContext(), *scene);
        // An empty format string starts with its terminating zero, so the case "view" takes the
        // other branch, where no file may exist.
        if (*c.format) {
            QImageReader reader(QString::fromStdString(path));
            EXPECT_EQ(reader.format().toStdString(), c.format) << c.name;
            // The size comes from the image data, so a file that was merely created would fail
            // here.
            EXPECT_EQ(reader.size(), QSize(40, 30)) << c.name;
        } else {
            EXPECT_FALSE(std::filesystem::exists(path)) << c.name;
        }
    }
    // The name of no picture format is said, not passed over.
    ASSERT_EQ(messenger.errors.size(), 1u);
    EXPECT_NE(messenger.errors[0].find(dir.file("view")), std::string::npos);
    // Cancel saves nothing and asks once.
    const std::size_t asked = services.files.size();
    // No file answer was queued after the loop, and that stands for Cancel here.
    saveViewAsPicture(standInContext(), *scene);
    EXPECT_EQ(services.files.size(), asked + 1);
    EXPECT_EQ(services.files.back().defaultExt, "png");

    scene->deleteChildren();
    // Setting a null painter hands back the old one, which goes to the factory that created it.
    // This must happen while scene and device still exist.
    factory.deletePainter(scene->setPainter(nullptr));
    factory.releaseDevice(device, 0);
    delete scene;
    delete device;
}

// Showing objects in the location browser and the HTML view of a started
// application.
namespace {

// Each test starts with a database holding Paris with a position, a coronation linked to Paris, a
// banquet without a location, and manifold 7.
class DisplayTest : public StartedAppTest {
protected:
    void SetUp() override {
        StartedAppTest::SetUp();
        // A fatal assertion in the base SetUp only leaves that function, so without this check the
        // code below would run on an application that failed to start.
        if (HasFatalFailure()) return;
        dbid = group().createDatabase("Places");
        KelDatabaseInstance& db = group().getDatabase(dbid);
        KelLogicalLocation fresh;
        fresh.setName(KEL_UNDEFINED_LANGUAGE, L"Paris");
        paris = db.getLocations().find(db.addLocation(fresh));
        db.addReference(paris->getLid(),
                        KelReference("Places", KelReference::GIS,
                                     paris->setPosition(GISPoint(48.85, 2.35)), KelReference::AGG));
        coronation = db.createObject(KelUIdent(dbid, KelLIdent(0, KelObjectKind::EVENT)));
        banquet = db.createObject(KelUIdent(dbid, KelLIdent(0, KelObjectKind::EVENT)));
        db.addReference(coronation->getLid(), KelReference(paris->getOid(), KelReference::LINK));
        // The location test reads entry 7 with at(), so the entry has to be there beforehand.
        db.getGis().getManifold(7).setLabel(L"Champagne");
    }
    static KelApplication* model() { return KelApplication::instance(0); }
    static KelDatabaseGroup& group() { return model()->getDatabases(); }
    // Gives null when the frame is missing or of another type, so tests assert on the result
    // before using it.
    KelGPView* map() const {
        auto* frame = dynamic_cast<KelGPClientFrm*>(app->getFrame("giv", 0));
        return frame ? frame->getMapView() : nullptr;
    }
    KelHtmlDisplay* page() const {
        auto* frame = dynamic_cast<KelHtmlClientFrm*>(app->getFrame("htv", 0));
        return frame ? frame->getDisplay() : nullptr;
    }

    std::uint32_t dbid = 0;
    // These point to objects obtained from the database, and the fixture does not delete them.
    KelLogicalLocation* paris = nullptr;
    KelObject* coronation = nullptr;
    KelObject* banquet = nullptr;
};

}  // namespace

// The steps share one view and build on each other: the event step leaves Paris showing, which the
// last loop then expects to stay.
TEST_F(DisplayTest, ALocationAGeographicObjectOrAnEventsLocationIsShown) {
    ASSERT_NE(map(), nullptr);
    KelGPView* view = map();
    // A location: a manifold of its own, owned by the view.
    app->displayLocation(paris->getOid());
    EXPECT_EQ(view->getLocation(), paris->getOid());
    ASSERT_NE(view->getObject(), nullptr);
    EXPECT_TRUE(view->getCurrentBounds().isDefined());
    EXPECT_TRUE(app->getFrame("giv", 0)->isVisible());

    // A geographic object of the database, not owned.
    const KelUIdent champagne(dbid, KelLIdent(7, KelObjectKind::GIS));
    app->displayLocation(champagne);
    EXPECT_EQ(view->getLocation(), champagne);
    // Comparing addresses shows that the view uses the database's own manifold and not a copy.
    EXPECT_EQ(view->getObject(), &group().getDatabase(dbid).getGis().getManifolds().at(7));

    // An event: its first location.
    app->displayLocation(coronation->getOid());
    // Champagne was showing before, so finding Paris here proves that the event's link was
    // followed.
    EXPECT_EQ(view->getLocation(), paris->getOid());

    // Nothing to show: the view keeps what it had, and nothing is added to
    // the geographic data.
    const std::size_t manifolds = group().getDatabase(dbid).getGis().getManifolds().size();
    // In turn: an event without a location, the unused number 99 for three kinds, a different
    // database number, a database's own kind, and a default identifier.
    const KelUIdent nothing[] = {banquet->getOid(),
                                 KelUIdent(dbid, KelLIdent(99, KelObjectKind::GIS)),
                                 KelUIdent(dbid, KelLIdent(99, KelObjectKind::LOCATION)),
                                 KelUIdent(dbid, KelLIdent(99, KelObjectKind::EVENT)),
                                 KelUIdent(dbid + 5, KelLIdent(1, KelObjectKind::LOCATION)),
                                 KelUIdent(dbid, KelLIdent(0, KelObjectKind::DB)),
                                 KelUIdent()};
    for (const KelUIdent& id : nothing) {
        app->displayLocation(id);
        EXPECT_EQ(view->getLocation(), paris->getOid()) << id.toString();
    }
    EXPECT_EQ(group().getDatabase(dbid).getGis().getManifolds().size(), manifolds);
}

TEST_F(DisplayTest, AnObjectsPageIsShownWithTheFilterGiven) {
    app->displayHtmlObject(coronation->getOid());
    ASSERT_NE(page(), nullptr);
    EXPECT_TRUE(app->getFrame("htv", 0)->isVisible());
    // With database 1 and object 2 this would be "db1id2.htm". Only the end is compared, so the
    // folder in front does not matter.
    const std::string ending =
        "db" + std::to_string(dbid) + "id" + std::to_string(coronation->getLid().getId()) + ".htm";
    // Without this, a shorter location would make the unsigned subtraction below wrap around and
    // substr throw.
    ASSERT_GE(page()->getLocation().size(), ending.size());
    EXPECT_EQ(page()->getLocation().substr(page()->getLocation().size() - ending.size()), ending);

    // Each filter given replaces (and deletes) the one before.
    auto filter = [] {
        // Every call makes a new filter, because a filter handed over may be deleted by the next
        // one.
        return KelBasicFilter::create("childs", "class", KelOperation::byName("equals"),
                                      KelPattern());
    };
    app->displayHtmlObject(coronation->getOid(), filter());
    KelBasicFilter* last = filter();
    app->displayHtmlObject(banquet->getOid(), last);
    // Setting null returns the filter held until now and takes it out of the page, so the test can
    // delete it without leaving the page a dangling pointer.
    EXPECT_EQ(page()->setPageFilter(nullptr), last);
    delete last;
}
