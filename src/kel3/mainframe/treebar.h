// The database tree bar (dock "198" holding the tree control "1065"): the
// node numbers and the maps from them to model keys, the nodes of links,
// clicks that select, the popup menu of each kind of node and dragging one
// node onto another to link or move objects. What the nodes are is built by
// the database tree (KelDatabaseTree, databasetree.h).
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>

#include <QDockWidget>
#include <QPoint>
#include <QTreeWidget>

#include "kel/model/kident.h"
#include "kel/model/kref.h"
#include "qycore/qypool.h"

class KelShellHost;
class KelWindowContext;
class QMenu;
class QAction;

// Nodes keyed by a selection are ordered by object, then parent identity.
struct KelSelectionLess {
    bool operator()(const KelSelection& a, const KelSelection& b) const {
        if (a.getOid() != b.getOid()) return a.getOid() < b.getOid();
        return a.getPoid() < b.getPoid();
    }
};

// Item roles: the node number, the image and the selected image (indexes
// of the tree image list).
namespace KelTreeRole {
constexpr int NUMBER = Qt::UserRole;
constexpr int IMAGE = Qt::UserRole + 1;
constexpr int SELECTED_IMAGE = Qt::UserRole + 2;
// True while the node's children are not made yet.
constexpr int UNFILLED = Qt::UserRole + 3;
}  // namespace KelTreeRole

// The bar's tree: the window context its object items read their labels
// from when they are shown.
class KelTreeCtrl : public QTreeWidget {
public:
    KelTreeCtrl(const KelWindowContext& context, QWidget* parent)
        : QTreeWidget(parent), context(context) {}
    const KelWindowContext& getContext() const { return context; }

private:
    const KelWindowContext& context;
};

// The node of an object that a folder shows: a folder may hold a million of
// them, so such a node is made bare. It carries its number and key, enters
// the bar's maps only when it is clicked, and reads its text and images from
// the model of its tree's context when the tree shows it (nothing while it is
// in no such tree). A text or images set on it are kept as on any node.
class KelObjectItem : public QTreeWidgetItem {
public:
    static constexpr int TYPE = QTreeWidgetItem::UserType + 1;

    KelObjectItem(int number, const KelSelection& key)
        : QTreeWidgetItem(TYPE), key(key), number(number) {}

    // From the pool, as the model's objects: a folder makes a million at once.
    static void* operator new(std::size_t size) { return QyPool::allocate(size); }
    static void operator delete(void* pointer, std::size_t size) noexcept {
        QyPool::deallocate(pointer, size);
    }

    // The item's key when it is an object item; null otherwise.
    static const KelSelection* keyOf(const QTreeWidgetItem* item) {
        return item && item->type() == TYPE ? &static_cast<const KelObjectItem*>(item)->key
                                            : nullptr;
    }
    // Whether a text of its own was set on it.
    bool hasOwnText() const { return QTreeWidgetItem::data(0, Qt::DisplayRole).isValid(); }

    QVariant data(int column, int role) const override;
    void setData(int column, int role, const QVariant& value) override;

private:
    KelSelection key;
    int number;
    bool unfilled = false;
};

class KelTreeBar : public QDockWidget {
public:
    enum Effect { NONE = 0, COPY = 1, MOVE = 2, LINK = 4 };
    static constexpr int ALT_KEY = 0x20;
    // Control ids of the bar and its tree.
    enum { IDD = 198, IDC_TREE = 1065 };

    KelTreeBar(KelShellHost& application, QWidget* parent);
    ~KelTreeBar() override;

    QTreeWidget* getTree() const { return tree; }

    void setItemKey(QTreeWidgetItem* item, const KelSelection& key);
    // The number of an item; 0 for none.
    static int itemNumber(const QTreeWidgetItem* item);
    // The number of an item, with an object item entered in the maps.
    int numberItem(QTreeWidgetItem* item);
    // The key of an item through its number; the empty key for none.
    KelSelection itemKey(const QTreeWidgetItem* item) const;
    // Sets the image pair of an item (icons of the tree image list).
    void setItemImages(QTreeWidgetItem* item, int image, int selectedImage) const;
    // The icon of an image pair, one for every node that shows the pair.
    static QIcon imagePairIcon(int image, int selectedImage);
    // The node of a link under the node of the referring object; null when
    // the link's kind has no node or the parent's children are not made yet.
    QTreeWidgetItem* insertReferenceNode(const KelReference& reference, QTreeWidgetItem* parent);
    // The text, images and key of the node of a link under a node of the
    // parent key; false when the link's kind has no node.
    bool describeReference(const KelReference& reference, const KelSelection& parentKey,
                           std::wstring& text, int& image, int& selectedImage,
                           KelSelection& key) const;

    // Clicks, as the tree control reports them.
    void OnNMclickTree1(QTreeWidgetItem* item);
    void OnNMRclickTree1(QTreeWidgetItem* item, const QPoint& globalPos);

    // The popup menu of the key's kind, run at the screen position; the
    // chosen command goes to the command registry, the dynamic commands to
    // the main frame. Nothing for a kind without menu.
    void showContextMenu(const KelSelection& key, const QPoint& globalPos, QWidget* owner,
                         bool withClasses);
    // The menu that showContextMenu runs; null for a kind without menu.
    std::unique_ptr<QMenu> buildContextMenu(const KelSelection& key, bool withClasses);
    // Runs a menu and answers the chosen action (exec by default; tests
    // choose without a person).
    std::function<QAction*(QMenu&, const QPoint&)> menuRunner;

    // Drag and drop; points in the tree's viewport coordinates.
    bool isDragging() const { return dragging; }
    void OnTvnBegindragTree1(QTreeWidgetItem* item);
    void OnMouseMove(const QPoint& point);
    void OnLButtonUp(const QPoint& point);
    int updateDragEffect(const QPoint& point);
    int getDropEffect(int keyState, const QPoint& point);
    void drop(int effect, const QPoint& point);
    const QPoint& getLastPoint() const { return lastPoint; }
    int getDropEffectValue() const { return dropEffect; }
    QTreeWidgetItem* getDropHighlight() const { return dropHighlight; }

    // The main frame deletes an item (null: all items): the bar forgets it.
    void itemRemoved(const QTreeWidgetItem* item);

    // The maps, read and cleared by the main frame.
    int nextNumber = 1;
    std::map<int, KelSelection> numberKeys;
    std::map<KelSelection, QTreeWidgetItem*, KelSelectionLess> keyItems;
    std::map<KelUIdent, QTreeWidgetItem*> identityItems;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    // The classes, the enumeration properties of the key's object.
    void appendPropertyMenus(QMenu& menu, const KelSelection& key, bool withClasses);
    // The effect of dropping the dragged identity on the target one.
    int ruleEffect(const KelUIdent& dragged, const KelUIdent& target, bool alt);
    void setDropHighlight(QTreeWidgetItem* item);
    // Scrolls the tree one node up (-1) or down (1) while dragging.
    void scrollOneLine(int direction);
    void endDrag();

    KelShellHost& application;
    QTreeWidget* tree;
    bool dragging = false;
    int dropEffect = NONE;
    int sourceNumber = 0;
    QTreeWidgetItem* sourceItem = nullptr;
    QTreeWidgetItem* dropHighlight = nullptr;
    QPoint lastPoint;
    QPoint pressPoint;
    QTreeWidgetItem* pressItem = nullptr;
};
