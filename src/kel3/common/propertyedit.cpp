/*
 * Shows a property set as a three-column table, lets the user change values in place and carries
 * the changes back to the set. initPropertyList fills the rows and makes the two editors,
 * beginPropertyEdit lays one of them over a Value cell, their endEdit writes into the table, and
 * applyPropertyList compares the table with the set. These steps are linked by the id stored in
 * the Property cell: the definition's own id, or for an enumeration with a value the id of that
 * value. An editor's text counts only after endEdit, so that must run before applyPropertyList.
 */
#include "kel3/common/propertyedit.h"

#include <initializer_list>

#include <QAbstractItemView>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QStyledItemDelegate>
#include <QTableWidget>

#include "kel/lang/kdict.h"
#include "kel/model/kapp.h"
#include "kel/model/propmgr.h"
#include "kel3/common/modelaccess.h"
#include "kel3/common/uitext.h"
#include "qycore/messenger.h"
#include "qycore/qyio.h"
#include "qycore/qystring.h"

namespace {

// Roles of the Property cell beyond the item data.
constexpr int ROW_ID = Qt::UserRole;
// The set held a value of an enumeration that matches none of its values.
constexpr int ROW_UNMATCHED = Qt::UserRole + 1;

// Makes the item when the cell has none yet, so callers can write to it directly; the table owns
// it.
QTableWidgetItem* cell(QTableWidget* list, int row, int column) {
    QTableWidgetItem* item = list->item(row, column);
    if (!item) {
        item = new QTableWidgetItem();
        list->setItem(row, column, item);
    }
    return item;
}

QString cellText(const QTableWidget* list, int row, int column) {
    const QTableWidgetItem* item = list->item(row, column);
    return item ? item->text() : QString();
}

// A row of the list whose Property cell reads exactly the text.
bool isRowLabel(const QTableWidget* list, const QString& text) {
    for (int r = 0; r < list->rowCount(); ++r)
        if (cellText(list, r, 0) == text) return true;
    return false;
}

// The definition id of a row: the owner of its value id, or the id itself.
int rowDefinitionId(const KelPropertyManager& manager, const QTableWidget* list, int row) {
    const int id = propertyRowId(list, row);
    const int owner = manager.getPropertyTable().findIdByValue(id);
    return owner != 0 ? owner : id;
}

// The label rectangle of a cell, in the viewport's coordinates.
QRect cellRect(QTableWidget* list, int row, int column) {
    return list->visualRect(list->model()->index(row, column));
}

// Draws a line under the recorded items of the drop-down list.
class SeparatorDelegate : public QStyledItemDelegate {
public:
    SeparatorDelegate(const KelObjectPropertyComboCtrl* combo, QObject* parent)
        : QStyledItemDelegate(parent), combo(combo) {}

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        QStyledItemDelegate::paint(painter, option, index);
        if (!combo->getSeparators().count(index.row())) return;
        const QRect r = option.rect;
        painter->save();
        painter->setPen(option.palette.color(QPalette::Text));
        // The line covers the right half only: in a row 200 wide starting at 0 it begins at x =
        // 100.
        painter->drawLine(r.left() + r.width() / 2, r.bottom(), r.right(), r.bottom());
        painter->restore();
    }

private:
    const KelObjectPropertyComboCtrl* combo;
};

}  // namespace

// 0 stands for a row without an item or without a stored id.
int propertyRowId(const QTableWidget* list, int row) {
    const QTableWidgetItem* item = list->item(row, 0);
    return item ? item->data(ROW_ID).toInt() : 0;
}

void setPropertyRowId(QTableWidget* list, int row, int id) {
    cell(list, row, 0)->setData(ROW_ID, id);
}

// Edit box.

KelPropertyEdit::KelPropertyEdit(QWidget* parent) : QLineEdit(parent) {}

void KelPropertyEdit::beginEdit(int r, QTableWidget* l) {
    // An edit still open is written to its own row first, before row and list are overwritten.
    endEdit();
    if (!l || r < 0 || r >= l->rowCount()) return;
    editing = true;
    row = r;
    list = l;
    // The rectangle is in viewport coordinates, so the box has to be a child of the list's
    // viewport, as initPropertyList makes it.
    setGeometry(cellRect(l, r, 1));
    setText(cellText(l, r, 1));
    show();
    selectAll();
    setFocus();
}

// The row is checked again because the list may have lost rows since beginEdit. A second call
// finds editing false and writes nothing.
void KelPropertyEdit::endEdit() {
    if (editing && list && row < list->rowCount()) cell(list, row, 1)->setText(text());
    editing = false;
    row = -1;
    list = nullptr;
    hide();
}

// Drop-down.

KelPropertyComboCtrl::KelPropertyComboCtrl(const KelWindowContext& context,
                                           const std::vector<std::wstring>& offered,
                                           QWidget* parent)
    : QComboBox(parent), context(context), texts(offered) {
    // A value is one of the definition's values: no free text.
    setEditable(false);
    connect(this, &QComboBox::currentIndexChanged, this, [this](int index) { OnCommand(index); });
}

// Changes only the stored lists; the box itself is filled from them by the next beginEdit.
void KelPropertyComboCtrl::setItems(const std::vector<std::wstring>& offered,
                                    const std::vector<int>& offeredIds) {
    texts = offered;
    ids = offeredIds;
}

void KelPropertyComboCtrl::beginEdit(int r, int c, QTableWidget* l) {
    endEdit();
    if (!l || r < 0 || r >= l->rowCount()) return;
    editing = true;
    row = r;
    column = c;
    list = l;
    // Clearing, adding and selecting entries all emit currentIndexChanged. The flag keeps
    // OnCommand from writing an id into the row before the user has chosen anything.
    filling = true;
    clear();
    for (std::size_t i = 0; i < texts.size(); ++i) {
        const QString text = QString::fromStdWString(texts[i]);
        // A text that already labels a row is not offered, since endEdit would refuse it.
        if (isRowLabel(l, text)) continue;
        // The id list may be shorter than the texts; an entry without an id later changes the
        // cell's text but leaves the row's id alone.
        if (i < ids.size())
            addItem(text, ids[i]);
        else
            addItem(text);
    }
    // Sorting moves whole model rows, so each id stays with its text.
    model()->sort(0);
    // Over the cell only: a taller box would hide the rows below it and take
    // their clicks.
    const QRect r0 = cellRect(l, r, c);
    setGeometry(r0);
    view()->setMinimumWidth(200);
    // When the cell's text is not among the entries the index becomes -1, which endEdit takes as
    // nothing chosen.
    setCurrentIndex(findText(cellText(l, r, c), Qt::MatchExactly));
    filling = false;
    show();
    setFocus();
    if (isVisible()) showPopup();
}

// False means the chosen text already labels a row; the cell is then left as it was, but the edit
// is over and the box hidden in either case.
bool KelPropertyComboCtrl::endEdit() {
    hidePopup();
    bool ok = true;
    // Nothing chosen (the cell's value is none of the offered ones): the
    // cell keeps its value.
    if (editing && currentIndex() >= 0) {
        const QString text = currentText();
        if (list && isRowLabel(list, text)) {
            context.messenger().error("Property is already defined.");
            ok = false;
        } else if (list && row < list->rowCount()) {
            // The chosen entry's id goes with its label.
            const int index = findText(text, Qt::MatchExactly);
            if (index >= 0 && itemData(index).isValid())
                setPropertyRowId(list, row, itemData(index).toInt());
            cell(list, row, column)->setText(text);
        }
    }
    editing = false;
    row = -1;
    column = -1;
    list = nullptr;
    hide();
    return ok;
}

// The row's id follows the current entry at once while the cell's text waits for endEdit, so the
// two can differ as long as the box is open.
void KelPropertyComboCtrl::OnCommand(int index) {
    if (filling || !editing || !list || index < 0 || row >= list->rowCount()) return;
    const QVariant data = itemData(index);
    if (data.isValid()) setPropertyRowId(list, row, data.toInt());
}

// Combo box with separators.

KelObjectPropertyComboCtrl::KelObjectPropertyComboCtrl(QWidget* parent) : QComboBox(parent) {
    // The delegate belongs to the view and reads the recorded rows at each paint, so separators
    // added later show as well.
    view()->setItemDelegate(new SeparatorDelegate(this, view()));
}

void KelObjectPropertyComboCtrl::addSeparator(int index) {
    separators.insert(index);
}

// The list.

void initPropertyList(const KelWindowContext& context, int listId, QWidget* dialog,
                      const KelUIdent& oid, const KelUIdent& poid, const KelPropertySet& set,
                      KelPropertyEdit*& edit, KelPropertyComboCtrl*& combo) {
    // The table is found by its object name, the id in decimal. Without dialog or table nothing
    // happens and the editor pointers stay as they are.
    if (!dialog) return;
    auto* list = dialog->findChild<QTableWidget*>(QString::number(listId));
    if (list) initPropertyList(context, list, oid, poid, set, edit, combo);
}

// Can be called again to refill the list: the old rows go first, and the editors are made only
// while their pointers are null. The pointers must therefore start as null or point to live
// editors.
void initPropertyList(const KelWindowContext& context, QTableWidget* list, const KelUIdent& oid,
                      const KelUIdent& poid, const KelPropertySet& set, KelPropertyEdit*& edit,
                      KelPropertyComboCtrl*& combo) {
    QyTraceScope trace("initPropertyList", __FILE__, __LINE__, QyLevel::DEBUG);
    list->setRowCount(0);
    list->setSelectionBehavior(QAbstractItemView::SelectRows);
    list->setSelectionMode(QAbstractItemView::SingleSelection);
    list->setShowGrid(true);
    // The table's own cell editing is off; values change only through the two editors laid over
    // the cells.
    list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    list->verticalHeader()->hide();
    list->horizontalHeader()->setSectionsMovable(true);
    list->horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    list->setColumnCount(3);
    list->setHorizontalHeaderLabels(
        {QStringLiteral("Property"), QStringLiteral("Value"), QStringLiteral("Flags")});
    list->setColumnWidth(0, 100);
    list->setColumnWidth(1, 250);
    list->setColumnWidth(2, 300);

    const KelPropertyManager& manager = context.properties();
    const KelPropertyTable& table = manager.getPropertyTable();
    int row = 0;
    for (const auto& [name, definition] : table.getMap()) {
        // Whether a property is listed depends on the kinds of both identities, not only on the
        // definition.
        if (definition.isInternal() || !definition.hasEnumEntry(oid.getKind(), poid.getKind()))
            continue;
        addPropertyRow(context, name, definition, list, set, row++);
        // A sub-property follows the property it refines.
        if (const int child = manager.findChildId(definition.getId())) {
            const std::string& childName = manager.getName(child);
            // The child must sit directly below its parent: beginPropertyEdit reads the id of the
            // row above to find the values a sub-property can take. With the parent in row 3 the
            // child is in row 4.
            addPropertyRow(context, childName, table.getProperty(childName), list, set, row++);
        }
    }

    if (!edit) edit = new KelPropertyEdit(list->viewport());
    edit->setGeometry(0, 0, 1, 1);
    edit->hide();
    if (!combo) combo = new KelPropertyComboCtrl(context, {}, list->viewport());
    combo->setGeometry(0, 0, 1, 1);
    combo->hide();
}

// The label cell first gets the definition's id, which a matching enumeration value replaces by
// its own. If the definition is 40 and the stored value 42, the row carries 42, and
// rowDefinitionId leads back to 40 through the table. A property the set does not hold gets an
// empty Value cell.
void addPropertyRow(const KelWindowContext& context, const std::string& name,
                    const KelPropertyDefinition& d, QTableWidget* list, const KelPropertySet& set,
                    int row) {
    const int lang = context.language();
    list->insertRow(row);
    QTableWidgetItem* label = cell(list, row, 0);
    label->setText(upperFirst(std::wstring(d.getNames().getText(lang, false))));
    label->setData(ROW_ID, d.getId());
    QString text;
    KelPropertyValue value;
    if (set.get(name, value)) {
        const std::string s = value.getConstValue().getText();
        if (d.getKind() == KelPropertyDefinition::ENUMERATION) {
            // Among this property's own values: another property may have a
            // value of the same name.
            const int v = d.findValueIdByName(s);
            if (v != 0) {
                label->setData(ROW_ID, v);
                text = upperFirst(std::wstring(d.getValueLabelsConst(v).getText(lang, false)));
            } else if (!s.empty()) {
                // The Value cell stays empty here, just like one the user has cleared; the mark
                // lets applyPropertyList tell the two apart.
                label->setData(ROW_UNMATCHED, true);
            }
        } else {
            text = QString::fromStdString(s);
        }
    }
    cell(list, row, 1)->setText(text);
    cell(list, row, 2)
        ->setText(d.isReadOnly()
                      ? QString::fromStdWString(context.dictionaries().lookup("read-only", lang))
                      : QString());
}

// Opens an editor only for a hit in the Value column of a property that is not read-only. The
// position is in viewport coordinates, as indexAt expects.
void beginPropertyEdit(const KelWindowContext& context, const KelUIdent& oid, const KelUIdent& poid,
                       QTableWidget* list, KelPropertyEdit* edit, KelPropertyComboCtrl* combo,
                       const QPoint& pos) {
    QyTraceScope trace("beginPropertyEdit", __FILE__, __LINE__, QyLevel::DEBUG);
    if (!list) return;
    const QModelIndex hit = list->indexAt(pos);
    if (!hit.isValid() || hit.column() != 1) return;
    const int row = hit.row();
    const KelPropertyManager& manager = context.properties();
    const KelPropertyTable& table = manager.getPropertyTable();
    const int id = propertyRowId(list, row);
    int definitionId = table.findIdByValue(id);
    // No owner in the table: the id's name is split instead, and if it is not a value key the id
    // is taken as the definition's own.
    if (definitionId == 0) {
        int owner = 0;
        std::string local;
        definitionId = splitValueKey(manager.getName(id), owner, local) ? owner : id;
    }
    const KelPropertyDefinition& d = table.getProperty(manager.getName(definitionId));
    if (d.isReadOnly()) return;
    const int lang = context.language();
    if (d.getKind() == KelPropertyDefinition::ENUMERATION) {
        if (!combo) return;
        std::vector<int> ids;
        std::vector<std::wstring> labels;
        // A sub-property's values depend on what the row above holds, so that row's id is passed
        // on; in row 0 there is none and 0 is passed.
        if (d.getPid() != 0)
            labels = d.listValues(row > 0 ? propertyRowId(list, row - 1) : 0, lang, ids);
        else
            labels = d.listEnumValues(oid.getKind(), poid.getKind(), lang, ids);
        // The cells show their labels with the first letter raised, and the combo looks for the
        // cell's text exactly, so the offered labels need the same form.
        for (std::wstring& l : labels)
            l = toUpperFirstW(l);
        combo->setItems(labels, ids);
        combo->beginEdit(row, 1, list);
    } else if (d.getKind() == KelPropertyDefinition::STRING) {
        // Kinds other than enumeration and string open no editor.
        if (edit) edit->beginEdit(row, list);
    }
}

// Works in two passes: the first adds and updates values row by row, the second erases properties
// whose cell is empty. Returns whether the set was changed.
bool applyPropertyList(const KelWindowContext& context, QTableWidget* list, KelPropertySet& set) {
    QyTraceScope trace("applyPropertyList", __FILE__, __LINE__, QyLevel::DEBUG);
    bool changed = false;
    const KelPropertyManager& manager = context.properties();
    const KelPropertyTable& table = manager.getPropertyTable();
    // Rows of enumerations whose stored value matched no listed value and
    // that the user left alone: their stored value stays as it is.
    auto untouched = [list, &manager](int row) {
        // Choosing a value puts its id in the row and its label in the cell, so either of the last
        // two conditions failing shows that the user has acted.
        const QTableWidgetItem* label = list->item(row, 0);
        return label && label->data(ROW_UNMATCHED).toBool() &&
               rowDefinitionId(manager, list, row) == propertyRowId(list, row) &&
               cellText(list, row, 1).isEmpty();
    };
    for (int row = 0; row < list->rowCount(); ++row) {
        const std::string label = cellText(list, row, 0).toStdString();
        const int id = propertyRowId(list, row);
        const int owner = table.findIdByValue(id);
        std::string name, valueText;
        // An enumeration's value is taken from the row's id, not from the cell, because the cell
        // holds a label in the current language while the set stores the value's name.
        if (owner != 0) {
            name = manager.getName(owner);
            int key = 0;
            std::string local;
            splitValueKey(manager.getName(id), key, local);
            if (key != 0) valueText = local;
        } else {
            name = manager.getName(id);
        }
        if (name.empty()) continue;
        const KelPropertyDefinition& d = table.getProperty(name);
        if (d.getKind() == KelPropertyDefinition::STRING)
            valueText = cellText(list, row, 1).toStdString();
        if (!set.contains(name)) {
            // An empty row adds nothing.
            if (valueText.empty()) continue;
            // The flags are read-only, persistent and internal, in that order: a value added here
            // is persistent only.
            set.add(name, KelPropertyValue(QyValue(valueText), false, true, false));
            changed = true;
            continue;
        }
        if (label == "URL" || d.isReadOnly() || untouched(row)) continue;
        if (d.getKind() != KelPropertyDefinition::STRING &&
            d.getKind() != KelPropertyDefinition::ENUMERATION)
            continue;
        KelPropertyValue stored;
        set.get(name, stored);
        // Equal text is no change, so applying an unedited list does not report one.
        if (stored.getConstValue().getText() == valueText) continue;
        // Only the text is replaced; the stored value's three flags are carried over.
        set.set(name,
                KelPropertyValue(QyValue(valueText), stored.isReadOnly(), stored.isPersistent(),
                                 stored.isInternal()),
                false);
        changed = true;
    }
    // Erase what the user cleared; a property without a row here keeps its value.
    std::vector<std::string> cleared;
    // The names are collected first and erased afterwards, so the set does not change while it is
    // being walked.
    for (const auto& [name, value] : set.getProperties()) {
        const KelPropertyDefinition& d = table.getProperty(name);
        if (d.isInternal() || d.getId() == 0) continue;
        for (int row = 0; row < list->rowCount(); ++row) {
            if (rowDefinitionId(manager, list, row) != d.getId()) continue;
            if (cellText(list, row, 1).isEmpty() && !untouched(row)) cleared.push_back(name);
            // Only the first row of a definition decides.
            break;
        }
    }
    // A string the user emptied was set to empty text in the first pass and leaves the set here.
    for (const std::string& name : cleared) {
        set.erase(name);
        changed = true;
    }
    return changed;
}

// The context is kept by address and must outlive this object; the list must not be null. Calling
// init again does not double the events, since Qt keeps one installation of the same filter per
// object.
void KelPropertyListEditors::init(const KelWindowContext& shownIn, QTableWidget* shown,
                                  QObject* watcher, const KelUIdent& oid, const KelUIdent& poid,
                                  const KelPropertySet& set) {
    context = &shownIn;
    list = shown;
    initPropertyList(*context, list, oid, poid, set, edit, combo);
    for (QObject* watched : std::initializer_list<QObject*>{list->viewport(), list, edit, combo})
        watched->installEventFilter(watcher);
}

void KelPropertyListEditors::endEdit() {
    if (edit) edit->endEdit();
    if (combo) combo->endEdit();
}

bool KelPropertyListEditors::isEditing() const {
    return (edit && edit->isEditing()) || (combo && combo->isEditing());
}

// Meant to be called from the watcher's event filter: true swallows the event, false lets it go
// on. Before init there is no list and everything passes.
bool KelPropertyListEditors::filter(QObject* watched, QEvent* event, const Identities& identities) {
    if (!list) return false;
    switch (event->type()) {
        case QEvent::MouseButtonDblClick: {
            if (watched != list->viewport()) return false;
            // The open edit is closed first, so its value is in the table before the next editor
            // reads its cell.
            endEdit();
            KelUIdent oid, poid;
            // The identities are asked for at each double click, so the offered values fit what is
            // current then, not what init was given.
            identities(oid, poid);
            beginPropertyEdit(*context, oid, poid, list, edit, combo,
                              static_cast<QMouseEvent*>(event)->position().toPoint());
            return true;
        }
        case QEvent::MouseButtonPress:
            // A click elsewhere in the list ends the edit; the press still goes on to the table,
            // which selects the row.
            if (watched == list->viewport()) endEdit();
            return false;
        case QEvent::KeyPress: {
            // Without an open editor the keys keep their usual meaning in the list and the window.
            if (!isEditing()) return false;
            const int key = static_cast<QKeyEvent*>(event)->key();
            if (key == Qt::Key_Escape) {
                // The undo has to come before endEdit, which copies whatever the box holds into
                // the cell.
                if (watched == edit && edit->isUndoAvailable()) edit->undo();
            } else if (key != Qt::Key_Return && key != Qt::Key_Enter) {
                return false;
            }
            endEdit();
            // Swallowing the key keeps Return and Escape from also reaching the dialog, where they
            // could accept or close it.
            return true;
        }
        default:
            return false;
    }
}
