// DXF import: the geometry of an ASCII drawing's ENTITIES section as contours
// in millimetres.
#pragma once

#include "engine/core/geometry.h"

#include <string>
#include <vector>

namespace quenmo {

// Reads LINE, CIRCLE, ARC, LWPOLYLINE and POLYLINE entities (in file order, one
// contour each, arcs and bulges as point runs) and scales them by "$INSUNITS".
// Returns true when at least one contour came out. Fails as every reader does
// (engine/core/read_error.h); `out` then holds no contour of the file (it is
// left untouched when the file cannot be opened).
bool readDxf(const std::string& path, std::vector<Contour>& out, std::string* error = nullptr);

}  // namespace quenmo
