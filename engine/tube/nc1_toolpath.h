// A round-tube NC1 part becomes a wrapped toolpath: its holes planned like
// the section builder's features, its end cuts cut as drawn.
#pragma once

#include "engine/cut2d/cut_job.h"
#include "engine/import/nc1.h"
#include "engine/tube/tube_toolpath.h"

namespace quenmo {

// Empty for a part that is not a round tube of positive diameter.
TubeToolpath buildNc1Toolpath(const Nc1Part& part, const CutJobOptions& options);

}  // namespace quenmo
