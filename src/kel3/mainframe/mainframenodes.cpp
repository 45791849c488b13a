// The main frame's commands on the node selected in the database tree and
// on the application's selection: the selection of the tree, creating,
// editing, deleting, showing and linking objects, Expand and Collapse All,
// the database commands of the tree's popup menu, the dynamic commands of
// the popup menus, help and the update handlers.
// Every command looks at the database it acts on only when that database
// is open: a node of a closed database or no node at all does nothing.
#include <list>
#include <string>

#include <QAction>
#include <QDialog>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTreeWidget>

#include "kel/html/htmlnav.h"
#include "kel/model/dbinst.h"
#include "kel/model/guictx.h"
#include "kel/model/kapp.h"
#include "kel/model/kfilter.h"
#include "kel/model/knotify.h"
#include "kel/model/mobject.h"
#include "kel/model/propdef.h"
#include "kel/model/propmgr.h"
#include "kel/model/viewtype.h"
#include "kel/model/workspace.h"
#include "kel3/common/commandids.h"
#include "kel3/common/commandregistry.h"
#include "kel3/common/kel3messenger.h"
#include "kel3/common/modelaccess.h"
#include "kel3/common/shellhost.h"
#include "kel3/common/shellservices.h"
#include "kel3/common/uiguard.h"
#include "kel3/common/uitrace.h"
#include "kel3/dialogs/databasepropertiesdlg.h"
#include "kel3/dialogs/importmobjdlg.h"
#include "kel3/dialogs/pictureviewerdlg.h"
#include "kel3/editor/objecteditordlg.h"
#include "kel3/mainframe/mainframe.h"
#include "kel3/mainframe/treebar.h"
#include "kel3/timeline/childframe.h"
#include "kel3/timeline/kel3view.h"
#include "kel3/views/genview.h"
#include "noxcore/portable.h"
#include "qycore/messenger.h"
#include "qycore/qyio.h"
#include "qycore/qyxml.h"

namespace {

// The result is a reference to the model's own group, so a change made through it is a change to
// the open databases.
KelDatabaseGroup& databases(const KelWindowContext& context) {
    return context.model().getDatabases();
}

// The id stands twice, as the database and as the local number: database 3 gives (3, (3, DB)). The
// commands below use this identity as the subject of STATE_CHANGED, to tell the views that
// something in that database is different.
KelUIdent databaseIdentity(std::uint32_t dbid) {
    return KelUIdent(dbid, KelLIdent(dbid, KelObjectKind::DB));
}

// Queues one notification. The callers post everything that belongs to one change and then call
// dispatch() once, so that the receivers see the change as a whole.
void post(const KelWindowContext& context, std::int32_t op, const KelUIdent& id,
          const KelUIdent& parent = KelUIdent()) {
    context.model().getNotifier()->post(KelNotification(op, id, parent, true));
}

// The last step of a command: it follows the posts, or the model call, whose notifications it
// delivers.
void dispatch(const KelWindowContext& context) {
    context.model().getNotifier()->dispatch(nullptr);
}

// The media object of a picture or picture-reference identity in its own
// database; null when that database is not open or holds no such object.
MObject* findMediaObject(const KelWindowContext& context, const KelUIdent& id) {
    // The lookup goes by database and number and does not test the kind: a PICTURE and a PICREF of
    // number 7 lead to the same object. A caller to whom the kind matters has to test it first, as
    // OnPictureReferenceProperties does. The result can be null and must be checked.
    KelDatabaseInstance* database = context.openedDatabase(id.getDbid());
    // The store answers an unknown id with an empty object.
    if (!database || !database->getMObjects().getMObjects().count(id.getId())) return nullptr;
    return database->getMObjects().find(id.getId());
}

}  // namespace

// Reads the current item anew on each call. An empty selection stands for both no tree and no
// current item, so callers test the identity and not a pointer.
KelSelection CMainFrame::selectedNodeKey() const {
    QTreeWidget* tree = getTreeCtrl();
    QTreeWidgetItem* item = tree ? tree->currentItem() : nullptr;
    return item ? treeBar->itemKey(item) : KelSelection();
}

void CMainFrame::OnTreeSelChanged() {
    // While the tree is following the model's selection, its own change of current item is not
    // sent back to the model.
    if (databaseTree->isFollowingSelection()) return;
    QTreeWidgetItem* item = getTreeCtrl()->currentItem();
    // A tree can be without a current item, for example after it was emptied. The model then keeps
    // the selection it had.
    if (!item) return;
    kelGuarded("Selecting the node",
               [&] { application.model().setSelection(treeBar->itemKey(item)); });
}

// OnPictureShow reads the node again by itself, so the kind tested here merely decides whether the
// double click shows a picture. For other kinds this handler does nothing.
void CMainFrame::OnTreeDblClick() {
    const std::int32_t kind = selectedNodeKey().getOid().getKind();
    if (kind == KelObjectKind::PICTURE || kind == KelObjectKind::PICREF) OnPictureShow();
}

// The shared path of the create commands: it checks the database, runs the editor, and on OK
// announces the change and shows the new row. The folder commands and New pass an unset parent,
// the others the object the new one is created under. A missing or unloaded database ends it
// silently, so a command that wants a message must check beforehand, as OnEventNew does.
void CMainFrame::createObject(std::int32_t kind, std::uint32_t dbid, const KelUIdent& parent,
                              QWidget* owner) {
    // Only an open, loaded database takes new objects: an unloaded one
    // shows no contents and would not keep them.
    const KelDatabaseInstance* database = application.openedDatabase(dbid);
    if (!database || database->isUnloaded()) return;
    KelNotifier* notifier = application.model().getNotifier();
    // Set as the last step of the guarded body. A cancelled editor and a body that breaks off
    // halfway therefore both leave it false and take the same way out below.
    bool accepted = false;
    kelGuarded("Creating an object", [&] {
        // The local number 0 stands for an object that has no number yet. The identity it gets is
        // read back from the editor after OK.
        KelObjectEditorDlg editor(application, KelUIdent(dbid, KelLIdent(0, kind)), parent, true,
                                  owner);
        if (editor.exec() == QDialog::Accepted) {
            // The database comes from the identity the editor ends with, not from the dbid it was
            // started with.
            notifier->post(KelNotification(KelNotification::STATE_CHANGED,
                                           databaseIdentity(editor.getObjectId().getDbid()),
                                           KelUIdent(), true));
            // Delivered before the pane is asked for the row: until then the views have not been
            // told of the new object.
            notifier->dispatch(nullptr);
            // Its row may lie below the rows of the databases before it.
            if (CChildFrame* timeline = CChildFrame::activeIn(application))
                if (CKel3View* pane = timeline->getGraphicPane())
                    pane->showRowOf(editor.getObjectId());
            accepted = true;
        }
    });
    // Whatever was queued while the editor was open is dropped here. Left in the queue, it would
    // go out with the dispatch of some later, unrelated command.
    if (!accepted) notifier->clearQueue();
}

// Works on the model's current database, not on the tree's node. Both conditions are tested again
// in createObject, which returns without a word; they are tested here so that the user learns why
// nothing opens.
void CMainFrame::OnEventNew() {
    const std::uint32_t dbid = application.model().getCurrentDbid();
    const KelDatabaseInstance* database = application.openedDatabase(dbid);
    if (!database) {
        application.messenger().error("No selected database.");
        return;
    }
    if (database->isUnloaded()) {
        application.messenger().warning("The database " + database->getLabel() +
                                        " is not loaded.\nReload it before creating events "
                                        "in it.");
        return;
    }
    createObject(KelObjectKind::EVENT, dbid, KelUIdent(), nullptr);
}

// The parent is the model's selection, which need not come from the tree. The new event goes into
// the database of that parent.
void CMainFrame::OnEventCreateChild() {
    const KelUIdent selected = application.model().getSelectedObject();
    if (!selected.isSet()) return;
    createObject(KelObjectKind::EVENT, selected.getDbid(), selected, this);
}

void CMainFrame::OnEventCreateWork() {
    const KelUIdent selected = application.model().getSelectedObject();
    if (!selected.isSet()) return;
    createObject(KelObjectKind::WORK, selected.getDbid(), selected, this);
}

// The folder node gives just the database; the parent stays unset. The commands of the person and
// location folders work in the same way.
void CMainFrame::OnEvFolderCreateEvent() {
    createObject(KelObjectKind::EVENT, selectedNodeKey().getOid().getDbid(), KelUIdent(), this);
}

void CMainFrame::OnPrsFolderCreatePerson() {
    createObject(KelObjectKind::PERSON, selectedNodeKey().getOid().getDbid(), KelUIdent(), this);
}

void CMainFrame::OnLocFolderCreateLocation() {
    createObject(KelObjectKind::LOCATION, selectedNodeKey().getOid().getDbid(), KelUIdent(), this);
}

// Unlike the folder's command, the selected node itself is the parent here, so the new location is
// created below it.
void CMainFrame::OnLocationCreateLocation() {
    const KelSelection key = selectedNodeKey();
    createObject(KelObjectKind::LOCATION, key.getOid().getDbid(), key.getOid(), this);
}

// The key carries two identities, that of the object and that of its parent, and both go to the
// editor. With no node the object's identity is unset and nothing opens.
void CMainFrame::OnEventProperties() {
    const KelSelection key = selectedNodeKey();
    if (key.getOid().isSet()) application.editObject(key.getOid(), key.getPoid());
}

void CMainFrame::OnEventDelete() {
    application.OnEventDelete();
}

// The parent is taken from the item above in the tree, not from the second identity in the node's
// key. An item at the top level gives an unset parent. Nothing here depends on the kind of the
// node, which is why OnLocationDelete can use it too.
void CMainFrame::OnPersonDelete() {
    const KelSelection key = selectedNodeKey();
    QTreeWidgetItem* item = getTreeCtrl()->currentItem();
    const KelSelection parent =
        item && item->parent() ? treeBar->itemKey(item->parent()) : KelSelection();
    if (key.getOid().isSet()) application.deleteEvent(key.getOid(), parent.getOid());
}

void CMainFrame::OnLocationDelete() {
    OnPersonDelete();
}

// Walks down the tree from the current node, opening or closing each node it meets, until the next
// database node or the end of the tree. Started on database A with database B below it, it handles
// A and its contents and stops at B. Started inside A, it goes on past that node's own branch,
// still up to B.
void CMainFrame::OnDbExpandAll(bool expand) {
    QTreeWidgetItem* at = getTreeCtrl()->currentItem();
    // The starting node may itself be a database and must not end the walk. From the second node
    // on, a database means that the next one has been reached.
    bool first = true;
    while (at) {
        if (!first && treeBar->itemKey(at).getOid().getKind() == KelObjectKind::DB) break;
        first = false;
        at->setExpanded(expand);
        // Collapsing passes by the nodes not made yet: they are closed.
        at = expand ? databaseTree->getNextTreeItem(at) : databaseTree->nextShownItem(at);
    }
}

// Unset for an item at the top level. OnDeleteLink takes the object that holds the link from here.
KelSelection CMainFrame::parentNodeKey() const {
    QTreeWidget* tree = getTreeCtrl();
    QTreeWidgetItem* item = tree ? tree->currentItem() : nullptr;
    return item && item->parent() ? treeBar->itemKey(item->parent()) : KelSelection();
}

// Ties each command id to its text, its action and, where given, a handler that sets the state of
// the menu item. The actions capture the frame and some handlers just the application by
// reference, so both must be alive whenever the registry calls them.
void CMainFrame::registerNodeCommands() {
    KelCommandRegistry& r = application.commands();
    r.add(KelCmd::PICREF_PROPERTIES, "&Properties...", [this] { OnPictureReferenceProperties(); });
    r.add(KelCmd::OBJECT_DISPLAY, "&Display...", [this] { OnEventDisplay(); });
    r.add(KelCmd::EVENT_GOTO_DATE, "&Goto Date", [this] { OnEventGotoDate(); });
    r.add(
        KelCmd::EVENT_SHOW_LOCATION, "&Show Location...", [this] { OnEventShowLocation(); },
        [](KelCmdUI& ui) { ui.enable(false); });
    r.add(KelCmd::EVENT_IMPORT, "&Import...", [this] { OnEventImport(); });
    r.add(KelCmd::PICREF_SHOW, "&Show", [this] { OnPictureShow(); });
    // The handler and the command ask the same propertiesDatabaseId(), so the item is enabled for
    // the very database whose dialog would open.
    r.add(
        KelCmd::DATABASE_PROPERTIES, "&Properties...", [this] { OnDatabaseProperties(); },
        [this](KelCmdUI& ui) {
            const KelDatabaseInstance* database =
                application.openedDatabase(propertiesDatabaseId());
            ui.enable(database && !database->isUnloaded());
        });
    r.add(KelCmd::DB_CLOSE, "&Close", [this] { OnDbClose(); });
    // Reload and Unload share one method; the flag tells them apart.
    r.add(KelCmd::DB_RELOAD, "&Reload", [this] { OnDbReload(false); });
    r.add(KelCmd::DB_SET_ACTIVE, "Set as &Active Database", [this] { OnDbSetActive(); });
    r.add(KelCmd::LOCATION_PROPERTIES, "&Properties...", [this] { OnLocationProperties(); });
    r.add(KelCmd::MOBJECT_PROPERTIES, "&Properties...", [this] { OnMObjectProperties(); });
    r.add(KelCmd::MOBJECT_DELETE, "D&elete", [this] { OnMObjectDelete(); });
    r.add(KelCmd::EVENT_SORT_CHILDS, "Sort Childs By Date", [this] { OnEventSortChilds(); });
    r.add(KelCmd::MOBJECT_SHOW_IMAGE, "&Show Image", [this] { OnMObjectShowImage(); });
    r.add(KelCmd::LINK_DELETE, "&Delete Link", [this] { OnDeleteLink(); });
    r.add(KelCmd::MOBJECT_DISPLAY, "&Display...", [this] { OnMObjectDisplay(); });
    r.add(KelCmd::PERSON_DISPLAY_GENEALOGICAL_TREE, "Display &Genealogical Tree...",
          [this] { OnPersonDisplayGenealogicalTree(); });
    r.add(KelCmd::LINK_FOLLOW, "&Follow the Link", [this] { OnFollowLink(); });
    r.add(KelCmd::DB_DISPLAY_CONTENT, "&Display Content...", [this] { OnDbDisplayContent(); });
    // The item stays enabled; the command checks what it needs.
    r.add(
        KelCmd::BOOKMARK_URL, "&Bookmark URL", [this] { OnBookmarkUrl(); }, [](KelCmdUI&) {});
    // Disabled for a database that is already unloaded as well as for one that is not open.
    r.add(
        KelCmd::DB_UNLOAD, "&Unload", [this] { OnDbReload(true); },
        [&application = application](KelCmdUI& ui) {
            const KelDatabaseInstance* database =
                application.openedDatabase(application.model().getSelectedObject().getDbid());
            ui.enable(database && !database->isUnloaded());
        });
    // Three ids lead to the same help. Each needs an entry of its own, because the registry is
    // keyed by id.
    for (int id : {KelCmd::HELP_FINDER, KelCmd::DEFAULT_HELP, KelCmd::HELP})
        r.add(
            id, "&Help Topics", [this] { OnHelp(); }, [](KelCmdUI& ui) { ui.enable(true); });

    // Update handlers of commands that others carry out.
    r.add(KelCmd::FILE_IMPORT, "&Import...", {}, [&application = application](KelCmdUI& ui) {
        const KelDatabaseInstance* database =
            application.openedDatabase(application.model().getCurrentDbid());
        ui.enable(database && !database->isUnloaded());
    });
    // Asks just for a current database, without the test for unloaded that Import and Save As
    // make, so an unloaded database can still be closed.
    r.add(KelCmd::FILE_CLOSE, QString(), {}, [&application = application](KelCmdUI& ui) {
        ui.enable(application.model().getCurrentDbid() != 0);
    });
    r.add(KelCmd::FILE_SAVE_AS, QString(), {}, [&application = application](KelCmdUI& ui) {
        const KelDatabaseInstance* database =
            application.openedDatabase(application.model().getCurrentDbid());
        ui.enable(database && !database->isUnloaded());
    });
    // Asks the group as a whole, not the current database: a change in another open database
    // enables Save too.
    r.add(KelCmd::FILE_SAVE, QString(), {}, [&application = application](KelCmdUI& ui) {
        ui.enable(databases(application).getDatabaseCount() > 0 &&
                  databases(application).isModified());
    });
    r.add(KelCmd::EVENT_PROPERTIES, QString(), {}, [&application = application](KelCmdUI& ui) {
        ui.enable(application.model().getSelectedObject().isSet());
    });
    // Both commands need an active timeline window. It is looked up at each update, since the
    // active window changes while the program runs.
    for (int id : {KelCmd::VIEW_PROPERTIES, KelCmd::FILE_SAVE_VIEW_IMAGE})
        r.add(id, id == KelCmd::VIEW_PROPERTIES ? "&Properties..." : "Save View As &Image...", {},
              [this](KelCmdUI& ui) { ui.enable(CChildFrame::activeIn(application) != nullptr); });
}

// ------------------------------------------------------------------ editing

void CMainFrame::OnLocationProperties() {
    const KelSelection key = selectedNodeKey();
    if (key.getOid().isSet()) application.editObject(key.getOid(), key.getPoid());
}

void CMainFrame::OnPictureReferenceProperties() {
    // The referenced picture itself, in the database the reference names.
    const KelSelection key = selectedNodeKey();
    const KelUIdent& node = key.getOid();
    // The kind has to be tested before the lookup, which goes by number alone: an event of number
    // 7 would otherwise open picture 7 of the same database.
    if (node.getKind() != KelObjectKind::PICREF && node.getKind() != KelObjectKind::PICTURE) return;
    // Same database and number, another kind: the reference (2, 7, PICREF) becomes (2, 7,
    // PICTURE). For a picture node the identity stays as it is.
    const KelUIdent picture(node.getDbid(), KelLIdent(node.getId(), KelObjectKind::PICTURE));
    if (!findMediaObject(application, picture)) return;
    application.editObject(picture, key.getPoid());
}

// Follows the pattern of createObject, but on an existing object: the editor gets the node's own
// identity, no parent, and false where createObject passes true. After OK the object is announced
// first and then its database, in one dispatch.
void CMainFrame::OnMObjectProperties() {
    const KelUIdent node = selectedNodeKey().getOid();
    if (!findMediaObject(application, node)) return;
    KelNotifier* notifier = application.model().getNotifier();
    bool accepted = false;
    kelGuarded("The media object's editor", [&] {
        KelObjectEditorDlg editor(application, node, KelUIdent(), false, this);
        if (editor.exec() == QDialog::Accepted) {
            notifier->post(KelNotification(KelNotification::MODIFIED, node, KelUIdent(), true));
            notifier->post(KelNotification(KelNotification::STATE_CHANGED,
                                           databaseIdentity(editor.getObjectId().getDbid()),
                                           KelUIdent(), true));
            notifier->dispatch(nullptr);
            accepted = true;
        }
    });
    // As in createObject, a cancelled or broken-off editor leaves nothing waiting in the queue.
    if (!accepted) notifier->clearQueue();
}

// A node in database 3 gives 3 even when database 1 is current; with no node the result is 1. It
// is 0 when there is neither, so callers still have to ask whether the database is open.
std::uint32_t CMainFrame::propertiesDatabaseId() const {
    // Without a node (the command is also on the view menus) the current
    // database is meant.
    const std::uint32_t dbid = selectedNodeKey().getOid().getDbid();
    return dbid != 0 ? dbid : application.model().getCurrentDbid();
}

void CMainFrame::OnDatabaseProperties() {
    const std::uint32_t dbid = propertiesDatabaseId();
    const KelDatabaseInstance* database = application.openedDatabase(dbid);
    if (!database) {
        application.messenger().error("No selected database.");
        return;
    }
    // An unloaded database holds nothing of its file: a change here would
    // mark it modified, and saving it would empty the file.
    if (database->isUnloaded()) {
        application.messenger().warning("The database " + database->getLabel() +
                                        " is not loaded.\nReload it to see or change its "
                                        "properties.");
        return;
    }
    {
        // The block ends the life of the dialog before the refresh goes out, so its destructor has
        // run by the time the views are told.
        KelDatabasePropertiesDlg dialog(application, dbid, this);
        dialog.exec();
    }
    // OK or Cancel: the views of the database are refreshed.
    application.model().getNotifier()->postAndDispatch(
        KelNotification(KelNotification::STATE_CHANGED, databaseIdentity(dbid), KelUIdent(), true),
        nullptr);
}

// Sorts the references within the object itself and asks nothing first. The views learn of the new
// order from MODIFIED_REFERENCES for the object and STATE_CHANGED for its database.
void CMainFrame::OnEventSortChilds() {
    const KelUIdent node = selectedNodeKey().getOid();
    KelObject* object = databases(application).getObject(node);
    if (!object) return;
    object->sortReferences(5);
    post(application, KelNotification::MODIFIED_REFERENCES, node);
    post(application, KelNotification::STATE_CHANGED, databaseIdentity(node.getDbid()));
    dispatch(application);
}

// ------------------------------------------------------ deleting, unlinking

void CMainFrame::OnMObjectDelete() {
    // Nothing is taken out of the model directly in this method. It posts an UNLINK for each link,
    // then the DELETE, then the change of the database, and delivers them in that order, so the
    // links are dealt with while the object is still there.
    const KelUIdent node = selectedNodeKey().getOid();
    MObject* media = findMediaObject(application, node);
    if (!media) return;
    const std::uint32_t dbid = node.getDbid();
    // The node may be the picture or a reference to it. The object is deleted under its PICTURE
    // identity, while the links to it are undone under the PICREF identity of the same number,
    // built below.
    const KelUIdent picture(dbid, KelLIdent(node.getId(), KelObjectKind::PICTURE));
    KelReferenceList referring;
    databases(application).collectReverseReferences(referring, picture, true);
    // The question comes up just when something refers to the picture. Any answer but OK returns
    // before the first post, so nothing has changed.
    if (!referring.empty() &&
        application.dialogs().messageBox(
            this, "Object is referenced. Do you really want to continue?", "Message",
            KelShellServices::OK_CANCEL, KelShellServices::QUESTION) != KelShellServices::ANSWER_OK)
        return;
    const KelUIdent asReference(dbid, KelLIdent(node.getId(), KelObjectKind::PICREF));
    for (const KelReference& reference : referring) {
        // References of other kinds count for the question above but get no UNLINK.
        if (reference.getCKind() != KelReference::LINK) continue;
        KelUIdent from;
        reference.toUIdent(from, true);
        // The same order of arguments as in OnDeleteLink: first the link's identity, then the
        // object that holds it.
        post(application, KelNotification::UNLINK, asReference, from);
    }
    post(application, KelNotification::DELETE, picture);
    post(application, KelNotification::STATE_CHANGED, databaseIdentity(dbid));
    dispatch(application);
}

// Removes the link between the node and the object above it in the tree; neither object is
// deleted. The parent is judged by its base kind, so a parent that is itself shown through a
// reference counts like the event, location or person it stands for. Under any other parent the
// command does nothing.
void CMainFrame::OnDeleteLink() {
    const KelUIdent node = selectedNodeKey().getOid();
    const KelUIdent parent = parentNodeKey().getOid();
    const std::int32_t base = parent.getBaseKind();
    if (base != KelObjectKind::EVENT && base != KelObjectKind::LOCATION &&
        base != KelObjectKind::PERSON)
        return;
    // The link is stored with the parent, so it is the parent's database that must be open. The
    // node may belong to another one.
    KelDatabaseInstance* owner = application.openedDatabase(parent.getDbid());
    if (!owner) return;
    // An identity that is set but has no database belongs to a link into a database that is not
    // open. isSet() is needed as well, because the empty key of no node also has the database 0.
    if (node.getDbid() == 0 && node.isSet()) {
        // On false the user has already been told and nothing was changed, so nothing is posted.
        if (!unlinkFromClosedDatabase(*owner, node, parent)) return;
        // Links to objects of one number in two closed databases share a
        // key: the node that goes is the one chosen, not the key's.
        databaseTree->removeItem(getTreeCtrl()->currentItem());
        post(application, KelNotification::STATE_CHANGED, databaseIdentity(parent.getDbid()));
        dispatch(application);
        return;
    }
    post(application, KelNotification::UNLINK, node, parent);
    post(application, KelNotification::STATE_CHANGED, databaseIdentity(parent.getDbid()));
    dispatch(application);
}

// Returns true when exactly one stored link fits the node and has been removed, and false after a
// warning otherwise. A node with the text "[R] Family" fits a stored link with the database name
// "Family", no database id, and the node's number and kind.
bool CMainFrame::unlinkFromClosedDatabase(KelDatabaseInstance& owner, const KelUIdent& node,
                                          const KelUIdent& parent) {
    // The node of a link into a database that is not open names that
    // database only in its text ("[R] " and the name); its identity has no
    // database, so the model cannot tell the link from one of its own.
    QTreeWidgetItem* item = getTreeCtrl()->currentItem();
    // Without an item the text is empty. It then equals no candidate, since each comparison text
    // begins with "[R] ", and the method ends in the warning.
    const QString text = item ? item->text(0) : QString();
    // The references are looked up under the parent's base kind, because the parent node may be a
    // reference.
    const KelLIdent source(parent.getId(), parent.getBaseKind());
    // Holds copies, and the removal waits until after the loop, so the references are not changed
    // while they are being walked through.
    std::vector<KelReference> candidates;
    for (const KelReference& stored : owner.getReferences(source)) {
        if (stored.getCKind() != KelReference::LINK || stored.getId() != node.getId() ||
            stored.objectKind(false) != node.getKind() || stored.getDbName().empty() ||
            stored.getDbid() != 0)
            continue;
        // Equal links are one link for the user.
        if (text == QStringLiteral("[R] ") + QString::fromStdString(stored.getDbName()) &&
            (candidates.empty() || candidates.front() != stored))
            candidates.push_back(stored);
    }
    // Comparing with the first candidate alone is enough to get this test right: equal links A, A
    // leave one entry, while A, B, B leave three, and every number but one is refused. No match at
    // all is refused as well, rather than removing a link that was merely similar.
    if (candidates.size() != 1) {
        application.messenger().warning(
            "The link cannot be deleted: the database it leads to is not open and the link "
            "cannot be told apart from the others.\nOpen that database and delete the link "
            "again.");
        return false;
    }
    owner.dissociate(source, candidates.front());
    return true;
}

// ---------------------------------------------------------------- databases

void CMainFrame::OnDbClose() {
    // The id is read before the close, since the node it comes from belongs to the database that
    // goes.
    const std::uint32_t dbid = selectedNodeKey().getOid().getDbid();
    if (!application.openedDatabase(dbid)) return;
    application.model().closeDatabase(dbid, false, false);
    dispatch(application);
}

// Serves both Reload (false) and Unload (true). The node's identity is copied first, because it is
// still needed for the notification after the model has replaced or dropped the contents.
void CMainFrame::OnDbReload(bool unload) {
    const KelUIdent node = selectedNodeKey().getOid();
    if (!application.openedDatabase(node.getDbid())) return;
    application.model().reloadDatabase(node.getDbid(), unload);
    application.model().getNotifier()->postAndDispatch(
        KelNotification(KelNotification::MODIFIED, node, KelUIdent(), true), nullptr);
}

void CMainFrame::OnDbSetActive() {
    const std::uint32_t dbid = selectedNodeKey().getOid().getDbid();
    if (!application.openedDatabase(dbid)) return;
    // The active database is kept in two places, the model and the current workspace. Both are set
    // here so that they name the same one.
    application.model().setCurrentDatabase(dbid);
    application.currentWorkspace().setActiveDatabaseId(static_cast<int>(dbid));
    dispatch(application);
}

// Shows the model's selection with no filter. runDynamicCommand makes the same call with a filter
// when a property value is chosen on a database.
void CMainFrame::OnDbDisplayContent() {
    application.displayHtmlObject(application.model().getSelectedObject(), nullptr);
}

// ------------------------------------------------------------------ showing

void CMainFrame::OnEventDisplay() {
    const KelUIdent selected = application.model().getSelectedObject();
    if (selected.isSet()) application.displayHtmlObject(selected, nullptr);
}

void CMainFrame::OnEventShowLocation() {
    const KelUIdent selected = application.model().getSelectedObject();
    if (!selected.isSet()) return;
    kelGuarded("Showing the location", [&] { application.displayLocation(selected); });
}

// There are two ways. With an active timeline the whole job is left to it. Otherwise the first
// visible date of the display context is set to the start of the selected object, and a redraw is
// announced.
void CMainFrame::OnEventGotoDate() {
    // The timelines read their own first date, not the display context's:
    // the active one moves as its own Goto Date moves it.
    if (CChildFrame* timeline = CChildFrame::activeIn(application)) {
        timeline->OnGotoDate();
        return;
    }
    // With no selection, an unknown object or an object without a defined date, the first visible
    // date stays as it is. The redraw goes out all the same.
    const KelUIdent selected = application.model().getSelectedObject();
    if (selected.isSet()) {
        const KelObject* object = databases(application).getObject(selected);
        if (object && object->getWhen().isDefined())
            application.display().setFirstVisibleDate(object->getWhen().startPoint().first());
    }
    application.model().getNotifier()->postAndDispatch(
        KelNotification(KelNotification::REDRAW_EVV, KelUIdent()), nullptr);
}

void CMainFrame::OnPictureShow() {
    // Works for a picture and for a reference to it alike, since the lookup goes by number. The
    // double click and the Show command both end here.
    const MObject* media = findMediaObject(application, selectedNodeKey().getOid());
    if (!media) return;
    KelPictureViewerDlg viewer(media->path(), this);
    viewer.exec();
}

void CMainFrame::OnMObjectDisplay() {
    const MObject* media = findMediaObject(application, selectedNodeKey().getOid());
    // Navigation 0 may not exist, so it is asked for before it is fetched. The search sites in
    // runDynamicCommand use the same one.
    if (!media || !application.model().hasNavigation(0)) return;
    application.model().getNavigation(0)->navigate(media->getUrl(true));
}

void CMainFrame::OnPersonDisplayGenealogicalTree() {
    const KelUIdent selected = application.model().getSelectedObject();
    if (!selected.isSet()) return;
    // The cast gives null when no view came back or when it is of another class. No root person is
    // set then.
    auto* view = dynamic_cast<KelGenView*>(
        application.showView(KelViewType::GENEALOGY, 0, nullptr, true, false, KelShellHost::NONE));
    if (view) view->setRootPerson(selected);
}

// Moves the selection from a link to the object it leads to. Links to events, persons and
// locations can be followed; other nodes are left alone.
void CMainFrame::OnFollowLink() {
    const KelUIdent node = selectedNodeKey().getOid();
    const std::int32_t kind = node.getKind();
    if (kind != KelObjectKind::EVREF && kind != KelObjectKind::PRSREF &&
        kind != KelObjectKind::LOCREF)
        return;
    // The reference is turned into the identity of its object by its base kind: (2, 12, EVREF)
    // leads to (2, 12, EVENT). If no such object is found, the selection stays where it was.
    const KelObject* object =
        databases(application)
            .getObject(KelUIdent(node.getDbid(), KelLIdent(node.getId(), node.getBaseKind())));
    if (!object) return;
    // The parent is left unset, so the object is selected in its own right and not as a child of
    // the one that held the link.
    application.model().setSelection(KelSelection(object->getOid(), KelUIdent()));
    dispatch(application);
}

// -------------------------------------------------------------------- other

bool CMainFrame::runPictureImport(const KelSelection& key) {
    // Returns true after OK and leaves the notifications to the caller, which must post and
    // dispatch them. A cancelled dialog, or one that breaks off, gives false with the queue
    // already cleared.
    KelNotifier* notifier = application.model().getNotifier();
    bool accepted = false;
    kelGuarded("The picture import", [&] {
        KelImportMobjDlg dialog(application, key.getOid(), this);
        accepted = dialog.exec() == QDialog::Accepted;
    });
    if (accepted) return true;
    // What a cancelled dialog posted goes.
    notifier->clearQueue();
    return false;
}

void CMainFrame::OnEventImport() {
    // The identity is unset because the notification is meant for everything and not for one
    // object.
    if (runPictureImport(selectedNodeKey()))
        application.model().getNotifier()->postAndDispatch(
            KelNotification(KelNotification::ALL, KelUIdent()), nullptr);
}

// Makes a media object from the address held in the "url" property of HTML view 0 in the
// workspace, and places it under the selected object.
void CMainFrame::OnBookmarkUrl() {
    const KelUIdent selected = application.model().getSelectedObject();
    if (!selected.isSet()) return;
    auto& views = application.currentWorkspace().getViews();
    // Stays empty when the workspace has no HTML view, no view 0 or no address in it. The command
    // then ends before anything is created.
    std::string url;
    if (const auto html = views.find(KelViewType::HTML); html != views.end())
        if (const auto view = html->second.find(0); view != html->second.end())
            url = view->second.getProperty("url").getText();
    if (url.empty()) return;
    // An unloaded database takes no new objects, the same rule as in createObject.
    KelDatabaseInstance* database = application.openedDatabase(selected.getDbid());
    if (!database || database->isUnloaded()) return;
    // The number 0 again asks for a new object. Its real identity is read from the object itself
    // when the notifications are posted.
    auto* media = dynamic_cast<MObject*>(database->createObject(
        KelUIdent(selected.getDbid(), KelLIdent(0, KelObjectKind::PICTURE))));
    if (!media) return;
    media->setUrl(url);
    // The address also serves as the name, set for the current language.
    media->setName(application.model().getCurrentLanguage(), QyXml::utf8ToWide(url));
    post(application, KelNotification::CREATE, media->getOid(), selected);
    post(application, KelNotification::REMOVE, media->getOid(), selected);
    post(application, KelNotification::ADD, media->getOid(), selected);
    dispatch(application);
}

void CMainFrame::OnHelp() {
    // An unset path and a path that is no regular file are treated alike: there is no help to
    // show.
    const QString path = QString::fromStdString(application.getHelpFile());
    const QFileInfo file(path);
    if (path.isEmpty() || !file.isFile()) {
        kelMessage("No help is installed.", this);
        return;
    }
    // The desktop's viewer of the file's type, the path as one argument.
    const QString opener = QStandardPaths::findExecutable(QStringLiteral("xdg-open"));
    // An absolute path does not depend on the directory in which the started program looks for it.
    const std::string argument = file.absoluteFilePath().toStdString();
    if (!opener.isEmpty()) {
        // A named string, because argv holds a bare pointer into it. The characters of a temporary
        // would be gone before the process is started.
        const std::string program = opener.toStdString();
        const char* argv[] = {program.c_str(), argument.c_str(), nullptr};
        // A successful start ends the command. A failed start and a missing opener both fall
        // through to the error message.
        if (NoxCreateProcess(argv, false)) return;
    }
    kelError("Cannot open the help file " + argument + ".", this);
}

// --------------------------------------------------------- dynamic commands

void CMainFrame::runDynamicCommand(int valueId) {
    // Carries out a menu entry that stands for a property value. It first finds what the selection
    // means, then takes the property's name from the value's key, and then goes one of three ways:
    // a value without a property is a search site, a value chosen on a database filters its
    // contents, and otherwise the value is written to the object or link.
    QyTraceScope trace("CMainFrame::runDynamicCommand", __FILE__, __LINE__, QyLevel::DEBUG);
    KelDatabaseGroup& group = databases(application);
    const KelSelection selection = application.model().getSelection();
    KelUIdent oid = selection.getOid();
    KelUIdent target = oid;
    // For a link, target and oid part ways: oid becomes the linked object and target the relation
    // between parent and object. A value chosen on a link thus describes the link and leaves the
    // linked object unchanged. If the parent's database is not open, target stays unset.
    if (oid.getKind() != KelObjectKind::DB && !oid.isBaseKind()) {
        // A link: the relation that qualifies it from the parent.
        oid = KelUIdent(oid.getDbid(), KelLIdent(oid.getId(), oid.getBaseKind()));
        const KelUIdent& parent = selection.getPoid();
        const KelDatabaseInstance* owner = application.openedDatabase(parent.getDbid());
        target = owner ? owner->getLinkRelation(parent, oid) : KelUIdent();
    }
    if (!oid.isSet() && oid.getKind() != KelObjectKind::DB) return;

    const KelPropertyManager* manager = &application.properties();
    std::string qualified;
    manager->getQualifiedName(qualified, valueId);
    // The property comes from the levels above the value. If value 40 has parent 12 and 12 has no
    // parent, the name of 12 is the property. If 12 has a parent itself, value 40 lies one level
    // deeper and the property is "sub-class". Without any parent the property name stays empty,
    // which marks a search site below.
    int parentId = 0;
    std::string valueName;
    splitValueKey(manager->getName(valueId), parentId, valueName);
    std::string propertyName;
    if (parentId != 0) {
        const std::string parentName = manager->getName(parentId);
        int grandParent = 0;
        std::string local;
        splitValueKey(parentName, grandParent, local);
        propertyName = grandParent != 0 ? "sub-class" : parentName;
    }
    *QYIO::out() << "value=" << valueId << ",qualified=\"" << qualified << "\",property=\""
                 << propertyName << "\",name=\"" << valueName << "\"" << endl;

    if (propertyName.empty()) {
        // A search site: the object's texts go to the navigation.
        const KelObject* object = group.getObject(target);
        if (!object || !application.model().hasNavigation(0)) return;
        std::list<std::string> texts;
        collectObjectClassTexts(object, texts);
        // The value's name tells the navigation which site is meant, and the texts collected from
        // the object are what it gets to search for.
        application.model().getNavigation(0)->navigate(valueName, texts);
        return;
    }
    // For a sub-class this becomes the name of the class it belongs to. It stays empty when the
    // value has no parent value or there is no "class" property.
    std::string className;
    if (const KelPropertyDefinition* definition = manager->getPropertyTable().find(propertyName)) {
        int pid = 0;
        const int parentValue = definition->findParentValue(valueId, pid);
        const KelPropertyDefinition* classes = manager->getPropertyTable().find("class");
        if (parentValue != 0 && classes) classes->getValueName(className, parentValue);
    }
    if (valueName.empty()) return;

    // On a database the value changes no data. It becomes a filter that shows the contents whose
    // property equals it, compared by the qualified name, whereas an object below is given the
    // plain value name.
    if (oid.getKind() == KelObjectKind::DB) {
        if (!application.openedDatabase(oid.getDbid())) return;
        application.displayHtmlObject(
            application.model().getSelectedObject(),
            KelBasicFilter::create("childs", propertyName, KelOperation::byName("equals"),
                                   KelPattern(qualified)));
        return;
    }
    // Both are needed from here on: the object to write to and its database to mark as modified.
    // For a link they are those of the relation.
    KelObject* object = group.getObject(target);
    KelDatabaseInstance* database = application.openedDatabase(target.getDbid());
    if (!object || !database) return;
    KelPropertySet& set = object->getPropertySet();
    // Choosing a sub-class sets its class along with it, so the object does not keep a class to
    // which the new sub-class does not belong.
    if (!className.empty())
        set.set("class", KelPropertyValue(QyValue(className), false, true, false), true);
    set.set(propertyName, KelPropertyValue(QyValue(valueName), false, true, false), true);
    // The values were written straight into the property set, so the database is marked here. The
    // update handler of Save asks for this mark.
    database->setModified();
    post(application, KelNotification::MODIFIED, target);
    post(application, KelNotification::STATE_CHANGED, databaseIdentity(target.getDbid()));
    dispatch(application);
}
