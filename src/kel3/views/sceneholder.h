// A scene with the device and the painter it draws through, all three made
// by one factory: the holder hands painter and device back to the factory
// and deletes them with the scene when it goes, whichever way the drawing
// ends.
#pragma once

#include "kel/draw/gdevice.h"
#include "kel/draw/gscene.h"

class KelSceneHolder {
public:
    // A new scene of the size over a new device and painter of the factory.
    KelSceneHolder(GDeviceFactory& factory, const GDeviceParams& params, const GPoint& size)
        : factory(factory) {
        GDevice* device = factory.createDevice(params);
        scene = new GScene(device, GPoint(), size, factory.createPainter(device));
    }
    // Takes a scene whose device and painter the factory made; null holds
    // nothing.
    KelSceneHolder(GDeviceFactory& factory, GScene* scene) : factory(factory), scene(scene) {}
    ~KelSceneHolder() {
        if (!scene) return;
        scene->deleteChildren();
        GPainter* painter = scene->setPainter(nullptr);
        GDevice* device = factory.deletePainter(painter);
        factory.releaseDevice(device, 0);
        delete scene;
        delete device;
    }
    KelSceneHolder(const KelSceneHolder&) = delete;
    KelSceneHolder& operator=(const KelSceneHolder&) = delete;

    GScene* get() const { return scene; }
    GScene& operator*() const { return *scene; }
    GScene* operator->() const { return scene; }
    explicit operator bool() const { return scene != nullptr; }

private:
    GDeviceFactory& factory;
    GScene* scene = nullptr;
};
