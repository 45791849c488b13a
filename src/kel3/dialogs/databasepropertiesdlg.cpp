/*
 * Shows a database's name, notes and properties, and writes them back only when OK is pressed.
 * OnInitDialog fills the widgets from the database, and the property list is edited on its own
 * until OnOK applies it. The dialog keeps the database id rather than a pointer and looks the
 * database up each time, since it may be closed meanwhile. A new name is first carried into the
 * references of the group's databases, which either succeeds for the whole group or is rolled
 * back.
 */
#include "kel3/dialogs/databasepropertiesdlg.h"

#include <vector>

#include <QDialogButtonBox>
#include <QEvent>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include "kel/model/dbgroup.h"
#include "kel/model/dbinst.h"
#include "kel/model/kapp.h"
#include "kel/model/propmgr.h"
#include "kel3/common/modelaccess.h"
#include "kel3/common/propertyedit.h"
#include "kel3/common/uiguard.h"
#include "kel3/common/uitrace.h"
#include "noxcore/noxpath.h"
#include "qycore/messenger.h"
#include "qycore/qyio.h"
#include "qycore/qystring.h"
#include "qycore/qyxml.h"

namespace {

// One step is shared by the whole process, so setRenameStep affects each dialog. It starts empty,
// and renameIn then uses the database's own method.
KelRenameReferencesStep& renameStep() {
    static KelRenameReferencesStep step;
    return step;
}

// An exception counts as a failed rename: the flag stays false and the failure is traced, so the
// caller can still roll back.
bool renameIn(const KelRenameReferencesStep& step, KelDatabaseInstance& database,
              const std::string& from, const std::string& to) {
    bool renamed = false;
    kelGuarded(
        [&] {
            renamed =
                step ? step(database, from, to) : database.renameDatabaseInReferences(from, to);
        },
        [&](const char*) {
            failureTrace() << "Renaming the references of database " << database.getDbid()
                           << " failed." << endl;
        });
    return renamed;
}

KelUIdent databaseIdentity(std::uint32_t dbid) {
    return KelUIdent(dbid, KelLIdent(0, KelObjectKind::DB));
}

}  // namespace

// Renames in one database after another and stops at the first failure. With A, B and C, a failure
// in B renames A and B back and never touches C. The way back uses the databases' own method, not
// the step.
bool kelRenameDatabaseReferences(KelDatabaseGroup& group, const std::string& oldName,
                                 const std::string& newName, const KelRenameReferencesStep& step) {
    std::vector<KelDatabaseInstance*> done;
    for (auto& [dbid, database] : group.getDatabaseMap()) {
        done.push_back(&database);
        if (renameIn(step, database, oldName, newName)) continue;
        // Back to the old name, the failing database included: it may have
        // renamed a part of its references.
        for (KelDatabaseInstance* renamed : done)
            if (!renamed->renameDatabaseInReferences(newName, oldName))
                failureTrace() << "The references of database " << renamed->getDbid()
                               << " could not be renamed back." << endl;
        return false;
    }
    return true;
}

void KelDatabasePropertiesDlg::setRenameStep(KelRenameReferencesStep step) {
    renameStep() = std::move(step);
}

KelDatabasePropertiesDlg::KelDatabasePropertiesDlg(const KelWindowContext& context,
                                                   std::uint32_t dbid, QWidget* parent)
    : QDialog(parent), context(context), dbid(dbid) {
    setObjectName(QString::number(IDD));
    setWindowTitle("Database Properties");
    name = new QLineEdit(this);
    name->setObjectName(QString::number(IDC_NAME));
    notes = new QPlainTextEdit(this);
    notes->setObjectName(QString::number(IDC_NOTES));
    notes->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    list = new QTableWidget(this);
    list->setObjectName(QString::number(IDC_PROPERTY_LIST));
    addButton = new QPushButton("&Add", this);
    addButton->setObjectName(QString::number(IDC_ADD));
    addButton->setVisible(false);
    deleteButton = new QPushButton("&Delete", this);
    deleteButton->setObjectName(QString::number(IDC_DELETE));
    deleteButton->setVisible(false);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Ok)->setObjectName("1");
    buttons->button(QDialogButtonBox::Cancel)->setObjectName("2");

    auto* form = new QFormLayout;
    form->addRow("Name (URI):", name);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    auto* notesLabel = new QLabel("Notes:", this);
    notesLabel->setBuddy(notes);
    layout->addWidget(notesLabel);
    layout->addWidget(notes, 1);
    layout->addWidget(list, 2);
    auto* row = new QHBoxLayout;
    row->addWidget(addButton);
    row->addWidget(deleteButton);
    row->addStretch();
    row->addWidget(buttons);
    layout->addLayout(row);
    resize(520, 420);

    connect(buttons, &QDialogButtonBox::accepted, this, [this] { OnOK(); });
    // An edit still open in the list is ended before the dialog closes.
    connect(buttons, &QDialogButtonBox::rejected, this, [this] {
        endEdit();
        reject();
    });
    connect(addButton, &QPushButton::clicked, this, [this] { OnAdd(); });
    connect(deleteButton, &QPushButton::clicked, this, [this] { OnDelete(); });
}

KelDatabasePropertiesDlg::~KelDatabasePropertiesDlg() {
    // The edits end while the list still holds its rows.
    endEdit();
}

int KelDatabasePropertiesDlg::exec() {
    // When the database is not open, the dialog is not shown and the caller gets the same answer
    // as after Cancel.
    if (!initialised && !OnInitDialog()) return QDialog::Rejected;
    return QDialog::exec();
}

bool KelDatabasePropertiesDlg::OnInitDialog() {
    QyTraceScope trace("KelDatabasePropertiesDlg::OnInitDialog", __FILE__, __LINE__,
                       QyLevel::DEBUG);
    initialised = true;
    KelDatabaseInstance* found = context.openedDatabase(dbid);
    if (!found) return false;
    KelDatabaseInstance& db = *found;
    name->setText(QString::fromStdWString(QyXml::utf8ToWide(db.getName())));
    notes->setPlainText(QString::fromStdWString(db.getComment(context.language())));
    // OnOK stores the notes only if the document is marked as modified, so the text just loaded
    // must start unmarked.
    notes->document()->setModified(false);
    // The copy serves the display only: it also tells where the file is.
    KelPropertySet set(db.getPropertySet());
    set.add("URL", KelPropertyValue(QyValue(toFileUrl(db.getPath())), true, false, false));
    editors.init(context, list, this, databaseIdentity(dbid), KelUIdent(), set);
    return true;
}

void KelDatabasePropertiesDlg::endEdit() {
    editors.endEdit();
}

void KelDatabasePropertiesDlg::OnOK() {
    QyTraceScope trace("KelDatabasePropertiesDlg::OnOK", __FILE__, __LINE__, QyLevel::DEBUG);
    // The value of a cell still being edited has to reach the list before the list is read below.
    endEdit();
    bool changed = false;
    KelApplication& app = context.model();
    KelDatabaseGroup& group = app.getDatabases();
    KelDatabaseInstance* found = context.openedDatabase(dbid);
    // Closed behind the dialog's back: nothing left to change.
    if (!found) {
        reject();
        return;
    }
    KelDatabaseInstance& db = *found;
    const std::string newName = QyXml::wideToUtf8(name->text().toStdWString());
    // Blanks alone name nothing either.
    if (newName.find_first_not_of(" \t") == std::string::npos) {
        context.messenger().error("Not allowed empty ZO-RAK database identifier.");
        // Neither accept nor reject is called, so the dialog stays open for another name and the
        // database is unchanged.
        return;
    }
    // An unchanged name skips this block; otherwise the database would find its own name already
    // in use.
    if (newName != db.getName()) {
        if (group.hasDatabaseNamed(newName)) {
            context.messenger().error(newName + " already is use.");
            return;
        }
        const std::string oldName = db.getName();
        // The references are changed before the name itself, so a failure leaves the database
        // under its old name.
        if (!kelRenameDatabaseReferences(group, oldName, newName, renameStep())) {
            context.messenger().error("Cannot change internal references.");
            reject();
            return;
        }
        db.setName(newName);
        // A title that only repeated the old name (an imported file's path)
        // follows it.
        const std::wstring oldTitle = QyXml::utf8ToWide(oldName);
        // The languages are gathered first because setText changes the very texts this loop walks
        // through.
        std::vector<int> repeating;
        for (const auto& [language, text] : db.getNames().getTexts())
            if (std::wstring_view(text) == oldTitle) repeating.push_back(language);
        for (const int language : repeating)
            db.getNames().setText(QyXml::utf8ToWide(newName), language);
        changed = true;
    }
    if (notes->document()->isModified()) {
        db.setComment(app.getCurrentLanguage(),
                      replaceAllW(notes->toPlainText().toStdWString(), L"\r\n", L"\n"));
        changed = true;
    }
    // The file's location is shown, never stored: without a value of its own
    // in the database the row goes before the list is written back.
    if (!db.getPropertySet().contains("URL"))
        for (int row = list->rowCount() - 1; row >= 0; --row)
            if (context.properties().getName(propertyRowId(list, row)) == "URL")
                list->removeRow(row);
    // The call stands before the || so that it runs even when changed is already true. The other
    // way round, a new name would keep the property edits from being stored.
    changed = applyPropertyList(context, list, db.getPropertySet()) || changed;
    // OK without a change leaves the database unmarked.
    if (changed) db.setModified();
    accept();
}

void KelDatabasePropertiesDlg::OnAdd() {
    endEdit();
    const int row = list->rowCount();
    list->insertRow(row);
    // A new row has no items in its cells, so each column is given an empty one.
    for (int column = 0; column < list->columnCount(); ++column)
        list->setItem(row, column, new QTableWidgetItem());
    // Item data 0 until an entry of the drop-down names the property.
    setPropertyRowId(list, row, 0);
    // Editing starts at once in the first column, where the property is chosen.
    if (KelPropertyComboCtrl* combo = editors.getCombo()) combo->beginEdit(row, 0, list);
}

// Takes rows out of the list only; the database changes when OnOK applies the list, so Cancel
// drops the deletion.
void KelDatabasePropertiesDlg::OnDelete() {
    endEdit();
    if (list->selectionModel() == nullptr || !list->selectionModel()->hasSelection()) {
        context.messenger().error("No selected item.");
        return;
    }
    KelDatabaseInstance* database = context.openedDatabase(dbid);
    for (int row = 0; row < list->rowCount(); ++row) {
        if (!list->selectionModel()->isRowSelected(row, QModelIndex())) continue;
        // Once the database is closed there is nothing to check against, and selected rows simply
        // go. Otherwise the label must name a stored property that is not read-only, so the URL
        // row added for display stays.
        bool remove = !database;
        if (!remove) {
            const QTableWidgetItem* label = list->item(row, 0);
            const std::string key =
                label ? QyXml::wideToUtf8(label->text().toStdWString()) : std::string();
            KelPropertyValue value;
            remove = database->getPropertySet().get(key, value) && !value.isReadOnly();
        }
        if (!remove) continue;
        // Removal shifts the rows below up by one. The index is set to -1 and the loop's increment
        // makes it 0. Rows that may not go are passed over again, and each restart has one row
        // fewer, so the loop ends.
        list->removeRow(row);
        // The selection again from the top.
        row = -1;
    }
}

bool KelDatabasePropertiesDlg::eventFilter(QObject* watched, QEvent* event) {
    // Return and Escape end an edit in the list and never close the dialog.
    if (editors.filter(watched, event, [this](KelUIdent& oid, KelUIdent& poid) {
            // The edits belong to the database itself, without a parent, as in the call of
            // editors.init.
            oid = databaseIdentity(dbid);
            poid = KelUIdent();
        }))
        return true;
    return QDialog::eventFilter(watched, event);
}
