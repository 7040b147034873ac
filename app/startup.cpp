/*
 * Sets up what the whole process shares: the default OpenGL surface format first, then locale,
 * names, icon, style and colours. Qt hands the default format to surfaces created after it is set,
 * so that step stands apart from prepareApplication, which needs a live application object and
 * fetches its colours from darkPalette.
 */
#include "app/startup.h"

#include <QApplication>
#include <QIcon>
#include <QPalette>
#include <QStyleFactory>
#include <QSurfaceFormat>

#include <clocale>

void setDefaultSurfaceFormat()
{
    QSurfaceFormat format;
    format.setVersion(3, 3);
    format.setProfile(QSurfaceFormat::CoreProfile);
    format.setDepthBufferSize(24);
    format.setStencilBufferSize(8);
    format.setSamples(4);
    QSurfaceFormat::setDefaultFormat(format);
}

QPalette darkPalette()
{
    const QColor text(220, 223, 228);
    const QColor disabled(128, 131, 137);
    QPalette palette;
    palette.setColor(QPalette::Window, QColor(37, 39, 43));
    palette.setColor(QPalette::WindowText, text);
    palette.setColor(QPalette::Base, QColor(28, 30, 33));
    palette.setColor(QPalette::AlternateBase, QColor(37, 39, 43));
    palette.setColor(QPalette::Text, text);
    palette.setColor(QPalette::Button, QColor(55, 58, 64));
    palette.setColor(QPalette::ButtonText, text);
    palette.setColor(QPalette::ToolTipBase, QColor(28, 30, 33));
    palette.setColor(QPalette::ToolTipText, text);
    palette.setColor(QPalette::Highlight, QColor(42, 130, 218));
    palette.setColor(QPalette::HighlightedText, Qt::white);
    // setColor without a group writes the active, inactive and disabled groups alike, so the
    // disabled colours have to come after the general ones or they would be overwritten.
    palette.setColor(QPalette::Disabled, QPalette::Text, disabled);
    palette.setColor(QPalette::Disabled, QPalette::ButtonText, disabled);
    return palette;
}

void prepareApplication(QApplication& app)
{
    // The application object has just taken the user's locale; the engine's
    // number readers rely on a point as decimal separator.
    std::setlocale(LC_NUMERIC, "C");
    // QSettings and QStandardPaths derive default locations from these two names, so changing
    // either moves where they look.
    QCoreApplication::setApplicationName("Tarnivox");
    QCoreApplication::setOrganizationName("Zandor Systems");
    app.setWindowIcon(QIcon(":/icons/app-256.png"));
    // The application takes ownership of the style object.
    app.setStyle(QStyleFactory::create("Fusion"));
    app.setPalette(darkPalette());
}
