#include "kel3/common/focuskeeper.h"

#include <algorithm>

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QMouseEvent>

KelFocusKeeper::KelFocusKeeper() {
    if (qApp) qApp->installEventFilter(this);
}

KelFocusKeeper::~KelFocusKeeper() {
    if (qApp) qApp->removeEventFilter(this);
    if (holder && QWidget::mouseGrabber() == holder) holder->releaseMouse();
}

bool KelFocusKeeper::eventFilter(QObject* watched, QEvent* event) {
    const QEvent::Type type = event->type();
    if (type != QEvent::Show && type != QEvent::Hide && type != QEvent::MouseButtonPress &&
        type != QEvent::MouseButtonRelease)
        return false;
    if (!watched->isWidgetType()) return false;
    auto* widget = static_cast<QWidget*>(watched);
    switch (type) {
        case QEvent::Show:
            if (widget->isWindow() && widget->isModal() && widget->windowType() != Qt::Popup)
                dialogShown(widget);
            break;
        case QEvent::Hide:
            if (!widget->isWindow()) break;
            if (holder && holder->view() && widget == holder->view()->window())
                listHidden();
            else
                dialogHidden(widget);
            break;
        case QEvent::MouseButtonPress:
            if (auto* box = qobject_cast<QComboBox*>(widget);
                box && static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton)
                comboPressed(box);
            break;
        default:
            // A press that opened no list (an editable box's text) frees the
            // pointer at its release.
            if (holder == widget && !(holder->view() && holder->view()->window()->isVisible()))
                listHidden();
            break;
    }
    return false;
}

void KelFocusKeeper::dialogShown(QWidget* dialog) {
    // The box's window is blocked from now on and never sees the release
    // that would free the pointer.
    listHidden();
    // Shown before the window system activates it and before it blocks the
    // others: the dialog it opens over, else the active window, is the one
    // that opened it.
    QWidget* window = QApplication::activeModalWidget();
    if (!window || window == dialog) window = QApplication::activeWindow();
    if (window == dialog) window = nullptr;
    if (!window && dialog->parentWidget()) window = dialog->parentWidget()->window();
    opened.erase(
        std::remove_if(opened.begin(), opened.end(),
                       [dialog](const Opened& o) { return !o.dialog || o.dialog == dialog; }),
        opened.end());
    opened.push_back({dialog, window, window ? window->focusWidget() : nullptr});
}

void KelFocusKeeper::dialogHidden(QWidget* dialog) {
    const auto found = std::find_if(opened.rbegin(), opened.rend(),
                                    [dialog](const Opened& o) { return o.dialog == dialog; });
    if (found == opened.rend()) return;
    const Opened was = *found;
    opened.erase(std::next(found).base());
    QWidget* window = was.window;
    if (!window || !window->isVisible() || window->isMinimized()) return;
    // A dialog that closes by itself while the user works in another
    // program takes the keyboard from nobody.
    if (QGuiApplication::applicationState() != Qt::ApplicationActive) return;
    // A dialog still open over it keeps the keyboard.
    const QWidget* modal = QApplication::activeModalWidget();
    if (modal && modal != dialog && modal != window) return;
    // A window manager that gives the keyboard to the window under the
    // pointer gives it to none while the pointer stays where it was.
    window->activateWindow();
    if (was.focus && was.focus->window() == window && was.focus->isVisible() &&
        was.focus->isEnabled())
        was.focus->setFocus(Qt::ActiveWindowFocusReason);
}

void KelFocusKeeper::comboPressed(QComboBox* box) {
    if (!box->isEnabled() || !box->isVisible() || QWidget::mouseGrabber()) return;
    // The pointer is held while the list maps. A quick click is released
    // before then; the list would appear under a free pointer, and a window
    // manager whose focus follows the mouse takes the focus on that crossing,
    // which deactivates the application and closes the list at once.
    holder = box;
    box->grabMouse();
}

void KelFocusKeeper::listHidden() {
    QComboBox* box = holder;
    holder = nullptr;
    if (box && QWidget::mouseGrabber() == box) box->releaseMouse();
}
