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

// How far any cut vertex (pierce point and last point excepted) comes closer
// to the drawing than the kerf side allows.
GougeReport checkKerfGouge(const std::vector<Contour>& design, const CutJobOptions& options, const CutPlan& plan,
                           double tolerance);

}  // namespace quenmo
