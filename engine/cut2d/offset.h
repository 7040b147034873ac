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
// away from the material. Points drawn nearer together than the grid are
// merged first (mergeCloserThanGrid). Rings with fewer than 3 points are
// dropped; a ring with coordinates that are not finite or too large for the
// grid, or whose offset would be unreasonably large, gives nothing.
std::vector<std::vector<Vec2>> offsetContour(const std::vector<Vec2>& ring, double delta);

// The closed ring with its points nearer than the 1 µm offsetting grid merged:
// a point within 1 µm of the last point kept goes, and where the ring is drawn
// finer than the grid a point also goes while the chord that replaces it passes
// within 0.5 µm of every point it skips. The points kept are the ring's own, in
// its order, the first always among them; no two neighbours of the result (the
// last and the first included) are nearer than 1 µm. A ring with no such pair
// comes back unchanged, so its offset is the one of the ring as drawn.
std::vector<Vec2> mergeCloserThanGrid(const std::vector<Vec2>& ring);

}  // namespace quenmo
