/*
 * Ties a view's subwindow to the workspace: while the window is visible, its moves, resizes and
 * state changes go to the application's savePlacement, and showing or closing it sets the hidden
 * flag stored under its type and number. A close request never closes the frame directly: the
 * event is ignored, an "evv" frame is hidden and then closed by the application from a timer, and
 * any other frame is just hidden and marked so.
 */
#include "kel3/viewfrm.h"

#include <QCloseEvent>
#include <QTimer>

#include "kel/model/guictx.h"
#include "kel3/kel3app.h"

KelViewFrame::KelViewFrame(CKel3App& application, const std::string& type, int number)
    : application(application), type(type), number(number) {
    setObjectName(QString::fromStdString(type) + QString::number(number));
    auto* view = new QWidget(this);
    view->setObjectName(QString::fromStdString(type) + "View");
    view->setMinimumSize(160, 100);
    view->setAutoFillBackground(true);
    view->setBackgroundRole(QPalette::Base);
    setWidget(view);
}

void KelViewFrame::moveEvent(QMoveEvent* event) {
    QMdiSubWindow::moveEvent(event);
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
    KelGuiContext::instance()->getWorkspace().getViews()[type][number].setHidden(false);
}

void KelViewFrame::closeEvent(QCloseEvent* event) {
    event->ignore();
    if (type == "evv") {
        // Not from inside the frame's own event: the close destroys it.
        CKel3App* app = &application;
        // Copies, because the frame may be destroyed by the time the timer fires, so the lambda
        // must not read its members.
        const std::string viewType = type;
        const int viewNumber = number;
        QTimer::singleShot(0, app->mainWindow(), [app, viewType, viewNumber] {
            app->showView(viewType, viewNumber, nullptr, false, false, CKel3App::CLOSE);
        });
        hide();
        return;
    }
    hide();
    KelGuiContext::instance()->getWorkspace().getViews()[type][number].setHidden(true);
}

CChildFrame::CChildFrame(CKel3App& application, int number)
    : KelViewFrame(application, "evv", number) {}
