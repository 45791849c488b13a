/*
 * Creates and releases the devices that painters draw through, and saves their pictures. Both
 * factories make a GDCDevice: one wraps the caller's QPainter, the other allocates a QImage with a
 * QPainter over it. The bitmap pointer tells them apart, since it is null for a borrowed context.
 * Teardown runs in two steps: deletePainter hands back the device, which releaseDevice then strips
 * of its bitmap and context.
 */
#include "device/gdcdevice.h"

#include <QImage>
#include <QPaintDevice>
#include <QPainter>
#include <QPixmap>

#include "device/gdcpainter.h"
#include "device/gimagefile.h"
#include "qycore/messenger.h"
#include "qycore/qyio.h"

void GDCDevice::saveImage(const char* path, int format) {
    QyTraceScope trace("GDCDevice::saveImage", __FILE__, __LINE__, QyLevel::INTERNAL0);
    const std::string target = path ? path : "";
    QImage image;
    if (m_bitmap) {
        image = *m_bitmap;
    } else if (m_dc && m_dc->device()) {
        // Without an own bitmap the picture comes from the surface being painted. A surface that
        // is neither image nor pixmap leaves the image null, which is reported below as nothing to
        // save.
        QPaintDevice* surface = m_dc->device();
        if (surface->devType() == QInternal::Image)
            image = *static_cast<QImage*>(surface);
        else if (surface->devType() == QInternal::Pixmap)
            image = static_cast<QPixmap*>(surface)->toImage();
    }
    std::string error;
    if (image.isNull() || image.width() <= 0 || image.height() <= 0)
        error = "the view has no picture to save";
    else if (target.empty())
        error = "no file name";
    if (error.empty() && gsaveImageFile(image, target, format, error)) return;
    KelMessenger::instance()->error("Cannot save the image \"" + target + "\": " + error);
}

GPainter* GDCDeviceFactory::createPainter(GDevice* device) {
    return new GDCPainter(device);
}

GDevice* GDCDeviceFactory::createDevice(const GDeviceParams& params) {
    return new GDCDevice(params.dc, nullptr);
}

GDevice* GDCDeviceFactory::deletePainter(GPainter* painter) {
    auto* dcPainter = dynamic_cast<GDCPainter*>(painter);
    // The device must be fetched before the delete, as only the painter knows it here. It outlives
    // the painter and goes back to the caller.
    GDevice* device = dcPainter ? dcPainter->getDevice() : nullptr;
    delete painter;
    return device;
}

GPainter* GBitmapDeviceFactory::createPainter(GDevice* device) {
    return new GDCPainter(device);
}

GDevice* GBitmapDeviceFactory::createDevice(const GDeviceParams& params) {
    if (params.width <= 0 || params.height <= 0) return new GDCDevice(nullptr, nullptr);
    auto* bitmap = new QImage(params.width, params.height, QImage::Format_RGB32);
    if (bitmap->isNull()) {
        // Too large for memory: a device that draws and saves nothing.
        delete bitmap;
        return new GDCDevice(nullptr, nullptr);
    }
    // A new bitmap of a device context is black; the scene fills its background.
    bitmap->fill(Qt::black);
    auto* dc = new QPainter(bitmap);
    // The device context's defaults: black pen, white brush, opaque white
    // background, the default font.
    QPen pen(Qt::black, 1, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin);
    // A cosmetic pen stays one pixel wide under any scaling of the painter.
    pen.setCosmetic(true);
    dc->setPen(pen);
    dc->setBrush(Qt::white);
    dc->setBackground(Qt::white);
    dc->setBackgroundMode(Qt::OpaqueMode);
    return new GDCDevice(dc, bitmap);
}

GDevice* GBitmapDeviceFactory::deletePainter(GPainter* painter) {
    auto* dcPainter = dynamic_cast<GDCPainter*>(painter);
    GDevice* device = dcPainter ? dcPainter->getDevice() : nullptr;
    delete painter;
    return device;
}

void GBitmapDeviceFactory::releaseDevice(GDevice* device, int) {
    auto* dcDevice = dynamic_cast<GDCDevice*>(device);
    if (!dcDevice) return;
    QPainter* dc = dcDevice->getDC();
    QImage* bitmap = dcDevice->getBitmap();
    if (!bitmap) return;  // not made by this factory
    // The painter has to end before its image is deleted, because it still refers to that image.
    if (dc) {
        dc->end();
        delete dc;
    }
    delete bitmap;
    // With both pointers null, a second release returns at the bitmap check instead of freeing
    // twice.
    dcDevice->clear();
}
