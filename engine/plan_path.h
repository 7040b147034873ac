// The planner's working path and the passes that run on it. Internal to
// planCuts; the common-cut and chain passes live in their own sources.
#pragma once

#include "cut_job.h"
#include "geometry.h"
#include "planner.h"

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
};

// Common cut: visits `order` (indices into `paths`), may append fragment paths
// to `paths`, and returns the new cutting order.
std::vector<int> commonCutPass(std::vector<PlanPath>& paths, const std::vector<int>& order,
                               const CutJobOptions& options);

// Chain cuts: joins consecutive finished paths of the plan without a new pierce.
void chainCutPass(CutPlan& plan, const std::vector<Contour>& design, const CutJobOptions& options);

}  // namespace quenmo
