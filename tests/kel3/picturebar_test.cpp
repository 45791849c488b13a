// The thumbnail loader and the picture bar, over a folder of pictures made
// in the test.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include <QApplication>
#include <QColor>
#include <QImage>
#include <QTimer>

#include "kel/model/dbinst.h"
#include "kel/model/kapp.h"
#include "kel/model/kevent.h"
#include "kel/model/kref.h"
#include "kel/model/mobject.h"
#include "kel3/dialogs/pictureviewerdlg.h"
#include "kel3/mainframe/picturebar.h"
#include "kel3/mainframe/thumbnailloader.h"
#include "support/recmessenger.h"
#include "support/tempdir.h"
#include "standinhost.h"

namespace {

// Sleeping alone would leave queued events waiting, because the test bodies run outside a running
// event loop. Pumping after the sleep lets the bar receive what arrived meanwhile.
void pause(int ms) {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    QApplication::processEvents();
}

// Qt picks the file format from the suffix of the name, so callers choose PNG, JPEG or BMP by name
// alone. A failed save marks the test as failed but still returns the path.
std::string picture(const TempDir& dir, const std::string& name, int w, int h, QColor colour) {
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(colour);
    const std::string path = dir.file(name);
    EXPECT_TRUE(image.save(QString::fromStdString(path)));
    return path;
}

// Each channel may differ by up to 23, which leaves room for JPEG loss and scaling. Alpha must be
// exactly 255, so a transparent pixel fails whatever its colour.
bool near(QColor a, QColor b) {
    return std::abs(a.red() - b.red()) < 24 && std::abs(a.green() - b.green()) < 24 &&
           std::abs(a.blue() - b.blue()) < 24 && a.alpha() == 255;
}

// Collects the loader's thumbnails across threads.
class Collector {
public:
    // The returned function keeps a pointer to this collector, so the collector must outlive the
    // loader. The tests declare it first, which makes it the later one to be destroyed.
    KelThumbnailLoader::Sink sink() {
        return [this](KelThumbnailLoader::Thumbnail&& t) {
            std::lock_guard<std::mutex> g(lock);
            got.push_back(std::move(t));
            arrived.notify_all();
        };
    }
    // The thumbnails of the pass once count of them arrived; fewer on time-out.
    std::vector<KelThumbnailLoader::Thumbnail> wait(std::uint64_t pass, std::size_t count,
                                                    int seconds = 10) {
        std::unique_lock<std::mutex> g(lock);
        std::vector<KelThumbnailLoader::Thumbnail> of;
        // The mutex is released while waiting, so the sink can add more. Each check rebuilds the
        // result from scratch; without the clear, a thumbnail would be counted again at every
        // wake-up. With zero seconds the check still runs, giving what has already arrived.
        arrived.wait_for(g, std::chrono::seconds(seconds), [&] {
            of.clear();
            for (const auto& t : got)
                if (t.pass == pass) of.push_back(t);
            return of.size() >= count;
        });
        // These are copies. The originals stay in the collector, so another wait for the same pass
        // finds them again.
        return of;
    }

private:
    std::mutex lock;
    std::condition_variable arrived;
    std::vector<KelThumbnailLoader::Thumbnail> got;
};

}  // namespace

TEST(ThumbnailTest, PicturesKeepTheirAspectAndAreCentred) {
    struct Case {
        QSize picture, box;
        QRect drawn;
    };
    // The smaller of the two ratios sets the scale. For 100x200 in 80x60 that is min(0.8, 0.3) =
    // 0.3, giving 30x60 with (80 - 30) / 2 = 25 on the left. For 1x1000 the width is 0.06, which
    // becomes 0, while the left edge (80 - 0.06) / 2 = 39.97 becomes 39, not the 40 that centring
    // a zero width would give.
    const Case cases[] = {
        {{100, 200}, {80, 60}, {25, 0, 30, 60}},  // portrait: full height, centred across
        {{200, 100}, {80, 60}, {0, 10, 80, 40}},  // landscape: full width, centred down
        {{40, 30}, {80, 60}, {0, 0, 80, 60}},     // same shape, enlarged
        {{1, 1000}, {80, 60}, {39, 0, 0, 60}},    // thinner than a pixel
        {{0, 10}, {80, 60}, {}},                  // no picture
    };
    for (const Case& c : cases) {
        const QRect r = KelThumbnailLoader::fit(c.picture, c.box);
        EXPECT_EQ(r.topLeft(), c.drawn.topLeft()) << c.picture.width() << "x" << c.picture.height();
        EXPECT_EQ(r.size(), c.drawn.size()) << c.picture.width() << "x" << c.picture.height();
    }
}

TEST(ThumbnailTest, TheLoaderMakesTheThumbnailsOfAFolderInOrder) {
    TempDir dir;
    // The order matters below: the first three entries can be decoded, the last two cannot. One of
    // those holds plain text, the other is only a path to which nothing is written.
    const std::vector<std::string> files = {
        picture(dir, "wide.png", 200, 100, Qt::red),
        picture(dir, "tall.jpg", 100, 200, Qt::blue),
        picture(dir, "small.bmp", 8, 6, Qt::green),
        dir.write("broken.png", "not a picture"),
        dir.file("missing.gif"),
    };
    Collector collector;
    KelThumbnailLoader loader(collector.sink());
    loader.start();
    const std::uint64_t pass = loader.requestReload(files, QSize(80, 60));
    const auto thumbnails = collector.wait(pass, files.size());
    ASSERT_EQ(thumbnails.size(), files.size());
    // A file that fails still yields a thumbnail of the full box size at its own index, so
    // positions keep matching the list of files.
    for (int i = 0; i < static_cast<int>(files.size()); ++i) {
        EXPECT_EQ(thumbnails[i].index, i);
        EXPECT_EQ(thumbnails[i].image.size(), QSize(80, 60));
        EXPECT_EQ(thumbnails[i].decoded, i < 3) << files[i];
    }
    const QImage& wide = thumbnails[0].image;
    // The 200x100 picture is drawn 80x40 and covers rows 10 to 49, so row 30 is inside it and row
    // 4 is in the empty band. The tall one covers columns 25 to 54, which leaves column 10 empty.
    EXPECT_TRUE(near(wide.pixelColor(40, 30), Qt::red));
    EXPECT_EQ(wide.pixelColor(40, 4).alpha(), 0);  // above the picture
    const QImage& tall = thumbnails[1].image;
    EXPECT_TRUE(near(tall.pixelColor(40, 30), Qt::blue));
    EXPECT_EQ(tall.pixelColor(10, 30).alpha(), 0);  // left of the picture
    // 8x6 has the shape of the box and is enlarged ten times, so even the last corner pixel is
    // covered.
    EXPECT_TRUE(near(thumbnails[2].image.pixelColor(79, 59), Qt::green));
    EXPECT_EQ(thumbnails[3].image.pixelColor(40, 30).alpha(), 0);
    loader.stop();
    EXPECT_TRUE(loader.isStopped());
}

TEST(ThumbnailTest, NoRequestIsLostAndANewOneEndsTheRunningPass) {
    TempDir dir;
    const std::string file = picture(dir, "a.png", 64, 48, Qt::yellow);
    Collector collector;
    KelThumbnailLoader loader(collector.sink());
    loader.start();
    // Each request is answered, however it meets the thread.
    for (int i = 0; i < 200; ++i) {
        // The next request follows as soon as the last thumbnail arrives, so it may meet the
        // thread still finishing a pass or already waiting. The assertion stops at the first loss,
        // as each one costs the full time-out.
        const std::uint64_t pass = loader.requestReload({file}, QSize(16, 12));
        ASSERT_EQ(collector.wait(pass, 1).size(), 1u) << "request " << i << " was lost";
    }
    // A burst: the last pass is done in full.
    std::uint64_t last = 0;
    // Nothing is awaited between these requests. Earlier passes may have delivered some
    // thumbnails, but the collector filters by pass number, so they cannot make up the 20 of the
    // last pass.
    for (int i = 0; i < 50; ++i)
        last = loader.requestReload(std::vector<std::string>(20, file), QSize(16, 12));
    EXPECT_EQ(collector.wait(last, 20).size(), 20u);
    // A cancelled pass stops; nothing of it after the cancel is current.
    const std::uint64_t cancelled =
        loader.requestReload(std::vector<std::string>(500, file), QSize(200, 150));
    // Cancelling also moves the pass number on, so a thumbnail still carrying the older number can
    // be told apart as stale.
    const std::uint64_t now = loader.cancel();
    EXPECT_GT(now, cancelled);
    EXPECT_EQ(loader.getPass(), now);
    loader.stop();
    EXPECT_LT(collector.wait(cancelled, 500, 0).size(), 500u);
}

// The bar over a database whose event links pictures.
class PictureBarTest : public ::testing::Test {
protected:
    // The model is reached through a static instance, so databases, selection and pending
    // notifications left by an earlier test are dropped before new data is built.
    void SetUp() override {
        model()->getDatabases().clear();
        model()->setSelection(KelSelection());
        model()->getNotifier()->discardPending();
        dbid = model()->getDatabases().createDatabase("Pictures");
        KelDatabaseInstance& db = model()->getDatabases().getDatabase(dbid);
        auto* named = new MObject(0, dbid, picture(dir, "sunset.png", 120, 80, Qt::red));
        named->setName(model()->getCurrentLanguage(), L"Sunset");
        sunset = db.getMObjects().add(named);
        // This object gets no name, unlike the first, so that the list has to fall back to its URL
        // as text.
        portrait =
            db.getMObjects().add(new MObject(0, dbid, picture(dir, "p.jpg", 60, 90, Qt::blue)));
        auto* remote = new MObject(0, dbid, "");
        remote->setUrl("http://example.invalid/far.jpg");
        const std::uint32_t far = db.getMObjects().add(remote);
        KelEvent event(1, dbid);
        db.addEvent(event);
        eventId = KelUIdent(dbid, KelLIdent(1, KelObjectKind::EVENT));
        // The remote picture is linked between the two local ones, so skipping it must leave the
        // others in their order. The ids are those returned by add, not the 0 passed to the
        // constructors.
        for (std::uint32_t id : {sunset, far, portrait})
            db.addReference(eventId.getLid(),
                            KelReference("Pictures", KelReference::MOBJ, id, KelReference::LINK));
        otherEvent = KelUIdent(dbid, KelLIdent(2, KelObjectKind::EVENT));
        KelEvent other(2, dbid);
        db.addEvent(other);

        // The opener records paths in place of showing a modal dialog, which would block the test.
        // Size, show and event pumping come last so that the layout is settled before a test reads
        // the thumbnail size.
        bar = std::make_unique<KelPictureBar>(standInContext());
        bar->setViewerOpener([this](QWidget*, const std::string& path) { opened.push_back(path); });
        ASSERT_TRUE(bar->initialize());
        bar->resize(300, 400);
        bar->show();
        QApplication::processEvents();
    }
    // The opener writes to a member declared after the bar, which would be destroyed before it.
    // Ending the bar here keeps that member alive for as long as the bar exists.
    void TearDown() override { bar.reset(); }
    static KelApplication* model() { return KelApplication::instance(0); }
    // Dispatching at once means the bar has handled the new selection by the time this returns.
    void select(const KelUIdent& id) {
        model()->setSelection(KelSelection(id));
        model()->getNotifier()->dispatch(nullptr);
    }
    // Lets the thumbnails of the current pass arrive.
    int settle(int expected) {
        // Gives up after 500 rounds of at least 10 ms, about five seconds, and returns the count
        // it has, so the caller's comparison reports the failure.
        for (int i = 0; i < 500 && bar->getListCtrl()->count() < expected; ++i) {
            QApplication::processEvents();
            pause(10);
        }
        // Time for surplus items to show up: a third picture where two are expected makes the
        // count 3. When the list already holds enough, as with an expected 0, the loop is skipped
        // and this is the only wait.
        pause(30);
        QApplication::processEvents();
        return bar->getListCtrl()->count();
    }
    QStringList texts() const {
        QStringList out;
        for (int i = 0; i < bar->getListCtrl()->count(); ++i)
            out << bar->getListCtrl()->item(i)->text();
        return out;
    }
    // Emits the signal directly instead of simulating the mouse, after making the row current as a
    // real click would. The row must exist, since item() returns null beyond the end.
    void doubleClick(int row) {
        KelPictureListCtrl* list = bar->getListCtrl();
        list->setCurrentRow(row);
        emit list->itemDoubleClicked(list->item(row));
    }

    TempDir dir;
    RecordingMessenger messenger;
    std::uint32_t dbid = 0;
    std::uint32_t sunset = 0, portrait = 0;
    KelUIdent eventId, otherEvent;
    std::unique_ptr<KelPictureBar> bar;
    std::vector<std::string> opened;
};

TEST_F(PictureBarTest, SelectingAnEventShowsItsLocalPictures) {
    EXPECT_EQ(bar->getListCtrl()->objectName(), QString::number(KelPictureListCtrl::IDC_LIST));
    EXPECT_EQ(bar->getThumbnailSize(),
              QSize(bar->getListCtrl()->width() - 50, bar->getListCtrl()->height() - 50));
    select(eventId);
    ASSERT_EQ(settle(2), 2);  // the remote picture is not shown
    const QString unnamed = QString::fromStdString(
        model()->getDatabases().getDatabase(dbid).getMObjects().find(portrait)->getUrl());
    EXPECT_EQ(texts(), (QStringList{"Sunset", unnamed}));
    EXPECT_EQ(bar->getShownIdentity(), eventId);
    // An icon does not enlarge its pixmap, so an equal size shows that the thumbnail was made for
    // the whole box, empty margins included.
    const QPixmap icon = bar->getListCtrl()->item(0)->icon().pixmap(bar->getThumbnailSize());
    EXPECT_EQ(icon.size(), bar->getThumbnailSize());

    // The same selection again does nothing; the picture itself shows one.
    const std::uint64_t pass = bar->getPass();
    // The pass number reveals a reload even where the list would look the same afterwards, so an
    // unchanged number means no work was started.
    model()->getNotifier()->postAndDispatch(KelNotification(KelNotification::SELECT, eventId));
    EXPECT_EQ(bar->getPass(), pass);
    select(KelUIdent(dbid, KelLIdent(sunset, KelObjectKind::PICTURE)));
    ASSERT_EQ(settle(1), 1);
    EXPECT_EQ(texts(), QStringList{"Sunset"});

    // An object without pictures, and no selection, empty the list.
    select(otherEvent);
    EXPECT_EQ(settle(0), 0);
    select(KelUIdent());
    EXPECT_EQ(settle(0), 0);
}

TEST_F(PictureBarTest, NotificationsReloadOrEmptyTheList) {
    select(eventId);
    ASSERT_EQ(settle(2), 2);
    // A change of the shown object reloads.
    std::uint64_t pass = bar->getPass();
    model()->getNotifier()->postAndDispatch(KelNotification(KelNotification::MODIFIED, eventId));
    EXPECT_GT(bar->getPass(), pass);
    EXPECT_EQ(settle(2), 2);
    // A child of the shown object deleted: reload, and the shown identity is
    // forgotten, so the next selection of the object reloads again.
    pass = bar->getPass();
    // The notification carries the deleted picture first and the event it belonged to second. The
    // bar shows the event, so it is the second identity that concerns it.
    model()->getNotifier()->postAndDispatch(
        KelNotification(KelNotification::DELETE,
                        KelUIdent(dbid, KelLIdent(portrait, KelObjectKind::PICTURE)), eventId));
    EXPECT_GT(bar->getPass(), pass);
    EXPECT_FALSE(bar->getShownIdentity().isSet());
    EXPECT_EQ(settle(1), 1);  // the model has deleted the portrait
    EXPECT_EQ(texts(), QStringList{"Sunset"});
    pass = bar->getPass();
    // The same notification is ignored while the event is the shown identity; here it starts a
    // pass because that identity was cleared.
    model()->getNotifier()->postAndDispatch(KelNotification(KelNotification::SELECT, eventId));
    EXPECT_GT(bar->getPass(), pass);
    EXPECT_EQ(settle(1), 1);
    // Another kind of notification while the selection is another object
    // empties the list without a new pass of thumbnails.
    model()->getSelection() = KelSelection(otherEvent);
    // The selection was assigned directly and nothing was dispatched for it, so the list still
    // holds the event's picture until this notification arrives.
    model()->getNotifier()->postAndDispatch(KelNotification(KelNotification::REDRAW_EVV, eventId));
    EXPECT_EQ(settle(0), 0);
}

TEST_F(PictureBarTest, DoubleClickOpensThePictureThatStillExists) {
    select(eventId);
    ASSERT_EQ(settle(2), 2);
    doubleClick(0);
    EXPECT_EQ(opened, std::vector<std::string>{dir.file("sunset.png")});
    // The picture deleted behind the list: its item holds an identity, not a
    // pointer, so it opens nothing.
    model()->getDatabases().getDatabase(dbid).getMObjects().remove(sunset);
    // The removal is not dispatched to the bar, so row 0 is still in the list and can be
    // double-clicked.
    doubleClick(0);
    EXPECT_EQ(opened.size(), 1u);
    // Nothing selected in the model: nothing opens.
    doubleClick(1);
    // The event is still selected and the portrait still exists, so this one opens. It proves that
    // the next double-click on the same row fails only because of the cleared selection.
    EXPECT_EQ(opened.size(), 2u);
    model()->getSelection() = KelSelection();
    doubleClick(1);
    EXPECT_EQ(opened.size(), 2u);
}

TEST_F(PictureBarTest, DoubleClickRunsThePictureViewerModally) {
    // A bar made without a test opener runs the real viewer.
    KelPictureBar real(standInContext());
    ASSERT_TRUE(real.initialize());
    real.resize(300, 400);
    real.show();
    QApplication::processEvents();
    select(eventId);
    // Polls this bar's own list, because settle looks only at the fixture's bar, which follows the
    // same selection.
    for (int i = 0; i < 500 && real.getListCtrl()->count() < 2; ++i) {
        QApplication::processEvents();
        pause(10);
    }
    ASSERT_EQ(real.getListCtrl()->count(), 2);
    QString seen;
    bool loaded = false;
    // Must be armed before the double-click: the dialog blocks inside the emit below, and the
    // timer fires from the dialog's own event loop.
    QTimer::singleShot(50, &real, [&] {
        QWidget* modal = QApplication::activeModalWidget();
        if (auto* viewer = dynamic_cast<KelPictureViewerDlg*>(modal)) {
            seen = viewer->parentWidget() == &real ? "bar" : "other";
            loaded = viewer->isLoaded();
            viewer->accept();
        } else if (modal) {
            // Any other modal window is closed too, or the emit would never return. The recorded
            // parent then stays empty and the check below fails.
            modal->close();
        }
    });
    real.getListCtrl()->setCurrentRow(0);
    emit real.getListCtrl()->itemDoubleClicked(real.getListCtrl()->item(0));
    EXPECT_EQ(seen, "bar");
    EXPECT_TRUE(loaded);
}

TEST_F(PictureBarTest, ResizingMakesThumbnailsOfTheNewSize) {
    select(eventId);
    ASSERT_EQ(settle(2), 2);
    const QSize before = bar->getThumbnailSize();
    // Width grows and height shrinks, so both sides of the thumbnail size change. The size follows
    // the list, which is resized only once the events are processed.
    bar->resize(500, 300);
    QApplication::processEvents();
    const QSize after = bar->getThumbnailSize();
    EXPECT_NE(after, before);
    ASSERT_EQ(settle(2), 2);
    EXPECT_EQ(bar->getListCtrl()->iconSize(), after);
    // Closing the frame drops the thumbnails.
    bar->releaseImageList();
    EXPECT_EQ(settle(0), 0);
}
