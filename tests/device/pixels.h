// Small helpers to look at the pixels of a device's bitmap.
#pragma once

#include <QImage>
#include <QPainter>

#include <memory>
#include <string>

#include "device/gdcdevice.h"
#include "device/gdcpainter.h"

// A white bitmap device of w x h with a painter over it.
struct Canvas {
    GBitmapDeviceFactory factory;
    GDCDevice* device;
    GDCPainter* painter;

    Canvas(int w, int h) {
        GDeviceParams params;
        params.width = w;
        params.height = h;
        device = static_cast<GDCDevice*>(factory.createDevice(params));
        if (device->getBitmap()) device->getBitmap()->fill(Qt::white);
        painter = static_cast<GDCPainter*>(factory.createPainter(device));
    }
    ~Canvas() {
        delete painter;
        factory.releaseDevice(device, 0);
        delete device;
    }
    const QImage& image() const { return *device->getBitmap(); }
    QRgb at(int x, int y) const { return image().pixel(x, y) & 0xFFFFFF; }
    bool ink(int x, int y) const { return at(x, y) != 0xFFFFFF; }
    // The rows as text: '#' where the pixel is not white, '.' elsewhere.
    std::string rows(int x0, int y0, int x1, int y1) const {
        std::string out;
        for (int y = y0; y < y1; ++y) {
            for (int x = x0; x < x1; ++x)
                out += ink(x, y) ? '#' : '.';
            out += '\n';
        }
        return out;
    }
    // The box of the pixels of a colour (or of every non-white pixel).
    QRect inkBox(QRgb colour = 0x1000000) const {
        QRect box;
        for (int y = 0; y < image().height(); ++y)
            for (int x = 0; x < image().width(); ++x)
                if (colour == 0x1000000 ? ink(x, y) : at(x, y) == colour) box |= QRect(x, y, 1, 1);
        return box;
    }
};
