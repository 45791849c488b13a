/*
 * Decodes picture files on a worker thread, one numbered pass at a time. The owner's calls change
 * the waiting files, the box and the pass number under one lock and wake the thread; begin() takes
 * the work out under that lock and decodes without it. Raising the number is what interrupts a
 * running pass, which compares its own number before and after each decoding. stop() must be
 * called on another thread than the worker, since it waits for that thread to end.
 */
#include "kel3/mainframe/thumbnailloader.h"

#include <QImageReader>
#include <QPainter>
#include <QString>

#include "noxcore/portable.h"
#include "qycore/qyio.h"

KelThumbnailLoader::KelThumbnailLoader(Sink sink) : sink(std::move(sink)) {}

KelThumbnailLoader::~KelThumbnailLoader() {
    stop();
}

std::uint64_t KelThumbnailLoader::requestReload(std::vector<std::string> paths, const QSize& box) {
    std::uint64_t number;
    {
        std::lock_guard<std::mutex> g(lock);
        // Number, files and size change together under the lock, so the thread cannot pair new
        // files with an old size. A pass that was still waiting is overwritten and never starts.
        number = ++pass;
        files = std::move(paths);
        size = box;
        reload = true;
    }
    wake.notify_one();
    return number;
}

std::uint64_t KelThumbnailLoader::cancel() {
    std::lock_guard<std::mutex> g(lock);
    // Clearing the flag withdraws a waiting pass, and raising the number ends a running one.
    files.clear();
    reload = false;
    return ++pass;
}

std::uint64_t KelThumbnailLoader::getPass() const {
    std::lock_guard<std::mutex> g(lock);
    return pass;
}

bool KelThumbnailLoader::isStale(std::uint64_t number) const {
    std::lock_guard<std::mutex> g(lock);
    // A requested stop counts as stale, so a long pass does not delay the end of the thread by
    // more than the current picture.
    return number != pass || isStopRequested();
}

void KelThumbnailLoader::stop() {
    if (isStopped()) return;
    {
        // Under the lock, so the request cannot fall between the thread's
        // test and its wait.
        std::lock_guard<std::mutex> g(lock);
        requestStop();
    }
    wake.notify_all();
    // The wait lasts until the picture in work is done. The sink must therefore not wait for the
    // thread that calls stop(), or neither would go on.
    while (!isStopped())
        NoxSleepMillis(10);
}

void KelThumbnailLoader::begin() {
    for (;;) {
        std::vector<std::string> work;
        QSize box;
        std::uint64_t number;
        {
            std::unique_lock<std::mutex> g(lock);
            wake.wait(g, [this] { return reload || isStopRequested(); });
            // A stop wins over a waiting pass.
            if (isStopRequested()) return;
            reload = false;
            number = pass;
            // The swap empties the shared list and leaves this pass with its own copy, which later
            // requests cannot touch.
            work.swap(files);
            box = size;
        }
        // A box without area, such as the default QSize of -1 by -1, uses up the request without a
        // thumbnail.
        if (box.width() <= 0 || box.height() <= 0) continue;
        for (std::size_t i = 0; i < work.size(); ++i) {
            if (isStale(number)) break;
            Thumbnail thumbnail;
            thumbnail.pass = number;
            thumbnail.index = static_cast<int>(i);
            thumbnail.image = makeThumbnail(work[i], box, &thumbnail.decoded);
            // Decoding can take long, so the number is tested again. A request can still arrive
            // between this test and the sink, which is why the owner compares the pass too.
            if (isStale(number)) break;
            sink(std::move(thumbnail));
        }
    }
}

QRect KelThumbnailLoader::fit(const QSize& picture, const QSize& box) {
    const int w0 = picture.width();
    const int h0 = picture.height();
    if (w0 <= 0 || h0 <= 0 || box.width() <= 0 || box.height() <= 0) return QRect();
    const float sx = static_cast<float>(box.width()) / static_cast<float>(w0);
    const float sy = static_cast<float>(box.height()) / static_cast<float>(h0);
    float scale;
    int x0 = 0;
    int y0 = 0;
    // The smaller scale wins. For 400 by 200 in a box of 160 by 255 the scales are 0.4 and 1.275,
    // so the picture is drawn 160 by 80 at x 0 and y 87, the half pixel cut off.
    if (sy < sx) {
        scale = sy;
        x0 = static_cast<int>((static_cast<float>(box.width()) - w0 * scale) / 2);
    } else {
        scale = sx;
        y0 = static_cast<int>((static_cast<float>(box.height()) - h0 * scale) / 2);
    }
    // Cutting to whole pixels can leave 0: a picture of 1000 by 1 in a box 160 wide has height 0,
    // and the rectangle is not valid.
    return QRect(x0, y0, static_cast<int>(w0 * scale), static_cast<int>(h0 * scale));
}

QImage KelThumbnailLoader::makeThumbnail(const std::string& path, const QSize& box, bool* decoded) {
    QImage thumbnail(box, QImage::Format_ARGB32_Premultiplied);
    thumbnail.fill(Qt::transparent);
    if (decoded) *decoded = false;
    QImageReader reader(QString::fromStdString(path));
    reader.setAutoTransform(true);
    const QSize picture = reader.size();
    // The reader reports the size before the turn, so for a quarter turn width and height are
    // exchanged in the drawn image.
    const bool turned = (reader.transformation() & QImageIOHandler::TransformationRotate90) != 0;
    // A large picture is decoded at about the size it is drawn.
    const QRect target = fit(picture, box);
    // Scaling while reading starts above twice the drawn width: drawn 160 wide, a picture of 400
    // is read at 160, one of 300 in full and scaled by the painter.
    if (!turned && target.isValid() && picture.width() > 2 * target.width())
        reader.setScaledSize(target.size());
    const QImage image = reader.read();
    if (image.isNull()) return thumbnail;
    // The size of the decoded image is used when the picture was turned or the format gave no size
    // beforehand. Otherwise the file's own size gives the same rectangle as above.
    const QRect drawn = fit(turned || !picture.isValid() ? image.size() : picture, box);
    if (!drawn.isValid()) return thumbnail;
    QPainter painter(&thumbnail);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(drawn, image);
    painter.end();
    if (decoded) *decoded = true;
    return thumbnail;
}
