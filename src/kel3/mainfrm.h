// The main window: a multiple-document frame with its menu bar, the main
// tool bar ("59392"), the event tool bar ("129") with the language box
// ("32835"), the views tool bar ("177"), the database tree bar ("198"), the
// picture bar ("205"), the MDI area ("59648") and the status bar ("59393").
// It keeps its placement and the sizes of its side bars in the workspace,
// asks about modified databases before it closes, searches the tree for the
// Find dialog and, as a change listener, keeps the tree current.
#pragma once

#include <cstdint>
#include <list>
#include <set>
#include <string>

#include <QList>
#include <QMainWindow>

#include "kel/model/kident.h"
#include "kel/model/knotify.h"

class CKel3App;
class KelDatabaseInstance;
class KelFindDialog;
class KelLanguageComboBox;
class KelObject;
class KelReference;
class KelPictureBar;
class KelTreeBar;
class QMdiArea;
class QMdiSubWindow;
class QMenu;
class QToolBar;
class QTreeWidget;
class QTreeWidgetItem;
class QyOstream;

class CMainFrame : public QMainWindow, public KelListener {
public:
    explicit CMainFrame(CKel3App& application);
    ~CMainFrame() override;

    QMdiArea* getMdiArea() const { return mdiArea; }
    QToolBar* getToolBar() const { return toolBar; }
    QToolBar* getEventToolBar() const { return eventToolBar; }
    QToolBar* getViewsToolBar() const { return viewsToolBar; }
    KelLanguageComboBox* getLanguageCombo() const { return languageCombo; }
    KelTreeBar* getTreeBar() const { return treeBar; }
    KelPictureBar* getPictureBar() const { return pictureBar; }
    QTreeWidget* getTreeCtrl() const;
    QMenu* getFileMenu() const { return fileMenu; }
    // Rebuilds the recent-file entries of the File menu.
    void updateRecentFileMenu();
    // Rebuilds the Window menu's list of the open view windows.
    void updateWindowMenu();
    QList<QMdiSubWindow*> visibleViewWindows() const;

    // The image list goes to the tree, the tree is built and the frame
    // listens; releaseTree undoes the listening.
    void initTree();
    void releaseTree();
    bool isListening() const { return listening; }

    // Listener: every notification of the queue, in order.
    void update(const std::list<KelNotification>& queue, KelListener* sender) override;
    // The reaction of the tree to one notification.
    void initialise(const KelNotification& notification);
    // The maps of the tree bar.
    QyOstream& dump(QyOstream& out) const;

    // The language box's entries, the current language selected.
    void fillLanguageCombo();
    // Checks the menu item of the id when the bar is shown.
    void checkBarMenuItem(int id, QWidget* bar);
    // Shows a hidden bar, hides a shown one.
    void toggleBar(int id, QWidget* bar);

    // The Find dialog's requests: 1 when a node was found and selected.
    long OnFindReplace(KelFindDialog* dialog);

    // The dynamic commands of the popup menus (50000 to 53000); true when
    // the id is one of them.
    bool OnCommand(int id);
    // One of them by its value id: a search site, a class, a value.
    void runDynamicCommand(int valueId);

    // The tree's contents (dbtree.cpp). A node's children are made when it
    // is first expanded; findNode makes the nodes on the way to its key.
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
    // Makes the children of a node not filled yet.
    void fillNode(QTreeWidgetItem* item);
    static bool isFilled(const QTreeWidgetItem* item);
    QTreeWidgetItem* findChildNodeOfKind(QTreeWidgetItem* parent, std::int32_t kind) const;
    void removeNode(const KelSelection& key);
    void removeChildNodes(const KelSelection& key);
    void removeDatabaseNodes(const KelUIdent& identity, bool childrenOnly);
    void refreshDatabaseNode(const KelUIdent& identity, bool reload);
    void rebuildTree();

    // Tree walks of the Find dialog and of Expand/Collapse All; they fill
    // the nodes they enter.
    QTreeWidgetItem* getNextTreeItem(QTreeWidgetItem* item);
    QTreeWidgetItem* getPrevTreeItem(QTreeWidgetItem* item);
    QTreeWidgetItem* getLastTreeItem();
    // The walk over the nodes made so far.
    QTreeWidgetItem* nextShownItem(QTreeWidgetItem* item) const;

    // Commands on the selected node (frmcmds.cpp).
    void OnTreeSelChanged();
    void OnTreeDblClick();
    void OnEventNew();
    void OnEventCreateChild();
    void OnEventCreateWork();
    void OnEvFolderCreateEvent();
    void OnPrsFolderCreatePerson();
    void OnLocFolderCreateLocation();
    void OnLocationCreateLocation();
    void OnEventProperties();
    void OnEventDelete();
    void OnPersonDelete();
    void OnLocationDelete();
    void OnDbExpandAll(bool expand);
    // The key of the tree's selected node; the empty key without one.
    KelSelection selectedNodeKey() const;

    // The other commands on the selected node and the application's
    // selection (frmcmds2.cpp). Each checks that the database it acts on
    // is open and does nothing otherwise.
    void OnEventDisplay();
    void OnEventShowLocation();
    void OnEventGotoDate();
    void OnEventImport();
    void OnEventSortChilds();
    void OnLocationProperties();
    void OnPictureReferenceProperties();
    void OnPictureShow();
    void OnMObjectShowImage() { OnPictureShow(); }
    void OnMObjectProperties();
    void OnMObjectDelete();
    void OnMObjectDisplay();
    void OnDeleteLink();
    // Removes the selected link into a database that is not open from the
    // referring object; false, with a message, when it cannot be found.
    bool unlinkFromClosedDatabase(KelDatabaseInstance& owner, const KelUIdent& node,
                                  const KelUIdent& parent);
    void OnDatabaseProperties();
    void OnDbClose();
    void OnDbReload(bool unload);
    void OnDbSetActive();
    void OnDbDisplayContent();
    void OnBookmarkUrl();
    void OnPersonDisplayGenealogicalTree();
    void OnFollowLink();
    // Opens the help file with the desktop's viewer; says that no help is
    // installed when the file is missing.
    void OnHelp();
    // The picture import for the node's database; false when it did not
    // run to OK.
    bool runPictureImport(const KelSelection& key);
    // The key of the selected node's parent node; the empty key without one.
    KelSelection parentNodeKey() const;

protected:
    void closeEvent(QCloseEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void savePlacement();
    void registerFrameCommands();
    void registerNodeCommands();
    void createObject(std::int32_t kind, std::uint32_t dbid, const KelUIdent& parent,
                      QWidget* owner);
    void setDatabaseNodeLook(QTreeWidgetItem* item, const KelDatabaseInstance& database) const;
    void handle(const KelNotification& notification);
    // Deletes the item and its subtree and every map entry that names them.
    void removeItem(QTreeWidgetItem* item);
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
    // The rebuild that opens again the nodes that were open.
    void redrawTree();
    // The texts of the nodes made so far, in the current language.
    void relabelTree();

    CKel3App& application;
    QMdiArea* mdiArea;
    QToolBar* toolBar = nullptr;
    QToolBar* eventToolBar = nullptr;
    QToolBar* viewsToolBar = nullptr;
    KelLanguageComboBox* languageCombo = nullptr;
    KelTreeBar* treeBar = nullptr;
    KelPictureBar* pictureBar = nullptr;
    QMenu* fileMenu = nullptr;
    QAction* recentSeparator = nullptr;
    QMenu* windowMenu = nullptr;
    QList<QAction*> windowEntries;
    bool listening = false;
    bool imageListReady = false;
    // The tree follows the model's selection: no selection goes back.
    bool followingSelection = false;
};
