// DXF import: the geometry of an ASCII drawing's ENTITIES section as contours
// in millimetres.
#pragma once

#include "engine/core/geometry.h"

#include <string>
#include <vector>

namespace quenmo {

// Entities of one type the reader passed over (SPLINE, TEXT, INSERT, ...), so
// the user hears that geometry of the drawing was left out.
struct DxfSkipped {
    std::string entity;  // the type as the file names it
    int count = 0;
};

// Reads LINE, CIRCLE, ARC, LWPOLYLINE and POLYLINE entities (in file order, one
// contour each, arcs and bulges as point runs) and scales them by "$INSUNITS".
// Returns true when at least one contour came out. Fails as every reader does
// (engine/core/read_error.h); `out` then holds no contour of the file (it is
// left untouched when the file cannot be opened). `skipped`, when given, gets
// one entry per other entity type of the ENTITIES section, in the order the
// types first appear, and is filled on failure too; the refusal of a drawing
// with nothing to read names them: "... (skipped: 14 SPLINE)".
// A closed polyline that repeats its first vertex at the end loses the repeat.
bool readDxf(const std::string& path, std::vector<Contour>& out, std::string* error = nullptr,
             std::vector<DxfSkipped>* skipped = nullptr);

}  // namespace quenmo
