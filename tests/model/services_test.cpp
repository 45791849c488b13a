// The file services that a program installs in its main: a model used
// without them fails loudly through the core's error path and changes
// nothing, instead of reading an empty database.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "kel/app/services.h"
#include "kel/model/kfilter.h"
#include "kel/model/mobject.h"
#include "kel/model/propmgr.h"
#include "kel/model/services.h"
#include "model/modelfix.h"
#include "qycore/qyexcept.h"
#include "qyxml/capturederr.h"
#include "support/recmessenger.h"
#include "support/tempdir.h"

namespace {

// Holds exactly one event with a time, so a read that worked shows as one event in the database
// and a skipped read shows as none.
const char* const kDatabase =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<database uname=\"db\" version=\"1.3\"><group object-type-name=\"event\">"
    "<object id=\"1\"><dating><date-time format=\"ADYYYY\">1789</date-time></dating>"
    "</object></group></database>\n";

class ServicesTest : public ModelTest {
protected:
    void SetUp() override {
        ModelTest::SetUp();
        path = dir.write("db.zrk", kDatabase);
        KelPropertyManager* manager = KelPropertyManager::instance();
        // Defines "Make" before any case runs, so that the picture case asks getFilterValue() for
        // a property the table knows and has to turn to the EXIF service.
        manager->getPropertyTable().set(
            "Make",
            KelPropertyDefinition(manager->newId("Make", false), 2, true, false, false, "", 10),
            true);
    }

    static KelApplication* model() { return KelApplication::instance(); }

    TempDir dir;
    std::string path;
    RecordingMessenger messenger;
};

// Every use of a service that is not installed: what it raises and reports.
TEST_F(ServicesTest, AServiceUsedUninstalledRaisesAndChangesNothing) {
    // Each use runs on an emptied group, so it creates the databases it needs itself and cannot
    // lean on the case before it.
    struct Case {
        const char* what;
        const char* service;
        std::function<void()> use;
    } cases[] = {
        {"open a database file", "readDatabase", [this] { model()->openDatabase(path); }},
        {"load a listed database", "readDatabase",
         [this] { model()->openDatabase(path, nullptr, group().createDatabase(""), false); }},
        {"reload an open database", "readDatabase",
         [this] {
             const std::uint32_t dbid = model()->openDatabase(path, nullptr, 0, true);
             model()->reloadDatabase(dbid);
         }},
        {"the EXIF tag of a picture", "exifTag",
         [this] {
             MObject picture(1, group().createDatabase("p"), dir.file("cam.jpg"));
             KelPattern value;
             getFilterValue(&picture, "Make", value);
         }},
    };
    for (const Case& c : cases) {
        group().clear();
        // Drops whatever services are installed: the default-constructed set stands for a program
        // whose main installed none.
        kelServices() = KelApplicationServices();
        CapturedErr err;
        // Stays -1 when the use returns normally; a QyException puts its own code here, and an
        // exception of another type fails the test.
        int code = -1;
        try {
            c.use();
        } catch (const QyException& e) {
            code = e.getCode();
        }
        EXPECT_EQ(code, QyException::NO_IMPL) << c.what;
        // The report has to name the service too, for example "(no exifTag)." for the picture.
        EXPECT_NE(err.text().find(std::string("The file services are not installed (no ") +
                                  c.service + ")."),
                  std::string::npos)
            << c.what << ": " << err.text();
        // No database is taken as read for the missing reader.
        for (const auto& [dbid, instance] : group().getDatabaseMap())
            EXPECT_TRUE(db(dbid).getEvents().empty() && (db(dbid).isUnloaded() || db(dbid).isNew()))
                << c.what;
        // The report goes to the captured error output alone, not to the messenger.
        EXPECT_TRUE(messenger.errors.empty()) << c.what;
    }
}

// The refused open leaves no entry in the group, and the same path opens as soon as the services
// are installed.
TEST_F(ServicesTest, InstalledTheDatabaseReads) {
    kelServices() = KelApplicationServices();
    EXPECT_THROW(model()->openDatabase(path), QyException);
    EXPECT_EQ(group().getDatabaseCount(), 0u);
    installKelServices();
    const std::uint32_t dbid = model()->openDatabase(path);
    ASSERT_NE(dbid, 0u);
    EXPECT_EQ(db(dbid).getEvents().size(), 1u);
    EXPECT_FALSE(db(dbid).isUnloaded());
    // The streamed front() runs only when the expectation fails, and then the list has an entry.
    EXPECT_TRUE(messenger.errors.empty()) << messenger.errors.front();
}

}  // namespace
