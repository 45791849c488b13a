/*
 * Shows a map object within a range of latitude and longitude, which the user changes by dragging,
 * enlarging or going back and forward, and scrolls and zooms the picture. The ranges are kept in
 * history, newest first, with current marking the one shown; fitToBounds derives centre, scale and
 * grid step from it. render draws the map into an image when renderPending is set, and canvasPaint
 * copies that image and lays the hover picture and the drag line over it. Notifications reach
 * update(), which lets go of an object whose database is gone and otherwise refills or redraws it.
 */
#include "kel3/views/gpview.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <sstream>

#include <QAction>
#include <QComboBox>
#include <QIcon>
#include <QImageReader>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStatusBar>
#include <QStyle>
#include <QToolBar>
#include <QWheelEvent>

#include "device/gdcdevice.h"
#include "kel/draw/gismap.h"
#include "kel/draw/gscene.h"
#include "kel/gfx/gfont.h"
#include "kel/model/resetcount.h"
#include "kel/model/guictx.h"
#include "kel/model/kapp.h"
#include "kel/model/kind.h"
#include "kel/model/kobject.h"
#include "kel/model/mobject.h"
#include "kel/model/viewtype.h"
#include "kel3/common/commandids.h"
#include "kel3/common/kelicon.h"
#include "kel3/common/modelaccess.h"
#include "kel3/common/shellhost.h"
#include "kel3/common/uiguard.h"
#include "kel3/common/uitrace.h"
#include "kel3/views/sceneholder.h"
#include "qycore/qyio.h"

namespace {

// The ids under which render makes the grid's font and pen in its scene and deletes them again.
constexpr int kGridFont = 1001;
constexpr int kGridPen = 1002;
// The grid labels' cell height: the smallest that stays readable on screen.
constexpr int kGridFontHeight = 11;
// In pixels, since the places are projected to the screen before the mouse is looked up among
// them.
constexpr int kHoverRadius = 4;
// The shorter side of the hover picture, and also how far right of and below its place the picture
// begins.
constexpr int kPictureSide = 100;

// Default stream formatting, as the status bar and the grid show numbers.
std::wstring number(double value) {
    // Six significant digits without trailing zeros: 12.3456789 gives 12.3457 and 10.0 gives 10.
    std::wostringstream out;
    out << value;
    return out.str();
}

// The bounds widened about their centre to the smallest span shown.
GISBounds withMinimumSpan(const GISBounds& bounds) {
    // Each axis is widened by itself, so a line along a parallel keeps its length and gains only
    // height.
    GISPoint low = bounds.getMin();
    GISPoint high = bounds.getMax();
    if (bounds.getLatitudeSpan() < KelGPView::MIN_SPAN) {
        const double middle = (low.latitude() + high.latitude()) / 2;
        low.latitude() = middle - KelGPView::MIN_SPAN / 2;
        high.latitude() = middle + KelGPView::MIN_SPAN / 2;
    }
    if (bounds.getLongitudeSpan() < KelGPView::MIN_SPAN) {
        const double middle = (low.longitude() + high.longitude()) / 2;
        low.longitude() = middle - KelGPView::MIN_SPAN / 2;
        high.longitude() = middle + KelGPView::MIN_SPAN / 2;
    }
    return GISBounds(low, high);
}

// Cuts towards zero, -2.7 to -2, and clamps while the value is still a double, because casting one
// outside the range of int is undefined.
int truncated(double value) {
    // Beyond the int range only by a damaged area; the scroll bars clamp.
    return static_cast<int>(std::clamp(std::trunc(value), -1e9, 1e9));
}

}  // namespace

KelGPView::KelGPView(const KelWindowContext& context, QWidget* parent, KelShellHost* application)
    : KelCanvasView(parent, KelViewType::LOCATIONS, 159),
      context(context),
      application(application) {
    // There is an entry from the start because history[current] is read without a check;
    // pushBounds overwrites it in place as long as it is undefined.
    history.push_back(GISBounds());

    backAction = toolBar->addAction(toolIcon("go-previous", QStyle::SP_ArrowBack, this),
                                    QStringLiteral("Back"));
    backAction->setObjectName(QString::number(KelCmd::GP_BACK));
    forwardAction = toolBar->addAction(toolIcon("go-next", QStyle::SP_ArrowForward, this),
                                       QStringLiteral("Forward"));
    forwardAction->setObjectName(QString::number(KelCmd::GP_FORWARD));
    QAction* enlarge = toolBar->addAction(toolIcon("zoom-out", QStyle::SP_TitleBarMaxButton, this),
                                          QStringLiteral("Enlarge"));
    enlarge->setObjectName(QString::number(KelCmd::GP_ENLARGE));
    QAction* properties =
        toolBar->addAction(toolIcon("document-properties", QStyle::SP_FileDialogDetailedView, this),
                           QStringLiteral("Properties"));
    properties->setObjectName(QString::number(KelCmd::GP_PROPERTIES));
    properties->setEnabled(false);
    projectionCombo = new QComboBox(toolBar);
    projectionCombo->setObjectName(QString::number(KelCmd::GP_PROJECTION));
    projectionCombo->setToolTip(QStringLiteral("Projection"));
    projectionCombo->setFixedWidth(205);
    projectionCombo->addItems({QStringLiteral("Direct-mapping"),
                               QStringLiteral("Transverse Mercator"), QStringLiteral("UTM-ED50"),
                               QStringLiteral("UTM-WGS84")});
    projectionCombo->setCurrentIndex(0);
    toolBar->addWidget(projectionCombo);
    // Copies the command into a lambda, so that the connection can run it through kelGuarded after
    // the constructor has ended.
    const auto guard = [](auto f) { return [f] { kelGuarded("Command", f); }; };
    connect(backAction, &QAction::triggered, this, guard([this] { OnBack(); }));
    connect(forwardAction, &QAction::triggered, this, guard([this] { OnForward(); }));
    connect(enlarge, &QAction::triggered, this, guard([this] { OnEnlarge(); }));

    // The bars count tenths of a degree, from 180 west and from the north pole: longitude 10.5 is
    // (10.5 + 180) * 10 = 1905, and latitude 50 is (90 - 50) * 10 = 400.
    hbar->setRange(0, 3600);
    vbar->setRange(0, 1800);
    for (QScrollBar* bar : {hbar, vbar}) {
        // actionTriggered reports what the user does with the bar; setValue in updateScrollBars
        // does not raise it.
        connect(bar, &QScrollBar::actionTriggered, this,
                [this, bar](int action) { onScrollAction(bar, action); });
        connect(bar, &QScrollBar::sliderReleased, this, [this] { endScroll(); });
    }
    updateScrollBars();
    updateHistoryButtons();
    context.model().getNotifier()->addListener(this);
}

KelGPView::~KelGPView() {
    context.model().getNotifier()->removeListener(this);
    releaseObject();
}

void KelGPView::initialUpdate() {
    updateTitle();
}

void KelGPView::invalidate() {
    canvas->update();
}

// Deletes the object only if showLocation was told that the view owns it, and forgets what
// belonged to it: the location, the hovered one and the projected places. The history of ranges
// stays.
void KelGPView::releaseObject() {
    if (locationOwned) delete gisObject;
    gisObject = nullptr;
    locationOwned = false;
    location = KelUIdent();
    hoverLocation = KelUIdent();
    positions.getPositions().clear();
}

void KelGPView::showLocation(const KelUIdent& shown, const GISBounds& area, GISObject* object,
                             bool owned) {
    QyTraceScope trace("KelGPView::showLocation", __FILE__, __LINE__, QyLevel::DEBUG);
    *QYIO::out() << "location=\"" << shown.toString() << "\" " << endl;
    // The object already shown may be passed again, with a new range for instance; releasing it
    // here would delete an owned object that is about to be used.
    if (object != gisObject) releaseObject();
    locationOwned = owned;
    gisObject = object;
    location = shown;
    shownSinceReset = kelApplicationResets();
    // Comes before fitToBounds, which reads the range from the history and, when it is undefined,
    // fills it with the object's own bounds.
    pushBounds(area);
    updateHistoryButtons();
    fitToBounds();
    updateTitle();
}

// Drops the ranges that Forward could still reach, then puts the new one in front. With A, B, C in
// the history and B current, pushing D removes A and leaves D, B, C with D current. An undefined
// current entry is replaced instead, so Back never leads to it.
void KelGPView::pushBounds(const GISBounds& bounds) {
    if (current < history.size() && !history[current].isDefined()) {
        history[current] = bounds;
        return;
    }
    history.erase(history.begin(), history.begin() + static_cast<std::ptrdiff_t>(current));
    history.insert(history.begin(), bounds);
    current = 0;
}

// Back and Forward pass push as false, having moved current themselves. The object is refilled for
// the range now current before the view is fitted to it.
void KelGPView::applyBounds(const GISBounds& bounds, bool push) {
    if (push) pushBounds(bounds);
    updateHistoryButtons();
    refreshObject();
    fitToBounds();
}

void KelGPView::updateHistoryButtons() {
    // Older ranges have higher indexes: with three ranges and current at 0, Back is enabled and
    // Forward is not.
    backAction->setEnabled(current + 1 < history.size());
    forwardAction->setEnabled(current > 0);
}

void KelGPView::OnBack() {
    if (current + 1 >= history.size()) return;
    ++current;
    applyBounds(history[current], false);
}

void KelGPView::OnForward() {
    if (current == 0) return;
    --current;
    applyBounds(history[current], false);
}

void KelGPView::OnEnlarge() {
    if (!history[current].isDefined()) return;
    // A copy: the old range must stay as it was for Back, and pushBounds changes the vector that a
    // reference would point into.
    GISBounds larger = history[current];
    larger.doubleSize();
    applyBounds(larger, true);
}

// An owned manifold is filled again for the current range; another object is just drawn again.
// Without a location this does nothing, so a caller that needs a redraw in that case sets
// renderPending itself.
void KelGPView::refreshObject() {
    if (!gisObject || !location.isSet()) return;
    if (auto* manifold = dynamic_cast<GISManifold*>(gisObject); manifold && locationOwned)
        context.model().getManifold2(location, history[current], *manifold, true);
    renderPending = true;
    invalidate();
}

void KelGPView::fitToBounds() {
    if (!gisObject) return;
    const int width = canvas->width() - 40;
    const int height = canvas->height() - 48;
    // A reference, so that bounds taken from the object are kept in the history entry itself.
    GISBounds& bounds = history[current];
    if (!bounds.isDefined()) gisObject->getBounds(bounds);
    if (bounds.isDefined()) {
        // A single place or a line has no span to divide by.
        const GISBounds shown = withMinimumSpan(bounds);
        const double latitudeSpan = shown.getLatitudeSpan();
        const double longitudeSpan = shown.getLongitudeSpan();
        centre = GISPoint(shown.getMin().latitude() + latitudeSpan / 2,
                          shown.getMin().longitude() + longitudeSpan / 2);
        // Whole pixels per degree, the smaller of the two axes so that the range fits both ways. A
        // canvas of 840 by 648 leaves 800 by 600; for 10 degrees of latitude and 20 of longitude
        // that is min(60, 40) = 40. A canvas smaller than the margins still gets 1.
        scale = std::max(
            1, std::min(truncated(height / latitudeSpan), truncated(width / longitudeSpan)));
        gridStep = latitudeSpan < 20 ? GISPoint(1, 1) : GISPoint(10, 10);
    }
    // Makes canvasPaint create a new image, not just draw into the old one.
    bufferValid = false;
    renderPending = true;
    updateScrollBars();
    invalidate();
}

// Places the thumbs from centre, with signals blocked because centre is the source here;
// onScrollAction goes the other way. A page is the width or height of the range: 20 degrees make a
// page step of 200.
void KelGPView::updateScrollBars() {
    const GISBounds& bounds = history[current];
    const double latitudeSpan = bounds.isDefined() ? bounds.getLatitudeSpan() : 0;
    const double longitudeSpan = bounds.isDefined() ? bounds.getLongitudeSpan() : 0;
    const QSignalBlocker blockH(hbar);
    const QSignalBlocker blockV(vbar);
    hbar->setPageStep(std::max(1, truncated(longitudeSpan * 10)));
    hbar->setValue(truncated((centre.longitude() + 180) * 10));
    vbar->setPageStep(std::max(1, truncated(latitudeSpan * 10)));
    vbar->setValue(truncated((90 - centre.latitude()) * 10));
}

void KelGPView::onScrollAction(QScrollBar* bar, int action) {
    if (action == QAbstractSlider::SliderNoAction) return;
    // When actionTriggered is sent, the slider position already has the new place while value()
    // still has the old one.
    const int position = bar->sliderPosition();
    if (bar == hbar)
        centre.longitude() = position / 10.0 - 180;
    else
        centre.latitude() = 90 - position / 10.0;
    // Until endScroll clears it, canvasPaint shifts the image it has instead of drawing the map
    // for each move of the thumb.
    scrolling = true;
    // A thumb being dragged ends with its release; a step or a page ends now.
    if (action != QAbstractSlider::SliderMove) endScroll();
    invalidate();
}

void KelGPView::endScroll() {
    scrolling = false;
    // The buffer was drawn about the old centre, also for a database's
    // data, which has no location to refill.
    renderPending = true;
    refreshObject();
    invalidate();
}

// Pixels from the middle of the canvas divided by pixels per degree. On a canvas 800 wide with
// scale 40 and centre 10, x = 600 gives 200 / 40 + 10 = 15.
double KelGPView::xToLongitude(int x) const {
    return (x - canvas->width() / 2.0) / scale + centre.longitude();
}

double KelGPView::yToLatitude(int y) const {
    // The difference is turned round because y grows downwards and latitude upwards.
    return (canvas->height() / 2.0 - y) / scale + centre.latitude();
}

// Gives half the size of the new range, as its callers go this far to both sides of dragStart,
// which is therefore the middle. In a window of 800 by 400, a drag of 50 by 100 becomes 200 by
// 100, and one of 300 by 100 becomes 300 by 150.
QPoint KelGPView::dragExtent() const {
    int width = std::abs(dragEnd.x() - dragStart.x());
    int height = std::abs(dragEnd.y() - dragStart.y());
    const int windowWidth = canvas->width();
    const int windowHeight = canvas->height();
    if (windowWidth <= 0 || windowHeight <= 0 || (width == 0 && height == 0))
        return QPoint(width, height);
    // The shorter side is widened to the window's aspect (width / height
    // compared without dividing by a height of 0).
    const double aspect = static_cast<double>(windowWidth) / windowHeight;
    if (static_cast<double>(width) < aspect * height)
        width = static_cast<int>(aspect * height);
    else
        height = static_cast<int>(width / aspect);
    return QPoint(width, height);
}

// Needs an object and a usable buffer; canvasPaint checks both before the call.
void KelGPView::render(const QSize& size) {
    const int width = size.width();
    const int height = size.height();
    // Painter, factory and scene are declared in this order so that the scene is destroyed first,
    // while what it draws with still exists.
    QPainter dc(&buffer);
    GDCDeviceFactory factory;
    GDeviceParams params;
    params.width = width;
    params.height = height;
    params.dc = &dc;
    KelSceneHolder scene(factory, params, GPoint(width, height));
    scene->setFillBackground(true);
    GISBounds& bounds = history[current];
    if (!bounds.isDefined()) gisObject->getBounds(bounds);
    const KelGuiContext& display = context.display();
    const bool grid = display.getFlag("GIS GRID");
    GISMapDrawable drawable(gisObject, bounds, centre, GPoint(width / 2, height / 2), gridStep,
                            scale, grid, display.getFlag("GIS BOUNDS"));
    scene->addChild(&drawable, GPoint(), false);
    scene->paint();
    if (grid && gridStep.latitude() > 0 && gridStep.longitude() > 0) {
        GFont font(false, kGridFontHeight, 0, std::string());
        scene->createFont(font, kGridFont);
        const int previous = scene->selectFont(kGridFont);
        scene->createPen(GColor(160, 160, 160), kGridPen);
        scene->selectPen(kGridPen);
        GTextStyle style;
        // A label that would run into the one before it is left out; every
        // line is drawn.
        int free = -1000000;
        for (double longitude = -180; longitude <= 180; longitude += gridStep.longitude()) {
            const int x = drawable.longitudeToX(longitude);
            if (x < 0 || x > width) continue;
            scene->drawLine(GPoint(x, 0), GPoint(x, height));
            const std::wstring label = number(longitude) + L"\u00B0";
            GPoint extent;
            scene->getTextExtent(label, kGridFont, extent);
            // free is the first x where a label may begin. A label at 102 that is 30 wide sets it
            // to 138: a line at 130 goes without a label, as 132 is less, and one at 140 gets its
            // own.
            if (x + 2 < free) continue;
            scene->drawText(label, GPoint(x + 2, height - 20), style);
            free = x + 2 + extent.x() + 6;
        }
        free = -1000000;
        // Runs from north to south so that y grows from line to line, as the test against free
        // needs.
        for (double latitude = 90; latitude >= -90; latitude -= gridStep.latitude()) {
            const int y = drawable.latitudeToY(latitude);
            if (y < 0 || y > height) continue;
            scene->drawLine(GPoint(0, y), GPoint(width, y));
            const std::wstring label = number(latitude) + L"\u00B0";
            GPoint extent;
            scene->getTextExtent(label, kGridFont, extent);
            // The second test keeps these labels out of the bottom 20 pixels, where the longitudes
            // are written.
            if (y + 2 < free || y + 2 + extent.y() > height - 20) continue;
            scene->drawText(label, GPoint(width - 40, y + 2), style);
            free = y + 2 + extent.y() + 2;
        }
        // The earlier font is selected again before the grid's font is deleted, so that the scene
        // does not keep a deleted one selected.
        scene->selectFont(previous);
        scene->deleteFont(kGridFont);
        scene->deletePen(kGridPen);
    }
    // The places are collected anew for the range and projected with the drawable that drew the
    // map, so that the mouse finds them where the image shows them.
    positions.getPositions().clear();
    context.model().getDatabases().checkEventLocations(positions, bounds);
    positions.project(drawable);
    // The drawable is a local made after the scene and so ends before it; the scene must let go of
    // it first.
    scene->removeChild(&drawable);
    renderPending = false;
    // The centre the image was drawn about, from which canvasPaint measures the shift during a
    // scroll.
    renderedCentre = centre;
    ++renderCount;
}

void KelGPView::canvasPaint(QPainter& dc, const QSize& size) {
    if (!bufferValid || buffer.size() != size) {
        buffer = QImage(size, QImage::Format_RGB32);
        // An image is null for an empty size or when its memory cannot be had; then only the
        // background is painted.
        bufferValid = !buffer.isNull();
        renderPending = true;
    }
    if (!gisObject || !bufferValid) {
        // Nothing shown: the window's background.
        dc.fillRect(QRect(QPoint(), size), palette().base());
        return;
    }
    if (renderPending) render(size);
    QPoint at;
    // With scale 40, a thumb that takes the centre from longitude 10 to 12 moves the image by (10
    // - 12) * 40 = -80 pixels, to the left. The fill covers the strip that the image no longer
    // reaches.
    if (scrolling) {
        // The old image moves with the thumb until the scroll ends.
        at = QPoint(truncated((renderedCentre.longitude() - centre.longitude()) * scale),
                    truncated((centre.latitude() - renderedCentre.latitude()) * scale));
        dc.fillRect(QRect(QPoint(), size), palette().base());
    }
    dc.drawImage(at, buffer);
    paintOverlay(dc, size);
}

// Drawn on the canvas over the copied image and not into it, so a new hover or drag needs a
// repaint but no new rendering.
void KelGPView::paintOverlay(QPainter& dc, const QSize& size) {
    GISBounds& bounds = history[current];
    GISMapDrawable drawable(gisObject, bounds, centre, GPoint(size.width() / 2, size.height() / 2),
                            gridStep, scale, false, false);
    if (hoverLocation.isSet()) {
        KelObject* hovered = context.model().getDatabases().getObject(hoverLocation);
        GISPoint position;
        std::list<MObject*> pictures;
        // Without a position inside the range the list stays empty and no picture is drawn.
        if (hovered && hovered->getPosition(position) && bounds.contains(position)) {
            hovered->getPictures(pictures);
        }
        QImage picture;
        if (!pictures.empty() && pictures.front()) {
            QImageReader reader(QString::fromStdString(pictures.front()->path()));
            // Turns the picture as the orientation stored in its file asks.
            reader.setAutoTransform(true);
            picture = reader.read();
        }
        if (!picture.isNull() && picture.width() > 0 && picture.height() > 0) {
            int w = kPictureSide;
            int h = kPictureSide;
            // Scales the shorter side to kPictureSide and keeps the proportions: 400 by 200
            // becomes 200 by 100, and 200 by 400 becomes 100 by 200.
            if (picture.width() > picture.height())
                w = picture.width() * kPictureSide / picture.height();
            else
                h = picture.height() * kPictureSide / picture.width();
            const GPoint p = drawable.toScreen(position);
            const QPoint from(p.x(), p.y());
            const QPoint corner = from + QPoint(kPictureSide, kPictureSide);
            dc.setPen(Qt::black);
            // Three lines join the place to the picture's top left, top right and bottom left
            // corners.
            dc.drawLine(from, corner);
            dc.drawLine(from, corner + QPoint(w, 0));
            dc.drawLine(from, corner + QPoint(0, h));
            dc.drawImage(QRect(corner, QSize(w, h)), picture);
        }
    }
    if (dragging) {
        const QPoint d = dragExtent();
        dc.setPen(Qt::black);
        // The diagonal of the range that a release would show, with the point where the drag began
        // in its middle.
        dc.drawLine(dragStart - d, dragStart + d);
    }
}

void KelGPView::canvasMouseMove(QMouseEvent* event) {
    const QPoint at = event->position().toPoint();
    const double latitude = yToLatitude(at.y());
    const double longitude = xToLongitude(at.x());
    // The sign becomes a letter: latitude -12.5 is written as S 12.5, longitude 3 as E 3.
    statusText = QString::fromStdWString(
        std::wstring(latitude < 0 ? L"S " : L"N ") + number(std::fabs(latitude)) + L"\u00B0," +
        (longitude < 0 ? L"W " : L"E ") + number(std::fabs(longitude)) + L"\u00B0");
    if (application) application->setStatusText(KelShellHost::MESSAGE_PANE, statusText);
    try {
        // render left the places in pixels, so the mouse goes in as a point with y for latitude
        // and x for longitude. findNearest throws an int when none lies within the radius.
        const KelPointPosition& nearest =
            positions.findNearest(GISPoint(at.y(), at.x()), kHoverRadius);
        const KelUIdent found = nearest.getLocationOid();
        if (found != hoverLocation) {
            hoverLocation = found;
            invalidate();
        }
    } catch (int) {
        // Nothing within reach of the mouse.
        hoverLocation = KelUIdent();
    }
    if (event->buttons() == Qt::LeftButton) {
        // A drag begins with the first move while only the left button is held, not with the
        // press, so a plain click changes no range.
        if (!dragging) {
            dragStart = dragEnd = at;
            dragging = true;
        } else {
            dragEnd = at;
        }
        invalidate();
    }
}

void KelGPView::canvasMousePress(QMouseEvent*) {
    invalidate();
}

void KelGPView::canvasMouseRelease(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    if (dragging && dragStart != dragEnd) {
        const QPoint d = dragExtent();
        // Opposite corners, turned into degrees before applyBounds changes the centre and scale
        // they depend on. A start at (400, 200) with an extent of (200, 100) gives the corners
        // (200, 100) and (600, 300).
        const GISBounds zoomed(
            GISPoint(yToLatitude(dragStart.y() - d.y()), xToLongitude(dragStart.x() - d.x())),
            GISPoint(yToLatitude(dragStart.y() + d.y()), xToLongitude(dragStart.x() + d.x())));
        applyBounds(zoomed, true);
        renderPending = true;
        invalidate();
    }
    dragging = false;
    dragStart = dragEnd = QPoint();
}

void KelGPView::canvasWheel(QWheelEvent* event) {
    // Never below one pixel a degree: the projection divides by the scale.
    scale = std::max(1, scale + event->angleDelta().y() / 60);
    renderPending = true;
    invalidate();
    event->accept();
}

void KelGPView::canvasResized() {
    // Fits the range to the new size, which also undoes a zoom by wheel or a scroll made since the
    // last fit.
    fitToBounds();
}

void KelGPView::updateTitle() {
    // For a database called Family and a location called Paris the title ends as Locator - [Family
    // - Paris]; without a location both places stay blank.
    std::wstring title = L" Locator - [";
    std::wstring name;
    if (location.isSet()) {
        if (const KelDatabaseInstance* database = context.openedDatabase(location.getDbid()))
            title += QString::fromStdString(database->getName()).toStdWString();
        if (KelObject* object = context.model().getDatabases().getObject(location))
            name = object->getName(context.model().getCurrentLanguage());
    }
    title += L" - " + name + L"]";
    for (QWidget* w = parentWidget(); w; w = w->parentWidget()) {
        if (auto* frame = dynamic_cast<KelViewFrame*>(w)) {
            frame->setWindowTitle(QString::fromStdWString(title));
            return;
        }
    }
}

void KelGPView::update(const std::list<KelNotification>& queue, KelListener*) {
    kelGuarded("Location browser update", [&] {
        if (!gisObject) return;
        // A reset (New Workspace, Open Workspace) closes every database at
        // once and says only ALL: the shown location goes with its database,
        // as after File > Close, and is never looked up there again, nor in
        // a database that took its id since.
        if (location.isSet() && (shownSinceReset != kelApplicationResets() ||
                                 !context.openedDatabase(location.getDbid()))) {
            releaseObject();
            renderPending = true;
            invalidate();
            updateTitle();
            return;
        }
        for (const KelNotification& notification : queue) {
            const KelUIdent& id = notification.getId();
            const std::int32_t op = notification.getOp();
            // The positions point at the objects they stand for, which a
            // deletion or a reload may have freed: they are found again at
            // the next rendering.
            if (op == KelNotification::DELETE || op == KelNotification::RELOAD ||
                op == KelNotification::ALL) {
                positions.getPositions().clear();
                hoverLocation = KelUIdent();
                renderPending = true;
                invalidate();
            }
            switch (notification.getOp()) {
                case KelNotification::DELETE:
                    // The location's own database is gone and the object with it, so nothing is
                    // left for the rest of the queue to refresh.
                    if (id.getKind() == KelObjectKind::DB && location.isSet() &&
                        id.getDbid() == location.getDbid()) {
                        releaseObject();
                        updateTitle();
                        return;
                    }
                    refreshObject();
                    break;
                case KelNotification::ADD:
                case KelNotification::MODIFIED:
                case KelNotification::MODIFIED_LG:
                case KelNotification::ALL:
                    refreshObject();
                    break;
                // Draws the map again from the data it has, without refilling the manifold as the
                // cases above do.
                case KelNotification::REDRAW_GIV:
                    renderPending = true;
                    invalidate();
                    break;
                default:
                    break;
            }
        }
    });
}

// ---------------------------------------------------------------- frame

KelGPClientFrm::KelGPClientFrm(KelShellHost& application, const std::string& type, int number)
    : KelViewFrame(application, type, number) {
    setWindowIcon(kelIcon(KelIcon::LOCATION));
    // The plain widget made by the base constructor; QMdiSubWindow does not delete a widget that
    // setWidget replaces, so this is done here.
    QWidget* placeholder = widget();
    view = new KelGPView(application, this, &application);
    setWidget(view);
    delete placeholder;
    // The main window's title names the current database again.
    connect(this, &QMdiSubWindow::aboutToActivate, this,
            [this] { kelGuarded([this] { this->application.updateTitle(); }, kelQuietly); });
}

void KelGPClientFrm::initialUpdate() {
    KelViewFrame::initialUpdate();
    // The view sets the title on the frame it finds among its parents, so it must already be the
    // frame's widget.
    view->initialUpdate();
}
