/*
 * Lays out the shared parts of a canvas view in a grid where just the canvas cell stretches, so a
 * larger window gives its space to the drawing, and finds tool icons by theme name.
 */
#include "kel3/views/canvasview.h"

#include <QGridLayout>
#include <QScrollBar>
#include <QToolBar>

KelCanvasView::KelCanvasView(QWidget* parent, const char* prefix, int toolBarId) : QWidget(parent) {
    const QString name = QString::fromLatin1(prefix);
    setObjectName(name + "View");
    toolBar = new QToolBar(this);
    toolBar->setObjectName(QString::number(toolBarId));
    toolBar->setIconSize(QSize(20, 20));
    canvas = new KelViewCanvas(*this, this);
    canvas->setObjectName(name + "Canvas");
    hbar = new QScrollBar(Qt::Horizontal, this);
    hbar->setObjectName(name + "HScroll");
    vbar = new QScrollBar(Qt::Vertical, this);
    vbar->setObjectName(name + "VScroll");
    for (QScrollBar* bar : {hbar, vbar}) {
        bar->setSingleStep(1);
        bar->setPageStep(10);
    }
    auto* layout = new QGridLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // Spans both columns; cell (2, 1), where the two bars would meet, stays empty.
    layout->addWidget(toolBar, 0, 0, 1, 2);
    layout->addWidget(canvas, 1, 0);
    layout->addWidget(vbar, 1, 1);
    layout->addWidget(hbar, 2, 0);
    layout->setColumnStretch(0, 1);
    layout->setRowStretch(1, 1);
}

QIcon KelCanvasView::toolIcon(const char* theme, QStyle::StandardPixmap fallback, QWidget* widget) {
    // Null when the theme has no such icon; with SP_CustomBase as the fallback the null icon is
    // returned as it is.
    QIcon icon = QIcon::fromTheme(QString::fromLatin1(theme));
    if (icon.isNull() && fallback != QStyle::SP_CustomBase)
        icon = widget->style()->standardIcon(fallback);
    return icon;
}
