// A writer of single-image GIF89a files from bitmaps of at most 8 bits per
// pixel. The image data is LZW-coded without compression: every pixel is
// sent as its own code, with a clear code before the table fills.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// colourTable holds colourCount entries of blue, green, red, reserved;
// pixels holds bottom-up rows of stride bytes. Writes to a temporary file
// beside path and renames it; false (and no file touched) when the depth is
// above 8 bits, the size does not fit the format (1 to 65535 pixels a side),
// the stride is too small for a row or the file cannot be written.
bool gifWrite(int width, int height, int bitsPerPixel, int colourCount, int stride,
              const std::uint8_t* colourTable, const std::uint8_t* pixels, const std::string& path);

// The bytes gifWrite writes; empty when it would fail before opening.
std::vector<std::uint8_t> gifEncode(int width, int height, int bitsPerPixel, int colourCount,
                                    int stride, const std::uint8_t* colourTable,
                                    const std::uint8_t* pixels);

// The colour index of pixel x in DIB row y (0 is the bottom row).
int gifGetPixel(int x, int y, int bitsPerPixel, int colourCount, int stride,
                const std::uint8_t* pixels);
