/*
 * Draws the family tree of a root person and lets the user zoom, scroll, click and export it.
 * Changes are not drawn at once: a new root, a zoom or a model notification sets flags
 * (rebuildTree, updateScrollBars, resetScroll) and asks for a repaint, and canvasPaint then builds
 * the tree, measures it, sets the bars and moves the scene, in that order. Tree and window scene
 * are kept between paints; the scene refers to the tree, so it has to go first. The origin left by
 * the last paint turns mouse points into tree coordinates for clicks and tips.
 */
#include "kel3/views/genview.h"

#include <algorithm>
#include <cmath>

#include <QAction>
#include <QHelpEvent>
#include <QIcon>
#include <QMainWindow>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStatusBar>
#include <QStyle>
#include <QToolBar>
#include <QToolTip>
#include <QWheelEvent>

#include "device/gdcdevice.h"
#include "device/gdcpainter.h"
#include "kel/draw/gcontext.h"
#include "kel/draw/ggentree.h"
#include "kel/draw/gscene.h"
#include "kel/lang/kdict.h"
#include "kel/model/resetcount.h"
#include "kel/model/guictx.h"
#include "kel/model/kapp.h"
#include "kel/model/kobject.h"
#include "kel/model/viewtype.h"
#include "kel3/common/busycursor.h"
#include "kel3/common/commandids.h"
#include "kel3/common/kelicon.h"
#include "kel3/common/modelaccess.h"
#include "kel3/common/shellhost.h"
#include "kel3/common/shellservices.h"
#include "kel3/common/uiguard.h"
#include "kel3/common/uitrace.h"
#include "kel3/common/viewpicture.h"
#include "kel3/views/sceneholder.h"
#include "qycore/qyio.h"
#include "qycore/qystring.h"

namespace {

// Before scaling: the tree is given this along with the scale, while canvasPaint scales a copy to
// place the root's box.
const GPoint kBoxSize(150, 32);
constexpr int kSpacing = 80;
constexpr int kGenerations = 10;
constexpr int kRootLinkKind = 1;

// Empty: the application's menu, the database tree bar's popup.
KelGenView::ObjectMenu& objectMenu() {
    // Local to the function, so it exists from the first call, whatever order the program's other
    // statics are made in.
    static KelGenView::ObjectMenu menu;
    return menu;
}

// What replaces the plain picture saving (saveViewAsPicture, where the file
// name's extension chooses the format); empty: nothing does.
KelGenView::PictureSaver& pictureSaver() {
    static KelGenView::PictureSaver saver;
    return saver;
}

}  // namespace

void KelGenView::setObjectMenu(ObjectMenu menu) {
    objectMenu() = std::move(menu);
}

void KelGenView::setPictureSaver(PictureSaver saver) {
    pictureSaver() = std::move(saver);
}

KelGenView::KelGenView(const KelWindowContext& context, QWidget* parent, int number,
                       KelShellHost* application)
    : KelCanvasView(parent, KelViewType::GENEALOGY, 4), context(context), application(application) {
    toolBar->setFixedHeight(28);
    // One button of the tool bar: the id becomes the action's object name, and the handler runs
    // through kelGuarded.
    struct Tool {
        int id;
        const char* text;
        const char* icon;
        QStyle::StandardPixmap fallback;
        void (KelGenView::*handler)();
    };
    const Tool tools[] = {
        {KelCmd::ZOOM_OUT, "Zoom out", "zoom-out", QStyle::SP_CustomBase, &KelGenView::OnZoomOut},
        {KelCmd::ZOOM_IN, "Zoom in", "zoom-in", QStyle::SP_CustomBase, &KelGenView::OnZoomIn},
        {KelCmd::FILE_SAVE_VIEW_IMAGE, "Save as picture file", "document-save-as",
         QStyle::SP_DialogSaveButton, &KelGenView::OnEvExport},
    };
    for (const Tool& tool : tools) {
        QAction* action = toolBar->addAction(toolIcon(tool.icon, tool.fallback, this),
                                             QString::fromLatin1(tool.text));
        action->setObjectName(QString::number(tool.id));
        action->setToolTip(QString::fromLatin1(tool.text));
        // Copied for the lambda to keep: the table ends with the constructor, the action lives on.
        const auto handler = tool.handler;
        connect(action, &QAction::triggered, this,
                [this, handler] { kelGuarded("Command", [&] { (this->*handler)(); }); });
    }
    for (QScrollBar* bar : {hbar, vbar}) {
        // No bar shows until a paint finds the tree reaching outside the canvas; recomputeBar then
        // sets the range and shows it.
        bar->setRange(0, 0);
        bar->hide();
        connect(bar, &QScrollBar::actionTriggered, this,
                [this, bar](int action) { onScroll(bar, action); });
        // Repaints on a change of value, also one made by setValue in recomputeBar.
        connect(bar, &QScrollBar::valueChanged, canvas, [this] { canvas->update(); });
    }

    context.model().getNotifier()->addListener(this);
    rootPerson = context.display()
                     .getWorkspace()
                     .getViews()[KelViewType::GENEALOGY][number]
                     .getIdentityProperty("id");
    // Compared in update() to tell a root taken before a reset from one taken after it.
    rootSinceReset = kelApplicationResets();
    updateScrollBars = true;
    // A root restored from the workspace starts in the middle as a chosen
    // one does, not at the tree's empty top-left corner.
    resetScroll = true;
}

KelGenView::~KelGenView() {
    // Off the notifier first, so that no notification reaches a view whose tree is gone.
    context.model().getNotifier()->removeListener(this);
    dropTree();
}

KelViewKey KelGenView::getViewKey() const {
    // The frame need not be the direct parent, so the search goes up until one is met.
    for (QWidget* w = parentWidget(); w; w = w->parentWidget()) {
        if (auto* frame = dynamic_cast<KelViewFrame*>(w))
            return KelViewKey(frame->getViewType(), frame->getViewNumber());
    }
    return KelViewKey(KelViewType::GENEALOGY, 0);
}

// Stores the root in the view's workspace entry as well as in the member, because the constructor
// and the reset branch of update() read it back from there. The tree is not built here: the flags
// make the next paint replace it and centre it on the new root.
void KelGenView::setRootPerson(const KelUIdent& person) {
    QyTraceScope trace("KelGenView::setRootPerson", __FILE__, __LINE__, QyLevel::DEBUG);
    rootPerson = person;
    rootSinceReset = kelApplicationResets();
    const KelViewKey key = getViewKey();
    context.currentWorkspace().getViews()[key.type][key.number].setIdentityProperty("id", person);
    updateScrollBars = true;
    resetScroll = true;
    rebuildTree = true;
    invalidate();
}

void KelGenView::invalidate() {
    canvas->update();
}

void KelGenView::dropTree() {
    // The scene holds the tree as a child but the view owns it, so the scene goes before the tree
    // is deleted. Without a tree the delete does nothing.
    dropWindowScene();
    delete tree;
    tree = nullptr;
}

void KelGenView::dropWindowScene() {
    windowScene.reset();
    // Points into the scene's painter and is not owned, so it must be cleared together with the
    // scene.
    windowDevice = nullptr;
}

GScene* KelGenView::getWindowScene() const {
    return windowScene ? windowScene->get() : nullptr;
}

void KelGenView::setFrameTitle(const std::wstring& name) {
    for (QWidget* w = parentWidget(); w; w = w->parentWidget()) {
        if (auto* frame = dynamic_cast<KelGenClientFrm*>(w)) {
            frame->setTitle(name);
            return;
        }
    }
}

// Zooming in makes the boxes larger; out, smaller down to a tenth. The top
// keeps the tree's pixels far inside the painter's integers.
void KelGenView::OnZoomIn() {
    // A step in and a step out do not cancel: 1.0 becomes 1.1, and 1.1 * 0.9 is 0.99.
    scale = std::min(10.0, scale * 1.1);
    rebuildTree = true;
    updateScrollBars = true;
    invalidate();
}

// Neither zoom sets resetScroll, so recomputeBar carries the scroll position over in proportion to
// the new size of the tree.
void KelGenView::OnZoomOut() {
    scale = std::max(0.1, scale * 0.9);
    rebuildTree = true;
    updateScrollBars = true;
    invalidate();
}

GScene* KelGenView::createScene(GDeviceFactory& factory, const GDeviceParams& params,
                                bool forImage) {
    // The tree's labels take their fonts from the new scene: the window's
    // scene is made again at the next paint.
    dropWindowScene();
    return makeScene(factory, params, forImage);
}

// Without a tree the scene is just a filled background. For an image the tree is shifted by minus
// its top left corner: bounds that begin at (-300, -200) put it at (300, 200), so the corner lands
// on (0, 0). For the window it goes to the current origin, which canvasPaint notes in
// windowOrigin.
GScene* KelGenView::makeScene(GDeviceFactory& factory, const GDeviceParams& params, bool forImage) {
    GDevice* device = factory.createDevice(params);
    GPainter* painter = factory.createPainter(device);
    auto* scene = new GScene(device, GPoint(), GPoint(params.width, params.height), painter);
    scene->setFillBackground(true);
    if (tree) {
        GPoint topLeft, bottomRight;
        if (forImage) tree->getBounds(topLeft, bottomRight);
        scene->addChild(tree, forImage ? GPoint() - topLeft : origin, false);
    }
    return scene;
}

// p1 and p2 are the tree's edges on the canvas when the root is centred. For an extent of 800 and
// a tree from -200 to 1100 the maximum is 1100 + 200 = 1300 and the bar runs from 0 to 500. A
// reset puts it at 200, where the root is in the middle. Otherwise the old position is scaled: 250
// of 1300 becomes 375 of 1950. A tree that fits hides the bar.
void KelGenView::recomputeBar(QScrollBar* bar, int& maximum, int extent, int p1, int p2) {
    if (p2 > extent || p1 < 0) {
        const int newMaximum = std::max(extent, p2) - std::min(p1, 0);
        int position = 0;
        if (resetScroll)
            position = p1 < 0 ? -p1 : 0;
        else if (maximum > 0)
            position = static_cast<int>(static_cast<double>(bar->value()) / maximum * newMaximum);
        maximum = newMaximum;
        // The range comes before the value, as setValue clamps to the range in force.
        bar->setRange(0, std::max(0, maximum - extent));
        bar->setPageStep(std::max(1, extent));
        bar->setValue(position);
        bar->show();
    } else {
        maximum = 0;
        bar->setRange(0, 0);
        bar->setValue(0);
        bar->hide();
    }
}

// First settles which tree to show. A root whose database is not open or is unloaded drops the
// tree; a person that is found gets a new one if asked for or if there is none; a person not found
// leaves the old tree until a rebuild is asked for. After that the scene is reused or made, the
// bars are set and the tree is painted.
void KelGenView::canvasPaint(QPainter& dc, const QSize& size) {
    const int width = size.width();
    const int height = size.height();
    GPoint box = kBoxSize;
    box.scale(scale);
    KelApplication& model = context.model();
    KelDatabaseGroup& group = model.getDatabases();
    const KelDatabaseInstance* rootDatabase =
        rootPerson.isSet() ? context.openedDatabase(rootPerson.getDbid()) : nullptr;
    const bool showable = rootDatabase && !rootDatabase->isUnloaded();
    // Static because the window's scene is held with this factory from one paint to the next.
    static GDCDeviceFactory factory;
    GDeviceParams params;
    params.width = width;
    params.height = height;
    params.dc = &dc;
    KelObject* person = showable ? group.getObject(rootPerson) : nullptr;
    if (!showable) {
        dropTree();
    } else if (person) {
        if (rebuildTree || !tree) {
            setFrameTitle(person->getDisplayName(model.getCurrentLanguage()));
            dropTree();
            tree = new GGenTree(GDrawContext::of(model), KelPersonLink(person, kRootLinkKind),
                                kBoxSize, kBoxSize, kSpacing, kGenerations, kGenerations, scale);
            rebuildTree = false;
            measured = false;
        }
    } else if (rebuildTree) {
        // The tree's boxes point at objects of a database that changed under
        // it (a reload, a deletion): they may be gone.
        dropTree();
    }
    if (!tree) {
        dropWindowScene();
        // A scene for this paint alone: it clears the canvas to the background.
        KelSceneHolder scene(factory, makeScene(factory, params, false));
        scene->paint();
        return;
    }
    if (windowScene && windowDevice && windowSize == size) {
        // Tree and size are those of the last paint, as dropTree also drops the scene; just the
        // device context is new.
        windowDevice->setDC(&dc);
    } else {
        dropWindowScene();
        windowScene = std::make_unique<KelSceneHolder>(factory, makeScene(factory, params, false));
        auto* painter = dynamic_cast<GDCPainter*>(windowScene->get()->getPainter());
        windowDevice = painter ? dynamic_cast<GDCDevice*>(painter->getDevice()) : nullptr;
        windowSize = size;
        windowOrigin = origin;
    }
    if (!measured) {
        // Once a tree: its frames measured as if all of them were drawn. A
        // text line taller than a box makes the box, and so the tree, taller:
        // the bars are set for the measured tree.
        tree->measureBoxes(*windowScene->get());
        tree->getBounds(treeTopLeft, treeBottomRight);
        measured = true;
        updateScrollBars = true;
    }
    // When the person is not found but the tree was kept, the origin of the last paint stays in
    // force.
    if (person) {
        // Where the tree's own (0, 0) goes. On a canvas 800 wide at scale 1 the x is 400 - 75 =
        // 325, so a box of 150 that begins there fills 325 to 475, the middle.
        const GPoint centre(width / 2 - box.x() / 2, height / 2 - box.y() / 2);
        const GPoint p1 = treeTopLeft + centre;
        const GPoint p2 = treeBottomRight + centre;
        if (updateScrollBars) {
            // A bar that shows or hides resizes the canvas, at once or
            // later: that resize asks for the bars again, for the new size.
            updateScrollBars = false;
            recomputeBar(hbar, hMaximum, width, p1.x(), p2.x());
            recomputeBar(vbar, vMaximum, height, p1.y(), p2.y());
            resetScroll = false;
        }
        // The bars count from the tree's left and top edges when these lie outside the canvas;
        // adding the negative edge makes that a shift from the centred place. With p1.x at -200, a
        // bar at 200 gives an offset of 0, and a bar at 0 gives -200, which moves the tree right
        // until its left edge is at 0.
        GPoint offset(hbar->value(), vbar->value());
        if (p1.x() < 0) offset.x() += p1.x();
        if (p1.y() < 0) offset.y() += p1.y();
        origin = centre - offset;
    }
    // The scene still has the tree where the last paint put it, so it is moved by the difference
    // alone.
    windowScene->get()->move(origin - windowOrigin);
    windowOrigin = origin;
    windowScene->get()->paint();
    // The device context lives for this paint only.
    if (windowDevice)
        windowDevice->setDC(nullptr);
    else
        dropWindowScene();
}

// Undoes the shift of the last paint: with the origin at (325, 284) the canvas point (400, 300)
// becomes (75, 16).
GPoint KelGenView::toTreePoint(const QPoint& point) const {
    return GPoint(point.x(), point.y()) - origin;
}

void KelGenView::canvasMousePress(QMouseEvent* event) {
    if (!tree) return;
    int action = -1;
    if (event->button() == Qt::LeftButton)
        action = GHIT_SELECT;
    else if (event->button() == Qt::RightButton)
        action = GHIT_CONTEXT_MENU;
    if (action < 0) return;
    // Stored before the hit test, since onHit, which the test is given as handler, opens the menu
    // at this point.
    menuPosition = event->globalPosition().toPoint();
    tree->hitTest(toTreePoint(event->position().toPoint()), action, *this);
}

// Both buttons select the object, and the selection is dispatched before a menu opens, so that the
// listeners have heard of it by then. The menu set by setObjectMenu goes before the application's;
// with neither, a right click only selects. This view's own update() ignores SELECT, so a click
// does not rebuild the tree.
void KelGenView::onHit(GObject*, int action, int, KelObject* object) {
    if (!object || (action != GHIT_SELECT && action != GHIT_CONTEXT_MENU)) return;
    KelApplication& model = context.model();
    model.setSelection(KelSelection(object->getOid(), KelUIdent()));
    model.getNotifier()->dispatch(nullptr);
    if (action != GHIT_CONTEXT_MENU) return;
    if (objectMenu())
        objectMenu()(window(), menuPosition);
    else if (application)
        application->showObjectMenu(window(), model.getSelection(), menuPosition, true);
}

void KelGenView::canvasMouseMove(QMouseEvent* event) {
    const QPoint at = event->position().toPoint();
    statusText = QStringLiteral("(%1,%2)").arg(at.x() + hbar->value()).arg(at.y() + vbar->value());
    if (application) application->setStatusText(KelShellHost::MESSAGE_PANE, statusText);
}

void KelGenView::canvasWheel(QWheelEvent* event) {
    // Without Ctrl the event is left unaccepted, so Qt offers it to the parent widget.
    if (!(event->modifiers() & Qt::ControlModifier)) {
        event->ignore();
        return;
    }
    // Turned away from the user the wheel zooms in, towards the user out.
    if (event->angleDelta().y() > 0)
        OnZoomIn();
    else
        OnZoomOut();
    event->accept();
}

void KelGenView::canvasResized() {
    // The layout does not depend on the window: only the bars follow.
    updateScrollBars = true;
}

bool KelGenView::canvasToolTip(QHelpEvent* event) {
    if (!tree) return false;
    GHitCollector hit;
    if (!tree->hitTest(toTreePoint(event->pos()), GHIT_TOOLTIP, hit) || !hit.object || !hit.hit) {
        QToolTip::hideText();
        return true;
    }
    GPoint topLeft, bottomRight, at;
    hit.hit->getBounds(topLeft, bottomRight);
    // Gives the place of the graphic that was hit within the tree; adding the origin makes it a
    // place on the canvas, where the tip's area is measured.
    tree->findPosition(hit.hit, at);
    const GPoint shift = at + origin;
    const QRect area(QPoint(topLeft.x() + shift.x(), topLeft.y() + shift.y()),
                     QPoint(bottomRight.x() + shift.x(), bottomRight.y() + shift.y()));
    const std::wstring tip = objectTooltipText(GDrawContext::of(context.model()), hit.object);
    // The text is escaped before its line ends become line break tags; the other way round the
    // tags themselves would be escaped and shown. The tip goes when the mouse leaves the area, or
    // after ten seconds.
    QToolTip::showText(event->globalPos(),
                       QString::fromStdWString(tip).toHtmlEscaped().replace('\n', "<br/>"), canvas,
                       area, 10000);
    return true;
}

void KelGenView::onScroll(QScrollBar* /*bar*/, int action) {
    // The position is already the action's; the value follows it.
    if (action == QAbstractSlider::SliderNoAction) return;
    invalidate();
}

void KelGenView::OnEvExport() {
    QyTraceScope trace("KelGenView::OnEvExport", __FILE__, __LINE__, QyLevel::DEBUG);
    if (!tree) return;
    GPoint topLeft, bottomRight;
    // The picture is as large as the tree at its present scale, whatever part of it the window
    // shows.
    const GPoint size = tree->getBounds(topLeft, bottomRight);
    GBitmapDeviceFactory factory;
    GDeviceParams params;
    params.width = size.x();
    params.height = size.y();
    KelSceneHolder scene(factory, createScene(factory, params, true));
    if (pictureSaver())
        pictureSaver()(*scene);
    else
        saveViewAsPicture(context, *scene);
}

// A queue of nothing but SELECT leaves the tree standing unless a reset took place; otherwise the
// tree is dropped here and built by the next paint.
void KelGenView::update(const std::list<KelNotification>& queue, KelListener*) {
    kelGuarded("Genealogical view update", [&] {
        bool changed = false;
        // Every database was closed at once (New Workspace, Open Workspace):
        // the root goes with its database, and one that took its id since
        // is not looked in. The root is the workspace's own when its
        // database is open.
        if (rootSinceReset != kelApplicationResets()) {
            rootSinceReset = kelApplicationResets();
            const KelViewKey key = getViewKey();
            rootPerson =
                context.currentWorkspace().getViews()[key.type][key.number].getIdentityProperty(
                    "id");
            if (rootPerson.isSet() &&
                (rootPerson.getDbid() == 0 || !context.openedDatabase(rootPerson.getDbid())))
                rootPerson = KelUIdent();
            setFrameTitle(std::wstring());
            changed = true;
        }
        for (const KelNotification& notification : queue) {
            switch (notification.getOp()) {
                case KelNotification::SELECT:
                    break;
                case KelNotification::DELETE:
                    if (notification.getId().getDbid() == rootPerson.getDbid())
                        rootPerson = KelUIdent();
                    changed = true;
                    break;
                case KelNotification::MODIFIED_LG:
                    // Looks the title's prefix up again in the current language; the person's name
                    // returns when canvasPaint rebuilds the tree.
                    setFrameTitle(std::wstring());
                    changed = true;
                    break;
                default:
                    changed = true;
                    break;
            }
        }
        if (changed) {
            // The boxes point at persons that the change may have freed (a
            // closed database, a deletion, a reload): no click or tip may
            // reach them before the next paint builds the tree again.
            dropTree();
            rebuildTree = true;
            updateScrollBars = true;
            invalidate();
        }
    });
}

// ---------------------------------------------------------------- frame

KelGenClientFrm::KelGenClientFrm(KelShellHost& application, int number)
    : KelViewFrame(application, KelViewType::GENEALOGY, number) {
    setWindowIcon(kelIcon(KelIcon::PERSON));
    // The plain widget from the base constructor. It is fetched before setWidget replaces it and
    // deleted here, as QMdiSubWindow lets go of the old widget without deleting it.
    QWidget* placeholder = widget();
    view = new KelGenView(application, this, number, &application);
    setWidget(view);
    delete placeholder;
}

QString KelGenClientFrm::defaultTitle() const {
    const int language = application.language();
    return QString::fromStdWString(
        toUpperFirstW(application.dictionaries().lookup("genealogical-view - ", language)));
}

void KelGenClientFrm::setTitle(const std::wstring& name) {
    setWindowTitle(defaultTitle() + QString::fromStdWString(name));
}
