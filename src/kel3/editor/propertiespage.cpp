/*
 * Shows the property set of the editor's working copy in a table and writes the table back into
 * that set when asked. Filling starts from a temporary copy of the set, while the way back goes
 * from the table through applyPropertyList into the object's own set. An open cell editor has to
 * be ended before the table is read or destroyed, so isModified and the destructor both call
 * endEdit first.
 */
#include "kel3/editor/propertiespage.h"

#include <QEvent>
#include <QTableWidget>
#include <QVBoxLayout>

#include "kel/io/exif.h"
#include "kel/model/dbgroup.h"
#include "kel/model/dbinst.h"
#include "kel/model/kapp.h"
#include "kel/model/kind.h"
#include "kel/model/kobject.h"
#include "kel/model/mobject.h"
#include "kel3/common/modelaccess.h"
#include "kel3/common/propertyedit.h"
#include "qycore/qyio.h"

KelPropertiesPage::KelPropertiesPage(const KelWindowContext& context, KelObject* o, QWidget* parent)
    : QWidget(parent), context(context), object(o), list(new QTableWidget(this)) {
    list->setObjectName(QString::number(IDC_PROPERTY_LIST));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(list);
    OnInitDialog();
}

KelPropertiesPage::~KelPropertiesPage() {
    // The edits end while the list still holds its rows.
    endEdit();
}

// For a relation, oid becomes the identity of the linked object; when the link resolves to
// nothing, oid stays that of the relation itself.
void KelPropertiesPage::identities(KelUIdent& oid, KelUIdent& poid, bool atStart) const {
    oid = object->getOid();
    poid = KelUIdent();
    if (oid.getKind() == KelObjectKind::RELATION) {
        if (KelObject* linked = object->getLinkedObject()) oid = linked->getOid();
        if (atStart) {
            const std::uint32_t dbid = object->getOid().getDbid();
            if (const KelDatabaseInstance* database = context.openedDatabase(dbid)) {
                const KelLIdent owner = database->findRelationOwner(object->getOid().getId());
                poid = KelUIdent(dbid, owner);
            }
            // At start-up a relation ends here even when its database is not open; poid is then
            // empty and the object's own parent is not consulted.
            return;
        }
    }
    if (KelObject* parent = object->getParent()) poid = parent->getOid();
}

bool KelPropertiesPage::OnInitDialog() {
    QyTraceScope trace("KelPropertiesPage::OnInitDialog", __FILE__, __LINE__, QyLevel::DEBUG);
    if (!object) return true;
    // The copy serves the display only: a picture's EXIF tags join it.
    KelPropertySet set(object->getPropertySet());
    // The class id is what makes the static_cast below valid, so the two must stay together.
    if (object->getClassId() == KelClassId::MOBJECT) {
        const KelExifReader exif(static_cast<MObject*>(object)->path());
        for (const auto& [name, value] : exif.getTags())
            set.add(name, KelPropertyValue(value, true, false, false));
    }
    KelUIdent oid, poid;
    identities(oid, poid, true);
    editors.init(context, list, this, oid, poid, set);
    return true;
}

void KelPropertiesPage::endEdit() {
    editors.endEdit();
}

bool KelPropertiesPage::isModified() {
    endEdit();
    if (!object) return false;
    return applyPropertyList(context, list, object->getPropertySet());
}

bool KelPropertiesPage::eventFilter(QObject* watched, QEvent* event) {
    // Return and Escape that end no edit are the editor's OK and Cancel.
    if (editors.filter(watched, event,
                       [this](KelUIdent& oid, KelUIdent& poid) { identities(oid, poid, false); }))
        return true;
    return QWidget::eventFilter(watched, event);
}
