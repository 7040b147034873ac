// Shared main of the GUI tests: one application object for the whole program,
// C numeric locale as the real program sets it, and the settings store and data
// folders redirected so that no test touches the user's own.
#include <QApplication>
#include <QCoreApplication>
#include <QStandardPaths>
#include <QSurfaceFormat>

#include <clocale>
#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    QSurfaceFormat format;
    format.setVersion(3, 3);
    format.setProfile(QSurfaceFormat::CoreProfile);
    format.setDepthBufferSize(24);
    format.setStencilBufferSize(8);
    format.setSamples(4);
    QSurfaceFormat::setDefaultFormat(format);

    QStandardPaths::setTestModeEnabled(true);
    QApplication app(argc, argv);
    std::setlocale(LC_NUMERIC, "C");
    QCoreApplication::setApplicationName("Tarnivox");
    QCoreApplication::setOrganizationName("Zandor Systems");
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
