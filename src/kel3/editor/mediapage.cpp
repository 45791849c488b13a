/*
 * Lists the pictures attached to an object, or edits the URL of a single media object, as two
 * pages of the object editor. The picture page keeps its edits to itself: stored pictures carry a
 * key into a map of identities, added files carry key 0, and removals are collected for the editor
 * to carry out at OK. The URL page writes a browsed path straight into the object it was given and
 * flags its text field as edited. Both pages must be filled through OnInitDialog after they are
 * built, since the constructors only lay out controls.
 */
#include "kel3/editor/mediapage.h"

#include <algorithm>
#include <vector>

#include <QApplication>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

#include "kel/model/dbgroup.h"
#include "kel/model/kapp.h"
#include "kel/model/mobject.h"
#include "kel3/common/modelaccess.h"
#include "kel3/common/shellservices.h"
#include "kel3/dialogs/pictureviewerdlg.h"
#include "noxcore/noxpath.h"
#include "qycore/qyio.h"

using namespace KelEditorUi;

const char* const KelMediaPage::pictureFilter =
    "Picture Files (JPEG;GIF;PNG)|*.jpg;*.jpeg;*.gif;*.png|JPEG (*.JPG;*.JPEG)|*.jpg;*.jpeg|GIF "
    "(*.GIF)|*.gif|PNG (*.PNG)|*.png|All Files (*.*)|*.*||";

namespace {

// The key travels on the item because the list sorts by text, so a row number says nothing about
// the order of loading or adding.
QListWidgetItem* newItem(QListWidget* list, const QString& text, int key) {
    auto* item =
        new QListWidgetItem(QApplication::style()->standardIcon(QStyle::SP_FileIcon), text);
    item->setData(Qt::UserRole, key);
    list->addItem(item);
    return item;
}

KelDatabaseInstance* databaseOf(const KelWindowContext& context, const KelObject* object) {
    return context.openedDatabase(object->getOid().getDbid());
}

}  // namespace

KelMediaPage::KelMediaPage(const KelWindowContext& context, KelObject* object, QWidget* parent)
    : KelEditorPage(context, parent), object(object) {
    setObjectName(QString::number(IDD));
    pictureList = named(new QListWidget(this), IDC_LIST);
    pictureList->setViewMode(QListView::ListMode);
    pictureList->setSelectionMode(QAbstractItemView::ExtendedSelection);
    pictureList->setSortingEnabled(true);
    auto* add = named(new QPushButton("Add...", this), IDC_ADD);
    auto* remove = named(new QPushButton("Remove...", this), IDC_REMOVE);
    // Without this, Return would press a focused button here instead of the editor's OK.
    add->setAutoDefault(false);
    remove->setAutoDefault(false);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(add);
    buttons->addWidget(remove);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(pictureList, 1);
    layout->addLayout(buttons);

    connect(add, &QPushButton::clicked, this, [this] { OnAdd(); });
    connect(remove, &QPushButton::clicked, this, [this] { OnRemove(); });
    connect(pictureList, &QListWidget::itemDoubleClicked, this, [this] { OnDblClk(); });
}

int KelMediaPage::itemKey(const QListWidgetItem* item) {
    return item ? item->data(Qt::UserRole).toInt() : 0;
}

bool KelMediaPage::OnInitDialog() {
    QyTraceScope trace("KelMediaPage::OnInitDialog", __FILE__, __LINE__, QyLevel::DEBUG);
    if (!object) return true;
    KelDatabaseInstance* db = databaseOf(context, object);
    if (!db) return true;
    const int language = context.model().getCurrentLanguage();
    KelDatabaseGroup& group = context.model().getDatabases();
    for (const KelReference& reference :
         db->collectReferences(object->getLid(), KelReference::MOBJ, false, false)) {
        KelUIdent identity;
        reference.toUIdent(identity, true);
        QString text;
        // A reference that does not lead to an MObject still gets a row, with empty text, so it
        // can be selected and removed.
        if (const auto* picture = dynamic_cast<const MObject*>(group.getObject(identity))) {
            text = fromWide(picture->getName(language));
            if (text.isEmpty()) text = fromNarrow(picture->getUrl(false));
        }
        newItem(pictureList, text, nextKey);
        // Keys start at 1, which leaves 0 free to mark added files.
        pictures[nextKey] = identity;
        ++nextKey;
    }
    return true;
}

void KelMediaPage::OnAdd() {
    addFiles(context.dialogs().openFileNames(this, "jpg", pictureFilter));
}

// A file below the database's folder is listed by its relative path, others by a file URL. With
// the database in /data/fam, /data/fam/pics/a.jpg becomes pics/a.jpg. The editor later resolves
// such a text against the same folder.
void KelMediaPage::addFiles(const QStringList& files) {
    if (files.isEmpty()) return;
    KelDatabaseInstance* db = databaseOf(context, object);
    const NoxPath dbFolder = db ? NoxPath(db->getPath()).getParent() : NoxPath();
    for (const QString& file : files) {
        const NoxPath path(file.toStdString());
        NoxPath rest;
        std::string text;
        if (!dbFolder.isNull() && dbFolder.size() > 0 && dbFolder.isPrefixOf(path, rest))
            text = rest.toString('/');
        else
            text = toFileUrl(file.toStdString());
        newItem(pictureList, fromNarrow(text), 0);
        ++newCount;
        modified = true;
    }
}

void KelMediaPage::OnRemove() {
    const QList<QListWidgetItem*> selected = pictureList->selectedItems();
    if (selected.isEmpty()) return;
    std::vector<int> rows;
    for (QListWidgetItem* item : selected) {
        // A stored picture is only noted by identity here; an added file has no model object yet,
        // so lowering the count undoes it.
        const int key = itemKey(item);
        if (key != 0)
            removed.push_back(pictures[key]);
        else
            --newCount;
        rows.push_back(pictureList->row(item));
    }
    // Rows are taken from the bottom up, since taking one shifts those below it: for rows 1 and 3,
    // taking 1 first would turn 3 into 2.
    std::sort(rows.rbegin(), rows.rend());
    for (int row : rows)
        delete pictureList->takeItem(row);
    // Adding one file and removing it again leaves newCount 0 and removed empty, so the page
    // counts as unmodified.
    modified = !removed.empty() || newCount != 0;
}

std::string KelMediaPage::picturePath(const QListWidgetItem* item) const {
    const int key = itemKey(item);
    if (key != 0) {
        const auto it = pictures.find(key);
        KelDatabaseGroup& group = context.model().getDatabases();
        if (it != pictures.end())
            if (const auto* picture = dynamic_cast<const MObject*>(group.getObject(it->second)))
                return picture->path();
    }
    return fromFileUrl(item->text().toStdString());
}

void KelMediaPage::OnDblClk() {
    const QList<QListWidgetItem*> selected = pictureList->selectedItems();
    if (selected.isEmpty()) return;
    KelPictureViewerDlg viewer(picturePath(selected.front()), this);
    viewer.exec();
}

KelUrlPage::KelUrlPage(const KelWindowContext& context, MObject* object, QWidget* parent)
    : KelEditorPage(context, parent), object(object) {
    setObjectName(QString::number(IDD));
    url = named(new QLineEdit(this), IDC_URL);
    auto* browse = named(new QPushButton("Browse ...", this), IDC_BROWSE);
    browse->setAutoDefault(false);
    auto* row = new QHBoxLayout;
    row->addWidget(url, 1);
    row->addWidget(browse);
    auto* form = new QFormLayout;
    form->addRow("URL:", row);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addStretch();
    connect(browse, &QPushButton::clicked, this, [this] { OnBrowse(); });
}

bool KelUrlPage::OnInitDialog() {
    showUrl(false);
    return true;
}

void KelUrlPage::showUrl(bool markModified) {
    url->setText(fromNarrow(object->getUrl(false)));
    // setText clears the field's modified flag, so the flag is set afterwards; the editor reads
    // the URL back only when it is set.
    url->setModified(markModified);
}

void KelUrlPage::OnBrowse() {
    const QString chosen = context.dialogs().openFileName(this, "jpg", KelMediaPage::pictureFilter,
                                                          KelShellServices::MUST_EXIST);
    if (chosen.isEmpty()) return;
    // The text shown is read back from the object, so the field holds the URL that setPath made of
    // the chosen path.
    object->setPath(chosen.toStdString());
    showUrl(true);
}
