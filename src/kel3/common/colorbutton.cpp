#include "kel3/common/colorbutton.h"

#include <QPainter>
#include <QStyleOptionButton>

KelColorButton::KelColorButton(QWidget* parent) : QPushButton(parent) {}

KelColorButton::~KelColorButton() = default;

void KelColorButton::setColor(const GColor& value) {
    color = GColor(value.red(), value.green(), value.blue());
}

QColor KelColorButton::drawnColor(const GColor& value) {
    return QColor(value.red() & 0xFF, value.green() & 0xFF, value.blue() & 0xFF);
}

void KelColorButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // The button's frame over the whole rectangle, sunk while pressed; no
    // caption.
    QStyleOptionButton option;
    option.initFrom(this);
    option.features = QStyleOptionButton::None;
    option.state |= isDown() ? QStyle::State_Sunken : QStyle::State_Raised;
    style()->drawControl(QStyle::CE_PushButtonBevel, &option, &painter, this);
    // A button narrower than 20 or lower than 40 pixels shows its frame only.
    const QRect inner = rect().adjusted(10, 20, -10, -20);
    if (inner.isValid()) painter.fillRect(inner, drawnColor(color));
}
