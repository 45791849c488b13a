// The worker thread of the picture bar: it decodes picture files and scales
// each into a thumbnail image. It touches neither the model nor a widget: the
// owner hands it the file paths of a pass, and every thumbnail goes back
// through the sink tagged with the pass it belongs to, so the owner can drop
// what a newer request made stale.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include <QImage>
#include <QRect>
#include <QSize>

#include "noxcore/noxthread.h"

class KelThumbnailLoader : public NoxThread {
public:
    struct Thumbnail {
        std::uint64_t pass = 0;
        int index = 0;  // position of the file in the pass
        QImage image;   // of the pass's size; transparent where the picture is not
        bool decoded = false;
    };
    // Called on the loader thread, in the order of the pass's files.
    using Sink = std::function<void(Thumbnail&&)>;

    explicit KelThumbnailLoader(Sink sink);
    // Stops the thread and waits for it.
    ~KelThumbnailLoader() override;

    // Owner's thread: a new pass over the files at the size; a running pass
    // stops before its next picture. Returns the new pass number.
    std::uint64_t requestReload(std::vector<std::string> files, const QSize& size);
    // Owner's thread: the running pass stops; no new pass starts.
    std::uint64_t cancel();
    // The number of the latest request; thumbnails of other passes are stale.
    std::uint64_t getPass() const;
    // Owner's thread: asks the thread to end, wakes it and waits until it has.
    void stop();

    void begin() override;

    // Where a picture of the given size is drawn in the box: its aspect kept,
    // filling the box along one axis and centred along the other.
    static QRect fit(const QSize& picture, const QSize& box);
    // The thumbnail of a file; decoded false when it cannot be read (the
    // image is then transparent).
    static QImage makeThumbnail(const std::string& path, const QSize& box, bool* decoded = nullptr);

private:
    bool isStale(std::uint64_t pass) const;

    Sink sink;
    mutable std::mutex lock;
    std::condition_variable wake;
    bool reload = false;  // a pass is waiting to start
    std::uint64_t pass = 0;
    std::vector<std::string> files;
    QSize size;
};
