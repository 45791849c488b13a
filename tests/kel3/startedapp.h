#pragma once
// A started window application over a fresh profile in a temporary folder,
// for tests of commands that need the main window and its views.
#include <gtest/gtest.h>
#include <memory>
#include <QSettings>
#include "kel/model/guictx.h"
#include "kel/model/kapp.h"
#include "kel3/app/kel3app.h"
#include "qycore/qyio.h"
#include "scripted.h"
#include "support/recmessenger.h"
#include "support/tempdir.h"
#include "userdirs.h"

class StartedAppTest : public ::testing::Test {
protected:
    void SetUp() override {
        keepUserFilesIn(dir);
        app = std::make_unique<CKel3App>();
        app->setShippedHome(KEL_DATA_HOME);
        app->setMessenger(&messenger);
        QYIO::close();
        ASSERT_TRUE(app->InitInstance({}));
    }
    void TearDown() override {
        app->ExitInstance();
        app.reset();
    }

    TempDir dir;
    RecordingMessenger messenger;
    ScriptedServices services;
    std::unique_ptr<CKel3App> app;
};
