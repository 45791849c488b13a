// The Qt application that painting needs, made once per benchmark program,
// off-screen.
#pragma once

#include <QGuiApplication>

inline void ensureApp() {
    static QGuiApplication* app = [] {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        static int argc = 1;
        static char name[] = "bench";
        static char* argv[] = {name, nullptr};
        return new QGuiApplication(argc, argv);
    }();
    (void)app;
}
