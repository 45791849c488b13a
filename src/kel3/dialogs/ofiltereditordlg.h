// The Filter Editor: the modal dialog that creates, changes and deletes the
// named object filters of the current workspace or of an open database's
// own workspace. Three rows show the first three conditions of a filter;
// the conditions beyond them, and rows the user did not touch, are stored
// back unchanged.
#pragma once

#include <map>
#include <string>
#include <vector>

#include <QDialog>

#include "kel/model/kfilter.h"
#include "kel/model/kident.h"

class KelWindowContext;
class KelObjectPropertyComboCtrl;
class KelWorkspace;
class QCheckBox;
class QComboBox;
class QPushButton;
class QRadioButton;

class KelOFilterEditorDlg : public QDialog {
public:
    enum { IDD = 209 };
    // Control ids (also the controls' object names).
    enum {
        IDC_FILTER_NAME = 1009,
        IDC_DATABASE = 1010,
        IDC_MATCH_ALL = 1103,
        IDC_MATCH_ANY = 1097,
        IDC_CHILDS = 1109,
        IDC_OBJECT_KINDS = 1106,
        IDC_APPLY = 1104,
        IDC_DELETE = 1105,
    };
    static constexpr int ROWS = 3;
    // Property, operator and value list of each row.
    static const int ROW_IDS[ROWS][3];

    // The filter shown first: its name, followed for a filter of a
    // database's own workspace by a blank and the database name in
    // parentheses.
    KelOFilterEditorDlg(const KelWindowContext& context, const std::string& filterName,
                        QWidget* parent = nullptr);
    ~KelOFilterEditorDlg() override;
    KelOFilterEditorDlg(const KelOFilterEditorDlg&) = delete;
    KelOFilterEditorDlg& operator=(const KelOFilterEditorDlg&) = delete;

    bool OnInitDialog();
    // Accepted when closed by OK, or by Close after an Apply or Delete.
    int exec() override;
    // Escape and the window's close button act as Close.
    void reject() override;

    void OnPropertySelected(int row);
    void OnFilterSelected();
    void OnDatabaseSelected();
    void OnApply();
    void OnDelete();
    void OnOKButton();
    void OnClose();
    void OnChange();
    // Ends with OK after dispatching the pending notifications.
    void OnOK();

    // The workspace of the database chosen in 1010 (the current workspace
    // for "<none>"); null when that database is not open.
    KelWorkspace* getWorkspace() const;
    // The filter named in 1009 in that workspace; empty for "<none>" or an
    // absent name.
    KelOFilterHandle getFilter() const;
    void loadFilter();
    void fillOperators(int row);
    void fillValues(int row);

    bool isModified() const { return modified; }
    bool isApplied() const { return applied; }
    const std::string& getFilterName() const { return filterName; }
    KelObjectPropertyComboCtrl* propertyBox(int row) const { return rows[row].property; }
    QComboBox* operatorBox(int row) const { return rows[row].operation; }
    QComboBox* valueBox(int row) const { return rows[row].value; }
    QComboBox* nameBox() const { return nameCombo; }
    QComboBox* databaseBox() const { return databaseCombo; }
    QComboBox* objectKindBox() const { return kindCombo; }
    QRadioButton* matchAllButton() const { return matchAll; }
    QRadioButton* matchAnyButton() const { return matchAny; }
    QCheckBox* childsBox() const { return childs; }
    QPushButton* applyButton() const { return apply; }
    QPushButton* deleteButton() const { return remove; }

private:
    const KelWindowContext& context;
    struct Row {
        KelObjectPropertyComboCtrl* property = nullptr;
        QComboBox* operation = nullptr;
        QComboBox* value = nullptr;
        // The condition the row shows (owned by the loaded filter); while
        // the row is not touched it is stored back as it is.
        AbstractKelBasicFilter* source = nullptr;
        bool touched = false;
    };

    void build();
    void fillFilterNames();
    void selectFilterName(const std::wstring& name, bool firstWhenEmpty);
    void resetRows();
    void showCondition(int row, AbstractKelBasicFilter* condition);
    // The condition the row's controls make; null for "<none>".
    AbstractKelBasicFilter* makeCondition(int row) const;
    int propertyId(int row) const;
    // The entry of the value list that the row's text names; -1 for none.
    int valueEntry(int row) const;
    void touch(int row);
    // Reports a name that the views would read as "name (database)".
    bool refusesName();
    // STATE_CHANGED for the chosen database when its workspace was not
    // modified before.
    void announce(bool wasModified);
    void endWithOk();

    bool modified = false;
    bool applied = false;
    bool initialised = false;
    std::string filterName;
    std::map<int, KelUIdent> locationIds;
    Row rows[ROWS];
    // The filter shown, and its conditions that no row shows.
    KelOFilterHandle loaded;
    std::vector<AbstractKelBasicFilter*> hidden;
    QComboBox* nameCombo = nullptr;
    QComboBox* databaseCombo = nullptr;
    QComboBox* kindCombo = nullptr;
    QRadioButton* matchAll = nullptr;
    QRadioButton* matchAny = nullptr;
    QCheckBox* childs = nullptr;
    QPushButton* apply = nullptr;
    QPushButton* remove = nullptr;
};
