// The 2D profile writer: a cut plan and a cut-job record become the program
// for a plasma table, laser, waterjet or 2D router.
#pragma once

#include "engine/cut2d/cut_job.h"
#include "engine/cut2d/planner.h"

#include <string>

namespace quenmo {

// `standalone` adds the header line, the units line and the closing "M30";
// without it the text is a fragment for a caller that closes the program.
std::string writeProfileGcode(const CutPlan& plan, const CutJobOptions& options, bool standalone);

// "AIR", "O2", "N2"; any other value is "AIR".
const char* gasWord(GasKind gas);

}  // namespace quenmo
