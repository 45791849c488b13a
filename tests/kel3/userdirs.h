// A window test's user settings and data go to its own folder, never to
// the user's.
#pragma once

#include <QSettings>
#include <QtGlobal>

#include "support/tempdir.h"

inline void keepUserFilesIn(const TempDir& dir) {
    qputenv("XDG_CONFIG_HOME", dir.file("config").c_str());
    qputenv("XDG_DATA_HOME", dir.file("data").c_str());
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, dir.file("config").c_str());
}
