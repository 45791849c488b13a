// The contents of the database tree: the nodes of databases, folders,
// objects, geographic objects and links, and how each change notification
// keeps them in step with the model. A node's children are made when it is
// first expanded or when a lookup needs them; until then it shows the
// expand mark when the model gives it children.
#include "kel3/mainframe/databasetree.h"

#include <algorithm>
#include <cstdint>
#include <exception>
#include <set>
#include <string_view>
#include <utility>
#include <vector>

#include <QFont>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>

#include "kel/lang/kdict.h"
#include "kel/model/dbinst.h"
#include "kel/model/kapp.h"
#include "kel/model/knotify.h"
#include "kel/model/krefnames.h"
#include "kel3/common/modelaccess.h"
#include "kel3/common/uiguard.h"
#include "kel3/common/uitext.h"
#include "kel3/common/uitrace.h"
#include "kel3/mainframe/treebar.h"
#include "noxcore/noxpath.h"
#include "qycore/messenger.h"
#include "qycore/qyio.h"
#include "qycore/qystring.h"
#include "qycore/qyxml.h"

namespace {

// Databases and folders have no id of their own, so their nodes use id 0 and differ by database
// and kind. Each database therefore has at most one identity per folder kind, and lookups must
// build it with the same zero to find the node.
KelUIdent nodeIdentity(std::uint32_t dbid, std::int32_t kind, std::uint32_t id = 0) {
    return KelUIdent(dbid, KelLIdent(id, kind));
}

// Appends the name a node shows for an object, without the link suffix; a
// name missing in the current language is shown in another one it has.
void appendObjectText(std::wstring& out, const KelObject& object, int lg) {
    const std::wstring_view name = object.getNameView(lg);
    switch (object.getClassId()) {
        case KelClassId::PERSON:
        case KelClassId::RELATION:  // the display name leaves out the marks of the surname
            KelObject::appendDisplayName(out, name);
            return;
        case KelClassId::MOBJECT:
            // A media object without a name shows its URL instead. If the cast fails, the empty
            // name is appended and the node stays without text.
            if (name.empty())
                if (auto* media = dynamic_cast<const MObject*>(&object)) {
                    out += QyXml::utf8ToWide(media->getUrl());
                    return;
                }
            out += name;
            return;
        default:
            out += name;
            return;
    }
}

std::wstring objectText(const KelObject& object, int lg) {
    std::wstring text;
    appendObjectText(text, object, lg);
    return text;
}

// Appends the text of an object's node: its name, and where a location
// stands for one of another database, which one.
void appendObjectNodeText(std::wstring& out, const KelObject& object, int lg) {
    appendObjectText(out, object, lg);
    // A location named Lund that refers to id 12 in a database called parish becomes "Lund
    // (12@parish)".
    if (object.getClassId() == KelClassId::LOCATION && object.isReference())
        out += L" (" + std::to_wstring(object.getLinkId()) + L"@" +
               QyXml::utf8ToWide(object.getLinkDbName()) + L")";
}

// The text and images of an object's node.
std::wstring objectNodeText(const KelObject& object, const KelDatabaseInstance& database, int lg,
                            int& image) {
    std::wstring text;
    appendObjectNodeText(text, object, lg);
    // Images come in pairs: this number is the normal image, and the callers take the next one for
    // the selected state. 6 stands when the class of the object is not known to the database.
    image = 6;
    switch (object.getClassId()) {
        case KelClassId::EVENT:
            image = 6;
            break;
        case KelClassId::LOCATION:
            image = object.isReference() ? 20 : 8;
            break;
        case KelClassId::MOBJECT: {
            const auto* media = dynamic_cast<const MObject*>(&object);
            const bool isImage = media && media->isImage();
            const bool local = media && media->isLocal();
            // Gives 38 for a local picture, 34 for other local media, 40 for a picture that is not
            // local and 36 for the rest. An object that fails the cast counts as neither local nor
            // a picture and gets 36.
            image = local ? (isImage ? 38 : 34) : (isImage ? 40 : 36);
            break;
        }
        default: {
            const auto found = database.getClasses().find(object.getClassId());
            image = found != database.getClasses().end() ? found->second.getInfo().getImage() : 6;
            break;
        }
    }
    return text;
}

// Relies on the folder kinds lying without a gap between these two constants. A folder kind
// outside that range would be taken for an object or skipped: fillNode would not hand it to
// fillFolder, and relabelTree would not rename it.
bool isFolderKind(std::int32_t kind) {
    return kind >= KelObjectKind::LOCFOLDER && kind <= KelObjectKind::PICFOLDER;
}

// The label of a folder of the database.
QString folderText(const KelWindowContext& context, const KelDatabaseInstance& database,
                   std::int32_t kind) {
    const int lg = context.language();
    switch (kind) {
        case KelObjectKind::EVFOLDER:
            return dictionaryWord(context, "event", lg);
        case KelObjectKind::LOCFOLDER:
            return dictionaryWord(context, "location", lg);
        case KelObjectKind::GISFOLDER:
            return QStringLiteral("Spatial Materials");
        default:
            // Where two classes share a folder kind, the first in the order of the class map names
            // the folder. A kind that belongs to no class gives an empty label.
            for (const auto& [classId, objectClass] : database.getClasses())
                if (objectClass.getInfo().getFolderKind() == kind)
                    return dictionaryWord(context, objectClass.getInfo().getCode(), lg);
            return QString();
    }
}

// Calls visit with every object of the folder's kind, top-level or not,
// in order, until it answers false; the objects themselves are not read.
template <typename Visit>
void forFolderCandidates(KelDatabaseInstance& database, std::int32_t kind, Visit visit) {
    // The stores may hold null entries, which are skipped here so that visit receives real
    // objects. A false answer leaves all loops at once. For a folder kind shared by two classes,
    // the objects of one class follow those of the other, so identities can drop back where the
    // second class begins; fillFolder checks for that.
    if (kind == KelObjectKind::EVFOLDER) {
        for (const auto& [id, event] : database.getEvents())
            if (event && !visit(static_cast<KelObject*>(event))) return;
    } else if (kind == KelObjectKind::LOCFOLDER) {
        for (const auto& [id, location] : database.getLocations().getLocations())
            if (location && !visit(static_cast<KelObject*>(location))) return;
    } else {
        for (auto& [classId, objectClass] : database.getClasses()) {
            if (objectClass.getInfo().getFolderKind() != kind) continue;
            for (const auto& [id, object] : objectClass.getObjects())
                if (object && !visit(static_cast<KelObject*>(object))) return;
        }
    }
}

// Calls visit with every object a folder shows, in order, until it answers
// false.
template <typename Visit>
void forFolderObjects(KelDatabaseInstance& database, std::int32_t kind, Visit visit) {
    // The inner visit answers true for an object that is not top-level, so the run goes on past it
    // without showing it to the caller. This reads each object as it comes, which is why
    // fillFolder uses the candidates directly and filters later.
    forFolderCandidates(database, kind, [&visit](KelObject* object) {
        return !object->isTopLevel() || visit(*object);
    });
}

// The folder kind under which a top-level object of the kind stands; 0 for
// none.
std::int32_t folderKindOf(const KelDatabaseInstance& database, std::int32_t kind) {
    if (kind == KelObjectKind::EVENT) return KelObjectKind::EVFOLDER;
    if (kind == KelObjectKind::LOCATION) return KelObjectKind::LOCFOLDER;
    if (kind == KelObjectKind::GIS) return KelObjectKind::GISFOLDER;
    // Events, locations and geographic objects are settled above by fixed kinds; the rest depends
    // on the classes this database has. Callers treat 0 as "has no place in the tree" and give up.
    const auto found = database.getClasses().find(KelObject::classIdOfKind(kind));
    return found == database.getClasses().end() ? 0 : found->second.getInfo().getFolderKind();
}

}  // namespace

KelDatabaseTree::KelDatabaseTree(const KelWindowContext& context, KelTreeBar* treeBar,
                                 std::function<void()> languagesChanged)
    : context(context), treeBar(treeBar), languagesChanged(std::move(languagesChanged)) {}

QTreeWidget* KelDatabaseTree::getTreeCtrl() const {
    return treeBar ? treeBar->getTree() : nullptr;
}

std::string KelDatabaseTree::getDatabaseLabel(const KelDatabaseInstance& database) const {
    std::string label = database.getLabel();
    const KelDictionaryRepository& dictionary = context.dictionaries();
    // Being unloaded takes precedence over being remote, so at most one of the two marks appears.
    // The star comes last: a modified remote database labelled parish reads "parish (remote) *"
    // where the dictionary word is "remote".
    if (database.isUnloaded())
        label += " (" + QyXml::wideToUtf8(dictionary.lookup("unloaded", context.language())) + ")";
    else if (!NoxUrl(database.getPath()).isFile())
        label += " (" + QyXml::wideToUtf8(dictionary.lookup("remote", context.language())) + ")";
    if (database.isModified()) label += " *";
    return label;
}

void KelDatabaseTree::setDatabaseNodeLook(QTreeWidgetItem* item,
                                          const KelDatabaseInstance& database) const {
    if (!item) return;
    item->setText(0, QString::fromStdString(getDatabaseLabel(database)));
    // Image 0 is for a loaded database in a file, 2 for an unloaded one and 4 for one that is not
    // a file; the number after each is its selected form. The order of tests matches
    // getDatabaseLabel, so that image and text agree.
    int image = 0;
    if (database.isUnloaded())
        image = 2;
    else if (!NoxUrl(database.getPath()).isFile())
        image = 4;
    treeBar->setItemImages(item, image, image + 1);
    QFont font = item->font(0);
    font.setBold(database.getDbid() == context.model().getCurrentDbid());
    item->setFont(0, font);
}

// ------------------------------------------------------------ lazy filling

bool KelDatabaseTree::isFilled(const QTreeWidgetItem* item) {
    // A null item counts as filled, so fillNode can be called on the result of a lookup that found
    // nothing. An item on which the mark was not set also counts as filled; this covers database
    // nodes and geographic objects, which have nothing to be filled later.
    return !item || !item->data(0, KelTreeRole::UNFILLED).toBool();
}

void KelDatabaseTree::setUnfilled(QTreeWidgetItem* item, bool hasChildren) {
    // The mark is set even when hasChildren is false. Such a node has no expand mark but is still
    // filled from the model when a lookup or a walk reaches it, so it picks up children the model
    // has gained since.
    item->setData(0, KelTreeRole::UNFILLED, true);
    item->setChildIndicatorPolicy(hasChildren ? QTreeWidgetItem::ShowIndicator
                                              : QTreeWidgetItem::DontShowIndicatorWhenChildless);
}

void KelDatabaseTree::setFilled(QTreeWidgetItem* item) {
    // An invalid value removes the mark, which isFilled reads as false. The expand mark now
    // depends on real children, so a node that turned out empty loses it.
    item->setData(0, KelTreeRole::UNFILLED, QVariant());
    item->setChildIndicatorPolicy(QTreeWidgetItem::DontShowIndicatorWhenChildless);
}

void KelDatabaseTree::fillNode(QTreeWidgetItem* item) {
    if (isFilled(item)) return;
    const bool filled = kelGuarded(
        [&] {
            const KelSelection key = treeBar->itemKey(item);
            const KelUIdent& oid = key.getOid();
            KelDatabaseInstance* database = context.openedDatabase(oid.getDbid());
            // Without a loaded database there is nothing to read. The node is marked as filled so
            // that each later expansion or walk does not try again.
            if (!database || database->isUnloaded()) {
                setFilled(item);
                return;
            }
            // The branches that succeed clear the unfilled mark themselves, before they add
            // children. Geographic objects are kept out of getObject because they live in the
            // store of manifolds and have no child nodes.
            if (isFolderKind(oid.getKind())) {
                fillFolder(item, *database, oid.getKind());
            } else if (KelObject* object = oid.isBaseKind() && oid.getKind() != KelObjectKind::GIS
                                               ? context.model().getDatabases().getObject(oid)
                                               : nullptr) {
                insertChildNodes(*object, *database, item);
            } else {
                setFilled(item);
            }
        },
        kelQuietly);
    // After a failure the node is marked as filled all the same. Otherwise a walk over the whole
    // tree would meet the same failure, and report it, each time it passed this node.
    if (!filled) {
        setFilled(item);
        reportFailure("Filling a node of the tree");
    }
}

void KelDatabaseTree::fillFolder(QTreeWidgetItem* folder, KelDatabaseInstance& database,
                                 std::int32_t kind) {
    setFilled(folder);
    const std::uint32_t dbid = database.getDbid();
    QList<QTreeWidgetItem*> items;
    if (kind == KelObjectKind::GISFOLDER) {
        // makeGisItem answers null for a manifold that is not to be shown, so the folder can end
        // up with fewer nodes than the store has entries, or with none.
        for (const auto& [id, manifold] : database.getGis().getManifolds())
            if (QTreeWidgetItem* item = makeGisItem(nodeIdentity(dbid, KelObjectKind::GIS, id)))
                items.append(item);
        folder->addChildren(items);
        return;
    }
    // A folder may hold a million objects: their nodes are made bare and
    // found by their identities, which the model's order makes ascending.
    // The objects and their reference lists lie far apart in memory: each
    // object is asked for three steps before its turn, its reference
    // list's slot two steps and its entry one step before it.
    const KelDatabaseInstance::ReferenceTable& references = database.getReferenceTable();
    // With a step of 8, up to 24 objects wait in the ring. When the 25th arrives, next() handles
    // object 0, asks for the reference slot of object 16 and for the entry of object 8. A ring of
    // 32 has room for the 25 in flight, so no slot is overwritten before its turn; the assertion
    // below keeps that true if either number changes.
    constexpr std::size_t kStep = 8;
    constexpr std::size_t kRing = 32;
    static_assert(kRing > 3 * kStep, "the ring holds the objects asked for");
    KelObject* ring[kRing] = {};
    std::size_t taken = 0;
    std::size_t done = 0;
    bool ordered = true;
    KelUIdent last;
    auto next = [&] {
        if (done + 2 * kStep < taken)
            references.prefetchSlot(ring[(done + 2 * kStep) % kRing]->getLid());
        if (done + kStep < taken) references.prefetchEntry(ring[(done + kStep) % kRing]->getLid());
        const KelObject& object = *ring[done++ % kRing];
        // The test for top-level objects waits until here because it reads the object, and by now
        // the object has been asked for. Testing in the visit below would touch each object at
        // once and lose the gain.
        if (!object.isTopLevel()) return;
        const KelUIdent& oid = object.getOid();
        // The order has to rise strictly: an equal or smaller identity clears the flag, and the
        // folder is then not searched by halving. The first item has no predecessor to be compared
        // with.
        if (!items.isEmpty() && !(last < oid)) ordered = false;
        last = oid;
        // The item takes a number but is not entered through numberItem, and it carries neither
        // text nor image. KelObjectItem::data works those out from the model when the item is
        // shown.
        auto* item = new KelObjectItem(treeBar->nextNumber++, KelSelection(oid));
        setUnfilled(item, !database.getReferences(object.getLid()).empty());
        items.append(item);
    };
    forFolderCandidates(database, kind, [&](KelObject* object) {
        __builtin_prefetch(object);
        // Asks for the memory holding the last byte of the parent identity as well, since an
        // object may span more than one cache line. Only the address is formed here; nothing is
        // read from the object.
        __builtin_prefetch(reinterpret_cast<const char*>(&object->getPoid() + 1) - 1);
        ring[taken++ % kRing] = object;
        if (taken - done > 3 * kStep) next();
        return true;
    });
    // Handles the objects still in the ring when the store is exhausted: up to 24 of them, or all
    // when the folder has fewer than 25.
    while (done < taken)
        next();
    // One insertion.
    folder->addChildren(items);
    // An ordered folder records how many of its leading children are sorted, and folderNode finds
    // them by binary search. An unordered one cannot be searched that way, so its items are
    // registered one by one.
    if (ordered)
        bulkFolders[folder] = static_cast<int>(items.size());
    else
        for (QTreeWidgetItem* item : items)
            treeBar->numberItem(item);
}

QVariant KelObjectItem::data(int column, int role) const {
    if (column != 0) return QTreeWidgetItem::data(column, role);
    switch (role) {
        case KelTreeRole::NUMBER:
            // The number and the unfilled mark are plain members instead of entries in the item's
            // own role storage, which keeps an item small where a folder has very many.
            return number;
        case KelTreeRole::UNFILLED:
            return unfilled ? QVariant(true) : QVariant();
        case Qt::DisplayRole:
        case Qt::EditRole:
        case Qt::DecorationRole:
        case KelTreeRole::IMAGE:
        case KelTreeRole::SELECTED_IMAGE:
            break;
        default:
            return QTreeWidgetItem::data(column, role);
    }
    QVariant own = QTreeWidgetItem::data(column, role);
    // A value that was set on the item wins over the model's. handleModified stores such a text;
    // relabelTree clears it so that the text is worked out again in the current language.
    if (own.isValid()) return own;
    // Read when shown; the tree is painted in a handler that must not fail.
    const auto* tree = dynamic_cast<const KelTreeCtrl*>(treeWidget());
    // An item that is not in a tree yet, or is in a tree of another type, has no context to read
    // from, so it answers an invalid value.
    if (!tree) return QVariant();
    const KelWindowContext& context = tree->getContext();
    try {
        const KelUIdent& oid = key.getOid();
        KelDatabaseInstance* database = context.openedDatabase(oid.getDbid());
        KelObject* object = database ? context.model().getDatabases().getObject(oid) : nullptr;
        // The object may have left the model while its node still stands. The node is then painted
        // without text or image.
        if (!object) return QVariant();
        int image = 6;
        const std::wstring text = objectNodeText(*object, *database, context.language(), image);
        switch (role) {
            case Qt::DecorationRole:
                return KelTreeBar::imagePairIcon(image, image + 1);
            case KelTreeRole::IMAGE:
                return image;
            case KelTreeRole::SELECTED_IMAGE:
                return image + 1;
            default:
                return wide(text);
        }
    } catch (...) {
        return QVariant();
    }
}

void KelObjectItem::setData(int column, int role, const QVariant& value) {
    // Counterpart of data(): these two values go to the members. The base class is not called for
    // them, so marking an item as filled sends no change signal of its own.
    if (column == 0 && role == KelTreeRole::UNFILLED) {
        unfilled = value.toBool();
        return;
    }
    if (column == 0 && role == KelTreeRole::NUMBER) {
        number = value.toInt();
        return;
    }
    QTreeWidgetItem::setData(column, role, value);
}

QTreeWidgetItem* KelDatabaseTree::makeObjectItem(KelObject& object, KelDatabaseInstance& database,
                                                 const KelUIdent& parentId) {
    int image = 6;
    const std::wstring text = objectNodeText(object, database, context.language(), image);
    auto* item = new QTreeWidgetItem(QStringList(wide(text)));
    treeBar->setItemImages(item, image, image + 1);
    // The parent becomes part of the key only when it is an object. Under a folder the key holds
    // the bare identity, so one object can have a node in its folder and others under different
    // parents, told apart by their keys.
    const bool withParent = KelObjectKind::isBaseKind(parentId.getKind());
    treeBar->setItemKey(
        item, withParent ? KelSelection(object.getOid(), parentId) : KelSelection(object.getOid()));
    // The references are read from the database passed in, so it has to be the one that owns the
    // object. The list is only tested here; the children are made when the node is filled.
    setUnfilled(item, !database.getReferences(object.getLid()).empty());
    return item;
}

QTreeWidgetItem* KelDatabaseTree::makeGisItem(const KelUIdent& identity) {
    KelDatabaseInstance* database = context.openedDatabase(identity.getDbid());
    if (!database) return nullptr;
    const auto& manifolds = database->getGis().getManifolds();
    const auto found = manifolds.find(identity.getId());
    if (found == manifolds.end()) return nullptr;
    const std::wstring& label = found->second.getLabel();
    // A manifold with this label gets no node. readChildren in the walk leaves it out by the same
    // test, and the two have to agree so that the places of a search match the nodes.
    if (label == L"[position]") return nullptr;
    auto* item = new QTreeWidgetItem(QStringList(wide(label)));
    treeBar->setItemImages(item, 12, 13);
    treeBar->setItemKey(item, KelSelection(identity));
    return item;
}

// ------------------------------------------------------------------- nodes

void KelDatabaseTree::insertDatabaseNode(KelDatabaseInstance& database, bool reuse) {
    const std::uint32_t dbid = database.getDbid();
    const KelUIdent identity = nodeIdentity(dbid, KelObjectKind::DB);
    QTreeWidgetItem* node = nullptr;
    if (!reuse) {
        // Without reuse, a database that already has a node is left alone, so a second CREATE or
        // ADD for it does no harm. With reuse, the node has to exist and only its folders are
        // made.
        if (treeBar->identityItems.count(identity)) return;
        node = new QTreeWidgetItem(getTreeCtrl());
        setDatabaseNodeLook(node, database);
        treeBar->setItemKey(node, KelSelection(identity));
    } else {
        node = shownNode(KelSelection(identity));
        if (!node) {
            context.messenger().error("Failed to initialize the tree.");
            return;
        }
    }
    // An unloaded database has a node but no folders. refreshDatabaseNode later sees the missing
    // event folder and comes back here with reuse set.
    if (database.isUnloaded()) return;

    // The folders are made at once, their contents when they are opened.
    auto folder = [&](std::int32_t kind) {
        auto* item = new QTreeWidgetItem(node, QStringList(folderText(context, database, kind)));
        treeBar->setItemImages(item, 0, 1);
        treeBar->setItemKey(item, KelSelection(nodeIdentity(dbid, kind)));
        bool any = false;
        // The assignment inside the negation answers false at the first top-level object, so the
        // search ends there. A folder with a million entries usually costs one visit; one without
        // any top-level object is run through to its end.
        forFolderObjects(database, kind, [&any](KelObject&) { return !(any = true); });
        setUnfilled(item, any);
    };
    folder(KelObjectKind::EVFOLDER);
    for (auto& [classId, objectClass] : database.getClasses()) {
        const std::int32_t folderKind = objectClass.getInfo().getFolderKind();
        // Objects of a class with folder kind 0 have no folder; they can still appear as children
        // of other objects.
        if (folderKind == 0) continue;
        // A kind shared by two classes has one folder showing both.
        if (!findChildNodeOfKind(node, folderKind)) folder(folderKind);
    }
    folder(KelObjectKind::LOCFOLDER);
    // This folder is made only when the database has manifolds at this moment. Until it exists, a
    // new geographic object without parent gets no node, because databaseFolder answers null.
    if (!database.getGis().getManifolds().empty()) {
        auto* gis = new QTreeWidgetItem(node, QStringList(QStringLiteral("Spatial Materials")));
        treeBar->setItemImages(gis, 0, 1);
        treeBar->setItemKey(gis, KelSelection(nodeIdentity(dbid, KelObjectKind::GISFOLDER)));
        setUnfilled(gis, true);
    }
}

QTreeWidgetItem* KelDatabaseTree::insertObjectNode(KelObject& object, KelDatabaseInstance& database,
                                                   QTreeWidgetItem* parent,
                                                   const KelUIdent& parentId, bool expandParent,
                                                   bool select) {
    if (!parent) return nullptr;
    const KelUIdent oid = object.getOid();
    const bool withParent = KelObjectKind::isBaseKind(parentId.getKind());
    const KelSelection key = withParent ? KelSelection(oid, parentId) : KelSelection(oid);
    if (!isFilled(parent)) {
        // The node comes with its parent's children; a node to show fills
        // the parent now.
        if (!expandParent && !select) {
            // Renews the expand mark, since the parent may have had no children until now. The
            // null answer means "not made yet", not a failure: the child appears when the parent
            // is filled from the model.
            setUnfilled(parent, true);
            return nullptr;
        }
        fillNode(parent);
    }
    // The filling may have found it in the model.
    QTreeWidgetItem* item = madeNode(key);
    // A node with the same key under another parent is not the wanted one, and a new one is made
    // here.
    if (item && item->parent() != parent) item = nullptr;
    if (!item) {
        // Goes from the parent to the root. If the object is already on that path, a node for it
        // would contain itself and could be expanded without end, so none is made. With A holding
        // B, adding A below B stops here.
        for (const QTreeWidgetItem* at = parent; at; at = at->parent())
            if (treeBar->itemKey(at).getOid() == oid) return nullptr;  // an aggregation loop
        item = makeObjectItem(object, database, parentId);
        parent->addChild(item);
    }
    if (expandParent) parent->setExpanded(true);
    if (select) getTreeCtrl()->setCurrentItem(item);
    return item;
}

QTreeWidgetItem* KelDatabaseTree::insertGisNode(QTreeWidgetItem* parent,
                                                const KelUIdent& identity) {
    if (!parent) return nullptr;
    if (!isFilled(parent)) {
        setUnfilled(parent, true);
        return nullptr;
    }
    // The filling of the parent may have found it in the model already.
    const auto shown = treeBar->keyItems.find(KelSelection(identity));
    // The key of a geographic object has no parent part, so nodes for it under different parents
    // share one key. The parent is compared so that a node elsewhere in the tree is not answered.
    if (shown != treeBar->keyItems.end() && shown->second->parent() == parent) return shown->second;
    QTreeWidgetItem* item = makeGisItem(identity);
    if (item) parent->addChild(item);
    return item;
}

void KelDatabaseTree::insertChildNodes(KelObject& object, KelDatabaseInstance& database,
                                       QTreeWidgetItem* item) {
    if (!item) return;
    // Cleared before any child is made, so a lookup that reaches this node during the work does
    // not start to fill it again.
    setFilled(item);
    // The objects on the path to the node, against loops of aggregations.
    std::set<KelUIdent> path;
    // The path holds the identities of all nodes from this one to the root, the folder and the
    // database included; these match no object and do no harm. For A holding B holding A, filling
    // B finds A in the set and leaves it out.
    for (const QTreeWidgetItem* at = item; at; at = at->parent())
        path.insert(treeBar->itemKey(at).getOid());
    path.insert(object.getOid());
    // A copy: building nodes does not change the list, but a listener might.
    const KelReferenceList references = database.getReferences(object.getLid());
    QList<QTreeWidgetItem*> items;
    for (const KelReference& reference : references) {
        if (reference.isAggregation()) {
            if (reference.getKind() == KelReference::GIS) {
                if (QTreeWidgetItem* gis = makeGisItem(
                        nodeIdentity(database.getDbid(), KelObjectKind::GIS, reference.getId())))
                    items.append(gis);
                // A geographic object is done at this point, whether a node was made or not; it
                // must not fall through to the object lookup below.
                continue;
            }
            // An object moved in from another database stays in its own.
            const bool here =
                reference.getDbName().empty() || reference.getDbName() == database.getName();
            // A child that belongs to another database is looked up there, and its own references
            // decide its expand mark. If that database is not open, there is no owner, no child
            // and no node.
            KelDatabaseInstance* owner =
                here ? &database : context.openedDatabase(reference.getDbid());
            KelObject* child = owner ? context.model().getDatabases().getObject(KelUIdent(
                                           owner->getDbid(), KelLIdent(reference.getId(),
                                                                       reference.objectKind(true))))
                                     : nullptr;
            if (child && !path.count(child->getOid()))
                items.append(makeObjectItem(*child, *owner, object.getOid()));
        } else {
            std::wstring text;
            int image = -1;
            int selectedImage = -1;
            KelSelection key;
            // A false answer means that the link has no node; it is skipped without a message. The
            // node's own key is passed in because the link's key is formed in relation to it.
            if (!treeBar->describeReference(reference, treeBar->itemKey(item), text, image,
                                            selectedImage, key))
                continue;
            auto* link = new QTreeWidgetItem(QStringList(wide(text)));
            treeBar->setItemImages(link, image, selectedImage);
            treeBar->setItemKey(link, key);
            items.append(link);
        }
    }
    item->addChildren(items);
}

// ----------------------------------------------------------------- lookups

QTreeWidgetItem* KelDatabaseTree::shownNode(const KelSelection& key) const {
    // With a parent in the key, exactly that occurrence is wanted. Without one, a registered node
    // of the object will do, even one under a parent; only when none is registered is the sorted
    // part of its folder searched.
    if (key.getPoid().isSet()) {
        const auto found = treeBar->keyItems.find(key);
        return found == treeBar->keyItems.end() ? nullptr : found->second;
    }
    const auto found = treeBar->identityItems.find(key.getOid());
    return found == treeBar->identityItems.end() ? folderNode(key.getOid()) : found->second;
}

QTreeWidgetItem* KelDatabaseTree::madeNode(const KelSelection& key) const {
    // Stricter than shownNode: the key has to match as a whole, even without a parent.
    // insertObjectNode needs this, as it must not take an object's node below some parent for the
    // one in the folder.
    const auto found = treeBar->keyItems.find(key);
    if (found != treeBar->keyItems.end()) return found->second;
    return key.getPoid().isSet() ? nullptr : folderNode(key.getOid());
}

QTreeWidgetItem* KelDatabaseTree::folderNode(const KelUIdent& oid) const {
    // Leaves early when no folder has a sorted part, and for identities that cannot stand in one:
    // folders, databases, links and geographic objects.
    if (bulkFolders.empty() || !oid.isBaseKind() || oid.getKind() == KelObjectKind::GIS)
        return nullptr;
    KelDatabaseInstance* database = context.openedDatabase(oid.getDbid());
    if (!database) return nullptr;
    const std::int32_t folderKind = folderKindOf(*database, oid.getKind());
    const auto node = treeBar->identityItems.find(nodeIdentity(oid.getDbid(), KelObjectKind::DB));
    if (folderKind == 0 || node == treeBar->identityItems.end()) return nullptr;
    // findChildNodeOfKind may answer null, which is no key of the map, so a missing folder ends at
    // the test below.
    const auto bulk = bulkFolders.find(findChildNodeOfKind(node->second, folderKind));
    if (bulk == bulkFolders.end()) return nullptr;
    const QTreeWidgetItem* folder = bulk->first;
    // The first children, in identity order.
    const int count = std::min(bulk->second, folder->childCount());
    // Finds the first child whose identity is not below the wanted one. With ids 2, 5, 9, 14 and 9
    // wanted, the range goes from 0..4 to 0..2 and then 2..2, and child 2 matches. With 10 wanted
    // it ends at child 3, whose id 14 differs, so the answer is null. Nodes appended later lie
    // beyond the count and are not searched here.
    int low = 0;
    int high = count;
    while (low < high) {
        const int middle = low + (high - low) / 2;
        const KelSelection* at = KelObjectItem::keyOf(folder->child(middle));
        // An item of another type inside the sorted part means that the recorded count no longer
        // fits the children, so the search gives up instead of comparing wrong keys.
        if (!at) return nullptr;
        if (at->getOid() < oid)
            low = middle + 1;
        else
            high = middle;
    }
    if (low >= count) return nullptr;
    const KelSelection* at = KelObjectItem::keyOf(folder->child(low));
    return at && at->getOid() == oid ? folder->child(low) : nullptr;
}

QTreeWidgetItem* KelDatabaseTree::findNode(const KelSelection& key) {
    // The node found is ready to show its children too.
    QTreeWidgetItem* node = revealNode(key);
    fillNode(node);
    return node;
}

QTreeWidgetItem* KelDatabaseTree::revealNode(const KelSelection& key) {
    if (QTreeWidgetItem* node = shownNode(key)) return node;
    if (!treeBar) return nullptr;
    // The chain of nodes down from one that exists: the key's parent, or
    // the object's parents in the model, or the folder of a top-level one.
    std::vector<KelSelection> chain{key};
    // Remembers the identities on the way up, so that parents pointing at each other in the model
    // end the climb.
    std::set<KelUIdent> seen{key.getOid()};
    QTreeWidgetItem* from = nullptr;
    for (KelSelection at = key; !from;) {
        KelUIdent up = at.getPoid();
        const KelUIdent& oid = at.getOid();
        // The parent named in the key comes first. After one step up the key has no parent part
        // any more, so from there on the model's own parents are followed.
        if (!up.isSet()) {
            KelDatabaseInstance* database = context.openedDatabase(oid.getDbid());
            if (!database || database->isUnloaded() || !oid.isBaseKind()) return nullptr;
            const KelObject* object = oid.getKind() == KelObjectKind::GIS
                                          ? nullptr
                                          : context.model().getDatabases().getObject(oid);
            if (object && object->hasParent()) {
                up = object->getPoid();
            } else {
                // A geographic object has no entry among the objects and goes straight to its
                // folder. Any other identity without an object is unknown to the model, and no
                // node can be made for it.
                if (oid.getKind() != KelObjectKind::GIS && !object) return nullptr;
                const std::int32_t folderKind = folderKindOf(*database, oid.getKind());
                if (folderKind == 0) return nullptr;
                up = nodeIdentity(oid.getDbid(), folderKind);
            }
        }
        if (!seen.insert(up).second) return nullptr;  // a loop of parents
        const KelSelection upKey(up);
        from = shownNode(upKey);
        if (!from) {
            // Filling makes neither databases nor folders. If such a node is missing, nothing
            // above it could bring it about and the lookup ends.
            if (up.getKind() == KelObjectKind::DB || isFolderKind(up.getKind())) return nullptr;
            // For a top-level A holding B holding C, with only the event folder made, asking for C
            // collects C, B, A and stops at the folder. The loop below then fills the folder to
            // get A, A to get B, and B to get C.
            chain.push_back(upKey);
            at = upKey;
        }
    }
    // Fill down the chain, the highest node first.
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
        fillNode(from);
        // A filling may leave a child out, because it would form a loop or because the model does
        // not list it under that parent; the way down then ends with null. The last node itself is
        // not filled here: findNode does that, handleSelect does not want it.
        from = shownNode(*it);
        if (!from) return nullptr;
    }
    return from;
}

QTreeWidgetItem* KelDatabaseTree::findChildNodeOfKind(QTreeWidgetItem* parent,
                                                      std::int32_t kind) const {
    if (!parent) return nullptr;
    // Looks at direct children and answers the first match. It is used on database nodes, which
    // have few children; on a large folder it would be slow.
    for (int i = 0; i < parent->childCount(); ++i) {
        QTreeWidgetItem* child = parent->child(i);
        if (treeBar->itemKey(child).getOid().getKind() == kind) return child;
    }
    return nullptr;
}

std::size_t KelDatabaseTree::referenceNodeCount(QTreeWidgetItem* parent,
                                                const KelReference& reference) const {
    std::wstring text;
    int image = -1;
    int selectedImage = -1;
    KelSelection key;
    // The largest possible count makes the comparison in handleLink fail for any number of stored
    // links, so no node is added for a link that has none.
    if (!treeBar->describeReference(reference, treeBar->itemKey(parent), text, image, selectedImage,
                                    key))
        return SIZE_MAX;  // such a link has no node
    std::size_t count = 0;
    for (int i = 0; i < parent->childCount(); ++i)
        if (treeBar->itemKey(parent->child(i)) == key) ++count;
    return count;
}

// ----------------------------------------------------------------- removal

void KelDatabaseTree::removeItem(QTreeWidgetItem* item) {
    if (!item) return;
    bulkFolders.erase(item);
    if (QTreeWidgetItem* parent = item->parent()) {
        const auto bulk = bulkFolders.find(parent);
        // The count covers the sorted items at the front of the folder, so it has to shrink with
        // each of them that goes. This needs the item's parent and therefore comes before the
        // deletion. Items of other types were not counted.
        if (bulk != bulkFolders.end() && KelObjectItem::keyOf(item)) --bulk->second;
    }
    // The children leave the tree at once: a folder may hold a million.
    const QList<QTreeWidgetItem*> children = item->takeChildren();
    // The children have been detached, so their own removal finds no parent and skips the count
    // above. Each still goes through this method because its entries in the maps have to go too.
    for (auto it = children.rbegin(); it != children.rend(); ++it)
        removeItem(*it);
    const int number = KelTreeBar::itemNumber(item);
    const auto entry = treeBar->numberKeys.find(number);
    if (entry != treeBar->numberKeys.end()) {
        const KelSelection key = entry->second;
        const auto keyItem = treeBar->keyItems.find(key);
        // An object can have several nodes, and the map may by now point to another one. The entry
        // is erased only when it belongs to this item, or the other node could no longer be found.
        if (keyItem != treeBar->keyItems.end() && keyItem->second == item)
            treeBar->keyItems.erase(keyItem);
        const auto idItem = treeBar->identityItems.find(key.getOid());
        if (idItem != treeBar->identityItems.end() && idItem->second == item)
            treeBar->identityItems.erase(idItem);
        treeBar->numberKeys.erase(entry);
    }
    // The tree bar is told while the pointer is still valid. The deletion that follows also takes
    // the item out of its parent.
    treeBar->itemRemoved(item);
    delete item;
}

void KelDatabaseTree::removeNode(const KelSelection& key) {
    removeItem(shownNode(key));
}

void KelDatabaseTree::removeChildNodes(const KelSelection& key) {
    QTreeWidgetItem* node = shownNode(key);
    if (!node) return;
    // Dropping the folder's record first means that it cannot claim sorted children that have just
    // been taken away. The node itself stays and still counts as filled, so the caller has to put
    // the new children in.
    bulkFolders.erase(node);
    const QList<QTreeWidgetItem*> children = node->takeChildren();
    for (auto it = children.rbegin(); it != children.rend(); ++it)
        removeItem(*it);
}

void KelDatabaseTree::removeDatabaseNodes(const KelUIdent& identity, bool childrenOnly) {
    // Database id 0 names no database, and an identity of another kind is no request to clear one,
    // so both are ignored.
    if (identity.getDbid() == 0 || identity.getKind() != KelObjectKind::DB) return;
    const std::uint32_t dbid = identity.getDbid();
    auto matches = [&](QTreeWidgetItem* item) {
        const KelSelection key = treeBar->itemKey(item);
        // Goes by the database in the node's key, wherever the node hangs. A node below another
        // database is therefore removed as well when its key names this one.
        if (key.getOid().getDbid() != dbid) return false;
        return !(childrenOnly && key.getOid().getKind() == KelObjectKind::DB);
    };
    // The highest matching nodes go with their subtrees; the walk restarts
    // after each removal.
    for (bool removed = true; removed;) {
        removed = false;
        for (QTreeWidgetItem* at =
                 getTreeCtrl()->topLevelItemCount() ? getTreeCtrl()->topLevelItem(0) : nullptr;
             at; at = nextShownItem(at)) {
            if (matches(at)) {
                removeItem(at);
                removed = true;
                break;
            }
        }
    }
    // Clears the numbers still registered for this database after its nodes have gone. Erasing
    // while iterating needs the iterator that erase returns.
    for (auto it = treeBar->numberKeys.begin(); it != treeBar->numberKeys.end();) {
        const KelUIdent& oid = it->second.getOid();
        if (oid.getDbid() == dbid && !(childrenOnly && oid.getKind() == KelObjectKind::DB))
            it = treeBar->numberKeys.erase(it);
        else
            ++it;
    }
}

void KelDatabaseTree::refreshDatabaseNode(const KelUIdent& identity, bool reload) {
    kelGuarded("Refreshing a database node", [&] {
        KelDatabaseInstance* database = context.openedDatabase(identity.getDbid());
        if (!database) return;
        // Built anew with id 0, because the identity handed in may carry another id while the
        // nodes are registered with zero.
        const KelUIdent nodeId = nodeIdentity(database->getDbid(), KelObjectKind::DB);
        if (database->isUnloaded() || reload) removeDatabaseNodes(nodeId, true);
        QTreeWidgetItem* node = shownNode(KelSelection(nodeId));
        // The event folder serves as the sign that the folders exist, since insertDatabaseNode
        // makes it for each loaded database. After a save it is there and only the look changes.
        // After loading or a reload it is missing, and the folders are made again.
        if ((!database->isUnloaded() || reload) &&
            !findChildNodeOfKind(node, KelObjectKind::EVFOLDER))
            insertDatabaseNode(*database, true);
        setDatabaseNodeLook(shownNode(KelSelection(nodeId)), *database);
    });
}

void KelDatabaseTree::rebuildTree() {
    QTreeWidget* tree = getTreeCtrl();
    {
        const QSignalBlocker quiet(tree);
        treeBar->itemRemoved(nullptr);
        tree->clear();
    }
    // Clearing the widget has deleted the items, so the maps now hold dangling pointers. They must
    // be emptied before the first insertion, which looks in identityItems for an existing node and
    // would otherwise skip the database.
    treeBar->numberKeys.clear();
    treeBar->keyItems.clear();
    treeBar->identityItems.clear();
    bulkFolders.clear();
    for (auto& [dbid, database] : context.model().getDatabases().getDatabaseMap())
        insertDatabaseNode(database, false);
}

void KelDatabaseTree::redrawTree() {
    // The nodes the user has opened are opened again: the rebuild costs
    // what was shown, not the size of the databases.
    std::vector<KelSelection> expanded;
    QTreeWidget* tree = getTreeCtrl();
    // Keys are collected instead of pointers, because the rebuild deletes all items. The walk
    // meets a parent before its children, so nodes are opened again from the top down. One whose
    // object has gone is not found and is passed over.
    for (QTreeWidgetItem* at = tree->topLevelItemCount() ? tree->topLevelItem(0) : nullptr; at;
         at = nextShownItem(at))
        if (at->isExpanded()) expanded.push_back(treeBar->itemKey(at));
    rebuildTree();
    for (const KelSelection& key : expanded)
        if (QTreeWidgetItem* node = findNode(key)) {
            fillNode(node);
            node->setExpanded(true);
        }
}

void KelDatabaseTree::relabelTree() {
    QTreeWidget* tree = getTreeCtrl();
    KelDatabaseGroup& group = context.model().getDatabases();
    // Passes the nodes made so far and fills nothing: a node made later takes its text in the
    // language current at that time. A node whose database is not open keeps the text it has.
    for (QTreeWidgetItem* at = tree->topLevelItemCount() ? tree->topLevelItem(0) : nullptr; at;
         at = nextShownItem(at)) {
        const KelSelection key = treeBar->itemKey(at);
        const KelUIdent& oid = key.getOid();
        KelDatabaseInstance* database = context.openedDatabase(oid.getDbid());
        if (!database) continue;
        const std::int32_t kind = oid.getKind();
        if (kind == KelObjectKind::DB) {
            setDatabaseNodeLook(at, *database);
        } else if (isFolderKind(kind)) {
            at->setText(0, folderText(context, *database, kind));
        } else if (kind == KelObjectKind::GIS) {
            const auto& manifolds = database->getGis().getManifolds();
            const auto found = manifolds.find(oid.getId());
            if (found != manifolds.end()) at->setText(0, wide(found->second.getLabel()));
        } else if (at->type() == KelObjectItem::TYPE) {
            // It reads its text in the current language.
            if (static_cast<KelObjectItem*>(at)->hasOwnText())
                at->setData(0, Qt::DisplayRole, QVariant());
        } else if (oid.isBaseKind()) {
            // Only the text is set here; the image number is an output that objectNodeText
            // requires and is not used.
            if (KelObject* object = group.getObject(oid)) {
                int image = 6;
                at->setText(0, wide(objectNodeText(*object, *database, context.language(), image)));
            }
        } else if (KelDatabaseInstance* owner = context.openedDatabase(key.getPoid().getDbid())) {
            // A link: the first reference of the owner that makes this key.
            const KelSelection parentKey(key.getPoid());
            for (const KelReference& reference : owner->getReferences(key.getPoid().getLid())) {
                // Id and kind sort out most references cheaply. Several links of one owner may
                // still share both, so the description is made and its key compared before the
                // text is taken.
                if (reference.isAggregation() || reference.getId() != oid.getId() ||
                    reference.objectKind(false) != kind)
                    continue;
                std::wstring text;
                int image = -1;
                int selectedImage = -1;
                KelSelection made;
                if (treeBar->describeReference(reference, parentKey, text, image, selectedImage,
                                               made) &&
                    made == key) {
                    at->setText(0, wide(text));
                    break;
                }
            }
        }
    }
}

QyOstream& KelDatabaseTree::dump(QyOstream& out) const {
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

// ------------------------------------------------------------------- walks

int KelDatabaseTree::siblingIndex(QTreeWidgetItem* item) const {
    QTreeWidgetItem* parent = item->parent();
    QTreeWidget* tree = getTreeCtrl();
    const int count = parent ? parent->childCount() : tree->topLevelItemCount();
    auto at = [&](int i) { return parent ? parent->child(i) : tree->topLevelItem(i); };
    // Remembers the last position under several parents, because finding an index by scanning
    // costs time in proportion to the folder, and a walk asks for one at each step. After index
    // 499999, the next sibling is found at the first guess instead of after half a million
    // comparisons.
    Place* oldest = &places[0];
    for (Place& place : places) {
        if (place.used < oldest->used) oldest = &place;
        // A clock value of 0 marks a place not used yet. Its parent would be null, which is also
        // how the top level is written, so without this test an unused place could pass for one of
        // the top level.
        if (place.parent != parent || place.used == 0) continue;
        // Tries the step forward first, then the same place, then the step back. Each guess is
        // checked against the real child, so a remembered index that went stale through insertions
        // or removals costs a scan but cannot give a wrong answer.
        for (const int guess : {place.index + 1, place.index, place.index - 1}) {
            if (guess < 0 || guess >= count || at(guess) != item) continue;
            place.index = guess;
            place.used = ++placeClock;
            return guess;
        }
    }
    // No remembered place fits, so the index is found by a scan and takes over the place that was
    // used longest ago.
    const int index = parent ? parent->indexOfChild(item) : tree->indexOfTopLevelItem(item);
    *oldest = Place{parent, index, ++placeClock};
    return index;
}

QTreeWidgetItem* KelDatabaseTree::nextShownItem(QTreeWidgetItem* item) const {
    if (!item) return nullptr;
    // Goes into children whether or not the node is expanded; "shown" here means made. Nothing is
    // filled on the way.
    if (item->childCount() > 0) return item->child(0);
    // Climbs until a node on the path has a next sibling. The walk therefore leaves the subtree it
    // started in and ends with null only after the last node of the tree, so callers that want one
    // subtree have to stop themselves.
    for (QTreeWidgetItem* at = item; at; at = at->parent()) {
        QTreeWidgetItem* parent = at->parent();
        const int index = siblingIndex(at);
        const int count = parent ? parent->childCount() : getTreeCtrl()->topLevelItemCount();
        if (index + 1 < count)
            return parent ? parent->child(index + 1) : getTreeCtrl()->topLevelItem(index + 1);
    }
    return nullptr;
}

QTreeWidgetItem* KelDatabaseTree::getNextTreeItem(QTreeWidgetItem* item) {
    // Filling first makes the children available, so repeated calls pass through all nodes the
    // model can give. For a large database this makes every one of them.
    fillNode(item);
    return nextShownItem(item);
}

// ------------------------------------------------------------------ search

namespace {

// A surrogate, a value past the last code point or a byte-order mark: what
// the core's UTF-8 encoding and Qt's may give differently.
bool isPlainCodePoint(wchar_t c) {
    // The conversion to unsigned turns a negative character value into a very large one, which
    // then counts as past the last code point.
    const auto u = static_cast<std::uint32_t>(c);
    return !((u >= 0xD800 && u <= 0xDFFF) || u > 0x10FFFF || u == 0xFEFF);
}

bool isPlainText(std::wstring_view text) {
    // Most texts lie below the surrogates: one comparison a character.
    std::uint32_t highest = 0;
    // For "Åsa" the highest value is 0xC5 and the answer is given at once. A text with U+1F600
    // exceeds 0xD800 and is checked character by character, and it still counts as plain. An empty
    // text is plain.
    for (const wchar_t c : text)
        highest = std::max(highest, static_cast<std::uint32_t>(c));
    return highest < 0xD800 || std::all_of(text.begin(), text.end(), isPlainCodePoint);
}

// Appends the text in UTF-8 as a QString made of it would convert: code
// points are encoded by the core, anything else goes through Qt.
void appendUtf8(std::string& out, std::wstring_view text) {
    if (!isPlainText(text)) {
        out += QString::fromStdWString(std::wstring(text)).toStdString();
        return;
    }
    QyXml::appendUtf8(out, text);
}

template <class C>
C foldAscii(C c) {
    // Folds A to Z and nothing else, so É and é stay different in a search without case. This also
    // makes it fit for single UTF-8 bytes: the bytes of longer codes lie outside the range and are
    // left as they are.
    return c >= 'A' && c <= 'Z' ? static_cast<C>(c - 'A' + 'a') : c;
}

}  // namespace

// UTF-8 is a code of code points that no part of one code ever begins
// another, and ASCII letters are single bytes: over code points, a search in
// UTF-8 and one over the code points themselves find the same.
KelFindMatch::KelFindMatch(std::wstring_view pattern, bool matchCase, bool wholeWord)
    : matchCase(matchCase),
      wholeWord(wholeWord),
      plain(isPlainText(pattern)),
      widePattern(pattern),
      utf8Pattern(QyXml::wideToUtf8(std::wstring(pattern))) {
    // Both forms of the pattern are folded once here; the texts are folded at each comparison. The
    // two sides have to go through the same folding or nothing would match.
    if (!matchCase) {
        for (char& c : utf8Pattern)
            c = foldAscii(c);
        for (wchar_t& c : widePattern)
            c = foldAscii(c);
    }
    // A link joins names with "[R] ", " [", "]" and " [null]": a pattern
    // that holds a letter of the joins and reaches past a name holds one of
    // their brackets or ends at one of their blanks, or it lies in "R" or
    // "null". Texts of code points only convert alike piece by piece.
    const std::wstring_view p = widePattern;
    // "anna" passes and can be searched name by name. "[Anna" and "Anna " do not, since they could
    // match across a join in a link's text.
    inOneName = plain && !p.empty() && p.front() != L' ' && p.back() != L' ' &&
                p.find_first_of(L"[]") == std::wstring_view::npos;
    for (std::wstring word : {std::wstring(L"R"), std::wstring(L"null")}) {
        if (!matchCase)
            for (wchar_t& c : word)
                c = foldAscii(c);
        // Refuses patterns that lie inside the fixed words of a link: "ul" is part of "null" and
        // could match a link although no name contains it. A true inOneName allows mayMatch to
        // rule out a search; a false one only costs the full walk.
        if (word.find(p) != std::wstring::npos) inOneName = false;
    }
}

bool KelFindMatch::operator()(std::wstring_view text) {
    // Converted, a text gives at most as many code points as it has
    // characters: one shorter than a pattern of code points cannot hold it.
    if (plain && text.size() < widePattern.size()) return false;
    // Both sides have to consist of plain code points for the direct comparison. Otherwise both
    // are compared in UTF-8, where Qt's conversion decides what an unusual character becomes.
    if (!plain || !isPlainText(text)) return matchUtf8(text);
    if (!matchCase) {
        wideText.resize(text.size());
        for (std::size_t i = 0; i < text.size(); ++i)
            wideText[i] = foldAscii(text[i]);
        text = wideText;
    }
    // Whole word means that the entire text equals the pattern. With case ignored, "Anna" matches
    // "Joanna" as a part, at position 2, but not as a whole word; nor would it match "Anna Berg"
    // as one.
    return wholeWord ? text == widePattern : text.find(widePattern) != std::wstring_view::npos;
}

bool KelFindMatch::matchUtf8(std::wstring_view text) {
    // The buffer is a member and keeps its storage from call to call, since a search compares very
    // many texts. It also means that one matcher cannot serve two comparisons at the same time.
    utf8Text.clear();
    appendUtf8(utf8Text, text);
    if (!matchCase)
        for (char& c : utf8Text)
            c = foldAscii(c);
    return wholeWord ? utf8Text == utf8Pattern : utf8Text.find(utf8Pattern) != std::string::npos;
}

// A place in the tree as filling every node would make it, kept as the
// chain of sibling lists down to it. A list is either the children of a
// made node or, below a node not filled yet, what filling it would make,
// read from the model in the same order. A search passes every node of
// large databases: the texts of a list share one buffer, and the lists
// left behind keep their storage for the next ones.
class KelDatabaseTree::Walk {
public:
    struct Entry {
        KelSelection key;
        KelObject* object = nullptr;  // of an object node, whose filling may give children
        std::size_t textAt = 0;       // in the texts of its list
        std::size_t textSize = 0;
    };
    // In a list of made nodes, parent and index lead to the item, and entries stays empty. In a
    // list read from the model there is no item; the entries carry key, object and text. Below a
    // list of the second sort there can be none of the first.
    struct Level {
        QTreeWidgetItem* parent = nullptr;  // of made children; null at the top
        bool read = false;                  // entries from the model
        std::vector<Entry> entries;
        std::wstring texts;
        int index = 0;
        int count = 0;
        // The identity of the made node at keyIndex, looked up once.
        int keyIndex = -1;
        KelUIdent keyOid;
    };

    explicit Walk(KelDatabaseTree& owner)
        : owner(owner), tree(owner.getTreeCtrl()), lg(owner.context.language()) {}

    bool atEnd() const { return levels.empty(); }

    void startAt(QTreeWidgetItem* item) {
        clear();
        // The items are collected from the given one up to the root, then entered from the root
        // down, so that the last level is the item's own. As the item exists, all these lists
        // consist of made nodes.
        std::vector<QTreeWidgetItem*> chain;
        for (QTreeWidgetItem* at = item; at; at = at->parent())
            chain.push_back(at);
        for (auto it = chain.rbegin(); it != chain.rend(); ++it)
            levels.push_back(madeLevel((*it)->parent(), owner.siblingIndex(*it)));
    }
    void startFirst() {
        clear();
        if (tree->topLevelItemCount() > 0) levels.push_back(madeLevel(nullptr, 0));
    }
    void startLast() {
        clear();
        const int count = tree->topLevelItemCount();
        if (count == 0) return;
        levels.push_back(madeLevel(nullptr, count - 1));
        // The last place in walking order is the deepest last descendant of the last top-level
        // node, not that node itself.
        descendLast();
    }

    void next() {
        if (levels.empty()) return;
        // Children come before siblings. Without children the index moves on, and a list that has
        // run out is dropped so that its parent's index moves on in turn. When the top list runs
        // out, no level is left, which is what atEnd tests.
        if (enterChildren(false)) return;
        while (!levels.empty()) {
            Level& level = levels.back();
            if (++level.index < level.count) return;
            dropLevel();
        }
    }
    void previous() {
        if (levels.empty()) return;
        Level& level = levels.back();
        // Exact reverse of next(): the place before a node is the deepest last descendant of its
        // previous sibling or, for a first child, its parent. Dropping the list makes the parent
        // the current place, and at the first top-level node it leaves the walk at its end.
        if (level.index > 0) {
            --level.index;
            descendLast();
            return;
        }
        dropLevel();
    }

    // Valid until the walk moves.
    std::wstring_view text() {
        // Needs a place, so callers test atEnd first. The answer points into the list's text
        // buffer or into wideText, and both are reused once the walk goes on.
        const Level& level = levels.back();
        if (level.read) {
            const Entry& entry = level.entries[level.index];
            return std::wstring_view(level.texts).substr(entry.textAt, entry.textSize);
        }
        const QTreeWidgetItem* item = made(level);
        const auto* bare =
            item->type() == KelObjectItem::TYPE ? static_cast<const KelObjectItem*>(item) : nullptr;
        wideText.clear();
        // A bare item would build an icon or a QString through data(); here its text goes straight
        // into the reused buffer. If its object has gone from the model, the text is empty.
        if (bare && !bare->hasOwnText()) {
            // As the node would show it, without making its text.
            if (KelObject* object = owner.context.model().getDatabases().getObject(
                    KelObjectItem::keyOf(item)->getOid()))
                appendObjectNodeText(wideText, *object, lg);
            return wideText;
        }
        wideText = item->text(0).toStdWString();
        return wideText;
    }

    std::vector<int> position() const {
        std::vector<int> at;
        at.reserve(levels.size());
        // One index per level names a place without holding on to any item. isAt compares such a
        // list without building another one, which matters because findText asks after each step
        // once it has wrapped.
        for (const Level& level : levels)
            at.push_back(level.index);
        return at;
    }
    bool isAt(const std::vector<int>& at) const {
        if (at.size() != levels.size()) return false;
        for (std::size_t i = 0; i < at.size(); ++i)
            if (levels[i].index != at[i]) return false;
        return true;
    }

    // Makes the nodes down to the place and answers its node.
    QTreeWidgetItem* make() {
        QTreeWidgetItem* at = nullptr;
        for (const Level& level : levels) {
            if (!level.read) {
                at = made(level);
                continue;
            }
            QTreeWidgetItem* parent = at;
            if (!parent) return nullptr;
            // The nodes are made only on the way to the match, so a search through a large
            // database leaves the rest of the tree unfilled. Filling gives children in the order
            // in which readChildren listed them, so the index normally hits and the key confirms
            // it.
            owner.fillNode(parent);
            const KelSelection& key = level.entries[level.index].key;
            at = level.index < parent->childCount() ? parent->child(level.index) : nullptr;
            if (!at || owner.treeBar->itemKey(at) != key) {
                // The model changed under the walk: the node of the same key.
                at = nullptr;
                for (int i = 0; i < parent->childCount() && !at; ++i)
                    if (owner.treeBar->itemKey(parent->child(i)) == key) at = parent->child(i);
                if (!at) return nullptr;
            }
        }
        return at;
    }

private:
    void clear() {
        while (!levels.empty())
            dropLevel();
    }
    Level freshLevel() {
        // Takes a list left behind by an earlier step, if there is one. Clearing its vectors and
        // text keeps their storage. The old keyOid may stay, because keyIndex -1 marks it as not
        // looked up.
        if (spare.empty()) return Level();
        Level level = std::move(spare.back());
        spare.pop_back();
        level.parent = nullptr;
        level.read = false;
        level.entries.clear();
        level.texts.clear();
        level.index = 0;
        level.count = 0;
        level.keyIndex = -1;
        return level;
    }
    void dropLevel() {
        spare.push_back(std::move(levels.back()));
        levels.pop_back();
    }
    Level madeLevel(QTreeWidgetItem* parent, int index) {
        Level level = freshLevel();
        level.parent = parent;
        level.index = index;
        level.count = parent ? parent->childCount() : tree->topLevelItemCount();
        return level;
    }
    QTreeWidgetItem* made(const Level& level) const {
        return level.parent ? level.parent->child(level.index) : tree->topLevelItem(level.index);
    }

    // Goes to the first (or last) child of the place; false without one.
    bool enterChildren(bool last) {
        // This reference points into levels, and the push at the end may move that storage, so it
        // must not be used after it. The new list is kept apart until it proves to have children,
        // and goes back to the spare ones if not.
        const Level& level = levels.back();
        Level inner = freshLevel();
        if (!level.read) {
            QTreeWidgetItem* item = made(level);
            if (isFilled(item)) {
                if (item->childCount() == 0) {
                    spare.push_back(std::move(inner));
                    return false;
                }
                inner.parent = item;
                inner.count = item->childCount();
            } else {
                inner.read = true;
                // The new list is not on the path yet while it is read, so onPath sees exactly the
                // current place and the ones above it.
                readChildren(owner.treeBar->itemKey(item), nullptr, inner);
            }
        } else {
            const Entry& entry = level.entries[level.index];
            // Links and geographic objects carry no object in their entry and are leaves here, as
            // they are in the tree.
            if (!entry.object) {
                spare.push_back(std::move(inner));
                return false;
            }
            inner.read = true;
            readChildren(entry.key, entry.object, inner);
        }
        if (inner.read) inner.count = static_cast<int>(inner.entries.size());
        if (inner.count == 0) {
            spare.push_back(std::move(inner));
            return false;
        }
        inner.index = last ? inner.count - 1 : 0;
        levels.push_back(std::move(inner));
        return true;
    }
    void descendLast() {
        while (enterChildren(true)) {
        }
    }

    // Whether the place or one above it stands for the object: filling
    // leaves out an object aggregated under itself.
    bool onPath(const KelUIdent& oid) {
        for (Level& level : levels) {
            if (level.read) {
                if (level.entries[level.index].key.getOid() == oid) return true;
                continue;
            }
            // A made node's key needs a lookup, and this question comes up for each aggregated
            // child that is read. The identity is kept until the index of the level moves.
            if (level.keyIndex != level.index) {
                level.keyOid = owner.treeBar->itemKey(made(level)).getOid();
                level.keyIndex = level.index;
            }
            if (level.keyOid == oid) return true;
        }
        return false;
    }

    void add(Level& level, const KelSelection& key, KelObject* object) {
        // Takes the text from wideText, so the caller has to put it there first. Places are stored
        // as offsets because the shared buffer may move while it grows: after "Anna" and "Berta"
        // the entries hold 0 and 4 as starts, 4 and 5 as lengths.
        const std::size_t at = level.texts.size();
        level.texts += wideText;
        level.entries.push_back(Entry{key, object, at, wideText.size()});
    }

    // What filling the node of the key would make, in its order; the
    // object of the key when it is known already.
    void readChildren(const KelSelection& key, KelObject* known, Level& level) {
        const KelUIdent& oid = key.getOid();
        KelDatabaseInstance* database = owner.context.openedDatabase(oid.getDbid());
        if (!database || database->isUnloaded()) return;
        const std::uint32_t dbid = database->getDbid();
        auto objectEntry = [&](KelObject& object, const KelUIdent& parentId) {
            const bool withParent = KelObjectKind::isBaseKind(parentId.getKind());
            wideText.clear();
            appendObjectNodeText(wideText, object, lg);
            add(level,
                withParent ? KelSelection(object.getOid(), parentId)
                           : KelSelection(object.getOid()),
                &object);
        };
        auto gisEntry = [&](std::uint32_t id) {
            const auto& manifolds = database->getGis().getManifolds();
            const auto found = manifolds.find(id);
            if (found == manifolds.end() || found->second.getLabel() == L"[position]") return;
            wideText.assign(found->second.getLabel());
            add(level, KelSelection(nodeIdentity(dbid, KelObjectKind::GIS, id)), nullptr);
        };
        // Has to list the same children, with the same keys and in the same order, as fillFolder
        // and insertChildNodes make them. A change in one of those belongs here too; otherwise
        // make() has to search by key or finds no node at all.
        if (isFolderKind(oid.getKind())) {
            if (oid.getKind() == KelObjectKind::GISFOLDER) {
                for (const auto& [id, manifold] : database->getGis().getManifolds())
                    gisEntry(id);
            } else {
                forFolderObjects(*database, oid.getKind(), [&](KelObject& object) {
                    objectEntry(object, KelUIdent());
                    return true;
                });
            }
            return;
        }
        KelObject* object = known;
        if (!object && oid.isBaseKind() && oid.getKind() != KelObjectKind::GIS)
            object = owner.context.model().getDatabases().getObject(oid);
        if (!object) return;
        for (const KelReference& reference : database->getReferences(object->getLid())) {
            if (reference.isAggregation()) {
                if (reference.getKind() == KelReference::GIS) {
                    gisEntry(reference.getId());
                    continue;
                }
                KelObject* child = owner.context.model().getDatabases().getObject(
                    KelUIdent(dbid, KelLIdent(reference.getId(), reference.objectKind(true))));
                // Corresponds to the path test in insertChildNodes. Without it, two objects that
                // hold each other would give the walk an endless descent.
                if (child && child->getOid() != object->getOid() && !onPath(child->getOid()))
                    objectEntry(*child, object->getOid());
            } else {
                int image = -1;
                int selectedImage = -1;
                KelSelection linkKey;
                if (owner.treeBar->describeReference(reference, key, wideText, image, selectedImage,
                                                     linkKey))
                    add(level, linkKey, nullptr);
            }
        }
    }

    KelDatabaseTree& owner;
    QTreeWidget* tree;
    const int lg;
    std::vector<Level> levels;
    std::vector<Level> spare;
    std::wstring wideText;
};

QTreeWidgetItem* KelDatabaseTree::findText(QTreeWidgetItem* from, bool down,
                                           const std::function<bool(std::wstring_view)>& matches) {
    QTreeWidget* tree = getTreeCtrl();
    if (!tree) return nullptr;
    Walk walk(*this);
    auto toEnd = [&] { down ? walk.startFirst() : walk.startLast(); };
    auto step = [&] { down ? walk.next() : walk.previous(); };
    if (from) {
        // The search begins behind the given node, so that repeating it finds the next match. The
        // node itself comes last, after the wrap.
        walk.startAt(from);
        step();
    } else {
        toEnd();
    }
    // Each place is looked at once at most: the pass ends where it began,
    // after the wrap.
    const bool startsAtEnd = walk.atEnd();
    // With nodes A, B, C and a search down from B, the first place is C. The loop looks at C,
    // wraps to A, then B, and stops on returning to C. Starting from C, the step already leaves
    // the tree, so there is no first place; after the wrap A, B and C are seen and the second end
    // stops the loop.
    const std::vector<int> first = walk.position();
    bool wrapped = false;
    for (;;) {
        if (walk.atEnd() && !wrapped) {
            wrapped = true;
            toEnd();
            if (!startsAtEnd && walk.isAt(first)) return nullptr;
        } else if (wrapped && !startsAtEnd && walk.isAt(first)) {
            return nullptr;
        }
        if (walk.atEnd()) return nullptr;
        if (matches(walk.text())) return walk.make();
        step();
    }
}

namespace {

// Whether visit answers true for an object of the store. The objects and
// their names lie apart in memory: each object is asked for two steps
// before its turn, its names one step before.
template <class Store, class Visit>
bool anyObject(const Store& store, Visit& visit) {
    // Before the first visit, objects 0 to 15 and the names of objects 0 to 7 are asked for. The
    // turn of object 0 then asks for object 16 and the names of object 8. Finding the names reads
    // the object itself, which is why they come a step later. Both iterators stop at the end of
    // the store; visit also receives null entries.
    constexpr int kStep = 8;
    const auto end = store.end();
    auto objects = store.begin();
    auto names = store.begin();
    auto ask = [&] {
        if (objects != end) {
            if (objects->second) __builtin_prefetch(objects->second);
            ++objects;
        }
    };
    auto askNames = [&] {
        if (names != end) {
            if (names->second) __builtin_prefetch(&names->second->getNames().getTexts());
            ++names;
        }
    };
    for (int i = 0; i < 2 * kStep; ++i)
        ask();
    for (int i = 0; i < kStep; ++i)
        askNames();
    for (auto it = store.begin(); it != end; ++it) {
        ask();
        askNames();
        if (visit(it->second)) return true;
    }
    return false;
}

}  // namespace

// Asks the stores first, so a text that occurs nowhere is answered without a walk through the
// tree. A positive answer only says that a match is possible, and the walk decides.
QTreeWidgetItem* KelDatabaseTree::findText(QTreeWidgetItem* from, bool down,
                                           KelFindMatch& matches) {
    if (!mayMatch(matches)) return nullptr;
    return findText(from, down, [&](std::wstring_view text) { return matches(text); });
}

// A node not made yet shows an object's text, a geographic object's label
// or a link's, made of the names of objects, of geographic objects, of
// media files and of databases not open. Every such name is matched once in
// the order the stores keep them, which is the order they lie in memory; a
// name shared by many objects (every birth's) is matched once.
bool KelDatabaseTree::mayMatch(KelFindMatch& matches) const {
    QTreeWidget* tree = getTreeCtrl();
    // Answers true when names alone cannot decide, as with a pattern that could span two names of
    // a link. The answer may be true for nothing, but it must not be false while some node would
    // match.
    if (!tree || !matches.staysInOneName()) return true;
    // The made nodes with texts of their own; the others read the model's.
    for (QTreeWidgetItemIterator it(tree); *it; ++it) {
        const QTreeWidgetItem* item = *it;
        if (item->type() == KelObjectItem::TYPE &&
            !static_cast<const KelObjectItem*>(item)->hasOwnText())
            continue;
        if (matches(item->text(0).toStdWString())) return true;
    }
    const int lg = context.language();
    constexpr std::size_t kSeen = 256;
    // A small table of names already compared, addressed by where their characters lie. Address
    // 0x1008 shifted by 3 is 513, which gives slot 1. Two names falling on one slot displace each
    // other, which costs another comparison but no match.
    std::wstring_view seen[kSeen];
    std::wstring text;
    // A name as it stands and as a display name, without surname marks.
    auto name = [&](std::wstring_view view) {
        if (view.empty()) return false;
        std::wstring_view& slot =
            seen[(reinterpret_cast<std::uintptr_t>(view.data()) >> 3) % kSeen];
        // Same address and same length mean the same stored text. It must have failed before,
        // since a match would have ended the search, so false is the right answer.
        if (slot.data() == view.data() && slot.size() == view.size()) return false;
        slot = view;
        if (matches(view)) return true;
        // Only a name with a slash can read differently as a display name, so the others are not
        // compared twice.
        if (view.find(L'/') == std::wstring_view::npos) return false;
        text.clear();
        KelObject::appendDisplayName(text, view);
        return matches(text);
    };
    auto object = [&](const KelObject* at) {
        if (!at) return false;
        if (name(at->getNameView(lg))) return true;
        if (const auto* media = at->getClassId() == KelClassId::MOBJECT
                                    ? dynamic_cast<const MObject*>(at)
                                    : nullptr) {
            // Media can appear under their URL when they have no name, and a link may use the
            // file's path, so both are compared besides the name.
            if (matches(QyXml::utf8ToWide(media->getUrl())) ||
                matches(QString::fromStdString(media->path()).toStdWString()))
                return true;
        }
        // The node of such a location also shows the linked id and the database name in brackets,
        // so its full text has to be compared.
        if (at->getClassId() == KelClassId::LOCATION && at->isReference()) {
            text.clear();
            appendObjectNodeText(text, *at, lg);
            return matches(text);
        }
        return false;
    };
    for (auto& [dbid, database] : context.model().getDatabases().getDatabaseMap()) {
        if (anyObject(database.getEvents(), object) ||
            anyObject(database.getLocations().getLocations(), object) ||
            anyObject(database.getMObjects().getMObjects(), object))
            return true;
        for (const auto& [classId, objectClass] : database.getClasses())
            if (anyObject(objectClass.getObjects(), object)) return true;
        for (const auto& [id, manifold] : database.getGis().getManifolds())
            if (matches(manifold.getLabel())) return true;
    }
    // A link to a database not open shows that database's name.
    for (std::uint32_t number = 1; number < kelReferenceNameCount(); ++number)
        if (matches(QString::fromStdString(kelReferenceName(number)).toStdWString())) return true;
    return false;
}

// ------------------------------------------------------------ notifications

void KelDatabaseTree::initialise(const KelNotification& notification) {
    QyTraceScope trace("KelDatabaseTree::initialise", __FILE__, __LINE__, 10);
    *QYIO::out() << "update=" << notification << endl;
    // A notification without a reference, or a tree without its bar, leaves nothing to follow.
    // Everything after this runs guarded: a failure is traced with the notification and does not
    // leave this method.
    if (!notification.getRef() || !treeBar) return;
    kelGuarded([&] { handle(notification); },
               [&](const char* detail) {
                   if (detail)
                       failureTrace()
                           << "The tree did not follow " << notification << ": " << detail << endl;
                   else
                       failureTrace() << "The tree did not follow " << notification << endl;
               });
}

// Lookups that change a node use the nodes made so far: a node not made
// yet takes the model's state when it is filled. Lookups that show a node
// fill the way to it.
void KelDatabaseTree::handle(const KelNotification& n) {
    using N = KelNotification;
    // The operations differ in what they keep. A rebuild starts with closed nodes, a redraw opens
    // the former ones again, and relabelling keeps all items and changes texts alone. The rest
    // touch single nodes.
    switch (n.getOp()) {
        case N::NONE:
            rebuildTree();
            break;
        case N::REDRAW_TRV:
            redrawTree();
            break;
        case N::REDRAW_GEV:
            relabelTree();
            break;
        case N::CREATE:
            handleCreate(n);
            break;
        case N::DELETE:
            handleDelete(n);
            break;
        case N::ADD:
            handleAdd(n);
            break;
        case N::REMOVE:
            handleRemove(n);
            break;
        case N::LINK:
            handleLink(n);
            break;
        case N::UNLINK:
            handleUnlink(n);
            break;
        case N::MODIFIED:
            handleModified(n);
            break;
        case N::MODIFIED_REFERENCES:
            handleModifiedReferences(n);
            break;
        case N::SAVE:
        case N::STATE_CHANGED:
        case N::RELOAD:
            refreshDatabaseNodes(n);
            break;
        case N::SELECT:
            handleSelect(n);
            break;
        case N::MODIFIED_LG:
            if (languagesChanged) languagesChanged();
            relabelTree();
            break;
        case N::ALL:
            // Posted after changes whose own notifications were dropped (a
            // workspace opened, the application reset): the nodes follow
            // the model again.
            if (languagesChanged) languagesChanged();
            redrawTree();
            break;
        default:
            break;
    }
}

QTreeWidgetItem* KelDatabaseTree::databaseFolder(std::uint32_t dbid, std::int32_t folderKind) {
    // Answers null when the database or the folder has no node; the insert methods accept that as
    // a parent and do nothing.
    return findChildNodeOfKind(shownNode(KelSelection(nodeIdentity(dbid, KelObjectKind::DB))),
                               folderKind);
}

void KelDatabaseTree::handleCreate(const KelNotification& n) {
    using K = KelObjectKind;
    const KelUIdent& id = n.getId();
    const std::int32_t kind = id.getKind();
    KelDatabaseInstance* database = context.openedDatabase(id.getDbid());
    if (kind == K::DB) {
        if (database) insertDatabaseNode(*database, false);
        return;
    }
    if (kind == K::PICTURE || !database) return;
    if (kind == K::GIS) {
        insertGisNode(databaseFolder(id.getDbid(), K::GISFOLDER), id);
        return;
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
            failureTrace() << "CREATE ignored: database " << id.getDbid()
                           << " has no class for the kind of " << id << endl;
            return;
        }
        folderKind = found->second.getInfo().getFolderKind();
    }
    if (folderKind == 0) return;
    // The last two arguments ask for the new node to be shown, so an unfilled folder is filled
    // now, opened, and the node selected. The object is fetched again because it may already have
    // gone when the notification arrives.
    if (KelObject* object = context.model().getDatabases().getObject(id))
        insertObjectNode(*object, *database, databaseFolder(id.getDbid(), folderKind), n.getPid(),
                         true, true);
}

void KelDatabaseTree::handleDelete(const KelNotification& n) {
    using K = KelObjectKind;
    const KelUIdent& id = n.getId();
    const std::int32_t kind = id.getKind();
    if (kind == K::DB)
        removeDatabaseNodes(id, false);
    else if (kind == K::EVENT || kind == K::LOCATION || kind == K::PICTURE || kind == K::WORK ||
             kind == K::PERSON)
        removeNode(KelSelection(id));
}

void KelDatabaseTree::handleAdd(const KelNotification& n) {
    using K = KelObjectKind;
    const KelUIdent& id = n.getId();
    const KelUIdent& pid = n.getPid();
    const std::int32_t kind = id.getKind();
    KelDatabaseInstance* database = context.openedDatabase(id.getDbid());
    if (kind == K::DB) {
        if (id.getDbid() != 0 && database) insertDatabaseNode(*database, false);
        return;
    }
    if (!database) return;
    if (kind == K::EVENT || kind == K::LOCATION || kind == K::PICTURE || kind == K::WORK) {
        const std::int32_t folderKind = kind == K::EVENT ? K::EVFOLDER : K::LOCFOLDER;
        // findNode also fills the parent, and since the model already holds the addition, the
        // child may be among the nodes just made. insertObjectNode recognises this by key and
        // parent and then only opens and selects.
        QTreeWidgetItem* parent =
            pid.isSet() ? findNode(KelSelection(pid)) : databaseFolder(id.getDbid(), folderKind);
        if (KelObject* object = context.model().getDatabases().getObject(id))
            insertObjectNode(*object, *database, parent, pid, true, true);
        // Brings the label of the database up to date, where the star for unsaved changes belongs.
        refreshDatabaseNode(nodeIdentity(id.getDbid(), K::DB), false);
    } else if (kind == K::GIS) {
        insertGisNode(
            pid.isSet() ? findNode(KelSelection(pid)) : databaseFolder(id.getDbid(), K::GISFOLDER),
            id);
    }
}

void KelDatabaseTree::handleRemove(const KelNotification& n) {
    using K = KelObjectKind;
    const KelUIdent& id = n.getId();
    const std::int32_t kind = id.getKind();
    if (kind == K::EVENT || kind == K::LOCATION || kind == K::PICTURE || kind == K::PERSON ||
        kind == K::WORK) {
        // The parent is part of the key, so only the occurrence under this parent goes, and nodes
        // of the object in other places stay.
        removeNode(KelSelection(id, n.getPid()));
        refreshDatabaseNode(nodeIdentity(id.getDbid(), K::DB), false);
    }
}

void KelDatabaseTree::handleLink(const KelNotification& n) {
    using K = KelObjectKind;
    const KelUIdent& id = n.getId();
    const KelUIdent& pid = n.getPid();
    const std::int32_t kind = id.getKind();
    if (!(kind == K::EVENT || kind == K::LOCATION || kind == K::PICTURE || kind == K::PERSON ||
          kind == K::WORK) ||
        !context.openedDatabase(id.getDbid()))
        return;
    QTreeWidgetItem* parent = revealNode(KelSelection(pid));
    if (!parent) return;
    parent->setExpanded(true);
    // Done in addition to expanding, because the count of link nodes below is meaningful only once
    // the parent has its children.
    fillNode(parent);
    // The stored link carries the relation that the model made. The model
    // has taken the whole queue already, so a filling during it may have
    // shown this link: a node is added only while the model holds more such
    // links than are shown.
    KelReference reference(id, KelReference::LINK);
    std::size_t stored = 0;
    if (KelDatabaseInstance* owner = context.openedDatabase(pid.getDbid()))
        for (const KelReference& link : owner->getReferences(pid.getLid()))
            if (link == reference && link.getCKind() == KelReference::LINK) {
                reference = link;
                ++stored;
            }
    // If the model holds two equal links and one is shown, 1 is less than 2 and a node is added.
    // If the filling has shown both, 2 is not less than 2 and nothing happens. When the owner is
    // not open, stored stays 0 and no node is made.
    if (referenceNodeCount(parent, reference) < stored)
        treeBar->insertReferenceNode(reference, parent);
}

void KelDatabaseTree::handleUnlink(const KelNotification& n) {
    using K = KelObjectKind;
    const std::int32_t kind = n.getId().getKind();
    if (kind == K::EVREF || kind == K::LOCREF || kind == K::PRSREF || kind == K::PICREF)
        removeNode(KelSelection(n.getId(), n.getPid()));
}

void KelDatabaseTree::handleModified(const KelNotification& n) {
    using K = KelObjectKind;
    const KelUIdent& id = n.getId();
    const KelUIdent& pid = n.getPid();
    const std::int32_t kind = id.getKind();
    if (kind != K::EVENT && kind != K::LOCATION && kind != K::PICTURE && kind != K::PERSON &&
        kind != K::WORK && kind != K::RELATION)
        return;
    KelObject* object = context.model().getDatabases().getObject(id);
    if (!object) return;
    QTreeWidgetItem* node = nullptr;
    std::wstring suffix;
    if (kind == K::RELATION) {
        // A relation has no node under its own identity: it appears as a link to its target below
        // the parent. The key is therefore formed from the target, and the text becomes the
        // relation's name with the linked object's in brackets, or " [null]" when the link does
        // not resolve.
        KelUIdent target;
        object->getLink().toUIdent(target, false);
        node = shownNode(KelSelection(target, pid));
        const KelObject* linked = object->getLink().resolve();
        suffix = linked ? L" [" + linked->getDisplayName(context.language()) + L"]" : L" [null]";
    } else {
        node = shownNode(KelSelection(id, pid));
    }
    // When no node has been made yet, nothing is done, as filling will read the new name from the
    // model.
    if (node) node->setText(0, wide(objectText(*object, context.language()) + suffix));
}

void KelDatabaseTree::handleModifiedReferences(const KelNotification& n) {
    const KelUIdent& id = n.getId();
    KelDatabaseInstance* database = context.openedDatabase(id.getDbid());
    if (id.getKind() != KelObjectKind::EVENT || !database) return;
    KelObject* object = context.model().getDatabases().getObject(id);
    if (!object) return;
    QTreeWidgetItem* node = shownNode(KelSelection(id));
    if (!node) return;
    if (!isFilled(node)) {
        // A node without children yet has only its expand mark corrected, because the references
        // may have come into being or all gone.
        setUnfilled(node, !database->getReferences(object->getLid()).empty());
        return;
    }
    removeChildNodes(KelSelection(id));
    // The old children are removed first, since insertChildNodes appends without looking for
    // existing ones. The node is then looked up again before it is filled.
    if ((node = shownNode(KelSelection(id)))) insertChildNodes(*object, *database, node);
}

void KelDatabaseTree::refreshDatabaseNodes(const KelNotification& n) {
    using N = KelNotification;
    const KelUIdent& id = n.getId();
    std::vector<KelUIdent> nodes;
    QTreeWidget* tree = getTreeCtrl();
    for (int i = 0; i < tree->topLevelItemCount(); ++i) {
        const KelUIdent nodeId = treeBar->itemKey(tree->topLevelItem(i)).getOid();
        // For SAVE the whole identity has to match, and an unset one means all databases. For the
        // other operations the database id alone decides, with 0 for all, so the id part of the
        // identity does not matter there.
        const bool wanted = n.getOp() == N::SAVE
                                ? (!id.isSet() || nodeId == id)
                                : nodeId.getKind() == KelObjectKind::DB &&
                                      (id.getDbid() == 0 || nodeId.getDbid() == id.getDbid());
        // The identities are gathered before any refresh, so that the loop over the top-level
        // items is not disturbed by nodes being removed and made.
        if (wanted) nodes.push_back(nodeId);
    }
    for (const KelUIdent& nodeId : nodes)
        refreshDatabaseNode(nodeId, n.getOp() == N::RELOAD);
}

void KelDatabaseTree::handleSelect(const KelNotification& n) {
    followingSelection = true;
    // The way to the node is made, not its children: selecting a folder
    // does not open it.
    QTreeWidgetItem* node = revealNode(KelSelection(n.getId(), n.getPid()));
    // A null node clears the current item, and the call below clears the selection with it, so the
    // tree does not go on showing an object that is no longer the selected one. The flag stays set
    // throughout, which lets the change be told from a choice made by the user.
    getTreeCtrl()->setCurrentItem(node);
    if (!node) getTreeCtrl()->clearSelection();
    followingSelection = false;
}
