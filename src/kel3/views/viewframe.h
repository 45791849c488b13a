// The frame that every view window shares: an MDI child window registered
// under its view key that keeps its placement in the workspace. Each view
// type's frame derives from it and holds its view.
#pragma once

#include <string>

#include <QMdiSubWindow>

class KelShellHost;

class KelViewFrame : public QMdiSubWindow {
public:
    KelViewFrame(KelShellHost& application, const std::string& type, int number);

    const std::string& getViewType() const { return type; }
    int getViewNumber() const { return number; }
    // The active view of the frame.
    QWidget* getView() const { return widget(); }
    KelShellHost& getApplication() const { return application; }
    // The first update after the window exists: a readable title and, when
    // the workspace holds no placement, a size that shows the view.
    virtual void initialUpdate();
    // The title that the frame's views have not replaced yet.
    virtual QString defaultTitle() const = 0;

protected:
    void moveEvent(QMoveEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;
    // Closing hides the frame; the timeline frame closes through the view
    // management of the application.
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;

    KelShellHost& application;

private:
    std::string type;
    int number;
};

// The frames of the timeline, the location browser, the HTML view and the
// genealogical view live beside their views (timeline/childframe.h, views/gpview.h,
// views/htmldisplay.h, views/genview.h).
