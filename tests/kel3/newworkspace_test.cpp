// New Workspace closes every database at once: the views let go of what
// they showed of them, as File > Close makes them, and nothing is reported.
#include <gtest/gtest.h>

#include <QAction>

#include "kel/model/dbgroup.h"
#include "kel/model/dbinst.h"
#include "kel/model/kevent.h"
#include "kel/model/viewtype.h"
#include "kel3/common/commandids.h"
#include "kel3/common/commandregistry.h"
#include "kel3/common/shellservices.h"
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
