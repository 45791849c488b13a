/*
 * Draws the list pane or the graphic pane of a timeline window from the event cache of the frame's
 * view key, and keeps that view in step with the model. Painting reads the cache afresh, so
 * scrolling, resizing and notifications work by changing the cache, setting the bars and asking
 * for a repaint. Scroll bar requests pass through onBarAction to OnHScroll or OnVScroll, which
 * store a new first date or first row. Model changes reach update, where handle collects the work
 * in a Refresh and flush carries it out, through fullRefresh when rows or ranges must be computed
 * again. The graphic pane listens between OnInitialUpdate and OnDestroy; the list pane ignores
 * notifications and is repainted through the frame.
 */
#include "kel3/timeline/kel3view.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <QPaintEvent>
#include <QPainter>
#include <QScopeGuard>
#include <QScrollBar>

#include "device/gdcdevice.h"
#include "device/gdcpainter.h"
#include "kel/draw/gcontext.h"
#include "kel/draw/gevmap.h"
#include "kel/draw/glabel.h"
#include "kel/draw/gperiod.h"
#include "kel/draw/gscene.h"
#include "kel/draw/gtreerow.h"
#include "kel/lang/kdict.h"
#include "kel/model/dbgroup.h"
#include "kel/model/dbinst.h"
#include "kel/model/kapp.h"
#include "kel/model/kind.h"
#include "kel/model/kobject.h"
#include "kel/model/kref.h"
#include "kel/model/ktree.h"
#include "kel/model/ovcache.h"
#include "kel/model/property.h"
#include "kel/model/wsview.h"
#include "kel/time/eventtime.h"
#include "kel/time/kcal.h"
#include "kel/time/tslevel.h"
#include "kel3/common/modelaccess.h"
#include "kel3/common/shellhost.h"
#include "kel3/common/uiguard.h"
#include "kel3/common/uitrace.h"
#include "kel3/timeline/childframe.h"
#include "qycore/qyio.h"
#include "qycore/qystring.h"
#include "qycore/qyxml.h"

// Shared by the panes of all windows: the next pane constructed takes this value as its mode, so
// the order of construction matters.
int CKel3View::s_modeCounter = 0;
int CKel3View::s_paintCount = 0;

namespace {

// The cache's own floors; a damaged workspace may hold less.
constexpr int kMinScaleFactor = 1;
constexpr int kMinRowHeight = 8;

// Used as a divisor when pixels are turned into time units, so it must never be 0.
int scaleFactorOf(const KelOVCache& cache) {
    return std::max(kMinScaleFactor, cache.getScaleFactor());
}

// Without a time scale level the step is 1, so products and bar steps made from it stay positive.
int subDivisionStep(const KelOVCache& cache) {
    const GTimeScaleLevel* level = cache.getTimeScaleLevel();
    return level ? std::max(1, level->getSubDivisionStep()) : 1;
}

// The negated test sends NaN to 0 along with zero and negative values. The upper test comes before
// the cast because casting a double beyond the range of int is undefined.
int clampToInt(double v) {
    if (!(v > 0)) return 0;
    return v >= INT_MAX ? INT_MAX : static_cast<int>(v);
}

// Tests the stream before taking the mutex, so a disabled trace costs no lock. The mutex is
// recursive, so a thread that already holds it can trace too.
void traceLine(const std::string& text) {
    QyOstream& out = *QYIO::out();
    if (!out.isEnabled()) return;
    std::lock_guard<std::recursive_mutex> lock(QYIO::mutex());
    out << text << endl;
}

std::wstring dictionaryText(const KelWindowContext& context, const char* key, int language) {
    return toUpperFirstW(context.dictionaries().lookup(key, language));
}

}  // namespace

CKel3View::CKel3View(const KelWindowContext& context, CChildFrame* frame, QWidget* parent)
    : QAbstractScrollArea(parent),
      context(context),
      frame(frame),
      application(frame ? &frame->getApplication() : nullptr) {
    // PreCreateWindow: the counter alternates 0, 1 across every frame.
    mode = s_modeCounter;
    // The counter moves on after mode has taken its value and returns to 0 after 1: successive
    // panes get 0, 1, 0, 1.
    if (++s_modeCounter > 1) s_modeCounter = 0;
    setObjectName(isGraphicPane() ? QStringLiteral("evvGraphicPane")
                                  : QStringLiteral("evvListPane"));
    setFrameShape(QFrame::NoFrame);
    // The viewport need not be erased before a paint: both panes draw through a scene that fills
    // its own background. A drawing path without that fill would leave old pixels behind.
    viewport()->setAutoFillBackground(false);
    viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
    setFocusPolicy(Qt::StrongFocus);
    // The view owns this default factory, while the factory pointer only refers to the one in use.
    // It is set here so that a paint finds a factory even when setDeviceFactory is never called.
    ownFactory = std::make_unique<GDCDeviceFactory>();
    factory = ownFactory.get();
    if (isGraphicPane()) {
        // Bars that are always present keep the viewport's size independent of their ranges. If
        // they came and went, updateScrollInfo could itself cause a resize, which calls OnSize and
        // updateScrollInfo again.
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
        setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
        // The bars move nothing by themselves: each request goes through the
        // view's handlers, which set the position they accept.
        connect(horizontalScrollBar(), &QAbstractSlider::actionTriggered, this,
                [this](int action) { onBarAction(true, action); });
        connect(verticalScrollBar(), &QAbstractSlider::actionTriggered, this,
                [this](int action) { onBarAction(false, action); });
        horizontalScrollBar()->setRange(0, 0);
        verticalScrollBar()->setRange(0, 0);
        setMouseTracking(true);
    } else {
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    }
    // Every move writes the status bar, over the list pane too.
    viewport()->setMouseTracking(true);
}

// OnDestroy may have run already; its listening test and the empty scene pointers make the second
// call harmless.
CKel3View::~CKel3View() {
    OnDestroy();
}

// For reading only. Without a frame a default key is looked up, so callers get a reference in
// either case; code that changes the cache goes through getOwnCache and its null test.
const KelOVCache& CKel3View::getCache() const {
    const KelViewKey key = frame ? frame->getViewKey() : KelViewKey();
    return context.viewCaches().get(key);
}

// The cache this view may change, or null without a frame or when the repository holds none for
// the key. The contains test comes first so that merely asking does not make a cache for a window
// that has none.
KelOVCache* CKel3View::getOwnCache() const {
    if (!frame) return nullptr;
    KelOVCacheRepository* repository = &context.viewCaches();
    if (!repository->contains(frame->getViewKey())) return nullptr;
    return &repository->create(frame->getViewKey());
}

// The view does not take ownership: the caller must keep the factory alive while the view can
// still paint. Null returns to the view's own factory.
void CKel3View::setDeviceFactory(GDeviceFactory* f) {
    factory = f ? f : ownFactory.get();
}

// ---------------------------------------------------------------- life

namespace {
// The panes that hear every change: their caches are marked stale on each.
std::set<const CKel3View*>& listeningPanes() {
    // Holds bare pointers that fullRefresh follows to reach other panes' caches, so a pane must be
    // erased before it dies; OnDestroy does that.
    static std::set<const CKel3View*> panes;
    return panes;
}
}  // namespace

// A second call does nothing, since the listening flag is already set; the pane is therefore
// registered with the notifier once and has one removal to match in OnDestroy.
void CKel3View::OnInitialUpdate() {
    if (!isGraphicPane() || listening) return;
    context.model().getNotifier()->addListener(this, true);
    listening = true;
    listeningPanes().insert(this);
    // Changes made while no pane listened did not reach the cache; only a
    // listening pane has its cache built again.
    if (KelOVCache* cache = getOwnCache()) cache->markStale();
}

void CKel3View::OnActivateView(bool activate) {
    if (!activate) return;
    if (application) application->updateTitle();
}

// Ends drawing and listening. The scene goes before the device because it was built on that
// device. Removing the listener keeps the notifier from calling a pane that no longer exists.
void CKel3View::OnDestroy() {
    scene.reset();
    sceneDevice.reset();
    if (listening) {
        context.model().getNotifier()->removeListener(this);
        listening = false;
        listeningPanes().erase(this);
    }
}

void CKel3View::focusInEvent(QFocusEvent* event) {
    QAbstractScrollArea::focusInEvent(event);
    OnActivateView(true);
}

// ---------------------------------------------------------------- size

void CKel3View::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    OnSize(viewport()->width(), viewport()->height());
}

// The cache takes the new size before the bars are set, because updateScrollInfo reads its row
// count and scroll lengths from the cache. The list pane returns at once: both panes share one
// cache, and the graphic pane's size is the one recorded.
void CKel3View::OnSize(int width, int height) {
    if (!isGraphicPane()) return;
    if (KelOVCache* cache = getOwnCache()) cache->setWindowSize(width, height);
    updateScrollInfo(false, false, true);
}

// ---------------------------------------------------------------- paint

void CKel3View::paintEvent(QPaintEvent*) {
    QPainter dc(viewport());
    OnDraw(&dc);
}

void CKel3View::OnDraw(QPainter* dc) {
    QyTraceScope trace("CKel3View::OnDraw", __FILE__, __LINE__, QyLevel::DEBUG);
    GDeviceParams params;
    params.dc = dc;
    // A new device for each paint, bound to that paint's QPainter. Its ownership differs by pane:
    // resetView hands it to sceneDevice, which outlives the paint, while the list pane's device is
    // deleted once paintList has returned and its local scene is gone.
    GDevice* device = factory->createDevice(params);
    if (isGraphicPane()) {
        resetView(device);
        if (scene) scene->paint();
        // The scene stays for hit tests; its painter must not reach the
        // paint's device context any more.
        if (auto* dcDevice = dynamic_cast<GDCDevice*>(sceneDevice.get())) dcDevice->clear();
    } else {
        paintList(device, dc);
        delete device;
    }
}

// Takes ownership of the device and lays the scene out again from the cache; OnDraw paints it
// afterwards. Without a tree the scene keeps its background and gets no event map.
void CKel3View::resetView(GDevice* device) {
    traceLine("------------------- Begin prepare event view ---------------------------");
    // The old scene must go first, since it still refers to the device that the next line
    // destroys.
    scene.reset();
    sceneDevice.reset(device);
    const QRect client = viewport()->rect();
    const int width = client.width();
    const int height = client.height();
    const KelOVCache& constCache = getCache();
    // The shared empty cache is only read; an own cache is handed to the
    // scene, which keeps pointers into it.
    auto* cache = const_cast<KelOVCache*>(&constCache);
    const int sf = scaleFactorOf(*cache);
    const int rowHeight = std::max(kMinRowHeight, cache->getRowHeight());
    scene = std::make_unique<GScene>(device, GPoint(0, 0), GPoint(width, height),
                                     factory->createPainter(device));
    scene->setFillBackground(true);
    // Before the first remap the cache has no tree: the pane shows its
    // background only.
    // Read through the const cache: a tree shared with another view stays
    // shared while it is only shown.
    auto* shown = const_cast<KelEventTree*>(constCache.getTree());
    if (!shown) {
        traceLine("------------------- End prepare event view ---------------------------");
        return;
    }
    // The number of time units across the pane: whole scale steps that fit in the width, times the
    // units per step. A width of 800 with a scale factor of 20 and a step of 5 gives 40 * 5 = 200
    // units, so last lies 200 units after first. The count is capped at 1 << 30 before the cast to
    // int.
    const long long n = static_cast<long long>(std::max(0, width) / sf) * subDivisionStep(*cache);
    // If the cache has no first date, first and last both stay undefined, and the range is built
    // from two undefined times.
    KelTime first;
    cache->getFirstDate(first);
    KelTime last(first);
    if (last.isDefined())
        last.add(cache->getSubDivisionUnit(), static_cast<int>(std::min<long long>(n, 1 << 30)),
                 false);
    const EventTime range(KelTimeInterval(first, last));
    {
        QyOstream& out = *QYIO::out();
        if (out.isEnabled()) {
            std::lock_guard<std::recursive_mutex> lock(QYIO::mutex());
            out << "First date=" << first << ", Last date=" << last << ", vrange=" << range << endl;
        }
    }
    int layoutMode = cache->getLayoutMode();
    const GDrawContext drawing = GDrawContext::of(context.model());
    auto* map =
        new GEventMap(drawing, cache, shown, cache->getFirstRow(), cache->getVisibleRowCount(),
                      &range, cache->getTimeScaleLevel(), cache->getSubDivisionUnit(), sf, width,
                      height, cache->getTimeScaleHeight(), rowHeight, cache->getCenturyBandHeight(),
                      cache->getDivisionUnit(), cache->getSubDivisionsPerDivision(),
                      cache->getBoolProperty("grid", true), cache->getBoolProperty("cent", true),
                      cache->getBoolProperty("label", true), &layoutMode, cache->getCalendar());
    scene->addChild(map, GPoint(KelOVCache::getMargin(), 0), true);

    if (cache->getBoolProperty("evview-debug", true)) {
        // Counts only the graphic paints made with the debug text switched on, summed over the
        // panes of all windows.
        ++s_paintCount;
        const int f = cache->getScrollLength();
        const QScrollBar* bar = horizontalScrollBar();
        std::ostringstream text;
        const std::string rule(50, '-');
        const auto units = [](KelTimeUnit u) { return static_cast<int>(u); };
        text << rule << "\n"
             << "draw: " << s_paintCount << ", tu: " << units(cache->getSubDivisionUnit())
             << ", divtu: " << units(cache->getDivisionUnit()) << ", sf: " << sf << "\n";
        const auto line = [&text](const char* name, const EventTime& t) {
            text << name << QyXml::toNarrowString(t.format()) << "\n";
        };
        line("xrange: ", cache->getRoundedTimeRange());
        line("crange: ", cache->getScrollTimeRange());
        line("view.range: ", cache->getTimeRange(0));
        EventTime dbrange;
        context.model().getDatabases().getTimeSpan(dbrange, cache->getSubDivisionUnit());
        line("dbrange: ", dbrange);
        text << "vrange: " << QyXml::toNarrowString(range.format())
             << ",vf=" << cache->getRowScrollStep() << ",hf=" << f << "\n";
        const AbstractKelCalendar* calendar = first.getCalendar();
        text << "fdate(t0): " << QyXml::toNarrowString(EventTime(first).format()) << " ("
             << (calendar ? QyXml::toNarrowString(
                                calendar->getName(context.model().getCurrentLanguage()))
                          : std::string())
             << ")\n";
        text << "sb.min: " << bar->minimum() << ", max: " << bar->maximum()
             << ", page: " << bar->pageStep() << ", pos: " << bar->value() << "\n"
             << rule;
        GFont font;
        cache->getFont(font, "font-bg");
        // The text starts 170 above the lower edge: in a pane 600 high its y is 430.
        scene->addChild(new GLabel(QyXml::toWideString(text.str()), -1, font),
                        GPoint(0, height - 170), true);
    }
    traceLine("------------------- End prepare event view ---------------------------");
}

// Draws the visible rows of the list with a scene that lives only for this call. It reads the same
// first row, row count and row height floor as resetView, which keeps the rows of the two panes
// level.
void CKel3View::paintList(GDevice* device, QPainter* dc) {
    const QRect client = viewport()->rect();
    const KelOVCache& constCache = getCache();
    auto* cache = const_cast<KelOVCache*>(&constCache);
    const int first = cache->getFirstRow();
    const int count = cache->getVisibleRowCount();
    const int rowHeight = std::max(kMinRowHeight, cache->getRowHeight());
    const int width = client.width();
    const GDrawContext drawing = GDrawContext::of(context.model());
    int bandHeight = 0;
    {
        // The period list is built with an undefined time just to learn its height, and the block
        // drops it before any drawing starts.
        const EventTime undefined;
        GPeriodList periods(drawing, cache, &undefined);
        bandHeight = periods.getHeight();
    }
    if (frame) frame->setPeriodBandHeight(bandHeight);
    // Rows begin below the time scale and the period band. With a scale of 40, a band of 20 and
    // rows 16 high, the row at index 3 is placed at 60 + 48 = 108.
    const int y0 = cache->getTimeScaleHeight() + bandHeight;
    GScene rows(device, GPoint(0, 0), GPoint(width, client.height()),
                factory->createPainter(device));
    rows.setFillBackground(true);
    GFont font;
    cache->getFont(font, "font-lb");
    // Without a tree or visible rows the pane still paints its background, because rows.paint()
    // lies outside this block.
    if (const KelEventTree* tree = constCache.getTree(); tree && count > 0) {
        KelApplication& model = context.model();
        const KelSelection& selection = model.getSelection();
        const KelUIdent& selected = model.getSelectedObject();
        // Only the rows of the window, from the cache's index of the display order.
        std::vector<int> ids;
        cache->getVisibleItems(first, count, ids);
        for (std::size_t i = 0; i < ids.size(); ++i) {
            const KelTreeItem& item = tree->getItem(ids[i]);
            // A skipped item leaves its place blank: i still counts it, so the rows below keep
            // their positions.
            if (item.getId() == 0) continue;
            const KelObject* object = item.getData();
            bool bold = false;
            // A relation row is bold only when both its parent and the object it links to match
            // the selection. The same object can be linked from several parents, so its id alone
            // would mark too many rows.
            if (object && object->getClassId() == KelClassId::RELATION) {
                if (item.getPid() != 0) {
                    const KelObject* parent = tree->getItem(item.getPid()).getData();
                    KelUIdent link;
                    object->getLink().toUIdent(link, false);
                    bold = parent && parent->getOid() == selection.getPoid() &&
                           link == selection.getOid();
                }
            } else if (object) {
                // The isSet test keeps rows from turning bold through a comparison with an unset
                // id when nothing is selected.
                bold = selected.isSet() && object->getOid() == selected;
            }
            // One font object serves all the rows, so bold is set for each of them, also to false;
            // otherwise it would carry over to the rows after a selected one.
            font.setBold(bold);
            rows.addChild(new GTreeRow(drawing, &item, width, font),
                          GPoint(0, static_cast<int>(i) * rowHeight + y0), true);
        }
    }
    rows.paint();
    (void)dc;
}

// Only schedules a paint; Qt merges several requests made before the next paint event, so handlers
// may call this freely.
void CKel3View::redraw() {
    viewport()->update();
}

void CKel3View::invalidateFrame() {
    if (frame)
        frame->invalidate();
    else
        redraw();
}

// ---------------------------------------------------------------- scroll bars

void CKel3View::scrollContentsBy(int, int) {
    // The content is laid out again from the cache at every paint.
}

// Sets ranges, page sizes and positions of the graphic pane's bars from the cache. Horizontally,
// one bar step stands for getScrollLength() sub-division units, counted from the start of the
// rounded time range. The flags skip one direction; rowsFromTree takes the row count from the
// cache's tree instead of from the bar's present range.
void CKel3View::updateScrollInfo(bool skipVertical, bool skipHorizontal, bool rowsFromTree) {
    if (!isGraphicPane()) return;
    const KelOVCache& cache = getCache();
    // The former value is kept and put back at the end, not simply cleared, because OnHScroll
    // calls this with the flag already set and still needs it afterwards.
    const bool wasInAction = inBarAction;
    inBarAction = true;
    if (!skipHorizontal) {
        QyOstream& out = *QYIO::out();
        const int f = std::max(1, cache.getScrollLength());
        const EventTime range = cache.getRoundedTimeRange();
        const KelTimeUnit unit = cache.getSubDivisionUnit();
        KelTime first;
        cache.getFirstDate(first);
        // Both stay 0 when the range is undefined, which gives a horizontal bar with nothing to
        // scroll.
        double extent = 0;
        double offset = 0;
        if (range.isDefined()) {
            const KelTime start = range.getStart(unit);
            extent = range.getEnd(unit).difference(start, unit, false);
            if (first.isDefined()) offset = first.difference(start, unit, false);
        }
        // With f = 10, an extent of 1000 units and a first date 250 units after the start, the
        // maximum is 100 and the position 25. A width of 800 at scale factor 4 shows tw = 200
        // units, a page step of 20. A first date before the start has a negative offset, which
        // clampToInt turns into 0.
        const int tw = viewport()->width() / scaleFactorOf(cache);
        const int maximum = clampToInt(extent / f);
        const int position = std::min(maximum, clampToInt(offset / f));
        QScrollBar* bar = horizontalScrollBar();
        bar->setRange(0, maximum);
        bar->setPageStep(std::max(1, tw / f));
        bar->setSingleStep(subDivisionStep(cache));
        bar->setValue(position);
        if (out.isEnabled()) {
            std::lock_guard<std::recursive_mutex> lock(QYIO::mutex());
            const long long t1 =
                first.isDefined() ? static_cast<long long>(first.toNumber(unit)) : 0;
            out << "HZ BAR." << endl
                << "cx=" << viewport()->width() << ",sf=" << scaleFactorOf(cache) << ",tw=" << tw
                << endl
                << "t1=" << t1 << ",t2=" << t1 + tw << endl
                << "time unit=" << static_cast<int>(unit) << ",db.range=" << cache.getTimeRange(0)
                << ",xrange=" << range << endl
                << "smin=" << bar->minimum() << ",smax=" << bar->maximum()
                << ",pos=" << bar->value() << ",page=" << bar->pageStep() << endl;
        }
    }
    if (!skipVertical) {
        QScrollBar* bar = verticalScrollBar();
        const int rows = rowsFromTree ? cache.getTreeRowCount() : bar->maximum() + 1;
        const int visible = cache.getVisibleRowCount();
        if (bar->maximum() != rows - 1 || bar->pageStep() != visible) {
            const int step = std::max(1, cache.getRowScrollStep());
            // Rows are numbered from 0, so 101 rows with a step of 10 give a maximum of 10. The
            // outer max keeps an empty tree, where rows - 1 is -1, at 0.
            const int maximum = std::max(0, (rows - 1) / step);
            bar->setRange(0, maximum);
            bar->setPageStep(std::max(1, visible / step));
            bar->setSingleStep(1);
            bar->setValue(std::max(0, std::min(bar->value(), maximum) / step));
        }
    }
    inBarAction = wasInAction;
}

// The bar has moved its slider for the action; the view decides where it
// goes.
void CKel3View::onBarAction(bool horizontal, int action) {
    // While the view itself is setting a bar, requests from it are ignored, so a handler is not
    // entered again from its own changes.
    if (inBarAction) return;
    QScrollBar* bar = horizontal ? horizontalScrollBar() : verticalScrollBar();
    int code = -1;
    switch (action) {
        case QAbstractSlider::SliderSingleStepSub:
            code = LINE_UP;
            break;
        case QAbstractSlider::SliderSingleStepAdd:
            code = LINE_DOWN;
            break;
        case QAbstractSlider::SliderPageStepSub:
            code = PAGE_UP;
            break;
        case QAbstractSlider::SliderPageStepAdd:
            code = PAGE_DOWN;
            break;
        // Dragging arrives here as THUMB_TRACK; this mapping does not produce THUMB_POSITION,
        // though both handlers accept it.
        case QAbstractSlider::SliderMove:
            code = THUMB_TRACK;
            break;
        default:
            break;
    }
    // Qt emits actionTriggered after moving the slider position but before changing the value. So
    // sliderPosition() is where the user wants to go, value() is where the bar still stands, and
    // the position set at the end is the one Qt then applies.
    const int thumb = bar->sliderPosition();
    const int old = bar->value();
    if (code < 0) return;
    if (horizontal)
        OnHScroll(code, thumb);
    else
        OnVScroll(code, thumb);
    // Whatever the handler accepted is the position; a refused request
    // leaves the old one.
    const int accepted = bar->value();
    bar->setSliderPosition(accepted == old && code != THUMB_TRACK ? old : accepted);
}

// Works out the requested bar position p, refuses it when it is out of range, then moves the
// cache's first date. Line steps move the date and derive the bar from it; page and thumb moves
// derive the date from p and set the bar to p.
void CKel3View::OnHScroll(int code, int thumb) {
    QScrollBar* bar = horizontalScrollBar();
    const KelOVCache& cache = getCache();
    KelOVCache* own = getOwnCache();
    const int s = subDivisionStep(cache);
    const int position = bar->value();
    long long p = 0;
    switch (code) {
        case LINE_UP:
            p = position - s;
            break;
        case LINE_DOWN:
            p = position + s;
            break;
        case PAGE_UP:
            // A page is ten line steps: with s = 5, paging down from 100 asks for 150. The LL
            // constant makes the sum long long, so it cannot overflow int near the end of a large
            // range.
            p = position - 10LL * s;
            break;
        case PAGE_DOWN:
            p = position + 10LL * s;
            break;
        case THUMB_POSITION:
        case THUMB_TRACK:
            p = thumbPosition(thumb);
            break;
        default:
            return;
    }
    // A request outside the bar is refused, not clamped: with s = 5, paging up from 30 asks for
    // -20 and the view stays put. Without an own cache there is nothing to move.
    if (p < 0 || p > bar->maximum() || !own) return;
    const bool wasInAction = inBarAction;
    inBarAction = true;
    const KelTimeUnit unit = cache.getSubDivisionUnit();
    KelTime first;
    cache.getFirstDate(first);
    // For line steps p serves only for the range test above. The first date moves by one
    // sub-division unit, and updateScrollInfo then finds the bar's position from the new date,
    // leaving the vertical bar alone.
    if (code == LINE_UP || code == LINE_DOWN) {
        if (first.isDefined()) {
            first.add(unit, code == LINE_UP ? -1 : 1, false);
            own->updateFirstDate(first);
        }
        updateScrollInfo(true, false, true);
    } else {
        const EventTime range = cache.getScrollTimeRange();
        if (range.isDefined()) {
            KelTime start = range.getStart(unit);
            start.round(unit, true, false);
            // With a scroll length of 10, position 25 puts the first date 250 units after the
            // rounded start of the scroll range. The product is made in long long and capped
            // before it is narrowed to int.
            const long long units = static_cast<long long>(cache.getScrollLength()) * p;
            start.add(unit, static_cast<int>(std::min<long long>(units, INT_MAX)), false);
            own->updateFirstDate(start);
        }
        bar->setValue(static_cast<int>(p));
    }
    inBarAction = wasInAction;
    // Only this pane is repainted: the list pane's drawing does not read the first date.
    redraw();
}

// Line and page steps count from the cache's first row, not from the bar's value, because a bar
// step can stand for more than one row.
void CKel3View::OnVScroll(int code, int thumb) {
    QScrollBar* bar = verticalScrollBar();
    KelOVCache* own = getOwnCache();
    const int row = getCache().getFirstRow();
    long long n = 0;
    switch (code) {
        case LINE_UP:
            n = row - 1;
            break;
        case LINE_DOWN:
            n = row + 1;
            break;
        case PAGE_UP:
            n = row - 10LL;
            break;
        case PAGE_DOWN:
            n = row + 10LL;
            break;
        case THUMB_POSITION:
        case THUMB_TRACK:
            n = thumbPosition(thumb);
            break;
        default:
            return;
    }
    if (n >= 0 && n <= bar->maximum() && own) {
        own->setFirstRow(static_cast<int>(n));
        const bool wasInAction = inBarAction;
        inBarAction = true;
        bar->setValue(static_cast<int>(n) / std::max(1, own->getRowScrollStep()));
        inBarAction = wasInAction;
        // Both panes read the first row from the shared cache, so both must be repainted or their
        // rows would no longer match.
        invalidateFrame();
    }
    redraw();
}

// ---------------------------------------------------------------- caption

void CKel3View::updateCaption() {
    // Builds the title in the form "Timeline [Profile] 2 - Name: date - [Class:Subclass]", where
    // the word for the view comes from the dictionary. Parts with nothing to show are left out,
    // except the date, which becomes "-".
    if (!frame) return;
    KelApplication& model = context.model();
    const int language = model.getCurrentLanguage();
    std::wstring text = dictionaryText(context, "timeline-view", language);
    // Without a display profile there is nothing to put in brackets.
    const std::wstring profile = getCache().getProfile();
    if (!profile.empty()) text += L" [" + profile + L"]";
    // View numbers start at 0 and are shown from 1, so the view with number 1 is titled 2.
    text += L" " + std::to_wstring(frame->getViewKey().number + 1);
    const KelUIdent selected = model.getSelectedObject();
    if (selected.isSet() && isCacheableKind(selected)) {
        KelUIdent id = selected;
        KelDatabaseGroup& group = model.getDatabases();
        // An id that is not of a base kind is replaced by the relation that links it to the
        // selection's parent. The database is looked for first, since getDatabase is asked only
        // for one that is there; otherwise the id becomes unset and the title ends after the
        // number.
        if (!id.isBaseKind()) {
            const KelUIdent& parent = model.getSelection().getPoid();
            id = group.hasDatabase(id.getDbid())
                     ? group.getDatabase(id.getDbid()).getLinkRelation(parent, id)
                     : KelUIdent();
        }
        const KelObject* object = id.isSet() ? group.getObject(id) : nullptr;
        if (object) {
            text += L" - " + object->getDisplayName(language) + L": ";
            text += object->getWhen().isDefined() ? object->getWhen().format("SADYYYY SM SDD (CAL)")
                                                  : std::wstring(L"-");
            KelPropertyValue value;
            if (object->getPropertySet().get("class", value) && !value.getConstValue().isEmpty()) {
                std::wstring label;
                value.getLabel(label, "class", language);
                std::wstring sub;
                KelPropertyValue subValue;
                if (object->getPropertySet().get("sub-class", subValue))
                    subValue.getLabel(sub, "sub-class", language);
                text += L" - [" + toUpperFirstW(label) + L":" + toUpperFirstW(sub) + L"]";
            }
        }
    }
    frame->setWindowTitle(QString::fromStdWString(text));
}

// ---------------------------------------------------------------- notifications

namespace {

// Whether the rows of the cache depend on the language: a filter or a
// condition compares names, and the group's order by name sorts them.
bool rowsFollowLanguage(const KelApplication& model, const KelOVCache& cache) {
    if (cache.getFilter()) return true;
    const int own = cache.getSortCriterion();
    if (own == KEL_SORT_CONDITION || own == KEL_SORT_COND_DATE) return true;
    // The view's own criterion wins over the group's. The group's order matters only when the view
    // has none.
    if (own != KEL_SORT_NONE) return false;
    const int group = model.getDatabases().getSortCriterion();
    return group == KEL_GROUP_SORT_NAME || group == KEL_GROUP_SORT_DB_NAME;
}

// The notifications after which the rows are built again from the
// databases whatever the cache holds.
bool alwaysRemaps(const KelApplication& model, const KelNotification& notification,
                  const KelOVCache* cache) {
    // Must agree with handle: each operation answered with true must lead there to a refresh with
    // remap. update drops row work that comes before such a notification, so a true without a
    // rebuild would lose those changes.
    const int op = notification.getOp();
    const bool database = notification.getId().getKind() == KelObjectKind::DB;
    switch (op) {
        case KelNotification::CREATE:
        case KelNotification::ADD:
        case KelNotification::LINK:
        case KelNotification::DELETE:
        case KelNotification::REMOVE:
        case KelNotification::UNLINK:
            // For a database the rows are built again; changes of single objects are made on the
            // existing rows.
            return database;
        case KelNotification::MODIFIED:
        case KelNotification::STATE_CHANGED:
        case KelNotification::AUTOSIZE:
        case KelNotification::MODIFIED_REFERENCES:
        case KelNotification::SAVE:
        case KelNotification::SELECT:
        case KelNotification::REDRAW_EVV:
        case KelNotification::REDRAW_TRV:
        case KelNotification::REDRAW_GIV:
        case KelNotification::REDRAW_GEV:
            return false;
        case KelNotification::MODIFIED_LG:
            return cache && rowsFollowLanguage(model, *cache);
        default:
            // An operation not listed counts as a rebuild, matching the default branch of handle.
            return true;
    }
}

// The notifications that change nothing of the model the rows are built
// from; after any other, a reset builds the rows again.
bool leavesModel(const KelNotification& notification) {
    // RESET_EVV belongs here although handle answers it with a remap: the reset alone does not
    // mark the cache stale, so the cache can keep rows that are still current.
    switch (notification.getOp()) {
        case KelNotification::RESET_EVV:
        case KelNotification::REDRAW_EVV:
        case KelNotification::REDRAW_TRV:
        case KelNotification::REDRAW_GIV:
        case KelNotification::REDRAW_GEV:
        case KelNotification::SELECT:
        case KelNotification::SAVE:
        case KelNotification::MODIFIED_LG:
            return true;
        default:
            // An operation not listed is taken to change the model, which costs a rebuild at worst
            // instead of leaving old rows in view.
            return false;
    }
}

// A database opened, made or closed, the current one changed, or what
// leaves the model as it is.
bool changesOpenDatabasesOnly(const KelNotification& notification) {
    if (leavesModel(notification)) return true;
    const int op = notification.getOp();
    return notification.getId().getKind() == KelObjectKind::DB &&
           (op == KelNotification::ADD || op == KelNotification::CREATE ||
            op == KelNotification::STATE_CHANGED || op == KelNotification::DELETE);
}

}  // namespace

// Works through one dispatch in a fixed order: classify the queue, mark the cache stale if the
// model changed, find the last rebuild, handle each notification, then flush what is left. Rows of
// a newly opened file are shown last, because they exist only after the flush.
void CKel3View::update(const std::list<KelNotification>& queue, KelListener*) {
    if (!isGraphicPane()) return;
    // A dispatch that only opened or closed databases adds their rows to
    // those held (a close took its rows out already): the cache tells by
    // the databases what changed since its build.
    followOpened = std::all_of(queue.begin(), queue.end(), changesOpenDatabasesOnly);
    // Clears the flag on every way out, exceptions included, so that a later refresh does not
    // treat its changes as mere openings of databases.
    const auto followed = qScopeGuard([this] { followOpened = false; });
    if (KelOVCache* cache = getOwnCache(); cache && !followOpened)
        for (const KelNotification& notification : queue)
            if (!leavesModel(notification)) {
                // One model change is enough, hence the break. The mark has to be made before the
                // loop that handles the queue, since that loop can already flush and ask the cache
                // to remap.
                cache->markStale();
                break;
            }
    // One dispatch, one rebuild: the refreshes that notifications ask for
    // are gathered and made once, before the first change of a single
    // object that needs the rows they give, or at the end. What comes
    // before the last notification that builds the rows again from the
    // databases would be thrown away by it, so it is not done at all.
    Refresh pending;
    // The position, counted from 1, of the last notification that rebuilds the rows. For an
    // object's MODIFIED, a database ADD, SAVE, a database DELETE and another object's MODIFIED it
    // is 4: the first three are superseded, the fourth asks for the rebuild, and the fifth has it
    // made before updating its own row.
    std::size_t lastRemap = 0;
    bool remapAhead = false;
    {
        const KelOVCache* cache = getOwnCache();
        std::size_t i = 0;
        for (const KelNotification& notification : queue) {
            ++i;
            if (alwaysRemaps(context.model(), notification, cache)) {
                lastRemap = i;
                remapAhead = true;
            }
        }
    }
    std::size_t position = 0;
    for (const KelNotification& notification : queue) {
        ++position;
        kelGuarded([&] { handle(notification, remapAhead && position < lastRemap, pending); },
                   kelTraceLine("The timeline view could not follow a change."));
    }
    kelGuarded([&] { flush(pending); },
               kelTraceLine("The timeline view could not follow a change."));
    // The file this timeline was opened for: its rows, now built, in view.
    if (rowsToShow != 0 &&
        std::any_of(queue.begin(), queue.end(), [this](const KelNotification& notification) {
            return notification.getOp() == KelNotification::ADD &&
                   notification.getId().getKind() == KelObjectKind::DB &&
                   notification.getId().getDbid() == rowsToShow;
        })) {
        // The request is cleared before the rows are shown, so it is carried out once, even if
        // showing them fails.
        const std::uint32_t dbid = std::exchange(rowsToShow, 0);
        kelGuarded([&] { showDatabaseRows(dbid); },
                   kelTraceLine("The timeline view could not show the rows of its file."));
    }
    // The frame's command states follow the rows the change left.
    if (frame) frame->updateSimileButton();
}

void CKel3View::showDatabaseRows(std::uint32_t dbid) {
    // The tree finds the database's items: the rows of the others are not
    // walked.
    KelOVCache* cache = getOwnCache();
    // The row is -1 without a cache, so a row of 0 or more also proves that cache may be
    // dereferenced below.
    const int row = cache ? cache->firstRowOfDatabase(dbid) : -1;
    if (row >= 0) showRow(*cache, row);
}

// Brings the first row of the object into view, but leaves the scroll position alone when that row
// is already visible.
void CKel3View::showRowOf(const KelUIdent& id) {
    // Not only a row of its own: a child event is shown below its parent.
    showFirstRow([&id](const KelObject& object) { return object.getOid() == id; }, true);
}

// Walks the rows in display order and shows the first one whose object satisfies wanted. Nothing
// happens without a tree or a match.
void CKel3View::showFirstRow(const std::function<bool(const KelObject&)>& wanted,
                             bool unlessShown) {
    KelOVCache* cache = getOwnCache();
    const KelEventTree* tree = cache ? std::as_const(*cache).getTree() : nullptr;
    if (!tree) return;
    std::vector<int> items;
    // The list starts at row 0 and covers the whole tree, so an index into items is also a row
    // number.
    cache->getVisibleItems(0, cache->getTreeRowCount(), items);
    for (std::size_t row = 0; row < items.size(); ++row) {
        const KelTreeItem& item = tree->getItem(items[row]);
        const KelObject* object = item.getData();
        if (!object || !wanted(*object)) continue;
        // With first row 10 and 20 visible rows, rows 10 to 29 count as shown and row 30 scrolls.
        // The search ends at the first match even when nothing has to move.
        const int first = cache->getFirstRow();
        if (unlessShown && first <= static_cast<int>(row) &&
            static_cast<int>(row) < first + cache->getVisibleRowCount())
            return;
        showRow(*cache, static_cast<int>(row));
        return;
    }
}

// Makes row the first visible one as far as possible. recompute may choose an earlier first row,
// so the bar is set afterwards from the cache's value and not from row.
void CKel3View::showRow(KelOVCache& cache, int row) {
    cache.setFirstRow(row);
    // The last rows still fill the pane.
    cache.recompute(false);
    updateScrollInfo(false, false, true);
    const bool wasInAction = inBarAction;
    inBarAction = true;
    verticalScrollBar()->setValue(cache.getFirstRow() / std::max(1, cache.getRowScrollStep()));
    inBarAction = wasInAction;
    invalidateFrame();
}

// Changes the cache for one notification and notes the remaining work in pending. When superseded
// is true a later notification rebuilds the rows, so row changes are skipped here.
void CKel3View::handle(const KelNotification& notification, bool superseded, Refresh& pending) {
    const int op = notification.getOp();
    const KelUIdent& id = notification.getId();
    const KelUIdent& pid = notification.getPid();
    const bool database = id.getKind() == KelObjectKind::DB;
    KelOVCache* cache = getOwnCache();
    // A change of one object works on the rows of every refresh before it.
    const auto rowsNow = [&] {
        // flush empties pending altogether, so the rebuild made here is not repeated at the end
        // unless something asks for it again.
        if (pending.remap) flush(pending);
    };
    const auto refresh = [&pending](bool remap, bool withRange) {
        pending.full = true;
        // Requests add up: a later refresh without remap or range does not cancel an earlier one
        // that wanted them.
        pending.remap = pending.remap || remap;
        pending.withRange = pending.withRange || withRange;
    };
    switch (op) {
        case KelNotification::CREATE:
        case KelNotification::ADD:
        case KelNotification::LINK: {
            if (database) {
                refresh(true, false);
                break;
            }
            KelTime first;
            // flush looks at withRange only together with full. Setting it alone is enough here,
            // because the later notification that supersedes this one sets full.
            if (superseded) {
                // The rows come again later; a view without a first date
                // still gets the one the first object gives.
                if (cache && isCacheableKind(id) && !cache->getFirstDate(first).isDefined())
                    pending.withRange = true;
                break;
            }
            if (!cache || !isCacheableKind(id)) break;
            rowsNow();
            // The bars and panes are refreshed only when add reports success.
            if (cache->add(id, pid)) {
                // A view that had nothing dated had no first date: the
                // first object added gives it one.
                if (!cache->getFirstDate(first).isDefined()) cache->recompute(true);
                pending.scroll = true;
                pending.invalidate = true;
            }
            break;
        }
        case KelNotification::DELETE:
            if (database) {
                refresh(true, false);
                break;
            }
            if (!isCacheableKind(id) || superseded) break;
            rowsNow();
            if (!(cache && cache->remove(id))) refresh(true, true);
            break;
        case KelNotification::REMOVE:
        case KelNotification::UNLINK: {
            if (database) {
                refresh(true, false);
                break;
            }
            if (superseded) break;
            const bool cacheable = isCacheableKind(id);
            // A rebuild still pending is made first, so that the removal works on the rows it
            // gives. Ids that are not cacheable skip this, as they end in a full refresh anyway.
            if (cacheable) rowsNow();
            if (cache && cacheable &&
                (pid.isSet() && pid.isBaseKind() ? cache->remove(id, pid) : cache->remove(id)))
                pending.invalidate = true;
            else
                refresh(true, true);
            break;
        }
        case KelNotification::MODIFIED:
        case KelNotification::STATE_CHANGED:
        case KelNotification::AUTOSIZE:
            if (cache && !superseded && isCacheableKind(id)) {
                rowsNow();
                cache->update(id, pid);
            }
            // Set even when no row was updated, since the title can show the name, date and class
            // of the changed object.
            pending.caption = true;
            pending.invalidate = true;
            break;
        case KelNotification::MODIFIED_REFERENCES: {
            pending.invalidate = true;
            // Tests for the tree through the const cache, so that a tree shared with another view
            // is not separated just for the test.
            if (superseded || !cache || !std::as_const(*cache).getTree()) break;
            rowsNow();
            // Taken after rowsNow, which may have replaced the tree. The non-const getTree is used
            // because the items are changed below.
            KelEventTree* tree = cache->getTree();
            {
                QyOstream& out = *QYIO::out();
                if (out.isEnabled()) {
                    std::lock_guard<std::recursive_mutex> lock(QYIO::mutex());
                    out << "==>" << *cache << endl;
                }
            }
            std::list<int> items;
            // An object can stand at several places in the tree. Its items are gathered in a
            // separate list first, so that clearing and inserting children does not disturb the
            // loop.
            tree->findItemIds(id, items);
            for (int item : items) {
                tree->clearItem(item);
                tree->insertChildren(id, item, &context.model().getDatabases(), nullptr);
            }
            // Display rows are found through an index that still describes the tree before these
            // changes; without this call the panes would look up rows in the old order.
            cache->invalidateRowIndex();
            break;
        }
        case KelNotification::SAVE:
        case KelNotification::REDRAW_TRV:
        case KelNotification::REDRAW_GIV:
        case KelNotification::REDRAW_GEV:
            // Other views' business: nothing the timeline shows changed.
            break;
        case KelNotification::SELECT:
            pending.caption = true;
            pending.invalidate = true;
            break;
        case KelNotification::REDRAW_EVV:
            // Bars, title, boxes and panes are refreshed, but the rows are kept.
            refresh(false, false);
            break;
        case KelNotification::MODIFIED_LG:
            // The frame's boxes hold texts in the current language, so their entries are filled
            // again; the refresh below then selects the current ones.
            if (frame) {
                frame->fillCalendarCombo();
                frame->refreshTimeUnitCombo();
                frame->refreshSortCombo();
            }
            // The rows are built again only where names decide them.
            refresh(cache && rowsFollowLanguage(context.model(), *cache), true);
            break;
        default:
            refresh(true, true);
            break;
    }
}

// Carries out the collected work. A full refresh sets the bars, the title and the panes itself, so
// the smaller requests are then dropped.
void CKel3View::flush(Refresh& pending) {
    const Refresh done = pending;
    // Emptied before the work starts, so the same requests are not carried out twice if part of it
    // fails and flush is called again.
    pending = Refresh();
    if (done.full) {
        fullRefresh(done.remap, done.withRange);
        return;
    }
    if (done.scroll) updateScrollInfo(false, false, true);
    if (done.caption) updateCaption();
    if (done.invalidate) invalidateFrame();
}

// Brings the rows, bars, title and boxes in line with the cache, in that order. remap allows the
// rows to be built again, and withRange is passed on to recompute. Without an own cache the title
// and boxes are still refreshed.
void CKel3View::fullRefresh(bool remap, bool withRange) {
    KelOVCache* cache = getOwnCache();
    if (cache && remap) {
        KelDatabaseGroup& group = context.model().getDatabases();
        // True only during an update whose queue did nothing but open, make, close or switch
        // databases, or left the model alone. The cache then gets the caches of the other
        // listening panes to draw on; this pane is left out of that list.
        if (followOpened) {
            // Only the rows of views that heard every change can serve.
            std::vector<KelOVCache*> others;
            for (const CKel3View* pane : listeningPanes())
                if (pane != this)
                    if (KelOVCache* other = pane->getOwnCache()) others.push_back(other);
            cache->followOpenedDatabases(group, others);
        } else
            cache->remapWhenChanged(group);
    }
    updateScrollInfo(false, false, true);
    if (cache) {
        cache->recompute(withRange);
        // recompute may have brought the first row back inside the rows.
        const bool wasInAction = inBarAction;
        inBarAction = true;
        verticalScrollBar()->setValue(cache->getFirstRow() /
                                      std::max(1, cache->getRowScrollStep()));
        inBarAction = wasInAction;
    }
    // Title and boxes come after recompute so that they show the cache's final state, and the
    // repaint of both panes comes last.
    updateCaption();
    if (frame) {
        frame->selectCurrentTimeUnit();
        frame->selectCurrentCalendar();
        frame->refreshFilterCombo();
        frame->selectCurrentSortCriterion();
        frame->updateZoomButtons();
    }
    invalidateFrame();
}
