// The check of a finished 3D toolpath (gouge, air gap, stock envelope) and
// the metric milling program written from it.
#pragma once

#include "engine/import/mesh.h"
#include "engine/mill/mill_job.h"

#include <cstdint>
#include <string>
#include <vector>

namespace quenmo {

// The stock must be the one build3DToolpath completed. Points are checked on
// the run's threads; the report is that of one thread.
VerifyReport verify3DToolpath(const Mesh& mesh, const Stock& stock, const MillTool& tool, const Params3D& params,
                              const std::vector<Move3D>& moves, double tolerance, const MillRun& run = {});

// The whole program, lines ending in "\n". Always metric, no controller
// directives; Z words are ball-centre heights.
std::string writeMillGcode(const std::vector<Move3D>& moves, const MillTool& tool, const Params3D& params,
                           const Stock& stock);

// build3DToolpath (completing the stock in place), then writeMillGcode.
std::string make3DGcode(const Mesh& mesh, Stock& stock, const MillTool& tool, const Params3D& params,
                        int32_t* moveCount, const MillRun& run = {});

}  // namespace quenmo
