// One part at one rotation with a grid index of its edges, and the collision
// and sheet tests the placement scan is built on.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/core/geometry.h"
#include "engine/core/spatial_grid.h"
#include "engine/nest/nest.h"

namespace quenmo {

// One contour of a shape: points [begin, end) of NestShape::points. A closed
// one repeats its first point at end - 1, so every edge runs from point i to
// point i + 1 with begin <= i < end - 1.
struct NestShapeContour {
    int begin = 0;
    int end = 0;
    bool closed = true;  // encloses an area (3 points or more): other parts stay out of it
    Bounds2 box;         // shape coordinates
};

struct NestShape {
    // The part's collision contours rotated, then shifted so that their
    // common box starts at (0, 0).
    std::vector<Vec2> points;
    std::vector<NestShapeContour> contours;
    // The contours' boxes under one grid: in a drawing of many outlines a
    // query meets only the contours near it. Empty for a shape of few
    // contours, whose queries visit them all.
    SpatialGrid contourGrid;
    double width = 0.0;
    double height = 0.0;
    double angle = 0.0;
    double originX = 0.0;  // box minimum of the rotated contours before the shift
    double originY = 0.0;
    // Edge grid: an edge is named by the index of its first point. Cell c
    // lists cellEdges[cellStart[c] .. cellStart[c + 1]).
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
    std::vector<int> contoursNear;   // the contours a collision test walks
    std::vector<int> contoursFound;  // those a query made during that walk finds
    std::vector<std::uint32_t> stamps;
    std::uint32_t mark = 0;
};

struct NestPlaced {
    int shape = 0;  // index into the run's shape table
    Vec2 pos;
    Bounds2 box;
};

// The indices of the part's contours that must keep the gap to other parts
// and stay on the sheet: every contour with 2 points or more, all finite,
// except a closed one that lies inside another closed contour of the part (a
// hole, or an island in a hole), for the contour around it keeps other parts
// out. Inside means: its first point is inside, and no edge of it touches
// that contour.
std::vector<int> collisionContours(const Profile& part);

// Contours with fewer than 2 points are left out.
NestShape makeNestShape(const std::vector<Contour>& contours, double angle);
void buildEdgeGrid(NestShape& shape);
// Appends the edges listed in the cells under the window [lo, hi] (shape
// coordinates), each once per query, in the order first met.
void queryEdgeGrid(const NestShape& shape, Vec2 lo, Vec2 hi, std::vector<int>& out, NestScratch& scratch);
// Fills `out` (cleared first), ascending, with the contours whose box meets
// the window [lo, hi] (shape coordinates) taken a hair wider, so that a
// window worked out from other coordinates misses no contour to rounding; a
// shape of a few contours lists them all.
void queryContourGrid(const NestShape& shape, Vec2 lo, Vec2 hi, std::vector<int>& out, NestScratch& scratch);
// Whether p (shape coordinates) lies inside one of the shape's closed contours.
bool insideShape(const NestShape& shape, Vec2 p, NestScratch& scratch);
// True when a contour of one placed shape crosses or comes closer than gap
// to a contour of the other, or one shape holds a contour of the other.
bool shapesCollide(const NestShape& a, Vec2 posA, const NestShape& b, Vec2 posB, double gap, NestScratch& scratch);
// The slide test: the shape stays on the sheet (a disc whole; a rectangle
// only along its lower and left border) and clear of every placed record.
bool fitsSheet(const NestShape& shape, Vec2 pos, const NestSheet& sheet, const std::vector<NestPlaced>& placed,
               const std::vector<NestShape>& shapes, double gap, NestScratch& scratch);

}  // namespace quenmo
