// Arc fitting: runs of polyline points that lie on one circle become single
// G2/G3 arc moves.
#pragma once

#include "engine/core/geometry.h"

#include <vector>

namespace quenmo {

// One output move. Moves run from point 0: each starts where the previous one
// ended and `end` is always one of the input points.
struct ArcFitMove {
    bool isArc = false;
    Vec2 end;
    Vec2 centre;       // arcs only; (0, 0) for straight moves
    bool ccw = false;  // arcs only
};

// Angle from `from` to `to` about `centre`, turning counter-clockwise or
// clockwise, in (0, 2 pi]: an arc that ends where it starts is a full circle.
double arcSweep(const Vec2& from, const Vec2& to, const Vec2& centre, bool ccw);

// No arc may have a fixed point as its middle or end, so every fixed point is
// reached by a straight move. Fixed indices outside the point list are ignored.
std::vector<ArcFitMove> fitArcs(const std::vector<Vec2>& points, double tolerance, const std::vector<int>& fixedIndices);

// The same into a caller's list (cleared first), so a writer can reuse its storage.
void fitArcsInto(const std::vector<Vec2>& points, double tolerance, const std::vector<int>& fixedIndices,
                 std::vector<ArcFitMove>& moves);

}  // namespace quenmo
