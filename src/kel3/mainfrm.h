// The main window: a multiple-document frame with its menu bar, the main
// tool bar (object name "129"), the MDI area ("59648") and the status bar
// ("59393"). Closing it asks about modified databases first.
#pragma once

#include <QMainWindow>

class CKel3App;
class QMdiArea;
class QMenu;
class QToolBar;

class CMainFrame : public QMainWindow {
public:
    explicit CMainFrame(CKel3App& application);

    QMdiArea* getMdiArea() const { return mdiArea; }
    QToolBar* getToolBar() const { return toolBar; }
    QMenu* getFileMenu() const { return fileMenu; }
    // Rebuilds the recent-file entries of the File menu.
    void updateRecentFileMenu();

protected:
    void closeEvent(QCloseEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void savePlacement();

    CKel3App& application;
    QMdiArea* mdiArea;
    QToolBar* toolBar;
    QMenu* fileMenu = nullptr;
    QAction* recentSeparator = nullptr;
};
