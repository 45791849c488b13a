#pragma once
// A started window application that a test can end and start again over
// the same settings, as a user quits and starts the program.
#include <memory>
#include <ostream>
#include <string>

#include <QSettings>
#include <QString>
#include <QStringList>

#include "kel/model/guictx.h"
#include "kel/model/kapp.h"
#include "kel3/app/kel3app.h"
#include "qycore/qyio.h"
#include "startedapp.h"

// Texts of the window in test messages as text.
inline void PrintTo(const QString& text, std::ostream* out) {
    *out << '"' << text.toStdString() << '"';
}

class RestartedAppTest : public StartedAppTest {
protected:
    // Ends this instance (it saves its workspace, when it has a file) and
    // starts a fresh one; with a workspace path, that one opens it; the
    // arguments are its command line.
    void restart(const std::string& workspace = std::string(), const QStringList& arguments = {}) {
        app->ExitInstance();
        app.reset();
        KelApplication::destroyAll();
        KelGuiContext::deleteInstance();
        if (!workspace.empty())
            QSettings(QSettings::NativeFormat, QSettings::UserScope, "Tarnel", "ZO-RAK Razezira")
                .setValue("Settings/wp", QString::fromStdString(workspace));
        app = std::make_unique<CKel3App>();
        app->setShippedHome(KEL_DATA_HOME);
        app->setMessenger(&messenger);
        QYIO::close();
        ASSERT_TRUE(app->InitInstance(arguments));
    }
};
