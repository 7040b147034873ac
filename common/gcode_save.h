// The steps every page's Save G-code… shares.
#pragma once

#include <QByteArray>
#include <QString>

class QWidget;

namespace gcode_save {

// Asks where to save a program, offering `suggested`; the chosen folder
// becomes `lastDir`. Empty when the user cancels.
QString askPath(QWidget* parent, const QString& suggested, QString& lastDir);

// Writes the program whole or not at all; a failure is warned about as
// "Cannot write <path>" and returns false.
bool write(QWidget* parent, const QString& path, const QByteArray& program);

// The warning a failed write shows, for pages that write off the GUI thread.
void warnCannotWrite(QWidget* parent, const QString& path);

}  // namespace gcode_save
