// CKel3View's interaction: selection by clicks, expansion by double clicks,
// the object popup menu, the date under the cursor, the wheel zoom, tool
// tips, the view's commands and the two exports (image, SIMILE project).

#include <algorithm>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include <QAction>
#include <QHelpEvent>
#include <QMouseEvent>
#include <QToolTip>
#include <QWheelEvent>

#include "device/gdcdevice.h"
#include "kel/draw/gcontext.h"
#include "kel/draw/gevmap.h"
#include "kel/draw/gscene.h"
#include "kel/html/htmlmap.h"
#include "kel/html/htmlnav.h"
#include "kel/model/dbgroup.h"
#include "kel/model/kapp.h"
#include "kel/model/kobject.h"
#include "kel/model/kref.h"
#include "kel/model/ktree.h"
#include "kel/model/ovcache.h"
#include "kel/model/viewtype.h"
#include "kel/time/ktime.h"
#include "kel/time/tslevel.h"
#include "kel3/common/commandregistry.h"
#include "kel3/common/kel3messenger.h"
#include "kel3/common/modelaccess.h"
#include "kel3/common/shellhost.h"
#include "kel3/common/shellservices.h"
#include "kel3/common/uiguard.h"
#include "kel3/common/uitrace.h"
#include "kel3/common/viewpicture.h"
#include "kel3/timeline/childframe.h"
#include "kel3/timeline/kel3view.h"
#include "kel3/timeline/timelinepropertiesdlg.h"
#include "kel3/timeline/viewanchor.h"
#include "kel3/views/sceneholder.h"
#include "noxcore/noxpath.h"
#include "qycore/messenger.h"
#include "qycore/qydate.h"
#include "qycore/qyio.h"

namespace {

// Sort commands and their criterion codes, in menu order.
constexpr std::pair<int, int> kSortCommands[] = {
    {KelCmd::SORT_BY_NAME, 2},
    {KelCmd::SORT_BY_DATE, 5},
    {KelCmd::SORT_BY_DURATION, 6},
    {KelCmd::SORT_BY_DATABASE_ORDER, 7},
    {KelCmd::SORT_BY_DATABASE_AND_NAME, 8},
    {KelCmd::SORT_BY_DATABASE_AND_DATE, 9},
    {KelCmd::SORT_BY_DATABASE_AND_DURATION, 10},
};

void clearSelection(KelApplication& model, bool dispatch) {
    model.setSelection(KelSelection());
    if (dispatch) model.getNotifier()->dispatch(nullptr);
}

// Empty: the application's menu, the database tree bar's popup.
CKel3View::ObjectMenu& objectMenu() {
    static CKel3View::ObjectMenu menu;
    return menu;
}

// What replaces the plain picture saving (saveViewAsPicture); empty:
// nothing does.
CKel3View::PictureSaver& pictureSaver() {
    static CKel3View::PictureSaver saver;
    return saver;
}

// The largest bitmap an image export builds: 1 GiB of 32-bit pixels, and
// sides the picture formats and the painter can take.
constexpr long long kMaxPicturePixels = 1LL << 28;
constexpr int kMaxPictureSide = 32767;

}  // namespace

void CKel3View::setObjectMenu(ObjectMenu menu) {
    objectMenu() = std::move(menu);
}

void CKel3View::setPictureSaver(PictureSaver saver) {
    pictureSaver() = std::move(saver);
}

// ---------------------------------------------------------------- rows and selection

int CKel3View::rowFromY(int y, const KelOVCache& cache, int periodBandHeight) {
    const int y0 = cache.getTimeScaleHeight() + periodBandHeight;
    if (y < y0) return -1;
    // The cache keeps the row height positive; a damaged workspace may not.
    const int height = std::max(1, cache.getRowHeight());
    return (y - y0) / height;
}

bool CKel3View::selectRow(int row, bool dispatch) {
    const KelEventTree* tree = getCache().getTree();
    const int id = tree && row >= 0 ? tree->visibleAt(row) : 0;
    const KelTreeItem* item = id != 0 ? &tree->getItem(id) : nullptr;
    if (!item || item->getId() == 0) {
        clearSelection(context.model(), dispatch);
        return false;
    }
    const KelObject* object = item->getData();
    if (!object) return false;
    KelSelection selection;
    if (object->getClassId() == KelClassId::RELATION) {
        // A relation row stands for the link from its parent row's object.
        if (item->getPid() == 0) return false;
        const KelObject* parent = tree->getItem(item->getPid()).getData();
        if (!parent) return false;
        KelUIdent link;
        object->getLink().toUIdent(link, false);
        selection = KelSelection(link, parent->getOid());
    } else {
        const KelObject* parent = object->getParent();
        selection = KelSelection(object->getOid(), parent ? parent->getOid() : KelUIdent());
    }
    context.model().setSelection(selection);
    if (dispatch) context.model().getNotifier()->dispatch(nullptr);
    return true;
}

// ---------------------------------------------------------------- mouse

void CKel3View::mousePressEvent(QMouseEvent* event) {
    messagePosition = event->globalPosition().toPoint();
    const QPoint at = event->position().toPoint();
    kelGuarded("A click on the timeline", [&] {
        if (event->button() == Qt::LeftButton)
            OnLButtonDown(event->buttons(), at);
        else if (event->button() == Qt::RightButton)
            OnRButtonDown(at);
    });
    QAbstractScrollArea::mousePressEvent(event);
}

void CKel3View::mouseDoubleClickEvent(QMouseEvent* event) {
    messagePosition = event->globalPosition().toPoint();
    kelGuarded("A double click on the timeline", [&] {
        if (event->button() == Qt::LeftButton)
            OnLButtonDblClk(event->buttons(), event->position().toPoint());
    });
    QAbstractScrollArea::mouseDoubleClickEvent(event);
}

void CKel3View::mouseMoveEvent(QMouseEvent* event) {
    kelGuarded("Showing the date under the cursor",
               [&] { OnMouseMove(event->position().toPoint()); });
    QAbstractScrollArea::mouseMoveEvent(event);
}

void CKel3View::wheelEvent(QWheelEvent* event) {
    if (!isGraphicPane()) {
        QAbstractScrollArea::wheelEvent(event);
        return;
    }
    kelGuarded("Zooming the timeline", [&] { OnMouseWheel(event->angleDelta().y()); });
    event->accept();
}

bool CKel3View::viewportEvent(QEvent* event) {
    if (event->type() != QEvent::ToolTip || !isGraphicPane())
        return QAbstractScrollArea::viewportEvent(event);
    auto* help = static_cast<QHelpEvent*>(event);
    ToolInfo info;
    if (OnToolHitTest(help->pos(), &info) < 0) {
        QToolTip::hideText();
        event->ignore();
        return true;
    }
    QToolTip::showText(help->globalPos(), info.text, viewport(), info.rect, 10000);
    return true;
}

void CKel3View::OnLButtonDown(Qt::MouseButtons buttons, const QPoint& point) {
    if (!isGraphicPane()) {
        if (!(buttons & Qt::LeftButton)) return;
        const KelOVCache& cache = getCache();
        const int r = rowFromY(point.y(), cache, frame ? frame->getPeriodBandHeight() : 0);
        if (r >= 0)
            selectRow(r + cache.getFirstRow(), true);
        else
            clearSelection(context.model(), true);
        return;
    }
    if (!scene) return;
    // The hit is acted on once the test is over: the dispatch may reach
    // listeners that change what the scene's graphics point at.
    GHitCollector hit;
    if (scene->hitTest(GPoint(point.x(), point.y()), GHIT_SELECT, hit) && hit.object)
        onHit(hit.hit, GHIT_SELECT, hit.unused, hit.object);
    else
        clearSelection(context.model(), true);
}

void CKel3View::OnLButtonDblClk(Qt::MouseButtons buttons, const QPoint& point) {
    KelOVCache* cache = getOwnCache();
    if ((buttons & Qt::LeftButton) && cache && std::as_const(*cache).getTree()) {
        const int r = rowFromY(point.y(), *cache, frame ? frame->getPeriodBandHeight() : 0);
        const int row = r + cache->getFirstRow();
        // Read first: a tree shared with another timeline is copied only
        // when the click really opens or closes a branch.
        const KelEventTree* shown = std::as_const(*cache).getTree();
        const int id = r >= 0 ? shown->visibleAt(row) : 0;
        if (id != 0 && shown->getItem(id).getId() != 0) {
            cache->getTree()->getItem(id).toggleExpanded();
            cache->invalidateRowIndex();
            selectRow(row, false);
            context.model().getNotifier()->postAndDispatch(
                KelNotification(KelNotification::REDRAW_EVV, KelUIdent()), nullptr);
        }
    }
    redraw();
}

void CKel3View::OnRButtonDown(const QPoint& point) {
    messagePosition = viewport()->mapToGlobal(point);
    if (!isGraphicPane()) {
        const KelOVCache& cache = getCache();
        const KelEventTree* tree = cache.getTree();
        const int r = rowFromY(point.y(), cache, frame ? frame->getPeriodBandHeight() : 0);
        if (r < 0 || !tree) return;
        const int row = r + cache.getFirstRow();
        const int id = tree->visibleAt(row);
        if (id == 0 || tree->getItem(id).getId() == 0) return;
        if (selectRow(row, true)) showObjectMenu(messagePosition);
        return;
    }
    if (!scene) return;
    GHitCollector hit;
    if (scene->hitTest(GPoint(point.x(), point.y()), GHIT_CONTEXT_MENU, hit) && hit.object)
        onHit(hit.hit, GHIT_CONTEXT_MENU, hit.unused, hit.object);
}

void CKel3View::onHit(GObject*, int action, int, KelObject* object) {
    if (!object || (action != GHIT_SELECT && action != GHIT_CONTEXT_MENU)) return;
    context.model().setSelection(KelSelection(object->getOid()));
    context.model().getNotifier()->dispatch(nullptr);
    if (action == GHIT_CONTEXT_MENU) showObjectMenu(messagePosition);
}

void CKel3View::showObjectMenu(const QPoint& at) {
    const KelSelection selection = context.model().getSelection();
    // The main window owns the menu, else the window the pane lives in.
    QWidget* owner = application ? application->mainWindow() : nullptr;
    if (!owner) owner = window();
    if (objectMenu())
        objectMenu()(owner, selection, at);
    else if (application)
        application->showObjectMenu(owner, selection, at, false);
}

void CKel3View::OnMouseMove(const QPoint& point) {
    QString text = QStringLiteral("None");
    const KelOVCache& cache = getCache();
    const GTimeScaleLevel* level = cache.getTimeScaleLevel();
    KelTime date;
    cache.getFirstDate(date);
    if (isGraphicPane() && context.model().getCurrentDbid() != 0 && level && date.isDefined()) {
        const double xs = static_cast<double>(point.x() - KelOVCache::getMargin()) /
                          std::max(1, cache.getScaleFactor());
        const int k = static_cast<int>(xs);
        date.add(cache.getSubDivisionUnit(), k, true);
        const int d = static_cast<int>(level->getDetailPerSubDivision() * (xs - k));
        date.add(level->getDetailUnit(), d, true);
        text = QString::fromStdWString(date.format(level->getFullFormat()));
    }
    setStatusText(text);
}

void CKel3View::setStatusText(const QString& text) {
    statusText = text;
    if (application) application->setStatusText(KelShellHost::POSITION_PANE, text);
}

void CKel3View::OnMouseWheel(int delta) {
    if (isGraphicPane()) zoom(delta / 60);
}

void CKel3View::zoom(int step) {
    KelOVCache* cache = getOwnCache();
    if (!cache) return;
    // A new view zooms at once: horizontal zoom is on until it is switched off.
    if (cache->getBoolProperty("hzoom", false, true))
        KelViewAnchor::keepThrough(context, *cache,
                                   [&] { cache->setScaleFactor(cache->getScaleFactor() + step); });
    if (cache->getBoolProperty("vzoom", false)) cache->setRowHeight(cache->getRowHeight() + step);
    context.model().getNotifier()->postAndDispatch(
        KelNotification(KelNotification::REDRAW_EVV, KelUIdent()), nullptr);
}

void CKel3View::toggleSetting(const char* name) {
    const bool byDefault = std::string(name) == "hzoom";
    if (KelOVCache* cache = getOwnCache())
        cache->setBoolProperty(name, !cache->getBoolProperty(name, false, byDefault), false);
    if (frame) frame->updateZoomButtons();
}

// ---------------------------------------------------------------- tool tips

int CKel3View::OnToolHitTest(const QPoint& point, ToolInfo* info) const {
    if (!scene) return -1;
    GHitCollector hit;
    if (!scene->hitTest(GPoint(point.x(), point.y()), GHIT_TOOLTIP, hit) || !hit.object) return -1;
    const int id = static_cast<int>(hit.object->getOid().getId());
    if (info) {
        info->id = id;
        // A centred tip of a tool that is no button and is always shown.
        info->flags = 0xC0000002u;
        GPoint topLeft, bottomRight, at;
        if (hit.hit) {
            hit.hit->getBounds(topLeft, bottomRight);
            scene->findPosition(hit.hit, at);
        }
        info->rect = QRect(QPoint(topLeft.x() + at.x(), topLeft.y() + at.y()),
                           QPoint(bottomRight.x() + at.x(), bottomRight.y() + at.y()));
        info->text = QString::fromStdWString(
            objectTooltipText(GDrawContext::of(context.model()), hit.object));
    }
    return id;
}

// ---------------------------------------------------------------- commands

bool CKel3View::OnCommand(int id) {
    // The popup menu's own items belong to the main frame.
    if (id >= KelCmd::FIRST_DYNAMIC_COMMAND) return true;
    for (const auto& [command, code] : kSortCommands) {
        if (command == id) {
            sortBy(code, id);
            return true;
        }
    }
    KelShellHost* app = application;
    switch (id) {
        case KelCmd::DATABASE_SELECT:
            OnDatabaseSelect();
            return true;
        case KelCmd::FILE_CLOSE:
            if (app) app->OnFileClose();
            return true;
        case KelCmd::VIEW_DELETE_EVENT:
            if (app) app->OnEventDelete();
            return true;
        case KelCmd::ZOOM_IN:
        case KelCmd::ZOOM_OUT:
            if (isGraphicPane())
                zoom(id == KelCmd::ZOOM_IN ? 2 : -2);
            else if (frame && frame->getGraphicPane())
                frame->getGraphicPane()->OnCommand(id);
            return true;
        case KelCmd::VZOOM:
            toggleSetting("vzoom");
            return true;
        case KelCmd::HZOOM:
            toggleSetting("hzoom");
            return true;
        case KelCmd::FILE_SAVE_VIEW_IMAGE:
            OnEvExport();
            return true;
        case KelCmd::SIMILE_EXPORT:
            OnSimileExport();
            return true;
        default:
            return false;
    }
}

void CKel3View::sortBy(int code, int id) {
    // The model's own tree follows the group's numbering, which no order
    // changes: it is not built again.
    context.model().getDatabases().setSortCriterion(code);
    // The order chosen here is that of every timeline without a sort of its
    // own; this view gives its own up, as the command was meant for it.
    KelOVCache* own = getOwnCache();
    // Rows by condition are not all the rows: those are built again.
    const bool allRows = !own || own->getSortCriterion() != KEL_SORT_CONDITION;
    if (own) own->setSortCriterion(KEL_SORT_NONE);
    // The rows stay what they are, only their order changes: the timelines
    // in the group's order put their rows and tree items in the new order.
    for (KelOVCache* cache : context.viewCaches().getCaches()) {
        if (cache->getViewKey().type != KelViewType::TIMELINE ||
            cache->getSortCriterion() != KEL_SORT_NONE)
            continue;
        if (cache == own && !allRows)
            cache->remap(context.model().getDatabases());
        else
            cache->reorderRows();
        cache->recompute(true);
    }
    context.model().getNotifier()->postAndDispatch(
        KelNotification(KelNotification::REDRAW_EVV, KelUIdent()), nullptr);
    invalidateFrame();
    KelShellHost* app = application;
    if (!app) return;
    for (const auto& [command, unused] : kSortCommands) {
        if (QAction* action = app->commands().action(command)) {
            action->setCheckable(true);
            action->setChecked(command == id);
        }
    }
}

void CKel3View::registerCommands(KelShellHost& application) {
    KelCommandRegistry& registry = application.commands();
    // The menu's view commands go to the pane that had the focus last in
    // the active timeline window.
    const auto activePane = [app = &application]() -> CKel3View* {
        CChildFrame* frame = CChildFrame::activeIn(*app);
        return frame ? frame->getActivePane() : nullptr;
    };
    std::vector<int> ids;
    for (const auto& [command, unused] : kSortCommands)
        ids.push_back(command);
    ids.push_back(KelCmd::FILE_SAVE_VIEW_IMAGE);
    ids.push_back(KelCmd::DATABASE_SELECT);
    for (int id : ids) {
        if (!registry.contains(id)) continue;
        registry.setHandler(id, [id, activePane] {
            if (CKel3View* pane = activePane()) pane->OnCommand(id);
        });
        registry.setUpdateHandler(id, [activePane](KelCmdUI& ui) { ui.enable(activePane()); });
    }
}

void CKel3View::OnDatabaseSelect() {
    QyTraceScope trace("CKel3View::OnDatabaseSelect", __FILE__, __LINE__, QyLevel::DEBUG);
    KelSelectDatabaseDlg dialog(window());
    // Timeline views have no document whose title and path an OK would
    // refresh: the dialog's answer changes nothing.
    dialog.exec();
}

// ---------------------------------------------------------------- exports

void CKel3View::OnEvExport() {
    QyTraceScope trace("CKel3View::OnEvExport", __FILE__, __LINE__, QyLevel::DEBUG);
    KelOVCache* cache = getOwnCache();
    if (!cache) return;
    const int width = cache->getWindowWidth();
    const int height = cache->getWindowHeight();
    if (width > kMaxPictureSide || height > kMaxPictureSide ||
        static_cast<long long>(width) * height > kMaxPicturePixels) {
        // A bitmap of that size would take the memory of the whole machine.
        kelError("Cannot save the view as a picture: " + std::to_string(width) + " x " +
                     std::to_string(height) + " pixels is too large.",
                 window());
        return;
    }
    GBitmapDeviceFactory factory;
    KelSceneHolder scene(factory, ::resetView(GDrawContext::of(context.model()), cache, &factory));
    if (!scene) return;
    kelGuarded("Saving the view as a picture", [&] {
        if (pictureSaver())
            pictureSaver()(*scene);
        else
            saveViewAsPicture(context, *scene);
    });
}

void CKel3View::OnUpdateSimileExport(KelCmdUI& ui) const {
    const KelOVCache* cache = getOwnCache();
    ui.enable(cache && !std::as_const(*cache).getObjects().empty());
}

namespace {

// The page's address for a browser: a "#" or "?" in its name is part of
// the name, not a fragment or a query.
std::string pageAddress(const std::string& page) {
    std::string url;
    for (const char c : toFileUrl(page)) {
        if (c == '#')
            url += "%23";
        else if (c == '?')
            url += "%3F";
        else
            url += c;
    }
    return url;
}

}  // namespace

void CKel3View::OnSimileExport() {
    QyTraceScope trace("CKel3View::OnSimileExport", __FILE__, __LINE__, QyLevel::DEBUG);
    *QYIO::log() << QyDateTime(false) << ": "
                 << "EXPORT SIMILE.TIMELINE PROJECT" << endl;
    const QString path = context.dialogs().saveFileName(
        this, QString(), QStringLiteral("htm"),
        QStringLiteral("HTML Files (HTML;HTM)|*.htm;*.html|All Files (*.*)|*.*||"), 0);
    if (path.isEmpty()) return;
    const std::string page = path.toStdString();
    // The export writes its page and data file together or neither.
    bool written = false;
    kelGuarded([&] { written = KelHtmlMapper::shared().doMappingSimile(page, getCache()); },
               kelQuietly);
    if (!written) {
        kelError("Cannot generate data for SIMILE web service", window());
        return;
    }
    if (!kelAsk("Do you want to open URL in default browser?", window())) return;
    kelGuarded("Opening the SIMILE project", [&] {
        // The page is all script, which the HTML view does not run: the
        // desktop's browser alone, as the question says, whatever the
        // "ext-browser" setting. Without a strategy the model has told the
        // user already.
        if (AbstractKelHtmlNavigation* navigation = context.model().getNavigation(1))
            navigation->navigate(pageAddress(page));
    });
}
