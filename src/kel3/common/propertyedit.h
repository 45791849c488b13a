// The property list: a three-column list of the property definitions that
// apply to one object, edited in place with an edit box (string values) or a
// drop-down (enumeration values), and written back into a property set.
#pragma once

#include <functional>
#include <set>
#include <string>
#include <vector>

#include <QComboBox>
#include <QEvent>
#include <QLineEdit>
#include <QPoint>
#include <QPointer>

#include "kel/model/kident.h"

class KelPropertyDefinition;
class KelPropertySet;
class KelWindowContext;
class QTableWidget;

// The edit box placed over a Value cell of a string property.
class KelPropertyEdit : public QLineEdit {
public:
    explicit KelPropertyEdit(QWidget* parent = nullptr);

    void beginEdit(int row, QTableWidget* list);
    // The cell takes the box's text; the box hides.
    void endEdit();
    // What the window's destruction does: the edit ends first.
    void OnDestroy() { endEdit(); }
    bool isEditing() const { return editing; }
    int getRow() const { return row; }

private:
    bool editing = false;
    int row = -1;
    QPointer<QTableWidget> list;
};

// The drop-down placed over a Value cell of an enumeration property.
class KelPropertyComboCtrl : public QComboBox {
public:
    // The context must outlive the drop-down.
    explicit KelPropertyComboCtrl(const KelWindowContext& context,
                                  const std::vector<std::wstring>& texts = {},
                                  QWidget* parent = nullptr);

    void setItems(const std::vector<std::wstring>& texts, const std::vector<int>& ids);
    void beginEdit(int row, int column, QTableWidget* list);
    // False, with "Property is already defined.", when the text is the label
    // of a row; the cell then keeps its text.
    bool endEdit();
    void OnDestroy() { endEdit(); }
    bool isEditing() const { return editing; }
    int getRow() const { return row; }

private:
    // A chosen entry gives its id to the edited row.
    void OnCommand(int index);

    const KelWindowContext& context;
    bool editing = false;
    bool filling = false;
    int row = -1;
    int column = -1;
    QPointer<QTableWidget> list;
    std::vector<std::wstring> texts;
    std::vector<int> ids;
};

// A combo box whose drop-down list draws a line under the recorded items.
class KelObjectPropertyComboCtrl : public QComboBox {
public:
    explicit KelObjectPropertyComboCtrl(QWidget* parent = nullptr);

    void addSeparator(int index);
    const std::set<int>& getSeparators() const { return separators; }

private:
    std::set<int> separators;
};

// Row access: the item data of a row (a definition id or a value id).
int propertyRowId(const QTableWidget* list, int row);
void setPropertyRowId(QTableWidget* list, int row, int id);

// Fills the list (found by its object name, the control id, inside the
// dialog) with the definitions that apply to (object kind, parent kind) and
// the values of the set. Creates the edit box and the drop-down hidden inside
// the list when the pointers are null; the list's viewport is their parent.
void initPropertyList(const KelWindowContext& context, int listId, QWidget* dialog,
                      const KelUIdent& oid, const KelUIdent& poid, const KelPropertySet& set,
                      KelPropertyEdit*& edit, KelPropertyComboCtrl*& combo);
void initPropertyList(const KelWindowContext& context, QTableWidget* list, const KelUIdent& oid,
                      const KelUIdent& poid, const KelPropertySet& set, KelPropertyEdit*& edit,
                      KelPropertyComboCtrl*& combo);
void addPropertyRow(const KelWindowContext& context, const std::string& name,
                    const KelPropertyDefinition& definition, QTableWidget* list,
                    const KelPropertySet& set, int row);
// On a double click at pos (the list viewport's coordinates): opens the
// editor of the Value cell there, when the property can be edited.
void beginPropertyEdit(const KelWindowContext& context, const KelUIdent& oid, const KelUIdent& poid,
                       QTableWidget* list, KelPropertyEdit* edit, KelPropertyComboCtrl* combo,
                       const QPoint& pos);
// Writes the rows into the set; true when the set changed.
bool applyPropertyList(const KelWindowContext& context, QTableWidget* list, KelPropertySet& set);

// The editors of one property list on a page or dialog, and what the list's
// events do with them: a double click on a Value cell opens its editor, a
// click in the list ends the edit, and while a value is edited Return ends
// the edit and Escape first takes back what was typed and then ends it. Both
// keys are consumed then, so they never reach the buttons around the list.
class KelPropertyListEditors {
public:
    // Which definitions apply: the identities of the object and its parent.
    using Identities = std::function<void(KelUIdent& oid, KelUIdent& poid)>;

    // Fills the list (initPropertyList) and has the watcher's event filter
    // see the events of the list, its viewport and the two editors.
    // The context must outlive the editors.
    void init(const KelWindowContext& context, QTableWidget* list, QObject* watcher,
              const KelUIdent& oid, const KelUIdent& poid, const KelPropertySet& set);
    void endEdit();
    bool isEditing() const;
    // For the watcher's event filter: true when the event was taken. The
    // identities are asked at a double click.
    bool filter(QObject* watched, QEvent* event, const Identities& identities);

    KelPropertyEdit* getEdit() const { return edit; }
    KelPropertyComboCtrl* getCombo() const { return combo; }

private:
    const KelWindowContext* context = nullptr;
    QTableWidget* list = nullptr;
    KelPropertyEdit* edit = nullptr;
    KelPropertyComboCtrl* combo = nullptr;
};
