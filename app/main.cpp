/*
 * Sets the default surface format before QApplication exists, then shows the window and runs the
 * event loop.
 */
#include "app/main_window.h"
#include "app/startup.h"

#include <QApplication>

int main(int argc, char** argv)
{
    setDefaultSurfaceFormat();
    QApplication app(argc, argv);
    prepareApplication(app);

    MainWindow window;
    window.show();
    return app.exec();
}
