// The 2D cut planner: a drawing and a cut-job record become the ordered list
// of torch paths that the writer, the estimate, the kerf check and the
// previews read.
#pragma once

#include "engine/cut2d/cut_job.h"
#include "engine/core/geometry.h"

#include <cstdint>
#include <vector>

namespace quenmo {

// A cut whose last point lies closer than this (mm) to its first ends where it
// was pierced: the writer repeats laser passes on it without leaving the cut.
inline constexpr double kClosedPathGap = 1e-6;

// Point 0 is the pierce point; every following point is reached by a cutting move.
struct CutPath {
    std::vector<Vec2> points;
    bool smallFeature = false;
    double feedScale = 1.0;
};

struct CutPlan {
    std::vector<CutPath> paths;
    double cutLength = 0.0;  // mm with the beam on, leads excluded
    // Contours of the drawing that yield no cut although they have an extent:
    // a hole narrower than the kerf, a contour with a point not a number.
    int32_t uncut = 0;
    // Contours with nothing to cut: fewer than two points, or every point
    // within a micrometre of the first (a zero-length line, a dot of a circle).
    int32_t zeroSize = 0;
    // Contours that gave at least one of the paths (one may give several: an
    // inside offset that splits a narrow waist), or whose whole length common
    // cut leaves to the cuts of their neighbours.
    int32_t contoursCut = 0;
};

// Never fails: contours too short to cut are dropped, and an empty drawing
// gives an empty plan.
CutPlan planCuts(const std::vector<Contour>& design, const CutJobOptions& options);

// Replaces the round join of each sharp convex corner of the counter-clockwise
// design ring by a loop that runs past the corner and crosses back, so the part
// keeps a sharp corner. Only rings grown by the offset (offset > 0) change.
void addCornerLoops(std::vector<Vec2>& ring, const std::vector<Vec2>& designRing, const CutJobOptions& options,
                    double offset);

}  // namespace quenmo
