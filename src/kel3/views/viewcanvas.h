// The drawing area of the views that paint through the scene: a plain
// widget that hands its paint, mouse, wheel, size and tool-tip events to
// the view that owns it, so the view keeps its scroll bars and tool bar
// beside the area it draws.
#pragma once

#include <QWidget>

class QHelpEvent;
class QMouseEvent;
class QPainter;
class QWheelEvent;

class KelCanvasClient {
public:
    virtual ~KelCanvasClient() = default;
    virtual void canvasPaint(QPainter& dc, const QSize& size) = 0;
    virtual void canvasMousePress(QMouseEvent* /*event*/) {}
    virtual void canvasMouseRelease(QMouseEvent* /*event*/) {}
    virtual void canvasMouseMove(QMouseEvent* /*event*/) {}
    virtual void canvasWheel(QWheelEvent* /*event*/) {}
    virtual void canvasResized() {}
    // True when the client showed (or hid) a tip.
    virtual bool canvasToolTip(QHelpEvent* /*event*/) { return false; }
};

class KelViewCanvas : public QWidget {
public:
    KelViewCanvas(KelCanvasClient& client, QWidget* parent);

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    KelCanvasClient& client;
};
