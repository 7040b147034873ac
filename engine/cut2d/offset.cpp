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
// Neighbours nearer than this are merged: the grid unit less a nanometre, so
// that points drawn on the 1 µm pitch itself, whose differences carry the
// rounding of their coordinates, never count as nearer.
constexpr double kMergeBelowMm = 0.999e-3;
// How far a chord over a stretch drawn finer than the grid may pass from the
// points it skips: half a unit, within what rounding to the grid moves a point.
constexpr double kChordToleranceMm = 0.5e-3;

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

bool closerThanGrid(const Vec2& a, const Vec2& b)
{
    const Vec2 v = b - a;
    return dot(v, v) < kMergeBelowMm * kMergeBelowMm;
}

bool hasNeighboursCloserThanGrid(const std::vector<Vec2>& ring)
{
    const size_t n = ring.size();
    for (size_t i = 0; i < n; ++i)
        if (closerThanGrid(ring[i], ring[i + 1 == n ? 0 : i + 1]))
            return true;
    return false;
}

// The directions from the last kept point along which a chord passes within
// the tolerance of every point skipped since: an interval of angles measured
// from the direction of the first skipped point.
class ChordCone {
public:
    explicit ChordCone(const Vec2& apex) : apex_(apex) {}

    // Whether a chord from the apex to `next` passes within the tolerance of
    // `skipped` and of every point skipped before; when it does, `skipped`
    // joins them.
    bool skips(const Vec2& skipped, const Vec2& next)
    {
        const Vec2 v = skipped - apex_;
        const double reach = length(v);
        // The merge leaves no point this near the apex; asin needs it beyond.
        if (!(reach > kChordToleranceMm))
            return false;
        const Vec2 axis = open_ ? v * (1.0 / reach) : axis_;
        const double at = angleFrom(axis, v);
        const double halfWidth = std::asin(kChordToleranceMm / reach);
        const double lo = std::max(lo_, at - halfWidth);
        const double hi = std::min(hi_, at + halfWidth);
        const Vec2 w = next - apex_;
        const double toNext = angleFrom(axis, w);
        // The chord must also reach past every skipped point, or it would
        // end short of the stretch it stands for.
        if (!(toNext >= lo && toNext <= hi && length(w) >= std::max(reach_, reach)))
            return false;
        axis_ = axis;
        open_ = false;
        lo_ = lo;
        hi_ = hi;
        reach_ = std::max(reach_, reach);
        return true;
    }

private:
    static double angleFrom(const Vec2& axis, const Vec2& v) { return std::atan2(cross(axis, v), dot(axis, v)); }

    Vec2 apex_;
    Vec2 axis_;
    bool open_ = true;
    double lo_ = -kPi;
    double hi_ = kPi;
    double reach_ = 0.0;
};

// The walk of mergeCloserThanGrid, for a ring known to have neighbours
// nearer than the grid.
std::vector<Vec2> mergeNearNeighbours(const std::vector<Vec2>& ring)
{
    const size_t n = ring.size();
    auto next = [n](size_t i) { return i + 1 == n ? 0 : i + 1; };
    auto prev = [n](size_t i) { return i == 0 ? n - 1 : i - 1; };

    std::vector<size_t> kept{0};
    ChordCone cone(ring[0]);
    for (size_t i = 1; i < n; ++i) {
        if (closerThanGrid(ring[kept.back()], ring[i]))
            continue;
        // Only points of a stretch drawn finer than the grid give way to a
        // chord; a point with both neighbours at least a grid unit off stays.
        const bool fine = closerThanGrid(ring[prev(i)], ring[i]) || closerThanGrid(ring[i], ring[next(i)]);
        if (fine && cone.skips(ring[i], ring[next(i)]))
            continue;
        kept.push_back(i);
        cone = ChordCone(ring[i]);
    }
    while (kept.size() > 1 && closerThanGrid(ring[kept.back()], ring[0]))
        kept.pop_back();

    std::vector<Vec2> merged;
    merged.reserve(kept.size());
    for (size_t i : kept)
        merged.push_back(ring[i]);
    return merged;
}

}  // namespace

std::vector<Vec2> mergeCloserThanGrid(const std::vector<Vec2>& ring)
{
    return hasNeighboursCloserThanGrid(ring) ? mergeNearNeighbours(ring) : ring;
}

std::vector<std::vector<Vec2>> offsetContour(const std::vector<Vec2>& ring, double delta)
{
    std::vector<std::vector<Vec2>> rings;
    const double scaledDelta = delta * kUnitsPerMm;
    if (ring.empty() || !std::isfinite(scaledDelta) || std::fabs(scaledDelta) > kMaxUnits)
        return rings;

    const double limit = kMaxUnits - std::fabs(scaledDelta);
    for (const Vec2& p : ring) {
        // The negated comparison also refuses NaN.
        if (!(std::fabs(p.x * kUnitsPerMm) <= limit) || !(std::fabs(p.y * kUnitsPerMm) <= limit))
            return rings;
    }
    // Below the grid the rounded ring's direction jitters, and every point
    // that turns the wrong way costs the library a join and crossings to
    // clear: a ring drawn finer than the grid would take it tens of seconds.
    std::vector<Vec2> merged;
    const bool dense = hasNeighboursCloserThanGrid(ring);
    if (dense)
        merged = mergeNearNeighbours(ring);
    const std::vector<Vec2>& drawn = dense ? merged : ring;

    ClipperLib::Path path;
    path.reserve(drawn.size());
    for (const Vec2& p : drawn) {
        // std::llround rounds halves away from zero.
        path.push_back({static_cast<ClipperLib::cInt>(std::llround(p.x * kUnitsPerMm)),
                        static_cast<ClipperLib::cInt>(std::llround(p.y * kUnitsPerMm))});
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
