// The main frame's commands on the node selected in the database tree and
// on the application's selection: creating and deleting objects, the
// selection of the tree, Expand and Collapse All.
#include <QTreeWidget>

#include "kel/model/dbinst.h"
#include "kel/model/kapp.h"
#include "kel/model/knotify.h"
#include "kel3/kel3app.h"
#include "kel3/mainfrm.h"
#include "kel3/objeditor.h"
#include "kel3/treebar.h"
#include "qycore/messenger.h"
#include "qycore/qyio.h"

namespace {

KelApplication* model() {
    return KelApplication::instance(0);
}

KelUIdent databaseIdentity(std::uint32_t dbid) {
    return KelUIdent(dbid, KelLIdent(dbid, KelObjectKind::DB));
}

}  // namespace

// Answers an empty selection when there is no tree or no current item, so callers test whether the
// identity is set instead of testing a pointer.
KelSelection CMainFrame::selectedNodeKey() const {
    QTreeWidget* tree = getTreeCtrl();
    QTreeWidgetItem* item = tree ? tree->currentItem() : nullptr;
    return item ? treeBar->itemKey(item) : KelSelection();
}

void CMainFrame::OnTreeSelChanged() {
    // While this flag is set, a change of the current item is not passed on to the model as a new
    // selection.
    if (followingSelection) return;
    QTreeWidgetItem* item = getTreeCtrl()->currentItem();
    if (!item) return;
    try {
        model()->setSelection(treeBar->itemKey(item));
    } catch (...) {
        tracePosition(*QYIO::err(), __FILE__, __LINE__) << "Selecting the node failed." << endl;
    }
}

void CMainFrame::OnTreeDblClick() {
    const std::int32_t kind = selectedNodeKey().getOid().getKind();
    if (kind == KelObjectKind::PICTURE || kind == KelObjectKind::PICREF) OnPictureShow();
}

void CMainFrame::createObject(std::int32_t kind, std::uint32_t dbid, const KelUIdent& parent,
                              QWidget* owner) {
    // Only an open, loaded database takes new objects: an unloaded one
    // shows no contents and would not keep them.
    KelDatabaseGroup& group = model()->getDatabases();
    if (!group.hasDatabase(dbid) || group.getDatabase(dbid).isUnloaded()) return;
    KelNotifier* notifier = model()->getNotifier();
    try {
        // Id 0 with a database and a kind stands for an object that does not exist yet. The
        // constructor may throw the integer 0, which is no std::exception, so the handler has to
        // catch everything.
        KelObjectEditorDlg editor(KelUIdent(dbid, KelLIdent(0, kind)), parent, true, owner);
        if (editor.exec() == QDialog::Accepted) {
            // Queued behind what OK has posted, so a single dispatch delivers the new object first
            // and the changed state of its database after it. The database id is read back from
            // the editor's identity.
            notifier->post(KelNotification(KelNotification::STATE_CHANGED,
                                           databaseIdentity(editor.getObjectId().getDbid()),
                                           KelUIdent(), true));
            notifier->dispatch(nullptr);
            return;
        }
    } catch (...) {
        tracePosition(*QYIO::err(), __FILE__, __LINE__) << "Creating an object failed." << endl;
    }
    // Reached after Cancel and after a failure. Clearing the queue keeps notifications left from
    // the abandoned edit from going out with the next command's dispatch.
    notifier->clearQueue();
}

void CMainFrame::OnEventNew() {
    const std::uint32_t dbid = model()->getCurrentDbid();
    if (dbid == 0 || !model()->getDatabases().hasDatabase(dbid)) {
        KelMessenger::instance()->error("No selected database.");
        return;
    }
    createObject(KelObjectKind::EVENT, dbid, KelUIdent(), nullptr);
}

void CMainFrame::OnEventCreateChild() {
    const KelUIdent selected = model()->getSelectedObject();
    if (!selected.isSet()) return;
    createObject(KelObjectKind::EVENT, selected.getDbid(), selected, this);
}

void CMainFrame::OnEventCreateWork() {
    const KelUIdent selected = model()->getSelectedObject();
    if (!selected.isSet()) return;
    createObject(KelObjectKind::WORK, selected.getDbid(), selected, this);
}

void CMainFrame::OnEvFolderCreateEvent() {
    // A folder's own identity is no parent for the object: the folder supplies the database id and
    // the parent stays empty, which makes the new object a top-level one.
    createObject(KelObjectKind::EVENT, selectedNodeKey().getOid().getDbid(), KelUIdent(), this);
}

void CMainFrame::OnPrsFolderCreatePerson() {
    createObject(KelObjectKind::PERSON, selectedNodeKey().getOid().getDbid(), KelUIdent(), this);
}

void CMainFrame::OnLocFolderCreateLocation() {
    createObject(KelObjectKind::LOCATION, selectedNodeKey().getOid().getDbid(), KelUIdent(), this);
}

void CMainFrame::OnLocationCreateLocation() {
    const KelSelection key = selectedNodeKey();
    createObject(KelObjectKind::LOCATION, key.getOid().getDbid(), key.getOid(), this);
}

void CMainFrame::OnEventProperties() {
    const KelSelection key = selectedNodeKey();
    if (key.getOid().isSet()) application.editObject(key.getOid(), key.getPoid());
}

void CMainFrame::OnEventDelete() {
    application.OnEventDelete();
}

void CMainFrame::OnPersonDelete() {
    // The parent handed on is the key of the node above in the tree, not the parent part of the
    // node's own key. For a person standing directly in a folder, that is the folder's identity.
    const KelSelection key = selectedNodeKey();
    QTreeWidgetItem* item = getTreeCtrl()->currentItem();
    const KelSelection parent =
        item && item->parent() ? treeBar->itemKey(item->parent()) : KelSelection();
    if (key.getOid().isSet()) application.deleteEvent(key.getOid(), parent.getOid());
}

void CMainFrame::OnLocationDelete() {
    OnPersonDelete();
}

void CMainFrame::OnDbExpandAll(bool expand) {
    QTreeWidgetItem* at = getTreeCtrl()->currentItem();
    // Lets the walk start on a database node without ending at once. From database A with database
    // B below it, the nodes of A are handled and the loop stops at B. Started on a node inside A,
    // it also runs on through the nodes that follow it, up to B.
    bool first = true;
    while (at) {
        if (!first && treeBar->itemKey(at).getOid().getKind() == KelObjectKind::DB) break;
        first = false;
        at->setExpanded(expand);
        // Collapsing passes by the nodes not made yet: they are closed.
        at = expand ? getNextTreeItem(at) : nextShownItem(at);
    }
}
