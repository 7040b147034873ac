// One part outline at one rotation with a grid index of its edges, and the
// collision and sheet tests the placement scan is built on.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/core/geometry.h"
#include "engine/nest/nest.h"

namespace quenmo {

struct NestShape {
    Contour outline;  // rotated points shifted so their box starts at (0, 0)
    double width = 0.0;
    double height = 0.0;
    double angle = 0.0;
    double originX = 0.0;  // box minimum of the rotated outline before the shift
    double originY = 0.0;
    // Edge grid: edge i runs from point i to point (i + 1) mod n. Cell c lists
    // cellEdges[cellStart[c] .. cellStart[c + 1]).
    double cell = 1.0;
    int cols = 1;
    int rows = 1;
    std::vector<int> cellStart;
    std::vector<int> cellEdges;
};

// Per-run scratch of the collision tests. The query marks live here rather
// than in the shapes, so shapes can be read by several threads at once, each
// with its own scratch.
struct NestScratch {
    std::vector<int> edgesA;
    std::vector<int> edgesB;
    std::vector<std::uint32_t> stamps;
    std::uint32_t mark = 0;
};

struct NestPlaced {
    int shape = 0;  // index into the run's shape table
    Vec2 pos;
    Bounds2 box;
};

NestShape makeNestShape(const std::vector<Vec2>& points, double angle);
void buildEdgeGrid(NestShape& shape);
// Appends the edges listed in the cells under the window [lo, hi] (shape
// coordinates), each once per query, in the order first met.
void queryEdgeGrid(const NestShape& shape, Vec2 lo, Vec2 hi, std::vector<int>& out, NestScratch& scratch);
// True when the two placed outlines cross, come closer than gap, or one holds the other.
bool shapesCollide(const NestShape& a, Vec2 posA, const NestShape& b, Vec2 posB, double gap, NestScratch& scratch);
// The slide test: the shape stays on the sheet (a disc whole; a rectangle
// only along its lower and left border) and clear of every placed record.
bool fitsSheet(const NestShape& shape, Vec2 pos, const NestSheet& sheet, const std::vector<NestPlaced>& placed,
               const std::vector<NestShape>& shapes, double gap, NestScratch& scratch);

}  // namespace quenmo
