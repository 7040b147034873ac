// DXF import: the geometry of an ASCII drawing's ENTITIES section as contours
// in millimetres.
#pragma once

#include "engine/core/geometry.h"

#include <string>
#include <vector>

namespace quenmo {

// Reads LINE, CIRCLE, ARC, LWPOLYLINE and POLYLINE entities (in file order, one
// contour each, arcs and bulges as point runs) and scales them by "$INSUNITS".
// Returns true when at least one contour came out. On failure `error` (when
// given) gets the reason; `out` is left untouched only when the file cannot be
// opened, otherwise it is replaced.
bool readDxf(const std::string& path, std::vector<Contour>& out, std::string* error = nullptr);

}  // namespace quenmo
