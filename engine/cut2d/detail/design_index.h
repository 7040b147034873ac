// The drawing as the planner and the kerf check see it: its edges and closed
// contours under grids, which contours hold which, and where the material is.
#pragma once

#include "engine/core/geometry.h"
#include "engine/core/spatial_grid.h"
#include "engine/cut2d/cut_job.h"

#include <vector>

namespace quenmo {

struct DesignIndex {
    const std::vector<Contour>* design = nullptr;
    EdgeIndex edges;
    std::vector<int> closedContours;   // contours a winding test can hold (closed, 3+ points)
    std::vector<Bounds2> closedBoxes;  // their boxes; not valid = test without the box check
    SpatialGrid closedGrid;
    double extent = 0.0;               // diagonal of the drawing's finite points
};

// threads: 0 = every core; the index is the same for any count.
DesignIndex buildDesignIndex(const std::vector<Contour>& design, int threads = 1);

// Which contours hold which.
struct Containment {
    std::vector<int> depth;                    // closed contours around a closed contour
    std::vector<int> parent;                   // the smallest of them, -1 for none
    std::vector<std::vector<int>> containers;  // for every contour, the closed contours around its first point
    std::vector<double> area;                  // of each closed contour, unsigned; 0 for the others
};

// threads: 0 = every core; the answer is the same for any count.
Containment findContainment(const std::vector<Contour>& design, const DesignIndex& index, int threads = 1);

// Reused storage of the queries below; one per thread.
struct DesignScratch {
    std::vector<int> found;
    std::vector<int> holders;
};

// Whether p lies inside any closed contour of the drawing.
bool insideDesign(const DesignIndex& index, const Vec2& p, DesignScratch& scratch);

// Whether p lies in the material the drawing and the cut side define. A part
// is a closed contour of even depth; its material is its inside less the
// holes (odd depth) whose parent it is, so overlapping outlines are material
// wherever either one is, and a part in a hole is material again. Cut inside,
// the parts are the scrap and the rest is material.
bool inMaterial(const DesignIndex& index, const Containment& held, CutSide side, const Vec2& p,
                DesignScratch& scratch);

// How deep p lies in the material: its distance to the nearest edge that
// bounds the material there (the outlines around p and their holes; cut
// inside, every edge). Outlines that overlap are not counted as each other's
// bounds, so this can fall short of the depth into their union. 1e30 when
// nothing is drawn.
double materialDepth(const DesignIndex& index, const Containment& held, CutSide side, const Vec2& p,
                     DesignScratch& scratch);

}  // namespace quenmo
