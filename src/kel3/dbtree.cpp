// The contents of the database tree: the nodes of databases, folders,
// objects, geographic objects and links, and how each change notification
// keeps them in step with the model.
#include <exception>

#include <QFont>
#include <QTreeWidget>

#include "kel/lang/kdict.h"
#include "kel/model/dbinst.h"
#include "kel/model/kapp.h"
#include "kel/model/knotify.h"
#include "kel3/mainfrm.h"
#include "kel3/treebar.h"
#include "noxcore/noxpath.h"
#include "qycore/messenger.h"
#include "qycore/qyio.h"
#include "qycore/qystring.h"
#include "qycore/qyxml.h"

namespace {

KelApplication* model() {
    return KelApplication::instance(0);
}

int language() {
    return model()->getCurrentLanguage();
}

KelDatabaseInstance* openDatabase(std::uint32_t dbid) {
    KelDatabaseGroup& group = model()->getDatabases();
    // Id 0 and ids the group does not hold both give null, so callers need only one test for a
    // database that is not open.
    return dbid != 0 && group.hasDatabase(dbid) ? &group.getDatabase(dbid) : nullptr;
}

// Database and folder nodes have no object id of their own. They keep id 0, and the kind alone
// tells them apart within a database: (5, EVFOLDER, 0) is the event folder of database 5.
KelUIdent nodeIdentity(std::uint32_t dbid, std::int32_t kind, std::uint32_t id = 0) {
    return KelUIdent(dbid, KelLIdent(id, kind));
}

QString dictionaryWord(const std::string& key) {
    return QString::fromStdWString(
        toUpperFirstW(KelDictionaryRepository::getInstance()->lookup(key, language())));
}

QString wide(const std::wstring& text) {
    return QString::fromStdWString(text);
}

// The name a node shows for an object, without the link suffix.
std::wstring objectText(const KelObject& object) {
    const int lg = language();
    switch (object.getClassId()) {
        case 3:  // person
        case 7:  // relation
            return object.getDisplayName(lg, true);
        // A media object whose name comes back empty shows its URL instead, so its node still has
        // a text to be recognised by.
        case 5: {
            std::wstring name = object.getName(lg, true);
            if (name.empty())
                if (auto* media = dynamic_cast<const MObject*>(&object))
                    name = QyXml::utf8ToWide(media->getUrl());
            return name;
        }
        default:
            return object.getName(lg, true);
    }
}

void reportFailure(const char* what) {
    tracePosition(*QYIO::err(), __FILE__, __LINE__) << what << endl;
}

}  // namespace

// At most one word in brackets is added, and unloaded is tested before remote. The star of a
// modified database comes last, so a label "A" can become "A (remote) *". The words follow the
// current language, which is why a language change needs the labels built again.
std::string CMainFrame::getDatabaseLabel(const KelDatabaseInstance& database) const {
    std::string label = database.getLabel();
    const KelDictionaryRepository* dictionary = KelDictionaryRepository::getInstance();
    if (database.isUnloaded())
        label += " (" + QyXml::wideToUtf8(dictionary->lookup("unloaded", language())) + ")";
    else if (!NoxUrl(database.getPath()).isFile())
        label += " (" + QyXml::wideToUtf8(dictionary->lookup("remote", language())) + ")";
    if (database.isModified()) label += " *";
    return label;
}

// Sets text, icons and weight from the database's present state and leaves the children alone, so
// it can be repeated after any change of state. A null item is accepted because
// refreshDatabaseNode passes on whatever findNode gives.
void CMainFrame::setDatabaseNodeLook(QTreeWidgetItem* item,
                                     const KelDatabaseInstance& database) const {
    if (!item) return;
    item->setText(0, QString::fromStdString(getDatabaseLabel(database)));
    // The images come in pairs, the second being image + 1: 0 and 1 for a loaded database in a
    // file, 2 and 3 for an unloaded one, 4 and 5 for one whose path is not a file.
    int image = 0;
    if (database.isUnloaded())
        image = 2;
    else if (!NoxUrl(database.getPath()).isFile())
        image = 4;
    treeBar->setItemImages(item, image, image + 1);
    QFont font = item->font(0);
    // Bold marks the current database. Each call sets the weight of its own node only, so when
    // another database becomes current, the node that was bold needs a call as well.
    font.setBold(database.getDbid() == model()->getCurrentDbid());
    item->setFont(0, font);
}

// Without reuse a new top-level node is made, unless the database already has one. With reuse the
// existing node is filled, and the caller must have made sure that it has no folders yet, since
// nothing here looks for old children.
void CMainFrame::insertDatabaseNode(KelDatabaseInstance& database, bool reuse) {
    const std::uint32_t dbid = database.getDbid();
    const KelUIdent identity = nodeIdentity(dbid, KelObjectKind::DB);
    QTreeWidgetItem* node = nullptr;
    if (!reuse) {
        if (treeBar->identityItems.count(identity)) return;
        node = new QTreeWidgetItem(getTreeCtrl());
        setDatabaseNodeLook(node, database);
        treeBar->setItemKey(node, KelSelection(identity));
    } else {
        node = findNode(KelSelection(identity));
        if (!node) {
            KelMessenger::instance()->error("Failed to initialize the tree.");
            return;
        }
    }
    // An unloaded database keeps a bare node without folders. refreshDatabaseNode fills it once
    // the database is loaded.
    if (database.isUnloaded()) return;

    // Each folder is keyed by the database and its own kind, which is what findChildNodeOfKind
    // compares when a later notification looks for the folder.
    auto folder = [&](std::int32_t kind, const QString& text) {
        auto* item = new QTreeWidgetItem(node, QStringList(text));
        treeBar->setItemImages(item, 0, 1);
        treeBar->setItemKey(item, KelSelection(nodeIdentity(dbid, kind)));
        return item;
    };
    // This folder is made even when there are no events: refreshDatabaseNode takes its presence as
    // the sign that the database node is already filled.
    QTreeWidgetItem* events = folder(KelObjectKind::EVFOLDER, dictionaryWord("event"));
    // Only top-level objects are placed in the folders directly. The others appear below their
    // parents, where insertObjectNode reaches them through insertChildNodes.
    for (const auto& [id, event] : database.getEvents())
        if (event && event->isTopLevel())
            insertObjectNode(*event, database, events, KelUIdent(), false, false);
    for (auto& [classId, objectClass] : database.getClasses()) {
        const std::int32_t folderKind = objectClass.getInfo().getFolderKind();
        // Folder kind 0 means that the class has no folder in the tree, so its objects are not
        // listed here.
        if (folderKind == 0) continue;
        QTreeWidgetItem* classFolder =
            folder(folderKind, dictionaryWord(objectClass.getInfo().getCode()));
        for (const auto& [id, object] : objectClass.getObjects())
            if (object && object->isTopLevel())
                insertObjectNode(*object, database, classFolder, KelUIdent(), false, false);
    }
    QTreeWidgetItem* locations = folder(KelObjectKind::LOCFOLDER, dictionaryWord("location"));
    for (const auto& [id, location] : database.getLocations().getLocations())
        if (location && location->isTopLevel())
            insertObjectNode(*location, database, locations, KelUIdent(), false, false);
    // Unlike the event and location folders, this one is made only when there is at least one
    // manifold.
    if (!database.getGis().getManifolds().empty()) {
        QTreeWidgetItem* gis =
            folder(KelObjectKind::GISFOLDER, QStringLiteral("Spatial Materials"));
        for (const auto& [id, manifold] : database.getGis().getManifolds())
            insertGisNode(gis, nodeIdentity(dbid, KelObjectKind::GIS, id));
    }
}

// Builds the node of an object and, through insertChildNodes, its whole subtree depth first.
// Returns null when there is no parent node or when the object is already being built further up.
// The same object may get several nodes, one below each parent that aggregates it.
QTreeWidgetItem* CMainFrame::insertObjectNode(KelObject& object, KelDatabaseInstance& database,
                                              QTreeWidgetItem* parent, const KelUIdent& parentId,
                                              bool expandParent, bool select) {
    if (!parent) return nullptr;
    const KelUIdent oid = object.getOid();
    if (building.count(oid)) return nullptr;  // an aggregation loop
    std::wstring text = objectText(object);
    int image = 6;
    switch (object.getClassId()) {
        case 2:
            image = 6;
            break;
        case 4:
            // A reference shows where it points after its name: link id 7 in database "x" gives
            // "Name (7@x)".
            if (object.isReference()) {
                text += L" (" + std::to_wstring(object.getLinkId()) + L"@" +
                        QyXml::utf8ToWide(object.getLinkDbName()) + L")";
                image = 20;
            } else {
                image = 8;
            }
            break;
        case 5: {
            const auto* media = dynamic_cast<const MObject*>(&object);
            const bool isImage = media && media->isImage();
            const bool local = media && media->isLocal();
            // Local media take 38 for an image and 34 for anything else, the rest 40 and 36. An
            // object that is not an MObject counts as neither local nor an image and so gets 36.
            image = local ? (isImage ? 38 : 34) : (isImage ? 40 : 36);
            break;
        }
        default: {
            // The remaining classes bring their own image. A class the database does not know
            // falls back to 6, the image of class 2.
            const auto found = database.getClasses().find(object.getClassId());
            image = found != database.getClasses().end() ? found->second.getInfo().getImage() : 6;
            break;
        }
    }
    auto* item = new QTreeWidgetItem(parent, QStringList(wide(text)));
    treeBar->setItemImages(item, image, image + 1);
    // The parent becomes part of the key only when it is of a base kind; otherwise the object's
    // identity stands alone. findNode makes the same distinction and searches a different map for
    // each form.
    const bool withParent = KelObjectKind::isBaseKind(parentId.getKind());
    treeBar->setItemKey(item, withParent ? KelSelection(oid, parentId) : KelSelection(oid));
    // The identity is held only while the subtree is being built. If A contains B and B contains
    // A, the inner A is refused and the recursion ends. If A and B both contain C, C is released
    // after the first and gets a node below each.
    building.insert(oid);
    try {
        insertChildNodes(object, database, item);
    } catch (...) {
        // Without this an exception would leave the identity in the set, and later attempts to
        // insert the object would be refused as a loop.
        building.erase(oid);
        throw;
    }
    building.erase(oid);
    // Notifications about a single object ask for this so that the new node can be seen. The bulk
    // build passes false, which leaves the tree collapsed.
    if (expandParent) parent->setExpanded(true);
    if (select) getTreeCtrl()->setCurrentItem(item);
    return item;
}

// Gives null without a message when the parent node is missing, the database is not open or the
// manifold is unknown. Callers can therefore pass the result of a node lookup straight in.
QTreeWidgetItem* CMainFrame::insertGisNode(QTreeWidgetItem* parent, const KelUIdent& identity) {
    if (!parent) return nullptr;
    KelDatabaseInstance* database = openDatabase(identity.getDbid());
    if (!database) return nullptr;
    const auto& manifolds = database->getGis().getManifolds();
    const auto found = manifolds.find(identity.getId());
    if (found == manifolds.end()) return nullptr;
    const std::wstring& label = found->second.getLabel();
    // A manifold with exactly this label gets no node, so the folder of spatial materials can
    // exist and still be empty.
    if (label == L"[position]") return nullptr;
    auto* item = new QTreeWidgetItem(parent, QStringList(wide(label)));
    treeBar->setItemImages(item, 12, 13);
    treeBar->setItemKey(item, KelSelection(identity));
    return item;
}

// Aggregated references become nodes with subtrees of their own, by way of insertObjectNode, while
// the others are handed to the tree bar as reference nodes and are not followed. Existing children
// are not checked, so a caller that rebuilds must remove them first.
void CMainFrame::insertChildNodes(KelObject& object, KelDatabaseInstance& database,
                                  QTreeWidgetItem* item) {
    // A copy: building nodes does not change the list, but a listener might.
    const KelReferenceList references = database.getReferences(object.getLid());
    for (const KelReference& reference : references) {
        if (reference.isAggregation()) {
            if (reference.getKind() == KelReference::GIS) {
                insertGisNode(
                    item, nodeIdentity(database.getDbid(), KelObjectKind::GIS, reference.getId()));
                continue;
            }
            // The reference gives only a local id and a kind, so the child is looked up in the
            // same database. One that cannot be found is left out.
            KelObject* child = model()->getDatabases().getObject(KelUIdent(
                database.getDbid(), KelLIdent(reference.getId(), reference.objectKind(true))));
            if (child) insertObjectNode(*child, database, item, object.getOid(), false, false);
        } else {
            treeBar->insertReferenceNode(reference, item);
        }
    }
}

// A key with a parent must match exactly and finds the object below that parent. A key without one
// is looked up by identity alone and gives the single node registered for the object, even if it
// is shown in several places.
QTreeWidgetItem* CMainFrame::findNode(const KelSelection& key) const {
    if (key.getPoid().isSet()) {
        const auto found = treeBar->keyItems.find(key);
        return found == treeBar->keyItems.end() ? nullptr : found->second;
    }
    const auto found = treeBar->identityItems.find(key.getOid());
    return found == treeBar->identityItems.end() ? nullptr : found->second;
}

// Looks at direct children only and returns the first of the kind. A null parent gives null, so
// the result of findNode can be passed in untested.
QTreeWidgetItem* CMainFrame::findChildNodeOfKind(QTreeWidgetItem* parent, std::int32_t kind) const {
    if (!parent) return nullptr;
    for (int i = 0; i < parent->childCount(); ++i) {
        QTreeWidgetItem* child = parent->child(i);
        if (treeBar->itemKey(child).getOid().getKind() == kind) return child;
    }
    return nullptr;
}

// Removes a node with its subtree and takes each of its nodes out of the maps before deleting it.
// Nodes should go through here: deleting an item directly would leave map entries that point to
// freed memory.
void CMainFrame::removeItem(QTreeWidgetItem* item) {
    if (!item) return;
    // Children go first, because deleting an item makes Qt delete its children too, and their map
    // entries would remain. Each call takes one child out of the parent, so the count falls to 0.
    while (item->childCount() > 0)
        removeItem(item->child(item->childCount() - 1));
    const int number = KelTreeBar::itemNumber(item);
    const auto entry = treeBar->numberKeys.find(number);
    if (entry != treeBar->numberKeys.end()) {
        const KelSelection key = entry->second;
        const auto keyItem = treeBar->keyItems.find(key);
        // The entry is erased only if it belongs to this very item. When another node of the same
        // object is the one registered, its entry must survive this removal.
        if (keyItem != treeBar->keyItems.end() && keyItem->second == item)
            treeBar->keyItems.erase(keyItem);
        const auto idItem = treeBar->identityItems.find(key.getOid());
        if (idItem != treeBar->identityItems.end() && idItem->second == item)
            treeBar->identityItems.erase(idItem);
        treeBar->numberKeys.erase(entry);
    }
    // The tree bar is told while the item still exists, so the call has to stay before the delete.
    treeBar->itemRemoved(item);
    delete item;
}

void CMainFrame::removeNode(const KelSelection& key) {
    removeItem(findNode(key));
}

// The node itself stays, with its key and its map entries, so that it can be filled again.
void CMainFrame::removeChildNodes(const KelSelection& key) {
    QTreeWidgetItem* node = findNode(key);
    if (!node) return;
    while (node->childCount() > 0)
        removeItem(node->child(0));
}

// Removes the nodes of one database. With childrenOnly the database node stays and only what hangs
// below it goes. An identity that is not of kind DB, or has database id 0, is ignored.
void CMainFrame::removeDatabaseNodes(const KelUIdent& identity, bool childrenOnly) {
    if (identity.getDbid() == 0 || identity.getKind() != KelObjectKind::DB) return;
    const std::uint32_t dbid = identity.getDbid();
    auto matches = [&](QTreeWidgetItem* item) {
        const KelSelection key = treeBar->itemKey(item);
        if (key.getOid().getDbid() != dbid) return false;
        return !(childrenOnly && key.getOid().getKind() == KelObjectKind::DB);
    };
    // The highest matching nodes go with their subtrees; the walk restarts
    // after each removal.
    for (bool removed = true; removed;) {
        // The item at which the walk stands has just been deleted, so getNextTreeItem could not go
        // on from it. Starting again from the first top-level item avoids that, and the loop ends
        // with a pass that finds no match.
        removed = false;
        for (QTreeWidgetItem* at =
                 getTreeCtrl()->topLevelItemCount() ? getTreeCtrl()->topLevelItem(0) : nullptr;
             at; at = getNextTreeItem(at)) {
            if (matches(at)) {
                removeItem(at);
                removed = true;
                break;
            }
        }
    }
    // Drops number entries of this database that were not erased along with a node. With
    // childrenOnly the entry of the database node is kept, since that node is still in the tree.
    for (auto it = treeBar->numberKeys.begin(); it != treeBar->numberKeys.end();) {
        const KelUIdent& oid = it->second.getOid();
        if (oid.getDbid() == dbid && !(childrenOnly && oid.getKind() == KelObjectKind::DB))
            it = treeBar->numberKeys.erase(it);
        else
            ++it;
    }
}

// Works in a fixed order: strip the children if they are out of date, fill the node if it has no
// folders, then set its look. Exceptions end here with a line on the error stream.
void CMainFrame::refreshDatabaseNode(const KelUIdent& identity, bool reload) {
    try {
        KelDatabaseInstance* database = openDatabase(identity.getDbid());
        if (!database) return;
        const KelUIdent nodeId = nodeIdentity(database->getDbid(), KelObjectKind::DB);
        // An unloaded database loses its children, and a reload drops them so that they are built
        // afresh. In other cases the present nodes stay, with their expansion and selection.
        if (database->isUnloaded() || reload) removeDatabaseNodes(nodeId, true);
        QTreeWidgetItem* node = findNode(KelSelection(nodeId));
        // The missing event folder tells that the node is empty. If the database has no node at
        // all, findChildNodeOfKind gives null as well, and insertDatabaseNode then reports the
        // error.
        if ((!database->isUnloaded() || reload) &&
            !findChildNodeOfKind(node, KelObjectKind::EVFOLDER))
            insertDatabaseNode(*database, true);
        // The look is set even when the children were left alone, so the star, the state word and
        // the bold type follow the database.
        setDatabaseNodeLook(findNode(KelSelection(nodeId)), *database);
    } catch (...) {
        reportFailure("Refreshing a database node failed.");
    }
}

void CMainFrame::rebuildTree() {
    QTreeWidget* tree = getTreeCtrl();
    {
        // Clearing can emit selection signals while the maps still point to the items being
        // deleted. They are blocked until the tree is empty.
        const QSignalBlocker quiet(tree);
        treeBar->itemRemoved(nullptr);
        tree->clear();
    }
    // The maps must be empty before the databases are inserted: insertDatabaseNode skips an
    // identity that is still registered, so stale entries would leave the tree without those
    // databases.
    treeBar->numberKeys.clear();
    treeBar->keyItems.clear();
    treeBar->identityItems.clear();
    for (auto& [dbid, database] : model()->getDatabases().getDatabaseMap())
        insertDatabaseNode(database, false);
}

// Writes the three maps one after another. The item addresses let an entry of one map be matched
// with its counterpart in the other.
QyOstream& CMainFrame::dump(QyOstream& out) const {
    out << "MAIN-FRAME ============================" << endl;
    out << "data-key: ";
    for (const auto& [number, key] : treeBar->numberKeys)
        out << "(" << number << "," << key << ")";
    out << endl << "key-hitem: ";
    for (const auto& [key, item] : treeBar->keyItems)
        out << "(" << key << "," << static_cast<const void*>(item) << ")";
    out << endl << "id-hitem: ";
    for (const auto& [identity, item] : treeBar->identityItems)
        out << "(" << identity << "," << static_cast<const void*>(item) << ")";
    out << endl << "=======================================" << endl;
    return out;
}

// ------------------------------------------------------------ notifications

void CMainFrame::initialise(const KelNotification& notification) {
    QyTraceScope trace("CMainFrame::initialise", __FILE__, __LINE__, 10);
    *QYIO::out() << "update=" << notification << endl;
    // A notification without a reference, or one that comes before the tree bar exists, is traced
    // above but changes nothing.
    if (!notification.getRef() || !treeBar) return;
    // Exceptions stop here, so a failed tree update does not reach the code that sent the
    // notification. The tree may then lag behind the model until it is rebuilt.
    try {
        handle(notification);
    } catch (const std::exception& e) {
        tracePosition(*QYIO::err(), __FILE__, __LINE__)
            << "The tree did not follow " << notification << ": " << e.what() << endl;
    } catch (...) {
        tracePosition(*QYIO::err(), __FILE__, __LINE__)
            << "The tree did not follow " << notification << endl;
    }
}

// Translates one notification into tree changes. The id names the object concerned and pid the
// parent it is shown under, which may be unset. The database pointer is null when the database is
// not open, so the cases that need it test it first.
void CMainFrame::handle(const KelNotification& n) {
    using K = KelObjectKind;
    using N = KelNotification;
    const KelUIdent& id = n.getId();
    const KelUIdent& pid = n.getPid();
    const std::int32_t kind = id.getKind();
    KelDatabaseGroup& group = model()->getDatabases();
    KelDatabaseInstance* database = openDatabase(id.getDbid());
    const KelUIdent dbNodeId = nodeIdentity(id.getDbid(), K::DB);
    // Gives null when the database node or the folder is missing. The insert methods accept a null
    // parent and then add nothing.
    auto folderOf = [&](std::int32_t folderKind) {
        return findChildNodeOfKind(findNode(KelSelection(dbNodeId)), folderKind);
    };
    switch (n.getOp()) {
        case N::NONE:
        case N::REDRAW_TRV:
        case N::REDRAW_GEV:
            rebuildTree();
            break;
        case N::CREATE: {
            if (kind == K::DB) {
                // A database that already has a node is skipped inside, so a CREATE followed by an
                // ADD still gives one node.
                if (database) insertDatabaseNode(*database, false);
                break;
            }
            if (kind == K::PICTURE || !database) break;
            if (kind == K::GIS) {
                insertGisNode(folderOf(K::GISFOLDER), id);
                break;
            }
            std::int32_t folderKind = 0;
            if (kind == K::EVENT) {
                folderKind = K::EVFOLDER;
            } else if (kind == K::LOCATION) {
                folderKind = K::LOCFOLDER;
            } else {
                const auto found = database->getClasses().find(KelObject::classIdOfKind(kind));
                if (found == database->getClasses().end()) {
                    // Such an object has no place in the tree; the model would
                    // not find its class either.
                    tracePosition(*QYIO::err(), __FILE__, __LINE__)
                        << "CREATE ignored: database " << id.getDbid()
                        << " has no class for the kind of " << id << endl;
                    break;
                }
                folderKind = found->second.getInfo().getFolderKind();
            }
            // No folder means no place at the top of the tree, so the new object gets no node.
            if (folderKind == 0) break;
            if (KelObject* object = group.getObject(id))
                insertObjectNode(*object, *database, folderOf(folderKind), pid, true, true);
            break;
        }
        case N::DELETE:
            if (kind == K::DB)
                removeDatabaseNodes(id, false);
            else if (kind == K::EVENT || kind == K::LOCATION || kind == K::PICTURE ||
                     kind == K::WORK || kind == K::PERSON)
                removeNode(KelSelection(id));
            break;
        case N::ADD: {
            if (kind == K::DB) {
                if (id.getDbid() != 0 && database) insertDatabaseNode(*database, false);
                break;
            }
            if (!database) break;
            if (kind == K::EVENT || kind == K::LOCATION || kind == K::PICTURE || kind == K::WORK) {
                QTreeWidgetItem* parent =
                    pid.isSet() ? findNode(KelSelection(pid))
                                : folderOf(kind == K::EVENT ? K::EVFOLDER : K::LOCFOLDER);
                if (KelObject* object = group.getObject(id))
                    insertObjectNode(*object, *database, parent, pid, true, true);
                // Updates the label of the database node, for instance its star. Without a reload
                // the filled node keeps its children, so the node just inserted stays selected.
                refreshDatabaseNode(dbNodeId, false);
            } else if (kind == K::GIS) {
                insertGisNode(pid.isSet() ? findNode(KelSelection(pid)) : folderOf(K::GISFOLDER),
                              id);
            }
            break;
        }
        case N::REMOVE:
            if (kind == K::EVENT || kind == K::LOCATION || kind == K::PICTURE ||
                kind == K::PERSON || kind == K::WORK) {
                // With a parent in the key only the node below that parent goes, and the object's
                // nodes elsewhere stay.
                removeNode(KelSelection(id, pid));
                refreshDatabaseNode(dbNodeId, false);
            }
            break;
        case N::LINK:
            if ((kind == K::EVENT || kind == K::LOCATION || kind == K::PICTURE ||
                 kind == K::PERSON || kind == K::WORK) &&
                database) {
                QTreeWidgetItem* parent = findNode(KelSelection(pid));
                // A parent that is not shown has no place for the link.
                if (!parent) break;
                // The stored link carries the relation that the model made.
                KelReference reference(id, KelReference::LINK);
                // The list is searched for the stored link equal to the one built from the id. If
                // the owner is not open or no stored link matches, the plain one is shown.
                if (KelDatabaseInstance* owner = openDatabase(pid.getDbid()))
                    for (const KelReference& stored : owner->getReferences(pid.getLid()))
                        if (stored == reference && stored.getCKind() == KelReference::LINK)
                            reference = stored;
                treeBar->insertReferenceNode(reference, parent);
                parent->setExpanded(true);
            }
            break;
        case N::UNLINK:
            if (kind == K::EVREF || kind == K::LOCREF || kind == K::PRSREF || kind == K::PICREF)
                removeNode(KelSelection(id, pid));
            break;
        case N::MODIFIED: {
            if (kind != K::EVENT && kind != K::LOCATION && kind != K::PICTURE &&
                kind != K::PERSON && kind != K::WORK && kind != K::RELATION)
                break;
            KelObject* object = group.getObject(id);
            if (!object) break;
            QTreeWidgetItem* node = nullptr;
            std::wstring suffix;
            if (kind == K::RELATION) {
                // A relation is displayed by the node of the link's target below pid, so that node
                // is sought. Its text joins the relation's name and the target's: "brother" and
                // "Ann" give "brother [Ann]", and a target that cannot be resolved gives "brother
                // [null]".
                KelUIdent target;
                object->getLink().toUIdent(target, false);
                node = findNode(KelSelection(target, pid));
                const KelObject* linked = object->getLink().resolve();
                suffix = linked ? L" [" + linked->getDisplayName(language()) + L"]" : L" [null]";
            } else {
                node = findNode(KelSelection(id, pid));
            }
            if (node) node->setText(0, wide(objectText(*object) + suffix));
            break;
        }
        case N::MODIFIED_REFERENCES:
            if (kind == K::EVENT && database) {
                KelObject* object = group.getObject(id);
                if (!object) break;
                // The old children must go first, since insertChildNodes only adds and would show
                // each reference twice. The event's own node stays in place.
                removeChildNodes(KelSelection(id));
                if (QTreeWidgetItem* node = findNode(KelSelection(id)))
                    insertChildNodes(*object, *database, node);
            }
            break;
        case N::SAVE:
        case N::STATE_CHANGED:
        case N::RELOAD: {
            // Identities are collected before anything is refreshed, so no item pointer has to
            // outlive the removals and insertions that follow.
            std::vector<KelUIdent> nodes;
            QTreeWidget* tree = getTreeCtrl();
            for (int i = 0; i < tree->topLevelItemCount(); ++i) {
                const KelUIdent nodeId = treeBar->itemKey(tree->topLevelItem(i)).getOid();
                // SAVE takes the node with exactly this id, or each top-level node when the id is
                // unset. The other two take database nodes, either of the given database or, with
                // database id 0, of each one.
                const bool wanted = n.getOp() == N::SAVE ? (!id.isSet() || nodeId == id)
                                                         : nodeId.getKind() == K::DB &&
                                                               (id.getDbid() == 0 ||
                                                                nodeId.getDbid() == id.getDbid());
                if (wanted) nodes.push_back(nodeId);
            }
            // Only RELOAD forces the children to be rebuilt. After SAVE or STATE_CHANGED a loaded,
            // filled node just gets its new look.
            for (const KelUIdent& nodeId : nodes)
                refreshDatabaseNode(nodeId, n.getOp() == N::RELOAD);
            break;
        }
        case N::SELECT: {
            // The flag is set while the selection is changed from here, so code reached by the
            // tree's signals can tell this from a choice made by the user.
            followingSelection = true;
            QTreeWidgetItem* node = findNode(KelSelection(id, pid));
            getTreeCtrl()->setCurrentItem(node);
            // An object without a node clears the selection, so the tree does not go on showing
            // the previous one.
            if (!node) getTreeCtrl()->clearSelection();
            followingSelection = false;
            break;
        }
        case N::MODIFIED_LG:
        case N::ALL:
            // Labels, folder names and object names depend on the current language, so the whole
            // tree is built anew.
            fillLanguageCombo();
            rebuildTree();
            break;
        default:
            break;
    }
}
