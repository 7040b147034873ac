#include "common/dxf_drawing.h"

#include <QFileInfo>

bool readDxfDrawing(const QString& path, DxfDrawing& drawing, QString& error)
{
    drawing = {};
    error.clear();
    // Opening a FIFO or a device would wait for a writer that never comes.
    const QFileInfo info(path);
    if (info.exists() && !info.isFile()) {
        error = "not a regular file: " + path;
        return false;
    }
    std::string why;
    if (!quenmo::readDxf(path.toStdString(), drawing.contours, &why, &drawing.skipped, &drawing.notes)) {
        error = QString::fromStdString(why);
        return false;
    }
    return true;
}

QStringList dxfLeftOut(const std::vector<quenmo::DxfSkipped>& skipped, const quenmo::DxfReadNotes& notes)
{
    // A drawing that lost its splines, or the end of its file, must not pass
    // for the whole part.
    QStringList parts;
    QStringList skippedTypes;
    for (const quenmo::DxfSkipped& s : skipped)
        skippedTypes << QString("%1 %2").arg(s.count).arg(QString::fromStdString(s.entity));
    if (!skippedTypes.isEmpty())
        parts << "skipped " + skippedTypes.join(", ");
    if (notes.dropped > 0)
        parts << QString(notes.dropped == 1 ? "%1 unreadable entity" : "%1 unreadable entities").arg(notes.dropped);
    if (notes.cutShort)
        parts << "file ends before its EOF";
    return parts;
}

QStringList dxfLeftOut(const DxfDrawing& drawing) { return dxfLeftOut(drawing.skipped, drawing.notes); }
