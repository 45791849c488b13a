// The object editor in its first form: the name of the object in the
// current language. New objects are stored in their database on OK and
// announced (CREATE, and REMOVE and ADD under a parent of the same
// database); the caller dispatches. The tab pages come later.
#pragma once

#include <QDialog>

#include "kel/model/kident.h"

class QLineEdit;

class KelObjectEditorDlg : public QDialog {
public:
    enum { IDD = 168, NAME = 1000 };

    // Throws an integer for a new object without database.
    KelObjectEditorDlg(const KelUIdent& oid, const KelUIdent& pid, bool isNew,
                       QWidget* parent = nullptr);

    // After OK on a new object: the identity the database gave it.
    KelUIdent getObjectId() const { return oid; }

    // OK: the object is stored and announced.
    void accept() override;

private:
    KelUIdent oid;
    KelUIdent pid;
    bool isNew;
    QLineEdit* name;
};
