// The Properties tab of the object editor: the property list of the editor's
// working copy, written back into its property set when the editor asks.
#pragma once

#include <QPointer>
#include <QWidget>

#include "kel/model/kident.h"
#include "kel3/common/propertyedit.h"

class KelWindowContext;
class KelObject;
class QTableWidget;

class KelPropertiesPage : public QWidget {
public:
    enum { IDC_PROPERTY_LIST = 1061 };

    // The object is the editor's working copy (not owned). The constructor
    // fills the list (OnInitDialog).
    KelPropertiesPage(const KelWindowContext& context, KelObject* object,
                      QWidget* parent = nullptr);
    ~KelPropertiesPage() override;

    bool OnInitDialog();
    // Ends any editing and writes the list into the object's property set;
    // true when the set changed. The editor calls it once, at OK.
    bool isModified();
    void endEdit();

    QTableWidget* getList() const { return list; }
    KelPropertyEdit* getEdit() const { return editors.getEdit(); }
    KelPropertyComboCtrl* getCombo() const { return editors.getCombo(); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    const KelWindowContext& context;
    // The identities that decide which definitions apply: at start-up a
    // relation's parent is the object that owns it, on a double click the
    // object's parent for every kind.
    void identities(KelUIdent& oid, KelUIdent& poid, bool atStart) const;

    KelObject* object;
    QTableWidget* list;
    KelPropertyListEditors editors;
};
