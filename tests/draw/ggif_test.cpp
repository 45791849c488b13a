// The GIF writer: file layout, code widths, clear codes, sub-blocks, and a
// decode of the output against its input.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <vector>

#include "kel/draw/ggif.h"
#include "support/tempdir.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// What a standard decoder sees of one GIF image.
struct Decoded {
    int width = 0, height = 0, packed = 0, minCodeSize = 0;
    std::vector<std::uint8_t> palette;  // r, g, b
    std::vector<int> indices;           // in picture order, top row first
    std::vector<int> codes;             // every code of the stream
    std::vector<int> widths;            // the width each code was read with
    std::size_t longestBlock = 0;
    bool trailer = false;
};

// A plain LZW decoder of the image data (early change, as decoders do).
Decoded decode(const Bytes& f) {
    Decoded d;
    std::size_t p = 0;
    auto word = [&](std::size_t at) { return f[at] | (f[at + 1] << 8); };
    EXPECT_EQ(std::string(f.begin(), f.begin() + 6), "GIF89a");
    d.width = word(6);
    d.height = word(8);
    d.packed = f[10];
    p = 13;
    if (d.packed & 0x80) {
        // The low three bits of the packed byte give the palette size: 0 means 2 colours, 3 means
        // 16 and 7 means 256, with three bytes for each.
        const std::size_t n = std::size_t{2} << (d.packed & 7);
        d.palette.assign(f.begin() + p, f.begin() + p + 3 * n);
        p += 3 * n;
    }
    while (f[p] == 0x21) {  // extensions
        // Steps over the introducer and the label, then from sub-block to sub-block by their
        // length bytes until the zero length that ends the extension.
        p += 2;
        while (f[p] != 0)
            p += f[p] + 1;
        ++p;
    }
    EXPECT_EQ(f[p], 0x2C);
    // The image descriptor is ten bytes with its separator. The code size is expected right after
    // it, so a local colour table would be misread as image data.
    p += 10;
    d.minCodeSize = f[p++];
    Bytes data;
    while (f[p] != 0) {
        d.longestBlock = std::max<std::size_t>(d.longestBlock, f[p]);
        data.insert(data.end(), f.begin() + p + 1, f.begin() + p + 1 + f[p]);
        p += f[p] + 1;
    }
    // p rests on the zero length that closes the image data, so the trailer is the byte after it.
    d.trailer = f[p + 1] == 0x3B;

    const int clear = 1 << d.minCodeSize, end = clear + 1;
    std::vector<std::vector<int>> table;
    auto reset = [&] {
        // The slots of the clear and end codes stay empty but must exist, so that the first string
        // added gets the number end + 1.
        table.assign(clear + 2, {});
        for (int i = 0; i < clear; ++i)
            table[i] = {i};
    };
    reset();
    int width = d.minCodeSize + 1, prev = -1;
    std::size_t bit = 0;
    while (bit + width <= data.size() * 8) {
        int code = 0;
        // Codes are packed from the lowest bit of each byte upwards and may run across bytes.
        for (int i = 0; i < width; ++i, ++bit)
            code |= ((data[bit / 8] >> (bit % 8)) & 1) << i;
        d.codes.push_back(code);
        d.widths.push_back(width);
        if (code == clear) {
            reset();
            width = d.minCodeSize + 1;
            prev = -1;
            continue;
        }
        if (code == end) break;
        std::vector<int> entry;
        if (code < static_cast<int>(table.size())) {
            entry = table[code];
            // The first code after a clear has no predecessor and adds nothing. Each later one
            // adds the previous string plus the first index of the current one, until the table
            // holds 4096 strings.
            if (prev >= 0 && table.size() < 4096) {
                std::vector<int> added = table[prev];
                added.push_back(entry[0]);
                table.push_back(added);
            }
        } else {
            // A code not yet in the table can only be the one about to be added: the previous
            // string followed by its own first index.
            entry = table[prev];
            entry.push_back(entry[0]);
            table.push_back(entry);
        }
        d.indices.insert(d.indices.end(), entry.begin(), entry.end());
        prev = code;
        // The width grows as soon as the table has used every number of the current width, so the
        // next code is already read wider. It stops at 12 bits, the limit of the format.
        if (static_cast<int>(table.size()) == (1 << width) && width < 12) ++width;
    }
    return d;
}

// An 8-bit picture of the given size with a pattern of indices.
struct Picture {
    int width, height, bits, stride;
    Bytes table, pixels;
    Picture(int w, int h, int bits) : width(w), height(h), bits(bits) {
        // Rows are padded to whole groups of four bytes: 13 pixels of 1 bit take 4 bytes, 70
        // pixels of 8 bits take 72.
        stride = ((bits * w + 31) / 32) * 4;
        const int colours = 1 << bits;
        for (int i = 0; i < colours; ++i)
            table.insert(table.end(),
                         {std::uint8_t(i), std::uint8_t(2 * i), std::uint8_t(255 - i), 0});
        // The buffer must start at zero because set() ORs the 4-bit and 1-bit pixels in. At those
        // depths a pixel can be set properly only once.
        pixels.assign(static_cast<std::size_t>(stride) * h, 0);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                set(x, y, (x * 7 + y * 13) % colours);
    }
    // y counted from the top of the picture.
    void set(int x, int y, int index) {
        // Rows are stored bottom up, so the top row of the picture is the last one in memory.
        std::uint8_t* row = pixels.data() + static_cast<std::size_t>(height - 1 - y) * stride;
        if (bits == 8) row[x] = std::uint8_t(index);
        // The left pixel of a pair goes into the high half of the byte; with 1 bit, the leftmost
        // of eight takes the highest bit.
        if (bits == 4) row[x / 2] |= std::uint8_t(x % 2 == 0 ? index << 4 : index);
        if (bits == 1) row[x / 8] |= std::uint8_t(index << (7 - x % 8));
    }
    int at(int x, int y) const {
        return gifGetPixel(x, height - 1 - y, bits, 1 << bits, stride, pixels.data());
    }
    Bytes encode() const {
        return gifEncode(width, height, bits, 1 << bits, stride, table.data(), pixels.data());
    }
};

TEST(GifWriter, DecodesToItsInputAtEveryDepth) {
    struct Case {
        int w, h, bits, minCode, packed;
    };
    // The widths 13, 9 and 70 leave padding at the row ends, which must not reach the output.
    // One-bit pictures still have a minimum code size of 2, the smallest GIF allows.
    for (const Case& c : {Case{13, 7, 1, 2, 0x80}, Case{9, 5, 4, 4, 0xB3}, Case{70, 60, 8, 8, 0xF7},
                          Case{1, 1, 8, 8, 0xF7}}) {
        SCOPED_TRACE(c.bits);
        Picture pic(c.w, c.h, c.bits);
        const Decoded d = decode(pic.encode());
        EXPECT_EQ(d.width, c.w);
        EXPECT_EQ(d.height, c.h);
        EXPECT_EQ(d.packed, c.packed);
        EXPECT_EQ(d.minCodeSize, c.minCode);
        EXPECT_TRUE(d.trailer);
        // Three bytes per colour, so 6 for 1 bit and 768 for 8. This has to hold before the
        // palette is indexed below.
        ASSERT_EQ(d.palette.size(), 3u << c.bits);
        // Red, green, blue from bytes 2, 1, 0 of the table entries.
        EXPECT_EQ(d.palette[3], pic.table[6]);
        EXPECT_EQ(d.palette[4], pic.table[5]);
        EXPECT_EQ(d.palette[5], pic.table[4]);
        ASSERT_EQ(d.indices.size(), std::size_t(c.w) * c.h);
        for (int y = 0; y < c.h; ++y)
            for (int x = 0; x < c.w; ++x)
                ASSERT_EQ(d.indices[y * c.w + x], pic.at(x, y)) << x << "," << y;
    }
}

TEST(GifWriter, CodeWidthsGrowAndClearBeforeTheTableFills) {
    Picture pic(100, 80, 8);  // 8000 pixels: two clear codes on the way
    const Decoded d = decode(pic.encode());
    ASSERT_EQ(d.indices.size(), 8000u);
    EXPECT_EQ(d.codes.front(), 256);
    // Index 0 is the opening clear code, so index n is the nth code after it. The table starts at
    // 258 strings and the first code adds none, so the 255th brings it to 512 and the 256th is
    // read with 10 bits.
    EXPECT_EQ(d.widths[255], 9);   // 255th pixel code
    EXPECT_EQ(d.widths[256], 10);  // 256th pixel code
    // By the same count the 3839th code fills the table to 4096. The clear code is still read with
    // 12 bits, and the one after it with 9 again.
    EXPECT_EQ(d.codes[3840], 256) << "clear right after the 3839th pixel code";
    EXPECT_EQ(d.widths[3840], 12);
    EXPECT_EQ(d.widths[3841], 9);
    EXPECT_EQ(d.codes.back(), 257);
    EXPECT_LE(d.longestBlock, 254u);
    for (int y = 0; y < 80; ++y)
        for (int x = 0; x < 100; ++x)
            ASSERT_EQ(d.indices[y * 100 + x], pic.at(x, y));
}

TEST(GifWriter, LayoutOfTheExtensions) {
    Picture pic(2, 2, 1);
    const Bytes f = pic.encode();
    // The 13 bytes of header and screen descriptor, then a palette of two colours.
    const std::size_t gce = 13 + 6;
    // The flags byte after the length 4 is zero, so the 0xFF in the place of the transparent index
    // has no effect.
    EXPECT_EQ(Bytes(f.begin() + gce, f.begin() + gce + 8),
              (Bytes{0x21, 0xF9, 4, 0, 0, 0, 0xFF, 0}));
    EXPECT_EQ(f[gce + 8], 0x21);
    EXPECT_EQ(f[gce + 9], 0xFE);
    // The comment must fit one sub-block: its length leads straight to the closing zero and then
    // to the image separator.
    const std::size_t len = f[gce + 10];
    EXPECT_EQ(f[gce + 11 + len], 0);
    EXPECT_EQ(f[gce + 12 + len], 0x2C);
}

TEST(GifWriter, NoColourTableGivesIndexZero) {
    // Two rows of stride 4, every pixel 255. With a colour count of 0 no value is in range, and
    // each is expected to come out as index 0.
    Bytes pixels(8, 0xFF);
    const Bytes f = gifEncode(2, 2, 8, 0, 4, nullptr, pixels.data());
    ASSERT_FALSE(f.empty());
    EXPECT_EQ(f[10], 0x11);
    const Decoded d = decode(f);
    EXPECT_EQ(d.indices, (std::vector<int>{0, 0, 0, 0}));
}

TEST(GifWriter, RefusesWhatItCannotWriteAndLeavesNoFile) {
    TempDir dir;
    Picture pic(4, 4, 8);
    const std::string path = dir.file("a.gif");
    struct Case {
        int w, h, bits, stride;
    };
    // In turn: an unsupported depth, no width, a negative height, a width beyond the 16-bit field,
    // and a stride too short for four pixels. The buffer holds just 16 bytes, so the sizes must be
    // refused before any pixel is read.
    for (const Case& c : {Case{4, 4, 24, 12}, Case{0, 4, 8, 4}, Case{4, -1, 8, 4},
                          Case{70000, 1, 8, 70000}, Case{4, 4, 8, 3}}) {
        EXPECT_FALSE(
            gifWrite(c.w, c.h, c.bits, 256, c.stride, pic.table.data(), pic.pixels.data(), path));
        EXPECT_FALSE(std::filesystem::exists(path));
    }
    EXPECT_FALSE(
        gifWrite(4, 4, 8, 256, 4, pic.table.data(), pic.pixels.data(), dir.file("missing/a.gif")));
    EXPECT_TRUE(gifWrite(4, 4, 8, 256, 4, pic.table.data(), pic.pixels.data(), path));
    EXPECT_EQ(readFile(path).size(), pic.encode().size());
    // Only a.gif may be in the directory: no leftover of the failed calls and no "missing"
    // directory created on the way.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()),
                            std::filesystem::directory_iterator()),
              1);
}

}  // namespace
