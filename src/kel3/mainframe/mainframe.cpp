/*
 * Builds the main window and ties it to the command registry, the database tree and the MDI view
 * windows. The constructor fixes the order: commands and menus first, then the bars and the tree,
 * then the handlers that point to them, then the saved layout, and last the first fill of the
 * tree. After that the registry's handlers and Qt's signals drive the frame, while model
 * notifications arrive through update and are passed to the database tree. The listening flag
 * pairs initTree with releaseTree, which both closing and destruction call. The bar layout and
 * side bar sizes that closeEvent stores are what the next constructor reads back.
 */
#include "kel3/mainframe/mainframe.h"

#include <algorithm>

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QAbstractSpinBox>
#include <QComboBox>
#include <QLineEdit>
#include <QLabel>
#include <QMdiArea>
#include <QMenu>
#include <QMenuBar>
#include <QMdiSubWindow>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPointer>
#include <QScreen>
#include <QSettings>
#include <QStatusBar>
#include <QStyle>
#include <QTextEdit>
#include <QToolBar>
#include <QTreeWidget>
#include <QUrl>

#include "kel/lang/kmlstr.h"
#include "kel/model/guictx.h"
#include "kel/model/kapp.h"
#include "kel/model/ovcache.h"
#include "kel/model/viewtype.h"
#include "kel/model/workspace.h"
#include "kel3/common/busycursor.h"
#include "kel3/common/commandregistry.h"
#include "kel3/common/kelicon.h"
#include "kel3/common/languagecombobox.h"
#include "kel3/common/menuitem.h"
#include "kel3/common/modelaccess.h"
#include "kel3/common/profile.h"
#include "kel3/common/strings.h"
#include "kel3/common/uiguard.h"
#include "kel3/common/uitrace.h"
#include "kel3/mainframe/finddialog.h"
#include "kel3/mainframe/picturebar.h"
#include "kel3/mainframe/treebar.h"
#include "kel3/timeline/kel3view.h"
#include "qycore/messenger.h"
#include "qycore/qydate.h"
#include "qycore/qyio.h"
#include "qycore/qystring.h"
#include "qycore/qyxml.h"

namespace {

// The main menu; the recent files are inserted before the separator that
// precedes Exit.
const std::vector<KelMenuItem> kMainMenu = {
    {KelCmd::FILE_NEW, "&File/&New\tCtrl+N"},
    {KelCmd::FILE_OPEN, "&File/&Open...\tCtrl+O"},
    {KelCmd::FILE_CLOSE, "&File/&Close"},
    {KelCmd::FILE_SAVE, "&File/&Save\tCtrl+S"},
    {KelCmd::FILE_SAVE_AS, "&File/Save &As..."},
    {KelCmd::FILE_IMPORT, "&File/&Import..."},
    {KelCmd::FILE_SAVE_VIEW_IMAGE, "&File/Save View As &Image..."},
    {0, "&File/"},
    {KelCmd::FILE_NEW_WORKSPACE, "&File/New Workspace"},
    {KelCmd::FILE_OPEN_WORKSPACE, "&File/Open Workspace..."},
    {KelCmd::FILE_SAVE_WORKSPACE, "&File/Save Workspace"},
    {KelCmd::FILE_CLEANUP_WORKSPACE_PROPERTIES, "&File/Cleanup Workspace Property Definitions"},
    {0, "&File/"},
    {KelCmd::APP_EXIT, "&File/E&xit\tCtrl+Q"},
    {KelCmd::EDIT_FIND, "&Edit/&Find...\tCtrl+F"},
    {KelCmd::EDIT_SEARCH_DATABASE, "&Edit/Search &ZO-RAK Database..."},
    {KelCmd::VIEW_TOOLBARS_VIEWS, "&View/&Toolbars/&Views"},
    {KelCmd::VIEW_TOOLBARS_EVENT, "&View/&Toolbars/&Event"},
    {KelCmd::VIEW_TOOLBARS_TREE, "&View/&Toolbars/&Tree"},
    {KelCmd::VIEW_TOOLBARS_PICTURE, "&View/&Toolbars/&Picture"},
    {KelCmd::SORT_BY_NAME, "&View/&Sort/By &Name"},
    {KelCmd::SORT_BY_DATE, "&View/&Sort/By &Date"},
    {KelCmd::SORT_BY_DURATION, "&View/&Sort/By D&uration"},
    {KelCmd::SORT_BY_DATABASE_ORDER, "&View/&Sort/By Database &Order"},
    {KelCmd::SORT_BY_DATABASE_AND_NAME, "&View/&Sort/By Database And Name"},
    {KelCmd::SORT_BY_DATABASE_AND_DATE, "&View/&Sort/By Database And Date"},
    {KelCmd::SORT_BY_DATABASE_AND_DURATION, "&View/&Sort/By Database And Duration"},
    {KelCmd::DATABASE_SELECT, "&Database/&Select..."},
    // The views' menus hold it; this one menu bar serves them all.
    {KelCmd::DATABASE_PROPERTIES, "&Database/&Properties..."},
    {KelCmd::EVENT_NEW, "Even&t/&New..."},
    {KelCmd::EVENT_PROPERTIES, "Even&t/&Properties..."},
    {KelCmd::WINDOW_NEW, "&Window/&New Window"},
    {KelCmd::WINDOW_CASCADE, "&Window/&Cascade"},
    {KelCmd::WINDOW_TILE, "&Window/&Tile"},
    {0, "&Window/"},
    {KelCmd::HELP_FINDER, "&Help/&Help Topics\tF1"},
    {KelCmd::HELP_VISIT, "&Help/Visit ZO-RAK..."},
    {KelCmd::HELP_CHECK_UPDATES, "&Help/Check ZO-RAK &Updates"},
};

// Cut, Copy, Paste, Print, About and Help are in no row of the main menu, so their texts come from
// kButtonTexts. A new button without a menu item needs a row there too. The rows with id 0 name no
// command.
const std::vector<KelToolItem> kMainToolBar = {
    {KelCmd::FILE_NEW, "document-new", QStyle::SP_FileIcon},
    {KelCmd::FILE_OPEN, "document-open", QStyle::SP_DialogOpenButton},
    {KelCmd::FILE_SAVE, "document-save", QStyle::SP_DialogSaveButton},
    {0, nullptr, 0},
    {KelCmd::EDIT_SEARCH_DATABASE, "system-search", QStyle::SP_FileDialogContentsView},
    {0, nullptr, 0},
    {KelCmd::EDIT_CUT, "edit-cut", QStyle::SP_DialogDiscardButton},
    {KelCmd::EDIT_COPY, "edit-copy", QStyle::SP_FileDialogDetailedView},
    {KelCmd::EDIT_PASTE, "edit-paste", QStyle::SP_DialogApplyButton},
    {0, nullptr, 0},
    {KelCmd::FILE_PRINT, "document-print", QStyle::SP_ComputerIcon},
    {0, nullptr, 0},
    {KelCmd::APP_ABOUT, "help-about", QStyle::SP_MessageBoxInformation},
    {KelCmd::CONTEXT_HELP, "help-contextual", QStyle::SP_TitleBarContextHelpButton},
};

// New and Properties share their commands with the Event menu; only Edit depends on kButtonTexts
// for its text. The constructor appends the language box after these buttons.
const std::vector<KelToolItem> kEventToolBar = {
    {KelCmd::EVENT_NEW, "appointment-new", QStyle::SP_FileIcon},
    {KelCmd::EVENT_PROPERTIES, "document-properties", QStyle::SP_FileDialogInfoView},
    {KelCmd::EVENT_EDIT, "document-edit", QStyle::SP_FileDialogDetailedView},
};

// None of these commands has a row in the main menu, so each one needs its text in kButtonTexts.
const std::vector<KelToolItem> kViewsToolBar = {
    {KelCmd::REFRESH_ALL, "view-refresh", QStyle::SP_BrowserReload},
    {KelCmd::FILTER_EDITOR, "view-filter", QStyle::SP_FileDialogListView},
    {KelCmd::NEW_TIMELINE, "window-new", QStyle::SP_FileDialogNewFolder},
    {KelCmd::TOGGLE_HTML, "text-html", QStyle::SP_DriveNetIcon},
    {KelCmd::TOGGLE_GENEALOGY, "system-users", QStyle::SP_DirHomeIcon},
    {KelCmd::BROWSE_WORLD_MAPS, "applications-internet", QStyle::SP_DriveNetIcon},
};

// Texts of the buttons whose commands have no menu item here.
const std::vector<std::pair<int, const char*>> kButtonTexts = {
    {KelCmd::EDIT_SEARCH_DATABASE, "Search &ZO-RAK Database..."},
    {KelCmd::EDIT_CUT, "Cu&t"},
    {KelCmd::EDIT_COPY, "&Copy"},
    {KelCmd::EDIT_PASTE, "&Paste"},
    {KelCmd::FILE_PRINT, "&Print..."},
    {KelCmd::APP_ABOUT, "&About kel3..."},
    {KelCmd::CONTEXT_HELP, "Help"},
    {KelCmd::EVENT_EDIT, "Edit"},
    {KelCmd::REFRESH_ALL, "Refresh all views"},
    {KelCmd::FILTER_EDITOR, "Show filter editor"},
    {KelCmd::NEW_TIMELINE, "Display new Razezira view"},
    {KelCmd::TOGGLE_HTML, "Show/Hide HTML view"},
    {KelCmd::TOGGLE_GENEALOGY, "Show/Hide Genealogical view"},
    {KelCmd::BROWSE_WORLD_MAPS, "Browse World Maps (googl maps)"},
};

// Makes a bar at the top of the frame that can be docked only at the top or the bottom. The id
// becomes the object name, by which saveState and restoreState recognise a bar: with a changed or
// duplicate id the stored layout no longer finds its bar. The frame owns the bar as its parent.
QToolBar* makeToolBar(QMainWindow* frame, const char* title, int id) {
    auto* bar = new QToolBar(QString::fromUtf8(title), frame);
    bar->setObjectName(QString::number(id));
    bar->setAllowedAreas(Qt::TopToolBarArea | Qt::BottomToolBarArea);
    frame->addToolBar(Qt::TopToolBarArea, bar);
    return bar;
}

}  // namespace

// The steps depend on each other: the commands must be there before the menus and tool bars that
// show them, the bars before the handlers that capture their pointers, and everything with an
// object name before restoreState. Moving a step up can make a handler capture a null pointer.
CMainFrame::CMainFrame(KelShellHost& application) : application(application) {
    setObjectName(QString::number(IDR_MAINFRAME));
    setWindowTitle(kelLoadString(KelStrings::APP_TITLE));
    setWindowIcon(kelIcon(KelIcon::MAINFRAME));
    setDockOptions(dockOptions() | QMainWindow::AllowNestedDocks);
    mdiArea = new QMdiArea(this);
    mdiArea->setObjectName(QString::number(MDI_AREA));
    mdiArea->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    mdiArea->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setCentralWidget(mdiArea);

    KelCommandRegistry& commands = application.commands();
    // A command that is already registered is left as it is, so this loop does not replace an
    // earlier text or handler. It runs before the menus and tool bars are built because the
    // buttons look up these ids.
    for (const auto& [id, text] : kButtonTexts)
        if (!commands.contains(id)) commands.add(id, QString::fromUtf8(text));
    kelBuildMenus(menuBar(), commands, kMainMenu);
    CKel3View::registerCommands(application);
    fileMenu = kelFindMenu(menuBar(), "&File");
    // The separator before Exit opens the place of the recent files.
    if (fileMenu) {
        const QList<QAction*> actions = fileMenu->actions();
        // indexOf gives -1 when Exit is not in the menu, and 0 would mean that nothing stands
        // before it; both leave recentSeparator null. With one action for each row of kMainMenu,
        // Exit is at 13 and the separator at 12. With a null separator insertAction appends, so
        // the recent files would go to the end of the menu.
        const int exit = actions.indexOf(commands.action(KelCmd::APP_EXIT));
        if (exit > 0) recentSeparator = actions[exit - 1];
    }
    // Between two separators; with no recent file they fall together.
    if (fileMenu) {
        // This separator goes in first and the recent files follow, all before recentSeparator, so
        // it ends up above them and recentSeparator below.
        QAction* separator = new QAction(this);
        separator->setSeparator(true);
        fileMenu->insertAction(recentSeparator, separator);
        connect(fileMenu, &QMenu::aboutToShow, this, [this] { updateRecentFileMenu(); });
    }
    // Makes all the slots once, hidden and without text; updateRecentFileMenu later only fills and
    // shows them. Each insertion goes directly before the same separator, so the slots stand in
    // ascending order of their ids.
    for (int id = KelCmd::FILE_MRU_FILE1; id <= KelCmd::FILE_MRU_LAST; ++id) {
        QAction* action = commands.add(id, QString());
        action->setVisible(false);
        if (fileMenu) fileMenu->insertAction(recentSeparator, action);
    }

    // Cascade and Tile are offered only while at least one view window is visible; hidden
    // subwindows do not count.
    const auto anyWindow = [this](KelCmdUI& ui) { ui.enable(!visibleViewWindows().isEmpty()); };
    commands.add(
        KelCmd::WINDOW_CASCADE, "&Cascade", [this] { mdiArea->cascadeSubWindows(); }, anyWindow);
    commands.add(
        KelCmd::WINDOW_TILE, "&Tile", [this] { mdiArea->tileSubWindows(); }, anyWindow);
    windowMenu = kelFindMenu(menuBar(), "&Window");
    // The list is rebuilt each time the menu opens, so windows opened, closed or renamed in
    // between need no bookkeeping here.
    if (windowMenu) connect(windowMenu, &QMenu::aboutToShow, this, [this] { updateWindowMenu(); });

    toolBar = makeToolBar(this, "Standard", STANDARD_BAR);
    toolBar->setMinimumHeight(28);
    kelBuildToolBar(toolBar, commands, kMainToolBar);

    eventToolBar = makeToolBar(this, "Event", EVENT_BAR);
    kelBuildToolBar(eventToolBar, commands, kEventToolBar);
    // The box is made before the database tree because the tree receives a callback that fills it.
    languageCombo = new KelLanguageComboBox(application, eventToolBar);
    languageCombo->setObjectName(QString::number(KelCmd::LANGUAGE_BOX));
    languageCombo->setFixedWidth(200);
    languageCombo->setMaxVisibleItems(12);
    languageCombo->setFont(application.getFont());
    eventToolBar->addWidget(languageCombo);

    viewsToolBar = makeToolBar(this, "Views", VIEWS_BAR);
    viewsToolBar->setMinimumHeight(28);
    kelBuildToolBar(viewsToolBar, commands, kViewsToolBar);

    treeBar = new KelTreeBar(application, this);
    // The tree works on the tree bar's widget and calls back into fillLanguageCombo. The callback
    // holds this frame, and the frame owns the tree, so the two end together.
    databaseTree =
        std::make_unique<KelDatabaseTree>(application, treeBar, [this] { fillLanguageCombo(); });
    addDockWidget(Qt::LeftDockWidgetArea, treeBar);
    pictureBar = new KelPictureBar(application, this);
    pictureBar->initialize();
    addDockWidget(Qt::LeftDockWidgetArea, pictureBar);
    splitDockWidget(treeBar, pictureBar, Qt::Vertical);
    // The tree needs the room more than the pictures.
    resizeDocks({treeBar, pictureBar}, {3, 1}, Qt::Vertical);
    // The side bars' template width: room for a database name and a few
    // levels of objects, until the workspace holds the user's width.
    resizeDocks({treeBar}, {240}, Qt::Horizontal);

    statusBar()->setObjectName(QString::number(STATUS_BAR));
    statusBar()->showMessage(kelLoadString(KelStrings::IDLE_MESSAGE));
    auto* position = new QLabel(statusBar());
    positionPane = position;
    position->setObjectName(QString::number(POSITION_PANE));
    position->setMinimumWidth(
        position->fontMetrics().horizontalAdvance(QStringLiteral("S 180,0000°, W 90,0000°")));
    // Fixed at its text's width: a stretching pane would leave the message
    // pane, where the views write, no room at all.
    statusBar()->addPermanentWidget(position);
    // The lock keys' panes; the desktop does not tell their state here.
    for (const auto& [id, text] :
         {std::pair{CAPS_PANE, "CAP"}, {NUM_PANE, "NUM"}, {SCROLL_PANE, "SCRL"}}) {
        auto* pane = new QLabel(statusBar());
        pane->setObjectName(QString::number(id));
        pane->setMinimumWidth(pane->fontMetrics().horizontalAdvance(QString::fromUtf8(text)) + 8);
        statusBar()->addPermanentWidget(pane);
    }
    setAcceptDrops(true);

    // Must come after the bars and the database tree: the handlers keep the bar pointers as they
    // are now, and the tree's signals are connected to its widget here.
    registerFrameCommands();

    // The bar layout of the last run, then the side bars' sizes of the
    // workspace.
    const QByteArray state = QSettings(KelProfile::ORGANIZATION, KelProfile::APPLICATION)
                                 .value(QStringLiteral("Toolbars/state"))
                                 .toByteArray();
    // restoreState matches the bars by object name, so it has to follow the creation of all of
    // them. On a first run the value is empty and the default arrangement above stays.
    if (!state.isEmpty()) restoreState(state);
    const auto& views = application.currentWorkspace().getViews();
    for (const auto& [type, bar] :
         {std::pair<std::string, QDockWidget*>{KelViewType::TREE_BAR, treeBar},
          {KelViewType::PICTURE_BAR, pictureBar}}) {
        // Looks up the view type and then view number 0, the key under which closeEvent stores
        // both side bars. A workspace without such an entry leaves the bar at the size it has.
        const auto numbers = views.find(type);
        if (numbers == views.end()) continue;
        const auto view = numbers->second.find(0);
        if (view == numbers->second.end()) continue;
        const auto& g = view->second.getGeometry();
        // A damaged workspace may hold sizes below zero or past any screen.
        if (g.cx <= 0 || g.cy <= 0) continue;
        const QScreen* screen = QGuiApplication::primaryScreen();
        const QSize area = screen ? screen->availableGeometry().size() : QSize(1024, 768);
        // Limits the stored size to the primary screen: a width of 5000 on a screen 1920 wide
        // becomes 1920. The comparison is done in long long and only the limited, positive result
        // is narrowed to int.
        const int cx = std::min<long long>(g.cx, area.width());
        const int cy = std::min<long long>(g.cy, area.height());
        // resize sets the size of a floating bar. A docked one gets its size from the main
        // window's layout, so resizeDocks has to ask for the width and the height separately.
        bar->resize(cx, cy);
        resizeDocks({bar}, {cx}, Qt::Horizontal);
        resizeDocks({bar}, {cy}, Qt::Vertical);
        bar->show();
    }
    // The filter sees the keys sent to the tree, which eventFilter needs while a drag is running.
    treeBar->getTree()->installEventFilter(this);
    // Comes last because it fills the tree and starts the notifications, and both need the
    // database tree, the language box and the connected signals.
    initTree();
}

// A frame may be destroyed without having been closed, so the listener is removed here as well.
// After a closeEvent the listening flag is already false and releaseTree removes nothing a second
// time.
CMainFrame::~CMainFrame() {
    // Closing the frame moves the focus: nothing is left to update.
    disconnect(qApp, &QApplication::focusChanged, this, nullptr);
    releaseTree();
}

// Null until the constructor has made the tree bar; callers that may run earlier have to check.
QTreeWidget* CMainFrame::getTreeCtrl() const {
    return treeBar ? treeBar->getTree() : nullptr;
}

namespace {

// The text field that has the focus, as a line or a multi-line edit.
QLineEdit* focusedLine() {
    // Tries a plain line edit first, then the widgets that contain one. Null means that no
    // single-line field has the focus.
    QWidget* focus = QApplication::focusWidget();
    if (auto* line = qobject_cast<QLineEdit*>(focus)) return line;
    // An editable combo or spin box keeps the focus itself, not on its line.
    if (auto* combo = qobject_cast<QComboBox*>(focus)) return combo->lineEdit();
    // The spin box's own lineEdit accessor is protected, so its line is found as a child widget.
    if (auto* spin = qobject_cast<QAbstractSpinBox*>(focus)) return spin->findChild<QLineEdit*>();
    return nullptr;
}
// A multi-line edit holds the focus itself, so a cast of the focus widget is enough.
QTextEdit* focusedText() {
    return qobject_cast<QTextEdit*>(QApplication::focusWidget());
}
// QPlainTextEdit does not derive from QTextEdit, so focusedText misses it and it needs its own
// test.
QPlainTextEdit* focusedPlain() {
    return qobject_cast<QPlainTextEdit*>(QApplication::focusWidget());
}
// Gives two answers: any tells whether a text field has the focus at all, the return value whether
// its text may be changed. For a read-only line any is true and the result false, which greys Cut
// and Paste but leaves Copy enabled.
bool focusedFieldWritable(bool& any) {
    if (QLineEdit* line = focusedLine()) return any = true, !line->isReadOnly();
    if (QTextEdit* text = focusedText()) return any = true, !text->isReadOnly();
    if (QPlainTextEdit* plain = focusedPlain()) return any = true, !plain->isReadOnly();
    any = false;
    return false;
}

}  // namespace

// Called from registerFrameCommands, after the buttons have put these three commands into the
// registry; it only attaches their handlers.
void CMainFrame::registerClipboardCommands() {
    // Cut, Copy and Paste act on the focused text field; with none that
    // takes them they are greyed, as a command nobody handles is.
    KelCommandRegistry& r = application.commands();
    // Picks the kind of field when the command runs, not when it is registered, and calls just the
    // one matching action. Without a focused text field it does nothing. All three kinds need an
    // action because the classes share no base with cut, copy and paste.
    const auto act = [](auto line, auto text, auto plain) {
        if (QLineEdit* field = focusedLine())
            line(field);
        else if (QTextEdit* field = focusedText())
            text(field);
        else if (QPlainTextEdit* field = focusedPlain())
            plain(field);
    };
    r.setHandler(KelCmd::EDIT_CUT, [act] {
        act([](QLineEdit* f) { f->cut(); }, [](QTextEdit* f) { f->cut(); },
            [](QPlainTextEdit* f) { f->cut(); });
    });
    r.setHandler(KelCmd::EDIT_COPY, [act] {
        act([](QLineEdit* f) { f->copy(); }, [](QTextEdit* f) { f->copy(); },
            [](QPlainTextEdit* f) { f->copy(); });
    });
    r.setHandler(KelCmd::EDIT_PASTE, [act] {
        act([](QLineEdit* f) { f->paste(); }, [](QTextEdit* f) { f->paste(); },
            [](QPlainTextEdit* f) { f->paste(); });
    });
    const auto writable = [](KelCmdUI& ui) {
        bool any = false;
        ui.enable(focusedFieldWritable(any));
    };
    r.setUpdateHandler(KelCmd::EDIT_CUT, writable);
    r.setUpdateHandler(KelCmd::EDIT_PASTE, writable);
    // Copy looks only at any and ignores the writable result, since text can be copied out of a
    // read-only field.
    r.setUpdateHandler(KelCmd::EDIT_COPY, [](KelCmdUI& ui) {
        bool any = false;
        focusedFieldWritable(any);
        ui.enable(any);
    });
    // The focus moves without a menu or a notification.
    connect(qApp, &QApplication::focusChanged, this, [this] {
        KelCommandRegistry& commands = application.commands();
        for (int id : {KelCmd::EDIT_CUT, KelCmd::EDIT_COPY, KelCmd::EDIT_PASTE})
            commands.update(id);
    });
}

// Gives the commands of the menus and tool bars their behaviour with setHandler, and adds those
// that have no row in the tables above, such as the create and delete commands. The handlers
// capture the frame or its application host, so they are usable only while these exist.
void CMainFrame::registerFrameCommands() {
    KelCommandRegistry& r = application.commands();
    const std::pair<int, QWidget*> bars[] = {{KelCmd::VIEW_TOOLBARS_VIEWS, viewsToolBar},
                                             {KelCmd::VIEW_TOOLBARS_EVENT, eventToolBar},
                                             {KelCmd::VIEW_TOOLBARS_TREE, treeBar},
                                             {KelCmd::VIEW_TOOLBARS_PICTURE, pictureBar}};
    for (const auto& [id, bar] : bars) {
        // The lambdas capture these plain copies because C++17 does not let a lambda capture a
        // structured binding.
        QWidget* target = bar;
        const int command = id;
        r.setHandler(command, [this, command, target] { toggleBar(command, target); });
        // The update handler ignores the KelCmdUI and sets the check mark from the bar itself, so
        // the mark is also right after a bar was closed by its own button or restored from the
        // last layout.
        r.setUpdateHandler(
            command, [this, command, target](KelCmdUI&) { checkBarMenuItem(command, target); });
        if (QAction* action = r.action(command)) action->setCheckable(true);
    }
    registerClipboardCommands();
    // No context help; printing is not offered.
    for (int id : {KelCmd::CONTEXT_HELP, KelCmd::FILE_PRINT_SETUP, KelCmd::FILE_PRINT})
        if (r.contains(id)) r.setUpdateHandler(id, [](KelCmdUI& ui) { ui.enable(false); });
    // Find searches the database tree, so it is enabled only while the model holds at least one
    // database.
    if (r.contains(KelCmd::EDIT_FIND))
        r.setUpdateHandler(KelCmd::EDIT_FIND, [&application = application](KelCmdUI& ui) {
            ui.enable(application.model().getDatabases().getDatabaseCount() > 0);
        });
    r.setHandler(KelCmd::EVENT_NEW, [this] { OnEventNew(); });
    r.setUpdateHandler(KelCmd::EVENT_NEW, [&application = application](KelCmdUI& ui) {
        // An unloaded database takes no new objects.
        const KelDatabaseInstance* database =
            application.openedDatabase(application.model().getCurrentDbid());
        // Without an opened database for the current id the pointer is null and New stays greyed,
        // just as for an unloaded one.
        ui.enable(database && !database->isUnloaded());
    });
    r.setHandler(KelCmd::EVENT_PROPERTIES, [this] { OnEventProperties(); });
    r.add(KelCmd::EVENT_CREATE_CHILD, "Create &Child Event...", [this] { OnEventCreateChild(); });
    r.add(KelCmd::EVENT_CREATE_WORK, "Create &Work...", [this] { OnEventCreateWork(); });
    r.add(KelCmd::EVFOLDER_CREATE_EVENT, "&Create Event...", [this] { OnEvFolderCreateEvent(); });
    r.add(KelCmd::PRSFOLDER_CREATE_PERSON, "&Create Person...",
          [this] { OnPrsFolderCreatePerson(); });
    r.add(KelCmd::LOCFOLDER_CREATE_LOCATION, "&Create Location...",
          [this] { OnLocFolderCreateLocation(); });
    r.add(KelCmd::LOCATION_CREATE_LOCATION, "&Create Location...",
          [this] { OnLocationCreateLocation(); });
    // Three commands carry the same text because objects, persons and locations are deleted by
    // different methods. The popup menu of a node has to use the id that fits its kind.
    r.add(KelCmd::OBJECT_DELETE, "&Delete", [this] { OnEventDelete(); });
    r.add(KelCmd::PERSON_DELETE, "&Delete", [this] { OnPersonDelete(); });
    r.add(KelCmd::LOCATION_DELETE, "&Delete", [this] { OnLocationDelete(); });
    r.add(KelCmd::DB_EXPAND_ALL, "&Expand All", [this] { OnDbExpandAll(true); });
    r.add(KelCmd::DB_COLLAPSE_ALL, "C&ollapse All", [this] { OnDbExpandAll(false); });
    registerNodeCommands();

    // These connections are made before initTree runs, so selection changes during the first fill
    // already reach OnTreeSelChanged.
    QTreeWidget* tree = getTreeCtrl();
    connect(tree, &QTreeWidget::currentItemChanged, this, [this] { OnTreeSelChanged(); });
    connect(tree, &QTreeWidget::itemDoubleClicked, this, [this] { OnTreeDblClick(); });
    // The database tree is told of each expansion so that it can fill the opened node at that
    // moment.
    connect(tree, &QTreeWidget::itemExpanded, this,
            [this](QTreeWidgetItem* item) { databaseTree->fillNode(item); });
}

// isVisibleTo(this) tells whether the bar would show if the frame did. Plain isVisible would be
// false for all the bars while the frame itself is hidden, for instance before it is first shown.
void CMainFrame::checkBarMenuItem(int id, QWidget* bar) {
    QAction* action = application.commands().action(id);
    if (!action || !bar) return;
    action->setCheckable(true);
    action->setChecked(bar->isVisibleTo(this));
}

// Uses the same test as the check mark, so the command and its mark agree even while the frame is
// hidden. The mark is set again right after the change.
void CMainFrame::toggleBar(int id, QWidget* bar) {
    if (!bar) return;
    bar->setVisible(!bar->isVisibleTo(this));
    checkBarMenuItem(id, bar);
}

// Goes over the fixed slots instead of the files: with three recent files the slots 0 to 2 are
// shown and all later ones hidden. menuText is also asked for slots past the end of the list.
void CMainFrame::updateRecentFileMenu() {
    const KelRecentFileList& recent = application.recentFiles();
    for (int i = 0; i <= KelCmd::FILE_MRU_LAST - KelCmd::FILE_MRU_FILE1; ++i) {
        QAction* action = application.commands().action(KelCmd::FILE_MRU_FILE1 + i);
        if (!action) continue;
        action->setText(recent.menuText(i));
        action->setVisible(i < recent.getFiles().size());
    }
}

void CMainFrame::initTree() {
    // The image list is the table of kelTreeImage; the icons are made on use.
    imageListReady = true;
    // A default notification stands for the first build. It comes before addListener, so the tree
    // is in place when the first real change arrives.
    databaseTree->initialise(KelNotification());
    // The flag keeps a repeated initTree from registering the frame twice, which could bring each
    // change to the tree more than once.
    if (!listening) {
        application.model().getNotifier()->addListener(this, true);
        listening = true;
    }
}

// May be called repeatedly: only the first call after initTree removes the listener. The tree
// keeps its content but no longer follows changes to the model.
void CMainFrame::releaseTree() {
    imageListReady = false;
    if (listening) application.model().getNotifier()->removeListener(this);
    listening = false;
}

// The order of the queue matters, because a later change may build on an earlier one. The sender
// is not used.
void CMainFrame::update(const std::list<KelNotification>& queue, KelListener*) {
    for (const KelNotification& notification : queue)
        databaseTree->initialise(notification);
}

// Collects labels and ids in two parallel lists, so entry n of one belongs to entry n of the
// other. The current language stays in even without a dictionary; otherwise the box could not show
// it as selected.
void CMainFrame::fillLanguageCombo() {
    if (!languageCombo) return;
    const KelLanguageRegistry& registry = application.languages();
    const int current = application.model().getCurrentLanguage();
    std::vector<std::wstring> labels;
    std::vector<int> ids;
    std::wstring selected;
    for (const auto& [id, code] : registry.getLanguages()) {
        // A language seen only in a file cannot be a display language.
        if (id != current && !kelHasDictionary(id)) continue;
        // Given the name "German" and the code "de", the label starts as "German (de)"; a language
        // without a name shows its code alone.
        const std::wstring name = kelLanguageName(application, id, current);
        std::wstring label =
            name.empty() ? kelLanguageCode(id) : name + L" (" + kelLanguageCode(id) + L")";
        const std::wstring native =
            toUpperFirstW(std::wstring(registry.getLanguageName(id, id, true)));
        // A differing native name goes in front, so "Deutsch" turns the label into "Deutsch -
        // German (de)". When both names are equal, as for the current language itself, it is not
        // repeated.
        if (!native.empty() && native != name) label = native + L" - " + label;
        labels.push_back(label);
        ids.push_back(id);
        if (id == current) selected = label;
    }
    // The selection is passed as label text, so it has to be the finished label, native name
    // included. It stays empty when the registry does not list the current language.
    fillCombo(languageCombo, labels, ids, selected, true);
}

// ------------------------------------------------------------------ windows

void CMainFrame::setStatusText(KelShellHost::StatusPane pane, const QString& text) {
    // The message has no timeout and stays until another one replaces it. Any pane other than the
    // message pane means the position label, which is null until the constructor has made it.
    if (pane == KelShellHost::MESSAGE_PANE)
        statusBar()->showMessage(text);
    else if (positionPane)
        positionPane->setText(text);
}

// subWindowList gives the windows in creation order, so the numbers in the Window menu do not
// shift when another window becomes active.
QList<QMdiSubWindow*> CMainFrame::visibleViewWindows() const {
    QList<QMdiSubWindow*> shown;
    for (QMdiSubWindow* window : mdiArea->subWindowList())
        if (window->isVisible()) shown << window;
    return shown;
}

void CMainFrame::updateWindowMenu() {
    if (!windowMenu) return;
    // Deleting an action also takes it out of the menu. The list must be cleared afterwards, or
    // the next call would delete the same pointers again.
    for (QAction* entry : windowEntries)
        delete entry;
    windowEntries.clear();
    const QList<QMdiSubWindow*> shown = visibleViewWindows();
    QMdiSubWindow* active = mdiArea->activeSubWindow();
    for (int i = 0; i < shown.size(); ++i) {
        QMdiSubWindow* window = shown[i];
        // Only the first nine get a digit as mnemonic: index 0 gives "&1 ", index 9 gives "10 ". A
        // mnemonic is a single key, so "&10" would collide with the first window.
        const QString number =
            i < 9 ? QStringLiteral("&%1 ").arg(i + 1) : QStringLiteral("%1 ").arg(i + 1);
        // A title's "&" is no mnemonic.
        QString title = window->windowTitle();
        title.replace('&', QStringLiteral("&&"));
        auto* entry = new QAction(number + title, windowMenu);
        entry->setObjectName(QString::number(KelCmd::WINDOW_FIRST_CHILD + i));
        entry->setCheckable(true);
        entry->setChecked(window == active);
        // The window may be gone by the time the entry is chosen; the QPointer then reads null and
        // the entry does nothing.
        QPointer<QMdiSubWindow> target(window);
        connect(entry, &QAction::triggered, this, [this, target] {
            if (!target) return;
            // A minimized window is restored first, as activating it alone would leave it as a
            // title bar.
            if (target->isMinimized()) target->showNormal();
            mdiArea->setActiveSubWindow(target);
        });
        windowMenu->addAction(entry);
        windowEntries << entry;
    }
}

// ------------------------------------------------------------------ closing

void CMainFrame::closeEvent(QCloseEvent* event) {
    logAction("CLOSE APPLICATION");
    // The question comes before anything is taken down, so a cancelled close leaves the frame
    // listening and fully usable.
    if (!application.trySaveModifiedDatabases()) {
        logAction("CANCELLED CLOSE APPLICATION");
        event->ignore();
        return;
    }
    // From here on the close goes through; the tree stops following the model before the layout is
    // stored and the picture bar lets go of its images.
    releaseTree();
    QSettings(KelProfile::ORGANIZATION, KelProfile::APPLICATION)
        .setValue(QStringLiteral("Toolbars/state"), saveState());
    // Number 0 and these types are the keys the constructor looks up, so both places have to
    // change together.
    application.savePlacement(KelViewKey(KelViewType::TREE_BAR, 0), treeBar);
    application.savePlacement(KelViewKey(KelViewType::PICTURE_BAR, 0), pictureBar);
    pictureBar->releaseImageList();
    event->accept();
}

void CMainFrame::savePlacement() {
    // Moves and sizes that Qt reports before the frame is shown are skipped; they would overwrite
    // the placement kept in the workspace with a default one.
    if (isVisible()) application.savePlacement(KelViewKey(KelViewType::MAIN, 0), this);
}

void CMainFrame::moveEvent(QMoveEvent* event) {
    QMainWindow::moveEvent(event);
    savePlacement();
}

void CMainFrame::resizeEvent(QResizeEvent* event) {
    QMainWindow::resizeEvent(event);
    savePlacement();
}

void CMainFrame::changeEvent(QEvent* event) {
    QMainWindow::changeEvent(event);
    // Maximizing, minimizing and restoring are stored as well; other changes, such as a new title
    // or font, are not.
    if (event->type() == QEvent::WindowStateChange) savePlacement();
}

void CMainFrame::dragEnterEvent(QDragEnterEvent* event) {
    // A drag that carries no URLs is not accepted, so dropEvent does not receive it.
    if (event->mimeData()->hasUrls()) event->acceptProposedAction();
}

void CMainFrame::dropEvent(QDropEvent* event) {
    const QList<QUrl> urls = event->mimeData()->urls();
    event->acceptProposedAction();
    for (const QUrl& url : urls) {
        // Only local files are opened, one after the other; a web link dropped along with them is
        // passed over.
        if (url.isLocalFile()) application.OpenDocumentFile(url.toLocalFile().toStdWString());
    }
}

// The Alt key changes the effect of a running drag without a mouse move.
bool CMainFrame::eventFilter(QObject* watched, QEvent* event) {
    // The cast to QKeyEvent is valid only because the event type is tested first. A key event for
    // the tree brings no drag position, so the last known point is used again.
    if ((event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease) && treeBar &&
        treeBar->isDragging() && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Alt)
        treeBar->updateDragEffect(treeBar->getLastPoint());
    // The key is passed on and not consumed, so the tree still gets it.
    return QMainWindow::eventFilter(watched, event);
}

// --------------------------------------------------------------------- find

long CMainFrame::OnFindReplace(KelFindDialog* dialog) {
    if (!dialog) return 0;
    // Stays 0 on every path except a hit. The returns inside the lambda leave only the lambda, so
    // the value reaches the caller through this captured variable.
    long result = 0;
    kelGuarded("The search", [&] {
        const std::wstring text = dialog->GetFindString().toStdWString();
        // The pattern is stored for every request, the closing one included. The index operators
        // create the main view's entry when the workspace has none yet.
        application.currentWorkspace().getViews()[KelViewType::MAIN][0].setProperty(
            "app.find-pattern", QyValue(QyXml::wideToUtf8(text)));
        // Tested before FindNext so that the end of the dialog never starts a search. The
        // application's pointer is cleared here because the dialog is about to go.
        if (dialog->IsTerminating()) {
            application.setFindDialog(nullptr);
            return;
        }
        if (!dialog->FindNext()) return;
        const bool down = dialog->SearchDown();
        KelFindMatch matches(text, dialog->MatchCase(), dialog->MatchWholeWord());
        QTreeWidget* tree = getTreeCtrl();
        if (!tree) return;
        {
            // A pass over a large tree takes a while; the miss is told after.
            const KelBusyCursor busy;
            // The search starts from the current node, which is null when nothing is selected.
            QTreeWidgetItem* found = databaseTree->findText(tree->currentItem(), down, matches);
            if (found) {
                // Making the hit current triggers OnTreeSelChanged, as a click would, and gives
                // the next Find Next its starting point.
                tree->setCurrentItem(found);
                result = 1;
                return;
            }
        }
        application.messenger().message("Cannot find the string \"" + matches.pattern() + "\"");
    });
    return result;
}

bool CMainFrame::OnCommand(int id) {
    // Both ends of the range belong to it. False tells the caller that the id is not a dynamic
    // command and was left alone.
    if (id < KelCmd::FIRST_DYNAMIC_COMMAND || id > KelCmd::LAST_DYNAMIC_COMMAND) return false;
    *QYIO::out() << "Dynamic command " << id << endl;
    // The handler receives the distance from the first id: with a first id of 50000, command 50007
    // runs value id 7.
    kelGuarded(
        [&] { runDynamicCommand(id - KelCmd::FIRST_DYNAMIC_COMMAND); },
        [&](const char*) { failureTrace() << "Dynamic command " << id << " failed." << endl; });
    // True means that the id was recognised, not that the command succeeded; a failure is only
    // written to the trace.
    return true;
}
