/*
 * Builds a dock limited to the left and right areas, around a plain widget of at least 120 by 80.
 */
#include "kel3/picturebar.h"

#include <QLabel>

KelPictureBar::KelPictureBar(QWidget* parent) : QDockWidget(QStringLiteral("Pictures"), parent) {
    setObjectName(QStringLiteral("205"));
    setAllowedAreas(Qt::LeftDockWidgetArea | Qt::RightDockWidgetArea);
    auto* list = new QWidget(this);
    list->setObjectName(QStringLiteral("205list"));
    list->setMinimumSize(120, 80);
    setWidget(list);
}
