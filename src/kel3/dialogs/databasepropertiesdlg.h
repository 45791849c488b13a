// The Database Properties dialog: the unique name of an open database (the
// name that references between databases use), its notes and its property
// values. On OK it renames the database, every reference to it following,
// stores notes and properties and marks the database modified.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include <QDialog>

#include "kel3/common/propertyedit.h"

class KelWindowContext;
class KelDatabaseGroup;
class KelDatabaseInstance;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QTableWidget;

// Renames the references to a database in one open database; false (or a
// throw) when that database's references could not be renamed.
using KelRenameReferencesStep =
    std::function<bool(KelDatabaseInstance&, const std::string&, const std::string&)>;

// Renames the references to oldName in every open database. When one
// database fails, the databases already renamed (and the failing one, which
// may be half done) are renamed back, so that the references stay as they
// were; false then. An empty step renames with the database's own operation.
bool kelRenameDatabaseReferences(KelDatabaseGroup& group, const std::string& oldName,
                                 const std::string& newName,
                                 const KelRenameReferencesStep& step = {});

class KelDatabasePropertiesDlg : public QDialog {
public:
    enum {
        IDD = 133,
        IDC_NAME = 1004,
        IDC_NOTES = 1005,
        IDC_PROPERTY_LIST = 1058,
        IDC_ADD = 1069,
        IDC_DELETE = 1068
    };

    // The database must be open when the dialog runs.
    KelDatabasePropertiesDlg(const KelWindowContext& context, std::uint32_t dbid,
                             QWidget* parent = nullptr);
    ~KelDatabasePropertiesDlg() override;

    // Fills the controls first; Accepted after OK, Rejected after Cancel or
    // a failed renaming of the references.
    int exec() override;
    bool OnInitDialog();
    void OnOK();
    void OnAdd();
    void OnDelete();
    void endEdit();

    QLineEdit* nameEdit() const { return name; }
    QPlainTextEdit* notesEdit() const { return notes; }
    QTableWidget* getList() const { return list; }
    KelPropertyEdit* getEdit() const { return editors.getEdit(); }
    KelPropertyComboCtrl* getCombo() const { return editors.getCombo(); }

    // The renaming of one database's references that OK uses; empty: the
    // database's own. For tests of a failing database.
    static void setRenameStep(KelRenameReferencesStep step);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    const KelWindowContext& context;
    std::uint32_t dbid;
    bool initialised = false;
    QLineEdit* name;
    QPlainTextEdit* notes;
    QTableWidget* list;
    QPushButton* addButton;
    QPushButton* deleteButton;
    KelPropertyListEditors editors;
};
