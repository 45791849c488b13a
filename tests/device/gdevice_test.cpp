// Devices and factories, the scene over a bitmap, and the seven image
// formats saved and read back.
#include <gtest/gtest.h>

#include <QBuffer>
#include <QImageReader>

#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

#include <cstring>
#include <filesystem>

#include "device/gimagefile.h"
#include "kel/draw/gscene.h"
#include "pixels.h"
#include "support/recmessenger.h"
#include "support/tempdir.h"

namespace {

// Reads four bytes, lowest first, whatever the byte order of the machine. The cast to an unsigned
// byte comes first because a negative char would otherwise spread its sign over the higher bits.
// The caller must make sure that at + 3 lies inside the string.
std::uint32_t u32(const std::string& f, std::size_t at) {
    return std::uint32_t(std::uint8_t(f[at])) | std::uint32_t(std::uint8_t(f[at + 1])) << 8 |
           std::uint32_t(std::uint8_t(f[at + 2])) << 16 |
           std::uint32_t(std::uint8_t(f[at + 3])) << 24;
}
unsigned u16(const std::string& f, std::size_t at) {
    return unsigned(std::uint8_t(f[at])) | unsigned(std::uint8_t(f[at + 1])) << 8;
}

// Counts direct entries only, and a subfolder counts as one.
std::size_t filesIn(const TempDir& dir) {
    return static_cast<std::size_t>(std::distance(std::filesystem::directory_iterator(dir.path()),
                                                  std::filesystem::directory_iterator()));
}

// A picture of a few flat colours with a black frame and a label.
struct Picture : Canvas {
    // The flat colours fit a GIF palette without loss. In the 40 by 24 picture the rectangle
    // covers columns 2 to 19, and the diagonal passes below (10, 12), so that pixel is plain brush
    // colour.
    Picture(int w, int h) : Canvas(w, h) {
        GDCPainter& p = *painter;
        p.createBrush(GColor(200, 30, 40), 200);
        p.createBrush(GColor(20, 160, 60), 204);
        p.createPen(GColor(0, 0, 0), 10);
        p.selectPen(10);
        p.selectBrush(200);
        p.drawRectangle(GPoint(2, 2), GPoint(w / 2, h - 2), true);
        p.selectBrush(204);
        p.drawEllipse(GPoint(w / 2, 1), GPoint(w - 1, h / 2));
        p.drawLine(GPoint(0, h - 1), GPoint(w, 0));
    }
};

TEST(GDevice, ParamsStartUnset) {
    const GDeviceParams params;
    EXPECT_EQ(params.width, -1);
    EXPECT_EQ(params.height, -1);
    EXPECT_EQ(params.dc, nullptr);
}

TEST(GDevice, BitmapDeviceLifecycle) {
    GBitmapDeviceFactory factory;
    GDeviceParams params;
    params.width = 30;
    params.height = 20;
    GDevice* device = factory.createDevice(params);
    auto* dcDevice = dynamic_cast<GDCDevice*>(device);
    ASSERT_NE(dcDevice, nullptr);
    ASSERT_NE(dcDevice->getBitmap(), nullptr);
    EXPECT_EQ(dcDevice->getBitmap()->size(), QSize(30, 20));
    // The bitmap already has an active painter on it after createDevice(); no separate call begins
    // the painting.
    EXPECT_TRUE(dcDevice->getDC()->isActive());

    GPainter* painter = factory.createPainter(device);
    auto* scene = new GScene(device, GPoint(), GPoint(30, 20), painter);
    scene->setFillBackground(true);
    scene->paint();
    // Opposite corners, to show that the background covers the full 30 by 20 area including its
    // last row and column.
    EXPECT_EQ(dcDevice->getBitmap()->pixel(0, 0) & 0xFFFFFF, 0xEAEAEAu);
    EXPECT_EQ(dcDevice->getBitmap()->pixel(29, 19) & 0xFFFFFF, 0xEAEAEAu);

    // The export's order: empty the scene, take its painter, give it back.
    scene->deleteChildren();
    // setPainter(nullptr) hands out the painter the scene had, and deletePainter() destroys it and
    // returns its device. The scene has no painter left when it is deleted below.
    EXPECT_EQ(factory.deletePainter(scene->setPainter(nullptr)), device);
    // Ends the painting and drops the bitmap, but the device object itself stays. That is why it
    // can still be queried here and has to be deleted by the caller.
    factory.releaseDevice(device, 0);
    EXPECT_EQ(dcDevice->getDC(), nullptr);
    EXPECT_EQ(dcDevice->getBitmap(), nullptr);
    delete scene;
    delete device;
}

TEST(GDevice, APainterOutlivesItsReleasedDevice) {
    // A view keeps its scene for hit tests after the paint has ended.
    GBitmapDeviceFactory factory;
    GDeviceParams params;
    params.width = 10;
    params.height = 10;
    GDevice* device = factory.createDevice(params);
    auto* painter = new GDCPainter(device);
    painter->createPen(GColor(1, 2, 3), 12);
    painter->createFont(GFont(), 1001);
    factory.releaseDevice(device, 0);
    // The device context is gone from here on. Selecting, drawing and clipping must pass quietly,
    // as the painter still holds its own pens and fonts.
    painter->selectPen(12);
    painter->selectFont(1001);
    painter->drawLine(GPoint(), GPoint(5, 5));
    painter->drawText(L"x", GPoint(), GTextStyle());
    painter->setClip(GRect(GPoint(1, 1), GPoint(2, 2)));
    GPoint size;
    painter->getTextExtent(L"abc", 1001, size);
    // Measuring has to go on working without a device context, because hit tests on a kept scene
    // need text sizes.
    EXPECT_GT(size.x(), 0);
    painter->deletePen(12);
    // Deleted before the painter on purpose: the painter's destructor must not reach for its
    // device.
    delete device;
    delete painter;  // touches no device
}

TEST(GDevice, WindowFactoryLeavesTheDeviceContextToItsOwner) {
    QImage surface(16, 16, QImage::Format_RGB32);
    surface.fill(Qt::white);
    QPainter dc(&surface);
    GDCDeviceFactory factory;
    GDeviceParams params;
    params.dc = &dc;
    GDevice* device = factory.createDevice(params);
    GPainter* painter = factory.createPainter(device);
    painter->createPen(GColor(255, 0, 0), 6);
    painter->selectPen(6);
    painter->drawLine(GPoint(0, 0), GPoint(4, 0));
    EXPECT_EQ(factory.deletePainter(painter), device);
    // This device context was lent through the params, so releasing the device must not end it.
    // The owner goes on drawing with it below.
    factory.releaseDevice(device, 0);
    delete device;
    EXPECT_TRUE(dc.isActive());
    dc.drawPoint(8, 8);
    dc.end();
    EXPECT_EQ(surface.pixel(1, 0) & 0xFFFFFF, 0xFF0000u);
    EXPECT_NE(surface.pixel(8, 8) & 0xFFFFFF, 0xFFFFFFu);
}

TEST(GDevice, EmptyDeviceDrawsAndSavesNothing) {
    TempDir dir;
    // The messenger is not passed to anything; it records reported errors simply by existing, so
    // it has to be created before the first save.
    RecordingMessenger messenger;
    // One size of zero and one negative size. Either gives a device without a device context, on
    // which drawing is ignored and saving reports an error.
    for (auto [w, h] : {std::pair{0, 10}, std::pair{10, -5}}) {
        Canvas c(w, h);
        EXPECT_EQ(c.device->getDC(), nullptr);
        c.painter->drawRectangle(GPoint(), GPoint(5, 5), true);
        c.painter->saveImage(dir.file("a.png").c_str(), GIMAGE_PNG);
    }
    EXPECT_EQ(filesIn(dir), 0u);
    // One error for each of the two sizes; the drawing calls report none.
    EXPECT_EQ(messenger.errors.size(), 2u);
}

TEST(GDevice, WindowDeviceSavesWhatItsDeviceContextDrawsOn) {
    TempDir dir;
    QImage surface(8, 6, QImage::Format_RGB32);
    surface.fill(Qt::blue);
    QPainter dc(&surface);
    GDCDevice device(&dc, nullptr);
    // There is no bitmap here, so the picture must come from the surface under the device context.
    // It is saved before dc.end(), because an ended QPainter no longer knows its surface.
    device.saveImage(dir.file("w.png").c_str(), GIMAGE_PNG);
    dc.end();
    QImage back(QString::fromStdString(dir.file("w.png")));
    ASSERT_EQ(back.size(), QSize(8, 6));
    EXPECT_EQ(back.pixel(3, 3) & 0xFFFFFF, 0x0000FFu);
}

TEST(GImageFile, LosslessFormatsReadBackPixelForPixel) {
    TempDir dir;
    RecordingMessenger messenger;
    Picture pic(40, 24);
    struct Case {
        int format;
        const char* name;
        const char* readerFormat;
    };
    // The last two cases use numbers that are no known format, one above the range and one below
    // it; both are written as GIF.
    for (const Case& c : {Case{GIMAGE_BMP, "a.bmp", "bmp"}, Case{GIMAGE_PNG, "a.png", "png"},
                          Case{GIMAGE_TIFF, "a.tif", "tiff"}, Case{GIMAGE_GIF, "a.gif", "gif"},
                          Case{9, "other.gif", "gif"}, Case{-1, "neg.gif", "gif"}}) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.file(c.name);
        pic.painter->saveImage(path.c_str(), c.format);
        QImageReader reader(QString::fromStdString(path));
        EXPECT_EQ(reader.format(), QByteArray(c.readerFormat));
        const QImage back = reader.read();
        ASSERT_FALSE(back.isNull()) << reader.errorString().toStdString();
        ASSERT_EQ(back.size(), QSize(40, 24));
        // Alpha is masked off, since the formats differ in whether they keep it.
        for (int y = 0; y < 24; ++y)
            for (int x = 0; x < 40; ++x)
                ASSERT_EQ(back.pixel(x, y) & 0xFFFFFF, pic.at(x, y)) << x << "," << y;
    }
    EXPECT_TRUE(messenger.errors.empty());
    // One file for each of the six cases, so a forgotten temporary file would raise the count.
    EXPECT_EQ(filesIn(dir), 6u) << "no temporary file left";
}

TEST(GImageFile, MonoBitmapStaysOneBitInItsGif) {
    TempDir dir;
    // A width of 19 is no multiple of 8, so the last byte of a row is only partly used.
    QImage mono(19, 7, QImage::Format_Mono);
    mono.setColorTable({qRgb(10, 20, 30), qRgb(250, 240, 230)});
    for (int y = 0; y < 7; ++y)
        for (int x = 0; x < 19; ++x)
            mono.setPixel(x, y, (x * 3 + y) % 2);
    std::string error;
    const std::string path = dir.file("mono.gif");
    ASSERT_TRUE(saveBitmapAsGif(mono, path, error)) << error;
    const std::string f = readFile(path);
    // The top bit announces a colour table and the low bits, being 0, give it 2 entries. The table
    // starts at byte 13, after 6 bytes of signature and 7 of screen description, so the second
    // colour starts at 16.
    EXPECT_EQ(std::uint8_t(f[10]), 0x80);  // two colours
    EXPECT_EQ(std::uint8_t(f[13]), 10);    // first colour red
    EXPECT_EQ(std::uint8_t(f[16]), 250);
    const QImage back(QString::fromStdString(path));
    ASSERT_EQ(back.size(), QSize(19, 7));
    for (int y = 0; y < 7; ++y)
        for (int x = 0; x < 19; ++x)
            ASSERT_EQ(back.pixel(x, y), mono.pixel(x, y)) << x << "," << y;
}

// A view of few colours (a flat background, bars, text-like specks) keeps
// every colour exactly in its GIF; a picture of more colours is reduced.
TEST(GImageFile, GifOfFewColoursKeepsThemExactly) {
    TempDir dir;
    // Off-screen views are drawn on premultiplied ARGB bitmaps.
    QImage view(301, 163, QImage::Format_ARGB32_Premultiplied);
    view.fill(qRgb(212, 208, 200));
    const QRgb colours[] = {qRgb(255, 204, 102), qRgb(120, 170, 230), qRgb(0, 0, 0),
                            qRgb(221, 221, 221), qRgb(178, 178, 178), qRgb(90, 160, 90)};
    for (int i = 0; i < 6; ++i)
        for (int y = 10 + 20 * i; y < 24 + 20 * i; ++y)
            for (int x = 7 * i; x < 150 + 9 * i; ++x)
                view.setPixel(x, y, colours[i]);
    // With the background and the six bars this makes 1 + 6 + 200 = 207 colours, still within the
    // 256 of a GIF palette. Row 160 lies below the last bar, which ends at row 123.
    for (int k = 0; k < 200; ++k)  // 200 more greys, one pixel each
        view.setPixel(k, 160, qRgb(k, k, k + 1));
    const std::string path = dir.file("view.gif");
    std::string error;
    ASSERT_TRUE(saveBitmapAsGif(view, path, error)) << error;
    const QImage back(QString::fromStdString(path));
    ASSERT_EQ(back.size(), view.size());
    // Counts the differences instead of stopping at the first, so a failure shows how much of the
    // picture is affected.
    int differing = 0;
    for (int y = 0; y < view.height(); ++y)
        for (int x = 0; x < view.width(); ++x)
            if ((back.pixel(x, y) & 0xFFFFFF) != (view.pixel(x, y) & 0xFFFFFF)) ++differing;
    EXPECT_EQ(differing, 0);

    // 300 colours: reduced, still written.
    for (int k = 0; k < 300; ++k)
        view.setPixel(k, 161, qRgb(255 - k % 256, k % 7, 100 + k / 3));
    // More colours than a palette holds cannot all survive, so only success and size are checked.
    // The file of the first save is replaced.
    ASSERT_TRUE(saveBitmapAsGif(view, path, error)) << error;
    EXPECT_EQ(QImage(QString::fromStdString(path)).size(), view.size());
}

TEST(GImageFile, JpegReadsBackClose) {
    TempDir dir;
    Picture pic(40, 24);
    const std::string path = dir.file("a.jpg");
    pic.painter->saveImage(path.c_str(), GIMAGE_JPEG);
    QImageReader reader(QString::fromStdString(path));
    EXPECT_EQ(reader.format(), QByteArray("jpeg"));
    const QImage back = reader.read();
    ASSERT_EQ(back.size(), QSize(40, 24));
    // JPEG is lossy and worst near edges, so one pixel well inside the flat rectangle is compared,
    // with a tolerance of 24 for each channel.
    const QRgb in = pic.at(10, 12), out = back.pixel(10, 12);
    EXPECT_NEAR(qRed(out), qRed(in), 24);
    EXPECT_NEAR(qGreen(out), qGreen(in), 24);
    EXPECT_NEAR(qBlue(out), qBlue(in), 24);
}

// The 24-bit bottom-up DIB at the offset compared with the picture.
void expectDib(const std::string& f, std::size_t at, const Picture& pic, int w, int h) {
    // The header is 40 bytes long and is followed directly by the pixels: one plane, 24 bits,
    // uncompressed. A positive height means that the bottom row comes first.
    EXPECT_EQ(u32(f, at), 40u);
    EXPECT_EQ(u32(f, at + 4), std::uint32_t(w));
    EXPECT_EQ(u32(f, at + 8), std::uint32_t(h));
    EXPECT_EQ(u16(f, at + 12), 1u);
    EXPECT_EQ(u16(f, at + 14), 24u);
    EXPECT_EQ(u32(f, at + 16), 0u);
    // Rows are padded to a multiple of 4 bytes. For w = 21 the pixels take 63 bytes and the stride
    // is (504 + 31) / 32 * 4 = 64; nine rows make 576 bytes.
    const int stride = ((24 * w + 31) / 32) * 4;
    EXPECT_EQ(u32(f, at + 20), std::uint32_t(stride * h));
    const std::size_t bits = at + 40;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // The top row of the picture is stored last. In the 21 by 9 picture, pixel (2, 0) lies
            // at 8 * 64 + 3 * 2 = 518 bytes into the pixel data, in the order blue, green, red.
            const std::size_t o = bits + std::size_t(h - 1 - y) * stride + 3 * x;
            const QRgb want = pic.at(x, y);
            ASSERT_EQ(std::uint8_t(f[o]), qBlue(want)) << x << "," << y;
            ASSERT_EQ(std::uint8_t(f[o + 1]), qGreen(want));
            ASSERT_EQ(std::uint8_t(f[o + 2]), qRed(want));
        }
}

TEST(GImageFile, PlaceableWmfWithOneStretchDib) {
    TempDir dir;
    Picture pic(21, 9);  // rows need padding
    const std::string path = dir.file("a.wmf");
    pic.painter->saveImage(path.c_str(), GIMAGE_WMF);
    const std::string f = readFile(path);
    // The file must be longer than the 22-byte placeable header plus the 18-byte metafile header,
    // or the fixed offsets below would read past its end.
    ASSERT_GT(f.size(), 22u + 18u);
    EXPECT_EQ(u32(f, 0), 0x9AC6CDD7u);
    EXPECT_EQ(u16(f, 10), 21u);  // right
    EXPECT_EQ(u16(f, 12), 9u);   // bottom
    EXPECT_EQ(u16(f, 14), 96u);  // units an inch
    // The checksum is the exclusive or of the ten 16-bit words before it, bytes 0 to 19.
    unsigned checksum = 0;
    for (int i = 0; i < 10; ++i)
        checksum ^= u16(f, 2 * i);
    EXPECT_EQ(u16(f, 20), checksum);
    const std::size_t h = 22;
    EXPECT_EQ(u16(f, h), 1u);
    EXPECT_EQ(u16(f, h + 2), 9u);
    EXPECT_EQ(u16(f, h + 4), 0x300u);
    // The size is counted in 16-bit words and leaves out the 22-byte placeable header.
    EXPECT_EQ(u32(f, h + 6) * 2, f.size() - 22);
    // Records: window origin, window extent, StretchDIB, EOF.
    std::size_t r = h + 18;
    std::vector<unsigned> functions;
    std::size_t stretch = 0;
    while (r + 6 <= f.size()) {
        const std::uint32_t words = u32(f, r);
        // A record is at least 3 words long: two for its size and one for its function. Stopping
        // here also keeps a size of 0 from looping forever.
        ASSERT_GE(words, 3u);
        functions.push_back(u16(f, r + 4));
        if (functions.back() == 0x0F43) stretch = r;
        r += 2 * std::size_t(words);
    }
    // The sizes must lead exactly to the end of the file, with no gap or stray bytes after the
    // last record.
    EXPECT_EQ(r, f.size());
    EXPECT_EQ(functions, (std::vector<unsigned>{0x020B, 0x020C, 0x0F43, 0x0000}));
    // The header repeats the size of the largest record, which is the one that carries the pixels.
    EXPECT_EQ(u32(f, h + 12), u32(f, stretch)) << "largest record";
    EXPECT_EQ(u32(f, stretch + 6), 0x00CC0020u);
    // In this record the height comes before the width, for the source as well as for the
    // destination.
    EXPECT_EQ(u16(f, stretch + 12), 9u);   // source height
    EXPECT_EQ(u16(f, stretch + 14), 21u);  // source width
    EXPECT_EQ(u16(f, stretch + 20), 9u);   // destination height
    EXPECT_EQ(u16(f, stretch + 22), 21u);  // destination width
    // The DIB follows 6 bytes of record header and 22 bytes of parameters.
    expectDib(f, stretch + 28, pic, 21, 9);
}

TEST(GImageFile, EmfWithOneStretchDibits) {
    TempDir dir;
    Picture pic(21, 9);
    const std::string path = dir.file("a.emf");
    pic.painter->saveImage(path.c_str(), GIMAGE_EMF);
    const std::string f = readFile(path);
    ASSERT_GT(f.size(), 88u);
    EXPECT_EQ(u32(f, 0), 1u);
    EXPECT_EQ(u32(f, 4), 88u);
    // These bounds include their last pixel, so a width of 21 gives 20 and a height of 9 gives 8.
    EXPECT_EQ(u32(f, 16), 20u);  // bounds right
    EXPECT_EQ(u32(f, 20), 8u);   // bounds bottom
    EXPECT_EQ(u32(f, 40), 0x464D4520u);
    EXPECT_EQ(u32(f, 44), 0x10000u);
    EXPECT_EQ(u32(f, 48), f.size());
    // The header counts as a record itself. The walk below starts behind it, at byte 88, and so
    // finds only two.
    EXPECT_EQ(u32(f, 52), 3u);
    std::size_t r = 88;
    std::vector<std::uint32_t> types;
    std::size_t stretch = 0;
    while (r + 8 <= f.size()) {
        types.push_back(u32(f, r));
        if (types.back() == 0x51) stretch = r;
        // Unlike in the WMF, sizes are in bytes here, and they must be multiples of 4.
        ASSERT_EQ(u32(f, r + 4) % 4, 0u);
        r += u32(f, r + 4);
    }
    EXPECT_EQ(r, f.size());
    EXPECT_EQ(types, (std::vector<std::uint32_t>{0x51, 14}));
    EXPECT_EQ(u32(f, stretch + 40), 21u);  // source width
    EXPECT_EQ(u32(f, stretch + 44), 9u);
    // Offset of the DIB header from the start of the record; the pixels follow 40 bytes later, at
    // 120. The DIB check below uses the same 80.
    EXPECT_EQ(u32(f, stretch + 48), 80u);
    EXPECT_EQ(u32(f, stretch + 56), 120u);
    EXPECT_EQ(u32(f, stretch + 68), 0x00CC0020u);
    EXPECT_EQ(u32(f, stretch + 72), 21u);  // destination width
    expectDib(f, stretch + 80, pic, 21, 9);
    // The closing record is 20 bytes long and repeats its size in its last four bytes.
    EXPECT_EQ(u32(f, f.size() - 4), 20u);
}

TEST(GImageFile, FailedWriteIsReportedAndLeavesTheTarget) {
    TempDir dir;
    RecordingMessenger messenger;
    Picture pic(8, 8);
    for (int format = 0; format <= 6; ++format) {
        // The parent folder does not exist, so no format can create its file. Each of the seven
        // has to report exactly one error.
        const std::string path = dir.file("missing/a.img");
        pic.painter->saveImage(path.c_str(), format);
        EXPECT_FALSE(std::filesystem::exists(path));
    }
    EXPECT_EQ(messenger.errors.size(), 7u);
    ASSERT_FALSE(messenger.errors.empty());
    // The message must name the path, so that the user knows which file was not written.
    EXPECT_NE(messenger.errors[0].find("missing/a.img"), std::string::npos);

    // A read-only folder: the old file stays as it was.
    const std::string kept = dir.write("ro/a.png", "old");
    // Without write permission on the folder no entry can be created or replaced in it, although
    // the old file itself could still be opened for writing. Keeping "old" thus also rules out
    // writing over the target in place.
    std::filesystem::permissions(
        dir.file("ro"), std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
    if (::access(dir.file("ro").c_str(), W_OK) != 0) {  // root writes anyway
        for (int format = 0; format <= 6; ++format)
            pic.painter->saveImage(kept.c_str(), format);
        EXPECT_EQ(readFile(kept), "old");
        EXPECT_EQ(messenger.errors.size(), 14u);
    }
    // Write permission is given back so that the folder can be emptied and removed afterwards.
    std::filesystem::permissions(dir.file("ro"), std::filesystem::perms::owner_all);
}

TEST(GImageFile, TargetThatIsAFolderIsReportedAndLeftAlone) {
    TempDir dir;
    RecordingMessenger messenger;
    Picture pic(8, 8);
    const std::string kept = dir.write("view/inside.txt", "keep");
    // The same folder without and with a trailing slash, since the two can take different ways
    // through path handling. Seven formats for each make the 14 errors below.
    for (const std::string& target : {dir.file("view"), dir.file("view") + "/"}) {
        for (int format = 0; format <= 6; ++format) {
            SCOPED_TRACE(target + " " + std::to_string(format));
            pic.painter->saveImage(target.c_str(), format);
            EXPECT_TRUE(std::filesystem::is_directory(dir.file("view")));
        }
    }
    EXPECT_EQ(messenger.errors.size(), 14u);
    EXPECT_EQ(readFile(kept), "keep");
    // The folder itself is the one entry, so a temporary file beside it would make two.
    EXPECT_EQ(filesIn(dir), 1u) << "nothing beside the folder";
    std::size_t inside = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir.file("view")))
        ++inside;
    EXPECT_EQ(inside, 1u) << "nothing left in the folder";
}

}  // namespace

namespace {

// Writes past this many bytes fail as on a full disk (EFBIG), in this scope.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) {
        ::getrlimit(RLIMIT_FSIZE, &m_old);
        // By default this signal ends the process when a write passes the limit. It is ignored
        // before the limit is lowered, so that the write fails with EFBIG instead.
        m_oldSignal = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = m_old;
        // Only the soft limit is lowered. The hard limit stays as it was, so an ordinary user can
        // raise the soft one again in the destructor.
        limit.rlim_cur = bytes;
        m_set = ::setrlimit(RLIMIT_FSIZE, &limit) == 0;
    }
    // The limit goes back first and the signal handling second, so no write in between can hit the
    // limit with the signal active.
    ~FileSizeLimit() {
        ::setrlimit(RLIMIT_FSIZE, &m_old);
        std::signal(SIGXFSZ, m_oldSignal);
    }
    // Worth asserting before a save: if the limit did not take hold, the write would simply
    // succeed.
    bool isSet() const { return m_set; }

private:
    rlimit m_old{};
    void (*m_oldSignal)(int) = nullptr;
    bool m_set = false;
};

TEST(GImageFile, AWriteThatRunsOutOfSpaceNamesTheSystemsReason) {
    TempDir dir;
    RecordingMessenger messenger;
    // Large enough for the output to pass 64 bytes in any of the formats.
    Picture pic(300, 200);
    const std::string reason = std::strerror(EFBIG);
    for (int format = 0; format <= 6; ++format) {
        const std::string path = dir.file("full." + std::to_string(format));
        {
            // The limit applies to the whole process, the output of the test run included, so it
            // is held only around the save and lifted before the checks.
            FileSizeLimit limit(64);
            ASSERT_TRUE(limit.isSet());
            pic.painter->saveImage(path.c_str(), format);
        }
        EXPECT_FALSE(std::filesystem::exists(path)) << format;
        // One more error after each format, so back() below is the message of the save just made
        // and not an older one.
        ASSERT_EQ(messenger.errors.size(), static_cast<std::size_t>(format + 1));
        EXPECT_NE(messenger.errors.back().find(reason), std::string::npos)
            << format << ": " << messenger.errors.back();
    }
    EXPECT_EQ(filesIn(dir), 0u) << "no temporary file is left";
}

}  // namespace
