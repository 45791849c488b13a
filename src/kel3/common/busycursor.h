// The busy cursor over every window of the application while a long step
// runs (opening, saving or exporting a database, importing pictures). It
// goes back when the step ends, also when the step fails by an exception.
#pragma once

#include <QCursor>
#include <QGuiApplication>

class KelBusyCursor {
public:
    KelBusyCursor() { QGuiApplication::setOverrideCursor(QCursor(Qt::WaitCursor)); }
    ~KelBusyCursor() { QGuiApplication::restoreOverrideCursor(); }
    KelBusyCursor(const KelBusyCursor&) = delete;
    KelBusyCursor& operator=(const KelBusyCursor&) = delete;
};
