/*
 * Gives a view window its title, first size and position, and then keeps the workspace's record of
 * it up to date. initialUpdate needs the frame to be in its MDI area already and leaves a stored
 * placement alone. Moves, resizes and state changes of a visible frame are saved under its type
 * and number. Showing the frame clears its hidden mark, and closing sets it, except for a
 * timeline, which the application closes.
 */
#include "kel3/views/viewframe.h"

#include <algorithm>

#include <QCloseEvent>
#include <QLayout>
#include <QMdiArea>
#include <QTimer>

#include "kel/model/guictx.h"
#include "kel/model/ovcache.h"
#include "kel/model/viewtype.h"
#include "kel3/common/modelaccess.h"
#include "kel3/common/shellhost.h"

KelViewFrame::KelViewFrame(KelShellHost& application, const std::string& type, int number)
    : application(application), type(type), number(number) {
    setObjectName(QString::fromStdString(type) + QString::number(number));
    auto* view = new QWidget(this);
    view->setObjectName(QString::fromStdString(type) + "View");
    view->setMinimumSize(160, 100);
    view->setAutoFillBackground(true);
    view->setBackgroundRole(QPalette::Base);
    setWidget(view);
}

void KelViewFrame::initialUpdate() {
    setWindowTitle(defaultTitle());
    const auto& views = application.currentWorkspace().getViews();
    const auto numbers = views.find(type);
    bool placed = false;
    if (numbers != views.end()) {
        const auto view = numbers->second.find(number);
        // An entry whose width or height is 0 counts as no placement.
        placed = view != numbers->second.end() && view->second.getGeometry().cx > 0 &&
                 view->second.getGeometry().cy > 0;
    }
    if (placed || !mdiArea()) return;
    // Before the main window first shows (the views restored at start-up),
    // its layout has not given the area its size yet.
    QWidget* top = mdiArea()->window();
    if (!top->isVisible() && top->layout()) top->layout()->activate();
    // Half the area across and down, a timeline wider, and wide enough for
    // the view's whole tool bar; the same offset for each new frame as the
    // desktop's cascade.
    const QSize area = mdiArea()->contentsRect().size();
    // In an area of 1200 by 800 a timeline starts 800 wide and another view 600, both 400 high,
    // unless the size hint asks for more width.
    int width =
        std::max(320, type == KelViewType::TIMELINE ? area.width() * 2 / 3 : area.width() / 2);
    width = std::max(width, std::min(sizeHint().width(), area.width()));
    const int height = std::max(220, area.height() / 2);
    resize(width, height);
    // The list already holds this frame, so the first one gets offset 0 and the third 48. The
    // remainders below wrap the cascade within half the area, and the max with 1 keeps the divisor
    // from being 0.
    const int step = 24 * (mdiArea()->subWindowList().size() - 1);
    move(step % std::max(1, area.width() / 2), step % std::max(1, area.height() / 2));
}

void KelViewFrame::moveEvent(QMoveEvent* event) {
    QMdiSubWindow::moveEvent(event);
    // A frame that is not visible stores nothing, so sizing and placing it before it is shown
    // leaves the workspace unchanged.
    if (isVisible()) application.savePlacement(KelViewKey(type, number), this);
}

void KelViewFrame::resizeEvent(QResizeEvent* event) {
    QMdiSubWindow::resizeEvent(event);
    if (isVisible()) application.savePlacement(KelViewKey(type, number), this);
}

void KelViewFrame::changeEvent(QEvent* event) {
    QMdiSubWindow::changeEvent(event);
    if (event->type() == QEvent::WindowStateChange && isVisible())
        application.savePlacement(KelViewKey(type, number), this);
}

void KelViewFrame::showEvent(QShowEvent* event) {
    QMdiSubWindow::showEvent(event);
    application.currentWorkspace().getViews()[type][number].setHidden(false);
}

void KelViewFrame::closeEvent(QCloseEvent* event) {
    // Ignoring the event keeps Qt from closing the window itself; the frame is only hidden and can
    // be shown again.
    event->ignore();
    if (type == KelViewType::TIMELINE) {
        // Not from inside the frame's own event: the close destroys it.
        KelShellHost* app = &application;
        // Copies, because the frame and its members may be gone when the timer runs. With the main
        // window as context, the call is dropped if that window is destroyed first.
        const std::string viewType = type;
        const int viewNumber = number;
        QTimer::singleShot(0, app->mainWindow(), [app, viewType, viewNumber] {
            app->showView(viewType, viewNumber, nullptr, false, false, KelShellHost::CLOSE);
        });
        hide();
        return;
    }
    hide();
    application.currentWorkspace().getViews()[type][number].setHidden(true);
}
