/*
 * Edits an object's name in the current language and stores it on OK. The constructor shows the
 * present name of an existing object; accept writes the text back, or first creates the object in
 * the database that oid names and posts its notifications. An unknown database or a thrown error
 * is reported through the messenger and leaves the dialog open with the text as typed.
 */
#include "kel3/objeditor.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLineEdit>
#include <QPushButton>

#include "kel/model/dbinst.h"
#include "kel/model/kapp.h"
#include "kel/model/knotify.h"
#include "qycore/messenger.h"

namespace {

KelApplication* model() {
    return KelApplication::instance(0);
}

}  // namespace

KelObjectEditorDlg::KelObjectEditorDlg(const KelUIdent& oid, const KelUIdent& pid, bool isNew,
                                       QWidget* parent)
    : QDialog(parent), oid(oid), pid(pid), isNew(isNew) {
    // The database id of a new object must be set because accept creates the object there; an
    // existing object's id is not tested here.
    if (isNew && oid.getDbid() == 0) throw 0;
    setObjectName(QString::number(IDD));
    setWindowTitle(QStringLiteral("ZO-RAK Object Editor"));
    name = new QLineEdit(this);
    name->setObjectName(QString::number(NAME));
    if (!isNew) {
        // An object that is not found leaves the field empty.
        if (const KelObject* object = model()->getDatabases().getObject(oid))
            name->setText(QString::fromStdWString(object->getName(model()->getCurrentLanguage())));
    }
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Ok)->setObjectName(QStringLiteral("1"));
    buttons->button(QDialogButtonBox::Cancel)->setObjectName(QStringLiteral("2"));
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto* layout = new QFormLayout(this);
    layout->addRow(QStringLiteral("&Name:"), name);
    layout->addRow(buttons);
}

void KelObjectEditorDlg::accept() {
    KelDatabaseGroup& group = model()->getDatabases();
    const int language = model()->getCurrentLanguage();
    const std::wstring text = name->text().toStdWString();
    try {
        // Asked again at OK, since the dialog does not keep the database open; getDatabase below
        // relies on it.
        if (!group.hasDatabase(oid.getDbid())) {
            KelMessenger::instance()->error("Invalid database identifier (" +
                                            std::to_string(oid.getDbid()) + ").");
            return;
        }
        KelDatabaseInstance& database = group.getDatabase(oid.getDbid());
        KelNotifier* notifier = model()->getNotifier();
        if (isNew) {
            // The identity passed in carries only the database and the kind, with local number 0;
            // the number comes from the database.
            KelObject* object =
                database.createObject(KelUIdent(oid.getDbid(), KelLIdent(0, oid.getKind())));
            if (!object) return;
            object->setName(language, text);
            database.setModified();
            // Taken over before posting, so that the notifications and getObjectId name the stored
            // object.
            oid = object->getOid();
            notifier->post(KelNotification(KelNotification::CREATE, oid, pid, true));
            // With parent and object both in database 3, CREATE, REMOVE and ADD are posted in that
            // order; with the parent in database 4 or unset, CREATE alone.
            if (pid.isSet() && pid.getDbid() == oid.getDbid()) {
                notifier->post(KelNotification(KelNotification::REMOVE, oid, pid, true));
                notifier->post(KelNotification(KelNotification::ADD, oid, pid, true));
            }
        } else if (KelObject* object = group.getObject(oid)) {
            object->setName(language, text);
            database.setModified();
        }
    } catch (...) {
        // Catches every type of exception, so none travels up into Qt's signal handling.
        KelMessenger::instance()->error("The object cannot be stored.");
        return;
    }
    QDialog::accept();
}
