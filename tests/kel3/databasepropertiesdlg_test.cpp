// The Database Properties dialog offscreen: renaming a database that another
// database references, the refused names, notes, the property list, and the
// renaming of the references put back when one database fails.
#include "framefixture.h"

#include <map>
#include <set>

#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QTextDocument>
#include <QTableWidget>

#include "kel/model/propmgr.h"
#include "kel3/common/propertyedit.h"
#include "kel3/dialogs/databasepropertiesdlg.h"
#include "noxcore/noxpath.h"
#include "standinhost.h"

namespace {

// Every database name that references, reverse references and object links
// of the open databases hold, with its count.
std::multiset<std::string> referencedNames(KelDatabaseGroup& group) {
    // A multiset keeps duplicates, so comparing two snapshots also catches a reference that was
    // lost or added, not only a name that changed.
    std::multiset<std::string> names;
    for (auto& [dbid, db] : group.getDatabaseMap()) {
        for (const auto* table : {&db.getReferenceTable(), &db.getReverseReferenceTable()})
            for (const auto& [lid, list] : *table)
                for (const KelReference& ref : list)
                    names.insert(ref.getDbName());
        // An event's link names its database outside the reference tables, so it is collected
        // separately. Events without a link are skipped, otherwise they would be counted under the
        // empty name.
        for (const auto& [id, event] : db.getEvents())
            if (!event->getLinkDbName().empty()) names.insert(event->getLinkDbName());
    }
    return names;
}

// Notes what the references were when the error is shown.
class SnapshotMessenger : public RecordingMessenger {
public:
    // Takes the snapshot inside the call, while the dialog is still reporting. This lets a test
    // tell references put back before the message from references put back after it.
    void error(const std::string& text) override {
        RecordingMessenger::error(text);
        atError = referencedNames(KelApplication::instance(0)->getDatabases());
    }
    std::multiset<std::string> atError;
};

}  // namespace

// Gives each test a model in which Beta names Alpha in two ways, through a reference and through
// an event's link, and removes the rename hook afterwards.
class DatabasePropertiesTest : public FrameTest {
protected:
    void SetUp() override {
        FrameTest::SetUp();
        buildModel();
        // Beta links Alpha's coronation and its event is a copy of Alpha's treaty.
        link(e1, b1);
        b1->setLink("Alpha", e3->getOid().getId());
        // Has to come last: the tests read isModified() to see what the dialog changed, so the
        // changes made while building must not count.
        group().clearModified();
    }
    void TearDown() override {
        // The hook is static and outlives the dialog it was set for. The one set below captures
        // locals of its test by reference, so it must not stay installed once that test has ended.
        KelDatabasePropertiesDlg::setRenameStep({});
        FrameTest::TearDown();
    }
    // Joins the first column for failure messages. A row without an item still gets its separator,
    // so labels "A", none and "URL" give "A;;URL;".
    static std::string rowLabels(const QTableWidget* list) {
        std::string out;
        for (int r = 0; r < list->rowCount(); ++r)
            out += (list->item(r, 0) ? list->item(r, 0)->text().toStdString() : "") + ";";
        return out;
    }
};

TEST_F(DatabasePropertiesTest, RenamingADatabaseRenamesTheReferencesOfTheOthers) {
    const auto before = referencedNames(group());
    // Without at least one reference to Alpha, the count comparison after the renaming would pass
    // as 0 == 0.
    ASSERT_GT(before.count("Alpha"), 0u);
    KelDatabasePropertiesDlg dialog(standInContext(), alpha);
    ASSERT_TRUE(dialog.OnInitDialog());
    EXPECT_EQ(dialog.nameEdit()->text(), "Alpha");
    EXPECT_EQ(dialog.getList()->objectName(),
              QString::number(KelDatabasePropertiesDlg::IDC_PROPERTY_LIST));
    // The dialog is never shown here, so isVisible() would be false for every child. isVisibleTo()
    // tells whether the button would appear together with the dialog.
    EXPECT_FALSE(dialog.findChild<QWidget*>(QString::number(KelDatabasePropertiesDlg::IDC_ADD))
                     ->isVisibleTo(&dialog));
    EXPECT_FALSE(dialog.findChild<QWidget*>(QString::number(KelDatabasePropertiesDlg::IDC_DELETE))
                     ->isVisibleTo(&dialog));

    dialog.nameEdit()->setText("Gamma");
    dialog.notesEdit()->setPlainText("First line\r\nsecond line");
    // setPlainText() resets the document's modified flag, which real typing would set, so it is
    // set by hand.
    dialog.notesEdit()->document()->setModified(true);  // as typed
    dialog.OnOK();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_TRUE(messenger.errors.empty());
    EXPECT_EQ(group().getDatabase(alpha).getName(), "Gamma");
    EXPECT_EQ(group().findDatabaseId("Gamma"), alpha);
    EXPECT_FALSE(group().hasDatabaseNamed("Alpha"));
    const auto after = referencedNames(group());
    EXPECT_EQ(after.count("Alpha"), 0u);
    // Every occurrence has moved to the new name: if Alpha was held three times, Gamma is now held
    // three times and Alpha not at all. Names of other databases keep their counts.
    EXPECT_EQ(after.count("Gamma"), before.count("Alpha"));
    EXPECT_EQ(after.count("Beta"), before.count("Beta"));
    // Beta's link still reaches the coronation under the new name.
    const KelReferenceList& links = group().getDatabase(beta).getReferences(b1->getLid());
    ASSERT_EQ(links.size(), 1u);
    EXPECT_EQ(links.front().getDbName(), "Gamma");
    // Only the name changes; the numeric id in the reference stays the same.
    EXPECT_EQ(links.front().getDbid(), alpha);
    EXPECT_EQ(b1->getLinkDbName(), "Gamma");
    // Notes are kept with "\n" and shown again as typed.
    EXPECT_EQ(group().getDatabase(alpha).getComment(en), L"First line\nsecond line");
    EXPECT_TRUE(group().getDatabase(alpha).isModified());
    // A fresh dialog fills its fields from the model, so this checks what was stored and not what
    // the first dialog's widgets still hold.
    KelDatabasePropertiesDlg again(standInContext(), alpha);
    again.OnInitDialog();
    EXPECT_EQ(again.nameEdit()->text(), "Gamma");
    EXPECT_EQ(again.notesEdit()->toPlainText().toStdString(), "First line\nsecond line");
}

// The notes are edited as well, to show that a refused name holds back the whole OK: neither name
// nor notes are stored. One dialog serves all cases, so it must remain usable after each refusal.
TEST_F(DatabasePropertiesTest, AnEmptyOrTakenNameKeepsTheDialogOpen) {
    KelDatabasePropertiesDlg dialog(standInContext(), alpha);
    dialog.OnInitDialog();
    dialog.notesEdit()->setPlainText("never stored");
    dialog.notesEdit()->document()->setModified(true);  // as typed
    const struct {
        QString name;
        std::string error;
    } cases[] = {{"", "Not allowed empty ZO-RAK database identifier."},
                 {"  \t ", "Not allowed empty ZO-RAK database identifier."},
                 {"Beta", "Beta already is use."}};
    for (const auto& c : cases) {
        // The messenger collects errors, so without this the second case would find two where
        // exactly one is expected.
        messenger.errors.clear();
        dialog.nameEdit()->setText(c.name);
        dialog.OnOK();
        ASSERT_EQ(messenger.errors.size(), 1u) << c.error;
        EXPECT_EQ(messenger.errors.front(), c.error);
        EXPECT_EQ(dialog.result(), 0) << c.error;  // neither accepted nor rejected
    }
    EXPECT_EQ(group().getDatabase(alpha).getName(), "Alpha");
    EXPECT_EQ(group().getDatabase(alpha).getComment(en), L"");
    EXPECT_FALSE(group().getDatabase(alpha).isModified());
}

TEST_F(DatabasePropertiesTest, NamesWithBlanksOrSlashesAreKeptAndReferencesFollow) {
    // The model itself names a second copy "Alpha/1"; a name is any text.
    for (const char* name : {"Alpha/1", "My old database", "Alpha"}) {
        // Each pass starts from the name the previous one left: Alpha becomes "Alpha/1", then "My
        // old database", then Alpha again. The last pass also shows that a name given up can be
        // taken again.
        KelDatabasePropertiesDlg dialog(standInContext(), alpha);
        dialog.OnInitDialog();
        dialog.nameEdit()->setText(name);
        dialog.OnOK();
        EXPECT_EQ(dialog.result(), QDialog::Accepted) << name;
        EXPECT_TRUE(messenger.errors.empty()) << name;
        EXPECT_EQ(group().getDatabase(alpha).getName(), name);
        EXPECT_EQ(group().findDatabaseId(name), alpha) << name;
        EXPECT_EQ(group().getDatabase(beta).getReferences(b1->getLid()).front().getDbName(), name);
        EXPECT_EQ(b1->getLinkDbName(), name);
    }
}

// The unchanged name is already in use, by this very database. OK must accept it, and must not
// mark the database modified by writing back equal values.
TEST_F(DatabasePropertiesTest, OkWithoutChangesLeavesTheDatabaseUnmodified) {
    KelDatabasePropertiesDlg dialog(standInContext(), alpha);
    dialog.OnInitDialog();
    dialog.OnOK();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_FALSE(group().getDatabase(alpha).isModified());
    EXPECT_EQ(group().getDatabase(alpha).getName(), "Alpha");
}

TEST_F(DatabasePropertiesTest, AFailedRenamingPutsTheRenamedReferencesBackBeforeTheError) {
    SnapshotMessenger snapshot;
    const auto before = referencedNames(group());
    // Alpha comes first and is renamed; Beta then fails half-way.
    std::vector<std::uint32_t> tried;
    // The step does the real renaming before it reports failure for Beta, so Beta is already
    // changed at that point. Putting things back must therefore cover the failing database as well
    // as those before it.
    KelDatabasePropertiesDlg::setRenameStep(
        [&](KelDatabaseInstance& db, const std::string& from, const std::string& to) {
            tried.push_back(db.getDbid());
            db.renameDatabaseInReferences(from, to);
            return db.getDbid() != beta;
        });
    KelDatabasePropertiesDlg dialog(standInContext(), alpha);
    dialog.OnInitDialog();
    dialog.nameEdit()->setText("Gamma");
    dialog.notesEdit()->setPlainText("not stored");
    dialog.notesEdit()->document()->setModified(true);  // as typed
    dialog.OnOK();
    // Exactly two calls, Alpha then Beta: the names are put back without going through the step
    // again, which would have added entries here.
    EXPECT_EQ(tried, (std::vector<std::uint32_t>{alpha, beta}));
    ASSERT_EQ(snapshot.errors, std::vector<std::string>{"Cannot change internal references."});
    EXPECT_EQ(snapshot.atError, before);
    EXPECT_EQ(referencedNames(group()), before);
    EXPECT_EQ(dialog.result(), QDialog::Rejected);
    EXPECT_EQ(group().getDatabase(alpha).getName(), "Alpha");
    EXPECT_EQ(group().getDatabase(alpha).getComment(en), L"");
    EXPECT_FALSE(group().getDatabase(alpha).isModified());
    EXPECT_EQ(group().getDatabase(beta).getReferences(b1->getLid()).front().getDbid(), alpha);

    // A step that throws counts as a failure too.
    EXPECT_FALSE(kelRenameDatabaseReferences(
        group(), "Alpha", "Delta",
        [&](KelDatabaseInstance& db, const std::string& from, const std::string& to) -> bool {
            db.renameDatabaseInReferences(from, to);
            // Throws an int, which a handler for std::exception would not catch; the renaming has
            // to turn any exception into a false result.
            if (db.getDbid() == beta) throw 0;
            return true;
        }));
    EXPECT_EQ(referencedNames(group()), before);
    // Called without a step, this succeeds although the hook set for the dialog is still installed
    // and would fail at Beta. The function does not consult that hook by itself.
    EXPECT_TRUE(kelRenameDatabaseReferences(group(), "Alpha", "Delta"));
    EXPECT_EQ(referencedNames(group()).count("Delta"), before.count("Alpha"));
}

TEST_F(DatabasePropertiesTest, TheShownFileLocationIsNeverStoredAndDeleteSparesReadOnlyRows) {
    // The property manager is one shared instance. It is cleared before loading and again at the
    // end, so that definitions do not pass from one test to another.
    KelPropertyManager* properties = KelPropertyManager::instance();
    properties->clear();
    ASSERT_TRUE(properties->load(std::string(KEL_DATA_HOME) + "/config/properties.xml"));
    KelDatabaseInstance& db = group().getDatabase(alpha);
    db.setPath(dir.file("alpha.zrk"));
    // Setting the path is preparation, so its effect on the modified state is wiped before the
    // dialog opens.
    group().clearModified();
    // Finds the row by its label and returns -1 when there is none. It is called again after each
    // deletion, because removing a row shifts the numbers of those below.
    auto urlRow = [](const QTableWidget* list) {
        for (int r = 0; r < list->rowCount(); ++r)
            if (list->item(r, 0) && list->item(r, 0)->text() == "URL") return r;
        return -1;
    };
    {
        KelDatabasePropertiesDlg dialog(standInContext(), alpha);
        dialog.OnInitDialog();
        QTableWidget* list = dialog.getList();
        const int url = urlRow(list);
        ASSERT_GE(url, 0) << rowLabels(list);
        EXPECT_EQ(list->item(url, 1)->text().toStdString(), toFileUrl(dir.file("alpha.zrk")));
        // Delete without a selection says so; a row the database holds no
        // writable value for stays.
        list->clearSelection();
        dialog.OnDelete();
        ASSERT_EQ(messenger.errors, std::vector<std::string>{"No selected item."});
        list->selectRow(url);
        dialog.OnDelete();
        EXPECT_EQ(urlRow(list), url);
        // Add appends an unnamed row that the drop-down edits.
        const int rows = list->rowCount();
        dialog.OnAdd();
        EXPECT_EQ(list->rowCount(), rows + 1);
        EXPECT_EQ(propertyRowId(list, rows), 0);
        EXPECT_TRUE(dialog.getCombo()->isEditing());
        // Ends the edit that OnAdd() started. The added row is still unnamed when OK is pressed,
        // and the database must stay unmodified all the same.
        dialog.endEdit();
        dialog.OnOK();
        EXPECT_EQ(dialog.result(), QDialog::Accepted);
    }
    // The location of the file was only shown.
    EXPECT_FALSE(db.getProperties().contains("URL"));
    EXPECT_FALSE(db.isModified());

    // A writable value under the row's label: Delete takes the row.
    db.getProperties().set("URL", KelPropertyValue(QyValue("file:///a.zrk"), false, true, false),
                           true);
    {
        KelDatabasePropertiesDlg dialog(standInContext(), alpha);
        dialog.OnInitDialog();
        QTableWidget* list = dialog.getList();
        ASSERT_GE(urlRow(list), 0);
        list->selectRow(urlRow(list));
        dialog.OnDelete();
        // The path set earlier still stands, yet the row is gone: deleting the value does not
        // bring the shown file location back in this dialog.
        EXPECT_EQ(urlRow(list), -1);
    }
    properties->clear();
}

// While a value is edited, Return and Escape end the edit wherever they reach
// the list, and the dialog stays open.
TEST_F(DatabasePropertiesTest, ReturnAndEscapeDuringAnEditEndItAndKeepTheDialogOpen) {
    // Differs from QDialog's Rejected (0) and Accepted (1), so exec() can return it only if the
    // key press did not close the dialog first.
    const int stayedOpen = 42;
    // The target is a function and not a widget, because every case creates its own dialog.
    // Lambdas without captures convert to this pointer type.
    struct Case {
        const char* what;
        int key;
        QWidget* (*target)(KelDatabasePropertiesDlg&);
    };
    const auto onList = [](KelDatabasePropertiesDlg& d) -> QWidget* { return d.getList(); };
    const auto onViewport = [](KelDatabasePropertiesDlg& d) -> QWidget* {
        return d.getList()->viewport();
    };
    const auto onBox = [](KelDatabasePropertiesDlg& d) -> QWidget* { return d.getCombo(); };
    const Case cases[] = {
        {"Return on the list", Qt::Key_Return, onList},
        {"Escape on the list", Qt::Key_Escape, onList},
        {"Enter on the list's viewport", Qt::Key_Enter, onViewport},
        {"Return in the drop-down", Qt::Key_Return, onBox},
        {"Escape in the drop-down", Qt::Key_Escape, onBox},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        KelDatabasePropertiesDlg dialog(standInContext(), alpha);
        // Starts as true so that the check after exec() fails if the timer's code leaves before
        // reading the real state.
        bool editing = true;
        // exec() blocks, so the steps are queued to run inside its event loop. Capturing by
        // reference works because exec() returns before these locals go out of scope.
        QTimer::singleShot(0, [&] {
            dialog.OnAdd();
            // If no edit began, the dialog is closed at once so that exec() cannot wait forever;
            // the result 0 then fails the test.
            if (!dialog.getCombo()->isEditing()) return dialog.done(0);
            QKeyEvent press(QEvent::KeyPress, c.key, Qt::NoModifier);
            // sendEvent() delivers the key synchronously, so the editing state can be read on the
            // next line.
            QApplication::sendEvent(c.target(dialog), &press);
            editing = dialog.getCombo()->isEditing();
            if (dialog.isVisible()) dialog.done(stayedOpen);
        });
        EXPECT_EQ(dialog.exec(), stayedOpen);
        EXPECT_FALSE(editing);
    }
}
