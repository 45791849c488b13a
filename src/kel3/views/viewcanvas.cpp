/*
 * Hands the events of the canvas widget to its client, wrapping each call in kelGuarded under a
 * name for the action.
 */
#include "kel3/views/viewcanvas.h"

#include <QHelpEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QWheelEvent>

#include "kel3/common/uiguard.h"

KelViewCanvas::KelViewCanvas(KelCanvasClient& client, QWidget* parent)
    : QWidget(parent), client(client) {
    setMouseTracking(true);
    setFocusPolicy(Qt::ClickFocus);
    // Qt does not clear the background before a paint event, so canvasPaint has to cover the whole
    // area or old pixels stay.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setMinimumSize(60, 40);
}

bool KelViewCanvas::event(QEvent* event) {
    if (event->type() == QEvent::ToolTip) {
        // Stays false when the client has no tip, and the event then goes on to QWidget's own
        // handling.
        bool shown = false;
        kelGuarded("Tool tip",
                   [&] { shown = client.canvasToolTip(static_cast<QHelpEvent*>(event)); });
        if (shown) return true;
    }
    return QWidget::event(event);
}

void KelViewCanvas::paintEvent(QPaintEvent*) {
    QPainter dc(this);
    kelGuarded("Painting", [&] { client.canvasPaint(dc, size()); });
}

// QWidget's handler would ignore the event and let it pass to the parent; here it stays accepted
// unless the client ignores it.
void KelViewCanvas::mousePressEvent(QMouseEvent* event) {
    kelGuarded("Mouse press", [&] { client.canvasMousePress(event); });
}

void KelViewCanvas::mouseReleaseEvent(QMouseEvent* event) {
    kelGuarded("Mouse release", [&] { client.canvasMouseRelease(event); });
}

void KelViewCanvas::mouseMoveEvent(QMouseEvent* event) {
    kelGuarded("Mouse move", [&] { client.canvasMouseMove(event); });
}

void KelViewCanvas::wheelEvent(QWheelEvent* event) {
    kelGuarded("Mouse wheel", [&] { client.canvasWheel(event); });
}

void KelViewCanvas::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    kelGuarded("Resizing", [&] { client.canvasResized(); });
}
