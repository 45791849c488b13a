// The picture bar (object name "205"): a dock beside the database tree that
// will show the pictures of the selected object. For now it is the empty
// dock that the main frame places, shows, hides and measures.
#pragma once

#include <QDockWidget>

class KelPictureBar : public QDockWidget {
public:
    explicit KelPictureBar(QWidget* parent = nullptr);
    // Called by the main frame right after the bar is made.
    bool initialize() { return true; }
    // Called by the main frame when it closes: the list gives up its images.
    void releaseImageList() {}
};
