// The genealogical view: the family tree around a root person drawn by the
// tree graphic, centred on the root's box, scrolled and zoomed, with a
// click selecting the person under the mouse. Its frame is the child frame
// of view type KelViewType::GENEALOGY.
#pragma once

#include <cstdint>

#include <functional>
#include <memory>
#include <string>

#include <QString>
#include <QWidget>

#include "kel/draw/gobject.h"
#include "kel/model/kident.h"
#include "kel/model/knotify.h"
#include "kel/model/ovcache.h"
#include "kel3/views/canvasview.h"
#include "kel3/views/viewframe.h"

class KelWindowContext;
class GDCDevice;
class GDeviceFactory;
class GGenTree;
class KelSceneHolder;
class GScene;
class QScrollBar;
class QToolBar;
struct GDeviceParams;

class KelGenView : public KelCanvasView, public KelListener, public GHitHandler {
public:
    // Opens the object menu for the application's selection at a global
    // point: the database tree bar's popup unless a test puts another in;
    // an empty one puts the tree bar's back.
    using ObjectMenu = std::function<void(QWidget* owner, const QPoint& globalPos)>;
    static void setObjectMenu(ObjectMenu menu);
    // Saves a scene as a picture file (asks for the file); the application's
    // picture saving replaces the plain one built in.
    using PictureSaver = std::function<void(GScene& scene)>;
    static void setPictureSaver(PictureSaver saver);

    // The root person stored for the view number in the workspace.
    KelGenView(const KelWindowContext& context, QWidget* parent = nullptr, int number = 0,
               KelShellHost* application = nullptr);
    ~KelGenView() override;
    KelGenView(const KelGenView&) = delete;
    KelGenView& operator=(const KelGenView&) = delete;

    void setRootPerson(const KelUIdent& person);
    const KelUIdent& getRootPerson() const { return rootPerson; }
    // The key of the frame; (KelViewType::GENEALOGY, 0) outside a frame.
    KelViewKey getViewKey() const;

    void OnZoomIn();
    void OnZoomOut();
    void OnEvExport();

    // Listener.
    using QWidget::update;
    void update(const std::list<KelNotification>& queue, KelListener* sender) override;
    // Hit handler.
    void onHit(GObject* hit, int action, int unused, KelObject* object) override;

    // A scene of the tree over a device of the factory, for the caller to
    // keep in a KelSceneHolder of that factory. forImage places the whole
    // tree at (0,0).
    GScene* createScene(GDeviceFactory& factory, const GDeviceParams& params, bool forImage);
    // The scene the window is painted on, null before the first paint of a
    // tree.
    GScene* getWindowScene() const;

    double getScale() const { return scale; }
    GGenTree* getTree() const { return tree; }
    const GPoint& getOrigin() const { return origin; }
    // The text last written to the status bar.
    const QString& getStatusText() const { return statusText; }
    GPoint toTreePoint(const QPoint& point) const;

protected:
    void canvasPaint(QPainter& dc, const QSize& size) override;
    void canvasMousePress(QMouseEvent* event) override;
    void canvasMouseMove(QMouseEvent* event) override;
    void canvasWheel(QWheelEvent* event) override;
    void canvasResized() override;
    bool canvasToolTip(QHelpEvent* event) override;

private:
    const KelWindowContext& context;
    // The application of the view's frame; null for a view made on its own.
    KelShellHost* application;
    void setFrameTitle(const std::wstring& name);
    void invalidate();
    void dropTree();
    GScene* makeScene(GDeviceFactory& factory, const GDeviceParams& params, bool forImage);
    void dropWindowScene();
    // The horizontal or vertical bar for a tree from p1 to p2 in a window
    // of the extent; the bar's range is kept in maxima (Qt counts the
    // positions, not the extent).
    void recomputeBar(QScrollBar* bar, int& maximum, int extent, int p1, int p2);
    void onScroll(QScrollBar* bar, int action);

    KelUIdent rootPerson;
    std::uint64_t rootSinceReset = 0;  // kelApplicationResets() when it was taken
    bool updateScrollBars = false;
    bool resetScroll = false;
    bool rebuildTree = true;
    GGenTree* tree = nullptr;
    // The tree's frames have been measured on a scene.
    bool measured = false;
    // The bounds of the measured tree, in its own coordinates.
    GPoint treeTopLeft;
    GPoint treeBottomRight;
    // The window's scene, kept from paint to paint while the tree and the
    // window's size stay: the pens and fonts of the tree are made once.
    std::unique_ptr<KelSceneHolder> windowScene;
    GDCDevice* windowDevice = nullptr;
    QSize windowSize;
    GPoint windowOrigin;
    GPoint origin;
    double scale = 1.0;
    int hMaximum = 0;
    int vMaximum = 0;
    QString statusText;
    QPoint menuPosition;
};

// Genealogical view frame (KelViewType::GENEALOGY).
class KelGenClientFrm : public KelViewFrame {
public:
    KelGenClientFrm(KelShellHost& application, int number);
    KelGenView* getGenView() const { return view; }
    QString defaultTitle() const override;
    // The dictionary's "genealogical-view - " followed by the name.
    void setTitle(const std::wstring& name);

private:
    KelGenView* view;
};
