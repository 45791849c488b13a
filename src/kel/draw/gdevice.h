// GDevice and GDeviceFactory: the surfaces that painters draw on, and the
// factory through which drawing code gets a device and a painter without
// knowing whether it draws a window or an image.
#pragma once

class GPainter;
class QPainter;  // the device context of the Qt devices; the drawing code never sees it

// What a factory needs to make a device: the bitmap factory reads width and
// height, the window factory reads dc.
struct GDeviceParams {
    int width = -1;
    int height = -1;
    QPainter* dc = nullptr;
};

class GDevice {
public:
    virtual ~GDevice() = default;
    // Format codes: 0 BMP, 1 GIF, 2 JPEG, 3 PNG, 4 TIFF, 5 WMF, 6 EMF, others GIF.
    virtual void saveImage(const char* path, int format) = 0;
};

class GDeviceFactory {
public:
    virtual GPainter* createPainter(GDevice* device) = 0;
    virtual GDevice* createDevice(const GDeviceParams& params) = 0;
    // Destroys the painter and returns the device it drew on.
    virtual GDevice* deletePainter(GPainter* painter) = 0;
    // Frees the drawing surface that the factory made for the device; the
    // device object itself stays the caller's.
    virtual void releaseDevice(GDevice* device, int unused) = 0;

protected:
    ~GDeviceFactory() = default;
};
