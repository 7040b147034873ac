// Plain geometry of the tests' own, so that a check of a layout or a program
// stands apart from the engine it checks: point to segment, segment to
// segment, even-odd point in polygon.
#pragma once

#include "engine/core/geometry.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace plain {

using quenmo::Vec2;

inline double pointToSegment(Vec2 p, Vec2 a, Vec2 b)
{
    const double dx = b.x - a.x, dy = b.y - a.y;
    const double squared = dx * dx + dy * dy;
    double t = squared > 0 ? ((p.x - a.x) * dx + (p.y - a.y) * dy) / squared : 0.0;
    t = std::clamp(t, 0.0, 1.0);
    return std::hypot(p.x - (a.x + t * dx), p.y - (a.y + t * dy));
}

// 0 when the segments cross; else the least distance between their points
// (segments that touch have an end point on the other, at distance 0).
inline double segmentDistance(Vec2 a, Vec2 b, Vec2 c, Vec2 d)
{
    auto turn = [](Vec2 o, Vec2 p, Vec2 q) { return (p.x - o.x) * (q.y - o.y) - (p.y - o.y) * (q.x - o.x); };
    if (turn(a, b, c) * turn(a, b, d) < 0 && turn(c, d, a) * turn(c, d, b) < 0)
        return 0.0;
    return std::min({pointToSegment(a, c, d), pointToSegment(b, c, d), pointToSegment(c, a, b), pointToSegment(d, a, b)});
}

// Even-odd ray cast to the right of p.
inline bool insidePolygon(Vec2 p, const std::vector<Vec2>& ring)
{
    bool inside = false;
    for (std::size_t i = 0, j = ring.size() - 1; i < ring.size(); j = i++) {
        const Vec2 a = ring[i], b = ring[j];
        if ((a.y > p.y) != (b.y > p.y) && p.x < a.x + (p.y - a.y) * (b.x - a.x) / (b.y - a.y))
            inside = !inside;
    }
    return inside;
}

}  // namespace plain
