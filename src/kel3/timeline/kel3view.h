// CKel3View: one pane of a timeline window. The left pane of a frame lists
// the view's objects as an indented tree, the right pane draws the time
// scale, the period bands and the event bars; both read the event cache of
// the frame's view key. The graphic pane owns the two scroll bars and
// listens to the model's notifications; the list pane follows it.
#pragma once

#include <functional>
#include <list>
#include <memory>

#include <QAbstractScrollArea>
#include <QPoint>
#include <QRect>
#include <QString>

#include "kel/draw/gobject.h"
#include "kel/model/kident.h"
#include "kel/model/knotify.h"

class KelWindowContext;
class CChildFrame;
class GDevice;
class GDCDeviceFactory;
class GDeviceFactory;
class GScene;
class KelCmdUI;
class KelCommandRegistry;
class KelShellHost;
class KelOVCache;
class KelSelection;
class KelTreeItem;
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
    CKel3View(const KelWindowContext& context, CChildFrame* frame, QWidget* parent = nullptr);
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
    void OnDestroy();
    void OnSize(int width, int height);
    void OnDraw(QPainter* dc);
    void OnHScroll(int code, int thumb);
    void OnVScroll(int code, int thumb);
    // The view's commands (sorting, zooming, the exports, a few forwarded
    // ones); false for a command the view does not carry out. Ids from
    // 50000 up (the popup menu's own) are taken without action.
    bool OnCommand(int id);

    void updateScrollInfo(bool skipVertical, bool skipHorizontal, bool rowsFromTree);
    // Scrolls down to the first row of the database: the rows of every open
    // database are shown, those of the databases opened before come first.
    void showDatabaseRows(std::uint32_t dbid);
    // The same once the notification that the database was added has built
    // the rows.
    void showDatabaseRowsWhenAdded(std::uint32_t dbid) { rowsToShow = dbid; }
    // Scrolls to the row of an object the view shows (a row of its own or
    // one below its parent's) unless it is in view: a new object's row may
    // lie below the rows of other databases.
    void showRowOf(const KelUIdent& id);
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
    // The value of a 16-bit thumb position read as signed.
    static int thumbPosition(int thumb) { return thumb < 0 ? thumb + 65536 : thumb; }

    // The row under y counted from the first visible row; -1 above the
    // rows (time scale and period bands).
    static int rowFromY(int y, const KelOVCache& cache, int periodBandHeight);
    // Makes the object of the visible row the selection; false when the row
    // has no object that can be selected (nothing changes) or no item (the
    // selection is cleared).
    bool selectRow(int row, bool dispatch);
    void sortBy(int code, int id);

    // Mouse handling; points in the pane's client coordinates.
    void OnLButtonDown(Qt::MouseButtons buttons, const QPoint& point);
    void OnLButtonDblClk(Qt::MouseButtons buttons, const QPoint& point);
    void OnRButtonDown(const QPoint& point);
    void OnMouseMove(const QPoint& point);
    void OnMouseWheel(int delta);
    // The text that a mouse move writes into the status bar.
    const QString& getStatusText() const { return statusText; }

    // The tool of a tip: the object's id, the area of its graphic in the
    // pane and the object's description.
    struct ToolInfo {
        int id = -1;
        unsigned flags = 0;
        QRect rect;
        QString text;
    };
    // The object's id, or -1 when no object is under the point.
    int OnToolHitTest(const QPoint& point, ToolInfo* info) const;

    void OnEvExport();
    void OnSimileExport();
    // The SIMILE button: enabled while the cache holds rows to export.
    void OnUpdateSimileExport(KelCmdUI& ui) const;
    void OnDatabaseSelect();

    // The object popup menu, run for the selection at a screen position (an
    // empty one: the application's, the database tree's menu).
    using ObjectMenu =
        std::function<void(QWidget* owner, const KelSelection& selection, const QPoint& at)>;
    static void setObjectMenu(ObjectMenu menu);
    // Saves the off-screen scene of an image export (by default the
    // application's picture saving, which asks for the file).
    using PictureSaver = std::function<void(GScene&)>;
    static void setPictureSaver(PictureSaver saver);
    // Gives the menu's view commands (sorting, the image) to the active
    // timeline window.
    static void registerCommands(KelShellHost& application);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    void focusInEvent(QFocusEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    bool viewportEvent(QEvent* event) override;

private:
    const KelWindowContext& context;
    void paintList(GDevice* device, QPainter* dc);
    void invalidateFrame();
    void onBarAction(bool horizontal, int action);
    // What the notifications of one dispatch ask of the view, made once.
    struct Refresh {
        bool full = false;       // scroll bars, time range, caption, boxes
        bool remap = false;      // the rows built again from the databases
        bool withRange = false;  // the first date brought into the range
        bool scroll = false;
        bool caption = false;
        bool invalidate = false;
    };
    // superseded: a later notification of the queue builds the rows again.
    void handle(const KelNotification& notification, bool superseded, Refresh& pending);
    void flush(Refresh& pending);
    void fullRefresh(bool remap, bool withRange);
    // Scrolls to the first row whose object is wanted; with unlessShown not
    // when that row is in view.
    // mayBeWanted, when given, passes over items cheaply before their objects
    // are asked.
    void showFirstRow(const std::function<bool(const KelObject&)>& wanted, bool unlessShown);
    // The row first in the pane (or as near as the last rows let it).
    void showRow(KelOVCache& cache, int row);
    void zoom(int step);
    void toggleSetting(const char* name);
    void showObjectMenu(const QPoint& at);
    void setStatusText(const QString& text);

    static int s_modeCounter;
    static int s_paintCount;

    CChildFrame* frame;
    // The application of the frame; null for a pane made on its own.
    KelShellHost* application;
    int mode = listMode;
    std::unique_ptr<GScene> scene;
    // The scene's painter keeps a pointer to its device; the device lives as
    // long as the scene, cleared once the paint is over.
    std::unique_ptr<GDevice> sceneDevice;
    std::unique_ptr<GDCDeviceFactory> ownFactory;
    GDeviceFactory* factory = nullptr;
    bool listening = false;
    bool inBarAction = false;
    // The dispatch being handled opened databases and changed nothing else.
    bool followOpened = false;
    // The database whose rows are shown when its addition is heard; 0: none.
    std::uint32_t rowsToShow = 0;
    // Screen position of the mouse message being handled (the popup menu).
    QPoint messagePosition;
    QString statusText;
};
