#include "kel3/views/viewcanvas.h"

#include <QHelpEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QWheelEvent>

#include "kel3/common/uitrace.h"

namespace {

// No exception may leave an event handler.
template <class F>
void guarded(const char* what, F&& f,
             std::source_location where = std::source_location::current()) {
    try {
        f();
    } catch (...) {
        reportFailure(what, where);
    }
}

}  // namespace

KelViewCanvas::KelViewCanvas(KelCanvasClient& client, QWidget* parent)
    : QWidget(parent), client(client) {
    setMouseTracking(true);
    setFocusPolicy(Qt::ClickFocus);
    setAttribute(Qt::WA_OpaquePaintEvent);
    setMinimumSize(60, 40);
}

bool KelViewCanvas::event(QEvent* event) {
    if (event->type() == QEvent::ToolTip) {
        bool shown = false;
        guarded("Tool tip", [&] { shown = client.canvasToolTip(static_cast<QHelpEvent*>(event)); });
        if (shown) return true;
    }
    return QWidget::event(event);
}

void KelViewCanvas::paintEvent(QPaintEvent*) {
    QPainter dc(this);
    guarded("Painting", [&] { client.canvasPaint(dc, size()); });
}

void KelViewCanvas::mousePressEvent(QMouseEvent* event) {
    guarded("Mouse press", [&] { client.canvasMousePress(event); });
}

void KelViewCanvas::mouseReleaseEvent(QMouseEvent* event) {
    guarded("Mouse release", [&] { client.canvasMouseRelease(event); });
}

void KelViewCanvas::mouseMoveEvent(QMouseEvent* event) {
    guarded("Mouse move", [&] { client.canvasMouseMove(event); });
}

void KelViewCanvas::wheelEvent(QWheelEvent* event) {
    guarded("Mouse wheel", [&] { client.canvasWheel(event); });
}

void KelViewCanvas::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    guarded("Resizing", [&] { client.canvasResized(); });
}
