// GDCDevice and its factories: the window device over the QPainter of a
// paint handler, and the off-screen bitmap device that views are saved from.
#pragma once

#include "kel/draw/gdevice.h"

class QImage;

// A device over a device context (a QPainter); for an off-screen device
// also the bitmap the device context draws on.
class GDCDevice : public GDevice {
public:
    GDCDevice(QPainter* dc, QImage* bitmap) : m_dc(dc), m_bitmap(bitmap) {}
    // Touches neither the device context nor the bitmap: the factory frees them.
    ~GDCDevice() override = default;

    QPainter* getDC() const { return m_dc; }
    // A view that keeps its scene from paint to paint draws each time
    // through the device context of that paint.
    void setDC(QPainter* dc) { m_dc = dc; }
    QImage* getBitmap() const { return m_bitmap; }
    // Cleared by the factory when it releases the device.
    void clear() {
        m_dc = nullptr;
        m_bitmap = nullptr;
    }

    // Writes the image the device context draws on; a failed write is
    // reported through the messenger and leaves no file behind.
    void saveImage(const char* path, int format) override;

private:
    QPainter* m_dc;
    QImage* m_bitmap;
};

// The factory of the views' paint handlers, over a device context that the
// caller owns.
class GDCDeviceFactory : public GDeviceFactory {
public:
    virtual ~GDCDeviceFactory() = default;
    GPainter* createPainter(GDevice* device) override;
    GDevice* createDevice(const GDeviceParams& params) override;
    GDevice* deletePainter(GPainter* painter) override;
    // Does nothing: the device context stays the caller's.
    void releaseDevice(GDevice* /*device*/, int /*unused*/) override {}
};

// The factory of off-screen images: a bitmap of the requested size with a
// device context over it. A size of 0 or below gives a device that draws
// and saves nothing.
class GBitmapDeviceFactory : public GDeviceFactory {
public:
    virtual ~GBitmapDeviceFactory() = default;
    GPainter* createPainter(GDevice* device) override;
    GDevice* createDevice(const GDeviceParams& params) override;
    GDevice* deletePainter(GPainter* painter) override;
    // Frees the bitmap and its device context and clears the device.
    void releaseDevice(GDevice* device, int unused) override;
};
