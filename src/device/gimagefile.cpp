#include "device/gimagefile.h"

#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QImageWriter>
#include <QString>
#include <unordered_map>

#include "kel/draw/ggif.h"
#include "qycore/qyio.h"
#include "qycore/qysafefile.h"

namespace {

class Bytes {
public:
    explicit Bytes(std::vector<std::uint8_t>& out) : m_out(out) {}
    void u8(unsigned v) { m_out.push_back(static_cast<std::uint8_t>(v)); }
    void u16(unsigned v) {
        u8(v & 0xFF);
        u8((v >> 8) & 0xFF);
    }
    void u32(std::uint32_t v) {
        u16(v & 0xFFFF);
        u16(v >> 16);
    }
    void i32(std::int32_t v) { u32(static_cast<std::uint32_t>(v)); }
    void bytes(const std::uint8_t* p, std::size_t n) { m_out.insert(m_out.end(), p, p + n); }

private:
    std::vector<std::uint8_t>& m_out;
};

constexpr std::uint32_t kSrcCopy = 0x00CC0020;
constexpr std::int32_t kPelsPerMeter = 3780;  // 96 pixels an inch

// A bottom-up 24-bit BITMAPINFOHEADER.
void putBitmapInfo(Bytes& b, int width, int height, std::uint32_t bitsSize) {
    b.u32(40);
    b.i32(width);
    b.i32(height);
    b.u16(1);   // planes
    b.u16(24);  // bits per pixel
    b.u32(0);   // no compression
    b.u32(bitsSize);
    b.i32(kPelsPerMeter);
    b.i32(kPelsPerMeter);
    b.u32(0);
    b.u32(0);
}

// The picture as bottom-up 24-bit BGR rows, each padded to 4 bytes.
std::vector<std::uint8_t> toDib24(const QImage& image, int& stride) {
    const QImage rgb = image.convertToFormat(QImage::Format_RGB32);
    const int w = rgb.width(), h = rgb.height();
    stride = ((24 * w + 31) / 32) * 4;
    std::vector<std::uint8_t> rows(static_cast<std::size_t>(stride) * h, 0);
    for (int y = 0; y < h; ++y) {
        const auto* src = reinterpret_cast<const QRgb*>(rgb.constScanLine(h - 1 - y));
        std::uint8_t* dst = rows.data() + static_cast<std::size_t>(y) * stride;
        for (int x = 0; x < w; ++x) {
            dst[3 * x] = static_cast<std::uint8_t>(qBlue(src[x]));
            dst[3 * x + 1] = static_cast<std::uint8_t>(qGreen(src[x]));
            dst[3 * x + 2] = static_cast<std::uint8_t>(qRed(src[x]));
        }
    }
    return rows;
}

// Encoded in memory first: the file is then written by our own writer,
// which names the system's reason of a failure (Qt's writers say "Unknown
// error" or go on after a failed write, and leak on that path).
bool writeWithQt(const QImage& image, const std::string& path, const char* format,
                 std::string& error) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    if (!writer.write(image)) {
        error = writer.errorString().toStdString();
        return false;
    }
    buffer.close();
    return QySafeFile::save(
        path, std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())), error);
}

bool writeMetafile(const QImage& image, const std::string& path, bool enhanced,
                   std::string& error) {
    int stride = 0;
    const std::vector<std::uint8_t> rows = toDib24(image, stride);
    const std::vector<std::uint8_t> bytes =
        enhanced ? gemfEncode(image.width(), image.height(), rows.data(), stride)
                 : gwmfEncode(image.width(), image.height(), rows.data(), stride);
    if (bytes.empty()) {
        error = enhanced ? "the picture does not fit an EMF file"
                         : "the picture does not fit a WMF file";
        return false;
    }
    return QySafeFile::save(
        path, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), error);
}

// The bitmap with 8-bit colour indexes. A bitmap of at most 256 colours
// gets a table of exactly its colours (the library's reduction would dither
// a flat background into speckles); only a richer one is reduced.
QImage toIndexed8(const QImage& bitmap) {
    const QImage rgb = bitmap.convertToFormat(QImage::Format_RGB32);
    if (rgb.isNull()) return QImage();
    std::unordered_map<QRgb, int> index;
    QList<QRgb> table;
    const int w = rgb.width(), h = rgb.height();
    for (int y = 0; y < h && table.size() <= 256; ++y) {
        const QRgb* row = reinterpret_cast<const QRgb*>(rgb.constScanLine(y));
        for (int x = 0; x < w; ++x) {
            const QRgb c = row[x] | 0xFF000000u;
            if (index.emplace(c, static_cast<int>(table.size())).second) {
                table.push_back(c);
                if (table.size() > 256) break;
            }
        }
    }
    if (table.size() > 256) return bitmap.convertToFormat(QImage::Format_Indexed8);
    QImage out(w, h, QImage::Format_Indexed8);
    if (out.isNull()) return out;
    out.setColorTable(table);
    for (int y = 0; y < h; ++y) {
        const QRgb* row = reinterpret_cast<const QRgb*>(rgb.constScanLine(y));
        uchar* dst = out.scanLine(y);
        for (int x = 0; x < w; ++x)
            dst[x] = static_cast<uchar>(index[row[x] | 0xFF000000u]);
    }
    return out;
}

}  // namespace

bool saveBitmapAsGif(const QImage& bitmap, const std::string& path, std::string& error) {
    QyTraceScope trace("saveBitmapAsGif", __FILE__, __LINE__, QyLevel::INTERNAL1);
    if (bitmap.isNull() || bitmap.width() <= 0 || bitmap.height() <= 0) {
        error = "the picture is empty";
        return false;
    }
    // A 1-bit bitmap stays 1 bit a pixel; every other depth is reduced to 8
    // bits with its colour table first, exact for at most 256 colours.
    const bool mono = bitmap.format() == QImage::Format_Mono;
    const QImage indexed = mono ? bitmap : toIndexed8(bitmap);
    if (indexed.isNull()) {
        error = "out of memory";
        return false;
    }
    const int bits = mono ? 1 : 8;
    const int colourCount = 1 << bits;
    const int w = indexed.width(), h = indexed.height();
    const int stride = ((bits * w + 31) / 32) * 4;
    const int rowBytes = (bits * w + 7) / 8;
    // Bottom-up rows, as the writer reads a device-independent bitmap.
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(stride) * h, 0);
    for (int y = 0; y < h; ++y)
        std::copy_n(indexed.constScanLine(h - 1 - y), rowBytes,
                    pixels.data() + static_cast<std::size_t>(y) * stride);
    std::vector<std::uint8_t> table(static_cast<std::size_t>(colourCount) * 4, 0);
    const QList<QRgb> colours = indexed.colorTable();
    for (int i = 0; i < colours.size() && i < colourCount; ++i) {
        table[4 * i] = static_cast<std::uint8_t>(qBlue(colours[i]));
        table[4 * i + 1] = static_cast<std::uint8_t>(qGreen(colours[i]));
        table[4 * i + 2] = static_cast<std::uint8_t>(qRed(colours[i]));
    }
    const std::vector<std::uint8_t> bytes =
        gifEncode(w, h, bits, colourCount, stride, table.data(), pixels.data());
    if (bytes.empty()) {
        error = "the picture does not fit a GIF file";
        return false;
    }
    return QySafeFile::save(
        path, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), error);
}

std::vector<std::uint8_t> gwmfEncode(int width, int height, const std::uint8_t* rows, int stride) {
    std::vector<std::uint8_t> out;
    if (width < 1 || height < 1 || width > 32767 || height > 32767 || !rows) return out;
    if (stride < 3 * width || stride % 4 != 0) return out;
    const std::uint32_t bitsSize = static_cast<std::uint32_t>(stride) * height;
    Bytes b(out);
    out.reserve(22 + 18 + 10 + 10 + 28 + 40 + bitsSize + 6);
    // Placeable header: the picture is width x height pixels at 96 an inch.
    b.u32(0x9AC6CDD7);
    b.u16(0);
    b.u16(0);
    b.u16(0);
    b.u16(static_cast<unsigned>(width));
    b.u16(static_cast<unsigned>(height));
    b.u16(96);
    b.u32(0);
    unsigned checksum = 0;
    for (std::size_t i = 0; i < 20; i += 2)
        checksum ^= out[i] | (out[i + 1] << 8);
    b.u16(checksum);

    const std::uint32_t dibWords = (40 + bitsSize) / 2;
    const std::uint32_t stretchWords = 3 + 2 + 1 + 8 + dibWords;
    const std::uint32_t totalWords = 9 + 5 + 5 + stretchWords + 3;
    b.u16(1);  // memory metafile
    b.u16(9);
    b.u16(0x0300);
    b.u32(totalWords);
    b.u16(0);  // no objects
    b.u32(stretchWords);
    b.u16(0);

    b.u32(5);  // SetWindowOrg (y, x)
    b.u16(0x020B);
    b.u16(0);
    b.u16(0);
    b.u32(5);  // SetWindowExt (y, x)
    b.u16(0x020C);
    b.u16(static_cast<unsigned>(height));
    b.u16(static_cast<unsigned>(width));

    b.u32(stretchWords);  // StretchDIB
    b.u16(0x0F43);
    b.u32(kSrcCopy);
    b.u16(0);                              // RGB colours
    b.u16(static_cast<unsigned>(height));  // source height, width, y, x
    b.u16(static_cast<unsigned>(width));
    b.u16(0);
    b.u16(0);
    b.u16(static_cast<unsigned>(height));  // destination height, width, y, x
    b.u16(static_cast<unsigned>(width));
    b.u16(0);
    b.u16(0);
    putBitmapInfo(b, width, height, bitsSize);
    b.bytes(rows, bitsSize);

    b.u32(3);  // EOF
    b.u16(0);
    return out;
}

std::vector<std::uint8_t> gemfEncode(int width, int height, const std::uint8_t* rows, int stride) {
    std::vector<std::uint8_t> out;
    if (width < 1 || height < 1 || !rows || stride < 3 * width || stride % 4 != 0) return out;
    const std::uint64_t bits64 = static_cast<std::uint64_t>(stride) * height;
    if (bits64 > 0xFFFFFFFFu - 1024) return out;
    const std::uint32_t bitsSize = static_cast<std::uint32_t>(bits64);
    const std::uint32_t headerSize = 88, stretchSize = 80 + 40 + bitsSize, eofSize = 20;
    Bytes b(out);
    out.reserve(headerSize + stretchSize + eofSize);
    // Header: bounds in pixels, frame in hundredths of a millimetre at 96
    // pixels an inch, both inclusive.
    b.u32(1);
    b.u32(headerSize);
    b.i32(0);
    b.i32(0);
    b.i32(width - 1);
    b.i32(height - 1);
    b.i32(0);
    b.i32(0);
    b.i32(static_cast<std::int32_t>(static_cast<std::int64_t>(width) * 2540 / 96) - 1);
    b.i32(static_cast<std::int32_t>(static_cast<std::int64_t>(height) * 2540 / 96) - 1);
    b.u32(0x464D4520);  // " EMF"
    b.u32(0x00010000);
    b.u32(headerSize + stretchSize + eofSize);
    b.u32(3);  // records
    b.u16(1);  // handles: the reserved handle 0
    b.u16(0);
    b.u32(0);  // no description
    b.u32(0);
    b.u32(0);  // no palette
    // The reference device: the picture itself at 96 pixels an inch.
    b.i32(width);
    b.i32(height);
    b.i32(std::max<std::int32_t>(1, static_cast<std::int32_t>(width * 254LL / 960)));
    b.i32(std::max<std::int32_t>(1, static_cast<std::int32_t>(height * 254LL / 960)));

    b.u32(0x51);  // StretchDIBits
    b.u32(stretchSize);
    b.i32(0);
    b.i32(0);
    b.i32(width - 1);
    b.i32(height - 1);
    b.i32(0);  // destination x, y
    b.i32(0);
    b.i32(0);  // source x, y, width, height
    b.i32(0);
    b.i32(width);
    b.i32(height);
    b.u32(80);  // offset and size of the bitmap header, of the bits
    b.u32(40);
    b.u32(120);
    b.u32(bitsSize);
    b.u32(0);  // RGB colours
    b.u32(kSrcCopy);
    b.i32(width);  // destination width, height
    b.i32(height);
    putBitmapInfo(b, width, height, bitsSize);
    b.bytes(rows, bitsSize);

    b.u32(14);  // EOF
    b.u32(eofSize);
    b.u32(0);
    b.u32(16);
    b.u32(eofSize);
    return out;
}

bool gsaveImageFile(const QImage& image, const std::string& path, int format, std::string& error) {
    QyTraceScope trace("gsaveImageFile", __FILE__, __LINE__, QyLevel::INTERNAL0);
    if (image.isNull() || image.width() <= 0 || image.height() <= 0) {
        error = "the picture is empty";
        return false;
    }
    switch (format) {
        case GIMAGE_BMP:
            return writeWithQt(image, path, "bmp", error);
        case GIMAGE_JPEG:
            return writeWithQt(image, path, "jpeg", error);
        case GIMAGE_PNG:
            return writeWithQt(image, path, "png", error);
        case GIMAGE_TIFF:
            return writeWithQt(image, path, "tiff", error);
        case GIMAGE_WMF:
            return writeMetafile(image, path, false, error);
        case GIMAGE_EMF:
            return writeMetafile(image, path, true, error);
        default:
            return saveBitmapAsGif(image, path, error);
    }
}
