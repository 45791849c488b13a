/*
 * Shows the pictures of the model's selection as thumbnails in a dock. Notifications reach
 * update(), which decides whether reload() runs; reload() collects entries and file paths on the
 * window's thread and hands the paths to the loader as a numbered pass. The loader decodes on its
 * own thread, and its sink queues the results back to addThumbnail(), which drops those whose pass
 * number is no longer current. A resize of the client area ends in reload() too, because the
 * thumbnail size follows from it. initialize() must run first: without a loader reload() returns
 * at once.
 */
#include "kel3/mainframe/picturebar.h"

#include <QColor>
#include <QIcon>
#include <QPalette>
#include <QPixmap>
#include <QResizeEvent>

#include "kel/model/dbinst.h"
#include "kel/model/guictx.h"
#include "kel/model/kapp.h"
#include "kel/model/mobject.h"
#include "kel3/common/modelaccess.h"
#include "kel3/common/uiguard.h"
#include "kel3/common/uitrace.h"
#include "kel3/dialogs/pictureviewerdlg.h"
#include "qycore/qyio.h"
#include "qycore/qyxml.h"

namespace {

// The bar's client area; it places the list itself, as the bar's layout does.
class KelPictureBarClient : public QWidget {
public:
    KelPictureBarClient(QWidget* parent, std::function<void(const QSize&)> resized)
        : QWidget(parent), resized(std::move(resized)) {
        setMinimumSize(60, 80);
    }
    // The dock layout asks the client, not the bar.
    QSize sizeHint() const override {
        return QSize(KelPictureBar::DEFAULT_WIDTH, KelPictureBar::DEFAULT_HEIGHT);
    }

protected:
    void resizeEvent(QResizeEvent* event) override {
        QWidget::resizeEvent(event);
        // The callback may be empty; the bar passes one that leads to containerResized().
        if (resized) resized(event->size());
    }

private:
    std::function<void(const QSize&)> resized;
};

}  // namespace

KelPictureListCtrl::KelPictureListCtrl(QWidget* parent) : QListWidget(parent) {
    setObjectName(QString::number(IDC_LIST));
    setViewMode(QListView::IconMode);
    setFlow(QListView::LeftToRight);
    setWrapping(true);
    setResizeMode(QListView::Adjust);
    setMovement(QListView::Static);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setFrameShape(QFrame::StyledPanel);
}

KelPictureBar::KelPictureBar(const KelWindowContext& context, QWidget* parent)
    : QDockWidget(QStringLiteral("Pictures"), parent), context(context) {
    setObjectName(QString::number(IDD));
    setAllowedAreas(Qt::LeftDockWidgetArea | Qt::RightDockWidgetArea);
    container =
        new KelPictureBarClient(this, [this](const QSize& size) { containerResized(size); });
    // The list has to exist before the container becomes the dock's widget, because a resize of
    // the container ends in layout(), which moves the list.
    list = new KelPictureListCtrl(container);
    list->setGeometry(0, 0, DEFAULT_WIDTH, DEFAULT_HEIGHT);
    setWidget(container);
    connect(list, &QListWidget::itemDoubleClicked, this,
            [this](QListWidgetItem* item) { onDoubleClick(item); });
    // The viewer runs modally over the bar; tests put their own opener in.
    viewerOpener = [](QWidget* owner, const std::string& path) {
        KelPictureViewerDlg viewer(path, owner);
        viewer.exec();
    };
}

KelPictureBar::~KelPictureBar() {
    // A bar that was never initialised is not registered, so there is nothing to remove.
    if (listening) context.model().getNotifier()->removeListener(this);
    listening = false;
    // Before the members go: the loader's sink posts to this object.
    if (loader) loader->stop();
    loader.reset();
}

// Docked and floating sizes are remembered apart by resizeEvent(), so a bar that is docked again
// asks for its docked size and not for the one it had as a window.
QSize KelPictureBar::sizeHint() const {
    return isFloating() ? floatingSize : dockedSize;
}

bool KelPictureBar::initialize() {
    if (initialised) return true;
    context.model().getNotifier()->addListener(this, true);
    listening = true;
    QPalette palette = list->palette();
    palette.setColor(QPalette::Base, QColor(0xEA, 0xEA, 0xEA));
    list->setPalette(palette);
    list->setAutoFillBackground(true);
    // No thumbnails until the first layout gives them a size.
    loader = std::make_unique<KelThumbnailLoader>([this](KelThumbnailLoader::Thumbnail&& t) {
        // Back to the window's thread: only there are the list and its icons changed.
        QMetaObject::invokeMethod(
            this, [this, t = std::move(t)]() mutable { addThumbnail(std::move(t)); },
            Qt::QueuedConnection);
    });
    loader->start();
    initialised = true;
    return true;
}

void KelPictureBar::resizeEvent(QResizeEvent* event) {
    QDockWidget::resizeEvent(event);
    if (isFloating())
        floatingSize = event->size();
    else
        dockedSize = event->size();
}

void KelPictureBar::containerResized(const QSize& size) {
    // Deflated by 5 at the left, 10 at the top, 5 at the right and bottom.
    const int left = 5;
    const int top = 10;
    // A client area of 220 by 320 leaves 210 by 305 for the list; an area smaller than the margins
    // gives 0, not a negative size.
    const int width = std::max(0, size.width() - 10);
    const int height = std::max(0, size.height() - 15);
    layout(left, top, width, height);
}

void KelPictureBar::layout(int x, int y, int width, int height) {
    // The 50 pixels are taken off only while the result is not negative: a list of 210 by 305
    // gives thumbnails of 160 by 255, but a width of 40 stays 40.
    const int w = width - 50 < 0 ? width : width - 50;
    const int h = height - 50 < 0 ? height : height - 50;
    list->setGeometry(x, y, width, height);
    const QSize size(w, h);
    if (size != thumbnailSize) {
        thumbnailSize = size;
        list->setIconSize(size);
    }
    // The pass is started even when the size is unchanged. Before initialize() only the geometry
    // and the thumbnail size are kept.
    if (loader) reload();
}

void KelPictureBar::clearList() {
    // The loader's new pass number is taken over, so thumbnails already queued under the old
    // number fail the test in addThumbnail().
    if (loader) pass = loader->cancel();
    entries.clear();
    list->clear();
}

void KelPictureBar::releaseImageList() {
    clearList();
}

void KelPictureBar::reload() {
    if (!loader) return;
    // The old items go first; the new ones arrive one by one through the event loop.
    entries.clear();
    list->clear();
    std::vector<std::string> files;
    const bool collected = kelGuarded(
        [&] {
            KelApplication& model = context.model();
            // The model's selection is read here, not the member shown, which update() uses to
            // decide whether a reload is due.
            const KelUIdent selected = model.getSelectedObject();
            std::list<MObject*> pictures;
            KelDatabaseGroup& group = model.getDatabases();
            // A selected picture stands for itself. For another kind of object the database group
            // gathers the pictures.
            if (selected.isSet() && selected.getKind() == KelObjectKind::PICTURE) {
                if (KelDatabaseInstance* database = context.openedDatabase(selected.getDbid())) {
                    MObjectDatabase& store = database->getMObjects();
                    const auto it = store.getMObjects().find(selected.getId());
                    if (it != store.getMObjects().end() && it->second)
                        pictures.push_back(it->second);
                }
            } else if (selected.isSet()) {
                group.getPictures(selected, pictures);
            }
            const int language = model.getCurrentLanguage();
            for (const MObject* picture : pictures) {
                // Entries and files must grow in step, since a thumbnail's index is used for both.
                // A picture that is skipped here therefore enters neither.
                if (!picture || !picture->isLocal() || !picture->isImage()) continue;
                std::wstring name = picture->getName(language);
                // A picture without a name in the current language is labelled with its URL.
                if (name.empty()) name = QyXml::toWideString(picture->getUrl(false));
                entries.push_back({QString::fromStdWString(name), picture->getOid()});
                files.push_back(picture->path());
            }
        },
        kelTraceLine("Cannot collect the pictures of the selection."));
    if (!collected) {
        // A failure half way may have left the two lists at different lengths, so both are
        // emptied. The empty pass is still requested, to make the previous one stale.
        entries.clear();
        files.clear();
    }
    // The number is stored before a thumbnail of this pass can be handled: those calls are queued
    // to this same thread and wait until the event loop runs again.
    pass = loader->requestReload(std::move(files), thumbnailSize);
}

void KelPictureBar::addThumbnail(KelThumbnailLoader::Thumbnail&& thumbnail) {
    // The pass test comes first because an index from an older pass could fit the new entries by
    // chance and get the wrong name.
    if (thumbnail.pass != pass || thumbnail.index < 0 ||
        thumbnail.index >= static_cast<int>(entries.size()))
        return;
    const Entry& entry = entries[thumbnail.index];
    // A file that could not be decoded gets an item as well, with a transparent image and its
    // text.
    auto* item = new QListWidgetItem(QIcon(QPixmap::fromImage(thumbnail.image)), entry.text);
    item->setData(IDENTITY_ROLE, QString::fromStdString(entry.identity.toString()));
    item->setToolTip(entry.text);
    list->addItem(item);
}

void KelPictureBar::onDoubleClick(QListWidgetItem* item) {
    kelGuarded(
        [&] {
            KelApplication& model = context.model();
            if (!item || !model.getSelectedObject().isSet()) return;
            // The identity is resolved now: the object may have gone since.
            const KelUIdent identity(item->data(IDENTITY_ROLE).toString().toStdString());
            // The cast gives null both for an object that has gone and for one that is not a media
            // object.
            auto* picture = dynamic_cast<MObject*>(model.getDatabases().getObject(identity));
            if (!picture) return;
            const std::string path = picture->path();
            *QYIO::out() << "Open picture " << path << endl;
            if (viewerOpener) viewerOpener(this, path);
        },
        kelTraceLine("Cannot open the picture."));
}

void KelPictureBar::update(const std::list<KelNotification>& queue, KelListener* /*sender*/) {
    kelGuarded("Picture bar update", [&] {
        for (const KelNotification& n : queue) {
            switch (n.getOp()) {
                case KelNotification::DELETE:
                    if (n.getPid() == shown) {
                        shown = KelUIdent();
                        reload();
                    }
                    break;
                case KelNotification::MODIFIED:
                    // A change to the shown object may alter its pictures or their names, so the
                    // same selection is collected again.
                    if (n.getId() == shown) reload();
                    break;
                case KelNotification::SELECT:
                    // Selecting the object that is already shown does not decode its files again.
                    if (n.getId() != shown) {
                        shown = n.getId();
                        reload();
                    }
                    break;
                default:
                    if (context.display().getSelectedObject() != shown) clearList();
            }
        }
    });
}
