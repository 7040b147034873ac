/*
 * Asks for a G-code path and writes the program there through file_io, turning a failed write into
 * a warning box.
 */
#include "common/gcode_save.h"

#include "common/dialogs.h"
#include "common/file_io.h"

#include <QFileInfo>

namespace gcode_save {

QString askPath(QWidget* parent, const QString& suggested, QString& lastDir)
{
    const QString path = dialogs::getSaveFileName(parent, "Save G-code", suggested, "G-code (*.ngc *.nc *.gcode)");
    // An empty path means the dialog was cancelled, so the remembered folder stays as it was.
    if (!path.isEmpty())
        lastDir = QFileInfo(path).absolutePath();
    return path;
}

bool write(QWidget* parent, const QString& path, const QByteArray& program)
{
    if (file_io::writeFileAtomically(path, program))
        return true;
    warnCannotWrite(parent, path);
    return false;
}

void warnCannotWrite(QWidget* parent, const QString& path)
{
    dialogs::warning(parent, "Save G-code", "Cannot write " + path);
}

}  // namespace gcode_save
