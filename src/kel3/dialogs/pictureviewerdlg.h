// A picture file drawn scaled into a rectangle, and the borderless viewer
// that shows one picture at its own size.
#pragma once

#include <string>

#include <QDialog>
#include <QImage>
#include <QPoint>
#include <QSize>

class QPainter;
class QRect;

class KelPicture {
public:
    KelPicture() = default;
    ~KelPicture() { release(); }

    // False, with nothing loaded, for a file that cannot be read or decoded.
    bool loadFromFile(const std::wstring& path);
    bool isLoaded() const { return !image.isNull(); }
    // The size in pixels; (0, 0) when nothing is loaded.
    QSize getSize() const { return image.isNull() ? QSize(0, 0) : image.size(); }
    // The whole picture stretched into the target; an empty target (all
    // four coordinates 0) is the picture's own size at the target's corner.
    bool render(QPainter& painter, const QRect& target) const;
    void release() { image = QImage(); }
    const QImage& getImage() const { return image; }

private:
    QImage image;
};

class KelPictureViewerDlg : public QDialog {
public:
    KelPictureViewerDlg(const std::string& path, QWidget* parent = nullptr);

    // Loads the picture and fits the window; false when nothing could be
    // loaded (the window keeps its first size and shows nothing).
    bool OnInitDialog();
    int exec() override;

    // Which decoder draws: the picture object, or the image for png and tif.
    bool usesPicture() const { return useOle; }
    bool isLoaded() const;
    // The picture's size in pixels.
    QSize pictureSize() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    std::string path;
    KelPicture picture;
    QImage image;
    bool useOle = true;
    bool dragging = false;
    bool initialised = false;
    QPoint dragStart;
};
