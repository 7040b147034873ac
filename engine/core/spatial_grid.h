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
// puts about one item per cell. Invalid boxes are never returned. threads: 0 =
// every core; the grid is the same for any count.
SpatialGrid buildSpatialGrid(const std::vector<Bounds2>& itemBoxes, double cellSize = 0.0, int threads = 1);

// Fills `out` (cleared first) with the candidate items for the box, ascending
// and without repeats.
void querySpatialGrid(const SpatialGrid& grid, const Bounds2& box, std::vector<int>& out);

// A box the grid hands to every query.
Bounds2 everywhereBox();

// Queries for the crossing test are widened by this much: segmentsIntersect
// calls segments within 1e-9 of each other touching, and none may be missed.
inline constexpr double kQueryPad = 1e-6;

// The edges of a drawing (every edge forEachEdge visits, contour by contour)
// under one grid: the planner's lead search, the chain links and the kerf
// check look only at the edges near them. Holds a pointer to the contours,
// which must outlive it.
struct EdgeIndex {
    const std::vector<Contour>* contours = nullptr;
    std::vector<int> edgeContour;  // per edge: its contour
    std::vector<int> edgeStart;    // per edge: the index of its first point
    SpatialGrid grid;
};

EdgeIndex buildEdgeIndex(const std::vector<Contour>& contours, int threads = 1);

// The end points of indexed edge e.
inline void edgeEnds(const EdgeIndex& index, int e, Vec2& a, Vec2& b)
{
    const std::vector<Vec2>& p = (*index.contours)[index.edgeContour[e]].points;
    const size_t i = static_cast<size_t>(index.edgeStart[e]);
    a = p[i];
    b = p[i + 1 == p.size() ? 0 : i + 1];
}

// segmentCrossesContours over the indexed contours; scratch is reused storage.
bool segmentCrossesEdges(const EdgeIndex& index, const Vec2& a, const Vec2& b, std::vector<int>& scratch);

}  // namespace quenmo
