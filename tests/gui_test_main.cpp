// Shared main of the GUI tests: one application object for the whole program,
// C numeric locale as the real program sets it, and the settings store and data
// folders redirected so that no test touches the user's own or another test
// program's.
#include "app/startup.h"

#include <QApplication>
#include <QCoreApplication>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <clocale>
#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    setDefaultSurfaceFormat();

    // ctest runs the GUI test programs side by side: each gets a home of its
    // own, so the test-mode settings store and data folder are private to it.
    QTemporaryDir home;
    if (home.isValid())
        qputenv("HOME", home.path().toLocal8Bit());
    QStandardPaths::setTestModeEnabled(true);
    QApplication app(argc, argv);
    std::setlocale(LC_NUMERIC, "C");
    QCoreApplication::setApplicationName("Tarnivox");
    QCoreApplication::setOrganizationName("Zandor Systems");
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
