// New Workspace closes every database at once: the views let go of what
// they showed of them, as File > Close makes them, and nothing is reported.
#include <gtest/gtest.h>

#include <QAction>

#include "kel/model/dbgroup.h"
#include "kel/model/dbinst.h"
#include "kel/model/kevent.h"
#include "kel/io/repository.h"
#include "kel/model/viewtype.h"
#include "kel3/common/commandids.h"
#include "kel3/common/commandregistry.h"
#include "kel3/common/shellservices.h"
#include "kel3/views/genview.h"
#include "kel3/views/gpview.h"
#include "startedapp.h"

namespace {

class NewWorkspaceTest : public StartedAppTest {
protected:
    static KelApplication* model() { return KelApplication::instance(0); }
    // A database with one place, shown in the location browser.
    KelGPView* showPlace() {
        const std::uint32_t dbid = model()->getDatabases().createDatabase("Places");
        KelDatabaseInstance& db = model()->getDatabases().getDatabase(dbid);
        KelLogicalLocation fresh;
        fresh.setName(KEL_UNDEFINED_LANGUAGE, L"Paris");
        KelLogicalLocation* paris = db.getLocations().find(db.addLocation(fresh));
        EXPECT_NE(paris, nullptr);
        if (!paris) return nullptr;
        model()->setCurrentDatabase(dbid);
        model()->getNotifier()->dispatch(nullptr);
        app->displayLocation(paris->getOid());
        auto* frame = dynamic_cast<KelGPClientFrm*>(app->getFrame(KelViewType::LOCATIONS, 0));
        EXPECT_NE(frame, nullptr);
        return frame ? frame->getMapView() : nullptr;
    }
    // A workspace file of the one database at path, with the id 1.
    std::string workspaceOf(const std::string& path) {
        return dir.write("other.zrw",
                         "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n"
                         "<workspace version=\"1.0\"><databases><db id=\"1\" path=\"" +
                             path + "\"/></databases><views/><profiles/><filters/></workspace>\n");
    }
};

}  // namespace

TEST_F(NewWorkspaceTest, TheLocationBrowserLetsGoOfTheClosedDatabase) {
    for (const int command : {KelCmd::FILE_CLOSE, KelCmd::FILE_NEW_WORKSPACE}) {
        SCOPED_TRACE(command == KelCmd::FILE_CLOSE ? "File > Close" : "File > New Workspace");
        KelGPView* view = showPlace();
        ASSERT_NE(view, nullptr);
        ASSERT_TRUE(view->getLocation().isSet());
        ASSERT_NE(view->getObject(), nullptr);
        messenger.errors.clear();
        messenger.answer = true;                              // close it
        services.boxAnswers = {KelShellServices::ANSWER_NO};  // keep nothing
        app->commands().action(command)->trigger();
        EXPECT_EQ(model()->getDatabases().getDatabaseCount(), 0u);
        EXPECT_EQ(messenger.errors, std::vector<std::string>{});
        EXPECT_FALSE(view->getLocation().isSet());
        EXPECT_EQ(view->getObject(), nullptr);
        // Nothing of it is looked up again when the views are told to redraw.
        model()->getNotifier()->postAndDispatch(KelNotification(KelNotification::ALL, KelUIdent()),
                                                nullptr);
        EXPECT_EQ(messenger.errors, std::vector<std::string>{});
    }
}

// Open Workspace closes every database while the notifications wait, and
// its databases may take the same ids again: the location browser shows
// nothing of the closed one, neither its place nor one of the same id in
// the database opened in its stead.
TEST_F(NewWorkspaceTest, OpenWorkspaceLeavesNothingOfTheClosedDatabaseShown) {
    KelDatabaseInstance other;
    other.setName("Other");
    other.setPath(dir.file("other.zrk"));
    KelLogicalLocation rome;
    rome.setName(KEL_UNDEFINED_LANGUAGE, L"Rome");
    other.addLocation(rome);
    ASSERT_TRUE(KelRepository::instance()->write(other, "ZRK"));
    const std::string workspace = workspaceOf(other.getPath());

    KelGPView* view = showPlace();
    ASSERT_NE(view, nullptr);
    const KelUIdent paris = view->getLocation();
    ASSERT_TRUE(paris.isSet());
    messenger.errors.clear();
    services.boxAnswers = {KelShellServices::ANSWER_NO};
    services.fileAnswers = {QString::fromStdString(workspace)};
    app->commands().action(KelCmd::FILE_OPEN_WORKSPACE)->trigger();
    ASSERT_EQ(model()->getDatabases().getDatabaseCount(), 1u);
    ASSERT_EQ(model()->getCurrentDatabase()->getName(), "Other");
    ASSERT_EQ(model()->getCurrentDbid(), paris.getDbid()) << "the id is not taken again";
    EXPECT_EQ(messenger.errors, std::vector<std::string>{});
    EXPECT_FALSE(view->getLocation().isSet()) << view->getLocation().toString();
    EXPECT_EQ(view->getObject(), nullptr);
    view->repaint();
    EXPECT_EQ(messenger.errors, std::vector<std::string>{});
}

// The genealogical view lets go of its root person with the database, and
// takes no person of the same id from a database opened in its stead.
TEST_F(NewWorkspaceTest, TheGenealogicalViewLetsGoOfItsRootPerson) {
    KelDatabaseInstance other;
    other.setName("Other");
    other.setPath(dir.file("other.zrk"));
    ASSERT_TRUE(KelRepository::instance()->write(other, "ZRK"));
    const std::string workspace = workspaceOf(other.getPath());
    auto* view = dynamic_cast<KelGenView*>(
        app->showView(KelViewType::GENEALOGY, 0, nullptr, true, false, CKel3App::NONE));
    ASSERT_NE(view, nullptr);
    for (const int command : {KelCmd::FILE_NEW_WORKSPACE, KelCmd::FILE_OPEN_WORKSPACE}) {
        SCOPED_TRACE(command == KelCmd::FILE_NEW_WORKSPACE ? "New Workspace" : "Open Workspace");
        const std::uint32_t dbid = model()->getDatabases().createDatabase("Family");
        model()->setCurrentDatabase(dbid);
        model()->getNotifier()->dispatch(nullptr);
        const KelUIdent root(dbid, KelLIdent(1, KelObjectKind::PERSON));
        view->setRootPerson(root);
        messenger.errors.clear();
        services.boxAnswers = {KelShellServices::ANSWER_NO};
        services.fileAnswers = {QString::fromStdString(workspace)};
        app->commands().action(command)->trigger();
        EXPECT_EQ(messenger.errors, std::vector<std::string>{});
        EXPECT_FALSE(view->getRootPerson().isSet()) << view->getRootPerson().toString();
        // Nothing is left open for the next case.
        services.boxAnswers = {KelShellServices::ANSWER_NO};
        app->commands().action(KelCmd::FILE_NEW_WORKSPACE)->trigger();
    }
}
