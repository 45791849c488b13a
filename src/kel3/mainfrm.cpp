/*
 * Builds the main window in the constructor and afterwards passes its events on to the
 * application. Menus and tool bar draw their actions from the application's command registry, so
 * the menu must be built before the recent-file actions can be hung in front of the separator
 * before Exit. Closing asks the application about modified databases, moves, resizes and state
 * changes hand it the placement, and dropped local files are opened through it.
 */
#include "kel3/mainfrm.h"

#include <QAction>
#include <QCloseEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMdiArea>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QStatusBar>
#include <QStyle>
#include <QToolBar>
#include <QUrl>

#include "kel3/commands.h"
#include "kel3/kel3app.h"
#include "kel3/menus.h"
#include "kel3/strings.h"

namespace {

// The main menu; the recent files are inserted before the separator that
// precedes Exit.
const std::vector<KelMenuItem> kMainMenu = {
    {KelCmd::FILE_NEW, "&File/&New\tCtrl+N"},
    {KelCmd::FILE_OPEN, "&File/&Open...\tCtrl+O"},
    {KelCmd::FILE_CLOSE, "&File/&Close"},
    {KelCmd::FILE_SAVE, "&File/&Save\tCtrl+S"},
    {KelCmd::FILE_SAVE_AS, "&File/Save &As..."},
    {0, "&File/"},
    {KelCmd::FILE_NEW_WORKSPACE, "&File/New Workspace"},
    {KelCmd::FILE_OPEN_WORKSPACE, "&File/Open Workspace..."},
    {KelCmd::FILE_SAVE_WORKSPACE, "&File/Save Workspace"},
    {KelCmd::FILE_CLEANUP_WORKSPACE_PROPERTIES, "&File/Cleanup Workspace Property Definitions"},
    {0, "&File/"},
    {KelCmd::APP_EXIT, "&File/E&xit\tCtrl+Q"},
    {KelCmd::EDIT_SEARCH_DATABASE, "&Edit/Search &ZO-RAK Database..."},
    {KelCmd::HELP_VISIT, "&Help/Visit ZO-RAK..."},
    {KelCmd::HELP_CHECK_UPDATES, "&Help/Check ZO-RAK &Updates"},
};

const std::vector<KelToolItem> kMainToolBar = {
    {KelCmd::FILE_NEW, "document-new", QStyle::SP_FileIcon},
    {KelCmd::FILE_OPEN, "document-open", QStyle::SP_DialogOpenButton},
    {KelCmd::FILE_SAVE, "document-save", QStyle::SP_DialogSaveButton},
};

}  // namespace

CMainFrame::CMainFrame(CKel3App& application) : application(application) {
    setObjectName("128");
    setWindowTitle(kelLoadString(KelStrings::APP_TITLE));
    mdiArea = new QMdiArea(this);
    mdiArea->setObjectName("59648");
    mdiArea->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    mdiArea->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setCentralWidget(mdiArea);

    KelCommandRegistry& commands = application.commands();
    kelBuildMenus(menuBar(), commands, kMainMenu);
    fileMenu = kelFindMenu(menuBar(), "&File");
    // The separator before Exit opens the place of the recent files.
    if (fileMenu) {
        const QList<QAction*> actions = fileMenu->actions();
        const int exit = actions.indexOf(commands.action(KelCmd::APP_EXIT));
        // With Exit at index 11 the action at 10 is taken. An index of -1 (not in the menu) or 0
        // (nothing before it) leaves recentSeparator null, and insertAction then appends at the
        // end of the menu.
        if (exit > 0) recentSeparator = actions[exit - 1];
    }
    // Between two separators; with no recent file they fall together.
    if (fileMenu) {
        QAction* separator = new QAction(this);
        separator->setSeparator(true);
        fileMenu->insertAction(recentSeparator, separator);
        // The entries are brought up to date just before the menu opens, so a change of the recent
        // list need not reach the frame.
        connect(fileMenu, &QMenu::aboutToShow, this, [this] { updateRecentFileMenu(); });
    }
    // Each action goes before the same separator, so the entries stand in ascending id order. They
    // stay hidden until updateRecentFileMenu gives them a text.
    for (int id = KelCmd::FILE_MRU_FILE1; id <= KelCmd::FILE_MRU_LAST; ++id) {
        QAction* action = commands.add(id, QString());
        action->setVisible(false);
        if (fileMenu) fileMenu->insertAction(recentSeparator, action);
    }

    toolBar = addToolBar(QStringLiteral("Standard"));
    toolBar->setObjectName("129");
    kelBuildToolBar(toolBar, commands, kMainToolBar);

    statusBar()->setObjectName("59393");
    statusBar()->showMessage(kelLoadString(KelStrings::IDLE_MESSAGE));
    setAcceptDrops(true);
}

void CMainFrame::updateRecentFileMenu() {
    const KelRecentFileList& recent = application.recentFiles();
    // Both ends of the id range count, hence the <=. With two recent files slots 0 and 1 are shown
    // and the later ones hidden.
    for (int i = 0; i <= KelCmd::FILE_MRU_LAST - KelCmd::FILE_MRU_FILE1; ++i) {
        QAction* action = application.commands().action(KelCmd::FILE_MRU_FILE1 + i);
        if (!action) continue;
        action->setText(recent.menuText(i));
        action->setVisible(i < recent.getFiles().size());
    }
}

void CMainFrame::closeEvent(QCloseEvent* event) {
    // A false answer keeps the window open: the ignored event stops Qt from closing it.
    if (!application.trySaveModifiedDatabases()) {
        event->ignore();
        return;
    }
    event->accept();
}

void CMainFrame::savePlacement() {
    // Qt can move or resize a window that is not shown; such geometry must not replace the stored
    // placement.
    if (isVisible()) application.savePlacement(KelViewKey("main", 0), this);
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
    // Maximising, minimising and restoring arrive here; the other change events, such as a new
    // font, leave the placement alone.
    if (event->type() == QEvent::WindowStateChange) savePlacement();
}

void CMainFrame::dragEnterEvent(QDragEnterEvent* event) {
    // Qt delivers a drop only after the drag was accepted. Any URL passes here; dropEvent sorts
    // out those that are not local files.
    if (event->mimeData()->hasUrls()) event->acceptProposedAction();
}

void CMainFrame::dropEvent(QDropEvent* event) {
    const QList<QUrl> urls = event->mimeData()->urls();
    event->acceptProposedAction();
    for (const QUrl& url : urls) {
        if (url.isLocalFile()) application.OpenDocumentFile(url.toLocalFile().toStdWString());
    }
}
