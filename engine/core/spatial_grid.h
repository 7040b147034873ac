// One uniform-grid index over axis-aligned boxes, shared by the planner, the
// healer, the kerf check and the nester. A query returns every item whose box
// may meet the query box, in ascending item order, so callers that want "the
// first match in list order" get the same answer as a plain scan.
#pragma once

#include "engine/core/geometry.h"

#include <vector>

namespace quenmo {

struct SpatialGrid {
    Vec2 origin;
    double cell = 1.0;
    int nx = 0;
    int ny = 0;
    std::vector<int> cellStart;  // nx * ny + 1 offsets into cellItems
    std::vector<int> cellItems;
    std::vector<int> everywhere;  // items too large or not finite: candidates of every query
    int itemCount = 0;
};

// Builds the grid over the given item boxes. cellSize <= 0 picks a size that
// puts about one item per cell. Invalid boxes are never returned.
SpatialGrid buildSpatialGrid(const std::vector<Bounds2>& itemBoxes, double cellSize = 0.0);

// Fills `out` (cleared first) with the candidate items for the box, ascending
// and without repeats.
void querySpatialGrid(const SpatialGrid& grid, const Bounds2& box, std::vector<int>& out);

// Box of the segment a-b widened by `pad` on every side.
Bounds2 segmentBox(const Vec2& a, const Vec2& b, double pad = 0.0);
// Box of a point widened by `radius`.
Bounds2 pointBox(const Vec2& p, double radius);

}  // namespace quenmo
