// The planner's working path and the passes that run on it. Internal to
// planCuts; the common-cut and chain passes live in their own sources.
#pragma once

#include "engine/cut2d/cut_job.h"
#include "engine/core/geometry.h"
#include "engine/cut2d/planner.h"

#include <vector>

namespace quenmo {

struct PlanPath {
    std::vector<Vec2> points;
    bool closed = true;
    bool hole = false;
    bool small = false;
    bool fragment = false;  // an open piece left by the common-cut pass
    double offset = 0.0;    // the signed offset the path was made with
    int group = -1;         // index of the part the path belongs to
    int source = -1;        // index of the contour the path was made from
};

// A closed working path already visited by the common-cut pass.
struct ProcessedPath {
    std::vector<Vec2> points;
    Bounds2 box;
    int group = -1;
};

// The point at arc length s along the closed ring; arcTable holds the
// cumulative edge lengths c[0] = 0 ... c[n] = perimeter.
Vec2 pointAtArcLength(const std::vector<Vec2>& ring, const std::vector<double>& arcTable, double s);

// Whether p lies within tolerance of a processed path of another part.
bool nearOtherPart(const Vec2& p, const std::vector<ProcessedPath>& processed, const PlanPath& current,
                   double tolerance);

// Whether the segment a-b meets any segment of the cut (touching counts).
bool segmentCrossesPath(const Vec2& a, const Vec2& b, const CutPath& path);

// Lead search of a closed working path against the drawing as drawn. On entry
// leadLength is the full lead; on return it is the length found. Returns the
// start vertex.
int findLeadVertex(const std::vector<Contour>& design, const PlanPath& path, const CutJobOptions& options,
                   double& leadLength);

// Lead-in square to the first segment of `points`, to the scrap side given by
// the sign of path.offset. False when it crosses the drawing, starts in the
// material (cut outside), or, longer than 0, brings its kerf onto the drawing
// or its pierce within half the kerf of another contour; otherwise leadPoint
// is set.
bool tryFragmentLead(const PlanPath& path, const std::vector<Contour>& design, const std::vector<Vec2>& points,
                     double leadLength, Vec2& leadPoint);

// Common cut: visits `order` (indices into `paths`), may append fragment paths
// to `paths`, and returns the new cutting order.
std::vector<int> commonCutPass(std::vector<PlanPath>& paths, const std::vector<int>& order,
                               const CutJobOptions& options);

// Chain cuts: joins consecutive finished paths of the plan without a new pierce.
void chainCutPass(CutPlan& plan, const std::vector<Contour>& design, const CutJobOptions& options);

}  // namespace quenmo
