/*
 * Builds a GIF in memory from a bitmap, then saves it in one go. gifEncode checks its arguments,
 * writes the header, colour table and extensions, and feeds each pixel from gifGetPixel to a
 * GifCodeState, which packs codes into bytes and bytes into blocks at the end of the same output
 * vector. The order of calls is the file layout: clear code, pixels, end code, terminator. An
 * empty vector means refused arguments, and gifWrite then stops before saving.
 */
#include "kel/draw/ggif.h"

#include <cstring>
#include <string_view>

#include "qycore/qyio.h"
#include "qycore/qysafefile.h"

namespace {

// Credit text of the comment extension.
const char kGifComment[] = "Created with ZO-RAK Razezira (Tarnel)";

// Code and coding state of the LZW stream.
class GifCodeState {
public:
    GifCodeState(int minCodeSize, std::vector<std::uint8_t>& out)
        : m_initBits(minCodeSize + 1),
          m_clearCode(1 << minCodeSize),
          m_endCode(m_clearCode + 1),
          m_bits(m_initBits),
          m_maxCode((1 << m_initBits) - 1),
          m_freeCode(m_clearCode + 2),
          m_out(out) {}

    int clearCode() const { return m_clearCode; }
    int endCode() const { return m_endCode; }

    // Every pixel is its own code; the table is cleared before it fills.
    void putPixel(int index) {
        // The index must lie below the clear code, or a decoder would take it for a control code
        // or a table entry.
        outputCode(index);
        if (m_freeCode >= 4096) {
            // The clear code itself still goes out at the current width; m_clear makes outputCode
            // return to the initial width right after it.
            m_freeCode = m_clearCode + 2;
            m_clear = true;
            outputCode(m_clearCode);
        } else {
            // No table is kept here, but a decoder adds entries as codes arrive, so this count
            // must keep step for both to widen at the same code.
            ++m_freeCode;
        }
    }

    void outputCode(int code) {
        m_accum &= (std::uint32_t{1} << m_accumBits) - 1;
        m_accum |= static_cast<std::uint32_t>(code) << m_accumBits;
        m_accumBits += m_bits;
        while (m_accumBits >= 8) {
            putByte(static_cast<std::uint8_t>(m_accum & 0xFF));
            m_accum >>= 8;
            m_accumBits -= 8;
        }
        // A new width applies from the next code on. With minCodeSize 2, codes start at 3 bits and
        // m_freeCode at 6: the third pixel finds 8 > 7, so the fourth goes out in 4 bits.
        if (m_freeCode > m_maxCode || m_clear) {
            if (m_clear) {
                m_bits = m_initBits;
                m_maxCode = (1 << m_bits) - 1;
                m_clear = false;
            } else {
                ++m_bits;
                // 4096 instead of 4095 holds the width at 12 bits, the GIF limit, when m_freeCode
                // reaches 4096 just before the clear.
                m_maxCode = m_bits == 12 ? 4096 : (1 << m_bits) - 1;
            }
        }
        if (code == m_endCode) {
            // The last byte is padded with zero bits, since no further code will fill it.
            while (m_accumBits > 0) {
                putByte(static_cast<std::uint8_t>(m_accum & 0xFF));
                m_accum >>= 8;
                m_accumBits = m_accumBits > 8 ? m_accumBits - 8 : 0;
            }
            flushBlock();
        }
    }

private:
    void putByte(std::uint8_t b) {
        m_block[m_blockCount++] = b;
        // A block's length has to fit the single byte before it, so 255 is the ceiling.
        if (m_blockCount >= 254) flushBlock();
    }
    void flushBlock() {
        // A block of length zero would end the image data early.
        if (m_blockCount == 0) return;
        m_out.push_back(static_cast<std::uint8_t>(m_blockCount));
        m_out.insert(m_out.end(), m_block, m_block + m_blockCount);
        m_blockCount = 0;
    }

    const int m_initBits;
    const int m_clearCode;
    const int m_endCode;
    int m_bits;
    int m_maxCode;
    int m_freeCode;
    bool m_clear = false;
    std::uint32_t m_accum = 0;
    int m_accumBits = 0;
    std::uint8_t m_block[254];
    int m_blockCount = 0;
    std::vector<std::uint8_t>& m_out;
};

void putWord(std::vector<std::uint8_t>& out, int value) {
    // Low byte first: 640 becomes 0x80, 0x02.
    out.push_back(static_cast<std::uint8_t>(value & 0xFF));
    out.push_back(static_cast<std::uint8_t>((value >> 8) & 0xFF));
}

}  // namespace

int gifGetPixel(int x, int y, int bitsPerPixel, int colourCount, int stride,
                const std::uint8_t* pixels) {
    if (colourCount == 0) return 0;
    const std::uint8_t* row = pixels + static_cast<std::size_t>(y) * stride;
    switch (bitsPerPixel) {
        case 8:
            return row[x];
        case 4:
            return (x % 2 == 0) ? (row[x / 2] >> 4) : (row[x / 2] & 0x0F);
        case 1:
            // The leftmost pixel is the highest bit: x = 10 is bit 5 of byte 1.
            return (row[x / 8] >> (7 - x % 8)) & 1;
        default:
            return 0;
    }
}

std::vector<std::uint8_t> gifEncode(int width, int height, int bitsPerPixel, int colourCount,
                                    int stride, const std::uint8_t* colourTable,
                                    const std::uint8_t* pixels) {
    std::vector<std::uint8_t> out;
    if (bitsPerPixel < 1 || bitsPerPixel > 8) return out;
    if (width < 1 || height < 1 || width > 65535 || height > 65535) return out;
    if (colourCount < 0 || colourCount > 256 || (colourCount > 0 && !colourTable)) return out;
    // A row is rounded up to whole bytes: 10 pixels of 4 bits need a stride of at least 5.
    if (!pixels || stride < (static_cast<long long>(bitsPerPixel) * width + 7) / 8) return out;

    out = {'G', 'I', 'F', '8', '9', 'a'};
    putWord(out, width);
    putWord(out, height);
    out.push_back(colourCount != 0 ? static_cast<std::uint8_t>(0x80 + (bitsPerPixel - 1) * 16 +
                                                               (bitsPerPixel - 1))
                                   : 0x11);
    out.push_back(0);  // background colour index
    out.push_back(0);  // pixel aspect ratio
    for (int i = 0; i < colourCount; ++i) {
        out.push_back(colourTable[i * 4 + 2]);
        out.push_back(colourTable[i * 4 + 1]);
        out.push_back(colourTable[i * 4 + 0]);
    }
    // Graphic control extension: no disposal, no transparency.
    const std::uint8_t gce[] = {0x21, 0xF9, 4, 0, 0, 0, 0xFF, 0};
    out.insert(out.end(), gce, gce + sizeof gce);
    const std::size_t commentLength = std::strlen(kGifComment);
    out.push_back(0x21);
    out.push_back(0xFE);
    out.push_back(static_cast<std::uint8_t>(commentLength));
    out.insert(out.end(), kGifComment, kGifComment + commentLength);
    out.push_back(0);
    out.push_back(0x2C);
    putWord(out, 0);
    putWord(out, 0);
    putWord(out, width);
    putWord(out, height);
    out.push_back(0);  // no local colour table, not interlaced

    // GIF allows no code size below 2, so 1-bit pictures use 2 as well.
    const int minCodeSize = bitsPerPixel > 1 ? bitsPerPixel : 2;
    out.push_back(static_cast<std::uint8_t>(minCodeSize));
    out.reserve(out.size() + static_cast<std::size_t>(width) * height * 3 / 2 + 64);
    GifCodeState state(minCodeSize, out);
    state.outputCode(state.clearCode());
    // Top row of the picture first: the last DIB row.
    for (int y = height - 1; y >= 0; --y)
        for (int x = 0; x < width; ++x)
            state.putPixel(gifGetPixel(x, y, bitsPerPixel, colourCount, stride, pixels));
    // This flushes the pending bits and block, so it must come before the terminator.
    state.outputCode(state.endCode());
    out.push_back(0);     // block terminator
    out.push_back(0x3B);  // trailer
    return out;
}

bool gifWrite(int width, int height, int bitsPerPixel, int colourCount, int stride,
              const std::uint8_t* colourTable, const std::uint8_t* pixels,
              const std::string& path) {
    QyTraceScope trace("gifWrite", __FILE__, __LINE__, QyLevel::INTERNAL1);
    const std::vector<std::uint8_t> bytes =
        gifEncode(width, height, bitsPerPixel, colourCount, stride, colourTable, pixels);
    if (bytes.empty()) return false;
    std::string error;
    // The error text is dropped; the caller learns just success or failure.
    return QySafeFile::save(
        path, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), error);
}
