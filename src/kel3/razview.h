// CKel3View: one pane of a timeline window. The left pane of a frame lists
// the view's objects as an indented tree, the right pane draws the time
// scale, the period bands and the event bars; both read the event cache of
// the frame's view key. The graphic pane owns the two scroll bars and
// listens to the model's notifications; the list pane follows it.
#pragma once

#include <list>
#include <memory>

#include <QAbstractScrollArea>

#include "kel/draw/gobject.h"
#include "kel/model/kident.h"
#include "kel/model/knotify.h"

class CChildFrame;
class GDevice;
class GDCDeviceFactory;
class GDeviceFactory;
class GScene;
class KelOVCache;
class QPainter;

class CKel3View : public QAbstractScrollArea, public KelListener, public GHitHandler {
public:
    static constexpr int listMode = 0;
    static constexpr int graphicMode = 1;
    // Scroll-bar request codes, as the window system numbers them.
    enum ScrollCode {
        LINE_UP = 0,
        LINE_DOWN = 1,
        PAGE_UP = 2,
        PAGE_DOWN = 3,
        THUMB_POSITION = 4,
        THUMB_TRACK = 5,
        END_SCROLL = 8
    };

    // The mode comes from the process-wide counter: a frame makes its list
    // pane first and its graphic pane second.
    explicit CKel3View(CChildFrame* frame, QWidget* parent = nullptr);
    ~CKel3View() override;

    int getMode() const { return mode; }
    bool isGraphicPane() const { return mode == graphicMode; }
    CChildFrame* getFrame() const { return frame; }
    // The cache of the frame's key, or the repository's shared empty cache.
    const KelOVCache& getCache() const;
    // The cache of the frame's key when the repository holds one; what a
    // pane changes goes there (never into the shared empty cache).
    KelOVCache* getOwnCache() const;
    // The laid-out content of the last paint of a graphic pane (hit tests).
    GScene* getScene() const { return scene.get(); }

    // The first update after the panes exist: the graphic pane starts to
    // listen.
    void OnInitialUpdate();
    void OnActivateView(bool activate);
    void OnUpdate();
    void OnDestroy();
    void OnSize(int width, int height);
    void OnDraw(QPainter* dc);
    void OnHScroll(int code, int thumb);
    void OnVScroll(int code, int thumb);
    // The frame's tool-bar commands that belong to the panes; false for a
    // command the view does not carry out.
    bool OnCommand(int id);

    void updateScrollInfo(bool skipVertical, bool skipHorizontal, bool rowsFromTree);
    void resetView(GDevice* device);
    void updateCaption();
    void redraw();

    // Listener.
    void update(const std::list<KelNotification>& queue, KelListener* sender) override;
    // Hit handler: selection and the popup menu come with the interaction.
    void onHit(GObject* object, int action, int value, KelObject* modelObject) override;

    // Paints go through this factory's painters (by default the Qt painter
    // of the paint device context); not owned.
    void setDeviceFactory(GDeviceFactory* factory);
    // Process-wide count of the paints of a graphic pane (the debug label).
    static int getPaintCount() { return s_paintCount; }

    // The value of a 16-bit thumb position read as signed.
    static int thumbPosition(int thumb) { return thumb < 0 ? thumb + 65536 : thumb; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    void focusInEvent(QFocusEvent* event) override;

private:
    void paintList(GDevice* device, QPainter* dc);
    void invalidateFrame();
    void onBarAction(bool horizontal, int action);
    void fullRefresh(int op, bool databaseChange);

    static int s_modeCounter;
    static int s_paintCount;

    CChildFrame* frame;
    int mode = listMode;
    std::unique_ptr<GScene> scene;
    // The scene's painter keeps a pointer to its device; the device lives as
    // long as the scene, cleared once the paint is over.
    std::unique_ptr<GDevice> sceneDevice;
    std::unique_ptr<GDCDeviceFactory> ownFactory;
    GDeviceFactory* factory = nullptr;
    bool listening = false;
    bool inBarAction = false;
};
