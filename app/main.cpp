#include "main_window.h"

#include <QApplication>
#include <QSurfaceFormat>

#include <clocale>

int main(int argc, char** argv)
{
    QSurfaceFormat format;
    format.setVersion(3, 3);
    format.setProfile(QSurfaceFormat::CoreProfile);
    format.setDepthBufferSize(24);
    format.setStencilBufferSize(8);
    format.setSamples(4);
    QSurfaceFormat::setDefaultFormat(format);

    QApplication app(argc, argv);
    std::setlocale(LC_NUMERIC, "C");
    QCoreApplication::setApplicationName("Tarnivox");
    QCoreApplication::setOrganizationName("Zandor Systems");

    MainWindow window;
    window.show();
    return app.exec();
}
