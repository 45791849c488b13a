/*
 * Loads one picture file and shows it in a dialog window that can be resized and dragged. exec()
 * runs OnInitDialog once, which chooses by file extension whether the picture object or the plain
 * image holds the pixels, loads the file and sizes the window. From then on useOle tells isLoaded,
 * pictureSize and paintEvent which of the two to ask. Mouse moves with the left button down carry
 * the window along, and a double click closes it.
 */
#include "kel3/dialogs/pictureviewerdlg.h"

#include <algorithm>

#include <QFile>
#include <QGuiApplication>
#include <QImageReader>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>

#include "noxcore/noxpath.h"
#include "qycore/qyio.h"
#include "qycore/qystring.h"

namespace {

// The template's 234 by 234 dialog units, in pixels.
constexpr int kTemplateSize = 351;

// A file that cannot be opened or decoded comes back as a null image, which the callers test with
// isNull().
QImage readImage(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return QImage();
    QImageReader reader(&file);
    // Orientation data in the file is not applied, so the size is that of the stored pixels.
    reader.setAutoTransform(false);
    return reader.read();
}

}  // namespace

bool KelPicture::loadFromFile(const std::wstring& path) {
    release();
    image = readImage(QString::fromStdWString(path));
    return !image.isNull();
}

bool KelPicture::render(QPainter& painter, const QRect& target) const {
    // Nothing loaded counts as success and draws nothing.
    if (image.isNull()) return true;
    QRect to = target;
    if (to.left() == 0 && to.top() == 0 && to.width() == 0 && to.height() == 0)
        to = QRect(QPoint(0, 0), getSize());
    painter.drawImage(to, image);
    return true;
}

KelPictureViewerDlg::KelPictureViewerDlg(const std::string& path, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowCloseButtonHint),
      path(path) {
    setObjectName("136");
    // A window of its own: the desktop's title bar names the picture and
    // closes it.
    setWindowTitle(QString::fromStdString(NoxPath(path).getLastComponent()));
    resize(kTemplateSize, kTemplateSize);
    setSizeGripEnabled(true);
}

int KelPictureViewerDlg::exec() {
    // The result is not looked at: after a failed load the dialog still opens, at its template
    // size and empty.
    if (!initialised) OnInitDialog();
    return QDialog::exec();
}

bool KelPictureViewerDlg::isLoaded() const {
    return useOle ? picture.isLoaded() : !image.isNull();
}

QSize KelPictureViewerDlg::pictureSize() const {
    return useOle ? picture.getSize() : image.size();
}

bool KelPictureViewerDlg::OnInitDialog() {
    QyTraceScope trace("KelPictureViewerDlg::OnInitDialog", __FILE__, __LINE__, QyLevel::DEBUG);
    initialised = true;
    const std::string ext = toLower(NoxPath(path).getExtension());
    // The extension is compared in lower case, and useOle must be settled before the load below
    // because it also selects where the pixels go.
    if (ext == "png" || ext == "tif" || ext == "tiff") useOle = false;
    const QString file = QString::fromStdString(path);
    const bool loaded =
        useOle ? picture.loadFromFile(file.toStdWString()) : !(image = readImage(file)).isNull();
    if (!loaded) return false;

    // Fit into the top-level parent (the screen without one), keeping the
    // picture's proportions.
    QSize limit;
    if (parentWidget()) {
        limit = parentWidget()->window()->frameGeometry().size();
    } else if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        limit = screen->availableGeometry().size();
    }
    const QSize size = pictureSize();
    const int w = size.width();
    const int h = size.height();
    if (w <= 0 || h <= 0) return true;
    // Height is limited first, then width, each time deriving the other side from r. A 2000 by
    // 1000 picture (r = 0.5) in an 800 by 600 limit becomes 1200 by 600, then 800 by 400. With
    // neither parent nor screen the limit stays negative and the picture keeps its size.
    const double r = static_cast<double>(h) / w;
    int newWidth = w;
    int newHeight = h;
    if (limit.height() > 0 && h > limit.height()) {
        newHeight = limit.height();
        newWidth = static_cast<int>(newHeight / r);
    }
    if (limit.width() > 0 && newWidth > limit.width()) {
        newWidth = limit.width();
        newHeight = static_cast<int>(newWidth * r);
    }
    resize(std::max(newWidth, 1), std::max(newHeight, 1));
    return true;
}

void KelPictureViewerDlg::paintEvent(QPaintEvent*) {
    // A window larger than the picture shows it unscaled at the top left; in a smaller one the
    // whole picture is squeezed into the window, each side on its own.
    const QRect target = QRect(QPoint(0, 0), pictureSize()).intersected(rect());
    if (target.width() <= 0 || target.height() <= 0) return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    if (useOle)
        picture.render(painter, target);
    else
        painter.drawImage(target, image);
}

void KelPictureViewerDlg::resizeEvent(QResizeEvent* event) {
    QDialog::resizeEvent(event);
    // The scale depends on the window size, so the whole area is drawn again.
    update();
}

void KelPictureViewerDlg::mouseDoubleClickEvent(QMouseEvent* event) {
    QDialog::mouseDoubleClickEvent(event);
    accept();
}

void KelPictureViewerDlg::mouseMoveEvent(QMouseEvent* event) {
    // The first move of a drag just records the start; later ones shift the window by the distance
    // from it.
    if (event->buttons() & Qt::LeftButton) {
        const QPoint point = event->position().toPoint();
        if (!dragging) {
            dragStart = point;
            dragging = true;
        } else {
            // The window follows the mouse, so the point stays at the start.
            move(pos() + (point - dragStart));
        }
    }
    QDialog::mouseMoveEvent(event);
}

void KelPictureViewerDlg::mouseReleaseEvent(QMouseEvent* event) {
    dragging = false;
    QDialog::mouseReleaseEvent(event);
}
