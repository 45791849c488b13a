// The main window: a multiple-document frame with its menu bar, the main
// tool bar ("59392"), the event tool bar ("129") with the language box
// ("32835"), the views tool bar ("177"), the database tree bar ("198"), the
// picture bar ("205"), the MDI area ("59648") and the status bar ("59393").
// It keeps its placement and the sizes of its side bars in the workspace,
// asks about modified databases before it closes, searches the tree for the
// Find dialog and, as a change listener, keeps its database tree current.
#pragma once

#include <cstdint>
#include <list>
#include <memory>
#include <set>
#include <string>

#include <QList>
#include <QMainWindow>

#include "kel/model/kident.h"
#include "kel/model/knotify.h"
#include "kel3/common/shellhost.h"
#include "kel3/mainframe/databasetree.h"

class KelDatabaseInstance;
class KelFindDialog;
class KelLanguageComboBox;
class KelObject;
class KelReference;
class KelPictureBar;
class KelTreeBar;
class QLabel;
class QMdiArea;
class QMdiSubWindow;
class QMenu;
class QToolBar;
class QTreeWidget;
class QTreeWidgetItem;
class QyOstream;

class CMainFrame : public QMainWindow, public KelListener {
public:
    // Control ids of the frame, its bars and its status panes.
    enum {
        IDR_MAINFRAME = 128,
        EVENT_BAR = 129,
        VIEWS_BAR = 177,
        POSITION_PANE = 101,
        STANDARD_BAR = 59392,
        STATUS_BAR = 59393,
        MDI_AREA = 59648,
        CAPS_PANE = 59137,
        NUM_PANE = 59138,
        SCROLL_PANE = 59139,
    };
    explicit CMainFrame(KelShellHost& application);
    ~CMainFrame() override;

    QMdiArea* getMdiArea() const { return mdiArea; }
    QToolBar* getToolBar() const { return toolBar; }
    QToolBar* getEventToolBar() const { return eventToolBar; }
    QToolBar* getViewsToolBar() const { return viewsToolBar; }
    KelLanguageComboBox* getLanguageCombo() const { return languageCombo; }
    KelTreeBar* getTreeBar() const { return treeBar; }
    KelPictureBar* getPictureBar() const { return pictureBar; }
    QTreeWidget* getTreeCtrl() const;
    // Rebuilds the recent-file entries of the File menu.
    void updateRecentFileMenu();
    // Rebuilds the Window menu's list of the open view windows.
    void updateWindowMenu();
    QList<QMdiSubWindow*> visibleViewWindows() const;
    // The status bar's message or position pane.
    void setStatusText(KelShellHost::StatusPane pane, const QString& text);

    // The image list goes to the tree, the tree is built and the frame
    // listens; releaseTree undoes the listening.
    void initTree();
    void releaseTree();
    bool isListening() const { return listening; }

    // Listener: every notification of the queue, in order, to the tree.
    void update(const std::list<KelNotification>& queue, KelListener* sender) override;
    KelDatabaseTree& getDatabaseTree() { return *databaseTree; }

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

    // Commands on the selected node (mainframenodes.cpp).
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
    // selection (mainframenodes.cpp). Each checks that the database it acts on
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
    // The database Database > Properties is for: the selected node's, else
    // the current one.
    std::uint32_t propertiesDatabaseId() const;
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
    void registerClipboardCommands();
    void registerNodeCommands();
    void createObject(std::int32_t kind, std::uint32_t dbid, const KelUIdent& parent,
                      QWidget* owner);

    KelShellHost& application;
    QMdiArea* mdiArea;
    QToolBar* toolBar = nullptr;
    QToolBar* eventToolBar = nullptr;
    QToolBar* viewsToolBar = nullptr;
    KelLanguageComboBox* languageCombo = nullptr;
    KelTreeBar* treeBar = nullptr;
    KelPictureBar* pictureBar = nullptr;
    QLabel* positionPane = nullptr;
    QMenu* fileMenu = nullptr;
    QAction* recentSeparator = nullptr;
    QMenu* windowMenu = nullptr;
    QList<QAction*> windowEntries;
    bool listening = false;
    bool imageListReady = false;
    std::unique_ptr<KelDatabaseTree> databaseTree;
};
