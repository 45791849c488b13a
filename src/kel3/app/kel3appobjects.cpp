// The application's commands on objects and views: editing and deleting
// objects, and the Find dialog over the database tree.
#include <list>
#include <memory>
#include <set>

#include "kel3/common/commandids.h"

#include "kel/model/dbinst.h"
#include "kel/model/guictx.h"
#include "kel/model/kapp.h"
#include "kel/model/kfilter.h"
#include "kel/model/knotify.h"
#include "kel/model/viewtype.h"
#include "kel3/app/kel3app.h"
#include "kel3/common/modelaccess.h"
#include "kel3/common/uiguard.h"
#include "kel3/common/uitrace.h"
#include "kel3/dialogs/importmobjdlg.h"
#include "kel3/dialogs/ofiltereditordlg.h"
#include "kel3/editor/objecteditordlg.h"
#include "kel3/mainframe/finddialog.h"
#include "kel3/mainframe/mainframe.h"
#include "kel3/timeline/childframe.h"
#include "kel3/views/gpview.h"
#include "kel3/views/htmldisplay.h"
#include "qycore/messenger.h"
#include "qycore/qydate.h"
#include "qycore/qyio.h"
#include "qycore/qyxml.h"

namespace {

// Log form of an identity: database 2, object 15 and a kind numbered 4 give "2:4:15".
std::string identityText(const KelUIdent& id) {
    return std::to_string(id.getDbid()) + ":" + std::to_string(id.getKind()) + ":" +
           std::to_string(id.getId());
}

KelUIdent databaseIdentity(std::uint32_t dbid) {
    return KelUIdent(dbid, KelLIdent(dbid, KelObjectKind::DB));
}

// The events being deleted, against a file whose aggregations loop.
std::set<KelUIdent>& deleting() {
    // Made on the first call and kept from then on, so the nested calls of deleteEvent see the
    // events their callers are still working on.
    static std::set<KelUIdent> events;
    return events;
}

}  // namespace

// Needs the registry to exist already. The handlers capture this and read the selection, the
// current database and the views when the command runs, not when it is registered.
void CKel3App::registerObjectCommands() {
    KelCommandRegistry& r = *registry;
    r.add(
        KelCmd::EVENT_DELETE, "&Delete", [this] { OnEventDelete(); },
        [this](KelCmdUI& ui) { ui.enable(model().getSelectedObject().isSet()); });
    r.add(KelCmd::EDIT_FIND, "&Find...", [this] { OnEditFind(); });
    r.add(KelCmd::FILE_IMPORT, "&Import...", [this] { OnFileImport(); });
    r.add(KelCmd::NEW_TIMELINE, "Display new Razezira view", [this] { OnNewTimelineView(); });
    r.add(KelCmd::WINDOW_NEW, "&New Window", [this] { OnNewTimelineView(); });
    r.add(KelCmd::TOGGLE_LOCATION_BROWSER, "Show/Hide location browser",
          [this] { toggleView(KelViewType::LOCATIONS); });
    r.add(KelCmd::TOGGLE_HTML, "Show/Hide HTML view", [this] { toggleView(KelViewType::HTML); });
    r.add(KelCmd::TOGGLE_GENEALOGY, "Show/Hide Genealogical view",
          [this] { toggleView(KelViewType::GENEALOGY); });
    // Enabled, and nothing to do: the tree bar has its own menu item.
    r.add(KelCmd::TOGGLE_DATABASE_BROWSER, "Show/Hide database browser", [] {});
    // The same notification that OnFilterEditor sends after its dialog; it names no object.
    r.add(KelCmd::REFRESH_ALL, "Refresh all views", [this] {
        model().getNotifier()->postAndDispatch(
            KelNotification(KelNotification::RESET_EVV, KelUIdent()), nullptr);
    });
    r.add(KelCmd::FILTER_EDITOR, "Show filter editor", [this] { OnFilterEditor(); });
}

// Opens the editor on the filter that the active timeline's view cache names. The name stays empty
// when no timeline is active or its frame has no cache, and the dialog then starts with an empty
// name.
void CKel3App::OnFilterEditor() {
    std::string name;
    if (CChildFrame* frame = getActiveTimelineFrame()) {
        KelOVCacheRepository* caches = KelOVCacheRepository::instance();
        if (caches->contains(frame->getViewKey()))
            name = caches->get(frame->getViewKey()).getFilterName();
    }
    {
        // The inner block ends the dialog's life before the notification below goes out, so no
        // listener runs while it still exists.
        KelOFilterEditorDlg dialog(*this, name, mainWindow());
        dialog.exec();
    }
    // Whatever ended the dialog, the timelines take the filters as they are now.
    model().getNotifier()->postAndDispatch(KelNotification(KelNotification::RESET_EVV, KelUIdent()),
                                           nullptr);
}

// Runs the import dialog for the current database. What is queued while it is open reaches the
// listeners only when the user accepts; otherwise the queue is emptied.
void CKel3App::OnFileImport() {
    const std::uint32_t dbid = model().getCurrentDbid();
    // Without a current database there is nothing to import into; an
    // unloaded one is not offered by the dialog.
    const KelDatabaseInstance* current = openedDatabase(dbid);
    if (!current || current->isUnloaded()) return;
    KelNotifier* notifier = model().getNotifier();
    // Set only after the dispatch has returned, so every other way out of the guarded block ends
    // in clearQueue.
    bool accepted = false;
    kelGuarded("The picture import", [&] {
        KelImportMobjDlg dialog(*this, KelUIdent(dbid, KelLIdent(0, KelObjectKind::DB)),
                                mainWindow());
        if (dialog.exec() == QDialog::Accepted) {
            notifier->dispatch(nullptr);
            accepted = true;
        }
    });
    // Left in the queue, the notifications of an abandoned import would go out with the next
    // dispatch of some other command.
    if (!accepted) notifier->clearQueue();
}

// Asks for a new frame as openDatabase does, with -1 and OPEN, but does not want its number back.
// No file is about to be read, so timelineAfterRead stays unset.
void CKel3App::OnNewTimelineView() {
    showView(KelViewType::TIMELINE, -1, nullptr, false, false, OPEN);
}

void CKel3App::toggleView(const std::string& type) {
    showView(type, 0, nullptr, true, true, NONE);
}

// The QPointer turns null when the dialog is destroyed, so a closed and deleted dialog reads as
// none here and OnEditFind makes a new one.
KelFindDialog* CKel3App::getFindDialog() const {
    return dynamic_cast<KelFindDialog*>(findDialog.data());
}

// Null forgets the dialog without deleting it; OnFileOpen does that before it terminates the
// dialog.
void CKel3App::setFindDialog(QWidget* dialog) {
    findDialog = dialog;
}

void CKel3App::OnEditFind() {
    // One Find dialog at a time: a second Find command brings the present one to the front and
    // keeps what was typed in it.
    if (getFindDialog()) {
        getFindDialog()->raise();
        getFindDialog()->activateWindow();
        return;
    }
    // The starting pattern comes from the workspace's entry for main view 0. It is looked up with
    // find, which adds no entry, and stays empty when there is none.
    const auto& views = currentWorkspace().getViews();
    std::string pattern;
    if (const auto main = views.find(KelViewType::MAIN); main != views.end())
        if (const auto view = main->second.find(0); view != main->second.end())
            pattern = view->second.getProperty("app.find-pattern").getText();
    // Made on the heap because show returns at once and the dialog outlives this method.
    auto* dialog =
        new KelFindDialog(QString::fromStdWString(QyXml::utf8ToWide(pattern)), mainWindow());
    setFindDialog(dialog);
    dialog->show();
}

// True only when the user accepted the editor and the notifications went out. An object that
// cannot be found, a closed database and a cancelled dialog all give false.
bool CKel3App::editObject(const KelUIdent& id, const KelUIdent& parent) {
    KelDatabaseGroup& group = model().getDatabases();
    KelUIdent target = id;
    // A reference has no data of its own to edit here: what is edited is the relation between the
    // parent and the object referred to. The reference's id is paired with its base kind to name
    // that object, and the parent's database is asked for the relation.
    if (id.getKind() == KelObjectKind::PRSREF || id.getKind() == KelObjectKind::EVREF) {
        KelDatabaseInstance* owner = openedDatabase(parent.getDbid());
        if (!owner) return false;
        const KelUIdent base(id.getDbid(), KelLIdent(id.getId(), id.getBaseKind()));
        target = owner->getLinkRelation(parent, base);
        if (!target.isSet()) return false;
    }
    // The open database is tested first, so the group is not asked for an object of a database
    // that is not open.
    if (!openedDatabase(target.getDbid()) || !group.getObject(target)) return false;
    KelNotifier* notifier = model().getNotifier();
    bool accepted = false;
    kelGuarded("The object editor", [&] {
        KelObjectEditorDlg editor(*this, target, KelUIdent(), false, mainWindow());
        if (editor.exec() == QDialog::Accepted) {
            // For a reference, target is the relation found above and not the id that was passed
            // in. Both notifications are queued before the one dispatch, so they go out together.
            notifier->post(KelNotification(KelNotification::MODIFIED, target, parent, true));
            notifier->post(KelNotification(KelNotification::STATE_CHANGED,
                                           databaseIdentity(target.getDbid()), KelUIdent(), true));
            notifier->dispatch(nullptr);
            accepted = true;
        }
    });
    if (accepted) return true;
    // Drops what was queued while the editor was open, so that a cancelled edit is not announced
    // by a later dispatch.
    notifier->clearQueue();
    return false;
}

// Deletes an event from the bottom up: asks, calls itself for each aggregated child, then
// announces the event's own end through the notifier. False means that this event was not
// announced as deleted; children that went before the stop stay deleted, since each nested call
// has dispatched its own notifications.
bool CKel3App::deleteEvent(const KelUIdent& evid, const KelUIdent& pevid) {
    QyTraceScope trace("CKel3App::deleteEvent", __FILE__, __LINE__, QyLevel::DEBUG);
    *QYIO::out() << "evid=" << evid << ",pevid=" << pevid << endl;
    logAction("DELETE EVENT: " + identityText(evid) + ", parent=" + identityText(pevid));
    KelDatabaseGroup& group = model().getDatabases();
    // Nothing to delete in a database that is not open.
    KelDatabaseInstance* found = openedDatabase(evid.getDbid());
    if (!found) return false;
    KelObject* object = group.getObject(evid);
    if (!object || deleting().count(evid)) return false;
    KelDatabaseInstance& database = *found;
    if (object->countEventReferences() != 0) {
        const std::string question =
            "Event \"" + QyXml::wideToUtf8(object->getName(model().getCurrentLanguage())) +
            "\" contains child(s). Do you really want to continue?";
        if (!KelMessenger::instance()->ask(question)) return false;
    }
    // Entered only after the question, so a refusal leaves nothing to take out.
    deleting().insert(evid);
    // Takes the event out on every way out of the method, an exception included. Without it a
    // stopped deletion would block each later try on the same event. It keeps its own copy of the
    // identity, so it does not depend on what evid refers to by then.
    struct Done {
        KelUIdent id;
        ~Done() { deleting().erase(id); }
    } done{evid};
    // The aggregated children first, each with its own question.
    std::set<KelUIdent> tried;
    // The references are read afresh for each child, because a nested deletion may change the list
    // being walked. With children B and C, the first pass deletes B, the second C, and the third
    // finds none and ends the loop.
    for (;;) {
        KelUIdent child;
        for (const KelReference& reference : database.getReferences(evid.getLid())) {
            if (reference.getCKind() != KelReference::AGG) continue;
            // A child moved in from another database is that database's
            // object: the same id here names another one. A database that
            // is not open gives no child to delete, and the parent stays.
            KelUIdent target;
            reference.toUIdent(target, true);
            // A reference without a database name means the event's own database: id 7 under an
            // event of database 2 becomes object 7 of database 2.
            if (target.getDbid() == 0 && reference.getDbName().empty())
                target = KelUIdent(evid.getDbid(),
                                   KelLIdent(reference.getId(), reference.objectKind(true)));
            // An aggregation loop leads back to an event already going.
            if (deleting().count(target)) continue;
            child = target;
            break;
        }
        // Reached when no aggregated child is left, or when those left are all being deleted
        // further up.
        if (!child.isSet()) break;
        // A child that stays after its deletion would be met again forever.
        if (!tried.insert(child).second) return false;
        if (!deleteEvent(child, evid)) return false;
        // Looked up again because the nested call has dispatched notifications, after which the
        // earlier pointer may no longer hold.
        object = group.getObject(evid);
        if (!object) return false;
    }
    KelNotifier* notifier = model().getNotifier();
    // Links are only undone, not followed: the linked objects stay. Each UNLINK names the linked
    // object first and this event as the second identity.
    for (const KelReference& reference : database.getReferences(evid.getLid())) {
        if (reference.getCKind() != KelReference::LINK) continue;
        KelUIdent target;
        reference.toUIdent(target, false);
        if (target.getDbid() == 0)
            target = KelUIdent(evid.getDbid(),
                               KelLIdent(reference.getId(), reference.objectKind(false)));
        notifier->post(KelNotification(KelNotification::UNLINK, target, evid, true));
    }
    // The other direction: objects that link to this event. They know it as a reference, so the
    // UNLINK names it with the kind EVREF and the referring object second.
    KelReferenceList reverse;
    group.collectReverseReferences(reverse, evid, true);
    const KelUIdent asReference(evid.getDbid(), KelLIdent(evid.getId(), KelObjectKind::EVREF));
    for (const KelReference& reference : reverse) {
        if (reference.getCKind() != KelReference::LINK) continue;
        KelUIdent referring;
        reference.toUIdent(referring, true);
        notifier->post(KelNotification(KelNotification::UNLINK, asReference, referring, true));
    }
    // Posted after the UNLINKs, while the lists they were made from could still be read; nothing
    // of this event's own goes out before the dispatch.
    notifier->post(KelNotification(KelNotification::DELETE, evid, pevid, true));
    notifier->post(KelNotification(KelNotification::STATE_CHANGED, databaseIdentity(evid.getDbid()),
                                   KelUIdent(), true));
    notifier->dispatch(nullptr);
    // Tells that the notifications went out. Whether a child is really gone shows in the caller's
    // loop, where tried catches one met twice.
    return true;
}

void CKel3App::OnEventDelete() {
    const KelUIdent selected = model().getSelectedObject();
    if (selected.isSet())
        deleteEvent(selected, KelUIdent());
    else
        KelMessenger::instance()->error("No selected event.");
}

void CKel3App::displayLocation(const KelUIdent& id) {
    QyTraceScope trace("CKel3App::displayLocation", __FILE__, __LINE__, QyLevel::DEBUG);
    logAction("DISPLAY LOCATION " + identityText(id));
    KelDatabaseGroup& group = model().getDatabases();
    // Nothing to show from a database that is not open.
    KelDatabaseInstance* found = openedDatabase(id.getDbid());
    if (!found) return;
    KelDatabaseInstance& database = *found;
    GISBounds bounds;
    GISObject* object = nullptr;
    // Says who frees the object: true for the manifold built here for a location, false for one
    // that belongs to the database.
    bool owned = false;
    switch (id.getKind()) {
        // An event has no place of its own to show, so the method calls itself with the first
        // location found; without one, nothing opens.
        case KelObjectKind::EVENT: {
            if (!group.getObject(id)) return;
            std::list<KelObject*> locations;
            database.getReferencedLocations(id.getLid(), locations);
            if (!locations.empty() && locations.front())
                displayLocation(locations.front()->getOid());
            return;
        }
        case KelObjectKind::LOCATION: {
            // The location table answers an unknown id with an empty location.
            if (!database.getLocations().getLocations().count(id.getId())) return;
            // Held by the unique_ptr while it is filled, so an exception there does not leak it;
            // after release the owned flag takes over.
            auto manifold = std::make_unique<GISManifold>();
            model().getManifold2(id, bounds, *manifold, true);
            object = manifold.release();
            owned = true;
            break;
        }
        case KelObjectKind::GIS: {
            // Looked up without the lookup that adds an empty manifold for an unknown id.
            auto& manifolds = database.getGis().getManifolds();
            const auto found = manifolds.find(id.getId());
            if (found == manifolds.end()) return;
            // Points into the database's own map, so it must not be deleted here.
            object = &found->second;
            break;
        }
        default:
            return;
    }
    auto* view =
        dynamic_cast<KelGPView*>(showView(KelViewType::LOCATIONS, 0, nullptr, true, false, NONE));
    if (!view) {
        // No view took the object, so a manifold built here is freed, and one of the database is
        // left alone.
        if (owned) delete object;
        return;
    }
    // The view receives the owned flag with the object; from here on this method no longer frees
    // it.
    view->showLocation(id, bounds, object, owned);
    model().getNotifier()->postAndDispatch(
        KelNotification(KelNotification::REDRAW_GIV, KelUIdent()), nullptr);
}

void CKel3App::displayHtmlObject(const KelUIdent& id, AbstractKelBasicFilter* filter) {
    QyTraceScope trace("CKel3App::displayHtmlObject", __FILE__, __LINE__, QyLevel::DEBUG);
    // Takes the filter over at once, so it is freed even when the view cannot be shown. Later it
    // is released to the view, and the filter the view hands back is deleted. With no filter
    // given, the view's present one is left as it is.
    std::unique_ptr<AbstractKelBasicFilter> given(filter);
    auto* view =
        dynamic_cast<KelHtmlDisplay*>(showView(KelViewType::HTML, 0, nullptr, true, false, NONE));
    if (!view) return;
    // The filter first: the page is written when the view goes to it.
    if (given) delete view->setPageFilter(given.release());
    view->navigateToObject(id);
}
