// Repair of imported drawings: duplicate contours removed, loose pieces whose
// ends meet within a tolerance chained, chains whose ends meet closed.
#pragma once

#include "engine/core/geometry.h"

#include <cstdint>
#include <vector>

namespace quenmo {

struct HealStats {
    int32_t gapsBridged = 0;      // joins made, touching ends included
    int32_t loopsClosed = 0;      // chains closed because their ends met
    int32_t duplicatesRemoved = 0;
    int32_t chainsLeftOpen = 0;
    double maxGapBridged = 0.0;   // mm, largest end distance of a join
};

// tolerance <= 0 (or not finite) picks max(0.05, 1e-4 x the drawing's diagonal).
// Contours with fewer than 2 points or with non-finite coordinates are dropped.
// `stats`, when given, is written once at the end.
std::vector<Contour> healContours(const std::vector<Contour>& input, double tolerance, HealStats* stats);

}  // namespace quenmo
