// Image files of the saved views: BMP, JPEG, PNG and TIFF through Qt's
// writers, GIF through our own writer, WMF and EMF as a bitmap wrapped in a
// standard metafile. Every file is written beside its target and renamed.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class QImage;

// The image format codes of saveImage.
enum GImageFormat : int {
    GIMAGE_BMP = 0,
    GIMAGE_GIF = 1,
    GIMAGE_JPEG = 2,
    GIMAGE_PNG = 3,
    GIMAGE_TIFF = 4,
    GIMAGE_WMF = 5,
    GIMAGE_EMF = 6
};

// Writes the image in the format of the code (codes outside 0 to 6 write
// GIF); false with error set when it could not, the target left as it was.
bool gsaveImageFile(const QImage& image, const std::string& path, int format, std::string& error);

// A GIF of the bitmap through our GIF writer: a 1-bit bitmap as 1 bit a
// pixel, any other reduced to 8 bits a pixel with its colour table first.
bool saveBitmapAsGif(const QImage& bitmap, const std::string& path, std::string& error);

// A placeable WMF holding the picture in one StretchDIB record. rows are
// bottom-up 24-bit BGR rows of stride bytes (a multiple of 4); empty when
// the size does not fit the format (1 to 32767 pixels a side).
std::vector<std::uint8_t> gwmfEncode(int width, int height, const std::uint8_t* rows, int stride);

// An EMF holding the picture in one StretchDIBits record; rows as above;
// empty for a size of 0 or below.
std::vector<std::uint8_t> gemfEncode(int width, int height, const std::uint8_t* rows, int stride);
