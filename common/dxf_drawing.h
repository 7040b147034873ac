// A DXF drawing as the pages read it: its contours and what the reader left
// out of it, in the words the pages show beside the drawing.
#pragma once

#include "engine/core/geometry.h"
#include "engine/import/dxf.h"

#include <QString>
#include <QStringList>

#include <vector>

struct DxfDrawing {
    std::vector<quenmo::Contour> contours;  // as read, in mm, not healed
    std::vector<quenmo::DxfSkipped> skipped;
    quenmo::DxfReadNotes notes;
};

// readDxf of `path`; a path that names something other than a file (a FIFO,
// a device) is refused before it is opened. False and the reader's text in
// `error` (which may be empty) when nothing could be read.
bool readDxfDrawing(const QString& path, DxfDrawing& drawing, QString& error);

// What the reader left out, one phrase each: "skipped 2 SPLINE, 1 TEXT",
// "3 unreadable entities", "file ends before its EOF"; empty when the drawing
// was read whole.
QStringList dxfLeftOut(const std::vector<quenmo::DxfSkipped>& skipped, const quenmo::DxfReadNotes& notes);
QStringList dxfLeftOut(const DxfDrawing& drawing);
