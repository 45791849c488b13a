// Saving a view as a picture: the format follows the chosen extension.
#include <gtest/gtest.h>

#include <QImageReader>

#include "device/gdcdevice.h"
#include "kel/draw/gscene.h"
#include "kel3/kel3app.h"
#include "scripted.h"
#include "support/tempdir.h"

// Draws a 40 by 30 scene on a bitmap device and saves it once per file name, with a scripted
// answer in place of the file dialog. Each result is then judged from disk: a known extension must
// give a readable picture, the others no file at all.
TEST(SaveViewAsPicture, TheExtensionChoosesTheFormat) {
    TempDir dir;
    ScriptedServices services;
    GBitmapDeviceFactory factory;
    GDeviceParams params;
    params.width = 40;
    params.height = 30;
    GDevice* device = factory.createDevice(params);
    auto* scene = new GScene(device, GPoint(), GPoint(40, 30), factory.createPainter(device));
    scene->setFillBackground(true);

    const struct {
        const char* name;
        const char* format;  // empty: nothing written
    } cases[] = {{"view.JPEG", "jpeg"},
                 {"view.png", "png"},
                 {"view.gif", "gif"},
                 {"view.bmp", ""},
                 {"view", ""}};
    for (const auto& c : cases) {
        const std::string path = dir.file(c.name);
        // Assigning replaces the whole list, so an answer left over from one case cannot serve the
        // next.
        services.fileAnswers = {QString::fromStdString(path)};
        saveViewAsPicture(*scene);
        // An empty format starts with the terminating zero, so "view.bmp" and "view" take the else
        // branch.
        if (*c.format) {
            QImageReader reader(QString::fromStdString(path));
            EXPECT_EQ(reader.format().toStdString(), c.format) << c.name;
            EXPECT_EQ(reader.size(), QSize(40, 30)) << c.name;
        } else {
            EXPECT_FALSE(std::filesystem::exists(path)) << c.name;
        }
    }
    // Cancel saves nothing and asks once.
    const std::size_t asked = services.files.size();
    // No new answer is queued for this call.
    saveViewAsPicture(*scene);
    EXPECT_EQ(services.files.size(), asked + 1);
    EXPECT_EQ(services.files.back().defaultExt, "png");

    scene->deleteChildren();
    // setPainter(nullptr) detaches the painter and returns it, so the scene doesn't hold it once
    // the factory deletes it.
    factory.deletePainter(scene->setPainter(nullptr));
    factory.releaseDevice(device, 0);
    delete scene;
    delete device;
}
