// The modal object editor: a tab control over a private working copy of
// one model object, with the General, Dating, Multi-Media (or URL),
// Location and Properties pages. Nothing reaches the model before OK; OK
// writes the copy back and posts the change notifications, which the
// caller dispatches.
#pragma once

#include <QDialog>
#include <QTabWidget>

#include "kel/model/kident.h"

class KelWindowContext;
class KelObject;
class KelDatabaseGroup;
class KelDatabaseInstance;
class KelGeneralPage;
class KelLocationPage;
class KelMediaPage;
class KelUrlPage;
class KelDatingPage;
class KelPropertiesPage;

class KelObjectEditorTabCtrl : public QTabWidget {
public:
    static constexpr int MAX_PAGES = 5;
    enum { IDC_TAB = 1026 };

    // Throws the integer 0 for a new object without database id, and when
    // the identity of an existing object does not resolve.
    KelObjectEditorTabCtrl(const KelWindowContext& context, const KelUIdent& oid,
                           const KelUIdent& poid, bool isNew, QWidget* parent = nullptr);
    ~KelObjectEditorTabCtrl() override;
    KelObjectEditorTabCtrl(const KelObjectEditorTabCtrl&) = delete;
    KelObjectEditorTabCtrl& operator=(const KelObjectEditorTabCtrl&) = delete;

    // Initialises every page, in index order, and inserts the tabs.
    void createPages();
    // Throws the integer 0 for an index not below the page count.
    QWidget* getPage(int index) const;
    int getCount() const { return pageCount; }

    KelObject* getObject() const { return object; }
    bool ownsWorkingCopy() const { return ownsObject; }
    void releaseObject() { ownsObject = false; }

    KelGeneralPage* generalPage() const;
    KelDatingPage* datingPage() const;
    KelLocationPage* locationPage() const;
    // Null when the Multi-Media role holds the URL page.
    KelMediaPage* mediaPage() const;
    KelUrlPage* urlPage() const;
    KelPropertiesPage* propertiesPage() const;

private:
    const KelWindowContext& context;
    enum Role { GENERAL, DATING, MEDIA, LOCATION, PROPERTIES };
    void addPage(Role role, QWidget* widget, int resource);
    void OnSelChange(int index);
    QWidget* rolePage(Role role) const;

    KelObject* object = nullptr;
    bool ownsObject = true;
    int pageCount = 0;
    int idd[MAX_PAGES] = {};
    QWidget* page[MAX_PAGES] = {};
    // Page index by role; -1 for a role without page.
    int roleIndex[5] = {-1, -1, -1, -1, -1};
    QString pageTexts[MAX_PAGES];
};

class KelObjectEditorDlg : public QDialog {
public:
    enum { IDD = 168 };

    // For a new object the identity carries the database id and kind, id 0;
    // poid names the object under which it is filed (empty for none).
    // Throws the integer 0 as the tab control does.
    KelObjectEditorDlg(const KelWindowContext& context, const KelUIdent& oid, const KelUIdent& poid,
                       bool isNew, QWidget* parent = nullptr);

    bool OnInitDialog();
    // Validates, writes the working copy back and posts; closes only when
    // everything was valid.
    void OnOK();
    void OnCancel() { reject(); }
    int exec() override;

    // The identity of the working copy; after OK on a new object, the one
    // its database gave it.
    KelUIdent getObjectId() const { return objectId; }
    KelObjectEditorTabCtrl* tabs() const { return tab; }

private:
    const KelWindowContext& context;
    // False when the user keeps the editor open rather than lose a date
    // typed over an auto-adjusted time; true once Auto-adjust is off.
    bool keepTypedTime();

    // OK in steps: read the pages into the working copy (a bad value is a
    // message and clears ok), then write it back and post.
    struct Edit;
    void readTexts(Edit& edit);
    void readTime(Edit& edit);
    void readAutoSize(Edit& edit);
    void readLocationLink(Edit& edit);
    void readUrl(Edit& edit);
    void readPosition(Edit& edit);
    void writeBack(const Edit& edit, KelDatabaseGroup& group);
    void storeNew(KelDatabaseInstance& db, const KelUIdent& parent);
    void writeChanges(const Edit& edit, KelDatabaseGroup& group, const KelUIdent& self, bool isNew);
    void addPictures(const Edit& edit, KelDatabaseInstance& db, const KelUIdent& self, bool isNew);

    KelObjectEditorTabCtrl* tab;
    KelUIdent objectId;
    bool initialised = false;
};
