// The picture bar: a dock of the main frame with thumbnails of the pictures
// of the selected object (the picture itself, or the media objects the
// object references). It follows the model's notifications and lets its
// thumbnail loader decode the files; a double-click opens the picture.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <QDockWidget>
#include <QListWidget>
#include <QSize>

#include "kel/model/kident.h"
#include "kel3/mainframe/thumbnailloader.h"

// The icon-mode list of the bar.
class KelWindowContext;
class KelPictureListCtrl : public QListWidget {
public:
    enum { IDC_LIST = 1072 };
    explicit KelPictureListCtrl(QWidget* parent = nullptr);
};

class KelPictureBar : public QDockWidget, public KelListener {
public:
    enum { IDD = 205 };
    // The item data role that holds the picture's identity ("dbid:kind:id").
    static constexpr int IDENTITY_ROLE = Qt::UserRole + 1;
    // The size of the bar before the user or the workspace sized it.
    static constexpr int DEFAULT_WIDTH = 220;
    static constexpr int DEFAULT_HEIGHT = 320;

    KelPictureBar(const KelWindowContext& context, QWidget* parent = nullptr);
    ~KelPictureBar() override;

    // Registers the bar as a listener and starts its loader; once.
    bool initialize();
    // Drops the thumbnails (the main frame closes).
    void releaseImageList();
    void update(const std::list<KelNotification>& queue, KelListener* sender) override;

    KelPictureListCtrl* getListCtrl() const { return list; }
    const KelUIdent& getShownIdentity() const { return shown; }
    QSize getThumbnailSize() const { return thumbnailSize; }
    // The pass whose thumbnails the list shows or waits for.
    std::uint64_t getPass() const { return pass; }
    // Places the list and sets the thumbnail size (width and height less
    // 50), then reloads; the container's resize calls it.
    void layout(int x, int y, int width, int height);

    // Opens the picture viewer for a file; set by the frame that has one.
    void setViewerOpener(std::function<void(QWidget*, const std::string&)> opener) {
        viewerOpener = std::move(opener);
    }

    QSize sizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    const KelWindowContext& context;
    // A picture of the current pass as the list will show it.
    struct Entry {
        QString text;
        KelUIdent identity;
    };

    // Collects the pictures of the model's selection and starts a pass.
    void reload();
    // Empties the list and forgets the running pass.
    void clearList();
    void addThumbnail(KelThumbnailLoader::Thumbnail&& thumbnail);
    void onDoubleClick(QListWidgetItem* item);
    void containerResized(const QSize& size);

    bool initialised = false;
    std::unique_ptr<KelThumbnailLoader> loader;
    KelUIdent shown;
    QSize dockedSize{DEFAULT_WIDTH, DEFAULT_HEIGHT};
    QSize floatingSize{DEFAULT_WIDTH, DEFAULT_HEIGHT};
    QSize thumbnailSize;
    QWidget* container;
    KelPictureListCtrl* list;
    std::uint64_t pass = 0;
    std::vector<Entry> entries;  // of the current pass, in file order
    bool listening = false;
    std::function<void(QWidget*, const std::string&)> viewerOpener;
};
