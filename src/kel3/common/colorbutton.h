// KelColorButton: a push button that shows a colour instead of a caption.
// It only draws; whoever owns it opens the colour chooser on a click.
#pragma once

#include <QPushButton>

#include "kel/gfx/gcolor.h"

class KelColorButton : public QPushButton {
public:
    explicit KelColorButton(QWidget* parent = nullptr);
    ~KelColorButton() override;

    // The caller repaints the button (update()).
    void setColor(const GColor& color);
    const GColor& getColor() const { return color; }

    // The colour as drawn: the low byte of each component, so an undefined
    // component (-1) shows as 255.
    static QColor drawnColor(const GColor& color);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    GColor color;
};
