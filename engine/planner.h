// The 2D cut planner: a drawing and a cut-job record become the ordered list
// of torch paths that the writer, the estimate, the kerf check and the
// previews read.
#pragma once

#include "cut_job.h"
#include "geometry.h"

#include <vector>

namespace quenmo {

// Point 0 is the pierce point; every following point is reached by a cutting move.
struct CutPath {
    std::vector<Vec2> points;
    bool smallFeature = false;
    double feedScale = 1.0;
};

struct CutPlan {
    std::vector<CutPath> paths;
    double cutLength = 0.0;  // mm with the beam on, leads excluded
};

CutPlan planCuts(const std::vector<Contour>& design, const CutJobOptions& options);

}  // namespace quenmo
