/*
 * Runs a timeline window: a tool bar above a splitter with a list pane and a graphic pane, tied
 * together by the frame's view key. The settings live in the event cache that the repository holds
 * under this key. A box or command changes that cache and then posts a notification, REDRAW_EVV or
 * RESET_EVV, for the listeners to follow. In the other direction the refresh and select methods
 * set the boxes from the cache; this does not write back, because the boxes react to activated,
 * which Qt emits for a user's choice only. The constructor makes the panes, initialUpdate starts
 * them, and the first show sets their widths.
 */
#include "kel3/timeline/childframe.h"

#include <QAction>
#include <QApplication>
#include <QEvent>
#include <QIcon>
#include <QSplitter>
#include <QStyle>
#include <QToolBar>
#include <QVBoxLayout>

#include "kel/lang/kdict.h"
#include "kel/model/dbgroup.h"
#include "kel/model/dbinst.h"
#include "kel/model/guictx.h"
#include "kel/model/kapp.h"
#include "kel/model/kfilter.h"
#include "kel/model/kobject.h"
#include "kel/model/viewtype.h"
#include "kel/model/workspace.h"
#include "kel/time/eventtime.h"
#include "kel/time/kcal.h"
#include "kel/time/tslevel.h"
#include "kel3/common/commandregistry.h"
#include "kel3/common/filtercombo.h"
#include "kel3/common/kelicon.h"
#include "kel3/common/languagecombobox.h"
#include "kel3/common/modelaccess.h"
#include "kel3/common/shellhost.h"
#include "kel3/timeline/kel3view.h"
#include "kel3/timeline/timelinepropertiesdlg.h"
#include "kel3/timeline/viewanchor.h"
#include "qycore/qyio.h"
#include "qycore/qystring.h"
#include "qycore/qyxml.h"

namespace {

// The identity is empty because the message concerns the views and no single object. It is
// dispatched at once, so the cache must be changed before this call.
void postRedraw(const KelWindowContext& context, int op) {
    context.model().getNotifier()->postAndDispatch(KelNotification(op, KelUIdent()), nullptr);
}

// The dictionary key is the calendar's key with "-cal" added. selectCurrentCalendar finds its
// entry by this text, so filling and finding must both use this function. A null calendar gives an
// empty text.
QString calendarText(const KelWindowContext& context, const AbstractKelCalendar* calendar) {
    if (!calendar) return QString();
    const int language = context.language();
    return QString::fromStdWString(
        toUpperFirstW(context.dictionaries().lookup(calendar->getKey() + "-cal", language)));
}

// Asks contains first, so that create hands back an entry already held and never adds one. Callers
// must expect null.
KelOVCache* cacheOf(KelOVCacheRepository& caches, const KelViewKey& key) {
    KelOVCacheRepository* repository = &caches;
    return repository->contains(key) ? &repository->create(key) : nullptr;
}

// Equal minimum and maximum widths keep the box at one size whatever its entries are. The tool bar
// becomes the owner of the box through addWidget.
QComboBox* makeBox(QComboBox* box, int id, int width, QToolBar* bar, const QFont& font) {
    box->setObjectName(QString::number(id));
    box->setEditable(false);
    box->setMinimumWidth(width);
    box->setMaximumWidth(width);
    box->setMaxVisibleItems(12);
    box->setFocusPolicy(Qt::StrongFocus);
    box->setFont(font);
    bar->addWidget(box);
    return box;
}

}  // namespace

// ---------------------------------------------------------------- boxes

KelViewComboBox::KelViewComboBox(const KelWindowContext& context, QWidget* parent)
    : QComboBox(parent), context(context) {
    // Only a choice of the user; the frame's own selections post nothing.
    connect(this, &QComboBox::activated, this, [this](int) { OnSelChange(); });
}

// Looked up at each use instead of being kept, so the box holds no pointer to a cache that may
// have gone.
KelOVCache* KelViewComboBox::ownCache() const {
    return cacheOf(context.viewCaches(), viewKey);
}

void KelTimeUnitComboBox::OnSelChange() {
    KelOVCache* cache = ownCache();
    // An empty selection or a view without its own cache changes nothing and posts nothing.
    if (currentIndex() < 0 || !cache) return;
    const auto unit = static_cast<KelTimeUnit>(currentData().toInt());
    // Unit and scale are changed inside one keepThrough call, as the scale factor belongs to the
    // unit. The level is read only after the unit is set, and the scale then starts at that
    // level's minimum subdivision width.
    KelViewAnchor::keepThrough(context, *cache, [&] {
        cache->setTimeUnit(unit);
        if (const GTimeScaleLevel* level = cache->getTimeScaleLevel())
            cache->setScaleFactor(level->getMinSubDivisionWidth());
    });
    postRedraw(context, KelNotification::REDRAW_EVV);
}

void KelCalendarComboBox::OnSelChange() {
    KelOVCache* cache = ownCache();
    if (currentIndex() < 0 || !cache) return;
    // The item data is the position counted by fillCalendarCombo, so KelCalendar::byIndex must
    // number the calendars in the order in which KelCalendar::list returns them.
    AbstractKelCalendar* calendar = KelCalendar::byIndex(currentData().toInt());
    if (!calendar) return;
    cache->setCalendar(calendar);
    postRedraw(context, KelNotification::REDRAW_EVV);
}

// ---------------------------------------------------------------- fillers

void fillTimeUnitCombo(const KelWindowContext& context, QComboBox* box,
                       const std::string& selectedKey) {
    if (!box) return;
    box->clear();
    // The two lists run in parallel: "day" carries DAY, "century" carries CENTURY. The number is
    // what KelTimeUnitComboBox casts back to a unit and what selectCurrentTimeUnit searches for.
    fillDictionaryComboBox(
        context, box, {"day", "month", "year", "decade", "century"},
        {static_cast<int>(KelTimeUnit::DAY), static_cast<int>(KelTimeUnit::MONTH),
         static_cast<int>(KelTimeUnit::YEAR), static_cast<int>(KelTimeUnit::DECADE),
         static_cast<int>(KelTimeUnit::CENTURY)},
        selectedKey, true);
}

void fillSortCriteriaCombo(const KelWindowContext& context, QComboBox* box,
                           const std::string& selectedKey) {
    if (!box) return;
    box->clear();
    // The sort code is derived from an entry's position, so the order of these keys must agree
    // with the cases in selectSortCriterion and sortCodeFromCombo.
    fillDictionaryComboBox(context, box,
                           {"none", "sort-by-date", "sort-by-matching-cond", "sort-by-format"},
                           {0, 1, 2, 3}, selectedKey, true);
}

// The counterpart of sortCodeFromCombo; a new sort code needs a case in both. A code without a
// case selects entry 0.
void selectSortCriterion(QComboBox* box, int sortCode) {
    if (!box) return;
    int entry = 0;
    switch (sortCode) {
        case KEL_SORT_DATE:
            entry = 1;
            break;
        case KEL_SORT_COND_DATE:
            entry = 2;
            break;
        case KEL_SORT_CONDITION:
            entry = 3;
            break;
        default:
            break;
    }
    // A box that has not been filled that far keeps its selection.
    if (entry < box->count()) box->setCurrentIndex(entry);
}

int CChildFrame::sortCodeFromCombo(const QComboBox* box) {
    // A null box counts as no selection, and both give KEL_SORT_NONE. Entry 2 gives
    // KEL_SORT_COND_DATE, which selectSortCriterion turns back into 2.
    switch (box ? box->currentIndex() : -1) {
        case 1:
            return KEL_SORT_DATE;
        case 2:
            return KEL_SORT_COND_DATE;
        case 3:
            return KEL_SORT_CONDITION;
        default:
            return KEL_SORT_NONE;
    }
}

// ---------------------------------------------------------------- frame

void CChildFrame::initialPaneWidths(int width, int& left, int& right) {
    // A fifth of the width goes to the left pane, the fraction cut off. A width of 1000 gives left
    // 200 and right 1000 - 200 - 200 = 600; below a width of 250 right becomes negative.
    left = static_cast<int>(static_cast<float>(width) * 0.2f);
    right = width - left - 200;
}

CChildFrame* CChildFrame::activeIn(const KelShellHost& host) {
    // Null when no timeline window is active or when the active one is of another class.
    return dynamic_cast<CChildFrame*>(host.getActiveTimelineWindow());
}

CChildFrame::CChildFrame(KelShellHost& application, int number)
    : KelViewFrame(application, KelViewType::TIMELINE, number),
      viewKey(KelViewType::TIMELINE, number) {
    setWindowIcon(kelIcon(KelIcon::EVENT));
    client = new QWidget;
    client->setObjectName(QStringLiteral("evvView"));
    auto* layout = new QVBoxLayout(client);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // The tool bar is made as a child of client, so client must exist by now. The panes do not
    // exist yet, and nothing called from createToolBar may need them.
    createToolBar();
    layout->addWidget(toolBar);
    splitter = new QSplitter(Qt::Horizontal, client);
    splitter->setObjectName(QStringLiteral("splitter"));
    splitter->setChildrenCollapsible(false);
    // The list pane first: the panes take their modes in creation order.
    listPane = new CKel3View(application, this, splitter);
    graphicPane = new CKel3View(application, this, splitter);
    // The modes come from a process-wide counter, so the first pane made can turn out to be the
    // graphic one. After the swap each pointer matches its pane's mode.
    if (listPane->isGraphicPane()) std::swap(listPane, graphicPane);
    // Adding a widget that is already in the splitter moves it to the end, so these two calls put
    // the list on the left even after a swap.
    splitter->addWidget(listPane);
    splitter->addWidget(graphicPane);
    // Stretch 0 and 1: when the window grows, the graphic pane takes the extra width and the list
    // keeps its own.
    splitter->setStretchFactor(0, 0);
    splitter->setStretchFactor(1, 1);
    listPane->setMinimumWidth(40);
    graphicPane->setMinimumWidth(100);
    // The filter reports focus changes of the panes to eventFilter, which keeps activePane
    // current.
    listPane->installEventFilter(this);
    graphicPane->installEventFilter(this);
    // Commands need a target before either pane has had the focus.
    activePane = graphicPane;
    // Only possible now: it needs both the tool bar's action and the graphic pane.
    updateSimileButton();
    layout->addWidget(splitter, 1);
    // The placeholder of the base frame gives way to the timeline's client.
    QWidget* placeholder = widget();
    setWidget(client);
    delete placeholder;
    setMinimumSize(360, 200);
}

// As child widgets the panes are deleted by Qt only in the base class destructor, when viewKey and
// the other members here are already destroyed.
CChildFrame::~CChildFrame() {
    // The panes stop listening before the frame's members go.
    if (graphicPane) graphicPane->OnDestroy();
    if (listPane) listPane->OnDestroy();
}

void CChildFrame::createToolBar() {
    toolBar = new QToolBar(client);
    toolBar->setObjectName(QString::number(KelEvvCmd::TOOLBAR));
    toolBar->setMovable(false);
    toolBar->setIconSize(QSize(16, 16));
    toolBar->setToolButtonStyle(Qt::ToolButtonIconOnly);
    // The text holds the button's label and, after a line break, its status tip; the fallback is
    // the style's icon for a desktop theme that lacks the named one.
    struct Button {
        int id;
        const char* icon;
        QStyle::StandardPixmap fallback;
        const char* text;
        bool checkable;
    };
    const Button buttons[] = {
        {KelCmd::ZOOM_IN, "zoom-in", QStyle::SP_ArrowUp, "Zoom in", false},
        {KelCmd::ZOOM_OUT, "zoom-out", QStyle::SP_ArrowDown, "Zoom out", false},
        {KelCmd::VZOOM, "zoom-fit-height", QStyle::SP_ToolBarVerticalExtensionButton,
         "Vertical zoom", true},
        {KelCmd::HZOOM, "zoom-fit-width", QStyle::SP_ToolBarHorizontalExtensionButton,
         "Horizontal zoom", true},
        {KelCmd::TIMELINE_PROPERTIES, "document-properties", QStyle::SP_FileDialogInfoView,
         "View Properties\nDisplay event view properties.", false},
        {KelCmd::FILE_SAVE_VIEW_IMAGE, "image-x-generic", QStyle::SP_DialogSaveButton,
         "Save view as image", false},
        {KelCmd::SIMILE_EXPORT, "text-html", QStyle::SP_FileLinkIcon, "SIMILE export", false},
    };
    for (const Button& b : buttons) {
        const QString text = QString::fromUtf8(b.text);
        QIcon icon = QIcon::fromTheme(QString::fromUtf8(b.icon));
        if (icon.isNull()) icon = QApplication::style()->standardIcon(b.fallback);
        // "View Properties\nDisplay event view properties." is split into label and tip. "Zoom in"
        // has no line break, so its first and last sections are the same and it serves as both.
        auto* action = toolBar->addAction(icon, text.section('\n', 0, 0));
        action->setObjectName(QString::number(b.id));
        action->setStatusTip(text.section('\n', -1));
        action->setCheckable(b.checkable);
        // Copied because b refers into an array that is gone once this method returns, while the
        // lambda runs at every later click.
        const int id = b.id;
        connect(action, &QAction::triggered, this, [this, id] { OnCommand(id); });
    }
    timeUnitBox = new KelTimeUnitComboBox(application);
    makeBox(timeUnitBox, KelCmd::TIME_UNIT, 100, toolBar, application.getFont());
    timeUnitBox->setToolTip(QStringLiteral("Time unit"));
    timeUnitBox->setStatusTip(QStringLiteral("Select current time unit."));
    // The box finds its cache by this key, so it must be set before the user can choose anything.
    timeUnitBox->setViewKey(viewKey);
    refreshTimeUnitCombo();
    toolBar->addSeparator();
    calendarBox = new KelCalendarComboBox(application);
    makeBox(calendarBox, KelCmd::CALENDAR, 200, toolBar, application.getFont());
    calendarBox->setViewKey(viewKey);
    fillCalendarCombo();
    if (calendarBox->count() > 0) calendarBox->setCurrentIndex(0);
    filterBox = makeBox(new QComboBox, KelCmd::FILTER, 200, toolBar, application.getFont());
    // The filter and sort boxes are plain combo boxes, so the frame handles their choices itself;
    // the time unit and calendar boxes do so in their own OnSelChange.
    connect(filterBox, &QComboBox::activated, this, [this](int) { OnFilterSelChange(); });
    refreshFilterCombo();
    sortBox = makeBox(new QComboBox, KelCmd::SORT, 150, toolBar, application.getFont());
    connect(sortBox, &QComboBox::activated, this, [this](int) { OnSortSelChange(); });
    refreshSortCombo();
    auto* gotoDate = new QAction(QStringLiteral("&Goto Date"), this);
    gotoDate->setObjectName(QString::number(KelCmd::EVENT_GOTO_DATE));
    gotoDate->setStatusTip(QStringLiteral("Move browser to event date."));
    connect(gotoDate, &QAction::triggered, this, [this] { OnGotoDate(); });
    // The action is added to the frame and not to the tool bar, so it gets no button.
    addAction(gotoDate);
    // Comes after the buttons are made, because the toggles are looked up by object name in the
    // tool bar.
    updateZoomButtons();
}

KelOVCache* CChildFrame::ownCache() const {
    return cacheOf(application.viewCaches(), viewKey);
}

QString CChildFrame::defaultTitle() const {
    return QStringLiteral("Timeline %1").arg(getViewNumber() + 1);
}

void CChildFrame::databaseOpened(std::uint32_t dbid, bool openedForIt) {
    KelDatabaseInstance& database = application.model().getDatabases().getDatabase(dbid);
    // Made if missing, unlike in ownCache, because the profile and the first date set below need a
    // cache to go to.
    KelOVCache& cache = application.viewCaches().create(viewKey);
    if (openedForIt) {
        const auto& profiles = database.getWorkspaceConst().getProfilesConst();
        const auto evv = profiles.find(KelViewType::TIMELINE);
        // Of several timeline profiles the first in the map's order is used; without one the cache
        // keeps its settings.
        if (evv != profiles.end() && !evv->second.empty()) {
            // The qualifier of a profile name is its database.
            cache.setProfile(makeQualifiedName(QyXml::toWideString(database.getName()),
                                               evv->second.begin()->first),
                             true);
        }
        // The rows of the timeline's own file, not of those before.
        if (graphicPane) graphicPane->showDatabaseRowsWhenAdded(dbid);
    } else {
        // A timeline that had no date to show yet (one of File > New) shows
        // the rows of this file too: it starts where the file starts.
        KelTime first;
        // A view that already has a first date stays where it is when another file is opened.
        if (cache.getFirstDate(first).isDefined()) return;
    }
    EventTime span;
    // Measured in the cache's current subdivision unit, hence after the profile has been set.
    database.getTimeSpan(span, cache.getSubDivisionUnit());
    // A file without dates starts where the rows of the others do, and
    // without any at today: a timeline without a first date has no scale
    // to draw or scroll.
    if (!span.isDefined())
        application.model().getDatabases().getTimeSpan(span, cache.getSubDivisionUnit());
    // With a span from 1800 to 1900 the view starts at 1800. Without a span a first date that the
    // cache already has is kept, since getFirstDate has filled first with it; today is used only
    // when that is undefined too.
    KelTime first;
    if (span.isDefined())
        first = span.first();
    else if (!cache.getFirstDate(first).isDefined())
        first.setNow(KelDateType::DATE);
    cache.updateFirstDate(first);
}

void CChildFrame::initialUpdate() {
    KelViewFrame::initialUpdate();
    // Both panes are initialised before the caption and the scroll ranges are worked out. The
    // graphic pane does that work because it owns the scroll bars.
    graphicPane->OnInitialUpdate();
    listPane->OnInitialUpdate();
    graphicPane->updateCaption();
    graphicPane->updateScrollInfo(false, false, true);
    updateSimileButton();
}

// Measures the viewport, that is the drawing area without the scroll bars. The result is 0 by 0
// while there is no graphic pane.
void CChildFrame::getGraphicPaneSize(int& width, int& height) const {
    width = 0;
    height = 0;
    if (!graphicPane) return;
    width = graphicPane->viewport()->width();
    height = graphicPane->viewport()->height();
}

CKel3View* CChildFrame::getActivePane() const {
    return activePane ? activePane : graphicPane;
}

// Repaints the two panes of this frame directly, without a notification to the other views.
void CChildFrame::invalidate() {
    if (listPane) listPane->redraw();
    if (graphicPane) graphicPane->redraw();
}

void CChildFrame::showEvent(QShowEvent* event) {
    KelViewFrame::showEvent(event);
    // Later shows return here, so widths the user has set with the splitter survive hiding and
    // showing the window.
    if (panesSized) return;
    // Once the frame has its size: the splitter's width is known only then.
    panesSized = true;
    // Qt would otherwise lay out the client later, and the splitter would still report its old
    // width.
    if (client->layout()) client->layout()->activate();
    const int width = splitter->width();
    int left = 0;
    int right = 0;
    // Only left is used from here on: of 1000 the list gets 200 and the graphic pane the remaining
    // 800. The lower bound of 1 keeps the second size positive when the splitter has no width yet.
    initialPaneWidths(width, left, right);
    // The right pane takes what the left one leaves, as the splitter's last
    // column does.
    splitter->setSizes({left, std::max(1, width - left)});
}

// Focus that goes to the tool bar does not change activePane, so a zoom button acts on the pane
// used last. The event is only watched and still goes to the base class.
bool CChildFrame::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::FocusIn) {
        if (watched == listPane) activePane = listPane;
        if (watched == graphicPane) activePane = graphicPane;
    }
    return KelViewFrame::eventFilter(watched, event);
}

// ---------------------------------------------------------------- box contents

void CChildFrame::refreshTimeUnitCombo() {
    fillTimeUnitCombo(application, timeUnitBox, std::string());
    // Clearing the box lost its selection, so it is taken from the cache again.
    selectCurrentTimeUnit();
}

void CChildFrame::selectCurrentTimeUnit() {
    if (!timeUnitBox) return;
    // Uses get and not ownCache: for a view without its own cache the repository answers with its
    // shared empty one, which may be read but not changed.
    const int unit = static_cast<int>(application.viewCaches().get(viewKey).getSubDivisionUnit());
    // Searched by the unit stored as item data. A unit that the box does not offer leaves the
    // selection unchanged.
    const int entry = timeUnitBox->findData(unit);
    if (entry >= 0) timeUnitBox->setCurrentIndex(entry);
}

void CChildFrame::fillCalendarCombo() {
    if (!calendarBox) return;
    // Remembered by position, because the names can differ after a change of language while the
    // order stays. On the first fill it is -1 and nothing is restored.
    const int selected = calendarBox->currentIndex();
    calendarBox->clear();
    std::list<AbstractKelCalendar*> calendars;
    KelCalendar::list(calendars, true);
    int index = 0;
    // The running index becomes the item data that KelCalendarComboBox passes to
    // KelCalendar::byIndex.
    for (const AbstractKelCalendar* calendar : calendars)
        calendarBox->addItem(calendarText(application, calendar), index++);
    if (selected >= 0 && selected < calendarBox->count()) calendarBox->setCurrentIndex(selected);
}

void CChildFrame::selectCurrentCalendar() {
    KelOVCacheRepository* repository = &application.viewCaches();
    if (!calendarBox || !repository->contains(viewKey)) return;
    const QString text = calendarText(application, repository->get(viewKey).getCalendar());
    const int entry = calendarBox->findText(text, Qt::MatchExactly);
    // findText gives -1 for a calendar that is not in the list; the first entry then stands in.
    calendarBox->setCurrentIndex(entry >= 0 ? entry : 0);
}

void CChildFrame::refreshFilterCombo() {
    if (!filterBox) return;
    fillFilterCombo(application, filterBox, false, std::string());
    const QString name =
        QString::fromStdString(application.viewCaches().get(viewKey).getFilterName());
    // Entry 0 is selected when the cache names no filter or no entry begins with the name;
    // otherwise the first such entry.
    int entry = 0;
    if (!name.isEmpty()) {
        for (int i = 0; i < filterBox->count(); ++i) {
            if (filterBox->itemText(i).startsWith(name)) {
                entry = i;
                break;
            }
        }
    }
    filterBox->setCurrentIndex(entry);
}

void CChildFrame::refreshSortCombo() {
    fillSortCriteriaCombo(application, sortBox, std::string());
    selectCurrentSortCriterion();
}

void CChildFrame::selectCurrentSortCriterion() {
    selectSortCriterion(sortBox, application.viewCaches().get(viewKey).getSortCriterion());
}

void CChildFrame::updateZoomButtons() {
    const KelOVCache& cache = application.viewCaches().get(viewKey);
    for (const auto& [id, name] :
         {std::pair(KelCmd::VZOOM, "vzoom"), std::pair(KelCmd::HZOOM, "hzoom")}) {
        auto* action = toolBar->findChild<QAction*>(QString::number(id));
        if (!action) continue;
        // The check mark only mirrors the cache here, so the action's signals are held back until
        // the end of this pass.
        const QSignalBlocker quiet(action);
        action->setChecked(cache.getBoolProperty(name, false, std::string(name) == "hzoom"));
        action->setEnabled(true);
    }
}

void CChildFrame::updateSimileButton() {
    auto* action = toolBar->findChild<QAction*>(QString::number(KelCmd::SIMILE_EXPORT));
    // Without a graphic pane there is nothing to ask, since the pane decides the state of the
    // button through the KelCmdUI wrapper.
    if (!action || !graphicPane) return;
    KelCmdUI ui(action);
    graphicPane->OnUpdateSimileExport(ui);
}

// ---------------------------------------------------------------- commands

bool CChildFrame::OnCommand(int id) {
    switch (id) {
        case KelCmd::TIMELINE_PROPERTIES:
            OnViewProperties();
            return true;
        case KelCmd::EVENT_GOTO_DATE:
            OnGotoDate();
            return true;
        default:
            break;
    }
    // A range test: the ids from ZOOM_IN to HZOOM must stay consecutive, and a new id placed
    // between them would be sent to the panes as well.
    if (id >= KelCmd::ZOOM_IN && id <= KelCmd::HZOOM) {
        CKel3View* pane = getActivePane();
        // Qt has already flipped a checkable action when triggered arrives, so after a refusal the
        // button must be set back from the cache.
        const bool done = pane && pane->OnCommand(id);
        // A toggle the view did not carry out shows the setting it left.
        if (!done) updateZoomButtons();
        return done;
    }
    return false;
}

void CChildFrame::OnFilterSelChange() {
    KelOVCache* cache = ownCache();
    if (!cache || filterBox->currentIndex() < 0) return;
    const QString text = filterBox->currentText();
    // The "no filter" entry is only a display text and is stored as an empty name, which
    // refreshFilterCombo turns back into entry 0.
    cache->setFilterName(text == QString::fromStdWString(kelNoFilterEntry)
                             ? std::string()
                             : QyXml::toNarrowString(text.toStdWString()));
    // Filter and sort criterion affect which rows appear and in what order, so RESET_EVV is posted
    // here, where a new unit or calendar posts REDRAW_EVV.
    postRedraw(application, KelNotification::RESET_EVV);
}

void CChildFrame::OnSortSelChange() {
    KelOVCache* cache = ownCache();
    if (!cache) return;
    // The entry is translated to a KEL_SORT code; its position is not stored.
    cache->setSortCriterion(sortCodeFromCombo(sortBox));
    postRedraw(application, KelNotification::RESET_EVV);
}

void CChildFrame::OnViewProperties() {
    QyTraceScope trace("CChildFrame::OnViewProperties", __FILE__, __LINE__, QyLevel::DEBUG);
    // The dialog writes the view's settings: the view's own cache, made if
    // the repository has none yet.
    KelTimelinePropertiesDlg dialog(application, &application.viewCaches().create(viewKey),
                                    nullptr);
    // Cancelling the dialog posts nothing.
    if (dialog.exec() == QDialog::Accepted) postRedraw(application, KelNotification::REDRAW_EVV);
}

void CChildFrame::OnGotoDate() {
    KelOVCache* cache = ownCache();
    KelApplication& model = application.model();
    const KelUIdent selected = model.getSelectedObject();
    // Needs both a cache to change and a selected object; an object that is not found or has no
    // defined start leaves the view where it is.
    if (!cache || !selected.isSet()) return;
    const KelObject* object = model.getDatabases().getObject(selected);
    if (!object) return;
    const EventTime start = object->getWhen().startPoint();
    if (!start.isDefined()) return;
    // To the day: a year of another calendar than the view's starts on
    // another day, which a date of the year alone loses.
    const KelTime day = start.getStart(KelTimeUnit::DAY);
    // When no day can be derived from the start, its first time is used instead, so the cache
    // still gets a date.
    cache->updateFirstDate(day.isDefined() ? day : start.getFirst());
    postRedraw(application, KelNotification::REDRAW_EVV);
}
