/*
 * Runs the database tree of the main frame: clicks, popup menus and dragging nodes onto each
 * other. The viewport's mouse events come through eventFilter(), which tells a click from a drag
 * and calls the handlers. Nodes are known by a number that leads to a key, the object's identity
 * with that of its parent; clicks, menus and drops work from these keys. A click sets the model's
 * selection, a menu choice goes to the frame or the command registry, and a drop mostly posts
 * notifications. The drag state is shared by the handlers, so their order matters: begin, moves,
 * drop, endDrag().
 */
#include "kel3/mainframe/treebar.h"

#include <exception>
#include <string_view>
#include <unordered_set>

#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QGuiApplication>
#include <QHeaderView>
#include <QMenu>
#include <QMouseEvent>
#include <QPointer>
#include <QScrollBar>
#include <QVBoxLayout>

#include "kel/html/htmlnav.h"
#include "kel/model/dbinst.h"
#include "kel/model/guictx.h"
#include "kel/model/kapp.h"
#include "kel/model/knotify.h"
#include "kel/model/kref.h"
#include "kel/model/propdef.h"
#include "kel/model/propmgr.h"
#include "kel/model/workspace.h"
#include "kel3/common/commandids.h"
#include "kel3/common/commandregistry.h"
#include "kel3/common/modelaccess.h"
#include "kel3/common/shellhost.h"
#include "kel3/common/treeimage.h"
#include "kel3/common/uiguard.h"
#include "kel3/common/uitext.h"
#include "kel3/common/uitrace.h"
#include "kel3/mainframe/mainframe.h"
#include "qycore/messenger.h"
#include "qycore/qyio.h"
#include "qycore/qystring.h"

namespace {

// Posting and delivering are separate steps: drop() posts its whole series and then calls
// dispatch() once.
void post(const KelWindowContext& context, std::int32_t op, const KelUIdent& id,
          const KelUIdent& pid = KelUIdent()) {
    context.model().getNotifier()->post(KelNotification(op, id, pid, true));
}

// A database node carries the database's id twice, as the database part and as the object part of
// the identity.
KelUIdent databaseIdentity(std::uint32_t dbid) {
    return KelUIdent(dbid, dbid, KelObjectKind::DB);
}

// The fixed items of the popup menus: the command and its text.
struct MenuItem {
    // Becomes the action's object name, from which showContextMenu() reads the command back.
    int id;
    const char* text;
};

// One row per kind of node. The resource number becomes the menu's object name, and a row without
// items still yields a menu, to which the search sites and property menus are added.
struct KindMenu {
    std::int32_t kind;
    int resource;
    const char* title;
    std::vector<MenuItem> items;
};

const std::vector<KindMenu>& kindMenus() {
    using K = KelObjectKind;
    // Built on the first call and kept, so the pointers findKindMenu() returns stay valid. A kind
    // without a row, such as WRKREF, has no popup.
    static const std::vector<KindMenu> menus = {
        {K::DB,
         139,
         "Db",
         {{KelCmd::DATABASE_PROPERTIES, "&Properties..."},
          {KelCmd::DB_CLOSE, "&Close"},
          {KelCmd::DB_RELOAD, "&Reload"},
          {KelCmd::DB_UNLOAD, "&Unload"},
          {KelCmd::DB_SET_ACTIVE, "Set as &Active Database"},
          {KelCmd::FILE_IMPORT, "&Import..."},
          {KelCmd::DB_EXPAND_ALL, "&Expand All"},
          {KelCmd::DB_COLLAPSE_ALL, "C&ollapse All"},
          {KelCmd::DB_DISPLAY_CONTENT, "&Display Content..."}}},
        {K::EVENT,
         130,
         "Event",
         {{KelCmd::OBJECT_DISPLAY, "&Display..."},
          {KelCmd::EVENT_PROPERTIES, "&Properties..."},
          {KelCmd::EVENT_GOTO_DATE, "&Goto Date"},
          {KelCmd::EVENT_SHOW_LOCATION, "&Show Location..."},
          {KelCmd::EVENT_CREATE_CHILD, "Create &Child Event..."},
          {KelCmd::EVENT_CREATE_WORK, "Create &Work..."},
          {KelCmd::EVENT_SORT_CHILDS, "Sort Childs By Date"},
          {KelCmd::EVENT_IMPORT, "&Import..."},
          {KelCmd::BOOKMARK_URL, "&Bookmark URL"},
          {KelCmd::OBJECT_DELETE, "D&elete"}}},
        {K::PERSON,
         197,
         "Person",
         {{KelCmd::OBJECT_DISPLAY, "&Display..."},
          {KelCmd::EVENT_PROPERTIES, "&Properties..."},
          {KelCmd::EVENT_GOTO_DATE, "&Goto Date"},
          {KelCmd::EVENT_CREATE_CHILD, "Create &Event..."},
          {KelCmd::EVENT_CREATE_WORK, "Create &Work..."},
          {KelCmd::EVENT_SORT_CHILDS, "Sort Childs By Date"},
          {KelCmd::PERSON_DISPLAY_GENEALOGICAL_TREE, "Display &Genealogical Tree..."},
          {KelCmd::BOOKMARK_URL, "&Bookmark URL"},
          {KelCmd::PERSON_DELETE, "D&elete"}}},
        {K::LOCATION,
         135,
         "Location",
         {{KelCmd::OBJECT_DISPLAY, "&Display..."},
          {KelCmd::LOCATION_PROPERTIES, "&Properties..."},
          {KelCmd::LOCATION_CREATE_LOCATION, "&Create Location..."},
          {KelCmd::BOOKMARK_URL, "&Bookmark URL"},
          {KelCmd::LOCATION_DELETE, "D&elete"}}},
        {K::GIS, 138, "Gis", {}},
        {K::PICTURE,
         171,
         "MObject",
         {{KelCmd::MOBJECT_DISPLAY, "&Display..."},
          {KelCmd::MOBJECT_SHOW_IMAGE, "&Show Image"},
          {KelCmd::MOBJECT_PROPERTIES, "&Properties..."},
          {KelCmd::MOBJECT_DELETE, "D&elete"}}},
        {K::WORK,
         210,
         "Work",
         {{KelCmd::OBJECT_DISPLAY, "&Display..."},
          {KelCmd::EVENT_PROPERTIES, "&Properties..."},
          {KelCmd::BOOKMARK_URL, "&Bookmark URL"},
          {KelCmd::OBJECT_DELETE, "D&elete"}}},
        {K::PRSREF,
         208,
         "Std Link",
         {{KelCmd::EVENT_PROPERTIES, "&Properties..."},
          {KelCmd::LINK_FOLLOW, "&Follow the Link"},
          {KelCmd::LINK_DELETE, "&Delete Link"}}},
        {K::LOCREF,
         141,
         "Location Reference",
         {{KelCmd::LOCATION_PROPERTIES, "&Properties..."},
          {KelCmd::LINK_FOLLOW, "&Follow the Link"},
          {KelCmd::LINK_DELETE, "&Delete Link"}}},
        {K::EVREF,
         161,
         "Event Reference",
         {{KelCmd::EVENT_PROPERTIES, "&Properties..."},
          {KelCmd::LINK_FOLLOW, "&Follow the Link"},
          {KelCmd::LINK_DELETE, "&Delete Link"}}},
        {K::GISREF, 156, "Gis Reference", {}},
        {K::PICREF,
         136,
         "Picture Reference",
         {{KelCmd::PICREF_SHOW, "&Show"},
          {KelCmd::PICREF_PROPERTIES, "&Properties..."},
          {KelCmd::LINK_DELETE, "&Delete Link"}}},
        {K::LOCFOLDER,
         140,
         "LocFolder",
         {{KelCmd::LOCFOLDER_CREATE_LOCATION, "&Create Location..."}}},
        {K::PRSFOLDER, 172, "PrsFolder", {{KelCmd::PRSFOLDER_CREATE_PERSON, "&Create Person..."}}},
        {K::EVFOLDER, 143, "EvFolder", {{KelCmd::EVFOLDER_CREATE_EVENT, "&Create Event..."}}},
    };
    return menus;
}

const KindMenu* findKindMenu(std::int32_t kind) {
    for (const KindMenu& menu : kindMenus())
        if (menu.kind == kind) return &menu;
    return nullptr;
}

// The target of a reference; a reference without database name points into
// the database of the referring object.
KelObject* resolveIn(const KelWindowContext& context, const KelReference& reference,
                     std::uint32_t dbid) {
    // A reference that names its database finds the target itself, and the dbid given is ignored.
    if (!reference.getDbName().empty()) return reference.resolve();
    return context.model().getDatabases().getObject(
        KelUIdent(dbid, KelLIdent(reference.getId(), reference.objectKind(true))));
}

// Appends a name, as a display name without the marks of a surname.
void appendName(std::wstring& text, std::wstring_view name, bool display) {
    if (!display) {
        text += name;
        return;
    }
    KelObject::appendDisplayName(text, name);
}

const char* effectName(int effect) {
    switch (effect) {
        case KelTreeBar::MOVE:
            return "MOVE";
        case KelTreeBar::LINK:
            return "LINK";
        case KelTreeBar::COPY:
            return "COPY";
        default:
            return "NONE";
    }
}

// The value an object holds for a property; empty without object.
std::string propertyText(const KelObject* object, const std::string& name) {
    KelPropertyValue value;
    // A missing property and a missing object give the same empty text, so callers that compare it
    // must rule out empty value names or test the object.
    if (!object || !object->getProperties().get(name, value)) return std::string();
    return value.getConstValue().getText();
}

QAction* addDynamicItem(QMenu* menu, const std::wstring& label, int valueId, bool checked) {
    // The value id is carried in the command number: id 12 becomes FIRST_DYNAMIC_COMMAND + 12.
    // showContextMenu() recognises such commands by their range, so ids of 0 or less and ids past
    // the range get no item.
    const int command = KelCmd::FIRST_DYNAMIC_COMMAND + valueId;
    if (valueId <= 0 || command > KelCmd::LAST_DYNAMIC_COMMAND) return nullptr;
    QAction* action = menu->addAction(upperFirst(label));
    action->setObjectName(QString::number(command));
    // Only the value the object holds is made checkable; the others are plain items.
    if (checked) {
        action->setCheckable(true);
        action->setChecked(true);
    }
    return action;
}

// The class submenus under one item: "Classify" for an object, "Display
// Filtered Content" for a database (no object). True when a separator was
// added.
bool appendClassMenus(const KelWindowContext& context, QMenu* popup, const KelObject* object,
                      const KelPropertyManager& properties, const std::vector<std::wstring>& labels,
                      const std::vector<int>& ids, bool isDatabase) {
    const KelPropertyDefinition* classes = properties.getPropertyTable().find("class");
    const KelPropertyDefinition* subClasses = properties.getPropertyTable().find("sub-class");
    // Without labels no separator is added either, and false tells the caller that it still has to
    // add one before its own submenus.
    if (!classes || !subClasses || labels.empty()) return false;
    popup->addSeparator();
    QMenu* holder = popup->addMenu(isDatabase ? QStringLiteral("Display Filtered Content")
                                              : QStringLiteral("Classify"));
    const int lg = context.language();
    const KelPropertyManager* shared = &context.properties();
    // Empty for a database, which has no object here, so none of its items is checked.
    const std::string held = propertyText(object, "sub-class");
    // The value ids are those of the manager given: a database's own
    // numbering differs from the shared one.
    auto valueName = [&properties](int valueId) {
        int owner = 0;
        std::string name;
        // A value's name in the manager is a key made of its owner and the bare name; the bare
        // name is the part that means the same in both numberings.
        splitValueKey(properties.getName(valueId), owner, name);
        return name;
    };
    for (std::size_t i = 0; i < labels.size() && i < ids.size(); ++i) {
        QMenu* menu = holder->addMenu(upperFirst(labels[i]));
        const std::string className = valueName(ids[i]);
        KelPropertyDefinition::IdList subIds;
        // The sub-classes are listed under the id of their class, so equal names below different
        // classes stay apart.
        const auto subLabels = subClasses->listValues(ids[i], lg, subIds);
        for (std::size_t j = 0; j < subLabels.size() && j < subIds.size(); ++j) {
            const std::string name = valueName(subIds[j]);
            int command = subIds[j];
            if (isDatabase) {
                // The command must carry an id of the shared manager, because the receiver sees
                // nothing but the number. The class is looked up by name first, then the sub-class
                // under it. A name that is not found gives 0, and addDynamicItem() leaves it out.
                const int classValue =
                    shared->findId(makeValueKey(shared->findId("class"), className));
                command = shared->findId(makeValueKey(classValue, name));
            }
            // An object without a sub-class holds an empty text, so an empty value name must not
            // count as a match.
            addDynamicItem(menu, subLabels[j], command, object && !name.empty() && held == name);
        }
    }
    return true;
}

// Holds the pointer on the owner while a menu runs and frees it however the
// run ends, the owner gone included; a grab held already (a drag) is left to
// its holder.
class PointerHold {
public:
    explicit PointerHold(QWidget* owner) {
        // An invisible widget cannot grab the mouse, and a second grab would take the pointer from
        // its present holder. In both cases holder stays null and the destructor does nothing.
        if (!owner || !owner->isVisible() || QWidget::mouseGrabber()) return;
        holder = owner;
        owner->grabMouse();
    }
    ~PointerHold() {
        // The menu may have ended with the owner deleted, which clears the QPointer, or with the
        // grab in other hands; the release is meant for this object's own grab.
        if (holder && QWidget::mouseGrabber() == holder) holder->releaseMouse();
    }
    PointerHold(const PointerHold&) = delete;
    PointerHold& operator=(const PointerHold&) = delete;

private:
    // Guards against an owner deleted while the menu's event loop runs.
    QPointer<QWidget> holder;
};

// What KelDatabaseInstance::collectClassDefinitions collects, each class
// name looked at once: a database of a million persons holds a few names,
// and a right click on its node builds the menu from them.
void collectUsedClasses(const KelDatabaseInstance& database, KelPropertyManager& target) {
    // The set holds views, not copies, so the texts in the database have to stay unchanged during
    // the walk.
    std::unordered_set<std::string_view> seen;
    auto visit = [&](const auto& object) {
        if (!object) return;
        const KelPropertyMap& properties = object->getProperties().getMap();
        const auto found = properties.find("class");
        if (found == properties.end()) return;
        // insert() reports true for the first object with a class name; later ones cost a lookup
        // and no copying.
        if (seen.insert(found->second.getConstValue().getText()).second)
            database.copyClassDefinitions(*object, target);
    };
    // Events are kept apart from the other classes of objects, so both have to be walked.
    for (const auto& [id, event] : database.getEvents())
        visit(event);
    for (const auto& [classId, objectClass] : database.getClasses())
        for (const auto& [id, object] : objectClass.getObjects())
            visit(object);
}

}  // namespace

KelTreeBar::KelTreeBar(KelShellHost& application, QWidget* parent)
    : QDockWidget(QStringLiteral("Databases"), parent), application(application) {
    setObjectName(QString::number(IDD));
    setAllowedAreas(Qt::LeftDockWidgetArea | Qt::RightDockWidgetArea);
    auto* body = new QWidget(this);
    tree = new KelTreeCtrl(application, body);
    tree->setObjectName(QString::number(IDC_TREE));
    tree->setHeaderHidden(true);
    tree->setColumnCount(1);
    // Qt's own item dragging is off because the bar builds its drag from the mouse events in
    // eventFilter().
    tree->setDragEnabled(false);
    tree->setSelectionMode(QAbstractItemView::SingleSelection);
    // Every node is one line: a folder of a million is laid out and
    // scrolled without asking each node its size.
    tree->setUniformRowHeights(true);
    tree->setMouseTracking(true);
    // The tree fills the bar less 5 pixels left, 10 top, 5 right and bottom.
    auto* layout = new QVBoxLayout(body);
    layout->setContentsMargins(5, 10, 5, 5);
    layout->addWidget(tree);
    setWidget(body);
    // An item view receives its mouse events on the viewport, so a filter on the tree itself would
    // miss them.
    tree->viewport()->installEventFilter(this);
    // exec() runs until the menu closes and returns the chosen action, or null when it is
    // dismissed.
    menuRunner = [](QMenu& menu, const QPoint& at) { return menu.exec(at); };
}

KelTreeBar::~KelTreeBar() {
    if (tree) tree->viewport()->unsetCursor();
}

int KelTreeBar::itemNumber(const QTreeWidgetItem* item) {
    // 0 stands for no item and for an item without a number; setItemKey() and the drag code treat
    // it as no node.
    return item ? item->data(0, KelTreeRole::NUMBER).toInt() : 0;
}

KelSelection KelTreeBar::itemKey(const QTreeWidgetItem* item) const {
    // An item that carries its own key answers directly, even if it was never entered in the maps.
    // For other items the number leads to the key, and an unknown number gives an empty selection.
    if (const KelSelection* key = KelObjectItem::keyOf(item)) return *key;
    const auto found = numberKeys.find(itemNumber(item));
    return found == numberKeys.end() ? KelSelection() : found->second;
}

int KelTreeBar::numberItem(QTreeWidgetItem* item) {
    const int number = itemNumber(item);
    const KelSelection* key = KelObjectItem::keyOf(item);
    // Items that carry their own key enter the maps at the first click, not when they are made. A
    // drag depends on this step, because getDropEffect() and drop() look the source up in
    // numberKeys. A second call finds the number and changes nothing.
    if (key && !numberKeys.count(number)) {
        numberKeys[number] = *key;
        keyItems[*key] = item;
        // A node keyed later with the identity stays its node.
        identityItems.emplace(key->getOid(), item);
    }
    return number;
}

void KelTreeBar::setItemKey(QTreeWidgetItem* item, const KelSelection& key) {
    if (!item) return;
    // Ties number, key and item together: the number on the item leads to the key, and the key
    // leads back to the item. A number is used once, since the counter moves on with each item.
    numberKeys[nextNumber] = key;
    keyItems[key] = item;
    identityItems[key.getOid()] = item;
    item->setData(0, KelTreeRole::NUMBER, nextNumber);
    ++nextNumber;
}

void KelTreeBar::itemRemoved(const QTreeWidgetItem* item) {
    // These three pointers outlive a single mouse event, so a removed item must be taken out of
    // them before it is touched again. A null item stands for the whole tree and clears all three.
    if (!item || item == sourceItem) sourceItem = nullptr;
    if (!item || item == pressItem) pressItem = nullptr;
    if (!item || item == dropHighlight) dropHighlight = nullptr;
}

void KelTreeBar::setItemImages(QTreeWidgetItem* item, int image, int selectedImage) const {
    if (!item) return;
    // Both numbers are kept on the item beside the icon made from them.
    item->setData(0, KelTreeRole::IMAGE, image);
    item->setData(0, KelTreeRole::SELECTED_IMAGE, selectedImage);
    item->setIcon(0, imagePairIcon(image, selectedImage));
}

QIcon KelTreeBar::imagePairIcon(int image, int selectedImage) {
    // One icon per pair of images, shared by every node that shows it.
    // Kept to the end of the process: no icon outlives the application object.
    static auto* icons = new std::map<std::pair<int, int>, QIcon>;
    // Nodes with the same two images get the same cached icon, so a large tree does not build one
    // for each node.
    const auto found = icons->find({image, selectedImage});
    if (found != icons->end()) return found->second;
    QIcon icon;
    const QIcon normal = kelTreeImage(image);
    // All sizes of the normal image are copied into the Normal mode and those of the other image
    // into Selected; Qt then changes the picture with the selection by itself.
    for (const QSize& size : normal.availableSizes())
        icon.addPixmap(normal.pixmap(size), QIcon::Normal);
    const QIcon selected = kelTreeImage(selectedImage);
    for (const QSize& size : selected.availableSizes())
        icon.addPixmap(selected.pixmap(size), QIcon::Selected);
    // If neither image offered a size there is nothing to combine, and the normal icon serves for
    // both states.
    if (icon.isNull()) icon = normal;
    icons->emplace(std::make_pair(image, selectedImage), icon);
    return icon;
}

QTreeWidgetItem* KelTreeBar::insertReferenceNode(const KelReference& reference,
                                                 QTreeWidgetItem* parent) {
    if (!parent) return nullptr;
    if (parent->data(0, KelTreeRole::UNFILLED).toBool()) {
        // Its children are not made yet: they will come with the link.
        parent->setChildIndicatorPolicy(QTreeWidgetItem::ShowIndicator);
        return nullptr;
    }
    std::wstring text;
    int image = -1;
    int selectedImage = -1;
    KelSelection key;
    // The parent's key supplies the database for references that name none, and it becomes the
    // parent part of the new key.
    if (!describeReference(reference, itemKey(parent), text, image, selectedImage, key))
        return nullptr;
    // The constructor appends the item to its parent, which then owns it.
    auto* item = new QTreeWidgetItem(parent, QStringList(wide(text)));
    setItemImages(item, image, selectedImage);
    // Gives the node its number; without it a click could not find the key.
    setItemKey(item, key);
    return item;
}

bool KelTreeBar::describeReference(const KelReference& reference, const KelSelection& parentKey,
                                   std::wstring& text, int& image, int& selectedImage,
                                   KelSelection& key) const {
    KelDatabaseGroup& group = application.model().getDatabases();
    // Looked up once: the tree's search describes every reference.
    const int lg = application.language();
    const std::uint32_t parentDbid = parentKey.getOid().getDbid();
    const std::string& name = reference.getDbName();
    // A reference without a database name belongs to the parent's database. For a named one the
    // group is asked, and 0 means that it does not know the name.
    const std::uint32_t dbid = name.empty() ? parentDbid : group.findDatabaseId(name);
    KelDatabaseInstance* parentDatabase = application.openedDatabase(parentDbid);
    text.clear();
    image = -1;
    selectedImage = -1;
    const std::int32_t kind = reference.objectKind(false);
    bool skip = false;
    // The mark shows a link into another database. A reference that names the parent's own
    // database counts as local and gets none.
    if (!name.empty() && (!parentDatabase || parentDatabase->getName() != name)) {
        text = L"[R] ";
        // The target cannot be looked up in this case, so the database's name replaces the
        // object's, and relation and kind are not examined. Text and key are still delivered and
        // the result is true.
        if (dbid == 0) {
            text += QString::fromStdString(name).toStdWString();
            image = 16;
            selectedImage = 17;
            skip = true;
        }
    }
    if (!skip) {
        // Can be null, for example when the target was deleted; the code below tests it each time.
        KelObject* target = resolveIn(application, reference, dbid);
        bool relationNamed = false;
        if (!reference.hasNoRelation()) {
            // The relation is looked for in the parent's database first, and the reference is
            // asked only when that database is not open. A relation named Friend to a person Ann
            // gives the text "Friend [Ann]", and "Friend [null]" when the person is missing.
            if (KelObject* relation = parentDatabase ? parentDatabase->findRelation(reference)
                                                     : reference.getRelation()) {
                const std::wstring_view name = relation->getNameView(lg);
                if (!name.empty()) {
                    appendName(text, name, true);
                    relationNamed = true;
                }
                if (target) {
                    text += L" [";
                    appendName(text, target->getNameView(lg), true);
                    text += L"]";
                } else {
                    text += L" [null]";
                }
            }
        }
        // A named relation has already put the target into the text. Otherwise the name comes from
        // the target here, as a display name for persons and unchanged for the other kinds.
        switch (kind) {
            case KelObjectKind::PRSREF:
                if (!relationNamed && target) appendName(text, target->getNameView(lg), true);
                image = 28;
                break;
            case KelObjectKind::WRKREF:
                if (!relationNamed && target) appendName(text, target->getNameView(lg), false);
                image = 30;
                break;
            case KelObjectKind::LOCREF:
                if (!relationNamed && target) appendName(text, target->getNameView(lg), false);
                image = 20;
                break;
            case KelObjectKind::EVREF:
                if (!relationNamed && target) appendName(text, target->getNameView(lg), false);
                // A plain link has one image. For an aggregated event the image depends on the
                // target: 22 when it refers to events itself, 6 when it has no references at all,
                // 24 for the rest, a missing target included.
                if (!reference.isAggregation())
                    image = 18;
                else if (target && target->hasEventReferences())
                    image = 22;
                else if (target && target->countReferences() == 0)
                    image = 6;
                else
                    image = 24;
                break;
            case KelObjectKind::GISREF: {
                if (!relationNamed) {
                    if (KelDatabaseInstance* database = application.openedDatabase(dbid)) {
                        // The text comes from the label of the manifold in the database's GIS
                        // data; a database that is not open or an unknown id leaves it as it is.
                        const auto& manifolds = database->getGis().getManifolds();
                        const auto found = manifolds.find(reference.getId());
                        if (found != manifolds.end()) text += found->second.getLabel();
                    }
                }
                image = reference.isAggregation() ? 12 : 32;
                break;
            }
            case KelObjectKind::PICREF:
                // Pictures are labelled with their path, so the target must really be a media
                // object; otherwise nothing is added.
                if (!relationNamed && target)
                    if (auto* media = dynamic_cast<MObject*>(target))
                        text += QString::fromStdString(media->path()).toStdWString();
                image = 40;
                break;
            default:
                // The outputs may be partly filled at this point, so a caller has to discard them
                // when the result is false.
                return false;
        }
        // The image for the selected state is the one after the normal image: 28 goes with 29.
        selectedImage = image + 1;
    }
    // The key joins the target's id with the kind of the reference, not of the target, and adds
    // the parent's identity. Links to one object from two parents thus have different keys.
    key = KelSelection(KelUIdent(dbid, KelLIdent(reference.getId(), kind)), parentKey.getOid());
    return true;
}

// ------------------------------------------------------------------ clicks

void KelTreeBar::OnNMclickTree1(QTreeWidgetItem* item) {
    QyTraceScope trace("KelTreeBar::OnNMclickTree1", __FILE__, __LINE__, QyLevel::DEBUG);
    kelGuarded("The click on the tree", [&] {
        if (item) {
            const KelSelection key = itemKey(item);
            // Entering the node in the maps here is what allows a drag to start from it, because
            // OnTvnBegindragTree1() comes through this handler first.
            sourceNumber = numberItem(item);
            *QYIO::out() << "tree-item=" << static_cast<const void*>(item) << ",d=" << sourceNumber
                         << ",item-key=" << key << endl;
            sourceItem = item;
            // While a drag is under way the selection stays as it is.
            if (!dragging) application.model().setSelection(key);
        }
        // A click on empty space skips the selection but still ends the drag state and delivers
        // waiting notifications.
        dragging = false;
        application.model().getNotifier()->dispatch(nullptr);
    });
}

void KelTreeBar::OnNMRclickTree1(QTreeWidgetItem* item, const QPoint& globalPos) {
    QyTraceScope trace("KelTreeBar::OnNMRclickTree1", __FILE__, __LINE__, QyLevel::DEBUG);
    // The drag holds the pointer: a menu opened now would take the release
    // that ends it, and the next plain click would drop.
    if (!item || dragging) return;
    // The node becomes the current one before the menu opens, so the user sees which node the
    // commands are about.
    tree->setCurrentItem(item);
    // The key is a copy, so the menu does not depend on the item while it is open.
    const KelSelection key = itemKey(item);
    *QYIO::out() << "tree-item=" << static_cast<const void*>(item) << ",d=" << numberItem(item)
                 << ",item-key=" << key << endl;
    // A node without an object, for which itemKey() gives an empty selection, has no menu.
    if (key.getOid().getKind() != KelObjectKind::NONE) showContextMenu(key, globalPos, this, true);
}

// ------------------------------------------------------------------- popup

std::unique_ptr<QMenu> KelTreeBar::buildContextMenu(const KelSelection& key, bool withClasses) {
    // The menu is assembled in the order of the table's items, search sites, then classes and
    // properties. Null means that the kind has no menu; otherwise the caller owns the result.
    const KindMenu* kindMenu = findKindMenu(key.getOid().getKind());
    if (!kindMenu) return nullptr;
    auto menu = std::make_unique<QMenu>();
    menu->setObjectName(QString::number(kindMenu->resource));
    menu->setTitle(QString::fromUtf8(kindMenu->title));
    for (const MenuItem& item : kindMenu->items) {
        QAction* action = menu->addAction(QString::fromUtf8(item.text));
        // The text is for display only. Commands are found again by this name, both when greying
        // items below and after the choice.
        action->setObjectName(QString::number(item.id));
    }
    // The search sites of the navigation, each under the id of its name.
    kelGuarded("Listing the search sites", [&] {
        if (application.model().hasNavigation(0)) {
            const auto& urls = application.model().getNavigation(0)->getUrls();
            if (!urls.empty()) {
                menu->addSeparator();
                KelPropertyManager* properties = &application.properties();
                for (const auto& [site, pattern] : urls) {
                    int id = properties->findId(site);
                    // A site needs an id to have a command number, so opening a menu can add a
                    // name to the shared property manager. The next menu finds the same id.
                    if (id == 0) id = properties->newId(site, false);
                    const int command = KelCmd::FIRST_DYNAMIC_COMMAND + id;
                    // Ids that do not fit the range for dynamic commands are skipped, as in
                    // addDynamicItem().
                    if (command > KelCmd::LAST_DYNAMIC_COMMAND) continue;
                    QAction* action = menu->addAction(
                        wide(toUpperFirstW(QString::fromStdString(site).toStdWString())));
                    action->setObjectName(QString::number(command));
                }
            }
        }
    });
    kelGuarded("Listing the classes and properties",
               [&] { appendPropertyMenus(*menu, key, withClasses); });
    if (key.getOid().getKind() == KelObjectKind::DB) {
        const KelDatabaseInstance* database = application.openedDatabase(key.getOid().getDbid());
        auto grey = [&menu](int id) {
            // The actions are children of the menu, so they can be found by command number; a
            // command that the menu lacks is passed over.
            if (QAction* a = menu->findChild<QAction*>(QString::number(id))) a->setEnabled(false);
        };
        if (key.getOid().getDbid() == application.model().getCurrentDbid())
            grey(KelCmd::DB_SET_ACTIVE);
        if (!database || database->isUnloaded()) {
            // These commands need loaded content. Close and reload stay available for a database
            // that is unloaded.
            for (int id :
                 {KelCmd::DB_EXPAND_ALL, KelCmd::DB_COLLAPSE_ALL, KelCmd::FILE_IMPORT,
                  KelCmd::DATABASE_PROPERTIES, KelCmd::DB_DISPLAY_CONTENT, KelCmd::DB_UNLOAD})
                grey(id);
        }
    }
    return menu;
}

void KelTreeBar::appendPropertyMenus(QMenu& menu, const KelSelection& key, bool withClasses) {
    const int lg = application.language();
    KelUIdent oid = key.getOid();
    const KelUIdent pid = key.getPoid();
    const KelObject* object = nullptr;
    // Filled for a database node only. Its lists then offer the classes that occur in that
    // database and not all those known to the shared manager.
    KelPropertyManager privateProperties;
    const KelPropertyManager* properties = &application.properties();
    std::vector<std::wstring> classLabels;
    KelPropertyDefinition::IdList classIds;
    const bool isDatabase = oid.getKind() == KelObjectKind::DB;
    if (isDatabase) {
        const KelDatabaseInstance* database = application.openedDatabase(oid.getDbid());
        if (!database) return;
        // The properties pointer changes to the private manager, so the ids gathered from here on
        // are private ones; appendClassMenus() translates them for its commands.
        collectUsedClasses(*database, privateProperties);
        properties = &privateProperties;
        if (const KelPropertyDefinition* classes = properties->getPropertyTable().find("class")) {
            KelPropertyDefinition::IdList all;
            const auto labels = classes->listValues(0, lg, all);
            for (std::size_t i = 0; i < labels.size() && i < all.size(); ++i) {
                int parent = 0;
                if (classes->findParentValue(all[i], parent) != 0) continue;
                classLabels.push_back(labels[i]);
                classIds.push_back(all[i]);
            }
        }
    } else {
        if (!oid.isBaseKind()) {
            // A link: the relation that qualifies it carries the classes.
            oid = KelUIdent(oid.getDbid(), KelLIdent(oid.getId(), oid.getBaseKind()));
            if (KelDatabaseInstance* owner = application.openedDatabase(pid.getDbid()))
                object =
                    application.model().getDatabases().getObject(owner->getLinkRelation(pid, oid));
        } else {
            object = application.model().getDatabases().getObject(oid);
        }
        if (const KelPropertyDefinition* classes = properties->getPropertyTable().find("class"))
            classLabels = classes->listEnumValues(oid.getKind(), pid.getKind(), lg, classIds);
    }
    // Class menus and property menus share one separator, added by whichever of them comes first.
    bool separated = false;
    if (withClasses)
        separated = appendClassMenus(application, &menu, object, *properties, classLabels, classIds,
                                     isDatabase);
    for (const auto& [name, definition] : properties->getPropertyTable().getMap()) {
        // Only enumerations have values to choose from. The class and sub-class are left to the
        // class menus, whether or not those were asked for.
        if (definition.getKind() != KelPropertyDefinition::ENUMERATION || name == "class" ||
            name == "sub-class")
            continue;
        // A property with no values for this pair of kinds gets no submenu.
        if (!definition.hasEnumEntry(oid.getKind(), pid.getKind())) continue;
        *QYIO::out() << "Make menu item for enum propety:" << name << endl;
        if (!separated) {
            menu.addSeparator();
            separated = true;
        }
        // The popup is the submenu's parent and frees it; addMenu() below only shows it and would
        // not take ownership.
        auto* values =
            new QMenu(upperFirst(std::wstring(definition.getNames().getText(lg))), &menu);
        KelPropertyDefinition::IdList ids;
        const auto labels = definition.listEnumValues(oid.getKind(), pid.getKind(), lg, ids);
        const std::string held = propertyText(object, name);
        for (std::size_t i = 0; i < labels.size() && i < ids.size(); ++i) {
            std::string valueName;
            definition.getValueName(valueName, ids[i]);
            // For a database the object is null, so no value is checked.
            addDynamicItem(values, labels[i], ids[i], object && held == valueName);
        }
        // All values may have been refused by addDynamicItem(), and an empty submenu would offer
        // nothing.
        if (values->isEmpty())
            delete values;
        else
            menu.addMenu(values);
    }
}

void KelTreeBar::showContextMenu(const KelSelection& key, const QPoint& globalPos, QWidget* owner,
                                 bool withClasses) {
    std::unique_ptr<QMenu> menu;
    kelGuarded("Building the popup menu", [&] { menu = buildContextMenu(key, withClasses); });
    if (!menu) return;
    // The pointer is held while the menu maps. A quick click is released
    // before then; the menu would appear under a free pointer, and a window
    // manager whose focus follows the mouse takes the focus on that crossing,
    // which deactivates the application and closes the menu at once.
    QAction* chosen = nullptr;
    {
        // The inner block ends the hold before the command runs, so a dialog opened by the command
        // does not find the mouse grabbed.
        PointerHold hold(owner);
        chosen = menuRunner ? menuRunner(*menu, globalPos) : nullptr;
    }
    if (!chosen) return;
    // The chosen action belongs to the menu, which lives until this method returns.
    const int id = chosen->objectName().toInt();
    if (id >= KelCmd::FIRST_DYNAMIC_COMMAND && id <= KelCmd::LAST_DYNAMIC_COMMAND) {
        // The frame the bar is docked in carries them out.
        auto* frame = dynamic_cast<CMainFrame*>(window());
        if (!frame) frame = dynamic_cast<CMainFrame*>(application.mainWindow());
        if (frame) frame->OnCommand(id);
    } else {
        // The fixed items go to the command registry, which knows them by the same number.
        application.commands().execute(id);
    }
}

// ------------------------------------------------------------ drag and drop

void KelTreeBar::OnTvnBegindragTree1(QTreeWidgetItem* item) {
    *QYIO::out() << "DnDrop: BEGIN" << endl;
    // The dragged node is handled as a click first: this selects it and sets sourceNumber. The
    // call must precede the next line because it resets dragging to false.
    OnNMclickTree1(item);
    dragging = true;
    // Until the first move has been judged, a release drops nothing.
    dropEffect = NONE;
    // With the grab the viewport also receives moves and the release outside its area; endDrag()
    // has to give it back.
    tree->viewport()->grabMouse();
}

void KelTreeBar::OnMouseMove(const QPoint& point) {
    if (!dragging) return;
    lastPoint = point;
    updateDragEffect(point);
}

int KelTreeBar::updateDragEffect(const QPoint& point) {
    // Outside a drag the last effect is returned and neither cursor nor highlight changes.
    if (!dragging) return dropEffect;
    // The keyboard is asked directly, so the state of Alt is the one at the moment of the call.
    const bool alt = QGuiApplication::queryKeyboardModifiers() & Qt::AltModifier;
    const int keyState = alt ? ALT_KEY : 0;
    dropEffect = getDropEffect(keyState, point);
    *QYIO::out() << "DnDrop: MOVE {" << point.x() << "," << point.y() << "} " << keyState
                 << (alt ? " ALT" : "") << " " << effectName(dropEffect) << endl;
    switch (dropEffect) {
        case NONE:
            tree->viewport()->setCursor(Qt::ForbiddenCursor);
            break;
        case MOVE:
            tree->viewport()->setCursor(Qt::ArrowCursor);
            break;
        case LINK:
            tree->viewport()->setCursor(Qt::DragLinkCursor);
            break;
        default:
            break;
    }
    return dropEffect;
}

void KelTreeBar::setDropHighlight(QTreeWidgetItem* item) {
    // The highlighted node is more than decoration: drop() takes it as the target. Repeated moves
    // over one node leave it alone.
    if (dropHighlight == item) return;
    // An empty QVariant removes the background set here and lets the style draw the node as
    // before.
    if (dropHighlight) dropHighlight->setData(0, Qt::BackgroundRole, QVariant());
    dropHighlight = item;
    if (item) item->setData(0, Qt::BackgroundRole, tree->palette().brush(QPalette::Highlight));
}

void KelTreeBar::scrollOneLine(int direction) {
    QScrollBar* bar = tree->verticalScrollBar();
    if (tree->verticalScrollMode() == QAbstractItemView::ScrollPerItem) {
        // When scrolling by items, one step of the bar is one node.
        bar->setValue(bar->value() + direction);
        return;
    }
    // Scrolled by pixels, the bar's steps are pixels: move by a node.
    QTreeWidgetItem* top = tree->itemAt(QPoint(0, 0));
    if (!top) return;
    const QRect at = tree->visualItemRect(top);
    int step = 0;
    if (direction > 0) {
        // The next node comes to the top.
        if (tree->itemBelow(top)) step = at.bottom() + 1;
    } else if (at.top() < 0) {
        // A node cut at the top comes in whole.
        step = -at.top();
    } else if (QTreeWidgetItem* above = tree->itemAbove(top)) {
        step = tree->visualItemRect(above).height();
    }
    // The step is a plain distance and the direction gives its sign; the bar itself keeps the
    // value within its range.
    bar->setValue(bar->value() + direction * step);
}

int KelTreeBar::getDropEffect(int keyState, const QPoint& point) {
    if (!dragging) return NONE;
    // Near the edges the tree scrolls by one node per call, so a long list can be reached during a
    // drag. In a viewport 300 high this happens for y below 5 and above 295.
    if (point.y() < 5)
        scrollOneLine(-1);
    else if (point.y() > tree->viewport()->height() - 5)
        scrollOneLine(1);
    // Looked up after the scrolling, so it is the node that now lies under the pointer.
    QTreeWidgetItem* target = tree->itemAt(point);
    // Empty space and the dragged node itself are no targets, and clearing the highlight keeps
    // drop() from using an earlier one.
    if (!sourceNumber || !target || itemNumber(target) == sourceNumber) {
        setDropHighlight(nullptr);
        return NONE;
    }
    // The node is highlighted before the rules are asked, so it is marked even where the effect is
    // NONE.
    setDropHighlight(target);
    const auto source = numberKeys.find(sourceNumber);
    if (source == numberKeys.end()) return NONE;
    // Remains NONE if the evaluation fails, so a failure forbids the drop.
    int effect = NONE;
    kelGuarded("Evaluating the drop", [&] {
        effect = ruleEffect(source->second.getOid(), itemKey(target).getOid(),
                            (keyState & ALT_KEY) != 0);
    });
    return effect;
}

int KelTreeBar::ruleEffect(const KelUIdent& dragged, const KelUIdent& target, bool alt) {
    using K = KelObjectKind;
    KelDatabaseInstance* draggedDb = application.openedDatabase(dragged.getDbid());
    KelDatabaseInstance* targetDb = application.openedDatabase(target.getDbid());
    // Both databases must be open, since their references decide the outcome.
    if (!draggedDb || !targetDb) return NONE;
    // Objects that already refer to each other, in either direction, are not linked or moved
    // again.
    if (draggedDb->isReferencing(dragged, target, true) != 0 ||
        draggedDb->isReferencing(target, dragged, true) != 0)
        return NONE;
    const bool same = dragged.getDbid() == target.getDbid();
    const std::int32_t from = dragged.getKind();
    const std::int32_t to = target.getKind();
    // Decides by the kinds of the two nodes. An event dropped on a person of the same database is
    // linked, or moved with Alt held; on an event folder it is moved either way. A pair without a
    // rule ends in NONE.
    switch (from) {
        case K::PICTURE:
            if ((to == K::EVENT || to == K::LOCATION) && same) return alt ? MOVE : LINK;
            break;
        case K::EVENT:
            if ((to == K::EVENT || to == K::PERSON) && same) return alt ? MOVE : LINK;
            if (to == K::EVFOLDER && same) return MOVE;
            break;
        case K::LOCATION:
            if (to == K::EVENT && same)
                return targetDb->collectReferences(target.getLid(), KelReference::LOC, false, false)
                               .empty()
                           ? LINK
                           : NONE;
            // The only move that is allowed between two databases; a location folder takes
            // locations of its own database.
            if (to == K::LOCATION) return MOVE;
            if (to == K::LOCFOLDER && same) return MOVE;
            break;
        case K::PERSON:
            if ((to == K::PERSON || to == K::EVENT) && same) return LINK;
            break;
        case K::WORK:
            if ((to == K::PERSON || to == K::EVENT) && same) return MOVE;
            break;
        case K::PICREF:
        case K::LOCREF:
            if (to == K::EVENT && same) return COPY;
            break;
        case K::GIS:
            // GIS data is linked to a location only from another database, the reverse of the
            // rules above.
            if (to == K::LOCATION && !same) return LINK;
            break;
        case K::GISREF:
            if (to == K::LOCATION && !same) return COPY;
            break;
        default:
            break;
    }
    return NONE;
}

void KelTreeBar::OnLButtonUp(const QPoint& point) {
    if (!dragging) return;
    *QYIO::out() << "DnDrop: DROP" << endl;
    // The effect of the last move is used and not worked out again, so the drop does what the
    // cursor announced. It must come before endDrag(), which clears the highlighted target.
    drop(dropEffect, point);
    dropEffect = NONE;
    endDrag();
}

void KelTreeBar::endDrag() {
    // Undoes what the drag changed: the grab, the highlight, the cursor and the flag.
    tree->viewport()->releaseMouse();
    setDropHighlight(nullptr);
    tree->viewport()->unsetCursor();
    dragging = false;
}

void KelTreeBar::drop(int effect, const QPoint& point) {
    (void)point;
    const auto source = numberKeys.find(sourceNumber);
    // A source that is not in the maps did not come from a click in this tree; the user is told
    // and nothing changes.
    if (sourceNumber == 0 || source == numberKeys.end()) {
        application.messenger().error("Invalid foreign drop operation.");
        return;
    }
    if (effect != LINK && effect != COPY && effect != MOVE) return;
    // The target is the node highlighted by the last move, which is why the point is not needed.
    QTreeWidgetItem* target = dropHighlight;
    if (!target || itemNumber(target) == sourceNumber) return;
    kelGuarded("The drop", [&] {
        const KelUIdent dragged = source->second.getOid();
        const KelUIdent targetId = itemKey(target).getOid();
        KelDatabaseInstance* draggedDb = application.openedDatabase(dragged.getDbid());
        KelDatabaseInstance* targetDb = application.openedDatabase(targetId.getDbid());
        if (!draggedDb || !targetDb) return;
        // A kind that has no kind of reference cannot be attached to a target.
        const std::int32_t refKind = refKindOfObjectKind(dragged.getKind());
        if (refKind == KelReference::NONE) return;
        if (effect == MOVE) {
            KelUIdent oldParent;
            const auto sourceItemIt = keyItems.find(source->second);
            QTreeWidgetItem* node = sourceItemIt != keyItems.end() ? sourceItemIt->second : nullptr;
            // The old parent comes from the tree, because the dragged identity does not tell under
            // which node it was shown. For a top-level node it stays empty.
            if (node && node->parent()) oldParent = itemKey(node->parent()).getOid();
            // A move is posted as a removal from the old parent followed by an addition to the new
            // one, in that order.
            post(application, KelNotification::REMOVE, dragged, oldParent);
            post(application, KelNotification::ADD, dragged, targetId);
            post(application, KelNotification::AUTOSIZE, targetId);
        } else if (targetId.getKind() == KelObjectKind::EVENT ||
                   targetId.getKind() == KelObjectKind::PERSON) {
            post(application, KelNotification::LINK, dragged, targetId);
            post(application, KelNotification::AUTOSIZE, targetId);
        } else if (targetId.getKind() == KelObjectKind::LOCATION) {
            // For GIS data the name is left empty within one database, and an empty name means the
            // database of the referring object. Other kinds carry the name in either case, and
            // describeReference() leaves out the mark when it is the parent's own.
            const std::string draggedName =
                draggedDb->getName() != targetDb->getName() ? draggedDb->getName() : std::string();
            KelReference reference = dragged.getKind() == KelObjectKind::GIS
                                         ? KelReference(draggedName, KelReference::GIS,
                                                        dragged.getId(), KelReference::LINK)
                                         : KelReference(draggedDb->getName(), refKind,
                                                        dragged.getId(), KelReference::LINK);
            // Locations are changed directly instead of through a LINK notification, so the
            // database must be marked as modified and the node inserted here as well.
            targetDb->addReference(KelLIdent(targetId.getId(), KelObjectKind::LOCATION), reference);
            targetDb->setModified();
            insertReferenceNode(reference, target);
        }
        // The database of the target is reported for moves, links and direct changes alike, and
        // then the series is delivered in one go.
        post(application, KelNotification::STATE_CHANGED, databaseIdentity(targetId.getDbid()));
        application.model().getNotifier()->dispatch(nullptr);
    });
}

// ------------------------------------------------------------------- events

bool KelTreeBar::eventFilter(QObject* watched, QEvent* event) {
    if (watched != tree->viewport()) return QDockWidget::eventFilter(watched, event);
    switch (event->type()) {
        case QEvent::MouseButtonPress: {
            auto* mouse = static_cast<QMouseEvent*>(event);
            if (mouse->button() == Qt::LeftButton) {
                // The press is only remembered and then passed on, so the tree can still make the
                // node its current one.
                pressPoint = mouse->position().toPoint();
                pressItem = tree->itemAt(pressPoint);
            }
            break;
        }
        case QEvent::MouseMove: {
            auto* mouse = static_cast<QMouseEvent*>(event);
            const QPoint at = mouse->position().toPoint();
            // During a drag the moves are kept from the tree, which would otherwise react to them
            // as well.
            if (dragging) {
                OnMouseMove(at);
                return true;
            }
            // A drag starts once the pointer has moved the platform's drag distance, counted as
            // the sum of both axes, from a press on a node. A small tremble therefore remains a
            // click.
            if ((mouse->buttons() & Qt::LeftButton) && pressItem &&
                (at - pressPoint).manhattanLength() >= QApplication::startDragDistance()) {
                // The drag takes the node that was pressed, not the one the pointer has reached by
                // now.
                OnTvnBegindragTree1(pressItem);
                pressItem = nullptr;
                // The move that started the drag is judged at once, so effect and cursor are right
                // before the next one.
                OnMouseMove(at);
                return true;
            }
            break;
        }
        case QEvent::MouseButtonRelease: {
            auto* mouse = static_cast<QMouseEvent*>(event);
            const QPoint at = mouse->position().toPoint();
            if (mouse->button() == Qt::LeftButton) {
                pressItem = nullptr;
                // A release either ends the drag or counts as a click, not both.
                if (dragging) {
                    OnLButtonUp(at);
                    return true;
                }
                // The press has made the item the tree's current one.
                OnNMclickTree1(tree->itemAt(at));
            }
            break;
        }
        case QEvent::ContextMenu: {
            // The popup opens when the window system asks for a context
            // menu, under X11 at the press.
            auto* request = static_cast<QContextMenuEvent*>(event);
            // Requests from the keyboard go on to the base class.
            if (request->reason() != QContextMenuEvent::Mouse) break;
            OnNMRclickTree1(tree->itemAt(request->pos()), request->globalPos());
            // The request is finished here even if no menu was shown.
            return true;
        }
        default:
            break;
    }
    return QDockWidget::eventFilter(watched, event);
}

void KelTreeBar::resizeEvent(QResizeEvent* event) {
    QDockWidget::resizeEvent(event);
    update();
}
