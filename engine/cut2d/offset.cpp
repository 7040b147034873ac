#include "engine/cut2d/offset.h"

#include <polyclipping/clipper.hpp>

#include <algorithm>
#include <cmath>
#include <exception>

namespace quenmo {

namespace {

constexpr double kUnitsPerMm = 1000.0;
constexpr double kMiterLimit = 2.0;
constexpr double kArcTolerance = 5.0;  // units: 5 µm
// Well inside the library's own coordinate range (about 4.6e18), leaving room
// for the offset and the frame it adds around a shrinking ring.
constexpr double kMaxUnits = 1e18;
// An offset whose round joins would add more arc points than this is refused
// rather than allowed to exhaust memory (only absurd kerf values get there).
// Besides the arcs the library makes at most a few points per drawn vertex,
// which the drawing's own size already bounds.
constexpr double kMaxJoinPoints = 4.0e6;

// Upper bound on the arc points the round joins add: every join turns through
// at most its corner angle, in steps the arc tolerance fixes.
double estimatedPoints(const ClipperLib::Path& path, double delta)
{
    const double absDelta = std::fabs(delta);
    const double y = std::min(kArcTolerance, absDelta * 0.25);
    double steps = kPi / std::acos(1.0 - y / absDelta);
    if (!(steps <= absDelta * kPi))
        steps = absDelta * kPi;
    const double stepsPerRad = steps / (2.0 * kPi);
    const size_t n = path.size();
    double total = 0.0;
    for (size_t i = 0; i < n; ++i) {
        const ClipperLib::IntPoint& a = path[i == 0 ? n - 1 : i - 1];
        const ClipperLib::IntPoint& b = path[i];
        const ClipperLib::IntPoint& c = path[i + 1 == n ? 0 : i + 1];
        const double ux = double(b.X) - double(a.X), uy = double(b.Y) - double(a.Y);
        const double vx = double(c.X) - double(b.X), vy = double(c.Y) - double(b.Y);
        const double turn = std::fabs(std::atan2(ux * vy - uy * vx, ux * vx + uy * vy));
        total += stepsPerRad * turn;
    }
    return total;
}

}  // namespace

std::vector<std::vector<Vec2>> offsetContour(const std::vector<Vec2>& ring, double delta)
{
    std::vector<std::vector<Vec2>> rings;
    const double scaledDelta = delta * kUnitsPerMm;
    if (ring.empty() || !std::isfinite(scaledDelta) || std::fabs(scaledDelta) > kMaxUnits)
        return rings;

    ClipperLib::Path path;
    path.reserve(ring.size());
    const double limit = kMaxUnits - std::fabs(scaledDelta);
    for (const Vec2& p : ring) {
        const double x = p.x * kUnitsPerMm;
        const double y = p.y * kUnitsPerMm;
        // The negated comparison also refuses NaN.
        if (!(std::fabs(x) <= limit) || !(std::fabs(y) <= limit))
            return rings;
        // std::llround rounds halves away from zero.
        path.push_back({static_cast<ClipperLib::cInt>(std::llround(x)),
                        static_cast<ClipperLib::cInt>(std::llround(y))});
    }
    if (scaledDelta != 0.0 && estimatedPoints(path, scaledDelta) > kMaxJoinPoints)
        return rings;

    ClipperLib::Paths solution;
    try {
        ClipperLib::ClipperOffset offsetter(kMiterLimit, kArcTolerance);
        offsetter.AddPath(path, ClipperLib::jtRound, ClipperLib::etClosedPolygon);
        offsetter.Execute(solution, scaledDelta);
    } catch (const std::exception&) {
        // The library reports range faults by throwing; the bounds above keep
        // them out, and the planner treats any that remain as a vanished offset.
        return rings;
    }

    rings.reserve(solution.size());
    for (const ClipperLib::Path& out : solution) {
        if (out.size() < 3)
            continue;
        std::vector<Vec2> r;
        r.reserve(out.size());
        for (const ClipperLib::IntPoint& q : out)
            r.push_back({double(q.X) / kUnitsPerMm, double(q.Y) / kUnitsPerMm});
        rings.push_back(std::move(r));
    }
    return rings;
}

}  // namespace quenmo
