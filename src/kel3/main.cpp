// zorak: the window application.
#include <QApplication>

#include "kel/app/services.h"
#include "kel3/app/kel3app.h"
#include "kel3/common/kelicon.h"

int main(int argc, char** argv) {
    installKelServices();
    QApplication qapp(argc, argv);
    QApplication::setWindowIcon(kelIcon(KelIcon::MAINFRAME));
    // The desktop entry the windows belong to, for the shell's icon and name.
    QGuiApplication::setDesktopFileName(QStringLiteral("com.zo_rak.Razezira"));
    int result = 1;
    {
        CKel3App app;
        QStringList arguments = QApplication::arguments();
        if (!arguments.isEmpty()) arguments.removeFirst();
        if (app.InitInstance(arguments)) result = QApplication::exec();
        const int exitResult = app.ExitInstance();
        if (result == 0) result = exitResult;
    }
    return result;
}
