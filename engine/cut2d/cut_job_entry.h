// What the 2D Cut and Nest pages call around a cut plan: plan and write a
// program in one call, the cycle-time estimate and the kerf check.
#pragma once

#include "engine/cut2d/cut_job.h"
#include "engine/core/geometry.h"
#include "engine/cut2d/planner.h"

#include <cstdint>
#include <string>
#include <vector>

namespace quenmo {

struct TimeEstimate {
    double cutTime = 0.0;     // s
    double rapidTime = 0.0;   // s
    double pierceTime = 0.0;  // s, dwells and probing
    double totalTime = 0.0;   // s
    double cutLength = 0.0;   // mm, leads included, times the laser passes
    double rapidLength = 0.0; // mm
    int32_t pierceCount = 0;
};

struct GougeReport {
    int32_t cutCount = 0;
    double cutLength = 0.0;  // mm, the plan's own cut length
    double maxGouge = 0.0;   // mm, never negative
    int32_t uncut = 0;       // contours the plan leaves uncut (see CutPlan::uncut)
    bool pass = false;       // something is cut, nothing left uncut, no gouge past the tolerance
};

// planCuts followed by the standalone profile program; `planOut`, when given,
// receives a copy of the plan.
std::string make2DGcode(const std::vector<Contour>& design, const CutJobOptions& options, CutPlan* planOut);

TimeEstimate estimateCutTime(const CutPlan& plan, const CutJobOptions& options, double rapidRate);

// How far any cut comes into the part: every point and segment of every path
// is measured against the drawing's material (containment and the cut side
// define it). Beside the material a cut gouges by how much closer than half
// the kerf it runs (0 on the line); in the material by that plus its depth,
// except along an open drawn contour (a slit the drawing asks for). The
// pierce and the lead-in are measured as the cut is. Contours the plan leaves
// uncut are counted, and fail the check.
GougeReport checkKerfGouge(const std::vector<Contour>& design, const CutJobOptions& options, const CutPlan& plan,
                           double tolerance);

}  // namespace quenmo
