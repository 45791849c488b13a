// The Multi-Media tab of the object editor: the pictures attached to an
// object, where picture files are added and pictures removed (the editor
// turns both into model changes at OK); and, for a media object itself,
// the URL page with the object's URL.
#pragma once

#include <list>
#include <map>
#include <string>

#include "kel/model/kident.h"
#include "kel3/editor/editorpage.h"

class KelWindowContext;
class KelObject;
class MObject;
class QLineEdit;
class QListWidget;
class QListWidgetItem;

class KelMediaPage : public KelEditorPage {
public:
    enum { IDD = 194, IDC_LIST = 1003, IDC_ADD = 1005, IDC_REMOVE = 1006 };
    // The picture filter of the file dialogs.
    static const char* const pictureFilter;

    KelMediaPage(const KelWindowContext& context, KelObject* object, QWidget* parent = nullptr);

    bool OnInitDialog();
    void OnAdd();
    void OnRemove();
    void OnDblClk();
    // Adds the files as the file dialog would.
    void addFiles(const QStringList& files);

    bool isModified() const { return modified; }
    const std::list<KelUIdent>& getRemoved() const { return removed; }
    QListWidget* list() const { return pictureList; }
    // The file that the item stands for: a stored picture's path, else the
    // item's own text as a path.
    std::string picturePath(const QListWidgetItem* item) const;
    // The data of an item: a key of a stored picture, 0 for an added file.
    static int itemKey(const QListWidgetItem* item);

private:
    KelObject* object;
    std::map<int, KelUIdent> pictures;
    int nextKey = 1;
    bool modified = false;
    int newCount = 0;
    std::list<KelUIdent> removed;
    QListWidget* pictureList;
};

class KelUrlPage : public KelEditorPage {
public:
    enum { IDD = 170, IDC_URL = 1027, IDC_BROWSE = 1028 };

    KelUrlPage(const KelWindowContext& context, MObject* object, QWidget* parent = nullptr);

    bool OnInitDialog();
    void showUrl(bool markModified);
    void OnBrowse();
    QLineEdit* urlEdit() const { return url; }

private:
    MObject* object;
    QLineEdit* url;
};
