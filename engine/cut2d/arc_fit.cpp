/*
 * Walks a polyline once from point 0, turning runs of points on one circle into arc moves and the
 * rest into straight moves. At each position three consecutive points define a circle and a
 * turning direction, and the run grows chord by chord against that same circle, which is not
 * refitted. The walk resumes at the end of each accepted arc, or one point on after a straight
 * move.
 */
#include "engine/cut2d/arc_fit.h"

#include <cmath>

namespace quenmo {

namespace {

constexpr double kMaxSweep = 2.9845130209103035;  // 171 degrees: keeps every arc well clear of a half circle
constexpr double kMaxStep = kPi / 2;
constexpr double kCollinear = 1e-9;
constexpr double kMaxRadius = 1e7;  // mm; beyond this the circle is a straight line for every machine

struct Circle {
    Vec2 centre;
    double radius = 0.0;
};

bool onCircle(const Vec2& p, const Circle& c, double tolerance)
{
    return std::fabs(length(p - c.centre) - c.radius) <= tolerance;
}

// A chord fits when both ends and its midpoint stay within the tolerance.
bool chordFits(const Vec2& a, const Vec2& b, const Circle& c, double tolerance)
{
    // The midpoint is where a chord lies deepest inside the circle: with radius 10 and a chord of
    // 2 it is about 0.05 inside, so a tolerance of 0.04 rejects it.
    return onCircle(a, c, tolerance) && onCircle(b, c, tolerance) && onCircle((a + b) * 0.5, c, tolerance);
}

bool circumcircle(const Vec2& p0, const Vec2& p1, const Vec2& p2, Circle& c)
{
    const double t = 2 * (p0.x * (p1.y - p2.y) + p1.x * (p2.y - p0.y) + p2.x * (p0.y - p1.y));
    // t is twice the cross product of two triangle sides, so collinear or repeated points stop
    // here before the division; the negated test also rejects NaN.
    if (!(std::fabs(t) >= kCollinear))
        return false;
    const double s0 = dot(p0, p0), s1 = dot(p1, p1), s2 = dot(p2, p2);
    c.centre.x = (s0 * (p1.y - p2.y) + s1 * (p2.y - p0.y) + s2 * (p0.y - p1.y)) / t;
    c.centre.y = (s0 * (p2.x - p1.x) + s1 * (p0.x - p2.x) + s2 * (p1.x - p0.x)) / t;
    c.radius = length(p0 - c.centre);
    return c.radius < kMaxRadius;  // also false for a non-finite radius
}

}  // namespace

double arcSweep(const Vec2& from, const Vec2& to, const Vec2& centre, bool ccw)
{
    // The raw difference can have either sign: from 170 to -170 degrees it is -340, which becomes
    // 20 counter-clockwise and stays 340 clockwise.
    double d = std::atan2(to.y - centre.y, to.x - centre.x) - std::atan2(from.y - centre.y, from.x - centre.x);
    if (ccw) {
        while (d <= 0.0)
            d += 2 * kPi;
    } else {
        while (d >= 0.0)
            d -= 2 * kPi;
    }
    return std::fabs(d);
}

void fitArcsInto(const std::vector<Vec2>& points, double tolerance, const std::vector<int>& fixedIndices,
                 std::vector<ArcFitMove>& moves)
{
    moves.clear();
    const size_t n = points.size();
    if (n < 2)
        return;
    // Writers pass one or two fixed indices; a scan of that list beats any index.
    const auto fixed = [&](size_t index) {
        for (const int f : fixedIndices)
            if (f >= 0 && static_cast<size_t>(f) == index)
                return true;
        return false;
    };

    size_t i = 0;
    while (i + 1 < n) {
        if (i + 2 < n && !fixed(i + 1) && !fixed(i + 2)) {
            const Vec2& p0 = points[i];
            const Vec2& p1 = points[i + 1];
            const Vec2& p2 = points[i + 2];
            Circle c;
            if (circumcircle(p0, p1, p2, c) && chordFits(p0, p1, c, tolerance) && chordFits(p1, p2, c, tolerance)) {
                const bool ccw = cross(p1 - p0, p2 - p1) > 0.0;
                if (arcSweep(p0, p1, c.centre, ccw) <= kMaxSweep) {
                    size_t j = i + 1;
                    // A step back against the turn measures nearly a full circle and fails
                    // kMaxStep. With at most 171 degrees so far and a step of at most 90, the new
                    // total cannot wrap past 360 and look small.
                    while (j + 1 < n && !fixed(j + 1) && chordFits(points[j], points[j + 1], c, tolerance)
                           && arcSweep(points[j], points[j + 1], c.centre, ccw) <= kMaxStep
                           && arcSweep(p0, points[j + 1], c.centre, ccw) <= kMaxSweep)
                        ++j;
                    // An arc has to replace at least two chords; a single one stays a straight
                    // move.
                    if (j >= i + 2) {
                        moves.push_back({true, points[j], c.centre, ccw});
                        i = j;
                        continue;
                    }
                }
            }
        }
        moves.push_back({false, points[i + 1], {}, false});
        ++i;
    }
}

std::vector<ArcFitMove> fitArcs(const std::vector<Vec2>& points, double tolerance, const std::vector<int>& fixedIndices)
{
    std::vector<ArcFitMove> moves;
    fitArcsInto(points, tolerance, fixedIndices, moves);
    return moves;
}

}  // namespace quenmo
