#include "kel3/common/kelicon.h"

#include <QFile>
#include <QPainter>
#include <QPixmap>
#include <QSvgRenderer>

QIcon kelIcon(int resource) {
    const QString file = QStringLiteral(":/icons/%1.svg").arg(resource);
    if (!QFile::exists(file)) return QIcon();
    QSvgRenderer picture(file);
    if (!picture.isValid()) return QIcon();
    // Drawn here rather than through an image plugin, so that no icon can
    // go missing with a plugin that is not installed.
    QIcon icon;
    for (int size : {16, 22, 24, 32, 48, 64, 128, 256}) {
        QPixmap pixmap(size, size);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::Antialiasing);
        picture.render(&painter);
        painter.end();
        icon.addPixmap(pixmap);
    }
    return icon;
}
