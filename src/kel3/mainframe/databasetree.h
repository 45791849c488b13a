// The database tree's contents: the nodes of databases, folders, objects,
// geographic objects and links in the tree bar, filled when first opened
// and kept in step with the change notifications that the main frame
// passes on.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>

#include "kel/model/kident.h"
#include "kel/model/knotify.h"

class KelDatabaseInstance;
class KelObject;
class KelReference;
class KelTreeBar;
class KelWindowContext;
class QTreeWidget;
class QTreeWidgetItem;
class QyOstream;

// Whether a node's text matches Find's pattern: the text in UTF-8, with
// ASCII letters folded unless the case must match, holds the pattern, or with
// whole words equals it. Texts of code points only are compared as they
// stand, which gives the same answer without converting each one.
class KelFindMatch {
public:
    KelFindMatch(std::wstring_view pattern, bool matchCase, bool wholeWord);
    bool operator()(std::wstring_view text);
    // The pattern in UTF-8, folded as the texts are.
    const std::string& pattern() const { return utf8Pattern; }
    // Whether the pattern can occur in a link's text only inside one of the
    // names it is made of: it has no bracket, begins and ends with no blank
    // and is no part of the words the link puts between names.
    bool staysInOneName() const { return inOneName; }

private:
    bool matchUtf8(std::wstring_view text);

    bool matchCase;
    bool wholeWord;
    bool plain;  // the pattern has code points only
    bool inOneName = false;
    std::wstring widePattern;
    std::string utf8Pattern;
    std::string utf8Text;
    std::wstring wideText;
};

class KelDatabaseTree {
public:
    // languagesChanged runs when the notifications say the languages or
    // the whole model changed, before the nodes are relabelled.
    KelDatabaseTree(const KelWindowContext& context, KelTreeBar* treeBar,
                    std::function<void()> languagesChanged);

    QTreeWidget* getTreeCtrl() const;
    // True while the tree selects the node of the model's selection.
    bool isFollowingSelection() const { return followingSelection; }

    // The reaction of the tree to one notification.
    void initialise(const KelNotification& notification);
    // The maps of the tree bar.
    QyOstream& dump(QyOstream& out) const;

    // A node's children are made when it is first expanded; findNode makes
    // the nodes on the way to its key.
    void insertDatabaseNode(KelDatabaseInstance& database, bool reuse);
    std::string getDatabaseLabel(const KelDatabaseInstance& database) const;
    QTreeWidgetItem* insertObjectNode(KelObject& object, KelDatabaseInstance& database,
                                      QTreeWidgetItem* parent, const KelUIdent& parentId,
                                      bool expandParent, bool select);
    QTreeWidgetItem* insertGisNode(QTreeWidgetItem* parent, const KelUIdent& identity);
    void insertChildNodes(KelObject& object, KelDatabaseInstance& database, QTreeWidgetItem* item);
    QTreeWidgetItem* findNode(const KelSelection& key);
    // The node of the key when it has been made; null otherwise.
    QTreeWidgetItem* shownNode(const KelSelection& key) const;
    // The node a folder shows for a top-level object, when it has been made.
    QTreeWidgetItem* folderNode(const KelUIdent& oid) const;
    // Makes the children of a node not filled yet.
    void fillNode(QTreeWidgetItem* item);
    static bool isFilled(const QTreeWidgetItem* item);
    QTreeWidgetItem* findChildNodeOfKind(QTreeWidgetItem* parent, std::int32_t kind) const;
    void removeNode(const KelSelection& key);
    void removeChildNodes(const KelSelection& key);
    void removeDatabaseNodes(const KelUIdent& identity, bool childrenOnly);
    void refreshDatabaseNode(const KelUIdent& identity, bool reload);
    void rebuildTree();
    // Deletes the item and its subtree and every map entry that names them.
    void removeItem(QTreeWidgetItem* item);

    // The tree walk of the Find dialog and of Expand/Collapse All; it fills
    // the nodes it enters.
    QTreeWidgetItem* getNextTreeItem(QTreeWidgetItem* item);
    // The walk over the nodes made so far.
    QTreeWidgetItem* nextShownItem(QTreeWidgetItem* item) const;
    // The search of the Find dialog: the first node in the tree's order
    // after the item (down) or before it (up), from the first or the last
    // node without one, whose text matches; at the end it goes on once from
    // the other end up to where it began. The nodes not made yet are read
    // from the model: only the nodes on the way to the one found are made.
    // Null when no node matches.
    // The texts are those the nodes show, as wide texts.
    QTreeWidgetItem* findText(QTreeWidgetItem* from, bool down,
                              const std::function<bool(std::wstring_view)>& matches);
    // The same search with Find's match. A miss is mostly told from the
    // names in the model before any walk.
    QTreeWidgetItem* findText(QTreeWidgetItem* from, bool down, KelFindMatch& matches);
    // False only when no node's text can match: the texts of the nodes made
    // are matched, and the names the other nodes' texts are made of.
    bool mayMatch(KelFindMatch& matches) const;

private:
    class Walk;
    friend class Walk;
    // The place of an item among its siblings, looked up from the last
    // places found first: a walk through a large folder stays linear.
    int siblingIndex(QTreeWidgetItem* item) const;

    void setDatabaseNodeLook(QTreeWidgetItem* item, const KelDatabaseInstance& database) const;
    void handle(const KelNotification& notification);
    // The steps of handle, one per kind of change.
    void handleCreate(const KelNotification& n);
    void handleDelete(const KelNotification& n);
    void handleAdd(const KelNotification& n);
    void handleRemove(const KelNotification& n);
    void handleLink(const KelNotification& n);
    void handleUnlink(const KelNotification& n);
    void handleModified(const KelNotification& n);
    void handleModifiedReferences(const KelNotification& n);
    void refreshDatabaseNodes(const KelNotification& n);
    void handleSelect(const KelNotification& n);
    // The folder of the kind under the shown node of the database; null
    // when either is not shown.
    QTreeWidgetItem* databaseFolder(std::uint32_t dbid, std::int32_t folderKind);
    static void setUnfilled(QTreeWidgetItem* item, bool hasChildren);
    static void setFilled(QTreeWidgetItem* item);
    void fillFolder(QTreeWidgetItem* folder, KelDatabaseInstance& database, std::int32_t kind);
    // A node not yet in the tree, with its key and expand mark.
    QTreeWidgetItem* makeObjectItem(KelObject& object, KelDatabaseInstance& database,
                                    const KelUIdent& parentId);
    QTreeWidgetItem* makeGisItem(const KelUIdent& identity);
    // How many nodes of the link the parent shows; SIZE_MAX when such a
    // link has no node.
    std::size_t referenceNodeCount(QTreeWidgetItem* parent, const KelReference& reference) const;
    // The node of the key, made with the nodes on the way to it.
    QTreeWidgetItem* revealNode(const KelSelection& key);
    // The node made with exactly this key; null otherwise.
    QTreeWidgetItem* madeNode(const KelSelection& key) const;
    // The rebuild that opens again the nodes that were open.
    void redrawTree();
    // The texts of the nodes made so far, in the current language.
    void relabelTree();

    const KelWindowContext& context;
    KelTreeBar* treeBar;
    std::function<void()> languagesChanged;
    // The tree follows the model's selection: no selection goes back.
    bool followingSelection = false;
    // The places siblingIndex found last, under which parent, the least
    // recently used given up first. Only compared, never followed: each
    // is checked against the tree before it is used.
    struct Place {
        const QTreeWidgetItem* parent = nullptr;
        int index = -1;
        unsigned long used = 0;
    };
    mutable Place places[16];
    mutable unsigned long placeClock = 0;
    // The filled folders whose first children are their top-level objects'
    // nodes in identity order, not in the bar's maps: how many there are.
    // Later nodes are appended after them.
    std::map<const QTreeWidgetItem*, int> bulkFolders;
};
