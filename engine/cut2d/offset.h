// Kerf offsetting of closed rings. The polygon-offset library is reached from
// this module only.
#pragma once

#include "engine/core/geometry.h"

#include <vector>

namespace quenmo {

// Offsets one closed ring by delta mm (positive grows a counter-clockwise
// ring) with round joins on a 1 µm integer grid. Rings come back in the
// library's order and orientation: the outer boundary of the offset of a
// counter-clockwise ring runs counter-clockwise, and a void the offset
// encloses comes back clockwise, so right-hand normals of every ring point
// away from the material. Rings with fewer than 3 points are dropped; a ring
// with coordinates that are not finite or too large for the grid, or whose
// offset would be unreasonably large, gives nothing.
std::vector<std::vector<Vec2>> offsetContour(const std::vector<Vec2>& ring, double delta);

}  // namespace quenmo
