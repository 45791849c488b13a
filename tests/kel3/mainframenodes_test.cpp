// The main frame's commands offscreen: each command once without and once
// with a selection, commands on nodes of a database closed behind the
// tree, the picture reference's properties, deleting a linked media object,
// the dynamic commands of the popup menus, help and the update handlers.
#include "framefixture.h"

#include <filesystem>
#include <fstream>
#include <thread>

#include <QAction>
#include <QDialog>
#include <QMenu>
#include <QMenuBar>

#include "kel/html/htmlnav.h"
#include "kel/model/mobject.h"
#include "kel/model/propmgr.h"
#include "kel/model/workspace.h"
#include "kel/time/kgcal.h"
#include "kel3/common/menuitem.h"
#include "kel3/dialogs/databasepropertiesdlg.h"
#include "kel3/dialogs/importmobjdlg.h"
#include "kel3/dialogs/pictureviewerdlg.h"
#include "kel3/views/genview.h"
#include "qycore/qyio.h"
#include "userdirs.h"

// Runs the main frame's commands against a small group of databases and checks what follows: the
// modal dialog opened, the notifications dispatched and the state of the model. The fixture builds
// the data, listens on the notifier and offers run(), which executes a command by its id and
// leaves its outcome in modal, editorObject and ops. A table of cases feeds a parameterized test
// that runs every row first with nothing selected and then on the row's node. Further tests call
// handlers directly or combine commands, and one starts a whole application instead of using the
// fixture. The class is declared here because the table's row type refers to it before its
// definition.
class CommandsTest;

namespace {

using K = KelObjectKind;
using N = KelNotification;

// Takes the place of a browser: calls are noted and reported as handled, so nothing is opened. The
// using declaration keeps base overloads of navigate reachable, which the overrides would
// otherwise hide.
class RecordingNavigation : public KelHtmlNavigation {
public:
    using KelHtmlNavigation::navigate;
    bool navigate(const std::string& url) override {
        urls.push_back(url);
        return true;
    }
    bool navigate(const std::string& site, const std::list<std::string>& args) override {
        sites.push_back(site);
        // Sites pile up over the calls, but the texts are those of the latest call.
        texts = args;
        return true;
    }
    std::vector<std::string> urls, sites;
    std::list<std::string> texts;
};

// What the node of a case is.
enum class Node {
    DB_ALPHA,
    DB_BETA,
    EV_FOLDER,
    PRS_FOLDER,
    LOC_FOLDER,
    E1,
    E3,
    P1,
    L1,
    L2,
    M1,
    PICREF,  // the link of the treaty to the second picture
    PRSREF,  // the link of the coronation to the person
    LOCREF,  // the link of the coronation to Reims
};

// One row of the command table. The dialog names are compared with CommandsTest::modal and must
// not be null, since the test reads the first character of modalWithout.
struct Case {
    int id;
    Node node;
    // The modal dialog each run opens ("" none), see CommandsTest::modal.
    const char* modalWithout;
    // The dialog expected on the node. It differs from modalWithout where a command needs a node:
    // EVENT_CREATE_CHILD has "" without one and "editor" with one.
    const char* modalWith;
    // Notifications dispatched by the run without a selection.
    std::vector<std::int32_t> opsWithout;
    // Checks after the run with the selection.
    std::function<void(CommandsTest&)> check;
};

}  // namespace

// Fixture and notification listener in one. Its state is protected, so the capitalised accessors
// at the end hand it to the table's check functions, which are not members.
class CommandsTest : public FrameTest, public KelListener {
protected:
    void SetUp() override {
        FrameTest::SetUp();
        // Pages of the HTML view go to a home of the test.
        std::filesystem::create_directories(dir.file("home/web/tmp"));
        std::filesystem::create_directories(dir.file("home/logs"));
        model()->setHomeDir(dir.file("home"));
        // The data, including the second picture and the date below, has to be complete before
        // makeFrame(). The queue is emptied before the listener is added, so ops holds no notices
        // from building.
        buildModel();
        // A second picture, linked from the treaty; its id is also the
        // number of an event in the group's numbering.
        m2 = make(alpha, K::PICTURE, L"Sceptre");
        static_cast<MObject*>(m2)->setUrl("file:///pictures/sceptre.jpg");
        // The linked object comes first and the referrer second: here the treaty gets a reference
        // to the picture.
        link(m2, e3);
        // The table's checks name them by number once they are gone.
        ASSERT_EQ(m1->getOid().getId(), 1u);
        // OBJECT_DELETE's check looks for event 3 and MOBJECT_DELETE's for media object 1. A
        // change in the base fixture's numbering stops here instead of making those checks look
        // for the wrong object.
        ASSERT_EQ(e3->getOid().getId(), 3u);
        // The year EVENT_GOTO_DATE is expected to bring the browser to.
        e1->setWhen(EventTime(KelTime(1429, 0, KelDateType::DATE_YEAR, KelTimeModifier::NONE,
                                      KelGregorianCalendar::getInstance())));
        // The date was set on the object directly, so the group's event index is rebuilt by hand.
        group().rebuildEventIndex();
        // Kind 0 is the browser or the HTML view, as the settings say.
        model()->setNavigation(1, &navigation);
        model()->setNavigation(2, &navigation);
        makeFrame();
        model()->getNotifier()->clearQueue();
        model()->getNotifier()->addListener(this, true);
    }
    void TearDown() override {
        // The notifier was given a pointer to this fixture, so it is taken out before the base
        // class tears down and the fixture goes away.
        model()->getNotifier()->removeListener(this);
        FrameTest::TearDown();
    }

    // Appends the operations in the order they are dispatched. SELECT is left out because merely
    // setting the current tree item causes it, and it would blur what a command itself sent.
    void update(const std::list<KelNotification>& queue, KelListener*) override {
        for (const KelNotification& n : queue)
            if (n.getOp() != N::SELECT) ops.push_back(n.getOp());
    }

    // Finds the tree item for a symbolic node, or null when the tree has none. Databases and
    // folders are looked up by a key with number 0 and their kind, objects by their own id, and
    // references as children of the event that holds them.
    QTreeWidgetItem* item(Node which) {
        const auto sub = [this](QTreeWidgetItem* parent, std::int32_t kind) -> QTreeWidgetItem* {
            // The first child of the wanted kind wins. The loop condition also tests the parent,
            // so an event without an item gives null instead of a crash.
            for (int i = 0; parent && i < parent->childCount(); ++i)
                if (bar()->itemKey(parent->child(i)).getOid().getKind() == kind)
                    return parent->child(i);
            return nullptr;
        };
        switch (which) {
            case Node::DB_ALPHA:
                return node(KelUIdent(alpha, KelLIdent(0, K::DB)));
            case Node::DB_BETA:
                return node(KelUIdent(beta, KelLIdent(0, K::DB)));
            case Node::EV_FOLDER:
                return node(KelUIdent(alpha, KelLIdent(0, K::EVFOLDER)));
            case Node::PRS_FOLDER:
                return node(KelUIdent(alpha, KelLIdent(0, K::PRSFOLDER)));
            case Node::LOC_FOLDER:
                return node(KelUIdent(alpha, KelLIdent(0, K::LOCFOLDER)));
            case Node::E1:
                return node(e1);
            case Node::E3:
                return node(e3);
            case Node::P1:
                return node(p1);
            case Node::L1:
                return node(l1);
            case Node::L2:
                return node(l2);
            case Node::M1:
                return node(m1);
            case Node::PICREF:
                return sub(node(e3), K::PICREF);
            case Node::PRSREF:
                return sub(node(e1), K::PRSREF);
            case Node::LOCREF:
                return sub(node(e1), K::LOCREF);
        }
        return nullptr;
    }

    // Runs the command; the modal dialogs it opens are cancelled and noted
    // ("editor", "properties", "viewer", "import").
    void run(int id) {
        // Results of an earlier run are wiped first, so a command that does nothing leaves an
        // empty modal and empty ops.
        modal.clear();
        editorObject = KelUIdent();
        ops.clear();
        // Has to be queued before execute(), which does not return while a modal dialog is open.
        // The dialog's own event loop then fires the timer and closes it.
        QTimer::singleShot(0, [this] { closeModal(); });
        app->commands().execute(id);
        // When no dialog opened, the timer fires here and finds nothing to close. Left pending, it
        // could close a dialog of the next run.
        QApplication::processEvents();
    }
    // Notes which dialog is on top and cancels it, so that the command that opened it can return.
    // It handles one dialog per call.
    void closeModal() {
        QWidget* widget = QApplication::activeModalWidget();
        auto* dialog = dynamic_cast<QDialog*>(widget);
        // Also covers the case without a modal widget, since dynamic_cast of a null pointer is
        // null.
        if (!dialog) return;
        if (auto* editor = dynamic_cast<KelObjectEditorDlg*>(dialog)) {
            modal = "editor";
            // Read while the dialog is still open, before reject() lets the command go on.
            editorObject = editor->getObjectId();
        } else if (dynamic_cast<KelDatabasePropertiesDlg*>(dialog)) {
            modal = "properties";
        } else if (dynamic_cast<KelPictureViewerDlg*>(dialog)) {
            modal = "viewer";
        } else if (auto* import = dynamic_cast<KelImportMobjDlg*>(dialog)) {
            modal = "import";
            editorObject = import->getTarget();
            // Takes the OK path instead of the cancel at the end. If OnOK() leaves the dialog
            // open, it is rejected after all, or the run would hang in it.
            if (acceptImport) {
                import->OnOK();
                if (import->isVisible()) import->reject();
                return;
            }
        } else {
            // Matches no expected name in the table, so an unforeseen dialog fails the case but is
            // still closed.
            modal = "other";
        }
        dialog->reject();
    }
    // Makes the node current and checks that the model's selection followed. A failed ASSERT
    // leaves this helper but not the calling test, which goes on with its next line.
    void select(Node which) {
        QTreeWidgetItem* at = item(which);
        ASSERT_NE(at, nullptr) << static_cast<int>(which);
        // As a click does: the selection goes out at once.
        tree()->setCurrentItem(at);
        dispatch();
        ASSERT_EQ(model()->getSelection(), bar()->itemKey(at));
    }
    // Clears both the tree's current item and the model's selection. The queue is dropped rather
    // than dispatched, so a pending selection notice cannot reach listeners during the next run.
    void unselect() {
        tree()->setCurrentItem(nullptr);
        model()->setSelection(KelSelection());
        model()->getNotifier()->clearQueue();
    }
    bool has(std::int32_t op) const { return std::find(ops.begin(), ops.end(), op) != ops.end(); }
    KelUIdent id(const KelObject* object) const { return object->getOid(); }

    RecordingNavigation navigation;
    KelObject* m2 = nullptr;
    std::string modal;
    // The object shown by the editor or, for an import, its target; an empty id when neither
    // dialog opened in the run.
    KelUIdent editorObject;
    // Makes closeModal() confirm the import dialog instead of cancelling it.
    bool acceptImport = false;
    std::vector<std::int32_t> ops;

public:
    // For the checks of the table.
    KelDatabaseGroup& g() { return group(); }
    CKel3App& application() { return *app; }
    KelObject* E1() { return e1; }
    KelObject* E3() { return e3; }
    KelObject* P1() { return p1; }
    KelObject* L1() { return l1; }
    KelObject* L2() { return l2; }
    KelObject* M1() { return m1; }
    KelObject* M2() { return m2; }
    std::uint32_t Alpha() const { return alpha; }
    std::uint32_t Beta() const { return beta; }
    const std::string& Modal() const { return modal; }
    const KelUIdent& EditorObject() const { return editorObject; }
    bool Has(std::int32_t op) const { return has(op); }
    RecordingMessenger& Messenger() { return messenger; }
    ScriptedServices& Services() { return services; }
    RecordingNavigation& Navigation() { return navigation; }
    QTreeWidgetItem* Item(Node which) { return item(which); }
};

namespace {

// Compares the whole id, with database and kind, because the number alone does not tell a picture
// from an event.
void editorOf(CommandsTest& t, const KelObject* object) {
    EXPECT_EQ(t.EditorObject(), object->getOid());
}

// googletest finds this by argument-dependent lookup, so it must stay in the namespace of Case.
// Without it a failure would print the row as raw bytes.
void PrintTo(const Case& c, std::ostream* out) {
    *out << "command " << c.id;
}

const std::vector<Case>& cases() {
    // A static inside the function is built on first use, so the table is ready when the test
    // suite is instantiated during static initialisation. The columns are command, node, dialog
    // without and with a selection, operations without a selection, and the check, where an empty
    // one means that only the dialog and the clean end are tested.
    static const std::vector<Case> table = {
        {KelCmd::EVENT_NEW,
         Node::E1,
         "editor",
         "editor",
         {},
         [](CommandsTest& t) { EXPECT_EQ(t.EditorObject().getDbid(), t.Alpha()); }},
        {KelCmd::EVENT_CREATE_CHILD, Node::E3, "", "editor", {}, {}},
        {KelCmd::EVENT_CREATE_WORK, Node::E3, "", "editor", {}, {}},
        {KelCmd::EVFOLDER_CREATE_EVENT, Node::EV_FOLDER, "", "editor", {}, {}},
        {KelCmd::PRSFOLDER_CREATE_PERSON, Node::PRS_FOLDER, "", "editor", {}, {}},
        {KelCmd::LOCFOLDER_CREATE_LOCATION, Node::LOC_FOLDER, "", "editor", {}, {}},
        {KelCmd::LOCATION_CREATE_LOCATION, Node::L1, "", "editor", {}, {}},
        {KelCmd::EVENT_PROPERTIES,
         Node::E1,
         "",
         "editor",
         {},
         [](CommandsTest& t) { editorOf(t, t.E1()); }},
        {KelCmd::LOCATION_PROPERTIES,
         Node::L1,
         "",
         "editor",
         {},
         [](CommandsTest& t) { editorOf(t, t.L1()); }},
        {KelCmd::MOBJECT_PROPERTIES,
         Node::M1,
         "",
         "editor",
         {},
         [](CommandsTest& t) { editorOf(t, t.M1()); }},
        // The picture itself, not the event that has its number.
        {KelCmd::PICREF_PROPERTIES,
         Node::PICREF,
         "",
         "editor",
         {},
         [](CommandsTest& t) { editorOf(t, t.M2()); }},
        // Without a node the current database's.
        {KelCmd::DATABASE_PROPERTIES,
         Node::DB_BETA,
         "properties",
         "properties",
         {N::STATE_CHANGED},
         [](CommandsTest& t) { EXPECT_TRUE(t.Has(N::STATE_CHANGED)); }},
        {KelCmd::OBJECT_DELETE,
         Node::E3,
         "",
         "",
         {},
         [](CommandsTest& t) {
             // Looked up by number, since the event's pointer may not be used once the event is
             // deleted.
             EXPECT_EQ(t.g().getObject(KelUIdent(t.Alpha(), KelLIdent(3, K::EVENT))), nullptr);
             EXPECT_TRUE(t.Has(N::DELETE));
         }},
        {KelCmd::PERSON_DELETE,
         Node::P1,
         "",
         "",
         {},
         [](CommandsTest& t) {
             // The coronation links to this person, so deleting him has to take that link away as
             // well.
             EXPECT_TRUE(t.Has(N::UNLINK));
             EXPECT_TRUE(t.Has(N::DELETE));
         }},
        {KelCmd::LOCATION_DELETE,
         Node::L2,
         "",
         "",
         {},
         [](CommandsTest& t) { EXPECT_TRUE(t.Has(N::DELETE)); }},
        {KelCmd::MOBJECT_DELETE,
         Node::M1,
         "",
         "",
         {},
         [](CommandsTest& t) {
             // Aggregated by the coronation: asked once, then deleted.
             ASSERT_EQ(t.Services().boxes.size(), 1u);
             // The test empties the recorded boxes before the run on the node, so the count of one
             // above belongs to that run alone.
             EXPECT_EQ(t.Services().boxes[0].text,
                       "Object is referenced. Do you really want to continue?");
             EXPECT_EQ(t.Services().boxes[0].caption, "Message");
             // Asks for the number 1 that SetUp() made sure of, as the object itself is gone.
             EXPECT_EQ(t.g().getDatabase(t.Alpha()).getMObjects().getMObjects().count(1), 0u);
         }},
        {KelCmd::LINK_DELETE,
         Node::PRSREF,
         "",
         "",
         {},
         [](CommandsTest& t) {
             EXPECT_TRUE(t.Has(N::UNLINK));
             // The coronation keeps other references, such as the one to Reims, so the check is
             // that no person is left rather than that the list is empty.
             for (const KelReference& r :
                  t.g().getDatabase(t.Alpha()).getReferences(t.E1()->getLid()))
                 EXPECT_NE(r.objectKind(true), K::PERSON);
         }},
        {KelCmd::EVENT_SORT_CHILDS,
         Node::E1,
         "",
         "",
         {},
         [](CommandsTest& t) { EXPECT_TRUE(t.Has(N::MODIFIED_REFERENCES)); }},
        {KelCmd::DB_CLOSE,
         Node::DB_BETA,
         "",
         "",
         {},
         [](CommandsTest& t) { EXPECT_FALSE(t.g().hasDatabase(t.Beta())); }},
        {KelCmd::DB_RELOAD,
         Node::DB_BETA,
         "",
         "",
         {},
         [](CommandsTest& t) {
             // Never saved: nothing to read again.
             EXPECT_TRUE(t.Has(N::MODIFIED));
             // Warnings are cleared before the run on the node, so one found here comes from that
             // reload.
             EXPECT_FALSE(t.Messenger().warnings.empty());
         }},
        {KelCmd::DB_UNLOAD,
         Node::DB_BETA,
         "",
         "",
         {},
         [](CommandsTest& t) { EXPECT_TRUE(t.Has(N::MODIFIED)); }},
        {KelCmd::DB_SET_ACTIVE,
         Node::DB_BETA,
         "",
         "",
         {},
         [](CommandsTest& t) {
             // The active database is kept in two places, the application and the workspace, and
             // both have to name Beta.
             EXPECT_EQ(KelApplication::instance(0)->getCurrentDbid(), t.Beta());
             EXPECT_EQ(KelGuiContext::instance()->getWorkspace().getActiveDatabaseId(),
                       static_cast<int>(t.Beta()));
         }},
        {KelCmd::DB_EXPAND_ALL,
         Node::DB_ALPHA,
         "",
         "",
         {},
         [](CommandsTest& t) { EXPECT_TRUE(t.Item(Node::E1)->isExpanded()); }},
        {KelCmd::DB_COLLAPSE_ALL,
         Node::DB_ALPHA,
         "",
         "",
         {},
         [](CommandsTest& t) { EXPECT_FALSE(t.Item(Node::E1)->isExpanded()); }},
        // The views they show are looked at with a started application.
        {KelCmd::DB_DISPLAY_CONTENT, Node::DB_ALPHA, "", "", {}, {}},
        {KelCmd::OBJECT_DISPLAY, Node::E1, "", "", {}, {}},
        {KelCmd::EVENT_SHOW_LOCATION, Node::E1, "", "", {}, {}},
        {KelCmd::EVENT_GOTO_DATE,
         Node::E1,
         "",
         "",
         {N::REDRAW_EVV},
         [](CommandsTest& t) {
             EXPECT_TRUE(t.Has(N::REDRAW_EVV));
             // The year given to the coronation in SetUp(). The redraw also goes out without a
             // selection, which is why the row lists it for that run too.
             EXPECT_EQ(KelGuiContext::instance()->getFirstVisibleDate().getYear(), 1429);
         }},
        {KelCmd::PICREF_SHOW, Node::PICREF, "", "viewer", {}, {}},
        {KelCmd::MOBJECT_SHOW_IMAGE, Node::M1, "", "viewer", {}, {}},
        {KelCmd::MOBJECT_DISPLAY,
         Node::M1,
         "",
         "",
         {},
         [](CommandsTest& t) {
             // Compares the whole list, which is not cleared between the two runs. It thus also
             // shows that the run without a selection navigated nowhere.
             EXPECT_EQ(t.Navigation().urls,
                       std::vector<std::string>{static_cast<MObject*>(t.M1())->getUrl(true)});
         }},
        {KelCmd::PERSON_DISPLAY_GENEALOGICAL_TREE, Node::P1, "", "", {}, {}},
        {KelCmd::LINK_FOLLOW,
         Node::PRSREF,
         "",
         "",
         {},
         [](CommandsTest& t) {
             // Following the link selects the person under his own id, with the second id of the
             // selection empty.
             EXPECT_EQ(KelApplication::instance(0)->getSelection(),
                       KelSelection(t.P1()->getOid(), KelUIdent()));
         }},
        {KelCmd::EVENT_IMPORT,
         Node::E1,
         "import",
         "import",
         {},
         [](CommandsTest& t) { EXPECT_EQ(t.EditorObject(), t.E1()->getOid()); }},
        {KelCmd::BOOKMARK_URL,
         Node::E1,
         "",
         "",
         {},
         [](CommandsTest& t) {
             EXPECT_TRUE(t.Has(N::CREATE));
             EXPECT_TRUE(t.Has(N::ADD));
             // The new object's number is not known here, so the media objects are searched for
             // the address that the test put into the HTML view's settings.
             bool found = false;
             for (const auto& [mid, media] :
                  t.g().getDatabase(t.Alpha()).getMObjects().getMObjects())
                 found = found || media->getUrl() == "https://example.org/page";
             EXPECT_TRUE(found);
         }},
        {KelCmd::HELP_FINDER,
         Node::E1,
         "",
         "",
         {},
         [](CommandsTest& t) {
             // Messages are not cleared between the two runs and the command answers in both, so
             // the latest one is looked at.
             EXPECT_EQ(t.Messenger().messages.back(), "No help is installed.");
         }},
    };
    return table;
}

}  // namespace

// Each command once without a node or selection (nothing to act on, nothing
// breaks) and once on its node.
class FrameCommandCase : public CommandsTest, public ::testing::WithParamInterface<Case> {};

TEST_P(FrameCommandCase, RunsWithoutAndWithASelection) {
    const Case& c = GetParam();
    // Questions are answered with yes and message boxes with OK, so commands that ask first go
    // through.
    messenger.answer = true;
    services.boxAnswers = {KelShellServices::ANSWER_OK};
    // The page BOOKMARK_URL is to store; it is read from the settings of the first HTML view.
    KelGuiContext::instance()->getWorkspace().getViews()["htv"][0].setProperty(
        "url", QyValue("https://example.org/page"));
    // The number of keys in the tree, taken as a measure of whether the first run added or removed
    // nodes.
    const std::size_t nodes = bar()->numberKeys.size();
    unselect();
    run(c.id);
    EXPECT_EQ(modal, c.modalWithout);
    EXPECT_EQ(ops, c.opsWithout);
    // Limited to rows that expect neither a dialog nor a notification. EVENT_GOTO_DATE, for one,
    // sends a redraw and is left out.
    if (c.modalWithout[0] == 0 && c.opsWithout.empty()) {
        EXPECT_EQ(bar()->numberKeys.size(), nodes);
    }
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    // Anything still queued would be dispatched in the second run and be counted as its doing.
    EXPECT_TRUE(model()->getNotifier()->getQueue().empty());

    // Boxes and warnings of the first run are dropped so that the checks see those of the second.
    // Messages and recorded navigations stay.
    services.boxes.clear();
    messenger.warnings.clear();
    select(c.node);
    run(c.id);
    EXPECT_EQ(modal, c.modalWith);
    // Rows with {} as their check hold an empty function, and calling that would throw.
    if (c.check) c.check(*this);
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    EXPECT_TRUE(model()->getNotifier()->getQueue().empty());
}

INSTANTIATE_TEST_SUITE_P(Commands, FrameCommandCase, ::testing::ValuesIn(cases()),
                         [](const ::testing::TestParamInfo<Case>& info) {
                             // Test names come from the command id, so an id may appear in one row
                             // only; googletest refuses duplicate names.
                             return "Command" + std::to_string(info.param.id);
                         });

TEST_F(CommandsTest, CommandsOnANodeOfADatabaseClosedBehindTheTreeDoNothing) {
    // The tree still shows Beta when it goes without a notification.
    QTreeWidgetItem* harvest = node(b1);
    // Both items are fetched while Beta is still open. They stay in the tree afterwards because
    // the removal is not announced.
    QTreeWidgetItem* database = item(Node::DB_BETA);
    ASSERT_TRUE(harvest && database);
    group().removeDatabase(beta, false);
    // An object's node and the database's own node, as handlers may reach the missing database
    // from either.
    for (QTreeWidgetItem* at : {harvest, database}) {
        tree()->setCurrentItem(at);
        model()->getNotifier()->clearQueue();
        ops.clear();
        // One timer serves the whole series: it would cancel and note the first dialog that a
        // handler opened. Otherwise processEvents() below uses it up.
        QTimer::singleShot(0, [this] { closeModal(); });
        EXPECT_NO_THROW({
            frame->OnDbClose();
            frame->OnDbReload(false);
            frame->OnDbReload(true);
            frame->OnDbSetActive();
            frame->OnPictureShow();
            frame->OnMObjectProperties();
            frame->OnMObjectDelete();
            frame->OnMObjectDisplay();
            frame->OnPictureReferenceProperties();
            frame->OnEventSortChilds();
            frame->OnDeleteLink();
            frame->OnFollowLink();
            frame->OnLocationProperties();
            frame->OnEventGotoDate();
            frame->runDynamicCommand(1);
        });
        QApplication::processEvents();
        EXPECT_EQ(modal, "");
        EXPECT_EQ(ops, std::vector<std::int32_t>{N::REDRAW_EVV});  // Goto Date's redraw only
    }
    // Database Properties of a database that is gone says so.
    messenger.errors.clear();
    // Beta's database node is still current from the last round of the loop.
    EXPECT_NO_THROW(frame->OnDatabaseProperties());
    EXPECT_EQ(messenger.errors, std::vector<std::string>{"No selected database."});
    // OnDbSetActive() on the missing database must not have moved the current database away from
    // Alpha.
    EXPECT_EQ(model()->getCurrentDbid(), alpha);
}

TEST_F(CommandsTest, AnImportEndedWithOkRefreshesEverything) {
    tree()->setCurrentItem(node(e3));
    dispatch();
    // With this set, closeModal() confirms the dialog instead of cancelling it.
    acceptImport = true;
    run(KelCmd::EVENT_IMPORT);
    EXPECT_EQ(modal, "import");
    // What the dialog posted goes out with the refresh.
    ASSERT_FALSE(ops.empty());
    // ALL has to come last: whatever the dialog posted earlier precedes the refresh.
    EXPECT_EQ(ops.back(), N::ALL);
    EXPECT_TRUE(model()->getNotifier()->getQueue().empty());
}

TEST_F(CommandsTest, APictureReferenceToAClosedDatabaseOpensNothing) {
    // The treaty's link to the sceptre, now naming a database that is not open.
    KelDatabaseInstance& db = group().getDatabase(alpha);
    // The references are handed out as const, so the cast allows the stored link to be changed in
    // place.
    KelReferenceList& links = const_cast<KelReferenceList&>(db.getReferences(e3->getLid()));
    ASSERT_FALSE(links.empty());
    links.front().replaceDatabaseName("Alpha", "Elsewhere");
    // The change above bypassed the notifier, so the treaty's nodes are refreshed by a
    // notification sent by hand.
    post(N::MODIFIED_REFERENCES, e3->getOid());
    dispatch();
    QTreeWidgetItem* reference = item(Node::PICREF);
    ASSERT_NE(reference, nullptr);
    tree()->setCurrentItem(reference);
    // The database name in the link matches no open database, so the node's key carries database
    // id 0.
    EXPECT_EQ(bar()->itemKey(reference).getOid().getDbid(), 0u);
    for (int id : {KelCmd::PICREF_PROPERTIES, KelCmd::PICREF_SHOW}) {
        run(id);
        EXPECT_EQ(modal, "") << id;
    }
    // Double-clicking the node is another way to the same picture and must open nothing either.
    frame->OnTreeDblClick();
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

TEST_F(CommandsTest, DeletingALinkedMediaObjectUnlinksEachReferrerFirst) {
    // A picture aggregated by the treaty and linked by the banquet and Beta's harvest.
    KelObject* m3 = make(alpha, K::PICTURE, L"Seal");
    // The aggregation gives the picture its node below the treaty; the two links come from objects
    // of different databases.
    aggregate(m3, e3);
    link(m3, e2);
    link(m3, b1);
    post(N::MODIFIED_REFERENCES, e3->getOid());
    dispatch();
    ASSERT_NE(node(m3), nullptr);
    tree()->setCurrentItem(node(m3));
    // Cancel keeps it.
    services.boxAnswers = {KelShellServices::ANSWER_CANCEL};
    // Cancelling must leave both the object and its links alone, hence the empty ops below.
    run(KelCmd::MOBJECT_DELETE);
    EXPECT_EQ(services.boxes.size(), 1u);
    EXPECT_TRUE(ops.empty());
    ASSERT_EQ(group().getDatabase(alpha).getMObjects().getMObjects().count(m3->getOid().getId()),
              1u);
    // OK: one UNLINK per linking object, then DELETE.
    const std::uint32_t id = m3->getOid().getId();
    // The number was copied above because the object does not survive the run, and the check after
    // it still needs it.
    services.boxAnswers = {KelShellServices::ANSWER_OK};
    tree()->setCurrentItem(node(m3));
    run(KelCmd::MOBJECT_DELETE);
    // The banquet and the harvest link the picture, which gives two UNLINKs; the treaty that
    // aggregates it adds none. STATE_CHANGED follows once the object is deleted.
    EXPECT_EQ(ops, (std::vector<std::int32_t>{N::UNLINK, N::UNLINK, N::DELETE, N::STATE_CHANGED}));
    EXPECT_EQ(group().getDatabase(alpha).getMObjects().getMObjects().count(id), 0u);
    // The harvest is in Beta, so the unlinking has to reach beyond the picture's own database.
    EXPECT_TRUE(group().getDatabase(beta).getReferences(b1->getLid()).empty());

    // One that nothing references goes without a question.
    KelObject* loose = make(alpha, K::PICTURE, L"Loose");
    aggregate(loose, e3);
    post(N::MODIFIED_REFERENCES, e3->getOid());
    dispatch();
    // The question asked earlier in this test would otherwise be counted here.
    services.boxes.clear();
    group().getDatabase(alpha).removeReferences(loose->getLid());
    // Its node stays until the tree hears of it; the reverse entry is gone.
    KelReferenceList reverse;
    group().collectReverseReferences(reverse, loose->getOid(), true);
    if (reverse.empty()) {
        tree()->setCurrentItem(node(loose));
        run(KelCmd::MOBJECT_DELETE);
        EXPECT_TRUE(services.boxes.empty());
        EXPECT_TRUE(has(N::DELETE));
    }
}

TEST_F(CommandsTest, DynamicCommandsClassifyFilterAndSearch) {
    KelPropertyManager* properties = KelPropertyManager::instance();
    // The property manager is a single shared instance, so it is emptied before the test's
    // configuration is loaded and once more at the end.
    properties->clear();
    ASSERT_TRUE(properties->load(std::string(KEL_DATA_HOME) + "/config/properties.xml"));
    const int classId = properties->findId("class");
    // Keys are built from the parent's id, so the ids have to be found from the top down: class,
    // then life below it, then birth below life. An id of 0 means not found.
    const int life = properties->findId(makeValueKey(classId, "life"));
    const int birth = properties->findId(makeValueKey(life, "birth"));
    ASSERT_NE(life, 0);
    ASSERT_NE(birth, 0);

    // A sub-class on an event: its class too.
    tree()->setCurrentItem(node(e1));
    // Alpha has to count as unmodified first, or the isModified() check after the command would
    // prove nothing.
    group().clearModified();
    ops.clear();
    // A dynamic command is the first dynamic id plus a property id. Choosing birth sets sub-class
    // to birth and also class to life, its parent.
    EXPECT_TRUE(frame->OnCommand(KelCmd::FIRST_DYNAMIC_COMMAND + birth));
    KelPropertyValue value;
    ASSERT_TRUE(e1->getProperties().get("sub-class", value));
    EXPECT_EQ(value.getConstValue().getText(), "birth");
    ASSERT_TRUE(e1->getProperties().get("class", value));
    EXPECT_EQ(value.getConstValue().getText(), "life");
    EXPECT_FALSE(value.isReadOnly());
    EXPECT_TRUE(value.isPersistent());
    EXPECT_TRUE(group().getDatabase(alpha).isModified());
    EXPECT_EQ(ops, (std::vector<std::int32_t>{N::MODIFIED, N::STATE_CHANGED}));

    // On a link node the relation that qualifies the link is classified,
    // not the linked person.
    KelObject* p2 = make(alpha, K::PERSON, L"Anne /Martin/");
    KelObject* relation = make(alpha, K::RELATION, L"");
    KelReference qualified(p2->getOid(), KelReference::LINK);
    // Ties the relation object to the reference; the command has to find it through this number.
    qualified.setRelId(relation->getOid().getId());
    group().getDatabase(alpha).addReference(e3->getLid(), qualified);
    post(N::MODIFIED_REFERENCES, e3->getOid());
    dispatch();
    // The treaty had no link to a person before, so the child of this kind is the one just added.
    QTreeWidgetItem* personLink = nullptr;
    for (int i = 0; i < node(e3)->childCount(); ++i)
        if (bar()->itemKey(node(e3)->child(i)).getOid().getKind() == K::PRSREF)
            personLink = node(e3)->child(i);
    ASSERT_NE(personLink, nullptr);
    tree()->setCurrentItem(personLink);
    frame->OnCommand(KelCmd::FIRST_DYNAMIC_COMMAND + birth);
    EXPECT_FALSE(p2->getProperties().contains("class"));
    EXPECT_FALSE(p2->getProperties().contains("sub-class"));
    ASSERT_TRUE(relation->getProperties().get("sub-class", value));
    EXPECT_EQ(value.getConstValue().getText(), "birth");

    // On a database: its content filtered in the HTML view.
    tree()->setCurrentItem(item(Node::DB_ALPHA));
    ops.clear();
    EXPECT_TRUE(frame->OnCommand(KelCmd::FIRST_DYNAMIC_COMMAND + birth));
    EXPECT_TRUE(ops.empty());  // nothing of the database changes

    // A search site: the object's texts go to the navigation.
    int site = properties->findId("wikipedia");
    // The loaded configuration may lack this site, and the command needs an id for it, so one is
    // made if necessary.
    if (site == 0) site = properties->newId("wikipedia", false);
    tree()->setCurrentItem(node(e3));
    frame->OnCommand(KelCmd::FIRST_DYNAMIC_COMMAND + site);
    EXPECT_EQ(navigation.sites, std::vector<std::string>{"wikipedia"});
    ASSERT_FALSE(navigation.texts.empty());
    // The treaty's name comes first among the texts handed over for the search.
    EXPECT_EQ(navigation.texts.front(), "Treaty");

    // Ids outside the range are not the frame's; the ends are, and values
    // that name nothing change nothing.
    EXPECT_FALSE(frame->OnCommand(KelCmd::FIRST_DYNAMIC_COMMAND - 1));
    EXPECT_FALSE(frame->OnCommand(KelCmd::LAST_DYNAMIC_COMMAND + 1));
    // The largest property id a dynamic command can carry, as an offset from the first command.
    const int last = KelCmd::LAST_DYNAMIC_COMMAND - KelCmd::FIRST_DYNAMIC_COMMAND;
    // The commands at both ends carry property ids 0 and last. Making sure that neither has a name
    // means the loop below tests values without a meaning.
    ASSERT_EQ(properties->getName(0), "");
    ASSERT_EQ(properties->getName(last), "");
    // An object is classified and a database is filtered, so both kinds of node are tried.
    for (Node at : {Node::E3, Node::DB_ALPHA}) {
        tree()->setCurrentItem(item(at));
        group().clearModified();
        ops.clear();
        navigation.sites.clear();
        for (int id : {KelCmd::FIRST_DYNAMIC_COMMAND, KelCmd::LAST_DYNAMIC_COMMAND})
            EXPECT_TRUE(frame->OnCommand(id)) << id;
        EXPECT_TRUE(ops.empty());
        EXPECT_FALSE(group().isModified(true));
        EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    }
    properties->clear();
}

TEST_F(CommandsTest, HelpOpensTheInstalledHelpFileWithTheDesktopViewer) {
    // The desktop's opener writes its arguments, one a line.
    const std::string args = dir.file("opener-args");
    // The script writes to a temporary file and renames it when done. The test waits for the final
    // name, so it cannot read a half-written list.
    const std::string opener = dir.write(
        "bin/xdg-open", "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"" + args +
                            ".tmp\"\nmv \"" + args + ".tmp\" \"" + args + "\"\n");
    std::filesystem::permissions(opener, std::filesystem::perms::owner_all);
    const QByteArray path = qgetenv("PATH");
    // The test's directory goes in front so that its xdg-open is found before an installed one.
    // The old path stays behind it, as the script itself needs mv.
    qputenv("PATH", QByteArray(dir.file("bin").c_str()) + ":" + path);

    // The blank in the file name is deliberate: it shows whether the path reaches the viewer as a
    // single argument.
    const std::string help = dir.file("home/docs/hlp/kel 13.chm");
    app->setHelpFile(help);
    // The file does not exist yet, so a message is expected and the opener must not be started.
    run(KelCmd::HELP_FINDER);
    EXPECT_EQ(messenger.messages, std::vector<std::string>{"No help is installed."});
    EXPECT_FALSE(std::filesystem::exists(args));

    dir.write("home/docs/hlp/kel 13.chm", "ITSF");
    messenger.messages.clear();
    for (int id : {KelCmd::HELP_FINDER, KelCmd::HELP}) {
        run(id);
        // The opener runs as a process of its own, so its output is polled for, up to 500 times 10
        // ms, which is about five seconds.
        for (int i = 0; i < 500 && !std::filesystem::exists(args); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        std::ifstream in(args);
        std::string line, all;
        while (std::getline(in, line))
            all += line + "|";
        // Arguments are joined with a bar after each one. A path split at its blank would end in
        // "kel|13.chm|" instead of "kel 13.chm|".
        EXPECT_EQ(all, help + "|") << id;  // one argument, blanks and all
        // Removed so that the wait for the second command cannot end on the first one's output.
        std::filesystem::remove(args);
    }
    EXPECT_TRUE(messenger.messages.empty());
    // The environment belongs to the whole process, so later tests get their old path back.
    qputenv("PATH", path);
}

TEST_F(CommandsTest, UpdateHandlersFollowTheDatabasesAndTheSelection) {
    KelCommandRegistry& r = app->commands();
    // Runs the update handlers anew on each call, so changes made since the last one count. An id
    // without an action is reported as disabled.
    auto enabled = [&r](int id) {
        r.updateAll();
        QAction* action = r.action(id);
        return action && action->isEnabled();
    };
    unselect();
    group().clearModified();
    struct Row {
        int id;
        bool state;
    };
    // A current database, nothing selected, nothing modified.
    for (const Row& row : std::vector<Row>{{KelCmd::FILE_IMPORT, true},
                                           {KelCmd::FILE_CLOSE, true},
                                           {KelCmd::FILE_SAVE_AS, true},
                                           {KelCmd::EVENT_NEW, true},
                                           {KelCmd::DATABASE_PROPERTIES, true},
                                           {KelCmd::FILE_SAVE, false},
                                           {KelCmd::EVENT_DELETE, false},
                                           {KelCmd::EVENT_PROPERTIES, false},
                                           {KelCmd::EDIT_FIND, true},
                                           {KelCmd::VIEW_PROPERTIES, false},
                                           {KelCmd::FILE_SAVE_VIEW_IMAGE, false},
                                           {KelCmd::EVENT_SHOW_LOCATION, false},
                                           {KelCmd::CONTEXT_HELP, false},
                                           {KelCmd::FILE_PRINT_SETUP, false},
                                           {KelCmd::FILE_PRINT, false},
                                           {KelCmd::HELP_FINDER, true},
                                           {KelCmd::BOOKMARK_URL, true}})
        EXPECT_EQ(enabled(row.id), row.state) << row.id;
    // Beta is not the current database, so Save follows a change in an open database other than
    // the current one.
    group().getDatabase(beta).setModified();
    EXPECT_TRUE(enabled(KelCmd::FILE_SAVE));
    tree()->setCurrentItem(node(e1));
    EXPECT_TRUE(enabled(KelCmd::EVENT_PROPERTIES));
    EXPECT_TRUE(enabled(KelCmd::EVENT_DELETE));
    EXPECT_TRUE(enabled(KelCmd::DB_UNLOAD));
    // Alpha is both the current database and the one of the selected event. Once unloaded it can
    // neither be unloaded again nor take an import.
    group().getDatabase(alpha).setUnloaded(true);
    EXPECT_FALSE(enabled(KelCmd::DB_UNLOAD));
    EXPECT_FALSE(enabled(KelCmd::FILE_IMPORT));
    // With 0 no database is current, and the commands that work on the current one have to be
    // disabled.
    model()->setCurrentDatabase(0);
    for (int id : {KelCmd::FILE_CLOSE, KelCmd::FILE_SAVE_AS, KelCmd::EVENT_NEW,
                   KelCmd::DATABASE_PROPERTIES, KelCmd::FILE_IMPORT})
        EXPECT_FALSE(enabled(id)) << id;
}

// The commands that show views, in a started application whose main frame
// holds the view frames.
TEST(FrameViewCommands, DisplayGenealogyAndFilteredContentShowTheirViews) {
    // User files are redirected before the application is created, so that its start does not
    // touch the real ones.
    TempDir dir;
    keepUserFilesIn(dir);
    RecordingMessenger messenger;  // no update check
    // Messenger and services are declared before the application and are therefore destroyed after
    // it, so the messenger it was given outlives it.
    ScriptedServices services;
    auto app = std::make_unique<CKel3App>();
    app->setShippedHome(KEL_DATA_HOME);
    app->setMessenger(&messenger);
    QYIO::close();
    ASSERT_TRUE(app->InitInstance({}));
    KelApplication* model = KelApplication::instance(0);
    const std::uint32_t dbid = model->newDatabase();
    ASSERT_NE(dbid, 0u);
    KelDatabaseInstance& db = model->getDatabases().getDatabase(dbid);
    KelObject* person = db.createObject(KelUIdent(dbid, KelLIdent(0, K::PERSON)));
    person->setName(model->getCurrentLanguage(), L"Jean /Dupont/");
    KelObject* event = db.createObject(KelUIdent(dbid, KelLIdent(0, K::EVENT)));
    event->setName(model->getCurrentLanguage(), L"Coronation");
    // The objects were created directly in the database. This refresh makes the tree show them,
    // and findNode() below depends on it.
    model->getNotifier()->postAndDispatch(KelNotification(N::ALL, KelUIdent()), nullptr);
    CMainFrame* frame = app->getMainFrame();
    ASSERT_NE(frame, nullptr);

    // Display Genealogical Tree: the person becomes the view's root.
    QTreeWidgetItem* node = frame->getDatabaseTree().findNode(KelSelection(person->getOid()));
    ASSERT_NE(node, nullptr);
    frame->getTreeCtrl()->setCurrentItem(node);
    // Delivers the selection that setting the current item has queued, so that the command finds
    // the person selected.
    model->getNotifier()->dispatch(nullptr);
    app->commands().execute(KelCmd::PERSON_DISPLAY_GENEALOGICAL_TREE);
    ASSERT_NE(app->getFrame("gev", 0), nullptr);
    KelGenView* genealogy = nullptr;
    // Goes through all child widgets with dynamic_cast, which does not rely on Qt's meta-object
    // data for the view class. The first match is kept.
    for (QWidget* child : app->getFrame("gev", 0)->findChildren<QWidget*>())
        if (!genealogy) genealogy = dynamic_cast<KelGenView*>(child);
    ASSERT_NE(genealogy, nullptr);
    EXPECT_EQ(genealogy->getRootPerson(), person->getOid());

    // Display of an event and the database's content: the HTML view.
    EXPECT_EQ(app->getFrame("htv", 0), nullptr);
    frame->getTreeCtrl()->setCurrentItem(
        frame->getDatabaseTree().findNode(KelSelection(event->getOid())));
    model->getNotifier()->dispatch(nullptr);
    app->commands().execute(KelCmd::OBJECT_DISPLAY);
    ASSERT_NE(app->getFrame("htv", 0), nullptr);
    EXPECT_TRUE(app->getFrame("htv", 0)->isVisible());
    // Hidden between the steps so that being visible again can be credited to the next command.
    app->getFrame("htv", 0)->hide();
    frame->getTreeCtrl()->setCurrentItem(
        frame->getDatabaseTree().findNode(KelSelection(KelUIdent(dbid, KelLIdent(0, K::DB)))));
    model->getNotifier()->dispatch(nullptr);
    app->commands().execute(KelCmd::DB_DISPLAY_CONTENT);
    EXPECT_TRUE(app->getFrame("htv", 0)->isVisible());
    // A class chosen on the database: its content filtered by that class.
    KelPropertyManager* properties = KelPropertyManager::instance();
    const int life = properties->findId(makeValueKey(properties->findId("class"), "life"));
    // An id of 0 would turn the command below into the first dynamic one, which names no class.
    ASSERT_NE(life, 0);
    app->getFrame("htv", 0)->hide();
    EXPECT_TRUE(frame->OnCommand(KelCmd::FIRST_DYNAMIC_COMMAND + life));
    EXPECT_TRUE(app->getFrame("htv", 0)->isVisible());

    messenger.answer = true;  // close the modified database without saving
    app->ExitInstance();
}

TEST_F(CommandsTest, TheDatabaseMenuOpensThePropertiesOfTheCurrentDatabase) {
    QMenu* menu = kelFindMenu(frame->menuBar(), "&Database");
    ASSERT_NE(menu, nullptr);
    QAction* properties = app->commands().action(KelCmd::DATABASE_PROPERTIES);
    ASSERT_NE(properties, nullptr);
    // The menu must hold the registry's own action, not a second one with the same text, so that
    // enabling and running it stay in one place.
    EXPECT_TRUE(menu->actions().contains(properties));
    EXPECT_EQ(properties->text(), "&Properties...");
    unselect();
    modal.clear();
    ops.clear();
    // The steps of run() are repeated here because the menu's action itself is to be triggered,
    // which run() would bypass.
    QTimer::singleShot(0, [this] { closeModal(); });
    properties->trigger();
    QApplication::processEvents();
    EXPECT_EQ(modal, "properties");
    EXPECT_TRUE(has(N::STATE_CHANGED));

    // The status-bar prompts and tool tips of the frame's own commands.
    const struct {
        int id;
        const char* prompt;
        // Null where the tool tip is not compared.
        const char* tip;
    } prompts[] = {
        {KelCmd::EVENT_NEW, "Create new event", "Create event"},
        {KelCmd::EVENT_PROPERTIES, "Display event properties", "Display event properties"},
        {KelCmd::OBJECT_DELETE, "Delete Event", "Delete Event"},
        {KelCmd::EVENT_GOTO_DATE, "Move browser to event date.", nullptr},
        {KelCmd::EVENT_CREATE_CHILD, "Create new child event", "Create child event"}};
    for (const auto& p : prompts) {
        QAction* action = app->commands().action(p.id);
        ASSERT_NE(action, nullptr) << p.id;
        EXPECT_EQ(action->statusTip(), p.prompt) << p.id;
        if (p.tip) {
            EXPECT_EQ(action->toolTip(), p.tip) << p.id;
        }
    }
}

TEST_F(CommandsTest, DatabasePropertiesOfAnUnloadedDatabaseOpensNothing) {
    // Saving it after a change would write its empty contents over the file.
    KelDatabaseInstance& db = group().getDatabase(alpha);
    // A path and a cleared new flag make Alpha look like a database that came from a file.
    db.setPath(dir.file("alpha.zrk"));
    db.setNew(false);
    // With true the database stays in the group as unloaded, which the next line confirms, whereas
    // false took Beta out of it in the test above.
    group().removeDatabase(alpha, true);
    ASSERT_TRUE(group().getDatabase(alpha).isUnloaded());
    ASSERT_EQ(model()->getCurrentDbid(), alpha);
    // The command finds its database either as the current one or through the selected node, and
    // both ways have to refuse.
    for (bool onNode : {false, true}) {
        unselect();
        if (onNode) tree()->setCurrentItem(item(Node::DB_ALPHA));
        messenger.errors.clear();
        messenger.warnings.clear();
        run(KelCmd::DATABASE_PROPERTIES);
        EXPECT_EQ(modal, "") << onNode;
        // It says why: the database is there, not loaded.
        EXPECT_TRUE(messenger.errors.empty()) << onNode;
        // Exactly one warning is expected; as an ASSERT it also guards the access to the first
        // entry below.
        ASSERT_EQ(messenger.warnings.size(), 1u) << onNode;
        EXPECT_NE(messenger.warnings[0].find("is not loaded"), std::string::npos);
        // A database marked as modified would become a candidate for saving, which must not happen
        // while its contents are not loaded.
        EXPECT_FALSE(group().getDatabase(alpha).isModified());
    }
}
