// The location browser: the geographic shape of a location, or the
// geographic data of a database, on a flat latitude and longitude map with
// scrolling over the globe, zoom by wheel and by dragging, the history of
// the areas shown, a degree grid, the coordinates of the mouse and the
// picture of the location under the mouse. Its frame is the child frame of
// view type KelViewType::LOCATIONS.
#pragma once

#include <cstdint>

#include <string>
#include <vector>

#include <QImage>
#include <QString>
#include <QWidget>

#include "kel/gis/gisobj.h"
#include "kel/model/kevent.h"
#include "kel/model/kident.h"
#include "kel/model/knotify.h"
#include "kel3/views/canvasview.h"
#include "kel3/views/viewframe.h"

class KelWindowContext;
class QAction;
class QComboBox;
class QScrollBar;
class QToolBar;

class KelGPView : public KelCanvasView, public KelListener {
public:
    // The smallest span of an area shown, in degrees: a single place is
    // shown with its surroundings instead of an endless zoom.
    static constexpr double MIN_SPAN = 0.01;

    KelGPView(const KelWindowContext& context, QWidget* parent = nullptr,
              KelShellHost* application = nullptr);
    ~KelGPView() override;
    KelGPView(const KelGPView&) = delete;
    KelGPView& operator=(const KelGPView&) = delete;

    // Shows the object for the location and the area; owned objects are
    // deleted when the view lets go of them.
    void showLocation(const KelUIdent& location, const GISBounds& area, GISObject* object,
                      bool owned);
    void OnBack();
    void OnForward();
    void OnEnlarge();
    // The title set on the frame.
    void updateTitle();
    void initialUpdate();

    // Listener.
    using QWidget::update;
    void update(const std::list<KelNotification>& queue, KelListener* sender) override;

    // The window's inverse projection.
    double xToLongitude(int x) const;
    double yToLatitude(int y) const;

    int getScale() const { return scale; }
    const GISPoint& getCentre() const { return centre; }
    const GISPoint& getGridStep() const { return gridStep; }
    const GISObject* getObject() const { return gisObject; }
    const KelUIdent& getLocation() const { return location; }
    const KelUIdent& getHoverLocation() const { return hoverLocation; }
    // The bounds at the current history position.
    const GISBounds& getCurrentBounds() const { return history[current]; }
    std::size_t getHistorySize() const { return history.size(); }
    std::size_t getHistoryPosition() const { return current; }
    bool isRenderPending() const { return renderPending; }
    bool isDragging() const { return dragging; }
    const QString& getStatusText() const { return statusText; }
    QComboBox* getProjectionCombo() const { return projectionCombo; }
    // How often the map was rendered into the buffer.
    int getRenderCount() const { return renderCount; }

protected:
    void canvasPaint(QPainter& dc, const QSize& size) override;
    void canvasMouseMove(QMouseEvent* event) override;
    void canvasMouseRelease(QMouseEvent* event) override;
    void canvasMousePress(QMouseEvent* event) override;
    void canvasWheel(QWheelEvent* event) override;
    void canvasResized() override;

private:
    const KelWindowContext& context;
    // The application of the view's frame; null for a view made on its own.
    KelShellHost* application;
    void releaseObject();
    void pushBounds(const GISBounds& bounds);
    void applyBounds(const GISBounds& bounds, bool push);
    void updateHistoryButtons();
    void refreshObject();
    void fitToBounds();
    void updateScrollBars();
    void onScrollAction(QScrollBar* bar, int action);
    void endScroll();
    // The drag's half extent, widened to the window's aspect.
    QPoint dragExtent() const;
    void render(const QSize& size);
    void paintOverlay(QPainter& dc, const QSize& size);
    void invalidate();

    bool locationOwned = false;
    KelUIdent location;
    GISObject* gisObject = nullptr;
    std::uint64_t shownSinceReset = 0;  // kelApplicationResets() when it was shown
    int scale = 20;
    GISPoint gridStep{10, 10};
    GISPoint centre{0, 0};
    bool scrolling = false;
    std::vector<GISBounds> history;  // newest first
    std::size_t current = 0;
    KelPositionIndex positions;
    KelUIdent hoverLocation;
    bool dragging = false;
    QPoint dragStart, dragEnd;
    bool renderPending = true;
    bool bufferValid = false;
    QImage buffer;
    GISPoint renderedCentre;  // where the buffer was rendered, for the shift while scrolling
    int renderCount = 0;
    QString statusText;
    QComboBox* projectionCombo;
    QAction* backAction;
    QAction* forwardAction;
};

// Location browser frame (KelViewType::LOCATIONS).
class KelGPClientFrm : public KelViewFrame {
public:
    KelGPClientFrm(KelShellHost& application, const std::string& type, int number);
    KelGPView* getMapView() const { return view; }
    QString defaultTitle() const override { return QStringLiteral("Location Browser"); }
    void initialUpdate() override;

private:
    KelGPView* view;
};
