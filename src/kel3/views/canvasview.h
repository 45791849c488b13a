// The base of the views that draw on a canvas: a tool bar above, the canvas
// with its vertical scroll bar beside it and the horizontal one below. The
// view gives the names of its parts and fills the tool bar; the canvas
// hands its events to the view.
#pragma once

#include <QIcon>
#include <QStyle>
#include <QWidget>

#include "kel3/views/viewcanvas.h"

class QScrollBar;
class QToolBar;

class KelCanvasView : public QWidget, public KelCanvasClient {
public:
    QWidget* getCanvas() const { return canvas; }
    QScrollBar* getHorizontalBar() const { return hbar; }
    QScrollBar* getVerticalBar() const { return vbar; }
    QToolBar* getToolBar() const { return toolBar; }

protected:
    // The view is named prefix + "View", its canvas prefix + "Canvas" and
    // its bars prefix + "HScroll" and prefix + "VScroll"; the tool bar is
    // named by its id.
    KelCanvasView(QWidget* parent, const char* prefix, int toolBarId);
    ~KelCanvasView() override = default;

    // The theme's icon; the style's fallback, unless it is SP_CustomBase.
    static QIcon toolIcon(const char* theme, QStyle::StandardPixmap fallback, QWidget* widget);

    KelViewCanvas* canvas;
    QScrollBar* hbar;
    QScrollBar* vbar;
    QToolBar* toolBar;
};
